#pragma once

// What a call raised, for tests that check failures by their text.

#include "platform/rtl/Exceptions.h"

#include <QtCore/QString>

namespace zq::test {

// The message of the exception the call raised ("<raised>" for one without a message); empty
// when it raised nothing.
template <typename F> QString raised(F &&f)
{
    try {
        f();
    } catch (const rtl::Exception &e) {
        return e.Message.isEmpty() ? QStringLiteral("<raised>") : e.Message;
    }
    return {};
}

// The same as "ClassName: message".
template <typename F> QString raisedWithClass(F &&f)
{
    try {
        f();
    } catch (const rtl::Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message;
    }
    return {};
}

} // namespace zq::test
