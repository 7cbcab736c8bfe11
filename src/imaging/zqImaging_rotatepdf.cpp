#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/RtlMath.h"

#include <QtCore/QFile>

using namespace zq::rtl;
using namespace zq::imagingkit;

namespace zq {

using namespace imaging_p;

namespace {

// The page as one image: its only image as it is, else rendered at the resolution of its
// largest image (200 dpi below 75 dpi or without images, at most 400 dpi).
Image pageImage(PdfDocument &Pdf, qint32 Page, bool &Mixed)
{
    int count = 0;
    (void)Pdf.pageImageCount(Page, count); // not checked: a page without countable images is rendered
    Image image;
    if (count == 1) {
        (void)Pdf.extractPageImage(Page, 1, image); // not checked: a null image is rendered instead
        if (!image.isNull()) {
            imagingkit::PdfImageInfo info;
            if (Pdf.pageImageInfo(Page, 1, info) == imagingkit::Status::Ok && info.xres > 0 && info.yres > 0)
                image.setResolution(info.xres, info.yres);
            return image;
        }
    }
    bool found = false;
    qint64 largest = 0;
    qint32 xres = 0, yres = 0, depth = 0;
    for (int i = 1; count >= 2 && i <= count; ++i) {
        imagingkit::PdfImageInfo info;
        if (Pdf.pageImageInfo(Page, i, info) != imagingkit::Status::Ok)
            continue;
        if (found && depth != info.bitDepth)
            Mixed = true;
        if (qint64(info.width) * info.height > largest) {
            largest = qint64(info.width) * info.height;
            xres = qint32(DelphiRound(info.xres));
            yres = qint32(DelphiRound(info.yres));
            depth = info.bitDepth;
            found = true;
        }
    }
    const qint32 dpi = xres < 75 || yres < 75 ? 200 : std::min(400, std::max(xres, yres));
    imagingRenderPage(Pdf, Page, dpi, true, image);
    return image;
}

// Rebuilds a scanned PDF from its page images, each turned upright, at the source's PDF/A level;
// true when any page changed and the new document went to Replacement.
bool rebuildUpright(const QString &FileName, const QString &Replacement, bool Deskew)
{
    PdfDocument source;
    imagingCheck(source.loadFromFile(FileName, false));
    imagingkit::PdfWriter target;
    imagingCheck(target.setConformance(source.pdfaConformance()));
    const OcrEngine ocr(imagingOcrFolder());
    bool mixed = false, modified = false;
    for (qint32 page = 1; page <= source.pageCount(); ++page) {
        Image image = pageImage(source, page, mixed);
        int orientation = 0;
        (void)ocr.orientation(image, orientation); // not checked: no orientation found leaves the page
        if (const int turn = imagingUprightTurn(orientation)) {
            modified = true;
            imagingCheck(image.rotateClockwise(turn));
        }
        if (Deskew) {
            (void)image.autoDeskew(); // not checked: a page that cannot be straightened stays as it is
            modified = true;
        }
        // From the first page whose images differ in depth on, pages keep their print sharp
        // over their background (mixed raster content).
        imagingkit::PdfImageOptions options;
        options.jpegQuality = 90;
        options.mixedRasterContent = mixed;
        imagingCheck(target.addImagePage(image, options));
    }
    if (!modified)
        return false;
    target.setInfo(imagingkit::PdfInfo{{}, {}, {}, {}, {}, TzqImaging::ProducerText()});
    imagingCheck(target.saveToFile(Replacement));
    return true;
}

// Turns the pages whose text runs other than upright by their page rotation alone; true when
// any page changed and the document went to Replacement.
bool turnTextPages(const QString &FileName, const QString &Replacement)
{
    PdfDocument pdf;
    imagingCheck(pdf.loadFromFile(FileName, false));
    bool modified = false;
    for (qint32 page = 1; page <= pdf.pageCount(); ++page) {
        int textRotation = 0;
        (void)pdf.guessPageTextRotation(page, textRotation); // not checked: 0 when unknown
        if (textRotation > 0) {
            // Text shown turned clockwise by r is set upright by turning the page back by r.
            imagingCheck(pdf.setPageRotation(page, pdf.pageRotation(page) + 360 - textRotation));
            modified = true;
        }
    }
    if (!modified)
        return false;
    imagingkit::PdfInfo info;
    info.producer = TzqImaging::ProducerText();
    pdf.setInfo(info);
    imagingCheck(pdf.saveToFile(Replacement));
    return true;
}

} // namespace

bool TzqImaging::AutoRotatePDF(const QString &FileName, bool CheckForImagePDF, bool Deskew)
{
    if (!imagingFileExists(FileName) || !IsPDF(FileName))
        return false;
    const QString replacement = imagingReplacementName(FileName);
    bool modified = false;
    try {
        modified = CheckForImagePDF && IsImagePDF(FileName, false)
                       ? rebuildUpright(FileName, replacement, Deskew)
                       : turnTextPages(FileName, replacement);
    } catch (...) {
        QFile::remove(replacement);
        throw;
    }
    return modified ? imagingReplaceFile(replacement, FileName) : true;
}

} // namespace zq
