#pragma once

// The program's message hook: one application-wide event filter that sees every key and mouse
// event once (where Qt delivers it first, with the event's own modifiers), counts mouse clicks,
// keeps the last key, switches the zone display while Ctrl is held and lets the numeric-pad plus
// jump to the next field in error; and the keys of the form that act on the index mask and the core (stop
// a batch, add-in shortcuts, the warning jump, clearing the focused field, deleting a table row);
// files dropped on the stack list are imported as pages.
// The main window installs it (Install); the window's own commands act as shortcuts before it and
// its own keys after it. The widgets' events come through the user interface's message filter
// (ui/zqMessageFilter.h), which hands them on once. Threads: the GUI thread.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QAbstractItemView;
class QKeyEvent;

namespace zq {
class TzqMessageFilter;
namespace rtl {
class Exception;
}
} // namespace zq

namespace zq::dovra {

class TzqDovraTools;

// The main window's steps the message hook needs; an empty one does nothing.
struct TzqMessageHookHooks
{
    // The zone display turns on while Ctrl is held: draw the page's zones and set the viewer to
    // zone selection.
    std::function<void()> ShowZones;
    // ... and off at the first key release without Ctrl: the viewer back to normal use.
    std::function<void()> HideZones;
    // Around files dropped on the stack list: before the import, and afterwards in any case
    // (command states, captions, the desktop enabled again).
    std::function<void()> DisableDesktop;
    std::function<void()> AfterDrop;
    // Shows a row of the stack list in the viewer (the first page a drop added).
    std::function<void(qint32 Row)> ShowStackRow;
};

class TzqMessageHook : public QObject
{
public:
    explicit TzqMessageHook(TzqDovraTools &Core, QObject *Parent = nullptr);
    ~TzqMessageHook() override;

    // Filters every event of the application from now on (until destroyed); the drop target (when
    // set by then) takes drops.
    void Install();

    // The view of the stack list, on which dropped files become stack pages (the window's).
    QPointer<QAbstractItemView> DropTarget;

    TzqMessageHookHooks Hooks;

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
