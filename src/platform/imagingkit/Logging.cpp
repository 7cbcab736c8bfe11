/*
 * Defines the Qt logging category lcImagingKit under the name "zq.imagingkit".
 */
#include "platform/imagingkit/Logging.h"

namespace zq::imagingkit {

Q_LOGGING_CATEGORY(lcImagingKit, "zq.imagingkit")

} // namespace zq::imagingkit
