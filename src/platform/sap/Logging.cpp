/*
 * Defines the logging category that the SAP sources write to.
 */
#include "platform/sap/Logging.h"

namespace zq::sap {

Q_LOGGING_CATEGORY(lcSap, "zq.sap")

} // namespace zq::sap
