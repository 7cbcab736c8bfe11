/*
 * Polls the pointer on each timer tick and turns its height over the control into one scroll step
 * up, one down, or a return to the slow pace. A pointer beside the control changes nothing.
 */
#include "ui/zqAutoScrollTimer.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace zq {

TzqAutoScrollTimer::TzqAutoScrollTimer(QAbstractScrollArea *Control) : QTimer(Control), FControl(Control)
{
    DragInProgress = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    PointerPos = [] { return QCursor::pos(); };
    setInterval(250);
    connect(this, &QTimer::timeout, this, [this] { Tick(); });
    start();
}

void TzqAutoScrollTimer::Tick()
{
    if (!DragInProgress()) {
        stop();
        // Tick runs inside this object's own timeout signal, so deletion waits for the event loop.
        deleteLater();
        return;
    }
    const QPoint p = FControl->mapFromGlobal(PointerPos());
    const qint32 h = FControl->height();
    // A control 60 high gets edge zones of 15; from 100 upwards they stay at 25.
    const qint32 zone = qMin(h / 4, 25);
    if (p.x() < 0 || p.x() >= FControl->width())
        return;
    if (p.y() >= zone && p.y() <= h - zone) {
        FScrollCount = 0;
        setInterval(250);
        return;
    }
    FControl->verticalScrollBar()->triggerAction(p.y() < zone ? QAbstractSlider::SliderSingleStepSub
                                                              : QAbstractSlider::SliderSingleStepAdd);
    // Every fifth step cuts the interval to three quarters: 250, 188, 141 and so on, until 50
    // steps.
    if (FScrollCount < 50) {
        ++FScrollCount;
        if (FScrollCount % 5 == 0)
            setInterval(qint32(std::nearbyint(interval() * 3 / 4.0)));
    }
}

} // namespace zq
