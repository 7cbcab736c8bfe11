/*
 * Defines the logging category that receives the registry's warnings.
 */
#include "platform/registry/Logging.h"

namespace zq::registry {

Q_LOGGING_CATEGORY(lcRegistry, "zq.registry")

} // namespace zq::registry
