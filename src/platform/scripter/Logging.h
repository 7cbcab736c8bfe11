/*
 * Declares the scripter's log category so that several sources can share it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::scripter {

Q_DECLARE_LOGGING_CATEGORY(lcScripter)

} // namespace zq::scripter
