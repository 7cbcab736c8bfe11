/*
 * Checks the request, response and client objects of the HTTP layer, first by themselves and then
 * against loopback servers. In the network tests a client call reaches ObjectServer, whose handler
 * turns the raw request into a TzqHTTPRequest, records its parts under a mutex and answers by
 * path. The test then compares both ends, the client's Response() and the record from seen(). That
 * record holds the latest request, so it has to be read before the next call is sent. Where
 * nothing may be sent, the running count is compared before and after the call.
 */
#include "services/zqNet.h"

#include "platform/http/HttpGzip.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/Exceptions.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackRelay.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

TEST(HttpRequestObject, CommandWordsFollowTheirTable)
{
    TzqHTTPRequest r;
    EXPECT_EQ(r.Command(), zqHC_Unknown);
    // The command cannot be worked back from its word: zqHC_Unknown and zqHC_None both write PUT.
    // The object therefore has to store the command it was given, which the second check in the
    // loop proves.
    const std::pair<TzqHTTPCommands, const char *> set[] = {{zqHC_Unknown, "PUT"},       {zqHC_None, "PUT"},
                                                            {zqHC_Option, "OPTIONS"},    {zqHC_Get, "GET"},
                                                            {zqHC_Propfind, "PROPFIND"}, {zqHC_View, "VIEW"}};
    for (const auto &[command, word] : set) {
        r.SetCommand(command);
        EXPECT_EQ(r.CommandStr(), word);
        EXPECT_EQ(r.Command(), command);
    }
    // Words are matched without regard to case and stored in upper case. An unlisted word is kept
    // too: "brew" reads back as BREW while the command becomes zqHC_Unknown, unlike the PUT that
    // setting zqHC_Unknown directly gives.
    const std::tuple<const char *, TzqHTTPCommands, const char *> read[] = {
        {"options", zqHC_Options, "OPTIONS"}, {"put", zqHC_Put, "PUT"},       {"Get", zqHC_Get, "GET"},
        {"mkcol", zqHC_Mkcol, "MKCOL"},       {"brew", zqHC_Unknown, "BREW"}, {"", zqHC_Unknown, ""}};
    for (const auto &[word, command, stored] : read) {
        r.SetCommandStr(word);
        EXPECT_EQ(r.Command(), command) << word;
        EXPECT_EQ(r.CommandStr(), stored);
    }
}

TEST(HttpRequestObject, HeadersAndQueryItemsIgnoreCaseAndListTheirNames)
{
    TzqHTTPRequest r;
    r.SetHeader(QStringLiteral("content-type"), "text/xml");
    r.SetHeader(QStringLiteral("X-Zq"), "1");
    EXPECT_EQ(r.GetHeader(QStringLiteral("Content-Type")), "text/xml");
    EXPECT_EQ(r.GetHeader(QStringLiteral("CONTENT-TYPE")), "text/xml");
    // A lookup needs the whole name; the beginning of a stored name finds nothing and gives an
    // empty value.
    EXPECT_TRUE(r.GetHeader(QStringLiteral("Content")).isEmpty());
    TStringList names;
    r.GetHeaderList(names);
    EXPECT_EQ(names.GetCount(), 2);
    EXPECT_GE(names.IndexOf(QStringLiteral("content-type")), 0); // as it was set
    // This name differs from the stored one only in case, so it replaces the value and the count
    // stays at 2.
    r.SetHeader(QStringLiteral("X-ZQ"), "2");
    EXPECT_EQ(r.Header().Count(), 2);
    EXPECT_EQ(r.GetHeader(QStringLiteral("x-zq")), "2");

    r.SetURIQueryItem(QStringLiteral("Name"), QStringLiteral("a"));
    r.SetURIQueryItem(QStringLiteral("NAME"), QStringLiteral("b"));
    EXPECT_EQ(r.GetURIQueryItem(QStringLiteral("name")), u"b");
    // The list still holds the two header names here, so a count of 1 also proves that the call
    // replaces the contents instead of adding to them.
    r.GetQueryList(names);
    EXPECT_EQ(names.GetCount(), 1);
    // Query names are listed in lower case, whichever spelling set them, while header names keep
    // theirs.
    EXPECT_EQ(names.Get(0), u"name");

    // Gives Clear() a body to drop; without it the length would be 0 in any case.
    r.ContentText = "body";
    r.Clear();
    EXPECT_EQ(r.Header().Count(), 0);
    EXPECT_EQ(r.ContentLength(), 0);
    EXPECT_EQ(r.GetURIQueryItem(QStringLiteral("name")), u"b"); // the query stays
}

TEST(HttpRequestObject, RawHeaderOfTheTransferEngine)
{
    struct Case
    {
        TzqHTTPCommands command;
        // An empty type asks for the default, which depends on the command.
        const char *contentType;
        QByteArray body;
        const char *sentType;
    };
    // With no type set, POST falls back to multipart/form-data and GET to
    // application/octet-stream. A type that is set goes out unchanged.
    const Case cases[] = {{zqHC_Post, "", "", "multipart/form-data"},
                          {zqHC_Get, "", "", "application/octet-stream"},
                          {zqHC_Put, "text/xml", "<a/>", "text/xml"}};
    for (const Case &c : cases) {
        TzqHTTPRequest r;
        r.SetCommand(c.command);
        r.ContentType = QString::fromLatin1(c.contentType);
        r.ContentText = c.body;
        const QByteArray block = r.GetRawHeader();
        EXPECT_EQ(http::headerValue(block, "Content-Type"), c.sentType);
        // The length is written for an empty body as well, as 0; "<a/>" gives 4.
        EXPECT_EQ(http::headerValue(block, "Content-Length"), QByteArray::number(c.body.size()));
        EXPECT_EQ(http::headerValue(block, "User-Agent"), "TALVO 5.2");
        EXPECT_EQ(http::headerValue(block, "Accept-Encoding"), "gzip");
        // The time differs from run to run, so just the zone at its end can be compared.
        EXPECT_TRUE(http::headerValue(block, "Date").endsWith(" GMT"));
        EXPECT_TRUE(block.endsWith("\r\n"));
    }
    TzqHTTPRequest empty;
    // An empty body gets a digest as well. Base64 turns the 32 hexadecimal digits into 11 groups
    // of 4, so 44 characters, where the 16 raw bytes would give 24.
    const QByteArray md5 = http::headerValue(empty.GetRawHeader(), "Content-MD5");
    EXPECT_EQ(md5.size(), 44); // the hexadecimal text of the digest, encoded
    EXPECT_EQ(QByteArray::fromBase64(md5), "D41D8CD98F00B204E9800998ECF8427E");

    TzqHTTPRequest basic;
    basic.Authentication().AuthType = zqHAT_Basic;
    basic.Authentication().UserName = QStringLiteral("user");
    basic.Authentication().Password = QStringLiteral("pw");
    // The value is the Base64 form of "user:pw", the two fields joined by a colon.
    EXPECT_EQ(http::headerValue(basic.GetRawHeader(), "Authorization"), "Basic dXNlcjpwdw==");
    TzqHTTPRequest bearer;
    bearer.Authentication().AuthType = zqHAT_Bearer;
    bearer.Authentication().Token = QStringLiteral("t");
    // For the bearer type the block has no Authorization line even though a token is set, so a
    // caller cannot expect to find the token in this text.
    EXPECT_TRUE(http::headerValue(bearer.GetRawHeader(), "Authorization").isEmpty());
}

TEST(HttpRequestObject, LoadFromFileTakesBytesAndType)
{
    TempDir dir;
    TzqHTTPRequest r;
    r.LoadFromFile(dir.write(QStringLiteral("page.html"), "<p>x</p>"));
    EXPECT_EQ(r.ContentText, "<p>x</p>");
    EXPECT_EQ(r.ContentType, u"text/html");
    // A failed load raises before it touches the object: the body read from the first file is
    // still there afterwards.
    EXPECT_THROW(r.LoadFromFile(dir.file(QStringLiteral("none.html"))), Exception);
    EXPECT_EQ(r.ContentText, "<p>x</p>");
}

// An embedded server that answers through the request and response objects: what it received
// is kept, and the answer is made by the path.
class ObjectServer
{
public:
    ObjectServer()
        : m_server([this](const http::ServerRequest &in, http::ServerResponse &out) { answer(in, out); })
    {}
    bool ok() const { return m_server.ok(); }
    QString why() const { return m_server.why(); }
    QString url(const char *path) const { return m_server.urlText(path); }

    // Plain copies of the request's parts, which stay readable after the handler's request object
    // is gone.
    struct Seen
    {
        QByteArray method, path, userAgent, contentLength, body;
        QStringList segments;
        QString query, otherQuery, host, ip, custom, uri;
        // Grows with each request while the other fields are overwritten, so an unchanged value
        // proves that no request arrived in between.
        int count = 0;
    };
    // Returns a copy made under the lock, so a test can compare the fields at leisure while the
    // handler is free to record again.
    Seen seen()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    void answer(const http::ServerRequest &in, http::ServerResponse &out)
    {
        const std::unique_ptr<TzqHTTPRequest> request = TzqIndy::GetHTTPRequestObject(in);
        {
            // The lock covers the recording alone and ends before the answer is made, so the wait
            // for /slow does not block seen().
            std::lock_guard guard(m_lock);
            m_seen.method = request->CommandStr();
            m_seen.path = request->URIPath;
            m_seen.userAgent = request->GetHeader(QStringLiteral("user-agent"));
            m_seen.contentLength = request->GetHeader(QStringLiteral("Content-Length"));
            m_seen.body = request->ContentText;
            m_seen.segments = request->URIPathSegments();
            // The stored names are asked for in another case on purpose of the check: "X" must
            // also find an item sent as "x".
            m_seen.query = request->GetURIQueryItem(QStringLiteral("X"));
            m_seen.otherQuery = request->GetURIQueryItem(QStringLiteral("y"));
            m_seen.host = request->Host;
            m_seen.ip = request->IP;
            m_seen.custom = AnsiToUnicode(request->GetHeader(QStringLiteral("x-zq")));
            m_seen.uri = AnsiToUnicode(request->URI);
            ++m_seen.count;
        }
        TzqHTTPResponse response;
        // This body is packed by hand and labelled through the object's own header. The client
        // tests expect the text unpacked and the name GZIP back in this spelling.
        if (request->URIPath == "/gzip") {
            response.SetHeader(QStringLiteral("Content-Encoding"), "GZIP");
            response.ContentText = http::gzipCompress("unpacked text", 6);
        } else if (request->URIPath == "/slow") {
            // Longer than the 450 ms that the duration test requires, which leaves 50 ms for
            // coarse clocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            response.ContentText = "late";
        } else if (request->URIPath == "/fail") {
            response.Code = 500;
            response.ContentText = "failed";
        } else {
            // Sends the received method back, so a client test can check it from the response
            // without looking at the record.
            response.SetHeader(QStringLiteral("X-Method"), request->CommandStr());
            // A stale length in the object does not break the answer's framing.
            response.SetHeader(QStringLiteral("Content-Length"), "1");
            // Echoes a body if there is one; a request without a body gets "hello".
            response.ContentText =
                request->ContentText.isEmpty() ? QByteArray("hello") : request->ContentText;
        }
        response.ContentType = QStringLiteral("text/plain");
        response.CharSet = "utf-8";
        TzqIndy::SetHTTPResponse(out, response);
    }

    std::mutex m_lock;
    Seen m_seen;
    // Has to stay the last member. Its handler uses m_lock and m_seen through this, and members
    // are built in order of declaration and destroyed in reverse, so both exist for as long as the
    // server can call answer().
    LoopbackHttpServer m_server;
};

// The framework builds a new fixture for each test, so the record and the count start afresh every
// time.
class HttpObjects : public ::testing::Test
{
protected:
    void SetUp() override { ZQ_REQUIRE_PEER(m_server.ok(), m_server.why().toStdString()); }
    ObjectServer m_server;
};

TEST_F(HttpObjects, GetUnpacksGzipOnEveryEngine)
{
    // The agent text tells the engines apart at the server: none for Indy and a different one for
    // each of the other two.
    const std::pair<TzqHTTPEngine, const char *> engines[] = {{zqHTTPEngine_Indy, ""},
                                                              {zqHTTPEngine_WinInet, "TALVO 5.2"},
                                                              {zqHTTPEngine_System, "TALVO ENTERPRISE"}};
    for (const auto &[engine, agent] : engines) {
        TzqHTTP http;
        http.Engine = engine;
        ASSERT_TRUE(http.Get(m_server.url("/gzip"))) << engine;
        EXPECT_EQ(http.Response().Code, 200);
        // The body arrives unpacked, yet ContentEncoding still names the coding it was sent with.
        // Code that reads the response must not unpack it a second time.
        EXPECT_EQ(http.Response().ContentText, "unpacked text") << engine;
        EXPECT_EQ(http.Response().ContentEncoding, u"GZIP");
        EXPECT_TRUE(http.Response().ContentType.startsWith(u"text/plain"));
        EXPECT_EQ(m_server.seen().userAgent, agent) << engine;
        // The same object again: nothing of the first answer is left over.
        ASSERT_TRUE(http.Get(m_server.url("/plain")));
        EXPECT_EQ(http.Response().ContentText, "hello") << engine;
        EXPECT_TRUE(http.Response().GetHeader(QStringLiteral("Content-Encoding")).isEmpty());
    }
    TzqHTTP system;
    system.Engine = zqHTTPEngine_System;
    ASSERT_TRUE(system.Get(m_server.url("/plain")));
    // An exact match, where the loop above asks only for the beginning: on this engine the
    // character set is split off into its own field.
    EXPECT_EQ(system.Response().ContentType, u"text/plain");
    EXPECT_EQ(system.Response().CharSet, "utf-8");
}

TEST_F(HttpObjects, CommandsOtherThanGetAndPutRunOnTheObjectsOwnClient)
{
    const std::pair<bool (TzqHTTP::*)(const QString &), const char *> calls[] = {
        {&TzqHTTP::Post, "POST"},
        {&TzqHTTP::Patch, "PATCH"},
        {&TzqHTTP::Delete, "DELETE"},
        {&TzqHTTP::Options, "OPTIONS"},
        {&TzqHTTP::Head, "HEAD"}};
    for (const auto &[call, method] : calls) {
        TzqHTTP http;
        // The choice of engine has no effect on these five commands. The server sees the agent
        // text that the system engine sent in the test above, not the empty one of Indy.
        http.Engine = zqHTTPEngine_Indy;
        http.Request().ContentText = "payload";
        EXPECT_TRUE((http.*call)(m_server.url("/echo"))) << method;
        const ObjectServer::Seen seen = m_server.seen();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.userAgent, "TALVO ENTERPRISE");
        // Of the five commands only these two carry the content text to the server.
        const bool sendsBody = QByteArray(method) == "POST" || QByteArray(method) == "PATCH";
        EXPECT_EQ(seen.body, sendsBody ? QByteArray("payload") : QByteArray()) << method;
        // A command without a body announces none, whatever the content text holds.
        EXPECT_EQ(seen.contentLength, sendsBody ? QByteArray("7") : QByteArray()) << method;
        // The request object itself still reports 7, the length of "payload", even after a command
        // that announced no length on the wire.
        EXPECT_EQ(http.Request().GetHeader(QStringLiteral("Content-Length")), "7");
    }
}

TEST_F(HttpObjects, PutSendsTheRequestsCommandOnTheChosenEngine)
{
    const std::pair<TzqHTTPEngine, TzqHTTPCommands> runs[] = {{zqHTTPEngine_Indy, zqHC_Post},
                                                              {zqHTTPEngine_Indy, zqHC_Put},
                                                              {zqHTTPEngine_WinInet, zqHC_Post},
                                                              {zqHTTPEngine_WinInet, zqHC_Patch},
                                                              {zqHTTPEngine_System, zqHC_Put}};
    for (const auto &[engine, command] : runs) {
        TzqHTTP http;
        http.Engine = engine;
        // Put() takes its method from the request object, so it can also send POST or PATCH.
        http.Request().SetCommand(command);
        http.Request().ContentType = QStringLiteral("text/plain");
        http.Request().ContentText = "data";
        ASSERT_TRUE(http.Put(m_server.url("/echo")));
        EXPECT_EQ(http.Response().ContentText, "data");
        EXPECT_EQ(m_server.seen().method, http.Request().CommandStr()) << engine;
        EXPECT_EQ(http.Response().GetHeader(QStringLiteral("x-method")), http.Request().CommandStr());
    }

    // Both calls below must be refused before anything is sent, which the unchanged count proves
    // at the end.
    const int before = m_server.seen().count;
    TzqHTTP indy;
    indy.Engine = zqHTTPEngine_Indy;
    indy.Request().SetCommand(zqHC_Delete);
    EXPECT_THROW(
        {
            try {
                indy.Put(m_server.url("/echo"));
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message, u"unsupported http command");
                // Passes the exception on after its text is checked; if it ended here,
                // EXPECT_THROW would see none and fail.
                throw;
            }
        },
        Exception);
    TzqHTTP system;
    EXPECT_THROW(
        {
            try {
                // Execute() refuses this command with a different text from the one Put() gives on
                // the Indy engine.
                system.Execute(m_server.url("/echo"), zqHC_Copy);
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message, u"unknown http command");
                throw;
            }
        },
        Exception);
    EXPECT_EQ(m_server.seen().count, before);
}

TEST_F(HttpObjects, FailuresGiveFalseOrRaiseAndAlwaysSetTheDuration)
{
    TzqHTTP http;
    // An error status is still an answer: the call returns false without raising, and the response
    // holds the code and the body.
    EXPECT_FALSE(http.Execute(m_server.url("/fail"), zqHC_Get));
    EXPECT_EQ(http.Response().Code, 500);
    EXPECT_EQ(http.Response().ContentText, "failed");

    ASSERT_TRUE(http.Execute(m_server.url("/slow"), zqHC_Get));
    EXPECT_GE(http.Duration(), 450u);
    LoopbackRelay closing(0);
    ASSERT_GT(closing.port(), 0);
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(closing.port());
    // Without any answer the call raises instead of returning false. The code is reset to 0, so
    // the 200 of the request before does not linger.
    EXPECT_THROW(http.Execute(dead, zqHC_Get), http::EHttpError);
    EXPECT_EQ(http.Response().Code, 0);
    EXPECT_LT(http.Duration(), 450u); // measured again, though the exchange raised

    // Credentials go over plain http only when a setting allows it.
    const int before = m_server.seen().count;
    http.Request().Authentication().AuthType = zqHAT_Bearer;
    http.Request().Authentication().Token = QStringLiteral("secret");
    // Raised before a connection is used for a request, as the unchanged count shows.
    EXPECT_THROW(http.Post(m_server.url("/echo")), http::EHttpError);
    EXPECT_EQ(m_server.seen().count, before);
}

TEST_F(HttpObjects, PerformReturnsTheBodyAndRaisesForErrorCodes)
{
    TzqHTTPResponse response;
    EXPECT_EQ(TzqHTTP::Perform(m_server.url("/echo"), {"Ignored: on this engine"}, zqHC_Post, "posted",
                               "text/plain", &response),
              "posted");
    EXPECT_EQ(response.Code, 200);
    EXPECT_EQ(response.GetHeader(QStringLiteral("X-Method")), "POST");
    EXPECT_FALSE(response.RawHeader.isEmpty());
    // The response argument may be null when the body is all the caller needs, and the body comes
    // back unpacked here too.
    EXPECT_EQ(TzqHTTP::Perform(m_server.url("/gzip"), {}, zqHC_Get, {}, {}, nullptr), "unpacked text");
    // Unlike Execute(), which returns false for a 500, this call raises, since its return value is
    // the body.
    EXPECT_THROW(TzqHTTP::Perform(m_server.url("/fail"), {}, zqHC_Get, {}, {}, &response), Exception);
}

TEST_F(HttpObjects, ReceivedRequestsBecomeRequestObjects)
{
    struct Case
    {
        const char *path;
        QStringList segments;
        const char *x;
    };
    // In the second case the closing slash adds no empty segment, and X and x are one name, so the
    // later 3 replaces 1. In the last case the escapes are decoded as UTF-8, and the empty segment
    // between the two slashes is kept.
    const Case cases[] = {{"/", {}, ""},
                          {"/a%20b/c/?X=1&y=%41&x=3", {QStringLiteral("a b"), QStringLiteral("c")}, "3"},
                          {"/one", {QStringLiteral("one")}, ""},
                          {"/%C3%A4//z", {QStringLiteral("ä"), QString(), QStringLiteral("z")}, ""}};
    for (const Case &c : cases) {
        TzqHTTP http;
        http.Engine = zqHTTPEngine_System;
        http.Request().SetHeader(QStringLiteral("X-Zq"), "custom");
        ASSERT_TRUE(http.Get(m_server.url(c.path)));
        const ObjectServer::Seen seen = m_server.seen();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.segments, c.segments) << c.path;
        EXPECT_EQ(seen.query, QString::fromLatin1(c.x));
        // The URI keeps its escapes and its query, while the segments above are decoded.
        EXPECT_EQ(seen.uri, QString::fromLatin1(c.path));
        EXPECT_EQ(seen.custom, u"custom");
        EXPECT_EQ(seen.ip, u"127.0.0.1");
        EXPECT_TRUE(seen.host.startsWith(u"127.0.0.1:"));
    }
    EXPECT_EQ(m_server.seen().otherQuery, QString()); // the last case had no y
}

// The objects' own client checks certificates and host names against the factory's trust anchors.
TEST(HttpObjectsTls, TheObjectsOwnClientVerifiesItsPeer)
{
    const auto answer = [](const http::ServerRequest &, http::ServerResponse &out) { out.Body = "secure"; };
    LoopbackHttpServer good(answer, LoopbackHttpServer::Tls);
    LoopbackHttpServer otherHost(answer, LoopbackHttpServer::TlsOtherHost);
    ZQ_REQUIRE_PEER(good.ok() && otherHost.ok(), good.why().toStdString());
    TzqHTTP http;
    http.Engine = zqHTTPEngine_System;
    ASSERT_TRUE(http.Get(good.urlText("/")));
    EXPECT_EQ(http.Response().ContentText, "secure");
    // This server differs from the first in its certificate's host name, so the failure comes from
    // the name check rather than from a missing trust anchor.
    EXPECT_THROW(http.Get(otherHost.urlText("/")), http::EHttpError);
}

} // namespace
} // namespace zq
