/*
 * Defines the lcXml logging category under the name "zq.xml".
 */
#include "platform/xml/Logging.h"

namespace zq::xml {

Q_LOGGING_CATEGORY(lcXml, "zq.xml")

} // namespace zq::xml
