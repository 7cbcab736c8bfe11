#include "support/TestMain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "zqBuildInfo.h"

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

// The process's own configuration: before anything reads them, HOME, the XDG folders and the
// registry hives point into a temporary folder of this process, so no test reads or writes the
// machine's or the user's real configuration (/etc/talvo, ~/.config/talvo, the home folder). A
// process that a test started (ZQ_REGISTRY_DIR set) works on the folders of that test.
struct OwnFolders
{
    QString sharedTemp = QDir::tempPath(); // the machine's, as the process found it
    std::unique_ptr<QTemporaryDir> root;
    // TMPDIR of the process: what one case or the code under test leaves in the temporary folder is
    // its own, not mixed with the files of the other test programs that run at the same time. It is
    // removed with the process's last static objects, after the servers that keep files there.
    std::unique_ptr<QTemporaryDir> temp;
    QString failure; // why the process has no folders of its own; every case is then skipped
    bool inherited = false;
    QProcessEnvironment original = QProcessEnvironment::systemEnvironment();
};

OwnFolders &ownFolders()
{
    static OwnFolders folders;
    return folders;
}

void MoveConfigurationAside()
{
    OwnFolders &own = ownFolders();
    if (qEnvironmentVariableIsSet("ZQ_REGISTRY_DIR")) {
        own.inherited = true;
        caseHives() = qgetenv("ZQ_REGISTRY_DIR");
        return;
    }
    if (!ZQ_TEST_HIVES) {
        own.failure = QStringLiteral("this tree's libraries keep the machine's registry hives in /etc/talvo "
                                     "(ZQ_TEST_HIVES is off); build the tests with scripts/build");
        return;
    }
    own.root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zqtest-XXXXXX"));
    if (!own.root->isValid()) {
        own.failure = QStringLiteral("no temporary folder for the test's own configuration: ") +
                      own.root->errorString();
        return;
    }
    const QString home = own.root->filePath(QStringLiteral("home"));
    const std::pair<const char *, const char *> folders[] = {{"HOME", ""},
                                                             {"XDG_CONFIG_HOME", "/.config"},
                                                             {"XDG_DATA_HOME", "/.local/share"},
                                                             {"XDG_STATE_HOME", "/.local/state"},
                                                             {"XDG_CACHE_HOME", "/.cache"}};
    for (const auto &[variable, below] : folders) {
        const QString dir = home + QLatin1String(below);
        if (!QDir().mkpath(dir)) {
            own.failure = QStringLiteral("could not make ") + dir;
            return;
        }
        qputenv(variable, QFile::encodeName(dir));
    }
    own.temp = std::make_unique<QTemporaryDir>(own.sharedTemp + QStringLiteral("/zqtmp-XXXXXX"));
    if (!own.temp->isValid()) {
        own.failure = QStringLiteral("no temporary folder of the process's own: ") + own.temp->errorString();
        return;
    }
    // Daemons that drop to a user of their own (the print scheduler's filters) still reach their
    // folders in it, as they would in the machine's: it can be passed, not listed.
    const auto passable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(own.temp->path(), passable))
        qWarning("could not let other users pass the temporary folder %s", qPrintable(own.temp->path()));
    qputenv("TMPDIR", QFile::encodeName(own.temp->path()));
    caseHives() = QFile::encodeName(own.root->filePath(QStringLiteral("hives")));
    UseCaseHives();
}

class ConfigurationOfItsOwn : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!ownFolders().failure.isEmpty())
            GTEST_SKIP() << "every case skipped, none may run against the real configuration: "
                         << ownFolders().failure.toStdString();
    }
};

// Every case starts with registry hives of its own: a case that sets no folder, or a fixture that
// unsets its folder before a late write, never reaches the real hives, and what one case wrote is
// not there for the next.
class HivesOfEachCase : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        OwnFolders &own = ownFolders();
        if (own.inherited || !own.root)
            return;
        // A folder that cannot be made stays a path in the process's own folder: a write there
        // fails, and nothing reaches the real hives.
        const QString dir = own.root->filePath(QStringLiteral("hives/") + QString::number(++m_case));
        if (!QDir().mkpath(dir))
            qWarning("could not make the registry hives folder %s", qPrintable(dir));
        caseHives() = QFile::encodeName(dir);
        UseCaseHives();
    }

    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        ownFolders().root.reset(); // the variables keep pointing there
    }

private:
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

QProcessEnvironment OriginalEnvironment()
{
    return ownFolders().original;
}

QString SharedTempPath()
{
    return ownFolders().sharedTemp;
}

void InitTests(int &argc, char **argv)
{
    MoveConfigurationAside();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ConfigurationOfItsOwn);
    ::testing::AddGlobalTestEnvironment(new ShardOfThisProcessOnly);
    ::testing::AddGlobalTestEnvironment(new LoopbackWithoutProxy);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HivesOfEachCase);
}

} // namespace zq::test
