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

} // namespace

void InitTests(int &argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardOfThisProcessOnly);
}

} // namespace zq::test
