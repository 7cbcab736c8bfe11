#include "system/zqToolsAvu2.h"

#include "platform/os/ExternalTools.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "support/FakeDesktop.h"
#include "support/StandInTest.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Programs are copies of the stand-in under names no other process has. Sleepers sleep for
// minutes: on a loaded machine a test may take long, and one must not end by itself before the
// test ends it; TearDown ends what is left.
class ToolsProcessTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // The process id keeps test runs in parallel apart. With a fixed name, ending processes by
        // name in one run would also end the sleepers of another.
        name = QStringLiteral("zqtool%1").arg(::getpid());
        program = installStandIn(dir.path(), name);
        ASSERT_FALSE(program.isEmpty());
    }
    void TearDown() override
    {
        // Whatever a failed test left running is ours; end it.
        for (qint64 pid : started)
            os::KillOwnProcess(pid);
        StandInTest::TearDown();
    }

    quint64 startSleeper()
    {
        quint64 handle = 0;
        EXPECT_TRUE(TzqTools::ExecProcess(program, QStringLiteral("sleep 600000"), 0x20, 0, handle));
        started.append(qint64(handle));
        return handle;
    }

    // A process does not vanish at the moment it is told to end, so a single check would be a
    // race. This polls up to 250 times with pauses of 20 ms, which gives it about five seconds.
    static bool endsSoon(quint64 pid)
    {
        for (int i = 0; i < 250; ++i) {
            if (!TzqTools::ProcessExists(quint32(pid)))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QString name;
    QString program;
    QList<qint64> started;
};

TEST_F(ToolsProcessTest, ExecAndWaitSplitsParamsAsACommandLineAndGivesTheExitCode)
{
    quint32 exitCode = 99;
    // Quotes group words and are then removed, while the backslash, semicolon, $(id) and
    // backquotes arrive literally. No shell takes part, so nothing in the parameters is expanded
    // or run.
    ASSERT_TRUE(TzqTools::ExecAndWait(program, QStringLiteral("\"--Path=C:\\my files\" x;y $(id) `id`"), 0,
                                      exitCode, dir.path()));
    EXPECT_EQ(exitCode, 0u);
    const QList<StandInCall> calls = readStandInLog(log);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("--Path=C:\\my files"), QStringLiteral("x;y"),
                                               QStringLiteral("$(id)"), QStringLiteral("`id`")}));
    // The temporary folder may be reached through a symbolic link, whereas a process sees its
    // working folder with links resolved, hence the canonical path.
    EXPECT_EQ(calls[0].workingDirectory, QFileInfo(dir.path()).canonicalFilePath());

    // True means that the program was started and waited for, not that it succeeded: exit code 3
    // still gives true.
    ASSERT_TRUE(TzqTools::ExecAndWait(program, QStringLiteral("exit 3"), 5, exitCode));
    EXPECT_EQ(exitCode, 3u);
}

TEST_F(ToolsProcessTest, ProgramsThatDoNotExistAreNotStarted)
{
    quint32 exitCode = 99;
    EXPECT_FALSE(TzqTools::ExecAndWait(dir.file(QStringLiteral("nothing")), QString(), 0, exitCode));
    EXPECT_EQ(exitCode, 0u);
    // The output variables start at 99 and 77 so that the zeros prove a failed start resets them.
    quint64 handle = 77;
    EXPECT_FALSE(TzqTools::ExecProcess(dir.file(QStringLiteral("nothing")), QString(), 0x20, 0, handle));
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(TzqTools::ExecProcess(QStringLiteral("   "), 0));
}

TEST_F(ToolsProcessTest, ACommandLineStartsItsFirstWordWithTheRest)
{
    // The quotes around the program keep a path with blanks in one piece, and those in the rest
    // still group words. This overload does not wait for the program, so the log has to be
    // awaited.
    ASSERT_TRUE(TzqTools::ExecProcess(u'"' + program + QStringLiteral("\" one \"two three\""), 0));
    const QList<StandInCall> calls = waitForStandInCalls(log, 1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("one"), QStringLiteral("two three")}));
}

TEST_F(ToolsProcessTest, ProcessesAreFoundByIdAndProgramAndEndedByHandle)
{
    const quint64 handle = startSleeper();
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(TzqTools::ProcessExists(quint32(handle)));
    // Only the file name counts in the comparison: case is ignored and so is the folder, even one
    // written with backslashes. The id and the name must both fit, so id 0 fails even with the
    // name of a running program.
    EXPECT_TRUE(TzqTools::ProcessExists(quint32(handle), name.toUpper()));
    EXPECT_TRUE(TzqTools::ProcessExists(quint32(handle), QStringLiteral("C:\\Programs\\") + name));
    EXPECT_FALSE(TzqTools::ProcessExists(quint32(handle), QStringLiteral("other")));
    EXPECT_TRUE(TzqTools::ProcessExists(name));
    EXPECT_TRUE(TzqTools::ProcessExists(program));
    EXPECT_FALSE(TzqTools::ProcessExists(quint32(0)));
    EXPECT_FALSE(TzqTools::ProcessExists(quint32(0), name));

    EXPECT_TRUE(TzqTools::KillProcess(handle));
    EXPECT_TRUE(endsSoon(handle));
    EXPECT_FALSE(TzqTools::KillProcess(quint64(0)));
}

TEST_F(ToolsProcessTest, KillingByProgramEndsEveryProcessOfIt)
{
    const quint64 first = startSleeper();
    const quint64 second = startSleeper();
    // One call ends both sleepers. The result is true when something was ended, so the repeat at
    // the end, with none left, gives false.
    EXPECT_TRUE(TzqTools::KillProcess(name.toLower()));
    EXPECT_TRUE(endsSoon(first));
    EXPECT_TRUE(endsSoon(second));
    EXPECT_FALSE(TzqTools::ProcessExists(name));
    EXPECT_FALSE(TzqTools::KillProcess(name)); // none left
}

TEST_F(ToolsProcessTest, KillingByProgramNeverEndsProcessesOfOtherUsers)
{
    const auto other =
        startAsOtherUser(dir.path(), program, {QStringLiteral("sleep"), QStringLiteral("600000")});
    if (!other)
        GTEST_SKIP() << "starting a process as another user needs root";
    const quint64 own = startSleeper();

    EXPECT_TRUE(TzqTools::KillProcess(name));
    EXPECT_TRUE(endsSoon(own));
    // False is the wanted result here: waitForFinished gives it when 300 ms pass and the process
    // still runs. The pause lets a wrongly sent signal take effect before the state is checked.
    EXPECT_FALSE(other->waitForFinished(300));
    EXPECT_EQ(other->state(), QProcess::Running);
    EXPECT_TRUE(TzqTools::ProcessExists(name)); // seen, not ended
    other->kill();                              // ours: this test started it
    other->waitForFinished();
}

TEST_F(ToolsProcessTest, ShellExecuteStartsProgramsAndHandsTheRestToTheDesktop)
{
    // Replaces the real opener, so the test opens nothing on the desktop of whoever runs it.
    os::SetExternalToolProgram(os::ExternalTool::XdgOpen,
                               installStandIn(dir.path(), QStringLiteral("xdg-open")));
    const QString document = dir.write(QStringLiteral("scan.pdf"), "%PDF");

    EXPECT_FALSE(TzqTools::ShellExecute(QStringLiteral("   ")));
    // With Check the first blank splits; the parameters are a command line of their own.
    ASSERT_TRUE(TzqTools::ShellExecute(program + QStringLiteral(" my file.txt")));
    ASSERT_TRUE(TzqTools::ShellExecute(document, 5, false, false));
    ASSERT_TRUE(TzqTools::ShellExecute(QStringLiteral("  HTTPS://example.org/x y"), 5, true, true));
    const QList<StandInCall> calls = waitForStandInCalls(log, 3);
    ASSERT_EQ(calls.size(), 3);
    QStringList opened;
    // The three programs run independently and may log in any order. Calls are therefore told
    // apart by name, and the opened items are sorted before comparison.
    for (const StandInCall &c : calls) {
        if (c.name == QLatin1String("xdg-open"))
            opened += c.arguments;
        else
            EXPECT_EQ(c.arguments, (QStringList{QStringLiteral("my"), QStringLiteral("file.txt")}));
    }
    QStringList expected{QStringLiteral("HTTPS://example.org/x"), document};
    opened.sort();
    expected.sort();
    EXPECT_EQ(opened, expected);

    // A document cannot take parameters; something that is neither program nor file opens nothing.
    EXPECT_FALSE(TzqTools::ShellExecute(document + QStringLiteral(" --print")));
    EXPECT_FALSE(TzqTools::ShellExecute(dir.file(QStringLiteral("missing.pdf"))));
}

TEST_F(ToolsProcessTest, ShellExecuteWithIsUrlAcceptsWebAddressesOnly)
{
    for (const char *command : {"ftp://example.org/file", "file:///etc/passwd?http://x",
                                "x http://example.org", "javascript:alert(1)//https://"}) {
        try {
            TzqTools::ShellExecute(QString::fromLatin1(command), 5, true, false);
            ADD_FAILURE() << "no exception for " << command;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("invalid url")) << command;
        }
    }
}

TEST_F(ToolsProcessTest, WindowsAreAskedToQuitThroughTheDesktop)
{
    auto fake = std::make_shared<FakeDesktop>();
    os::SetDesktop(fake);
    EXPECT_FALSE(TzqTools::RemoteCloseApplication(QStringLiteral("Editor")));
    // The desktop is shared by the whole process, so the fake is taken out again for later tests.
    // The local pointer keeps it alive for the check below.
    os::SetDesktop(nullptr);
    EXPECT_EQ(fake->closedCaptions, QStringList{QStringLiteral("Editor")});
}

// --- Services: the stand-in is systemctl ---------------------------------------------

class ToolsServiceTest : public ToolsProcessTest
{
protected:
    void SetUp() override
    {
        ToolsProcessTest::SetUp();
        // One unit per line, name and state. The tests rely on web being stopped and db running at
        // the start.
        state = dir.write(QStringLiteral("units"), "web inactive\ndb active\n");
        qputenv("ZQ_STANDIN_STATE", QFile::encodeName(state));
        os::SetExternalToolProgram(os::ExternalTool::Systemctl,
                                   installStandIn(dir.path(), QStringLiteral("systemctl")));
        os::SetExternalToolProgram(os::ExternalTool::Loginctl,
                                   installStandIn(dir.path(), QStringLiteral("loginctl")));
    }

    // Gives the first argument of each logged call in order, which shows what was asked of
    // systemctl and how often. A call without arguments adds an empty string.
    QStringList verbs() const
    {
        QStringList out;
        for (const StandInCall &c : readStandInLog(log))
            out.append(c.arguments.value(0));
        return out;
    }

    QString state;
};

TEST_F(ToolsServiceTest, ServiceStatesComeFromThisComputerOnly)
{
    // 4 is a running service, 1 a stopped one and 0 no answer. The empty name, localhost and this
    // computer's own name all mean the local machine. db runs locally, so 0 for the far host shows
    // that the local state is not passed off as the remote one.
    EXPECT_EQ(TzqTools::GetServiceStatus(QString(), QStringLiteral("db")), 4u);
    EXPECT_EQ(TzqTools::GetServiceStatus(QStringLiteral("localhost"), QStringLiteral("web")), 1u);
    EXPECT_EQ(TzqTools::GetServiceStatus(TzqTools::GetComputerName(), QStringLiteral("web")), 1u);
    EXPECT_EQ(TzqTools::GetServiceStatus(QString(), QStringLiteral("nope")), 0u);
    EXPECT_EQ(TzqTools::GetServiceStatus(QStringLiteral("\\\\far-away-host"), QStringLiteral("db")), 0u);
}

TEST_F(ToolsServiceTest, StartingPollsUntilTheServiceRuns)
{
    qputenv("ZQ_STANDIN_AFTER_START", "activating:2");
    EXPECT_TRUE(TzqTools::StartService(QStringLiteral("web")));
    // The first show finds web stopped, so start is sent. Two more shows still see it activating
    // and the next sees it running, five calls in all.
    EXPECT_EQ(verbs(), (QStringList{QStringLiteral("show"), QStringLiteral("start"), QStringLiteral("show"),
                                    QStringLiteral("show"), QStringLiteral("show")}));
    EXPECT_TRUE(TzqTools::StopService(QStringLiteral("web")));
    EXPECT_EQ(TzqTools::GetServiceStatus(QString(), QStringLiteral("web")), 1u);
}

TEST_F(ToolsServiceTest, UnknownServicesAndServicesThatStayStoppedGiveFalse)
{
    EXPECT_FALSE(TzqTools::StopService(QStringLiteral("nope")));
    EXPECT_FALSE(TzqTools::StartService(QStringLiteral("nope")));
    // One show for each call and no start or stop: an unknown service is given up before anything
    // is changed.
    EXPECT_EQ(verbs(), (QStringList{QStringLiteral("show"), QStringLiteral("show")}));

    QFile::remove(log);
    qputenv("ZQ_STANDIN_AFTER_START", "failed");
    EXPECT_FALSE(TzqTools::StartService(QStringLiteral("web")));
    // One show before the start and 120 polls after it. The failed state does not cut the polling
    // short; the limit ends it. The log was removed above so that the earlier shows are not
    // counted.
    EXPECT_EQ(verbs().count(QStringLiteral("show")), 1 + 120);
}

TEST_F(ToolsServiceTest, ShutDownFlagsChooseWhatEnds)
{
    // Gives the log-off case a session id even where the tests run outside a login session.
    qputenv("XDG_SESSION_ID", "4");
    // With several flags set one action wins: reboot over powerOff in the third case, logOff over
    // reboot in the fourth, and halt when none is set. The quick flag adds the option that ignores
    // inhibitors.
    const struct
    {
        bool quick, reboot, powerOff, logOff;
        QStringList call;
    } cases[] = {
        {false, false, false, false, {QStringLiteral("systemctl"), QStringLiteral("halt")}},
        {false, false, true, false, {QStringLiteral("systemctl"), QStringLiteral("poweroff")}},
        {true,
         true,
         true,
         false,
         {QStringLiteral("systemctl"), QStringLiteral("reboot"), QStringLiteral("--check-inhibitors=no")}},
        {false, true, false, true, {QStringLiteral("loginctl"), QStringLiteral("terminate-session")}},
    };
    for (const auto &c : cases) {
        QFile::remove(log);
        EXPECT_TRUE(TzqTools::SystemShutDown(c.quick, c.reboot, c.powerOff, c.logOff));
        const QList<StandInCall> calls = readStandInLog(log);
        // Exactly one call, so flags that lose are not carried out as well.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].name, c.call[0]);
        EXPECT_EQ(calls[0].arguments.value(0), c.call[1]);
        if (c.call.size() > 2) {
            EXPECT_TRUE(calls[0].arguments.contains(c.call[2]));
        }
    }
    qputenv("ZQ_STANDIN_EXIT", "1");
    EXPECT_FALSE(TzqTools::SystemShutDown(false, true, false, false));
}

} // namespace
} // namespace zq
