/*
 * Declares the logging category lcHttp for the sources that log to it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::http {

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

} // namespace zq::http
