/*
 * Drives the client class TzqYonxClientTools over HTTP and checks what it returns, keeps and
 * raises. One group of tests runs it against a real queue server: prepare sets up the database,
 * settings are written next, then the server starts and a client logs on. In that group, rows are
 * changed or tables dropped behind the running server's back to bring on lost sessions and
 * failures. Another group answers from a small scripted server, for replies whose exact status or
 * body matters. The rest need no answer at all, because the client or the server's command line
 * refuses first or the rule under test is purely local.
 */
#include "QueueServerFixture.h"

#include "platform/http/HttpServer.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCertificates.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <sys/resource.h>
#include <thread>

namespace zq {
namespace {

using test::DbBackend;
using test::raised;

using zq::test::kInvoices;

// Adds the common opening of the tests to the base fixture. Tests that must change a setting
// before the server runs call prepare and startServer themselves instead.
class YonxClientTest : public test::QueueServerTest
{
protected:
    void start(DbBackend backend = DbBackend::SQLite, const QStringList &args = {},
               const QString &rights = QStringLiteral("Application_Select,Bindings_Create,Stacks_Add"))
    {
        prepare(backend, rights);
        // A fatal failure or a skip inside prepare leaves only prepare, so it has to be asked for
        // here; otherwise a server would be started on a database that was never made ready.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
        // Kept in a member rather than a local, so that the server outlives this helper and serves
        // the rest of the test.
        m_server = startServer(args);
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }
};

// ---- The main road of a log-on ----

TEST_F(YonxClientTest, LogOnReadsBasicsRightsApplicationsAndStacks)
{
    start();
    auto c = loggedOn();
    EXPECT_EQ(c->SessionId.toString().size(), 32);
    EXPECT_FALSE(c->YonxInstanceToken.isEmpty());
    EXPECT_TRUE(c->Message.isEmpty());

    // Each Get call stores its result in the client, here in ServerInfo, so the checks read
    // members and not return values.
    c->GetBasics();
    EXPECT_FALSE(c->ServerInfo.Version.isEmpty());
    EXPECT_GT(c->ServerInfo.NumberOfProcessors, 0);
    EXPECT_EQ(c->ServerInfo.DateFormat, u"dd.mm.yyyy");
    EXPECT_EQ(c->ServerInfo.PDFRenderDPI, 300);
    EXPECT_EQ(c->ServerInfo.PDFRenderJpegQuality, 75);

    c->GetPermissions();
    EXPECT_TRUE(c->Permissions.Application_Select);
    EXPECT_TRUE(c->Permissions.Bindings_Create);
    EXPECT_TRUE(c->Permissions.Stacks_Add);
    // Rights the server leaves out are denied, also those that once defaulted to granted.
    EXPECT_FALSE(c->Permissions.Bindings_DeleteAll);
    EXPECT_FALSE(c->Permissions.Fields_UseHistory);
    EXPECT_FALSE(c->Permissions.Documents_Delete);

    // With false the list is filled anew, with true the answer is added to it: two Dovra queues
    // followed by one of Okrel make the three entries, in the order of the calls.
    c->GetQueues("Dovra", false);
    c->GetQueues("Okrel", true);
    ASSERT_EQ(c->Queues.size(), 3);
    EXPECT_EQ(c->Queues[0].Name, kInvoices);
    EXPECT_EQ(c->Queues[0].Id.toString(), test::kInvoicesQueueId);
    EXPECT_EQ(c->Queues[0].Description, u"DOVRA/Invoices queue");
    EXPECT_EQ(c->Queues[1].Name, u"/YONX/DOVRA/Orders");
    EXPECT_EQ(c->Queues[2].Name, u"/YONX/OKREL/Shared");
    // Queue names carry the prefix of the permission objects; the helper takes off "/YONX" and
    // leaves the slash that follows it.
    EXPECT_EQ(TzqYonxClientTools::GetApplicationNameFromPermObject(c->Queues[2].Name), u"/OKREL/Shared");

    const TzqYonxAppInfos infos = c->LoadApplicationInfos(kInvoices);
    EXPECT_EQ(infos.Id.toString(), test::kInvoicesQueueId);
    EXPECT_EQ(infos.DocumentCount, 0);
    EXPECT_TRUE(c->GetStackList(kInvoices).isEmpty());
    const QString stack = c->GetNewStackId();
    EXPECT_FALSE(stack.isEmpty());
    // Asking again must give another id, since two stacks may not share one.
    EXPECT_NE(c->GetNewStackId(), stack);
    // The status counts the three active work queues, not the folders of the queue tree they sit in.
    TzqConfigTools status;
    QString root;
    ASSERT_TRUE(status.ParseConfigString(status.ConfigList, c->GetStatusXML(), root, false));
    // The answer is parsed into a flat list of parts, so the counter is searched by its name and
    // not by its position.
    const auto queues = std::find_if(status.ConfigList.cbegin(), status.ConfigList.cend(),
                                     [](const TzqConfigPart &p) { return p.Param == u"WorkQueues"; });
    ASSERT_NE(queues, status.ConfigList.cend());
    EXPECT_EQ(queues->Value.toString(), u"3");
    EXPECT_FALSE(c->GetOEMInfoXML().isEmpty());

    // Closing clears both the session id and the instance token in the client, so neither can be
    // sent along with a later call.
    EXPECT_TRUE(c->CloseSession());
    EXPECT_TRUE(c->SessionId.isEmpty());
    EXPECT_TRUE(c->YonxInstanceToken.isEmpty());
}

// The log-on window asks for the server's basics before anyone has logged on: they come without a
// session (a stale one changes nothing), with the server's single sign-on setting.
TEST_F(YonxClientTest, BasicsComeBeforeLogOnWithTheSingleSignOnSetting)
{
    prepare(DbBackend::SQLite, QStringLiteral("Application_Select"));
    if (HasFatalFailure() || IsSkipped())
        return;
    // Written after prepare, which provides m_cfg, and before startServer, so the server finds the
    // setting from its first moment.
    ASSERT_TRUE(m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                                      QStringLiteral("SingleSignOn"), rtl::Variant(QStringLiteral("True"))));
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    // No id at all, then 32 F's: the length of a real id, but not one that a log-on of this test
    // gave out.
    for (const QString &session : {QString(), QString(32, u'F')}) {
        auto c = client();
        c->SessionId = TIdType(session);
        c->GetBasics();
        EXPECT_EQ(c->HTTPResponseCode, 200);
        EXPECT_TRUE(c->ServerInfo.SingleSignOn);
        EXPECT_FALSE(c->ServerInfo.Version.isEmpty());
    }
}

// The server starts its libraries as every program of the system does: its placeholders insert
// the system's own names.
TEST_F(YonxClientTest, StackIdsInsertTheSystemsNames)
{
    prepare(DbBackend::SQLite, QStringLiteral("Stacks_Add"));
    if (HasFatalFailure() || IsSkipped())
        return;
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                          QStringLiteral("StackIdTemplate"),
                          rtl::Variant(QStringLiteral("%userprincipal %hostdnsfullqualified %stacknum")));
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    const QString stack = loggedOn()->GetNewStackId();
    // The expected names are asked of the machine the test runs on, so nothing is tied to one host
    // or user. Only the start is compared, because the stack number at the end is the server's to
    // choose.
    EXPECT_TRUE(stack.startsWith(TzqTools::GetUserNameEx(8) + u' ' + TzqTools::GetComputerNameEx(3) + u' '))
        << stack.toStdString();
}

// Covers both sides of the restriction: what the lists leave out, and what the server refuses when
// an application is named outright.
TEST_F(YonxClientTest, UsersSeeOnlyTheirApplications)
{
    start();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    bob->GetQueues("Dovra", false);
    EXPECT_TRUE(bob->Queues.isEmpty());
    bob->GetQueues("Okrel", false);
    ASSERT_EQ(bob->Queues.size(), 1);
    bob->GetPermissions();
    EXPECT_FALSE(bob->Permissions.Application_Select);
    // Another user's application is neither described nor listed for him.
    EXPECT_FALSE(raised([&] { bob->LoadApplicationInfos(kInvoices); }).isEmpty());
    // The refusal arrives as an exception, whose text raised returns (empty when nothing was
    // thrown). The status stays readable in the client afterwards, which tells this 403 from any
    // other failure.
    EXPECT_EQ(bob->HTTPResponseCode, 403);
    EXPECT_FALSE(raised([&] { bob->GetStackList(kInvoices); }).isEmpty());
    EXPECT_EQ(bob->HTTPResponseCode, 403);
    // A user added without applications named sees none.
    ASSERT_EQ(
        test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                              QStringLiteral("dave"), QStringLiteral("--rights"), QStringLiteral("all")},
                             "secret-d\n"),
        0);
    // The password was handed to the command with a line break at its end; the log-on uses the
    // bare text, so the break is not part of it.
    auto dave = loggedOn(QStringLiteral("dave"), QStringLiteral("secret-d"));
    dave->GetQueues("Dovra", false);
    dave->GetQueues("Okrel", true);
    // Dave was given all rights, yet the list is empty: rights and the applications a user may see
    // are granted separately.
    EXPECT_TRUE(dave->Queues.isEmpty());
    EXPECT_FALSE(raised([&] { dave->LoadApplicationInfos(kInvoices); }).isEmpty());
    EXPECT_EQ(dave->HTTPResponseCode, 403);
}

TEST_F(YonxClientTest, RefusedLogOnsGiveFalseWithTheServersMessage)
{
    // Without the hold after a failure, so that each case gets its own answer.
    start(DbBackend::SQLite, {QStringLiteral("--logon-delay"), QStringLiteral("0")});
    struct Case
    {
        const char *user;
        const char *password;
        bool autoLogin;
        const char *message;
    } cases[] = {
        {"alice", "wrong", false, "invalid user name or password"},
        {"nobody", "secret-a", false, "invalid user name or password"},
        {"alice", "", false, "invalid user name or password"},
        // Not trusted by this server: a user name alone proves nothing.
        {"alice", "", true, "auto-login is not allowed on this server"},
    };
    // An unknown user and a wrong password get the same message, so the answer does not give away
    // which names exist. The second case even uses alice's real password under another name.
    for (const Case &k : cases) {
        auto c = client(QString::fromLatin1(k.user), QString::fromLatin1(k.password));
        c->AutoLogin = k.autoLogin;
        // A log-on refused by the server is an ordinary result: CreateSession returns false and
        // leaves the reason in Message, without an exception.
        EXPECT_FALSE(c->CreateSession()) << k.user;
        EXPECT_EQ(c->Message, QString::fromLatin1(k.message)) << k.user;
        EXPECT_TRUE(c->SessionId.isEmpty()) << k.user;
    }
}

TEST_F(YonxClientTest, TrustedAutoLogOnTakesTheSystemUser)
{
    // The refused first log-on holds off the second no longer than the user takes to be added.
    start(DbBackend::SQLite,
          {QStringLiteral("--trust-autologin"), QStringLiteral("--logon-delay"), QStringLiteral("0")});
    auto c = client(QStringLiteral("someone"), QString());
    c->AutoLogin = true;
    // The system user of the test run is no user of this server yet.
    EXPECT_FALSE(c->CreateSession());
    EXPECT_EQ(c->Message, u"invalid user name or password");
    const QString systemUser = TzqTools::GetUserName();
    // With AutoLogin the name set by the caller does not count: "someone" has been replaced by the
    // name of the system user, even though the log-on failed.
    EXPECT_EQ(c->UserName, systemUser);
    ASSERT_EQ(
        test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"), systemUser},
                             "whatever\n"),
        0);
    // The same client tries again, so a refused log-on leaves it usable. Its password is still
    // empty; the one given to the command plays no part in an automatic log-on.
    EXPECT_TRUE(c->CreateSession()) << c->Message.toStdString();
    EXPECT_FALSE(c->SessionId.isEmpty());
}

// ---- Lost sessions and server failures ----

TEST_F(YonxClientTest, DroppedOrTimedOutSessionAnswers401WithTheServersText)
{
    start();
    // Two ways to lose a session: its row is gone, or it was last seen at second 0 of the epoch,
    // far beyond the time-out.
    const QString statements[] = {
        QStringLiteral("DELETE FROM zq_yonx_sessions"),
        QStringLiteral("UPDATE zq_yonx_sessions SET LASTSEEN = 0"),
    };
    for (const QString &sql : statements) {
        auto c = loggedOn();
        c->GetPermissions();
        // The call before succeeded and left no error text, so the text checked further down can
        // only come from the failure provoked next.
        EXPECT_TRUE(c->GetLastHTTPErrorMessage().isEmpty());
        // The server looks the session up in the table on every request, so the change shows in
        // the very next call without a restart.
        execute(sql);
        // The exception has only the status and its standard phrase. The server's own wording is
        // kept apart and read through GetLastHTTPErrorMessage.
        EXPECT_EQ(raised([&] { c->GetPermissions(); }), u"HTTP response code 401 - Unauthorized")
            << sql.toStdString();
        EXPECT_EQ(c->HTTPResponseCode, 401);
        EXPECT_EQ(c->GetLastHTTPErrorMessage(), u"Last HTTP Exception: (401) session not found or expired");
        // Closing a lost session fails softly and keeps the id.
        EXPECT_FALSE(c->CloseSession());
        EXPECT_FALSE(c->SessionId.isEmpty());
        EXPECT_FALSE(c->Message.isEmpty());
    }
}

TEST_F(YonxClientTest, ServerFailureAnswers500WithTheMarkOfItsReason)
{
    start();
    auto c = loggedOn();
    // With the table gone the look-up itself fails. That must be told apart from a session not
    // found: 500, not 401.
    execute(QStringLiteral("DROP TABLE zq_yonx_sessions"));
    EXPECT_FALSE(raised([&] { c->GetPermissions(); }).isEmpty());
    EXPECT_EQ(c->HTTPResponseCode, 500);
    EXPECT_TRUE(c->GetLastHTTPErrorMessage().startsWith(u"Last HTTP Exception: (500) "));
    // The wording after the prefix is left open; the check only asks that some text follows it.
    EXPECT_GT(c->GetLastHTTPErrorMessage().size(), QStringLiteral("Last HTTP Exception: (500) ").size());
}

TEST_F(YonxClientTest, WrongVerbsAnswer405AndUnknownCommands404)
{
    start();
    auto c = loggedOn();
    struct Case
    {
        const char *command;
        bool put;
        qint32 code;
    } cases[] = {{"zqblobupload", false, 405}, {"zqgetbasics", true, 405}, {"zqnosuchcommand", false, 404}};
    for (const Case &k : cases) {
        // The requests are built by hand because the client's own methods pick the verb
        // themselves. The session id is a valid one, so the refusal is due to the verb or the
        // command and not to a missing log-on.
        const QString url = QString::fromLatin1(
            TzqNet::BuildUrl(m_server->url(), QString::fromLatin1(k.command),
                             {QStringLiteral("sessionid=") + c->SessionId.toString()}, zqENC_Mega));
        // Filled in by the call even when it throws, which is why both are declared outside the
        // lambda and checked after it.
        qint32 code = 0;
        QByteArray header;
        const QString text = raised([&] {
            if (k.put)
                TzqIndy::HTTPPut(url, QByteArray("x"), QStringLiteral("text/plain"), code, header, zqHHT_Raw);
            else
                TzqIndy::HTTPGet(url, code, header, zqHHT_Raw);
        });
        EXPECT_EQ(text, QStringLiteral("HTTP response code %1 - ").arg(k.code) +
                            QString::fromLatin1(k.code == 501   ? "Not Implemented"
                                                : k.code == 405 ? "Method Not Allowed"
                                                                : "Not Found"))
            << k.command;
        EXPECT_EQ(code, k.code) << k.command;
        // Refusals also carry the server's reason in a header of their own, next to the standard
        // phrase in the exception.
        EXPECT_FALSE(TzqNet::GetHttpRawHeaderValue("Error-Message", header).isEmpty()) << k.command;
    }
}

TEST_F(YonxClientTest, TwoServersOnOneDatabaseServeTheSameSession)
{
    // The whole scenario runs once for each backend. SQLite comes first, so its round is done
    // before the MariaDB one asks whether its server is there.
    for (DbBackend backend : {DbBackend::SQLite, DbBackend::MariaDB}) {
        SCOPED_TRACE(backend == DbBackend::SQLite ? "SQLite" : "MariaDB");
        if (backend == DbBackend::MariaDB)
            ZQ_REQUIRE_PEER(test::MariaDbServer::instance()->available(),
                            test::MariaDbServer::instance()->error().toStdString());
        start(backend);
        auto second = startServer();
        ASSERT_TRUE(second->ok()) << second->why().toStdString();
        auto c = loggedOn();
        // Must come before registering: the application is looked up in the list this call loads,
        // and the token is stored in its entry there.
        c->GetQueues("Dovra", false);
        ASSERT_TRUE(c->RegisterApplicationSession(kInvoices, QString()));
        // The client moves to the other server with its session and application session.
        c->ServerURL = second->url();
        // The second server has never seen this client. It can answer only because the session
        // lies in the shared database and not in the first server's memory.
        c->GetPermissions();
        EXPECT_TRUE(c->Permissions.Bindings_Create);
        EXPECT_TRUE(c->ReleaseApplicationSession(kInvoices));
        EXPECT_TRUE(c->CloseSession());
        // The member would outlive the round, unlike the second server. It is let go here so that
        // the next start does not prepare a new database while the old server still runs.
        m_server.reset();
    }
}

// ---- Application sessions and the heartbeat ----

TEST_F(YonxClientTest, ApplicationSessionTokensLiveInTheUsersRegistry)
{
    start();
    // The key is named after the application and the value after the user, so users of one account
    // in the system do not overwrite each other's tokens.
    const QString key = TzqYonxClientTools::SessionsKey() + QStringLiteral("YONX\\DOVRA\\Invoices");
    const auto stored = [&] {
        return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Token.alice"),
                                     rtl::Variant(QStringLiteral("<none>")))
            .toString();
    };
    // A value without a user's name, planted before the first registration, which has to remove it
    // and not take "old" for its token.
    TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Token"),
                          rtl::Variant(QStringLiteral("old")));

    auto c = loggedOn();
    c->GetQueues("Dovra", false);
    ASSERT_TRUE(c->RegisterApplicationSession(kInvoices, QStringLiteral("S1")));
    const QString token = c->Queues[0].SessionToken.toString();
    EXPECT_EQ(token.size(), 32);
    EXPECT_EQ(stored(), token);
    EXPECT_FALSE(TzqRegistry::ValueExists(registry::HKEY_CURRENT_USER, key, QStringLiteral("Token")));

    // A new session of the same user offers the stored token and carries that session on; by id
    // as well as by name.
    auto again = loggedOn();
    again->GetQueues("Dovra", false);
    ASSERT_TRUE(again->RegisterApplicationSession(test::kInvoicesQueueId, QString()));
    EXPECT_EQ(again->Queues[0].SessionToken.toString(), token);

    // Releasing must clear both places that hold the token, the queue's entry in the client and
    // the value in the registry; otherwise the next session would offer a token that is no longer
    // good.
    EXPECT_TRUE(again->ReleaseApplicationSession(kInvoices));
    EXPECT_TRUE(again->Queues[0].SessionToken.isEmpty());
    EXPECT_EQ(stored(), QString());

    // An application not in the list: no request, False and the text.
    again->HTTPResponseCode = 0;
    EXPECT_FALSE(again->RegisterApplicationSession(QStringLiteral("/YONX/NOPE"), QString()));
    EXPECT_EQ(again->Message, u"application /YONX/NOPE not found!");
    // Still the zero set above: a request would have overwritten it with the status of its answer.
    EXPECT_EQ(again->HTTPResponseCode, 0);
}

TEST_F(YonxClientTest, HeartbeatKeepsSessionAndApplicationSessionAlive)
{
    start();
    auto c = loggedOn();
    c->GetQueues("Dovra", false);
    // Set before the thread starts, and short, so that the test sees beats after a fraction of a
    // second.
    c->HeartBeatPeriod = std::chrono::milliseconds(50);
    c->StartHeartBeatThread();
    // The thread already runs at this point, so registering has to hand it the new token; the next
    // line checks that it arrived.
    ASSERT_TRUE(c->RegisterApplicationSession(kInvoices, QString()));
    EXPECT_EQ(c->HeartBeatThread->SessionToken(), c->Queues[0].SessionToken);
    // Marked as seen a while ago, well inside the server's time-out.
    const QString old = QString::number(QDateTime::currentSecsSinceEpoch() - 100);
    execute(QStringLiteral("UPDATE zq_yonx_sessions SET LASTSEEN = ") + old);
    execute(QStringLiteral("UPDATE zq_yonx_appsessions SET LASTSEEN = ") + old);
    // Waits for the server to have seen a beat; fails only when none ever comes.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(30);
    // Both rows are watched, since a beat has to refresh the log-on session as well as the
    // application session. LASTSEEN counts whole seconds, so a value 100 back cannot be mistaken
    // for a fresh one.
    while ((scalar(QStringLiteral("SELECT LASTSEEN FROM zq_yonx_appsessions")) == old ||
            scalar(QStringLiteral("SELECT LASTSEEN FROM zq_yonx_sessions")) == old) &&
           QDateTime::currentDateTimeUtc() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read again after the loop, which also ends at the deadline; only these checks turn a missing
    // beat into a failure.
    EXPECT_NE(scalar(QStringLiteral("SELECT LASTSEEN FROM zq_yonx_appsessions")), old);
    EXPECT_NE(scalar(QStringLiteral("SELECT LASTSEEN FROM zq_yonx_sessions")), old);
    // The release takes the token from the thread too. This is checked before the stop, because
    // afterwards the pointer to the thread is null.
    c->ReleaseApplicationSession(kInvoices);
    EXPECT_TRUE(c->HeartBeatThread->SessionToken().isEmpty());
    c->StopHeartBeatThread();
    EXPECT_EQ(c->HeartBeatThread, nullptr);
}

// The nice value of this process's thread of that name, once it runs; INT_MIN when none appears.
int niceOfThread(const QByteArray &name)
{
    // The thread may not have started or set its name yet, so the search is repeated: 2000 rounds
    // with 5 ms between them, at least 10 seconds in all.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        // On Linux each directory here is one thread of this process.
        for (const QString &task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // The name ends with a line break, hence the trimming. A thread can end between the
            // listing and the opening, so a file that does not open is passed over and not taken
            // as an error.
            QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
                continue;
            QFile stat(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // The fields after the name: the 19th of the line (nice) is the 17th of these.
            const QByteArray line = stat.readAll();
            // The name stands in parentheses and may itself hold blanks or parentheses, so
            // splitting starts behind the last one; the 2 skips ")" and the blank. In "42
            // (zqHeartBeat) S 1 ..." the first piece is then "S", the third field of the line,
            // which puts the 19th at index 16.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // A line with too few fields gives INT_MIN, which no real nice value can be, as they
            // run from -20 to 19.
            return fields.size() > 16 ? fields[16].toInt() : INT_MIN;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return INT_MIN;
}

TEST_F(YonxClientTest, HeartbeatSendsNothingAtStartOrWithoutSessionAndStopsAtOnce)
{
    // No server at all: a beat would be a failed request, counted all the same.
    TzqHeartBeatThread idle(QStringLiteral("http://127.0.0.1:9/"), TIdType(), zqENC_Mega, false,
                            std::chrono::hours(1));
    idle.Start();
    // It runs below the program's priority.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    // Five steps below the program, but never past 19, the lowest priority there is: a program at
    // 0 gives 5, one at 17 gives 19 and not 22. Comparing with the program's own value lets the
    // test run under any nice.
    EXPECT_EQ(niceOfThread("zqHeartBeat"), std::min(nice + 5, 19));
    idle.SendHeartBeat(); // no session id: nothing goes out
    idle.Stop();          // returns without waiting for the hour
    EXPECT_EQ(idle.BeatsSent(), 0);
}

// ---- The client's own rules, against scripted answers ----

TEST_F(YonxClientTest, StatusOtherThanExpectedAndSlowAnswers)
{
    // The client accepts 200 alone. Other codes of success are turned down by its own rule with
    // their own text, while 500 is reported in the form used for HTTP errors.
    struct Case
    {
        qint32 code;
        int delayMs;
        const char *expected; // empty: success
    } cases[] = {
        {201, 0, "http exception (201)"},
        {204, 0, "http exception (204)"},
        {200, 1500, ""}, // slower than a heartbeat tick, well within the read time-out
        {500, 0, "HTTP response code 500 - Internal Server Error"},
    };
    for (const Case &k : cases) {
        test::LoopbackHttpServer server([&](const http::ServerRequest &, http::ServerResponse &r) {
            if (k.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(k.delayMs));
            // The body is the same valid answer in each case, so only the status can decide the
            // outcome.
            r.Code = k.code;
            r.Body = "<zqAnswer FormatVersion=\"2.0\"><NumberOfProcessors>4</NumberOfProcessors></zqAnswer>";
        });
        ASSERT_TRUE(server.ok()) << server.why().toStdString();
        TzqYonxClientTools c(server.urlText("/"));
        EXPECT_EQ(raised([&] { c.GetBasics(); }), QString::fromLatin1(k.expected)) << k.code;
        // Holds for the failed cases too: the code is stored before the exception leaves the call.
        EXPECT_EQ(c.HTTPResponseCode, k.code);
        if (k.code == 200) {
            EXPECT_EQ(c.ServerInfo.NumberOfProcessors, 4);
        }
    }
}

TEST_F(YonxClientTest, EmptyAnswersDenyEveryRightAndMissingProcessorCountFails)
{
    test::LoopbackHttpServer server([](const http::ServerRequest &, http::ServerResponse &r) {
        r.Body = "<zqAnswer FormatVersion=\"2.0\"/>";
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.urlText("/"));
    // Granted beforehand, so the test shows that an answer without rights takes them away and does
    // not merely leave the defaults.
    c.Permissions.Fields_Repeat = true;
    c.GetPermissions();
    // Walks the table of rights through its pointers to members, so a right added to the table is
    // checked here without further work.
    for (const TzqYonxPermissions::Right &right : TzqYonxPermissions::Rights())
        EXPECT_FALSE(c.Permissions.*right.Member) << right.Name;
    // Pins the size of the table, so that a right lost from it is noticed; whoever adds or removes
    // one has to change this number as well.
    EXPECT_EQ(TzqYonxPermissions::Rights().size(), 40);
    // The same empty answer that means "no rights" above is an error here, because the processor
    // count may not be missing.
    EXPECT_FALSE(raised([&] { c.GetBasics(); }).isEmpty());
}

TEST_F(YonxClientTest, NewStackIdsAreCheckedAgainstTheServersExpression)
{
    QByteArray id;
    // The handler holds the id by reference, so one server serves all cases: each round sets the
    // id before it sends its request.
    test::LoopbackHttpServer server(
        [&](const http::ServerRequest &, http::ServerResponse &r) { r.Body = id; });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.urlText("/"));
    struct Case
    {
        const char *regex;
        const char *answer;
        bool ok;
    } cases[] = {
        {"^S\\d+$", "S000123", true},
        {"^S\\d+$", "X1", false},
        {"^S\\d+$", "", false},
        {"", "anything", true}, // no expression: any non-empty id
        {"", "", false},
    };
    for (const Case &k : cases) {
        // Set directly, without asking the server for its basics, so each case can bring its own
        // expression.
        c.ServerInfo.StackIdRegEx = QString::fromLatin1(k.regex);
        id = k.answer;
        // When the call throws, the comparison inside is never reached; the refused cases are
        // judged by the text alone.
        const QString text = raised([&] { EXPECT_EQ(c.GetNewStackId(), QString::fromLatin1(k.answer)); });
        if (k.ok) {
            EXPECT_TRUE(text.isEmpty()) << k.answer;
        } else {
            EXPECT_EQ(text, QStringLiteral("invalid stackid (%1) received - check configuration")
                                .arg(QString::fromLatin1(k.answer)));
        }
    }
}

TEST_F(YonxClientTest, SapWorkQueueIdIsTheAnswerCutTo32CharactersAndBlankFails)
{
    QByteArray body;
    QByteArray query;
    test::LoopbackHttpServer server([&](const http::ServerRequest &request, http::ServerResponse &r) {
        // Kept for the check after the call, which looks at what the client really sent.
        query = request.Query;
        r.Body = body;
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.urlText("/"));
    c.UserName = QStringLiteral("clientuser");
    // The 40 characters are cut to the first 32. Blanks around an id stay as they are, so " Q1 "
    // comes back with all four characters; an answer of nothing but white space counts as empty.
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray(40, 'A'), QString(32, u'A')},
        {" Q1 ", QStringLiteral(" Q1 ")},
        {" \r\n ", QString()},
        {"", QString()},
    };
    for (const auto &[answer, expected] : cases) {
        body = answer;
        QString id;
        const QString text = raised(
            [&] { id = c.GetSAPQueueId(QStringLiteral("SAPUSER"), QStringLiteral("PRD")).toString(); });
        if (expected.isEmpty()) {
            EXPECT_EQ(text, u"no suitable yonx queue found for user SAPUSER and logical SAP system PRD");
        } else {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            EXPECT_EQ(id, expected);
        }
        // The SAP user of the call travels, not the client's own user.
        TzqEncoding encoding = zqENC_None;
        // The parser also reports the encoding it found. The variable starts as zqENC_None, so the
        // value checked below must come from the query.
        const TzqUrlParams params = TzqNet::ParseUrlParams(query, encoding);
        EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("user"), params, QString(), false), u"SAPUSER");
        EXPECT_EQ(encoding, zqENC_Mega);
    }
}

TEST_F(YonxClientTest, PlainHttpOnlyToThisComputerAndTlsIsVerified)
{
    // The addresses of the first two are reserved for documentation. The third names this computer
    // and allows plain http, and is still refused: the permission does not extend to other
    // schemes.
    struct Case
    {
        const char *url;
        bool allowPlain;
        const char *startOfError;
    } cases[] = {
        {"http://192.0.2.10:8080/", false, "plain http to 192.0.2.10 refused"},
        {"http://queue.example/", false, "plain http to queue.example refused"},
        {"ftp://127.0.0.1/", true, "unsupported queue server address"},
    };
    for (const Case &k : cases) {
        TzqYonxClientTools c(QString::fromLatin1(k.url));
        c.AllowPlainHttp = k.allowPlain;
        c.UserName = QStringLiteral("alice");
        c.Password = QStringLiteral("secret-a");
        // Unlike a log-on refused by the server, a refused address is raised as an exception and
        // does not end in a plain false.
        EXPECT_TRUE(raised([&] { c.CreateSession(); }).startsWith(QString::fromLatin1(k.startOfError)))
            << k.url;
        // No status means that no request was answered: the refusal comes before the name and
        // password could travel.
        EXPECT_EQ(c.HTTPResponseCode, 0) << k.url;
    }

    // The server's certificate comes from an authority this client does not trust.
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    start(DbBackend::SQLite,
          {QStringLiteral("--cert"), certs.ServerCert, QStringLiteral("--key"), certs.ServerKey});
    // Nothing tells this client about the authority that signed the certificate, so the log-on has
    // to fail although the name and password are right.
    TzqYonxClientTools c(QStringLiteral("https://127.0.0.1:%1/").arg(m_server->port()));
    c.UserName = QStringLiteral("alice");
    c.Password = QStringLiteral("secret-a");
    EXPECT_FALSE(raised([&] { c.CreateSession(); }).isEmpty());
    EXPECT_TRUE(c.SessionId.isEmpty());
}

TEST_F(YonxClientTest, ServerListensElsewhereOnlyWithTls)
{
    prepare(DbBackend::SQLite, QString());
    QByteArray out;
    EXPECT_EQ(test::runQueueServer(
                  {QStringLiteral("--database"), m_cs, QStringLiteral("--bind"), QStringLiteral("0.0.0.0")},
                  QByteArray(), &out),
              2);
    EXPECT_TRUE(out.contains("without TLS")) << out.constData();
}

TEST_F(YonxClientTest, AUsersHashKeepsItsRoundsAndTooFewAreRefused)
{
    prepare(DbBackend::SQLite, QString());
    // Returns the exit code of the command and puts its output into out, so a refusal can be
    // checked by both.
    const auto addDave = [&](const char *rounds, QByteArray &out) {
        return test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                     QStringLiteral("dave"), QStringLiteral("--password-rounds"),
                                     QString::fromLatin1(rounds)},
                                    "secret-d\n", &out);
    };
    QByteArray out;
    // 999 lies just below the limit. The refused command must leave no user behind, as the next
    // one adds the same name.
    EXPECT_EQ(addDave("999", out), 2);
    EXPECT_TRUE(out.contains("at least 1000")) << out.constData();
    ASSERT_EQ(addDave("1234", out), 0) << out.constData();
    EXPECT_TRUE(m_cfg
                    ->GetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Users/dave"),
                                     QStringLiteral("PasswordHash"), rtl::Variant(QString()), false)
                    .toString()
                    .startsWith(u"pbkdf2-sha256$1234$"));
    // Alice's hash has the tests' count, dave's another: each is checked with its own.
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    // Works only if the rounds are read from the stored hash, 1234 for dave, and not from one
    // setting for all users.
    EXPECT_FALSE(loggedOn(QStringLiteral("dave"), QStringLiteral("secret-d"))->SessionId.isEmpty());
    EXPECT_FALSE(loggedOn()->SessionId.isEmpty());
}

TEST_F(YonxClientTest, QueueLookupByNameOrIdAndPermissionObjectNames)
{
    // Nothing is sent in this test; the address is there only because the constructor takes one.
    TzqYonxClientTools c(QStringLiteral("http://127.0.0.1:9/"));
    TzqYonxQueue a, b;
    a.Name = QStringLiteral("Alpha");
    a.Id = TIdType(QStringLiteral("Beta"));
    b.Name = QStringLiteral("Beta");
    b.Id = TIdType(QStringLiteral("B-ID"));
    // "Beta" is the id of entry 0 and the name of entry 1. The list is searched entry by entry
    // with both compared at each; looking through all names first would give 1.
    c.Queues = {a, b};
    // An id at an earlier index wins over a name at a later one.
    EXPECT_EQ(c.GetIntQueueId(QStringLiteral("Beta")), 0);
    EXPECT_EQ(c.GetIntQueueId(QStringLiteral("B-ID")), 1);
    // Names are compared with regard to case, so "alpha" does not find "Alpha". The result is -1
    // and the text is left in Message, without an exception.
    EXPECT_EQ(c.GetIntQueueId(QStringLiteral("alpha")), -1);
    EXPECT_EQ(c.Message, u"application alpha not found!");

    // The prefix is added once only: a name that has it stays as it is. Case counts here as well,
    // so "/yonx/A" is taken for a plain name and gets the prefix in front.
    const std::pair<const char *, const char *> names[] = {
        {"/DOVRA/X", "/YONX/DOVRA/X"}, {"/YONX/DOVRA/X", "/YONX/DOVRA/X"}, {"/yonx/A", "/YONX/yonx/A"}};
    for (const auto &[plain, perm] : names)
        EXPECT_EQ(TzqYonxClientTools::GetPermObjectName(QString::fromLatin1(plain)),
                  QString::fromLatin1(perm));
    EXPECT_EQ(TzqYonxClientTools::GetApplicationNameFromPermObject(QStringLiteral("/YONX/DOVRA/X")),
              u"/DOVRA/X");
    // A name without the prefix comes back unchanged.
    EXPECT_EQ(TzqYonxClientTools::GetApplicationNameFromPermObject(QStringLiteral("DOVRA/X")), u"DOVRA/X");
}

} // namespace
} // namespace zq
