/*
 * Declares the lcXml logging category for sources that log through it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::xml {

Q_DECLARE_LOGGING_CATEGORY(lcXml)

} // namespace zq::xml
