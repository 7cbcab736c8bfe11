#include "yonx/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcYonx, "zq.yonx")

} // namespace zq
