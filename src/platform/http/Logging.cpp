/*
 * Defines the logging category lcHttp, which is named zq.http in filter rules.
 */
#include "platform/http/Logging.h"

namespace zq::http {

Q_LOGGING_CATEGORY(lcHttp, "zq.http")

} // namespace zq::http
