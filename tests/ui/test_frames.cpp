/*
 * Tests the work frame and the file frame as whole widgets, mostly without a main window around
 * them. Reordering by drop is checked on bare lists; the frame tests then show a frame, send it
 * clicks and keys, and read back widget state, callbacks and grabbed pixels. Several tests go on
 * from the state that earlier steps left, such as a replaced list or an installed callback, so the
 * order of the steps matters. The last test applies translation entries held in memory to a frame
 * inside a window.
 */
#include "UiFixture.h"

#include "ui/FileFrameUnit.h"
#include "ui/Shader.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqImageList.h"
#include "ui/zqListView.h"
#include "ui/zqPanel.h"
#include "ui/zqTileList.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"

#include <QtCore/QStringListModel>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <gtest/gtest.h>

namespace zq {
namespace {

QStringList texts(std::initializer_list<const char16_t *> list)
{
    QStringList out;
    for (const char16_t *t : list)
        out << QString::fromUtf16(t);
    return out;
}

// Rows 2, 5 and 7 are dragged. Without them 1, 3, 4, 6 remain; dropped onto row 4, the three go in
// before it in their old order, which gives 1, 3, 2, 5, 7, 4, 6.
TEST(WorkFrame, DropReordersSelectedRowsBeforeTheTarget)
{
    const struct
    {
        const char *name;
        int target; // row number of the drop target, 0: below the last row
        bool fromItself;
        QStringList expected;
    } cases[] = {
        {"onto row 4", 4, true, texts({u"1", u"3", u"2", u"5", u"7", u"4", u"6"})},
        {"below the last row", 0, true, texts({u"1", u"3", u"4", u"6", u"2", u"5", u"7"})},
        {"onto a dragged row", 5, true, texts({u"1", u"2", u"3", u"4", u"5", u"6", u"7"})},
        {"from another list", 4, false, texts({u"1", u"2", u"3", u"4", u"5", u"6", u"7"})},
    };
    // Rows are numbered from 1 here, like their texts, and turned into model rows by subtracting
    // 1. The focus is set with NoUpdate so that the three selected rows stay selected.
    const auto sevenRows = [](TzqListView &list, int focusedRow) {
        list.OwnItems()->setStringList(texts({u"1", u"2", u"3", u"4", u"5", u"6", u"7"}));
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int row : {2, 5, 7})
            list.selectionModel()->select(list.model()->index(row - 1, 0), QItemSelectionModel::Select);
        list.selectionModel()->setCurrentIndex(list.model()->index(focusedRow - 1, 0),
                                               QItemSelectionModel::NoUpdate);
    };
    for (const auto &c : cases) {
        TzqListView list;
        QTreeWidget other;
        sevenRows(list, 5);
        // The second list merely serves as a foreign source of the drag. Subtracting 1 turns
        // target 0 into -1, which stands for a drop below the last row.
        TWorkFrame::ReorderByDrop(&list, c.fromItself ? static_cast<QObject *>(&list) : &other, c.target - 1);
        EXPECT_EQ(list.OwnItems()->stringList(), c.expected) << c.name;
        // Skipped for the two cases in which nothing moves: the drop onto dragged row 5 and the
        // drag from another list.
        if (c.fromItself && c.target != 5) {
            ASSERT_GE(list.CurrentRow(), 0) << c.name;
            // Looked up by text because the row number changes: in the first case row 5 moves from
            // model row 4 to model row 3.
            EXPECT_EQ(list.model()->index(list.CurrentRow(), 0).data().toString(), u"5")
                << c.name << ": the focused row keeps the focus";
            QStringList selected;
            for (int row = 0; row < list.RowCount(); ++row)
                if (list.RowSelected(row))
                    selected << list.model()->index(row, 0).data().toString();
            EXPECT_EQ(selected, texts({u"2", u"5", u"7"})) << c.name << ": the moved rows stay selected";
        }
    }
    // A focused row that stays where it is loses the focus.
    TzqListView list;
    // The focus is on row 3, which is not among the dragged rows. The target 3 below is already a
    // model row, so this is the same move as in the first case.
    sevenRows(list, 3);
    TWorkFrame::ReorderByDrop(&list, &list, 3);
    EXPECT_EQ(list.OwnItems()->stringList(), texts({u"1", u"3", u"2", u"5", u"7", u"4", u"6"}));
    EXPECT_EQ(list.CurrentRow(), -1);
}

TEST(WorkFrame, KeptHandlersSizeTheListsAndTrackDrags)
{
    TWorkFrame frame;
    frame.resize(1200, 700);
    frame.show();
    // The sizes checked below depend on a layout that has been carried out, so the window has to
    // be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(frame.property("zqFrame").toBool(), true);
    EXPECT_GT(frame.ScrollbarWidth, 0);

    // The single column leaves room for a vertical scroll bar and one more pixel, so no horizontal
    // scroll bar is needed when the list gets long.
    for (TzqListView *list : {frame.ReserveListView, frame.StackListView, frame.BindingsListView})
        EXPECT_EQ(list->columnWidth(0), list->width() - frame.ScrollbarWidth - 1)
            << list->objectName().toStdString();
    EXPECT_EQ(frame.GdViewer->geometry(), QRect(QPoint(0, 0), frame.ImagePanel->size()));
    EXPECT_EQ(frame.IndexPanel->width(), 250);
    EXPECT_EQ(frame.BlobPanel->width(), 250);
    EXPECT_FALSE(frame.IndexPanel->isEnabled());
    EXPECT_EQ(frame.StackListView->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(frame.ReserveListView->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(frame.TableStringGrid->isSortingEnabled());
    EXPECT_EQ(frame.AppTileList->Visualizer, frame.TileVisualizer.get());
    // Even with nothing added by an owner there is one tile, the one with the plus sign.
    ASSERT_EQ(frame.AppTileList->Tiles.size(), 1);
    EXPECT_EQ(frame.AppTileList->Tiles[0].Content.Text, u"<font size=25>+</font>");

    // The owner's viewer, strip and grid take the places of the frame's own, by name.
    auto *viewer = new QWidget;
    auto *strip = new QWidget;
    auto *grid = new QTableView;
    frame.SetViewer(viewer);
    frame.SetThumbnail(strip);
    frame.SetTableGrid(grid);
    EXPECT_EQ(frame.GdViewer, viewer);
    EXPECT_EQ(frame.TableStringGrid, grid);
    EXPECT_EQ(viewer->parentWidget(), frame.ImagePanel);
    EXPECT_EQ(viewer->geometry(), QRect(QPoint(0, 0), frame.ImagePanel->size()));
    // Not shown by the test itself: the new strip has to take over the hidden state of the one it
    // replaces.
    EXPECT_TRUE(strip->isHidden()) << "hidden as the frame's strip was";
    EXPECT_EQ(grid->parentWidget(), frame.TablePanel);
    // A list with exactly one match proves two things: the new widget took over the name, and the
    // old one is no longer in the frame under it. Lookups by name would otherwise still find the
    // old one.
    EXPECT_EQ(frame.findChildren<QWidget *>(QStringLiteral("GdViewer")), QList<QWidget *>{viewer});
    EXPECT_EQ(frame.findChildren<QWidget *>(QStringLiteral("GdThumbnail")), QList<QWidget *>{strip});
    EXPECT_EQ(frame.findChildren<QWidget *>(QStringLiteral("TableStringGrid")), QList<QWidget *>{grid});
    // The owner's list in the stack list's place: its panel, name, settings and the frame's handlers
    // (the drag checks below run on it).
    auto *stack = new TzqListView;
    // The frame's pointer is passed along to say which list is replaced, and it refers to the new
    // list afterwards.
    frame.SetListView(frame.StackListView, stack);
    EXPECT_EQ(frame.StackListView, stack);
    EXPECT_EQ(stack->parentWidget(), frame.StackPanel);
    EXPECT_EQ(frame.findChildren<TzqListView *>(QStringLiteral("StackListView")),
              QList<TzqListView *>{stack});
    EXPECT_EQ(stack->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(stack->dragEnabled());
    QCoreApplication::processEvents(); // the panel lays the list out
    EXPECT_EQ(stack->columnWidth(0), stack->width() - frame.ScrollbarWidth - 1);

    // The reserve list goes first, while the flag is still false; after the stack list's drag the
    // check could not tell who had set it.
    frame.ReserveListViewStartDrag();
    EXPECT_FALSE(frame.DragDropAction) << "the reserve list starts no drag action";
    frame.StackListViewStartDrag();
    EXPECT_TRUE(frame.DragDropAction);
    // Counted on the replacement list, which shows that the drag handling works on the list now in
    // place and not on the one from construction.
    EXPECT_EQ(frame.StackListView->findChildren<QTimer *>().size(), 1) << "an auto-scroll timer for the list";
    frame.ListViewEndDrag();
    EXPECT_FALSE(frame.DragDropAction);
    // A drop is welcome when the source and the target are the same list; a drag from the reserve
    // list over the stack list is turned down.
    EXPECT_TRUE(frame.ListViewDragOver(frame.StackListView, frame.StackListView));
    EXPECT_FALSE(frame.ListViewDragOver(frame.StackListView, frame.ReserveListView));

    const QImage shot = frame.grab().toImage();
    // The grabbed image covers the whole frame, so the point inside the gradient is converted to
    // the frame's coordinates.
    const QPoint gradient = frame.IndexGradient->mapTo(&frame, QPoint(2, 10));
    EXPECT_EQ(shot.pixelColor(gradient), QColor(229, 229, 229))
        << "the index gradient starts light on the left";
}

TEST(FileFrame, PagesTabsOptionsAndTheTree)
{
    TFileFrame frame;
    frame.resize(1000, 650);
    EXPECT_EQ(frame.PagerPages->currentWidget(), frame.AboutPolyPage);
    EXPECT_EQ(frame.PagerList->width(), 180);
    EXPECT_FALSE(frame.ScanProfilePageControl->isTabVisible(3)) << "TWAIN capabilities hidden";
    EXPECT_EQ(frame.ScanProfilePageControl->currentIndex(), 0);
    // One entry for each quality from 0 to 100. Entry 10 reads 90, as it does in a list that runs
    // down from 100.
    EXPECT_EQ(frame.JpegQualityComboBox->count(), 101);
    EXPECT_EQ(frame.JpegQualityComboBox->currentIndex(), 10);
    EXPECT_EQ(frame.JpegQualityComboBox->currentText(), u"90");
    // The scan-profile editor's controls sit on the page's tabs, its buttons below them.
    const struct
    {
        // Tab 3 is hidden, but its page still exists and must hold its controls.
        QWidget *control;
        int tab;
    } scanControls[] = {{frame.ProfileComboBox, 0},      {frame.JpegQualityComboBox, 0},
                        {frame.RotationComboBox, 1},     {frame.BrightnessTrackBar, 1},
                        {frame.DeviceConfigEdit, 2},     {frame.BlankWhitenessTrackBar2, 2},
                        {frame.TWAINCapsValListEdit, 3}, {frame.ConfigDeviceButton2, 3}};
    for (const auto &c : scanControls)
        EXPECT_TRUE(frame.ScanProfilePageControl->widget(c.tab)->isAncestorOf(c.control))
            << c.control->objectName().toStdString();
    // The casts give the list one element type; the loop needs no more than QWidget.
    for (QWidget *button :
         {static_cast<QWidget *>(frame.SaveProfileButton), static_cast<QWidget *>(frame.NewProfileButton),
          static_cast<QWidget *>(frame.DeleteProfileButton)})
        EXPECT_TRUE(frame.ScannerPolyPage->isAncestorOf(button) &&
                    !frame.ScanProfilePageControl->isAncestorOf(button))
            << button->objectName().toStdString();
    EXPECT_TRUE(frame.ProfileComboBox->isEditable());
    EXPECT_EQ(frame.RotationComboBox->count(), 4);

    // The entries without headings; their user role is the owner's.
    QStringList entries;
    // Headings are left out here but do take up rows in the list widget, so the row numbers used
    // further down are higher than the positions in this list.
    for (const QListWidgetItem *item : frame.PagerEntries()) {
        entries << item->text().trimmed();
        EXPECT_FALSE(item->data(Qt::UserRole).isValid());
    }
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Open"), QStringLiteral("Close application"),
                           QStringLiteral("Overview"), QStringLiteral("Scanner"), QStringLiteral("Client"),
                           QStringLiteral("About"), QStringLiteral("Exit")}));
    EXPECT_EQ(frame.OptionCheckBoxes.size(), 26);
    EXPECT_EQ(frame.BehaviourTabSheet->findChildren<QCheckBox *>().size(), 11);
    EXPECT_EQ(frame.MouseWheelModeComboBox->count(), 2) << "zoom and vertical scroll";
    EXPECT_EQ(frame.StatisticValListEditor->columnCount(), 2);
    EXPECT_EQ(frame.StatisticPageControl->widget(1)->findChild<QTableWidget *>(),
              frame.ServerInfoValListEditor);

    QStringList chosen;
    // Writes down the caption, with ":page" added when the entry has a page. Entries without one
    // are reported too, so that the owner can act on them.
    frame.OnPagerItemSelect = [&chosen](const QString &caption, QWidget *page) {
        chosen << caption + (page ? QStringLiteral(":page") : QString());
    };
    // Selecting from code switches the page but does not report a choice: "Open" is missing from
    // the recorded list below although the callback is already set.
    EXPECT_TRUE(frame.SelectPagerItem(QStringLiteral("Open")));
    EXPECT_EQ(frame.PagerPages->currentWidget(), frame.OpenApplicationPolyPage);
    // Exit has no page to switch to, so the call answers false.
    EXPECT_FALSE(frame.SelectPagerItem(QStringLiteral("Exit")));
    frame.show();
    // Row 2 is "Close application", row 9 is "Exit" and row 5 is the heading, whose click must
    // leave no trace in the recorded list.
    for (int row : {2, 9, 5}) // both closing entries (no page: the main window acts) and a heading
        QTest::mouseClick(frame.PagerList->viewport(), Qt::LeftButton, {},
                          frame.PagerList->visualItemRect(frame.PagerList->item(row)).center());
    QTest::mouseClick(frame.PagerList->viewport(), Qt::LeftButton, {},
                      frame.PagerList->visualItemRect(frame.PagerList->item(6)).center());
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("Close application"), QStringLiteral("Exit"),
                                   QStringLiteral("Scanner:page")}));
    EXPECT_EQ(frame.PagerPages->currentWidget(), frame.ScannerPolyPage);
    // Return and Space open an entry as a click does.
    chosen.clear();
    frame.PagerList->setFocus();
    // Moving the current row opens nothing by itself. If it did, the two moves would add entries
    // to the two that the keys produce.
    frame.PagerList->setCurrentRow(7);
    QTest::keyClick(frame.PagerList, Qt::Key_Return);
    frame.PagerList->setCurrentRow(4);
    QTest::keyClick(frame.PagerList, Qt::Key_Space);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("Client:page"), QStringLiteral("Overview:page")}));
    EXPECT_EQ(frame.PagerPages->currentWidget(), frame.StatisticPolyPage);

    // The two options exclude each other when one is switched on: clicking an unchecked box clears
    // the other. Switching one off does not switch the other on.
    const struct
    {
        bool autoBefore, oneBefore;
        bool clickAuto;
        bool autoAfter, oneAfter;
    } cases[] = {
        {false, true, true, true, false},
        {true, false, false, false, true},
        {true, true, true, false, true}, // unchecking one leaves the other
    };
    for (const auto &c : cases) {
        // Setting the boxes from code does not apply the exclusion. The third case relies on this,
        // since it starts with both of them checked.
        frame.OpenBindingsAutoCheckBox->setChecked(c.autoBefore);
        frame.ShowOnlyOneOpenBindingCheckBox->setChecked(c.oneBefore);
        // Clicks near the left edge, where the box is drawn, as the middle of a wide check box may
        // lie beside its text.
        QTest::mouseClick(c.clickAuto ? frame.OpenBindingsAutoCheckBox : frame.ShowOnlyOneOpenBindingCheckBox,
                          Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(frame.OpenBindingsAutoCheckBox->isChecked(), c.autoAfter);
        EXPECT_EQ(frame.ShowOnlyOneOpenBindingCheckBox->isChecked(), c.oneAfter);
    }

    // Three levels: group 0, queue 1, stack 2. The level decides the shade of a row, and the stack
    // node alone carries both ids.
    auto *group = new QTreeWidgetItem(frame.AppTreeView, {QStringLiteral("Invoices")});
    auto *queue = new QTreeWidgetItem(group, {QStringLiteral("Inbound")});
    auto *stack = new QTreeWidgetItem(queue, {QStringLiteral("Stack 17")});
    stack->setData(0, AppNodeQueueIdRole, QStringLiteral("0123456789abcdef0123456789abcdef"));
    stack->setData(0, AppNodeStackIdRole, QStringLiteral("S17"));
    queue->setData(0, AppNodeImageIndexRole, 5);
    frame.AppTreeView->expandAll();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // Kept for the second grab, because selecting the node does not move its row.
    const QRect stackRow = frame.AppTreeView->visualItemRect(stack);
    QImage shot = frame.AppTreeView->viewport()->grab().toImage();
    // Sampled two pixels from the right end, away from the text: 255 - 14 = 241 in each channel.
    // The group row, at level 0, stays plain white.
    EXPECT_EQ(shot.pixelColor(stackRow.right() - 2, stackRow.center().y()), QColor(241, 241, 241))
        << "a level-2 node on white darkened by 14";
    EXPECT_EQ(shot.pixelColor(frame.AppTreeView->visualItemRect(group).right() - 2,
                              frame.AppTreeView->visualItemRect(group).center().y()),
              QColor(255, 255, 255));

    QTest::mouseClick(frame.AppTreeView->viewport(), Qt::LeftButton, {}, stackRow.center());
    // The frame's QueueName receives the queue id stored on the node, not the caption "Inbound" of
    // the queue above it.
    EXPECT_EQ(frame.QueueName, u"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(frame.StackId, u"S17");
    shot = frame.AppTreeView->viewport()->grab().toImage();
    // The same pixel as before, now in the colour of a selected row, which replaces the level's
    // shade.
    EXPECT_EQ(shot.pixelColor(stackRow.right() - 2, stackRow.center().y()), QColor(63, 109, 186));
}

// The window is named MainForm, but the entries carry the frame's class name as their form. The
// translator starts at the window and has to switch to that name when it reaches the frame.
TEST(FileFrame, ControlsInAFrameAreTranslatedUnderTheFramesClassName)
{
    QWidget window;
    window.setObjectName(QStringLiteral("MainForm"));
    auto *frame = new TFileFrame(&window);
    // The file is not needed: the entries are put straight into the translation's items.
    zqTranslation::TzqTranslation t(QStringLiteral("/nowhere/zqlanguage.xml"));
    test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("TFILEFRAME"),
                                           QStringLiteral("TCHECKBOX"),
                                           QStringLiteral("OPENBINDINGSAUTOCHECKBOX"),
                                           QStringLiteral("Mappen automatisch öffnen")));
    // A tab page shows no text of its own, so its translation has to arrive as the caption of its
    // tab, which is checked below at index 0.
    test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("TFILEFRAME"),
                                           QStringLiteral("TXPTABSHEET"), QStringLiteral("BEHAVIOURTABSHEET"),
                                           QStringLiteral("Verhalten")));
    TzqTranslationManager manager;
    EXPECT_TRUE(manager.TranslateForm(t, &window));
    EXPECT_EQ(frame->OpenBindingsAutoCheckBox->text(), u"Mappen automatisch öffnen");
    EXPECT_EQ(frame->ClientOptionsPageControl->tabText(0), u"Verhalten");
}

} // namespace
} // namespace zq
