/*
 * Declares lcMain, the log category that Logging.cpp defines as zq.main.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq {

Q_DECLARE_LOGGING_CATEGORY(lcMain)

} // namespace zq
