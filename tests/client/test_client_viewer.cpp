// The kit's viewer and thumbnail strip as the main window drives them.

#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"
#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace zq {
namespace {

using namespace imagingkit;

// A rectangle in document pixels. Equality compares the four numbers, and the stream operator lets
// GoogleTest print a failed comparison as left,top widthxheight.
struct Area
{
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Area &, const Area &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Area &a)
    {
        return out << a.left << "," << a.top << " " << a.width << "x" << a.height;
    }
};

// The viewer fills the four numbers through references. They start at zero, so a call that writes
// nothing also reads as an empty area.
Area displayed(const TGdPNetViewer &viewer)
{
    Area a;
    viewer.GetDisplayedArea(a.left, a.top, a.width, a.height);
    return a;
}

Area selection(const TGdPNetViewer &viewer)
{
    Area a;
    viewer.GetRectCoordinatesOnDocument(a.left, a.top, a.width, a.height);
    return a;
}

// A 400 x 300 page at 200 dpi in the image table.
int page(TGdPNetImaging &kit)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt keeps resolution in whole dots per metre: 200 / 0.0254 rounds to 7874, which reads back
    // as 199.9996 dpi. Tests of the resolution therefore need a small tolerance.
    image.setDotsPerMeterX(qRound(200 / 0.0254));
    image.setDotsPerMeterY(qRound(200 / 0.0254));
    return kit.CreateGdPictureImageFromDIB(image);
}

// Each test starts with a new viewer of exactly 200 x 200 pixels showing the 400 x 300 page, and
// the numbers expected below all follow from these sizes.
class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scroll bars and a frame would take space from the viewport, and every expected zoom and
        // area would shift with it.
        viewer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewer.setFrameShape(QFrame::NoFrame);
        viewer.resize(200, 200);
        viewer.show();
        ASSERT_EQ(viewer.viewport()->size(), QSize(200, 200));
        id = page(kit);
        // The viewer gets only the id of the image, so the page must stay in the image table until
        // the test is over; TearDown releases it.
        ASSERT_EQ(viewer.DisplayFromGdPictureImage(id), Status::Ok);
    }
    void TearDown() override { (void)kit.ReleaseGdPictureImage(id); }

    TGdPNetImaging kit;
    TGdPNetViewer viewer;
    int id = 0;
};

TEST_F(ViewerTest, ZoomModesAndAreasInDocumentPixels)
{
    // The tighter side decides: 200 / 400 is 0.5 and 200 / 300 is about 0.67, so the width limits
    // the zoom.
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 0.5); // the whole page by default
    EXPECT_EQ(displayed(viewer), (Area{0, 0, 400, 300}));
    EXPECT_NEAR(viewer.HorizontalResolution(), 200, 0.01);
    viewer.SetZoomMode(TGdPNetViewer::ZoomMode100);
    EXPECT_EQ(displayed(viewer), (Area{0, 0, 200, 200}));
    viewer.SetZoomMode(TGdPNetViewer::ZoomModeWidthViewer);
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 0.5);
    // The area asked for is 50 x 100, so the zoom is the smaller of 200 / 50 and 200 / 100, which
    // is 2. The view then holds 100 x 100 document pixels around the area's middle (125, 100),
    // hence left 75 and top 50.
    viewer.ZoomArea(100, 50, 50, 100);
    EXPECT_EQ(viewer.ZoomMode(), TGdPNetViewer::ZoomModeCustom);
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 2);
    EXPECT_EQ(displayed(viewer), (Area{75, 50, 100, 100}));
    // One step divides or multiplies the zoom by 1.25: 2 becomes 1.6, and the step back gives 2
    // again.
    viewer.ZoomOUT();
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 1.6);
    viewer.ZoomIN();
    EXPECT_DOUBLE_EQ(viewer.Zoom(), 2);
    // One quarter turn swaps the sides, so the fitted page reads as 300 x 400. A value such as 5
    // is refused with a status.
    EXPECT_EQ(viewer.Rotate(1), Status::Ok);
    viewer.SetZoomMode(TGdPNetViewer::ZoomModeFitToViewer);
    EXPECT_EQ(displayed(viewer), (Area{0, 0, 300, 400}));
    EXPECT_EQ(viewer.Rotate(5), Status::InvalidParameter);
    viewer.CloseDocument();
    EXPECT_EQ(displayed(viewer), Area{});
    // An id that is not in the image table is reported as a status, not raised.
    EXPECT_EQ(viewer.DisplayFromGdPictureImage(id + 1000), Status::InvalidParameter);
}

TEST_F(ViewerTest, TheOperatorDrawsTheSelectionAndTheMouseIsFollowed)
{
    // At 100 % from the top left corner a view pixel is a document pixel, so the mouse positions
    // below can be compared directly with the selection.
    viewer.SetZoomMode(TGdPNetViewer::ZoomMode100);
    viewer.SetMouseMode(TGdPNetViewer::MouseModeAreaSelection);
    QList<Qt::MouseButton> downs;
    bool drawingSeen = false;
    viewer.OnMouseDown = [&](Qt::MouseButton button, Qt::KeyboardModifiers) { downs << button; };
    // Drawing is true only between press and release, so it has to be sampled from inside the move
    // handler; the flag remembers that it was seen once.
    viewer.OnMouseMove = [&] { drawingSeen = drawingSeen || viewer.IsRectDrawing(); };
    QWidget *surface = viewer.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    // Built by hand to state that the left button is held during the move. Qt reports no button as
    // the cause of a move; the held one goes in the buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 90), surface->mapToGlobal(QPointF(60, 90)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(60, 90));
    EXPECT_TRUE(drawingSeen);
    EXPECT_FALSE(viewer.IsRectDrawing());
    // The drag runs from (10, 20) to (60, 90), which makes a selection 50 wide and 70 high.
    EXPECT_EQ(selection(viewer), (Area{10, 20, 50, 70}));
    EXPECT_DOUBLE_EQ(viewer.GetMouseLeftInDocument(), 60);
    EXPECT_EQ(downs, QList<Qt::MouseButton>{Qt::LeftButton});
    viewer.SetRectCoordinatesOnDocument(5, 6, 7, 8);
    EXPECT_EQ(selection(viewer), (Area{5, 6, 7, 8}));
    viewer.ClearRect();
    EXPECT_EQ(selection(viewer), Area{});

    // Moving the page does not draw; keys reach the window's handler.
    viewer.SetMouseMode(TGdPNetViewer::MouseModePan);
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(60, 90));
    EXPECT_EQ(selection(viewer), Area{});
    int key = 0;
    // Three outcomes can be told apart: 0 if the handler never ran, -1 if it ran without the
    // Control key, and the key code if both arrived.
    viewer.OnKeyDown = [&](int k, Qt::KeyboardModifiers m) { key = m & Qt::ControlModifier ? k : -1; };
    QTest::keyPress(&viewer, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(key, int(Qt::Key_Right));
}

// Where the page sits: a new page larger than the view shows the part its position names, a page
// smaller than the view sits where its alignment says; the wheel zooms around the mouse or around
// the middle of the view; the viewer's own menu comes only while it is on.
TEST_F(ViewerTest, PagePlacesWheelZoomAndTheViewersOwnMenu)
{
    viewer.SetZoomMode(TGdPNetViewer::ZoomMode100);
    EXPECT_EQ(displayed(viewer), (Area{0, 0, 200, 200})) << "by default from the top left corner";
    viewer.SetDocumentPosition(TGdPNetViewer::DocumentCentred);
    viewer.SetDocumentPosition(42); // no place: kept
    EXPECT_EQ(viewer.DocumentPosition(), TGdPNetViewer::DocumentCentred);
    // The position takes effect when a page is displayed, so the page is shown again after each
    // change. Centred, the 400 x 300 page starts at (400 - 200) / 2 = 100 and (300 - 200) / 2 =
    // 50.
    ASSERT_EQ(viewer.DisplayFromGdPictureImage(id), Status::Ok);
    EXPECT_EQ(displayed(viewer), (Area{100, 50, 200, 200}));
    viewer.SetDocumentPosition(TGdPNetViewer::DocumentBottomRight);
    ASSERT_EQ(viewer.DisplayFromGdPictureImage(id), Status::Ok);
    EXPECT_EQ(displayed(viewer), (Area{200, 100, 200, 200}));

    // The whole page (200 x 150 on the screen) in a view of 200 x 200: 50 pixels to spare below
    // or above it, or half of them on either side.
    QWidget *surface = viewer.viewport();
    // Finds the page's top edge on the screen from the mouse position. With the mouse at height 50
    // in the view, its document position times the zoom is its distance below that edge; centred,
    // this is 50 - 50 * 0.5 = 25.
    auto pageTopAt = [&](int Place) {
        viewer.SetDocumentAlignment(Place);
        viewer.SetZoomMode(TGdPNetViewer::ZoomModeFitToViewer);
        QMouseEvent move(QEvent::MouseMove, QPointF(0, 50), surface->mapToGlobal(QPointF(0, 50)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &move);
        return 50 - viewer.GetMouseTopInDocument() * viewer.Zoom();
    };
    EXPECT_DOUBLE_EQ(pageTopAt(TGdPNetViewer::DocumentCentred), 25);
    EXPECT_DOUBLE_EQ(pageTopAt(TGdPNetViewer::DocumentTopLeft), 0);
    EXPECT_DOUBLE_EQ(pageTopAt(TGdPNetViewer::DocumentBottom), 50);

    // A wheel turn up zooms in: around the mouse near the top left corner, or around the middle.
    auto wheelAt = [&](bool AtMouse) {
        viewer.SetZoomMode(TGdPNetViewer::ZoomMode100);
        viewer.SetMouseWheelMode(TGdPNetViewer::MouseWheelModeZoom);
        viewer.SetZoomCenterAtMousePosition(AtMouse);
        // Puts the view at (100, 50) with zoom 1, so both wheel turns start from the same place.
        viewer.ZoomArea(100, 50, 200, 200);
        // An angle delta of 120 is one notch of a common wheel. It takes the zoom from 1 to 1.25,
        // and the view then covers 200 / 1.25 = 160 document pixels a side.
        QWheelEvent wheel(QPointF(20, 20), surface->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(surface, &wheel);
        return displayed(viewer);
    };
    // The mouse at (20, 20) is over document point (120, 70). After the turn it is 20 / 1.25 = 16
    // document pixels from the view's edges, which gives 104 and 54.
    EXPECT_EQ(wheelAt(true), (Area{104, 54, 160, 160})) << "the point under the mouse stays";
    // The middle stays at (200, 150), and half of 160 is 80, which gives 120 and 70.
    EXPECT_EQ(wheelAt(false), (Area{120, 70, 160, 160})) << "the middle of the view stays";

    auto menuOnRightClick = [&] {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 30),
                                surface->mapToGlobal(QPoint(30, 30)));
        QCoreApplication::sendEvent(surface, &click);
        // The menu has to be still open when sendEvent returns, or it would not be found here. It
        // is closed again so that the next call cannot mistake it for a new one.
        QWidget *popup = QApplication::activePopupWidget();
        const bool shown = popup != nullptr;
        if (popup)
            popup->close();
        return shown;
    };
    EXPECT_TRUE(viewer.EnableMenu());
    EXPECT_TRUE(menuOnRightClick());
    viewer.SetEnableMenu(false);
    EXPECT_FALSE(menuOnRightClick());
}

TEST(ThumbnailStripTest, ItemsComeFromFilesAndGoByPosition)
{
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("scan.png"));
    QImage(40, 60, QImage::Format_RGB32).save(file);
    TGdPNetThumbnailEx strip;
    strip.SetItemsSize(30, 30);
    strip.SetItemsSpacing(4);
    for (int n = 1; n <= 3; ++n) {
        // Each item goes in at the front, so the strip ends up as Scan 3, Scan 2, Scan 1.
        ASSERT_TRUE(strip.InsertItemFromFile(0, file));
        strip.SetItemText(0, QStringLiteral("Scan %1").arg(n));
    }
    // A file that cannot be loaded adds no item, and the count stays at 3.
    EXPECT_FALSE(strip.InsertItemFromFile(0, dir.file(QStringLiteral("none.png"))));
    ASSERT_EQ(strip.ItemCount(), 3);
    EXPECT_EQ(strip.item(0)->text(), QStringLiteral("Scan 3"));
    // Removes Scan 1 at the end; the items before it keep their positions.
    strip.RemoveItem(strip.ItemCount() - 1);
    EXPECT_EQ(strip.item(1)->text(), QStringLiteral("Scan 2"));
    strip.EnsureVisibleItem(1);
    strip.ClearAllItems();
    EXPECT_EQ(strip.ItemCount(), 0);
}

} // namespace
} // namespace zq
