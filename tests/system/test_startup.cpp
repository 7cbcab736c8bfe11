/*
 * Runs the startup routine repeatedly and expects no exception, then checks that afterwards the
 * names behind the placeholders agree with what TzqTools reports directly.
 */
#include "system/zqSystemStartup.h"

#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(SystemStartup, ChecksPassAndRepeatCallsAreHarmless)
{
    EXPECT_NO_THROW(zqSystemStartup());
    EXPECT_NO_THROW(zqSystemStartup());
}

TEST(SystemStartup, PlaceHoldersTakeTheSystemsNames)
{
    // Drops whatever provider an earlier startup call in this process left, so the comparisons
    // below see the state after this call.
    SetSystemNameProvider({});
    zqSystemStartup();
    EXPECT_EQ(GetSystemName(TzqSystemName::UserName), TzqTools::GetUserName());
    EXPECT_EQ(GetSystemName(TzqSystemName::UserPrincipalName), TzqTools::GetUserNameEx(8));
    EXPECT_EQ(GetSystemName(TzqSystemName::ComputerName), TzqTools::GetComputerName());
    EXPECT_EQ(GetSystemName(TzqSystemName::ComputerNameFullyQualified), TzqTools::GetComputerNameEx(3));
    EXPECT_EQ(TzqStrings::CheckDefaultPlaceHolders(QStringLiteral("%user@%computer"), QString(), QString()),
              TzqTools::GetUserName() + QLatin1Char('@') + TzqTools::GetComputerName());
}

} // namespace
} // namespace zq
