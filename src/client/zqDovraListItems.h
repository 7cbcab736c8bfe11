#pragma once

// The items of the stack, reserve and bindings lists as the core makes and reads them. A list is a
// tree widget (the main window's report-view lists) whose top-level items hold in their columns
// the caption (its image index under ImageIndexRole), the id (the item's first sub-item) and the
// kind ("B" a page, "T" a binding; the second sub-item). Only the caption's column is shown; the
// sub-items travel with an item when the list reorders it. Any other view counts as an empty list.
// GUI thread only.

#include <QtCore/QString>

class QAbstractItemView;
class QTreeWidget;

namespace zq::dovra {

inline constexpr int kListIdColumn = 1;
inline constexpr int kListKindColumn = 2;
inline constexpr int ListImageIndexRole = 0x0100 + 1; // Qt::UserRole + 1

// The view as a list of items; null for no view or a view of another kind.
QTreeWidget *ListItems(QAbstractItemView *ListView);
qint32 ListItemCount(QAbstractItemView *ListView);
QString ListItemCaption(QAbstractItemView *ListView, qint32 Row);
QString ListItemId(QAbstractItemView *ListView, qint32 Row);
QString ListItemKind(QAbstractItemView *ListView, qint32 Row);
bool ListItemSelected(QAbstractItemView *ListView, qint32 Row);
// Adds an item (Row -1 or beyond the end: appends); its row.
qint32 InsertListItem(QAbstractItemView *ListView, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind);
void ClearListItems(QAbstractItemView *ListView);
// Removes the item; a row outside the list is passed over.
void RemoveListItem(QAbstractItemView *ListView, qint32 Row);
// Selects the item and makes it the current one (other selected items stay); MakeVisible scrolls
// to it.
void SelectListItem(QAbstractItemView *ListView, qint32 Row, bool MakeVisible);

} // namespace zq::dovra
