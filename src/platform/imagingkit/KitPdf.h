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

    void setInfo(const PdfInfo &info);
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
