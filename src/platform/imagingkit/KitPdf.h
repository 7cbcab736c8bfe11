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
    int loadFromFile(const QString &path, bool loadInMemory);
    void close();
    bool isOpen() const;
    int pageCount() const;

    // The page as seen on screen (its rotation applied) at the given resolution: 1 bit per
    // pixel when the page is one bi-level scan, else 32-bit colour.
    int renderPage(int page, double dpi, bool renderFormFields, Image &out);
    // True when the page shows one image and no text.
    bool isPageImage(int page);
    QString pageText(int page) const;
    int pageImageCount(int page, int &count);
    // Embedded image number (from 1) of a page, decoded.
    int extractPageImage(int page, int number, Image &out);
    int pageImageInfo(int page, int number, PdfImageInfo &info);
    // The clockwise angle (0, 90, 180, 270) by which most of the page's text runs, as shown.
    int guessPageTextRotation(int page, int &degrees) const;
    // The page's own rotation, clockwise in degrees.
    int pageRotation(int page) const;
    int setPageRotation(int page, int degrees);

    // ---- Page structure ----

    // The page's media box in points, unrotated.
    int pageSize(int page, double &width, double &height);
    int pageContent(int page, PdfPageContent &content);
    // Where embedded image number (from 1, as extractPageImage counts) is first drawn.
    int pageImagePlacement(int page, int number, PdfImagePlacement &placement);

    // ---- Changes, written by saveToFile ----
    // Page numbers and the page count above stay those of the document as it was read.

    int deletePage(int page);
    // Appends every page of another open document; that document must stay open until this one
    // is saved.
    int appendPages(PdfDocument &other);
    // Draws text over the page's content: x and y in points from the page's top left corner.
    // Needs a GUI application (fonts): WrongState without one.
    int drawText(int page, const Image::TextStamp &stamp);
    // Lays the image, stretched to the whole page, under the page's content.
    int addBackground(int page, const Image &image);

    void setInfo(const PdfInfo &info);
    // Keeps the document's information as read and names another producer.
    void setProducer(const QString &producer);
    // Writes the document with every change made to it; never the file it was read from.
    int saveToFile(const QString &path);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

// A new PDF made of page images, one per page, each page as large as its image at its
// resolution. 1-bit images are stored with Group 4, others as JPEG.
class PdfWriter
{
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    int addImagePage(const Image &image, int jpegQuality);
    int pageCount() const;
    void setInfo(const PdfInfo &info);
    int saveToFile(const QString &path);

    struct Data;

private:
    std::unique_ptr<Data> m_data;
};

} // namespace zq::imagingkit
