#include "support/TestMain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

#include <memory>

namespace zq::test {

namespace {

QByteArray &caseHives()
{
    static QByteArray dir;
    return dir;
}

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

// Every case starts with registry hives of its own in a folder of this process: a case that sets
// no folder, or a fixture that unsets its folder before a late write, never reaches the
// machine's or the user's real hives, and what one case wrote is not there for the next.
class HivesOfEachCase : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        if (m_inherited)
            return; // a process a test started works on the hives of that test
        if (!m_root)
            m_root =
                std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zqtest-hives-XXXXXX"));
        if (!m_root->isValid()) {
            qWarning("no temporary folder for the registry hives of the tests: %s",
                     qPrintable(m_root->errorString()));
            return;
        }
        const QString dir = m_root->filePath(QString::number(++m_case));
        QDir().mkpath(dir);
        caseHives() = QFile::encodeName(dir);
        UseCaseHives();
    }

    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        if (m_inherited)
            return;
        m_root.reset(); // removes the hives of every case; the variable keeps pointing there
    }

private:
    const bool m_inherited = [] {
        if (!qEnvironmentVariableIsSet("ZQ_REGISTRY_DIR"))
            return false;
        caseHives() = qgetenv("ZQ_REGISTRY_DIR");
        return true;
    }();
    std::unique_ptr<QTemporaryDir> m_root;
    int m_case = 0;
};

} // namespace

void UseCaseHives()
{
    if (caseHives().isEmpty())
        qunsetenv("ZQ_REGISTRY_DIR");
    else
        qputenv("ZQ_REGISTRY_DIR", caseHives());
}

void InitTests(int &argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardOfThisProcessOnly);
    ::testing::AddGlobalTestEnvironment(new LoopbackWithoutProxy);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HivesOfEachCase);
}

} // namespace zq::test
