#include "system/zqSystemStartup.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(SystemStartup, ChecksPassAndRepeatCallsAreHarmless)
{
    EXPECT_NO_THROW(zqSystemStartup());
    EXPECT_NO_THROW(zqSystemStartup());
}

} // namespace
} // namespace zq
