#pragma once

// The items of the stack, reserve and bindings lists as the core makes and reads them. A list is a
// view over an item model of three columns: the caption (its image index under ImageIndexRole), the
// id (the item's first sub-item) and the kind ("B" a page, "T" a binding; the second sub-item). A
// view without a model gets one of these. GUI thread only.

#include <QtCore/QString>

class QAbstractItemView;
class QStandardItemModel;

namespace zq::dovra {

inline constexpr int kListIdColumn = 1;
inline constexpr int kListKindColumn = 2;
inline constexpr int ListImageIndexRole = 0x0100 + 1; // Qt::UserRole + 1

// The view's item model; made (and owned by the view) when it has none. Null for no view.
QStandardItemModel *ListItemModel(QAbstractItemView *ListView);
qint32 ListItemCount(QAbstractItemView *ListView);
QString ListItemCaption(QAbstractItemView *ListView, qint32 Row);
QString ListItemId(QAbstractItemView *ListView, qint32 Row);
QString ListItemKind(QAbstractItemView *ListView, qint32 Row);
bool ListItemSelected(QAbstractItemView *ListView, qint32 Row);
// Adds a row (Row -1 or beyond the end: appends); the row's index.
qint32 InsertListItem(QAbstractItemView *ListView, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind);
void ClearListItems(QAbstractItemView *ListView);
// Selects and focuses the row (keeping other selected rows); MakeVisible scrolls to it.
void SelectListItem(QAbstractItemView *ListView, qint32 Row, bool MakeVisible);

} // namespace zq::dovra
