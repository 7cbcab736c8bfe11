#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpServer.h"

#include <gtest/gtest.h>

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
