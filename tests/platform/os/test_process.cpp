#include "platform/os/Process.h"
#include "platform/rtl/Interruption.h"

#include "support/StandInTest.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace zq::os;
using namespace zq::test;

namespace zq {
namespace {

class ProcessTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        program = installStandIn(dir.path(), QStringLiteral("zqproc%1").arg(::getpid()));
        ASSERT_FALSE(program.isEmpty());
    }

    StartInfo start(const QStringList &arguments) const
    {
        StartInfo info;
        info.program = program;
        info.arguments = arguments;
        return info;
    }

    QString program;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    // A shell would create this file while expanding either touch argument, so its absence shows
    // that none was involved. The empty last argument checks that empty ones are not dropped.
    const QString marker = dir.file(QStringLiteral("injected"));
    const QStringList arguments{QStringLiteral("a b"),
                                QStringLiteral("$(touch %1)").arg(marker),
                                QStringLiteral("; touch %1").arg(marker),
                                QStringLiteral("*"),
                                QStringLiteral("\"q\" | x"),
                                QString()};
    const std::optional<quint32> code = RunAndWait(start(arguments));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
    const QList<StandInCall> calls = readStandInLog(log);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, arguments);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ProcessTest, RunAndWaitGivesTheExitCodeAndRunsInTheWorkingFolder)
{
    StartInfo info = start({QStringLiteral("exit"), QStringLiteral("7")});
    info.workingDirectory = dir.path();
    int idleCalls = 0;
    EXPECT_EQ(RunAndWait(info, [&] { ++idleCalls; }), std::optional<quint32>(7));
    // value(0) yields a default entry when the log is empty, so the comparison fails instead of
    // reading out of range. The expected path has its symbolic links resolved, as a process sees
    // its own working folder.
    EXPECT_EQ(readStandInLog(log).value(0).workingDirectory, QFileInfo(dir.path()).canonicalFilePath());

    // A program that takes a while lets the caller handle its events meanwhile.
    EXPECT_EQ(RunAndWait(start({QStringLiteral("sleep"), QStringLiteral("300")}), [&] { ++idleCalls; }),
              std::optional<quint32>(0));
    EXPECT_GT(idleCalls, 0);
}

TEST_F(ProcessTest, AProgramEndedByASignalGivesANonZeroCode)
{
    // Follows the shell convention of 128 plus the signal number: SIGKILL is 9, so the code is
    // 137.
    EXPECT_EQ(RunAndWait(start({QStringLiteral("kill")})), std::optional<quint32>(128 + 9));
}

// A wait that the calling thread's work gives up (a script stopped from another thread) ends the
// program and answers nothing; the work's check is asked on the waiting thread.
TEST_F(ProcessTest, AWaitThatIsGivenUpEndsTheProgram)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> elsewhere{false};
    std::thread stopper([&] {
        (void)waitForStandInCalls(log, 1); // the program runs
        stop = true;
    });
    const std::thread::id waiting = std::this_thread::get_id();
    std::optional<quint32> code;
    {
        // The scope covers just this wait. The flag stays true afterwards, so the last wait of the
        // test can run to its end only because the scope is gone by then.
        const rtl::InterruptionScope scope([&] {
            // Once true it stays true, so a single call from a wrong thread is remembered.
            elsewhere = elsewhere || std::this_thread::get_id() != waiting;
            return stop.load();
        });
        code = RunAndWait(start({QStringLiteral("sleep"), QStringLiteral("60000")}));
    }
    stopper.join();
    EXPECT_FALSE(code.has_value());
    EXPECT_FALSE(elsewhere);
    for (const ProcessInfo &process : RunningProcesses())
        EXPECT_NE(process.programPath, program) << "still running: " << process.pid;
    // Outside such work a wait runs to the program's end.
    EXPECT_EQ(RunAndWait(start({QStringLiteral("exit"), QStringLiteral("4")})), std::optional<quint32>(4));
}

// A wait that is given up ends what the program started as well: its whole process group.
TEST_F(ProcessTest, AWaitThatIsGivenUpEndsWhatTheProgramStarted)
{
    const QString pidFile = dir.file(QStringLiteral("child.pid"));
    StartInfo info;
    info.program = QStringLiteral("/bin/sh");
    // With -c, the first argument after the script becomes $0, here the path of the pid file. The
    // shell writes the id of its background sleep there and then waits, so parent and child are
    // both alive when the wait is given up.
    info.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! > \"$0\"; wait"), pidFile};
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // A missing file has size 0, so this waits until the id is written. After 1000 rounds of
        // 20 ms, about 20 seconds, the flag is set anyway, so a child that never reports cannot
        // hang the test.
        for (int i = 0; i < 1000 && QFileInfo(pidFile).size() == 0; ++i)
            QThread::msleep(20);
        stop = true;
    });
    std::optional<quint32> code;
    {
        const rtl::InterruptionScope scope([&] { return stop.load(); });
        code = RunAndWait(info);
    }
    stopper.join();
    EXPECT_FALSE(code.has_value());
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // Ended: gone, or a zombie until whoever inherited it reaps it.
    const auto running = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The line reads like "123 (sleep) S ...". The name may itself contain a bracket, so the
        // last one is sought; here it is at index 10, and the state letter follows two places
        // later at 12.
        const qsizetype end = line.lastIndexOf(')');
        return end > 0 && line.mid(end + 2, 1) != "Z";
    };
    for (int i = 0; i < 500 && running(); ++i)
        QThread::msleep(20);
    EXPECT_FALSE(running()) << "process " << child << " that the program started still runs";
}

TEST_F(ProcessTest, ProgramsThatCannotStartGiveNothing)
{
    StartInfo missing;
    missing.program = dir.file(QStringLiteral("no-such-program"));
    EXPECT_FALSE(RunAndWait(missing).has_value());
    // Starts at -1 so that the check below proves a failed start writes 0 and does not leave the
    // variable alone.
    qint64 pid = -1;
    EXPECT_FALSE(StartDetached(missing, &pid));
    EXPECT_EQ(pid, 0);

    // The program itself exists here, so the missing folder alone must make the start fail.
    StartInfo badFolder = start({});
    badFolder.workingDirectory = dir.file(QStringLiteral("no-such-folder"));
    EXPECT_FALSE(RunAndWait(badFolder).has_value());
    EXPECT_FALSE(StartDetached(badFolder));
}

TEST_F(ProcessTest, RunAndCaptureHandsBackStandardOutput)
{
    // The stand-in as systemctl prints the unit state it keeps.
    const QString systemctl = installStandIn(dir.path(), QStringLiteral("systemctl"));
    TempDir state;
    const QString stateFile = state.write(QStringLiteral("units"), "web active\n");
    // The child inherits this variable, so it has to be set before the run. It is removed right
    // after, before the output is compared.
    qputenv("ZQ_STANDIN_STATE", QFile::encodeName(stateFile));
    StartInfo info;
    info.program = systemctl;
    info.arguments = QStringList{QStringLiteral("show"), QStringLiteral("web")};
    QByteArray output;
    EXPECT_EQ(RunAndCapture(info, &output), std::optional<quint32>(0));
    qunsetenv("ZQ_STANDIN_STATE");
    EXPECT_EQ(output, "LoadState=loaded\nActiveState=active\n");
}

TEST_F(ProcessTest, DetachedProcessesAreFoundAndEndedByTheirId)
{
    StartInfo info = start({QStringLiteral("sleep"), QStringLiteral("600000")});
    // Raising niceness needs no privilege, so the value can be read back from the kernel for an
    // ordinary user too.
    info.niceness = 10;
    qint64 pid = 0;
    ASSERT_TRUE(StartDetached(info, &pid));
    ASSERT_GT(pid, 0);
    const std::optional<ProcessInfo> found = FindProcess(pid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->programPath, QFileInfo(program).canonicalFilePath());
    EXPECT_EQ(found->uid, OwnUserId());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(pid)), 10);

    bool listed = false;
    for (const ProcessInfo &p : RunningProcesses())
        listed = listed || p.pid == pid;
    EXPECT_TRUE(listed);

    EXPECT_TRUE(KillOwnProcess(pid));
    // Sending a signal does not wait for the process to go, so its entry may linger; this allows
    // 250 rounds of 20 ms, about 5 seconds.
    for (int i = 0; i < 250 && FindProcess(pid); ++i)
        QThread::msleep(20);
    EXPECT_FALSE(FindProcess(pid).has_value());
    // For kill(2), id 0 means the caller's whole process group, so passing it on would hit the
    // test run itself.
    EXPECT_FALSE(KillOwnProcess(0));
}

TEST(Processes, TheTableKnowsThisProcessButNoThreadOrUnknownId)
{
    const std::optional<ProcessInfo> self = FindProcess(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->programPath, RunningProgramPath());
    EXPECT_TRUE(IsRunningProgram(RunningProgramPath()));
    EXPECT_FALSE(IsRunningProgram(QStringLiteral("/bin/true")));

    // One promise hands out the thread's id, the other keeps the thread alive during the lookup.
    // Without the second, the id could be unknown simply because the thread had ended. Linux opens
    // /proc entries for thread ids although it does not list them, so a lookup has to tell the two
    // apart.
    std::promise<qint64> tid;
    std::promise<void> done;
    std::thread worker([&] {
        tid.set_value(qint64(::gettid()));
        done.get_future().wait();
    });
    const qint64 threadId = tid.get_future().get();
    EXPECT_FALSE(FindProcess(threadId).has_value());
    done.set_value();
    worker.join();

    EXPECT_FALSE(FindProcess(0).has_value());
    EXPECT_FALSE(FindProcess(-5).has_value());
}

TEST_F(ProcessTest, AProcessOfAnotherUserIsNeverEnded)
{
    const auto other =
        startAsOtherUser(dir.path(), program, {QStringLiteral("sleep"), QStringLiteral("600000")});
    if (!other)
        GTEST_SKIP() << "starting a process as another user needs root";
    const qint64 pid = other->processId();
    EXPECT_EQ(FindProcess(pid).value_or(ProcessInfo{}).uid, 65534u);
    // Root may signal any process, so the refusal has to come from KillOwnProcess comparing users
    // and not from the kernel.
    EXPECT_FALSE(KillOwnProcess(pid));
    // False means the process was still running after 200 ms, which leaves time for a wrongly sent
    // signal to show.
    EXPECT_FALSE(other->waitForFinished(200));
    EXPECT_EQ(other->state(), QProcess::Running);
    other->kill(); // ours: this test started it
    other->waitForFinished();
}

} // namespace
} // namespace zq
