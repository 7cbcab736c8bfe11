/*
 * Turns the pages of a PDF into image files, either one file a page or one TIFF holding them all.
 * Both page-file conversions start in openForPageFiles, which checks the source, readies the
 * folder and list and loads the document; the TIFF conversion makes its own checks and loads
 * through openForRendering. After that each runs the same loop: render a page, reduce it to black
 * and white if asked, save it. A missing source gives false, while a wrong file type or an empty
 * document for the TIFF raises.
 */
#include "imaging/zqImaging.h"

#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "text/zqMath.h"
#include "text/zqStrings.h"

#include <QtCore/QFileInfo>

using namespace zq::rtl;
using namespace zq::imagingkit;

namespace zq {

namespace imaging_p {

// False for a folder as well as for a missing path, so callers can go on to open the name as a
// file.
bool imagingFileExists(const QString &FileName)
{
    return QFileInfo(FileName).isFile();
}

bool imagingHasPages(const QString &FileName)
{
    return TzqImaging::IsTIFF(FileName) || TzqImaging::IsJBIG(FileName);
}

// The file is complete only after close, so its status is checked like that of each page added. An
// empty list still opens and closes the writer.
void imagingSaveJbig2Pages(const std::vector<Image> &Pages, const QString &FileName)
{
    Jbig2Writer writer;
    imagingCheck(writer.open(FileName));
    for (const Image &page : Pages)
        imagingCheck(writer.addPage(page));
    imagingCheck(writer.close());
}

} // namespace imaging_p

using namespace imaging_p;

namespace {

// Opens a PDF for rendering into one TIFF; a document without pages is refused, since its
// callers would otherwise take a target never written for a finished conversion.
void openForRendering(PdfDocument &Pdf, const QString &SourceFile, bool LoadInMemory)
{
    imagingCheck(Pdf.loadFromFile(SourceFile, LoadInMemory));
    if (Pdf.pageCount() < 1)
        throw Exception(QStringLiteral("pdf file ") + SourceFile + QStringLiteral(" has no pages"));
}

// The start of both page-file conversions: false for a missing source; else the target folder
// made, the list emptied and the PDF open. A PDF without pages gives no page files.
bool openForPageFiles(PdfDocument &Pdf, const QString &SourceFile, const QString &Folder,
                      TStrings *TargetFiles)
{
    if (!imagingFileExists(SourceFile))
        return false;
    if (!Folder.isEmpty())
        TzqFiles::CreatePath(Folder, true);
    if (TargetFiles)
        TargetFiles->Clear();
    // The type is tested after the folder is made and the list emptied, so a source of the wrong
    // type raises with both already done. A missing source returns earlier and leaves the caller's
    // list as it was.
    if (!TzqImaging::IsPDF(SourceFile))
        throw Exception(QStringLiteral("invalid file type (") + SourceFile + u')');
    imagingCheck(Pdf.loadFromFile(SourceFile, false));
    return true;
}

// "-" + the page number with as many digits as the page count has, at least three.
QString pageSuffix(qint32 Page, qint32 PageCount)
{
    // Equal width keeps the names in page order when sorted as text: page 7 of 12 gives "-007",
    // page 7 of 1500 gives "-0007".
    const qint32 digits = std::max<qint32>(3, TzqMath::GetNumLength(PageCount));
    return u'-' + TzqStrings::FillIntNullW(Page, digits);
}

void saveByType(const Image &Page, const QString &FileName, qint32 JPEGQuality)
{
    // Only the JPEG quality is set; the other save options keep their defaults.
    ImagingSaveOptions options;
    options.JPEGQuality = JPEGQuality;
    imagingSaveByType(Page, FileName, options);
}

void binarizePage(Image &Page, bool EdgeEnhance, TzqBinarizationMode Mode)
{
    if (EdgeEnhance)
        (void)Page.edgeEnhance(); // a sharper page binarises better; without it the page is still usable
    TzqImaging::BinarizeImage(Page, Mode);
}

} // namespace

bool TzqImaging::ConvertPDFtoImages(const QString &SourceFile, const QString &TargetPath, qint32 RenderDPI,
                                    qint32 JPEGQuality, TStrings *TargetFiles)
{
    const QString target = TzqFiles::CheckPathExt(TargetPath);
    PdfDocument pdf;
    if (!openForPageFiles(pdf, SourceFile, target, TargetFiles))
        return false;
    const qint32 pages = pdf.pageCount();
    const QString stem = target + TzqFiles::ExtractPureFileName(SourceFile);
    for (qint32 page = 1; page <= pages; ++page) {
        Image image;
        imagingRenderPage(pdf, page, RenderDPI, true, image);
        QString name = stem + pageSuffix(page, pages);
        // The rendered page decides the format: CCITT G4 can code only two-level pixels, so a
        // 1-bit page becomes a TIFF and any other page a JPEG.
        if (image.pixelFormat() == PixelFormat::Indexed1) {
            name += QStringLiteral(".tif");
            imagingCheck(image.saveAsTiff(name, imagingkit::TiffCompression::CcittG4));
        } else {
            name += QStringLiteral(".jpg");
            imagingCheck(image.saveAsJpeg(name, JPEGQuality));
        }
        // Added after the save, so the list names no page whose save raised.
        if (TargetFiles)
            TargetFiles->Add(name);
    }
    return true;
}

bool TzqImaging::ConvertPDFtoImages(const QString &SourceFile, const QString &TargetPath,
                                    TStrings *TargetFiles, qint32 RenderDPI, qint32 JPEGQuality,
                                    bool ConvertTo1BPP, bool EdgeEnhance, qint32 PageLimit,
                                    TzqBinarizationMode BinarizationMode, const QString &Prefix)
{
    // TargetPath gives only a folder and an extension here; the name between them is dropped. With
    // "out/x.PNG" the pages go to "out/" as ".png", named after Prefix and the source file.
    const QString targetExt = AnsiLowerCase(imagingFileExt(TargetPath));
    // Without a slash lastIndexOf gives -1, so left(0) yields an empty folder and none is created.
    const QString folder = TargetPath.left(TargetPath.lastIndexOf(u'/') + 1);
    PdfDocument pdf;
    if (!openForPageFiles(pdf, SourceFile, folder, TargetFiles))
        return false;
    const qint32 pages = pdf.pageCount();
    const QString stem = folder + Prefix + TzqFiles::ExtractPureFileName(SourceFile);
    for (qint32 page = 1; page <= pages; ++page) {
        Image image;
        imagingRenderPage(pdf, page, RenderDPI, true, image);
        if (ConvertTo1BPP && image.pixelFormat() != PixelFormat::Indexed1)
            binarizePage(image, EdgeEnhance, BinarizationMode);
        // Chosen after the binarisation so that it sees the page's final pixel format. An
        // extension given by the caller wins over both defaults.
        const QString ext = !targetExt.isEmpty()                           ? targetExt
                            : image.pixelFormat() == PixelFormat::Indexed1 ? QStringLiteral(".tif")
                                                                           : QStringLiteral(".jpg");
        // The suffix is sized by the whole document, not by PageLimit: the first 5 pages of 1200
        // still get four digits.
        const QString name = stem + pageSuffix(page, pages) + ext;
        saveByType(image, name, JPEGQuality);
        if (TargetFiles)
            TargetFiles->Add(name);
        // Tested after the save, so a limit of 1 writes exactly one page. Zero or a negative limit
        // means all pages.
        if (PageLimit >= 1 && PageLimit == page)
            break;
    }
    return true;
}

bool TzqImaging::ConvertPDFtoTIFF(const QString &SourceFile, const QString &TargetFile, qint32 RenderDPI,
                                  bool ConvertTo1BPP, bool EdgeEnhance, qint32 PageLimit,
                                  TzqBinarizationMode BinarizationMode, qint32 JpegQuality)
{
    if (!imagingFileExists(SourceFile))
        return false;
    const QString folder = TargetFile.left(TargetFile.lastIndexOf(u'/') + 1);
    if (!folder.isEmpty())
        TzqFiles::CreatePath(folder, true);
    PdfDocument pdf;
    // Loaded from disk first, because the page count decides whether a reload into memory pays
    // off. A document of 51 pages is reloaded if it is below 104857600 bytes (100 MiB); one of 50
    // pages, or of exactly that size, stays on disk.
    openForRendering(pdf, SourceFile, false);
    // Long documents render faster from memory, as long as the file is not too large to hold.
    if (pdf.pageCount() > 50 && TzqFiles::GetSizeOfFile(SourceFile) < 104857600) {
        pdf.close();
        openForRendering(pdf, SourceFile, true);
    }
    const qint32 pages = pdf.pageCount();
    imagingkit::TiffWriter tiff;
    // Opened only once the PDF is loaded and known to have pages, so a source refused before this
    // point leaves an existing target alone.
    imagingCheck(tiff.open(TargetFile));
    for (qint32 page = 1; page <= pages; ++page) {
        // Image pages and other pages render the same way here: both as 32-bit colour.
        Image image;
        imagingRenderPage(pdf, page, RenderDPI, true, image);
        // JPEG suits the colour pages; G4 takes over only when the page has been reduced to two
        // levels. JpegQuality is passed in both cases but has no meaning for G4, which is
        // lossless.
        qint32 compression = imagingkit::TiffCompression::Jpeg;
        if (ConvertTo1BPP) {
            binarizePage(image, EdgeEnhance, BinarizationMode);
            compression = imagingkit::TiffCompression::CcittG4;
        }
        imagingCheck(tiff.addPage(image, compression, JpegQuality));
        if (PageLimit >= 1 && PageLimit == page)
            break;
    }
    // Also reached when PageLimit ends the loop early, so a shortened TIFF is finished in the same
    // way as a full one.
    imagingCheck(tiff.close());
    return true;
}

} // namespace zq
