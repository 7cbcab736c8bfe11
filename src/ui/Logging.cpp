#include "ui/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcUi, "zq.ui")

} // namespace zq
