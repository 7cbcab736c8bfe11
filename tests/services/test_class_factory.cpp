#include "services/zqClassFactory.h"
#include "services/zqNet.h"

#include "platform/http/HttpHeaders.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPeers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestMain.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqRegistry.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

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
