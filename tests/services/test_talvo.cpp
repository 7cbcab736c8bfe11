/*
 * Checks the static lookups of TzqTalvo, which derive folders, modes, database settings, names and
 * ports from the registry, the environment, the start parameters and files on disk. The fixture
 * points the registry and the user's data folder into a temporary directory; a test then writes
 * the values it needs and asks TzqTalvo for the outcome. A changed value has to show in the next
 * call, and many tests build on values written earlier in the same body, so the order of their
 * statements matters. The last tests follow the data-link file to real databases and to a port
 * where the connection fails.
 */
#include "services/zqTalvo.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "support/TestMain.h"
#include "system/zqFiles.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "zqBuildInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;

namespace zq {
namespace {

// The same subkey is used below both roots, so a test can set a machine value and a user value of
// one name against each other.
const QString kKey = QStringLiteral("SOFTWARE\\talvo\\System\\");

// Every hive, the environment and the start parameters belong to the test alone.
class Talvo : public ::testing::Test
{
protected:
    // Redirects the process before a test reads anything. If the directory is invalid, the fatal
    // assertion ends SetUp early and GoogleTest skips the test body but still runs TearDown;
    // m_talvosys is then null, so TearDown leaves TALVOSYS as it found it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.file(QStringLiteral("home"))));
        // Kept before the variable is removed, because a TALVOSYS from the shell would otherwise
        // answer as the system folder wherever a test stores no path.
        m_talvosys = qgetenv("TALVOSYS");
        qunsetenv("TALVOSYS");
        // Leaves just the program name, so options given to the test runner are not taken for
        // parameters of the program.
        params({});
    }
    // Environment and start arguments belong to the process, not to the fixture object, so they
    // have to be reset here or the next test would inherit them.
    void TearDown() override
    {
        ::zq::test::UseCaseHives();
        qunsetenv("XDG_DATA_HOME");
        // A null copy means the variable was not set before the test, so there is nothing to put
        // back.
        if (!m_talvosys.isNull())
            qputenv("TALVOSYS", m_talvosys);
        TzqConsoleTools::ResetStartArguments();
    }

    static void params(const QStringList &list)
    {
        // The first element stands for the program, as in argv; the parameters under test begin at
        // index 1.
        TzqConsoleTools::SetStartArguments(QStringList{QStringLiteral("prog")} + list);
    }
    static void machine(const QString &name, const Variant &value)
    {
        // A fatal assertion in a helper leaves just the helper. The test body goes on after a
        // failed write, but the failure is recorded.
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, name, value));
    }
    static void user(const QString &name, const Variant &value)
    {
        // Counterpart of machine() for the user's hive. Several tests call it to prove that a
        // value there has no influence.
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CURRENT_USER, kKey, name, value));
    }
    // A system folder with the files that mark an installation.
    QString install()
    {
        // The final slash is part of the returned path, so callers append relative names such as
        // "cfg/zqsyscfg.udl" directly.
        const QString sys = m_dir.file(QStringLiteral("talvo")) + u'/';
        // EXPECT instead of ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the path.
        EXPECT_TRUE(QDir().mkpath(sys + QStringLiteral("cfg")));
        EXPECT_TRUE(QDir().mkpath(sys + QStringLiteral("sys")));
        // Both marker files are empty: their presence is enough for IsTalvoInstalled(), while an
        // empty data link still gives no usable database.
        m_dir.write(QStringLiteral("talvo/cfg/zqsyscfg.udl"), "");
        m_dir.write(QStringLiteral("talvo/sys/zqenterprisesrv.exe"), "");
        // Replaces a path stored earlier in the test, so from here on the getters work below this
        // folder.
        machine(QStringLiteral("Path"), Variant(sys));
        return sys;
    }
    // The folder expected when neither registry nor environment names one. applicationDirPath()
    // ends without a slash, so it is added here.
    static QString programFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

    // Holds the hives, the home folder and the installation, so they all vanish together with the
    // fixture.
    TempDir m_dir;
    // TALVOSYS as it was before the test; null if it was not set.
    QByteArray m_talvosys;
};

// Runs the order of the sources as a table. For example, a machine path of three blanks counts as
// missing, so "/srv/t" from the environment is taken and becomes "/srv/t/"; with "/opt/a" stored,
// the same environment value is ignored.
TEST_F(Talvo, SystemFolderComesFromTheMachineThenTheEnvironmentThenTheProgram)
{
    struct Case
    {
        const char *name;
        QString machinePath; // null: no value
        QString userPath;    // null: no value
        QString env;         // null: unset
        QString expected;    // null: the program's folder
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, {}},
        {"stored path gets one slash", QStringLiteral(" /opt/talvo "), {}, {}, QStringLiteral("/opt/talvo/")},
        {"final slash not doubled", QStringLiteral("/opt/talvo/"), {}, {}, QStringLiteral("/opt/talvo/")},
        {"backslashes are separators",
         QStringLiteral("/opt\\talvo\\"),
         {},
         {},
         QStringLiteral("/opt/talvo/")},
        {"blanks count as empty",
         QStringLiteral("   "),
         {},
         QStringLiteral("/srv/t"),
         QStringLiteral("/srv/t/")},
        {"environment without registry", {}, {}, QStringLiteral("/srv/t/"), QStringLiteral("/srv/t/")},
        {"machine wins over the environment",
         QStringLiteral("/opt/a"),
         {},
         QStringLiteral("/srv/t"),
         QStringLiteral("/opt/a/")},
        {"a user's value is never read", {}, QStringLiteral("/home/u/fake"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The hives outlive a round of the loop, so both values are removed first; otherwise a
        // case without a path would see the one of the case before. The results are ignored
        // because the value may not exist.
        TzqRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Path"));
        TzqRegistry::DeleteValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Path"));
        if (!c.machinePath.isNull())
            machine(QStringLiteral("Path"), Variant(c.machinePath));
        if (!c.userPath.isNull())
            user(QStringLiteral("Path"), Variant(c.userPath));
        if (c.env.isNull())
            qunsetenv("TALVOSYS");
        else
            qputenv("TALVOSYS", QFile::encodeName(c.env));
        // The fallback depends on where the test binary lies, so the table marks it with null and
        // it is worked out here.
        EXPECT_EQ(TzqTalvo::GetSysPath(), c.expected.isNull() ? programFolder() : c.expected);
        // A resolved path is not yet an installation. The case expects that none of these folders
        // holds the marker files on the machine running the test.
        EXPECT_FALSE(TzqTalvo::IsTalvoInstalled());
    }
}

TEST_F(Talvo, FolderSchemeBelowTheSystemFolder)
{
    // Has to come before the table: the getters run while the array is being initialised, so a
    // path stored later would not reach them.
    machine(QStringLiteral("Path"), Variant(QStringLiteral("/opt/talvo")));
    struct Case
    {
        QString actual;
        const char *expected; // below /opt/talvo/
    };
    // Two rows show how optional parts behave: component version -1 adds no folder while 10 adds
    // "10/", and a plugin type without a folder name, here zqET_ImportEngine, leaves an empty
    // segment and thus a double slash.
    const Case cases[] = {
        {TzqTalvo::GetConfigPath(), "cfg/"},
        {TzqTalvo::GetBinaryPath(), "sys/"},
        {TzqTalvo::GetPubRootPath(), "sys/pub/"},
        {TzqTalvo::GetSupplyPath(), "sys/pub/supply/"},
        {TzqTalvo::GetComponentPath(-1), "sys/com/"},
        {TzqTalvo::GetComponentPath(10), "sys/com/10/"},
        {TzqTalvo::GetPluginsPath(), "sys/plugins/"},
        {TzqTalvo::GetPluginsUploadPath(zqOSP_Win32), "sys/plugins/upload/Win32/"},
        {TzqTalvo::GetPluginsUpdatePath(zqOSP_Common), "sys/plugins/updates/Common/"},
        {TzqTalvo::GetPluginsSupplyPath(zqOSP_Win64, zqET_UserExit), "sys/plugins/supply/userexit/Win64/"},
        {TzqTalvo::GetPluginsSupplyPath(zqOSP_Win64, zqET_ImportEngine), "sys/plugins/supply//Win64/"},
        {TzqTalvo::GetLogPath(), "log/"},
        {TzqTalvo::GetBatchLogPath(), "log/batch/"},
        {TzqTalvo::GetDebugPath(), "log/debug/"},
        {TzqTalvo::GetDataPath(), "data/"},
        {TzqTalvo::GetBlobPath(), "data/blobs/"},
        {TzqTalvo::GetDataBackupPath(), "backup/"},
        {TzqTalvo::GetDocPath(), "doc/"},
        {TzqTalvo::GetPackagesPath(), "packages/"},
        {TzqTalvo::GetStyleDefinitionPath(), "cfg/zqStyle.xml"},
        {TzqTalvo::GetFineReaderEnginePath().replace(programFolder(), QStringLiteral("<E>/")),
         "<E>/FREngine.dll"},
    };
    for (const Case &c : cases) {
        const QString expected = QString::fromLatin1(c.expected);
        // An expectation starting with "<" is compared as it stands, since the engine path falls
        // back to the program's folder and that part was replaced by "<E>/" in the table. The
        // other rows are relative and get the system folder in front.
        EXPECT_EQ(c.actual, expected.startsWith(u'<') ? expected : QStringLiteral("/opt/talvo/") + expected);
    }
    // Without an installation the OCR data is looked for beside the program. Tesseract has a
    // subfolder of its own, MSO uses the common one.
    EXPECT_EQ(TzqTalvo::GetOCRDataPath(zqOCR_Tesseract), programFolder() + QStringLiteral("ocr/tesseract/"));
    EXPECT_EQ(TzqTalvo::GetOCRDataPath(zqOCR_MSO), programFolder() + QStringLiteral("ocr/"));
}

TEST_F(Talvo, InstallationNeedsTheFolderTheDataLinkAndTheEnterpriseProgram)
{
    // This folder is never created. The path is still returned with its slash, which shows that
    // GetSysPath() does not depend on the folder existing.
    const QString missing = m_dir.file(QStringLiteral("gone"));
    machine(QStringLiteral("Path"), Variant(missing));
    EXPECT_EQ(TzqTalvo::GetSysPath(), missing + u'/');
    EXPECT_FALSE(TzqTalvo::IsTalvoInstalled());

    const QString sys = install();
    EXPECT_TRUE(TzqTalvo::IsTalvoInstalled());
    EXPECT_EQ(TzqTalvo::GetOCRDataPath(zqOCR_FineReader),
              sys + QStringLiteral("sys/com/ocr/finereader/data/"));
    // With an installation the temporary folder lies below the system folder; the last line of
    // this test shows the fallback once the installation is incomplete.
    EXPECT_EQ(TzqTalvo::GetTempPath(false, false), sys + QStringLiteral("sys/temp/"));
    const QString backup = TzqTalvo::GetBackupPath();
    EXPECT_EQ(backup, sys + QStringLiteral("sys/backup/"));
    // install() does not create sys/backup, so the folder can exist here only because
    // GetBackupPath() made it.
    EXPECT_TRUE(QFileInfo(backup).isDir());

    // The files are removed in turn and not put back: after the first round the data link is still
    // there, after the second neither file is.
    for (const char *file : {"talvo/sys/zqenterprisesrv.exe", "talvo/cfg/zqsyscfg.udl"}) {
        // Fatal, because the next check would say nothing about the file if it had not really been
        // deleted.
        ASSERT_TRUE(QFile::remove(m_dir.file(QString::fromLatin1(file))));
        EXPECT_FALSE(TzqTalvo::IsTalvoInstalled()) << file;
    }
    EXPECT_EQ(TzqTalvo::GetTempPath(false, false), TzqFiles::GetTempPath());
}

TEST_F(Talvo, FilesBesideTheProgramOrBelowTheSystemFolder)
{
    const QString sys = install();
    // An installation without the style file comes first, so the later true can be traced to the
    // file written in between.
    EXPECT_FALSE(TzqTalvo::StyleDefinitionExists());
    m_dir.write(QStringLiteral("talvo/cfg/zqStyle.xml"), "<style/>");
    EXPECT_TRUE(TzqTalvo::StyleDefinitionExists());
    EXPECT_EQ(TzqTalvo::GetStyleDefinitionPath(), sys + QStringLiteral("cfg/zqStyle.xml"));

    // A second key with its own Path, stored without a final slash, leads to the engine below
    // "dovra/ocr/finereader/10/".
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
                                      QStringLiteral("Path"), Variant(m_dir.file(QStringLiteral("dovra")))));
    const QString installed = m_dir.write(QStringLiteral("dovra/ocr/finereader/10/FREngine.dll"), "");
    EXPECT_EQ(TzqTalvo::GetFineReaderEnginePath(), installed);
    // Written last on purpose: now both engines exist, and the one among the system folder's
    // components has to win over the one found through the other key.
    const QString component = m_dir.write(QStringLiteral("talvo/sys/com/fr10/FREngine.dll"), "");
    EXPECT_EQ(TzqTalvo::GetFineReaderEnginePath(), component);
}

// The mode follows the machine's Development value, or a Debug parameter if the machine's
// AllowDebugParameter permits it. With consent, "--debug=Yes" switches the mode on and
// "--Debug=false" does not; without consent, "--Debug=true" changes nothing, even if the user's
// hive holds the consent.
TEST_F(Talvo, DeveloperModeIsTheMachinesDecision)
{
    struct Case
    {
        const char *name;
        int development;       // HKLM; -1: absent
        int userDevelopment;   // HKCU; -1: absent
        int allowParameter;    // HKLM; -1: absent
        int userAllow;         // HKCU; -1: absent
        const char *parameter; // nullptr: none
        bool expected;
    };
    const Case cases[] = {
        {"nothing set", -1, -1, -1, -1, nullptr, false},
        {"machine switch", 1, -1, -1, -1, nullptr, true},
        {"machine switch off", 0, -1, -1, -1, "--Debug=true", false},
        {"user switch alone", -1, 1, -1, -1, nullptr, false},
        {"user switch over a machine off", 0, 1, 1, -1, nullptr, false},
        {"parameter without the machine's consent", -1, -1, -1, -1, "--Debug=true", false},
        {"parameter with the machine's consent", -1, -1, 1, -1, "--debug=Yes", true},
        {"a no-word with consent", -1, -1, 1, -1, "--Debug=false", false},
        {"consent from the user's hive does not count", -1, -1, -1, 1, "--Debug=1", false},
    };
    // Maps the table's numbers to the registry: -1 deletes the value, 0 stores false and 1 stores
    // true. Absent and false stay different states that way.
    const auto set = [](HKEY root, const char *name, int value) {
        const QString n = QString::fromLatin1(name);
        if (value < 0)
            TzqRegistry::DeleteValue(root, kKey, n);
        else
            ASSERT_TRUE(TzqRegistry::SetValue(root, kKey, n, Variant(value == 1)));
    };
    // Each round writes or deletes all four values and replaces the parameters, so no case depends
    // on the one before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set(HKEY_LOCAL_MACHINE, "Development", c.development);
        set(HKEY_CURRENT_USER, "Development", c.userDevelopment);
        set(HKEY_LOCAL_MACHINE, "AllowDebugParameter", c.allowParameter);
        set(HKEY_CURRENT_USER, "AllowDebugParameter", c.userAllow);
        params(c.parameter ? QStringList{QString::fromLatin1(c.parameter)} : QStringList{});
        EXPECT_EQ(TzqTalvo::IsDevModeActive(), c.expected);
    }
}

TEST_F(Talvo, UserValuesOverMachineValuesWhereTheUserMayChoose)
{
    EXPECT_FALSE(TzqTalvo::IsDocuModeActive());
    // With nothing stored in either hive, both modes are off.
    EXPECT_EQ(TzqTalvo::IsTalvoThemeActive(), zqTO_Disabled);
    machine(QStringLiteral("DocuMode"), Variant(true));
    machine(QStringLiteral("ThemeActive"), Variant(true));
    EXPECT_TRUE(TzqTalvo::IsDocuModeActive());
    EXPECT_EQ(TzqTalvo::IsTalvoThemeActive(), zqTO_Enabled);
    // False from the user has to beat true from the machine, so the user's value replaces the
    // other and the two are not combined.
    user(QStringLiteral("DocuMode"), Variant(false));
    // An unreadable user value still hides the machine's true: the result is disabled, not the
    // machine's setting.
    user(QStringLiteral("ThemeActive"), Variant(QStringLiteral("nonsense")));
    EXPECT_FALSE(TzqTalvo::IsDocuModeActive());
    EXPECT_EQ(TzqTalvo::IsTalvoThemeActive(), zqTO_Disabled);

    machine(QStringLiteral("Language"), Variant(QStringLiteral("fr")));
    // The stored "fr" comes back in capitals, and the default passed in is not used because a
    // value exists.
    EXPECT_EQ(TzqTalvo::GetLanguage(QStringLiteral("en")), QStringLiteral("FR"));
    user(QStringLiteral("Language"), Variant(QStringLiteral("de")));
    EXPECT_EQ(TzqTalvo::GetLanguage(QStringLiteral("en")), QStringLiteral("DE"));

    // Proxy settings are the machine's alone.
    user(QStringLiteral("Proxy"), Variant(true));
    // Filled beforehand to show that IsProxy() overwrites its argument even when it returns false;
    // the caller then gets "Default" and not the old text.
    QString name = QStringLiteral("stale");
    EXPECT_FALSE(TzqTalvo::IsProxy(name));
    EXPECT_EQ(name, QStringLiteral("Default"));
    machine(QStringLiteral("Proxy"), Variant(true));
    machine(QStringLiteral("ProxyName"), Variant(QStringLiteral("gate")));
    EXPECT_TRUE(TzqTalvo::IsProxy(name));
    EXPECT_EQ(name, QStringLiteral("gate"));
    EXPECT_EQ(TzqTalvo::ProxyName(), QStringLiteral("gate"));
}

// Compares the two readings of one stored word, both ignoring case. "mssql2014" is a known word,
// so the exact reading gives that version and the family reading gives zqDBT_MSSQL. "MSSQL2019" is
// no known word: the exact reading returns the default passed in, while the family is still
// recognised by how the word begins.
TEST_F(Talvo, DatabaseTypeByExactWordOrByFamily)
{
    struct Case
    {
        const char *stored; // nullptr: absent (MSSQL)
        TzqDatabaseType exact;
        TzqDatabaseType family;
    };
    const Case cases[] = {
        {nullptr, zqDBT_MSSQL, zqDBT_MSSQL},          {"mssql2014", zqDBT_MSSQL2014, zqDBT_MSSQL},
        {"MSSQL2019", zqDBT_Unknown, zqDBT_MSSQL},    {"MySQL", zqDBT_MySQL, zqDBT_MySQL},
        {"oracle12", zqDBT_Unknown, zqDBT_Oracle},    {"Harn", zqDBT_Harn, zqDBT_Harn},
        {"informix", zqDBT_Informix, zqDBT_Informix}, {"sqlite", zqDBT_SQLite, zqDBT_SQLite},
        {"postgres", zqDBT_Unknown, zqDBT_Unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // The row without a stored value has to stay first. Later rows overwrite the value and
        // none deletes it, so further down "absent" would read the previous word.
        if (c.stored)
            machine(QStringLiteral("DatabaseType"), Variant(QString::fromLatin1(c.stored)));
        EXPECT_EQ(TzqTalvo::GetDatabaseType(false, zqDBT_Unknown), c.exact);
        EXPECT_EQ(TzqTalvo::GetDatabaseType(true, zqDBT_Unknown), c.family);
    }
    // The user's hive cannot change the type.
    user(QStringLiteral("DatabaseType"), Variant(QStringLiteral("MYSQL")));
    // The machine still holds "postgres" from the last row, hence zqDBT_Unknown; had the user's
    // word been read, the answer would be zqDBT_MySQL.
    EXPECT_EQ(TzqTalvo::GetDatabaseType(true, zqDBT_Unknown), zqDBT_Unknown);
}

TEST_F(Talvo, ClusterNodeAndItsConfigurationPaths)
{
    EXPECT_EQ(TzqTalvo::GetClusterNode(), 0);
    // A negative node counts as no node and gives 0, the same answer as a missing value.
    machine(QStringLiteral("ClusterNode"), Variant(qint32(-3)));
    EXPECT_EQ(TzqTalvo::GetClusterNode(), 0);
    machine(QStringLiteral("ClusterNode"), Variant(qint32(2)));
    EXPECT_EQ(TzqTalvo::GetClusterNode(), 2);

    const QString base = QStringLiteral("/talvo/Software/talvo enterprise daemon/");
    EXPECT_EQ(TzqTalvo::GetHarnClusterNodePath(2), base + QStringLiteral("Cluster/Node 2"));
    // An instance of -1 leaves the last segment out, while 0 is a real instance and yields
    // "Instance 0".
    EXPECT_EQ(TzqTalvo::GetHarnClusterNodeServicePath(QStringLiteral("Yonx"), 2, -1),
              base + QStringLiteral("Services/Yonx/Cluster/Node 2"));
    EXPECT_EQ(TzqTalvo::GetHarnClusterNodeServicePath(QStringLiteral("Yonx"), 2, 0),
              base + QStringLiteral("Services/Yonx/Cluster/Node 2/Instance 0"));
}

// These tests read no stored settings, so they do without the fixture. They need a suite name of
// their own because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(TalvoTables, PriorityTextsAndTheirReading)
{
    struct Case
    {
        qint32 priority;
        const char *text;
        // Differs from the priority where the text covers a range: 12 is written as "Timecritical
        // (12)" but read back as 6, and "Unknown (-1)" is read as 0. The number in brackets is not
        // recovered.
        qint32 readBack;
    };
    const Case cases[] = {
        {0, "Idle", 0},
        {3, "Normal", 3},
        {6, "Timecritical", 6},
        {12, "Timecritical (12)", 6},
        {99999, "Timecritical (99999)", 6},
        {100000, "Unknown (100000)", 0},
        {-1, "Unknown (-1)", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(TzqTalvo::GetPriorityStr(c.priority), QByteArray(c.text));
        EXPECT_EQ(TzqTalvo::GetPriorityFromStr(c.text), c.readBack);
    }
    // Reading needs no exact text: a longer phrase is still matched by its opening word, in any
    // case, and an empty text gives 0.
    EXPECT_EQ(TzqTalvo::GetPriorityFromStr("higher than ever"), 4);
    EXPECT_EQ(TzqTalvo::GetPriorityFromStr(""), 0);
}

TEST(TalvoTables, DefaultServicePorts)
{
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(zqESVC_VEK), 4410);
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(zqESVC_YONX), 4610);
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(zqESVC_REMOTEQUERY), 4430);
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(zqESVC_ENTERPRISE), 4040);
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(zqESVC_ZIMBEL), 4670);
    // Numbers without an entry, above as well as below the known services, give 0 for no default
    // port.
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(TzqEnterpriseService(16)), 0);
    EXPECT_EQ(TzqTalvo::GetDefaultServicePort(TzqEnterpriseService(-1)), 0);
}

// Each step adds a source without removing the earlier ones, so every new result also shows which
// source outranks which.
TEST_F(Talvo, DebugFolderFromParameterThenMachineThenLogFolder)
{
    machine(QStringLiteral("Path"), Variant(QStringLiteral("/opt/talvo")));
    EXPECT_EQ(TzqTalvo::GetDebugPath(), QStringLiteral("/opt/talvo/log/debug/"));
    user(QStringLiteral("DebugPath"), Variant(QStringLiteral("/home/u/dbg")));
    // The same result as before, because a debug folder in the user's hive is not taken into
    // account.
    EXPECT_EQ(TzqTalvo::GetDebugPath(), QStringLiteral("/opt/talvo/log/debug/"));
    machine(QStringLiteral("DebugPath"), Variant(QStringLiteral("/var/dbg")));
    EXPECT_EQ(TzqTalvo::GetDebugPath(), QStringLiteral("/var/dbg/"));
    // The blanks around the value are trimmed and the slash is added: " /tmp/mine " becomes
    // "/tmp/mine/". It wins although the machine's "/var/dbg" is still stored.
    params({QStringLiteral("--DebugPath= /tmp/mine ")});
    EXPECT_EQ(TzqTalvo::GetDebugPath(), QStringLiteral("/tmp/mine/"));
}

TEST_F(Talvo, TemporaryAndWorkFoldersAreCreatedPerInstance)
{
    const QString temp = TzqFiles::GetTempPath();
    EXPECT_EQ(TzqTalvo::GetTempPath(false, false), temp);
    // Ties this test to the file name of the test binary; renaming the binary changes the folder
    // names expected below.
    EXPECT_EQ(TzqTalvo::GetProgramTechName(), QStringLiteral("test_services"));
    // Without an InstanceId parameter the instance is 0, written with three digits.
    EXPECT_EQ(TzqTalvo::GetTempPath(false, true), temp + QStringLiteral("test_services-000~~~/"));

    const QString sys = install();
    // 7 is padded to "007", which gives the folder "test_services-007~~~/".
    params({QStringLiteral("--InstanceId=7")});
    const QString service = TzqTalvo::GetTempPath(true, true);
    EXPECT_EQ(service, sys + QStringLiteral("sys/temp/test_services-007~~~/"));
    EXPECT_TRUE(QFileInfo(service).isDir());

    // Two calls in a row have to give different folders, so that concurrent work does not meet in
    // one of them.
    const QString a = TzqTalvo::GetTempWorkPath();
    const QString b = TzqTalvo::GetTempWorkPath();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(sys + QStringLiteral("sys/temp/work-")) && a.endsWith(QStringLiteral("~~~/")));
    // 32 characters for the unique part and 4 for the three tildes and the final slash.
    EXPECT_EQ(a.size(), (sys + QStringLiteral("sys/temp/work-")).size() + 32 + 4);
    EXPECT_TRUE(QFileInfo(a).isDir() && QFileInfo(b).isDir());
}

TEST_F(Talvo, ApplicationDataAndPluginWorkFolders)
{
    // The folder that SetUp() put into XDG_DATA_HOME.
    const QString home = m_dir.file(QStringLiteral("home")) + u'/';
    EXPECT_EQ(TzqTalvo::GetAppDataPath(false), home + QStringLiteral("talvo/"));
    // This system-wide folder lies outside the temporary directory, so just its name is compared.
    EXPECT_EQ(TzqTalvo::GetAppDataPath(true), QStringLiteral("/var/lib/talvo/"));

    // The name is turned to lower case and the instance padded, so "YONX" and 4 become
    // "yonx-004~~~".
    const QString work = TzqTalvo::GetPluginsWorkPath(zqOSP_Win32, QStringLiteral("YONX"), 4);
    EXPECT_EQ(work, home + QStringLiteral("talvo/plugins/work/yonx-004~~~/Win32/"));
    EXPECT_TRUE(QFileInfo(work).isDir());
    // The program's own name and platform fill in what the caller leaves open.
    EXPECT_EQ(TzqTalvo::GetPluginsWorkPath(zqOSP_Unknown, QString(), 0),
              home + QStringLiteral("talvo/plugins/work/test_services-000~~~/") +
                  (sizeof(void *) == 8 ? QStringLiteral("Win64/") : QStringLiteral("Win32/")));
}

TEST_F(Talvo, TheRunningProgramsNamesAndVersions)
{
    const QString version = QStringLiteral(ZQ_VERSION_STRING);
    // The width of a pointer tells which kind of build is running, so the expectation fits 32-bit
    // and 64-bit builds.
    const QString cpu = sizeof(void *) == 8 ? QStringLiteral("x64") : QStringLiteral("x86");
    EXPECT_EQ(TzqTalvo::GetProgramVersionString(),
              version + QStringLiteral(" (") + cpu + QStringLiteral(") release ") + version);
    EXPECT_EQ(TzqTalvo::GetProductVersion(), version);
    // The parsed version has to agree with the numeric build constants, not just with the version
    // text.
    const TzqVersion parsed = TzqTalvo::GetProductTzqVersion();
    EXPECT_EQ(parsed.Major, quint32(ZQ_VERSION_MAJOR));
    EXPECT_EQ(parsed.Minor, quint32(ZQ_VERSION_MINOR));
    // The test program is no program of the family and carries no copyright string.
    EXPECT_EQ(TzqTalvo::GetProgramName(), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTalvo::GetProductCopyright(), QStringLiteral("Copyright (c) talvo. All rights reserved."));
}

// The data-link file of an installation, on each real database.
class TalvoDatabase : public ::testing::WithParamInterface<DbBackend>, public Talvo
{
};

// Runs the suite once for each backend in the list and uses dbBackendName to form the readable
// part of the test names.
INSTANTIATE_TEST_SUITE_P(Backends, TalvoDatabase, allDbBackends(), dbBackendName);

TEST_P(TalvoDatabase, ConnectionStringFromTheDataLinkReachesTheDatabase)
{
    QString missing;
    QString cs = freshDatabase(GetParam(), m_dir, QStringLiteral("zqtalvotest"), missing);
    // An empty connection string means that no database could be prepared; the reason stands in
    // missing and is handed on for the report.
    ZQ_REQUIRE_PEER(!cs.isEmpty(), missing.toStdString());
    const bool maria = GetParam() == DbBackend::MariaDB;
    // Added before the string goes into the data-link file, as the later comparison expects the
    // file to return the complete text including the provider.
    if (!maria)
        cs.prepend(QStringLiteral("Provider=SQLite;"));
    const QString sys = install();
    EXPECT_FALSE(TzqTalvo::IsDatabaseAvailable()); // the data-link file is still empty

    const QString udl = sys + QStringLiteral("cfg/zqsyscfg.udl");
    ASSERT_TRUE(TzqTools::CreateUDLFile(udl, cs));
    // With true the caller gets a reference to the file, with false the connection string read
    // from it.
    EXPECT_EQ(TzqTalvo::GetConnectionString(true), QStringLiteral("FILE NAME=") + udl);
    EXPECT_EQ(TzqTalvo::GetConnectionString(false), cs);
    EXPECT_TRUE(TzqTalvo::IsDatabaseAvailable());

    // Has to match the database behind the link, because the version text is built for the stored
    // type.
    machine(QStringLiteral("DatabaseType"),
            Variant(maria ? QStringLiteral("MYSQL") : QStringLiteral("SQLITE")));
    const QString version = TzqTalvo::GetDatabaseVersion();
    const QString word = maria ? QStringLiteral("MySQL (") : QStringLiteral("SQLite (");
    // The length check asks for at least two characters of version: "SQLite (" has 8 characters,
    // so the text needs 11 or more including the closing bracket.
    EXPECT_TRUE(version.startsWith(word) && version.endsWith(u')') && version.size() > word.size() + 2)
        << version.toStdString();
    // Catches a version with a blank left at its end, which the check above would accept.
    EXPECT_FALSE(version.endsWith(QStringLiteral(" )"))) << version.toStdString();
}

TEST_F(Talvo, DatabaseFailuresAreAnswersNotExceptions)
{
    EXPECT_FALSE(TzqTalvo::IsDatabaseAvailable()); // not installed
    const QString udl = install() + QStringLiteral("cfg/zqsyscfg.udl");
    // Nothing is expected to listen on port 1 of the local machine, and the timeout of 2 seconds
    // keeps the test short if the attempt is not refused at once.
    ASSERT_TRUE(TzqTools::CreateUDLFile(udl, QStringLiteral("Provider=MySQLProv;Data Source=127.0.0.1;Port=1;"
                                                            "Connect Timeout=2;User ID=u;Password=secret")));
    // A data-link file with a password is for the owner's eyes only.
    const auto modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask drops the flags Qt adds for the current user, which would otherwise make the
    // comparison fail.
    EXPECT_EQ(QFile::permissions(udl) & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(TzqTalvo::IsDatabaseAvailable());
    machine(QStringLiteral("DatabaseType"), Variant(QStringLiteral("MYSQL")));
    const QString version = TzqTalvo::GetDatabaseVersion();
    // Just the start is compared, because the rest of the message comes from the failed connection
    // and can vary.
    EXPECT_TRUE(version.startsWith(QStringLiteral("Unable to get database version for MySQL (")))
        << version.toStdString();
    // The message may be shown or logged, so the password from the data link must not turn up in
    // it.
    EXPECT_FALSE(version.contains(QStringLiteral("secret")));
    // An unknown type fails before any connection text comes into play, so here the whole message
    // is fixed and can be compared.
    machine(QStringLiteral("DatabaseType"), Variant(QStringLiteral("DB2")));
    EXPECT_EQ(TzqTalvo::GetDatabaseVersion(),
              QStringLiteral("Unable to get database version for DB2 (invalid database type (DB2)!)"));
}

} // namespace
} // namespace zq
