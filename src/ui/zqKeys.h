#pragma once

// The system's key handling speaks virtual key codes (the numbers its scripts, settings and
// shortcuts store). Qt keys map to them through one table; the numeric pad is told apart by the
// event's keypad modifier. Threads: any.

#include <QtCore/Qt>
#include <QtCore/QtGlobal>

class QKeyEvent;

namespace zq {

namespace vk {
inline constexpr quint16 Back = 8;
inline constexpr quint16 Tab = 9;
inline constexpr quint16 Return = 13;
inline constexpr quint16 Shift = 16;
inline constexpr quint16 Control = 17;
inline constexpr quint16 Menu = 18;
inline constexpr quint16 Pause = 19;
inline constexpr quint16 Capital = 20;
inline constexpr quint16 Escape = 27;
inline constexpr quint16 Space = 32;
inline constexpr quint16 Prior = 33;
inline constexpr quint16 Next = 34;
inline constexpr quint16 End = 35;
inline constexpr quint16 Home = 36;
inline constexpr quint16 Left = 37;
inline constexpr quint16 Up = 38;
inline constexpr quint16 Right = 39;
inline constexpr quint16 Down = 40;
inline constexpr quint16 Insert = 45;
inline constexpr quint16 Delete = 46;
inline constexpr quint16 Numpad0 = 96; // to Numpad0 + 9
inline constexpr quint16 Multiply = 106;
inline constexpr quint16 Add = 107;
inline constexpr quint16 Subtract = 109;
inline constexpr quint16 Decimal = 110;
inline constexpr quint16 Divide = 111;
inline constexpr quint16 F1 = 112; // to F1 + 23
inline constexpr quint16 NumLock = 144;
inline constexpr quint16 Scroll = 145;
inline constexpr quint16 OemPlus = 187;
inline constexpr quint16 OemComma = 188;
inline constexpr quint16 OemMinus = 189;
inline constexpr quint16 OemPeriod = 190;
} // namespace vk

// The virtual key of a Qt key; 0 for a key the table does not know. Letters and digits keep
// their character codes; with Qt::KeypadModifier digits, operators, the point and Enter are the
// numeric pad's keys.
[[nodiscard]] quint16 VirtualKeyOf(int QtKey, Qt::KeyboardModifiers Modifiers);
[[nodiscard]] quint16 VirtualKeyOf(const QKeyEvent *Event);
// The Qt key of a virtual key, and in Modifiers (when given) Qt::KeypadModifier for the numeric
// pad's keys; 0 for a code the table does not know.
[[nodiscard]] int QtKeyOf(quint16 VirtualKey, Qt::KeyboardModifiers *Modifiers = nullptr);

// Hands the virtual key of Event to Handle (which sets it to 0 to take the key) and tells whether
// the key was taken. A key without a virtual key (a character of no key of the table: "/", "&",
// "ü", a dead key) is none of the handlers' keys: it is not handed over and goes on as it is.
template <class Handler> bool KeyTaken(const QKeyEvent *Event, Handler &&Handle)
{
    quint16 key = VirtualKeyOf(Event);
    if (key == 0)
        return false;
    Handle(key);
    return key == 0;
}

} // namespace zq
