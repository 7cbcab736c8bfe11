// The window's keyboard on the demo application, with key events as the window system delivers
// them: every typed character reaches the focused text field, a key the window takes is not the
// focused control's too, and the focus goes where the mask marks it.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "client/zqIndexMaskTable.h"
#include "main/MainUnit.h"
#include "main/zqMainPrompter.h"
#include "main/zqWorkList.h"
#include "ui/EditEx.h"
#include "ui/EditNoteUnit.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace zq::dovra::test {
namespace {

// Every printable character of ASCII, then letters of other scripts.
QString printable()
{
    QString text;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        text += QChar(c);
    return text + QStringLiteral("äöüÄÖÜßéèçñøåłŁЖж€");
}

// A character as a keyboard delivers it: the key is its upper-case code (as Qt names the keys of
// letters), shifted where a US keyboard shifts it.
void typeInto(QWindow *Window, const QString &Text)
{
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    for (const QChar c : Text) {
        const bool shift = (c.isLetter() && c.isUpper()) || shifted.contains(c);
        QTest::sendKeyEvent(QTest::Click, Window, Qt::Key(c.toUpper().unicode()), QString(c),
                            shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

// A dead key, then the letter the input method composed with it.
void composeInto(QWindow *Window, const QString &Composed)
{
    QTest::sendKeyEvent(QTest::Click, Window, Qt::Key_Dead_Acute, QString(), Qt::NoModifier);
    QInputMethodEvent commit;
    commit.setCommitString(Composed);
    QApplication::sendEvent(QApplication::focusWidget(), &commit);
}

class MainKeysTest : public MainTest
{
protected:
    // The demo application with Pages pages open in a shown, active window, the first page shown.
    bool open(int Pages)
    {
        serveDemo(Pages);
        if (HasFatalFailure() || IsSkipped())
            return false;
        prepareExport();
        m_core = loggedOnCore();
        m_core->LoadYonxQueues();
        m_window = std::make_unique<TMainForm>(m_core.get(), nullptr, nullptr);
        m_window->resize(1280, 800);
        m_window->show();
        m_window->LoadApplication(kDemoQueueId, QString());
        if (!m_core->ActiveApplication.Active)
            return false;
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get()) &&
               QTest::qWaitFor(
                   [this] { return m_window->Viewer() && !m_core->ActiveApplication.View.BlobId.isEmpty(); },
                   60000);
    }
    void TearDown() override
    {
        m_window.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    qint32 fieldId(const char *Name) { return m_core->GetHeaderFieldSchemeFId(QString::fromLatin1(Name)); }
    TzqHeaderIndexField &field(const char *Name)
    {
        return m_core->ActiveApplication.HeaderFields[fieldId(Name)];
    }
    // The header field entered as the operator's click enters it; its input control.
    QWidget *enter(const char *Name)
    {
        m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(fieldId(Name));
        QCoreApplication::processEvents();
        return QApplication::focusWidget();
    }
    QWindow *keys() { return m_window->windowHandle(); }
    // A binding of the stack's first page, with the values it needs.
    void bindFirstPage()
    {
        TzqWorkList *stack = m_window->ListView(QStringLiteral("StackListView"));
        stack->clearSelection();
        stack->SetRowSelected(0, true);
        m_core->IndexMask.SetHeaderFieldValue(fieldId("SUPPLIER"), QStringLiteral("Kestrel"));
        m_core->IndexMask.SetHeaderFieldValue(fieldId("NUMBER"), QStringLiteral("INV-1"));
        (void)m_core->IndexMask.CheckIndexMask(true, true, true, -1);
        m_window->CreateTack(false, false);
    }
    TzqMaskGrid *grid()
    {
        return dynamic_cast<TzqMaskGrid *>(m_window->Control(QStringLiteral("TableStringGrid")));
    }

    std::unique_ptr<ScriptedCore> m_core;
    std::unique_ptr<TMainForm> m_window;
};

TEST_F(MainKeysTest, EveryTypedCharacterReachesTheFocusedTextField)
{
    ASSERT_TRUE(open(2));
    const QString text = printable();
    const QString expected = text + QStringLiteral("é");

    // A header field.
    auto *supplier = qobject_cast<QLineEdit *>(enter("SUPPLIER"));
    ASSERT_TRUE(supplier && supplier == field("SUPPLIER").EditBox.data());
    typeInto(keys(), text);
    composeInto(keys(), QStringLiteral("é"));
    EXPECT_EQ(supplier->text().toStdString(), expected.toStdString());
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    EXPECT_EQ(field("SUPPLIER").CompiledValue.toStdString(), expected.toStdString());

    // A table cell, as its editor takes the keys and as the cell keeps them.
    ASSERT_NE(grid(), nullptr);
    grid()->setFocus();
    grid()->FocusCell(1, 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return grid()->isAncestorOf(QApplication::focusWidget()); }, 10000));
    typeInto(keys(), text);
    composeInto(keys(), QStringLiteral("é"));
    QTest::keyClick(keys(), Qt::Key_Tab);
    EXPECT_EQ(m_core->IndexMask.Table.CellText(1, 1).toStdString(), expected.toStdString());

    // The note of a binding and a plain dialog's line edit: windows of their own.
    TEditNoteForm note(m_window.get());
    QDialog dialog(m_window.get());
    auto *line = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(line);
    for (QWidget *window : {static_cast<QWidget *>(&note), static_cast<QWidget *>(&dialog)}) {
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget *typedInto = window == &note ? static_cast<QWidget *>(note.NoteMemo) : line;
        typedInto->setFocus();
        typeInto(window->windowHandle(), text);
        composeInto(window->windowHandle(), QStringLiteral("é"));
        EXPECT_EQ((window == &note ? note.NoteMemo->toPlainText() : line->text()).toStdString(),
                  expected.toStdString())
            << (window == &note ? "the note" : "a dialog's line edit");
        window->hide();
    }
}

// A key that opens a list (the history) changes no value: the date box neither steps its date nor
// turns its year.
TEST_F(MainKeysTest, KeysThatOpenTheHistoryChangeNoDate)
{
    ASSERT_TRUE(open(1));
    m_core->IndexMask.SetHeaderFieldValue(fieldId("DATE"), QStringLiteral("2026-11-11"));
    auto *date = dynamic_cast<TDateTimePickerEx *>(enter("DATE"));
    ASSERT_TRUE(date && date == field("DATE").DateBox.data());
    ASSERT_EQ(date->date(), QDate(2026, 11, 11));
    int lists = 0;
    m_host.history = [&lists](TzqHistoryChoice &) {
        ++lists;
        return false;
    };
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers()}) {
        for (const QDateTimeEdit::Section part : {QDateTimeEdit::YearSection, QDateTimeEdit::DaySection}) {
            date->setSelectedSection(part);
            const int shown = lists;
            QTest::keyClick(keys(), Qt::Key_Down, modifiers);
            EXPECT_EQ(lists, shown + 1) << "the history list opens";
            EXPECT_EQ(date->date().toString(Qt::ISODate).toStdString(), "2026-11-11")
                << "modifiers " << modifiers << ", part " << part;
        }
    }
}

// A key of the window's own (an add-in's, a command's) is not the focused field's key as well:
// Alt+F8 puts the pages aside without opening the field's history, Ctrl+numeric-pad plus zooms
// without changing which fields keep their content.
TEST_F(MainKeysTest, AKeyTheWindowTakesIsNoneOfTheFocusedFieldsKeys)
{
    ASSERT_TRUE(open(3));
    int lists = 0;
    m_host.history = [&lists](TzqHistoryChoice &) {
        ++lists;
        return false;
    };
    TzqWorkList *stack = m_window->ListView(QStringLiteral("StackListView"));
    const qint32 pages = stack->RowCount();
    auto *number = qobject_cast<QLineEdit *>(enter("NUMBER"));
    ASSERT_NE(number, nullptr);
    QTest::keyClick(keys(), Qt::Key_F8, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->RowCount() < pages; }, 30000))
        << "Alt+F8 put nothing aside";
    EXPECT_EQ(lists, 0) << "Alt+F8 opened the field's history too";
    QTest::keyClick(keys(), Qt::Key_F8);
    EXPECT_EQ(lists, 1) << "F8 alone opens it";

    enter("SUPPLIER");
    const bool keeps = m_core->ActiveApplication.HeaderFieldScheme.at(fieldId("SUPPLIER")).KeepContent;
    QSignalSpy zoomed(m_window->Action(QStringLiteral("ZoomInButton")), &QAction::triggered);
    QTest::keyClick(keys(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(zoomed.count(), 1);
    EXPECT_EQ(m_core->ActiveApplication.HeaderFieldScheme.at(fieldId("SUPPLIER")).KeepContent, keeps);
    QTest::keyClick(keys(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_NE(m_core->ActiveApplication.HeaderFieldScheme.at(fieldId("SUPPLIER")).KeepContent, keeps)
        << "Ctrl+K is the field's";
}

// Tab walks the mask round: the header fields, the table's cells (no stop on the row states), and
// from the table's last cell back to the first field; Shift+Tab the other way. The focus is always
// where the marks say, also after a command that disables the window for a while.
TEST_F(MainKeysTest, TabGoesRoundTheMaskAndCommandsLeaveTheFocusWhereTheMarksAre)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    app.Options.ShowFieldFocus = true;
    ASSERT_NE(grid(), nullptr);
    // Where the focus is: a header field's name, or a table cell as "column,row".
    const auto at = [&]() -> std::string {
        QWidget *focused = QApplication::focusWidget();
        if (qobject_cast<QLineEdit *>(focused) && grid()->isAncestorOf(focused) &&
            app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table) {
            const QPoint cell = grid()->CurrentCell();
            return std::to_string(cell.x()) + ',' + std::to_string(cell.y());
        }
        const qint32 f = app.View.FieldFocus;
        if (app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Header && m_core->IndexMask.GetFieldFocusState(f))
            return app.HeaderFieldScheme.at(f).TechnicalName.toStdString();
        return std::string("elsewhere: ") + (focused ? focused->metaObject()->className() : "nowhere");
    };
    // The header fields whose focus marks show.
    const auto marked = [&] {
        QStringList names;
        for (qint32 i = 0; i < app.HeaderFields.size(); ++i)
            if (QWidget *box = app.HeaderFields.at(i).PaintBox;
                box && box->isVisible() && box->grab().toImage().pixelColor(1, 1) == QColor(0xFF, 0x80, 0x00))
                names << app.HeaderFieldScheme.at(i).TechnicalName;
        return names.join(u',').toStdString();
    };
    enter("AMOUNT");
    std::vector<std::string> walked{at()};
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(keys(), Qt::Key_Tab);
        walked.push_back(at());
        if (press == 0) {
            EXPECT_EQ(marked(), "") << "a header field marked while the table has the focus";
        }
    }
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(keys(), Qt::Key_Backtab, Qt::ShiftModifier);
        walked.push_back(at());
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"AMOUNT", "1,1", "2,1", "3,1", "SUPPLIER", "3,1", "2,1",
                                                "1,1", "AMOUNT", "ORDERNO"}));
    EXPECT_EQ(marked(), "ORDERNO");

    // Ctrl+E exports the bindings, the window disabled meanwhile; the focus comes back to the
    // field or the cell it was in, and typing goes there.
    bindFirstPage();
    ASSERT_TRUE(m_window->Action(QStringLiteral("ExportButton2"))->isEnabled());
    auto *supplier = qobject_cast<QLineEdit *>(enter("SUPPLIER"));
    ASSERT_NE(supplier, nullptr);
    supplier->clear();
    QTest::keyClick(keys(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(at(), "SUPPLIER");
    typeInto(keys(), QStringLiteral("Acme"));
    EXPECT_EQ(supplier->text().toStdString(), "Acme");
    EXPECT_EQ(marked(), "SUPPLIER");
}

// A dialog of the window that closes on the press of Enter (the binding's note) leaves the key's
// release to the header field that gets the focus back: it neither confirms nor moves on. Enter
// pressed and released in the field still does.
TEST_F(MainKeysTest, TheReleaseOfAKeyThatClosedADialogDoesNotActInTheField)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    bindFirstPage();
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));

    // The note window as the program shows it; Enter typed into it.
    m_host.note = [](TzqNoteRequest &Request) {
        QTimer::singleShot(0, [] {
            const auto note = [] { return dynamic_cast<TEditNoteForm *>(QApplication::activeModalWidget()); };
            if (!QTest::qWaitFor([&] { return note() != nullptr; }, 10000))
                return;
            typeInto(note()->windowHandle(), QStringLiteral("call back"));
            QTest::sendKeyEvent(QTest::Press, note()->windowHandle(), Qt::Key_Return, QStringLiteral("\r"),
                                Qt::NoModifier);
        });
        return TzqMainPrompter().EditNote(Request);
    };
    QWidget *supplier = enter("SUPPLIER");
    ASSERT_NE(supplier, nullptr);
    const qint32 focus = app.View.FieldFocus;
    m_window->Action(QStringLiteral("EditNoteButton"))->trigger();
    EXPECT_EQ(app.Document.Messages.toStdString(), "call back");
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    ASSERT_EQ(QApplication::focusWidget(), supplier);
    QTest::sendKeyEvent(QTest::Release, keys(), Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
    EXPECT_EQ(app.View.FieldFocus, focus) << "the field moved on";
    EXPECT_EQ(QApplication::focusWidget(), supplier);

    QTest::keyClick(keys(), Qt::Key_Return);
    EXPECT_NE(app.View.FieldFocus, focus) << "Enter in the field moves on";
}

// The form's keys are the main window's: in a window of its own (the note, a dialog) Ctrl+Del
// deletes a word and not the table's row, the numeric pad's plus is typed and does not move the
// mask's focus, and Ctrl+numeric-pad multiply empties no field. A character typed with Alt is
// typed into no field, in the main window or a dialog.
TEST_F(MainKeysTest, TheFormsKeysActOnlyInTheMainWindowAndAltTypesNothing)
{
    ASSERT_TRUE(open(1));
    TzqApplication &app = m_core->ActiveApplication;
    ASSERT_NE(grid(), nullptr);
    m_core->IndexMask.Table.SetRowCount(3);
    m_core->IndexMask.Table.SetCellText(1, 1, QStringLiteral("Archive box"));
    m_core->IndexMask.Table.SetCellText(1, 2, QStringLiteral("Toner"));
    grid()->setFocus();
    grid()->FocusCell(1, 1);
    ASSERT_EQ(app.View.ActiveWorkSpace, TzqWorkSpace::zqWS_Table);
    const qint32 focus = app.View.FieldFocus;

    TEditNoteForm note(m_window.get());
    note.show();
    QApplication::setActiveWindow(&note);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&note));
    note.NoteMemo->setFocus();
    QWindow *noteKeys = note.windowHandle();
    typeInto(noteKeys, QStringLiteral("call back soon"));
    QTest::keyClick(noteKeys, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(noteKeys, Qt::Key_Delete, Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Click, noteKeys, Qt::Key_Plus, QStringLiteral("+"), Qt::KeypadModifier);
    QTest::sendKeyEvent(QTest::Click, noteKeys, Qt::Key_Asterisk, QStringLiteral("*"),
                        Qt::ControlModifier | Qt::KeypadModifier);
    QTest::sendKeyEvent(QTest::Click, noteKeys, Qt::Key_F, QStringLiteral("f"), Qt::AltModifier);
    EXPECT_EQ(note.NoteMemo->toPlainText().toStdString(), "call back +*");
    EXPECT_EQ(m_core->IndexMask.Table.RowCount(), 3) << "a table row went";
    EXPECT_EQ(m_core->IndexMask.Table.CellText(1, 1).toStdString(), "Archive box");
    EXPECT_EQ(app.View.FieldFocus, focus) << "the mask's focus moved behind the note";
    note.hide();

    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    auto *supplier = qobject_cast<QLineEdit *>(enter("SUPPLIER"));
    ASSERT_NE(supplier, nullptr);
    supplier->setText(QStringLiteral("Kestrel"));
    supplier->selectAll();
    QTest::sendKeyEvent(QTest::Click, keys(), Qt::Key_F, QStringLiteral("f"), Qt::AltModifier);
    EXPECT_EQ(supplier->text().toStdString(), "Kestrel") << "Alt+F typed into the field";
}

// Typing goes where the marks are: after a binding is made, after the bindings are exported and
// after the Bindings page is shown, the keyboard focus is in the marked header field, or in the
// table when no header field is marked.
TEST_F(MainKeysTest, TheKeyboardFocusIsWhereTheMarksAre)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    app.Options.ShowFieldFocus = true;
    ASSERT_NE(grid(), nullptr);
    const auto where = [&]() -> std::string {
        QWidget *focused = QApplication::focusWidget();
        const bool inTable = focused && (focused == grid() || grid()->isAncestorOf(focused));
        if (app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table)
            return inTable ? "ok"
                           : std::string("table marked, focus in ") +
                                 (focused ? focused->metaObject()->className() : "nothing");
        const qint32 f = app.View.FieldFocus;
        if (f >= 0 && m_core->IndexMask.GetFieldFocusState(f))
            return "ok";
        return "field " + std::to_string(f) + " marked, focus in " +
               (focused ? focused->metaObject()->className() : "nothing");
    };
    bindFirstPage();
    EXPECT_EQ(where(), "ok") << "after the binding was made";
    grid()->setFocus();
    grid()->FocusCell(1, 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(where(), "ok") << "after the Bindings page was shown";
    QTest::keyClick(keys(), Qt::Key_E, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(where(), "ok") << "after the export";
}

// The table's rows going while a header field has the keyboard (as a binding's values load) move
// the table's current cell by itself: the keyboard and the marks stay in the field, and typing
// lands there.
TEST_F(MainKeysTest, TheTablesOwnCellMovesLeaveTheKeyboardWithTheMarks)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    TzqIndexMaskTable &table = m_core->IndexMask.Table;
    auto *supplier = qobject_cast<QLineEdit *>(enter("SUPPLIER"));
    ASSERT_NE(supplier, nullptr);
    supplier->clear();
    table.SetRowCount(4);
    table.Selection()->setCurrentIndex(table.index(2, 1), QItemSelectionModel::ClearAndSelect);
    table.SetRowCount(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), supplier);
    EXPECT_EQ(app.View.ActiveWorkSpace, TzqWorkSpace::zqWS_Header);
    EXPECT_EQ(app.View.FieldFocus, fieldId("SUPPLIER"));
    typeInto(keys(), QStringLiteral("Acme Ltd"));
    EXPECT_EQ(supplier->text().toStdString(), "Acme Ltd");
    EXPECT_TRUE(table.CellText(1, 1).isEmpty());
}

// A note stored with OK goes to the server without the mask: an edit typed before stays unsaved,
// so Save stays offered and closing still asks.
TEST_F(MainKeysTest, ANoteStoredLeavesTheMasksEditUnsaved)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    bindFirstPage();
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    const TIdType tack = app.View.TackId;
    ASSERT_NE(enter("SUPPLIER"), nullptr);
    typeInto(keys(), QStringLiteral("Acme"));
    QTest::keyClick(keys(), Qt::Key_Tab);
    ASSERT_TRUE(app.View.IndexChanged);

    m_host.note = [](TzqNoteRequest &Request) {
        Request.Note = QStringLiteral("call back");
        return true;
    };
    m_window->Action(QStringLiteral("EditNoteButton"))->trigger();
    const auto stored = m_core->YonxClient->LoadTackDocument(tack, QString(), false);
    EXPECT_EQ(stored.Messages.toStdString(), "call back");
    EXPECT_TRUE(app.View.IndexChanged) << "the typed supplier was not stored with the note";
    EXPECT_TRUE(m_window->Action(QStringLiteral("SaveTackButton"))->isEnabled());
}

} // namespace
} // namespace zq::dovra::test
