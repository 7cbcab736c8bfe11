#include "ui/zqMessageFilter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace zq {

QWidget *KeyReceiver(QWidget *Window)
{
    if (!Window)
        return nullptr;
    if (QWidget *grabber = QWidget::keyboardGrabber(); grabber && grabber->window() == Window)
        return grabber;
    QWidget *focused = Window->focusWidget();
    return focused ? focused : Window;
}

bool TextFieldKeepsKey(const QWidget *Receiver, const QKeyEvent &Event)
{
    const auto *combo = qobject_cast<const QComboBox *>(Receiver);
    if (!qobject_cast<const QLineEdit *>(Receiver) && !qobject_cast<const QAbstractSpinBox *>(Receiver) &&
        !qobject_cast<const QTextEdit *>(Receiver) && !qobject_cast<const QPlainTextEdit *>(Receiver) &&
        !(combo && combo->isEditable()))
        return false;
    using Q = QKeyCombination;
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    static constexpr std::array kept{Q(ctrl, Qt::Key_A),
                                     Q(ctrl, Qt::Key_C),
                                     Q(ctrl, Qt::Key_X),
                                     Q(ctrl, Qt::Key_V),
                                     Q(ctrl, Qt::Key_Z),
                                     Q(ctrl, Qt::Key_Y),
                                     Q(ctrl | shift, Qt::Key_Z),
                                     Q(ctrl, Qt::Key_Insert),
                                     Q(shift, Qt::Key_Insert),
                                     Q(shift, Qt::Key_Delete),
                                     Q(Qt::Key_Delete),
                                     Q(Qt::Key_Backspace),
                                     Q(shift, Qt::Key_Backspace),
                                     Q(ctrl, Qt::Key_Backspace),
                                     Q(Qt::Key_Left),
                                     Q(Qt::Key_Right),
                                     Q(shift, Qt::Key_Left),
                                     Q(shift, Qt::Key_Right),
                                     Q(ctrl, Qt::Key_Left),
                                     Q(ctrl, Qt::Key_Right),
                                     Q(ctrl | shift, Qt::Key_Left),
                                     Q(ctrl | shift, Qt::Key_Right),
                                     Q(Qt::Key_Home),
                                     Q(Qt::Key_End),
                                     Q(shift, Qt::Key_Home),
                                     Q(shift, Qt::Key_End)};
    // The numeric pad's Delete, Home, End and arrows edit as the others do.
    const Q pressed(Event.modifiers() & ~Qt::KeypadModifier, Qt::Key(Event.key()));
    return std::find(kept.begin(), kept.end(), pressed) != kept.end();
}

bool AltCharacterForField(const QWidget *Receiver, const QKeyEvent &Event)
{
    const Qt::KeyboardModifiers shift = Event.modifiers();
    if (!shift.testFlag(Qt::AltModifier) || shift.testFlag(Qt::ControlModifier))
        return false;
    const QString text = Event.text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    return qobject_cast<const QLineEdit *>(Receiver) || qobject_cast<const QAbstractSpinBox *>(Receiver) ||
           qobject_cast<const QTextEdit *>(Receiver) || qobject_cast<const QPlainTextEdit *>(Receiver) ||
           qobject_cast<const QComboBox *>(Receiver);
}

namespace {

// Whether a press delivered at PressedAt was Receiver's: delivered there, or in a part of it that
// has a window of its own, such as the list a drop-down opens. A dialog's widgets are no one's part.
bool pressedIn(const QWidget *Receiver, const QWidget *PressedAt)
{
    for (const QWidget *w = PressedAt; w; w = w->parentWidget()) {
        if (w == Receiver)
            return true;
        if (w->isWindow() && w->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

} // namespace

TzqMessageFilter::TzqMessageFilter(QObject *Parent) : QObject(Parent) {}

TzqMessageFilter::~TzqMessageFilter() = default;

void TzqMessageFilter::Install()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Qt hands drops only to widgets that take them.
    if (DropTarget)
        DropTarget->setAcceptDrops(true);
}

bool TzqMessageFilter::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type type = Event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
        return drop(Watched, Event) || QObject::eventFilter(Watched, Event);
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonRelease &&
        type != QEvent::ShortcutOverride)
        return QObject::eventFilter(Watched, Event);
    auto *widget = qobject_cast<QWidget *>(Watched);
    if (!widget)
        return QObject::eventFilter(Watched, Event);
    const bool atReceiver = type != QEvent::MouseButtonRelease && widget == KeyReceiver(widget->window());
    const int key = type != QEvent::MouseButtonRelease ? static_cast<QKeyEvent *>(Event)->key() : 0;
    // Where each key was last pressed is noted in every window: a dialog that closed on a press
    // leaves the release to a widget of this window that never got the press.
    bool notItsKey = false;
    if (atReceiver) {
        if (type == QEvent::ShortcutOverride)
            m_pressedAt.erase(key); // a shortcut may take it: noted again when delivered
        else if (type == QEvent::KeyPress)
            m_pressedAt[key] = widget;
        else if (const auto pressed = m_pressedAt.extract(key); pressed.empty())
            notItsKey = true;
        else
            notItsKey = !pressedIn(widget, pressed.mapped());
    }
    if (Window && widget->window() != Window)
        return QObject::eventFilter(Watched, Event);
    // Asked at every step up: a parent may claim the key for the focused widget too.
    if (type == QEvent::ShortcutOverride)
        return (OnShortcutKey && OnShortcutKey(*static_cast<QKeyEvent *>(Event))) ||
               QObject::eventFilter(Watched, Event);
    if (type != QEvent::MouseButtonRelease && !atReceiver)
        return QObject::eventFilter(Watched, Event); // a key on its way up to the parents
    if (Watching && !Watching(type == QEvent::KeyPress))
        return notItsKey || QObject::eventFilter(Watched, Event);
    switch (type) {
    case QEvent::MouseButtonRelease: {
        // A click counts where it happened; the copies its parents get have that child there.
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        const auto button = mouse->button();
        if ((button == Qt::LeftButton || button == Qt::RightButton) &&
            !widget->childAt(mouse->position().toPoint()) && OnClick)
            OnClick();
        break;
    }
    case QEvent::KeyPress: {
        const QPointer<QWidget> outer = std::exchange(m_keyWidget, widget);
        const bool taken = OnKeyDown && OnKeyDown(*static_cast<QKeyEvent *>(Event));
        m_keyWidget = outer;
        if (taken) {
            m_pressedAt.erase(key); // taken: the focused widget did not get it
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        const QPointer<QWidget> outer = std::exchange(m_keyWidget, widget);
        const bool taken = OnKeyUp && OnKeyUp(*static_cast<QKeyEvent *>(Event));
        m_keyWidget = outer;
        if (taken || notItsKey)
            return true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}

bool TzqMessageFilter::drop(QObject *Watched, QEvent *Event)
{
    QWidget *target = DropTarget;
    if (!target || !DropsAllowed || !DropsAllowed())
        return false;
    const auto *view = qobject_cast<QAbstractItemView *>(target);
    if (Watched != target && !(view && Watched == view->viewport()))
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
    if (OnDrop)
        OnDrop(QStringList(names.begin(), names.end()));
    return true;
}

} // namespace zq
