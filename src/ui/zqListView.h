#pragma once

// The report-view list of the page lists: one column, no headers, whole-row selection, read-only.
// Its mouse, drag and resize events are hooks that the owner binds (and the main window may
// bind again). Threads: the GUI thread.

#include <QtWidgets/QTreeWidget>

#include <functional>

namespace zq {

class TzqListView : public QTreeWidget
{
public:
    explicit TzqListView(QWidget *Parent = nullptr);

    std::function<void(QMouseEvent *Event)> OnMouseDown;
    std::function<void()> OnStartDrag;
    std::function<void()> OnEndDrag;
    // Whether a drag from Source may drop here.
    std::function<bool(QObject *Source)> OnDragOver;
    // A drop at a point of the viewport.
    std::function<void(QObject *Source, const QPoint &Pos)> OnDragDrop;
    std::function<void()> OnResize;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace zq
