/*
 * Shows a core list through its own model and selection model, so view and core share one
 * selection and no state has to be copied between them. Requests from the list arrive as signals.
 */
#include "main/zqWorkList.h"

namespace zq {

using namespace dovra;

TzqWorkList::TzqWorkList(TzqDovraList *Items, QWidget *Parent) : TzqListView(Parent), m_items(Items)
{
    // Items is used at once and kept as a plain pointer: it must not be null and must outlive the
    // view's use of it.
    SetItems(Items, Items->Selection());
    connect(Items, &TzqDovraList::ScrollRequested, this,
            [this](qint32 Row, bool ToTop) { ScrollToRow(Row, ToTop ? PositionAtTop : EnsureVisible); });
    connect(Items, &TzqDovraList::FocusRequested, this, [this] { setFocus(); });
    connect(Items, &TzqDovraList::ShowRequested, this, &TzqWorkList::RowShowRequested);
}

void TzqWorkList::SetCurrentRow(qint32 Row, QItemSelectionModel::SelectionFlags Command)
{
    // A row outside the list becomes an invalid index, which leaves no row current.
    const QModelIndex at = Row >= 0 && Row < RowCount() ? m_items->index(Row, 0) : QModelIndex();
    selectionModel()->setCurrentIndex(at, Command);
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
