/*
 * Keeps rows of caption, id and kind in one list and serves them to Qt views as a flat table,
 * together with a selection model over the same rows. Edits of the row list are bracketed by the
 * matching model signals, so that views, persistent indexes and the selection follow each change.
 * Look-ups by id use a hash built on demand: code that shifts row numbers clears m_rowsOfIdValid,
 * and RowOf rebuilds the hash when next called. Scroll and show requests only leave as signals
 * after a range check and change nothing in the model.
 */
#include "client/zqDovraList.h"

#include <QtCore/QItemSelectionModel>

#include <algorithm>

namespace zq::dovra {

// The selection model gets this list both as its model and as its QObject parent, so it is deleted
// with the list.
TzqDovraList::TzqDovraList(const QString &Name, bool Drags, QObject *Parent)
    : QAbstractTableModel(Parent), m_drags(Drags), m_selection(new QItemSelectionModel(this, this))
{
    setObjectName(Name);
}

TzqDovraList::~TzqDovraList() = default;

int TzqDovraList::rowCount(const QModelIndex &Parent) const
{
    // A valid parent asks for the children of a cell; a flat table has to answer 0.
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TzqDovraList::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : 3;
}

QVariant TzqDovraList::data(const QModelIndex &Index, int Role) const
{
    // Refuses an invalid index, one of another model and one out of range, so the row access below
    // stays inside m_rows.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid))
        return {};
    const Item &r = m_rows.at(Index.row());
    if (Role == ListImageIndexRole)
        return Index.column() == 0 ? QVariant(r.ImageIndex) : QVariant();
    if (Role != Qt::DisplayRole && Role != Qt::EditRole)
        return {};
    switch (Index.column()) {
    case 0:
        return r.Caption;
    case kListIdColumn:
        return r.Id;
    default:
        return r.Kind;
    }
}

bool TzqDovraList::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // Only the image index can be written this way. Ids cannot change through a view, so the id
    // hash needs no update here.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid) || Index.column() != 0 ||
        Role != ListImageIndexRole)
        return false;
    m_rows[Index.row()].ImageIndex = Value.toInt();
    Q_EMIT dataChanged(Index, Index, {Role});
    return true;
}

Qt::ItemFlags TzqDovraList::flags(const QModelIndex &Index) const
{
    // The invalid index stands for the area outside the rows; a drop is possible there too.
    if (!Index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (m_drags)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

Qt::DropActions TzqDovraList::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions TzqDovraList::supportedDragActions() const
{
    return m_drags ? Qt::CopyAction | Qt::MoveAction : Qt::IgnoreAction;
}

bool TzqDovraList::dropMimeData(const QMimeData *, Qt::DropAction, int, int, const QModelIndex &)
{
    return false;
}

qint32 TzqDovraList::Current() const
{
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TzqDovraList::SetCurrent(qint32 Row)
{
    // Any row outside the list, not just -1, becomes an invalid index and so clears the current
    // row.
    m_selection->setCurrentIndex(Row >= 0 && Row < m_rows.size() ? index(Row, 0) : QModelIndex(),
                                 QItemSelectionModel::NoUpdate);
}

void TzqDovraList::SetCurrentOnly(qint32 Row)
{
    // Unlike in SetCurrent, a row outside the list leaves the current row and the selection as
    // they are.
    if (Row >= 0 && Row < m_rows.size())
        m_selection->setCurrentIndex(index(Row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TzqDovraList::SetSelected(qint32 Row, bool Selected)
{
    if (Row < 0 || Row >= m_rows.size())
        return;
    // The Rows flag widens the column 0 index to the whole row; the state of the other rows stays.
    m_selection->select(index(Row, 0),
                        (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

// Works out the complete new order first and only then touches the model. The moved rows keep
// their order among themselves, whatever the order in Rows; duplicates and rows outside the list
// are dropped. With five rows, Rows {3, 1} and Before 2, the new order is 0, 1, 3, 2, 4.
void TzqDovraList::MoveRows(QList<qint32> Rows, qint32 Before)
{
    const qint32 count = qint32(m_rows.size());
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    Rows.erase(std::remove_if(Rows.begin(), Rows.end(), [count](qint32 r) { return r < 0 || r >= count; }),
               Rows.end());
    if (Rows.isEmpty())
        return;
    QList<bool> moving(count, false);
    for (const qint32 r : std::as_const(Rows))
        moving[r] = true;
    // A target among the moving rows stands for the first row after it that stays.
    while (Before >= 0 && Before < count && moving.at(Before))
        ++Before;
    QList<qint32> order; // the old row of each new row
    order.reserve(count);
    for (qint32 r = 0; r < count; ++r) {
        if (r == Before)
            order.append(Rows);
        if (!moving.at(r))
            order.append(r);
    }
    // The loop above never meets a Before outside 0 to count - 1, so the moving rows are still to
    // be added. This includes a Before that was pushed to count because every row from it to the
    // end is moving.
    if (Before < 0 || Before >= count)
        order.append(Rows);
    // The inverse of order, needed to redirect indexes: in the example above old row 3 is now row
    // 2, so newRowOf[3] is 2.
    QList<qint32> newRowOf(count);
    QList<Item> rows;
    rows.reserve(count);
    for (qint32 n = 0; n < count; ++n) {
        newRowOf[order.at(n)] = n;
        rows.append(m_rows.at(order.at(n)));
    }
    // Has to come before m_rows changes, since the selection model and views use this signal to
    // save what they hold as persistent indexes.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_rows = std::move(rows);
    m_rowsOfIdValid = false;
    // Each persistent index is pointed at its row's new place, same column. This carries the
    // selection and the current row along; without it they would stay at the old row numbers. It
    // has to be done before layoutChanged.
    const QModelIndexList kept = persistentIndexList();
    for (const QModelIndex &old : kept)
        changePersistentIndex(old, index(newRowOf.at(old.row()), old.column()));
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool TzqDovraList::moveRows(const QModelIndex &SourceParent, int SourceRow, int Count,
                            const QModelIndex &DestinationParent, int DestinationChild)
{
    const int count = rowCount();
    if (SourceParent.isValid() || DestinationParent.isValid() || Count < 1 || SourceRow < 0 ||
        SourceRow + Count > count || DestinationChild < 0 || DestinationChild > count)
        return false;
    // A destination inside the block changes nothing, yet returns true: for rows 1 and 2 moved
    // before 2, MoveRows advances the target to 3 and the order comes out the same.
    QList<qint32> rows;
    for (int row = SourceRow; row < SourceRow + Count; ++row)
        rows.append(row);
    MoveRows(rows, DestinationChild);
    return true;
}

void TzqDovraList::RowChanged(qint32 Row)
{
    // Covers all columns and names no roles, which tells views that any role may have changed.
    if (Row >= 0 && Row < m_rows.size())
        Q_EMIT dataChanged(index(Row, 0), index(Row, columnCount() - 1));
}

void TzqDovraList::AllRowsChanged()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TzqDovraList::RequestScroll(qint32 Row, bool ToTop)
{
    if (Row >= 0 && Row < m_rows.size())
        Q_EMIT ScrollRequested(Row, ToTop);
}

void TzqDovraList::RequestShow(qint32 Row)
{
    if (Row >= 0 && Row < m_rows.size())
        Q_EMIT ShowRequested(Row);
}

qint32 ListItemCount(const TzqDovraList *List)
{
    return List ? List->rowCount() : 0;
}

qint32 TzqDovraList::RowOf(const QString &Id, const QString &Kind) const
{
    // Filled in row order at the first look-up after an invalidation, so a series of changes costs
    // one rebuild at most.
    if (!m_rowsOfIdValid) {
        m_rowsOfId.clear();
        m_rowsOfId.reserve(m_rows.size());
        for (qint32 row = 0; row < m_rows.size(); ++row)
            m_rowsOfId.insert(m_rows.at(row).Id, row);
        m_rowsOfIdValid = true;
    }
    // The hash may give rows with equal ids in any order, so the smallest matching one is kept. If
    // an id is in row 2 with kind "B" and in row 5 with kind "T", an empty Kind finds 2 and "T"
    // finds 5.
    qint32 found = -1;
    for (auto it = m_rowsOfId.constFind(Id); it != m_rowsOfId.cend() && it.key() == Id; ++it)
        if ((found < 0 || *it < found) && (Kind.isEmpty() || m_rows.at(*it).Kind == Kind))
            found = *it;
    return found;
}

QString TzqDovraList::IdAt(qint32 Row) const
{
    return Row >= 0 && Row < m_rows.size() ? m_rows.at(Row).Id : QString();
}

QString ListItemCaption(const TzqDovraList *List, qint32 Row)
{
    return List && Row >= 0 && Row < List->m_rows.size() ? List->m_rows.at(Row).Caption : QString();
}

QString ListItemId(const TzqDovraList *List, qint32 Row)
{
    return List ? List->IdAt(Row) : QString();
}

QString ListItemKind(const TzqDovraList *List, qint32 Row)
{
    return List && Row >= 0 && Row < List->m_rows.size() ? List->m_rows.at(Row).Kind : QString();
}

bool ListItemSelected(const TzqDovraList *List, qint32 Row)
{
    return List && Row >= 0 && Row < List->rowCount() && List->Selection()->isSelected(List->index(Row, 0));
}

qint32 InsertListItem(TzqDovraList *List, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind)
{
    if (!List)
        return -1;
    const qint32 count = qint32(List->m_rows.size());
    // Settled before the model is told, so that the announced, the used and the returned row
    // agree: with 3 rows, both -1 and 7 become 3.
    if (Row < 0 || Row > count)
        Row = count;
    List->beginInsertRows(QModelIndex(), Row, Row);
    List->m_rows.insert(Row, TzqDovraList::Item{Caption, Id, Kind, 0});
    // An appended row keeps the index of the others; one in between moves the rows after it.
    if (Row == count && List->m_rowsOfIdValid)
        List->m_rowsOfId.insert(Id, Row);
    else
        List->m_rowsOfIdValid = false;
    // Comes after the hash is updated or invalidated, so a slot that looks up an id on this signal
    // gets current rows.
    List->endInsertRows();
    return Row;
}

void ClearListItems(TzqDovraList *List)
{
    // An empty list is left without a reset, which would make the views start over for nothing.
    if (!List || List->m_rows.isEmpty())
        return;
    List->beginResetModel();
    List->m_rows.clear();
    List->m_rowsOfIdValid = false;
    List->endResetModel();
}

void RemoveListItem(TzqDovraList *List, qint32 Row)
{
    if (!List || Row < 0 || Row >= List->m_rows.size())
        return;
    // Announced while the row still exists, so that the selection model can drop it and move the
    // current row elsewhere.
    List->beginRemoveRows(QModelIndex(), Row, Row);
    List->m_rows.removeAt(Row);
    List->m_rowsOfIdValid = false;
    List->endRemoveRows();
}

void SelectListItem(TzqDovraList *List, qint32 Row, bool MakeVisible)
{
    if (!List || Row < 0 || Row >= List->rowCount())
        return;
    // Select without Clear adds the row to the selection.
    List->Selection()->setCurrentIndex(List->index(Row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (MakeVisible)
        List->RequestScroll(Row, false);
}

qint32 FindListItem(const TzqDovraList *List, const QString &Id, const QString &Kind)
{
    return List ? List->RowOf(Id, Kind) : -1;
}

} // namespace zq::dovra
