// The page viewer: reading pages of pictures, PDFs and TIFFs, and the newest request winning.
#include "main/zqDocumentViewer.h"

#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "support/TempDir.h"

#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace zq {
namespace {

QImage sheet(QColor colour)
{
    QImage image(300, 400, QImage::Format_RGB32);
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

} // namespace
} // namespace zq
