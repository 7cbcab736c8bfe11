#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpServer.h"
#include "platform/http/HttpServer_p.h"
#include "support/LogCapture.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace zq::http;

namespace zq {
namespace {

Response getFrom(qint32 port, const char *path, const QList<QByteArray> &headers = {})
{
    Request request;
    request.Url = "http://127.0.0.1:" + QByteArray::number(port) + path;
    request.Headers = headers;
    return Client(ClientProfile::serviceEngine()).perform(request);
}

TEST(HttpServer, HandsEveryRequestToItsHandlerAndAnswersWithItsResponse)
{
    ServerSettings settings;
    settings.ServerName = "zq test server";
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxHeaderLines = 8;
    Server server(settings);
    server.setHandler([](const ServerRequest &in, ServerResponse &out) {
        if (in.Path == "/fail")
            throw std::runtime_error("handler failed");
        out.Code = 202;
        out.ContentType = "text/x-zq";
        out.Headers.append(HeaderField{"X-Query", in.Query});
        out.Headers.append(HeaderField{"X-Path", in.Path});
        out.Headers.append(HeaderField{"X-From", in.RemoteAddress});
        // A reason text that would break the status line is not sent.
        out.Reason = in.Path == "/broken" ? "Fine\r\nX-Injected: 1" : "All Right ";
        out.Body = "answer";
    });
    ASSERT_TRUE(server.setActive(true));
    ASSERT_GT(server.port(), 0);

    const Response r = getFrom(server.port(), "/a%20b/c?x=1&y=%41");
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(r.Code, 202);
    EXPECT_EQ(r.Body, "answer");
    EXPECT_EQ(headerValue(r.RawHeaders, "Content-Type"), "text/x-zq");
    EXPECT_EQ(headerValue(r.RawHeaders, "Server"), "zq test server");
    EXPECT_EQ(headerValue(r.RawHeaders, "X-Path"), "/a%20b/c");
    EXPECT_EQ(headerValue(r.RawHeaders, "X-Query"), "x=1&y=%41");
    EXPECT_EQ(headerValue(r.RawHeaders, "X-From"), "127.0.0.1");
    EXPECT_EQ(r.StatusLine, "HTTP/1.1 202 All Right ");
    const Response broken = getFrom(server.port(), "/broken");
    EXPECT_EQ(broken.StatusLine, "HTTP/1.1 202 Accepted");
    EXPECT_FALSE(broken.RawHeaders.contains("X-Injected"));

    EXPECT_EQ(getFrom(server.port(), "/fail").Code, 500);

    QList<QByteArray> many;
    for (int i = 0; i < 10; ++i)
        many.append("X-Line-" + QByteArray::number(i) + ": v");
    EXPECT_EQ(getFrom(server.port(), "/x", many).Code, 400);

    server.setActive(false);
    EXPECT_FALSE(server.isActive());
    EXPECT_FALSE(getFrom(server.port(), "/x").Completed);
}

TEST(HttpServer, AClientKeepsItsConnectionAndAStopEndsItAtOnce)
{
    // With a day of keep-alive, a stop that waited for the kept connection would wait that day.
    const int keepAlive = detail::serverKeepAliveSeconds.exchange(24 * 3600);
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    auto server = std::make_unique<Server>(settings);
    server->setHandler([](const ServerRequest &in, ServerResponse &out) {
        out.Code = 200;
        out.Body = QByteArray::number(in.RemotePort);
    });
    ASSERT_TRUE(server->setActive(true));
    const qint32 port = server->port();
    Request request;
    request.Url = "http://127.0.0.1:" + QByteArray::number(port) + "/";

    const Client kept(ClientProfile::serviceEngine(), true);
    const Response first = kept.perform(request);
    const Response second = kept.perform(request);
    ASSERT_TRUE(first.Completed && second.Completed)
        << first.Error.toStdString() << second.Error.toStdString();
    EXPECT_EQ(first.Body, second.Body) << "one connection for both";
    EXPECT_NE(Client(ClientProfile::serviceEngine()).perform(request).Body, first.Body) << "a fresh one";

    server->setActive(false);
    // A server on the same port again: the kept client notices its old connection ended.
    settings.Port = port;
    server = std::make_unique<Server>(settings);
    server->setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "again"; });
    ASSERT_TRUE(server->setActive(true));
    const Response third = kept.perform(request);
    EXPECT_TRUE(third.Completed) << third.Error.toStdString();
    EXPECT_EQ(third.Body, "again");
    server.reset();
    detail::serverKeepAliveSeconds = keepAlive;
}

TEST(HttpServer, ReportsABindingItCannotMake)
{
    ServerSettings first;
    first.Bindings.append({QByteArray("127.0.0.1"), false});
    Server a(first);
    ASSERT_TRUE(a.setActive(true));
    ServerSettings second = first;
    second.Port = a.port();
    Server b(second);
    EXPECT_FALSE(b.setActive(true));
    EXPECT_FALSE(b.isActive());
}

// With the body left to the handler, a refusal costs nothing of the body, and an unread body is
// never taken for the next request on the connection.
TEST(HttpServer, HandlerReadsTheBodyOnlyWhenItChoosesTo)
{
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.BodyOnDemand = true;
    std::atomic<int> bodiesRead{0};
    Server server(settings);
    server.setHandler([&](const ServerRequest &in, ServerResponse &out) {
        EXPECT_TRUE(in.Body.isEmpty());
        if (in.Path == "/refuse" || !in.ReadBody) {
            out.Code = 401;
            out.Body = "refused " + in.Path;
            return;
        }
        qint64 size = 0;
        const bool whole = in.ReadBody([&](const char *, size_t n) {
            size += qint64(n);
            return size <= 1000; // a reader may stop a body that grows too long
        });
        ++bodiesRead;
        out.Code = whole ? 200 : 413;
        out.Body = QByteArray::number(size);
    });
    ASSERT_TRUE(server.setActive(true));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.port());

    struct Case
    {
        const char *path;
        qint64 size;
        qint32 code;
    } cases[] = {
        {"/refuse", 4 << 20, 401}, {"/read", 700, 200}, {"/read", 4 << 20, 413}, {"/refuse", 0, 401}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path + std::to_string(k.size));
        Request put;
        put.Method = "PUT";
        put.Url = url + k.path;
        put.HasBody = true;
        put.Body = QByteArray(k.size, 'b');
        const Response r = Client(ClientProfile::serviceEngine()).perform(put);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Code, k.code);
    }
    EXPECT_EQ(bodiesRead.load(), 2);

    // A client that keeps its connection is told that a refusal ends it, and its next request
    // goes out on a new one.
    const Client kept(ClientProfile::serviceEngine(), true);
    for (int round = 0; round < 3; ++round) {
        Request put;
        put.Method = "PUT";
        put.Url = url + "/refuse";
        put.HasBody = true;
        put.Body = QByteArray(64, 'b');
        const Response refused = kept.perform(put);
        ASSERT_TRUE(refused.Completed) << round << refused.Error.toStdString();
        EXPECT_EQ(refused.Code, 401);
        EXPECT_TRUE(refused.RawHeaders.contains("Connection: close")) << refused.RawHeaders.constData();
    }

    // A body that reads as a request of its own is never answered as one.
    test::RawConnection raw(server.port());
    ASSERT_TRUE(raw.connected());
    const QByteArray smuggled = "GET /read HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(raw.send("PUT /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                         QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled));
    const QByteArray answer = raw.receiveAll();
    EXPECT_TRUE(answer.contains("refused /refuse")) << answer.constData();
    EXPECT_EQ(answer.count("HTTP/1.1 "), 1) << answer.constData();
}

// Clients that send their request head a byte at a time hold a worker only until the head's
// deadline: with every worker taken by them, another client is still answered.
TEST(HttpServer, SlowRequestHeadsLoseTheirWorkerAtTheDeadline)
{
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxConnections = 2;
    settings.HeadTimeoutMs = 500;
    Server server(settings);
    server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
    ASSERT_TRUE(server.setActive(true));

    test::SlowClients slow(server.port(), 4, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Request get;
    get.Url = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/fast";
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.ReadTimeoutMs = 20000; // the slow clients would go on for far longer
    const Response r = Client(profile).perform(get);
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(r.Body, "ok");
}

// Connections that send nothing, or their head a byte at a time, wait for their request without a
// worker: with many more of them than workers and their head's deadline far off, another client
// is answered at once, and a kept connection is served again after its idle wait.
TEST(HttpServer, ConnectionsWaitingForTheirRequestHoldNoWorker)
{
    const int keepAlive = detail::serverKeepAliveSeconds.exchange(600);
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxConnections = 2;
    settings.HeadTimeoutMs = 600000;
    Server server(settings);
    server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
    ASSERT_TRUE(server.setActive(true));

    std::vector<std::unique_ptr<test::RawConnection>> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<test::RawConnection>(server.port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    test::SlowClients slow(server.port(), 8, 50);
    Request get;
    get.Url = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/fast";
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.ReadTimeoutMs = 20000; // the waiting connections would hold the workers for far longer
    const Client kept(profile, true);
    for (int i = 0; i < 3; ++i) {
        const Response r = kept.perform(get);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Body, "ok");
    }
    // A request that comes whole on one of the silent connections is answered too.
    ASSERT_TRUE(silent.front()->send("GET /late HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(silent.front()->receiveAll(20000).startsWith("HTTP/1.1 200")) << "late request";
    detail::serverKeepAliveSeconds = keepAlive;
}

// Over TLS too, connections hold no worker until their request head is whole: neither those that
// sent the first byte of a handshake and nothing more, nor those whose handshake is done and whose
// head has not come whole. Another client is answered at once, and a head that comes whole later
// is served.
TEST(HttpServer, TlsHandshakesAndHeadsWaitWithoutAWorker)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxConnections = 2;
    settings.HeadTimeoutMs = 600000;
    settings.Tls = true;
    settings.CertFile = certs.ServerCert;
    settings.KeyFile = certs.ServerKey;
    Server server(settings);
    server.setHandler([](const ServerRequest &in, ServerResponse &out) { out.Body = "ok " + in.Path; });
    ASSERT_TRUE(server.setActive(true));

    std::vector<std::unique_ptr<test::TlsConnection>> heads;
    for (int i = 0; i < 4; ++i) {
        heads.push_back(std::make_unique<test::TlsConnection>(server.port()));
        ASSERT_TRUE(heads.back()->connected()) << i;
        ASSERT_TRUE(heads.back()->send("GET /late HTTP/1.1\r\nHost: x\r\n"));
    }
    std::vector<std::unique_ptr<test::RawConnection>> hellos;
    for (int i = 0; i < 8; ++i) {
        hellos.push_back(std::make_unique<test::RawConnection>(server.port()));
        ASSERT_TRUE(hellos.back()->connected() && hellos.back()->send("\x16")); // a record of the handshake
    }
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.Tls.CaFile = certs.CaFile;
    profile.ReadTimeoutMs = 20000; // the waiting connections would hold the workers for far longer
    Request get;
    get.Url = "https://127.0.0.1:" + QByteArray::number(server.port()) + "/fast";
    const Client kept(profile, true);
    for (int i = 0; i < 3; ++i) {
        const Response r = kept.perform(get);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Body, "ok /fast");
    }
    ASSERT_TRUE(heads.front()->send("Connection: close\r\n\r\n"));
    const QByteArray late = heads.front()->receiveAll(20000);
    EXPECT_TRUE(late.startsWith("HTTP/1.1 200") && late.endsWith("ok /late")) << late.constData();
}

// A client that goes without a TLS close notification (as most do) leaves its worker fit for the
// next: on a single worker, large uploads and downloads that follow such a client arrive whole.
TEST(HttpServer, TlsTransfersAfterAPeerLeftWithoutCloseNotifyArriveWhole)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxConnections = 1;
    settings.Tls = true;
    settings.CertFile = certs.ServerCert;
    settings.KeyFile = certs.ServerKey;
    constexpr qsizetype kSize = 20 << 20;
    QByteArray payload(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i)
        payload[i] = char(i * 7 + i / 4099);
    Server server(settings);
    server.setHandler([&](const ServerRequest &in, ServerResponse &out) {
        out.Body = in.Path == "/down" ? payload : QByteArray::number(in.Body == payload ? 1 : 0);
    });
    ASSERT_TRUE(server.setActive(true));

    for (int i = 0; i < 2; ++i) {
        // The worker is reading this body when the client goes.
        test::TlsConnection gone(server.port());
        ASSERT_TRUE(gone.connected());
        ASSERT_TRUE(gone.send("PUT /gone HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\npart"));
    }
    ClientProfile profile = ClientProfile::serviceEngine();
    profile.Tls.CaFile = certs.CaFile;
    const Client client(profile);
    const QByteArray url = "https://127.0.0.1:" + QByteArray::number(server.port());
    Request up;
    up.Method = "PUT";
    up.Url = url + "/up";
    up.Body = payload;
    const Response uploaded = client.perform(up);
    ASSERT_TRUE(uploaded.Completed) << uploaded.Error.toStdString();
    EXPECT_EQ(uploaded.Body, "1") << "the upload arrived whole";
    Request down;
    down.Url = url + "/down";
    const Response downloaded = client.perform(down);
    ASSERT_TRUE(downloaded.Completed) << downloaded.Error.toStdString();
    EXPECT_EQ(downloaded.Body.size(), kSize);
    EXPECT_TRUE(downloaded.Body == payload) << "the download arrived whole";
}

// A request head longer than the server takes is answered with the reason (its request line or its
// header lines), plain and over TLS, instead of a connection closed without a word.
TEST(HttpServer, ARequestHeadTooLongIsAnsweredWithItsReason)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    struct Case
    {
        const char *what;
        bool tls;
        qsizetype pathBytes;
        qsizetype headerBytes;
        qint32 code;
    } cases[] = {{"a password of 100 KB in the query", false, 100000, 0, 414},
                 {"a header line of 100 KB", false, 0, 100000, 431},
                 {"a header line of 20 KB", false, 0, 20000, 431},
                 {"over TLS", true, 100000, 0, 414},
                 {"within the limits", true, 6000, 6000, 200}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ServerSettings settings;
        settings.Bindings.append({QByteArray("127.0.0.1"), false});
        settings.Tls = k.tls;
        settings.CertFile = certs.ServerCert;
        settings.KeyFile = certs.ServerKey;
        Server server(settings);
        server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
        ASSERT_TRUE(server.setActive(true));
        ClientProfile profile = ClientProfile::serviceEngine();
        profile.Tls.CaFile = certs.CaFile;
        Request get;
        get.Url = (k.tls ? "https" : "http") + QByteArray("://127.0.0.1:") +
                  QByteArray::number(server.port()) + "/logon?password=" + QByteArray(k.pathBytes, 'p');
        if (k.headerBytes > 0)
            get.Headers.append("X-Pad: " + QByteArray(k.headerBytes, 'h'));
        const Response r = Client(profile).perform(get);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Code, k.code);
    }
}

// A kept connection that ends idle between its requests is no fault and leaves no line in the log;
// one that began a request and never finished it does.
TEST(HttpServer, AnIdleKeptConnectionEndsWithoutALogLine)
{
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.HeadTimeoutMs = 300; // also the idle wait of a kept connection
    Server server(settings);
    server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
    ASSERT_TRUE(server.setActive(true));
    const char *const line = "sent no whole request in time";

    test::LogCapture log(QStringLiteral("zq.http.info=true"));
    test::RawConnection kept(server.port());
    ASSERT_TRUE(kept.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    const QByteArray answer = kept.receiveAll(20000); // until the server ends the idle connection
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    EXPECT_FALSE(log.all().contains(QLatin1String(line))) << log.all().toStdString();

    test::RawConnection begun(server.port());
    ASSERT_TRUE(begun.send("GET /b HTTP/1.1\r\nHost"));
    EXPECT_TRUE(begun.receiveAll(20000).isEmpty());
    EXPECT_TRUE(log.all().contains(QLatin1String(line))) << log.all().toStdString();
}

// A flood of TLS client hellos from one address, each connection closed at once (as fast as a sender
// without cryptography makes them), costs the server a handshake only for a bounded few: clients
// from another address are served during it, each on a connection of its own, within the time-outs
// that the system's clients keep.
TEST(HttpServer, AHelloFloodFromOneAddressLeavesOthersServed)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.Tls = true;
    settings.CertFile = certs.RsaServerCert; // a handshake costs the server milliseconds
    settings.KeyFile = certs.RsaServerKey;
    Server server(settings);
    server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
    ASSERT_TRUE(server.setActive(true));

    test::HelloFlood flood(server.port(), 1500);
    const auto given = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (flood.sent() < 3000 && std::chrono::steady_clock::now() < given) // until it is in full swing
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(flood.sent(), 3000) << "the flood never got going";
    ClientProfile profile = ClientProfile::serviceEngine(); // its time-outs as the window has them
    profile.Tls.CaFile = certs.CaFile;
    Request get;
    get.Url = "https://127.0.0.1:" + QByteArray::number(server.port()) + "/";
    for (int i = 0; i < 5; ++i) {
        const Response r = Client(profile).perform(get);
        ASSERT_TRUE(r.Completed) << i << ": " << r.Error.toStdString();
        EXPECT_EQ(r.Body, "ok");
    }
}

// A flood of TLS client hellos from many addresses, each connection closed at once, owns no place in
// the line of handshakes: a connection whose peer left costs no handshake, the others are taken an
// address at a time, and clients from another address are served during it. The connections it
// ends are logged once a minute with a count, not a line each.
TEST(HttpServer, AHelloFloodFromManyAddressesLeavesOthersServed)
{
    const test::TestCertificates &certs = test::TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.Tls = true;
    settings.CertFile = certs.RsaServerCert; // a handshake costs the server milliseconds
    settings.KeyFile = certs.RsaServerKey;
    Server server(settings);
    server.setHandler([](const ServerRequest &, ServerResponse &out) { out.Body = "ok"; });
    ASSERT_TRUE(server.setActive(true));

    test::LogCapture log(QStringLiteral("zq.http.info=true"));
    {
        test::HelloFlood flood(server.port(), 6000, 100);
        const auto given = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (flood.sent() < 6000 && std::chrono::steady_clock::now() < given) // until it is in full swing
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(flood.sent(), 6000) << "the flood never got going";
        ClientProfile profile = ClientProfile::serviceEngine(); // its time-outs as the window has them
        profile.Tls.CaFile = certs.CaFile;
        Request get;
        get.Url = "https://127.0.0.1:" + QByteArray::number(server.port()) + "/";
        for (int i = 0; i < 10; ++i) {
            const Response r = Client(profile).perform(get);
            ASSERT_TRUE(r.Completed) << i << ": " << r.Error.toStdString();
            EXPECT_EQ(r.Body, "ok");
        }
    }
    const QString lines = log.all();
    for (const char *refusal : {"too many TLS handshakes waiting", "no room for another waiting connection",
                                "more new TLS connections from an address"})
        EXPECT_LE(lines.count(QLatin1String(refusal)), 1) << refusal;
}

// A body that trickles in ends its connection once a span passes without the least bytes it must
// bring, long before its client would stop; a body that keeps pace is read whole.
TEST(HttpServer, ABodyThatTricklesInEndsItsConnection)
{
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.BodyOnDemand = true;
    settings.HeadTimeoutMs = 500;
    settings.MinBodyBytesPerSecond = 200; // 100 bytes each half second
    Server server(settings);
    server.setHandler([](const ServerRequest &in, ServerResponse &out) {
        qint64 size = 0;
        const bool whole = in.ReadBody([&](const char *, size_t n) {
            size += qint64(n);
            return true;
        });
        out.Code = whole ? 200 : 400;
        out.Body = QByteArray::number(size);
    });
    ASSERT_TRUE(server.setActive(true));

    struct Case
    {
        const char *what;
        int bytesEach; // sent every 20 ms
        qint32 code;
    } cases[] = {{"a byte at a time", 1, 400}, {"at pace", 10, 200}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        constexpr int kLength = 1000;
        test::RawConnection raw(server.port());
        ASSERT_TRUE(raw.send("PUT /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(kLength) +
                             "\r\n\r\n"));
        std::atomic<bool> answered{false};
        std::atomic<int> sent{0};
        std::thread sender([&] {
            while (!answered && sent < kLength) {
                if (!raw.send(QByteArray(k.bytesEach, 'b')))
                    return;
                sent += k.bytesEach;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const QByteArray answer = raw.receiveAll(30000);
        answered = true;
        sender.join();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(k.code))) << answer.constData();
        if (k.code == 400) {
            EXPECT_LT(sent.load(), kLength) << "ended before its client stopped";
        }
    }
}

} // namespace
} // namespace zq
