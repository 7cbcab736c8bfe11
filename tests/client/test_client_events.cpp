// Field events and navigation of the index mask with real key and focus events, the focus frame,
// status messages, the warning jumps, and the field history and alternatives.
#include "MaskFixture.h"

#include "support/TempDir.h"
#include "support/services/RemoteQueryService.h"

#include "client/zqMessageHook.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/TickClock.h"
#include "ui/EditEx.h"
#include "ui/zqKeys.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTreeWidget>

#include <functional>
#include <utility>

namespace zq::dovra::test {
namespace {

// Each row is read from Qt key to code and, where the way back is unambiguous, from code to Qt
// key. The same digit needs two codes: 5 on the main row is its character code, 5 on the pad is 96
// + 5 = 101, so the keypad modifier decides.
TEST(VirtualKeys, OneTableBothWays)
{
    struct Case
    {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint16 code;
    };
    // A code of 0 means the key has no virtual key code, as for the division sign in the last row.
    // Both plus keys are listed because they must stay apart: 187 for the main row, vk::Add for
    // the pad.
    const Case cases[] = {
        {Qt::Key_5, Qt::NoModifier, u'5'},        {Qt::Key_5, Qt::KeypadModifier, 101},
        {Qt::Key_0, Qt::KeypadModifier, 96},      {Qt::Key_Plus, Qt::KeypadModifier, vk::Add},
        {Qt::Key_Plus, Qt::NoModifier, 187},      {Qt::Key_K, Qt::ControlModifier, u'K'},
        {Qt::Key_F7, Qt::NoModifier, 118},        {Qt::Key_Return, Qt::NoModifier, vk::Return},
        {Qt::Key_Enter, Qt::KeypadModifier, 13},  {Qt::Key_Backspace, Qt::NoModifier, vk::Back},
        {Qt::Key_Down, Qt::NoModifier, vk::Down}, {Qt::Key_Period, Qt::KeypadModifier, vk::Decimal},
        {Qt::Key_division, Qt::NoModifier, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VirtualKeyOf(c.qtKey, c.modifiers), c.code) << c.qtKey;
        // Two kinds of row have no way back. Code 0 names no key, and the pad's Enter shares 13
        // with Return, so the reverse lookup can give one of them; the Return row covers it.
        if (c.code == 0 || c.qtKey == Qt::Key_Enter)
            continue;
        Qt::KeyboardModifiers keypad;
        EXPECT_EQ(QtKeyOf(c.code, &keypad), c.qtKey) << c.code;
        // Only the keypad flag is compared. Ctrl is not part of a code: Ctrl+K and K both give
        // 'K', so the reverse lookup cannot return the Control modifier of that row.
        EXPECT_EQ(keypad.testFlag(Qt::KeypadModifier), c.modifiers.testFlag(Qt::KeypadModifier)) << c.code;
    }
}

// The mask in a shown, active window, so that focus and keys arrive as the operator makes them.
class FieldEventTest : public MaskTest
{
protected:
    // Returns void because the ASSERT macros need it. The tests call it after open(), then wait
    // here until the window is active; before that, setFocus() would not make hasFocus() true and
    // focus events would not arrive.
    void show()
    {
        m_window->resize(800, 500);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    QWidget *control(qint32 i) { return m_core->IndexMask.HeaderFieldControl(i); }
    // Null when field i is shown by a control that is no line edit, such as a date box; date() is
    // its counterpart and gives null for the other kinds.
    QLineEdit *edit(qint32 i) { return qobject_cast<QLineEdit *>(control(i)); }
    TDateTimePickerEx *date(qint32 i) { return dynamic_cast<TDateTimePickerEx *>(control(i)); }
    // Sums over the statistics entries, so a test need not know under which entry a key was
    // booked. Tests that type in several steps compare differences of this sum.
    qint32 keysPressed()
    {
        qint32 n = 0;
        for (const TzqStatistic &s : m_core->Statistics)
            n += s.KeysPressed;
        return n;
    }
};

// The value of a header field in the document the mask makes, as "text/type".
QString documentValue(TzqDovraTools &Core, const QString &Field)
{
    // The document is built anew on each call, so the result shows the mask as it is now. In these
    // tests the type is 8 for text, including input that failed its check, and 7 for a date that
    // was understood.
    TDocumentQueueRecord doc;
    Core.GetDocumentFromIndexMask(doc);
    for (const TzqMetaField &m : doc.MetaData)
        if (m.IntField == Field)
            return m.Value + u'/' + QString::number(m.VarType);
    // Differs from a field that is present but empty, which would give a slash and its type.
    return QStringLiteral("<none>");
}

// Every character reaches the field as typed: one the field does not allow is named by the field's
// check in the status bar and the field's hint, and the document carries the text as typed, which
// the strict check refuses. Keys are counted by the statistics' rules.
TEST_F(FieldEventTest, TypingKeepsEveryCharacterCountsAndMarksTheField)
{
    // One field for each kind of check: AMOUNT takes a currency value, NUMBER is a text field
    // limited to digits, CODE is limited to the characters A and B. Each kind has its own warning
    // text below.
    TzqSchemeFields header{schemeField(QStringLiteral("AMOUNT"), zqSFT_Editbox, zqFDT_Currency),
                           schemeField(QStringLiteral("NUMBER")), schemeField(QStringLiteral("CODE"))};
    header[0].Decimals = 2;
    header[0].Description = QStringLiteral("Total amount");
    header[1].Numeric = true;
    header[2].Charset = QStringLiteral("AB");
    open(header);
    show();
    QTest::mouseClick(control(0), Qt::LeftButton);
    ASSERT_TRUE(control(0)->hasFocus());
    EXPECT_EQ(m_core->ActiveApplication.View.FieldFocus, 0);
    // Cleared after the click, so that the flag found set below can come only from the typing.
    m_core->ActiveApplication.View.IndexChanged = false;

    // Twelve keys: 4 for "five", 1 for the blank, 7 for "hundred". None is valid in a currency
    // field, yet each stays in the text and each counts.
    QTest::keyClicks(control(0), QStringLiteral("five hundred"));
    EXPECT_EQ(edit(0)->text(), u"five hundred") << "no character vanishes";
    EXPECT_TRUE(m_core->ActiveApplication.View.IndexChanged);
    EXPECT_EQ(field(0).Confidence, 100);
    EXPECT_TRUE(field(0).Changed);
    EXPECT_TRUE(field(0).Errors);
    // The panel's text starts with a blank, hence trimmed(). The hint puts the field's description
    // on the first line and the warning on the second, and falls back to the description alone
    // once the error is gone.
    EXPECT_EQ(m_statusBar.items[5].Text.trimmed(), u"AMOUNT: ONLYCURRENCYWARNING");
    EXPECT_EQ(control(0)->toolTip(), u"Total amount\nONLYCURRENCYWARNING");
    EXPECT_EQ(keysPressed(), 12) << "the blank (code 32) counts";
    // Leaving keeps a text that is no number; the document has it as typed.
    QTest::keyClick(control(0), Qt::Key_Tab);
    EXPECT_EQ(edit(0)->text(), u"five hundred");
    EXPECT_EQ(m_core->ActiveApplication.View.FieldFocus, 1);
    EXPECT_EQ(documentValue(*m_core, QStringLiteral("AMOUNT")), u"five hundred/8");
    EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(false, true, true, -1));
    // A number is shown in the field's format when the field is left, and the mark goes.
    edit(0)->setFocus();
    // Makes the new keys replace "five hundred" instead of joining it. With Decimals at 2, leaving
    // the field then turns "12.5" into "12.50".
    edit(0)->selectAll();
    QTest::keyClicks(control(0), QStringLiteral("12.5"));
    QTest::keyClick(control(0), Qt::Key_Tab);
    EXPECT_EQ(edit(0)->text(), u"12.50");
    EXPECT_FALSE(field(0).Errors);
    EXPECT_EQ(control(0)->toolTip(), u"Total amount");

    // In a numeric text field every character stays; the codes 35 to 41 and 45 to 47 go uncounted.
    const qint32 before = keysPressed();
    // Nine characters go in. '#' is code 35, '-' is 45 and '/' is 47, which leaves 9 - 3 = 6
    // counted; the blank, code 32, lies outside both ranges.
    QTest::keyClicks(control(1), QStringLiteral("45O1x#-/ "));
    EXPECT_EQ(edit(1)->text(), u"45O1x#-/ ");
    EXPECT_EQ(keysPressed() - before, 6) << "4, 5, O, 1, x and the blank are counted";
    EXPECT_EQ(m_statusBar.items[5].Text.trimmed(), u"NUMBER: ONLYNUMERICWARNING");
    // The edit box keeps the trailing blank, the document's value does not. Of the two slashes at
    // the end the first was typed and the second separates the type.
    EXPECT_EQ(documentValue(*m_core, QStringLiteral("NUMBER")), u"45O1x#-//8");

    QTest::keyClicks(control(2), QStringLiteral("ACBD"));
    EXPECT_EQ(edit(2)->text(), u"ACBD");
    EXPECT_EQ(m_statusBar.items[5].Text.trimmed(), u"CODE: CHARSETWARNING|AB");
    // The count still runs from the same starting point: 6 from NUMBER plus 4 from "ACBD" makes
    // 10, so Ctrl+Q must add nothing. C and D count although the charset excludes them.
    QTest::keyClicks(control(2), QStringLiteral("q"), Qt::ControlModifier);
    EXPECT_EQ(keysPressed() - before, 10) << "nothing counts while Ctrl is held";
}

TEST_F(FieldEventTest, EnterMovesOnByNextFieldAndWraps)
{
    // Positions matter below: A is 0, B is 1, OFF is 2, C is 3 and RO is 4. A, B and C can take
    // the focus; OFF is disabled and RO is read-only.
    TzqSchemeFields header{schemeField(QStringLiteral("A")), schemeField(QStringLiteral("B")),
                           schemeField(QStringLiteral("OFF")), schemeField(QStringLiteral("C")),
                           schemeField(QStringLiteral("RO"))};
    header[0].NextField = QStringLiteral("OFF"); // disabled: the jump goes on after it
    header[2].Enabled = false;
    header[4].ReadOnly = true;
    open(header);
    show();
    m_core->IndexMask.JumpToFirstHeaderIndexField();
    EXPECT_TRUE(m_core->IndexMask.GetFieldFocusState(0));

    // NextField sends A to OFF at 2. That one cannot take the focus, so the search goes on from
    // there and reaches C at 3; it does not fall back to B, the plain successor of A.
    QTest::keyClick(control(0), Qt::Key_Return);
    EXPECT_TRUE(m_core->IndexMask.GetFieldFocusState(3)) << "after the disabled field named by NextField";
    // After C comes RO, which is read-only, so the search passes the end of the list and starts
    // again at 0. The pad's Enter works like Return.
    QTest::keyClick(control(3), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(m_core->IndexMask.GetFieldFocusState(0)) << "the last eligible field wraps to the first";
    // Nothing was typed into A; pressing Enter in it is enough for the full confidence.
    EXPECT_EQ(field(0).Confidence, 100);

    // Ctrl+K toggles whether the content is kept for the next document.
    EXPECT_FALSE(m_core->ActiveApplication.HeaderFieldScheme[0].KeepContent);
    QTest::keyClick(control(0), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(m_core->ActiveApplication.HeaderFieldScheme[0].KeepContent);
    // The pad's plus with Ctrl is a second key for the same toggle, so the flag goes back to
    // false. The key must be consumed as well, or a "+" would end up in the field.
    QTest::keyClick(control(0), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_FALSE(m_core->ActiveApplication.HeaderFieldScheme[0].KeepContent);
    EXPECT_TRUE(edit(0)->text().isEmpty()) << "the key is taken";

    // The three refusals have different reasons: 2 is disabled, 4 is read-only, and 9 lies beyond
    // the five fields. An index out of range is answered with false, like the others.
    EXPECT_FALSE(m_core->IndexMask.SetFieldFocus(2));
    EXPECT_FALSE(m_core->IndexMask.SetFieldFocus(4));
    EXPECT_FALSE(m_core->IndexMask.SetFieldFocus(9));
}

// A blank date box stays blank until the operator enters a date: entering and leaving put none in,
// and the zero date is never shown. A typed date is taken whole in the forms the field's format
// and the locale allow; Backspace makes the box blank again and forgets its zone.
TEST_F(FieldEventTest, ADateBoxHoldsOnlyTheDateTheOperatorEnters)
{
    open({schemeField(QStringLiteral("A")), schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date)});
    show();
    // CompiledValue is brought up to date by collecting the values from the mask, so the lambda
    // collects field 1 first. Reading the member alone could show the state of an earlier
    // collection.
    const auto compiled = [this] {
        m_core->IndexMask.GetValuesFromIndexMask(true, false, 1, false);
        return field(1).CompiledValue;
    };
    control(1)->setFocus();
    ASSERT_TRUE(control(1)->hasFocus());
    EXPECT_TRUE(date(1)->IsBlank()) << "entering puts no date in";
    // Up normally steps a date edit. On a blank box it must not start from the zero date, which
    // lies in 1899 and would show that year in the text checked below.
    QTest::keyClick(control(1), Qt::Key_Up);
    QTest::keyClick(control(1), Qt::Key_Tab);
    EXPECT_TRUE(compiled().isEmpty()) << "leaving keeps it empty";
    EXPECT_FALSE(date(1)->text().contains(u"1899"));
    EXPECT_FALSE(m_core->ActiveApplication.View.IndexChanged);

    // Day and month are both below 13, so a form read the wrong way round would still be a valid
    // date, 11 May instead of 5 November, and the comparison would catch it.
    const QDate expected(2026, 11, 5);
    const QStringList typed{QStringLiteral("2026-11-05"), QStringLiteral("05.11.2026"),
                            expected.toString(date(1)->displayFormat()),
                            QLocale().toString(expected, QLocale::ShortFormat)};
    for (const QString &text : typed) {
        SCOPED_TRACE(text.toStdString());
        // A made-up place on page 2, as recognition might leave it, so that the reset by Backspace
        // can be seen: the page becomes -1 and the rectangle goes back to 0.
        field(1).ZonePage = 2;
        field(1).Zone = TRelRect{1, 2, 3, 4};
        control(1)->setFocus();
        QTest::keyClick(control(1), Qt::Key_Backspace);
        EXPECT_TRUE(compiled().isEmpty());
        EXPECT_EQ(field(1).ZonePage, -1) << "an empty field was read nowhere";
        EXPECT_EQ(field(1).Zone.Left, 0);
        // Backspace on a filled box marks the binding changed too. Clearing the flag here makes
        // the check at the end of the loop speak for the typed date.
        m_core->ActiveApplication.View.IndexChanged = false;
        QTest::keyClicks(control(1), text);
        QTest::keyClick(control(1), Qt::Key_Tab);
        EXPECT_EQ(date(1)->date(), expected);
        // The compiled value has a fixed form, month first and without leading zeros, whatever the
        // box displays: 5 November 2026 is 11/5/2026.
        EXPECT_EQ(QDate::fromString(compiled(), QStringLiteral("M/d/yyyy")), expected);
        EXPECT_TRUE(m_core->ActiveApplication.View.IndexChanged);
    }

    // A date's every part takes Up/Down and digits, also after the right arrow moved on to it.
    control(1)->setFocus();
    ASSERT_TRUE(control(1)->hasFocus());
    // The index of whichever part is current on entry; the order of the parts depends on the
    // display format. The test therefore asks for the part after it and works out its expectations
    // from that.
    const int month = date(1)->currentSectionIndex();
    QTest::keyClick(control(1), Qt::Key_Right);
    ASSERT_EQ(date(1)->currentSectionIndex(), month + 1);
    const QDateTimeEdit::Section second = date(1)->currentSection();
    QTest::keyClick(control(1), Qt::Key_Up);
    // From 5 November, Up gives 6 November if the second part is the day, and 5 December if it is
    // the month.
    EXPECT_EQ(date(1)->date(),
              second == QDateTimeEdit::DaySection ? expected.addDays(1) : expected.addMonths(1));
    QTest::keyClicks(control(1), QStringLiteral("12"));
    EXPECT_EQ(second == QDateTimeEdit::DaySection ? date(1)->date().day() : date(1)->date().month(), 12);
}

// A date typed over a filled box (entered, or with all of it selected) replaces the date shown; an
// impossible one stays as typed and is marked by the check in the status bar and the hint. The
// document carries it as typed, which the strict check refuses, never another date. Tab leaves the
// box at once.
TEST_F(FieldEventTest, ATypedDateReplacesTheShownOneOrStaysAsTypedAndMarked)
{
    TzqSchemeFields header{schemeField(QStringLiteral("A")),
                           schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date)};
    header[1].Description = QStringLiteral("Due date");
    open(header);
    show();
    // Focus can go here without entering another field of the mask, so leaving the date box is
    // tested by itself. The box is added to a window already shown, so it needs its own show(). It
    // is destroyed at the end of the test, before the window that is its parent.
    QLineEdit outside(m_window.get()); // a control beside the mask, as the viewer is
    outside.show();
    struct Case
    {
        const char *typed;
        bool selectAll;
        QDate date; // null: no date
    };
    // The first four name days that do not exist: February 2026 has 28 days, November has 30, and
    // there is no month 13. The last three are valid in different forms, one with a two-digit
    // year. selectAll separates typing right after entry from typing over a full selection.
    const Case cases[] = {
        {"2026-02-30", false, {}},
        {"2026-11-31", false, {}},
        {"2026-13-45", false, {}},
        {"31.11.2026", true, {}},
        {"5.11.26", true, QDate(2026, 11, 5)},
        {"2026-11-05", false, QDate(2026, 11, 5)},
        {"11/30/2026", true, QDate(2026, 11, 30)},
    };
    for (const Case &c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        SCOPED_TRACE(typed.toStdString());
        // The starting date is none of the expected results, so a box that ignored the typing and
        // kept 15 March would fail in both branches.
        m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("2026-03-15"));
        m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(1);
        ASSERT_TRUE(control(1)->hasFocus());
        if (c.selectAll)
            QTest::keyClick(control(1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(control(1), typed);
        // Typing alone does not settle the value: the text is taken or refused when the box loses
        // the focus. The collection must come after that, since the checks below read what it
        // stores.
        outside.setFocus();
        m_core->IndexMask.GetValuesFromIndexMask(true, false, 1, false);
        if (c.date.isValid()) {
            EXPECT_EQ(date(1)->date(), c.date);
            EXPECT_EQ(QDate::fromString(field(1).CompiledValue, QStringLiteral("M/d/yyyy")), c.date);
            EXPECT_FALSE(field(1).Errors);
            // Takes the part after the last slash, because the date itself may be written with
            // slashes.
            EXPECT_EQ(documentValue(*m_core, QStringLiteral("DUE")).section(u'/', -1), u"7") << "a date";
            continue;
        }
        EXPECT_EQ(date(1)->text(), typed) << "the box keeps what was typed";
        // The text as typed is compiled, not the 15 March shown before, so the document cannot
        // carry a date the operator did not enter.
        EXPECT_EQ(field(1).CompiledValue, typed);
        EXPECT_TRUE(field(1).Errors);
        EXPECT_EQ(m_statusBar.items[5].Text.trimmed(), u"DUE: INVALIDDATEWARNING");
        EXPECT_EQ(m_statusBar.items[5].ImageIndex, 26);
        EXPECT_EQ(control(1)->toolTip(), u"Due date\nINVALIDDATEWARNING");
        EXPECT_EQ(documentValue(*m_core, QStringLiteral("DUE")), typed + QStringLiteral("/8"));
        EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(false, true, true, -1));
        // Coming back, a date typed over the text replaces it.
        m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(1);
        QTest::keyClicks(control(1), QStringLiteral("2026-02-28"));
        outside.setFocus();
        EXPECT_EQ(date(1)->date(), QDate(2026, 2, 28));
        EXPECT_FALSE(field(1).Errors);
        EXPECT_EQ(control(1)->toolTip(), u"Due date");
    }
    // Tab takes the typed date and goes to the next field, also from a filled box.
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(1);
    QTest::keyClicks(control(1), QStringLiteral("2027-01-02"));
    QTest::keyClick(control(1), Qt::Key_Tab);
    EXPECT_EQ(date(1)->date(), QDate(2027, 1, 2));
    EXPECT_FALSE(control(1)->hasFocus());
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(1);
    QTest::keyClick(control(1), Qt::Key_Tab);
    EXPECT_FALSE(control(1)->hasFocus()) << "Tab does not walk the date's parts";
}

TEST_F(FieldEventTest, FocusFrameStatusMessagesAndZones)
{
    open({schemeField(QStringLiteral("A")), schemeField(QStringLiteral("B"))});
    show();
    // Opening and showing the mask may already have reported zones. The list is emptied so that
    // what follows comes from the focus change; the reference below keeps following the host's
    // list as it grows.
    m_host.zones.clear();
    const QList<std::pair<qint32, bool>> &zones = m_host.zones;
    // Two lines, of which the panel shows the first. The expected text is compared untrimmed here
    // and so also fixes the leading blank.
    field(1).UserMessages->Add(QStringLiteral("check this\r\nsecond line"));
    field(1).Errors = true;
    field(1).ZonePage = 3;
    m_core->ActiveApplication.Options.ShowFieldFocus = true;
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(1);
    EXPECT_EQ(m_statusBar.items[5].Text, u" B: check this");
    EXPECT_EQ(m_statusBar.items[5].ImageIndex, 26);
    ASSERT_FALSE(zones.isEmpty());
    EXPECT_EQ(zones.last(), std::make_pair(3, false));
    const qint32 shown = zones.size();

    // grab() paints the box at the moment of the call, so the pixels reflect the current focus and
    // options. The frame marks the corners: (0, 0) and the opposite corner are orange, while (10,
    // 0) on the top edge between them is not.
    const QImage focused = field(1).PaintBox->grab().toImage();
    const QImage other = field(0).PaintBox->grab().toImage();
    const QColor orange(0xFF, 0x80, 0x00);
    EXPECT_EQ(focused.pixelColor(0, 0), orange);
    EXPECT_EQ(focused.pixelColor(focused.width() - 1, focused.height() - 1), orange);
    EXPECT_NE(focused.pixelColor(10, 0), orange) << "corner marks only";
    EXPECT_NE(other.pixelColor(0, 0), orange);
    // The option is consulted while painting. Switching it off takes effect at the next paint,
    // with the focus still on the same field.
    m_core->ActiveApplication.Options.ShowFieldFocus = false;
    EXPECT_NE(field(1).PaintBox->grab().toImage().pixelColor(0, 0), orange);

    // Ctrl held: the zone stays where it is; no message clears the panel.
    QTest::keyClick(control(1), Qt::Key_Control, Qt::ControlModifier);
    // A press without its release, so Ctrl is still down when field 0 gets the focus. The number
    // of reported zones must not grow, and since field 0 has no message, the text of field B has
    // to go.
    QTest::keyPress(control(1), Qt::Key_Control, Qt::ControlModifier);
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
    QTest::keyRelease(control(0), Qt::Key_Control);
    EXPECT_EQ(zones.size(), shown);
    EXPECT_TRUE(m_statusBar.items[5].Text.trimmed().isEmpty());
}

TEST_F(MaskTest, WarningJumpsVisitHeaderErrorsAndMarkedCells)
{
    TzqSchemeFields header{schemeField(QStringLiteral("A")), schemeField(QStringLiteral("B")),
                           schemeField(QStringLiteral("C"))};
    header[1].Mandatory = true;
    TzqSchemeFields table{schemeField(QStringLiteral("POS")), schemeField(QStringLiteral("QTY"))};
    open(header, table);
    maskTable().SetRowCount(3);
    // Gives the cell a message whatever its state, so the state alone decides whether a jump stops
    // there. Column 1 is POS and column 2 is QTY; the rows with data start at 1.
    auto cell = [this](qint32 Col, qint32 Row, TzqFieldState State) {
        maskTable().Cell(Col, Row)->State = State;
        maskTable().Cell(Col, Row)->Message = QStringLiteral("look");
    };
    cell(1, 1, zqFS_None); // failed its rules perhaps, but unmarked: no target
    cell(2, 2, zqFS_Warning);

    // B is mandatory and empty, but it is the focused field and the search starts after it. C has
    // no error, so the search moves on to the table. The test never sets B's error flag itself; it
    // is set by the time the jump returns.
    m_core->ActiveApplication.View.FieldFocus = 1;
    m_core->IndexMask.JumpToNextWarningField();
    EXPECT_EQ(maskTable().CurrentCell(), QPoint(2, 2)) << "no header error after the focus: the marked cell";
    EXPECT_TRUE(field(1).Errors);
    // From the table the next jump goes round to the header and finds B at 1, so repeated jumps
    // visit both areas in turn.
    m_core->ActiveApplication.View.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
    m_core->IndexMask.JumpToNextWarningField();
    EXPECT_EQ(m_core->ActiveApplication.View.FieldFocus, 1) << "then the header field in error";

    // Leaves the table without a current cell, which the first table jump further down depends on.
    maskTable().Selection()->clear();
    m_core->IndexMask.ShowTableFieldStatusMessage(2, 2);
    EXPECT_EQ(m_statusBar.items[5].Text, u" QTY: look");
    EXPECT_EQ(m_statusBar.items[5].ImageIndex, 26);
    // Row 5 does not exist in a table of three rows. The call must cope with that and clear the
    // panel, not leave the message of the previous cell standing.
    m_core->IndexMask.ShowTableFieldStatusMessage(2, 5);
    EXPECT_TRUE(m_statusBar.items[5].Text.trimmed().isEmpty());

    // The argument counts fields from 0 while columns count from 1: after field 0, POS in column
    // 1, comes QTY in column 2. The row is the current one, or row 1 if there is none.
    m_core->IndexMask.JumpToNextTableIndexField(0);
    EXPECT_EQ(maskTable().CurrentCell(), QPoint(2, 1)) << "without a current cell: the first row";
    maskTable().FocusCell(1, 2);
    m_core->IndexMask.JumpToNextTableIndexField(0);
    EXPECT_EQ(maskTable().CurrentCell(), QPoint(2, 2)) << "the next field of the current row";
}

TEST_F(MaskTest, RemoteQueryListTakesEveryPlaceholderAsALiteral)
{
    TzqSchemeFields header{schemeField(QStringLiteral("NAME")),
                           schemeField(QStringLiteral("CITY"), zqSFT_Combobox)};
    header[1].RQActive = true;
    header[1].RQBehaviour = zqRQB_Dynamic;
    header[1].RQConnection = QStringLiteral("crm");
    // The placeholder stands twice in different case, and both must find the field NAME. Neither
    // has quotes around it, because the replacement brings its own.
    header[1].RQStatement = QStringLiteral("select CITY from T where A=$name$ or B=$NAME$");
    open(header);
    m_core->RemoteQuery = std::make_unique<TzqRemoteQuery>();
    // No service is expected to answer here, so the query fails. That is enough for this test: the
    // finished statement can still be read from CommandText, and the failure must reach the
    // operator as a message naming connection and field.
    m_core->RemoteQuery->SetRootUrl(QStringLiteral("http://127.0.0.1:9/"));
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("x' or '1'='1"));
    m_core->IndexMask.HeaderFieldDropDownEvent(field(1).ComboBox.data());
    const QString statement = m_core->RemoteQuery->CommandText;
    EXPECT_FALSE(statement.contains(u'$')) << qPrintable(statement);
    // The value contains quotes of its own. Each is doubled and the whole is enclosed in one pair,
    // so x' or '1'='1 becomes 'x'' or ''1''=''1' and stays a single string in SQL. It must appear
    // once per placeholder.
    EXPECT_EQ(statement.count(QStringLiteral("'x'' or ''1''=''1'")), 2) << qPrintable(statement);
    ASSERT_FALSE(m_host.boxes.isEmpty());
    EXPECT_TRUE(m_host.boxes.last().Text.contains(
        u"Loading remotequery data for connection crm on field CITY failed!"))
        << qPrintable(m_host.boxes.last().Text);
}

// Opening a remote-query list fills the list, never the field: the value stays as it was, unmarked,
// until the operator picks an item.
TEST_F(MaskTest, RemoteQueryListLeavesTheFieldsValue)
{
    zq::test::TempDir dir;
    const QString file = dir.file(QStringLiteral("cities.db"));
    {
        // The connection and the query live in a block of their own, because Qt wants them gone
        // before removeDatabase() is called for that name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rqcities"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE T (CITY TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO T (CITY) VALUES ('Berlin'), ('Paris')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rqcities"));
    // Connection name, user and password given here must agree with those set on the field and on
    // RemoteQuery below, or the list will not load.
    zq::test::RemoteQueryService service(file, QStringLiteral("crm"), QStringLiteral("reader"),
                                         QStringLiteral("pw"));
    ZQ_REQUIRE_PEER(service.ok(), service.why().toStdString());
    TzqSchemeFields header{schemeField(QStringLiteral("CITY"), zqSFT_Combobox)};
    header[0].RQActive = true;
    header[0].RQBehaviour = zqRQB_Dynamic;
    header[0].RQConnection = QStringLiteral("crm");
    header[0].RQStatement = QStringLiteral("select CITY from T order by CITY");
    open(header);
    m_core->RemoteQuery = std::make_unique<TzqRemoteQuery>();
    m_core->RemoteQuery->SetRootUrl(service.rootUrl());
    m_core->RemoteQuery->User = QStringLiteral("reader");
    m_core->RemoteQuery->Password = QStringLiteral("pw");
    m_core->RemoteQuery->DatabaseType = zqDBT_SQLite;
    TzqApplication &app = m_core->ActiveApplication;
    app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    auto *combo = qobject_cast<QComboBox *>(field(0).ComboBox.data());
    ASSERT_NE(combo, nullptr);
    // An empty value, one missing from the list and one contained in it. QComboBox makes the first
    // item added to an empty box current, so filling the list without restoring the value would
    // turn the empty field into Berlin.
    for (const QString &value : {QString(), QStringLiteral("Rome"), QStringLiteral("Paris")}) {
        SCOPED_TRACE(value.toStdString());
        m_core->IndexMask.SetHeaderFieldValue(0, value);
        app.View.IndexChanged = false;
        m_core->IndexMask.HeaderFieldDropDownEvent(combo);
        ASSERT_TRUE(m_host.boxes.isEmpty()) << m_host.boxes.value(0).Text.toStdString();
        // Still 2 on the second and third pass: opening the list again replaces its items and does
        // not append to them.
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentText(), value);
        EXPECT_EQ(field(0).CompiledValue, value);
        EXPECT_FALSE(app.View.IndexChanged);
    }
}

// ---- The message hook ----

TEST_F(FieldEventTest, MessageHookJumpsCountsAndSwitchesTheZones)
{
    TzqSchemeFields header{schemeField(QStringLiteral("A")), schemeField(QStringLiteral("B")),
                           schemeField(QStringLiteral("C"))};
    header[2].Mandatory = true;
    open(header);
    show();
    // The test moves the time itself, so the 500 ms limit can be checked without waiting. The
    // clock source refers to this local variable and is therefore reset before the test ends.
    quint32 now = 10000;
    rtl::TickClock::SetSource([&now] { return now; });
    TzqMessageHook hook(*m_core);
    hook.Install();
    const int &shows = m_host.heldZonesShown;
    const int &hides = m_host.heldZonesHidden;

    // The numeric pad's plus: to the next field in error, without a "+"; a repeated one types.
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
    QTest::keyClick(control(0), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(m_core->IndexMask.GetFieldFocusState(2));
    EXPECT_TRUE(edit(2)->text().isEmpty());
    EXPECT_EQ(hook.LastKey, vk::Add);
    // The last argument marks the event as auto-repeat, as from a key held down. The hook lets
    // such a press through and the field receives its "+".
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"), true);
    QApplication::sendEvent(control(2), &repeated);
    EXPECT_EQ(edit(2)->text(), u"+");

    // A click counts once, though it travels up from the field to the window.
    qint32 before = 0;
    for (const TzqStatistic &st : m_core->Statistics)
        before += st.MouseClicks;
    QTest::mouseClick(field(0).Caption, Qt::LeftButton);
    qint32 after = 0;
    for (const TzqStatistic &st : m_core->Statistics)
        after += st.MouseClicks;
    EXPECT_EQ(after - before, 1);
    // Successive clicks may come at one address, as the optimised program hands them over: each
    // counts.
    QWidget *edit0 = control(0); // an edit box takes its clicks: they go no further
    // The same event object is sent twice, so both deliveries have the same address. Recognising
    // an event that travels up by its address alone would drop the second click. Two releases
    // without a press add 2, so the release is what counts.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), edit0->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    for (int click = 0; click < 2; ++click)
        QApplication::sendEvent(edit0, &release);
    qint32 twice = 0;
    for (const TzqStatistic &st : m_core->Statistics)
        twice += st.MouseClicks;
    EXPECT_EQ(twice - after, 2);

    // Ctrl held: the zones once per half second; released: gone.
    QTest::keyPress(control(2), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(control(2), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(m_core->ActiveApplication.View.SCOActive);
    QTest::keyRelease(control(2), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(m_core->ActiveApplication.View.SCOActive);
    now += 100;
    QTest::keyPress(control(2), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(shows, 1) << "within 500 ms of the last change";
    QTest::keyRelease(control(2), Qt::Key_Control, Qt::NoModifier);

    // Ctrl+numeric-pad multiply empties the focused field.
    edit(2)->setText(QStringLiteral("x"));
    now += 1000;
    m_core->ActiveApplication.View.SCOActive = true; // zones on: the key is no switch
    QTest::keyClick(control(2), Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(edit(2)->text().isEmpty());

    // Alt+F5 without an add-in on F5 is taken; while a batch runs only Escape counts.
    quint16 key = vk::F1 + 4;
    hook.FormKeyDown(key, Qt::AltModifier);
    EXPECT_EQ(key, 0);
    m_core->BatchOperationActive = true;
    key = vk::F1 + 5;
    hook.FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, vk::F1 + 5);
    QTest::keyClick(control(2), Qt::Key_Escape);
    EXPECT_TRUE(m_core->StopRecognition);
    m_core->BatchOperationActive = false;
    m_core->StopRecognition = false;
    // Restores the clock for later tests while the local variable behind the source still exists.
    rtl::TickClock::SetSource(nullptr);
}

// Ctrl+Delete in the table takes the table's current row, wherever the current cell was set.
TEST_F(FieldEventTest, MessageHookDeletesTheTablesCurrentRow)
{
    open({schemeField(QStringLiteral("A"))}, {schemeField(QStringLiteral("POS"))});
    // Four rows, of which 1 to 3 get their own number as text. After the row with "2" is deleted,
    // row 2 must show "3", which tells apart removing the right row from removing another.
    maskTable().SetRowCount(4);
    for (qint32 row = 1; row < 4; ++row)
        maskTable().SetCellText(1, row, QString::number(row));
    maskTable().FocusCell(1, 2);
    // Ctrl+Delete is meant for the table, so the table has to be the active work space. The hook
    // is not installed; its handler is called directly.
    m_core->ActiveApplication.View.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
    TzqMessageHook hook(*m_core);
    quint16 key = vk::Delete;
    hook.FormKeyDown(key, Qt::ControlModifier);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(maskTable().RowCount(), 3);
    EXPECT_EQ(maskTable().CellText(1, 2), u"3") << "row 2 went";
}

// ---- Field history and alternatives ----

class HistoryTest : public FieldEventTest
{
protected:
    void SetUp() override
    {
        // The base has to run first because m_core is used next. AppDataPath must be set before
        // GetHistoryPath() is asked, so that the histories go to the temporary folder. The closing
        // slash is needed because names are appended directly.
        FieldEventTest::SetUp();
        m_core->AppDataPath = m_dir.path() + u'/';
        QDir().mkpath(m_core->GetHistoryPath());
    }
    QString historyText(const QString &Name)
    {
        QFile file(m_core->GetHistoryPath() + Name + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
    QStringList history(qint32 i)
    {
        QStringList list;
        for (qint32 k = 0; k < field(i).ValueList->Count(); ++k)
            list << field(i).ValueList->Strings(k);
        return list;
    }
    void record(qint32 i, const QString &Value)
    {
        // The order counts: the value is put into the control, then collected into the compiled
        // values, and then added to the histories. Without the collection the history would not
        // see the new value.
        m_core->IndexMask.SetHeaderFieldValue(i, Value);
        m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
        m_core->ExtendFieldHistory();
    }
    zq::test::TempDir m_dir;
};

TEST_F(HistoryTest, HistoriesKeepOneEntryPerValueAndSurviveInFiles)
{
    TzqSchemeFields header{schemeField(QStringLiteral("NAME")), schemeField(QStringLiteral("PIN")),
                           schemeField(QStringLiteral("BROKEN")), schemeField(QStringLiteral("../OUT"))};
    header[1].ProtectedInput = true;
    open(header);
    m_core->LoadFieldHistory(); // as an opening does: only loaded histories are written
    // The list grows at the top: Miller, then Smith above Miller. "miller" matches "Miller"
    // without regard to case, so the old entry goes and the new spelling takes the top, leaving
    // two entries.
    record(0, QStringLiteral("Miller"));
    record(0, QStringLiteral("Smith"));
    record(0, QStringLiteral("miller"));
    EXPECT_EQ(history(0), (QStringList{QStringLiteral("miller"), QStringLiteral("Smith")}))
        << "the later spelling of a value, once, at the top";
    record(1, QStringLiteral("1234"));
    EXPECT_TRUE(history(1).isEmpty());
    EXPECT_EQ(field(1).LastValue.toString(), u"1234") << "a protected field still keeps its last value";
    // Inserting at the front leaves 1000 at the top and 0 at the bottom, 1001 entries. "new" makes
    // 1002, the limit of 1000 drops "0" and "1", and "2" is last at index 999.
    for (qint32 k = 0; k < 1001; ++k)
        field(2).ValueList->Insert(0, QString::number(k));
    record(2, QStringLiteral("new"));
    EXPECT_EQ(field(2).ValueList->Count(), 1000);
    EXPECT_EQ(field(2).ValueList->Strings(999), u"2") << "the oldest went";

    // A history that cannot be written costs that field only; a name that is no file name has none.
    QDir().mkpath(m_core->GetHistoryPath() + QStringLiteral("BROKEN.txt"));
    m_core->SaveFieldHistory();
    EXPECT_EQ(historyText(QStringLiteral("NAME")), u"miller\r\nSmith\r\n");
    EXPECT_EQ(historyText(QStringLiteral("PIN")), u"<none>");
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/OUT.txt")));

    // Emptied first, so that the entries checked afterwards can only come from the file.
    field(0).ValueList->Clear();
    m_core->LoadFieldHistory();
    EXPECT_EQ(history(0), (QStringList{QStringLiteral("miller"), QStringLiteral("Smith")}));
}

TEST_F(HistoryTest, HistoryWindowOpensBelowOrAboveWithTheLatestValueNextToTheField)
{
    open(
        {schemeField(QStringLiteral("NAME")), schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date)});
    show();
    // Index 0 holds the latest value, so "c" is the newest and "a" the oldest.
    for (const char *v : {"c", "b", "a"})
        field(0).ValueList->Add(QString::fromLatin1(v));
    control(0)->setFocus();
    QTest::keyClick(control(0), Qt::Key_Down);
    EXPECT_EQ(m_host.dialogsShown, 0) << "without the right nothing opens";

    m_core->Permissions.Fields_UseHistory = true;
    QStringList shown;
    bool optionsEnabled = true;
    QRect placed;
    // Takes the place of the history window: it notes what the window would show and picks the
    // entry offered as current. Returning true accepts that value, which is why the field then
    // holds "c".
    m_host.history = [&](TzqHistoryChoice &Choice) {
        shown = Choice.Values;
        optionsEnabled = Choice.OptionsEnabled;
        placed = Choice.Geometry;
        Choice.Value = Choice.Values.value(Choice.Current);
        return true;
    };
    QTest::keyClick(control(0), Qt::Key_Down);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(optionsEnabled);
    EXPECT_EQ(edit(0)->text(), u"c");
    EXPECT_EQ(placed.top(), control(0)->mapToGlobal(QPoint(0, 0)).y() + control(0)->height());

    // Near the bottom of the screen: above the field, newest at the bottom; a deleted entry leaves
    // the order of the rest.
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    // Leaves 60 pixels below the window's top edge, too few for a list under the field. The window
    // then gets the values reversed, which puts the newest at the lower end, next to the field.
    m_window->move(0, screenHeight - 60);
    m_host.history = [&](TzqHistoryChoice &Choice) {
        shown = Choice.Values;
        // Removes "b", the middle entry in either order. Returning false picks no value, yet
        // Changed makes the shorter list count. It is stored newest first again, as c, a, not in
        // the order shown.
        Choice.Values.removeAt(1);
        Choice.Changed = true;
        return false;
    };
    QTest::keyClick(control(0), Qt::Key_F8);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(history(0), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));

    // F7 takes the latest value without a window.
    edit(0)->clear();
    QTest::keyClick(control(0), Qt::Key_F7);
    EXPECT_EQ(edit(0)->text(), u"c");
}

TEST_F(HistoryTest, AlternativesBringTheirZoneAndConfidence)
{
    open({schemeField(QStringLiteral("TOTAL"))});
    show();
    TzqMetaField meta;
    meta.IntField = QStringLiteral("TOTAL");
    // 60 and 59.9 lie on either side of a limit: 90 gives picture 0, 60 still gives 1, and 59.9
    // gives 2. Each value is its own confidence as text, so the result shows which alternative was
    // taken.
    for (const double confidence : {90.0, 60.0, 59.9}) {
        TzqAlternativeValue a;
        a.Value = QString::number(confidence);
        a.Confidence = confidence;
        a.Page = 2;
        a.Zone = TRelRect{10, 20, 30, 40};
        meta.Alternatives << a;
    }
    m_core->ActiveApplication.Document.MetaData << meta;
    m_core->Permissions.Fields_UseAlternatives = true;
    m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    QList<int> images;
    m_host.alternative = [&](const TzqAlternativesChoice &Choice) {
        images = Choice.ConfidenceImages;
        // The index of the alternative chosen, here the second. Its value, confidence, page and
        // rectangle must all arrive in the field together.
        return 1;
    };
    control(0)->setFocus();
    QTest::keyClick(control(0), Qt::Key_Up);
    EXPECT_EQ(images, (QList<int>{0, 1, 2}));
    EXPECT_EQ(edit(0)->text(), u"60");
    EXPECT_EQ(field(0).Confidence, 60);
    EXPECT_EQ(field(0).ZonePage, 2);
    EXPECT_EQ(field(0).Zone.Top, 20);

    m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Stack;
    // The count of dialogs is still 1 from the first Up, so this one opened nothing although the
    // alternatives and the right to use them are unchanged.
    QTest::keyClick(control(0), Qt::Key_Up);
    EXPECT_EQ(m_host.dialogsShown, 1) << "alternatives only while the bindings list is active";
}

// Values the program puts into a header field change the binding as typing does, whatever the
// field's control: a history pick (F8), an alternative (Up), the latest value (F7), Repeat, a
// script, recognition; Backspace blanking a date too. While values load nothing counts.
TEST_F(HistoryTest, ValuesPutIntoAFieldMarkTheBindingChanged)
{
    TzqSchemeFields header{schemeField(QStringLiteral("KIND"), zqSFT_Combobox),
                           schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date)};
    // Repeatable lets Repeat fill this field, and RecoSchemeField links it to the key that the
    // recognition step delivers.
    header[0].Repeatable = true;
    header[0].RecoSchemeField = QStringLiteral("KIND");
    open(header);
    show();
    TzqApplication &app = m_core->ActiveApplication;
    app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    m_core->Permissions.Fields_UseHistory = true;
    m_core->Permissions.Fields_UseAlternatives = true;
    field(0).ValueList->Add(QStringLiteral("Invoice"));
    m_host.history = [](TzqHistoryChoice &Choice) {
        Choice.Value = QStringLiteral("Invoice");
        return true;
    };
    TzqMetaField meta;
    meta.IntField = QStringLiteral("KIND");
    TzqAlternativeValue alternative;
    alternative.Value = QStringLiteral("Invoice");
    alternative.Confidence = 80;
    meta.Alternatives << alternative;
    app.Document.MetaData << meta;
    m_host.alternative = [](const TzqAlternativesChoice &) { return 0; };
    // Builds a step without arguments for the table below. The key is captured by value, since the
    // step runs after this lambda has returned.
    const auto key = [this](Qt::Key Key) {
        return [this, Key] {
            control(0)->setFocus();
            QTest::keyClick(control(0), Key);
        };
    };
    // Each way of putting a value in ends with "Invoice", so one pair of checks fits them all.
    // RestoreIndexMask() is given no value and relies on what is already kept for the field.
    const QList<std::pair<const char *, std::function<void()>>> puts{
        {"F8", key(Qt::Key_F8)},
        {"alternative", key(Qt::Key_Up)},
        {"F7", key(Qt::Key_F7)},
        {"Repeat", [this] { m_core->IndexMask.RestoreIndexMask(); }},
        {"script",
         [this] {
             m_core->IndexMask.SetControlValue(0, field(0), m_core->ActiveApplication.HeaderFieldScheme.at(0),
                                               rtl::Variant(QStringLiteral("Invoice")), QStringLiteral("EN"));
         }},
        {"recognition",
         [this] {
             m_core->FillIndexMaskWithRecognitionResults(
                 {TzqKeyValue{QStringLiteral("KIND"), QStringLiteral("Invoice")}}, false);
         }},
    };
    for (const auto &[name, put] : puts) {
        SCOPED_TRACE(name);
        for (const bool loading : {false, true}) {
            // Prepares the mask anew before each pass, so a put does not meet the value of the
            // previous one. The flag is cleared after that and before the put, so preparing cannot
            // influence the result.
            m_core->PrepareIndexMask(false);
            app.View.IndexChanged = false;
            app.Loading = loading;
            put();
            app.Loading = false;
            // While loading, only the flag is laid down: it must stay false. Whether the value
            // arrives then is left open.
            if (!loading) {
                EXPECT_EQ(field(0).CompiledValue, u"Invoice");
            }
            EXPECT_EQ(app.View.IndexChanged, !loading);
        }
    }

    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("2026-11-05"));
    app.View.IndexChanged = false;
    control(1)->setFocus();
    QTest::keyClick(control(1), Qt::Key_Backspace);
    EXPECT_TRUE(field(1).CompiledValue.isEmpty());
    // A blank date is held as the number 0, so both the text and the number have to be reset.
    EXPECT_EQ(field(1).Value.toDouble(), 0);
    EXPECT_TRUE(app.View.IndexChanged) << "Backspace blanked the date";
}

} // namespace
} // namespace zq::dovra::test
