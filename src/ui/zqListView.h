#pragma once

// The report-view list of the page lists: one column shown, no headers, whole-row selection,
// read-only. It shows the rows of its model: its own list of texts until the owner gives it
// another (with that model's selection, so what the owner selects shows here and the other way
// round). Its mouse, drag and resize events are hooks that the owner binds (and the main window
// may bind again). Threads: the GUI thread.

#include <QtWidgets/QTreeView>

#include <functional>

class QStringListModel;

namespace zq {

class TzqListView : public QTreeView
{
public:
    explicit TzqListView(QWidget *Parent = nullptr);

    // The list's own rows, until SetItems gives it others.
    QStringListModel *OwnItems() const { return m_own; }
    // Shows Model's rows (column 0; the others hidden) with Selection (none: a selection of the
    // view's own). The model and the selection stay their owner's.
    void SetItems(QAbstractItemModel *Model, QItemSelectionModel *Selection = nullptr);

    // Row functions over the model shown.
    int RowCount() const;
    // The focused row; -1 without.
    int CurrentRow() const;
    bool RowSelected(int Row) const;
    // The row at a point of the viewport; -1 on none.
    int RowAt(const QPoint &Pos) const;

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

private:
    QStringListModel *m_own;
};

} // namespace zq
