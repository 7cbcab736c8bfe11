#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <vector>

class QImage;

namespace zq::imagingkit {

// How the pixels of an image are held.
enum class PixelFormat {
    None,
    Indexed1, // 1 bit per pixel, 1 = black
    Gray8,    // 8 bits per pixel, grey or with a colour table
    Rgb24,    // 32-bit words without meaningful alpha
    Argb32,   // 32-bit words with alpha
    Other,    // 2, 4 or 16 bits per pixel
};

// TIFF compressions by their TIFF tag values; Auto picks Group 4 for 1 bit, else LZW.
namespace TiffCompression {
constexpr int None = 1;
constexpr int CcittG4 = 4;
constexpr int Lzw = 5;
constexpr int Jpeg = 7;
constexpr int Auto = 65536;
} // namespace TiffCompression

// Ways to reduce an image to 1 bit per pixel.
enum class Binarization {
    Threshold, // luminance against the middle grey
    Fast,      // the green channel against the middle grey
    Bradley,   // local mean of a window of 1/8 of the image width (Bradley and Roth)
    Sauvola,   // local mean and deviation (Sauvola)
    Otsu,      // Otsu's threshold per tile
};

// A raster image with its resolution. Move-only: every image has one owner, and an operation
// that replaces the pixels keeps the resolution. Statuses are those of KitStatus.h.
class Image
{
public:
    Image();
    ~Image();
    Image(Image &&other) noexcept;
    Image &operator=(Image &&other) noexcept;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    [[nodiscard]] bool isNull() const;
    void release();
    // Loads the first image of a file (BMP, JPEG, JPEG 2000, PNG, TIFF, GIF, WebP, PNM, JBIG2).
    [[nodiscard]] int loadFromFile(const QString &path);
    [[nodiscard]] int loadFromBytes(const QByteArray &bytes);
    // A rendered page: 32-bit colour, or 1 bit when asked (dark pixels become black).
    [[nodiscard]] static Image fromQImage(const QImage &image, bool toBilevel);
    // A copy with the same pixels and resolution.
    [[nodiscard]] Image clone() const;

    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;
    // 1, 8, 24 or 32 (with alpha); 0 for no image.
    [[nodiscard]] int bitDepth() const;
    PixelFormat pixelFormat() const;
    double horizontalResolution() const;
    double verticalResolution() const;
    void setResolution(double x, double y);

    // Turns the image clockwise by 90, 180 or 270 degrees.
    [[nodiscard]] int rotateClockwise(int degrees);
    [[nodiscard]] int convertTo1Bpp(Binarization method, double parameter);
    // Sharpens edges; 1-bit images are left as they are.
    [[nodiscard]] int edgeEnhance();
    // Straightens a slightly skewed page.
    [[nodiscard]] int autoDeskew();
    // The colours of an area as red, green and blue bytes per pixel, rows top to bottom. The
    // area must lie inside the image and not be empty.
    [[nodiscard]] int pixelBytesRgb(int left, int top, int width, int height, QByteArray &data) const;

    // ---- Scaling, composing and page clean-up ----

    // A new image of the size filled with one colour (0xRRGGBB), 32-bit colour.
    [[nodiscard]] static Image filled(int width, int height, quint32 rgb);
    // Resizes to exactly width x height, smoothing when reducing; the resolution follows.
    [[nodiscard]] int scaleTo(int width, int height);
    // A smooth reduced copy of exactly width x height (grey or colour, never 1 bit).
    [[nodiscard]] int thumbnail(int width, int height, Image &out) const;
    // A width x height copy showing the whole image centred, aspect ratio kept, the rest in rgb.
    [[nodiscard]] int thumbnailFit(int width, int height, quint32 rgb, Image &out) const;
    // Draws source stretched into the area of this (32-bit) image; parts outside are cut off.
    [[nodiscard]] int drawStretched(const Image &source, int left, int top, int width, int height);
    // Keeps only the area; an area reaching outside the image is cut to it.
    [[nodiscard]] int crop(int left, int top, int width, int height);
    // 1 bit: removes specks, black components no larger than 2 pixels either way.
    [[nodiscard]] int despeckle();
    // 1 bit: removes straight lines at least 0.4 inch long and thinner than 0.04 inch,
    // horizontal or vertical.
    [[nodiscard]] int removeLines(bool horizontal);
    // 1 bit: more than half of the pixels are black.
    [[nodiscard]] bool isNegative() const;
    [[nodiscard]] int invert();
    // 1 bit: grows black by one pixel towards the four neighbours.
    [[nodiscard]] int dilate4();
    // 1 bit: grows black by kernel pixels in every direction.
    [[nodiscard]] int dilate(int kernel);
    // 1 bit: cuts away edge rows and columns that are mostly black, as scanners leave them.
    [[nodiscard]] int cropBlackBorders();
    // 1 bit: whitens round black holes of 4 to 13 mm near the page edges, as punched holes show.
    [[nodiscard]] int removeHolePunches();
    // Turns every pixel within threshold per cent (per channel) of the colour from into to.
    [[nodiscard]] int swapColor(quint32 fromRgb, quint32 toRgb, double threshold);
    // Whether a box (or, with oval, the oval inscribed in it) of the area is filled in.
    // Sensitivity 0 to 100: the higher, the less ink makes a mark. Confidence 0 to 100.
    [[nodiscard]] int detectMark(int left, int top, int width, int height, bool oval, double sensitivity,
                                 bool &marked, int &confidence) const;

    // ---- Conversion steps ----

    // 1 bit: rounds the jagged edges of strokes and drops single stray pixels, staying 1 bit;
    // other images are blurred lightly.
    [[nodiscard]] int soften();
    // 8-bit grey without colour table.
    [[nodiscard]] int grayscale();
    // A light blur (3 x 3 mean); 1-bit images become grey.
    [[nodiscard]] int smooth();
    // Stronger than edgeEnhance; 1-bit images are left as they are.
    [[nodiscard]] int sharpen();
    // Lowers the colour depth to at most 8 (a palette of the image's colours), 16 (five bits per
    // channel, held in 24-bit words) or 24 bits (alpha dropped); other values change nothing.
    [[nodiscard]] int reduceDepth(int maxDepth);

    // ---- Text ----

    // Text drawn over an image or a PDF page. Positions are where the text's base line starts,
    // from the top left corner; the angle turns the text counter-clockwise about that point.
    struct TextStamp
    {
        QString text;
        QString fontFamily;
        bool bold = true;
        double size = 12; // points
        double x = 0;
        double y = 0;
        double angle = 0; // degrees
        quint8 red = 0, green = 0, blue = 0, alpha = 255;
    };
    // Draws the text with x and y in pixels and the size in points at the image's vertical
    // resolution (72 dpi when it states none). 1-bit images stay 1 bit. Needs a GUI application
    // (fonts): WrongState without one.
    [[nodiscard]] int drawText(const TextStamp &stamp);
    // The width in pixels of the text at the size (points) and resolution given.
    static double textWidth(const QString &text, const QString &fontFamily, bool bold, double size,
                            double dpi);

    [[nodiscard]] int saveAsTiff(const QString &path, int compression, int jpegQuality = 75) const;
    [[nodiscard]] int saveAsJpeg(const QString &path, int quality, bool progressive = false) const;
    // Rate 1 is lossless; higher rates compress more.
    [[nodiscard]] int saveAsJpeg2000(const QString &path, int rate) const;
    // Level 0 (none) to 9 (smallest); -1 for the library's default.
    [[nodiscard]] int saveAsPng(const QString &path, int level = -1) const;
    [[nodiscard]] int saveAsBmp(const QString &path) const;
    [[nodiscard]] int saveAsGif(const QString &path) const;
    [[nodiscard]] int saveAsTga(const QString &path) const;
    [[nodiscard]] int saveAsJbig2(const QString &path) const;

    struct Data;
    Data *data() const { return m_data.get(); }

private:
    std::unique_ptr<Data> m_data;
};

// Every page of a TIFF or JBIG2 file, in order.
[[nodiscard]] int loadTiffPages(const QString &path, std::vector<Image> &pages);

class TiffWriter;

// The pages of a TIFF file, read one at a time through one open handle (pages from 0). A JBIG2
// file is read as well: its pages are found from its segment headers when it is opened and each
// is decoded when it is read (bi-level, without a TIFF compression that could be copied).
class TiffReader
{
public:
    TiffReader();
    ~TiffReader();
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    [[nodiscard]] int open(const QString &path);
    void close();
    [[nodiscard]] int pageCount() const { return m_pages; }
    // Whether the page is 1 bit per pixel, and its TIFF compression tag.
    [[nodiscard]] int pageFormat(int index, bool &bilevel, int &compression);
    [[nodiscard]] int readPage(int index, Image &out);

private:
    friend class TiffWriter;
    struct Jbig2File;
    [[nodiscard]] int openJbig2(const QString &path);
    void *m_tiff = nullptr;
    std::unique_ptr<Jbig2File> m_jbig2;
    QString m_path;
    qint64 m_fileSize = 0;
    int m_pages = 0;
};

// Writes a JBIG2 file (sequential organisation) of bi-level pages, each coded
// losslessly as one generic region; other pages are thresholded at mid-grey. The file is written
// in one step by close(); nothing exists before.
class Jbig2Writer
{
public:
    Jbig2Writer();
    ~Jbig2Writer();
    Jbig2Writer(const Jbig2Writer &) = delete;
    Jbig2Writer &operator=(const Jbig2Writer &) = delete;

    [[nodiscard]] int open(const QString &path);
    [[nodiscard]] int addPage(const Image &image);
    [[nodiscard]] int close();
    [[nodiscard]] int pageCount() const { return m_pages; }

private:
    struct Data;
    std::unique_ptr<Data> d;
    QString m_path;
    int m_pages = 0;
};

// Writes a multi-page TIFF page by page through one open file. The file is complete only
// after close() returned Ok; a writer destroyed before that removes what it wrote.
class TiffWriter
{
public:
    TiffWriter();
    ~TiffWriter();
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    [[nodiscard]] int open(const QString &path);
    [[nodiscard]] int addPage(const Image &image, int compression, int jpegQuality);
    // Appends a page of reader as it is stored, without decoding it; UnsupportedImageFormat
    // when its layout cannot be copied so (tiles, or a compression other than Group 4 or LZW).
    [[nodiscard]] int addStoredPage(TiffReader &reader, int index);
    [[nodiscard]] int close();
    [[nodiscard]] int pageCount() const { return m_pages; }

private:
    void *m_tiff = nullptr;
    QString m_path;
    int m_pages = 0;
};

} // namespace zq::imagingkit
