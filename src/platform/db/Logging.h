/*
 * Declares the logging category the database layer's messages go through.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::db {

Q_DECLARE_LOGGING_CATEGORY(lcDb)

} // namespace zq::db
