// The pictures of page rows and binding rows.
#include "main/zqListPainter.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using dovra::TzqThumbSize;

// Set as the open binding in context(), so a page carrying this id belongs to the open binding and
// one carrying kOther to another.
const TIdType kOpen(QStringLiteral("0123456789abcdef0123456789abcdef"));
const TIdType kOther(QStringLiteral("fedcba9876543210fedcba9876543210"));

TzqRowContext context()
{
    TzqRowContext c;
    c.Options.ShowBlobDetails = true;
    c.Options.HighlightBindingBlobs = true;
    c.OpenTackId = kOpen;
    TzqListPainter::MakeDefaultPictures(c);
    return c;
}

TEST(ListPainters, RecognitionBadgeShortensLongValues)
{
    // Fifteen characters still fit whole; a sixteenth cuts the text to its first twelve plus three
    // dots, which is fifteen again.
    EXPECT_EQ(
        TzqListPainter::RecognitionBadgeText(QStringLiteral("123456789012345"), TzqThumbSize::zqTS_Small),
        u"123456789012345");
    EXPECT_EQ(
        TzqListPainter::RecognitionBadgeText(QStringLiteral("1234567890123456"), TzqThumbSize::zqTS_Small),
        u"123456789012...");
    // At the ultra-small size even two characters give way to the dots.
    EXPECT_EQ(TzqListPainter::RecognitionBadgeText(QStringLiteral("42"), TzqThumbSize::zqTS_UltraSmall),
              u"...");
}

TEST(ListPainters, StripShowsFirstPagesEllipsisAndTheLastWhenTooMany)
{
    // 400 wide with cells of 80: (400 - 28) / 85 = 4 cells.
    struct Case
    {
        qint32 pages;
        // Each pair is a zero-based page index and the left x of its cell; cells start at 8 and
        // step by 85, the 80 of the cell plus a gap of 5.
        QList<std::pair<qint32, qint32>> cells;
        // Stays -1 while every page has a cell.
        qint32 ellipsis;
    };
    const Case cases[] = {
        {0, {}, -1},
        {1, {{0, 8}}, -1},
        {4, {{0, 8}, {1, 93}, {2, 178}, {3, 263}}, -1},
        {9, {{0, 8}, {1, 93}, {2, 178}, {8, 312}}, 292},
    };
    for (const Case &c : cases) {
        const TzqStripLayout strip = TzqListPainter::StripLayout(400, 80, c.pages);
        EXPECT_EQ(strip.Cells, c.cells) << c.pages;
        EXPECT_EQ(strip.EllipsisX, c.ellipsis) << c.pages;
    }
    // Narrower than one cell: still one.
    EXPECT_EQ(TzqListPainter::StripLayout(60, 80, 3).Cells.size(), 1);
}

TEST(ListPainters, PageRowWashesStripesAndBadges)
{
    const TzqRowContext c = context();
    const QSize size(400, 124);
    dovra::TzqBlob page;
    page.Active = true;
    page.Name = QStringLiteral("invoice.png");
    page.Extension = QStringLiteral(".png");
    const QColor white(Qt::white);

    const QImage plain = TzqListPainter::DrawBlobItem(page, size, 0, false, false, c);
    // A point near the bottom right corner, where an unselected, unfocused row shows bare
    // background; the washes below are compared at the same point.
    EXPECT_EQ(plain.pixelColor(390, 120), white);
    const QImage focused = TzqListPainter::DrawBlobItem(page, size, 0, false, true, c);
    const QImage selected = TzqListPainter::DrawBlobItem(page, size, 0, true, false, c);
    // Lower lightness means a stronger wash: focus is darker than selection, and selection is
    // still darker than white.
    EXPECT_LT(focused.pixelColor(390, 120).lightness(), selected.pixelColor(390, 120).lightness());
    EXPECT_LT(selected.pixelColor(390, 120).lightness(), 255);
    // Outside a binding the left stripe carries the wash twice.
    EXPECT_LT(focused.pixelColor(6, 120).lightness(), focused.pixelColor(390, 120).lightness());

    page.Tacked = true;
    page.TackId = kOpen;
    const QImage ofOpen = TzqListPainter::DrawBlobItem(page, size, 0, false, false, c);
    EXPECT_EQ(ofOpen.pixelColor(1, 60), QColor(0x3F, 0x6D, 0xBA));
    page.TackId = kOther;
    const QImage ofOther = TzqListPainter::DrawBlobItem(page, size, 0, false, false, c);
    EXPECT_EQ(ofOther.pixelColor(1, 60), QColor(0x45, 0x45, 0x45));
    // The page-number badge (outlined at its top) shows only for pages of the open binding.
    const qint32 badgeTop = 3; // round(0.02 * 124) + 1
    const qint32 badgeMiddle = badgeTop + 17 / 2 + 1;
    // The badge's top edge is sampled at x = 3 + 8 + 1 = 12, y = 3.
    EXPECT_NE(ofOpen.pixelColor(badgeMiddle, badgeTop), ofOther.pixelColor(badgeMiddle, badgeTop));
}

TEST(ListPainters, BindingRowBandFollowsTheOpenBinding)
{
    const TzqRowContext c = context();
    dovra::TzqTack tack;
    tack.Active = true;
    tack.Subject = QStringLiteral("INV-26000");
    tack.BlobCount = 2;
    QList<dovra::TzqBlob> pages(2);
    // The same binding and context serve both rows, so the flags alone make one open, unlike page
    // rows, which are matched by TackId.
    const QImage open = TzqListPainter::DrawTackItem(tack, pages, QSize(400, 204), true, true, false, c);
    const QImage other = TzqListPainter::DrawTackItem(tack, pages, QSize(400, 204), false, false, false, c);
    EXPECT_EQ(open.pixelColor(2, 100), QColor(0x3F, 0x6D, 0xBA));
    EXPECT_EQ(other.pixelColor(2, 100), QColor(0x45, 0x45, 0x45));
    EXPECT_EQ(open.pixelColor(300, 5), QColor(0x3F, 0x6D, 0xBA)) << "the band";
    // A note adds the orange circle on the right.
    const QImage noted = TzqListPainter::DrawTackItem(tack, pages, QSize(400, 204), true, true, true, c);
    // Only the last flag differs from the open row, so a changed pixel here comes from the note.
    EXPECT_NE(noted.pixelColor(400 - 30, 60), open.pixelColor(400 - 30, 60));
}

} // namespace
} // namespace zq
