/*
 * Reads and changes a tree widget used as a flat list, where each top-level item is a row with
 * caption, id and kind as its column texts. The functions reach the widget through ListItems,
 * directly or by way of itemAt, which also checks the row's range. A wrong view or row therefore
 * ends in an empty result or in no action.
 */
#include "client/zqDovraListItems.h"

#include "client/Logging.h"

#include <QtWidgets/QTreeWidget>

namespace zq::dovra {

QTreeWidget *ListItems(QAbstractItemView *ListView)
{
    auto *list = qobject_cast<QTreeWidget *>(ListView);
    // A null view passes silently; only an existing view of another type is logged, at each call.
    if (ListView && !list)
        qCWarning(lcClient) << "list" << ListView->objectName() << "is no list of items; it shows nothing";
    return list;
}

namespace {

QTreeWidgetItem *itemAt(QAbstractItemView *ListView, qint32 Row)
{
    // Folds a missing list and a row out of range into one null, so callers need a single test.
    QTreeWidget *list = ListItems(ListView);
    return list && Row >= 0 && Row < list->topLevelItemCount() ? list->topLevelItem(Row) : nullptr;
}

QString cellText(QAbstractItemView *ListView, qint32 Row, int Column)
{
    const QTreeWidgetItem *item = itemAt(ListView, Row);
    return item ? item->text(Column) : QString();
}

} // namespace

qint32 ListItemCount(QAbstractItemView *ListView)
{
    QTreeWidget *list = ListItems(ListView);
    return list ? list->topLevelItemCount() : 0;
}

QString ListItemCaption(QAbstractItemView *ListView, qint32 Row)
{
    return cellText(ListView, Row, 0);
}

QString ListItemId(QAbstractItemView *ListView, qint32 Row)
{
    return cellText(ListView, Row, kListIdColumn);
}

QString ListItemKind(QAbstractItemView *ListView, qint32 Row)
{
    return cellText(ListView, Row, kListKindColumn);
}

bool ListItemSelected(QAbstractItemView *ListView, qint32 Row)
{
    const QTreeWidgetItem *item = itemAt(ListView, Row);
    return item && item->isSelected();
}

qint32 InsertListItem(QAbstractItemView *ListView, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind)
{
    QTreeWidget *list = ListItems(ListView);
    if (!list)
        return -1;
    // Clamped first, so the returned number is the row the item really gets: with 3 items, -1 and
    // 9 both give 3.
    if (Row < 0 || Row > list->topLevelItemCount())
        Row = list->topLevelItemCount();
    // The order of the texts has to match kListIdColumn and kListKindColumn, by which the readers
    // above fetch them.
    auto *item = new QTreeWidgetItem(QStringList{Caption, Id, Kind});
    item->setData(0, ListImageIndexRole, 0);
    // From here on the tree widget owns the item.
    list->insertTopLevelItem(Row, item);
    return Row;
}

void ClearListItems(QAbstractItemView *ListView)
{
    // Deletes the items too, so item pointers taken earlier must not be used afterwards.
    if (QTreeWidget *list = ListItems(ListView))
        list->clear();
}

void RemoveListItem(QAbstractItemView *ListView, qint32 Row)
{
    if (QTreeWidgetItem *item = itemAt(ListView, Row))
        delete item; // a tree widget item removes itself from its list when deleted
}

void SelectListItem(QAbstractItemView *ListView, qint32 Row, bool MakeVisible)
{
    QTreeWidgetItem *item = itemAt(ListView, Row);
    if (!item)
        return;
    QTreeWidget *list = item->treeWidget();
    // The explicit flags add the row to the selection rather than leaving the choice to the
    // widget's selection mode.
    list->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (MakeVisible)
        list->scrollToItem(item);
}

} // namespace zq::dovra
