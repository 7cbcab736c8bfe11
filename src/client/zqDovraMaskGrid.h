#pragma once

// The table grid of the index mask: a table view over the grid's cells, in the grid coordinates
// the core uses (row 0 the column titles, shown as the header; column 0 the row states). Per
// column it offers the editor, colours, alignment and number text the table scheme asks for, and
// it runs the column's field scripts when the operator enters, changes, confirms or leaves a cell.
// The main window makes one for the core's mask and hands it to the core as
// ComponentPool.PosStringGrid.
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

#include <QtGui/QColor>
#include <QtWidgets/QTableView>

#include <memory>

class QComboBox;

namespace zq::dovra {

class TzqIndexMask;
class TzqMaskHost;

// The editor a cell offers.
enum class TzqGridEditor {
    None,
    CheckBox,
    DropDownList, // pick only
    ComboBox,
    DateEditor,
    PasswordEditor,
    NumberEditor,
    NumberEditorWithButton,
    Editor,
    EditorWithButton
};

// The four colours of a row-state gradient: begin, end, mirror begin, mirror end.
struct TzqCellGradient
{
    QColor Begin;
    QColor End;
    QColor MirrorBegin;
    QColor MirrorEnd;
};

class TzqMaskGrid : public QTableView, public TzqGridView
{
public:
    // The grid of Mask's table; it reaches the rest of the core through the mask's host.
    explicit TzqMaskGrid(TzqIndexMask &Mask, QWidget *Parent = nullptr);
    ~TzqMaskGrid() override;

    // Rows beyond this are refused (logged): a stored document or a script cannot make the grid
    // grow without bound.
    static constexpr qint32 kMaxRows = 100000;

    // ---- TzqGridView ----
    qint32 RowCount() const override;
    qint32 ColumnCount() const override;
    qint32 CurrentColumn() const override;
    qint32 ColumnWidth(qint32 Column) const override;
    void SetColumnWidth(qint32 Column, qint32 Width) override;
    void DeleteRow(qint32 Row) override;
    void FocusCell(qint32 Column, qint32 Row) override;
    void UpdateEditMode() override;
    void FreeCellObject(qint32 Column, qint32 Row) override;
    void Reset(qint32 Columns, qint32 Rows) override;
    void SetRowCount(qint32 Rows) override;
    void SetColumnHidden(qint32 Column, bool Hidden) override;
    QString CellText(qint32 Column, qint32 Row) const override;
    void SetCellText(qint32 Column, qint32 Row, const QString &Text) override;
    void ClearRow(qint32 Row) override;
    bool HasCheckBox(qint32 Column, qint32 Row) const override;
    void AddCheckBox(qint32 Column, qint32 Row, bool Checked) override;
    bool CheckBoxState(qint32 Column, qint32 Row) const override;
    void SetCheckBoxState(qint32 Column, qint32 Row, bool Checked) override;
    TzqCellObject *CellObject(qint32 Column, qint32 Row) const override;
    void SetCellObject(qint32 Column, qint32 Row, std::unique_ptr<TzqCellObject> Object) override;
    TzqTableRow *RowObject(qint32 Row) const override;
    void SetRowObject(qint32 Row, std::unique_ptr<TzqTableRow> Object) override;
    void RepaintColumn(qint32 Column) override;
    void Repaint() override;

    // The current cell in grid coordinates; (-1, -1) without one.
    [[nodiscard]] QPoint CurrentCell() const;
    bool InsertRow(qint32 Row) override;
    QRect Selection() const override;

    // ---- Handlers ----
    // False: the grid's default look.
    bool WorkFrameTableStringGridGetCellGradient(qint32 Col, qint32 Row, TzqCellGradient &Gradient) const;
    // Invalid: the grid's default.
    QColor WorkFrameTableStringGridGetCellColor(qint32 Col, qint32 Row) const;
    // ComboItems gets the list of a combo editor.
    TzqGridEditor WorkFrameTableStringGridGetEditorType(qint32 Col, qint32 Row,
                                                        QStringList &ComboItems) const;
    QString WorkFrameTableStringGridGetEditText(qint32 Col, qint32 Row) const;
    Qt::Alignment WorkFrameTableStringGridGetAlignment(qint32 Col, qint32 Row) const;
    // True with Format ("%.2n") for a number column.
    bool WorkFrameTableStringGridGetFloatFormat(qint32 Col, qint32 Row, QString &Format) const;
    bool WorkFrameTableStringGridCanEditCell(qint32 Col, qint32 Row) const;
    void WorkFrameTableStringGridSelectionChanged(qint32 Col, qint32 Row);
    void WorkFrameTableStringGridComboDropDown(qint32 Col, qint32 Row, QComboBox *Combo);
    void WorkFrameTableStringGridComboObjectChange(qint32 Col, qint32 Row);
    void WorkFrameTableStringGridCheckBoxClick(qint32 Col, qint32 Row);
    // Value: the editor's text, replaced by what the user exit returned.
    void WorkFrameTableStringGridEllipsClick(qint32 Col, qint32 Row, QString &Value);
    // Value: the edited text; afterwards what the cell keeps.
    void WorkFrameTableStringGridCellValidate(qint32 Col, qint32 Row, QString &Value);
    void WorkFrameTableStringGridCellsChanged(const QRect &Area);
    void WorkFrameTableStringGridKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift);
    void WorkFrameTableStringGridAutoAddRow(qint32 Row);
    void WorkFrameTableStringGridAutoInsertRow(qint32 Row);

    // The last virtual key the grid saw.
    quint16 LastKey = 0;
    // Enter moves on to the next cell; without it Enter stays in the cell.
    bool AdvanceOnEnter = true;

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;

private:
    // An edit of the operator stored: validated, then reported as a change.
    void storeEdit(qint32 Col, qint32 Row, const QString &Edited);
    class Model;
    class Delegate;
    friend class Delegate;
    TzqIndexMask &m_mask;
    TzqMaskHost &m_host;
    Model *m_model;
};

} // namespace zq::dovra
