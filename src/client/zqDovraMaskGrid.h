#pragma once

// The table grid of the index mask: a table view over the mask's table (TzqIndexMaskTable, whose
// rows are the records of the table) and its selection, in the grid coordinates the mask uses (row
// 0 the column titles, shown as the header; column 0 the row states). Per column it offers the
// editor, colours, alignment and number text the table scheme asks for, writes the operator's
// edits into the table, and runs the column's field scripts when the operator enters, changes,
// confirms or leaves a cell. The main window makes one for the core's mask.
// Threads: the GUI thread.

#include "client/zqDovraZQT.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QTableView>

#include <memory>

class QComboBox;

namespace zq::dovra {

class TzqIndexMask;
class TzqIndexMaskTable;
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

class TzqMaskGrid : public QTableView
{
public:
    // The grid of Mask's table; it reaches the rest of the core through the mask's host.
    explicit TzqMaskGrid(TzqIndexMask &Mask, QWidget *Parent = nullptr);
    ~TzqMaskGrid() override;

    // The current cell in grid coordinates; (-1, -1) without one.
    [[nodiscard]] QPoint CurrentCell() const;
    // Makes a cell the current one (its editor opens as the grid's triggers say).
    void FocusCell(qint32 Column, qint32 Row);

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
    bool editorKeyDown(QWidget *Watched, const QKeyEvent &Event);
    void focusInEvent(QFocusEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;
    // A cell's editor takes the keyboard focus: a current cell set while the typing goes elsewhere
    // opens none, unless the mask moved there.
    bool edit(const QModelIndex &Index, EditTrigger Trigger, QEvent *Event) override;
    using QTableView::edit;
    // Tab and Shift+Tab walk the shown data cells and, past the table's last or first one, leave it.
    QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
    bool focusNextPrevChild(bool Next) override;
    void closeEditor(QWidget *Editor, QAbstractItemDelegate::EndEditHint Hint) override;

private:
    // Focus coming from the header to the current cell enters that cell, as a move to it does.
    void enterCurrentCell();
    // Focus to the cell At (grid coordinates), its editor open when it can be edited.
    void enterCell(QPoint At, Qt::FocusReason Reason);
    // Out of the table past its end (Forward) or its start: on to the first or the last header
    // field, as the mask goes round; without one, to the window's next or previous control.
    void leave(bool Forward);
    // An edit of the operator stored: validated, then reported as a change.
    void storeEdit(qint32 Col, qint32 Row, const QString &Edited);
    // The columns' widths and visibility as the table gives them.
    void layOutColumns();
    // Whether Tab (Forward) or Shift+Tab from the current cell stays in the table.
    [[nodiscard]] bool hasTabStop(bool Forward) const;
    // Whether the window's keyboard focus is the grid or one of its editors.
    [[nodiscard]] bool ownsFocus() const;
    // A typed character that reached the grid while its editor is open goes on to the editor.
    bool passToEditor(QKeyEvent *Event);
    class Delegate;
    friend class Delegate;
    TzqIndexMask &m_mask;
    TzqMaskHost &m_host;
    TzqIndexMaskTable &m_table;
    // The table's notification of written cells: handled as changed cells at once; while an edit is
    // stored or changed cells are handled, not again; during a key's action, collected into
    // m_written and handled once after it.
    void cellsWritten(const QRect &Area);
    enum class Written { Handle, Collect, Skip };
    Written m_writes = Written::Handle;
    QRect m_written;
    // The editor made last; gone once the view releases it.
    QPointer<QWidget> m_editor;
    // Counts the cells entered, so that a cell is entered once per move.
    quint64 m_cellEnters = 0;
};

// The grid's column widths joined by ",".
QString GetGridColumnWidths(const QTableView &Grid);
// Applies comma-separated widths to columns 0, 1, ...; a part that is no number sets -1.
void SetGridColumnWidths(QTableView &Grid, const QString &Text);

} // namespace zq::dovra
