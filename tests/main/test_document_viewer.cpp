// The page viewer: reading pages of pictures, PDFs and TIFFs, and the newest request winning.
#include "main/zqDocumentViewer.h"
#include "main/zqZoneHint.h"
#include "platform/imagingkit/KitImaging.h"

#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace zq {
namespace {

QImage sheet(QColor colour, QSize size = QSize(300, 400))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class DocumentViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_png = m_dir.file(QStringLiteral("page.png"));
        ASSERT_TRUE(sheet(Qt::red).save(m_png));
        m_pdf = m_dir.file(QStringLiteral("two.pdf"));
        {
            QPdfWriter pdf(m_pdf);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(72);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&pdf);
            p.fillRect(QRect(0, 0, 100, 100), Qt::blue);
            pdf.newPage();
            p.fillRect(QRect(0, 0, 100, 100), Qt::green);
        }
        m_tif = m_dir.file(QStringLiteral("three.tif"));
        imagingkit::TiffWriter tiff;
        ASSERT_EQ(tiff.open(m_tif), imagingkit::Status::Ok);
        for (QColor c : {QColor(Qt::black), QColor(Qt::gray), QColor(Qt::white)})
            ASSERT_EQ(tiff.addPage(imagingkit::Image::fromQImage(sheet(c), false),
                                   imagingkit::TiffCompression::Lzw, 90),
                      imagingkit::Status::Ok);
        ASSERT_EQ(tiff.close(), imagingkit::Status::Ok);
    }

    test::TempDir m_dir;
    QString m_png, m_pdf, m_tif;
};

TEST_F(DocumentViewerTest, ReadsPagesOfEveryKindOfFile)
{
    struct Case
    {
        QString file;
        qint32 page;
        qint32 pages;
        QColor corner;
    };
    const Case cases[] = {
        {m_png, 1, 1, Qt::red},
        {m_pdf, 1, 2, Qt::blue},
        {m_pdf, 2, 2, Qt::green},
        {m_tif, 2, 3, Qt::gray},
    };
    for (const Case &c : cases) {
        const TzqPageImage page = TzqDocumentViewer::LoadPage(c.file, c.page, 72);
        ASSERT_TRUE(page.Error.isEmpty()) << page.Error.toStdString();
        EXPECT_EQ(page.PageCount, c.pages) << c.file.toStdString();
        EXPECT_EQ(page.Image.pixelColor(5, 5).rgb(), c.corner.rgb())
            << c.file.toStdString() << " page " << c.page;
    }
    const TzqPageImage missing = TzqDocumentViewer::LoadPage(m_dir.file(QStringLiteral("gone.png")), 1);
    EXPECT_TRUE(missing.Error.startsWith(u"cache file ")) << missing.Error.toStdString();
    EXPECT_TRUE(missing.Image.isNull());
}

TEST_F(DocumentViewerTest, OnlyTheNewestRequestIsShown)
{
    TzqDocumentViewer viewer;
    viewer.resize(400, 500);
    QList<TzqPageImage> arrived;
    viewer.Loaded = [&arrived](const TzqPageImage &page) { arrived.append(page); };
    viewer.RequestPage(m_pdf, 2);
    viewer.RequestPage(m_png, 1);
    EXPECT_TRUE(viewer.Loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Loading(); }, 30000));
    QTest::qWait(50); // a late answer of the first request would arrive now
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].PageCount, 1) << "the picture, not the PDF";
    EXPECT_TRUE(viewer.HasDocument());
    EXPECT_EQ(viewer.PageImage().pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());

    // Closing drops an answer still on its way.
    viewer.RequestPage(m_tif, 1);
    viewer.CloseDocument();
    QTest::qWait(300);
    EXPECT_EQ(arrived.size(), 1);
    EXPECT_FALSE(viewer.HasDocument());
}

// A page that cannot be read leaves no other page on view, and asking for it again and again logs
// its failure once.
TEST_F(DocumentViewerTest, AnUnreadablePageShowsNoneAndIsLoggedOnce)
{
    const QString broken = m_dir.write(QStringLiteral("broken.tif"), QByteArray("II*\0garbage", 11));
    test::LogCapture log(QString{});
    TzqDocumentViewer viewer;
    viewer.resize(400, 500);
    QList<TzqPageImage> arrived;
    viewer.Loaded = [&arrived](const TzqPageImage &page) { arrived.append(page); };
    const auto request = [&](const QString &file) {
        viewer.RequestPage(file, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Loading(); }, 30000));
    };
    request(m_png);
    ASSERT_TRUE(viewer.HasDocument());
    for (int i = 0; i < 3; ++i) {
        request(broken);
        EXPECT_FALSE(arrived.last().Error.isEmpty());
        EXPECT_FALSE(viewer.HasDocument()) << "the picture before is gone";
        EXPECT_EQ(viewer.PageImageId(), 0);
        EXPECT_TRUE(viewer.ShownFileName().isEmpty());
    }
    EXPECT_EQ(log.all().count(u"page not shown"), 1) << log.all().toStdString();
    request(m_png);
    request(broken);
    EXPECT_EQ(log.all().count(u"page not shown"), 2) << "after a page was shown it is news again";
}

TEST_F(DocumentViewerTest, ZoomsToTheWholePageOrItsWidth)
{
    TzqDocumentViewer viewer;
    viewer.resize(600, 300);
    viewer.show();
    viewer.ShowPage(TzqDocumentViewer::LoadPage(m_png, 1));
    const QRectF whole = viewer.DisplayedArea();
    EXPECT_GE(whole.height(), 399) << "the whole page is in sight";
    viewer.SetZoomMode(TzqDocumentViewer::zmPageWidth);
    const QRectF width = viewer.DisplayedArea();
    EXPECT_GE(width.width(), 299);
    EXPECT_LT(width.height(), 390) << "a page taller than the view shows its top part";
    viewer.ZoomToArea(QRectF(10, 10, 50, 50));
    EXPECT_LT(viewer.DisplayedArea().width(), 200);
}

// Zones paint onto the shown page, translucent and without anti-aliasing, and the view stays where
// it was; the page in the kit's table is the painted one, the old one is released.
TEST_F(DocumentViewerTest, ZonesArePaintedOntoThePageInPlace)
{
    TzqDocumentViewer viewer;
    viewer.resize(300, 300);
    viewer.show();
    const QImage white = sheet(Qt::white, QSize(400, 600));
    viewer.ShowPage({white, 1, 100, 100, {}});
    viewer.ZoomToArea(QRectF(100, 100, 100, 100));
    const QRectF before = viewer.DisplayedArea();
    const int plain = viewer.PageImageId();
    ASSERT_NE(plain, 0);

    viewer.PaintZones({{QRect(100, 100, 50, 20), QColor(0, 30, 255, 30), 0},
                       {QRect(200, 300, 100, 60), QColor(255, 0, 0, 50), 15}});
    EXPECT_EQ(viewer.DisplayedArea(), before);
    ASSERT_NE(viewer.PageImageId(), plain);
    imagingkit::TGdPNetImaging kit;
    (void)kit.GetWidth(plain);
    EXPECT_NE(kit.GetStat(), imagingkit::Status::Ok) << "the unpainted page left the table";
    const QImage page = kit.GetHBitmapFromGdPictureImageI(viewer.PageImageId());
    EXPECT_DOUBLE_EQ(kit.GetHorizontalResolution(viewer.PageImageId()), 100);
    const QColor blue = page.pixelColor(120, 110);
    EXPECT_EQ(blue.blue(), 255);
    EXPECT_NEAR(blue.red(), 255 - 30, 2) << "a translucent fill, not an opaque one";
    EXPECT_EQ(page.pixelColor(99, 99).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(page.pixelColor(150, 100).rgb(), QColor(Qt::white).rgb()) << "the zone ends at its width";
    EXPECT_NEAR(page.pixelColor(250, 330).green(), 255 - 50, 2);
    EXPECT_EQ(page.pixelColor(200, 300).rgb(), QColor(Qt::white).rgb()) << "a rounded corner";
    // The zone hint draws from the viewer's picture: the same pixels as the page in the table.
    EXPECT_EQ(viewer.ShownPicture().convertToFormat(QImage::Format_RGB32),
              page.convertToFormat(QImage::Format_RGB32));

    // A new page starts without zones.
    viewer.ShowPage({white, 1, 100, 100, {}});
    EXPECT_EQ(kit.GetHBitmapFromGdPictureImageI(viewer.PageImageId()).pixelColor(120, 110).rgb(),
              QColor(Qt::white).rgb());
}

// A turned page stays turned when zones are painted later (the page in the kit's table is the
// turned one); zones of a file that was not turned are turned with the page, those of a turned file
// are already its own.
TEST_F(DocumentViewerTest, ZonesLandOnATurnedPage)
{
    TzqDocumentViewer viewer;
    viewer.resize(300, 300);
    viewer.show();
    const QImage white = sheet(Qt::white, QSize(400, 600));
    const QList<TzqDocumentViewer::Zone> zone{{QRect(0, 0, 40, 20), QColor(255, 0, 0), 0}};
    imagingkit::TGdPNetImaging kit;
    const auto red = [&](int X, int Y) {
        return kit.GetHBitmapFromGdPictureImageI(viewer.PageImageId()).pixelColor(X, Y) == QColor(255, 0, 0);
    };
    for (const bool fileTurned : {false, true}) {
        SCOPED_TRACE(fileTurned);
        viewer.ShowPage({white, 1, 100, 50, {}});
        viewer.Turn(1, fileTurned); // 90 degrees clockwise
        EXPECT_EQ(kit.GetWidth(viewer.PageImageId()), 600);
        EXPECT_DOUBLE_EQ(kit.GetHorizontalResolution(viewer.PageImageId()), 50);
        viewer.PaintZones(zone);
        EXPECT_EQ(kit.GetWidth(viewer.PageImageId()), 600) << "still turned";
        // The file's top left corner is now the top right one; a turned file's zone is its own.
        EXPECT_EQ(red(595, 5), !fileTurned);
        EXPECT_EQ(red(5, 5), fileTurned);
    }
    // Back by 270 degrees: the zones of the unturned file land where they were.
    viewer.ShowPage({white, 1, 100, 100, {}});
    viewer.Turn(1, false);
    viewer.Turn(3, false);
    viewer.PaintZones(zone);
    EXPECT_TRUE(red(35, 15));
}

TEST(ZoneGeometry, FieldZonesAndZoneZoomAreas)
{
    // A field zone of 2 x 1 inch at 1, 2 inches on an A4 page at 300 dpi, and back in twips.
    const QRect zone(300, 600, 600, 300);
    const TRelRect twips = zones::PixelsToTwips(zone, 300, 200);
    EXPECT_DOUBLE_EQ(twips.Left, 1440);
    EXPECT_DOUBLE_EQ(twips.Height, 2160) << "the vertical resolution for top and height";
    EXPECT_DOUBLE_EQ(twips.Bottom, 4320 + 2160);
    EXPECT_EQ(zones::TwipsToPixels(twips, 300, 200), zone);

    const QRect grown = zones::GrownZone(zone);
    EXPECT_EQ(grown, zone.adjusted(-60, -60, 60, 60)) << "a fifth of the shorter side";
    EXPECT_EQ(zones::GrownZone(QRect(0, 0, 3000, 2000)), QRect(-200, -200, 3400, 2400)) << "200 at most";

    struct Case
    {
        qint32 factor;
        int margin;
    };
    // The page is 2480 pixels wide: half of it is 4 whole inches.
    for (const Case c : {Case{100, 0}, Case{50, 600}, Case{10, 1080}})
        EXPECT_EQ(zones::ZoneZoomArea(grown, 2480, 300, c.factor),
                  grown.adjusted(-c.margin, -c.margin, c.margin, c.margin))
            << c.factor;

    EXPECT_EQ(zones::FieldOverlay(QRect(100, 200, 50, 20)), QRect(95, 198, 60, 24));
}

TEST(ZoneGeometry, ZonesUnderThePointAndInsideTheArea)
{
    const auto zone = [](qint32 page, int l, int t, int r, int b, const char *text) {
        TzqSCOZone z;
        z.Page = page;
        z.Rect = TRect{l, t, r, b};
        z.Text = QString::fromLatin1(text);
        return z;
    };
    const TzqSCOZones all = {zone(0, 10, 10, 50, 30, "Invoice"), zone(1, 10, 10, 50, 30, "Delivery"),
                             zone(0, 60, 10, 90, 30, "4711")};
    EXPECT_EQ(zones::ZoneAt(all, QPoint(20, 20), 0), 0);
    EXPECT_EQ(zones::ZoneAt(all, QPoint(20, 20), 1), 1) << "only the page's zones";
    EXPECT_EQ(zones::ZoneAt(all, QPoint(70, 20), -1), 2);
    EXPECT_EQ(zones::ZoneAt(all, QPoint(55, 20), 0), -1);
    QString text;
    EXPECT_EQ(zones::ZonesInside(all, QRect(0, 0, 100, 40), 0, text), 2);
    EXPECT_EQ(text, u"Invoice 4711 ");
    EXPECT_EQ(zones::ZonesInside(all, QRect(0, 0, 55, 40), -1, text), 2);
    EXPECT_EQ(text, u"Invoice Delivery ");
    EXPECT_EQ(zones::ZonesInside(all, QRect(15, 0, 100, 40), 0, text), 1) << "wholly inside only";
}

} // namespace
} // namespace zq
