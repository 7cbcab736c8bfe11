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

    bool isNull() const;
    void release();
    // Loads the first image of a file (BMP, JPEG, JPEG 2000, PNG, TIFF, GIF, WebP, PNM).
    int loadFromFile(const QString &path);
    int loadFromBytes(const QByteArray &bytes);
    // A rendered page: 32-bit colour, or 1 bit when asked (dark pixels become black).
    static Image fromQImage(const QImage &image, bool toBilevel);
    // A copy with the same pixels and resolution.
    Image clone() const;

    int width() const;
    int height() const;
    // 1, 8, 24 or 32 (with alpha); 0 for no image.
    int bitDepth() const;
    PixelFormat pixelFormat() const;
    double horizontalResolution() const;
    double verticalResolution() const;
    void setResolution(double x, double y);

    // Turns the image clockwise by 90, 180 or 270 degrees.
    int rotateClockwise(int degrees);
    int convertTo1Bpp(Binarization method, double parameter);
    // Sharpens edges; 1-bit images are left as they are.
    int edgeEnhance();
    // Straightens a slightly skewed page.
    int autoDeskew();
    // The colours of an area as red, green and blue bytes per pixel, rows top to bottom. The
    // area must lie inside the image and not be empty.
    int pixelBytesRgb(int left, int top, int width, int height, QByteArray &data) const;

    int saveAsTiff(const QString &path, int compression, int jpegQuality = 75) const;
    int saveAsJpeg(const QString &path, int quality) const;
    // Rate 1 is lossless; higher rates compress more.
    int saveAsJpeg2000(const QString &path, int rate) const;
    int saveAsPng(const QString &path) const;
    int saveAsBmp(const QString &path) const;
    int saveAsGif(const QString &path) const;
    int saveAsTga(const QString &path) const;
    int saveAsJbig2(const QString &path) const;

    struct Data;
    Data *data() const { return m_data.get(); }

private:
    std::unique_ptr<Data> m_data;
};

// Every page of a TIFF file, in order.
int loadTiffPages(const QString &path, std::vector<Image> &pages);

// Writes a multi-page TIFF page by page through one open file. The file is complete only
// after close() returned Ok; a writer destroyed before that removes what it wrote.
class TiffWriter
{
public:
    TiffWriter();
    ~TiffWriter();
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    int open(const QString &path);
    int addPage(const Image &image, int compression, int jpegQuality);
    int close();
    int pageCount() const { return m_pages; }

private:
    void *m_tiff = nullptr;
    QString m_path;
    int m_pages = 0;
};

} // namespace zq::imagingkit
