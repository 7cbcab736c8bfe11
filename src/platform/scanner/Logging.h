/*
 * Declares the scanner log category for the sources that write to it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::scanner {

Q_DECLARE_LOGGING_CATEGORY(lcScanner)

} // namespace zq::scanner
