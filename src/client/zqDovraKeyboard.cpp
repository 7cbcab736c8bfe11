#include "client/zqDovraKeyboard.h"

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraListItems.h"
#include "client/zqIndexMask_p.h"

#include "platform/rtl/TickClock.h"
#include "ui/zqKeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTime>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QWidget>

#include <set>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Ctrl with a key means exactly Ctrl (the numeric pad's flag aside); Alt likewise.
bool only(Qt::KeyboardModifiers Shift, Qt::KeyboardModifier Modifier)
{
    return (Shift & ~Qt::KeypadModifier) == Modifier;
}

} // namespace

TzqMessageHook::TzqMessageHook(TzqDovraTools &Core, QObject *Parent) : QObject(Parent), m_core(Core) {}

TzqMessageHook::~TzqMessageHook() = default;

void TzqMessageHook::Install()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Qt hands drops only to widgets that take them.
    if (DropTarget)
        DropTarget->setAcceptDrops(true);
}

bool TzqMessageHook::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type type = Event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
        return drop(Watched, Event) || QObject::eventFilter(Watched, Event);
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(Watched, Event);
    // Only widgets' events, each once: an event a widget ignores travels on to its parents as the
    // same event, which is not a new key or click.
    auto *widget = qobject_cast<QWidget *>(Watched);
    auto *before = qobject_cast<QWidget *>(m_seenTarget.data());
    if (!widget || (Event == m_seen && before && widget->isAncestorOf(before)))
        return QObject::eventFilter(Watched, Event);
    m_seen = Event;
    m_seenTarget = Watched;
    if (!m_core.ActiveApplication.Active && !(type == QEvent::KeyPress && m_core.BatchOperationActive))
        return QObject::eventFilter(Watched, Event);
    try {
        switch (type) {
        case QEvent::MouseButtonRelease: {
            // A click counts where it happened; the copies its parents get have that child there.
            const auto *mouse = static_cast<QMouseEvent *>(Event);
            const auto button = mouse->button();
            if ((button == Qt::LeftButton || button == Qt::RightButton) &&
                !widget->childAt(mouse->position().toPoint()))
                ++m_core.Statistics[QTime::currentTime().hour()].MouseClicks;
            break;
        }
        case QEvent::KeyPress:
            if (keyDown(static_cast<QKeyEvent *>(Event)))
                return true;
            break;
        case QEvent::KeyRelease:
            keyUp(static_cast<QKeyEvent *>(Event));
            break;
        default:
            break;
        }
    } catch (const Exception &e) {
        m_core.DevLog->Add(Variant(QStringLiteral("AppMessage exception (") + e.ClassName() +
                                   QStringLiteral(" - ") + e.Message + u')'),
                           zqLog_Trace);
    }
    return QObject::eventFilter(Watched, Event);
}

bool TzqMessageHook::keyDown(QKeyEvent *Event)
{
    quint16 key = VirtualKeyOf(Event);
    const Qt::KeyboardModifiers shift = Event->modifiers();
    if (m_core.BatchOperationActive) {
        // Only Escape counts while a batch runs: it stops at its next check.
        if (key == vk::Escape)
            m_core.StopRecognition = true;
        return key == vk::Escape;
    }
    LastKey = key;
    TzqView &v = m_core.ActiveApplication.View;
    const quint32 now = GetTickCount();
    if (shift.testFlag(Qt::ControlModifier) && !v.SCOActive && quint32(now - v.SCOTicks) > 500) {
        v.SCOActive = true;
        v.SCOTicks = now;
        if (ShowZones)
            ShowZones();
        if (v.FieldFocus < 0)
            m_core.JumpToNextHeaderIndexField(-1);
    } else if (key == vk::Add && !Event->isAutoRepeat()) {
        // The numeric pad's plus jumps; the focused control does not get the "+".
        m_core.JumpToNextWarningField();
        return true;
    }
    FormKeyDown(key, shift);
    return key == 0;
}

void TzqMessageHook::keyUp(QKeyEvent *Event)
{
    TzqView &v = m_core.ActiveApplication.View;
    // Releasing Ctrl itself reports Ctrl as still held.
    const bool ctrl = Event->modifiers().testFlag(Qt::ControlModifier) && Event->key() != Qt::Key_Control;
    if (ctrl || !v.SCOActive)
        return;
    v.SCOTicks = GetTickCount();
    v.SCOActive = false;
    v.ZoneId = -1;
    if (HideZones)
        HideZones();
}

bool TzqMessageHook::drop(QObject *Watched, QEvent *Event)
{
    QAbstractItemView *stack = DropTarget;
    if (!m_core.ActiveApplication.Active || !stack || (Watched != stack && Watched != stack->viewport()))
        return false;
    auto *dropEvent = static_cast<QDropEvent *>(Event);
    const QMimeData *data = dropEvent->mimeData();
    if (!data || !data->hasUrls())
        return false;
    dropEvent->acceptProposedAction();
    if (Event->type() != QEvent::Drop)
        return true;
    // One name once, in the order of the full names.
    std::set<QString> names;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            names.insert(url.toLocalFile());
    const QStringList files(names.begin(), names.end());
    if (DisableDesktop)
        DisableDesktop();
    // Nothing may leave the event loop's filter: a failure is logged, the window usable again.
    try {
        TzqDovraList *pages = m_core.ComponentPool.StackListView;
        const qint32 rows = ListItemCount(pages);
        m_core.ImportBlobs(pages, files, false);
        if (ListItemCount(pages) > rows && ShowStackRow)
            ShowStackRow(rows);
    } catch (const Exception &e) {
        m_core.DevLog->Add(Variant(QStringLiteral("AppMessage exception (") + e.ClassName() +
                                   QStringLiteral(" - ") + e.Message + u')'),
                           zqLog_Trace);
        qCWarning(lcClient) << "dropped files were not imported:" << e.Message;
    }
    if (AfterDrop)
        AfterDrop();
    return true;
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
                m_core.AddinButtonClickEvent(app.Addins.at(i).Button.data());
                break;
            }
        return;
    }
    // F6 on the stack and the bindings: the next field in error.
    if (Key == vk::F1 + 5 && (Shift & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (app.View.ActiveWorkStack == TzqWorkStack::zqWS_Stack ||
         app.View.ActiveWorkStack == TzqWorkStack::zqWS_Tacks)) {
        m_core.JumpToNextWarningField();
        Key = 0;
        return;
    }
    // Ctrl+Delete in the table: its current row goes.
    if (only(Shift, Qt::ControlModifier) && Key == vk::Delete &&
        app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table) {
        try {
            m_core.GridDeleteRow(app.View.CellFocus.Y);
        } catch (const Exception &e) {
            qCInfo(lcClient) << "the table row could not be deleted:" << e.Message;
        }
        Key = 0;
        return;
    }
    // Ctrl+numeric-pad multiply: the focused header field is emptied.
    if (only(Shift, Qt::ControlModifier) && Key == vk::Multiply &&
        app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Header && app.View.FieldFocus >= 0) {
        m_core.SetHeaderFieldValue(app.View.FieldFocus, QString());
        Key = 0; // nothing of it is typed
    }
}

} // namespace zq::dovra
