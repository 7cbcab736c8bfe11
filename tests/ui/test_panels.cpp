/*
 * Sets up small UI widgets and helpers, drives them through their public fields and calls, and
 * compares sizes, positions, grabbed pixels and scroll values with numbers worked out by hand.
 * Fields are set first and Calculate, show or grab follows, because each result reflects the state
 * at that moment. Colour numbers keep blue in the high byte and red in the low one, so 0x0000FF is
 * red and 16711680 is blue. Pointer input is simulated with sent events or direct Tick calls.
 */
#include "ui/QuvHintX.h"
#include "ui/Shader.h"
#include "ui/zqAutoScrollTimer.h"
#include "ui/zqColors.h"
#include "ui/zqImageList.h"
#include "ui/zqTileList.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

namespace zq {
namespace {

// A new QPixmap has undefined content, so the fill is what makes later pixel checks repeatable.
QPixmap filled(int w, int h, Qt::GlobalColor color)
{
    QPixmap pm(w, h);
    pm.fill(color);
    return pm;
}

// Calculate works out both size and position from the fields as they stand, so it is called again
// after each change. Expected heights use the panel's own line heights, since these depend on the
// font.
TEST(HintPanel, SizeFollowsCaptionPictureAndWrappedRows)
{
    QWidget parent;
    parent.resize(800, 600);
    TQuvHintX hint(&parent);
    const qint32 CLH = hint.CaptionLineHeight();
    const qint32 LH = hint.LineHeight();
    // With line heights of zero the equations below would hold whatever number of rows was
    // counted.
    ASSERT_GT(CLH, 0);
    ASSERT_GT(LH, 0);

    hint.HintCaption = QStringLiteral("Invoice number");
    hint.Image = filled(120, 40, Qt::red);
    hint.SetHintRows({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    hint.Calculate(QPoint(10, 10));
    EXPECT_EQ(hint.height(), CLH + 200 + 60 + 3 * LH + 20);
    // The panel sits 10 to the right of the pointer and 20 below it.
    EXPECT_EQ(hint.pos(), QPoint(20, 30)) << "beside the pointer";

    const QString longWord(200, u'W');
    hint.SetHintRows({longWord});
    hint.Image = QPixmap();
    hint.HintCaption.clear();
    hint.Calculate(QPoint(10, 10));
    EXPECT_EQ(hint.WrappedRows(), QStringList{longWord}) << "one word wider than the panel stays one line";
    EXPECT_EQ(hint.height(), 20 + LH + 20);

    // How many lines thirty words need depends on the font, so the test asks only for more than
    // one. Joining the lines with spaces must give the text back, which shows that no word is
    // lost, split or repeated at a break.
    QStringList words;
    for (int i = 0; i < 30; ++i)
        words << QStringLiteral("word%1").arg(i);
    hint.SetHintRows({words.join(u' ')});
    hint.Calculate(QPoint(10, 10));
    const qsizetype lines = hint.WrappedRows().size();
    EXPECT_GT(lines, 1);
    EXPECT_EQ(hint.WrappedRows().join(u' '), words.join(u' '));
    EXPECT_EQ(hint.height(), 20 + qint32(lines) * LH + 20);

    // To the right of the pointer the 300 wide panel would reach 790 + 10 + 300 = 1100, past the
    // parent's 800, so it flips: x = 790 - 300 - 10 = 480. The same distances of 10 and 20 hold on
    // the other side.
    hint.Calculate(QPoint(790, 590));
    EXPECT_EQ(hint.pos(), QPoint(790 - 300 - 10, 590 - hint.height() - 20))
        << "near the corner: above and left";
}

TEST(HintPanel, PaintsBackgroundPictureAndFrameAndHidesOnMouseEnter)
{
    QWidget parent;
    parent.resize(800, 600);
    TQuvHintX hint(&parent);
    hint.Image = filled(260, 100, Qt::red); // scaled to 260 x 100 in a 260 x 200 area
    hint.FrameWidth = 2;
    hint.FrameColor = 0x00FF00;
    hint.Calculate(QPoint(10, 10));
    parent.show();
    hint.show();
    // The samples run from the edge inwards: x = 1 is inside the 2 pixel frame, x = 5 is past it
    // but still left of the picture, and x = 150 is the middle of the panel. A picture 100 high,
    // centred in 200, leaves 50 free rows above it.
    const QImage shot = hint.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 50), QColor(Qt::green)) << "frame";
    EXPECT_EQ(shot.pixelColor(5, 50), ToQColor(13828095)) << "background";
    EXPECT_EQ(shot.pixelColor(150, 30), ToQColor(14455139)) << "picture area above the centred picture";
    EXPECT_EQ(shot.pixelColor(150, 120), QColor(Qt::red));

    // The event is sent straight to the widget and handled before sendEvent returns, so the next
    // line can check the result.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&hint, &enter);
    EXPECT_FALSE(hint.isVisible());
}

TEST(GradientPanel, BandsMirrorAndStyles)
{
    TShader shader;
    // With 256 rows, blue falls by about one level a row from 255, which is why the last row must
    // be under 5.
    shader.resize(100, 256);
    shader.show();
    QImage shot = shader.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 0), ToQColor(16711680)) << "from colour at the top";
    EXPECT_LT(shot.pixelColor(50, 255).blue(), 5) << "towards black at the bottom";

    // The mirror colours split the height into two gradients, rows 0 to 127 and 128 to 255. Each
    // crosses its range in 128 rows, about two levels a row, hence the wider limit of 10.
    shader.SetFromColorMirror(0x0000FF);
    shader.SetToColorMirror(0x00FF00);
    shot = shader.grab().toImage();
    EXPECT_LT(shot.pixelColor(50, 127).blue(), 10) << "first half ends near its to colour";
    EXPECT_EQ(shot.pixelColor(50, 128), QColor(Qt::red)) << "second half starts with the mirror colour";

    // Setting the mirror's start colour to clNone brings back a single gradient; with the mirror
    // on, column 99 would belong to the second half.
    shader.SetDirection(true);
    shader.SetFromColorMirror(clNone);
    shot = shader.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 100), ToQColor(16711680)) << "left to right";
    EXPECT_LT(shot.pixelColor(99, 100).blue(), 10);

    // The order of the styles matters: Luna overwrites the colours, tsCustom keeps what Luna set,
    // and the last style clears the mirror.
    shader.SetComponentStyle(tsOffice2007Luna);
    EXPECT_EQ(shader.FromColor(), 16445929);
    EXPECT_EQ(shader.ToColorMirror(), 16773863);
    shader.SetComponentStyle(tsCustom);
    EXPECT_EQ(shader.FromColorMirror(), 15587527) << "custom keeps the colours";
    shader.SetComponentStyle(tsOffice2016Black);
    EXPECT_EQ(shader.FromColorMirror(), clNone);
    EXPECT_EQ(TShader::Version(), u"1.4.2.0") << "17039872 = 0x01040200";

    shader.SetFromColor(clNone);
    shader.SetCaption(QStringLiteral("caption"));
    shot = shader.grab().toImage();
    EXPECT_NE(shot.pixelColor(0, 100), ToQColor(16711680)) << "no colour: only the caption";
}

TEST(TileVisualizer, PicturesFitTheirAreaBelowTheText)
{
    TzqTileList list;
    list.resize(400, 400);
    TzqImageList images(32, 32);
    images.Add(filled(32, 32, Qt::blue));
    list.Images = &images;
    TzqTileListImageVisualizer visualizer;
    const QRect tile(0, 0, 100, 100);
    const QRect inner(2, 2, 96, 96); // the area is (12, 40) 86 x 48

    // Pictures are centred in the area: 20 x 20 starts at x = 12 + (86 - 20) / 2 = 45 and y = 40 +
    // (48 - 20) / 2 = 54. Stretched with proportions kept, the shorter side of 48 sets the size,
    // so x = 12 + (86 - 48) / 2 = 31.
    const struct
    {
        const char *name;
        QPixmap image;
        // -1 selects nothing from the image list; 0 selects its 32 x 32 picture, which is then
        // used instead of the tile's own.
        qint32 index;
        bool keep, stretch;
        QRect expected;
    } cases[] = {
        {"smaller keeps its size", filled(20, 20, Qt::red), -1, true, false, QRect(45, 54, 20, 20)},
        {"stretched keeps proportions", filled(20, 20, Qt::red), -1, true, true, QRect(31, 40, 48, 48)},
        {"without proportions fills", filled(20, 20, Qt::red), -1, false, false, QRect(12, 40, 86, 48)},
        {"image list wins", filled(20, 20, Qt::red), 0, true, false, QRect(39, 48, 32, 32)},
        {"no picture", QPixmap(), -1, true, false, QRect()},
    };
    for (const auto &c : cases) {
        TzqTile t;
        t.Content.Image = c.image;
        t.Content.ImageIndex = c.index;
        t.Content.KeepAspectRatio = c.keep;
        t.Content.ImageStretch = c.stretch;
        QImage canvas(100, 100, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        EXPECT_EQ(visualizer.DrawImage(p, list, t, inner, tile), c.expected) << c.name;
    }

    TzqTile plus;
    plus.Content.Text = QStringLiteral("<font size=25>+</font>");
    plus.Content.Image = filled(20, 20, Qt::red);
    list.Tiles = {plus};
    list.Visualizer = &visualizer;
    list.show();
    const QImage shot = list.grab().toImage();
    // This point lies inside the first case's rectangle, x 45 to 64 and y 54 to 73.
    EXPECT_EQ(shot.pixelColor(62, 71), QColor(Qt::red));
    // Four tiles of 100 fit in a row, so index 5 is the second row, second column. Places 0 to 15
    // fill the list and 16 has none. The rectangle belongs to the place: this list holds one tile.
    EXPECT_EQ(list.TileRect(5), QRect(100, 100, 100, 100));
    EXPECT_TRUE(list.TileRect(16).isEmpty());
}

// A tile's check box: a click on it toggles the mark and opens nothing; a click elsewhere on the
// tile is the tile's click; a tile without a box has no box rectangle.
TEST(TileList, CheckBoxesMarkWithoutOpening)
{
    TzqTileList list;
    list.resize(400, 400);
    TzqTile marked;
    marked.CheckBox = true;
    marked.Tag = 7;
    list.Tiles = {marked, TzqTile()};
    QList<qint32> clicked;
    list.OnTileClick = [&clicked](qint32 Index) { clicked << Index; };
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QRect box = list.CheckBoxRect(0);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(list.TileRect(0).contains(box));
    EXPECT_GT(box.left(), list.TileRect(0).center().x()) << "bottom right";
    EXPECT_GT(box.top(), list.TileRect(0).center().y());
    EXPECT_TRUE(list.CheckBoxRect(1).isEmpty());

    QTest::mouseClick(&list, Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(list.Tiles[0].Checked);
    QTest::mouseClick(&list, Qt::LeftButton, {}, box.center());
    EXPECT_FALSE(list.Tiles[0].Checked) << "a second click takes the mark away";
    EXPECT_TRUE(clicked.isEmpty());
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.TileRect(0).center());
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.TileRect(1).center());
    EXPECT_EQ(clicked, (QList<qint32>{0, 1}));
    EXPECT_FALSE(list.Tiles[0].Checked);
}

TEST(AutoScrollTimer, ScrollsNearTheEdgesFasterAndEndsWithTheDrag)
{
    QListWidget list;
    list.resize(200, 60);
    for (int i = 0; i < 200; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.show();
    list.scrollToBottom();
    QScrollBar *bar = list.verticalScrollBar();
    const int bottom = bar->value();
    ASSERT_GT(bottom, 10);

    bool dragging = true;
    QPoint local(10, 5);
    // The timer deletes itself when the drag ends, so a QPointer is used, which then turns null
    // instead of dangling.
    QPointer<TzqAutoScrollTimer> timer = new TzqAutoScrollTimer(&list);
    // Both callbacks capture the locals by reference, so changing dragging or local steers the
    // next Tick.
    timer->DragInProgress = [&dragging] { return dragging; };
    timer->PointerPos = [&list, &local] { return list.mapToGlobal(local); };
    timer->stop(); // ticks are driven by the test
    EXPECT_EQ(timer->interval(), 250);

    QList<int> intervals;
    for (int i = 0; i < 10; ++i) {
        timer->Tick();
        intervals << timer->interval();
    }
    EXPECT_EQ(bar->value(), bottom - 10 * bar->singleStep());
    // Each fifth scroll in a row cuts the interval to three quarters: 250 * 0.75 = 187.5 becomes
    // 188, and 188 * 0.75 = 141.
    EXPECT_EQ(intervals, (QList<int>{250, 250, 250, 250, 188, 188, 188, 188, 188, 141}));

    local = QPoint(10, 30);
    timer->Tick();
    EXPECT_EQ(timer->interval(), 250) << "the middle resets the pace";
    EXPECT_EQ(timer->ScrollCount(), 0);

    local = QPoint(10, 58);
    timer->Tick();
    EXPECT_EQ(bar->value(), bottom - 9 * bar->singleStep()) << "near the bottom it scrolls down";
    local = QPoint(-5, 5);
    timer->Tick();
    EXPECT_EQ(bar->value(), bottom - 9 * bar->singleStep()) << "left of the list nothing happens";

    dragging = false;
    timer->Tick();
    // The deletion is only posted and no event loop runs here, so it has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
}

} // namespace
} // namespace zq
