#pragma once

// A view of one of the core's work lists (stack, reserve, bindings): the page list of the work
// face showing the list's model with the list's selection model, so what the core selects or focuses shows
// here and what the operator selects is the core's to read. It scrolls, takes the focus and
// reports a row to show when the list asks for it. The rows are addressed by number as in the
// list.
//
// Threads: the GUI thread.

#include "client/zqDovraList.h"
#include "ui/zqListView.h"

#include <QtCore/QItemSelectionModel>

namespace zq {

class TzqWorkList : public TzqListView
{
    Q_OBJECT

public:
    explicit TzqWorkList(dovra::TzqDovraList *Items, QWidget *Parent = nullptr);

    dovra::TzqDovraList *Items() const { return m_items; }
    // Focuses Row (-1: none); Command says what happens to the selection.
    void SetCurrentRow(qint32 Row,
                       QItemSelectionModel::SelectionFlags Command = QItemSelectionModel::NoUpdate);
    qint32 SelectedRowCount() const;
    void SetRowSelected(qint32 Row, bool Selected);
    void ScrollToRow(qint32 Row, ScrollHint Hint = EnsureVisible);
    QString RowId(qint32 Row) const;
    QString RowKind(qint32 Row) const;

Q_SIGNALS:
    // The list asked for its row to be shown, as a click on it would.
    void RowShowRequested(qint32 Row);

private:
    dovra::TzqDovraList *m_items;
};

// The list functions over a view's rows.
inline qint32 ListItemCount(const TzqWorkList *List)
{
    return List ? List->RowCount() : 0;
}
inline QString ListItemId(const TzqWorkList *List, qint32 Row)
{
    return List ? List->RowId(Row) : QString();
}
inline QString ListItemKind(const TzqWorkList *List, qint32 Row)
{
    return List ? List->RowKind(Row) : QString();
}

} // namespace zq
