// The common script library with peers: HTTP on 127.0.0.1, the SMTP server of the tests, started
// programs (the stand-in) and message boxes answered by a prompter of the test.

#include "CommonScript.h"

#include "platform/http/HttpHeaders.h"
#include "platform/os/Arguments.h"
#include "platform/os/ExternalTools.h"
#include "platform/os/Process.h"
#include "script/zqScriptThread.h"
#include "support/FreezeWatch.h"
#include "support/LoopbackHttpServer.h"
#include "support/RawHttp.h"
#include "support/SmtpServer.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::runCommon;

// What the server saw of each request.
struct Seen
{
    // The handler fills this struct by position and all members have the same type, so a changed
    // order would compile and silently mix up the values.
    QByteArray Method;
    QByteArray Path;
    // Empty when the request carried no such header; the tests rely on that to show that a header
    // was not sent. The same goes for Authorization.
    QByteArray ContentType;
    QByteArray Authorization;
    QByteArray Body;
};

// Each test gets a registry directory of its own, so options written by setHttpOption do not reach
// the next test. The server is a local variable of each test and its handler writes into this
// fixture, which lives longer than the server.
class CommonHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.isValid());
        // Has to happen before a script runs, since the HTTP functions take their options from
        // this registry and setHttpOption writes to it.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_registry.path()));
    }
    void TearDown() override
    {
        m_release = true;
        ::zq::test::UseCaseHives();
        // HTTPTIMEOUT is one value for the whole process; without this the short time-out of
        // ReadTimeOutIsHttpTimeout would stay in force for later tests.
        TzqCommonScriptFunctions::SetHttpTimeout(false, 1800000);
    }
    http::Server::Handler handler()
    {
        // Captures the fixture by pointer, so the returned handler must not be called after the
        // test object is gone.
        return [this](const http::ServerRequest &request, http::ServerResponse &response) {
            {
                // The lock is confined to the inner block. If it were held during the /slow wait,
                // seen() and any other request would block until that wait ended.
                std::lock_guard lock(m_mutex);
                m_seen.append({request.Method, request.Path,
                               http::headerValue(request.RawHeaders, "Content-Type"),
                               http::headerValue(request.RawHeaders, "Authorization"), request.Body});
            }
            // The path chooses the behaviour. Anything not named here is echoed, so tests may
            // invent paths such as /a or /b.
            if (request.Path == "/missing") {
                response.Code = 404;
                // A header of the test's own, by which a script can tell that it received the
                // headers of a failed response too.
                response.Headers.append(http::HeaderField{"X-Probe", "gone"});
                response.Body = "not here";
            } else if (request.Path == "/slow") {
                // Holds the answer back until the test sets m_release, so the client has to give
                // up by itself. A test that uses this path has to release it, or the server cannot
                // stop.
                while (!m_release)
                    QThread::msleep(20);
            } else if (request.Path == "/latin") {
                // The body ends in the single byte E9, which is an e with acute accent in
                // ISO-8859-1 and invalid as UTF-8. The script gets the right letter only if the
                // charset of the response is obeyed.
                response.ContentType = "text/plain; charset=ISO-8859-1";
                response.Body = "caf\xE9";
            } else {
                response.ContentType = "text/plain; charset=utf-8";
                // The request body is put into the answer unchanged, followed by the two bytes C3
                // A9, the UTF-8 form of the same accented letter. A request body that is not UTF-8
                // therefore makes part of this answer undecodable.
                response.Body = "echo:" + request.Method + ":" + request.Body + "\xC3\xA9";
            }
        };
    }
    QList<Seen> seen()
    {
        // Returns a copy made under the lock, so a test can examine it while the server may still
        // be handling requests.
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // Runs the script with "%U" standing for the server's address.
    static QString run(const test::LoopbackHttpServer &server, const QString &source)
    {
        // Copied first because replace() changes the text in place. The address is inserted
        // without a path, so scripts write '%U/get'.
        QString text = source;
        return runCommon(text.replace(u"%U"_s, server.urlText("")));
    }
    void setHttpOption(const QString &name, const QString &value)
    {
        // Goes through the library's own SetRegistryValue, so the option is stored just as a
        // script would store it. A failed ASSERT leaves only this helper and not the calling test.
        ASSERT_EQ(
            runCommon(
                u"SetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\talvo\\System\\HTTP', '%1', '%2');"_s.arg(
                    name, value))
                .toStdString(),
            "");
    }

    test::TempDir m_registry;
    // Guards m_seen, which the handler fills and the tests read through seen().
    std::mutex m_mutex;
    QList<Seen> m_seen;
    // Atomic because the test sets it while a handler may be polling it.
    std::atomic<bool> m_release{false};
};

TEST_F(CommonHttpTest, GetPostAndPutGiveTheBodyAndTheResponseHeaders)
{
    test::LoopbackHttpServer server(handler());
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    // Length 11 is the 9 characters of echo:GET: plus the bytes C3 A9, so HttpGet gives the body
    // undecoded. HttpPost and HttpPut decode it: the posted byte E9 is not valid UTF-8 and comes
    // back as U+FFFD, while the server's own C3 A9 becomes #$E9. The first 15 characters of r are
    // the status line.
    EXPECT_EQ(
        run(server,
            u"var r: Variant; b: string; begin b := HttpGet('%U/get', r); WriteLn(VarType(b), ' ', "
            u"Length(b), ' ', Copy(r, 1, 15), ' ', Pos('Content-Type: text/plain', r) > 0); "
            u"b := HttpPost('%U/post', 'data' + #$E9, r); WriteLn(b = 'echo:POST:data' + #$FFFD + #$E9); "
            u"b := HttpPut('%U/put', 'x', 'application/json', r); WriteLn(b = 'echo:PUT:x' + #$E9); "
            u"WriteLn(HttpPost('%U/latin', '', r) = 'caf' + #$E9); end."_s)
            .toStdString(),
        "256 11 HTTP/1.1 200 OK TRUE\nTRUE\nTRUE\nTRUE");
    const QList<Seen> requests = seen();
    // Fatal, since the indexes below assume all four requests: get, post, put and the post to
    // /latin, in this order.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[1].Body, "data\xE9"); // 8-bit text in the ANSI page
    EXPECT_EQ(requests[1].ContentType, "");  // a post names no type of its own
    EXPECT_EQ(requests[2].Method, "PUT");
    EXPECT_EQ(requests[2].ContentType, "application/json");
}

TEST_F(CommonHttpTest, FailuresGiveEmptyTextAndStillTheResponse)
{
    test::LoopbackHttpServer server(handler());
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    // The 404 loses its body "not here" but keeps status line and headers in r; 22 is the length
    // of "HTTP/1.1 404 Not Found". The second request meets no server at all, so there are no
    // headers and r holds just the empty line #13#10.
    EXPECT_EQ(
        run(server,
            u"var r: Variant; begin WriteLn('[', HttpGet('%U/missing', r), ']', Copy(r, 1, 22), ' ', "
            u"Pos('X-Probe: gone' + #13#10, r) > 0); WriteLn('[', HttpPost('http://127.0.0.1:1/x', 'd', "
            u"r), ']', r = #13#10); end."_s)
            .toStdString(),
        "[]HTTP/1.1 404 Not Found TRUE\n[]TRUE");
}

// Only the exchange's own failures give the empty answer: what fails before it, here making a
// client of the configured options, reaches the script.
TEST_F(CommonHttpTest, ErrorsBeforeTheExchangeReachTheScript)
{
    test::LoopbackHttpServer server(handler());
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    // A text where a number is needed. The option is read when the client is made, before anything
    // is sent.
    setHttpOption(u"ConnectTimeout"_s, u"soon"_s);
    const QString out = run(server, u"var r: Variant; begin WriteLn('[', HttpGet('%U/get', r), ']'); end."_s);
    EXPECT_TRUE(out.startsWith(u"error: "_s)) << out.toStdString();
    // Confirms that the failure came before the exchange: no request reached the server.
    EXPECT_TRUE(seen().isEmpty());
}

TEST_F(CommonHttpTest, ReadTimeOutIsHttpTimeout)
{
    test::LoopbackHttpServer server(handler());
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    // a time-out set by one script holds for the HTTP calls of every later script of the set
    ASSERT_EQ(runCommon(u"HTTPTIMEOUT := 300;"_s).toStdString(), "");
    // The handler never answers /slow by itself, so an empty result can come only from the
    // time-out. With the default of 1800000 the script would go on waiting.
    EXPECT_EQ(run(server, u"var r: Variant; begin WriteLn('[', HttpPost('%U/slow', 'x', r), ']'); end."_s)
                  .toStdString(),
              "[]");
    m_release = true; // the server waits for its handler when it stops
}

TEST_F(CommonHttpTest, CredentialsOnlyWithBothArgumentsAndNeverOverPlainHttpUnlessAllowed)
{
    test::LoopbackHttpServer plain(handler());
    ZQ_REQUIRE_PEER(plain.ok(), plain.why().toStdString());
    // With a user but no password the request is sent without credentials. With both, HttpGet
    // gives an empty text because the connection is plain HTTP.
    EXPECT_EQ(
        run(plain,
            u"var r: Variant; begin WriteLn(HttpGet('%U/a', r, 'user') <> ''); WriteLn(HttpGet('%U/b', r, "
            u"'user', 'pw') = ''); end."_s)
            .toStdString(),
        "TRUE\nTRUE");
    ASSERT_EQ(seen().size(), 1); // the request with credentials was not sent over plain http
    // The one request that arrived is /a, and the user name given alone was not passed on.
    EXPECT_EQ(seen()[0].Authorization, "");
    // Changes the rule for the next script only because the option is read again for each client;
    // the test does not restart anything.
    setHttpOption(u"AllowCredentialsOverHttp"_s, u"1"_s);
    EXPECT_EQ(run(plain, u"var r: Variant; begin WriteLn(HttpGet('%U/c', r, 'user', 'pw') <> ''); end."_s)
                  .toStdString(),
              "TRUE");
    ASSERT_EQ(seen().size(), 2);
    // The Basic scheme of HTTP: user and password from the script, joined by a colon and written
    // in Base64.
    EXPECT_EQ(seen()[1].Authorization, "Basic dXNlcjpwdw==");
}

TEST_F(CommonHttpTest, TlsPeersAreVerified)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    // Both servers share one handler and thus one m_seen list, so the count at the end covers the
    // two together.
    test::LoopbackHttpServer good(handler(), test::LoopbackHttpServer::Tls);
    test::LoopbackHttpServer other(handler(), test::LoopbackHttpServer::TlsOtherHost);
    ZQ_REQUIRE_PEER(good.ok() && other.ok(), good.why().toStdString());
    // Makes the client accept certificates issued by the authority of the tests. Without it the
    // good server would be refused as well, and the refusal of the other one would prove nothing.
    setHttpOption(u"RootCertFile"_s, certs.CaFile);
    // Credentials may travel here without AllowCredentialsOverHttp, because the connection is
    // encrypted.
    EXPECT_EQ(run(good, u"var r: Variant; begin WriteLn(HttpGet('%U/s', r, 'user', 'pw') <> ''); end."_s)
                  .toStdString(),
              "TRUE");
    // The authority is accepted for this server too, but its certificate is for another host, so
    // the call ends like any failed exchange, with an empty text.
    EXPECT_EQ(run(other, u"var r: Variant; begin WriteLn(HttpGet('%U/s', r) = ''); end."_s).toStdString(),
              "TRUE");
    // Only the good server's request was handled; the other one was given up before its handler
    // was called.
    ASSERT_EQ(seen().size(), 1);
    EXPECT_EQ(seen()[0].Authorization, "Basic dXNlcjpwdw==");
}

TEST(CommonUrls, EncodingAndBuilding)
{
    // EncodeUrl keeps / and ~ and writes the accented letter as its UTF-8 bytes, %C3%A9. BuildUrl
    // puts exactly one slash between host and path, adds no question mark for an empty array and
    // joins the parameters with &. When the encoding argument is left out, the parameters go into
    // a data= field and a=1 is no longer readable in the address.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(EncodeUrl('a b/' + #$E9 + '~?'), ' ', BuildUrl('http://h', 'x', VarArrayOf([]), 0), "
            u"' ', BuildUrl('http://h/', 'x', VarArrayOf(['a=1', 'b=c d']), zqENC_None), ' ', "
            u"Pos('data=', BuildUrl('http://h', 'x', VarArrayOf(['a=1']))) > 0, Pos('a=1', "
            u"BuildUrl('http://h', 'x', "
            u"VarArrayOf(['a=1']))) = 0);"_s)
            .toStdString(),
        "a%20b/%C3%A9~%3F http://h/x http://h/x?a=1&b=c%20d TRUETRUE");
    // An encoding that BuildUrl does not handle is an error and does not fall back to plain
    // parameters.
    EXPECT_EQ(runCommon(u"BuildUrl('http://h', 'x', VarArrayOf(['a=1']), 5);"_s).toStdString(),
              "error: Exception: unsupported encoding");
    // The parameters have to be an array even when there is just one; a plain text is refused.
    EXPECT_EQ(runCommon(u"BuildUrl('http://h', 'x', 'a=1');"_s).toStdString(),
              "error: Exception: invalid array dimension");
}

TEST(CommonGuards, XssAndSqlGuardsKeepTheirRules)
{
    EXPECT_EQ(runCommon(u"WriteLn(XSSProtection('<script>alert(1)</script>'));"_s).toStdString(),
              "error: Exception: found possible XSS attack!");
    // With True as second argument the suspicious character is escaped instead of refused: <
    // becomes &lt; while # stays as it is. A harmless text passes unchanged without further
    // arguments.
    EXPECT_EQ(
        runCommon(u"WriteLn(XSSProtection('a<b #1', True), ' ', XSSProtection('plain'));"_s).toStdString(),
        "a&lt;b #1 plain");
    // The third argument brings the error back although the second one asks for escaping.
    EXPECT_EQ(runCommon(u"WriteLn(XSSProtection('a<b', True, True));"_s).toStdString(),
              "error: Exception: found possible XSS attack!");
    // In the script's source the doubled quote stands for a single one, so the input is O'Brien
    // and the result has its quote doubled.
    EXPECT_EQ(runCommon(u"WriteLn(SecureSQL('O''Brien'));"_s).toStdString(), "O''Brien");
    EXPECT_EQ(runCommon(u"WriteLn(SecureSQL('x; DROP TABLE users'));"_s).toStdString(),
              "error: Exception: possible SQL injection attack detected!");
}

TEST(CommonMail, SendMailWithAttachmentsAndEmbeddedParts)
{
    test::SmtpServer smtp;
    ZQ_REQUIRE_PEER(smtp.ok(), smtp.why().toStdString());
    test::TempDir dir;
    const QString attached = dir.write(u"a.txt"_s, "attached");
    const QString picture = dir.write(u"p.png"_s, "png bytes");
    // The port is filled in first and the three paths in a single arg() call, so a percent sign
    // followed by a digit in a path is not taken for a placeholder. The name in parentheses after
    // a file makes it an embedded part with that content id, which the cid: link in the body
    // refers to.
    const QString source =
        u"WriteLn(SendMail('127.0.0.1', %1, 'Robot <robot@example.org>', 'to@example.org', "
        u"'cc@example.org', 'bcc@example.org', 'Subject', '<img src=\"cid:pic\">', '%2,%3(pic),%4', "
        u"False));"_s.arg(smtp.port())
            .arg(attached, picture, dir.file(u"missing.txt"_s));
    // TRUE although the last file of the list does not exist: a missing attachment does not stop
    // the mail.
    EXPECT_EQ(runCommon(source).toStdString(), "TRUE");
    const QList<test::SmtpServer::Mail> mails = smtp.mails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].From, "robot@example.org");
    // One each for the to, cc and bcc addresses.
    EXPECT_EQ(mails[0].Recipients.size(), 3);
    EXPECT_TRUE(mails[0].Content.contains("Robot"));
    // Only parts with a file name are collected, which leaves out the text of the mail. They are
    // sorted so that the order of the parts in the message does not matter.
    QStringList parts;
    for (const test::SmtpServer::Part &p : mails[0].Parts)
        if (!p.FileName.isEmpty())
            parts << p.FileName + u':' + p.ContentId + u':' + QString::fromLatin1(p.Data);
    parts.sort();
    // The plain attachment has no content id, the embedded picture carries <pic>, and the missing
    // file left no part behind.
    EXPECT_EQ(parts.join(u' ').toStdString(), "a.txt::attached p.png:<pic>:png bytes");
}

TEST(CommonMail, SendEmlRewritesTheAddressesAndABareSenderHasNoName)
{
    test::SmtpServer smtp;
    ZQ_REQUIRE_PEER(smtp.ok(), smtp.why().toStdString());
    test::TempDir dir;
    // The stored message names a sender, a recipient and a copy recipient, all of which differ
    // from the arguments of SendEML.
    const QString eml = dir.write(u"m.eml"_s, "From: old@example.org\r\nTo: old-to@example.org\r\nCc: "
                                              "cc@example.org\r\nSubject: stored\r\n\r\nbody\r\n");
    EXPECT_EQ(runCommon(u"WriteLn(SendEML('127.0.0.1', %1, 'bare@example.org', '%2', 'new@example.org'));"_s
                            .arg(smtp.port())
                            .arg(eml))
                  .toStdString(),
              "TRUE");
    const QList<test::SmtpServer::Mail> mails = smtp.mails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].From, "bare@example.org");
    // Neither the stored To nor the stored Cc receives the mail; the address given to SendEML
    // replaces both.
    EXPECT_EQ(mails[0].Recipients, QList<QByteArray>{"new@example.org"});
    EXPECT_EQ(mails[0].Subject, u"stored"_s);
    // No server answers on port 1: a failed connection is reported as FALSE and not as a script
    // error.
    EXPECT_EQ(runCommon(u"WriteLn(SendMail('127.0.0.1', 1, 'a@b', 'c@d', '', '', 's', 'b', '', False));"_s)
                  .toStdString(),
              "FALSE");
}

// Gives each test a program of its own in a temporary directory. That program writes every start
// with its arguments and working directory to m_log, so the tests can see what really was started.
class CommonProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = test::installStandIn(m_dir.path(), u"prog"_s);
        ASSERT_FALSE(m_program.isEmpty());
        m_log = m_dir.file(u"calls.log"_s);
        // Passed through the environment, which the started programs inherit, so it has to be set
        // before the first of them starts.
        qputenv("ZQ_STANDIN_LOG", QFile::encodeName(m_log));
    }
    void TearDown() override { qunsetenv("ZQ_STANDIN_LOG"); }
    // %P stands for the program and %D for its directory. Both are inserted as they are into
    // quoted script texts, so neither path may contain an apostrophe.
    QString run(const QString &source) const
    {
        QString text = source;
        return runCommon(text.replace(u"%P"_s, m_program).replace(u"%D"_s, m_dir.path()));
    }
    test::TempDir m_dir;
    QString m_program;
    QString m_log;
};

TEST_F(CommonProcessTest, ProgramsStartWithAnArgumentListAndNoShell)
{
    // The quoted a b;c stays one argument and $HOME is not expanded, as no shell is involved.
    // ExecuteExt gives TRUE with code 3: a non-zero exit code is still a successful start. The
    // last call cannot start its program, gives FALSE and leaves code at the 3 of the earlier
    // call.
    EXPECT_EQ(run(u"var code: Variant; begin WriteLn(Execute('%P', 'run \"a b;c\" $HOME', SW_HIDE, '%D'), "
                  u"Execute('%D/missing'), ' ', ExecuteExt('%P', 'exit 3', SW_SHOW, '', code), code, ' ', "
                  u"VarIsEmpty(code), ExecuteExt('%D/missing', '', 5, '', code), code); end."_s)
                  .toStdString(),
              "TRUEFALSE TRUE3 FALSEFALSE3");
    const QList<test::StandInCall> calls = test::readStandInLog(m_log);
    // Four calls were made, but the two with a missing program never ran and left no entry.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].arguments, (QStringList{u"run"_s, u"a b;c"_s, u"$HOME"_s}));
    // Compared in canonical form, because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(QDir(calls[0].workingDirectory).canonicalPath(), QDir(m_dir.path()).canonicalPath());
}

// A script that waits in a started program or in an HTTP exchange with a server that drips its
// answer still meets its host's check (the offer to stop a long run) and a halt from another
// thread: the program is ended, the exchange abandoned, and the run ends as halted there.
TEST_F(CommonProcessTest, WaitsInProgramsAndExchangesMeetTheHostsCheckAndAHalt)
{
    test::DrippingHttpPeer peer(100, 300);
    ZQ_REQUIRE_PEER(peer.port() != 0, "no loopback port for the dripping server");
    // Polls until the condition holds, at most a bound against a hang; whether it held.
    const auto waitUntil = [](const std::function<bool()> &condition, int ms) {
        // One round per 10 ms, so 30000 gives up to 3000 rounds. The condition is asked once more
        // after the loop, so a success in the last pause still counts.
        for (int i = 0; i < ms / 10 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // Matches by full path. The program lies in this test's own directory, so other processes,
    // even of the same name, are neither counted nor ended.
    const auto ourPrograms = [this] {
        QList<qint64> pids;
        for (const os::ProcessInfo &process : os::RunningProcesses())
            if (process.programPath == m_program)
                pids.append(process.pid);
        return pids;
    };
    for (const bool byCheck : {true, false})
        for (const bool program : {true, false}) {
            SCOPED_TRACE((program ? "program, " : "HTTP, ") + std::string(byCheck ? "check" : "halt"));
            // The log and the peer serve all four rounds, so each round notes their state first
            // and waits for an increase.
            const qsizetype calls = test::readStandInLog(m_log).size();
            const qint64 sent = peer.sent();
            // True once the program has logged its start or the peer has sent something new. The
            // check or halt is thus requested while the script is really waiting, not before.
            const std::function<bool()> waiting = [&] {
                return program ? test::readStandInLog(m_log).size() > calls : peer.sent() > sent;
            };
            // The program would sleep for 60000, far beyond the 20000 allowed below, so an early
            // end cannot be its natural one.
            const QString call = program ? u"Execute('%1', 'sleep 60000')"_s.arg(m_program)
                                         : u"HttpGet('%1', r)"_s.arg(QString::fromLatin1(peer.url("/drip")));
            auto engine = test::commonEngine();
            std::atomic<int> checks{0};
            // Stands for a host whose user accepts the offer to stop: the callback halts the
            // engine. In the halt rounds no callback is set and the other thread halts the engine
            // directly.
            if (byCheck)
                engine->SetOnCheck([&] {
                    ++checks;
                    engine->Halt();
                });
            std::atomic<bool> endedThere{false};
            // The script occupies the test's thread, so the request has to come from a second one.
            // It holds references to local variables of this round and must be joined before the
            // round ends.
            std::thread host([&] {
                (void)waitUntil(waiting, 30000);
                if (byCheck)
                    engine->RequestCheck();
                else
                    engine->Halt();
                endedThere = waitUntil([&] { return !engine->Running(); }, 20000);
                if (!endedThere) // the wait went on: end it here, so the case fails rather than hangs
                    for (qint64 pid : ourPrograms())
                        (void)os::KillOwnProcess(pid);
            });
            // The word after must not be printed: the run ends inside the waiting call and does
            // not continue with the next statement.
            EXPECT_EQ(
                test::runScript(*engine, u"var r: Variant; begin "_s + call + u"; WriteLn('after'); end."_s)
                    .toStdString(),
                "error: EScriptHalt: script halted");
            // Before the checks below, because this thread may still be about to set endedThere
            // when the script returns.
            host.join();
            EXPECT_TRUE(endedThere);
            // One request leads to exactly one call of the callback, and a direct halt to none.
            EXPECT_EQ(checks.load(), byCheck ? 1 : 0);
            // Halting the script also ended the program it had started; nothing is left running.
            EXPECT_TRUE(ourPrograms().isEmpty());
        }
    // The count covers both HTTP rounds. Staying below the 300 given to the peer shows that the
    // exchanges were broken off and not read to their end.
    EXPECT_LT(peer.sent(), 300);
}

TEST_F(CommonProcessTest, StartedWithoutWaitingAndOpenedByTheShell)
{
    // ShellExecute takes program and argument in one text, and a text of blanks gives FALSE
    // instead of an error. ShellExecuteExt gives FALSE when the program does not exist.
    EXPECT_EQ(run(u"WriteLn(ShellExecuteExt('%P', 'later', SW_SHOW), ShellExecuteExt('%D/missing', '', "
                  u"SW_SHOW), ' ', "
                  u"ShellExecute('%P opened x'), ShellExecute('   '));"_s)
                  .toStdString(),
              "TRUEFALSE TRUEFALSE");
    // These functions return without waiting, so the programs may not have written their entries
    // yet when the script is done.
    const QList<test::StandInCall> calls = test::waitForStandInCalls(m_log, 2);
    QStringList args;
    for (const test::StandInCall &c : calls)
        args << c.arguments.join(u' ');
    // The two programs run side by side and may log in either order.
    args.sort();
    EXPECT_EQ(args, (QStringList{u"later"_s, u"opened x"_s}));
}

TEST(CommonSystem, NamesEnvironmentAndPauses)
{
    qputenv("ZQ_SCRIPT_PROBE", "probe value");
    // A variable that is not set reads as an empty text, the same as an empty one, hence the two
    // bars in a row. Delay and Sleep both give TRUE, even for a pause of 0.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(GetEnvironmentVar('ZQ_SCRIPT_PROBE'), '|', GetEnvironmentVar('ZQ_NOT_SET_AT_ALL'), "
            u"'|', GetComputerName <> '', GetUserName <> '', GetUserNameEx(WUFT_SAMCOMPATIBLE) <> '', "
            u"GetComputerNameEx(WCFT_DNSHOSTNAME) <> '', ' ', Delay(1), Sleep(0));"_s)
            .toStdString(),
        "probe value||TRUETRUETRUETRUE TRUETRUE");
    qunsetenv("ZQ_SCRIPT_PROBE");
    // One past WCFT_MAX, which is 8.
    EXPECT_EQ(runCommon(u"GetComputerNameEx(9);"_s).toStdString(),
              "error: Exception: unknown format descriptor");
    EXPECT_EQ(runCommon(u"GetUserNameEx(4);"_s).toStdString(), "error: Exception: invalid format type");
}

// Answers every box with its button and notes where it was asked.
class RecordingPrompter : public TzqScriptPrompter
{
public:
    qint32 MessageBox(const QString &Text, const QString &Caption, qint32 Flags) override
    {
        // Boxes may come from several script threads, so the record is changed under a lock.
        std::lock_guard lock(mutex);
        boxes << u"%1|%2|%3"_s.arg(Text, Caption).arg(Flags);
        // Once false it stays false, so a single box shown on a wrong thread is still visible at
        // the end.
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        return answer;
    }
    std::mutex mutex;
    QStringList boxes;
    bool onGuiThread = true;
    // Any value would do as long as the scripts return it unchanged; the service mode test sets
    // another one to show that it comes from here.
    qint32 answer = 6;
};

class CommonMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { SetScriptPrompter(m_host); }
    // The prompter and the start arguments belong to the whole process, so both are put back even
    // for tests that changed only one of them.
    void TearDown() override
    {
        SetScriptPrompter(nullptr);
        os::ResetStartArguments();
    }
    // Shared with the library while it is installed; the fixture keeps its own reference so that
    // it can read the recorded boxes afterwards.
    std::shared_ptr<RecordingPrompter> m_host = std::make_shared<RecordingPrompter>();
};

TEST_F(CommonMessageBoxTest, BoxesOfAScriptThreadAreShownOnTheGuiThread)
{
    QString out;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        out = runCommon(u"ShowMessage('hello'); WriteLn(ShowMessageExt('Go on?', 'Question', MB_YESNO + "
                        u"MB_ICONQUESTION));"_s);
        // Set after out has been written, so the result is complete once the GUI thread sees the
        // flag.
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The flag is polled every 10 ms on the GUI thread, so the worker does not have to touch the
    // event loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(10);
    // Keeps the GUI thread handling events while the worker's script runs, so that the boxes can
    // be shown here. Joining the worker comes only afterwards.
    loop.exec();
    worker.join();
    EXPECT_EQ(out.toStdString(), "6");
    // ShowMessage supplies its own caption and the flags 64. The 36 of the second box is MB_YESNO,
    // 4, plus MB_ICONQUESTION, 32.
    EXPECT_EQ(m_host->boxes, (QStringList{u"hello|Information|64"_s, u"Go on?|Question|36"_s}));
    EXPECT_TRUE(m_host->onGuiThread);
}

// Threads started on the GUI thread get their boxes while it waits for them, each its own answer.
TEST_F(CommonMessageBoxTest, ThreadsStartedOnTheGuiThreadGetTheirBoxesWhileItWaits)
{
    const test::FreezeWatch watch("script threads that show boxes, started on the GUI thread",
                                  std::chrono::seconds(60));
    TzqScriptThreads::SetScriptManager(nullptr);
    TzqScriptThreads threads;
    // Each script defines zqThread, whose Result becomes the result of the thread. The number i
    // fills both places marked %1, so every box can be traced to its thread.
    for (qint32 i = 0; i < 4; ++i)
        threads.Add(u"function zqThread: Variant; begin ShowMessage('hello %1');\n"
                    u"  Result := ShowMessageExt('go on %1?', 'Question', MB_YESNO); end;"_s.arg(i));
    // The results are read right after this call without another wait, so it has to return only
    // when all four threads are done, while still letting their boxes through.
    ASSERT_TRUE(threads.Start());
    QStringList expected;
    for (qint32 i = 0; i < 4; ++i) {
        EXPECT_EQ(threads.GetErrorMessage(i), QString()) << i;
        EXPECT_EQ(threads.GetThreadResult(i).toInteger(), 6) << i;
        expected << u"hello %1|Information|64"_s.arg(i) << u"go on %1?|Question|4"_s.arg(i);
    }
    QStringList boxes = m_host->boxes;
    // The boxes of the four threads mix in any order, so both lists are sorted and only the set of
    // boxes is compared.
    boxes.sort();
    expected.sort();
    EXPECT_EQ(boxes, expected);
    EXPECT_TRUE(m_host->onGuiThread);
}

TEST_F(CommonMessageBoxTest, ServiceModeKeepsThemSilent)
{
    os::SetStartArguments({u"prog"_s, u"--svcmode=true"_s});
    // ShowMessageExt gives an empty Variant instead of a button, so a script can tell that nobody
    // was asked.
    EXPECT_EQ(runCommon(u"ShowMessage('x'); WriteLn(VarIsEmpty(ShowMessageExt('a', 'b', MB_YESNO)));"_s)
                  .toStdString(),
              "TRUE");
    EXPECT_TRUE(m_host->boxes.isEmpty());
    os::SetStartArguments({u"prog"_s, u"--svcmode=false"_s});
    // Differs from the default 6, so the 7 printed below can only be the prompter's answer.
    m_host->answer = 7;
    EXPECT_EQ(runCommon(u"WriteLn(ShowMessageExt('a', 'b', MB_YESNO));"_s).toStdString(), "7");
    // A value that is neither true nor false is an error when a box is due; it is not silently
    // taken as one of the two modes.
    os::SetStartArguments({u"prog"_s, u"--svcmode=maybe"_s});
    EXPECT_TRUE(runCommon(u"ShowMessage('x');"_s).startsWith(u"error: "_s));
}

} // namespace
} // namespace zq
