#include "felgar/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcFelgar, "zq.felgar")

} // namespace zq
