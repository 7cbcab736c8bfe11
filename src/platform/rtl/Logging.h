#pragma once

#include <QtCore/QLoggingCategory>

namespace zq::rtl {

Q_DECLARE_LOGGING_CATEGORY(lcRtl)

// Logs the exception that the enclosing catch block handles, at warning level, with the
// place where it was caught and the exception's own class and message. For errors that
// are caught and turned into a result instead of being passed on.
void logCaught(const QLoggingCategory &category, const char *file, int line, const char *function);

// The reason an exception in flight was raised for: "EClass: message" for the run-time
// layer's exceptions, what() for others. Only valid inside a catch block.
QString caughtReason();

} // namespace zq::rtl

#define ZQ_LOG_CAUGHT(category) ::zq::rtl::logCaught(category(), __FILE__, __LINE__, Q_FUNC_INFO)
