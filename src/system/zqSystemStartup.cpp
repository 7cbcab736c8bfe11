#include "system/zqSystemStartup.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqBase64.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "text/zqTextStartup.h"

#include <mutex>

using namespace zq::rtl;

namespace zq {

void zqSystemStartup()
{
    zqTextStartup();
    // The text tools' placeholders take the computer and user names from here.
    SetSystemNameProvider([](TzqSystemName name) -> QString {
        switch (name) {
        case TzqSystemName::UserName:
            return TzqTools::GetUserName();
        case TzqSystemName::UserPrincipalName:
            return TzqTools::GetUserNameEx(8);
        case TzqSystemName::ComputerName:
            return TzqTools::GetComputerName();
        case TzqSystemName::ComputerNameFullyQualified:
            break;
        }
        return TzqTools::GetComputerNameEx(3);
    });
    static std::once_flag once;
    // A failing check leaves the flag unset, so a later call checks again.
    std::call_once(once, [] {
        if (!TzqMD5::MD5SelfTest())
            throw Exception(QStringLiteral("MD5 self test failed!"));
    });
}

} // namespace zq
