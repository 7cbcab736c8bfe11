/*
 * Declares lcNet, so that including code can log to the category.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::net {

Q_DECLARE_LOGGING_CATEGORY(lcNet)

} // namespace zq::net
