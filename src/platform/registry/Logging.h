/*
 * Declares the logging category the registry's sources use for warnings.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::registry {

Q_DECLARE_LOGGING_CATEGORY(lcRegistry)

} // namespace zq::registry
