/*
 * Presents the table rows of the application record as a Qt model and keeps each cell's derived
 * values in step with its text. Grid coordinates count the title row as row 0 and a field-less
 * column 0, while Qt's rows start at the first record, so model row = grid row - 1. Cell lookups
 * pass through fieldOf, which maps a grid column to a field index, because records are laid out by
 * scheme field. A write sets Text or Checked, then store derives Value and CompiledValue, then
 * written tells the mask. Reset fixes the column count before SetColumn can describe columns.
 */
#include "client/zqIndexMaskTable.h"

#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/DateTime.h"

#include <QtCore/QScopedValueRollback>

#include <algorithm>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

TzqIndexMaskTable::TzqIndexMaskTable(TzqIndexMask &Mask) : m_mask(Mask), m_selection(this)
{
    // The three lists run parallel to the columns and start with the entry of column 0. A width of
    // -1 also is what ColumnWidth answers for a column that does not exist.
    m_titles.resize(1);
    m_widths.resize(1, -1);
    m_hidden.resize(1, false);
}

TzqIndexMaskTable::~TzqIndexMaskTable() = default;

QList<TzqTableIndexRows> &TzqIndexMaskTable::rows()
{
    // Looked up anew on each call, so the model holds no copy. Whoever changes the number of rows
    // must wrap it in the begin/end calls of the model, or attached views keep wrong row counts.
    return m_mask.Host().MaskApplication().TableFields.Rows;
}

const QList<TzqTableIndexRows> &TzqIndexMaskTable::rows() const
{
    return m_mask.Host().MaskApplication().TableFields.Rows;
}

TzqTableIndexRows TzqIndexMaskTable::newRow() const
{
    // A row nothing was read into is the operator's: full confidence, as its cells.
    TzqTableIndexRows row;
    row.Confidence = 100;
    // One cell for each scheme field, shown in the grid or not, so a cell is addressed by field
    // index and not by grid column.
    row.Columns.resize(m_mask.Host().MaskApplication().TableFieldScheme.size());
    for (TzqTableIndexField &cell : row.Columns)
        cell.Confidence = 100;
    return row;
}

// ---- Rows and columns ----

qint32 TzqIndexMaskTable::RowCount() const
{
    // The title row counts: three records give 4, an empty table gives 1. Data rows are therefore
    // 1 to RowCount() - 1.
    return qint32(rows().size()) + 1;
}

qint32 TzqIndexMaskTable::ColumnCount() const
{
    return m_columns;
}

// Drops all rows and column settings and starts afresh with at least column 0. It does not call
// written, so a reset by itself is no change of the mask. Cell and row pointers taken before are
// invalid afterwards.
void TzqIndexMaskTable::Reset(qint32 Columns, qint32 Rows)
{
    beginResetModel();
    m_columns = std::max(Columns, 1);
    m_titles = QStringList(m_columns);
    m_widths = QList<qint32>(m_columns, -1);
    m_hidden = QList<bool>(m_columns, false);
    QList<TzqTableIndexRows> &r = rows();
    r.clear();
    // Starts at 1 because Rows includes the title row: Rows = 4 appends three records, Rows = 0 or
    // 1 none. A count above kMaxRows is cut here, whereas SetRowCount refuses it.
    for (qint32 i = 1; i < std::min(Rows, kMaxRows); ++i)
        r.append(newRow());
    endResetModel();
    Q_EMIT ColumnsChanged();
}

void TzqIndexMaskTable::SetColumn(qint32 Column, const QString &Title, qint32 Width, bool Hidden)
{
    if (Column < 0 || Column >= m_columns)
        return;
    m_titles[Column] = Title;
    m_widths[Column] = Width;
    m_hidden[Column] = Hidden;
    // Qt's header signal covers the title; width and hidden state are announced by ColumnsChanged.
    Q_EMIT headerDataChanged(Qt::Horizontal, Column, Column);
    Q_EMIT ColumnsChanged();
}

qint32 TzqIndexMaskTable::ColumnWidth(qint32 Column) const
{
    return Column >= 0 && Column < m_columns ? m_widths.at(Column) : -1;
}

bool TzqIndexMaskTable::ColumnHidden(qint32 Column) const
{
    return Column >= 0 && Column < m_columns && m_hidden.at(Column);
}

void TzqIndexMaskTable::SetRowCount(qint32 Rows)
{
    if (Rows > kMaxRows) {
        qCWarning(lcClient) << "the table refuses" << Rows << "rows; it keeps" << RowCount();
        return;
    }
    Rows = std::max(Rows, 1);
    const qint32 now = RowCount();
    QList<TzqTableIndexRows> &r = rows();
    if (Rows > now) {
        // Model rows of the new records: growing from 3 to 5 grid rows inserts model rows 2 to 3,
        // and the loop appends for i = 3 and 4.
        beginInsertRows({}, now - 1, Rows - 2);
        for (qint32 i = now; i < Rows; ++i)
            r.append(newRow());
        endInsertRows();
        // An empty area, since no cell text was written: the mask is marked changed, but
        // CellsWritten is not emitted.
        written({});
    } else if (Rows < now) {
        // Shrinking from 5 to 3 grid rows removes model rows 2 to 3 and leaves two records.
        beginRemoveRows({}, Rows - 1, now - 2);
        r.resize(Rows - 1);
        endRemoveRows();
        written({});
    }
}

bool TzqIndexMaskTable::InsertRow(qint32 Row)
{
    // Row may equal RowCount(), which appends after the last record. The title row cannot be
    // displaced, and a full table gives false.
    if (Row < 1 || Row > RowCount() || RowCount() >= kMaxRows)
        return false;
    beginInsertRows({}, Row - 1, Row - 1);
    rows().insert(Row - 1, newRow());
    endInsertRows();
    written({});
    return true;
}

void TzqIndexMaskTable::DeleteRow(qint32 Row)
{
    // Unlike in InsertRow, RowCount() itself is out of range here, as no record stands there.
    if (Row < 1 || Row >= RowCount())
        return;
    beginRemoveRows({}, Row - 1, Row - 1);
    rows().removeAt(Row - 1);
    endRemoveRows();
    written({});
}

// Empties the cells that have a grid column; cells of fields without one keep their content.
// CheckBox stays set, so a check box cell remains one, unchecked.
void TzqIndexMaskTable::ClearRow(qint32 Row)
{
    if (Row < 1 || Row >= RowCount())
        return;
    QRect area;
    bool checks = false;
    for (qint32 column = 1; column < m_columns; ++column)
        if (TzqTableIndexField *cell = Cell(column, Row)) {
            // The area is the bounding rectangle of the emptied texts: texts in columns 2 and 5
            // give columns 2 to 5, including blank cells between them.
            if (!cell->Text.isEmpty())
                area |= QRect(column, Row, 1, 1);
            // A removed check mark counts as a change but does not widen the area. Both must be
            // noted before the cell is cleared.
            checks = checks || cell->Checked;
            cell->Text.clear();
            cell->Checked = false;
            store(column, Row);
        }
    if (!area.isEmpty() || checks)
        written(area);
}

// Resets the reading marks and check results only; texts, values and check states stay, so nothing
// is reported as written.
void TzqIndexMaskTable::ClearMarks()
{
    // What is left has been read from nowhere: the operator's, at full confidence.
    for (TzqTableIndexRows &row : rows()) {
        row.Confidence = 100;
        row.Page = 0;
        row.Zone = TRelRect();
        for (TzqTableIndexField &cell : row.Columns) {
            cell.Confidence = 100;
            cell.Zone = TRelRect();
            cell.ZonePage = 0;
            cell.Message.clear();
            cell.Errors = false;
            cell.State = zqFS_None;
        }
    }
    Repaint();
}

// ---- Cells ----

qint32 TzqIndexMaskTable::FieldOfColumn(qint32 Column) const
{
    if (Column < 1)
        return -1;
    // Fields and TableFieldScheme are parallel lists, and the shorter one bounds the search. A
    // ColumnId counts only while its field is active; the first match wins.
    const TzqApplication &app = m_mask.Host().MaskApplication();
    for (qint32 i = 0; i < app.TableFields.Fields.size() && i < app.TableFieldScheme.size(); ++i)
        if (app.TableFieldScheme.at(i).Active && app.TableFields.Fields.at(i).ColumnId == Column)
            return i;
    return -1;
}

qint32 TzqIndexMaskTable::fieldOf(qint32 Column, qint32 Row) const
{
    if (Row < 1 || Row >= RowCount() || Column < 1 || Column >= m_columns)
        return -1;
    const qint32 c = FieldOfColumn(Column);
    // A record may hold fewer cells than the scheme has fields, so its own size is checked before
    // the index is handed out.
    return c >= 0 && c < rows().at(Row - 1).Columns.size() ? c : -1;
}

// The pointer leads into the row list: do not keep it across inserting, deleting or resetting
// rows. Null for the title row, column 0 and columns without an active field.
TzqTableIndexField *TzqIndexMaskTable::Cell(qint32 Column, qint32 Row)
{
    const qint32 c = fieldOf(Column, Row);
    return c < 0 ? nullptr : &rows()[Row - 1].Columns[c];
}

const TzqTableIndexField *TzqIndexMaskTable::Cell(qint32 Column, qint32 Row) const
{
    const qint32 c = fieldOf(Column, Row);
    return c < 0 ? nullptr : &rows().at(Row - 1).Columns.at(c);
}

TzqTableIndexRows *TzqIndexMaskTable::Row(qint32 Row)
{
    return Row >= 1 && Row < RowCount() ? &rows()[Row - 1] : nullptr;
}

QString TzqIndexMaskTable::CellText(qint32 Column, qint32 Row) const
{
    if (Row == 0)
        return Column >= 0 && Column < m_columns ? m_titles.at(Column) : QString();
    const TzqTableIndexField *cell = Cell(Column, Row);
    return cell ? cell->Text : QString();
}

void TzqIndexMaskTable::SetCellText(qint32 Column, qint32 Row, const QString &Text)
{
    if (Row == 0) {
        if (Column >= 0 && Column < m_columns)
            SetColumn(Column, Text, m_widths.at(Column), m_hidden.at(Column));
        return;
    }
    if (TzqTableIndexField *cell = Cell(Column, Row)) {
        const bool changed = cell->Text != Text;
        cell->Text = Text;
        // Runs even for an unchanged text, so the derived values are refreshed; only a different
        // text is reported as written.
        store(Column, Row);
        if (changed)
            written(QRect(Column, Row, 1, 1));
    }
}

bool TzqIndexMaskTable::HasCheckBox(qint32 Column, qint32 Row) const
{
    const TzqTableIndexField *cell = Cell(Column, Row);
    return cell && cell->CheckBox;
}

void TzqIndexMaskTable::AddCheckBox(qint32 Column, qint32 Row, bool Checked)
{
    if (TzqTableIndexField *cell = Cell(Column, Row)) {
        // Turning a plain cell into a check box is a change in itself, even when it starts
        // unchecked.
        const bool changed = !cell->CheckBox || cell->Checked != Checked;
        cell->CheckBox = true;
        cell->Checked = Checked;
        store(Column, Row);
        if (changed)
            written({});
    }
}

bool TzqIndexMaskTable::CheckBoxState(qint32 Column, qint32 Row) const
{
    const TzqTableIndexField *cell = Cell(Column, Row);
    return cell && cell->CheckBox && cell->Checked;
}

void TzqIndexMaskTable::SetCheckBoxState(qint32 Column, qint32 Row, bool Checked)
{
    TzqTableIndexField *cell = Cell(Column, Row);
    if (cell && cell->CheckBox) {
        const bool changed = cell->Checked != Checked;
        cell->Checked = Checked;
        store(Column, Row);
        if (changed)
            written({});
    }
}

void TzqIndexMaskTable::store(qint32 Column, qint32 Row)
{
    const qint32 c = fieldOf(Column, Row);
    if (c < 0)
        return;
    const TzqApplication &app = m_mask.Host().MaskApplication();
    TzqTableIndexField &cell = rows()[Row - 1].Columns[c];
    if (c < app.TableFieldScheme.size()) {
        const TzqSchemeField &field = app.TableFieldScheme.at(c);
        const QString &text = cell.Text;
        switch (field.FieldType) {
        case zqSFT_Checkbox: {
            // Checked counts only together with CheckBox, the same rule as in CheckBoxState.
            const bool checked = cell.CheckBox && cell.Checked;
            cell.Value = Variant(checked);
            cell.CompiledValue =
                TzqIndexMask::GetCompiledCheckBoxValue(checked, field.CheckboxTrue, field.CheckboxFalse)
                    .toString();
            break;
        }
        case zqSFT_Datebox: {
            // Blank text and text that fits no date format both end as date 0, which compiles to
            // an empty text.
            const TDateTime date = text.trimmed().isEmpty() ? TDateTime(0) : m_mask.MaskTextToDate(text);
            cell.Value = wholeDay(date) ? Variant(date) : Null();
            cell.CompiledValue =
                wholeDay(date) && date > 0 ? FormatDateTime(TzqIndexMask::MaskDateFormat(), date) : QString();
            break;
        }
        case zqSFT_Combobox:
            cell.Value = Variant(text);
            cell.CompiledValue = m_mask.GetCompiledComboBoxValue(field, text, TzqWorkSpace::zqWS_Table);
            break;
        default:
            if (isFloatType(field.DataType) && field.FieldType == zqSFT_Editbox) {
                // Blank stays Null rather than becoming 0, so an empty number field differs from
                // an entered zero.
                cell.Value = text.trimmed().isEmpty() ? Null() : Variant(readNumber(text));
                // A text that is no number is checked as it was typed, as in a header field.
                cell.CompiledValue = text.trimmed().isEmpty() ? QString()
                                     : readsAsNumber(text)    ? VarToStr(cell.Value)
                                                              : text;
            } else {
                cell.Value = Variant(text);
                cell.CompiledValue = text;
            }
        }
    }
    // Comes last, so a view that reacts to the signal reads finished values.
    CellChanged(Column, Row);
}

// Call it after the record and its derived values are in place, since listeners may read them at
// once. While values are being loaded, neither the mask nor the listeners hear of the write.
void TzqIndexMaskTable::written(const QRect &Area)
{
    if (m_mask.LoadingValues())
        return;
    m_mask.RecordChanged(TzqWorkSpace::zqWS_Table);
    if (!Area.isEmpty())
        Q_EMIT CellsWritten(Area);
}

void TzqIndexMaskTable::CellChanged(qint32 Column, qint32 Row)
{
    if (Row >= 1 && Row < RowCount() && Column >= 0 && Column < m_columns) {
        const QModelIndex i = index(Row - 1, Column);
        Q_EMIT dataChanged(i, i);
    }
}

void TzqIndexMaskTable::Repaint()
{
    // Only the row states as data: a change over the cells would refill the open editor.
    if (RowCount() > 1)
        Q_EMIT dataChanged(index(0, 0), index(RowCount() - 2, 0));
    Q_EMIT RepaintRequested();
}

// ---- The current cell and the selection ----

QPoint TzqIndexMaskTable::CurrentCell() const
{
    const QModelIndex i = m_selection.currentIndex();
    return i.isValid() ? QPoint(i.column(), i.row() + 1) : QPoint(-1, -1);
}

void TzqIndexMaskTable::FocusCell(qint32 Column, qint32 Row)
{
    if (Row >= 1 && Row < RowCount() && Column >= 0 && Column < m_columns) {
        // The selection model emits its signals inside setCurrentIndex, so m_focusing is true
        // exactly while they are handled; the rollback restores the former value on leaving the
        // scope.
        const QScopedValueRollback<bool> focusing(m_focusing, true);
        m_selection.setCurrentIndex(index(Row - 1, Column), QItemSelectionModel::ClearAndSelect);
    }
}

void TzqIndexMaskTable::ClearFocus()
{
    // Drops the current index along with the selection, so CurrentCell then gives (-1, -1).
    m_selection.clear();
}

void TzqIndexMaskTable::EditCurrentCell()
{
    Q_EMIT EditRequested();
}

// Numbers the cells row by row and walks from From. With 3 columns and 2 records, From (2, 1) is
// position 2; forward, 3 is column 0 and skipped, 4 gives (1, 2). Only column 0 and hidden columns
// are passed over, so read-only cells are stops too. There is no wrap: (-1, -1) means the table is
// left.
QPoint TzqIndexMaskTable::TabStop(QPoint From, bool Forward) const
{
    const qint32 columns = m_columns;
    const qint32 last = (RowCount() - 1) * columns; // cells of the data rows, row by row
    const qint32 step = Forward ? 1 : -1;
    // Without a starting cell the walk begins just outside the table, so the first step lands on
    // its first or last cell.
    qint32 at = From.x() < 0 || From.y() < 1 ? (Forward ? -1 : last) : (From.y() - 1) * columns + From.x();
    for (at += step; at >= 0 && at < last; at += step) {
        const qint32 column = at % columns;
        if (column >= 1 && !ColumnHidden(column))
            return QPoint(column, at / columns + 1);
    }
    return QPoint(-1, -1);
}

void TzqIndexMaskTable::EnterAtTabStop(bool First)
{
    Q_EMIT EnterRequested(First);
}

QRect TzqIndexMaskTable::SelectedArea() const
{
    // Separate ranges are united into their bounding rectangle, which can include unselected
    // cells; without a selection it is empty.
    QRect area;
    // Model rows are data rows: grid row - 1.
    for (const QItemSelectionRange &r : m_selection.selection())
        area |= QRect(QPoint(r.left(), r.top() + 1), QPoint(r.right(), r.bottom() + 1));
    return area;
}

bool TzqIndexMaskTable::CanEditCell(qint32 Column, qint32 Row) const
{
    const TzqApplication &app = m_mask.Host().MaskApplication();
    const qint32 c = FieldOfColumn(Column);
    // Only the title row is excluded here; flags first asks Cell whether the row exists.
    if (!app.Active || Row < 1 || c < 0)
        return false;
    const TzqSchemeField &field = app.TableFieldScheme.at(c);
    return !field.ReadOnly && field.Enabled && field.Visible;
}

// ---- QAbstractItemModel ----

int TzqIndexMaskTable::rowCount(const QModelIndex &Parent) const
{
    // A table has no child items, so a valid parent must report 0 rows.
    return Parent.isValid() ? 0 : int(rows().size());
}

int TzqIndexMaskTable::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : m_columns;
}

QVariant TzqIndexMaskTable::data(const QModelIndex &Index, int Role) const
{
    const TzqTableIndexField *cell = Cell(Index.column(), Index.row() + 1);
    if (!cell)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell->Text;
    case Qt::CheckStateRole:
        return cell->CheckBox ? QVariant(cell->Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    default:
        return {};
    }
}

bool TzqIndexMaskTable::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    const qint32 column = Index.column();
    const qint32 row = Index.row() + 1;
    TzqTableIndexField *cell = Cell(column, row);
    // Only check states are taken. An edited text is refused here and has to be written with
    // SetCellText.
    if (!cell || Role != Qt::CheckStateRole || !cell->CheckBox)
        return false;
    const bool checked = Value.toInt() == Qt::Checked;
    const bool changed = cell->Checked != checked;
    cell->Checked = checked;
    store(column, row);
    if (changed)
        written({});
    // Emitted even when the state did not change, and after store and written, so a handler finds
    // the new value in the record.
    Q_EMIT CheckBoxClicked(column, row);
    return true;
}

Qt::ItemFlags TzqIndexMaskTable::flags(const QModelIndex &Index) const
{
    const qint32 column = Index.column();
    const qint32 row = Index.row() + 1;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TzqTableIndexField *cell = Cell(column, row);
    if (!cell || !CanEditCell(column, row))
        return flags;
    // A check box cell is checkable but not editable, so views open no text editor on it.
    return flags | (cell->CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

QVariant TzqIndexMaskTable::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Row headers and other roles get Qt's defaults.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    return Section >= 0 && Section < m_columns ? m_titles.at(Section) : QString();
}

} // namespace zq::dovra
