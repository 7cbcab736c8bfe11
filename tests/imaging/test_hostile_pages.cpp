// Small files that declare huge pages, pages too large for the asked resolution, and unreadable
// pages: refused with the kit's status text instead of costing gigabytes or passing for success.
#include "imaging/zqImaging.h"

#include "ImagingFixtures.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <string_view>

#include <zlib.h>

namespace zq {
namespace {

using imagingkit::Image;
using test::raised;

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A PNG whose header declares the size; its data is one short compressed stream.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        const QByteArray body = type + data;
        return be32(quint32(data.size())) + body +
               be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    };
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    const QByteArray idat = QByteArray::fromHex("789c030000000001");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// A TIFF whose directory declares the size, with a few bytes of strip: Group 4 bi-level, or plain RGB.
// With `at` above 8, only the directory and its strip, to stand at that offset of a file.
QByteArray tiffDeclaring(quint32 width, quint32 height, bool rgb = false, quint32 at = 8)
{
    const auto entry = [](quint16 tag, quint16 type, quint32 value) {
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(quint16(value)) + le16(0) : le32(value));
    };
    const quint16 entries = rgb ? 9 : 8;
    QByteArray ifd = le16(entries);
    ifd += entry(256, 4, width) + entry(257, 4, height) + entry(258, 3, rgb ? 8 : 1) +
           entry(259, 3, rgb ? 1 : 4) + entry(262, 3, rgb ? 2 : 0) + entry(273, 4, at + 2 + entries * 12 + 4);
    if (rgb)
        ifd += entry(277, 3, 3);
    ifd += entry(278, 4, height) + entry(279, 4, 8);
    ifd += le32(0);
    const QByteArray body = ifd + QByteArray(8, '\0');
    return at == 8 ? QByteArray("II*\0", 4) + le32(8) + body : body;
}

// A little-endian TIFF of one page with a second page declaring the size appended.
QByteArray withHugeSecondPage(QByteArray tiff, quint32 width, quint32 height)
{
    const quint32 first = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 entries = qFromLittleEndian<quint16>(tiff.constData() + first);
    if (tiff.size() % 2)
        tiff += '\0';
    const auto at = quint32(tiff.size());
    tiff.replace(qsizetype(first) + 2 + entries * 12, 4, le32(at));
    return tiff + tiffDeclaring(width, height, false, at);
}

// A PDF of one empty page of that size in points.
QByteArray pdfPage(int width, int height)
{
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + ' ' +
            QByteArray::number(height) + "] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (const qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    return pdf + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

// A JBIG2 file (sequential, one page) whose page information declares the size; no region follows.
QByteArray jbig2Declaring(quint32 width, quint32 height)
{
    const QByteArray info = be32(width) + be32(height) + be32(0) + be32(0) + QByteArray("\x01\x00\x00", 3);
    return QByteArray("\x97JB2\r\n\x1A\n\x01", 9) + be32(1) + be32(0) + QByteArray("\x30\x00\x01", 3) +
           be32(quint32(info.size())) + info;
}

TEST(HostilePages, ImagesDeclaringMorePixelsThanTheKitDecodesAreRefusedBeforeDecoding)
{
    test::TempDir dir;
    const QString overflow = TzqImaging::GetGdPictureErrorMessage(imagingkit::Status::ValueOverflow);
    struct Case
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"huge.png", pngDeclaring(20000, 20000)},
        {"huge.tif", tiffDeclaring(100000, 100000)},
        {"huge.jb2", jbig2Declaring(100000, 100000)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = dir.write(QString::fromLatin1(k.name), k.bytes);
        Image image;
        EXPECT_EQ(image.loadFromFile(file), imagingkit::Status::ValueOverflow);
        EXPECT_EQ(image.loadFromBytes(k.bytes), imagingkit::Status::ValueOverflow);
        qint32 x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(raised([&] { TzqImaging::GetResolution2(file, x, y, w, h); }), overflow);
    }
}

// One bound for every path that decodes a raster: small files declaring more pixels than it are
// refused with the same status before anything is decoded, whichever way they are read; a
// multi-page TIFF is refused for any page, before its first page is decoded. A real page loads.
TEST(HostilePages, EveryDecoderPathRefusesDeclaredSizesPastTheOneBound)
{
    test::TempDir dir;
    const QString overflow = TzqImaging::GetGdPictureErrorMessage(imagingkit::Status::ValueOverflow);
    QImage sheet(200, 300, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    const Image real = Image::fromQImage(sheet, true);
    const QString realTiff = dir.file(QStringLiteral("real.tif"));
    ASSERT_EQ(real.saveAsTiff(realTiff, imagingkit::TiffCompression::CcittG4), imagingkit::Status::Ok);
    const QByteArray realBytes = test::contentOf(realTiff);
    struct Case
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"rgb.tif", tiffDeclaring(16000, 16000, true)},
        {"g4.tif", tiffDeclaring(100000, 100000)},
        {"second-page.tif", withHugeSecondPage(realBytes, 100000, 100000)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = dir.write(QString::fromLatin1(k.name), k.bytes);
        const bool firstPageFits = k.name == std::string_view("second-page.tif");
        Image image;
        EXPECT_EQ(image.loadFromFile(file),
                  firstPageFits ? imagingkit::Status::Ok : imagingkit::Status::ValueOverflow);
        EXPECT_EQ(image.loadFromBytes(k.bytes),
                  firstPageFits ? imagingkit::Status::Ok : imagingkit::Status::ValueOverflow);
        std::vector<Image> pages;
        EXPECT_EQ(imagingkit::loadTiffPages(file, pages), imagingkit::Status::ValueOverflow);
        EXPECT_TRUE(pages.empty());
        imagingkit::TiffReader reader;
        ASSERT_EQ(reader.open(file), imagingkit::Status::Ok);
        EXPECT_EQ(reader.readPage(reader.pageCount() - 1, image), imagingkit::Status::ValueOverflow);
        // The recognition's preparation cleans every page.
        EXPECT_EQ(raised([&] {
                      TzqImaging::PrepareForOCR(file, dir.file(QStringLiteral("ocr.tif")), TRect{}, 0, 300,
                                                true, false, false);
                  }),
                  overflow);
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("ocr.tif"))));
    }
    std::vector<Image> pages;
    EXPECT_EQ(imagingkit::loadTiffPages(realTiff, pages), imagingkit::Status::Ok);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_TRUE(TzqImaging::PrepareForOCR(realTiff, dir.file(QStringLiteral("ocr.tif")), TRect{}, 0, 300,
                                          true, false, false));
}

// A page far larger than any sheet: its thumbnail renders at the few dots per inch its width
// needs, and rendering it at a print resolution fails with the page and the resolution named.
TEST(HostilePages, HugePdfPagesMakeSmallThumbnailsAndRefuseLargeRenderings)
{
    test::TempDir dir;
    const QString pdf = dir.write(QStringLiteral("huge.pdf"), pdfPage(14000, 14000));
    const QString thumb = dir.file(QStringLiteral("thumb.jpg"));
    ASSERT_TRUE(TzqImaging::CreateThumbnail(pdf, thumb, 120, 80));
    Image made;
    ASSERT_EQ(made.loadFromFile(thumb), imagingkit::Status::Ok);
    EXPECT_EQ(made.width(), 120);

    rtl::TStringList pages;
    const QString why = raised(
        [&] { TzqImaging::ConvertPDFtoImages(pdf, dir.file(QStringLiteral("pages/")), 300, 90, &pages); });
    EXPECT_EQ(why, TzqImaging::GetGdPictureErrorMessage(imagingkit::Status::ValueOverflow) +
                       QStringLiteral(" (page 1 at 300 dpi)"));
    EXPECT_EQ(pages.Count(), 0);
}

// A page that cannot be read is no page without marks and no image without a resolution.
TEST(HostilePages, UnreadablePagesRaiseInsteadOfAnsweringEmpty)
{
    test::TempDir dir;
    const QString garbage = dir.write(QStringLiteral("broken.png"), "not an image at all");
    const QString missing = dir.file(QStringLiteral("missing.png"));
    TzqOMRZones zones(1);
    zones[0].Zone = TRect{100, 100, 500, 500};
    for (const QString &file : {garbage, missing}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(raised([&] { TzqImaging::ReadOMR(file, zones); }).isEmpty());
        qint32 x = 0, y = 0, w = 0, h = 0;
        EXPECT_FALSE(raised([&] { TzqImaging::GetResolution2(file, x, y, w, h); }).isEmpty());
    }
    const QString brokenTiff = dir.write(QStringLiteral("broken.tif"), "II*\0garbage");
    EXPECT_FALSE(raised([&] { TzqImaging::ReadOMR(brokenTiff, zones); }).isEmpty());
}

} // namespace
} // namespace zq
