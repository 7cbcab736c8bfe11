#include "script/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcScript, "zq.script")

} // namespace zq
