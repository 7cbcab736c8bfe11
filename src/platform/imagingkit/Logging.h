/*
 * Declares lcImagingKit, so that including code can log to the category.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::imagingkit {

Q_DECLARE_LOGGING_CATEGORY(lcImagingKit)

} // namespace zq::imagingkit
