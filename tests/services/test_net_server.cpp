/*
 * Checks how TzqIndy builds answers on the server side and reads raw requests. Most tests start a
 * loopback server whose handler calls SetHTTPResponse() in one of its forms, then fetch a path and
 * compare the status line, headers and body as they arrive, still packed. The handlers capture
 * local variables by reference, so these are declared before the server and outlive it. The file
 * tests first point two environment variables at temporary folders and put the old values back
 * afterwards.
 */
#include "services/zqNet.h"

#include "platform/http/HttpClient.h"
#include "platform/http/HttpGzip.h"
#include "platform/http/HttpHeaders.h"
#include "services/zqTalvo.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Sends a GET, or a POST when a body is given. It asks for gzip by its own header line and hands
// the body back still packed, so callers inflate it themselves and check Completed to learn
// whether the exchange worked.
http::Response fetch(const LoopbackHttpServer &server, const char *path, const QByteArray &body = {})
{
    http::Request r;
    r.Url = server.url(path);
    r.Headers.append("Accept-Encoding: gzip");
    if (!body.isEmpty()) {
        r.Method = "POST";
        r.Body = body;
    }
    return http::Client(http::ClientProfile::serviceEngine()).perform(r);
}

TEST(ServerAnswers, ContentGoesOutCompressedOnlyWhenAskedAndOnce)
{
    // 15 bytes repeated 400 times make 6000 bytes, and the repetition lets the higher levels pack
    // them very small.
    const QByteArray text = QByteArray("a page of text ").repeated(400);
    LoopbackHttpServer server([&](const http::ServerRequest &in, http::ServerResponse &out) {
        // The path carries the level: "/9" gives 9. The two named paths do not use this value.
        const qint32 level = in.Path.mid(1).toInt();
        if (in.Path == "/plain")
            TzqIndy::SetHTTPResponse(out, 200, text, QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                     false, 3);
        else if (in.Path == "/empty")
            TzqIndy::SetHTTPResponse(out, 201, {}, QStringLiteral("text/plain"), {}, false, 3);
        else
            TzqIndy::SetHTTPResponse(out, 200, text, QStringLiteral("text/html"), {}, true, level);
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());

    qsizetype stored = 0, best = 0;
    for (const char *path : {"/0", "/1", "/2", "/3", "/9"}) {
        const http::Response r = fetch(server, path);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(http::headerValue(r.RawHeaders, "Content-Encoding"), "gzip");
        // The announced length counts the packed bytes that are sent, not the 6000 of the text.
        EXPECT_EQ(http::headerValue(r.RawHeaders, "Content-Length"), QByteArray::number(r.Body.size()));
        // Inflating once gives back the text, which proves that it was not packed twice.
        EXPECT_EQ(http::gzipInflate(r.Body), text) << path;
        if (QByteArray(path) == "/0")
            stored = r.Body.size();
        if (QByteArray(path) == "/9")
            best = r.Body.size();
    }
    // Stored data still gets the gzip header and trailer, so the result is longer than the 6000
    // bytes it holds.
    EXPECT_GT(stored, text.size()); // level 0 stores
    EXPECT_LT(best, text.size() / 10);

    const http::Response plain = fetch(server, "/plain");
    EXPECT_EQ(plain.Body, text);
    // The client asks for gzip here as well, but the handler's false keeps the text unpacked.
    EXPECT_TRUE(http::headerValue(plain.RawHeaders, "Content-Encoding").isEmpty());
    EXPECT_EQ(http::headerValue(plain.RawHeaders, "Content-Type"), "text/html; charset=utf-8");
    const http::Response empty = fetch(server, "/empty");
    EXPECT_EQ(empty.Code, 201);
    EXPECT_EQ(http::headerValue(empty.RawHeaders, "Content-Length"), "0");
}

TEST(ServerAnswers, ReasonTextsAndHeaderLines)
{
    // The texts are compared exactly, including the blank at the end of the one for 203. A code
    // without a text of its own, such as 418, keeps its number and gets "Unknown".
    const std::pair<qint32, const char *> reasons[] = {{200, "OK"},
                                                       {203, "Non-authoritative Information "},
                                                       {405, "Method not allowed"},
                                                       {414, "Request-URI Too Long. 256 Chars max"},
                                                       {418, "Unknown"},
                                                       {505, "HTTP version not supported"}};
    for (const auto &[code, reason] : reasons) {
        http::ServerResponse out;
        EXPECT_TRUE(TzqIndy::SetHTTPResponse(out, code, "x", QStringLiteral("text/plain"), {}, false, 3));
        EXPECT_EQ(out.Code, code);
        EXPECT_EQ(out.Reason, reason);
    }

    LoopbackHttpServer server([](const http::ServerRequest &in, http::ServerResponse &out) {
        // Any path but the root names the code to answer with: "/203" gives 203 with an empty
        // body.
        if (in.Path != "/")
            TzqIndy::SetHTTPResponse(out, in.Path.mid(1).toInt(), {}, QStringLiteral("text/plain"), {}, false,
                                     3);
        else
            TzqIndy::SetHTTPResponse(out, 418, "teapot",
                                     {"X-One: 1", "X-Two:two words ", "\tcontinued", "no colon"},
                                     QStringLiteral("text/plain"), {});
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    // The status line on the wire carries the reason text as it stands, trailing blanks included.
    const std::pair<const char *, const char *> lines[] = {
        {"/203", "HTTP/1.1 203 Non-authoritative Information "},
        {"/205", "HTTP/1.1 205 Reset Content "},
        {"/413", "HTTP/1.1 413 Request Entity Too Long"},
        {"/422", "HTTP/1.1 422 Unknown"}};
    for (const auto &[path, line] : lines)
        EXPECT_EQ(fetch(server, path).StatusLine, line);
    const http::Response r = fetch(server, "/");
    EXPECT_EQ(r.StatusLine, "HTTP/1.1 418 Unknown");
    EXPECT_EQ(r.Code, 418);
    EXPECT_EQ(r.Body, "teapot");
    EXPECT_EQ(http::headerValue(r.RawHeaders, "X-One"), "1");
    // The value loses its outer blanks, and the entry that begins with a tab continues it: "two
    // words" and "continued" are joined by one blank.
    EXPECT_EQ(http::headerValue(r.RawHeaders, "X-Two"), "two words continued");
    // The lines go out in the order in which they were given.
    EXPECT_LT(r.RawHeaders.indexOf("X-One"), r.RawHeaders.indexOf("X-Two"));
}

TEST(ServerAnswers, PostedBodyAndRequestUri)
{
    QByteArray posted;
    QString uri;
    LoopbackHttpServer server([&](const http::ServerRequest &in, http::ServerResponse &out) {
        posted = TzqIndy::GetPostStreamString(in);
        uri = TzqIndy::GetRequestURI(in);
        out.Body = "ok";
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    fetch(server, "/doc/a%20b?x=1&y=2", "the body");
    EXPECT_EQ(posted, "the body");
    // The URI keeps its escapes and query as they were sent; nothing is decoded.
    EXPECT_EQ(uri, u"/doc/a%20b?x=1&y=2");
    // A request without a body has to give an empty text, not the one left from the request
    // before.
    fetch(server, "/doc");
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(uri, u"/doc");
}

// The public folder of a system folder of its own, with a file outside it and links out.
class PublicFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRegistry = qgetenv("ZQ_REGISTRY_DIR");
        m_savedSys = qgetenv("TALVOSYS");
        // Both variables have to be set before GetPubRootPath() is called, since the public folder
        // is expected inside the temporary one.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_registry.path()));
        qputenv("TALVOSYS", QFile::encodeName(m_sys.path()));
        m_pub = TzqTalvo::GetPubRootPath();
        // Ends the set-up if the folder lies elsewhere, before the link below is created in it.
        ASSERT_TRUE(m_pub.startsWith(m_sys.path()));
        m_sys.write(QStringLiteral("sys/pub/css/site.css"), "body{color:red}");
        m_sys.write(QStringLiteral("sys/pub/readme.txt"), "public");
        m_sys.write(QStringLiteral("secret.udl"), "password=x");
        // A link inside the public folder to a file outside it; its harmless name must not be
        // enough to get it served.
        ASSERT_TRUE(
            QFile::link(m_sys.file(QStringLiteral("secret.udl")), m_pub + QStringLiteral("leak.css")));
    }
    void TearDown() override
    {
        restore("ZQ_REGISTRY_DIR", m_savedRegistry);
        restore("TALVOSYS", m_savedSys);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        // qgetenv() gives an empty array for a variable that is not set, so an empty value means
        // that it is removed again.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    TempDir m_registry, m_sys;
    QString m_pub;
    QByteArray m_savedRegistry, m_savedSys;
};

TEST_F(PublicFiles, OnlyFilesInsideThePublicFolderAreServed)
{
    const QString given = m_sys.file(QStringLiteral("secret.udl"));
    LoopbackHttpServer server([&](const http::ServerRequest &in, http::ServerResponse &out) {
        // An empty file name lets the request path choose a file below the public folder. A name
        // given by the handler is served as it stands, even from outside that folder.
        TzqIndy::SetHTTPResponse(in, out, in.Path == "/given" ? given : QString(), 2);
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    struct Case
    {
        const char *path;
        qint32 code;
        const char *body;
        // Null leaves the content type unchecked.
        const char *type;
    };
    // The query plays no part in finding the file, and %2F counts as a separator. Steps upwards,
    // written with escapes or backslashes, an absolute path and the link out all give the same 404
    // as a missing file.
    const Case cases[] = {{"/pub/css/site.css", 200, "body{color:red}", "text/css"},
                          {"/pub/readme.txt?v=2", 200, "public", "text/plain"},
                          {"/pub/css%2Fsite.css", 200, "body{color:red}", "text/css"},
                          {"/pub/%2e%2e/%2e%2e/secret.udl", 404, "", nullptr},
                          {"/pub/css%5C..%5C..%5C..%5Csecret.udl", 404, "", nullptr},
                          {"/pub/%2Fetc%2Fpasswd", 404, "", nullptr},
                          {"/pub/leak.css", 404, "", nullptr},
                          {"/pub/missing.css", 404, "", nullptr},
                          {"/given", 200, "password=x", nullptr}};
    for (const Case &c : cases) {
        const http::Response r = fetch(server, c.path);
        ASSERT_TRUE(r.Completed) << r.Error.toStdString();
        EXPECT_EQ(r.Code, c.code) << c.path;
        EXPECT_EQ(r.Body, c.body) << c.path;
        if (c.type) {
            EXPECT_EQ(http::headerValue(r.RawHeaders, "Content-Type"), c.type) << c.path;
        }
        if (c.code == 200) {
            // The last 4 characters, " GMT", are cut off because the format has no place for a
            // zone; the parsed date and time are then read as UTC.
            const QDateTime expires = QLocale::c().toDateTime(
                QString::fromLatin1(http::headerValue(r.RawHeaders, "Expires")).chopped(4),
                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
            const qint64 days =
                QDateTime::currentDateTimeUtc().daysTo(QDateTime(expires.date(), expires.time(), Qt::UTC));
            // The handler passes 2 as the number of days. daysTo() counts the midnights in
            // between, so the result drops to 1 if the date changes between the answer and this
            // check.
            EXPECT_TRUE(days == 1 || days == 2) << c.path;
        }
    }
}

} // namespace
} // namespace zq
