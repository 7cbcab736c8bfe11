/*
 * Supplies what the other imaging operations build on: extension tests, temporary and replacement
 * names, colour and unit conversion, and the packing of metadata and bitmaps. Kit calls report
 * integer statuses with 0 for success; imagingCheck and CheckGdPictureResult turn any other value
 * into an exception worded from the table below. File types are judged by the name's extension
 * alone, through hasExtension, so no file is opened to find its type. Lengths meet in twips, 1440
 * to the inch, and become pixels only with a resolution. Nothing here keeps state between calls,
 * so the functions need no set order.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <initializer_list>

using namespace zq::rtl;

namespace zq {

namespace imaging_p {

// A result of GetFileExtention that does not start with a dot counts as no extension. Callers
// subtract the length of this text from the name to get the stem, so it has to be either the
// name's real ending, dot included, or empty. Letter case is kept.
QString imagingFileExt(const QString &FileName)
{
    const QString ext = TzqFiles::GetFileExtention(FileName);
    return ext.startsWith(u'.') ? ext : QString();
}

// Ext is appended as it stands, so it must bring its own dot. No separator is put between the temp
// path and the id either: the path has to end with one.
QString imagingTempName(const QString &Ext)
{
    const QString name =
        TzqTalvo::GetTempPath(true, false) + TzqTools::CreateId().toString() + QStringLiteral("~~~") + Ext;
    return TzqFiles::GetFreeFileName(name, 99999999, QStringLiteral("-"), false, false);
}

// The stem keeps the folder, so the replacement lies beside the original and a later rename stays
// within one file system. The extension is kept too, in lower case, because the savers choose the
// format by it: "scan.TIF" asks for "scan~~~.tif" or a free variant of that name.
QString imagingReplacementName(const QString &FileName)
{
    const QString ext = imagingFileExt(FileName);
    const QString stem = FileName.left(FileName.size() - ext.size());
    return TzqFiles::GetFreeFileName(stem + QStringLiteral("~~~") + AnsiLowerCase(ext), 99999999,
                                     QStringLiteral("-"), false, false);
}

// Relies on POSIX rename, which puts the new file in place of an existing target in one step, so a
// reader meets either the old content or the new. On failure the reason is logged and false
// returned; the target is then unchanged and Replacement is still under its own name.
bool imagingReplaceFile(const QString &Replacement, const QString &Target)
{
    if (std::rename(QFile::encodeName(Replacement).constData(), QFile::encodeName(Target).constData()) == 0)
        return true;
    qCWarning(lcImaging) << "cannot move" << Replacement << "over" << Target << ":" << qt_error_string(errno);
    return false;
}

// Wraps a kit call whose failure must end the operation. It returns nothing, so there is no result
// a caller could forget to test: the next statement runs only after success.
void imagingCheck(int Status)
{
    TzqImaging::CheckGdPictureResult(Status, true);
}

// Adds the page and resolution to the error text, which a bare imagingCheck would lose. Status 505
// on page 3 at 300 dpi reads "pdf rendering page error exception (page 3 at 300 dpi)".
void imagingRenderPage(imagingkit::PdfDocument &Pdf, int Page, double Dpi, bool RenderFormFields,
                       imagingkit::Image &Out)
{
    if (const int status = Pdf.renderPage(Page, Dpi, RenderFormFields, Out); status != imagingkit::Status::Ok)
        throw Exception(TzqImaging::GetGdPictureErrorMessage(status) +
                        QStringLiteral(" (page %1 at %2 dpi)").arg(Page).arg(Dpi));
}

// Picks a resolution that gives the longer page side about twice Width pixels, which leaves detail
// for scaling down. Page sizes are in points, 72 to the inch: for a page of 595 by 842 and a Width
// of 200 this is 2 * 200 * 72 / 842, about 34 dpi. An unreadable or empty page size yields MaxDpi.
// MaxDpi must be at least 1, since std::clamp requires ordered bounds.
double imagingDpiForWidth(imagingkit::PdfDocument &Pdf, int Page, qint32 Width, double MaxDpi)
{
    double w = 0, h = 0;
    if (Pdf.pageSize(Page, w, h) != imagingkit::Status::Ok || !(std::max(w, h) > 0))
        return MaxDpi;
    // The longer side decides: a page turned by its own rotation shows it as its width.
    return std::clamp(2.0 * Width * 72.0 / std::max(w, h), 1.0, MaxDpi);
}

// Gives the clockwise turn that undoes a detected orientation: 90 needs 270 more to complete the
// circle, 270 needs 90, and 180 undoes itself. Any other value gives 0, which optimizePage takes
// as nothing to turn.
int imagingUprightTurn(int Orientation)
{
    return Orientation == 90 ? 270 : Orientation == 270 ? 90 : Orientation == 180 ? 180 : 0;
}

QString imagingOcrFolder()
{
    return TzqTalvo::GetOCRDataPath(zqOCR_Tesseract);
}

} // namespace imaging_p

using namespace imaging_p;

namespace {

// One row of the table below. The text points at a string literal, so a row owns nothing and the
// whole table can be constexpr.
struct StatusText
{
    qint32 code;
    const char *text;
};

// The kit's statuses in words; any other code is named by its number.
constexpr StatusText StatusTexts[] = {
    {1, "generic error exception"},
    {2, "invalid parameter exception"},
    {3, "out of memory exception"},
    {4, "object busy  exception"},
    {5, "insufficient buffer exception"},
    {6, "not implemented exception"},
    {7, "win32 exception"},
    {8, "wrong state exception"},
    {9, "aborted exception"},
    {10, "file not found exception"},
    {11, "value overflow"},
    {12, "access denied exception"},
    {13, "unknown image format"},
    {14, "font family not found exception"},
    {15, "font style not found exception"},
    {16, "not true type font exception"},
    {17, "unsupported gdiplus version"},
    {18, "gdi plus not initialized exception"},
    {19, "property not found exception"},
    {20, "property not supported exception"},
    {21, "profile not found exception"},
    {22, "unsupported image format exception"},
    {23, "template not found exception"},
    {24, "printing exception exception"},
    {25, "operation timed out exception"},
    {30, "twain error exception"},
    {31, "wrong gdtwain version exception"},
    {32, "bad twainstate exception"},
    {33, "twain transfer canceled exception"},
    {34, "twain transfer error exception"},
    {36, "twain invalid transfer mode exception"},
    {41, "cannot create file exception"},
    {50, "invalid barcode exception"},
    {61, "not indexed pixel format"},
    {62, "unsupported pixel format"},
    {63, "invalid pdf handle exception"},
    {100, "internet open error exception"},
    {101, "internet connect error exception"},
    {102, "internet http open request error exception"},
    {103, "internet http query error exception"},
    {104, "internet http send request error exception"},
    {105, "internet http invalid file length exception"},
    {106, "internet http transfer error exception"},
    {107, "internet http write file error exception"},
    {300, "internet ftp get file error exception"},
    {301, "internet ftp write file error exception"},
    {500, "pdf document must be unencrypted exception"},
    {501, "pdf cannot be decrypted exception"},
    {502, "pdf password needed exception"},
    {503, "pdf bad password exception"},
    {504, "pdf cannot open file exception"},
    {505, "pdf rendering page error exception"},
    {506, "pdf generic error exception"},
    {507, "pdf error adding image exception"},
    {511, "pdf unsupported in pdfa exception"},
    {512, "pdf invalid content exception"},
    {513, "pdf unsupported version exception"},
    {800, "ocr tesseract dll required exception"},
    {801, "ocr dictionary not found"},
    {802, "ocr unhandled exception exception"},
    {900, "certificate wrong password exception"},
    {901, "certificate wrong format exception"},
    {902, "certificate wrong private key exception"},
    {903, "certificate not found exception"},
    {904, "certificate unsupported hash algorithm exception"},
    {1001, "barcode invalid length exception"},
    {1002, "barcode invalid start exception"},
    {1003, "barcode invalid stop exception"},
    {1004, "barcode length must be 13 or 14 exception"},
    {1005, "barcode not numeric exception"},
    {1006, "barcode cannot determine start exception"},
    {1007, "barcode unknown start type exception"},
    {1008, "barcode no start in current code set exception"},
    {1009, "barcode could not insert start exception"},
    {1010, "barcode no encoding value found exception"},
    {1011, "barcode invalid data exception"},
    {1012, "barcode invalid destination size exception"},
    {1013, "barcode invalid manufacturer code exception"},
    {1014, "barcode length must be 7 or 8 exception"},
    {1015, "barcode length must be multiple of 2 exception"},
    {1016, "barcode must start with 9 7 8 or bad length exception"},
    {1017, "barcode must start with 49 exception"},
    {1018, "barcode barcode length must be 5 or 6 or 9 or 11 exception"},
    {1019, "barcode barcode length must be 12 exception"},
    {1020, "barcode barcode length must be 8 or 12 exception"},
    {1021, "barcode barcode must binary char exception"},
    {1022, "barcode illegal upca exception"},
    {1023, "barcode barcode length must be 2 exception"},
    {1024, "barcode barcode length must be 5 exception"},
    {1025, "barcode length must be 12 or 13 exception"},
    {1026, "barcode length must be 11 or 12 exception"},
    {1100, "barcode 1 d reader plugin not loaded exception"},
    {1101, "barcode 1 d reader unknown error exception"},
    {1200,
     "barcode data matrix reader plugin not loaded exception or aztec reader plugin not loaded exception"},
    {1201, "barcode data matrix reader unknown error exception"},
    {1300, "barcode qr code reader plugin not loaded exception"},
    {1400, "barcode pdf 417 reader plugin not loaded exception"},
    {1500, "barcode qr encoder invalid version exception"},
    {1501, "barcode qr encoder not numeric data exception"},
    {1502, "barcode qr encoder not alphanumeric data exception"},
    {1503, "barcode qr encoder not 8 bit data exception"},
    {1504, "barcode qr encoder not kanji data exception"},
    {1510, "barcode data matrix encoder invalid version exception"},
    {1511, "barcode data matrix encoder invalid mode exception"},
    {1520, "barcode pdf 417 encoder invalid version exception"},
    {1521, "barcode pdf 417 encoder not numeric data exception"},
    {1522, "barcode pdf 417 encoder not text data exception"},
    {1523, "barcode pdf 417 encoder not byte data exception"},
    {2000, "encryption scheme not supported exception"},
    {3000, "jbig 2 plugin not loaded exception"},
    {4000, "document analyzer dll required exception"},
    {20000, "wia generic error exception"},
};

// Upper-case hexadecimal digits of Value, at least Width of them.
QString hexText(quint64 Value, int Width)
{
    // A 64-bit value has at most 16 hexadecimal digits, so the buffer cannot be too small.
    // to_chars writes no terminating zero; the length comes from the end pointer.
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, Value, 16).ptr;
    QString text = QString::fromLatin1(digits, end - digits).toUpper();
    // Padding only ever lengthens the text: 255 with Width 6 becomes "0000FF", while a value of
    // eight digits keeps all eight.
    return text.rightJustified(Width, u'0');
}

// Only the file's extension is lowered, so the entries passed in must be lower case and start with
// the dot. A name without an extension matches nothing.
bool hasExtension(const QString &FileName, std::initializer_list<const char16_t *> Extensions)
{
    const QString ext = AnsiLowerCase(imagingFileExt(FileName));
    if (ext.isEmpty())
        return false;
    for (const char16_t *e : Extensions)
        if (ext == QStringView(e))
            return true;
    return false;
}

// DelphiRound decides what happens to halves. The narrowing to 32 bits is unchecked, so the
// rounded value has to fit.
qint32 roundedToInt(double Value)
{
    return qint32(DelphiRound(Value));
}

} // namespace

QString TzqImaging::ProducerText()
{
    return QStringLiteral("TALVO\u00AE ENTERPRISE\u2122 (Imaging SDK Version 7.2.0)");
}

// ---- Colours and units ----

TColor TzqImaging::WebColorToNativeColor(const QString &WebColor)
{
    // Blue, green, red: the characters 5-6, 3-4 and 1-2.
    if (WebColor.size() < 6)
        return 0;
    // Reversing the pairs puts red in the lowest byte: "FF8000" becomes "0080FF", which is 33023.
    // Characters after the sixth are ignored, and a leading '#' is not skipped but fails as a
    // digit below.
    const QString bgr = WebColor.mid(4, 2) + WebColor.mid(2, 2) + WebColor.mid(0, 2);
    quint32 value = 0;
    for (QChar c : bgr) {
        const char16_t u = c.unicode();
        const int digit = u >= u'0' && u <= u'9'   ? u - u'0'
                          : u >= u'A' && u <= u'F' ? u - u'A' + 10
                          : u >= u'a' && u <= u'f' ? u - u'a' + 10
                                                   : -1;
        // A bad digit gives 0, the same value as black, so a caller that must tell the two apart
        // has to check the text beforehand.
        if (digit < 0)
            return 0;
        value = value * 16 + quint32(digit);
    }
    return TColor(value);
}

// Undoes WebColorToNativeColor: 33023 is "0080FF" in six digits and comes back as "FF8000". The
// fixed positions fit values up to 0xFFFFFF; a longer number would shift the pairs.
QString TzqImaging::NativeColorToWebColor(TColor Color)
{
    const QString hex = hexText(quint32(Color), 6);
    return hex.mid(4, 2) + hex.mid(2, 2) + hex.mid(0, 2);
}

QString TzqImaging::GetWebColor(quint8 Red, quint8 Green, quint8 Blue)
{
    return hexText(Red, 2) + hexText(Green, 2) + hexText(Blue, 2);
}

// Same layout as WebColorToNativeColor, with red lowest: 255, 128, 0 gives 128 * 256 + 255 =
// 33023.
TColor TzqImaging::GetNativeColor(quint8 Red, quint8 Green, quint8 Blue)
{
    return TColor(Blue) * 65536 + TColor(Green) * 256 + TColor(Red);
}

// Twips divided by 1440 are inches, and inches times the resolution are pixels: 720 twips at 300
// dpi give 150. The division is done in floating point, so only the final result is rounded.
qint32 TzqImaging::TwipsToPixel(qint32 Resolution, qint32 Twips)
{
    return roundedToInt(double(Twips) / 1440.0 * double(Resolution));
}

qint32 TzqImaging::PixelToTwips(qint32 Resolution, qint32 Pixel)
{
    // A page may state no resolution; 0 is returned instead of dividing by it. Otherwise 150
    // pixels at 300 dpi give 720 twips again.
    if (Resolution == 0)
        return 0;
    return roundedToInt(double(Pixel) / double(Resolution) * 1440.0);
}

// A point is 1/72 inch and a twip 1/1440 inch, hence the factor 20.
qint32 TzqImaging::PointsToTwips(qint32 Points)
{
    return Points * 20;
}

qint32 TzqImaging::PointsToPixel(qint32 Resolution, qint32 Points)
{
    // Going through twips keeps one rounding rule for both units: 12 points are 240 twips, which
    // is 50 pixels at 300 dpi.
    return TwipsToPixel(Resolution, PointsToTwips(Points));
}

qint32 TzqImaging::MmToTwips(double Mm)
{
    return TzqMath::MmToTwips(Mm);
}

double TzqImaging::TwipsToMm(qint32 Twips)
{
    return TzqMath::TwipsToMm(quint32(Twips));
}

// ---- Kit values, statuses and objects ----

qint32 TzqImaging::GetTiffCompressionFromBitDepth(qint32 BitDepth)
{
    // Group 4 can code only pages of one bit per pixel, so every other depth gets LZW, which is
    // lossless too. cleanupSaveTiff asks for this page by page.
    return BitDepth == 1 ? imagingkit::TiffCompression::CcittG4 : imagingkit::TiffCompression::Lzw;
}

qint32 TzqImaging::GetJPEG2000CompressionFromPercent(qint32 Quality)
{
    // Quality is held to 1..100 and then inverted, because the result grows as quality falls: 100
    // gives 1, 50 gives 257 and 1 gives 508.
    const qint32 q = Quality > 99 ? 100 : Quality < 2 ? 1 : Quality;
    return roundedToInt(double(100 - q) / 100.0 * 512.0 + 1.0);
}

// Builds one empty image and one empty document and expects the first to be null and the second
// not open. Any exception on the way is logged and answered with false, so the question itself
// never throws.
bool TzqImaging::IsGdPictureAvailable()
{
    try {
        imagingkit::Image probe;
        imagingkit::PdfDocument pdf;
        return probe.isNull() && !pdf.isOpen();
    } catch (...) {
        ZQ_LOG_CAUGHT(lcImaging);
        return false;
    }
}

bool TzqImaging::ForceGarbageCollection()
{
    // The kit frees everything when each call ends; there is nothing left to collect.
    return true;
}

// Success has no text, so an empty result means there was no error. A code missing from the table
// is shown in hexadecimal with ten digits: 26 gives "GdPicture exception (000000001A)". The cast
// to quint32 keeps negative codes to eight significant digits, so -1 ends in FFFFFFFF.
QString TzqImaging::GetGdPictureErrorMessage(qint32 Code)
{
    if (Code == 0)
        return {};
    for (const StatusText &entry : StatusTexts)
        if (entry.code == Code)
            return QString::fromLatin1(entry.text);
    return QStringLiteral("GdPicture exception (") + hexText(quint32(Code), 10) + u')';
}

// With RaiseExceptions set, a return always means success and is always true; only callers that
// pass false have to look at the result.
bool TzqImaging::CheckGdPictureResult(qint32 Code, bool RaiseExceptions)
{
    if (Code != 0 && RaiseExceptions)
        throw Exception(GetGdPictureErrorMessage(Code));
    return Code == 0;
}

// Changes the image in place to one bit per pixel, with a fixed parameter for each mode. It either
// returns true or throws, as failing statuses are raised at the end, which is why optimizePage
// ignores the result. A mode without a case throws before the image is touched, so a new mode
// needs its own branch here.
bool TzqImaging::BinarizeImage(imagingkit::Image &Image, TzqBinarizationMode Mode)
{
    using imagingkit::Binarization;
    int status = 0;
    switch (Mode) {
    case zqBM_Default:
        status = Image.convertTo1Bpp(Binarization::Threshold, 0);
        break;
    case zqBM_Fast:
        status = Image.convertTo1Bpp(Binarization::Fast, 0);
        break;
    case zqBM_Bradley:
        status = Image.convertTo1Bpp(Binarization::Bradley, 38);
        break;
    case zqBM_Sauvola:
        status = Image.convertTo1Bpp(Binarization::Sauvola, 0.35);
        break;
    case zqBM_Otsu:
        status = Image.convertTo1Bpp(Binarization::Otsu, 0);
        break;
    default:
        throw Exception(QStringLiteral("invalid binarization mode"));
    }
    return CheckGdPictureResult(status, true);
}

// ---- File types ----

bool TzqImaging::IsImage(const QString &FileName)
{
    // OptimizeImage and RemoveColor turn away files whose extension is not listed here, so a new
    // image format has to be added to this list as well as getting its own test.
    return hasExtension(FileName, {u".jpg", u".jpeg", u".jp2", u".tif", u".tiff", u".bmp", u".png", u".tga",
                                   u".gif", u".jbg", u".jb2", u".jbig", u".jbig2"});
}

bool TzqImaging::IsTIFF(const QString &FileName)
{
    return hasExtension(FileName, {u".tif", u".tiff"});
}

bool TzqImaging::IsJPEG(const QString &FileName)
{
    return hasExtension(FileName, {u".jpg", u".jpeg"});
}

bool TzqImaging::IsJPEG2000(const QString &FileName)
{
    return hasExtension(FileName, {u".jp2", u".jpg2", u".jpg2000", u".jpeg2000"});
}

bool TzqImaging::IsJBIG(const QString &FileName)
{
    return hasExtension(FileName, {u".jbg", u".jb2", u".jbig", u".jbig2"});
}

bool TzqImaging::IsPNG(const QString &FileName)
{
    return hasExtension(FileName, {u".png"});
}

bool TzqImaging::IsBMP(const QString &FileName)
{
    return hasExtension(FileName, {u".bmp"});
}

bool TzqImaging::IsTGA(const QString &FileName)
{
    return hasExtension(FileName, {u".tga"});
}

bool TzqImaging::IsGIF(const QString &FileName)
{
    return hasExtension(FileName, {u".gif"});
}

bool TzqImaging::IsPDF(const QString &FileName)
{
    return hasExtension(FileName, {u".pdf"});
}

bool TzqImaging::IsXPS(const QString &FileName)
{
    return hasExtension(FileName, {u".xps"});
}

bool TzqImaging::IsDOCX(const QString &FileName)
{
    return hasExtension(FileName, {u".docx"});
}

bool TzqImaging::IsDOC(const QString &FileName)
{
    return hasExtension(FileName, {u".doc"});
}

bool TzqImaging::IsMSG(const QString &FileName)
{
    return hasExtension(FileName, {u".msg"});
}

bool TzqImaging::IsEML(const QString &FileName)
{
    return hasExtension(FileName, {u".eml"});
}

bool TzqImaging::IsHTML(const QString &FileName)
{
    return hasExtension(FileName, {u".htm", u".html"});
}

bool TzqImaging::IsXLSX(const QString &FileName)
{
    return hasExtension(FileName, {u".xlsx"});
}

bool TzqImaging::IsXLS(const QString &FileName)
{
    return hasExtension(FileName, {u".xls"});
}

bool TzqImaging::IsODT(const QString &FileName)
{
    return hasExtension(FileName, {u".odt"});
}

bool TzqImaging::IsRTF(const QString &FileName)
{
    return hasExtension(FileName, {u".rtf"});
}

bool TzqImaging::IsPPT(const QString &FileName)
{
    return hasExtension(FileName, {u".ppt"});
}

bool TzqImaging::IsPPTX(const QString &FileName)
{
    return hasExtension(FileName, {u".pptx"});
}

bool TzqImaging::IsText(const QString &FileName)
{
    return hasExtension(FileName, {u".txt"});
}

// Wider than word processing: mail, web pages and plain text count as well, while PDF and XPS do
// not. A new document type needs both its own test and a place in this chain.
bool TzqImaging::IsOffice(const QString &FileName)
{
    return IsDOCX(FileName) || IsDOC(FileName) || IsXLSX(FileName) || IsXLS(FileName) || IsPPTX(FileName) ||
           IsPPT(FileName) || IsODT(FileName) || IsRTF(FileName) || IsMSG(FileName) || IsEML(FileName) ||
           IsHTML(FileName) || IsText(FileName);
}

// ---- Metadata and bitmaps ----

TzqFileMetaData TzqImaging::GetFileMetaDataRecord(const QString &Title, const QString &Author,
                                                  const QString &Subject, const QString &KeyWords,
                                                  const QString &Creator)
{
    // The fields are filled by position and are all strings, so the compiler would not notice two
    // of them swapped. The order has to follow the declaration of TzqFileMetaData.
    return TzqFileMetaData{Title, Author, Subject, KeyWords, Creator};
}

bool TzqImaging::SetPDFMetaData(imagingkit::PdfDocument &GdPDF, const TzqFileMetaData &FileMetaData)
{
    // Also filled by position. The producer is not the caller's choice: it is ProducerText for
    // every document.
    GdPDF.setInfo(imagingkit::PdfInfo{FileMetaData.Title, FileMetaData.Author, FileMetaData.Subject,
                                      FileMetaData.KeyWords, FileMetaData.Creator, ProducerText()});
    return true;
}

// A DIB is a BMP file without its leading 14-byte file header. That header is rebuilt here and put
// in front, and Qt's BMP reader does the decoding. A block that is too short or unreadable gives a
// null image, not an exception.
QImage TzqImaging::hDIBToTBitmap(const QByteArray &hDIB)
{
    // The bitmap information header: size 40, then width, height, planes, bit count,
    // compression, image size, two resolutions, used colours, important colours.
    if (hDIB.size() < 40)
        return {};
    // The fields are stored in little-endian order in a plain byte block, so they are read through
    // qFromLittleEndian, which depends neither on the host's byte order nor on alignment.
    const auto *dib = reinterpret_cast<const uchar *>(hDIB.constData());
    const qint32 width = qFromLittleEndian<qint32>(dib + 4);
    const qint32 height = qFromLittleEndian<qint32>(dib + 8);
    const quint16 bitCount = qFromLittleEndian<quint16>(dib + 14);
    // When this is 0 the size is worked out below. A 24-bit image 10 pixels wide needs 240 bits a
    // row, rounded up to 8 words or 32 bytes, so 3 rows take 96. The height counts without its
    // sign, as a negative one only marks rows stored from the top down.
    quint32 imageSize = qFromLittleEndian<quint32>(dib + 20);
    quint32 colours = qFromLittleEndian<quint32>(dib + 32);
    // At up to 8 bits a pixel, 0 used colours stands for the full palette, so 8 bits mean 256
    // entries. Deeper images normally have none, and 0 stays 0 for them.
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
    // Uncompressed bitmaps may leave the image size 0: rows are padded to four bytes.
    if (imageSize == 0)
        imageSize = quint32((qint64(qAbs(width)) * bitCount + 31) / 32 * 4 * qAbs(qint64(height)));
    // The pixels follow the 14-byte file header, the 40-byte information header and four bytes per
    // palette entry: 54 for a 24-bit image, 54 + 1024 = 1078 for a full 8-bit palette.
    const qint64 pixelOffset = 54 + 4 * qint64(colours);
    const qint64 fileSize = qint64(imageSize) + pixelOffset;
    // Never read past the block the caller handed over.
    const qint64 available = std::min<qint64>(fileSize - 14, hDIB.size());
    // The 14 taken off above are the file header, which the block does not contain. A total beyond
    // the signed 32-bit range is refused before it is cast for the size field. A block shorter
    // than its header claims is still passed on, and the reader decides whether it is usable.
    if (available <= 0 || fileSize > 0x7fffffff)
        return {};
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    // The total size belongs at byte 2 and the start of the pixels at byte 10. Bytes 6 to 9
    // between them are reserved and keep the zeros the array was filled with.
    qToLittleEndian<quint32>(quint32(fileSize), file.data() + 2);
    qToLittleEndian<quint32>(quint32(pixelOffset), file.data() + 10);
    file.append(hDIB.constData(), qsizetype(available));
    QImage bitmap;
    // Naming the format keeps Qt from probing for others. After a failed load the bitmap is null,
    // and that is what the caller gets along with the warning.
    if (!bitmap.loadFromData(file, "BMP"))
        qCWarning(lcImaging) << "the DIB of" << hDIB.size() << "bytes holds no readable bitmap";
    return bitmap;
}

} // namespace zq
