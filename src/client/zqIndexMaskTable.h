#pragma once

// The index mask's table: an item model whose rows are the records of the open application's
// TableFields.Rows. The records are the one store of the table: the grid views this model and
// writes the operator's edits back through it, and every change of a cell's text or check box
// writes the cell's Value and CompiledValue at once, so checks, the document record and releases
// read the records. The current cell and the selection live in the table's own selection model,
// which the grid shares; what a view must do beyond that (open the current cell's editor, lay out
// the columns) the table asks for by signal.
// Coordinates are the grid's: row 0 the column titles, row r >= 1 record r - 1; column 0 the row
// states, column c >= 1 the table field whose ColumnId is c.
// Threads: the GUI thread.

#include "client/zqDovraZQT.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::dovra {

class TzqIndexMask;

class TzqIndexMaskTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TzqIndexMaskTable(TzqIndexMask &Mask);
    ~TzqIndexMaskTable() override;

    // Rows beyond this are refused (logged): a stored document or a script cannot make the table
    // grow without bound.
    static constexpr qint32 kMaxRows = 100000;

    // ---- Rows and columns ----

    // Rows with the title row, columns with the row-state column.
    [[nodiscard]] qint32 RowCount() const;
    [[nodiscard]] qint32 ColumnCount() const;
    // Empties the table: Columns columns (titles empty, every column shown), Rows rows.
    void Reset(qint32 Columns, qint32 Rows);
    // A column's title, width and whether it is hidden; the grid lays its columns out by them.
    void SetColumn(qint32 Column, const QString &Title, qint32 Width, bool Hidden);
    [[nodiscard]] qint32 ColumnWidth(qint32 Column) const;
    [[nodiscard]] bool ColumnHidden(qint32 Column) const;
    // Adds empty rows at the end or removes rows from it; at least the title row stays.
    void SetRowCount(qint32 Rows);
    // An empty row before Row (appended when Row is the row count); false when refused.
    bool InsertRow(qint32 Row);
    void DeleteRow(qint32 Row);
    // Empties the row's cells (check boxes stay, unchecked); marks stay.
    void ClearRow(qint32 Row);
    // Every cell's and row's marks (state, errors, message, zone, page) back to none, and their
    // confidence to the operator's 100.
    void ClearMarks();

    // The table field shown in a column: inactive fields have no column and column 0 holds the
    // row states, so column c is not field c - 1. -1 for a column without a field.
    [[nodiscard]] qint32 FieldOfColumn(qint32 Column) const;

    // ---- Cells ----

    // Outside the table: empty results, and writes are passed over.
    [[nodiscard]] QString CellText(qint32 Column, qint32 Row) const;
    void SetCellText(qint32 Column, qint32 Row, const QString &Text);
    [[nodiscard]] bool HasCheckBox(qint32 Column, qint32 Row) const;
    void AddCheckBox(qint32 Column, qint32 Row, bool Checked);
    [[nodiscard]] bool CheckBoxState(qint32 Column, qint32 Row) const;
    void SetCheckBoxState(qint32 Column, qint32 Row, bool Checked);
    // The record of a data cell or row; null outside the table's records.
    [[nodiscard]] TzqTableIndexField *Cell(qint32 Column, qint32 Row);
    [[nodiscard]] const TzqTableIndexField *Cell(qint32 Column, qint32 Row) const;
    [[nodiscard]] TzqTableIndexRows *Row(qint32 Row);
    // After a cell's record was changed directly (its marks): the views show it again.
    void CellChanged(qint32 Column, qint32 Row);
    // The row states and the cells' colours shown again (after a check); an open editor keeps
    // what is typed in it.
    void Repaint();

    // ---- The current cell and the selection ----

    [[nodiscard]] QItemSelectionModel *Selection() { return &m_selection; }
    // The current cell; (-1, -1) without one. The selection model is its only store: readers ask
    // here, writers set it through FocusCell.
    [[nodiscard]] QPoint CurrentCell() const;
    [[nodiscard]] qint32 CurrentColumn() const { return CurrentCell().x(); }
    [[nodiscard]] qint32 CurrentRow() const { return CurrentCell().y(); }
    // The table field (index into TableFields.Fields and TableFieldScheme) of the current cell's
    // column; -1 without one.
    [[nodiscard]] qint32 CurrentField() const { return FieldOfColumn(CurrentColumn()); }
    // Makes a cell of the data rows the current one and the selection.
    void FocusCell(qint32 Column, qint32 Row);
    // True while FocusCell moves the current cell: a move the mask asked for, not one the
    // selection makes by itself as rows go.
    [[nodiscard]] bool Focusing() const { return m_focusing; }
    // No current cell and nothing selected.
    void ClearFocus();
    // The view opens the current cell's editor when the cell can be edited.
    void EditCurrentCell();
    // The cell Tab (Forward) or Shift+Tab goes to from From, row by row through the shown data
    // columns (the row-state column is none); (-1, -1) at the table's end. From (-1, -1): the
    // first or the last such cell.
    [[nodiscard]] QPoint TabStop(QPoint From, bool Forward) const;
    // The view takes the focus at the first (First) or the last of the Tab stops, when it is shown.
    void EnterAtTabStop(bool First);
    // The selected cells; empty when none.
    [[nodiscard]] QRect SelectedArea() const;

    // Whether the operator may edit the cell (an active, enabled, visible and writable column of a
    // data row of the open application).
    [[nodiscard]] bool CanEditCell(qint32 Column, qint32 Row) const;

    // ---- QAbstractItemModel ----
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

Q_SIGNALS:
    // The columns' titles, widths or visibility changed.
    void ColumnsChanged();
    // The view should open the current cell's editor.
    void EditRequested();
    // The view should take the focus at the first (First) or the last Tab stop.
    void EnterRequested(bool First);
    // The operator clicked a cell's check box.
    void CheckBoxClicked(qint32 Column, qint32 Row);
    // The views paint the cells again.
    void RepaintRequested();
    // Cells' texts were written (Area in grid coordinates, from whatever source): the grid's own
    // change notification. Not while the mask is being loaded.
    void CellsWritten(const QRect &Area);

private:
    QList<TzqTableIndexRows> &rows();
    const QList<TzqTableIndexRows> &rows() const;
    // A new row's record: one empty cell per table scheme field.
    TzqTableIndexRows newRow() const;
    // The scheme index of the cell's column when the cell is a data cell of an existing column.
    qint32 fieldOf(qint32 Column, qint32 Row) const;
    // The cell's Value and CompiledValue from its text and check box, then the views told.
    void store(qint32 Column, qint32 Row);
    // The records were written: the mask marks its change (Area: the cells whose texts changed,
    // empty for rows or check boxes), unless it is being loaded.
    void written(const QRect &Area);

    TzqIndexMask &m_mask;
    qint32 m_columns = 1;
    QStringList m_titles;
    QList<qint32> m_widths;
    QList<bool> m_hidden;
    QItemSelectionModel m_selection;
    bool m_focusing = false;
};

} // namespace zq::dovra
