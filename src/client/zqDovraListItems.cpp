#include "client/zqDovraListItems.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>

namespace zq::dovra {

QStandardItemModel *ListItemModel(QAbstractItemView *ListView)
{
    if (!ListView)
        return nullptr;
    if (auto *model = qobject_cast<QStandardItemModel *>(ListView->model()))
        return model;
    auto *model = new QStandardItemModel(0, 3, ListView);
    ListView->setModel(model);
    return model;
}

qint32 ListItemCount(QAbstractItemView *ListView)
{
    QStandardItemModel *model = ListItemModel(ListView);
    return model ? model->rowCount() : 0;
}

namespace {
QString cellText(QAbstractItemView *ListView, qint32 Row, int Column)
{
    QStandardItemModel *model = ListItemModel(ListView);
    if (!model || Row < 0 || Row >= model->rowCount())
        return {};
    const QStandardItem *item = model->item(Row, Column);
    return item ? item->text() : QString();
}
} // namespace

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
    QStandardItemModel *model = ListItemModel(ListView);
    if (!model || !ListView->selectionModel() || Row < 0 || Row >= model->rowCount())
        return false;
    return ListView->selectionModel()->isRowSelected(Row, QModelIndex());
}

qint32 InsertListItem(QAbstractItemView *ListView, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind)
{
    QStandardItemModel *model = ListItemModel(ListView);
    if (!model)
        return -1;
    if (Row < 0 || Row > model->rowCount())
        Row = model->rowCount();
    auto *caption = new QStandardItem(Caption);
    caption->setData(0, ListImageIndexRole);
    caption->setEditable(false);
    model->insertRow(Row, QList<QStandardItem *>{caption, new QStandardItem(Id), new QStandardItem(Kind)});
    return Row;
}

void ClearListItems(QAbstractItemView *ListView)
{
    if (QStandardItemModel *model = ListItemModel(ListView))
        model->removeRows(0, model->rowCount());
}

void SelectListItem(QAbstractItemView *ListView, qint32 Row, bool MakeVisible)
{
    QStandardItemModel *model = ListItemModel(ListView);
    if (!model || Row < 0 || Row >= model->rowCount() || !ListView->selectionModel())
        return;
    const QModelIndex index = model->index(Row, 0);
    ListView->selectionModel()->setCurrentIndex(index,
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (MakeVisible)
        ListView->scrollTo(index);
}

} // namespace zq::dovra
