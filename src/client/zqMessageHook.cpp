#include "client/zqMessageHook.h"

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"

#include "platform/rtl/TickClock.h"
#include "ui/zqKeys.h"
#include "ui/zqMessageFilter.h"

#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtGui/QKeyEvent>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Ctrl with a key means exactly Ctrl (the numeric pad's flag aside); Alt likewise.
bool only(Qt::KeyboardModifiers Shift, Qt::KeyboardModifier Modifier)
{
    return (Shift & ~Qt::KeypadModifier) == Modifier;
}

// Whether a key delivered to At was typed in Main: in the window itself or in a drop-down of it.
// None known as the main window: every window counts as it.
bool typedIn(const QWidget *At, const QWidget *Main)
{
    if (!Main)
        return true;
    for (const QWidget *w = At; w; w = w->parentWidget()) {
        if (w == Main)
            return true;
        if (w->isWindow() && w->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

} // namespace

TzqMessageHook::TzqMessageHook(TzqDovraTools &Core, QObject *Parent)
    : QObject(Parent), m_core(Core), m_filter(new TzqMessageFilter(this))
{
    m_filter->Watching = [this](bool KeyPress) {
        return m_core.ActiveApplication.Active || (KeyPress && m_core.BatchOperationActive);
    };
    m_filter->DropsAllowed = [this] { return m_core.ActiveApplication.Active; };
    // Nothing may leave the event loop's filter: a failure is logged.
    m_filter->OnKeyDown = [this](const QKeyEvent &Event) {
        try {
            return keyDown(Event);
        } catch (const Exception &e) {
            logException(e);
            return false;
        }
    };
    m_filter->OnKeyUp = [this](const QKeyEvent &Event) {
        try {
            keyUp(Event);
        } catch (const Exception &e) {
            logException(e);
        }
        return false; // the release goes on to the focused control
    };
    m_filter->OnClick = [this] { ++m_core.Statistics[QTime::currentTime().hour()].MouseClicks; };
    m_filter->OnDrop = [this](const QStringList &Files) { drop(Files); };
}

TzqMessageHook::~TzqMessageHook() = default;

void TzqMessageHook::Install()
{
    if (m_core.WindowHost)
        m_filter->DropTarget = m_core.WindowHost->DropTarget();
    m_filter->Install();
}

void TzqMessageHook::logException(const Exception &e)
{
    m_core.DevLog->Add(Variant(QStringLiteral("AppMessage exception (") + e.ClassName() +
                               QStringLiteral(" - ") + e.Message + u')'),
                       zqLog_Trace);
}

bool TzqMessageHook::keyDown(const QKeyEvent &Event)
{
    const quint16 key = VirtualKeyOf(&Event);
    const Qt::KeyboardModifiers shift = Event.modifiers();
    if (m_core.BatchOperationActive) {
        // Only Escape counts while a batch runs: it stops at its next check.
        if (key == vk::Escape)
            m_core.StopRecognition = true;
        return key == vk::Escape;
    }
    LastKey = key;
    // The form's keys are the main window's: in a dialog only the dialog acts on a key.
    const bool inMainWindow = typedIn(m_filter->KeyWidget(), m_core.MainWindowHandle());
    TzqView &v = m_core.ActiveApplication.View;
    const quint32 now = GetTickCount();
    if (shift.testFlag(Qt::ControlModifier) && !v.SCOActive && quint32(now - v.SCOTicks) > 500) {
        v.SCOActive = true;
        v.SCOTicks = now;
        if (m_core.WindowHost)
            m_core.WindowHost->ShowHeldZones();
        if (v.FieldFocus < 0 && inMainWindow) // never behind a dialog
            m_core.IndexMask.JumpToNextHeaderIndexField(-1);
    } else if (key == vk::Add && !Event.isAutoRepeat() && inMainWindow) {
        // The numeric pad's plus jumps; the focused control does not get the "+".
        m_core.IndexMask.JumpToNextWarningField();
        return true;
    }
    if (!inMainWindow) // the main window's own keys decide there first
        return AltCharacterForField(m_filter->KeyWidget(), Event);
    return KeyTaken(&Event, [this, shift](quint16 &Key) { FormKeyDown(Key, shift); });
}

void TzqMessageHook::keyUp(const QKeyEvent &Event)
{
    TzqView &v = m_core.ActiveApplication.View;
    // Releasing Ctrl itself reports Ctrl as still held.
    const bool ctrl = Event.modifiers().testFlag(Qt::ControlModifier) && Event.key() != Qt::Key_Control;
    if (ctrl || !v.SCOActive)
        return;
    v.SCOTicks = GetTickCount();
    v.SCOActive = false;
    v.ZoneId = -1;
    if (m_core.WindowHost)
        m_core.WindowHost->HideHeldZones();
}

void TzqMessageHook::drop(const QStringList &Files)
{
    TzqWindowHost *window = m_core.WindowHost;
    if (window)
        window->DisableDesktop();
    // Nothing may leave the event loop's filter: a failure is logged, the window usable again.
    try {
        TzqDovraList *pages = m_core.ComponentPool.StackListView;
        const qint32 rows = ListItemCount(pages);
        m_core.ImportBlobs(pages, Files, false);
        if (ListItemCount(pages) > rows && window)
            window->ShowListPage(TzqWorkStack::zqWS_Stack, rows);
    } catch (const Exception &e) {
        logException(e);
        qCWarning(lcClient) << "dropped files were not imported:" << e.Message;
    }
    if (window)
        window->EnableDesktop(); // with the command states and the pages' captions
}

void TzqMessageHook::FormKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift)
{
    TzqApplication &app = m_core.ActiveApplication;
    if (m_core.BatchOperationActive) {
        if (Key == vk::Escape)
            m_core.StopRecognition = true;
        return;
    }
    if (!app.Active)
        return;
    // Alt+F1 ... Alt+F12: the add-in of that shortcut; the key is taken with or without one.
    if (only(Shift, Qt::AltModifier) && Key >= vk::F1 && Key <= vk::F1 + 11) {
        const qint32 number = Key - vk::F1 + 1;
        Key = 0;
        for (qint32 i = 0; i < app.Addins.size(); ++i)
            if (app.Addins.at(i).Shortcut == number) {
                if (m_core.IndexMask.Events.OnAddin)
                    m_core.IndexMask.Events.OnAddin(i);
                break;
            }
        return;
    }
    // F6 on the stack and the bindings: the next field in error.
    if (Key == vk::F1 + 5 && (Shift & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (app.View.ActiveWorkStack == TzqWorkStack::zqWS_Stack ||
         app.View.ActiveWorkStack == TzqWorkStack::zqWS_Tacks)) {
        m_core.IndexMask.JumpToNextWarningField();
        Key = 0;
        return;
    }
    // Ctrl+Delete in the table: its current row goes.
    if (only(Shift, Qt::ControlModifier) && Key == vk::Delete &&
        app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table) {
        try {
            m_core.GridDeleteRow(m_core.IndexMask.Table.CurrentRow());
        } catch (const Exception &e) {
            qCInfo(lcClient) << "the table row could not be deleted:" << e.Message;
        }
        Key = 0;
        return;
    }
    // Ctrl+numeric-pad multiply: the focused header field is emptied.
    if (only(Shift, Qt::ControlModifier) && Key == vk::Multiply &&
        app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Header && app.View.FieldFocus >= 0) {
        m_core.IndexMask.SetHeaderFieldValue(app.View.FieldFocus, QString());
        Key = 0; // nothing of it is typed
    }
}

} // namespace zq::dovra
