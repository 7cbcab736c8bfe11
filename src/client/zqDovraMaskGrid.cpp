/*
 * Shows the table of an index mask as an editable grid: it colours cells by their check state,
 * picks an editor per column and runs column scripts as cells are entered, changed and left. View
 * indexes count rows from 0, while the table's own coordinates keep row 0 above the data, so a
 * data row is the index row plus 1 and its record is that row minus 1. An edit goes from the
 * delegate to storeEdit, which stores it, validates it and then reports one change. m_writes
 * decides whether cells written meanwhile count as a change, and m_cellEnters shows whether an
 * editor that took the focus has entered the cell already.
 */
#include "client/zqDovraMaskGrid.h"

#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqIndexMaskTable.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "text/zqConversion.h"
#include "ui/EditEx.h"
#include "ui/zqKeys.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QScopeGuard>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <utility>
#include <vector>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

QColor rgb(quint32 Value)
{
    // The QRgb overload ignores the alpha byte and gives an opaque colour, so constants can be
    // written as plain 0xRRGGBB.
    return QColor::fromRgb(QRgb(Value));
}

} // namespace

// ---- Editors and painting ----

class TzqMaskGrid::Delegate : public QStyledItemDelegate
{
public:
    // The grid is passed as QObject parent because setItemDelegate takes no ownership; this way
    // the delegate is deleted with the grid and m_grid stays valid for its lifetime.
    explicit Delegate(TzqMaskGrid &Grid) : QStyledItemDelegate(&Grid), m_grid(Grid) {}

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        TzqCellGradient g;
        // A false return means the cell has no gradient, which holds for each column but 0; those
        // cells go the normal way through initStyleOption.
        if (!m_grid.WorkFrameTableStringGridGetCellGradient(Index.column(), Index.row() + 1, g)) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        const QRectF r = Option.rect;
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, g.Begin);
        fill.setColorAt(0.5, g.End);
        // The stop just past the middle makes a hard edge: the upper half runs from Begin to End,
        // the lower half from MirrorBegin to MirrorEnd. With both stops at 0.5 the second would
        // replace the first.
        fill.setColorAt(0.5001, g.MirrorBegin);
        fill.setColorAt(1, g.MirrorEnd);
        Painter->fillRect(r, fill);
    }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &,
                          const QModelIndex &Index) const override
    {
        const qint32 col = Index.column();
        const qint32 row = Index.row() + 1;
        QStringList items;
        QWidget *editor = nullptr;
        switch (m_grid.WorkFrameTableStringGridGetEditorType(col, row, items)) {
        case TzqGridEditor::None:
        case TzqGridEditor::CheckBox:
            return nullptr;
        case TzqGridEditor::DropDownList:
        case TzqGridEditor::ComboBox: {
            auto *combo = new TzqMaskComboBox(Parent);
            // This second query fills items again, but the combo case clears the list first, so no
            // entry appears twice.
            combo->setEditable(m_grid.WorkFrameTableStringGridGetEditorType(col, row, items) ==
                               TzqGridEditor::ComboBox);
            combo->addItems(items);
            combo->OnDropDown = [this, col, row, combo] {
                m_grid.WorkFrameTableStringGridComboDropDown(col, row, combo);
            };
            // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so
            // filling the editor in setEditorData does not run the selection script.
            QObject::connect(combo, &QComboBox::activated, combo, [this, col, row] {
                m_grid.WorkFrameTableStringGridComboObjectChange(col, row);
            });
            editor = combo;
            break;
        }
        case TzqGridEditor::DateEditor: {
            auto *date = new TDateTimePickerEx(Parent);
            // The picker shows dates in the same mask format that setModelData writes, so the text
            // a user sees is the text the cell gets.
            date->setDisplayFormat(qtDateFormat(TzqIndexMask::MaskDateFormat()));
            editor = date;
            break;
        }
        case TzqGridEditor::PasswordEditor:
        case TzqGridEditor::NumberEditor:
        case TzqGridEditor::Editor: {
            auto *edit = new QLineEdit(Parent);
            if (m_grid.WorkFrameTableStringGridGetEditorType(col, row, items) ==
                TzqGridEditor::PasswordEditor)
                edit->setEchoMode(QLineEdit::Password);
            editor = edit;
            break;
        }
        case TzqGridEditor::NumberEditorWithButton:
        case TzqGridEditor::EditorWithButton: {
            auto *box = new QWidget(Parent);
            auto *layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto *edit = new QLineEdit(box);
            // lineEdit() finds the edit inside the box by this name; with another name the box
            // would neither show nor store a value.
            edit->setObjectName(QStringLiteral("Edit"));
            auto *button = new QToolButton(box);
            button->setText(QStringLiteral("..."));
            layout->addWidget(edit);
            layout->addWidget(button);
            // With the proxy, focus given to the box lands in the edit, and passToEditor uses the
            // same proxy to find where a typed character belongs.
            box->setFocusProxy(edit);
            QObject::connect(button, &QToolButton::clicked, box, [this, col, row, edit] {
                // The handler takes the text by reference and changes it only when the user exit
                // succeeds. Writing it back keeps the edit in step with the cell, so the later
                // commit does not restore the old text.
                QString text = edit->text();
                m_grid.WorkFrameTableStringGridEllipsClick(col, row, text);
                edit->setText(text);
            });
            editor = box;
            break;
        }
        }
        if (editor) {
            // createEditor is const, but installEventFilter needs a non-const object, hence the
            // cast.
            editor->installEventFilter(const_cast<Delegate *>(this));
            // The edit of a box with a button takes the keys itself.
            if (QLineEdit *inner = lineEdit(editor); inner && inner != editor)
                inner->installEventFilter(const_cast<Delegate *>(this));
        }
        // Remembered so that passToEditor can hand over keys that reach the view while this editor
        // is open.
        m_grid.m_editor = editor;
        return editor;
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        const QString text = m_grid.WorkFrameTableStringGridGetEditText(Index.column(), Index.row() + 1);
        if (auto *combo = qobject_cast<QComboBox *>(Editor)) {
            if (combo->isEditable())
                combo->setEditText(text);
            else
                combo->setCurrentIndex(combo->findText(text));
        } else if (auto *date = dynamic_cast<TDateTimePickerEx *>(Editor)) {
            // An empty cell stays empty until a date is typed or picked.
            const TDateTime value = m_grid.m_mask.MaskTextToDate(text);
            // The whole part of a TDateTime is its day. A value such as 0.75 is a time without a
            // date, truncates to 0 and leaves the picker blank.
            date->SetDateValue(std::trunc(double(value)) != 0 ? DateTimeToQDate(value) : QDate());
        } else if (QLineEdit *edit = lineEdit(Editor)) {
            edit->setText(text);
        }
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const override
    {
        QString value;
        if (auto *combo = qobject_cast<QComboBox *>(Editor))
            value = combo->currentText();
        else if (auto *date = dynamic_cast<TDateTimePickerEx *>(Editor)) {
            (void)date->CommitTyping(); // a text that is no date leaves the cell as it was
            // A blank picker leaves value empty, so clearing the date clears the cell.
            if (!date->IsBlank())
                value = FormatDateTime(TzqIndexMask::MaskDateFormat(), QDateToDateTime(date->date()));
        } else if (QLineEdit *edit = lineEdit(Editor))
            value = edit->text();
        // The model argument is left aside on purpose of the path: storeEdit formats the value,
        // validates it and reports the change, which a direct write to the model would skip.
        m_grid.storeEdit(Index.column(), Index.row() + 1, value);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override
    {
        QStyledItemDelegate::initStyleOption(Option, Index);
        const qint32 col = Index.column();
        const qint32 row = Index.row() + 1;
        Option->displayAlignment = m_grid.WorkFrameTableStringGridGetAlignment(col, row);
        const QColor color = m_grid.WorkFrameTableStringGridGetCellColor(col, row);
        // An invalid colour means the cell has none of its own, and the background set by the base
        // class stays.
        if (color.isValid())
            Option->backgroundBrush = color;
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(Event);
            // Validation asks which key ended the edit.
            m_grid.LastKey = VirtualKeyOf(key);
            // The grid's Ctrl keys are tried before the editor sees the key. True stops the event
            // here, as the editor it was meant for may already be closed.
            if (m_grid.editorKeyDown(qobject_cast<QWidget *>(Watched), *key))
                return true;
        }
        // The keyboard in the cell's editor: the marks go to the table too.
        if (Event->type() == QEvent::FocusIn)
            m_grid.enterCurrentCell();
        // Only the editor itself is the view's; the edit inside a box passes its other keys on.
        if (auto *widget = qobject_cast<QWidget *>(Watched);
            widget && widget->parentWidget() != m_grid.viewport())
            return false;
        return QStyledItemDelegate::eventFilter(Watched, Event);
    }

private:
    static QLineEdit *lineEdit(QWidget *Editor)
    {
        // Covers both editor shapes: a plain QLineEdit is its own edit, a box with a button holds
        // one as a child. Null in gives null out.
        if (auto *edit = qobject_cast<QLineEdit *>(Editor))
            return edit;
        return Editor ? Editor->findChild<QLineEdit *>(QStringLiteral("Edit")) : nullptr;
    }

    TzqMaskGrid &m_grid;
};

// ---- The grid ----

TzqMaskGrid::TzqMaskGrid(TzqIndexMask &Mask, QWidget *Parent)
    : QTableView(Parent), m_mask(Mask), m_host(Mask.Host()), m_table(Mask.Table)
{
    setModel(&m_table);
    // setModel has just created a selection model for this view. It must be fetched before it is
    // replaced, since QAbstractItemView does not delete the old one.
    QItemSelectionModel *own = selectionModel();
    setSelectionModel(m_table.Selection()); // the current cell and the selection are the table's
    delete own;
    setItemDelegate(new Delegate(*this));
    // CurrentChanged opens an editor as soon as the current cell moves; edit() holds that back
    // while the keyboard is elsewhere.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setTabKeyNavigation(true);
    verticalHeader()->hide();
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setMinimumSectionSize(1); // the row-state column is 10 pixels wide
    connect(&m_table, &TzqIndexMaskTable::ColumnsChanged, this, [this] { layOutColumns(); });
    connect(&m_table, &TzqIndexMaskTable::EditRequested, this, [this] {
        if (currentIndex().isValid() && (m_table.flags(currentIndex()) & Qt::ItemIsEditable))
            edit(currentIndex());
    });
    connect(&m_table, &TzqIndexMaskTable::EnterRequested, this, [this](bool First) {
        // Starting from (-1, -1) asks for the first or last stop of the whole table, whatever the
        // current cell is. A negative x in the answer means there is none, and the focus then
        // stays where it was.
        const QPoint at = m_table.TabStop(QPoint(-1, -1), First);
        if (isVisible() && isEnabled() && at.x() >= 0)
            enterCell(at, First ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    });
    connect(&m_table, &TzqIndexMaskTable::RepaintRequested, this, [this] { viewport()->update(); });
    connect(&m_table, &TzqIndexMaskTable::CheckBoxClicked, this,
            [this](qint32 Col, qint32 Row) { WorkFrameTableStringGridCheckBoxClick(Col, Row); });
    connect(&m_table, &TzqIndexMaskTable::CellsWritten, this,
            [this](const QRect &Area) { cellsWritten(Area); });
    // Lays out the columns that were already there before ColumnsChanged was connected.
    layOutColumns();
}

// Receives each report of written cells and treats it by the mode in m_writes: handle it as a
// change now, add it to the pending area, or drop it because the writer reports the change itself.
void TzqMaskGrid::cellsWritten(const QRect &Area)
{
    switch (m_writes) {
    case Written::Handle:
        WorkFrameTableStringGridCellsChanged(Area);
        break;
    case Written::Collect:
        // Uniting rectangles gives their bounding box: cells in column 2 at rows 1 and 4 become
        // column 2, rows 1 to 4.
        m_written |= Area;
        break;
    case Written::Skip:
        break;
    }
}

TzqMaskGrid::~TzqMaskGrid() = default;

void TzqMaskGrid::layOutColumns()
{
    for (qint32 c = 0; c < m_table.ColumnCount(); ++c) {
        // A negative width means none is set for the column, which keeps the width it has in the
        // view.
        if (m_table.ColumnWidth(c) >= 0)
            setColumnWidth(c, m_table.ColumnWidth(c));
        setColumnHidden(c, m_table.ColumnHidden(c));
    }
}

QPoint TzqMaskGrid::CurrentCell() const
{
    return m_table.CurrentCell();
}

void TzqMaskGrid::FocusCell(qint32 Column, qint32 Row)
{
    m_table.FocusCell(Column, Row);
}

QString GetGridColumnWidths(const QTableView &Grid)
{
    // The widths are joined in column order, for example "10,120,80", the form SetGridColumnWidths
    // reads back. A grid without a model gives an empty text.
    QStringList widths;
    for (qint32 c = 0; Grid.model() && c < Grid.model()->columnCount(); ++c)
        widths.append(QString::number(Grid.columnWidth(c)));
    return widths.join(u',');
}

void SetGridColumnWidths(QTableView &Grid, const QString &Text)
{
    if (Text.isEmpty() || !Grid.model())
        return;
    QStringList parts = Text.split(u',');
    // A trailing comma leaves an empty last part: "10,120," splits into "10", "120" and "".
    // Dropping it keeps column 2 from being given a width that was not in the text.
    if (Text.endsWith(u','))
        parts.removeLast();
    // The shorter side decides: surplus widths are ignored, and columns without one keep theirs.
    for (qint32 c = 0; c < parts.size() && c < Grid.model()->columnCount(); ++c)
        Grid.setColumnWidth(c, qint32(TzqConversion::StrToInt(parts.at(c), -1)));
}

// ---- What the scheme says per column ----

namespace {

// A column "shown": its scheme entry exists and is visible.
const TzqSchemeField *shownColumn(const TzqApplication &App, const TzqIndexMaskTable &Table, qint32 Col)
{
    // The result points into the scheme itself, so use it at once and do not keep it across
    // anything that may change the scheme.
    const qint32 c = Table.FieldOfColumn(Col);
    return c >= 0 && App.TableFieldScheme.at(c).Visible ? &App.TableFieldScheme.at(c) : nullptr;
}

} // namespace

bool TzqMaskGrid::WorkFrameTableStringGridGetCellGradient(qint32 Col, qint32 Row,
                                                          TzqCellGradient &Gradient) const
{
    // Only column 0 carries the row's state, and rows outside the table have none to show.
    if (Col != 0 || Row < 0 || Row >= m_table.RowCount())
        return false;
    if (Row == 0) {
        Gradient = {rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF)};
        return true;
    }
    bool warning = false;
    bool note = false;
    bool error = false;
    // Looks through the cells of the row for the worst state. An error ends the search, as nothing
    // outranks it; a warning or note must go on, since a later cell may be worse. A warning in
    // column 2 and an error in column 5 make the row red.
    for (qint32 col = 1; col < m_table.ColumnCount() && !error; ++col) {
        const TzqTableIndexField *cell = m_table.Cell(col, Row);
        if (!cell)
            continue;
        error = cell->Errors || cell->State == zqFS_Error;
        warning = warning || cell->State == zqFS_Warning;
        note = note || cell->State == zqFS_Note;
    }
    if (error)
        Gradient = {rgb(0xFFFFFF), rgb(0xFF0000), rgb(0xFF0000), rgb(0x800000)};
    else if (warning)
        Gradient = {rgb(0xFFFFFF), rgb(0xFFFF00), rgb(0xFFFF00), rgb(0xFFA824)};
    else if (note)
        Gradient = {rgb(0xFFFFFF), rgb(0x00FFFF), rgb(0x00FFFF), rgb(0x0000FF)};
    else
        Gradient = {rgb(0xFFFFFF), rgb(0x00FF00), rgb(0x00FF00), rgb(0x008000)};
    return true;
}

QColor TzqMaskGrid::WorkFrameTableStringGridGetCellColor(qint32 Col, qint32 Row) const
{
    if (Col < 1 || Row < 1)
        return {};
    // Data rows band from the second one on: row 2 white, row 3 light grey.
    QColor color = Row % 2 ? rgb(0xF7F7F7) : rgb(0xFFFFFF);
    if (const TzqTableIndexField *cell = m_table.Cell(Col, Row)) {
        if (cell->Errors || cell->State == zqFS_Error)
            color = rgb(0xFFD2D2);
        else if (cell->State == zqFS_Warning)
            color = rgb(0xFDFAD9);
        else if (cell->State == zqFS_Note)
            color = rgb(0xE4EAEF);
    }
    return color;
}

TzqGridEditor TzqMaskGrid::WorkFrameTableStringGridGetEditorType(qint32 Col, qint32 Row,
                                                                 QStringList &ComboItems) const
{
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), m_table, Col);
    // With no visible field behind the column there is nothing to edit, and None makes
    // createEditor return no widget.
    if (!field)
        return TzqGridEditor::None;
    const bool exits = !field->UserExits.isEmpty();
    switch (field->FieldType) {
    case zqSFT_Checkbox:
        return TzqGridEditor::CheckBox;
    case zqSFT_Combobox:
        // The caller may pass a list that is already filled, as createEditor does on its second
        // call.
        ComboItems.clear();
        for (const TzqSelectionListItem &item : field->SelectionList)
            ComboItems << item.Displaytext;
        // ReadOnly here limits the cell to the listed values and does not lock it: the user can
        // still pick but not type.
        return field->ReadOnly ? TzqGridEditor::DropDownList : TzqGridEditor::ComboBox;
    case zqSFT_Datebox:
        return TzqGridEditor::DateEditor;
    default:
        break;
    }
    // Tested before the data type, so a protected number gets the password editor too, and without
    // the user exit button.
    if (field->ProtectedInput && (field->FieldType == zqSFT_Editbox || field->FieldType == zqSFT_Memobox))
        return TzqGridEditor::PasswordEditor;
    if (isFloatType(field->DataType))
        return exits ? TzqGridEditor::NumberEditorWithButton : TzqGridEditor::NumberEditor;
    return exits ? TzqGridEditor::EditorWithButton : TzqGridEditor::Editor;
}

QString TzqMaskGrid::WorkFrameTableStringGridGetEditText(qint32 Col, qint32 Row) const
{
    const QString text = m_table.CellText(Col, Row);
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), m_table, Col);
    // An empty cell stays empty until something is typed: no 0 is offered for it.
    if (!field || !isFloatType(field->DataType) || text.trimmed().isEmpty() || !readsAsNumber(text))
        return text;                     // no number: as it was typed, for the check to name
    // Where the comma separates thousands, a cell showing 1,234.50 opens as 1234.5; storeEdit puts
    // the mask's format back when the edit is committed.
    return FloatToStr(readNumber(text)); // the plain form: no thousands separators
}

Qt::Alignment TzqMaskGrid::WorkFrameTableStringGridGetAlignment(qint32 Col, qint32 Row) const
{
    // Row 0 gets no field and therefore falls through to left alignment, even above a column of
    // numbers.
    const TzqSchemeField *field = Row >= 1 ? shownColumn(m_host.MaskApplication(), m_table, Col) : nullptr;
    if (field && isFloatType(field->DataType))
        return Qt::AlignVCenter | Qt::AlignRight;
    if (field && field->DataType == zqFDT_Boolean)
        return Qt::AlignVCenter | Qt::AlignHCenter;
    return Qt::AlignVCenter | Qt::AlignLeft;
}

bool TzqMaskGrid::WorkFrameTableStringGridGetFloatFormat(qint32 Col, qint32 Row, QString &Format) const
{
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), m_table, Col);
    if (!field || !isFloatType(field->DataType))
        return false;
    // Two decimals give "%.2n", where n is the Format specifier for a number with thousands
    // separators. For other columns Format is left untouched.
    Format = QStringLiteral("%.") + QString::number(field->Decimals) + u'n';
    return true;
}

bool TzqMaskGrid::WorkFrameTableStringGridCanEditCell(qint32 Col, qint32 Row) const
{
    return m_table.CanEditCell(Col, Row);
}

// ---- Events ----

namespace {

// One event script of a table column: the mask read first, checked after.
void runColumnScript(TzqMaskHost &Host, qint32 Column, const char *Event)
{
    TzqApplication &app = Host.MaskApplication();
    // Callers pass on FieldOfColumn's result, which is negative for a column without a field.
    // Scheme and fields are two lists, so the index must fit both before either is read.
    if (Column < 0 || Column >= app.TableFieldScheme.size() || Column >= app.TableFields.Fields.size())
        return;
    TzqSchemeField &field = app.TableFieldScheme[Column];
    QString error;
    (void)Host.ExecuteEventScript(app.TableFields.Fields.at(Column).Scripter.get(), QByteArray(Event), {},
                                  error, field.ScriptResources, field.TechnicalName, true,
                                  true); // a failing script showed its message
}

} // namespace

void TzqMaskGrid::WorkFrameTableStringGridSelectionChanged(qint32 Col, qint32 Row)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = m_table.FieldOfColumn(Col);
    TzqView &v = app.View;
    // Called as the table's current cell changes: each call enters another cell.
    if (app.Active && c >= 0 && Row >= 1 && Row - 1 < app.TableFields.Rows.size()) {
        // Holding Ctrl moves through cells without changing the zone shown.
        const bool ctrl = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
        if (!ctrl) {
            const TzqTableIndexField *cell = m_table.Cell(Col, Row);
            const TzqTableIndexRows *row = m_table.Row(Row);
            // The conditional yields a temporary copy, which the const reference keeps alive to
            // the end of the block; without a cell it is an empty zone.
            const TRelRect &z = cell ? cell->Zone : TRelRect();
            const bool zone =
                z.Left != 0 || z.Top != 0 || z.Right != 0 || z.Bottom != 0 || z.Width != 0 || z.Height != 0;
            // A cell's own zone comes first. If all its values are 0, or the cell is missing, the
            // zone of the whole row is shown instead.
            if (cell && zone)
                m_host.ShowZone(cell->ZonePage, cell->Zone, false);
            else if (row)
                m_host.ShowZone(row->Page, row->Zone, true);
        }
        // Counted before the script runs; currentChanged compares this number to see whether the
        // cell has been entered during its base call.
        ++m_cellEnters;
        // Must be read before the next line overwrites the work space, or the header would not be
        // repainted to lose its marks.
        const bool fromHeader = v.ActiveWorkSpace != TzqWorkSpace::zqWS_Table;
        v.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
        v.FieldFocus = c;
        if (fromHeader)
            m_mask.RepaintHeaderFieldPaintBoxes(); // the header field's marks go
        runColumnScript(m_host, c, "EventOnEnter");
        m_mask.ShowTableFieldStatusMessage(Col, Row);
    }
}

void TzqMaskGrid::WorkFrameTableStringGridComboDropDown(qint32 Col, qint32 Row, QComboBox *Combo)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = m_table.FieldOfColumn(Col);
    if (!app.Active || c < 0 || !Combo)
        return;
    // A copy, so that it stays valid while GetValuesFromIndexMask runs before it is used.
    const TzqSchemeField field = app.TableFieldScheme.at(c);
    if (!field.RQActive || field.RQBehaviour != zqRQB_Dynamic)
        return;
    m_mask.GetValuesFromIndexMask(false, true, -1, false);
    m_mask.FillRemoteQueryList(field, Combo, Row - 1);
}

void TzqMaskGrid::WorkFrameTableStringGridComboObjectChange(qint32 Col, qint32 Row)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = m_table.FieldOfColumn(Col);
    if (!app.Active || app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks || c < 0 || Row < 1 ||
        Row > m_table.RowCount() - 1)
        return;
    try {
        // The script goes first so that the check judges the values it leaves behind.
        runColumnScript(m_host, c, "EventOnSelect");
        (void)m_mask.CheckIndexMask(true, true, true, -1); // colours the cells
    } catch (const Exception &e) {
        qCInfo(lcClient) << "the selection in table column" << c << "ended early:" << e.Message;
    }
}

void TzqMaskGrid::WorkFrameTableStringGridCheckBoxClick(qint32 Col, qint32 Row)
{
    const qint32 c = m_table.FieldOfColumn(Col);
    // A clicked check box raises the same event as a choice in a combo box, so one script of a
    // column serves both.
    if (m_host.MaskApplication().Active && c >= 0)
        runColumnScript(m_host, c, "EventOnSelect");
}

void TzqMaskGrid::WorkFrameTableStringGridEllipsClick(qint32 Col, qint32 Row, QString &Value)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = m_table.FieldOfColumn(Col);
    if (!app.Active || c < 0)
        return;
    m_mask.GetValuesFromIndexMask(false, true, -1, false);
    // Works on a copy: if the user exit does not succeed, Value and the cell stay as they were.
    QString result = Value;
    if (!m_host.ExecuteUserexit(c, TzqWorkSpace::zqWS_Table, Row - 1, result))
        return;
    Value = result;
    m_table.SetCellText(Col, Row, result);
    m_mask.MarkIndexChanged();
    (void)m_mask.CheckIndexMask(true, true, true, -1); // colours the cells
}

void TzqMaskGrid::WorkFrameTableStringGridCellValidate(qint32 Col, qint32 Row, QString &Value)
{
    const qint32 c = m_table.FieldOfColumn(Col);
    if (!m_host.MaskApplication().Active || c < 0)
        return;
    // Only an edit ended with Return runs the confirm script and the user exit; leaving by Tab or
    // a click goes straight to the exit script. The delegate's event filter records the key before
    // the editor is committed.
    if (LastKey == vk::Return) {
        runColumnScript(m_host, c, "EventOnConfirm");
        WorkFrameTableStringGridEllipsClick(Col, Row, Value);
    }
    runColumnScript(m_host, c, "EventOnExit");
    // Scripts may have written to the cell, so the caller gets the cell's present text and not the
    // one it passed in.
    Value = m_table.CellText(Col, Row);
}

void TzqMaskGrid::WorkFrameTableStringGridCellsChanged(const QRect &Area)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!app.Active || app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks)
        return;
    // What the column's script writes is marked by the records; it runs no change event again.
    const Written outer = std::exchange(m_writes, Written::Skip);
    // The guard puts the previous mode back on each way out, including an exception, and restores
    // the caller's mode when calls are nested.
    const auto restore = qScopeGuard([this, outer] { m_writes = outer; });
    try {
        m_mask.MarkIndexChanged();
        // One change event covers the whole area, run for its leftmost column.
        const qint32 c = m_table.FieldOfColumn(Area.left());
        if (c >= 0 && Area.top() >= 1 && Area.top() - 1 < app.TableFields.Rows.size()) {
            runColumnScript(m_host, c, "EventOnChanged");
            (void)m_mask.CheckIndexMask(true, true, true, -1); // colours the cells
        }
    } catch (const Exception &e) {
        qCInfo(lcClient) << "the change of table cells ended early:" << e.Message;
    }
}

void TzqMaskGrid::WorkFrameTableStringGridKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift)
{
    // Leaving Key as it is tells the caller that the key was not taken and may be handled as
    // usual.
    if (!m_host.MaskApplication().Active || !Shift.testFlag(Qt::ControlModifier))
        return;
    const QPoint at = CurrentCell();
    const qint32 col = at.x();
    const qint32 row = at.y();
    if (row >= 1 && col >= 0) {
        // The cells a key writes are one change of the grid.
        const Written outer = std::exchange(m_writes, Written::Collect);
        m_written = QRect();
        // Runs when the block ends. The earlier mode is restored first, so that the united area is
        // handled under it and not merely collected again; the exchange empties m_written before
        // any script can start another change.
        const auto handle = qScopeGuard([this, outer] {
            m_writes = outer;
            if (!m_written.isEmpty())
                cellsWritten(std::exchange(m_written, QRect()));
        });
        switch (Key) {
        // Copies the current cell to each row above it: from row 3 it fills rows 2 and 1 of the
        // same column.
        case vk::Up:
            for (qint32 r = row - 1; r >= 1; --r)
                m_table.SetCellText(col, r, m_table.CellText(col, row));
            break;
        // The same downwards, to the last data row, which is RowCount() - 1 because row 0 is
        // counted.
        case vk::Down:
            for (qint32 r = row + 1; r < m_table.RowCount(); ++r)
                m_table.SetCellText(col, r, m_table.CellText(col, row));
            break;
        case u'D':
            // Duplicates the current row directly below itself. The copy starts at column 1, as
            // column 0 shows the row state, and is skipped if no row could be inserted.
            if (m_table.InsertRow(row + 1))
                for (qint32 c = 1; c < m_table.ColumnCount(); ++c)
                    m_table.SetCellText(c, row + 1, m_table.CellText(c, row));
            break;
        case u'P':
            // Two rows are row 0 and a single data row. Clearing that one leaves the table with
            // one empty row.
            m_table.SetRowCount(2);
            m_table.ClearRow(1);
            break;
        default:
            break;
        }
    }
    // Zero marks the key as taken, also for Ctrl keys without a case above. keyPressEvent then
    // stops, so Ctrl+Home, for example, does not act as Home.
    Key = 0;
}

void TzqMaskGrid::WorkFrameTableStringGridAutoAddRow(qint32 Row)
{
    // The row is prepared before the scripts run, so they find it ready. The insert variant below
    // differs only in its event.
    m_mask.PrepareTableRow(Row);
    m_mask.MarkIndexChanged(); // a row the operator added
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnAddRow"));
}

void TzqMaskGrid::WorkFrameTableStringGridAutoInsertRow(qint32 Row)
{
    m_mask.PrepareTableRow(Row);
    m_mask.MarkIndexChanged(); // a row the operator put in
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnInsertRow"));
}

void TzqMaskGrid::storeEdit(qint32 Col, qint32 Row, const QString &Edited)
{
    // The scripts of the validation read the mask: the cell holds the edit while they run.
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), m_table, Col);
    QString value = Edited;
    // A text that is no number stays as typed, for the check to name: never 0 or another amount.
    if (field && isFloatType(field->DataType) && !Edited.trimmed().isEmpty() && readsAsNumber(Edited))
        value = TzqIndexMask::MaskFloatText(readNumber(Edited), field->Decimals);
    // Must be read before the first write below, or there would be nothing to compare the result
    // with.
    const QString before = m_table.CellText(Col, Row);
    {
        // Reported once below, after the validation.
        const Written outer = std::exchange(m_writes, Written::Skip);
        const auto restore = qScopeGuard([this, outer] { m_writes = outer; });
        // Written twice: first so that the scripts see the edit in the cell, then with the value
        // that came out of validation.
        m_table.SetCellText(Col, Row, value);
        WorkFrameTableStringGridCellValidate(Col, Row, value);
        m_table.SetCellText(Col, Row, value);
    }
    // Compares final text with original text. An edit that ends in the same text is no change and
    // runs no change script, while a value replaced by a script during validation is one.
    if (value != before)
        WorkFrameTableStringGridCellsChanged(QRect(Col, Row, 1, 1));
}

// ---- Keys and the current cell ----

bool TzqMaskGrid::editorKeyDown(QWidget *Watched, const QKeyEvent &Event)
{
    // The grid's own Ctrl keys act while a cell is edited too: the typed text becomes the cell's
    // first, the key acts on it, and editing goes on in the current cell. Other keys stay the
    // editor's (clipboard, word moves).
    const quint16 key = VirtualKeyOf(&Event);
    const bool gridKey = key == vk::Up || key == vk::Down || key == u'D' || key == u'P';
    if (!gridKey || !Event.modifiers().testFlag(Qt::ControlModifier) || !m_host.MaskApplication().Active)
        return false;
    // The key may come from the edit inside a box. Climbing to the direct child of the viewport
    // finds the widget the view knows as its editor, which is the one commitData and closeEditor
    // need.
    QWidget *editor = Watched;
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (editor) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // The handler zeroes the key it takes, so it works on a copy.
    quint16 action = key;
    WorkFrameTableStringGridKeyDown(action, Event.modifiers());
    // A cell the key left without an editor (a row cut away) just stays the current one.
    if (const QModelIndex at = currentIndex(); state() != EditingState && at.isValid())
        (void)edit(at, AllEditTriggers, nullptr);
    return true;
}

// Hands a printable character to the open editor when the view received it instead. Shift is
// allowed, while Ctrl, Alt and Meta combinations stay with the view. False means the key still has
// to be handled.
bool TzqMaskGrid::passToEditor(QKeyEvent *Event)
{
    // The view would search its rows for the character and drop it: Space is no different.
    const QString text = Event->text();
    if (state() != EditingState || !m_editor || !m_editor->isVisible() || text.isEmpty() ||
        !text.at(0).isPrint() ||
        (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QWidget *target = m_editor->focusProxy() ? m_editor->focusProxy() : m_editor.data();
    // Moving the focus sends the following keys to the editor directly; this one has to be
    // delivered by hand.
    target->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(target, Event);
    Event->accept();
    return true;
}

void TzqMaskGrid::keyPressEvent(QKeyEvent *Event)
{
    if (passToEditor(Event))
        return;
    quint16 key = VirtualKeyOf(Event);
    LastKey = key;
    // The press of Ctrl itself is let through, or it would be swallowed as a grid key.
    if (Event->modifiers().testFlag(Qt::ControlModifier) && key != vk::Control) {
        WorkFrameTableStringGridKeyDown(key, Event->modifiers());
        if (key == 0) {
            Event->accept();
            return;
        }
    }
    const QPoint at = CurrentCell();
    if (m_host.MaskApplication().Active && at.y() >= 1) {
        switch (key) {
        case vk::Down:
            // Down on the last row appends one. With RowCount() at 4 the data rows are 1 to 3, the
            // new row is 4, and after the insert RowCount() - 1 is 4 as well.
            if (at.y() == m_table.RowCount() - 1) {
                if (m_table.InsertRow(m_table.RowCount())) {
                    WorkFrameTableStringGridAutoAddRow(m_table.RowCount() - 1);
                    FocusCell(at.x(), m_table.RowCount() - 1);
                }
                Event->accept();
                return;
            }
            break;
        case vk::Insert:
            // The new row takes the current row's place and pushes that one down, so focusing the
            // same coordinates lands in the new row.
            if (m_table.InsertRow(at.y())) {
                WorkFrameTableStringGridAutoInsertRow(at.y());
                FocusCell(at.x(), at.y());
            }
            Event->accept();
            return;
        case vk::Return: {
            if (!AdvanceOnEnter)
                break;
            // On to the next cell, without wrapping round and without opening its editor.
            const bool last = at.x() >= m_table.ColumnCount() - 1;
            // From the last column it goes to column 1 of the next row; in the very last cell it
            // stays put.
            if (!(last && at.y() >= m_table.RowCount() - 1)) {
                const EditTriggers triggers = editTriggers();
                // FocusCell changes the current cell, which would open an editor through the
                // CurrentChanged trigger, so that trigger is off for this one move.
                setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
                FocusCell(last ? 1 : at.x() + 1, last ? at.y() + 1 : at.y());
                setEditTriggers(triggers);
            }
            Event->accept();
            return;
        }
        case vk::Home:
            // Home and End keep the column and go to the first or last data row.
            FocusCell(at.x(), 1);
            Event->accept();
            return;
        case vk::End:
            FocusCell(at.x(), m_table.RowCount() - 1);
            Event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(Event);
}

void TzqMaskGrid::enterCurrentCell()
{
    const QPoint at = CurrentCell();
    // If the table is already the active work space, currentChanged has entered the cell. This
    // call covers coming back from the header to a cell that was current all along, where no
    // change of cell is reported.
    if (m_host.MaskApplication().View.ActiveWorkSpace != TzqWorkSpace::zqWS_Table && at.x() >= 0)
        WorkFrameTableStringGridSelectionChanged(at.x(), at.y());
}

void TzqMaskGrid::mousePressEvent(QMouseEvent *Event)
{
    QTableView::mousePressEvent(Event); // a click on another cell moves to it
    enterCurrentCell();
}

void TzqMaskGrid::focusInEvent(QFocusEvent *Event)
{
    QTableView::focusInEvent(Event);
    // Entering here would run the scripts for the old current cell before the click moves on;
    // mousePressEvent enters the right one.
    if (Event->reason() == Qt::MouseFocusReason)
        return; // a click enters the cell it moves to
    // Tabbed into, the table takes the keys at once: its current cell is one that can be edited.
    const QPoint at = CurrentCell();
    const bool tabbed = Event->reason() == Qt::TabFocusReason || Event->reason() == Qt::BacktabFocusReason;
    // Only the first data row is searched. If none of its cells can be edited, the current cell
    // stays.
    if (tabbed && !(at.x() >= 1 && at.y() >= 1 && WorkFrameTableStringGridCanEditCell(at.x(), at.y())))
        for (qint32 column = 1; column < m_table.ColumnCount(); ++column)
            if (WorkFrameTableStringGridCanEditCell(column, 1)) {
                FocusCell(column, 1);
                break;
            }
    enterCurrentCell();
}

QModelIndex TzqMaskGrid::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers)
{
    if (Action != MoveNext && Action != MovePrevious)
        return QTableView::moveCursor(Action, Modifiers);
    // Tab moves between the stops the table names and not to each neighbouring cell. The answer is
    // in table coordinates, hence the minus 1 for the index row; an invalid index means no move.
    const QPoint to = m_table.TabStop(CurrentCell(), Action == MoveNext);
    return to.x() < 0 ? QModelIndex() : m_table.index(to.y() - 1, to.x());
}

bool TzqMaskGrid::focusNextPrevChild(bool Next)
{
    // While a stop remains, the base class turns Tab into a move inside the grid; past the last
    // one the focus has to leave.
    if (!tabKeyNavigation() || hasTabStop(Next))
        return QTableView::focusNextPrevChild(Next);
    leave(Next);
    return true;
}

void TzqMaskGrid::closeEditor(QWidget *Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    const bool tab =
        Hint == QAbstractItemDelegate::EditNextItem || Hint == QAbstractItemDelegate::EditPreviousItem;
    const bool next = Hint == QAbstractItemDelegate::EditNextItem;
    if (!tab || hasTabStop(next)) {
        QTableView::closeEditor(Editor, Hint);
        return;
    }
    // Passing the Tab hint on would have the view look for a next cell where none is left. The
    // editor is closed first, without a hint, and then the focus goes out.
    QTableView::closeEditor(Editor, QAbstractItemDelegate::NoHint);
    leave(next);
}

bool TzqMaskGrid::hasTabStop(bool Forward) const
{
    return m_table.TabStop(CurrentCell(), Forward).x() >= 0;
}

void TzqMaskGrid::enterCell(QPoint At, Qt::FocusReason Reason)
{
    // Focus comes first: its handler may pick a cell by itself, and FocusCell then sets the one
    // wanted.
    setFocus(Reason);
    FocusCell(At.x(), At.y());
    // If the cell was current already, no change was reported and no editor opened, so it is
    // opened here.
    if (state() != EditingState && (m_table.flags(currentIndex()) & Qt::ItemIsEditable))
        edit(currentIndex());
}

void TzqMaskGrid::leave(bool Forward)
{
    // The header gets the first chance to take the focus. The fallback names QWidget's version
    // because the grid's own override would find no stop and call leave again without end.
    if (!m_mask.FocusHeaderEdge(Forward))
        (void)QWidget::focusNextPrevChild(Forward);
}

bool TzqMaskGrid::ownsFocus() const
{
    // The window remembers its focus widget even while another window is active. An open editor is
    // a descendant of the grid and counts as the grid's focus.
    const QWidget *focused = window()->focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

bool TzqMaskGrid::edit(const QModelIndex &Index, EditTrigger Trigger, QEvent *Event)
{
    // Without this test, a current cell that moves while values load would open an editor and pull
    // the focus out of the field being typed in. Other triggers are deliberate and pass.
    if (Trigger == CurrentChanged && !ownsFocus() && !m_table.Focusing())
        return false;
    return QTableView::edit(Index, Trigger, Event);
}

void TzqMaskGrid::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    // The base call may open an editor whose FocusIn enters the cell through enterCurrentCell. If
    // the count went from 7 to 8 meanwhile, the cell has been entered and the scripts must not run
    // again; if it is still 7, the entry is made below.
    const quint64 entered = m_cellEnters;
    QTableView::currentChanged(Current, Previous);
    // A cell the selection moved to by itself (rows going while values load) is entered where the
    // keyboard is: in the grid at once, else when the focus comes. An editor that took the focus
    // entered it already.
    if (Current.isValid() && m_cellEnters == entered && (ownsFocus() || m_table.Focusing()))
        WorkFrameTableStringGridSelectionChanged(Current.column(), Current.row() + 1);
}

} // namespace zq::dovra
