// Thumbnails, OMR marks, page clean-up and colour removal, checked by their effect on
// generated pages.
#include "imaging/zqImaging.h"

#include "ImagingFixtures.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <gtest/gtest.h>

#include <functional>

namespace zq {
namespace {

using imagingkit::Image;
using test::raised;

constexpr double Dpi = 300;
// Twips of a pixel count at 300 dpi (exact for multiples of 5).
constexpr qint32 twipsOf(int pixels)
{
    // Multiplying first keeps the fraction: 75 pixels give 108000 / 300 = 360, whereas 1440 / 300
    // on its own would be cut to 4 and give 300.
    return pixels * 1440 / 300;
}

// A white page of w x h pixels at 300 dpi with whatever Draw paints on it in black.
Image drawnPage(int w, int h, const std::function<void(QPainter &)> &Draw, bool bilevel = true,
                double skew = 0)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(Dpi / 0.0254));
    image.setDotsPerMeterY(qRound(Dpi / 0.0254));
    {
        // The painter has to end before the image is converted, hence the block. For a skewed page
        // the origin moves to the centre, is turned and moves back, so Draw goes on using the
        // coordinates of the straight page.
        QPainter painter(&image);
        if (skew != 0) {
            painter.translate(w / 2.0, h / 2.0);
            painter.rotate(skew);
            painter.translate(-w / 2.0, -h / 2.0);
        }
        // Without a pen drawRect covers exactly width times height pixels; an outline would add to
        // that, and the tests count pixels.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        Draw(painter);
    }
    return Image::fromQImage(image, bilevel);
}

Image solidPage(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return Image::fromQImage(image, false);
}

// Black pixels of an area of a page file's first page.
int blackIn(const QString &file, QRect area)
{
    Image image;
    QByteArray rgb;
    // A file that cannot be read gives -1, which passes neither a comparison with 0 nor one with a
    // minimum.
    if (image.loadFromFile(file) != 0 ||
        image.pixelBytesRgb(area.left(), area.top(), area.width(), area.height(), rgb) != 0)
        return -1;
    int black = 0;
    // Three bytes make a pixel. It counts as black when its channels add up to less than 384, an
    // average below 128.
    for (qsizetype i = 0; i + 2 < rgb.size(); i += 3)
        black += quint8(rgb[i]) + quint8(rgb[i + 1]) + quint8(rgb[i + 2]) < 3 * 128;
    return black;
}

// Each channel may be off by up to 15, which leaves room for JPEG losses. The greys compared with
// it lie at least 70 apart, so one cannot pass for another.
bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 16 && std::abs(qGreen(a) - b.green()) < 16 &&
           std::abs(qBlue(a) - b.blue()) < 16;
}

class CleanupTest : public ::testing::Test
{
protected:
    // Writes one file with a page per image, each with the compression chosen for its bit depth.
    // EXPECT is used because the ASSERT macros work only in functions that return void. The writer
    // is closed before the path is handed out, so the tests read a finished file.
    QString writeTiff(const QString &name, const std::vector<const Image *> &pages)
    {
        imagingkit::TiffWriter writer;
        const QString path = dir.file(name);
        EXPECT_EQ(writer.open(path), 0);
        for (const Image *page : pages)
            EXPECT_EQ(writer.addPage(*page, TzqImaging::GetTiffCompressionFromBitDepth(page->bitDepth()), 90),
                      0);
        EXPECT_EQ(writer.close(), 0);
        return path;
    }

    // Each test gets a fixture object of its own and with it its own folder. The tests that list
    // the folder count on finding just the files they made.
    test::TempDir dir;
};

// ---- Thumbnails ----

TEST_F(CleanupTest, ThumbnailKeepsTheAspectRatioAndChecksItsTarget)
{
    const Image page = solidPage(2480, 3508, Qt::gray);
    const QString source = dir.file(QStringLiteral("page.png"));
    ASSERT_EQ(page.saveAsPng(source), 0);
    const QString target = dir.file(QStringLiteral("sub/thumb.jpg"));
    ASSERT_TRUE(TzqImaging::CreateThumbnail(source, target, 200, 80));
    // The width is given and the height follows from the page: 3508 * 200 / 2480 = 282.9, rounded
    // to 283.
    EXPECT_EQ(QImage(target).size(), QSize(200, 283));

    const QString gif = dir.file(QStringLiteral("thumb.gif"));
    // A file type that is not supported raises, for the target as for the source, whereas a source
    // that does not exist only gives false.
    EXPECT_EQ(raised([&] { TzqImaging::CreateThumbnail(source, gif, 200, 80); }),
              QStringLiteral("unsupported destination file type (") + gif + QStringLiteral(")"));
    EXPECT_FALSE(QFile::exists(gif));
    EXPECT_FALSE(TzqImaging::CreateThumbnail(dir.file(QStringLiteral("none.png")), target, 200, 80));
    const QString zip = dir.write(QStringLiteral("a.zip"), "PK");
    EXPECT_EQ(raised([&] { TzqImaging::CreateThumbnail(zip, target, 200, 80); }),
              QStringLiteral("unsupported source file type (") + zip + QStringLiteral(")"));
}

TEST_F(CleanupTest, DoubleThumbnailWritesMediumAndSmallUnderTheId)
{
    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{QStringLiteral("Page one")}}));
    // 300 is the width of the medium picture (M) and 100 that of the small one (S); the id becomes
    // the start of both file names.
    ASSERT_TRUE(TzqImaging::CreateDoubleThumbnail(pdf, dir.file(QStringLiteral("thumbs")),
                                                  QStringLiteral("4711"), 300, 100, 85));
    EXPECT_EQ(QImage(dir.file(QStringLiteral("thumbs/4711M.jpg"))).width(), 300);
    EXPECT_EQ(QImage(dir.file(QStringLiteral("thumbs/4711S.jpg"))).width(), 100);
}

TEST_F(CleanupTest, ThumbnailsPerPageAreNumberedAndLimited)
{
    QList<QStringList> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append({QStringLiteral("Page %1").arg(i)});
    const QString pdf = dir.write(QStringLiteral("twelve.pdf"), test::textPdf(twelve));
    const Image page = solidPage(60, 80, Qt::white);
    const QString tiff = writeTiff(QStringLiteral("three.tif"), {&page, &page, &page});
    struct Case
    {
        QString source;
        int count;
        int expected;
    };
    // A count of 0 means all pages. With a limit, pages reports the thumbnails made, here 5, and
    // not the 12 pages of the document.
    for (const Case &c : {Case{pdf, 5, 5}, Case{pdf, 0, 12}, Case{tiff, 0, 3}}) {
        rtl::TStringList files;
        qint32 pages = -1;
        ASSERT_TRUE(TzqImaging::CreateThumbnails(c.source, 50, c.count, files, pages));
        EXPECT_EQ(pages, c.expected);
        ASSERT_EQ(files.Count(), c.expected);
        EXPECT_TRUE(files.Strings(0).endsWith(u"_00001~~~.jpg")) << files.Strings(0).toStdString();
        for (int i = 0; i < files.Count(); ++i) {
            EXPECT_EQ(QImage(files.Strings(i)).width(), 50);
            // The call takes no target folder, so its files need not lie in dir and are removed
            // one by one.
            QFile::remove(files.Strings(i));
        }
    }
    rtl::TStringList kept;
    // A failed call has to leave the caller's entries in the list alone, yet still set the page
    // count, here from -1 to 0.
    kept.Add(QStringLiteral("mine"));
    qint32 pages = -1;
    EXPECT_FALSE(TzqImaging::CreateThumbnails(dir.file(QStringLiteral("none.pdf")), 50, 0, kept, pages));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(kept.Count(), 1);
}

TEST_F(CleanupTest, MultipageThumbnailTilesUpToFourPagesOnGrey)
{
    // Shades of grey: JPEG keeps their edges sharp, unlike those of colours.
    const QColor shades[] = {QColor(0, 0, 0), QColor(70, 70, 70), QColor(140, 140, 140)};
    const Image first = solidPage(100, 100, shades[0]), second = solidPage(100, 100, shades[1]),
                third = solidPage(100, 100, shades[2]);
    const QColor grey(0xEF, 0xEF, 0xEF);
    const QString three = writeTiff(QStringLiteral("three.tif"), {&first, &second, &third});
    const QString target = dir.file(QStringLiteral("grid.jpg"));
    ASSERT_TRUE(TzqImaging::CreateMultipageThumbnail(three, target, 300));
    QImage grid(target);
    ASSERT_EQ(grid.size(), QSize(300, 300));
    // The 300-pixel square splits into four cells of 150, filled row by row, so the samples sit in
    // the cell centres at 75 and 225. The fourth cell has no page and shows the background, as do
    // the rim and the gap at x = 150.
    EXPECT_TRUE(near(grid.pixel(75, 75), shades[0]));
    EXPECT_TRUE(near(grid.pixel(225, 75), shades[1]));
    EXPECT_TRUE(near(grid.pixel(75, 225), shades[2]));
    for (QPoint at : {QPoint(225, 225), QPoint(0, 75), QPoint(75, 0), QPoint(150, 75), QPoint(299, 75)})
        EXPECT_TRUE(near(grid.pixel(at), grey))
            << at.x() << "," << at.y() << " " << std::hex << grid.pixel(at);

    const QString one = writeTiff(QStringLiteral("one.tif"), {&first});
    ASSERT_TRUE(TzqImaging::CreateMultipageThumbnail(one, target, 300));
    grid = QImage(target);
    // A single page takes the whole square instead of one cell: in the grid of four this point
    // belongs to the last cell, not the first.
    EXPECT_TRUE(near(grid.pixel(298, 298), shades[0]));
    EXPECT_TRUE(near(grid.pixel(0, 0), grey));

    EXPECT_EQ(raised([&] { TzqImaging::CreateMultipageThumbnail(three, target, 3); }),
              QStringLiteral("invalid thumbnail bitmap size"));
}

// ---- OMR marks ----

// A form at 300 dpi: lines of print, then boxes and ovals of 0.25 x 0.25 inch, every other one
// filled in.
struct Form
{
    // Box i starts at x = 300 + 150 * i, and the ovals stand 300 pixels lower, at y = 1200. The
    // last box ends at 1425, well inside the page width of 1800.
    static constexpr int Left = 300, Top = 900, Step = 150, Size = 75;
    static Image page(double skew)
    {
        return drawnPage(
            1800, 2400,
            [](QPainter &p) {
                // The bars are 80 to 99 pixels wide at a step of 110, so at least 11 white pixels
                // part the words. They are drawn before the pen is set, because they must have no
                // outline.
                for (int line = 0; line < 12; ++line)
                    for (int word = 0; word < 14; ++word)
                        p.drawRect(150 + word * 110, 150 + line * 50, 80 + (word * 7 + line) % 20, 22);
                for (int i = 0; i < 8; ++i) {
                    const QRect box(Left + i * Step, Top, Size, Size);
                    p.setPen(QPen(Qt::black, 4));
                    p.setBrush(i % 2 ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
                    // Drawing 4 pixels further in leaves room for the half of the 4-pixel pen that
                    // falls outside the rectangle, so the mark stays within its zone of 75 pixels.
                    p.drawRect(box.adjusted(4, 4, -4, -4));
                    p.drawEllipse(box.translated(0, 300).adjusted(4, 4, -4, -4));
                }
            },
            true, skew);
    }
    static TzqOMRZones zones(int page = 1)
    {
        TzqOMRZones zones;
        for (int i = 0; i < 8; ++i)
            for (int oval = 0; oval < 2; ++oval) {
                TzqOMRZone z;
                // Even ids are boxes and odd ones ovals. Dividing an id by 2 gives the column
                // back, from which the reading test tells what is filled in.
                z.Id = i * 2 + oval;
                const int x = Left + i * Step, y = Top + oval * 300;
                // The first box, from 300 to 375 pixels, becomes 1440 to 1800 twips. These are
                // places on the straight form, and skewed pages are read with them too.
                z.Zone = TRect{twipsOf(x), twipsOf(y), twipsOf(x + Size), twipsOf(y + Size)};
                z.Page = page;
                z.OMRType = oval ? zqOMR_Oval : zqOMR_Rectangle;
                zones.append(z);
            }
        return zones;
    }
};

TEST_F(CleanupTest, OmrReadsFilledAndEmptyBoxesAndOvals)
{
    // Turning the page by 2 degrees about its centre (900, 1200) moves the first box, 600 pixels
    // to the left of it, up by about 600 * 0.035 = 21 pixels. That is more than a quarter of its
    // size, so the reader has to allow for the skew to fit zones to marks.
    const Image straight = Form::page(0), skewed = Form::page(2);
    const QString tiff = writeTiff(QStringLiteral("form.tif"), {&straight});
    const QString skewedTiff = writeTiff(QStringLiteral("skewed.tif"), {&skewed});
    const QString pdf = dir.write(QStringLiteral("form.pdf"), test::scannedPdf({&skewed}));
    for (const QString &source : {tiff, skewedTiff, pdf}) {
        const TzqOMRResults results = TzqImaging::ReadOMR(source, Form::zones());
        ASSERT_EQ(results.size(), 16);
        for (const TzqOMRResult &r : results) {
            // Ids 2 and 3 belong to column 1, the first one filled in; ids 0 and 1 belong to
            // column 0, which is empty.
            const bool filled = (r.Id / 2) % 2 == 1;
            EXPECT_EQ(r.Value, filled) << QFileInfo(source).fileName().toStdString() << " zone " << r.Id;
            EXPECT_GE(r.Confidence, 50) << QFileInfo(source).fileName().toStdString() << " zone " << r.Id;
            EXPECT_LE(r.Confidence, 100);
        }
    }
}

TEST_F(CleanupTest, OmrZonesOnMissingPagesGiveTheirDefault)
{
    const Image straight = Form::page(0);
    const QString tiff = writeTiff(QStringLiteral("two.tif"), {&straight, &straight});
    // These are ids 0 and 1, asked for on page 3 of a file with two pages. Both marks are empty on
    // the form, so the true value of the first can only be its Default. A default counts with full
    // confidence, and the result keeps the page asked for.
    TzqOMRZones zones = Form::zones(3).mid(0, 2);
    zones[0].Default = true;
    const TzqOMRResults results = TzqImaging::ReadOMR(tiff, zones);
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].Value);
    EXPECT_FALSE(results[1].Value);
    EXPECT_EQ(results[0].Confidence, 100);
    EXPECT_EQ(results[1].Page, 3);
    EXPECT_TRUE(TzqImaging::ReadOMR(tiff, {}).isEmpty());

    // A single picture has one page: zones of any page are read from it.
    const QString png = dir.file(QStringLiteral("form.png"));
    ASSERT_EQ(straight.saveAsPng(png), 0);
    TzqOMRZones both = Form::zones().mid(2, 1) + Form::zones(2).mid(2, 1);
    const TzqOMRResults read = TzqImaging::ReadOMR(png, both);
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read[0].Value && read[1].Value);

    const QString zip = dir.write(QStringLiteral("form.zip"), "PK");
    EXPECT_EQ(raised([&] { TzqImaging::ReadOMR(zip, zones); }),
              QStringLiteral("invalid file type (") + zip + QStringLiteral(")"));
    EXPECT_EQ(raised([&] { TzqImaging::ReadOMR(dir.file(QStringLiteral("form.docx")), zones); }),
              QStringLiteral("office conversion exception"));
}

TEST_F(CleanupTest, PrepareMarkerWritesABoldBilevelTiffAt200Dpi)
{
    const Image mark = drawnPage(
        300, 300, [](QPainter &p) { p.drawRect(100, 100, 100, 20); }, false);
    const QString source = dir.file(QStringLiteral("mark.png"));
    ASSERT_EQ(mark.saveAsPng(source), 0);
    const QString target = dir.file(QStringLiteral("mark.tif"));
    ASSERT_TRUE(TzqImaging::PrepareMarker(source, target));
    Image written;
    ASSERT_EQ(written.loadFromFile(target), 0);
    EXPECT_EQ(written.bitDepth(), 1);
    // 300 pixels at 300 dpi are one inch, and so 200 pixels at 200 dpi.
    EXPECT_EQ(written.width(), 200);
    EXPECT_DOUBLE_EQ(written.horizontalResolution(), 200);
    // The 20-pixel bar, 13 pixels at 200 dpi, grew by three pixels on each side.
    EXPECT_GE(blackIn(target, QRect(66, 50, 1, 40)), 18);
}

// ---- Page clean-up ----

struct StepCase
{
    const char *name;
    std::function<void(QPainter &)> draw;
    std::function<void(bool *)> flags;
    QRect gone; // must be white afterwards
    QRect kept; // must stay mostly black
};

TEST_F(CleanupTest, EachCleanupStepHasItsEffect)
{
    // The order is that of the flags in the OptimizeImage call below, and Count gives the length
    // of the array. Being enumerators, the names can be used inside the lambdas without a capture.
    enum { Deskew, Lines, Holes, Borders, Speckles, Negative, Count };
    const auto text = [](QPainter &p) { p.drawRect(800, 800, 200, 40); };
    const StepCase cases[] = {
        {"lines",
         [&](QPainter &p) {
             text(p);
             p.drawRect(100, 400, 1400, 3);
             p.drawRect(400, 1200, 3, 900);
         },
         [](bool *f) { f[Lines] = true; }, QRect(100, 400, 1400, 3), QRect(800, 800, 200, 40)},
        {"speckles",
         [&](QPainter &p) {
             text(p);
             for (int i = 0; i < 50; ++i)
                 p.drawRect(100 + i * 20, 300, 1, 1);
         },
         [](bool *f) { f[Speckles] = true; }, QRect(100, 300, 1000, 2), QRect(800, 800, 200, 40)},
        {"holes",
         [&](QPainter &p) {
             text(p);
             // The two holes near the left edge must go while a circle of the same size in the
             // middle of the page stays, so size and shape alone must not decide.
             p.drawEllipse(60, 600, 70, 70);
             p.drawEllipse(60, 1600, 70, 70);
             p.drawEllipse(800, 1200, 70, 70);
         },
         [](bool *f) { f[Holes] = true; }, QRect(60, 600, 70, 1070), QRect(800, 1200, 70, 70)},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Image page = drawnPage(1700, 2200, c.draw);
        const QString source = dir.file(QStringLiteral("page.tif"));
        ASSERT_EQ(page.saveAsTiff(source, imagingkit::TiffCompression::CcittG4), 0);
        bool f[Count] = {};
        c.flags(f);
        const QString target = dir.file(QStringLiteral("clean.tif"));
        ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, false, false, f[Deskew], f[Lines], f[Holes],
                                              f[Borders], f[Speckles], f[Negative], false, false, false, 0,
                                              zqBM_Default));
        EXPECT_EQ(blackIn(target, c.gone), 0);
        // Half the area is the limit because a circle fills only about 78 percent of its square:
        // some 3848 of 4900 pixels for the one that stays, against a limit of 2450.
        EXPECT_GT(blackIn(target, c.kept), c.kept.width() * c.kept.height() / 2);
    }
}

TEST_F(CleanupTest, NegativePagesAndBlackBordersAreCorrected)
{
    const Image negative = drawnPage(1000, 1000, [](QPainter &p) {
        // The page is black but for a white bar. Once inverted, the bar is the only black left,
        // and its 8000 pixels must be exact.
        p.drawRect(0, 0, 1000, 1000);
        p.setBrush(Qt::white);
        p.drawRect(400, 400, 200, 40);
    });
    const QString source = writeTiff(QStringLiteral("negative.tif"), {&negative});
    const QString target = dir.file(QStringLiteral("positive.tif"));
    ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, false, false, false, false, false, false, false,
                                          true, false, false, false, 0, zqBM_Default));
    EXPECT_EQ(blackIn(target, QRect(0, 0, 300, 300)), 0);
    EXPECT_EQ(blackIn(target, QRect(400, 400, 200, 40)), 200 * 40);

    const Image framed = drawnPage(1000, 1200, [](QPainter &p) {
        // The borders are 40 and 50 pixels high above and below, 30 and 20 wide at the sides, so
        // 1000 - 50 = 950 by 1200 - 90 = 1110 pixels remain.
        p.drawRect(0, 0, 1000, 40);
        p.drawRect(0, 1150, 1000, 50);
        p.drawRect(0, 0, 30, 1200);
        p.drawRect(980, 0, 20, 1200);
        p.drawRect(400, 400, 200, 40);
    });
    const QString scan = writeTiff(QStringLiteral("framed.tif"), {&framed});
    ASSERT_TRUE(TzqImaging::OptimizeImage(scan, target, false, false, false, false, false, true, false, false,
                                          false, false, false, 0, zqBM_Default));
    Image cropped;
    ASSERT_EQ(cropped.loadFromFile(target), 0);
    EXPECT_EQ(cropped.width(), 950);
    EXPECT_EQ(cropped.height(), 1110);
}

TEST_F(CleanupTest, LowResolutionPagesAreRaisedBeforeTheyAreCropped)
{
    const Image page = solidPage(1700, 2200, Qt::white);
    Image lowRes = page.clone();
    lowRes.setResolution(200, 200);
    const QString source = dir.file(QStringLiteral("low.png"));
    ASSERT_EQ(lowRes.saveAsPng(source), 0);
    const QString target = dir.file(QStringLiteral("crop.tif"));
    // The zone from 1440 to 2880 twips is one inch square. Cut from the page as it is, it would
    // have 200 pixels a side; raised first to the 300 dpi passed last, it has 300.
    ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, TRect{1440, 1440, 2880, 2880}, false, false, false,
                                          false, false, false, false, false, true, false, false, 0,
                                          zqBM_Default, 300));
    Image written;
    ASSERT_EQ(written.loadFromFile(target), 0);
    EXPECT_EQ(written.width(), 300);
    EXPECT_EQ(written.height(), 300);
    EXPECT_EQ(written.bitDepth(), 1);
}

TEST_F(CleanupTest, PagesKeepACompressionOfTheirOwnAndPagesAfterTheLimitStay)
{
    const Image colour = solidPage(200, 300, QColor(200, 30, 30));
    const QString source =
        writeTiff(QStringLiteral("scan.tif"), {&colour, &colour, &colour, &colour, &colour});
    // Source and target are the same file, so the result has to replace it and leave nothing else
    // in the folder. The limit of 2 turns the first two pages into 1-bit ones; the other three
    // must still be written, with their 24 bits.
    ASSERT_TRUE(TzqImaging::OptimizeImage(source, source, false, false, false, false, false, false, false,
                                          false, true, false, false, 2, zqBM_Default));
    EXPECT_EQ(test::entriesOf(dir.path()), QStringList{QStringLiteral("scan.tif")});
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(source, pages), 0);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].bitDepth(), 1);
    EXPECT_EQ(pages[1].bitDepth(), 1);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(pages[i].bitDepth(), 24) << i;

    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{QStringLiteral("x")}}));
    EXPECT_FALSE(TzqImaging::OptimizeImage(pdf, pdf, false, false, false, false, false, false, false, false,
                                           true, false, false, 0, zqBM_Default));
    EXPECT_FALSE(TzqImaging::OptimizeImage(dir.file(QStringLiteral("none.tif")), source, false, false, false,
                                           false, false, false, false, false, true, false, false, 0,
                                           zqBM_Default));
}

// A JBIG2 file is cleaned page by page and stays a JBIG2 file with all its pages.
TEST_F(CleanupTest, Jbig2FilesAreCleanedInPlaceWithAllTheirPages)
{
    const Image page = solidPage(120, 80, QColor(0, 0, 0));
    const QString source = dir.file(QStringLiteral("scan.jb2"));
    {
        imagingkit::Jbig2Writer writer;
        ASSERT_EQ(writer.open(source), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(writer.addPage(page), 0);
        ASSERT_EQ(writer.close(), 0);
    }
    ASSERT_TRUE(TzqImaging::OptimizeImage(source, source, false, false, false, false, false, false, false,
                                          true, false, false, false, 0, zqBM_Default));
    EXPECT_EQ(test::entriesOf(dir.path()), QStringList{QStringLiteral("scan.jb2")});
    EXPECT_TRUE(test::contentOf(source).startsWith(QByteArray("\x97JB2\r\n\x1A\n", 8)));
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(source, pages), 0);
    ASSERT_EQ(pages.size(), 3u);
    for (const Image &cleaned : pages)
        EXPECT_FALSE(cleaned.isNegative()); // the black pages were turned to white ones
}

TEST_F(CleanupTest, RemoveColorWhitensOneColourOnly)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // This is not pure red: its channels are off by 5 and 10, so the match has to take in near
        // colours as well.
        p.fillRect(0, 0, 100, 100, QColor(250, 10, 10));
        p.fillRect(100, 0, 100, 100, Qt::blue);
    }
    const QString source = dir.file(QStringLiteral("form.png"));
    ASSERT_EQ(Image::fromQImage(image, false).saveAsPng(source), 0);
    const QString target = dir.file(QStringLiteral("clean.png"));
    ASSERT_TRUE(TzqImaging::RemoveColor(source, target, false, 255, 0, 0, 5));
    const QImage clean(target);
    EXPECT_EQ(clean.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(clean.pixel(150, 50), qRgb(0, 0, 255));

    const QString tif = dir.file(QStringLiteral("clean.tif"));
    EXPECT_EQ(raised([&] { TzqImaging::RemoveColor(source, tif, false, 255, 0, 0, 5); }),
              QStringLiteral("unsupported target file type (") + tif + QStringLiteral(")"));
    const Image bilevel = drawnPage(100, 100, [](QPainter &) {});
    const QString bw = writeTiff(QStringLiteral("bw.tif"), {&bilevel});
    // The target name that raises for the PNG source gives a plain false for this 1-bit TIFF, and
    // neither call may leave a file behind.
    EXPECT_FALSE(TzqImaging::RemoveColor(bw, tif, false, 255, 0, 0, 5));
    EXPECT_FALSE(QFile::exists(tif));
}

TEST_F(CleanupTest, PrepareForOcrWithoutCleanUpCopiesATiff)
{
    const Image page = drawnPage(300, 300, [](QPainter &p) { p.drawRect(10, 10, 50, 50); });
    const QString source = writeTiff(QStringLiteral("scan.tif"), {&page});
    const QString target = dir.file(QStringLiteral("ocr.tif"));
    // The zone of 720 twips, half an inch, and the 200 must have no effect here: the target has to
    // equal the source byte for byte, so nothing is cropped or written anew.
    ASSERT_TRUE(
        TzqImaging::PrepareForOCR(source, target, TRect{0, 0, 720, 720}, 0, 200, false, false, false));
    EXPECT_EQ(test::contentOf(target), test::contentOf(source));
}

// Any other file goes through the single-page conversion with its fixed settings: the same
// page written, or the same failure raised, as that conversion gives.
TEST_F(CleanupTest, PrepareForOcrWithoutCleanUpConvertsEveryOtherFile)
{
    const Image bilevel = drawnPage(300, 300, [](QPainter &p) { p.drawRect(10, 10, 50, 50); });
    const QString png = dir.file(QStringLiteral("page.png"));
    ASSERT_EQ(bilevel.saveAsPng(png), 0);
    const QString unnamed = dir.file(QStringLiteral("page.dat")); // an image under another name
    ASSERT_TRUE(QFile::copy(png, unnamed));
    const QString office = dir.write(QStringLiteral("letter.docx"), "not an image");
    for (const QString &source : {png, unnamed, office}) {
        SCOPED_TRACE(source.toStdString());
        const QString prepared = dir.file(QStringLiteral("prepared.tif"));
        const QString converted = dir.file(QStringLiteral("converted.tif"));
        bool preparedOk = false, convertedOk = false;
        const QString preparedError = raised([&] {
            // The zone, the 200 and the last two flags are passed here but not to Convert below.
            // As both results must agree, none of them may show in the output while the flag
            // before those two, the one for the clean-up, is off.
            preparedOk =
                TzqImaging::PrepareForOCR(source, prepared, TRect{0, 0, 720, 720}, 0, 200, false, true, true);
        });
        const QString convertedError = raised([&] {
            convertedOk = TzqImaging::Convert(source, converted, false, -1, 90, 300, false, false, -1, true,
                                              9, 0, -1, zqBM_Default);
        });
        EXPECT_EQ(preparedError, convertedError);
        EXPECT_EQ(preparedOk, convertedOk);
        EXPECT_EQ(test::contentOf(prepared), test::contentOf(converted));
        // Both files go after each round, so that a page left from one source cannot hide that the
        // next source wrote nothing.
        QFile::remove(prepared);
        QFile::remove(converted);
    }
}

TEST_F(CleanupTest, DilationFollowsOnlyPagesThatWereNotEdgeEnhanced)
{
    // A black square: dilation grows it by a pixel, so the pixel left of it turns black.
    const auto square = [](QPainter &p) { p.drawRect(400, 400, 100, 100); };
    struct Case
    {
        const char *name;
        bool bilevel;
        int grown;
    };
    for (const Case &c :
         {Case{"grey page: enhanced, not dilated", false, 0}, Case{"1-bit page: dilated", true, 1}}) {
        SCOPED_TRACE(c.name);
        const QString source = dir.file(QStringLiteral("page.png"));
        // Both pages show the same black square and differ only in bit depth, so it is the depth
        // and not the content that decides between enhancing and dilating.
        ASSERT_EQ(drawnPage(1000, 1000, square, c.bilevel).saveAsPng(source), 0);
        const QString target = dir.file(QStringLiteral("clean.tif"));
        ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, false, true, false, false, false, false, false,
                                              false, true, true, false, 0, zqBM_Default));
        // This point lies halfway down the left edge, away from the corners. The inside of the
        // square must be black in both cases, which rules out an empty page.
        EXPECT_EQ(blackIn(target, QRect(399, 450, 1, 1)), c.grown);
        EXPECT_EQ(blackIn(target, QRect(450, 450, 1, 1)), 1);
    }
}

TEST_F(CleanupTest, LinesStayInZonesOfOneLineOfText)
{
    // The line covers rows 30 to 32 over the whole width. Row 31 is sampled for 1000 pixels, so
    // the count is 1000 if the line stays and 0 if it goes. At 300 dpi the zones are 62.5 and 125
    // pixels high, and the line lies inside both.
    const Image page = drawnPage(1500, 1500, [](QPainter &p) { p.drawRect(0, 30, 1500, 3); });
    const QString source = writeTiff(QStringLiteral("page.tif"), {&page});
    const QString target = dir.file(QStringLiteral("zone.tif"));
    struct Case
    {
        TRect zone;
        int left;
    };
    // 300 twips high: too little to deskew or find lines in; 600 twips: lines go.
    for (const Case &c : {Case{TRect{0, 0, 7200, 300}, 1000}, Case{TRect{0, 0, 7200, 600}, 0}}) {
        ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, c.zone, false, false, false, true, false, false,
                                              false, false, false, false, false, 0, zqBM_Default, 0));
        EXPECT_EQ(blackIn(target, QRect(100, 31, 1000, 1)), c.left) << c.zone.Bottom;
    }
}

TEST_F(CleanupTest, UpsideDownPagesAreTurnedUpright)
{
    Image page = test::textPageImage(test::sampleLines(), 150);
    // The page is turned after it was rendered, so its lines stand on their heads. Orientation 0
    // at the end means that it is upright again.
    ASSERT_EQ(page.rotateClockwise(180), 0);
    const QString source = dir.file(QStringLiteral("down.png"));
    ASSERT_EQ(page.saveAsPng(source), 0);
    const QString target = dir.file(QStringLiteral("up.tif"));
    ASSERT_TRUE(TzqImaging::OptimizeImage(source, target, false, false, false, false, false, false, false,
                                          false, false, false, true, 0, zqBM_Default));
    EXPECT_EQ(TzqImaging::GetImageOrientation(target), 0);
}

TEST_F(CleanupTest, PrepareForOcrRendersPdfsAndLeavesNoIntermediate)
{
    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{QStringLiteral("Page one")}}));
    const QString target = dir.file(QStringLiteral("ocr.tif"));
    // The 150 passed in does not become the resolution of the result, which must come out at 300
    // dpi.
    ASSERT_TRUE(TzqImaging::PrepareForOCR(pdf, target, TRect{}, 0, 150, true, false, false));
    Image written;
    ASSERT_EQ(written.loadFromFile(target), 0);
    EXPECT_EQ(written.bitDepth(), 1);
    EXPECT_DOUBLE_EQ(written.horizontalResolution(), 300);
    // These two names and nothing else: whatever is made on the way from PDF to TIFF must be gone
    // from the folder.
    EXPECT_EQ(test::entriesOf(dir.path()),
              (QStringList{QStringLiteral("doc.pdf"), QStringLiteral("ocr.tif")}));
}

} // namespace
} // namespace zq
