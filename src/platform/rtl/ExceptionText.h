#pragma once

#include <QtCore/QString>
#include <exception>

namespace zq::rtl {

// The text of a caught exception: the message of ours, the what() of others, and
// "unknown exception" (logged) for anything else.
QString exceptionMessage(std::exception_ptr error);
// The same for an exception in hand.
QString exceptionMessage(const std::exception &error);

} // namespace zq::rtl
