#include "platform/os/ExternalTools.h"
#include "platform/os/Services.h"

#include "support/StandInTest.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::os;
using namespace zq::test;

namespace zq {
namespace {

// systemctl and loginctl are the stand-in; it keeps the unit states in a file.
class ServicesTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        // Each line gives a unit and its state. No line names "unknown", which the tests use for a
        // unit the manager does not have.
        state = dir.write(QStringLiteral("units"), "web active\ndb inactive\nbroken failed\n"
                                                   "slow activating:5\nending deactivating\n");
        qputenv("ZQ_STANDIN_STATE", QFile::encodeName(state));
        replaceTool(ExternalTool::Systemctl, QStringLiteral("systemctl"));
        replaceTool(ExternalTool::Loginctl, QStringLiteral("loginctl"));
    }

    QString state;
};

TEST_F(ServicesTest, StatesOfTheServiceManagerMapToTheStateCodes)
{
    // A failed unit counts as stopped, just like an inactive one. A unit that is not there must
    // give its own code; systemctl calls such a unit inactive as well, and only LoadState tells
    // the difference, which is why the query asks for both properties.
    const struct
    {
        const char *unit;
        quint32 code;
    } cases[] = {{"web", ServiceRunning},        {"db", ServiceStopped},
                 {"broken", ServiceStopped},     {"slow", ServiceStartPending},
                 {"ending", ServiceStopPending}, {"unknown", ServiceStateUnknown}};
    for (const auto &c : cases)
        EXPECT_EQ(ServiceState(QString::fromLatin1(c.unit)), c.code) << c.unit;
    const QList<StandInCall> calls = readStandInLog(log);
    ASSERT_FALSE(calls.isEmpty());
    // The first logged call belongs to the first case, "web". The "--" ends the options, so
    // whatever follows is read as a unit name.
    EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                               QStringLiteral("--property=ActiveState"), QStringLiteral("--"),
                                               QStringLiteral("web")}));
}

TEST_F(ServicesTest, NamesThatCouldBeOptionsOrLinesNeverReachTheManager)
{
    // Covers an empty name, two that begin with a dash, and two with a control character. The
    // empty log after the loop shows that neither the query nor the start ran the tool for them.
    for (const char *name : {"", "-H evil", "--host=x", "web\nstop", "a\tb"}) {
        EXPECT_FALSE(IsServiceName(QString::fromLatin1(name))) << name;
        EXPECT_EQ(ServiceState(QString::fromLatin1(name)), ServiceStateUnknown);
        EXPECT_FALSE(StartService(QString::fromLatin1(name)));
    }
    EXPECT_TRUE(readStandInLog(log).isEmpty());
    EXPECT_TRUE(IsServiceName(QStringLiteral("mariadb.service")));
}

TEST_F(ServicesTest, StartAndStopAskTheManagerWithoutAPasswordPrompt)
{
    // The order matters: "web" begins as active, and each query reads the state left by the
    // command before it. The stop comes first, so it is the call at index 0 below.
    EXPECT_TRUE(StopService(QStringLiteral("web")));
    EXPECT_EQ(ServiceState(QStringLiteral("web")), ServiceStopped);
    EXPECT_TRUE(StartService(QStringLiteral("web")));
    EXPECT_EQ(ServiceState(QStringLiteral("web")), ServiceRunning);
    EXPECT_FALSE(StartService(QStringLiteral("unknown"))); // the manager refuses
    const QList<StandInCall> calls = readStandInLog(log);
    ASSERT_GE(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("stop"), QStringLiteral("--no-ask-password"),
                                               QStringLiteral("--"), QStringLiteral("web")}));
}

TEST_F(ServicesTest, EndingTheSessionAsksTheRightProgram)
{
    // Forcing a power-off adds --check-inhibitors=no, while the forced log-off has no extra
    // argument. The "c7" in the last case is the session id taken from XDG_SESSION_ID, set below.
    const struct
    {
        SessionEnd what;
        bool force;
        const char *program;
        QStringList arguments;
    } cases[] = {
        {SessionEnd::Halt, false, "systemctl", {QStringLiteral("halt"), QStringLiteral("--no-ask-password")}},
        {SessionEnd::PowerOff,
         true,
         "systemctl",
         {QStringLiteral("poweroff"), QStringLiteral("--no-ask-password"),
          QStringLiteral("--check-inhibitors=no")}},
        {SessionEnd::Reboot,
         false,
         "systemctl",
         {QStringLiteral("reboot"), QStringLiteral("--no-ask-password")}},
        {SessionEnd::LogOff,
         true,
         "loginctl",
         {QStringLiteral("terminate-session"), QStringLiteral("--"), QStringLiteral("c7")}},
    };
    qputenv("XDG_SESSION_ID", "c7");
    for (const auto &c : cases) {
        // Clearing the log for each case lets exactly one call be required.
        QFile::remove(log);
        EXPECT_TRUE(EndSession(c.what, c.force));
        const QList<StandInCall> calls = readStandInLog(log);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].name, QLatin1String(c.program));
        EXPECT_EQ(calls[0].arguments, c.arguments);
    }
    // A refusal is reported as one; without a session there is nothing to end.
    qputenv("ZQ_STANDIN_EXIT", "1");
    EXPECT_FALSE(EndSession(SessionEnd::Reboot, false));
    qunsetenv("ZQ_STANDIN_EXIT");
    qunsetenv("XDG_SESSION_ID");
    // The refused reboot was logged too, so the log is cleared again. An empty log then shows that
    // the log-off failed before any program ran, not because one refused.
    QFile::remove(log);
    EXPECT_FALSE(EndSession(SessionEnd::LogOff, false));
    EXPECT_TRUE(readStandInLog(log).isEmpty());
}

} // namespace
} // namespace zq
