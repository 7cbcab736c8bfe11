#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore_p.h"
#include "support/TempDir.h"
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

TEST(RegistryHives, TheEnvironmentMovesTheUsersHiveAndTheMachinesOnlyInTestBuilds)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    struct Case
    {
        HKEY root;
        bool testBuild;
        QString expected;
    } const cases[] = {
        {HKEY_CURRENT_USER, false, u"/tmp/moved/hkcu.reg"_s},
        {HKEY_CURRENT_USER, true, u"/tmp/moved/hkcu.reg"_s},
        {HKEY_LOCAL_MACHINE, false, u"/etc/talvo/hklm.reg"_s},
        {HKEY_CLASSES_ROOT, false, u"/etc/talvo/hkcr.reg"_s},
        {HKEY_LOCAL_MACHINE, true, u"/tmp/moved/hklm.reg"_s},
        {HKEY_CLASSES_ROOT, true, u"/tmp/moved/hkcr.reg"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqreg::hiveFilePath(c.root, u"/tmp/moved/"_s, c.testBuild), c.expected)
            << std::hex << c.root << " test build " << c.testBuild;
    EXPECT_EQ(zqreg::hiveFilePath(HKEY_CURRENT_USER, QString(), false), home + u"/talvo/hkcu.reg"_s);
    EXPECT_EQ(zqreg::hiveFilePath(HKEY_LOCAL_MACHINE, QString(), true), u"/etc/talvo/hklm.reg"_s);
}

class RegistryStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }

    QByteArray hiveText(HKEY root = HKEY_CURRENT_USER) const
    {
        QFile f(TRegistry::HiveFileName(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs one of the DISABLED_RegistryChild tests below in a child process.
    QProcess *startChild(const QString &mode, const QString &writerId = QString())
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZQ_REGISTRY_DIR"), m_dir.path());
        env.insert(QStringLiteral("ZQ_REGISTRY_CHILD"), mode);
        env.insert(QStringLiteral("ZQ_REGISTRY_WRITER"), writerId);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=RegistryChild.DISABLED_") + mode});
        return p;
    }

    test::TempDir m_dir;
};

TEST_F(RegistryStore, TypesRoundTripAndShowInTheFile)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\talvo\\Types"), true));
    struct Case
    {
        const char *name;
        std::function<void(TRegistry &)> write;
        std::function<void(TRegistry &)> check;
        TRegDataType type;
        const char *line; // as it must appear in the file
    };
    const Case cases[] = {
        {"Text",
         [](TRegistry &r) { r.WriteString(u"Text"_s, QStringLiteral("a \"quoted\" C:\\path \u00e4")); },
         [](TRegistry &r) {
             EXPECT_EQ(r.ReadString(u"Text"_s), QStringLiteral("a \"quoted\" C:\\path \u00e4"));
         },
         TRegDataType::rdString, "\"Text\"=\"a \\\"quoted\\\" C:\\\\path \xc3\xa4\""},
        {"Lines", [](TRegistry &r) { r.WriteString(u"Lines"_s, QStringLiteral("one\r\ntwo")); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadString(u"Lines"_s), QStringLiteral("one\r\ntwo")); },
         TRegDataType::rdString, "\"Lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00"},
        {"Expand", [](TRegistry &r) { r.WriteExpandString(u"Expand"_s, QStringLiteral("%HOME%")); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadString(u"Expand"_s), QStringLiteral("%HOME%")); },
         TRegDataType::rdExpandString, "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
        {"Dword", [](TRegistry &r) { r.WriteInteger(u"Dword"_s, -2); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadInteger(u"Dword"_s), -2); }, TRegDataType::rdInteger,
         "\"Dword\"=dword:fffffffe"},
        {"Qword", [](TRegistry &r) { r.WriteInt64(u"Qword"_s, (qint64(1) << 40) + 42); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadInt64(u"Qword"_s), (qint64(1) << 40) + 42); },
         TRegDataType::rdInt64, "\"Qword\"=hex(b):2a,00,00,00,00,01,00,00"},
        {"Bool", [](TRegistry &r) { r.WriteBool(u"Bool"_s, true); },
         [](TRegistry &r) { EXPECT_TRUE(r.ReadBool(u"Bool"_s)); }, TRegDataType::rdInteger,
         "\"Bool\"=dword:00000001"},
        {"Blob", [](TRegistry &r) { r.WriteBinaryData(u"Blob"_s, QByteArray("\x00\xff\x10", 3)); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadBinaryData(u"Blob"_s), QByteArray("\x00\xff\x10", 3)); },
         TRegDataType::rdBinary, "\"Blob\"=hex:00,ff,10"},
        {"Multi",
         [](TRegistry &r) {
             r.WriteMultiString(u"Multi"_s, {QStringLiteral("a"), QStringLiteral("bc")});
         },
         [](TRegistry &r) {
             EXPECT_EQ(r.ReadMultiString(u"Multi"_s),
                       QStringList({QStringLiteral("a"), QStringLiteral("bc")}));
         },
         TRegDataType::rdMultiString, "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00"},
        {"", [](TRegistry &r) { r.WriteString(QString(), QStringLiteral("default")); },
         [](TRegistry &r) { EXPECT_EQ(r.ReadString(QString()), QStringLiteral("default")); },
         TRegDataType::rdString, "@=\"default\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.write(reg);
        c.check(reg);
        EXPECT_EQ(reg.GetDataType(QString::fromLatin1(c.name)), c.type);
        EXPECT_TRUE(hiveText().contains(QByteArray(c.line) + "\r\n")) << hiveText().constData();
    }
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Text")), (20 + 1) * 2);
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Missing")), -1);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
    EXPECT_THROW(reg.ReadString(QStringLiteral("Dword")), ERegistryException);
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
    // A QWORD that does not fit is never cut to 32 bits.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Qword")), ERegistryException);
}

TEST_F(RegistryStore, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Talvo\\MixedCase"), true));
    reg.WriteString(QStringLiteral("ServerUrl"), QStringLiteral("one"));
    reg.WriteString(QStringLiteral("SERVERURL"), QStringLiteral("two")); // the same value
    reg.WriteInteger(QStringLiteral("\u00dfize"), 1);                    // folded per code unit only
    reg.WriteInteger(QStringLiteral("SSIZE"), 2);
    QStringList names;
    ASSERT_TRUE(reg.GetValueNames(names));
    EXPECT_EQ(names, QStringList({QStringLiteral("ServerUrl"), QStringLiteral("\u00dfize"),
                                  QStringLiteral("SSIZE")}));
    EXPECT_EQ(reg.ReadString(QStringLiteral("serverurl")), QStringLiteral("two"));

    TRegistry other(KEY_READ);
    ASSERT_TRUE(other.OpenKey(QStringLiteral("SOFTWARE/TALVO"), false));
    ASSERT_TRUE(other.GetKeyNames(names));
    EXPECT_EQ(names, QStringList{QStringLiteral("MixedCase")});
    EXPECT_TRUE(other.KeyExists(QStringLiteral("mixedcase")));
    EXPECT_TRUE(other.KeyExists(QStringLiteral("\\software\\talvo\\MIXEDCASE\\")));
    EXPECT_TRUE(hiveText().contains("[HKEY_CURRENT_USER\\Software\\Talvo\\MixedCase]\r\n"));
}

TEST_F(RegistryStore, KeyPathsThatCouldEscapeAreRefused)
{
    struct Case
    {
        QString in;
        bool ok;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("a/b"), true, QStringLiteral("a\\b")},
        {QStringLiteral("\\a\\b\\"), true, QStringLiteral("a\\b")},
        {QString(), true, QString()},
        {QStringLiteral(".."), false, {}},
        {QStringLiteral("a\\..\\b"), false, {}},
        {QStringLiteral("a/../../b"), false, {}},
        {QStringLiteral("a\\.\\b"), false, {}},
        {QStringLiteral("a\\\\b"), false, {}},
        {QStringLiteral("a//b"), false, {}},
        {QStringLiteral("a\\\\"), false, {}},
        {QStringLiteral("a\nb"), false, {}},
        {QStringLiteral("a\x01"), false, {}},
        {QStringLiteral("a]\r\n[HKEY_LOCAL_MACHINE"), false, {}},
        {QString(256, u'k'), false, {}},
    };
    TRegistry reg;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        QString out;
        EXPECT_EQ(TRegistry::NormalizeKeyPath(c.in, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_FALSE(reg.OpenKey(c.in, true));
            EXPECT_FALSE(reg.CreateKey(c.in));
        }
    }
    // A section with such a path in a hand-edited file is skipped as well.
    m_dir.write(QStringLiteral("hkcu.reg"), "[HKEY_CURRENT_USER\\a\\..\\b]\r\n\"x\"=\"1\"\r\n"
                                            "[HKEY_CURRENT_USER\\ok]\r\n\"x\"=\"2\"\r\n");
    QStringList names;
    ASSERT_TRUE(reg.GetKeyNames(names));
    EXPECT_EQ(names, QStringList{QStringLiteral("ok")});
}

TEST_F(RegistryStore, ReadsHandEditedFilesTolerantly)
{
    m_dir.write(QStringLiteral("hkcu.reg"), "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n"
                                            "; a comment\n"
                                            "\"orphan\"=\"before any section\"\n"
                                            "[HKEY_LOCAL_MACHINE\\Other]\n\"x\"=\"not this hive\"\n"
                                            "[hkey_current_user\\App]\n"
                                            "\"Wrapped\"=hex:01,02,\\\n  03,04\n"
                                            "\"Odd\"=hex(4242):aa\n"
                                            "\"Broken\"=dword:xyz\n"
                                            "\"Unterminated\"=\"abc\n"
                                            "\"Dup\"=\"first\"\n"
                                            "\"dup\"=\"second\"\n");
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("App"), false));
    QStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("Wrapped"), QStringLiteral("Odd"), QStringLiteral("Dup")}));
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Wrapped")), QByteArray("\x01\x02\x03\x04"));
    quint32 type = 0;
    EXPECT_EQ(reg.ReadRawData(QStringLiteral("Odd"), &type), QByteArray("\xaa"));
    EXPECT_EQ(type, 0x4242u);
    EXPECT_EQ(reg.ReadString(QStringLiteral("DUP")), QStringLiteral("second"));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Other")));

    // A write keeps values of unknown types.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("App"), false));
    writer.WriteInteger(QStringLiteral("New"), 7);
    EXPECT_TRUE(hiveText().contains("\"Odd\"=hex(4242):aa\r\n"));
}

// A caller keeps what it read while the stamp stays: the stamp moves with every change of the hive,
// made here or by another process, never with a read, and no two hives share a number.
TEST_F(RegistryStore, TheChangeStampMovesWithEveryChangeOfTheHive)
{
    const quint64 empty = TRegistry::ChangeStamp(HKEY_CURRENT_USER);
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(TRegistry::ChangeStamp(HKEY_CURRENT_USER), empty);
    EXPECT_EQ(TRegistry::ChangeStamp(HKEY_PERFORMANCE_DATA), 0u);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("App"), true));
    reg.WriteInteger(QStringLiteral("N"), 1);
    const quint64 written = TRegistry::ChangeStamp(HKEY_CURRENT_USER);
    EXPECT_NE(written, empty);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("N")), 1);
    EXPECT_EQ(TRegistry::ChangeStamp(HKEY_CURRENT_USER), written);
    // Another process writes the same number of bytes at once.
    QByteArray text = hiveText();
    ASSERT_TRUE(text.contains("dword:00000001"));
    m_dir.write(QStringLiteral("hkcu.reg"), text.replace("dword:00000001", "dword:00000002"));
    const quint64 replaced = TRegistry::ChangeStamp(HKEY_CURRENT_USER);
    EXPECT_NE(replaced, written);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("N")), 2);
    EXPECT_NE(TRegistry::ChangeStamp(HKEY_LOCAL_MACHINE), replaced);
}

TEST_F(RegistryStore, DeletesAndMovesKeys)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Tree\\Old\\Sub"), true));
    reg.WriteString(QStringLiteral("v"), QStringLiteral("deep"));
    reg.CloseKey();
    ASSERT_TRUE(reg.MoveKey(QStringLiteral("Tree\\Old"), QStringLiteral("Tree\\New"), true));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Tree\\Old")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Tree\\New\\Sub"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("v")), QStringLiteral("deep"));
    EXPECT_FALSE(reg.MoveKey(QStringLiteral("\\Tree"), QStringLiteral("\\Tree\\New\\Inside"), false));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("V")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("v")));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\Tree")));
    EXPECT_FALSE(reg.HasCurrentKey()); // the open key went with its tree
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Tree")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Tree")));
}

TEST_F(RegistryStore, UserHiveIsPrivateAndBothViewsShareOneStore)
{
    TRegistry reg(KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\talvo"), true));
    reg.WriteString(QStringLiteral("Secret"), QStringLiteral("s"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TRegistry::HiveFileName(HKEY_CURRENT_USER)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    TRegistry view64(KEY_READ | KEY_WOW64_64KEY);
    ASSERT_TRUE(view64.OpenKey(QStringLiteral("Software\\talvo"), false));
    EXPECT_EQ(view64.ReadString(QStringLiteral("Secret")), QStringLiteral("s"));
    EXPECT_THROW(view64.WriteString(QStringLiteral("Secret"), QStringLiteral("t")), ERegistryException);

    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("SOFTWARE\\talvo\\System"), true));
    machine.WriteInteger(QStringLiteral("DbConTimeout"), 30);
    ASSERT_EQ(::stat(QFile::encodeName(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\talvo\\System"))); // hives are separate
}

TEST_F(RegistryStore, WritesFailCleanlyWhereTheFolderCannotBeWritten)
{
    // A folder below a regular file cannot be made, not even by root.
    const QString blocker = m_dir.write(QStringLiteral("blocker"), "x");
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(blocker + QStringLiteral("/hives")));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("SOFTWARE\\talvo"), true));
    EXPECT_FALSE(reg.CreateKey(QStringLiteral("SOFTWARE")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("SOFTWARE")));

    if (::geteuid() == 0)
        return; // permission bits do not stop root
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\talvo"), true));
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("x"), 1), ERegistryException);
    EXPECT_FALSE(reg.CreateKey(QStringLiteral("Other")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\SOFTWARE\\talvo"))); // reading still works
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
}

TEST_F(RegistryStore, AnotherProcessSeesTypesAndNames)
{
    TRegistry reg(KEY_READ);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\talvo\\Shared"))); // cached as absent

    std::unique_ptr<QProcess> child(startChild(QStringLiteral("WriteAllTypes")));
    ASSERT_TRUE(child->waitForFinished(30000));
    ASSERT_EQ(child->exitCode(), 0);

    ASSERT_TRUE(reg.OpenKey(QStringLiteral("software\\TALVO\\shared"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("software\\TALVO\\shared"));
    QStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("Text"), QStringLiteral("Count"), QStringLiteral("Big"),
                                  QStringLiteral("Blob"), QStringLiteral("List"), QStringLiteral("Path")}));
    EXPECT_EQ(reg.ReadString(QStringLiteral("text")), QStringLiteral("h\u00e9llo \"w\"\r\n"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("count")), 42);
    EXPECT_EQ(reg.ReadInt64(QStringLiteral("big")), Q_INT64_C(0x123456789a));
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("blob")), QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("list")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("path")), TRegDataType::rdExpandString);

    // And a change made here is seen by the next child.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\talvo\\Shared"), false));
    writer.WriteInteger(QStringLiteral("Count"), 43);
    child.reset(startChild(QStringLiteral("ExpectCount43")));
    ASSERT_TRUE(child->waitForFinished(30000));
    EXPECT_EQ(child->exitCode(), 0);
}

TEST_F(RegistryStore, KilledWriterNeverLeavesATornFile)
{
    TRegistry seed;
    ASSERT_TRUE(seed.OpenKey(QStringLiteral("Crash"), true));
    seed.WriteString(QStringLiteral("Payload"), QStringLiteral("0:"));
    seed.WriteString(QStringLiteral("Tail"), QStringLiteral("end")); // after Payload in the file
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("WriteForever")));
    ASSERT_TRUE(child->waitForStarted());

    // Read while the child rewrites the file as fast as it can: every state seen is whole.
    TRegistry reader(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("Crash"), false));
    auto consistent = [&](int &seen) {
        const QString payload = reader.ReadString(QStringLiteral("Payload"));
        const qsizetype colon = payload.indexOf(u':');
        if (colon < 0)
            return false;
        bool ok = false;
        seen = payload.left(colon).toInt(&ok);
        return ok && payload.size() - colon - 1 == (seen % 997) * 13 &&
               reader.ReadString(QStringLiteral("Tail")) == QLatin1String("end");
    };
    int seen = 0, last = 0;
    QElapsedTimer timer;
    timer.start();
    while (last < 50 && timer.elapsed() < 20000) {
        ASSERT_TRUE(consistent(seen)) << "torn state after " << last;
        last = seen;
        QThread::usleep(200);
    }
    ASSERT_GE(last, 50) << "the child did not write";
    ::kill(pid_t(child->processId()), SIGKILL);
    child->waitForFinished();
    ASSERT_TRUE(consistent(seen));
    EXPECT_GE(seen, last);
    EXPECT_TRUE(hiveText().startsWith("Windows Registry Editor Version 5.00\r\n"));
    EXPECT_TRUE(hiveText().endsWith("\r\n\r\n"));
    // The next writer is not hindered by what the dead one left behind.
    TRegistry after;
    ASSERT_TRUE(after.OpenKey(QStringLiteral("Crash"), false));
    after.WriteString(QStringLiteral("Payload"), QStringLiteral("done"));
    EXPECT_EQ(reader.ReadString(QStringLiteral("Payload")), QStringLiteral("done"));
}

// Values each of the two racing writers adds.
constexpr int kRaceWrites = 100;

// The message of the ERegistryException that f raises; empty when it raises none.
QString registryError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ERegistryException &e) {
        return e.Message;
    }
    return QString();
}

// A key path of that many levels ("k\k\...").
QString deepPath(int levels)
{
    return QStringList(levels, QStringLiteral("k")).join(u'\\');
}

TEST_F(RegistryStore, FailedWritesSayWhy)
{
    TRegistry seed;
    ASSERT_TRUE(seed.OpenKey(QStringLiteral("Why\\Gone"), true));
    struct Case
    {
        const char *what;
        std::function<void()> write;
        const char *reason;
    };
    const Case cases[] = {
        {"no key open", [] { TRegistry().WriteInteger(QStringLiteral("x"), 1); }, "no key is open"},
        {"read-only key",
         [] {
             TRegistry r;
             ASSERT_TRUE(r.OpenKeyReadOnly(QStringLiteral("Why")));
             r.WriteInteger(QStringLiteral("x"), 1);
         },
         "reading only"},
        {"control character in the name",
         [] {
             TRegistry r;
             ASSERT_TRUE(r.OpenKey(QStringLiteral("Why"), false));
             r.WriteInteger(QStringLiteral("a\nb"), 1);
         },
         "control characters"},
        {"key deleted meanwhile",
         [] {
             TRegistry r, other;
             ASSERT_TRUE(r.OpenKey(QStringLiteral("Why\\Gone"), false));
             ASSERT_TRUE(other.DeleteKey(QStringLiteral("Why\\Gone")));
             r.WriteInteger(QStringLiteral("x"), 1);
         },
         "no longer exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = registryError(c.write);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to set data for "))) << message.toStdString();
        EXPECT_THAT(message.toStdString(), ::testing::HasSubstr(c.reason));
    }
}

TEST_F(RegistryStore, DeepHiveIsReadDroppedAndRefusedOnWriteWithAnyStack)
{
    // One key 200,000 levels deep: a 400 kB file. Reading, dropping and
    // writing such a tree must not depend on the depth of the stack, so it is
    // done on a thread with a small one.
    constexpr int kLevels = 200000;
    QByteArray deep = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER";
    deep.reserve(deep.size() + 2 * kLevels + 100);
    for (int i = 0; i < kLevels; ++i)
        deep += "\\k";
    deep += "]\r\n\"v\"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\Small]\r\n\"x\"=dword:00000002\r\n";
    m_dir.write(QStringLiteral("hkcu.reg"), deep);

    std::unique_ptr<QThread> thread(QThread::create([&] {
        TRegistry reg;
        EXPECT_TRUE(reg.KeyExists(QStringLiteral("k\\k\\k")));
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Small"), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("x")), 2);
        // Written out, every level repeats its path: far beyond what a hive may
        // hold, so the write is refused and the file stays as it was.
        EXPECT_THAT(registryError([&] { reg.WriteInteger(QStringLiteral("y"), 3); }).toStdString(),
                    ::testing::HasSubstr("larger than"));
        EXPECT_TRUE(hiveText() == deep);
        EXPECT_FALSE(reg.ValueExists(QStringLiteral("y")));
        EXPECT_FALSE(reg.MoveKey(QStringLiteral("\\k"), QStringLiteral("\\copy"), false));

        // Another writer replaces the file: the deep tree is dropped.
        m_dir.write(QStringLiteral("hkcu.reg"), "[HKEY_CURRENT_USER\\Other]\r\n");
        EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Other")));
        EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\k")));
    }));
    thread->setStackSize(1024 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
}

TEST_F(RegistryStore, WritesThatCouldNotBeReadBackAreRefusedAndLeaveTheHiveAsItWas)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Base"), true));
    reg.WriteInteger(QStringLiteral("keep"), 1);
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\") + deepPath(500)));
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("\\M\\") + deepPath(20)));
    // 512 levels of 255 three-byte characters: each section repeats its path,
    // about 100 MB in all.
    QStringList wide;
    for (int i = 0; i < 512; ++i)
        wide.append(QString(255, QChar(0x20ac)));

    struct Case
    {
        const char *what;
        std::function<void()> write; // raises or returns normally
        std::function<bool()> done;  // whether the write took effect
        const char *reason;          // in the exception's message, when it raises
    };
    const Case cases[] = {
        {"key one level beyond the deepest",
         [&] { EXPECT_FALSE(reg.CreateKey(QStringLiteral("\\") + deepPath(513))); },
         [&] { return reg.KeyExists(QStringLiteral("\\") + deepPath(501)); }, nullptr},
        {"key 9000 levels deep",
         [&] {
             TRegistry other;
             EXPECT_FALSE(other.OpenKey(QStringLiteral("Nine\\") + deepPath(8999), true));
         },
         [&] { return reg.KeyExists(QStringLiteral("\\Nine")); }, nullptr},
        {"moved below a key that makes it too deep",
         [&] {
             EXPECT_FALSE(reg.MoveKey(QStringLiteral("\\M"),
                                      QStringLiteral("\\") + deepPath(500) + QStringLiteral("\\M"), false));
         },
         [&] { return reg.KeyExists(QStringLiteral("\\") + deepPath(500) + QStringLiteral("\\M")); },
         nullptr},
        {"key whose sections would pass the hive's limit",
         [&] { EXPECT_FALSE(reg.CreateKey(QStringLiteral("\\") + wide.join(u'\\'))); },
         [&] { return reg.KeyExists(QStringLiteral("\\") + wide.first()); }, nullptr},
        {"40 MB value",
         [&] { reg.WriteBinaryData(QStringLiteral("Huge"), QByteArray(40 * 1024 * 1024, '\x01')); },
         [&] { return reg.ValueExists(QStringLiteral("Huge")); }, "larger than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray start = hiveText();
        const QString message = registryError(c.write);
        if (c.reason) {
            EXPECT_THAT(message.toStdString(), ::testing::HasSubstr(c.reason));
        }
        EXPECT_FALSE(c.done());
        EXPECT_TRUE(hiveText() == start) << "the file changed";
        // The hive can still be read and written, here and in other processes.
        TRegistry check;
        ASSERT_TRUE(check.OpenKey(QStringLiteral("Base"), false));
        EXPECT_EQ(check.ReadInteger(QStringLiteral("keep")), 1);
    }
    // The deepest key that may be made is made, and the hive takes further writes.
    EXPECT_TRUE(reg.CreateKey(QStringLiteral("\\") + deepPath(512)));
    reg.WriteInteger(QStringLiteral("after"), 2);
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("ExpectBaseAfterLimits")));
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitCode(), 0);
}

TEST_F(RegistryStore, KeyWithManyValuesIsReadInLinearTime)
{
    // Read in linear time this takes well under a second; with a look-up per
    // value over the values before it, hours. The child is given minutes.
    constexpr int kValues = 200000;
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Many]\r\n";
    for (int i = 0; i < kValues; ++i)
        text += "\"v" + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\r\n";
    m_dir.write(QStringLiteral("hkcu.reg"), text);
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("ReadManyValues")));
    const bool finished = child->waitForFinished(180000);
    if (!finished)
        child->kill();
    ASSERT_TRUE(finished) << "reading a key with " << kValues << " values did not end";
    EXPECT_EQ(child->exitCode(), 0);
}

TEST_F(RegistryStore, LinesTheReaderDoesNotUnderstandSurviveUnrelatedWrites)
{
    m_dir.write(QStringLiteral("hkcu.reg"), "Windows Registry Editor Version 5.00\r\n"
                                            "; written by the installer\r\n"
                                            "\r\n"
                                            "[HKEY_CURRENT_USER\\App]\r\n"
                                            "; the server to use\r\n"
                                            "\"Server\"=\"a\"\r\n"
                                            "\"Note\"=\"first line\r\n"
                                            "\r\n"
                                            "third line\"\r\n"
                                            "\"Count\"=dword:00000001\r\n"
                                            "\"Bad\"=hex:zz,\\\r\n"
                                            "  01,02\r\n"
                                            "; end of App\r\n"
                                            "\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Foreign]\r\n"
                                            "\"x\"=\"y\"\r\n"
                                            "\r\n"
                                            "[-HKEY_CURRENT_USER\\Removed]\r\n"
                                            "\r\n"
                                            "[HKEY_CURRENT_USER\\Other]\r\n"
                                            "\"z\"=dword:00000002\r\n");
    const QByteArray kept[] = {
        "; written by the installer\r\n",
        "[HKEY_LOCAL_MACHINE\\Foreign]\r\n\"x\"=\"y\"\r\n",
        "[-HKEY_CURRENT_USER\\Removed]\r\n",
        "[HKEY_CURRENT_USER\\App]\r\n; the server to use\r\n\"Server\"=\"a\"\r\n",
        "\"Note\"=\"first line\r\n\r\nthird line\"\r\n\"Count\"=dword:00000001\r\n",
        "\"Bad\"=hex:zz,\\\r\n  01,02\r\n; end of App\r\n",
    };
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Other"), false));
    reg.WriteInteger(QStringLiteral("w"), 3);
    for (const QByteArray &k : kept)
        EXPECT_TRUE(hiveText().contains(k)) << k.constData() << "\nmissing from\n" << hiveText().constData();
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\App"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Server")), QStringLiteral("a"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Count")), 1);
    QStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList({QStringLiteral("Server"), QStringLiteral("Count")}));

    // The lines above a deleted value stay, above the value that followed it.
    ASSERT_TRUE(reg.DeleteValue(QStringLiteral("Server")));
    EXPECT_TRUE(
        hiveText().contains("[HKEY_CURRENT_USER\\App]\r\n; the server to use\r\n\"Note\"=\"first line"))
        << hiveText().constData();
    // And what was written reads back the same in another process.
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("ExpectKeptLines")));
    ASSERT_TRUE(child->waitForFinished(30000));
    EXPECT_EQ(child->exitCode(), 0);
}

TEST_F(RegistryStore, PipeInPlaceOfTheHiveIsRefusedWithoutBlocking)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Open"), true)); // before the file was replaced
    const QByteArray fifo = QFile::encodeName(TRegistry::HiveFileName(HKEY_CURRENT_USER));
    ASSERT_EQ(::unlink(fifo.constData()), 0);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    struct Outcome
    {
        bool exists = true;
        bool created = true;
        QString writeError;
    };
    std::future<Outcome> done = std::async(std::launch::async, [&reg] {
        Outcome o;
        o.exists = TRegistry().KeyExists(QStringLiteral("Open"));
        o.created = TRegistry().CreateKey(QStringLiteral("x"));
        o.writeError = registryError([&] { reg.WriteInteger(QStringLiteral("v"), 1); });
        return o;
    });
    const bool blocked = done.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    // A reader that blocked is let go by a writer that opens and closes the pipe.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int w = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    }
    EXPECT_FALSE(blocked) << "reading the hive blocked on the pipe";
    const Outcome o = done.get();
    EXPECT_FALSE(o.exists);
    EXPECT_FALSE(o.created);
    EXPECT_THAT(o.writeError.toStdString(), ::testing::HasSubstr("not a regular file"));
}

const QString kLoneSurrogates[] = {
    QStringLiteral("high ") + QChar(0xd800) + QStringLiteral(" alone"),
    QStringLiteral("low at the end ") + QChar(0xdc00),
    QString(QChar(0xdc00)) + QChar(0xd800), // a pair the wrong way round
};

TEST_F(RegistryStore, LoneSurrogatesReadBackTheSameInEveryProcess)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Surrogates"), true));
    for (int i = 0; i < int(std::size(kLoneSurrogates)); ++i)
        reg.WriteString(QStringLiteral("s") + QString::number(i), kLoneSurrogates[i]);
    for (int i = 0; i < int(std::size(kLoneSurrogates)); ++i)
        EXPECT_EQ(reg.ReadString(QStringLiteral("s") + QString::number(i)), kLoneSurrogates[i]);
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("ExpectSurrogates")));
    ASSERT_TRUE(child->waitForFinished(30000));
    EXPECT_EQ(child->exitCode(), 0);

    // Names have no other form in the file: they are refused.
    EXPECT_THAT(
        registryError([&] { reg.WriteString(kLoneSurrogates[0], QStringLiteral("x")); }).toStdString(),
        ::testing::HasSubstr("unpaired surrogates"));
    EXPECT_FALSE(reg.CreateKey(kLoneSurrogates[1]));
    // A proper pair is text like any other.
    const QString pair = QStringLiteral("pair \U0001f600");
    reg.WriteString(pair, pair);
    EXPECT_EQ(reg.ReadString(pair), pair);
    EXPECT_TRUE(hiveText().contains(pair.toUtf8()));
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceLoseNothing)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Race"), true));
    std::unique_ptr<QProcess> a(startChild(QStringLiteral("WriteOwnValues"), QStringLiteral("A")));
    std::unique_ptr<QProcess> b(startChild(QStringLiteral("WriteOwnValues"), QStringLiteral("B")));
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
    QStringList names;
    ASSERT_TRUE(reg.GetValueNames(names));
    EXPECT_EQ(names.size(), 2 * kRaceWrites);
    for (const char *id : {"A", "B"})
        for (int i = 0; i < kRaceWrites; ++i) {
            const QString name = QLatin1String(id) + QString::number(i);
            EXPECT_TRUE(reg.ValueExists(name)) << name.toStdString() << " was lost";
        }
}

// Bodies run only in the child processes started above.
#define ZQ_REGISTRY_CHILD_TEST(mode)                                                                         \
    TEST(RegistryChild, DISABLED_##mode)                                                                     \
    {                                                                                                        \
        if (qEnvironmentVariable("ZQ_REGISTRY_CHILD") != QLatin1String(#mode))                               \
            GTEST_SKIP();                                                                                    \
        mode##Body();                                                                                        \
    }

void WriteAllTypesBody()
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\talvo\\Shared"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("h\u00e9llo \"w\"\r\n"));
    reg.WriteInteger(QStringLiteral("Count"), 42);
    reg.WriteInt64(QStringLiteral("Big"), Q_INT64_C(0x123456789a));
    reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x01\x00\x02", 3));
    reg.WriteMultiString(QStringLiteral("List"), {QStringLiteral("a"), QStringLiteral("b")});
    reg.WriteExpandString(QStringLiteral("Path"), QStringLiteral("$HOME"));
}
ZQ_REGISTRY_CHILD_TEST(WriteAllTypes)

void ExpectCount43Body()
{
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\TALVO\\SHARED"), false));
    ASSERT_EQ(reg.ReadInteger(QStringLiteral("Count")), 43);
}
ZQ_REGISTRY_CHILD_TEST(ExpectCount43)

void WriteForeverBody()
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Crash"), false));
    // Each state ties the payload's length to its number; the parent checks every state it sees.
    for (int i = 1; i < 1000000; ++i)
        reg.WriteString(QStringLiteral("Payload"), QString::number(i) + u':' + QString((i % 997) * 13, u'y'));
}
ZQ_REGISTRY_CHILD_TEST(WriteForever)

void ExpectBaseAfterLimitsBody()
{
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Base"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("keep")), 1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("after")), 2);
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\") + deepPath(512)));
}
ZQ_REGISTRY_CHILD_TEST(ExpectBaseAfterLimits)

void ReadManyValuesBody()
{
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Many"), false));
    TRegKeyInfo info;
    ASSERT_TRUE(reg.GetKeyInfo(info));
    EXPECT_EQ(info.NumValues, 200000);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("V199999")), 199999);
}
ZQ_REGISTRY_CHILD_TEST(ReadManyValues)

void ExpectKeptLinesBody()
{
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("App"), false));
    QStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names, QStringList{QStringLiteral("Count")});
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Other"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("w")), 3);
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Foreign")));
}
ZQ_REGISTRY_CHILD_TEST(ExpectKeptLines)

void ExpectSurrogatesBody()
{
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Surrogates"), false));
    for (int i = 0; i < int(std::size(kLoneSurrogates)); ++i)
        EXPECT_EQ(reg.ReadString(QStringLiteral("s") + QString::number(i)), kLoneSurrogates[i]);
}
ZQ_REGISTRY_CHILD_TEST(ExpectSurrogates)

void WriteOwnValuesBody()
{
    // Both writers start together: each announces itself and waits for the other.
    const QString id = qEnvironmentVariable("ZQ_REGISTRY_WRITER");
    const QString dir = qEnvironmentVariable("ZQ_REGISTRY_DIR");
    QFile(dir + QStringLiteral("/ready-") + id).open(QIODevice::WriteOnly);
    QElapsedTimer timer;
    timer.start();
    while (
        !(QFile::exists(dir + QStringLiteral("/ready-A")) && QFile::exists(dir + QStringLiteral("/ready-B"))))
        ASSERT_LT(timer.elapsed(), 60000) << "the other writer did not start";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Race"), false));
    for (int i = 0; i < kRaceWrites; ++i)
        reg.WriteInteger(id + QString::number(i), i);
}
ZQ_REGISTRY_CHILD_TEST(WriteOwnValues)

} // namespace

} // namespace
} // namespace zq
