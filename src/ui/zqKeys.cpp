/*
 * Translates between Qt keys and virtual key codes in both directions. Digits, letters and
 * function keys form unbroken runs and are converted by arithmetic; the other keys are searched in
 * one table where the first match wins, so the order of its entries is part of the result. Both
 * directions answer 0 for a key they do not know.
 */
#include "ui/zqKeys.h"

#include <QtGui/QKeyEvent>

#include <array>

namespace zq {

namespace {

struct KeyEntry
{
    quint16 VirtualKey;
    int QtKey;
    bool Keypad; // only with the keypad modifier
};

// Keys whose codes are not their characters. Entries of the numeric pad come before the same Qt
// key without it, so that the reverse look-up finds the main keyboard's key for a plain code.
constexpr std::array kKeys{
    KeyEntry{vk::Back, Qt::Key_Backspace, false},   KeyEntry{vk::Tab, Qt::Key_Tab, false},
    KeyEntry{vk::Tab, Qt::Key_Backtab, false},      KeyEntry{vk::Return, Qt::Key_Return, false},
    KeyEntry{vk::Return, Qt::Key_Enter, false},     KeyEntry{vk::Shift, Qt::Key_Shift, false},
    KeyEntry{vk::Control, Qt::Key_Control, false},  KeyEntry{vk::Menu, Qt::Key_Alt, false},
    KeyEntry{vk::Pause, Qt::Key_Pause, false},      KeyEntry{vk::Capital, Qt::Key_CapsLock, false},
    KeyEntry{vk::Escape, Qt::Key_Escape, false},    KeyEntry{vk::Space, Qt::Key_Space, false},
    KeyEntry{vk::Prior, Qt::Key_PageUp, false},     KeyEntry{vk::Next, Qt::Key_PageDown, false},
    KeyEntry{vk::End, Qt::Key_End, false},          KeyEntry{vk::Home, Qt::Key_Home, false},
    KeyEntry{vk::Left, Qt::Key_Left, false},        KeyEntry{vk::Up, Qt::Key_Up, false},
    KeyEntry{vk::Right, Qt::Key_Right, false},      KeyEntry{vk::Down, Qt::Key_Down, false},
    KeyEntry{vk::Insert, Qt::Key_Insert, false},    KeyEntry{vk::Delete, Qt::Key_Delete, false},
    KeyEntry{vk::Multiply, Qt::Key_Asterisk, true}, KeyEntry{vk::Add, Qt::Key_Plus, true},
    KeyEntry{vk::Subtract, Qt::Key_Minus, true},    KeyEntry{vk::Decimal, Qt::Key_Period, true},
    KeyEntry{vk::Decimal, Qt::Key_Comma, true},     KeyEntry{vk::Divide, Qt::Key_Slash, true},
    KeyEntry{vk::NumLock, Qt::Key_NumLock, false},  KeyEntry{vk::Scroll, Qt::Key_ScrollLock, false},
    KeyEntry{vk::OemPlus, Qt::Key_Plus, false},     KeyEntry{vk::OemComma, Qt::Key_Comma, false},
    KeyEntry{vk::OemMinus, Qt::Key_Minus, false},   KeyEntry{vk::OemPeriod, Qt::Key_Period, false},
};

} // namespace

quint16 VirtualKeyOf(int QtKey, Qt::KeyboardModifiers Modifiers)
{
    const bool keypad = Modifiers.testFlag(Qt::KeypadModifier);
    // The pad's 7 gives 96 + 7 = 103, the main keyboard's 7 its character code 55.
    if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)
        return quint16(keypad ? vk::Numpad0 + (QtKey - Qt::Key_0) : QtKey);
    if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)
        return quint16(QtKey);
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24)
        return quint16(vk::F1 + (QtKey - Qt::Key_F1));
    // An entry without the keypad flag matches with or without the modifier. Plus on the pad must
    // therefore meet Add (107) before OemPlus (187); without the modifier Add is skipped.
    for (const KeyEntry &e : kKeys)
        if (e.QtKey == QtKey && (!e.Keypad || keypad))
            return e.VirtualKey;
    return 0;
}

quint16 VirtualKeyOf(const QKeyEvent *Event)
{
    // A null event gives 0, just as an unknown key does.
    return Event ? VirtualKeyOf(Event->key(), Event->modifiers()) : quint16(0);
}

int QtKeyOf(quint16 VirtualKey, Qt::KeyboardModifiers *Modifiers)
{
    // Each return passes through here, so a given Modifiers is overwritten even when the code is
    // unknown.
    auto result = [Modifiers](int Key, bool Keypad) {
        if (Modifiers)
            *Modifiers = Keypad ? Qt::KeypadModifier : Qt::NoModifier;
        return Key;
    };
    // Only capital letters count: 97, the character code of a small a, is the pad's 1 and falls to
    // the next test.
    if ((VirtualKey >= u'0' && VirtualKey <= u'9') || (VirtualKey >= u'A' && VirtualKey <= u'Z'))
        return result(VirtualKey, false);
    if (VirtualKey >= vk::Numpad0 && VirtualKey <= vk::Numpad0 + 9)
        return result(Qt::Key_0 + (VirtualKey - vk::Numpad0), true);
    if (VirtualKey >= vk::F1 && VirtualKey < vk::F1 + 24)
        return result(Qt::Key_F1 + (VirtualKey - vk::F1), false);
    // Several Qt keys may share a code, and the first entry is the one returned: 13 gives
    // Key_Return, not Key_Enter, and 110 gives Key_Period with the keypad modifier. A round trip
    // may thus end at another Qt key.
    for (const KeyEntry &e : kKeys)
        if (e.VirtualKey == VirtualKey)
            return result(e.QtKey, e.Keypad);
    return result(0, false);
}

} // namespace zq
