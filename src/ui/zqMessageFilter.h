#pragma once

// An application-wide event filter that hands the key and mouse events of widgets on once (their
// first delivery, with the event's own modifiers), and the local files dropped on one item view.
// It knows no core: its owner installs the handlers. Threads: the GUI thread.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QAbstractItemView;
class QKeyEvent;

namespace zq {

class TzqMessageFilter : public QObject
{
public:
    explicit TzqMessageFilter(QObject *Parent = nullptr);
    ~TzqMessageFilter() override;

    // Filters every event of the application from now on (until destroyed); the drop target (when
    // set by then) takes drops.
    void Install();

    // The view on whose area local files may be dropped; none: no drops.
    QPointer<QAbstractItemView> DropTarget;

    // ---- Handlers (empty: the event is passed over) ----
    // Whether key and mouse events count now (KeyPress: the event is a key press); empty: always.
    std::function<bool(bool KeyPress)> Watching;
    // Whether a drop on the target is taken now; empty: never.
    std::function<bool()> DropsAllowed;
    // A key pressed or released; true from OnKeyDown takes the key (the focused widget does not get it).
    std::function<bool(const QKeyEvent &Event)> OnKeyDown;
    std::function<void(const QKeyEvent &Event)> OnKeyUp;
    // A left or right click, where it happened (once, not again as it travels to the parents).
    std::function<void()> OnClick;
    // The dropped local files, each full name once, in their sorted order.
    std::function<void(const QStringList &Files)> OnDrop;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // True when the drag or drop was the target's.
    bool drop(QObject *Watched, QEvent *Event);
    // The event last seen: a key or mouse event travels up to the parents when a widget ignores
    // it, and counts once.
    const QEvent *m_seen = nullptr;
    QPointer<QObject> m_seenTarget;
};

} // namespace zq
