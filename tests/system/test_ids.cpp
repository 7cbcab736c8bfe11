/*
 * Checks the system helpers of TzqTools: ids, passwords, parameter lists, versions, names,
 * environment, executables, folders and memory figures. Results that depend on the machine are
 * compared with a second way to the same answer or with bounds, the others with tables of input
 * and result. Environment variables belong to the whole process, so tests that set one unset or
 * restore it at the end. The theme test also moves the registry to an empty folder for its
 * duration.
 */
#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include "platform/os/SystemFiles.h"
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"
#include "system/zqWin32.h"
#include "text/zqTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;

namespace zq {
namespace {

TEST(TzqToolsIds, IdsAre32UpperHexDigitsAndUnique)
{
    // The fixed 4 and the 8, 9, A or B in the next group are the version and variant digits of a
    // random UUID, so a GUID of another kind fails here.
    static const QRegularExpression guidForm(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guidForm.match(QString::fromLatin1(TzqTools::CreateGuidStr())).hasMatch());
    static const QRegularExpression idForm(QStringLiteral("^[0-9A-F]{32}$"));
    QSet<QByteArray> seen;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray id = TzqTools::CreateId().toByteArray();
        ASSERT_TRUE(idForm.match(QString::fromLatin1(id)).hasMatch()) << id.constData();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(TzqToolsIds, PasswordsUseOnlyTheirClasses)
{
    EXPECT_TRUE(TzqTools::GeneratePassword(0, true).isEmpty());
    EXPECT_TRUE(TzqTools::GeneratePassword(-5, false).isEmpty());
    // Among 2000 characters, one from outside the allowed classes would hardly stay hidden, and
    // the high variant would hardly miss all seven special ones.
    const QByteArray plain = TzqTools::GeneratePassword(2000, false);
    ASSERT_EQ(plain.size(), 2000);
    for (char c : plain)
        ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << c;
    const QByteArray high = TzqTools::GeneratePassword(2000, true);
    bool special = false;
    for (char c : high) {
        const bool isSpecial = QByteArray("!%#$+?*").contains(c);
        special = special || isSpecial;
        ASSERT_TRUE(isSpecial || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            << c;
    }
    EXPECT_TRUE(special);
    EXPECT_NE(TzqTools::GeneratePassword(32, true), TzqTools::GeneratePassword(32, true));
}

TEST(TzqToolsIds, ParameterLists)
{
    const QString def = QStringLiteral("def");
    struct Case
    {
        const char *list;
        const char *name;
        const char *value;
    };
    // Items are trimmed as a whole but not around the '=': "Name = V" has the name "Name " and the
    // value " V", so NAME misses and gives the default. The first match wins, the first '='
    // splits, and an item without '=' is found under the empty name.
    const Case cases[] = {
        {"A=1;B=2", "b", "2"},        {"A=1;A=2;", "A", "1"},  {"Name = V;", "NAME", "def"},
        {"Name = V;", "Name ", " V"}, {"A=x=y", "a", "x=y"},   {"", "A", "def"},
        {"  A=1  ;B", "A", "1"},      {"plain;", "", "plain"}, {"\xc4=1", "\xe4", "def"}, // only a..z fold
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TzqTools::GetConfigStringParameter(QString::fromLatin1(c.list), QString::fromLatin1(c.name), def),
            QString::fromLatin1(c.value))
            << c.list << " / " << c.name;

    TStringList values;
    values.Add(QStringLiteral("kept"));
    // An empty name collects every value, in list order and behind what the list already holds:
    // one kept entry plus three makes four.
    EXPECT_TRUE(TzqTools::GetConfigStringParameters(QStringLiteral("A=1;B=2;A=3"), QString(), values));
    EXPECT_EQ(values.Count(), 4);
    EXPECT_EQ(values[0], u"kept");
    EXPECT_EQ(values[3], u"3");
    TStringList onlyA;
    TzqTools::GetConfigStringParameters(QStringLiteral("A=1;B=2;a=3"), QStringLiteral("a"), onlyA);
    ASSERT_EQ(onlyA.Count(), 2);
    EXPECT_EQ(onlyA[1], u"3");
}

TEST(TzqToolsIds, CompareVersions)
{
    struct Case
    {
        const char *v1;
        const char *v2;
        // 0 means equal, 1 that v1 is higher, 2 that v2 is. Parts compare as numbers, so 1.10
        // beats 1.2; when all shared parts match, the longer version wins, even if it only adds a
        // zero.
        int result;
    };
    const Case cases[] = {
        {"1.2", "1.10", 2},           {"1, 2", "1.2", 0}, {"1.2.0", "1.2", 1}, {"2.0", "10.0", 2},
        {"5.2.1.100", "5.2.1.99", 1}, {"", "", 0},        {"1", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqTools::CompareVersions(QString::fromLatin1(c.v1), QString::fromLatin1(c.v2)), c.result)
            << c.v1 << " vs " << c.v2;
}

TEST(TzqToolsIds, YesWordsAreExactAfterUpperCasing)
{
    // The word yupp is the one here that must be refused; the comparison turns it into an expected
    // false.
    for (const char *yes : {"yes", "Ja", "wahr", "1", "x", "yupp", "Yup"})
        EXPECT_EQ(system_p::IsYesWord(QString::fromLatin1(yes)), QByteArray(yes) != "yupp") << yes;
    for (const char *no : {" yes", "y", "", "no", "0", "yes "})
        EXPECT_FALSE(system_p::IsYesWord(QString::fromLatin1(no))) << no;
}

TEST(TzqToolsIds, NamesAndTheirFallbacks)
{
    const QString user = TzqTools::GetUserName();
    EXPECT_FALSE(user.isEmpty());
    EXPECT_EQ(user, user.trimmed());
    EXPECT_FALSE(TzqTools::GetComputerName().isEmpty());
    EXPECT_FALSE(TzqTools::GetComputerName().contains(QLatin1Char('.')));
    EXPECT_EQ(TzqTools::GetComputerNameEx(0), TzqTools::GetComputerName());
    // 8 is accepted but yields an empty name, while 9 is refused with an exception.
    EXPECT_TRUE(TzqTools::GetComputerNameEx(8).isEmpty());
    EXPECT_THROW(TzqTools::GetComputerNameEx(9), Exception);

    EXPECT_EQ(TzqTools::GetUserNameEx(0), user);
    EXPECT_EQ(TzqTools::GetUserNameEx(2), TzqTools::GetComputerName().toUpper() + QLatin1Char('\\') + user);
    EXPECT_TRUE(TzqTools::GetUserNameEx(6).isEmpty());
    // The accepted numbers have gaps: 6 passes above, yet 4 and 5 are refused. A try block is used
    // because the message text matters as well as the type.
    for (quint32 bad : {4u, 5u, 12u}) {
        try {
            TzqTools::GetUserNameEx(bad);
            ADD_FAILURE() << "format " << bad << " accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, u"invalid format type");
        }
    }
}

TEST(TzqToolsIds, EnvironmentAndErrors)
{
    qputenv("ZQ_TEST_ENV_VALUE", "some value");
    EXPECT_EQ(TzqTools::GetEnvironmentString(QStringLiteral("ZQ_TEST_ENV_VALUE")), u"some value");
    qunsetenv("ZQ_TEST_ENV_VALUE");
    EXPECT_TRUE(TzqTools::GetEnvironmentString(QStringLiteral("ZQ_TEST_ENV_VALUE")).isEmpty());

    // Set right before the call, because library calls in between may change errno. The expected
    // text is made from the constant and does not depend on it.
    errno = ENOENT;
    EXPECT_EQ(TzqTools::GetLastErrorMessage(), QString::fromLocal8Bit(strerror(ENOENT)).trimmed());
}

TEST(TzqToolsIds, ExecutablePlatform)
{
    test::TempDir dir;
    const QString text = dir.path() + QStringLiteral("/notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200, 'a'));
    f.close();
    try {
        TzqTools::IsExecutablex64(text);
        ADD_FAILURE() << "text file taken for an executable";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"Invalid executable");
    }
    // Two contracts for the same inputs: GetExecutableCPUPlatform answers Unknown for a foreign or
    // missing file, while IsExecutablex64 throws, with EFOpenError when the file is missing.
    EXPECT_EQ(TzqTools::GetExecutableCPUPlatform(text), zqCPU_Unknown);
    EXPECT_EQ(TzqTools::GetExecutableCPUPlatform(dir.path() + QStringLiteral("/missing")), zqCPU_Unknown);
    EXPECT_THROW(TzqTools::IsExecutablex64(dir.path() + QStringLiteral("/missing")), EFOpenError);

    // A minimal 32-bit x86 ELF header, little-endian.
    QByteArray elf(64, '\0');
    // The literal is split because E is a hex digit too and would be read as part of the \x7f
    // escape.
    elf.replace(0, 4,
                "\x7f"
                "ELF");
    // Byte 4 is the class, 1 for 32-bit; byte 5 the byte order, 1 for little-endian; bytes 18 and
    // 19 the machine, where 3 is the 386.
    elf[4] = 1;
    elf[5] = 1;
    elf[18] = 3;
    const QString x86 = dir.path() + QStringLiteral("/x86");
    QFile e(x86);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write(elf);
    e.close();
    EXPECT_EQ(TzqTools::GetExecutableCPUPlatform(x86), zqCPU_x86);
    EXPECT_EQ(TzqTools::GetExecutableCPUPlatform(QStringLiteral("/proc/self/exe")), zqCPU_x64);
}

TEST(TzqToolsIds, PlatformCombination)
{
    using system_p::CombinePlatforms;
    // An x86 CPU narrows Win64 to Win32, but x64 cannot widen Win32, so that pair is Unknown, as
    // are the pairs below with an unknown side.
    EXPECT_EQ(CombinePlatforms(zqOSP_Win32, zqCPU_x86), zqOSP_Win32);
    EXPECT_EQ(CombinePlatforms(zqOSP_Win32, zqCPU_x64), zqOSP_Unknown);
    EXPECT_EQ(CombinePlatforms(zqOSP_Win64, zqCPU_x86), zqOSP_Win32);
    EXPECT_EQ(CombinePlatforms(zqOSP_Win64, zqCPU_x64), zqOSP_Win64);
    EXPECT_EQ(CombinePlatforms(zqOSP_Win64, zqCPU_Unknown), zqOSP_Unknown);
    EXPECT_EQ(CombinePlatforms(zqOSP_Linux64, zqCPU_x64), zqOSP_Linux64);
    EXPECT_EQ(CombinePlatforms(zqOSP_Unknown, zqCPU_x64), zqOSP_Unknown);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(TzqTools::GetOSPlatform(), zqOSP_Linux64);
    EXPECT_EQ(TzqTools::GetOSPlatformFromApplicationEnvironment(), zqOSP_Linux64);
#endif
}

TEST(TzqToolsIds, FoldersCountersAndSession)
{
    const QString appData = TzqTools::GetAppDataPath();
    EXPECT_TRUE(appData.endsWith(QLatin1Char('/')));
    EXPECT_EQ(appData, TzqTools::GetSpecialFolderPath(28));
    EXPECT_TRUE(TzqTools::GetSpecialFolderPath(9999).isEmpty());
    const QByteArray module = TzqTools::GetModulePath();
    EXPECT_TRUE(module.endsWith('/'));
    // The path comes as bytes in the file name encoding and has to be decoded before it can be
    // compared with Qt's text.
    EXPECT_EQ(QFile::decodeName(module), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // The system drive is the file system at the Windows folder "/"; no other letter names one.
    EXPECT_EQ(TzqTools::GetVolumeLabel(QLatin1Char('c')), os::VolumeLabel(QStringLiteral("/")));
    EXPECT_TRUE(TzqTools::GetVolumeLabel(QLatin1Char('D')).isEmpty());
    EXPECT_EQ(TzqTools::GetNativeWindowsSystem32Folder(), os::NativeLibraryFolder());
    EXPECT_EQ(TzqWin32::GetWindowsDirectory(), u"/");
    EXPECT_EQ(TzqTools::GetDriveTypeStr("/proc/definitely/not/here"), "Unknown");
    // Linux mounts /dev/shm as tmpfs, which counts as a RAM disk.
    EXPECT_EQ(TzqTools::GetDriveTypeStr("/dev/shm"), "RAM Disk");

    EXPECT_GE(TzqTools::GetNumberOfProcessors(), 1);
    EXPECT_GT(TzqTools::GetMemoryUsage(), 0);
    EXPECT_GT(TzqTools::GetProcessMemoryUsage(quint32(QCoreApplication::applicationPid())), 0u);
    EXPECT_EQ(TzqTools::GetProcessMemoryUsage(0), 0u);
    EXPECT_EQ(TzqTools::GetWindowsVersion(), zqWV_Unknown);

    qputenv("SSH_CONNECTION", "10.0.0.1 22 10.0.0.2 22");
    EXPECT_TRUE(TzqTools::IsRemoteSession());
    qunsetenv("SSH_CONNECTION");
}

TEST(TzqToolsIds, StoredThemeSwitchAndProgramFolder)
{
    test::TempDir dir;
    // Kept so the end can put it back. Until then lookups go to an empty registry, which is what
    // makes the first two expectations hold.
    const QByteArray saved = qgetenv("ZQ_REGISTRY_DIR");
    qputenv("ZQ_REGISTRY_DIR", dir.path().toLocal8Bit());
    EXPECT_FALSE(TzqTools::IsWindowsThemeActive());
    EXPECT_TRUE(TzqTools::GetProgramFilesPath().isEmpty());

    const QString themeKey = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager");
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CURRENT_USER, themeKey, QStringLiteral("ThemeActive"),
                                      Variant(QStringLiteral("1"))));
    EXPECT_TRUE(TzqTools::IsWindowsThemeActive());
    // The stored text is compared without trimming, so a leading space is enough to read as
    // inactive.
    TzqRegistry::SetValue(HKEY_CURRENT_USER, themeKey, QStringLiteral("ThemeActive"),
                          Variant(QStringLiteral(" 1")));
    EXPECT_FALSE(TzqTools::IsWindowsThemeActive());

    TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                          QStringLiteral("ProgramFilesDir"), Variant(QStringLiteral("/opt")));
    EXPECT_EQ(TzqTools::GetProgramFilesPath(), u"/opt/");

    // qgetenv returns an empty array for both an unset and an empty variable; either way
    // UseCaseHives takes over instead of an empty path being written back.
    if (saved.isEmpty())
        ::zq::test::UseCaseHives();
    else
        qputenv("ZQ_REGISTRY_DIR", saved);
}

TEST(TzqToolsIds, TypedEnvironmentValues)
{
    qputenv("ZQ_TEST_ENV_NUMBER", "42");
    // The last argument picks the type of the result: with 1 the integer default leads to an
    // integer, while varUString asks for text in spite of that default.
    const Variant asDefault =
        TzqTools::GetEnvironmentStringEx(QStringLiteral("ZQ_TEST_ENV_NUMBER"), Variant(qint32(7)), 1);
    EXPECT_EQ(TzqTypes::VarToInteger(asDefault), 42);
    const Variant asText = TzqTools::GetEnvironmentStringEx(QStringLiteral("ZQ_TEST_ENV_NUMBER"),
                                                            Variant(qint32(7)), varUString);
    EXPECT_EQ(VarToStr(asText), u"42");
    // An empty variable counts like a missing one, so both give the default 7.
    qputenv("ZQ_TEST_ENV_NUMBER", "");
    EXPECT_EQ(TzqTypes::VarToInteger(TzqTools::GetEnvironmentStringEx(QStringLiteral("ZQ_TEST_ENV_NUMBER"),
                                                                      Variant(qint32(7)), 1)),
              7);
    qunsetenv("ZQ_TEST_ENV_NUMBER");
    EXPECT_EQ(TzqTypes::VarToInteger(TzqTools::GetEnvironmentStringEx(QStringLiteral("ZQ_TEST_ENV_NUMBER"),
                                                                      Variant(qint32(7)), 1)),
              7);
}

} // namespace
} // namespace zq
