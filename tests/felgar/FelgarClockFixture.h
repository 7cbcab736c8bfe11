#pragma once

#include "felgar/zqFelgarClock.h"

#include <gtest/gtest.h>

namespace zq::test {

// Fixes "today" of the extraction tools' date readers at 15 June 2021, noon.
class FelgarClockFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TzqFelgarClock::SetSource([] { return rtl::TDateTime(rtl::EncodeDate(2021, 6, 15) + 0.5); });
    }
    void TearDown() override { TzqFelgarClock::SetSource(nullptr); }
};

} // namespace zq::test
