/*
 * Drives the client core through log-on, session renewal, remote-query setup and branding against
 * a local server. The fixture's host object plays the log-on window: it records the requests the
 * core makes and answers with the credentials given to logOnAs() or with a replaced logOn
 * callback. Tests that need server settings write them to m_cfg before serve(), then build a core
 * with makeCore() or loggedOnCore() and compare its state with the recorded requests.
 */
#include "ClientFixture.h"

#include "support/LoopbackHttpServer.h"
#include "system/zqBase64.h"
#include "system/zqRegistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QDirIterator>
#include <QtGui/QImage>

namespace zq::dovra {
namespace {

using namespace test;
using zq::test::raised;

// Has the 32 characters of a real session id, so a call with it fails because the server does not
// know the session, not because of its form.
const TIdType kBogusSession(QStringLiteral("0000000000000000000000000000BAD0"));

class ClientSessionTest : public ClientTest
{
protected:
    // The text of every developer-log file below the folder.
    QString devLogText(const QString &folder)
    {
        // Files are joined in the iterator's order, which is not sorted, so the result suits only
        // searches for a text. With no matching file it is empty and a "not contained" check would
        // pass, so the caller also looks for lines that must be there.
        QString text;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QFileInfo(file).fileName().startsWith(QStringLiteral("zqdvclient")))
                text += QString::fromUtf8(zq::test::contentOf(file));
        }
        return text;
    }
};

TEST_F(ClientSessionTest, LogOnHoldsTheServersRightsAndKeepsSecretsOutOfTheLog)
{
    // Registry, command line and environment are set before makeCore(), so the core starts with
    // them. The command line's password must neither reach the log-on request nor appear unmasked
    // in the log.
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                          QStringLiteral("Development"), rtl::Variant(true));
    const QString debug = m_dir.file(QStringLiteral("debug"));
    setStartArguments({QStringLiteral("--User=alice"), QStringLiteral("--Password=hunter2"),
                       QStringLiteral("--DebugPath=") + debug});
    // A ZQ_PASSWORD left in the environment of the test run could otherwise fill the password
    // expected to be empty below.
    qunsetenv("ZQ_PASSWORD");
    serve(QStringLiteral("Application_Select,Stacks_Add"));
    logOnAs(QStringLiteral("alice"), QStringLiteral("secret-a"));
    auto core = makeCore();
    ASSERT_TRUE(core->Login());
    ASSERT_EQ(m_host.requests.size(), 1);
    EXPECT_EQ(m_host.requests[0].UserName, u"alice");
    EXPECT_TRUE(m_host.requests[0].Password.isEmpty()); // the command line's is ignored
    EXPECT_EQ(m_host.requests[0].ServerUrl, m_server->url());
    EXPECT_FALSE(m_host.requests[0].Renewal);

    // Copied now, because the core logs on a second time and is gone when the log is searched for
    // these values.
    const QString session = core->YonxSessionId.toString();
    const QString token = core->YonxClient->YonxInstanceToken.toString();
    EXPECT_EQ(session.size(), 32);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(core->YonxClient->SessionId, core->YonxSessionId);
    EXPECT_TRUE(core->HasRight(&TzqYonxPermissions::Application_Select));
    EXPECT_TRUE(core->HasRight(&TzqYonxPermissions::Stacks_Add));
    EXPECT_FALSE(core->HasRight(&TzqYonxPermissions::Bindings_Delete));
    EXPECT_FALSE(core->HasRight(&TzqYonxPermissions::Documents_Scan));

    ASSERT_TRUE(core->Initialize());
    EXPECT_EQ(core->Blobs.size(), 5000);
    EXPECT_EQ(core->Tacks.size(), 1000);
    EXPECT_FALSE(core->YonxClient->ServerInfo.Version.isEmpty());

    // A user without rights holds none, also after a user with rights.
    logOnAs(QStringLiteral("bob"), QStringLiteral("secret-b"));
    // The same core logs on again, so its rights must be replaced and not added to: a merge would
    // leave Application_Select and Stacks_Add set.
    ASSERT_TRUE(core->Login());
    for (const TzqYonxPermissions::Right &r : TzqYonxPermissions::Rights())
        EXPECT_FALSE(core->HasRight(r.Member)) << r.Name;

    // The core ends before the log is read, so lines written while it closes are searched too.
    core.reset();
    const QString log = devLogText(debug);
    EXPECT_TRUE(log.contains(QStringLiteral("alice logged in with YONX session #"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("--Password=***")));
    for (const QString &secret :
         {session, token, QStringLiteral("secret-a"), QStringLiteral("secret-b"), QStringLiteral("hunter2")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(ClientSessionTest, CancelledLogOnChangesNothing)
{
    serve();
    auto core = makeCore();
    core->UserName = QStringLiteral("alice");
    // Returning false is the window's cancel. The user name set beforehand must survive it, and no
    // heartbeat may start without a session.
    m_host.logOn = [](const TzqLogonRequest &, TzqLogonResult &) { return false; };
    EXPECT_FALSE(core->Login());
    EXPECT_TRUE(core->YonxSessionId.isEmpty());
    EXPECT_EQ(core->UserName, u"alice");
    EXPECT_FALSE(core->YonxClient->HeartBeatThread);
}

TEST_F(ClientSessionTest, ExpiredSessionLogsOnAgainAndRunsTheOperationOnceMore)
{
    serve();
    auto core = loggedOnCore();
    // Only the client's copy of the id changes. The first run is refused, WithSession logs on
    // again and the second run succeeds: two runs, and two requests counting the one from
    // loggedOnCore().
    core->YonxSessionId = kBogusSession;
    int runs = 0;
    core->WithSession([&] {
        ++runs;
        core->LoadYonxQueues();
    });
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(m_host.requests.size(), 2);
    EXPECT_TRUE(m_host.requests[1].Renewal);
    EXPECT_EQ(m_host.requests[1].UserName, u"alice");
    EXPECT_FALSE(core->YonxClient->Queues.isEmpty());
    EXPECT_NE(core->YonxSessionId, kBogusSession);

    // Other failures pass on without a log-on.
    EXPECT_FALSE(raised([&] {
                     core->WithSession(
                         [&] { core->YonxClient->GetStackList(QStringLiteral("/YONX/DOVRA/None")); });
                 }).isEmpty());
    EXPECT_EQ(m_host.requests.size(), 2);

    // A server that keeps refusing: one renewal, one more run, then the failure reaches the caller.
    runs = 0;
    const QString failure = raised([&] {
        core->WithSession([&] {
            ++runs;
            // Set inside the operation, this overwrites the renewed id as well, so the second run
            // fails like the first.
            core->YonxSessionId = kBogusSession;
            core->LoadYonxQueues();
        });
    });
    EXPECT_TRUE(failure.contains(QStringLiteral("401"))) << failure.toStdString();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m_host.requests.size(), 3);

    // Cancelling the renewal raises to the caller; the program goes on.
    m_host.logOn = [](const TzqLogonRequest &, TzqLogonResult &) { return false; };
    QString className;
    try {
        // The bogus id from the block above is still in place, so this run needs a renewal at
        // once; the cancelled window counts as the fourth request.
        core->WithSession([&] { core->LoadYonxQueues(); });
    } catch (const rtl::Exception &e) {
        className = e.ClassName() + u':' + e.Message;
    }
    EXPECT_EQ(className, u"ESessionExpired:session expired");
    EXPECT_EQ(m_host.requests.size(), 4);
}

TEST_F(ClientSessionTest, RemoteQueryCredentialsFollowOnlyTheServersHostOverHttps)
{
    struct Case
    {
        QString url;
        bool credentials;
    };
    // Another host, the server's host without TLS, and the server's host over HTTPS. The last has
    // a different port, which does not matter for the match.
    const Case cases[] = {{QStringLiteral("https://elsewhere.invalid/rq/"), false},
                          {QStringLiteral("http://127.0.0.1:1/rq/"), false},
                          {QStringLiteral("https://127.0.0.1:1/rq/"), true}};
    for (const Case &c : cases) {
        // The database is prepared in the first pass only; later passes just overwrite
        // RemoteQueryUrl.
        if (!m_cfg)
            prepare(zq::test::DbBackend::SQLite, QStringLiteral("Application_Select"));
        ASSERT_TRUE(m_cfg);
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                              QStringLiteral("RemoteQueryUrl"), rtl::Variant(c.url));
        // The server is started anew after the setting changed, so it cannot go on with the
        // previous pass's URL.
        m_server.reset();
        serve();
        auto core = loggedOnCore();
        EXPECT_EQ(core->RemoteQuery->RootUrl(), c.url);
        EXPECT_EQ(core->RemoteQuery->User, c.credentials ? u"alice" : u"") << c.url.toStdString();
        EXPECT_EQ(core->RemoteQuery->Password, c.credentials ? u"secret-a" : u"") << c.url.toStdString();
    }
}

TEST_F(ClientSessionTest, BrandingFromTheServerWithDefaultsForWhatItLeavesOut)
{
    prepare(zq::test::DbBackend::SQLite, QStringLiteral("Application_Select"));
    ASSERT_TRUE(m_cfg);
    // JPEG does not keep exact colours, so the picture is recognised by its unusual size of 8 by
    // 4.
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    const QString oem = QStringLiteral("/talvo/Classes/Style/OEM/Dovra");
    m_cfg->SetConfigValue(oem, QStringLiteral("ProductName"), rtl::Variant(QStringLiteral("Acme Capture")));
    m_cfg->SetConfigValue(oem, QStringLiteral("SupportLink"),
                          rtl::Variant(QStringLiteral("https://acme.example/")));
    m_cfg->SetConfigValue(oem, QStringLiteral("LoginImage"),
                          rtl::Variant(QString::fromLatin1(TzqBase64::StrToBase64(jpeg, false))));
    // Valid Base64 whose content is no image: the picture stays null and loading the rest must not
    // fail.
    m_cfg->SetConfigValue(oem, QStringLiteral("AboutImage"),
                          rtl::Variant(QString::fromLatin1(TzqBase64::StrToBase64("no picture", false))));
    serve();
    auto core = loggedOnCore();
    core->LoadOEMInfos();
    EXPECT_EQ(core->OEMInfos.ProductName, u"Acme Capture");
    EXPECT_EQ(core->OEMInfos.ShortProductName, u"DOVRA");
    EXPECT_EQ(core->OEMInfos.LongProductName, u"TALVO DOVRA AVU3");
    EXPECT_EQ(core->OEMInfos.SupportLink, u"https://acme.example/");
    EXPECT_NE(core->OEMInfos.HelpLink, core->OEMInfos.SupportLink); // the default help link stays
    EXPECT_EQ(core->OEMInfos.LoginJPEG.size(), QSize(8, 4));
    EXPECT_TRUE(core->OEMInfos.AboutJPEG.isNull());
    EXPECT_TRUE(core->OEMInfos.FrontJPEG.isNull());
    EXPECT_TRUE(core->OEMInfos.MainWindowIcon.isNull());

    // The next log-on window shows the branding's picture.
    EXPECT_TRUE(core->Login());
    EXPECT_EQ(m_host.requests.last().Picture.size(), QSize(8, 4));
}

TEST_F(ClientSessionTest, UnreadableBrandingFailsWithTheParsersText)
{
    // Answers any request with status 200 and broken XML, so the failure comes from the parser and
    // not from HTTP. No log-on is needed, as the core is pointed straight at this server.
    zq::test::LoopbackHttpServer server([](const http::ServerRequest &, http::ServerResponse &r) {
        r.Code = 200;
        r.Body = "<zqOEM><unclosed>";
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    auto core = makeCore();
    core->YonxClient->ServerURL = server.urlText();
    const QString failure = raised([&] { core->LoadOEMInfos(); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("OEM XML parser exception ("))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(u')'));
}

} // namespace
} // namespace zq::dovra
