/*
 * Sets up a tree view as a plain one-column list and passes its mouse, drag and resize events to
 * hooks, each of which may be unset. The row functions ask whatever model and selection SetItems
 * put in place last. With no OnDragOver bound, drags are refused.
 */
#include "ui/zqListView.h"

#include "ui/zqComponents.h"

#include <QtCore/QStringListModel>
#include <QtGui/QDragEnterEvent>
#include <QtWidgets/QHeaderView>

namespace zq {

TzqListView::TzqListView(QWidget *Parent) : QTreeView(Parent), m_own(new QStringListModel(this))
{
    setProperty(kComponentClassProperty, QStringLiteral("TListView"));
    QTreeView::setModel(m_own);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    // The width holds because the last section no longer stretches, and the model set above
    // already gives the header a column 0.
    setColumnWidth(0, 10);
}

void TzqListView::SetItems(QAbstractItemModel *Model, QItemSelectionModel *Selection)
{
    // Changing the model can reset the header's sections, so the width is saved here and put back
    // last.
    const int width = columnWidth(0);
    // Selections the view made are its own to free once replaced; a given one stays its owner's.
    const auto dropOwn = [this](QItemSelectionModel *replaced) {
        // Setting the model already shown keeps the current selection model, hence the test that
        // it was really replaced before it is deleted.
        if (replaced && replaced != selectionModel() && replaced->parent() == this)
            delete replaced;
    };
    QItemSelectionModel *before = selectionModel();
    QTreeView::setModel(Model ? Model : m_own);
    dropOwn(before);
    // A selection belonging to another model is passed over, since a view cannot use it.
    if (Selection && Selection->model() == model()) {
        before = selectionModel();
        setSelectionModel(Selection);
        dropOwn(before);
    }
    for (int column = 1; column < model()->columnCount(); ++column)
        setColumnHidden(column, true);
    setColumnWidth(0, width);
}

int TzqListView::RowCount() const
{
    return model()->rowCount();
}

int TzqListView::CurrentRow() const
{
    const QModelIndex at = selectionModel()->currentIndex();
    return at.isValid() ? at.row() : -1;
}

bool TzqListView::RowSelected(int Row) const
{
    // The range test lets callers pass the -1 of CurrentRow or RowAt and get false.
    return Row >= 0 && Row < RowCount() && selectionModel()->isRowSelected(Row, QModelIndex());
}

int TzqListView::RowAt(const QPoint &Pos) const
{
    const QModelIndex at = indexAt(Pos);
    return at.isValid() ? at.row() : -1;
}

void TzqListView::mousePressEvent(QMouseEvent *event)
{
    // The hook runs before the base class handles the press, so CurrentRow still gives the row
    // from before the click.
    if (OnMouseDown)
        OnMouseDown(event);
    QTreeView::mousePressEvent(event);
}

void TzqListView::startDrag(Qt::DropActions supportedActions)
{
    if (OnStartDrag)
        OnStartDrag();
    // Returns once the drag has ended, dropped or cancelled, so OnEndDrag follows in either case.
    QTreeView::startDrag(supportedActions);
    if (OnEndDrag)
        OnEndDrag();
}

void TzqListView::dragEnterEvent(QDragEnterEvent *event)
{
    // The source is null for a drag from another application, so the hook must cope with null.
    if (OnDragOver && OnDragOver(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TzqListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (OnDragOver && OnDragOver(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TzqListView::dropEvent(QDropEvent *event)
{
    // The owner moves the rows; the view itself must not.
    if (OnDragDrop)
        OnDragDrop(event->source(), event->position().toPoint());
    // After a drag that ends as a move, the source view removes the dragged rows; reporting
    // IgnoreAction prevents that.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void TzqListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    if (OnResize)
        OnResize();
}

} // namespace zq
