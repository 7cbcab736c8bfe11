#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Interruption.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zq::rtl;

namespace zq {
namespace {

// Each scope's check is asked, innermost first, on its own thread only; a check that raises
// counts as giving up, since a wait inside a C library cannot pass it on.
TEST(Interruption, ScopesAreAskedInnermostFirstOnTheirOwnThread)
{
    EXPECT_FALSE(InterruptionRequested());
    bool outerStops = false;
    QList<int> asked;
    {
        const InterruptionScope outer([&] {
            asked.append(1);
            return outerStops;
        });
        {
            const InterruptionScope inner([&] {
                asked.append(2);
                return false;
            });
            EXPECT_FALSE(InterruptionRequested());
            EXPECT_EQ(asked, (QList<int>{2, 1}));
            outerStops = true;
            EXPECT_TRUE(InterruptionRequested());
            bool elsewhere = true;
            std::thread([&] { elsewhere = InterruptionRequested(); }).join();
            EXPECT_FALSE(elsewhere);
            {
                const InterruptionScope raising(
                    []() -> bool { throw Exception(QStringLiteral("broken check")); });
                EXPECT_TRUE(InterruptionRequested());
            }
        }
        asked.clear();
        outerStops = false;
        EXPECT_FALSE(InterruptionRequested());
        EXPECT_EQ(asked, QList<int>{1});
    }
    EXPECT_FALSE(InterruptionRequested());
}

} // namespace
} // namespace zq
