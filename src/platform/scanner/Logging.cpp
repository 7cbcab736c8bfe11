/*
 * Defines the log category that the scanner code writes its messages to.
 */
#include "platform/scanner/Logging.h"

namespace zq::scanner {

Q_LOGGING_CATEGORY(lcScanner, "zq.scanner")

} // namespace zq::scanner
