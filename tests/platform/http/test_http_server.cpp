#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpServer.h"
#include "platform/http/HttpServer_p.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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

} // namespace
} // namespace zq
