// Shared conventions of the imaging facade: colours, units, kit statuses, binarisation,
// file types, metadata and DIBs.
#include "imaging/zqImaging.h"

#include "ImagingFixtures.h"
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace zq {
namespace {

using imagingkit::Image;

TEST(ImagingColors, ConvertBetweenWebAndNativeColors)
{
    struct Case
    {
        const char16_t *web;
        TColor native;
    };
    // Web colours are written red, green, blue, while the native value holds red in its lowest
    // byte: FF, 80, 00 becomes 0x000080FF. An empty, prefixed, non-hex or short string answers 0,
    // which is also the value of black, so the result alone does not reveal bad input.
    const Case toNative[] = {{u"FF8000", 0x000080FF},
                             {u"0000FF", 0x00FF0000},
                             {u"ff8000", 0x000080FF},
                             {u"", 0},
                             {u"#FF0000", 0},
                             {u"GGGGGG", 0},
                             {u"FF80", 0}};
    for (const Case &c : toNative)
        EXPECT_EQ(TzqImaging::WebColorToNativeColor(QString::fromUtf16(c.web)), c.native)
            << QString::fromUtf16(c.web).toStdString();
    // Leading zeros must survive: the red and green bytes are 0 here, and the text still has six
    // digits.
    EXPECT_EQ(TzqImaging::NativeColorToWebColor(0x00FF0000), u"0000FF");
    EXPECT_EQ(TzqImaging::NativeColorToWebColor(0x000080FF), u"FF8000");
    EXPECT_EQ(TzqImaging::GetWebColor(255, 128, 0), u"FF8000");
    EXPECT_EQ(TzqImaging::GetNativeColor(255, 128, 0), 0x000080FF);
}

TEST(ImagingUnits, ConvertWithHalvesToEven)
{
    EXPECT_EQ(TzqImaging::TwipsToPixel(300, 1440), 300);
    // A twip is 1/1440 inch, so 1 twip at 720 dots per inch is 0.5 pixel and goes to the even 0.
    // Below, 3 twips are 1.5 and go to 2. Rounding halves up would give 1 for the first.
    EXPECT_EQ(TzqImaging::TwipsToPixel(1, 720), 0); // 0.5
    EXPECT_EQ(TzqImaging::TwipsToPixel(3, 720), 2); // 1.5
    EXPECT_EQ(TzqImaging::PointsToPixel(72, 12), 12);
    // The resolution comes first and the pixels second: 100 pixels at 200 dots per inch are 100 *
    // 1440 / 200 = 720 twips. Swapped arguments would give 2880.
    EXPECT_EQ(TzqImaging::PixelToTwips(200, 100), 720);
    // A resolution of 0 answers 0 instead of dividing by it.
    EXPECT_EQ(TzqImaging::PixelToTwips(0, 100), 0);
    EXPECT_EQ(TzqImaging::PointsToTwips(12), 240);
    // 10 mm are 10 * 1440 / 25.4 = 566.9 twips, rounded to 567.
    EXPECT_EQ(TzqImaging::MmToTwips(10), 567);
}

TEST(ImagingKitValues, CompressionFromBitDepthAndQuality)
{
    EXPECT_EQ(TzqImaging::GetTiffCompressionFromBitDepth(1), 4);
    EXPECT_EQ(TzqImaging::GetTiffCompressionFromBitDepth(24), 5);
    // The rate rises by about 5.12 for each point of quality below 100: quality 90 gives 1 + 51.2,
    // rounded to 52, and 50 gives 1 + 256 = 257. Qualities outside 1 to 100 answer like the
    // nearest end, so 150 gives 1 and 0 gives 508.
    const std::pair<int, int> jp2[] = {{100, 1}, {150, 1}, {90, 52}, {50, 257}, {1, 508}, {0, 508}};
    for (auto [quality, rate] : jp2)
        EXPECT_EQ(TzqImaging::GetJPEG2000CompressionFromPercent(quality), rate) << quality;
}

TEST(ImagingStatus, NamesKnownAndUnknownCodes)
{
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(0), QString());
    // The two spaces are part of the text, and the comparison is exact.
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(4), u"object busy  exception");
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(505), u"pdf rendering page error exception");
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(20000), u"wia generic error exception");
    // A code without a name is shown as ten hexadecimal digits: 26 is 1A, padded with zeros.
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(26), u"GdPicture exception (000000001A)");
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(35), u"GdPicture exception (0000000023)");
    // A negative code is taken as 32 unsigned bits before padding, so -1 shows eight F digits
    // after two zeros, not ten F digits.
    EXPECT_EQ(TzqImaging::GetGdPictureErrorMessage(-1), u"GdPicture exception (00FFFFFFFF)");
}

TEST(ImagingStatus, CheckRaisesOnlyWhenAsked)
{
    EXPECT_TRUE(TzqImaging::CheckGdPictureResult(0, true));
    EXPECT_TRUE(TzqImaging::CheckGdPictureResult(0, false));
    EXPECT_FALSE(TzqImaging::CheckGdPictureResult(2, false));
    try {
        TzqImaging::CheckGdPictureResult(2, true);
        // Reached only if the call above returns. Without it, a missing exception would pass
        // unnoticed.
        FAIL() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"invalid parameter exception");
    }
}

TEST(ImagingBinarize, EveryModeGivesOneBitPerPixel)
{
    const Image page = test::textPageImage(test::sampleLines(), 60);
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(page.bitDepth(), 24);
    for (TzqBinarizationMode mode : {zqBM_Default, zqBM_Fast, zqBM_Bradley, zqBM_Sauvola, zqBM_Otsu}) {
        // BinarizeImage changes the image it is given, so each mode starts from a fresh clone of
        // the 24-bit page. Otherwise later modes would get a page that is already bi-level.
        Image image = page.clone();
        EXPECT_TRUE(TzqImaging::BinarizeImage(image, mode)) << mode;
        EXPECT_EQ(image.bitDepth(), 1) << mode;
        EXPECT_EQ(image.width(), page.width());
        // White paper stays white: black pixels are the print only, a small share.
        QByteArray rgb;
        ASSERT_EQ(image.pixelBytesRgb(0, 0, image.width(), image.height(), rgb), 0);
        // A black pixel of a bi-level page reads as three zero bytes and a white one as none, so a
        // third of the zero bytes is the number of black pixels.
        const qint64 black = std::count(rgb.cbegin(), rgb.cend(), '\0') / 3;
        EXPECT_GT(black, 0) << mode;
        // An inverted result would be mostly black and go over this fifth of the page.
        EXPECT_LT(black, qint64(image.width()) * image.height() / 5) << mode;
    }
}

TEST(ImagingBinarize, RefusesUnknownModeBeforeTouchingTheImage)
{
    Image none;
    EXPECT_THROW(
        {
            try {
                // The image is null as well, so the message checked below tells which of the two
                // errors was found first.
                TzqImaging::BinarizeImage(none, TzqBinarizationMode(7));
            } catch (const rtl::Exception &e) {
                EXPECT_EQ(e.Message, u"invalid binarization mode");
                // Thrown again so that EXPECT_THROW sees it; swallowed here, the exception would
                // count as missing.
                throw;
            }
        },
        rtl::Exception);
    // A known mode reaches the kit, which finds no image.
    EXPECT_THROW(TzqImaging::BinarizeImage(none, zqBM_Default), rtl::Exception);
}

TEST(ImagingFileTypes, LookAtTheLastExtensionIgnoringCase)
{
    EXPECT_TRUE(TzqImaging::IsTIFF(QStringLiteral("SCAN.TIF")));
    EXPECT_TRUE(TzqImaging::IsTIFF(QStringLiteral("a.pdf.tif")));
    EXPECT_FALSE(TzqImaging::IsPDF(QStringLiteral("a.pdf.tif")));
    EXPECT_FALSE(TzqImaging::IsTIFF(QStringLiteral("tif")));
    // The dot belongs to the folder, and the file name itself has no extension.
    EXPECT_FALSE(TzqImaging::IsImage(QStringLiteral("folder.tif/scan")));
    EXPECT_TRUE(TzqImaging::IsJPEG2000(QStringLiteral("x.jpeg2000")));
    // IsImage does not cover everything IsJPEG2000 accepts, so a caller that wants both must ask
    // both.
    EXPECT_FALSE(TzqImaging::IsImage(QStringLiteral("x.jpeg2000")));
    EXPECT_TRUE(TzqImaging::IsImage(QStringLiteral("x.jbig2")));
    EXPECT_FALSE(TzqImaging::IsImage(QStringLiteral("x.pdf")));
    EXPECT_TRUE(TzqImaging::IsHTML(QStringLiteral("page.HTM")));
    for (const char16_t *office : {u"a.docx", u"a.doc", u"a.xlsx", u"a.xls", u"a.pptx", u"a.ppt", u"a.odt",
                                   u"a.rtf", u"a.msg", u"a.eml", u"a.html", u"a.txt"})
        EXPECT_TRUE(TzqImaging::IsOffice(QString::fromUtf16(office)))
            << QString::fromUtf16(office).toStdString();
    EXPECT_FALSE(TzqImaging::IsOffice(QStringLiteral("a.pdf")));
    EXPECT_FALSE(TzqImaging::IsOffice(QStringLiteral("a.xps")));
}

TEST(ImagingMetaData, RewrittenPdfCarriesTheRecordAndTheProducer)
{
    test::TempDir dir;
    const QString source = dir.write(QStringLiteral("in.pdf"), test::textPdf({{QStringLiteral("Hello")}}));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(source, false), 0);
    const TzqFileMetaData meta = TzqImaging::GetFileMetaDataRecord(
        QStringLiteral("Title A"), QStringLiteral("Author B"), QStringLiteral("Subject C"),
        QStringLiteral("Keys D"), QStringLiteral("Creator E"));
    EXPECT_TRUE(TzqImaging::SetPDFMetaData(pdf, meta));
    ASSERT_EQ(pdf.saveToFile(dir.file(QStringLiteral("out.pdf"))), 0);
    const QByteArray bytes = test::contentOf(dir.file(QStringLiteral("out.pdf")));
    // The search runs over the raw bytes of the file, so it finds these texts only while they are
    // written uncompressed and in plain single-byte form.
    for (const char *text : {"Title A", "Author B", "Subject C", "Keys D", "Creator E", "ENTERPRISE"})
        EXPECT_TRUE(bytes.contains(text)) << text;
    // The file read is never the one written.
    EXPECT_NE(pdf.saveToFile(source), 0);
}

// A packed DIB of 2 x 2 pixels, 24 bits, rows bottom-up, each padded to 8 bytes.
QByteArray smallDib(quint32 imageSizeField)
{
    QByteArray dib(40, '\0');
    // The fields of the 40-byte bitmap header: its own size at 0, width at 4, height at 8, planes
    // at 12, bits per pixel at 14 and image size at 20. A positive height means bottom-up rows.
    // The fields left at zero say no compression and no palette.
    qToLittleEndian<quint32>(40, dib.data());
    qToLittleEndian<qint32>(2, dib.data() + 4);
    qToLittleEndian<qint32>(2, dib.data() + 8);
    qToLittleEndian<quint16>(1, dib.data() + 12);
    qToLittleEndian<quint16>(24, dib.data() + 14);
    qToLittleEndian<quint32>(imageSizeField, dib.data() + 20);
    // Bottom row: blue, green; top row: red, white (bytes are B G R).
    dib += QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00", 8);
    // The length is passed because the data holds zero bytes, at which a plain string constructor
    // would stop. Two pixels take 6 bytes and two more pad the row to a multiple of four.
    dib += QByteArray("\x00\x00\xff\xff\xff\xff\x00\x00", 8);
    return dib;
}

TEST(ImagingDib, BecomesABitmapEvenWithoutAnImageSize)
{
    // 16 is the true size, two rows of 8 bytes. An uncompressed DIB may also leave the field at 0,
    // and the size must then come from width, height and depth.
    for (quint32 sizeField : {16u, 0u}) {
        const QImage bitmap = TzqImaging::hDIBToTBitmap(smallDib(sizeField));
        ASSERT_FALSE(bitmap.isNull()) << sizeField;
        EXPECT_EQ(bitmap.size(), QSize(2, 2));
        // Red at the top left comes from the second stored row, which proves the rows are turned
        // over. Red and blue would change places if the byte order were misread.
        EXPECT_EQ(bitmap.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(bitmap.pixel(0, 1), qRgb(0, 0, 255));
    }
    // A header that claims more pixels than the block holds is never read beyond the block.
    QByteArray cut = smallDib(4096);
    // 44 bytes leave the header and only 4 bytes of pixels. The result is not checked, only that
    // the call gets through such a block.
    cut.truncate(44);
    TzqImaging::hDIBToTBitmap(cut);
    // Ten bytes cannot hold even the header, so the answer is a null image.
    EXPECT_TRUE(TzqImaging::hDIBToTBitmap(QByteArray(10, 'x')).isNull());
}

TEST(ImagingKit, IsAvailable)
{
    EXPECT_TRUE(TzqImaging::IsGdPictureAvailable());
    EXPECT_TRUE(TzqImaging::ForceGarbageCollection());
}

} // namespace
} // namespace zq
