/*
 * Declares the lcEngine category, so that sources including it log under one filterable name.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::engine {

Q_DECLARE_LOGGING_CATEGORY(lcEngine)

} // namespace zq::engine
