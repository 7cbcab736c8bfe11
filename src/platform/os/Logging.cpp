#include "platform/os/Logging.h"

namespace zq::os {

Q_LOGGING_CATEGORY(lcOs, "zq.os")

} // namespace zq::os
