#include "main/zqWorkList.h"

namespace zq {

using namespace dovra;

TzqWorkList::TzqWorkList(TzqDovraList *Items, QWidget *Parent) : QTreeView(Parent), m_items(Items)
{
    setModel(Items);
    QItemSelectionModel *own = selectionModel();
    setSelectionModel(Items->Selection());
    delete own; // the view made it for the model; the list's own is used
    connect(Items, &TzqDovraList::ScrollRequested, this,
            [this](qint32 Row, bool ToTop) { ScrollToRow(Row, ToTop ? PositionAtTop : EnsureVisible); });
    connect(Items, &TzqDovraList::FocusRequested, this, [this] { setFocus(); });
    connect(Items, &TzqDovraList::ShowRequested, this, &TzqWorkList::RowShowRequested);
}

qint32 TzqWorkList::RowCount() const
{
    return ListItemCount(m_items);
}

qint32 TzqWorkList::CurrentRow() const
{
    return m_items->Current();
}

void TzqWorkList::SetCurrentRow(qint32 Row, QItemSelectionModel::SelectionFlags Command)
{
    const QModelIndex at = Row >= 0 && Row < RowCount() ? m_items->index(Row, 0) : QModelIndex();
    selectionModel()->setCurrentIndex(at, Command);
}

bool TzqWorkList::RowSelected(qint32 Row) const
{
    return ListItemSelected(m_items, Row);
}

qint32 TzqWorkList::SelectedRowCount() const
{
    qint32 count = 0;
    for (qint32 row = 0; row < RowCount(); ++row)
        count += RowSelected(row) ? 1 : 0;
    return count;
}

void TzqWorkList::SetRowSelected(qint32 Row, bool Selected)
{
    m_items->SetSelected(Row, Selected);
}

void TzqWorkList::ScrollToRow(qint32 Row, ScrollHint Hint)
{
    if (Row >= 0 && Row < RowCount())
        scrollTo(m_items->index(Row, 0), Hint);
}

QString TzqWorkList::RowId(qint32 Row) const
{
    return ListItemId(m_items, Row);
}

QString TzqWorkList::RowKind(qint32 Row) const
{
    return ListItemKind(m_items, Row);
}

} // namespace zq
