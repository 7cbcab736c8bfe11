/*
 * Declares the logging category this layer's sources share for their messages.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::os {

Q_DECLARE_LOGGING_CATEGORY(lcOs)

} // namespace zq::os
