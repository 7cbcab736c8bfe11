/*
 * Turns image, PDF and office files into other image or document formats, one page or all pages at
 * a time. Most conversions here follow one path: load or render a page, scale it, change its depth
 * or sharpness, then save it under a type chosen by the target name. Office documents first become
 * an intermediate PDF, which is saved as it is or rendered into a TIFF. Output goes to a
 * replacement file that takes the target's place once writing has succeeded. Where a source may be
 * deleted, that comes last, after its targets are in place.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitConvert.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "system/zqFiles.h"
#include "text/zqStrings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <vector>

using namespace zq::rtl;
using namespace zq::imaging_p;
using namespace zq::imagingkit;

namespace zq {

namespace {

// The kit's own JPEG quality, where none is asked for.
constexpr qint32 KitDefaultJpegQuality = 75;
// Office documents become page images at this resolution.
constexpr double OfficeTiffDpi = 200;
// PDF pages have no resolution of their own: previews without one are rendered at the PDF's unit.
constexpr double PreviewDefaultDpi = 72;

// Makes a stored resolution comparable with a whole DPI: 299.99 counts as 300, so such a page is
// not rescaled when 300 is asked for.
qint32 roundedResolution(double Resolution)
{
    return qint32(DelphiRound(Resolution));
}

// Keeps the closing slash, so "a/b/c.tif" gives "a/b/". Without a slash lastIndexOf gives -1 and
// the result is empty, which callers take as "no folder".
QString folderOf(const QString &FileName)
{
    return FileName.left(FileName.lastIndexOf(u'/') + 1);
}

// A bare file name has no folder part, and then nothing is created.
void createFolderOf(const QString &FileName)
{
    const QString folder = folderOf(FileName);
    if (!folder.isEmpty())
        TzqFiles::CreatePath(folder, true);
}

// Opens the intermediate PDF of an office document. An empty one throws here, so the later steps
// can rely on page 1 being there.
void openPdfWithPages(PdfDocument &Pdf, const QString &SourceFile)
{
    imagingCheck(Pdf.loadFromFile(SourceFile, false));
    if (Pdf.pageCount() < 1)
        throw Exception(QStringLiteral("pdf file ") + SourceFile + QStringLiteral(" has no pages"));
}

// The first page: a PDF rendered, another file loaded (a TIFF gives its first page). False for
// a PDF without pages, which has no first page.
bool loadFirstPage(const QString &SourceFile, qint32 PDFDpiRendering, Image &Page)
{
    if (TzqImaging::IsPDF(SourceFile)) {
        PdfDocument pdf;
        imagingCheck(pdf.loadFromFile(SourceFile, false));
        // Reported rather than thrown, because the callers differ: Convert makes it an exception,
        // ConvertAndCrop returns false.
        if (pdf.pageCount() < 1)
            return false;
        imagingRenderPage(pdf, 1, PDFDpiRendering, true, Page);
    } else {
        // A file that cannot be loaded throws, so false keeps its single meaning of a PDF without
        // pages.
        imagingCheck(Page.loadFromFile(SourceFile));
    }
    return true;
}

// Scales to a new width or height keeping the aspect ratio and the stated resolution.
void scaleKeepingRatio(Image &Page, qint32 Width, qint32 Height)
{
    // Read before scaling, as both values are put back afterwards. The page then has other pixel
    // counts at the same stated resolution, so its physical size changes.
    const double xres = Page.horizontalResolution(), yres = Page.verticalResolution();
    // One length is given and the other derived; a Width above 0 wins, else Height must be above
    // 0. A page of 2480 x 3508 brought to width 1240 gets height 1754. The lower bound of 1
    // matters for thin strips: 5000 x 1 at width 100 would round to height 0.
    if (Width > 0)
        Height = qint32(std::max<qint64>(1, DelphiRound(double(Page.height()) * Width / Page.width())));
    else
        Width = qint32(std::max<qint64>(1, DelphiRound(double(Page.width()) * Height / Page.height())));
    imagingCheck(Page.scaleTo(Width, Height));
    Page.setResolution(xres, yres);
}

// The width (or height) a resolution change gives; Current when the page states no resolution.
qint32 lengthAtDpi(qint32 Current, qint32 DPI, qint32 Resolution)
{
    // 1000 pixels at 200 dpi become 1500 at 300 dpi. The division comes first and in double, so a
    // large length cannot overflow a 32-bit product.
    return Resolution > 0 ? qint32(DelphiRound(double(DPI) / Resolution * Current)) : Current;
}

// Changes the stated resolution alone, not the pixels. Callers scale first, because
// scaleKeepingRatio restores the old resolution.
void setDpi(Image &Page, qint32 DPI)
{
    Page.setResolution(DPI, DPI);
}

// Binarisation, edge enhancement, softening and the depth cap, in that order.
void finishPage(Image &Page, bool ConvertTo1BPP, bool EdgeEnhance, bool Smooth1BPPImages, qint32 BitDepth,
                TzqBinarizationMode Mode)
{
    // The pixel format is asked again at each step, since binarising may just have changed it: a
    // page that is Indexed1 by then gets no edge enhancement.
    if (Page.pixelFormat() != PixelFormat::Indexed1 && ConvertTo1BPP)
        TzqImaging::BinarizeImage(Page, Mode);
    if (Page.pixelFormat() != PixelFormat::Indexed1 && EdgeEnhance)
        imagingCheck(Page.edgeEnhance());
    // Comes after binarisation so that it also reaches pages that have just become 1 bit, not
    // merely those loaded that way.
    if (Smooth1BPPImages && Page.bitDepth() < 2)
        imagingCheck(Page.soften());
    // Any other value leaves the depth alone; ConvertAndCrop passes 0 for this reason.
    if (BitDepth == 8 || BitDepth == 16 || BitDepth == 24 || BitDepth == 32)
        imagingCheck(Page.reduceDepth(BitDepth));
}

// JPEGProgressive is not set here and keeps the default of ImagingSaveOptions.
ImagingSaveOptions convertOptions(qint32 TIFFCompression, qint32 JPEGQuality, qint32 PNGCompression)
{
    ImagingSaveOptions options;
    options.TIFFCompression = TIFFCompression;
    options.JPEGQuality = JPEGQuality;
    options.PNGCompression = PNGCompression;
    return options;
}

// Two names are at work: TargetFile picks the format, while Written says where the bytes go until
// the replacement.
void saveBeside(const Image &Page, const QString &TargetFile, const ImagingSaveOptions &Options)
{
    imagingWriteBeside(
        TargetFile, [&](const QString &Written) { imagingSaveByType(Page, TargetFile, Options, Written); });
}

// To be called once the target is in place. A source that cannot be deleted is logged and no more,
// as the conversion itself has succeeded.
void deleteSourceAfterSuccess(const QString &SourceFile, bool DeleteSource)
{
    if (DeleteSource && !TzqFiles::ForceDeleteFile(SourceFile))
        qCWarning(lcImaging) << "cannot delete" << SourceFile;
}

// Format is set only when the result is true. The tests run in table order and the first that
// holds decides, so a new entry's position matters if its test overlaps another.
bool documentFormatOf(const QString &FileName, DocumentFormat &Format)
{
    const std::pair<bool (*)(const QString &), DocumentFormat> table[] = {
        {&TzqImaging::IsDOCX, DocumentFormat::Docx}, {&TzqImaging::IsDOC, DocumentFormat::Doc},
        {&TzqImaging::IsXLSX, DocumentFormat::Xlsx}, {&TzqImaging::IsXLS, DocumentFormat::Xls},
        {&TzqImaging::IsPPTX, DocumentFormat::Pptx}, {&TzqImaging::IsPPT, DocumentFormat::Ppt},
        {&TzqImaging::IsODT, DocumentFormat::Odt},   {&TzqImaging::IsRTF, DocumentFormat::Rtf},
        {&TzqImaging::IsMSG, DocumentFormat::Msg},   {&TzqImaging::IsEML, DocumentFormat::Eml},
        {&TzqImaging::IsHTML, DocumentFormat::Html}, {&TzqImaging::IsText, DocumentFormat::Text}};
    for (const auto &[test, format] : table)
        if (test(FileName)) {
            Format = format;
            return true;
        }
    return false;
}

// The document converted to a PDF in an intermediate file and opened, the target's folder made;
// false, logged, when it is no office document or the converter fails.
bool openOfficeAsPdf(const QString &SourceFile, const QString &TargetFile, ImagingTempFile &Converted,
                     PdfDocument &Pdf)
{
    // Left without a value: it is read only after documentFormatOf has returned true and so has
    // set it.
    DocumentFormat format;
    if (!imagingFileExists(SourceFile) || !documentFormatOf(SourceFile, format))
        return false;
    // The name is stored in the caller's object, so the intermediate file's holder outlives this
    // call together with the opened Pdf.
    Converted.name = imagingTempName(QStringLiteral(".pdf"));
    const int status = convertDocumentToPdf(SourceFile, format, Converted.name);
    if (status != imagingkit::Status::Ok) {
        qCWarning(lcImaging) << "cannot convert" << SourceFile << ":"
                             << TzqImaging::GetGdPictureErrorMessage(status);
        return false;
    }
    // Unlike a failed conversion, an unreadable or empty PDF throws. The target's folder is made
    // after this, so neither failure creates it.
    openPdfWithPages(Pdf, Converted.name);
    createFolderOf(TargetFile);
    return true;
}

// Every page of a PDF, a TIFF or another image, one at a time.
class PageSource
{
public:
    // False for a kind of file that has no pages here; with AnyAsImage any other file is loaded
    // as one image.
    bool open(const QString &SourceFile, double PdfDpi, bool AnyAsImage)
    {
        // Kept for take, where PDF pages are rendered on demand; the other kinds of file do not
        // use it.
        m_dpi = PdfDpi;
        if (TzqImaging::IsPDF(SourceFile)) {
            // A PDF without pages has none to give.
            imagingCheck(m_pdf.loadFromFile(SourceFile, false));
            m_count = m_pdf.pageCount();
            m_isPdf = true;
        } else if (imagingHasPages(SourceFile)) {
            // All pages of such a file are decoded at once, so memory grows with the page count,
            // whereas a PDF holds just its document.
            imagingCheck(imagingkit::loadTiffPages(SourceFile, m_pages));
            m_count = qint32(m_pages.size());
        } else if (TzqImaging::IsImage(SourceFile) || AnyAsImage) {
            m_pages.emplace_back();
            imagingCheck(m_pages.back().loadFromFile(SourceFile));
            m_count = 1;
        } else {
            return false;
        }
        return true;
    }
    // Stays 0 until open has succeeded, and is 0 for a PDF without pages, so loops from 1 to count
    // simply do nothing.
    qint32 count() const { return m_count; }
    // Page number Page (from 1), handed over to the caller.
    Image take(qint32 Page)
    {
        // The stored image is moved out, so a page that does not come from a PDF can be taken
        // once. Page is not checked and must lie between 1 and count.
        if (!m_isPdf)
            return std::move(m_pages[size_t(Page - 1)]);
        Image image;
        // Rendered anew on each call, at the resolution given to open.
        imagingRenderPage(m_pdf, Page, m_dpi, true, image);
        return image;
    }

private:
    PdfDocument m_pdf;
    // Filled by open for everything but PDFs, and emptied image by image through take.
    std::vector<Image> m_pages;
    qint32 m_count = 0;
    bool m_isPdf = false;
    double m_dpi = 0;
};

} // namespace

namespace imaging_p {

// TargetFile chooses the encoder and WrittenFile, when given, receives the data; that lets a file
// be written under a temporary name yet in the target's format. A target of no known type throws
// before anything is saved.
void imagingSaveByType(const Image &Image, const QString &TargetFile, const ImagingSaveOptions &Options,
                       const QString &WrittenFile)
{
    const QString file = WrittenFile.isEmpty() ? TargetFile : WrittenFile;
    // Any negative quality means "not asked for"; 0 is a real value and is passed on.
    const qint32 jpegQuality = Options.JPEGQuality < 0 ? KitDefaultJpegQuality : Options.JPEGQuality;
    int status;
    // The tests form a chain in which the first match wins. For TIFF, -1 has the compression
    // picked from the image's bit depth, and any other value goes to the kit unchanged.
    if (TzqImaging::IsTIFF(TargetFile))
        status = Image.saveAsTiff(file, Options.TIFFCompression == -1
                                            ? TzqImaging::GetTiffCompressionFromBitDepth(Image.bitDepth())
                                            : Options.TIFFCompression);
    else if (TzqImaging::IsJPEG(TargetFile))
        status = Image.saveAsJpeg(file, jpegQuality, Options.JPEGProgressive);
    else if (TzqImaging::IsJPEG2000(TargetFile))
        status = Image.saveAsJpeg2000(file, 1);
    else if (TzqImaging::IsJBIG(TargetFile))
        status = Image.saveAsJbig2(file);
    else if (TzqImaging::IsPNG(TargetFile))
        status = Image.saveAsPng(file, Options.PNGCompression);
    else if (TzqImaging::IsBMP(TargetFile))
        status = Image.saveAsBmp(file);
    else if (TzqImaging::IsTGA(TargetFile))
        status = Image.saveAsTga(file);
    else if (TzqImaging::IsGIF(TargetFile))
        status = Image.saveAsGif(file);
    else
        throw Exception(QStringLiteral("unsupported target file type (") + TargetFile + u')');
    // Each branch leaves its result in status, so this one check turns a failure of whichever
    // encoder ran into an exception.
    imagingCheck(status);
}

// Write gets a replacement name and must have finished and closed the file when it returns. If it
// throws, the steps below are not reached and Target is not replaced.
void imagingWriteBeside(const QString &Target, const std::function<void(const QString &Written)> &Write)
{
    ImagingTempFile written(imagingReplacementName(Target));
    Write(written.name);
    // Catches a writer that reported success but left no file or an empty one, before the existing
    // target is given up.
    const QFileInfo info(written.name);
    if (!info.isFile() || info.size() <= 0)
        throw Exception(QStringLiteral("nothing was written to ") + Target);
    if (!imagingReplaceFile(written.name, Target))
        throw Exception(QStringLiteral("cannot write ") + Target);
    // The file now lives under Target, so the holder must no longer refer to it by its temporary
    // name.
    written.name.clear();
}

} // namespace imaging_p

// Converts the first page. A missing source gives false; every other failure detected here throws,
// and the source is then kept because its deletion is not reached.
bool TzqImaging::Convert(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                         qint32 TIFFCompression, qint32 JPEGQuality, qint32 PDFDpiRendering,
                         bool ConvertTo1BPP, bool EdgeEnhance, qint32 MaxImageWidth, bool Smooth1BPPImages,
                         qint32 PNGCompression, qint32 BitDepth, qint32 DPI,
                         TzqBinarizationMode BinarizationMode)
{
    if (!imagingFileExists(SourceFile))
        return false;
    {
        // The inner block ends the image's life before the source is deleted, so the page is gone
        // by the time its file is removed.
        Image page;
        if (!loadFirstPage(SourceFile, PDFDpiRendering, page))
            throw Exception(QStringLiteral("pdf file ") + SourceFile + QStringLiteral(" has no pages"));
        const qint32 width = page.width();
        const qint32 resolution = roundedResolution(page.horizontalResolution());
        const bool newDpi = DPI > 0 && DPI != resolution;
        // Without a change of resolution MaxImageWidth is the new width itself: at 1200, a page
        // 800 wide is enlarged to 1200 and one 2000 wide is reduced to it. With 0 the width stays.
        qint32 newWidth = MaxImageWidth;
        if (newDpi) {
            // With a new resolution the computed width counts and MaxImageWidth merely caps it:
            // 1000 pixels at 200 dpi for 300 dpi give 1500, or 1200 under a limit of 1200.
            newWidth = lengthAtDpi(width, DPI, resolution);
            if (MaxImageWidth > 0 && newWidth > MaxImageWidth)
                newWidth = MaxImageWidth;
        }
        if (newWidth > 0 && newWidth != width)
            scaleKeepingRatio(page, newWidth, 0);
        // Must follow the scaling, which puts the old resolution back.
        if (newDpi)
            setDpi(page, DPI);
        finishPage(page, ConvertTo1BPP, EdgeEnhance, Smooth1BPPImages, BitDepth, BinarizationMode);
        createFolderOf(TargetFile);
        saveBeside(page, TargetFile, convertOptions(TIFFCompression, JPEGQuality, PNGCompression));
    }
    deleteSourceAfterSuccess(SourceFile, DeleteSource);
    return true;
}

bool TzqImaging::ConvertAllPages(const QString &SourceFile, const QString &TargetFile, TStrings &TargetFiles,
                                 bool DeleteSource, qint32 TIFFCompression, qint32 JPEGQuality,
                                 qint32 PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                                 qint32 MaxImageWidth, qint32 MaxImageHeight, bool Smooth1BPPImages,
                                 qint32 PNGCompression, qint32 BitDepth, qint32 DPI,
                                 TzqBinarizationMode BinarizationMode)
{
    if (!imagingFileExists(SourceFile))
        return false;
    {
        PageSource pages;
        // The result needs no check: with AnyAsImage set, open either succeeds or throws.
        pages.open(SourceFile, PDFDpiRendering, true);
        const QString ext = imagingFileExt(TargetFile);
        // The common start of all page names: for "out/scan.tif" it is "out/scan-", followed by
        // the page number and the extension.
        const QString stem = folderOf(TargetFile) + TzqFiles::ExtractPureFileName(TargetFile) + u'-';
        const ImagingSaveOptions options = convertOptions(TIFFCompression, JPEGQuality, PNGCompression);
        for (qint32 number = 1; number <= pages.count(); ++number) {
            Image page = pages.take(number);
            // Width, then height: the bounds only ever shrink a page unless the resolution changes.
            const auto fit = [&](qint32 Length, qint32 Max, bool Width) {
                // Read afresh on each call, because the first call may have set the new DPI. A
                // page of 1000 x 2000 at 200 dpi becomes 1500 x 3000 at 300 in the width call; the
                // height call then sees 300 and does not enlarge it again.
                const qint32 resolution = roundedResolution(page.horizontalResolution());
                const bool newDpi = DPI > 0 && DPI != resolution;
                qint32 target;
                if (!newDpi) {
                    target = Max <= 0 || Length < Max ? Length : Max;
                } else {
                    target = lengthAtDpi(Length, DPI, resolution);
                    if (Max > 0 && Max < target)
                        target = Max;
                }
                // The 0 marks the side that scaleKeepingRatio is to derive from the other.
                if (target > 0 && target != Length)
                    scaleKeepingRatio(page, Width ? target : 0, Width ? 0 : target);
                if (newDpi)
                    setDpi(page, DPI);
            };
            fit(page.width(), MaxImageWidth, true);
            // Uses the height left by the width step. With both limits at 1000, a page of 2000 x
            // 3000 first becomes 1000 x 1500, then 667 x 1000.
            fit(page.height(), MaxImageHeight, false);
            finishPage(page, ConvertTo1BPP, EdgeEnhance, Smooth1BPPImages, BitDepth, BinarizationMode);
            // The free name can differ from the one asked for, so it is this result that is saved
            // to and reported.
            const QString name = TzqFiles::GetFreeFileName(stem + TzqStrings::FillIntNullW(number, 5) + ext,
                                                           99999999, QStringLiteral("-"), false, false);
            createFolderOf(name);
            saveBeside(page, name, options);
            // Added after saving, so the list gains just files that were written. Entries already
            // in it are kept.
            TargetFiles.Add(name);
        }
    }
    deleteSourceAfterSuccess(SourceFile, DeleteSource);
    return true;
}

bool TzqImaging::ConvertAndCrop(const QString &SourceFile, const QString &TargetFile, const TRect &Zone,
                                bool DeleteSource, qint32 TIFFCompression, qint32 JPEGQuality,
                                qint32 PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                                qint32 PNGCompression, TzqBinarizationMode BinarizationMode)
{
    if (!imagingFileExists(SourceFile))
        return false;
    {
        // Without a first page there is no area to cut, as when the area lies outside the page.
        Image page;
        if (!loadFirstPage(SourceFile, PDFDpiRendering, page))
            return false;
        Image area = page.clone();
        // Zone counts in pixels of the loaded page, so for a PDF it must match PDFDpiRendering.
        // Right and Bottom are exclusive: Left 100 and Right 300 cut 200 columns. A refused crop
        // returns false before any output is written.
        if (area.crop(Zone.Left, Zone.Top, Zone.Right - Zone.Left, Zone.Bottom - Zone.Top) !=
            imagingkit::Status::Ok)
            return false;
        // The false and the 0 switch off softening and the depth cap, which this conversion has no
        // parameters for.
        finishPage(area, ConvertTo1BPP, EdgeEnhance, false, 0, BinarizationMode);
        saveBeside(area, TargetFile, convertOptions(TIFFCompression, JPEGQuality, PNGCompression));
    }
    deleteSourceAfterSuccess(SourceFile, DeleteSource);
    return true;
}

bool TzqImaging::ResampleImage(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                               qint32 MaxWidth, qint32 MinWidth, bool GrayScale, bool Sharpen, bool Smooth,
                               qint32 JPEGQuality, bool JPEGProgressive)
{
    if (!imagingFileExists(SourceFile) || !IsImage(SourceFile))
        return false;
    {
        Image image;
        imagingCheck(image.loadFromFile(SourceFile));
        const qint32 width = image.width();
        // 0 stands for "keep the width". With MaxWidth 2000 and MinWidth 600, a width of 3000
        // becomes 2000, 400 becomes 600 and 1000 stays. The maximum is tested first.
        const qint32 newWidth = MaxWidth > 0 && width > MaxWidth   ? MaxWidth
                                : MinWidth > 0 && width < MinWidth ? MinWidth
                                                                   : 0;
        if (newWidth > 0) {
            try {
                scaleKeepingRatio(image, newWidth, 0);
            } catch (const Exception &e) {
                // The cause goes to the log, since the exception thrown next carries a fixed text
                // without it.
                qCWarning(lcImaging) << "resizing" << SourceFile << "failed:" << e.Message;
                throw Exception(QStringLiteral("resize exception"));
            }
        }
        if (GrayScale)
            imagingCheck(image.grayscale());
        // Smoothing and sharpening exclude each other; when both are asked for, smoothing wins.
        if (Smooth)
            imagingCheck(image.smooth());
        else if (Sharpen)
            imagingCheck(image.sharpen());
        ImagingSaveOptions options;
        options.JPEGQuality = JPEGQuality;
        options.JPEGProgressive = JPEGProgressive;
        saveBeside(image, TargetFile, options);
    }
    deleteSourceAfterSuccess(SourceFile, DeleteSource);
    return true;
}

// Changes the image in place. False means the size could not be worked out or the scaling was
// refused; the resolution is then not restated.
bool TzqImaging::ResizeImage(Image &Image, qint32 Dpi)
{
    const qint32 rh = roundedResolution(Image.horizontalResolution());
    const qint32 rv = roundedResolution(Image.verticalResolution());
    // Without a stated resolution the new size cannot be known.
    if (Image.isNull() || Dpi <= 0 || rh <= 0 || rv <= 0)
        return false;
    // Each direction uses its own resolution, so unequal ones are evened out: 1728 x 1078 at 204 x
    // 98 dpi becomes 1694 x 2200 at 200 dpi.
    const qint64 width = DelphiRound(double(Image.width()) * Dpi / rh);
    const qint64 height = DelphiRound(double(Image.height()) * Dpi / rv);
    if (width < 1 || height < 1 || Image.scaleTo(qint32(width), qint32(height)) != imagingkit::Status::Ok)
        return false;
    Image.setResolution(Dpi, Dpi);
    return true;
}

bool TzqImaging::ConvertOfficeToPDF(const QString &SourceFile, const QString &TargetFile)
{
    // Declared before pdf and therefore destroyed after it, so the document is gone before the
    // holder of the file it was loaded from.
    ImagingTempFile converted;
    PdfDocument pdf;
    if (!openOfficeAsPdf(SourceFile, TargetFile, converted, pdf))
        return false;
    PdfInfo info;
    // The title comes from the office document, not from the target or the intermediate file.
    info.title = TzqFiles::ExtractPureFileName(SourceFile);
    info.author = QStringLiteral("TALVO");
    info.producer = ProducerText();
    pdf.setInfo(info);
    imagingWriteBeside(TargetFile, [&](const QString &Written) { imagingCheck(pdf.saveToFile(Written)); });
    return true;
}

bool TzqImaging::ConvertOfficeToTIFF(const QString &SourceFile, const QString &TargetFile)
{
    ImagingTempFile converted;
    PdfDocument pdf;
    if (!openOfficeAsPdf(SourceFile, TargetFile, converted, pdf))
        return false;
    imagingWriteBeside(TargetFile, [&](const QString &Written) {
        imagingkit::TiffWriter tiff;
        imagingCheck(tiff.open(Written));
        // Pages are rendered and appended one by one, so a long document needs memory for a single
        // page image at a time.
        for (qint32 page = 1; page <= pdf.pageCount(); ++page) {
            Image image;
            imagingRenderPage(pdf, page, OfficeTiffDpi, true, image);
            imagingCheck(tiff.addPage(image, imagingkit::TiffCompression::Auto, KitDefaultJpegQuality));
        }
        // Closed inside the callback: imagingWriteBeside checks the file's size and moves it as
        // soon as this returns.
        imagingCheck(tiff.close());
    });
    return true;
}

bool TzqImaging::CreateJBIG2(const TStrings &SourceFiles, const QString &TargetFile)
{
    // All names are tested before the folder is made or a file opened, so one wrong entry leaves
    // nothing behind.
    for (qint32 i = 0; i < SourceFiles.Count(); ++i)
        if (!IsImage(SourceFiles.Strings(i)))
            throw Exception(QStringLiteral("invalid file type (") + SourceFiles.Strings(i) + u')');
    createFolderOf(TargetFile);
    imagingWriteBeside(TargetFile, [&](const QString &Written) {
        imagingkit::Jbig2Writer jbig2;
        imagingCheck(jbig2.open(Written));
        // Every page of every TIFF goes in, the first file's too.
        for (qint32 i = 0; i < SourceFiles.Count(); ++i) {
            PageSource pages;
            // The 0 is a rendering resolution, which image files do not use.
            pages.open(SourceFiles.Strings(i), 0, true);
            for (qint32 page = 1; page <= pages.count(); ++page)
                imagingCheck(jbig2.addPage(pages.take(page)));
        }
        imagingCheck(jbig2.close());
    });
    return true;
}

bool TzqImaging::GenerateWebImages(const QString &SourceFile, const QString &TargetPath,
                                   TStrings *TargetFiles, qint32 JPEGQuality, qint32 TargetDPI)
{
    if (!imagingFileExists(SourceFile))
        return false;
    const QString folder = folderOf(TargetPath);
    if (!folder.isEmpty())
        TzqFiles::CreatePath(folder, true);
    // A path that ends in a slash names just a folder, and the source lends its name: "web/" with
    // "scan.tif" gives "web/scan", while "web/page.jpg" gives "web/page".
    const QString ownName = TargetPath.mid(folder.size());
    const QString base = folder + TzqFiles::ExtractPureFileName(ownName.isEmpty() ? SourceFile : ownName);
    QString source = SourceFile;
    // Declared outside the branch so that the intermediate TIFF's holder lasts while the pages are
    // read.
    ImagingTempFile office;
    if (IsOffice(SourceFile)) {
        office.name = imagingTempName(QStringLiteral(".tif"));
        if (!ConvertOfficeToTIFF(SourceFile, office.name))
            return false;
        source = office.name;
    }
    PageSource pages;
    // A kind of file without pages here counts as done: the result is true and no image is made.
    if (!pages.open(source, TargetDPI > 0 ? TargetDPI : PreviewDefaultDpi, false))
        return true;
    ImagingSaveOptions options;
    options.JPEGQuality = JPEGQuality;
    for (qint32 number = 1; number <= pages.count(); ++number) {
        Image page = pages.take(number);
        const qint32 resolution = roundedResolution(page.horizontalResolution());
        // Rescales images whose own resolution differs from the one asked for. Without a stated
        // resolution lengthAtDpi returns the present width, so just the DPI is set.
        if (TargetDPI > 0 && TargetDPI != resolution) {
            const qint32 width = lengthAtDpi(page.width(), TargetDPI, resolution);
            if (width > 0 && width != page.width())
                scaleKeepingRatio(page, width, 0);
            setDpi(page, TargetDPI);
        }
        if (page.bitDepth() < 2)
            imagingCheck(page.soften());
        // File numbers start at 0, one below the page number: page 1 gets number 0.
        const QString name = base + u'_' + TzqStrings::FillIntNullW(number - 1, 5) + QStringLiteral(".jpg");
        saveBeside(page, name, options);
        if (TargetFiles)
            TargetFiles->Add(name);
    }
    return true;
}

} // namespace zq
