#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QString>

#include <exception>

namespace zq::services_p {

// The message of a caught exception: Message for the system's own, else what() read as UTF-8.
inline QString errorText(const std::exception &e)
{
    const auto *own = dynamic_cast<const rtl::Exception *>(&e);
    return own ? own->Message : QString::fromUtf8(e.what());
}

} // namespace zq::services_p
