// A test process works on a configuration of its own: a case that writes the machine's and the
// user's registry hives, started as CTest starts it, leaves the real hive files as they were, and a
// process that cannot have folders of its own runs no case at all.
#include "platform/registry/Registry.h"
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

using namespace zq::registry;

namespace zq {
namespace {

constexpr char kWriterVariable[] = "ZQ_SUPPORT_HIVE_WRITER";

struct FileState
{
    bool exists = false;
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState &) const = default;
};

FileState stateOf(const QString &path)
{
    FileState state;
    QFile file(path);
    state.exists = file.exists();
    if (state.exists && file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    state.modified = QFileInfo(path).lastModified();
    return state;
}

QString realHome(const QProcessEnvironment &env)
{
    QString home = env.value(QStringLiteral("HOME"));
    if (home.isEmpty())
        if (const passwd *pw = getpwuid(getuid()))
            home = QFile::decodeName(pw->pw_dir);
    return home;
}

// Where a program that nobody moved keeps the hives.
QStringList realHiveFiles(const QProcessEnvironment &env)
{
    QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = realHome(env) + QStringLiteral("/.config");
    return {QStringLiteral("/etc/talvo/hklm.reg"), QStringLiteral("/etc/talvo/hkcr.reg"),
            config + QStringLiteral("/talvo/hkcu.reg")};
}

TEST(OwnConfiguration, ACaseThatWritesTheHivesLeavesTheRealOnesAsTheyWere)
{
    const QProcessEnvironment original = zq::test::OriginalEnvironment();
    EXPECT_NE(QDir::homePath(), realHome(original));
    const QStringList real = realHiveFiles(original);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER})
        EXPECT_FALSE(real.contains(TRegistry::HiveFileName(root)))
            << TRegistry::HiveFileName(root).toStdString();

    struct Case
    {
        const char *what;
        QString tmpdir; // empty: as it is
        bool runs;
    };
    const Case cases[] = {
        {"started as CTest starts it", QString(), true},
        {"without a temporary folder", QStringLiteral("/proc"), false}, // not writable, also for root
    };
    for (const Case &c : cases) {
        std::vector<FileState> before;
        for (const QString &path : real)
            before.push_back(stateOf(path));

        // The environment the test executable itself was started with: no hives named, the real home.
        QProcessEnvironment env = original;
        env.remove(QStringLiteral("ZQ_REGISTRY_DIR"));
        env.insert(QString::fromLatin1(kWriterVariable), QStringLiteral("1"));
        if (!c.tmpdir.isEmpty())
            env.insert(QStringLiteral("TMPDIR"), c.tmpdir);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=OwnConfiguration.DISABLED_WritesEveryHive")});
        ASSERT_TRUE(child.waitForFinished(-1)) << c.what;
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << c.what << "\n" << out.toStdString();
        if (c.runs) {
            EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
            EXPECT_EQ(out.count(QStringLiteral("wrote ")), 3) << out.toStdString();
        } else {
            EXPECT_TRUE(out.contains(QStringLiteral("every case skipped"))) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("wrote "))) << out.toStdString();
        }
        for (const QString &path : real)
            EXPECT_FALSE(out.contains(QStringLiteral("wrote ") + path))
                << c.what << ": " << path.toStdString();
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(stateOf(real[qsizetype(i)]) == before[i])
                << c.what << ": " << real[qsizetype(i)].toStdString();
    }
}

// The child's case: writes a value into each hive and names the file it went to.
TEST(OwnConfiguration, DISABLED_WritesEveryHive)
{
    if (!qEnvironmentVariableIsSet(kWriterVariable))
        GTEST_SKIP() << "started by ACaseThatWritesTheHivesLeavesTheRealOnesAsTheyWere only";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER}) {
        TRegistry reg;
        reg.SetRootKey(root);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\talvo\\SupportTest"), true));
        reg.WriteString(QStringLiteral("Written"), QStringLiteral("by a test"));
        const QString file = TRegistry::HiveFileName(root);
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        std::printf("wrote %s\n", qPrintable(file));
    }
    std::fflush(stdout);
}

} // namespace
} // namespace zq
