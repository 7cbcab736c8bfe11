/*
 * Declares the zip logging category, so sources can log under it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::zip {

Q_DECLARE_LOGGING_CATEGORY(lcZip)

} // namespace zq::zip
