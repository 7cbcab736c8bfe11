#include "client/zqDovraMaskGrid.h"

#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "text/zqConversion.h"
#include "ui/EditEx.h"
#include "ui/zqKeys.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <vector>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

struct GridCell
{
    QString text;
    bool hasCheck = false;
    bool checked = false;
    std::unique_ptr<TzqCellObject> object;
};

struct GridRow
{
    std::vector<GridCell> cells;
    std::unique_ptr<TzqTableRow> object;
};

QColor rgb(quint32 Value)
{
    return QColor::fromRgb(QRgb(Value));
}

} // namespace

// ---- The cells ----

// Rows of the grid including the title row 0; model row r is grid row r + 1, model column c grid
// column c.
class TzqMaskGrid::Model : public QAbstractTableModel
{
public:
    Model(TzqMaskGrid &Grid) : QAbstractTableModel(&Grid), m_grid(Grid) { resize(2, 2); }

    std::vector<GridRow> rows;
    qint32 columns = 0;

    void resize(qint32 Columns, qint32 Rows)
    {
        beginResetModel();
        columns = std::max(Columns, 1);
        rows.clear();
        rows.resize(std::size_t(std::max(Rows, 1)));
        for (GridRow &r : rows)
            r.cells.resize(std::size_t(columns));
        endResetModel();
    }
    void setRowCount(qint32 Rows)
    {
        Rows = std::max(Rows, 1);
        const qint32 now = qint32(rows.size());
        if (Rows > now) {
            beginInsertRows({}, now - 1, Rows - 2);
            for (qint32 r = now; r < Rows; ++r)
                rows.emplace_back().cells.resize(std::size_t(columns));
            endInsertRows();
        } else if (Rows < now) {
            beginRemoveRows({}, Rows - 1, now - 2);
            rows.resize(std::size_t(Rows));
            endRemoveRows();
        }
    }
    void insertRow(qint32 Row)
    {
        beginInsertRows({}, Row - 1, Row - 1);
        GridRow row;
        row.cells.resize(std::size_t(columns));
        rows.insert(rows.begin() + Row, std::move(row));
        endInsertRows();
    }
    void removeRow(qint32 Row)
    {
        beginRemoveRows({}, Row - 1, Row - 1);
        rows.erase(rows.begin() + Row);
        endRemoveRows();
    }
    GridCell *cell(qint32 Column, qint32 Row)
    {
        if (Row < 0 || Row >= qint32(rows.size()) || Column < 0 || Column >= columns)
            return nullptr;
        return &rows[std::size_t(Row)].cells[std::size_t(Column)];
    }
    const GridCell *cell(qint32 Column, qint32 Row) const
    {
        return const_cast<Model *>(this)->cell(Column, Row);
    }
    void changed(qint32 Column, qint32 Row)
    {
        if (Row == 0) {
            Q_EMIT headerDataChanged(Qt::Horizontal, Column, Column);
        } else if (cell(Column, Row)) {
            const QModelIndex i = index(Row - 1, Column);
            Q_EMIT dataChanged(i, i);
        }
    }

    int rowCount(const QModelIndex &Parent = {}) const override
    {
        return Parent.isValid() ? 0 : int(rows.size()) - 1;
    }
    int columnCount(const QModelIndex &Parent = {}) const override { return Parent.isValid() ? 0 : columns; }
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        const qint32 col = Index.column();
        const qint32 row = Index.row() + 1;
        const GridCell *c = cell(col, row);
        if (!c)
            return {};
        switch (Role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return c->text;
        case Qt::CheckStateRole:
            return c->hasCheck ? QVariant(c->checked ? Qt::Checked : Qt::Unchecked) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_grid.WorkFrameTableStringGridGetAlignment(col, row));
        case Qt::BackgroundRole: {
            const QColor color = m_grid.WorkFrameTableStringGridGetCellColor(col, row);
            return color.isValid() ? QVariant(color) : QVariant();
        }
        default:
            return {};
        }
    }
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override
    {
        const qint32 col = Index.column();
        const qint32 row = Index.row() + 1;
        GridCell *c = cell(col, row);
        if (!c || Role != Qt::CheckStateRole || !c->hasCheck)
            return false;
        c->checked = Value.toInt() == Qt::Checked;
        changed(col, row);
        m_grid.WorkFrameTableStringGridCheckBoxClick(col, row);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        const qint32 col = Index.column();
        const qint32 row = Index.row() + 1;
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        const GridCell *c = cell(col, row);
        if (!c || !m_grid.WorkFrameTableStringGridCanEditCell(col, row))
            return flags;
        return flags | (c->hasCheck ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(Section, Orientation, Role);
        const GridCell *c = cell(Section, 0);
        return c ? c->text : QString();
    }

private:
    TzqMaskGrid &m_grid;
};

// ---- Editors and painting ----

class TzqMaskGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(TzqMaskGrid &Grid) : QStyledItemDelegate(&Grid), m_grid(Grid) {}

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        TzqCellGradient g;
        if (!m_grid.WorkFrameTableStringGridGetCellGradient(Index.column(), Index.row() + 1, g)) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        const QRectF r = Option.rect;
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, g.Begin);
        fill.setColorAt(0.5, g.End);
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
            combo->setEditable(m_grid.WorkFrameTableStringGridGetEditorType(col, row, items) ==
                               TzqGridEditor::ComboBox);
            combo->addItems(items);
            combo->OnDropDown = [this, col, row, combo] {
                m_grid.WorkFrameTableStringGridComboDropDown(col, row, combo);
            };
            QObject::connect(combo, &QComboBox::activated, combo, [this, col, row] {
                m_grid.WorkFrameTableStringGridComboObjectChange(col, row);
            });
            editor = combo;
            break;
        }
        case TzqGridEditor::DateEditor: {
            auto *date = new TDateTimePickerEx(Parent);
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
            edit->setObjectName(QStringLiteral("Edit"));
            auto *button = new QToolButton(box);
            button->setText(QStringLiteral("..."));
            layout->addWidget(edit);
            layout->addWidget(button);
            box->setFocusProxy(edit);
            QObject::connect(button, &QToolButton::clicked, box, [this, col, row, edit] {
                QString text = edit->text();
                m_grid.WorkFrameTableStringGridEllipsClick(col, row, text);
                edit->setText(text);
            });
            editor = box;
            break;
        }
        }
        if (editor)
            editor->installEventFilter(const_cast<Delegate *>(this));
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
            if (!date->IsBlank())
                value = FormatDateTime(TzqIndexMask::MaskDateFormat(), QDateToDateTime(date->date()));
        } else if (QLineEdit *edit = lineEdit(Editor))
            value = edit->text();
        m_grid.storeEdit(Index.column(), Index.row() + 1, value);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // Validation asks which key ended the edit.
        if (Event->type() == QEvent::KeyPress)
            m_grid.LastKey = VirtualKeyOf(static_cast<QKeyEvent *>(Event));
        return QStyledItemDelegate::eventFilter(Watched, Event);
    }

private:
    static QLineEdit *lineEdit(QWidget *Editor)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(Editor))
            return edit;
        return Editor ? Editor->findChild<QLineEdit *>(QStringLiteral("Edit")) : nullptr;
    }

    TzqMaskGrid &m_grid;
};

// ---- The grid ----

TzqMaskGrid::TzqMaskGrid(TzqIndexMask &Mask, QWidget *Parent)
    : QTableView(Parent), m_mask(Mask), m_host(Mask.Host()), m_model(new Model(*this))
{
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setTabKeyNavigation(true);
    verticalHeader()->hide();
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setMinimumSectionSize(1); // the row-state column is 10 pixels wide
}

TzqMaskGrid::~TzqMaskGrid() = default;

qint32 TzqMaskGrid::RowCount() const
{
    return qint32(m_model->rows.size());
}

qint32 TzqMaskGrid::ColumnCount() const
{
    return m_model->columns;
}

qint32 TzqMaskGrid::CurrentColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

QPoint TzqMaskGrid::CurrentCell() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? QPoint(i.column(), i.row() + 1) : QPoint(-1, -1);
}

qint32 TzqMaskGrid::ColumnWidth(qint32 Column) const
{
    return columnWidth(Column);
}

void TzqMaskGrid::SetColumnWidth(qint32 Column, qint32 Width)
{
    setColumnWidth(Column, Width);
}

void TzqMaskGrid::DeleteRow(qint32 Row)
{
    if (Row >= 1 && Row < RowCount())
        m_model->removeRow(Row);
}

void TzqMaskGrid::FocusCell(qint32 Column, qint32 Row)
{
    if (Row >= 1 && Row < RowCount() && Column >= 0 && Column < ColumnCount())
        setCurrentIndex(m_model->index(Row - 1, Column));
}

void TzqMaskGrid::UpdateEditMode()
{
    if (currentIndex().isValid() && (m_model->flags(currentIndex()) & Qt::ItemIsEditable))
        edit(currentIndex());
}

void TzqMaskGrid::FreeCellObject(qint32 Column, qint32 Row)
{
    if (GridCell *c = m_model->cell(Column, Row))
        c->object.reset();
    if (Column == 0 && Row >= 0 && Row < RowCount())
        m_model->rows[std::size_t(Row)].object.reset();
}

void TzqMaskGrid::Reset(qint32 Columns, qint32 Rows)
{
    m_model->resize(Columns, std::min(Rows, kMaxRows));
    for (qint32 c = 0; c < Columns; ++c)
        setColumnHidden(c, false);
}

void TzqMaskGrid::SetRowCount(qint32 Rows)
{
    if (Rows > kMaxRows) {
        qCWarning(lcClient) << "the table grid refuses" << Rows << "rows; it keeps" << RowCount();
        return;
    }
    m_model->setRowCount(Rows);
}

bool TzqMaskGrid::InsertRow(qint32 Row)
{
    if (Row < 1 || Row > RowCount() || RowCount() >= kMaxRows)
        return false;
    m_model->insertRow(Row);
    return true;
}

QRect TzqMaskGrid::Selection() const
{
    QRect area;
    // Model rows are data rows: grid row - 1.
    for (const QItemSelectionRange &r : selectionModel()->selection())
        area |= QRect(QPoint(r.left(), r.top() + 1), QPoint(r.right(), r.bottom() + 1));
    return area;
}

void TzqMaskGrid::SetColumnHidden(qint32 Column, bool Hidden)
{
    setColumnHidden(Column, Hidden);
}

QString TzqMaskGrid::CellText(qint32 Column, qint32 Row) const
{
    const GridCell *c = m_model->cell(Column, Row);
    return c ? c->text : QString();
}

void TzqMaskGrid::SetCellText(qint32 Column, qint32 Row, const QString &Text)
{
    if (GridCell *c = m_model->cell(Column, Row)) {
        c->text = Text;
        m_model->changed(Column, Row);
    }
}

void TzqMaskGrid::ClearRow(qint32 Row)
{
    if (Row < 0 || Row >= RowCount())
        return;
    for (qint32 col = 0; col < ColumnCount(); ++col) {
        GridCell &c = m_model->rows[std::size_t(Row)].cells[std::size_t(col)];
        c.text.clear();
        c.checked = false;
        m_model->changed(col, Row);
    }
}

bool TzqMaskGrid::HasCheckBox(qint32 Column, qint32 Row) const
{
    const GridCell *c = m_model->cell(Column, Row);
    return c && c->hasCheck;
}

void TzqMaskGrid::AddCheckBox(qint32 Column, qint32 Row, bool Checked)
{
    if (GridCell *c = m_model->cell(Column, Row)) {
        c->hasCheck = true;
        c->checked = Checked;
        m_model->changed(Column, Row);
    }
}

bool TzqMaskGrid::CheckBoxState(qint32 Column, qint32 Row) const
{
    const GridCell *c = m_model->cell(Column, Row);
    return c && c->hasCheck && c->checked;
}

void TzqMaskGrid::SetCheckBoxState(qint32 Column, qint32 Row, bool Checked)
{
    GridCell *c = m_model->cell(Column, Row);
    if (c && c->hasCheck) {
        c->checked = Checked;
        m_model->changed(Column, Row);
    }
}

TzqCellObject *TzqMaskGrid::CellObject(qint32 Column, qint32 Row) const
{
    const GridCell *c = m_model->cell(Column, Row);
    return c ? c->object.get() : nullptr;
}

void TzqMaskGrid::SetCellObject(qint32 Column, qint32 Row, std::unique_ptr<TzqCellObject> Object)
{
    if (GridCell *c = m_model->cell(Column, Row))
        c->object = std::move(Object);
}

TzqTableRow *TzqMaskGrid::RowObject(qint32 Row) const
{
    return Row >= 0 && Row < RowCount() ? m_model->rows[std::size_t(Row)].object.get() : nullptr;
}

void TzqMaskGrid::SetRowObject(qint32 Row, std::unique_ptr<TzqTableRow> Object)
{
    if (Row >= 0 && Row < RowCount())
        m_model->rows[std::size_t(Row)].object = std::move(Object);
}

void TzqMaskGrid::RepaintColumn(qint32 Column)
{
    if (RowCount() > 1 && Column >= 0 && Column < ColumnCount())
        Q_EMIT m_model->dataChanged(m_model->index(0, Column), m_model->index(RowCount() - 2, Column));
}

void TzqMaskGrid::Repaint()
{
    viewport()->update();
}

// ---- What the scheme says per column ----

namespace {

// The table scheme entry of a grid column that exists; -1 when none.
qint32 schemeColumn(const TzqApplication &App, qint32 Col)
{
    return Col >= 1 ? tableFieldOfColumn(App, Col) : -1;
}

// A column "shown": its scheme entry exists and is visible.
const TzqSchemeField *shownColumn(const TzqApplication &App, qint32 Col)
{
    const qint32 c = schemeColumn(App, Col);
    return c >= 0 && App.TableFieldScheme.at(c).Visible ? &App.TableFieldScheme.at(c) : nullptr;
}

} // namespace

bool TzqMaskGrid::WorkFrameTableStringGridGetCellGradient(qint32 Col, qint32 Row,
                                                          TzqCellGradient &Gradient) const
{
    if (Col != 0 || Row < 0 || Row >= RowCount())
        return false;
    if (Row == 0) {
        Gradient = {rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF)};
        return true;
    }
    bool warning = false;
    bool note = false;
    bool error = false;
    for (qint32 col = 1; col < ColumnCount() && !error; ++col) {
        const TzqCellObject *cell = CellObject(col, Row);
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
    if (const TzqCellObject *cell = CellObject(Col, Row)) {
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
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), Col);
    if (!field)
        return TzqGridEditor::None;
    const bool exits = !field->UserExits.isEmpty();
    switch (field->FieldType) {
    case zqSFT_Checkbox:
        return TzqGridEditor::CheckBox;
    case zqSFT_Combobox:
        ComboItems.clear();
        for (const TzqSelectionListItem &item : field->SelectionList)
            ComboItems << item.Displaytext;
        return field->ReadOnly ? TzqGridEditor::DropDownList : TzqGridEditor::ComboBox;
    case zqSFT_Datebox:
        return TzqGridEditor::DateEditor;
    default:
        break;
    }
    if (field->ProtectedInput && (field->FieldType == zqSFT_Editbox || field->FieldType == zqSFT_Memobox))
        return TzqGridEditor::PasswordEditor;
    if (isFloatType(field->DataType))
        return exits ? TzqGridEditor::NumberEditorWithButton : TzqGridEditor::NumberEditor;
    return exits ? TzqGridEditor::EditorWithButton : TzqGridEditor::Editor;
}

QString TzqMaskGrid::WorkFrameTableStringGridGetEditText(qint32 Col, qint32 Row) const
{
    const QString text = CellText(Col, Row);
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), Col);
    // An empty cell stays empty until something is typed: no 0 is offered for it.
    if (!field || !isFloatType(field->DataType) || text.trimmed().isEmpty())
        return text;
    return FloatToStr(readNumber(text)); // the plain form: no thousands separators
}

Qt::Alignment TzqMaskGrid::WorkFrameTableStringGridGetAlignment(qint32 Col, qint32 Row) const
{
    const TzqSchemeField *field = Row >= 1 ? shownColumn(m_host.MaskApplication(), Col) : nullptr;
    if (field && isFloatType(field->DataType))
        return Qt::AlignVCenter | Qt::AlignRight;
    if (field && field->DataType == zqFDT_Boolean)
        return Qt::AlignVCenter | Qt::AlignHCenter;
    return Qt::AlignVCenter | Qt::AlignLeft;
}

bool TzqMaskGrid::WorkFrameTableStringGridGetFloatFormat(qint32 Col, qint32 Row, QString &Format) const
{
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), Col);
    if (!field || !isFloatType(field->DataType))
        return false;
    Format = QStringLiteral("%.") + QString::number(field->Decimals) + u'n';
    return true;
}

bool TzqMaskGrid::WorkFrameTableStringGridCanEditCell(qint32 Col, qint32 Row) const
{
    const TzqApplication &app = m_host.MaskApplication();
    const qint32 c = schemeColumn(app, Col);
    if (!app.Active || Row < 1 || c < 0)
        return false;
    const TzqSchemeField &field = app.TableFieldScheme.at(c);
    return !field.ReadOnly && field.Enabled && field.Visible;
}

// ---- Events ----

namespace {

// One event script of a table column: the mask read first, checked after.
void runColumnScript(TzqMaskHost &Host, qint32 Column, const char *Event)
{
    TzqApplication &app = Host.MaskApplication();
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
    const qint32 c = schemeColumn(app, Col);
    TzqView &v = app.View;
    if (app.Active && c >= 0 && Row >= 1 && Row - 1 < app.TableFields.Rows.size() &&
        (v.CellFocus.X != Col || v.CellFocus.Y != Row || v.ActiveWorkSpace == TzqWorkSpace::zqWS_Header)) {
        const bool ctrl = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
        if (!ctrl) {
            const TzqCellObject *cell = CellObject(Col, Row);
            const TzqTableRow *row = RowObject(Row);
            const TRelRect &z = cell ? cell->Zone : TRelRect();
            const bool zone =
                z.Left != 0 || z.Top != 0 || z.Right != 0 || z.Bottom != 0 || z.Width != 0 || z.Height != 0;
            if (cell && zone)
                m_host.ShowZone(cell->Page, cell->Zone, false);
            else if (row)
                m_host.ShowZone(row->Page, row->Zone, true);
        }
        v.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
        v.CellFocus = TPoint{Col, Row};
        v.FieldFocus = c;
        runColumnScript(m_host, c, "EventOnEnter");
        m_mask.ShowTableFieldStatusMessage(Col, Row);
    }
}

void TzqMaskGrid::WorkFrameTableStringGridComboDropDown(qint32 Col, qint32 Row, QComboBox *Combo)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = schemeColumn(app, Col);
    if (!app.Active || c < 0 || !Combo)
        return;
    const TzqSchemeField field = app.TableFieldScheme.at(c);
    if (!field.RQActive || field.RQBehaviour != zqRQB_Dynamic)
        return;
    m_mask.GetValuesFromIndexMask(false, true, -1, false);
    m_mask.FillRemoteQueryList(field, Combo, Row - 1);
}

void TzqMaskGrid::WorkFrameTableStringGridComboObjectChange(qint32 Col, qint32 Row)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = schemeColumn(app, Col);
    if (!app.Active || app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks || c < 0 || Row < 1 ||
        Row > RowCount() - 1)
        return;
    try {
        runColumnScript(m_host, c, "EventOnSelect");
        (void)m_mask.CheckIndexMask(true, true, true, -1); // colours the cells
    } catch (const Exception &e) {
        qCInfo(lcClient) << "the selection in table column" << c << "ended early:" << e.Message;
    }
}

void TzqMaskGrid::WorkFrameTableStringGridCheckBoxClick(qint32 Col, qint32 Row)
{
    const qint32 c = schemeColumn(m_host.MaskApplication(), Col);
    if (m_host.MaskApplication().Active && c >= 0)
        runColumnScript(m_host, c, "EventOnSelect");
}

void TzqMaskGrid::WorkFrameTableStringGridEllipsClick(qint32 Col, qint32 Row, QString &Value)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 c = schemeColumn(app, Col);
    if (!app.Active || c < 0)
        return;
    m_mask.GetValuesFromIndexMask(false, true, -1, false);
    QString result = Value;
    if (!m_host.ExecuteUserexit(c, TzqWorkSpace::zqWS_Table, Row - 1, result))
        return;
    Value = result;
    SetCellText(Col, Row, result);
    m_mask.MarkIndexChanged();
    (void)m_mask.CheckIndexMask(true, true, true, -1); // colours the cells
}

void TzqMaskGrid::WorkFrameTableStringGridCellValidate(qint32 Col, qint32 Row, QString &Value)
{
    const qint32 c = schemeColumn(m_host.MaskApplication(), Col);
    if (!m_host.MaskApplication().Active || c < 0)
        return;
    if (LastKey == vk::Return) {
        runColumnScript(m_host, c, "EventOnConfirm");
        WorkFrameTableStringGridEllipsClick(Col, Row, Value);
    }
    runColumnScript(m_host, c, "EventOnExit");
    Value = CellText(Col, Row);
}

void TzqMaskGrid::WorkFrameTableStringGridCellsChanged(const QRect &Area)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!app.Active || app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks)
        return;
    try {
        m_mask.MarkIndexChanged();
        const qint32 c = schemeColumn(app, Area.left());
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
    if (!m_host.MaskApplication().Active || !Shift.testFlag(Qt::ControlModifier))
        return;
    const QPoint at = CurrentCell();
    const qint32 col = at.x();
    const qint32 row = at.y();
    if (row >= 1 && col >= 0) {
        switch (Key) {
        case vk::Up:
            for (qint32 r = row - 1; r >= 1; --r)
                SetCellText(col, r, CellText(col, row));
            break;
        case vk::Down:
            for (qint32 r = row + 1; r < RowCount(); ++r)
                SetCellText(col, r, CellText(col, row));
            break;
        case u'D':
            if (InsertRow(row + 1))
                for (qint32 c = 1; c < ColumnCount(); ++c)
                    SetCellText(c, row + 1, CellText(c, row));
            break;
        case u'P':
            SetRowCount(2);
            ClearRow(1);
            break;
        default:
            break;
        }
    }
    Key = 0;
}

void TzqMaskGrid::WorkFrameTableStringGridAutoAddRow(qint32 Row)
{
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
    const TzqSchemeField *field = shownColumn(m_host.MaskApplication(), Col);
    QString value = Edited;
    if (field && isFloatType(field->DataType) && !Edited.trimmed().isEmpty())
        value = TzqIndexMask::MaskFloatText(readNumber(Edited), field->Decimals);
    const QString before = CellText(Col, Row);
    SetCellText(Col, Row, value);
    WorkFrameTableStringGridCellValidate(Col, Row, value);
    SetCellText(Col, Row, value);
    if (value != before)
        WorkFrameTableStringGridCellsChanged(QRect(Col, Row, 1, 1));
}

// ---- Keys and the current cell ----

void TzqMaskGrid::keyPressEvent(QKeyEvent *Event)
{
    quint16 key = VirtualKeyOf(Event);
    LastKey = key;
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
            if (at.y() == RowCount() - 1) {
                if (InsertRow(RowCount())) {
                    WorkFrameTableStringGridAutoAddRow(RowCount() - 1);
                    FocusCell(at.x(), RowCount() - 1);
                }
                Event->accept();
                return;
            }
            break;
        case vk::Insert:
            if (InsertRow(at.y())) {
                WorkFrameTableStringGridAutoInsertRow(at.y());
                FocusCell(at.x(), at.y());
            }
            Event->accept();
            return;
        case vk::Return: {
            if (!AdvanceOnEnter)
                break;
            // On to the next cell, without wrapping round and without opening its editor.
            const bool last = at.x() >= ColumnCount() - 1;
            if (!(last && at.y() >= RowCount() - 1)) {
                const EditTriggers triggers = editTriggers();
                setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
                FocusCell(last ? 1 : at.x() + 1, last ? at.y() + 1 : at.y());
                setEditTriggers(triggers);
            }
            Event->accept();
            return;
        }
        case vk::Home:
            FocusCell(at.x(), 1);
            Event->accept();
            return;
        case vk::End:
            FocusCell(at.x(), RowCount() - 1);
            Event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(Event);
}

void TzqMaskGrid::focusInEvent(QFocusEvent *Event)
{
    QTableView::focusInEvent(Event);
    // Tabbed into, the table takes the keys at once: its current cell is one that can be edited.
    if (Event->reason() != Qt::TabFocusReason && Event->reason() != Qt::BacktabFocusReason)
        return;
    const QPoint at = CurrentCell();
    if (at.x() >= 1 && at.y() >= 1 && WorkFrameTableStringGridCanEditCell(at.x(), at.y()))
        return;
    for (qint32 column = 1; column < ColumnCount(); ++column)
        if (WorkFrameTableStringGridCanEditCell(column, 1)) {
            FocusCell(column, 1);
            return;
        }
}

void TzqMaskGrid::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTableView::currentChanged(Current, Previous);
    if (Current.isValid())
        WorkFrameTableStringGridSelectionChanged(Current.column(), Current.row() + 1);
}

} // namespace zq::dovra
