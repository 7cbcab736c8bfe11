/*
 * Checks the logger's outputs beside the file, which are syslog over UDP, SNMP traps and a
 * console, against receivers on the same machine. Syslog and traps pass on fewer entries than the
 * log level lets through, so the tests also send entries that must not arrive. A target that fails
 * is reported and must not cost the file its entry.
 */
#include "LoggerFixture.h"
#include "support/LoopbackPeers.h"

#include <QtCore/QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace zq {
namespace {

using LoggerTargets = test::LoggerTest;

TEST_F(LoggerTargets, SysLogGetsTheEntriesItsLevelLetThrough)
{
    test::UdpReceiver receiver;
    ZQ_REQUIRE_PEER(receiver.port() != 0, "a UDP socket on 127.0.0.1");
    auto logger = makeLogger();
    // Set high so that the info and debug entries are held back, or let through, by the syslog
    // level and not by the log level.
    logger->LogLevel = 5;
    logger->ServerTechName = QStringLiteral("zqtest");
    logger->SysLogActive = true;
    logger->SysLogServer = QStringLiteral("127.0.0.1");
    logger->SysLogPort = quint16(receiver.port());
    logger->Log(zqLog_Info, QStringLiteral("below the syslog level"));
    logger->Log(zqLog_Trace, QStringLiteral("never a trace"));
    logger->Log(zqLog_Error, QStringLiteral("an error\nwith a line end"));
    logger->Log(zqLog_Note, QStringLiteral("a note"));
    // The first datagram has to be the error: had the info or trace entry been sent, it would be
    // read here instead and the checks would fail.
    const QByteArray error = receiver.receive();
    const QByteArray note = receiver.receive();
    // The priority is the facility times eight plus the severity: 16 x 8 + 3 = 131 for an error, +
    // 5 = 133 for a note, + 7 = 135 for a debug entry.
    EXPECT_TRUE(error.startsWith("<131>")) << error.constData(); // local use 0, error
    // The name is sent in upper case, and the line end inside the text becomes a space.
    EXPECT_TRUE(error.endsWith(" ZQTEST: an error with a line end")) << error.constData();
    EXPECT_TRUE(note.startsWith("<133>")) << note.constData();
    EXPECT_TRUE(note.endsWith(" ZQTEST: a note")) << note.constData();

    logger->SysLogLevel = 5;
    logger->Log(zqLog_Trace, QStringLiteral("still never a trace"));
    logger->Log(zqLog_Debug, QStringLiteral("a debug entry"));
    const QByteArray debug = receiver.receive();
    EXPECT_TRUE(debug.startsWith("<135>")) << debug.constData();
    EXPECT_TRUE(debug.endsWith(": a debug entry")) << debug.constData();
}

TEST_F(LoggerTargets, SnmpTrapsCarryWarningsWithTheConfiguredCommunity)
{
    test::SnmpTrapReceiver receiver("zq-secret");
    ZQ_REQUIRE_PEER(receiver.isRunning(), "snmptrapd (package snmptrapd)");
    auto logger = makeLogger();
    logger->ServerName = QStringLiteral("Test Server");
    logger->ServerTechName = QStringLiteral("zqtest");
    logger->SNMPActive = true;
    logger->SNMPServer = QStringLiteral("127.0.0.1");
    logger->SNMPPort = quint16(receiver.port());
    // Has to match the community the receiver was started with.
    logger->SNMPCommunity = "zq-secret";
    // Sent ahead of the warning, so a trap for it would normally show up before the one waited
    // for.
    logger->Log(zqLog_Note, QStringLiteral("a note sends no trap"));
    logger->Log(zqLog_Warning, QStringLiteral("disk almost full"));
    const QByteArray output = receiver.waitForOutput("disk almost full");
    EXPECT_TRUE(output.contains("disk almost full")) << output.constData();
    // The trap's values sit below the enterprise id: .0 the server's name, .1 its technical name,
    // .4 the type word.
    const QByteArray e = TzqConsoleTools::SNMPEnterprise;
    for (const QByteArray &expected :
         {e + ".0 = STRING: \"Test Server\"", e + ".1 = STRING: \"zqtest\"", e + ".4 = STRING: \"warning\""})
        EXPECT_TRUE(output.contains(expected)) << expected.constData() << "\n" << output.constData();
    EXPECT_FALSE(output.contains("a note sends no trap"));
}

TEST_F(LoggerTargets, SysLogFailuresAreReportedAndTheFileStillWritten)
{
    const QString reports = dir.file(QStringLiteral("reports.txt"));
    const int fd = ::open(QFile::encodeName(reports).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    QString file;
    {
        auto logger = makeLogger();
        logger->StdOutputHandle = fd;
        logger->SysLogActive = true;
        // The .invalid domain is reserved and doesn't resolve, so the failure needs no particular
        // network.
        logger->SysLogServer = QStringLiteral("no-such-host.invalid");
        logger->Log(zqLog_Error, QStringLiteral("kept in the file"));
        file = TzqConsoleTools::LogFileName(logger->LogFile(), rtl::DateOf(logger->Now()), 0);
    }
    ::close(fd);
    EXPECT_TRUE(readAll(reports).startsWith("EXCEPTION: could not contact syslog server ("))
        << readAll(reports).constData();
    EXPECT_TRUE(readAll(file).contains("kept in the file"));
}

// A pseudo-terminal pair: the logger writes to the slave side as to a screen, and read collects
// the output from the master side. It owns both descriptors and closes them only if openpty
// succeeded.
class Terminal
{
public:
    Terminal() { m_ok = ::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0; }
    ~Terminal()
    {
        if (m_ok) {
            ::close(m_master);
            ::close(m_slave);
        }
    }
    bool ok() const { return m_ok; }
    int slave() const { return m_slave; }
    // What the terminal shows until it has been quiet for quietMs.
    QByteArray read(int quietMs = 500)
    {
        QByteArray out;
        char buffer[4096];
        for (;;) {
            pollfd p{m_master, POLLIN, 0};
            // The wait starts afresh after each chunk, so quietMs is the pause that ends the
            // reading, not a limit on the whole. A poll error ends it too.
            if (::poll(&p, 1, quietMs) <= 0)
                return out;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            out.append(buffer, n);
        }
    }

private:
    int m_master = -1, m_slave = -1;
    bool m_ok = false;
};

TEST_F(LoggerTargets, ConsoleShowsColouredLinesCutAt149Characters)
{
    Terminal terminal;
    ZQ_REQUIRE_PEER(terminal.ok(), "a pseudo-terminal");
    auto logger = makeLogger();
    logger->AsService = false;
    logger->StdOutputHandle = terminal.slave();
    // The line before the message is 50 characters with an empty address.
    logger->Log(zqLog_Error, QString(99, u'x'));
    // The line above is 50 + 99 = 149 characters and just fits. This one would be 150, so it is
    // cut to 146 plus three dots, which leaves 96 of the y's.
    logger->Log(zqLog_Info, QString(100, u'y'));
    // An escape character from a message must not reach the terminal, where this sequence would
    // clear the screen; a space takes its place.
    logger->Log(zqLog_Warning, QStringLiteral("esc \x1b[2J gone"));
    const QByteArray shown = terminal.read(1000);
    EXPECT_TRUE(shown.contains("\x1b[91m") &&
                shown.contains("error.....: " + QByteArray(99, 'x') + "\x1b[0m"))
        << shown.constData();
    EXPECT_TRUE(shown.contains("\x1b[36m") &&
                shown.contains("info......: " + QByteArray(96, 'y') + "...\x1b[0m"))
        << shown.constData();
    EXPECT_TRUE(shown.contains("warning...: esc  [2J gone")) << shown.constData();
    EXPECT_FALSE(shown.contains("\x1b[2J"));

    logger->AsService = true;
    logger->Log(zqLog_Error, QStringLiteral("a service shows nothing"));
    // Destroying the logger first flushes anything still queued, so silence afterwards means the
    // entry was never meant for the console.
    logger.reset();
    EXPECT_TRUE(terminal.read(300).isEmpty());
}

} // namespace
} // namespace zq
