#pragma once

// The stack, reserve and bindings lists as the core owns them: one item model per list, which the
// main window's views show. A row holds in its columns the caption (its image index under
// ImageIndexRole), the id and the kind ("B" a page, "T" a binding); views show the caption's
// column only. The list's selection and its current row live in its selection model, which the
// views share, so the core reads and sets them without a view. The core changes rows through the
// functions below; views follow the model's signals. A view asked to scroll or to show a row
// hears it through the list's signals.
// GUI thread only.

#include <QtCore/QAbstractTableModel>
#include <QtCore/QList>
#include <QtCore/QMultiHash>
#include <QtCore/QString>

class QItemSelectionModel;

namespace zq::dovra {

inline constexpr int kListIdColumn = 1;
inline constexpr int kListKindColumn = 2;
inline constexpr int ListImageIndexRole = 0x0100 + 1; // Qt::UserRole + 1

class TzqDovraList : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Drags: rows may be dragged out of the list's views (every list takes drops).
    explicit TzqDovraList(const QString &Name, bool Drags, QObject *Parent = nullptr);
    ~TzqDovraList() override;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    // A block of rows moved before DestinationChild (rowCount: to the end) by MoveRows.
    bool moveRows(const QModelIndex &SourceParent, int SourceRow, int Count,
                  const QModelIndex &DestinationParent, int DestinationChild) override;
    // The views reorder nothing themselves: a drop is the window's to carry out.
    bool dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex &Parent) override;

    // The first row of that kind (empty: any) with that id, found through an index of the ids;
    // -1 without.
    qint32 RowOf(const QString &Id, const QString &Kind = QString()) const;
    // The row's id; empty outside the list.
    QString IdAt(qint32 Row) const;

    QItemSelectionModel *Selection() const { return m_selection; }
    // The focused row; -1 without.
    qint32 Current() const;
    // Makes Row (-1: none) the focused row without changing the selection.
    void SetCurrent(qint32 Row);
    void SetSelected(qint32 Row, bool Selected);
    // Makes Row the focused row and the only selected one, as a click on it does.
    void SetCurrentOnly(qint32 Row);
    // Moves the rows Rows (any order, each once) together before the row Before (at the end for -1
    // or beyond); their selection and the focused row go with them.
    void MoveRows(QList<qint32> Rows, qint32 Before);
    // The row's picture depends on records outside the model that changed: its views paint it
    // again.
    void RowChanged(qint32 Row);
    // Every row's picture may have changed.
    void AllRowsChanged();
    // Asks the views to scroll Row into sight (ToTop: to their top).
    void RequestScroll(qint32 Row, bool ToTop);
    // Asks the window to show the row as a click on it would.
    void RequestShow(qint32 Row);
    // Asks the views to take the keyboard focus.
    void RequestFocus() { Q_EMIT FocusRequested(); }

Q_SIGNALS:
    void ScrollRequested(qint32 Row, bool ToTop);
    void ShowRequested(qint32 Row);
    void FocusRequested();

private:
    friend qint32 InsertListItem(TzqDovraList *, qint32, const QString &, const QString &, const QString &);
    friend void ClearListItems(TzqDovraList *);
    friend void RemoveListItem(TzqDovraList *, qint32);
    friend QString ListItemCaption(const TzqDovraList *, qint32);
    friend QString ListItemId(const TzqDovraList *, qint32);
    friend QString ListItemKind(const TzqDovraList *, qint32);

    struct Item
    {
        QString Caption;
        QString Id;
        QString Kind;
        qint32 ImageIndex = 0;
    };
    QList<Item> m_rows;
    // The rows of each id, built again at the first look-up after rows were inserted in between,
    // moved or removed.
    mutable QMultiHash<QString, qint32> m_rowsOfId;
    mutable bool m_rowsOfIdValid = false;
    bool m_drags;
    QItemSelectionModel *m_selection;
};

// Every function takes no list (null) as an empty one.
qint32 ListItemCount(const TzqDovraList *List);
QString ListItemCaption(const TzqDovraList *List, qint32 Row);
QString ListItemId(const TzqDovraList *List, qint32 Row);
QString ListItemKind(const TzqDovraList *List, qint32 Row);
bool ListItemSelected(const TzqDovraList *List, qint32 Row);
// Adds an item (Row -1 or beyond the end: appends); its row, -1 without a list.
qint32 InsertListItem(TzqDovraList *List, qint32 Row, const QString &Caption, const QString &Id,
                      const QString &Kind);
void ClearListItems(TzqDovraList *List);
// Removes the item; a row outside the list is passed over.
void RemoveListItem(TzqDovraList *List, qint32 Row);
// Selects the item and makes it the current one (other selected items stay); MakeVisible scrolls
// the views to it.
void SelectListItem(TzqDovraList *List, qint32 Row, bool MakeVisible);
// The first row of that kind (empty: any) with that id; -1 without.
qint32 FindListItem(const TzqDovraList *List, const QString &Id, const QString &Kind = QString());

} // namespace zq::dovra
