#include "services/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcServices, "zq.services")

} // namespace zq
