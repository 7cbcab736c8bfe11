/*
 * Defines lcEngine in one source file, since a second definition would break linking.
 */
#include "platform/engine/Logging.h"

namespace zq::engine {

Q_LOGGING_CATEGORY(lcEngine, "zq.engine")

} // namespace zq::engine
