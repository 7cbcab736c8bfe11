#include "imaging/Logging.h"

namespace zq {

Q_LOGGING_CATEGORY(lcImaging, "zq.imaging")

} // namespace zq
