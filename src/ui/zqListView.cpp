#include "ui/zqListView.h"

#include "ui/zqComponents.h"

#include <QtGui/QDragEnterEvent>
#include <QtWidgets/QHeaderView>

namespace zq {

TzqListView::TzqListView(QWidget *Parent) : QTreeWidget(Parent)
{
    setProperty(kComponentClassProperty, QStringLiteral("TListView"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    setColumnWidth(0, 10);
}

void TzqListView::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event);
    QTreeWidget::mousePressEvent(event);
}

void TzqListView::startDrag(Qt::DropActions supportedActions)
{
    if (OnStartDrag)
        OnStartDrag();
    QTreeWidget::startDrag(supportedActions);
    if (OnEndDrag)
        OnEndDrag();
}

void TzqListView::dragEnterEvent(QDragEnterEvent *event)
{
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
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void TzqListView::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    if (OnResize)
        OnResize();
}

} // namespace zq
