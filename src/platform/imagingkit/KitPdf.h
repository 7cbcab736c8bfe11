#pragma once

#include "platform/imagingkit/KitImage.h"

#include <QtCore/QString>

#include <memory>

namespace zq::imagingkit {

// The document information a written PDF carries.
struct PdfInfo
{
    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString creator;
    QString producer;
};

// An embedded image of a page: its pixels and its resolution as placed on the page.
struct PdfImageInfo
{
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    double xres = 0;
    double yres = 0;
};

// What a page's content draws, forms it uses included.
struct PdfPageContent
{
    bool text = false;   // text shown (also invisible text, as OCR layers have)
    bool shapes = false; // lines, areas or shadings
    int images = 0;      // images drawn, inline images included
};

// Where an image is drawn on a page, in points of the page's unrotated space (y upwards):
// (x0, y0) is the image's top left corner, (x1, y1) its top right, (x2, y2) its bottom left.
struct PdfImagePlacement
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// One open PDF document. Pages are numbered from 1. Rendering and page text come from
// poppler; the page structure (embedded images, rotation) and writing from qpdf, which opens
// the same file the first time it is needed. Not shared between threads: every caller opens
// a document of its own. Statuses are those of KitStatus.h.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // LoadInMemory reads the whole file first, so the file is not held open while rendering.
    [[nodiscard]] int loadFromFile(const QString &path, bool loadInMemory);
    void close();
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] int pageCount() const;

    // The page as seen on screen (its rotation applied) at the given resolution: 1 bit per
    // pixel when the page is one bi-level scan, else 32-bit colour.
    [[nodiscard]] int renderPage(int page, double dpi, bool renderFormFields, Image &out);
    // True when the page shows one image and no text.
    [[nodiscard]] bool isPageImage(int page);
    [[nodiscard]] QString pageText(int page) const;
    [[nodiscard]] int pageImageCount(int page, int &count);
    // Embedded image number (from 1) of a page, decoded.
    [[nodiscard]] int extractPageImage(int page, int number, Image &out);
    [[nodiscard]] int pageImageInfo(int page, int number, PdfImageInfo &info);
    // The clockwise angle (0, 90, 180, 270) by which most of the page's text runs, as shown.
    [[nodiscard]] int guessPageTextRotation(int page, int &degrees) const;
    // The page's own rotation, clockwise in degrees.
    [[nodiscard]] int pageRotation(int page) const;
    // The PDF/A level the document's metadata declares, as a PdfConformance value (A1a to A3b);
    // Plain when it declares none this kit writes.
    [[nodiscard]] int pdfaConformance();
    [[nodiscard]] int setPageRotation(int page, int degrees);

    // ---- Page structure ----

    // The page's media box in points, unrotated.
    [[nodiscard]] int pageSize(int page, double &width, double &height);
    [[nodiscard]] int pageContent(int page, PdfPageContent &content);
    // Where embedded image number (from 1, as extractPageImage counts) is first drawn.
    [[nodiscard]] int pageImagePlacement(int page, int number, PdfImagePlacement &placement);

    // ---- Changes, written by saveToFile ----
    // Page numbers and the page count above stay those of the document as it was read.

    [[nodiscard]] int deletePage(int page);
    // Appends every page of another open document; that document must stay open until this one
    // is saved.
    [[nodiscard]] int appendPages(PdfDocument &other);
    // Draws text over the page's content: x and y in points from the page's top left corner.
    // Needs a GUI application (fonts): WrongState without one.
    [[nodiscard]] int drawText(int page, const Image::TextStamp &stamp);
    // Lays the image, stretched to the whole page, under the page's content.
    [[nodiscard]] int addBackground(int page, const Image &image);

    void setInfo(const PdfInfo &info);
    // Keeps the document's information as read and names another producer.
    void setProducer(const QString &producer);
    // Declares the written document to be of that PDF/A level (A1a to A3b): its metadata, the
    // sRGB output intent and the level's version. InvalidParameter for any other value.
    [[nodiscard]] int setPdfaConformance(int conformance);
    // Writes the document with every change made to it; never the file it was read from.
    [[nodiscard]] int saveToFile(const QString &path);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

// What a written PDF declares itself to be, by the kit's conformance values.
namespace PdfConformance {
constexpr int Plain = 0;
constexpr int A1a = 1;
constexpr int A1b = 2;
constexpr int A2a = 3;
constexpr int A2u = 4;
constexpr int A2b = 5;
constexpr int A3a = 6;
constexpr int A3u = 7;
constexpr int A3b = 8;
constexpr int V1_0 = 12; // to V1_7 = 19: that PDF version
constexpr int V1_7 = 19;
constexpr int V2_0 = 20;
constexpr int UA1 = 21;
} // namespace PdfConformance

// How a page image goes into a PDF. 1-bit images always use Group 4; others JPEG, or JPEG 2000
// when asked (rate 1 lossless, higher rates compress more) and the declared version allows it.
// Mixed raster content keeps the dark print of a page as a sharp 1-bit layer in its colour
// over a background of half the resolution.
struct PdfImageOptions
{
    int jpegQuality = 75;
    bool jpeg2000 = false;
    int jpeg2000Rate = 16;
    bool mixedRasterContent = false;
};

// A new PDF made of page images, one per page, each page as large as its image at its
// resolution, with an optional invisible text layer, bookmarks, and the document information
// both in the information dictionary and as XMP metadata.
class PdfWriter
{
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // InvalidParameter for a value that is none of PdfConformance; set it before adding pages.
    [[nodiscard]] int setConformance(int conformance);
    [[nodiscard]] int addImagePage(const Image &image, int jpegQuality);
    [[nodiscard]] int addImagePage(const Image &image, const PdfImageOptions &options);
    [[nodiscard]] int pageCount() const;
    // The size of a page (from 1) in points; 0 for no such page.
    double pageWidth(int page) const;
    double pageHeight(int page) const;
    // Text found on a page, laid over it invisibly (searchable and selectable, never shown):
    // starting at x, y in points from the bottom left corner, fontSize in points.
    [[nodiscard]] int addInvisibleText(int page, double x, double y, double fontSize, const QString &text);
    // An outline entry that opens page (from 1) at its top, under parent (0 for the top level);
    // its id (from 1), 0 when parent or page do not exist.
    [[nodiscard]] int addBookmark(int parent, const QString &title, int page);
    void setInfo(const PdfInfo &info);
    [[nodiscard]] int saveToFile(const QString &path);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace zq::imagingkit
