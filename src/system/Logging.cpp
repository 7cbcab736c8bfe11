#include "system/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcSystem, "zq.system")

} // namespace zq
