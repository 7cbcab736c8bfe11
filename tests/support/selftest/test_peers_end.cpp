// A peer that a test starts ends with the test program, also when that one is killed as a crash
// or a time-out of CTest would end it.
#include "support/ChildProcess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zq {
namespace {

constexpr char kPeersVariable[] = "ZQ_SUPPORT_PEERS";
// The peers' argument: tells them from every other process.
const QString kPeerSeconds = QStringLiteral("31536017");

// Alive and showing the peers' argument. A process whose start was reported may still be inside
// exec for a moment: its old descriptors are closed (which is what reports the start) before its
// new arguments are in place, and its command line reads empty until then.
bool runsAsPeer(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close >= 0 && text.mid(close + 2, 1) == "Z")
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(kPeerSeconds.toLatin1());
}

// Gone, or ended and waiting to be reaped by whoever took it over, or another process now.
bool ended(qint64 pid)
{
    return !runsAsPeer(pid);
}

// A minute only guards against a hang.
constexpr int kGuardMs = 60000;

TEST(PeersEnd, APeerEndsWhenItsTestProgramIsKilled)
{
    QProcess test;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPeersVariable), QStringLiteral("1"));
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=PeersEnd.DISABLED_StartsPeersAndWaits")});
    // The test program names its peers once both run.
    QList<qint64> peers;
    QByteArray out;
    while (peers.size() < 2 && test.state() != QProcess::NotRunning) {
        test.waitForReadyRead(-1);
        out += test.readAll();
        peers.clear();
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("peer "))
                peers << line.mid(5).toLongLong();
    }
    ASSERT_EQ(peers.size(), 2) << out.constData();
    QDeadlineTimer started(kGuardMs);
    for (qint64 pid : peers) {
        while (!runsAsPeer(pid) && !started.hasExpired())
            QThread::msleep(5);
        ASSERT_TRUE(runsAsPeer(pid)) << "peer " << pid << " never ran";
    }

    ::kill(pid_t(test.processId()), SIGKILL);
    ASSERT_TRUE(test.waitForFinished(-1));
    // The kernel signals the peers as the test program ends.
    QDeadlineTimer guard(kGuardMs);
    for (qint64 pid : peers) {
        while (!ended(pid) && !guard.hasExpired())
            QThread::msleep(20);
        EXPECT_TRUE(ended(pid)) << "peer " << pid << " outlived its test program";
        if (!ended(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

TEST(PeersEnd, AProgramThatCannotStartGivesNoId)
{
    EXPECT_EQ(test::StartTestDaemon({QByteArrayLiteral("/nonexistent/zq-peer")}), -1);
}

// The killed test program: one peer of each way the support starts them, then it waits.
TEST(PeersEnd, DISABLED_StartsPeersAndWaits)
{
    if (!qEnvironmentVariableIsSet(kPeersVariable))
        GTEST_SKIP() << "started by APeerEndsWhenItsTestProgramIsKilled only";
    const qint64 daemon = test::StartTestDaemon({QByteArrayLiteral("/bin/sleep"), kPeerSeconds.toLatin1()});
    ASSERT_GT(daemon, 0);
    QProcess process;
    test::EndWithTheTest(process);
    process.start(QStringLiteral("/bin/sleep"), {kPeerSeconds});
    ASSERT_TRUE(process.waitForStarted(-1));
    std::printf("peer %lld\npeer %lld\n", static_cast<long long>(daemon),
                static_cast<long long>(process.processId()));
    std::fflush(stdout);
    ::pause(); // until it is killed
}

} // namespace
} // namespace zq
