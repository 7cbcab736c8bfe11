/*
 * Defines the logging category that the zip code writes its warnings to.
 */
#include "platform/zip/Logging.h"

namespace zq::zip {

Q_LOGGING_CATEGORY(lcZip, "zq.zip")

} // namespace zq::zip
