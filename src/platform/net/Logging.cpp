/*
 * Defines the Qt logging category lcNet under the name "zq.net".
 */
#include "platform/net/Logging.h"

namespace zq::net {

Q_LOGGING_CATEGORY(lcNet, "zq.net")

} // namespace zq::net
