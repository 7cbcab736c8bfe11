/*
 * Checks the console helpers: start parameters with an ini file behind them, console defaults in
 * the registry, named mutexes, the terminal title and the up time. The first three share a fixture
 * that moves the registry hives and the runtime directory into a temporary folder and clears the
 * start arguments afterwards. Parameters pass from a replaced argument list to the reader, which
 * then turns to the ini file and last to the default. The mutex test plays a second holder with a
 * file lock, and the title test reads back what arrives at a pseudo terminal. The last two tests
 * need no fixture.
 */
#include "services/zqConsoleTools.h"

#include "platform/os/NamedMutex.h"
#include "platform/registry/Registry.h"
#include "support/TempDir.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"
#include "text/zqTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;

namespace zq {
namespace {

class ConsoleSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
        // The old value is read before it is overwritten, since TearDown puts it back for the
        // tests that follow.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override
    {
        ::zq::test::UseCaseHives();
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        // The start arguments are set through static calls and outlive the test object, so they
        // must not leak into the next test.
        TzqConsoleTools::ResetStartArguments();
    }
    static void params(const QStringList &list)
    {
        // An argument list begins with the program's name, so the parameters under test start at
        // the second place.
        TzqConsoleTools::SetStartArguments(QStringList{QStringLiteral("prog")} + list);
    }

    TempDir m_dir;
    QByteArray m_runtime;
};

TEST_F(ConsoleSetup, StartParameterFallsBackToTheIniFile)
{
    const QString ini =
        m_dir.write(QStringLiteral("service.ini"),
                    "[Parameters]\r\nPort=7\r\nFlag=1\r\nName=abc\r\nBad=x\r\n[Other]\r\nHost=h\r\n");
    struct Case
    {
        const char *name;
        QStringList params;
        Variant def;
        QString iniFile;
        Variant expected;
        bool message; // an error text is left (an earlier one is always cleared)
    };
    // The type of the default decides how an ini text is read: "1" becomes true for a boolean
    // default and "7" a 32-bit 7 for Port. The command line comes first, so --PORT=9 beats the 7
    // of the ini file. A --Port without "=" and a value gives the default, and so does a missing
    // ini file.
    const Case cases[] = {
        {"Port", {}, Variant(qint32(0)), ini, Variant(qint32(7)), false},
        // The command line's text goes through the storage-text reading (integers as 64-bit).
        {"port", {QStringLiteral("--PORT=9")}, Variant(qint32(0)), ini, Variant(qint64(9)), false},
        {"Flag", {}, Variant(false), ini, Variant(true), false},
        {"Name", {}, Variant(QStringLiteral("x")), ini, Variant(QStringLiteral("abc")), false},
        {"Bad", {}, Variant(qint32(5)), ini, Variant(qint32(5)), false}, // the ini's unreadable number
        {"Host", {}, Variant(QStringLiteral("d")), ini, Variant(QStringLiteral("d")), false}, // other section
        {"Port", {}, Variant(qint32(0)), QString(), Variant(qint32(0)), false},
        {"Port", {}, Variant(qint32(0)), m_dir.file(QStringLiteral("none.ini")), Variant(qint32(0)), false},
        {"Port", {QStringLiteral("--Port")}, Variant(qint32(0)), QString(), Variant(qint32(0)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ' ' + c.params.join(u' ').toStdString());
        params(c.params);
        // Starts with a text so that each case also shows that an old message is cleared.
        QString message = QStringLiteral("stale");
        const Variant v = TzqConsoleTools::ReadStartParameter(QString::fromLatin1(c.name), c.def, "--", "=",
                                                              c.iniFile, message);
        // The type is compared on its own, because a 32-bit and a 64-bit 9 give the same text.
        EXPECT_EQ(VarType(v), VarType(c.expected));
        EXPECT_EQ(TzqTypes::VarToStr(v), TzqTypes::VarToStr(c.expected));
        EXPECT_EQ(!message.isEmpty(), c.message) << message.toStdString();
    }
    // Prefix and separator are arguments of the call, so the "/port:5" style works the same way,
    // again without regard to case.
    params({QStringLiteral("/port:5")});
    QString message;
    EXPECT_EQ(TzqTypes::VarToInteger(TzqConsoleTools::ReadStartParameter(
                  QStringLiteral("Port"), Variant(qint32(0)), "/", ":", QString(), message)),
              5);
}

TEST_F(ConsoleSetup, ConsoleDefaultsGoUnderOneKeyForTheProgram)
{
    ASSERT_TRUE(TzqConsoleTools::RegisterConsoleSettings());
    QString program = QCoreApplication::applicationFilePath();
    // The program's path becomes one key name: /opt/prog is stored under Console\_opt_prog.
    program.replace(u'/', u'_');
    const QString key = QStringLiteral("Console\\") + program;
    // The defaults passed to these reads differ from the expected values, so a value that was not
    // written cannot pass.
    EXPECT_EQ(TzqTypes::VarToStr(
                  TzqRegistry::GetValue(HKEY_CURRENT_USER, key, QStringLiteral("FaceName"), Variant())),
              QStringLiteral("Consolas"));
    EXPECT_EQ(TzqTypes::VarToInteger(TzqRegistry::GetValue(HKEY_CURRENT_USER, key,
                                                           QStringLiteral("WindowSize"), Variant(qint32(0)))),
              2162838);
    EXPECT_EQ(TzqTypes::VarToInteger(TzqRegistry::GetValue(HKEY_CURRENT_USER, key, QStringLiteral("CodePage"),
                                                           Variant(qint32(0)))),
              65001);
}

TEST_F(ConsoleSetup, MutexesOfThisAndOfOtherHolders)
{
    const QString name = QStringLiteral("zqtest service");
    EXPECT_FALSE(TzqConsoleTools::IsMutexActive(name));
    EXPECT_TRUE(TzqConsoleTools::WaitForMutex(name, 10)); // nothing to wait for
    EXPECT_FALSE(TzqConsoleTools::CloseMutex(name));
    ASSERT_TRUE(TzqConsoleTools::RegisterMutex(name));
    EXPECT_TRUE(TzqConsoleTools::IsMutexActive(name));
    // A second registration is refused even for the holder itself; it is not counted. One
    // CloseMutex therefore frees the name.
    EXPECT_FALSE(TzqConsoleTools::RegisterMutex(name));
    EXPECT_TRUE(TzqConsoleTools::CloseMutex(name));
    EXPECT_FALSE(TzqConsoleTools::IsMutexActive(name));

    // Another holder: a wait that runs out is a failure, not a success.
    const int fd = ::open(QFile::encodeName(os::NamedMutexFile(name)).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file, not to the process. This separate open thus
    // conflicts with the helpers as another program would.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(TzqConsoleTools::IsMutexActive(name));
    EXPECT_FALSE(TzqConsoleTools::WaitForMutex(name, 20));
    // The name is in use, but not registered through these helpers, so there is nothing of their
    // own to close.
    EXPECT_FALSE(TzqConsoleTools::CloseMutex(name));
    ::close(fd);
    // Closing the descriptor released the lock, so the same wait now succeeds.
    EXPECT_TRUE(TzqConsoleTools::WaitForMutex(name, 20));
}

TEST(ConsoleTitle, IsSetOnATerminalWithoutControlCharacters)
{
    // O_NOCTTY keeps the new terminal from becoming the controlling one of the test process. The
    // other side can be opened only after grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    struct Case
    {
        QString server;
        qint32 instance;
        QByteArray title;
    };
    // Only a positive instance is added to the title; 0 and -1 leave it out. In the last name the
    // bell, the escape and U+0085 are dropped, while the harmless rest "]0;evil" stays as text.
    const Case cases[] = {
        {QStringLiteral("TALVO YONX"), 0, "TALVO YONX"},
        {QStringLiteral("TALVO YONX"), 3, "TALVO YONX (instance id 3)"},
        {QStringLiteral("A\x07\x1b]0;evil\u0085B"), -1, "A]0;evilB"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(TzqConsoleTools::WriteConsoleTitle(terminal, c.server, c.instance));
        QByteArray got;
        pollfd pfd{master, POLLIN, 0};
        // The title may arrive in pieces, so reading goes on until the closing bell or until
        // nothing comes for a second.
        while (::poll(&pfd, 1, 1000) == 1) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
            if (got.endsWith('\x07'))
                break;
        }
        // The bell ends the title sequence. One inside the name would end it early and leave the
        // rest to the terminal as output.
        EXPECT_EQ(got, "\x1b]0;" + c.title + '\x07');
    }
    ::close(terminal);
    ::close(master);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(TzqConsoleTools::WriteConsoleTitle(pipeEnds[1], QStringLiteral("x"), 0)); // no terminal
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(ConsoleUpTime, WholeSecondsAtLeastOne)
{
    // A TDateTime counts days, so the cases divide their seconds by 86400 before adding them.
    const TDateTime start(46000.5);
    struct Case
    {
        double seconds;
        quint32 expected;
    };
    // Less than a second counts as 1, and 90.5 gives 90. Whole days are included: 3 * 86400 + 7 =
    // 259207. An end 30 seconds before the start gives 30, as only the distance counts.
    const Case cases[] = {{0, 1}, {0.4, 1}, {90.5, 90}, {86400 * 3 + 7, 259207}, {-30, 30}};
    for (const Case &c : cases)
        EXPECT_EQ(TzqConsoleTools::UpTimeSeconds(start, TDateTime(double(start) + c.seconds / 86400.0)),
                  c.expected)
            << c.seconds;
}

} // namespace
} // namespace zq
