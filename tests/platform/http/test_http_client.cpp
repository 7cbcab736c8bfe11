#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/Interruption.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackRelay.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace zq::http;
using namespace zq::test;

namespace zq {
namespace {

// What the server saw of the last request.
struct Seen
{
    std::mutex lock;
    ServerRequest last;
    std::atomic<int> count{0};

    void take(const ServerRequest &r)
    {
        std::lock_guard guard(lock);
        last = r;
        ++count;
    }
    ServerRequest get()
    {
        std::lock_guard guard(lock);
        return last;
    }
};

// Answers by path: /ok, /created, /unauthorized, /error, /slow, /echo (the body back).
void answer(Seen &seen, const ServerRequest &in, ServerResponse &out)
{
    seen.take(in);
    out.Headers.append(HeaderField{"X-Seen-Method", in.Method});
    if (in.Path == "/unauthorized") {
        out.Code = 401;
        out.Headers.append(HeaderField{"WWW-Authenticate", "Basic realm=\"zq\""});
        out.Headers.append(HeaderField{"Error-Message", "log on first"});
        out.Body = "no";
    } else if (in.Path == "/error") {
        out.Code = 500;
        out.Headers.append(HeaderField{"Error-Message", "it broke"});
        out.Body = "broken";
    } else if (in.Path == "/slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        out.Body = "late";
    } else if (in.Path == "/echo") {
        out.Body = in.Body;
    } else if (in.Path == "/created") {
        out.Code = 201;
    } else {
        out.Body = "hello";
    }
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<LoopbackHttpServer>(
            [this](const ServerRequest &in, ServerResponse &out) { answer(m_seen, in, out); });
        ZQ_REQUIRE_PEER(m_server->ok(), m_server->why().toStdString());
    }

    Response get(const char *path, ClientProfile profile = ClientProfile::serviceEngine())
    {
        Request request;
        request.Url = m_server->url(path);
        return Client(profile).perform(request);
    }

    Seen m_seen;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

TEST_F(HttpClientTest, GivesCodeReasonHeadersAndBodyOfEveryAnswer)
{
    struct Case
    {
        const char *path;
        qint32 code;
        const char *reason;
        const char *body;
    };
    const Case cases[] = {
        {"/ok", 200, "OK", "hello"},
        {"/created", 201, "Created", ""},
        {"/unauthorized", 401, "Unauthorized", "no"},
        {"/error", 500, "Internal Server Error", "broken"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Response r = get(c.path);
        EXPECT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Code, c.code);
        EXPECT_EQ(r.Reason, c.reason);
        EXPECT_EQ(r.Body, c.body);
        EXPECT_EQ(headerValue(r.RawHeaders, "x-seen-method"), "GET");
        EXPECT_TRUE(r.headerBlock().startsWith("HTTP/1.1 " + QByteArray::number(c.code)));
        EXPECT_TRUE(r.RawHeaders.endsWith("\r\n"));
        EXPECT_FALSE(r.RawHeaders.startsWith("HTTP/"));
    }
    EXPECT_EQ(headerValue(get("/error").RawHeaders, "Error-Message"), "it broke");
}

TEST_F(HttpClientTest, ServiceEngineSendsNoUserAgentTheOthersTheirOwn)
{
    const std::pair<ClientProfile, QByteArray> cases[] = {
        {ClientProfile::serviceEngine(), ""},
        {ClientProfile::systemProxyEngine(), "TALVO 5.2"},
        {ClientProfile::requestObjectEngine(), "TALVO ENTERPRISE"},
    };
    for (const auto &[profile, agent] : cases) {
        ASSERT_TRUE(get("/ok", profile).Completed);
        EXPECT_EQ(headerValue(m_seen.get().RawHeaders, "User-Agent"), agent);
    }
}

TEST_F(HttpClientTest, SendsBodiesWithAnyMethodAndTheAnnouncedLength)
{
    const QByteArray big(300000, 'b');
    for (const char *method : {"PUT", "POST", "DELETE", "PATCH"}) {
        SCOPED_TRACE(method);
        Request request;
        request.Method = method;
        request.Url = m_server->url("/echo");
        request.Body = big;
        const Response r = Client(ClientProfile::serviceEngine()).perform(request);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Body, big);
        EXPECT_EQ(r.BytesSent, big.size());
        EXPECT_EQ(m_seen.get().Method, method);
        EXPECT_EQ(headerValue(m_seen.get().RawHeaders, "Content-Length"), "300000");
        EXPECT_TRUE(headerValue(m_seen.get().RawHeaders, "Expect").isEmpty());
    }
    Request empty;
    empty.Method = "PUT";
    empty.Url = m_server->url("/echo");
    empty.HasBody = true;
    const Response r = Client(ClientProfile::serviceEngine()).perform(empty);
    EXPECT_TRUE(r.Completed);
    EXPECT_EQ(headerValue(m_seen.get().RawHeaders, "Content-Length"), "0");
}

TEST_F(HttpClientTest, StreamsBodiesThroughReaderAndWriter)
{
    Request request;
    request.Method = "PUT";
    request.Url = m_server->url("/echo");
    const qint64 size = 100000;
    qint64 given = 0;
    request.BodySize = size;
    request.BodyReader = [&](char *data, qint64 max) {
        const qint64 n = qMin(max, size - given);
        memset(data, 'r', size_t(n));
        given += n;
        return n;
    };
    QByteArray received;
    request.BodyWriter = [&](const char *data, qint64 n) {
        received.append(data, n);
        return true;
    };
    const Response r = Client(ClientProfile::serviceEngine()).perform(request);
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(received, QByteArray(size, 'r'));
    EXPECT_TRUE(r.Body.isEmpty());
}

TEST_F(HttpClientTest, ReaderAndWriterCanStopTheExchange)
{
    Request up;
    up.Method = "PUT";
    up.Url = m_server->url("/echo");
    up.BodySize = 1 << 20;
    up.BodyReader = [](char *, qint64) -> qint64 { return -1; };
    Response r = Client(ClientProfile::serviceEngine()).perform(up);
    EXPECT_FALSE(r.Completed);
    EXPECT_EQ(r.Error, QStringLiteral("upload aborted"));

    Request down;
    down.Url = m_server->url("/ok");
    down.BodyWriter = [](const char *, qint64) { return false; };
    r = Client(ClientProfile::serviceEngine()).perform(down);
    EXPECT_FALSE(r.Completed);
    EXPECT_EQ(r.Code, 200); // the answer had begun
    EXPECT_EQ(r.Error, QStringLiteral("download aborted"));
}

// A kept client leaves the options of a plain GET on its handle for the next one. Whatever came
// before, each request goes out as it was asked for, under the profile of its time, and each answer
// comes back with its own outcome.
TEST_F(HttpClientTest, AKeptClientSendsEachRequestAsAskedWhateverCameBefore)
{
    struct Step
    {
        const char *what;
        QByteArray method;
        const char *path;
        QByteArray body;       // sent when not empty
        QByteArray header;     // an extra header line when not empty
        QByteArray userAgent;  // the profile's at the time
        qint32 localPort;      // the profile's at the time (70000 is refused)
        bool stopWriting;      // a body writer that stops at the first piece
        bool completed;        // expected outcome
        QByteArray answer;     // expected answer body
        QByteArray seenMethod; // what the server saw; empty: the request never went out
    };
    const Step steps[] = {
        {"first GET", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
        {"PUT with body and header", "PUT", "/echo", "abc", "X-Extra: 1", {}, 0, false, true, "abc", "PUT"},
        {"GET after PUT", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
        {"HEAD", "HEAD", "/ok", {}, {}, {}, 0, false, true, {}, "HEAD"},
        {"GET after HEAD", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
        {"GET whose writer stops", "GET", "/ok", {}, {}, {}, 0, true, false, {}, "GET"},
        {"GET after a stopped one", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
        {"DELETE", "DELETE", "/ok", {}, {}, {}, 0, false, true, "hello", "DELETE"},
        {"GET with a user agent", "GET", "/ok", {}, {}, "agent", 0, false, true, "hello", "GET"},
        {"GET without one again", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
        {"GET with a refused setting", "GET", "/ok", {}, {}, {}, 70000, false, false, {}, {}},
        {"GET after the refused one", "GET", "/ok", {}, {}, {}, 0, false, true, "hello", "GET"},
    };
    Client kept(ClientProfile::serviceEngine(), true);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        kept.profile().UserAgent = step.userAgent;
        kept.profile().LocalPort = step.localPort;
        Request request;
        request.Method = step.method;
        request.Url = m_server->url(step.path);
        request.Body = step.body;
        if (!step.header.isEmpty())
            request.Headers.append(step.header);
        if (step.stopWriting)
            request.BodyWriter = [](const char *, qint64) { return false; };
        const int before = m_seen.count;
        const Response r = kept.perform(request);
        EXPECT_EQ(r.Completed, step.completed) << r.Error.toStdString();
        EXPECT_EQ(r.Error.isEmpty(), step.completed) << r.Error.toStdString();
        EXPECT_EQ(r.Body, step.answer);
        if (step.seenMethod.isEmpty()) {
            EXPECT_EQ(m_seen.count, before);
            continue;
        }
        ASSERT_EQ(m_seen.count, before + 1);
        const ServerRequest seen = m_seen.get();
        EXPECT_EQ(seen.Method, step.seenMethod);
        EXPECT_EQ(seen.Body, step.body);
        EXPECT_EQ(headerValue(seen.RawHeaders, "X-Extra"), step.header.isEmpty() ? "" : "1");
        EXPECT_EQ(headerValue(seen.RawHeaders, "User-Agent"), step.userAgent);
    }
}

TEST_F(HttpClientTest, ReadTimeOutEndsAWaitForASlowServer)
{
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.ReadTimeoutMs = 500;
    const Response r = get("/slow", profile);
    EXPECT_FALSE(r.Completed);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Error, QStringLiteral("read timed out"));
}

// A server that sends a byte now and then never meets the read time-out; the exchange ends when
// the calling thread's work gives up (a script stopped from another thread), asked on the thread
// that performs it.
TEST(HttpClientInterruption, AnExchangeEndsWhenTheCallersWorkGivesUp)
{
    DrippingHttpPeer peer(100, 300);
    ZQ_REQUIRE_PEER(peer.port() != 0, "no loopback port for the dripping server");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        for (int i = 0; i < 3000 && peer.sent() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
    });
    const std::thread::id performing = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    Request request;
    request.Url = peer.url("/drip");
    Response r;
    {
        const rtl::InterruptionScope scope([&] {
            elsewhere = elsewhere || std::this_thread::get_id() != performing;
            return stop.load();
        });
        r = Client(ClientProfile::serviceEngine()).perform(request);
    }
    stopper.join();
    EXPECT_FALSE(r.Completed);
    EXPECT_TRUE(r.Aborted);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Code, 200); // the answer had begun
    EXPECT_EQ(r.Error, QStringLiteral("cancelled"));
    EXPECT_LT(r.Body.size(), 300);
    EXPECT_FALSE(elsewhere);
}

TEST_F(HttpClientTest, RefusesCredentialsOverPlainHttpUnlessAllowed)
{
    struct Case
    {
        QByteArray url;
        QByteArray header;
        bool allow;
        bool sent;
    };
    const QByteArray plain = m_server->url("/ok");
    const QByteArray withUser =
        "http://user:secret@127.0.0.1:" + QByteArray::number(m_server->port()) + "/ok";
    const Case cases[] = {
        {plain, "Authorization: Basic dXNlcjpzZWNyZXQ=", false, false},
        {plain, "authorization: Bearer token", false, false},
        {withUser, "", false, false},
        {plain, "Authorization: Basic dXNlcjpzZWNyZXQ=", true, true},
        {withUser, "", true, true},
        {plain, "X-Other: Authorization: none", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.header.toStdString());
        ClientProfile profile = ClientProfile::serviceEngine();
        profile.AllowCredentialsOverPlainHttp = c.allow;
        Request request;
        request.Url = c.url;
        if (!c.header.isEmpty())
            request.Headers.append(c.header);
        const int before = m_seen.count;
        const Response r = Client(profile).perform(request);
        EXPECT_EQ(r.Completed, c.sent);
        EXPECT_EQ(m_seen.count - before, c.sent ? 1 : 0);
        if (!c.sent) {
            EXPECT_EQ(r.Error, QStringLiteral("credentials are not sent over plain http"));
        }
    }
}

TEST_F(HttpClientTest, RefusesMalformedMethods)
{
    for (const char *method : {"", "PU T", "GET\r\nX: y", "G:T"}) {
        Request request;
        request.Method = method;
        request.Url = m_server->url("/ok");
        const int before = m_seen.count;
        const Response r = Client(ClientProfile::serviceEngine()).perform(request);
        EXPECT_FALSE(r.Completed) << method;
        EXPECT_EQ(r.Error, QStringLiteral("unknown http command"));
        EXPECT_EQ(m_seen.count, before);
    }
}

// A setting the transfer library refuses stops the request before it is sent, with the reason:
// it never goes out as if the setting were made.
TEST_F(HttpClientTest, ASettingTheLibraryRefusesStopsTheRequest)
{
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.LocalPort = 70000; // no port has that number
    const int before = m_seen.count;
    const Response r = get("/ok", profile);
    EXPECT_FALSE(r.Completed);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("refused"))) << r.Error.toStdString();
    EXPECT_EQ(m_seen.count, before);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("secret.txt"), "secret");
    for (const QByteArray &url : {QByteArray("file://") + file.toUtf8(), QByteArray("ftp://127.0.0.1/x")}) {
        Request request;
        request.Url = url;
        const Response r = Client(ClientProfile::serviceEngine()).perform(request);
        EXPECT_FALSE(r.Completed) << url.constData();
        EXPECT_TRUE(r.Body.isEmpty());
    }
}

TEST_F(HttpClientTest, OnlyTheSystemProxyEngineFollowsTheEnvironmentsProxy)
{
    Seen proxied;
    LoopbackHttpServer proxy([&](const ServerRequest &in, ServerResponse &out) {
        proxied.take(in);
        out.Body = "via proxy";
    });
    ASSERT_TRUE(proxy.ok());
    const QByteArray oldProxy = qgetenv("http_proxy"), oldNoProxy = qgetenv("no_proxy"),
                     oldNoProxyUpper = qgetenv("NO_PROXY");
    qputenv("http_proxy", proxy.url(""));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");

    // A host that only the proxy knows: the request reaches it unresolved.
    Request viaProxy;
    viaProxy.Url = "http://zq-proxied.invalid/doc?x=1";
    const Response r1 = Client(ClientProfile::systemProxyEngine()).perform(viaProxy);
    // The service engine goes straight to the loopback server even with a proxy in the environment.
    const int before = proxied.count;
    const Response r2 = get("/ok", ClientProfile::serviceEngine());

    qputenv("http_proxy", oldProxy);
    qputenv("no_proxy", oldNoProxy);
    qputenv("NO_PROXY", oldNoProxyUpper);
    if (oldProxy.isEmpty())
        qunsetenv("http_proxy");

    ASSERT_TRUE(r1.Completed) << r1.Error.toStdString();
    EXPECT_EQ(r1.Body, "via proxy");
    EXPECT_EQ(proxied.get().Target, "http://zq-proxied.invalid/doc?x=1");
    ASSERT_TRUE(r2.Completed) << r2.Error.toStdString();
    EXPECT_EQ(r2.Body, "hello");
    EXPECT_EQ(proxied.count, before);
}

TEST(HttpClientFailures, RefusedAndDroppedConnectionsFailWithoutACode)
{
    LoopbackRelay closing(0); // closes every connection at once
    ASSERT_NE(closing.port(), 0);
    const QByteArray dropped = "http://127.0.0.1:" + QByteArray::number(closing.port()) + "/x";
    // A port that was free a moment ago: nothing listens there.
    int freePort = 0;
    {
        LoopbackHttpServer probe([](const ServerRequest &, ServerResponse &) {});
        freePort = probe.port();
    }
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(freePort) + "/x";
    for (const QByteArray &url : {dropped, refused}) {
        Request request;
        request.Url = url;
        const Response r = Client(ClientProfile::serviceEngine()).perform(request);
        EXPECT_FALSE(r.Completed) << url.constData();
        EXPECT_EQ(r.Code, 0);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_NE(r.ErrorCode, 0);
    }
}

// ---- TLS ----

TEST(HttpClientTls, VerifiesPeerAndHostNameUnlessTurnedOff)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    const auto hello = [](const ServerRequest &, ServerResponse &out) { out.Body = "secure"; };
    LoopbackHttpServer good(hello, LoopbackHttpServer::Tls);
    LoopbackHttpServer otherHost(hello, LoopbackHttpServer::TlsOtherHost);
    ASSERT_TRUE(good.ok() && otherHost.ok()) << good.why().toStdString();
    struct Case
    {
        const char *what;
        const LoopbackHttpServer *server;
        bool trustTestCa;
        bool verify;
        bool passes;
    };
    const Case cases[] = {
        {"trusted authority, right host", &good, true, true, true},
        {"authority not trusted", &good, false, true, false},
        {"host name does not match", &otherHost, true, true, false},
        {"verification turned off", &otherHost, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientProfile profile = ClientProfile::serviceEngine();
        if (c.trustTestCa)
            profile.Tls.CaFile = certs.CaFile;
        profile.Tls.VerifyPeer = c.verify;
        Request request;
        request.Url = c.server->url("/x");
        const Response r = Client(profile).perform(request);
        EXPECT_EQ(r.Completed, c.passes) << r.Error.toStdString();
        EXPECT_EQ(r.Body, c.passes ? "secure" : "");
    }
}

TEST(HttpClientTls, ProfilesVerifyByDefaultAndOfferNothingBelowTls12)
{
    for (const ClientProfile &p : {ClientProfile::serviceEngine(), ClientProfile::systemProxyEngine(),
                                   ClientProfile::requestObjectEngine()}) {
        EXPECT_TRUE(p.Tls.VerifyPeer);
        EXPECT_EQ(p.Tls.MinVersion, TlsVersion::Tls1_2);
        EXPECT_FALSE(p.AllowCredentialsOverPlainHttp);
    }
    EXPECT_EQ(ClientProfile::serviceEngine().Proxy, ProxyMode::None);
    EXPECT_EQ(ClientProfile::systemProxyEngine().Proxy, ProxyMode::Environment);
    EXPECT_EQ(ClientProfile::requestObjectEngine().Proxy, ProxyMode::None);
    EXPECT_TRUE(Client::tlsAvailable());
}

TEST(HttpClientTls, CredentialsGoOverHttps)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    Seen seen;
    LoopbackHttpServer server([&](const ServerRequest &in, ServerResponse &) { seen.take(in); },
                              LoopbackHttpServer::Tls);
    ASSERT_TRUE(server.ok());
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.Tls.CaFile = certs.CaFile;
    Request request;
    request.Url = server.url("/x");
    request.Headers.append("Authorization: Bearer abc");
    const Response r = Client(profile).perform(request);
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(headerValue(seen.get().RawHeaders, "Authorization"), "Bearer abc");
}

} // namespace
} // namespace zq
