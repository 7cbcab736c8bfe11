/*
 * Declares the SAP logging category, so that several sources can share it.
 */
#pragma once

#include "platform/rtl/Logging.h"

namespace zq::sap {

Q_DECLARE_LOGGING_CATEGORY(lcSap)

} // namespace zq::sap
