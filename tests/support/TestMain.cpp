#include "support/TestMain.h"

#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

namespace zq::test {

namespace {

// CTest runs an executable in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX). The test list is
// sharded before any environment is set up; from then on the variables would only make a child
// process that a test starts from this executable skip the case it was started for.
class ShardOfThisProcessOnly : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
    }
};

// Loopback peers are reached directly even when the environment names a proxy: a test never
// sends its requests anywhere else.
class LoopbackWithoutProxy : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("no_proxy", "127.0.0.1,localhost,::1");
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    }
};

} // namespace

void InitTests(int &argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardOfThisProcessOnly);
    ::testing::AddGlobalTestEnvironment(new LoopbackWithoutProxy);
}

} // namespace zq::test
