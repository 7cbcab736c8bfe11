#include "text/zqTextStartup.h"

#include "platform/rtl/Exceptions.h"
#include "text/zqMath.h"

#include <mutex>

using namespace zq::rtl;

namespace zq {

void zqTextStartup()
{
    static std::once_flag once;
    // A failing check leaves the flag unset, so a later call checks again.
    std::call_once(once, [] {
        if (!TzqMath::Selftest())
            throw Exception(QStringLiteral("TzqMath.Selftest failed!"));
    });
}

} // namespace zq
