/*
 * Defines the scripter's log category, which logging rules select as zq.scripter.
 */
#include "platform/scripter/Logging.h"

namespace zq::scripter {

Q_LOGGING_CATEGORY(lcScripter, "zq.scripter")

} // namespace zq::scripter
