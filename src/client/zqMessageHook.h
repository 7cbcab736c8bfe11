#pragma once

// The program's message hook: one application-wide event filter that sees every key and mouse
// event once (where Qt delivers it first, with the event's own modifiers), counts mouse clicks,
// keeps the last key, switches the zone display while Ctrl is held and lets the numeric-pad plus
// jump to the next field in error; and the keys of the form that act on the index mask and the core (stop
// a batch, add-in shortcuts, the warning jump, clearing the focused field, deleting a table row);
// files dropped on the stack list are imported as pages. The zone display, the viewer and the
// desktop's lock go through the core's window host.
// The main window installs it (Install); the window's own commands act as shortcuts before it and
// its own keys after it. The widgets' events come through the user interface's message filter
// (ui/zqMessageFilter.h), which hands them on once. Threads: the GUI thread.

#include <QtCore/QObject>
#include <QtCore/QStringList>

class QKeyEvent;

namespace zq {
class TzqMessageFilter;
namespace rtl {
class Exception;
}
} // namespace zq

namespace zq::dovra {

class TzqDovraTools;

class TzqMessageHook : public QObject
{
public:
    explicit TzqMessageHook(TzqDovraTools &Core, QObject *Parent = nullptr);
    ~TzqMessageHook() override;

    // Filters every event of the application from now on (until destroyed); the window host's drop
    // target (when it has one by then) takes drops.
    void Install();

    // The keys of the form that concern the mask and the core; Key becomes 0 when one was taken.
    void FormKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift);

    // The last virtual key pressed while an application is open.
    quint16 LastKey = 0;

private:
    // True when the key was taken (the focused control does not get it).
    bool keyDown(const QKeyEvent &Event);
    void keyUp(const QKeyEvent &Event);
    // Files dropped on the stack list become pages.
    void drop(const QStringList &Files);
    // A failure of a key or drop: in the developer log (the event loop's filter lets nothing out).
    void logException(const rtl::Exception &e);
    TzqDovraTools &m_core;
    TzqMessageFilter *m_filter; // a child
};

} // namespace zq::dovra
