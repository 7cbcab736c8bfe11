/*
 * Drives the history, alternatives, note, input and wait windows with key and mouse events, then
 * reads their result codes, public fields and pixels. The windows are opened with show() and not
 * run modally, so a test keeps control between two events. File dialogs and popup menus go through
 * the installed prompter, which the fixture replaces with a fake for the length of a test. Several
 * tests overwrite the dialog result before a key is sent, to tell a window that is still open from
 * one that was cancelled.
 */
#include "support/TempDir.h"
#include "ui/EditNoteUnit.h"
#include "ui/FieldAlternativesUnit.h"
#include "ui/FieldHistoryUnit.h"
#include "ui/SimpleInputUnit.h"
#include "ui/WaitUnit.h"
#include "ui/zqColors.h"
#include "ui/zqPrompter.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <gtest/gtest.h>

namespace zq {
namespace {

// Answers the file dialogs with set names and records the menus opened.
class FakeWindowHost : public TzqPrompter
{
public:
    // Set by the test before it triggers a menu item; the fake returns them at once and opens no
    // dialog.
    QString openName, saveName;
    // Open and save dialogs add to the same list in the order of the calls, so entry 0 belongs to
    // the first dialog asked for.
    QStringList filters;
    QMenu *popped = nullptr;

    QString OpenFileName(QWidget *, const QString &Filter) override
    {
        filters << Filter;
        return openName;
    }
    QString SaveFileName(QWidget *, const QString &Filter) override
    {
        filters << Filter;
        return saveName;
    }
    // Remembers the menu without showing it, as a shown menu would wait for input. The fake does
    // not own the pointer.
    void Popup(QMenu *Menu, const QPoint &) override { popped = Menu; }
};

// Installs a new fake for each test and takes it out afterwards, so no recorded menu or filter
// reaches the next test.
class SmallWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPrompter(prompter); }
    void TearDown() override { SetPrompter(nullptr); }

    // The fixture keeps its own share of the fake, through which the tests set answers and read
    // what was recorded.
    std::shared_ptr<FakeWindowHost> prompter = std::make_shared<FakeWindowHost>();
    test::TempDir dir;
};

QStringList entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A new dialog's result is 0, the same number as QDialog::Rejected. A value outside 0 and 1 is
// needed to see that a key left the window open.
constexpr int kOpen = -1; // the window has not ended

// Runs one key press per table row on a new form and compares everything the caller of the window
// could read afterwards.
TEST_F(SmallWindowsTest, HistoryPicksDeletesAndCancels)
{
    struct Case
    {
        const char *name;
        QStringList items;
        int selected; // -1: none
        Qt::Key key;
        int result;
        // "stale" is what the form starts with, so finding it again means the key did not touch
        // Value. An empty string means the form cleared it.
        QString value;
        bool changed;
        QStringList left;
        // Compared just for the rows whose window stays open.
        int currentAfter;
    };
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Deleting b from a, b, c leaves row 1 current, which is now c. Deleting c leaves two entries,
    // so the selection moves back to row 1. When the only entry goes, the window closes as
    // rejected with an empty Value, yet Changed is set, so the caller can still tell that the list
    // was edited.
    const Case cases[] = {
        {"enter picks", abc, 1, Qt::Key_Return, QDialog::Accepted, QStringLiteral("b"), false, abc, 1},
        {"enter without selection", abc, -1, Qt::Key_Return, kOpen, QStringLiteral("stale"), false, abc, -1},
        {"delete keeps the position",
         abc,
         1,
         Qt::Key_Delete,
         kOpen,
         QStringLiteral("stale"),
         true,
         {QStringLiteral("a"), QStringLiteral("c")},
         1},
        {"delete of the last selects the last",
         abc,
         2,
         Qt::Key_Delete,
         kOpen,
         QStringLiteral("stale"),
         true,
         {QStringLiteral("a"), QStringLiteral("b")},
         1},
        {"delete of the only entry",
         {QStringLiteral("x")},
         0,
         Qt::Key_Delete,
         QDialog::Rejected,
         QString(),
         true,
         {},
         -1},
        {"escape", abc, 0, Qt::Key_Escape, QDialog::Rejected, QString(), false, abc, 0},
    };
    for (const Case &c : cases) {
        TFieldHistoryForm form;
        form.HistoryListBox->addItems(c.items);
        form.Value = QStringLiteral("stale");
        // With -1 no row is made current, which is the state the "without selection" case needs.
        if (c.selected >= 0)
            form.HistoryListBox->setCurrentRow(c.selected);
        form.show();
        // Set last before the key, so any other result found afterwards comes from that key.
        form.setResult(kOpen);
        QTest::keyClick(form.HistoryListBox, c.key);
        EXPECT_EQ(form.result(), c.result) << c.name;
        EXPECT_EQ(form.Value, c.value) << c.name;
        EXPECT_EQ(form.Changed, c.changed) << c.name;
        EXPECT_EQ(entries(form.HistoryListBox), c.left) << c.name;
        if (c.result == kOpen) {
            EXPECT_EQ(form.HistoryListBox->currentRow(), c.currentAfter) << c.name;
        }
    }
}

TEST_F(SmallWindowsTest, HistoryOptionsImportSaveClearAndClose)
{
    TFieldHistoryForm form;
    form.HistoryListBox->addItems({QStringLiteral("old")});
    form.show();

    QTest::mouseClick(form.OptionsLinkLabel, Qt::LeftButton);
    EXPECT_EQ(prompter->popped, form.OptionsPopupMenu);
    // A separator counts as an action too, so four actions are three commands.
    ASSERT_EQ(form.OptionsPopupMenu->actions().size(), 4);
    EXPECT_TRUE(form.OptionsPopupMenu->actions()[1]->isSeparator());

    // The input mixes both kinds of line end and has a letter outside ASCII. The import replaces
    // "old", strips the line ends and makes no empty entry from the final newline.
    prompter->openName = dir.write(QStringLiteral("in.txt"), QByteArray("Müller\r\n4711\nlast\n"));
    form.ImportHistoryFromFileMItem->trigger();
    EXPECT_EQ(entries(form.HistoryListBox),
              (QStringList{QStringLiteral("Müller"), QStringLiteral("4711"), QStringLiteral("last")}));
    EXPECT_TRUE(form.Changed);
    EXPECT_EQ(prompter->filters.value(0), u"Text files (*.txt)|*.txt|All files (*.*)|*.*");

    prompter->saveName = dir.file(QStringLiteral("out.txt"));
    form.SaveHistoryToFileMItem->trigger();
    // Saving writes CR LF after every entry, the last included, whatever line ends the imported
    // file had.
    EXPECT_EQ(test::contentOf(prompter->saveName), QByteArray("Müller\r\n4711\r\nlast\r\n"));

    // Unlike the Delete key on the last entry, clearing by menu empties the list without ending
    // the window.
    form.ClearHistoryMItem->trigger();
    EXPECT_EQ(form.HistoryListBox->count(), 0);
    EXPECT_TRUE(form.isVisible()) << "clearing leaves the window open";

    // Hovering darkens the link; leaving gives its grey back.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // The events are sent straight to the label, so the test does not depend on where the pointer
    // is.
    QCoreApplication::sendEvent(form.CloseLabel, &enter);
    EXPECT_EQ(form.CloseLabel->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCoreApplication::sendEvent(form.CloseLabel, &leave);
    // 7566195 is 0x737373, a grey with three equal parts.
    EXPECT_EQ(form.CloseLabel->palette().color(QPalette::WindowText), ToQColor(7566195));

    // Filled first, so that the check below shows closing empties it.
    form.Value = QStringLiteral("x");
    QTest::mouseClick(form.CloseLabel, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.Value.isEmpty());
}

// A held Delete repeats its press and release: one entry goes per press, not the whole list. A
// disabled Options link (no right to edit the history) opens nothing.
TEST_F(SmallWindowsTest, HistoryDeletesOneEntryPerPressAndADisabledLinkOpensNothing)
{
    TFieldHistoryForm form;
    form.HistoryListBox->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    form.HistoryListBox->setCurrentRow(0);
    form.show();
    form.setResult(kOpen);
    // The real press removes "a"; the repeats that follow must leave "b" and "c".
    QTest::keyPress(form.HistoryListBox, Qt::Key_Delete);
    // The last constructor argument marks these events as auto-repeat. If they counted as presses,
    // the first two would remove the remaining entries.
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(form.HistoryListBox, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(form.HistoryListBox, &press);
    }
    QTest::keyRelease(form.HistoryListBox, Qt::Key_Delete);
    EXPECT_EQ(entries(form.HistoryListBox), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(form.result(), kOpen);

    form.OptionsLinkLabel->setEnabled(false);
    // Delivered directly to the label, so the disabled link has to ignore a release that does
    // reach it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                        form.OptionsLinkLabel->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(form.OptionsLinkLabel, &release);
    EXPECT_EQ(prompter->popped, nullptr) << "the options of a disabled link opened";
    // The same link works once enabled, which shows that the silence before came from its disabled
    // state.
    form.OptionsLinkLabel->setEnabled(true);
    QTest::mouseClick(form.OptionsLinkLabel, Qt::LeftButton);
    EXPECT_EQ(prompter->popped, form.OptionsPopupMenu);
}

TEST_F(SmallWindowsTest, AlternativesShowEachZoneOnceAndReturnTheRow)
{
    TFieldAlternativesForm form;
    // Gives the alternatives pages 1 to 3 and left edges 0, 10 and 20, so a recorded zone tells
    // which alternative it came from.
    for (int i = 0; i < 3; ++i) {
        TzqAlternativeValue a;
        a.Value = QString::number(i);
        a.Page = i + 1;
        a.Zone.Left = 10 * i;
        form.Alternatives.append(a);
    }
    // Four rows stand against three alternatives; "extra" has nothing behind it and tests the
    // upper bound.
    for (const QString &text :
         {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("extra")})
        new QTreeWidgetItem(form.AlternativesListView, {text});
    QList<std::pair<qint32, double>> shown;
    // Records each request to show a zone, so the test can count them as well as compare them.
    form.ShowZoneCallBack = [&shown](qint32 page, const TRelRect &zone, bool exact) {
        EXPECT_FALSE(exact);
        shown.append({page, zone.Left});
    };
    form.show();

    QTreeWidget *list = form.AlternativesListView;
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form.result(), 0) << "enter without a selected row does nothing";

    list->setCurrentItem(list->topLevelItem(1));
    // Choosing the current row again is no change and must not show the zone twice. Rows 1 and 2
    // therefore give exactly two calls: page 2 at 10 and page 3 at 20.
    list->setCurrentItem(list->topLevelItem(1));
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_EQ(shown, (QList<std::pair<qint32, double>>{{2, 10.0}, {3, 20.0}}));
    EXPECT_EQ(form.ResultId, 2);
    list->setCurrentItem(list->topLevelItem(3));
    EXPECT_EQ(form.ResultId, -1) << "a row beyond the alternatives";
    EXPECT_EQ(shown.size(), 2);

    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.ResultId, -1);

    // The same form is used again after a cancel; choosing row 0 must replace the -1 left in
    // ResultId.
    form.show();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.ResultId, 0);
}

TEST_F(SmallWindowsTest, NoteAndInputTakeTheFocusConfirmWithEnterAndCancelWithEscape)
{
    TEditNoteForm note;
    note.NoteMemo->setPlainText(QStringLiteral("first"));
    note.show();
    // Keyboard focus can be checked only once the window is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    EXPECT_TRUE(note.NoteMemo->hasFocus());
    // With the cursor at the end, a line break added by Enter would show up after "first".
    note.NoteMemo->moveCursor(QTextCursor::End);
    QTest::keyClick(note.NoteMemo, Qt::Key_Return);
    EXPECT_EQ(note.result(), QDialog::Accepted);
    EXPECT_EQ(note.NoteMemo->toPlainText(), u"first") << "Enter adds no line break";
    EXPECT_EQ(note.size(), QSize(347, 207));
    EXPECT_FALSE(note.mask().contains(QPoint(0, 0))) << "the corners are cut";
    // The point is the middle of the window: 347 / 2 = 173 and 207 / 2 = 103.
    EXPECT_TRUE(note.mask().contains(QPoint(173, 103)));

    TSimpleInputForm input;
    input.InputLabel->setText(QStringLiteral("Favorite name"));
    input.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));
    EXPECT_TRUE(input.InputEdit->hasFocus());
    QTest::keyClicks(input.InputEdit, QStringLiteral("Monday"));
    // Sent to the window and not to the edit, so cancelling does not depend on which child gets
    // the key.
    QTest::keyClick(&input, Qt::Key_Escape);
    EXPECT_EQ(input.result(), QDialog::Rejected);
    EXPECT_EQ(input.InputEdit->text(), u"Monday") << "the text stays for the caller";
    // Opened a second time on the same object, where Enter has to replace the rejected result.
    input.show();
    QTest::keyClick(input.InputEdit, Qt::Key_Return);
    EXPECT_EQ(input.result(), QDialog::Accepted);
    EXPECT_EQ(input.OkButton->geometry(), QRect(352, 72, 73, 25));
    EXPECT_EQ(input.InputEdit->geometry().topLeft(), QPoint(24, 45));
}

// A note of several lines: Ctrl+Enter breaks the line; Enter, with Shift too, confirms.
TEST_F(SmallWindowsTest, NoteLinesBreakWithCtrlEnter)
{
    for (const Qt::KeyboardModifiers confirm :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        TEditNoteForm note;
        note.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
        // Set after showing, so the check before the confirming key proves that neither Ctrl+Enter
        // closed the window.
        note.setResult(kOpen);
        QTest::keyClicks(note.NoteMemo, QStringLiteral("call"));
        QTest::keyClick(note.NoteMemo, Qt::Key_Return, Qt::ControlModifier);
        // The Enter key of the number pad brings its own modifier along with Ctrl, so the form
        // must not compare for Ctrl alone. Together with the line before it makes two breaks,
        // hence the empty line in the expected text.
        QTest::keyClick(note.NoteMemo, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QTest::keyClicks(note.NoteMemo, QStringLiteral("back"));
        EXPECT_EQ(note.result(), kOpen);
        QTest::keyClick(note.NoteMemo, Qt::Key_Return, confirm);
        EXPECT_EQ(note.result(), QDialog::Accepted) << int(confirm);
        EXPECT_EQ(note.NoteMemo->toPlainText().toStdString(), "call\n\nback");
    }
}

TEST_F(SmallWindowsTest, WaitAndInputWindowsDrawTheirFrame)
{
    TWaitForm wait;
    wait.MainProgressBar->SetPosition(50);
    wait.show();
    const QImage shot = wait.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(545, 145));
    // 13224393 is 0xC9C9C9, a light grey.
    const QColor frame = ToQColor(13224393);
    EXPECT_EQ(shot.pixelColor(0, 70), frame);
    EXPECT_EQ(shot.pixelColor(544, 70), frame);
    EXPECT_EQ(shot.pixelColor(300, 144), frame);
    // The points are the bar's corner at (24, 104) plus an offset. At position 50 the bar is
    // filled 100 pixels in, and no longer 400 pixels in.
    EXPECT_EQ(shot.pixelColor(24 + 100, 104 + 12), ToQColor(12217663)) << "the filled half of the bar";
    EXPECT_NE(shot.pixelColor(24 + 400, 104 + 12), ToQColor(12217663));
    EXPECT_TRUE(wait.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    TSimpleInputForm input;
    input.show();
    EXPECT_EQ(input.grab().toImage().pixelColor(200, 0), frame);
}

TEST_F(SmallWindowsTest, WaitAndInputWindowsOpenCentredOnTheMainWindow)
{
    QWidget main;
    // Placed away from the screen's origin, so a window left at a default place is unlikely to
    // share its centre.
    main.setGeometry(100, 80, 1000, 700);
    main.show();
    QWidget *inner = new QWidget(&main); // a window is found through any widget of the main window
    TWaitForm wait(inner);
    TSimpleInputForm input(&main);
    // The casts give the list one element type, as the two forms are different classes.
    for (QWidget *w : {static_cast<QWidget *>(&wait), static_cast<QWidget *>(&input)}) {
        w->show();
        EXPECT_EQ(w->frameGeometry().center(), main.frameGeometry().center())
            << w->objectName().toStdString();
    }
}

} // namespace
} // namespace zq
