#include "client/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcClient, "zq.client")

} // namespace zq
