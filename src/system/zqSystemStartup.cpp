#include "system/zqSystemStartup.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqBase64.h"
#include "text/zqTextStartup.h"

#include <mutex>

using namespace zq::rtl;

namespace zq {

void zqSystemStartup()
{
    zqTextStartup();
    static std::once_flag once;
    // A failing check leaves the flag unset, so a later call checks again.
    std::call_once(once, [] {
        if (!TzqMD5::MD5SelfTest())
            throw Exception(QStringLiteral("MD5 self test failed!"));
    });
}

} // namespace zq
