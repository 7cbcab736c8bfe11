#pragma once

// An application-wide event filter that hands the key and mouse events of widgets on once, and the
// local files dropped on one item view. A key counts where Qt delivers it first, the focused widget
// of its window; a click where it happened. Either travels on to the parents of a widget that
// ignores it, as the same event, which they do not count again. Qt hands successive events over at
// one address, so an event is known by where it is delivered, never by its address. A key whose
// press the focused widget did not get (taken here, by a shortcut, or delivered elsewhere, as to a
// dialog that closed on it) is not its when released either: the release is handed on and then
// taken. It knows no core: its owner installs the handlers. Threads: the GUI thread.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <map>

class QKeyEvent;
class QWidget;

namespace zq {

// The widget a key event of Window is delivered to first: its keyboard grabber, else its focused
// widget, else the window itself.
[[nodiscard]] QWidget *KeyReceiver(QWidget *Window);

// Whether the key is one of a text field's own editing keys (select all, copy, cut, paste, undo,
// redo, moves by character, word and line, delete, backspace) and Receiver is a text field (an
// edit box, a spin or date box, an editable drop-down, a memo): there the field's meaning comes
// before a command bound to the same key. Only the keys every platform gives a text field count;
// the list-paging keys (Ctrl+Home, Ctrl+End) and Ctrl+Del stay with the commands.
[[nodiscard]] bool TextFieldKeepsKey(const QWidget *Receiver, const QKeyEvent &Event);

// Whether the key is a character typed with Alt (and without Ctrl, which with Alt is the AltGr of
// some keyboards) and Receiver is a text field or a drop-down: such a key is a command's, never
// text of the field.
[[nodiscard]] bool AltCharacterForField(const QWidget *Receiver, const QKeyEvent &Event);

class TzqMessageFilter : public QObject
{
public:
    explicit TzqMessageFilter(QObject *Parent = nullptr);
    ~TzqMessageFilter() override;

    // Filters every event of the application from now on (until destroyed); the drop target (when
    // set by then) takes drops.
    void Install();

    // The widget (a view: with its viewport) on whose area local files may be dropped; none: no
    // drops.
    QPointer<QWidget> DropTarget;
    // The window whose widgets' key and mouse events count; none: every window's.
    QPointer<QWidget> Window;

    // ---- Handlers (empty: the event is passed over) ----
    // Whether key and mouse events count now (KeyPress: the event is a key press); empty: always.
    std::function<bool(bool KeyPress)> Watching;
    // Whether a drop on the target is taken now; empty: never.
    std::function<bool()> DropsAllowed;
    // A key pressed or released; true takes the key (the focused widget does not get it).
    std::function<bool(const QKeyEvent &Event)> OnKeyDown;
    std::function<bool(const QKeyEvent &Event)> OnKeyUp;
    // A key press about to be matched against the shortcuts, before any widget sees it: true
    // keeps the focused widget from claiming the key for itself, so that a shortcut takes it.
    std::function<bool(const QKeyEvent &Event)> OnShortcutKey;
    // A left or right click, where it happened (once, not again as it travels to the parents).
    std::function<void()> OnClick;
    // The dropped local files, each full name once, in their sorted order.
    std::function<void(const QStringList &Files)> OnDrop;

    // While a key handler runs: the widget the key was delivered to (the focused widget of its
    // window); else none.
    [[nodiscard]] QWidget *KeyWidget() const { return m_keyWidget; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // True when the drag or drop was the target's.
    bool drop(QObject *Watched, QEvent *Event);
    // Per key, the focused widget (of any window) that got its last press; none when a handler or
    // a shortcut took the press. A release counts only where its press was delivered.
    std::map<int, QPointer<QWidget>> m_pressedAt;
    QPointer<QWidget> m_keyWidget;
};

} // namespace zq
