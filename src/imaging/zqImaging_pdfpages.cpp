/*
 * Works on whole PDF files: detects scans, drops empty pages, merges, stamps, adds a background,
 * prints, and extracts or renders the images of the pages. The operations that change a file load
 * it, alter it in memory and save once at the end; the save goes to a temporary name beside the
 * target and is renamed over it, so a failure before that leaves the old file. Stamping covers
 * images as well and shares the stamp settings and the automatic font size with PDFs. A missing
 * source mostly answers false, whereas a failing kit call mostly raises.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitPrint.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "system/zqFiles.h"
#include "text/zqMath.h"
#include "text/zqStrings.h"

#include <QtCore/QFileInfo>

#include <memory>
#include <vector>

using namespace zq::rtl;
using namespace zq::imaging_p;
using namespace zq::imagingkit;

namespace zq {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm. Multiplying turns points into millimetres, dividing
// turns them back.
constexpr double MmPerPoint = 25.4 / 72.0;

// Letters and digits of the scripts a document is expected in.
bool isUsableChar(char16_t c)
{
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    // The range holds two signs that are no letters, the multiplication sign U+00D7 and the
    // division sign U+00F7; they are taken out.
    if (c >= 0x00C0 && c <= 0x00FE)
        return c != 0x00D7 && c != 0x00F7;
    if (c >= 0x0100 && c <= 0x017E)
        return c != 0x0131 && c != 0x0138 && c != 0x0149;
    // Greek is tested in pieces because the block has gaps and signs between its letters: U+0387
    // is a dot and U+038B is not assigned.
    if (c == 0x0386 || c == 0x038C || (c >= 0x0388 && c <= 0x038A) || (c >= 0x038E && c <= 0x03A1) ||
        (c >= 0x03A3 && c <= 0x03AF) || (c >= 0x03B1 && c <= 0x03C1) || (c >= 0x03C3 && c <= 0x03CE))
        return true;
    return c >= 0x0400 && c <= 0x045F;
}

// Spaces and punctuation count in the total but not as usable, so ordinary text stays below 1:
// "ab, cd" gives 4 / 6, about 0.67. Empty text gives 0, which also avoids a division by zero.
double usableShare(const QString &Text)
{
    qsizetype usable = 0;
    for (const QChar c : Text)
        usable += isUsableChar(c.unicode()) ? 1 : 0;
    return Text.isEmpty() ? 0 : double(usable) / double(Text.size());
}

// Whether one of the page's images has more pixels than 0.9 per square unit of the page.
bool hasFullPageImage(PdfDocument &Pdf, qint32 Page)
{
    int count = 0;
    if (Pdf.pageImageCount(Page, count) != imagingkit::Status::Ok || count <= 0)
        return false;
    double width = 0, height = 0;
    if (Pdf.pageSize(Page, width, height) != imagingkit::Status::Ok)
        return false;
    // Page sizes are in points. An A4 page of 595 x 842 has an area of 500990; a scan of 2480 x
    // 3508 pixels is about 17 times that and counts, while a picture of 600 x 700 reaches 0.84 and
    // does not. Only pixels are compared, not where or how large the image is drawn.
    const double area = double(DelphiRound(width)) * double(DelphiRound(height));
    for (int number = 1; number <= count && area > 0; ++number) {
        PdfImageInfo info;
        if (Pdf.pageImageInfo(Page, number, info) == imagingkit::Status::Ok &&
            double(info.width) * info.height / area > 0.9)
            return true;
    }
    return false;
}

// TypeMessage has to end with an open bracket, since the file name and the closing bracket are
// added here. The type is tested before the load, so a wrong type gets this text and not the one
// of the kit.
void openPdfOrRaise(PdfDocument &Pdf, const QString &SourceFile, bool InMemory, const QString &TypeMessage)
{
    if (!TzqImaging::IsPDF(SourceFile))
        throw Exception(TypeMessage + SourceFile + u')');
    imagingCheck(Pdf.loadFromFile(SourceFile, InMemory));
}

// Writes the document over its own file; a failure raises Message.
void rewritePdf(PdfDocument &Pdf, const QString &FileName, const QString &Message)
{
    Pdf.setProducer(TzqImaging::ProducerText());
    try {
        // The lambda reports a failed save by raising, which keeps the unfinished file from
        // replacing the old one. The cause goes to the log, and the caller sees only Message.
        imagingWriteBeside(FileName, [&](const QString &Written) { imagingCheck(Pdf.saveToFile(Written)); });
    } catch (const Exception &e) {
        qCWarning(lcImaging) << "writing" << FileName << "failed:" << e.Message;
        throw Exception(Message);
    }
}

// Leaves size, x and y unset: they depend on the page and are filled in by the callers. Angle is
// taken as given, and stampImagePage converts it for images.
Image::TextStamp stampOf(const QString &Text, const QString &FontName, qint32 Angle, quint8 Red, quint8 Green,
                         quint8 Blue, quint8 Alpha)
{
    Image::TextStamp stamp;
    stamp.text = Text;
    stamp.fontFamily = FontName;
    stamp.bold = true;
    stamp.angle = Angle;
    stamp.red = Red;
    stamp.green = Green;
    stamp.blue = Blue;
    stamp.alpha = Alpha;
    return stamp;
}

// The size at which the text is 1.3 times Length long, from its length at size 100.
double autoFontSize(double Length, double LengthAt100)
{
    // With Length 200 and a text 400 long at size 100 the result is 200 / 400 * 100 * 1.3 = 65, at
    // which the text is 260 long. Both lengths must be in the same unit. A text without a
    // measurable length gets size 1.
    return LengthAt100 > 0 ? Length / LengthAt100 * 100 * 1.3 : 1;
}

// Stamp is taken by value, because size, position and angle are changed here for this page while
// the caller uses the same stamp for the next one.
void stampImagePage(Image &Page, Image::TextStamp Stamp, qint32 Left, qint32 Top, qint32 FontSize)
{
    const qint32 rh = qint32(DelphiRound(Page.horizontalResolution()));
    const qint32 rv = qint32(DelphiRound(Page.verticalResolution()));
    // -1 means no position given: half the height for Top and the left edge for Left. Other values
    // are twips: 720 at 200 dpi is pixel 100.
    const double y = Top == -1 ? Page.height() / 2.0 : double(DelphiRound(double(rv) * Top / 1440));
    const double x = Left == -1 ? 0 : double(DelphiRound(double(rh) * Left / 1440));
    // Measured in the font the text is drawn in.
    Stamp.size = FontSize != -1
                     ? FontSize
                     : autoFontSize(y, Image::textWidth(Stamp.text, Stamp.fontFamily, true, 100, rv));
    Stamp.x = double(DelphiRound(x));
    Stamp.y = double(DelphiRound(y));
    // The image is turned clockwise by 360 - Angle: the text rises by Angle, as on a PDF page.
    Stamp.angle = -(360 - Stamp.angle);
    imagingCheck(Page.drawText(Stamp));
}

} // namespace

// Tells whether a PDF is a scan without usable text. A missing file answers false, one that cannot
// be loaded raises.
bool TzqImaging::IsImagePDF(const QString &FileName, bool CheckNotReadablePDFs)
{
    if (!imagingFileExists(FileName))
        return false;
    PdfDocument pdf;
    imagingCheck(pdf.loadFromFile(FileName, false));
    // At most the first three pages are looked at, so a long document costs no more than a short
    // one and later pages have no influence.
    const qint32 pages = std::min(3, pdf.pageCount());
    // A document without pages shows no scan.
    if (pages < 1)
        return false;
    bool allTextless = true, unreadable = false;
    for (qint32 page = 1; page <= pages; ++page) {
        bool textless = false;
        // Without CheckNotReadablePDFs only pages with a large image have their text examined. A
        // page without one stays marked as not textless, which makes the whole answer false.
        if (hasFullPageImage(pdf, page) || CheckNotReadablePDFs) {
            const QString text = pdf.pageText(page).trimmed();
            // Up to 10 characters, a page number for instance, still count as no text. Longer text
            // is unreadable when under a fifth of it is letters and digits: 7 of 40 give 0.175.
            if (text.size() <= 10)
                textless = true;
            else if (usableShare(text) < 0.2)
                unreadable = true;
        }
        allTextless = allTextless && textless;
    }
    // All examined pages must be textless, but a single unreadable page is enough when the caller
    // asked for that check.
    return allTextless || (CheckNotReadablePDFs && unreadable);
}

// A page is empty when it has no text, no shapes and no images. True also covers a document in
// which nothing had to be removed.
bool TzqImaging::DeleteEmptyPDFPages(const QString &FileName)
{
    if (!imagingFileExists(FileName))
        return false;
    PdfDocument pdf;
    imagingCheck(pdf.loadFromFile(FileName, false));
    const qint32 pages = pdf.pageCount();
    std::vector<qint32> empty;
    for (qint32 page = 1; page <= pages; ++page) {
        PdfPageContent content;
        imagingCheck(pdf.pageContent(page, content));
        if (!content.text && !content.shapes && content.images == 0)
            empty.push_back(page);
    }
    // Returns before any write, so a document without empty pages keeps its file unchanged. This
    // also catches a document with no pages, which would otherwise match the comparison below.
    if (empty.empty())
        return true;
    if (qint32(empty.size()) == pages) {
        // Nothing is left to keep: the document goes. A file that stays is no success.
        pdf.close();
        if (TzqFiles::ForceDeleteFile(FileName))
            return true;
        qCWarning(lcImaging) << "cannot delete" << FileName << ", whose every page is empty";
        return false;
    }
    // From the last to the first, because deleting a page moves the later ones down: after
    // removing page 2, the former page 5 would be page 4.
    for (auto it = empty.rbegin(); it != empty.rend(); ++it)
        imagingCheck(pdf.deletePage(*it));
    rewritePdf(pdf, FileName, QStringLiteral("save pdf to ") + FileName + QStringLiteral(" exception!"));
    return true;
}

// Joins the files in list order. An empty list answers false; with several files, a source that
// cannot be loaded raises before the target is touched.
bool TzqImaging::MergePDFs(const TStrings &SourceFiles, const QString &TargetFile)
{
    if (SourceFiles.Count() == 0)
        return false;
    // A single file is copied without being opened, so it is not tested for being a PDF and its
    // producer entry stays as it is.
    if (SourceFiles.Count() == 1) {
        const QString source = SourceFiles.Strings(0);
        if (!imagingFileExists(source))
            return false;
        // One file is a plain copy, whose failure is the answer.
        try {
            imagingWriteBeside(TargetFile, [&](const QString &Written) {
                // A false return would go unnoticed by imagingWriteBeside. The exception makes it
                // drop the copy, and the handler below turns it into the answer false.
                if (!TzqFiles::CopyFile32(source, Written))
                    throw Exception(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") +
                                    TargetFile);
            });
        } catch (const Exception &e) {
            qCWarning(lcImaging) << "merging" << source << "failed:" << e.Message;
            return false;
        }
        return true;
    }
    // Every document stays open until the merge is written: its pages are read from it then.
    std::vector<std::unique_ptr<PdfDocument>> documents;
    for (qint32 i = 0; i < SourceFiles.Count(); ++i) {
        documents.push_back(std::make_unique<PdfDocument>());
        imagingCheck(documents.back()->loadFromFile(SourceFiles.Strings(i), false));
        // The first document collects the pages of all later ones; the first itself needs no
        // append.
        if (i > 0)
            imagingCheck(documents.front()->appendPages(*documents.back()));
    }
    PdfDocument &merged = *documents.front();
    merged.setProducer(ProducerText());
    try {
        imagingWriteBeside(TargetFile,
                           [&](const QString &Written) { imagingCheck(merged.saveToFile(Written)); });
    } catch (const Exception &e) {
        qCWarning(lcImaging) << "writing" << TargetFile << "failed:" << e.Message;
        throw Exception(QStringLiteral("saving pdf to ") + TargetFile + QStringLiteral(" exception!"));
    }
    return true;
}

bool TzqImaging::StampPDF(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top,
                          qint32 Angle, const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green,
                          quint8 Blue, quint8 Alpha)
{
    if (!imagingFileExists(SourceFile))
        return false;
    PdfDocument pdf;
    openPdfOrRaise(pdf, SourceFile, true, QStringLiteral("invalid file type ("));
    // Measured at 72 dpi, where a pixel equals a point, and then turned into millimetres so that
    // it has the same unit as y in autoFontSize.
    const double widthAt100 = Image::textWidth(Text, FontName, true, 100, 72) * MmPerPoint;
    for (qint32 page = 1; page <= pdf.pageCount(); ++page) {
        double width = 0, height = 0;
        imagingCheck(pdf.pageSize(page, width, height));
        // Lengths in millimetres from the page's top left corner.
        const double y = Top == -1 ? height * MmPerPoint / 2 : TwipsToMm(Top);
        // Without a given Left the text starts at 5 percent of the page width, about 10.5 mm on
        // A4.
        const double x = Left == -1 ? width * MmPerPoint * 0.05 : TwipsToMm(Left);
        Image::TextStamp stamp = stampOf(Text, FontName, Angle, Red, Green, Blue, Alpha);
        // A given size wins. Otherwise an A4 page without Top has y 148.5 mm, and a text 193 mm
        // long at size 100 again gets about 100.
        stamp.size = double(DelphiRound(FontSize != -1 ? FontSize : autoFontSize(y, widthAt100)));
        // The stamp wants points, so the millimetres are converted back: 148.5 mm become 421
        // points.
        stamp.x = x / MmPerPoint;
        stamp.y = y / MmPerPoint;
        imagingCheck(pdf.drawText(page, stamp));
    }
    // Saved once after all pages are stamped, so a page that raises leaves the file without any
    // stamp.
    rewritePdf(pdf, SourceFile,
               QStringLiteral("stamping pdf file ") + SourceFile + QStringLiteral(" exception!"));
    return true;
}

bool TzqImaging::StampImage(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top,
                            qint32 Angle, const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green,
                            quint8 Blue, quint8 Alpha)
{
    if (!imagingFileExists(SourceFile) || !IsImage(SourceFile))
        return false;
    const Image::TextStamp stamp = stampOf(Text, FontName, Angle, Red, Green, Blue, Alpha);
    if (imagingHasPages(SourceFile)) {
        // All pages are loaded and stamped in memory before anything is written, since the source
        // is also the target.
        std::vector<Image> pages;
        imagingCheck(imagingkit::loadTiffPages(SourceFile, pages));
        for (Image &page : pages)
            stampImagePage(page, stamp, Left, Top, FontSize);
        imagingWriteBeside(SourceFile, [&](const QString &Written) {
            // This return leaves only the lambda and carries no value; the renaming in
            // imagingWriteBeside still follows.
            if (IsJBIG(SourceFile))
                return imagingSaveJbig2Pages(pages, Written);
            imagingkit::TiffWriter tiff;
            imagingCheck(tiff.open(Written));
            // Each page with the compression its own depth allows: Group 4 only for 1 bit.
            for (const Image &page : pages)
                imagingCheck(tiff.addPage(page, GetTiffCompressionFromBitDepth(page.bitDepth()), 75));
            // Must be closed inside the lambda: as soon as it returns, the file is checked and
            // renamed.
            imagingCheck(tiff.close());
        });
    } else {
        Image page;
        imagingCheck(page.loadFromFile(SourceFile));
        stampImagePage(page, stamp, Left, Top, FontSize);
        imagingWriteBeside(SourceFile, [&](const QString &Written) {
            // SourceFile supplies the extension that selects the format, because the data itself
            // goes to the temporary name.
            imagingSaveByType(page, SourceFile, ImagingSaveOptions(), Written);
        });
    }
    return true;
}

// Unlike StampPDF, which raises for an existing file of the wrong type, this answers false for a
// type it cannot stamp.
bool TzqImaging::Stamp(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top, qint32 Angle,
                       const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green, quint8 Blue,
                       quint8 Alpha)
{
    if (IsPDF(SourceFile))
        return StampPDF(SourceFile, Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);
    if (IsImage(SourceFile))
        return StampImage(SourceFile, Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);
    return false;
}

// BackgroundFormData takes precedence; the file is read only when the data is empty.
bool TzqImaging::AddPDFBackground(const QString &SourceFile, const QString &BackgroundFormFile,
                                  const QByteArray &BackgroundFormData)
{
    if (!imagingFileExists(SourceFile))
        return false;
    PdfDocument pdf;
    openPdfOrRaise(pdf, SourceFile, false, QStringLiteral("invalid source file type ("));
    Image background;
    imagingCheck(BackgroundFormData.isEmpty() ? background.loadFromFile(BackgroundFormFile)
                                              : background.loadFromBytes(BackgroundFormData));
    // The background is loaded once and used for every page.
    for (qint32 page = 1; page <= pdf.pageCount(); ++page)
        imagingCheck(pdf.addBackground(page, background));
    // The document with its form is written as an archive document.
    imagingCheck(pdf.setPdfaConformance(imagingkit::PdfConformance::A1a));
    rewritePdf(pdf, SourceFile,
               QStringLiteral("add background to pdf file ") + SourceFile + QStringLiteral(" exception!"));
    return true;
}

// A failed print is logged and answers false, whereas a document that cannot be opened raises. The
// job is named after the file without its folder.
bool TzqImaging::PrintPDF(const QString &SourceFile, const QString &PrinterName, bool SelectPrinter)
{
    if (!imagingFileExists(SourceFile))
        return false;
    PdfDocument pdf;
    openPdfOrRaise(pdf, SourceFile, false, QStringLiteral("invalid source file type ("));
    const int status =
        imagingkit::printPdf(pdf, PrinterName, QFileInfo(SourceFile).fileName(), SelectPrinter);
    if (status != imagingkit::Status::Ok) {
        qCWarning(lcImaging) << "printing" << SourceFile << "on" << PrinterName
                             << "failed:" << GetGdPictureErrorMessage(status);
        return false;
    }
    return true;
}

bool TzqImaging::ExtractPDFImages(const QString &SourceFile, const QString &TargetPath, TStrings *TargetFiles)
{
    if (!imagingFileExists(SourceFile))
        return false;
    // Only the part of TargetPath up to its last slash is used: "/out/img" gives "/out/". A folder
    // therefore needs a trailing slash. Without any slash the folder is empty, none is created,
    // and the names are relative.
    const QString folder = TargetPath.left(TargetPath.lastIndexOf(u'/') + 1);
    const QString base = folder + TzqFiles::ExtractPureFileName(SourceFile) + u'_';
    if (!folder.isEmpty())
        TzqFiles::CreatePath(folder, true);
    // Cleared before the document is opened, so the list holds no old names when the call raises.
    // A null pointer means the caller does not want the names.
    if (TargetFiles)
        TargetFiles->Clear();
    PdfDocument pdf;
    openPdfOrRaise(pdf, SourceFile, false, QStringLiteral("invalid file type ("));
    const qint32 pages = pdf.pageCount();
    const qint32 pageDigits = TzqMath::GetNumLength(pages);
    for (qint32 page = 1; page <= pages; ++page) {
        int count = 0;
        imagingCheck(pdf.pageImageCount(page, count));
        const qint32 imageDigits = TzqMath::GetNumLength(count);
        for (qint32 number = 1; number <= count; ++number) {
            Image image;
            imagingCheck(pdf.extractPageImage(page, number, image));
            // 1-bit images become TIFF files and all others JPEG; the extension in the name makes
            // that choice for imagingSaveByType. The Group 4 setting below therefore matters only
            // for the 1-bit ones.
            const bool bilevel = image.pixelFormat() == PixelFormat::Indexed1;
            const QString name =
                TzqFiles::GetFreeFileName(base + TzqStrings::FillIntNullW(page, pageDigits) + u'_' +
                                              TzqStrings::FillIntNullW(number, imageDigits) +
                                              (bilevel ? QStringLiteral(".tif") : QStringLiteral(".jpg")),
                                          99999999, QStringLiteral("-"), false, false);
            ImagingSaveOptions options;
            options.TIFFCompression = imagingkit::TiffCompression::CcittG4;
            imagingWriteBeside(
                name, [&](const QString &Written) { imagingSaveByType(image, name, options, Written); });
            // Added only after the file is in place. If a later image raises, the files written so
            // far stay and are listed.
            if (TargetFiles)
                TargetFiles->Add(name);
        }
    }
    return true;
}

// Draws just the images of each page on a white canvas, so text and line art of the PDF do not
// appear in the TIFF.
bool TzqImaging::RenderPDFImageOnly(const QString &SourceFile, const QString &TargetFile, qint32 &ImageCount,
                                    qint32 PageLimit, qint32 RenderDPI)
{
    // Reset first, so that it is 0 also when the source is missing.
    ImageCount = 0;
    if (!imagingFileExists(SourceFile))
        return false;
    PdfDocument pdf;
    openPdfOrRaise(pdf, SourceFile, false, QStringLiteral("invalid file type ("));
    if (pdf.pageCount() < 1)
        throw Exception(QStringLiteral("pdf file ") + SourceFile + QStringLiteral(" has no pages"));
    // Points are rounded to whole numbers before the conversion. 72 points at 200 dpi give 200
    // pixels.
    const auto toPixels = [&](double Points) {
        return PointsToPixel(RenderDPI, qint32(DelphiRound(Points)));
    };
    imagingWriteBeside(TargetFile, [&](const QString &Written) {
        imagingkit::TiffWriter tiff;
        imagingCheck(tiff.open(Written));
        for (qint32 page = 1; page <= pdf.pageCount(); ++page) {
            double width = 0, height = 0;
            imagingCheck(pdf.pageSize(page, width, height));
            Image canvas = Image::filled(toPixels(width), toPixels(height), 0xFFFFFF);
            // A canvas that could not be made carries no status of its own, so one is supplied to
            // raise with.
            if (canvas.isNull())
                imagingCheck(imagingkit::Status::InvalidParameter);
            canvas.setResolution(RenderDPI, RenderDPI);
            int count = 0;
            imagingCheck(pdf.pageImageCount(page, count));
            for (int number = 1; number <= count; ++number) {
                // Counts each image listed for the page, also one that is skipped below because it
                // is never drawn.
                ++ImageCount;
                Image image;
                PdfImagePlacement at;
                imagingCheck(pdf.extractPageImage(page, number, image));
                if (pdf.pageImagePlacement(page, number, at) != imagingkit::Status::Ok)
                    continue; // listed among the resources, but never drawn
                // PDF heights run upwards from the bottom and canvas rows downwards from the top,
                // hence the subtraction: at 72 dpi on a page 842 high, y0 800 lands on row 42. The
                // added pixel keeps the drawn size at 1 or more when a thin image rounds to 0.
                imagingCheck(canvas.drawStretched(image, toPixels(at.x0), canvas.height() - toPixels(at.y0),
                                                  toPixels(std::abs(at.x1 - at.x0)) + 1,
                                                  toPixels(std::abs(at.y0 - at.y2)) + 1));
            }
            // The page as it is shown: turned by its own rotation.
            if (const int rotation = pdf.pageRotation(page);
                rotation == 90 || rotation == 180 || rotation == 270)
                imagingCheck(canvas.rotateClockwise(rotation));
            // If the first page is refused with the compression for colour, it is tried once more
            // with Auto. For later pages a refusal raises at once.
            int status = tiff.addPage(canvas, GetTiffCompressionFromBitDepth(24), 90);
            if (status != imagingkit::Status::Ok && page == 1)
                status = tiff.addPage(canvas, imagingkit::TiffCompression::Auto, 90);
            imagingCheck(status);
            // Tested after the page is written, so a limit of 2 gives two pages. 0 or less means
            // no limit.
            if (PageLimit > 0 && page >= PageLimit)
                break;
        }
        // Finishes the file before imagingWriteBeside checks it and renames it over the target.
        imagingCheck(tiff.close());
    });
    return true;
}

} // namespace zq
