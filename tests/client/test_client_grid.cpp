// The index mask's table grid: colours, editors and formats per column, the keys of the grid and
// the column scripts' occasions, driven with QTest keys on a shown grid.
#include "MaskFixture.h"

#include "client/zqDovraMaskGrid.h"
#include "client/zqDovraScriptEngine.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <functional>
#include <limits>

namespace zq::dovra::test {
namespace {

class GridTest : public MaskTest
{
protected:
    void SetUp() override
    {
        MaskTest::SetUp();
        m_maskGrid = new TzqMaskGrid(m_core->IndexMask, m_window.get());
        m_maskGrid->setGeometry(0, 0, 600, 300);
        m_core->EventScriptHandler = [this](const TzqEventScriptCall &Call, QString &) {
            events << Call.Origin + u'.' + QString::fromLatin1(Call.SubRoutine);
            return true;
        };
    }
    void TearDown() override
    {
        // An edit still open ends while the core is there: the window goes after the core here.
        m_maskGrid->setCurrentIndex(QModelIndex());
        MaskTest::TearDown();
    }
    void openTable()
    {
        TzqSchemeFields table{schemeField(QStringLiteral("POS")),
                              schemeField(QStringLiteral("PRICE"), zqSFT_Editbox, zqFDT_Float),
                              schemeField(QStringLiteral("KIND"), zqSFT_Combobox),
                              schemeField(QStringLiteral("PAID"), zqSFT_Checkbox, zqFDT_Boolean)};
        table[1].Decimals = 2;
        table[2].ReadOnly = true;
        table[2].SelectionList << TzqSelectionListItem{QStringLiteral("EN"), QStringLiteral("Goods"),
                                                       QStringLiteral("G")};
        open({schemeField(QStringLiteral("HEAD"))}, table);
        m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    }
    void show()
    {
        m_window->resize(640, 320);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    TzqMaskGrid *m_maskGrid = nullptr;
    QStringList events;
};

TEST_F(GridTest, ColoursEditorsAndFormatsFollowTheColumns)
{
    openTable();
    TzqMaskGrid &g = *m_maskGrid;
    maskTable().SetRowCount(4);
    auto mark = [this](qint32 Col, qint32 Row, TzqFieldState State) {
        maskTable().Cell(Col, Row)->State = State;
    };
    mark(1, 1, zqFS_Warning);
    mark(2, 1, zqFS_Error);
    TzqCellGradient gradient;
    ASSERT_TRUE(g.WorkFrameTableStringGridGetCellGradient(0, 1, gradient));
    EXPECT_EQ(gradient.End, QColor(0xFF, 0, 0)) << "error outweighs warning";
    ASSERT_TRUE(g.WorkFrameTableStringGridGetCellGradient(0, 2, gradient));
    EXPECT_EQ(gradient.MirrorEnd, QColor(0, 0x80, 0));
    EXPECT_FALSE(g.WorkFrameTableStringGridGetCellGradient(1, 2, gradient));
    EXPECT_EQ(g.WorkFrameTableStringGridGetCellColor(1, 2), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(g.WorkFrameTableStringGridGetCellColor(1, 3), QColor(0xF7, 0xF7, 0xF7));
    EXPECT_EQ(g.WorkFrameTableStringGridGetCellColor(2, 1), QColor(0xFF, 0xD2, 0xD2));

    QStringList items;
    EXPECT_EQ(g.WorkFrameTableStringGridGetEditorType(1, 1, items), TzqGridEditor::Editor);
    EXPECT_EQ(g.WorkFrameTableStringGridGetEditorType(2, 1, items), TzqGridEditor::NumberEditor);
    EXPECT_EQ(g.WorkFrameTableStringGridGetEditorType(3, 1, items), TzqGridEditor::DropDownList);
    EXPECT_EQ(items, QStringList{QStringLiteral("Goods")});
    EXPECT_EQ(g.WorkFrameTableStringGridGetEditorType(4, 1, items), TzqGridEditor::CheckBox);
    EXPECT_FALSE(g.WorkFrameTableStringGridCanEditCell(3, 1))
        << "a read-only combo column is not edited at all";
    EXPECT_TRUE(g.WorkFrameTableStringGridCanEditCell(2, 1));
    EXPECT_FALSE(g.WorkFrameTableStringGridCanEditCell(0, 1));
    EXPECT_FALSE(g.WorkFrameTableStringGridCanEditCell(2, 0));

    ASSERT_TRUE(m_core->IndexMask.SetTableFieldValue(2, 1, QStringLiteral("1234.5")));
    EXPECT_EQ(maskTable().CellText(2, 1), u"1,234.50");
    EXPECT_EQ(g.WorkFrameTableStringGridGetEditText(2, 1), u"1234.5");
    QString format;
    EXPECT_TRUE(g.WorkFrameTableStringGridGetFloatFormat(2, 1, format));
    EXPECT_EQ(format, u"%.2n");
    EXPECT_EQ(g.WorkFrameTableStringGridGetAlignment(2, 1), Qt::AlignVCenter | Qt::AlignRight);
    EXPECT_EQ(g.WorkFrameTableStringGridGetAlignment(4, 1), Qt::AlignVCenter | Qt::AlignHCenter);

    // A row far beyond the end is refused, not made.
    maskTable().SetRowCount(TzqIndexMaskTable::kMaxRows + 1);
    EXPECT_EQ(maskTable().RowCount(), 4);
    // Likewise when a script writes there, up to the largest row number it can pass.
    TzqDovraTableScriptingHandler script(*m_core);
    script.TableFields = m_core->ActiveApplication.TableFields;
    for (const qint32 row : {TzqIndexMaskTable::kMaxRows, std::numeric_limits<qint32>::max()}) {
        EXPECT_FALSE(
            script.SetTableFieldValue(rtl::Variant(qint32(0)), row, rtl::Variant(QStringLiteral("x"))))
            << row;
        EXPECT_EQ(maskTable().RowCount(), 4) << row;
    }
}

TEST_F(GridTest, KeysCopyRowsAndEditsRunTheColumnScripts)
{
    openTable();
    show();
    TzqMaskGrid &g = *m_maskGrid;
    maskTable().SetRowCount(3);
    maskTable().SetCellText(1, 1, QStringLiteral("a"));
    maskTable().SetCellText(2, 1, QStringLiteral("5.00"));
    maskTable().SetCellText(1, 2, QStringLiteral("b"));
    m_core->IndexMask.GetValuesFromIndexMask(true, true, -1, false);
    g.setFocus();
    g.FocusCell(1, 2);
    EXPECT_EQ(m_core->ActiveApplication.View.ActiveWorkSpace, TzqWorkSpace::zqWS_Table);
    EXPECT_EQ(m_core->ActiveApplication.View.FieldFocus, 0);
    EXPECT_TRUE(events.contains(u"POS.EventOnEnter"));

    QTest::keyClick(&g, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(maskTable().CellText(1, 1), u"b") << "Ctrl+Up copies the cell upwards";
    QTest::keyClick(&g, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(maskTable().RowCount(), 4);
    EXPECT_EQ(maskTable().CellText(1, 3), u"b") << "Ctrl+D in the last row appends a copy";

    // Down in the last row appends a row with the defaults and its event.
    g.FocusCell(1, 3);
    events.clear();
    m_core->FieldScriptsHandler = [this](const QString &Event) { events << Event; };
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(maskTable().RowCount(), 5);
    EXPECT_TRUE(events.contains(u"EventOnAddRow"));
    m_core->FieldScriptsHandler = nullptr;

    // Typing into the price and confirming: the number in the column's format, the scripts run.
    g.FocusCell(2, 1);
    events.clear();
    m_core->ActiveApplication.View.IndexChanged = false;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12.5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(maskTable().CellText(2, 1), u"12.50");
    // The row's record holds the typed value at once: nothing reads it out of the grid.
    const TzqTableIndexField &price = m_core->ActiveApplication.TableFields.Rows.at(0).Columns.at(1);
    EXPECT_EQ(price.Value.toDouble(), 12.5);
    EXPECT_EQ(price.CompiledValue, u"12.5");
    EXPECT_EQ(g.LastKey, 13);
    EXPECT_TRUE(events.contains(u"PRICE.EventOnConfirm"));
    EXPECT_TRUE(events.contains(u"PRICE.EventOnExit"));
    EXPECT_TRUE(events.contains(u"PRICE.EventOnChanged"));
    EXPECT_TRUE(m_core->ActiveApplication.View.IndexChanged);

    // Changes while the stack is the work stack mark nothing.
    m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Stack;
    m_core->ActiveApplication.View.IndexChanged = false;
    events.clear();
    g.WorkFrameTableStringGridCellsChanged(QRect(1, 1, 1, 1));
    EXPECT_FALSE(m_core->ActiveApplication.View.IndexChanged);
    EXPECT_TRUE(events.isEmpty());

    // Enter on the grid moves on to the next cell, unless the option keeps it in the cell.
    for (const bool advance : {true, false}) {
        g.AdvanceOnEnter = advance;
        g.FocusCell(1, 1);
        QTest::keyClick(&g, Qt::Key_Return);
        EXPECT_EQ(g.CurrentCell(), advance ? QPoint(2, 1) : QPoint(1, 1)) << advance;
    }

    QTest::keyClick(&g, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(maskTable().RowCount(), 2) << "Ctrl+P leaves one empty data row";
    EXPECT_TRUE(maskTable().CellText(1, 1).isEmpty());
}

// A cell is nearly always being edited (moving to it opens its editor): the grid's Ctrl keys act
// there too, on the text typed so far, and the editing goes on; the editor keeps its other keys.
TEST_F(GridTest, CtrlKeysActWhileACellIsEdited)
{
    openTable();
    show();
    TzqMaskGrid &g = *m_maskGrid;
    const QString typed = QStringLiteral("new text");
    struct Case
    {
        Qt::Key key;
        qint32 row;
        QStringList column; // the first column's cells afterwards
    };
    const QList<Case> cases{
        {Qt::Key_Down, 1, {typed, typed, typed}},
        {Qt::Key_Up, 3, {typed, typed, typed}},
        {Qt::Key_D, 2, {QStringLiteral("a"), typed, typed, QStringLiteral("c")}},
        {Qt::Key_P, 2, {QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        maskTable().SetRowCount(4);
        for (qint32 r = 1; r <= 3; ++r)
            maskTable().SetCellText(1, r, QString(QChar(u'a' + r - 1)));
        m_core->IndexMask.GetValuesFromIndexMask(true, true, -1, false);
        g.setFocus();
        g.FocusCell(1, c.row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X); // typing opens the cell's editor
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier); // the editor's own key
        QTest::keyClicks(editor, typed);
        ASSERT_EQ(editor->text(), typed);
        QTest::keyClick(editor, c.key, Qt::ControlModifier);
        QStringList column;
        for (qint32 r = 1; r < maskTable().RowCount(); ++r)
            column << maskTable().CellText(1, r);
        EXPECT_EQ(column, c.column);
        if (c.key != Qt::Key_P) {
            EXPECT_EQ(g.CurrentCell(), QPoint(1, c.row));
            EXPECT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr) << "editing goes on";
        }
    }
}

// The cell editor takes the keyboard only where the marks go: a current cell the table's selection
// moves to by itself (its rows going while a header field has the keyboard) opens no editor and
// moves neither the focus nor the marks. Characters typed fast reach the cell in order, also the
// first one that opens the editor and one the grid gets while its editor is open.
TEST_F(GridTest, TheCellEditorTakesTheKeyboardOnlyWhereTheMarksGo)
{
    openTable();
    show();
    TzqMaskGrid &g = *m_maskGrid;
    const TzqView &view = m_core->ActiveApplication.View;
    maskTable().SetRowCount(4);
    QWidget *head = m_core->ActiveApplication.HeaderFields.at(0).EditBox;
    ASSERT_NE(head, nullptr);
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
    ASSERT_TRUE(head->hasFocus());
    const auto editorOpen = [&g] {
        const QList<QLineEdit *> editors = g.findChildren<QLineEdit *>();
        return std::any_of(editors.begin(), editors.end(), [](const QLineEdit *e) { return e->isVisible(); });
    };
    maskTable().Selection()->setCurrentIndex(maskTable().index(2, 1), QItemSelectionModel::ClearAndSelect);
    maskTable().SetRowCount(3); // the current row goes: the selection moves on by itself
    EXPECT_TRUE(head->hasFocus());
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(view.ActiveWorkSpace, TzqWorkSpace::zqWS_Header);
    EXPECT_EQ(view.FieldFocus, 0);

    // Keys as the window system delivers them, one right after the other.
    const auto type = [this](const QString &Text) {
        for (const QChar c : Text)
            QTest::sendKeyEvent(QTest::Click, m_window->windowHandle(), Qt::Key(c.toUpper().unicode()),
                                QString(c), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    };
    g.setFocus();
    g.FocusCell(1, 1);
    ASSERT_TRUE(editorOpen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(g.hasFocus());
    type(QStringLiteral("Archive box"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(maskTable().CellText(1, 1), u"Archive box")
        << "typed into the grid, its first key opening the editor";

    g.FocusCell(1, 2);
    ASSERT_TRUE(editorOpen());
    type(QStringLiteral("Archive"));
    QTest::keyClick(&g, Qt::Key_Space, Qt::NoModifier); // delivered to the grid, not to its editor
    type(QStringLiteral("box"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(maskTable().CellText(1, 2), u"Archive box") << "a space the grid got while its editor was open";
}

// Every write of the mask's records marks the binding changed, whoever writes: a cell, a check box,
// rows added, copied, moved or deleted by keys, scripts or the program, a header value the program
// puts in; a written cell's text runs its column's change event once. Nothing counts while values
// load, and the table counts nothing while the stack is the work stack.
TEST_F(GridTest, EveryWriteOfTheRecordsMarksTheBindingChanged)
{
    openTable();
    show();
    TzqMaskGrid &g = *m_maskGrid;
    TzqApplication &app = m_core->ActiveApplication;
    TzqDovraTableScriptingHandler script(*m_core);
    const auto key = [&](Qt::Key Key, qint32 Row) {
        return [&g, Key, Row] {
            g.setFocus();
            g.FocusCell(1, Row);
            QTest::keyClick(&g, Key, Qt::ControlModifier);
        };
    };
    const auto text = [](const char *Text) { return rtl::Variant(QString::fromLatin1(Text)); };
    struct Writer
    {
        const char *name;
        std::function<void()> write;
        const char *event; // the change event it runs, once; null: none counted
        bool marksOnStack; // the program's table values count on the stack too
    };
    const QList<Writer> writers{
        {"cell text", [&] { maskTable().SetCellText(1, 1, QStringLiteral("x")); }, "POS.EventOnChanged",
         false},
        {"table value", [&] { (void)m_core->IndexMask.SetTableFieldValue(1, 2, QStringLiteral("y")); },
         "POS.EventOnChanged", true},
        {"check box ticked",
         [&] { maskTable().setData(maskTable().index(0, 4), Qt::Checked, Qt::CheckStateRole); }, nullptr,
         false},
        {"row inserted", [&] { (void)maskTable().InsertRow(2); }, nullptr, false},
        {"row deleted", [&] { maskTable().DeleteRow(1); }, nullptr, false},
        {"rows added", [&] { maskTable().SetRowCount(5); }, nullptr, false},
        {"row emptied", [&] { maskTable().ClearRow(1); }, "POS.EventOnChanged", false},
        {"Ctrl+Del", [&] { m_core->GridDeleteRow(1); }, nullptr, false},
        {"Ctrl+Up", key(Qt::Key_Up, 3), "POS.EventOnChanged", false},
        {"Ctrl+Down", key(Qt::Key_Down, 1), "POS.EventOnChanged", false},
        {"Ctrl+D", key(Qt::Key_D, 1), "POS.EventOnChanged", false},
        {"Ctrl+P", key(Qt::Key_P, 1), "POS.EventOnChanged", false},
        {"script value", [&] { (void)script.SetTableFieldValue(rtl::Variant(qint32(0)), 0, text("z")); },
         "POS.EventOnChanged", false},
        {"script tick",
         [&] { (void)script.SetTableFieldValue(rtl::Variant(qint32(3)), 1, rtl::Variant(true)); }, nullptr,
         false},
        {"script row deleted", [&] { (void)script.DeleteTableRow(0); }, nullptr, false},
        {"script last row deleted", [&] { (void)script.DeleteTableRow(2); }, nullptr, false},
        {"script row inserted", [&] { (void)script.InsertTableRow(0); }, nullptr, false},
        {"script clear", [&] { (void)script.ClearTable(); }, nullptr, false},
        {"header value", [&] { m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("H")); }, nullptr,
         true},
    };
    enum class When { Bindings, Loading, Stack };
    for (const When when : {When::Bindings, When::Loading, When::Stack}) {
        for (const Writer &w : writers) {
            SCOPED_TRACE(std::string(w.name) + " " + std::to_string(int(when)));
            // Three rows: a, b, c in the first column, the check boxes unticked.
            app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
            m_core->PrepareIndexMask(false);
            maskTable().SetRowCount(4);
            for (qint32 r = 1; r <= 3; ++r) {
                maskTable().SetCellText(1, r, QString(QChar(u'a' + r - 1)));
                maskTable().AddCheckBox(4, r, false);
            }
            script.TableFields = app.TableFields;
            app.View.IndexChanged = false;
            app.View.ActiveWorkStack =
                when == When::Stack ? TzqWorkStack::zqWS_Stack : TzqWorkStack::zqWS_Tacks;
            app.Loading = when == When::Loading;
            events.clear();
            w.write();
            app.Loading = false;
            const bool marked = when == When::Bindings || (when == When::Stack && w.marksOnStack);
            EXPECT_EQ(app.View.IndexChanged, marked);
            const qsizetype changedEvents = events.filter(QStringLiteral("EventOnChanged")).size();
            if (when != When::Bindings) {
                EXPECT_EQ(changedEvents, 0) << events.join(u' ').toStdString();
            } else if (w.event) {
                EXPECT_EQ(events.count(QString::fromLatin1(w.event)), 1) << events.join(u' ').toStdString();
            }
        }
    }

    // A binding's stored document shown is no change.
    app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    app.View.IndexChanged = true;
    m_core->PrepareIndexMask(false);
    (void)m_core->IndexMask.SetTableFieldValue(1, 1, QStringLiteral("kept"));
    TDocumentQueueRecord stored;
    m_core->GetDocumentFromIndexMask(stored);
    events.clear();
    m_core->TackLifeCycle.ViewDocumentData(stored);
    EXPECT_FALSE(app.View.IndexChanged);
    EXPECT_EQ(maskTable().CellText(1, 1), u"kept");
    EXPECT_TRUE(events.filter(QStringLiteral("EventOnChanged")).isEmpty()) << events.join(u' ').toStdString();

    // Rows the operator makes are the operator's: full confidence, in the document too.
    QTest::keyClick(&g, Qt::Key_D, Qt::ControlModifier);
    (void)maskTable().InsertRow(1);
    TDocumentQueueRecord document;
    m_core->GetDocumentFromIndexMask(document);
    ASSERT_EQ(document.MetaTableData.Rows.size(), 3);
    for (const TzqMetaTableDataRow &row : document.MetaTableData.Rows) {
        EXPECT_EQ(row.Confidence, 100);
        for (const TzqMetaTableDataColumnField &cell : row.Columns)
            EXPECT_EQ(cell.Confidence, 100);
    }
}

TEST_F(GridTest, AmountCellsReadAndCheckAsHeaderFieldsDo)
{
    openTable();
    show();
    TzqMaskGrid &g = *m_maskGrid;
    g.setFocus();
    // The grid's number format is the system's; the other form is read by its separators.
    struct Case
    {
        const char *Typed;
        const char *Shown;
        double Value;
        bool Marked;
    };
    const Case cases[] = {{"1,234.56", "1,234.56", 1234.56, false},
                          {"1234,56", "1,234.56", 1234.56, false},
                          {"1.234,56", "1,234.56", 1234.56, false},
                          {"3,75", "3.75", 3.75, false},
                          {"Archive", "Archive", 0, true}};
    for (const Case &c : cases) {
        g.FocusCell(2, 1);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.Typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(maskTable().CellText(2, 1), QString::fromLatin1(c.Shown)) << c.Typed;
        m_core->IndexMask.GetValuesFromIndexMask(false, true, -1, false);
        (void)m_core->IndexMask.CheckIndexMask(false, false, true, -1);
        const TzqTableIndexField &price = m_core->ActiveApplication.TableFields.Rows.at(0).Columns.at(1);
        EXPECT_DOUBLE_EQ(price.Value.toDouble(), c.Value) << c.Typed;
        EXPECT_EQ(price.Errors, c.Marked) << c.Typed;
        if (c.Marked) { // the editor offers the typed text again, not 0
            EXPECT_EQ(g.WorkFrameTableStringGridGetEditText(2, 1), QString::fromLatin1(c.Typed));
        }
        maskTable().SetCellText(2, 1, QString());
    }
}

} // namespace
} // namespace zq::dovra::test
