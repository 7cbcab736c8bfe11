#include "system/zqSystemStartup.h"

#include <gtest/gtest.h>

TEST(SystemStartup, ChecksPassAndRepeatCallsAreHarmless)
{
    EXPECT_NO_THROW(zqSystemStartup());
    EXPECT_NO_THROW(zqSystemStartup());
}
