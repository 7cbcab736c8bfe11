#include "main/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcMain, "zq.main")

} // namespace zq
