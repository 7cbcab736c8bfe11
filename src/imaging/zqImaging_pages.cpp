/*
 * Answers questions about the pages of a file (count, resolution, text, orientation, density) and
 * turns pages upright in place. The type of the file, tested through the Is... functions, chooses
 * the path: page files are loaded as a list of images, other images singly, PDFs page by page, and
 * office files go through a temporary PDF for their text. Text and orientation come from an OCR
 * engine built on the shared OCR folder. Rotation writes a replacement beside the file and renames
 * it over the original only once it is complete, so a failed write leaves the original in place.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "imaging/zqTIFF.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "text/zqMath.h"
#include "text/zqStrings.h"

#include <QtCore/QFile>

#include <vector>

using namespace zq::rtl;
using namespace zq::imagingkit;

namespace zq {

using namespace imaging_p;

namespace {

// The engines' text uses line feeds; the system's texts end their lines with CR LF.
QString withCrLf(QString Text)
{
    // The order matters: expanding line feeds first would turn an existing CR LF into CR CR LF.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\n', QStringLiteral("\r\n"));
    return Text;
}

// Appends to FullText and ends with a space, so that the last word of one page and the first of
// the next stay apart. A failed recognition raises.
void appendOcrText(const OcrEngine &Ocr, const Image &Page, QString &FullText)
{
    QString text;
    imagingCheck(Ocr.recognize(Page, text));
    FullText += withCrLf(text) + u' ';
}

// One engine serves all pages. A file that cannot be loaded is only logged and the answer is still
// true; a failed recognition, in contrast, raises out of appendOcrText.
bool imageFullText(const QString &SourceFile, QString &FullText)
{
    const OcrEngine ocr(imagingOcrFolder());
    if (imagingHasPages(SourceFile)) {
        std::vector<Image> pages;
        if (const int status = imagingkit::loadTiffPages(SourceFile, pages); status != Status::Ok)
            qCWarning(lcImaging) << "no text from" << SourceFile << ":"
                                 << TzqImaging::GetGdPictureErrorMessage(status);
        for (const Image &page : pages)
            appendOcrText(ocr, page, FullText);
    } else {
        Image image;
        if (const int status = image.loadFromFile(SourceFile); status != Status::Ok)
            qCWarning(lcImaging) << "no text from" << SourceFile << ":"
                                 << TzqImaging::GetGdPictureErrorMessage(status);
        else
            appendOcrText(ocr, image, FullText);
    }
    return true;
}

// Collects for each page first the text stored in the PDF and then the text recognized in its
// images, so a page that has both contributes both.
bool pdfFullText(const QString &SourceFile, QString &FullText)
{
    PdfDocument pdf;
    if (const int status = pdf.loadFromFile(SourceFile, false); status != Status::Ok)
        qCWarning(lcImaging) << "no text from" << SourceFile << ":"
                             << TzqImaging::GetGdPictureErrorMessage(status);
    const OcrEngine ocr(imagingOcrFolder());
    for (qint32 page = 1; page <= pdf.pageCount(); ++page) {
        QString text = pdf.pageText(page);
        // U+FFFF is no character in Unicode. A space in its place keeps the words on either side
        // apart.
        text.replace(QChar(0xFFFF), u' ');
        FullText += withCrLf(text) + u' ';
        // Scanned pages carry their text only in their images.
        int images = 0;
        (void)pdf.pageImageCount(
            page, images); // not checked: a page whose images cannot be counted has none to read
        for (int number = 1; number <= images; ++number) {
            Image image;
            // An image that cannot be extracted costs only its own text: the loop goes on with the
            // next one.
            if (const int status = pdf.extractPageImage(page, number, image); status != Status::Ok) {
                qCWarning(lcImaging) << "image" << number << "of page" << page << "of" << SourceFile
                                     << "not read:" << TzqImaging::GetGdPictureErrorMessage(status);
                continue;
            }
            appendOcrText(ocr, image, FullText);
        }
    }
    return true;
}

// The compression to write a page back with: the file's own where the page can take it.
int tiffCompressionFor(qint32 CompType, const Image &Page)
{
    // Group 4 can store 1-bit pages only, so the depth of the page overrules the type of the file.
    // With CompType 4 a 1-bit page gets Group 4 and a 24-bit page gets Lzw; with 7 the same pages
    // get Group 4 and Jpeg.
    const bool bilevel = Page.bitDepth() == 1;
    switch (CompType) {
    case 1:
        return imagingkit::TiffCompression::None;
    case 4:
        return bilevel ? imagingkit::TiffCompression::CcittG4 : imagingkit::TiffCompression::Lzw;
    case 6:
    case 7:
        return bilevel ? imagingkit::TiffCompression::CcittG4 : imagingkit::TiffCompression::Jpeg;
    default:
        return bilevel ? imagingkit::TiffCompression::CcittG4 : imagingkit::TiffCompression::Lzw;
    }
}

// Turns every page of a TIFF or JBIG2 file upright; true when the turned file was written to
// Replacement in the same format.
bool rotatePages(const QString &FileName, const QString &Replacement, bool Deskew)
{
    std::vector<Image> pages;
    imagingCheck(imagingkit::loadTiffPages(FileName, pages));
    // Built once before the loop and used for all pages of the file.
    const OcrEngine ocr(imagingOcrFolder());
    qint32 sum = 0;
    for (Image &page : pages) {
        int orientation = 0;
        (void)ocr.orientation(page, orientation); // not checked: no orientation found leaves the page upright
        // The sum only tells whether some page was found turned. If it stays 0 nothing is written,
        // even when Deskew has straightened pages in memory.
        sum += orientation;
        // The large turn comes before the straightening, so autoDeskew works on a page that
        // already stands upright.
        if (const int turn = imagingUprightTurn(orientation))
            imagingCheck(page.rotateClockwise(turn));
        if (Deskew)
            (void)page.autoDeskew(); // not checked: a page that cannot be straightened stays as it is
    }
    if (sum <= 0)
        return false;
    // A JBIG2 file must leave here: the rest reads the TIFF header and writes a TIFF.
    if (TzqImaging::IsJBIG(FileName)) {
        imagingSaveJbig2Pages(pages, Replacement);
        return true;
    }
    TzqTIFFInfo info;
    // The header supplies one CompType for the whole file; the depth of each page then decides
    // whether that page can take it.
    TzqTIFF::ReadTIFFInfo(FileName, info);
    imagingkit::TiffWriter writer;
    imagingCheck(writer.open(Replacement));
    for (const Image &page : pages)
        imagingCheck(writer.addPage(page, tiffCompressionFor(info.CompType, page), 90));
    // Closing is checked like the other steps. If it fails, the exception reaches AutoRotateImage
    // before the file counts as written, and the replacement is deleted.
    imagingCheck(writer.close());
    return true;
}

// Writes a single image back in its own format; Unsupported when this system cannot write it.
int saveInOwnFormat(const Image &Picture, const QString &FileName, const QString &Target)
{
    // FileName only decides the format, the data goes to Target. The status is returned instead of
    // raised, so that AutoRotateImage can tell a format that cannot be written from a write that
    // failed.
    if (TzqImaging::IsJPEG(FileName))
        return Picture.saveAsJpeg(Target, 90);
    if (TzqImaging::IsJBIG(FileName))
        return Picture.saveAsJbig2(Target);
    if (TzqImaging::IsBMP(FileName))
        return Picture.saveAsBmp(Target);
    if (TzqImaging::IsPNG(FileName))
        return Picture.saveAsPng(Target);
    if (TzqImaging::IsGIF(FileName))
        return Picture.saveAsGif(Target);
    if (TzqImaging::IsTGA(FileName))
        return Picture.saveAsTga(Target);
    if (TzqImaging::IsJPEG2000(FileName))
        return Picture.saveAsJpeg2000(Target, 1);
    return Status::UnsupportedImageFormat;
}

} // namespace

// The tests run from left to right: the header is read only for a TIFF, and a header that cannot
// be read answers false instead of raising.
bool TzqImaging::IsMultiPageTIFF(const QString &FileName)
{
    TzqTIFFInfo info;
    return IsTIFF(FileName) && TzqTIFF::ReadTIFFInfo(FileName, info) && info.Images > 1;
}

// Raises for a missing file and for a document whose pages cannot be counted. Any other existing
// file counts as one page, whatever its type.
qint32 TzqImaging::GetPageCount(const QString &FileName)
{
    if (!imagingFileExists(FileName))
        throw Exception(QStringLiteral("file ") + FileName + QStringLiteral(" not found"));
    if (IsTIFF(FileName)) {
        TzqTIFFInfo info;
        if (!TzqTIFF::ReadTIFFInfo(FileName, info))
            throw Exception(QStringLiteral("cannot get tiff image information from ") + FileName);
        return info.Images;
    }
    if (IsJBIG(FileName)) {
        imagingkit::TiffReader reader;
        imagingCheck(reader.open(FileName));
        return reader.pageCount();
    }
    if (IsPDF(FileName)) {
        PdfDocument pdf;
        imagingCheck(pdf.loadFromFile(FileName, false));
        return pdf.pageCount();
    }
    return 1;
}

// Same result and same exceptions as GetResolution2, with the size thrown away.
bool TzqImaging::GetResolution(const QString &FileName, qint32 &XRes, qint32 &YRes)
{
    qint32 width = 0, height = 0;
    return GetResolution2(FileName, XRes, YRes, width, height);
}

bool TzqImaging::GetResolution2(const QString &FileName, qint32 &XRes, qint32 &YRes, qint32 &Width,
                                qint32 &Height)
{
    if (!imagingFileExists(FileName))
        throw Exception(QStringLiteral("file ") + FileName + QStringLiteral(" not found"));
    if (!IsImage(FileName))
        throw Exception(QStringLiteral("unsupported file type (") + imagingFileExt(FileName) + u')');
    // An image that cannot be read has no resolution: that raises, as the other operations do.
    Image image;
    imagingCheck(image.loadFromFile(FileName));
    // The outputs are set only after the image has loaded, so they keep their old values when the
    // call raises. Resolutions are rounded to whole numbers: 299.72 gives 300.
    XRes = qint32(DelphiRound(image.horizontalResolution()));
    YRes = qint32(DelphiRound(image.verticalResolution()));
    Width = image.width();
    Height = image.height();
    return true;
}

// Appends to FullText without clearing it. The answer tells whether the file type is handled, not
// whether text was found; for an unknown type it is false and FullText stays as it was.
bool TzqImaging::GetFullText(const QString &SourceFile, QString &FullText)
{
    if (IsImage(SourceFile))
        return imageFullText(SourceFile, FullText);
    if (IsPDF(SourceFile))
        return pdfFullText(SourceFile, FullText);
    if (IsOffice(SourceFile)) {
        // The temporary PDF is removed on both ways out, after success and before an exception is
        // passed on. A conversion that answers false adds no text, and the file still counts as
        // handled.
        const QString pdf = imagingTempName(QStringLiteral(".pdf"));
        bool converted = false;
        try {
            converted = TzqImaging::ConvertOfficeToPDF(SourceFile, pdf);
            if (converted)
                pdfFullText(pdf, FullText);
        } catch (...) {
            QFile::remove(pdf);
            throw;
        }
        QFile::remove(pdf);
        return true;
    }
    return false;
}

// Gives the text as single words, added after whatever the list already holds.
bool TzqImaging::GetFullText(const QString &SourceFile, TStrings &FullText)
{
    QString text;
    const bool handled = GetFullText(SourceFile, text);
    // Splitting knows only the space, so line ends have to become spaces first or the words around
    // them would stay joined.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    TStringList pieces;
    TzqStrings::SplitStringW(text, QStringLiteral(" "), pieces);
    for (qint32 i = 0; i < pieces.Count(); ++i) {
        // Neighbouring spaces, such as those left by a blank line, give empty pieces; these are
        // dropped.
        const QString word = Trim(pieces.Strings(i));
        if (!word.isEmpty())
            FullText.Add(word);
    }
    return handled;
}

// Darkness of an area in percent: 0 for pure white, 100 for pure black. A uniform grey of 128
// gives 100 - 384 * 100 / 765, rounded to 49.8.
double TzqImaging::GetRadiographicDensity(const Image &Image, const TRect &Rect)
{
    const double xres = Image.horizontalResolution(), yres = Image.verticalResolution();
    const auto toPixels = [](double res, qint32 twips) { return Trunc(res * double(twips) / 1440.0); };
    // Only the part of the area that lies on the image counts; nothing is read outside it.
    const qint64 left = std::max<qint64>(0, toPixels(xres, Rect.Left));
    // The area is cut to the image on all four sides. An area wholly outside ends with no width or
    // height and raises below; so does any area on an image with resolution 0, where all edges
    // fall on pixel 0.
    const qint64 top = std::max<qint64>(0, toPixels(yres, Rect.Top));
    const qint64 right = std::min<qint64>(Image.width(), toPixels(xres, Rect.Right));
    const qint64 bottom = std::min<qint64>(Image.height(), toPixels(yres, Rect.Bottom));
    const qint64 width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0)
        throw Exception(QStringLiteral("no valid zone"));
    QByteArray data;
    imagingCheck(Image.pixelBytesRgb(int(left), int(top), int(width), int(height), data));
    // Each pixel has three bytes, so white adds 3 * 255 = 765. The cast is needed where char is
    // signed: 255 would otherwise count as -1.
    qint64 sum = 0;
    for (char byte : data)
        sum += uchar(byte);
    return TzqMath::RoundTo(100.0 - double(sum) * 100.0 / (double(width) * double(height) * 765.0), -2);
}

// 0 stands for upright as well as for a missing file, an unreadable image or no orientation found,
// so a caller cannot tell these apart.
qint32 TzqImaging::GetImageOrientation(const QString &FileName)
{
    if (!imagingFileExists(FileName))
        return 0;
    Image image;
    if (const int status = image.loadFromFile(FileName); status != Status::Ok) {
        qCWarning(lcImaging) << "no orientation for" << FileName << ":" << GetGdPictureErrorMessage(status);
        return 0;
    }
    int orientation = 0;
    (void)OcrEngine(imagingOcrFolder()).orientation(image, orientation); // not checked: none found is 0
    return orientation;
}

// Turns the file upright in place. True also means that nothing had to be turned; false means a
// missing file, a type that is no image, a format that cannot be written back or a failed rename.
bool TzqImaging::AutoRotateImage(const QString &FileName, bool Deskew)
{
    if (!imagingFileExists(FileName) || !IsImage(FileName))
        return false;
    // Lies in the same folder as the file, so that the final step can be a rename.
    const QString replacement = imagingReplacementName(FileName);
    // Set only when the replacement is complete; the code below uses it to choose between renaming
    // and deleting.
    bool written = false;
    bool result = true;
    try {
        if (imagingHasPages(FileName)) {
            written = rotatePages(FileName, replacement, Deskew);
        } else {
            Image image;
            imagingCheck(image.loadFromFile(FileName));
            int orientation = 0;
            (void)OcrEngine(imagingOcrFolder())
                .orientation(image, orientation); // not checked: none found is 0
            if (const int turn = imagingUprightTurn(orientation))
                imagingCheck(image.rotateClockwise(turn));
            if (Deskew)
                (void)image.autoDeskew(); // not checked: a page that cannot be straightened stays as it is
            // Only a page that was turned is saved. With orientation 0 the file is left alone,
            // even if Deskew changed the image in memory.
            if (orientation > 0) {
                const int status = saveInOwnFormat(image, FileName, replacement);
                if (status == Status::UnsupportedImageFormat) {
                    // A turned page that cannot be written back is no success.
                    qCWarning(lcImaging) << "cannot write the turned page back to" << FileName;
                    QFile::remove(replacement);
                    result = false;
                } else {
                    // Any other failure raises while written is still false, so the handler below
                    // deletes the unfinished replacement.
                    imagingCheck(status);
                    written = true;
                }
            }
        }
    } catch (...) {
        if (written)
            imagingReplaceFile(replacement, FileName);
        else
            QFile::remove(replacement);
        throw;
    }
    // The rename comes last, and its outcome is the answer when there was something to write.
    if (written)
        return imagingReplaceFile(replacement, FileName);
    return result;
}

// CheckForImagePDF matters only for a PDF; for images it is ignored.
bool TzqImaging::AutoRotate(const QString &FileName, bool CheckForImagePDF, bool Deskew)
{
    if (IsPDF(FileName))
        return AutoRotatePDF(FileName, CheckForImagePDF, Deskew);
    return AutoRotateImage(FileName, Deskew);
}

} // namespace zq
