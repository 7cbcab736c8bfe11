// Page counts, resolutions, full text, density and orientation of page files.
#include "imaging/zqImaging.h"

#include "ImagingFixtures.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace zq {
namespace {

using imagingkit::Image;

using test::raised;

// A page of print, and the same page turned clockwise, written in the format asked.
class PagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { page = new Image(test::textPageImage(test::sampleLines(), 150)); }
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }

    QString writePage(const QString &name, int turn = 0)
    {
        Image image = page->clone();
        if (turn) {
            EXPECT_EQ(image.rotateClockwise(turn), 0);
        }
        const QString path = dir.file(name);
        int status = -1;
        if (name.endsWith(u".jpg"))
            status = image.saveAsJpeg(path, 90);
        else if (name.endsWith(u".png"))
            status = image.saveAsPng(path);
        else if (name.endsWith(u".tif"))
            status = image.saveAsTiff(path, imagingkit::TiffCompression::Lzw);
        EXPECT_EQ(status, 0) << name.toStdString();
        return path;
    }

    QString writeTiff(const QString &name, const QList<int> &turns)
    {
        imagingkit::TiffWriter writer;
        const QString path = dir.file(name);
        EXPECT_EQ(writer.open(path), 0);
        for (int turn : turns) {
            Image image = page->clone();
            if (turn) {
                EXPECT_EQ(image.rotateClockwise(turn), 0);
            }
            EXPECT_EQ(image.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
            EXPECT_EQ(writer.addPage(image, imagingkit::TiffCompression::CcittG4, 75), 0);
        }
        EXPECT_EQ(writer.close(), 0);
        return path;
    }

    QStringList leftovers() const
    {
        QStringList names = test::entriesOf(dir.path()).filter(QStringLiteral("~~~"));
        return names;
    }

    static Image *page;
    test::TempDir dir;
};

Image *PagesTest::page = nullptr;

TEST_F(PagesTest, CountsPagesByKind)
{
    const QString missing = dir.file(QStringLiteral("missing.pdf"));
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(missing); }),
              QStringLiteral("file ") + missing + QStringLiteral(" not found"));
    EXPECT_EQ(TzqImaging::GetPageCount(dir.write(QStringLiteral("a.txt"), "text")), 1);
    EXPECT_EQ(TzqImaging::GetPageCount(dir.write(QStringLiteral("a.docx"), "PK")), 1);
    const QString tiff = writeTiff(QStringLiteral("three.tif"), {0, 0, 0});
    EXPECT_EQ(TzqImaging::GetPageCount(tiff), 3);
    EXPECT_TRUE(TzqImaging::IsMultiPageTIFF(tiff));
    EXPECT_FALSE(TzqImaging::IsMultiPageTIFF(writePage(QStringLiteral("one.tif"))));
    const QString corrupt = dir.write(QStringLiteral("corrupt.tif"), "not a tiff");
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(corrupt); }),
              QStringLiteral("cannot get tiff image information from ") + corrupt);
    EXPECT_FALSE(TzqImaging::IsMultiPageTIFF(corrupt));
    EXPECT_EQ(
        TzqImaging::GetPageCount(dir.write(QStringLiteral("four.pdf"), test::textPdf({{}, {}, {}, {}}))), 4);
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(dir.write(QStringLiteral("bad.pdf"), "junk")); }),
              u"pdf cannot open file exception");
}

TEST_F(PagesTest, ReadsResolutionAndSizeOfImagesOnly)
{
    Image image = page->clone();
    image.setResolution(300, 299.6);
    const QString tiff = dir.file(QStringLiteral("res.tif"));
    ASSERT_EQ(image.saveAsTiff(tiff, imagingkit::TiffCompression::Lzw), 0);
    qint32 x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(TzqImaging::GetResolution2(tiff, x, y, w, h));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(w, page->width());
    EXPECT_EQ(h, page->height());
    EXPECT_TRUE(TzqImaging::GetResolution(writePage(QStringLiteral("p.png")), x, y));
    EXPECT_EQ(x, 150);

    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{}}));
    EXPECT_EQ(raised([&] { TzqImaging::GetResolution(pdf, x, y); }), u"unsupported file type (.pdf)");
    const QString missing = dir.file(QStringLiteral("missing.png"));
    EXPECT_EQ(raised([&] { TzqImaging::GetResolution(missing, x, y); }),
              QStringLiteral("file ") + missing + QStringLiteral(" not found"));
}

TEST_F(PagesTest, FullTextOfTextPdfsSplitsIntoWords)
{
    const QString pdf =
        dir.write(QStringLiteral("total.pdf"),
                  test::textPdf({{QStringLiteral("Total  12,50 EUR"), QStringLiteral("Date")}}));
    rtl::TStringList words;
    words.Add(QStringLiteral("kept"));
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, words));
    EXPECT_EQ(words.Text(), QStringLiteral("kept\r\nTotal\r\n12,50\r\nEUR\r\nDate\r\n"));

    QString text = QStringLiteral("before ");
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, text));
    EXPECT_TRUE(text.startsWith(u"before Total"));
    EXPECT_TRUE(text.contains(u"\r\nDate"));
}

TEST_F(PagesTest, FullTextReadsImagesAndScansByOcr)
{
    QString text;
    ASSERT_TRUE(TzqImaging::GetFullText(writePage(QStringLiteral("page.png")), text));
    EXPECT_TRUE(text.contains(u"supplier")) << text.toStdString();

    text.clear();
    ASSERT_TRUE(TzqImaging::GetFullText(writeTiff(QStringLiteral("pages.tif"), {0, 0}), text));
    EXPECT_EQ(text.count(u"warehouse"), 2) << text.toStdString();

    text.clear();
    const QString pdf = dir.write(QStringLiteral("scan.pdf"), test::scannedPdf({page}));
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, text));
    EXPECT_TRUE(text.contains(u"accounting")) << text.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, FullTextOfOtherKinds)
{
    rtl::TStringList words;
    EXPECT_FALSE(TzqImaging::GetFullText(dir.write(QStringLiteral("a.zip"), "PK"), words));
    // An office document the converter cannot read adds nothing.
    EXPECT_TRUE(
        TzqImaging::GetFullText(dir.write(QStringLiteral("a.docx"), "PK\x03\x04 not a document"), words));
    EXPECT_EQ(words.Count(), 0);
}

TEST_F(PagesTest, DensityOfAreasInTwips)
{
    Image image = page->clone();
    const TRect white{0, 0, 1440, 144}; // the top margin: an inch wide, a tenth high
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, white), 0.0);
    Image black = page->clone();
    ASSERT_EQ(black.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(black, white), 0.0);
    const double print = TzqImaging::GetRadiographicDensity(image, TRect{1440, 0, 8 * 1440, 4 * 1440});
    EXPECT_GT(print, 0.5);
    EXPECT_LT(print, 50.0);
    // An area reaching past the image counts only what lies on it.
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, TRect{-1440, -1440, 1440, 144}), 0.0);
    for (const TRect &empty : {TRect{100, 100, 100, 500}, TRect{100, 500, 900, 500},
                               TRect{500, 100, 100, 500}, TRect{100 * 1440, 0, 101 * 1440, 1440}})
        EXPECT_EQ(raised([&] { TzqImaging::GetRadiographicDensity(image, empty); }), u"no valid zone");
}

TEST_F(PagesTest, DensityOfAllBlackIsOneHundred)
{
    QImage black(200, 100, QImage::Format_RGB32);
    black.fill(Qt::black);
    const Image image = Image::fromQImage(black, false);
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, TRect{0, 0, 1440, 720}), 100.0);
}

TEST_F(PagesTest, FindsTheOrientationOfAPage)
{
    EXPECT_EQ(TzqImaging::GetImageOrientation(dir.file(QStringLiteral("missing.png"))), 0);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("up.png"))), 0);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("right.png"), 90)), 90);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("down.png"), 180)), 180);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("left.png"), 270)), 270);
}

TEST_F(PagesTest, AutoRotateRewritesOnlyTurnedImages)
{
    const QString upright = writePage(QStringLiteral("up.jpg"));
    const QByteArray before = test::contentOf(upright);
    EXPECT_TRUE(TzqImaging::AutoRotate(upright, true, true));
    EXPECT_EQ(test::contentOf(upright), before);

    for (const char16_t *name : {u"side.jpg", u"side.png"}) {
        const QString file = writePage(QString::fromUtf16(name), 90);
        EXPECT_TRUE(TzqImaging::AutoRotateImage(file, false)) << QString::fromUtf16(name).toStdString();
        Image turned;
        ASSERT_EQ(turned.loadFromFile(file), 0);
        EXPECT_EQ(turned.width(), page->width());
        EXPECT_EQ(TzqImaging::GetImageOrientation(file), 0);
    }
    EXPECT_FALSE(TzqImaging::AutoRotate(dir.file(QStringLiteral("missing.jpg")), true, false));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(PagesTest, AutoRotateTurnsEachTiffPage)
{
    const QString tiff = writeTiff(QStringLiteral("mixed.tif"), {0, 180, 0});
    ASSERT_TRUE(TzqImaging::AutoRotateImage(tiff, false));
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(tiff, pages), 0);
    ASSERT_EQ(pages.size(), 3u);
    imagingkit::OcrEngine ocr;
    int orientation = -1;
    ASSERT_EQ(ocr.orientation(pages[1], orientation), 0);
    EXPECT_EQ(orientation, 0);
    EXPECT_EQ(pages[1].bitDepth(), 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, AutoRotatePdfTurnsTextPagesByTheirRotation)
{
    const QString down = dir.write(QStringLiteral("down.pdf"), test::textPdf({test::sampleLines()}, true));
    ASSERT_TRUE(TzqImaging::AutoRotatePDF(down, false, false));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(down, false), 0);
    EXPECT_EQ(pdf.pageRotation(1), 180);
    int textRotation = -1;
    ASSERT_EQ(pdf.guessPageTextRotation(1, textRotation), 0);
    EXPECT_EQ(textRotation, 0);
    pdf.close();

    const QString up = dir.write(QStringLiteral("up.pdf"), test::textPdf({test::sampleLines()}));
    const QByteArray before = test::contentOf(up);
    EXPECT_TRUE(TzqImaging::AutoRotatePDF(up, true, false));
    EXPECT_EQ(test::contentOf(up), before);
    EXPECT_FALSE(TzqImaging::AutoRotatePDF(dir.write(QStringLiteral("a.tif"), "x"), true, false));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, AutoRotatePdfRebuildsScansFromTheirImages)
{
    Image down = page->clone();
    down.setResolution(150, 150);
    ASSERT_EQ(down.rotateClockwise(180), 0);
    const QString scan = dir.write(QStringLiteral("scan.pdf"), test::scannedPdf({page, &down}));
    ASSERT_TRUE(TzqImaging::AutoRotatePDF(scan, true, false));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(scan, false), 0);
    ASSERT_EQ(pdf.pageCount(), 2);
    imagingkit::Image second;
    ASSERT_EQ(pdf.extractPageImage(2, 1, second), 0);
    int orientation = -1;
    ASSERT_EQ(imagingkit::OcrEngine().orientation(second, orientation), 0);
    EXPECT_EQ(orientation, 0);
    imagingkit::PdfImageInfo info;
    ASSERT_EQ(pdf.pageImageInfo(2, 1, info), 0);
    EXPECT_NEAR(info.xres, 150, 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
} // namespace zq
