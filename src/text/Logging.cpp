#include "text/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcText, "zq.text")

} // namespace zq
