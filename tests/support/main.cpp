// Default main of every test executable: a core application so that event loops,
// timers and queued calls work. A suite that needs widgets brings its own main.
#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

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

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardOfThisProcessOnly);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
