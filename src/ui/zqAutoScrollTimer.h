#pragma once

// Scrolls a list while a drag hovers near its top or bottom edge, faster the longer it hovers,
// and frees itself when the drag ends. Threads: the GUI thread.

#include <QtCore/QPoint>
#include <QtCore/QTimer>

#include <functional>

class QAbstractScrollArea;

namespace zq {

class TzqAutoScrollTimer : public QTimer
{
public:
    // Owned by the control; started at once with 250 ms.
    explicit TzqAutoScrollTimer(QAbstractScrollArea *Control);

    // Whether a drag is still going on: by default while the left mouse button is down.
    std::function<bool()> DragInProgress;
    // The pointer in screen coordinates: by default the cursor's position.
    std::function<QPoint()> PointerPos;

    qint32 ScrollCount() const { return FScrollCount; }
    // One tick: scroll, speed up, reset, or end.
    void Tick();

private:
    QAbstractScrollArea *FControl;
    qint32 FScrollCount = 0;
};

} // namespace zq
