#include "queue/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcQueue, "zq.queue")

} // namespace zq
