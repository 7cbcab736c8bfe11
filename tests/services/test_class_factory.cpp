#include "services/zqClassFactory.h"
#include "services/zqNet.h"

#include "platform/http/HttpHeaders.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPeers.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestMain.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqRegistry.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;

namespace zq {
namespace {

const QString kHttpKey = QStringLiteral("SOFTWARE\\talvo\\System\\HTTP\\");

class ClassFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }
    static void set(const char *name, const Variant &value)
    {
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, kHttpKey, QString::fromLatin1(name), value));
    }

    // The factory's servers listen on 127.0.0.1 over TLS with cert and key; their TLS settings.
    static TzqSSLOptions &serveTls(TzqClassFactory &factory, const QString &cert, const QString &key)
    {
        factory.HttpServerOptions.Bindings.append({QByteArray("127.0.0.1"), zqIPV_IPv4});
        TzqSSLOptions &ssl = factory.HttpServerOptions.SSL;
        ssl.Active = true;
        ssl.CertFile = cert;
        ssl.KeyFile = key;
        return ssl;
    }

    TempDir m_dir;
};

TEST_F(ClassFactoryTest, WithoutRegistryClientsGetTheDefaults)
{
    const TzqClassFactory factory;
    const TzqHttpClientOptions &c = factory.HttpClientOptions;
    EXPECT_EQ(c.ConnectTimeout, 5000);
    EXPECT_EQ(c.ReadTimeout, 300000);
    EXPECT_EQ(c.MaxAuthRetries, 1);
    EXPECT_EQ(c.RedirectMaximum, 2);
    EXPECT_FALSE(c.HandleRedirects);
    EXPECT_FALSE(c.AllowCookies);
    EXPECT_FALSE(c.SSL.Active);
    EXPECT_EQ(c.SSL.Method, zqSSLV_TLSv1_2);
    EXPECT_EQ(c.SSL.SSLVersions, TzqSSLVersions{zqSSLV_TLSv1_2});
    EXPECT_EQ(c.SSL.Mode, zqSSLM_Both);
    EXPECT_TRUE(c.SSL.VerifyMode.empty());
    EXPECT_EQ(c.SSL.VerifyDepth, 1);
    EXPECT_TRUE(c.SSL.VerifyPeer);
    EXPECT_FALSE(c.AllowCredentialsOverHttp);
    EXPECT_EQ(factory.Version, "2.0.0");
    EXPECT_EQ(factory.HttpServerOptions.TerminateWaitTime, 5000u);
    EXPECT_EQ(factory.HttpServerOptions.MaximumHeaderLineCount, 1024);
    EXPECT_EQ(factory.SysLogClientOptions.Port, 514);
    EXPECT_EQ(factory.SysLogClientOptions.Facility, 16);
    EXPECT_EQ(factory.SNMPClientOptions.Port, 162);

    const auto client = factory.CreateHttpClient(QStringLiteral("http://srv/"));
    const http::ClientProfile &p = client->profile();
    EXPECT_EQ(p.ConnectTimeoutMs, 5000);
    EXPECT_EQ(p.ReadTimeoutMs, 300000);
    EXPECT_EQ(p.MaxRedirects, 2);
    EXPECT_FALSE(p.FollowRedirects);
    EXPECT_FALSE(p.Cookies);
    EXPECT_TRUE(p.UserAgent.isEmpty());
    EXPECT_EQ(p.Proxy, http::ProxyMode::None);
    EXPECT_TRUE(p.Tls.VerifyPeer);
    EXPECT_EQ(p.Tls.MinVersion, http::TlsVersion::Tls1_2);
}

TEST_F(ClassFactoryTest, ReadsClientOptionsFromTheRegistry)
{
    set("ConnectTimeout", Variant(qint32(1234)));
    set("ReadTimeout", Variant(qint32(4321)));
    set("RedirectMaximum", Variant(qint32(5)));
    set("AllowCookies", Variant(true));
    set("BoundIP", Variant(QByteArray("127.0.0.1")));
    set("BoundPortMin", Variant(qint32(40000)));
    set("BoundPortMax", Variant(qint32(40009)));
    set("UseSSL", Variant(true));
    set("RootCertFile", Variant(QStringLiteral("/etc/zq/ca.pem")));
    set("CipherList", Variant(QByteArray("HIGH")));
    set("Password", Variant(TzqCipher::EncodeLogon("key secret")));
    set("Method", Variant(QStringLiteral("tlsv1_1")));
    set("SSLVersions", Variant(QStringLiteral("[TLSv1_1, TLSv1_2]")));
    set("Mode", Variant(QStringLiteral("client")));
    set("VerifyMode", Variant(QStringLiteral("sslVrfPeer,sslvrfFailIfNoPeerCert")));
    const TzqClassFactory factory;
    const TzqHttpClientOptions &c = factory.HttpClientOptions;
    EXPECT_EQ(c.SSL.Password, QStringLiteral("key secret"));
    EXPECT_EQ(c.SSL.Method, zqSSLV_TLSv1_1);
    EXPECT_EQ(c.SSL.SSLVersions, TzqSSLVersions{zqSSLV_TLSv1_1}); // " TLSv1_2" is no method
    EXPECT_EQ(c.SSL.Mode, zqSSLM_Client);
    EXPECT_EQ(c.SSL.VerifyMode, (TzqSSLVerifyMode{zqSSLVM_Peer, zqSSLVM_FailIfNoPeerCert}));

    const auto client = factory.CreateHttpClient(QStringLiteral("HTTPS://srv/"));
    const http::ClientProfile &p = client->profile();
    EXPECT_EQ(p.ConnectTimeoutMs, 1234);
    EXPECT_EQ(p.ReadTimeoutMs, 4321);
    EXPECT_EQ(p.MaxRedirects, 5);
    EXPECT_TRUE(p.Cookies);
    EXPECT_EQ(p.LocalInterface, "127.0.0.1");
    EXPECT_EQ(p.LocalPort, 40000);
    EXPECT_EQ(p.LocalPortRange, 10);
    EXPECT_EQ(p.Tls.CaFile, QStringLiteral("/etc/zq/ca.pem"));
    EXPECT_EQ(p.Tls.CipherList, "HIGH");
    EXPECT_EQ(p.Tls.KeyPassword, "key secret");
    // An older method in the settings never lowers the floor.
    EXPECT_EQ(p.Tls.MinVersion, http::TlsVersion::Tls1_2);
    EXPECT_TRUE(p.Tls.VerifyPeer);
}

TEST_F(ClassFactoryTest, OnlyAnExplicitSettingTurnsPeerVerificationOff)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    LoopbackHttpServer server([](const http::ServerRequest &, http::ServerResponse &out) { out.Body = "ok"; },
                              LoopbackHttpServer::TlsOtherHost);
    ASSERT_TRUE(server.ok());
    http::Request request;
    request.Url = server.url("/x");

    // Indifferent verify modes and an empty verify mode leave the check on.
    set("VerifyMode", Variant(QString()));
    EXPECT_FALSE(TzqClassFactory().CreateHttpClient(server.urlText())->perform(request).Completed);
    set("VerifyPeer", Variant(false));
    const TzqClassFactory relaxed;
    EXPECT_FALSE(relaxed.HttpClientOptions.SSL.VerifyPeer);
    const http::Response r = relaxed.CreateHttpClient(server.urlText())->perform(request);
    EXPECT_TRUE(r.Completed) << r.Error.toStdString();
}

TEST_F(ClassFactoryTest, MakesServersThatAnswer)
{
    TzqClassFactory factory;
    factory.ServerName = "zq factory test";
    factory.HttpServerOptions.Bindings.append({QByteArray("127.0.0.1"), zqIPV_IPv4});
    const auto server = factory.CreateHttpServer(0, false);
    ASSERT_FALSE(server->isActive());
    server->setHandler([](const http::ServerRequest &in, http::ServerResponse &out) { out.Body = in.Path; });
    ASSERT_TRUE(server->setActive(true));
    http::Request request;
    request.Url = "http://127.0.0.1:" + QByteArray::number(server->port()) + "/served";
    const http::Response r = factory.CreateHttpClient(QString())->perform(request);
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(r.Body, "/served");
    EXPECT_EQ(http::headerValue(r.RawHeaders, "Server"), "zq factory test");
}

// A client's URL credentials answer a server's request for them as often as MaxAuthRetries allows:
// once by default (the first request goes without them, a body goes again whole), never with 0.
TEST_F(ClassFactoryTest, ClientsAnswerARequestForCredentialsAsTheSettingAllows)
{
    std::atomic<int> requests{0}, withCredentials{0};
    LoopbackHttpServer server([&](const http::ServerRequest &in, http::ServerResponse &out) {
        ++requests;
        if (http::headerValue(in.RawHeaders, "Authorization") != "Basic dXNlcjpzZWNyZXQ=") {
            out.Code = 401;
            out.Headers.append(
                {QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Basic realm=\"zq\"")});
            return;
        }
        ++withCredentials;
        out.Body = "in " + in.Body;
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    set("AllowCredentialsOverHttp", Variant(true)); // the test server speaks plain http
    struct Case
    {
        const char *what;
        qint32 retries;
        QByteArray body;
        qint32 code;
        int seen;
    } cases[] = {{"by default", -1, {}, 200, 2}, {"a body", -1, "data", 200, 2}, {"never", 0, {}, 401, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.retries >= 0)
            set("MaxAuthRetries", Variant(k.retries));
        const TzqClassFactory factory;
        http::Request request;
        request.Url = "http://user:secret@127.0.0.1:" + QByteArray::number(server.port()) + "/x";
        if (!k.body.isEmpty()) {
            request.Method = "PUT";
            request.Body = k.body;
        }
        requests = withCredentials = 0;
        const http::Response r = factory.CreateHttpClient(server.urlText())->perform(request);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Code, k.code);
        EXPECT_EQ(requests.load(), k.seen);
        EXPECT_EQ(withCredentials.load(), k.code == 200 ? 1 : 0);
        if (k.code == 200) {
            EXPECT_EQ(r.Body, "in " + k.body);
        }
    }
}

// A chain of certificates is checked as deep as VerifyDepth says, by clients (the server's chain)
// and by the servers the factory makes (a client's chain): one intermediate authority passes the
// default depth of 1 and fails a depth of 0.
TEST_F(ClassFactoryTest, TlsChainsAreCheckedToTheVerifyDepth)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    for (const qint32 depth : {1, 0}) {
        SCOPED_TRACE(depth);
        set("VerifyDepth", Variant(depth));
        set("RootCertFile", Variant(certs.CaFile));
        TzqClassFactory factory;
        TzqSSLOptions &ssl = serveTls(factory, certs.ChainedServerCert, certs.ChainedServerKey);
        const auto server = factory.CreateHttpServer(0, true);
        ASSERT_TRUE(server->isActive());
        server->setHandler([](const http::ServerRequest &, http::ServerResponse &out) { out.Body = "ok"; });
        http::Request request;
        request.Url = "https://127.0.0.1:" + QByteArray::number(server->port()) + "/";
        const http::Response r = factory.CreateHttpClient(QString::fromLatin1(request.Url))->perform(request);
        EXPECT_EQ(r.Completed, depth == 1) << "the client's check: " << r.Error.toStdString();

        // The server asks clients for their certificate and checks it to its own depth.
        ssl.CertFile = certs.ServerCert;
        ssl.KeyFile = certs.ServerKey;
        ssl.RootCertFile = certs.CaFile;
        ssl.VerifyMode = {zqSSLVM_Peer, zqSSLVM_FailIfNoPeerCert};
        ssl.VerifyDepth = depth;
        const auto asking = factory.CreateHttpServer(0, true);
        ASSERT_TRUE(asking->isActive());
        asking->setHandler([](const http::ServerRequest &, http::ServerResponse &out) { out.Body = "ok"; });
        http::Client client(factory.CreateHttpClient(QString())->profile());
        client.profile().Tls.CertFile = certs.ChainedClientCert;
        client.profile().Tls.KeyFile = certs.ChainedClientKey;
        request.Url = "https://127.0.0.1:" + QByteArray::number(asking->port()) + "/";
        const http::Response shown = client.perform(request);
        EXPECT_EQ(shown.Completed, depth == 1) << "the server's check: " << shown.Error.toStdString();
    }
}

// The servers the factory makes offer TLS 1.2 only the configured ciphers, and their library's
// choice when none are configured.
TEST_F(ClassFactoryTest, ServersOfferTheConfiguredCiphers)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    for (const QString &list : {QStringLiteral("ECDHE-ECDSA-AES256-GCM-SHA384"), QString()}) {
        SCOPED_TRACE(list.toStdString());
        TzqClassFactory factory;
        serveTls(factory, certs.ServerCert, certs.ServerKey).CipherList = list;
        const auto server = factory.CreateHttpServer(0, true);
        ASSERT_TRUE(server->isActive());
        EXPECT_TRUE(TlsConnection(server->port(), "ECDHE-ECDSA-AES256-GCM-SHA384").connected());
        EXPECT_EQ(TlsConnection(server->port(), "ECDHE-ECDSA-AES128-GCM-SHA256").connected(), list.isEmpty());
    }
}

// The servers the factory makes start a session for every request that comes without a live one,
// which ends after SessionTimeOut without a request.
TEST_F(ClassFactoryTest, ServersStartSessionsThatEndWhenIdle)
{
    for (const quint32 timeout : {600000u, 1u}) {
        SCOPED_TRACE(timeout);
        TzqClassFactory factory;
        factory.HttpServerOptions.Bindings.append({QByteArray("127.0.0.1"), zqIPV_IPv4});
        factory.HttpServerOptions.SessionTimeOut = timeout;
        const auto server = factory.CreateHttpServer(0, true);
        ASSERT_TRUE(server->isActive());
        server->setHandler(
            [](const http::ServerRequest &in, http::ServerResponse &out) { out.Body = in.SessionId; });
        const auto get = [&](const QByteArray &cookie) {
            http::Request request;
            request.Url = "http://127.0.0.1:" + QByteArray::number(server->port()) + "/";
            if (!cookie.isEmpty())
                request.Headers.append("Cookie: " + cookie);
            return factory.CreateHttpClient(QString())->perform(request);
        };
        const http::Response first = get({});
        ASSERT_TRUE(first.Completed) << first.Error.toStdString();
        const QByteArray cookie = http::headerValue(first.RawHeaders, "Set-Cookie").split(';').first();
        EXPECT_EQ(cookie, "ZQSESSIONID=" + first.Body);
        EXPECT_EQ(first.Body.size(), 32);
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() <= qint64(timeout) && timeout < 1000)
            QThread::msleep(1); // the session's idle time passes
        const http::Response again = get("other=1; " + cookie);
        EXPECT_EQ(again.Body == first.Body, timeout > 1) << "the same session while it lives";
        EXPECT_EQ(http::headerValue(again.RawHeaders, "Set-Cookie").isEmpty(), timeout > 1);
        EXPECT_NE(get("ZQSESSIONID=unknown").Body, "unknown");
    }
}

TEST_F(ClassFactoryTest, MakesSysLogClientsForTheConfiguredServer)
{
    UdpReceiver receiver;
    ZQ_REQUIRE_PEER(receiver.port() > 0, "no UDP port on 127.0.0.1");
    TzqClassFactory factory;
    EXPECT_EQ(factory.CreateSysLogClient()->host(), u"localhost");
    EXPECT_EQ(factory.CreateSysLogClient()->port(), 514);
    factory.SysLogClientOptions.Server = QStringLiteral("127.0.0.1");
    factory.SysLogClientOptions.Port = receiver.port();
    const auto client = factory.CreateSysLogClient();
    EXPECT_FALSE(client->connected());
    client->send(net::SysLogFacility::Local0, net::SysLogSeverity::Notice, QStringLiteral("zqtest"),
                 QStringLiteral("made by the factory"));
    EXPECT_TRUE(receiver.receive().endsWith("zqtest: made by the factory"));
}

TEST(ClassFactoryTexts, ReadsTheTextFormsOfTheTlsSettings)
{
    struct MethodCase
    {
        const char *text;
        TzqSSLVersion method;
    };
    const MethodCase methods[] = {
        {"SSLv2", zqSSLV_SSLv2},     {"sslv23", zqSSLV_SSLv23},   {"SSLV3", zqSSLV_SSLv3},
        {"TLSv1", zqSSLV_TLSv1},     {"tlsv1_1", zqSSLV_TLSv1_1}, {"TLSv1_2", zqSSLV_TLSv1_2},
        {"TLSv1.2", zqSSLV_TLSv1_1}, {"", zqSSLV_TLSv1_1},        {" TLSv1_2", zqSSLV_TLSv1_1},
    };
    for (const MethodCase &c : methods)
        EXPECT_EQ(TzqIndy::GetSSLMethod(QString::fromLatin1(c.text)), c.method) << c.text;

    EXPECT_EQ(TzqIndy::GetSSLVersions(QStringLiteral("[TLSv1_2]")), TzqSSLVersions{zqSSLV_TLSv1_2});
    EXPECT_EQ(TzqIndy::GetSSLVersions(QStringLiteral("[TLSv1_1,TLSv1_2]")),
              (TzqSSLVersions{zqSSLV_TLSv1_1, zqSSLV_TLSv1_2}));
    EXPECT_EQ(TzqIndy::GetSSLVersions(QString()), TzqSSLVersions{zqSSLV_TLSv1_1});

    EXPECT_EQ(TzqIndy::GetSSLMode(QStringLiteral("Unassigned")), zqSSLM_Unassigned);
    EXPECT_EQ(TzqIndy::GetSSLMode(QStringLiteral("CLIENT")), zqSSLM_Client);
    EXPECT_EQ(TzqIndy::GetSSLMode(QStringLiteral("both")), zqSSLM_Both);
    EXPECT_EQ(TzqIndy::GetSSLMode(QStringLiteral("whatever")), zqSSLM_Server);

    EXPECT_EQ(TzqIndy::GetSSLVerifyMode(QStringLiteral("[sslVrfClientOnce]")),
              TzqSSLVerifyMode{zqSSLVM_ClientOnce});
    EXPECT_TRUE(TzqIndy::GetSSLVerifyMode(QString()).empty());

    EXPECT_EQ(TzqIndy::GetIPVersion("::1"), zqIPV_IPv6);
    EXPECT_EQ(TzqIndy::GetIPVersion("10.0.0.1"), zqIPV_IPv4);
    EXPECT_TRUE(TzqIndy::ReInitializeSSL());
}

} // namespace
} // namespace zq
