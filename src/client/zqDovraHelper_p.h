#pragma once

// Internal to the client core; not an interface.

#include "client/zqCoreHelpers.h"
#include "client/zqDovraHelper.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

#include <memory>

namespace zq::dovra {

struct TzqDovraTools::Private
{
    bool startPasswordRead = false;
    QString startPassword;
    // The open application's session is registered on the server: closing releases it, also after
    // an opening that failed half-way.
    bool appRegistered = false;
    // A wait for recognition results is running (its event loop may call in again).
    bool recognitionWait = false;
    // Counts the enter handling of header fields, so a focus change that ran it is not repeated.
    quint64 fieldEnters = 0;
};

} // namespace zq::dovra
