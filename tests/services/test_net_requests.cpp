/*
 * Checks the one-call GET, PUT and POST functions of TzqIndy against loopback servers. Before the
 * first test a global environment writes time-outs and a root certificate into a registry folder
 * of its own and then creates the class factory; that order matters, because the requests depend
 * on these settings. A call reports in up to three ways: the returned body, the code and header
 * arguments, and an exception. Error statuses raise Exception after the arguments are filled,
 * while a failed exchange raises EHttpError with code 0 and no headers.
 */
#include "services/zqNet.h"

#include "NetTestServer.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/Exceptions.h"
#include "support/LoopbackRelay.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// The process-wide factory of this test program: short time-outs and the test authority as the
// trusted root, read from a registry of its own before any request runs.
class GlobalFactoryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString key = QStringLiteral("SOFTWARE\\talvo\\System\\HTTP\\");
        // Has to come before the first SetValue(), so that the values below go into the temporary
        // folder.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
        TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("ReadTimeout"),
                              Variant(qint32(1000)));
        TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("ConnectTimeout"),
                              Variant(qint32(2000)));
        // Without usable certificates the entry is left out. The plain http tests can still run,
        // and the TLS test checks Valid for itself.
        if (TestCertificates::get().Valid)
            TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("RootCertFile"),
                                  Variant(TestCertificates::get().CaFile));
        // Has to follow the writes above, since the factory takes the time-outs and the root
        // certificate from them.
        GlobalClassFactory();
        ::zq::test::UseCaseHives();
    }

private:
    // A member rather than a local, so the folder outlives SetUp() and lasts as long as the
    // environment.
    TempDir m_dir;
};

// The framework takes ownership of the environment, so nothing here deletes it. Registering it
// from the initializer of a namespace-scope constant puts it in place before the tests are run.
const auto *const kGlobalFactory = ::testing::AddGlobalTestEnvironment(new GlobalFactoryEnvironment);

class IndyRequests : public ::testing::Test
{
protected:
    void SetUp() override { ZQ_REQUIRE_PEER(m_server.ok(), m_server.why().toStdString()); }
    NetTestServer m_server;
};

TEST_F(IndyRequests, SuccessfulAnswersGiveTheirBody)
{
    struct Case
    {
        const char *path;
        qint32 code;
        const char *body;
    };
    const Case cases[] = {{"/ok", 200, "hello"}, {"/created", 201, "made"}, {"/nocontent", 204, ""}};
    for (const Case &c : cases) {
        qint32 code = 0;
        QByteArray headers;
        EXPECT_EQ(TzqIndy::HTTPGet(m_server.url(c.path), code, headers, zqHHT_Raw), c.body) << c.path;
        EXPECT_EQ(code, c.code);
        // The raw header text begins after the status line.
        EXPECT_FALSE(headers.startsWith("HTTP/"));
        // Only the 204 answer, which has no body, may come without a Content-Length.
        EXPECT_FALSE(http::headerValue(headers, "Content-Length").isEmpty() && c.code != 204);
    }
    EXPECT_EQ(TzqIndy::HTTPGet(m_server.url("/ok")), "hello");
    // No user agent and no header of the requests' own.
    EXPECT_TRUE(http::headerValue(m_server.last().RawHeaders, "User-Agent").isEmpty());
}

TEST_F(IndyRequests, FailingAnswersRaiseAfterHandingBackCodeAndHeaders)
{
    struct Case
    {
        const char *path;
        qint32 code;
        const char *message;
        const char *errorHeader;
    };
    const Case cases[] = {
        {"/unauthorized", 401, "HTTP response code 401 - Unauthorized", "session expired"},
        {"/error", 500, "HTTP response code 500 - Internal Server Error", "blob not found"},
        {"/missing", 404, "HTTP response code 404 - Not Found", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        qint32 code = 0;
        QByteArray headers;
        try {
            TzqIndy::HTTPGet(m_server.url(c.path), code, headers, zqHHT_Raw);
            // Reached only when the call returns normally. It records the failure and lets the
            // checks below run as well.
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QString::fromLatin1(c.message));
        }
        // Checked after the catch, because the call fills both arguments before it raises.
        EXPECT_EQ(code, c.code);
        // A header that the answer lacks gives an empty value, as for /missing.
        EXPECT_EQ(TzqNet::GetHttpRawHeaderValue("Error-Message", headers), c.errorHeader);
    }
}

TEST_F(IndyRequests, HeaderTypeChoosesTheListHandedBack)
{
    qint32 code = 0;
    QByteArray custom = "before";
    EXPECT_THROW(TzqIndy::HTTPGet(m_server.url("/error"), code, custom, zqHHT_Custom), Exception);
    // The custom list keeps the server's own header and drops standard ones such as Content-Type,
    // even when the call raises.
    EXPECT_EQ(http::headerValue(custom, "X-Custom"), "kept");
    EXPECT_TRUE(http::headerValue(custom, "Content-Type").isEmpty());
    EXPECT_TRUE(http::headerValue(custom, "Content-Length").isEmpty());

    QByteArray untouched = "before";
    // A type that is neither raw nor custom leaves the argument as it was, and the body is still
    // returned.
    EXPECT_EQ(TzqIndy::HTTPGet(m_server.url("/ok"), code, untouched, TzqHTTPHeaderType(7)), "hello");
    EXPECT_EQ(untouched, "before");
}

TEST_F(IndyRequests, ClientFailuresRaiseTheirOwnReason)
{
    LoopbackRelay closing(0); // closes every connection at once
    ASSERT_NE(closing.port(), 0);
    // Two ways to get no answer: the first peer closes the connection, and the second is too slow
    // for the read time-out of 1000 set by the environment.
    const QString urls[] = {QStringLiteral("http://127.0.0.1:%1/x").arg(closing.port()),
                            m_server.url("/slow")};
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        // Both start values differ from the expected ones, so the checks prove that the call
        // resets its arguments before it fails.
        qint32 code = -1;
        QByteArray headers = "before";
        EXPECT_THROW(TzqIndy::HTTPGet(url, code, headers, zqHHT_Raw), http::EHttpError);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(headers.isEmpty());
    }
}

TEST_F(IndyRequests, PutAndPostSendBytesOrStreamsWithTheirContentType)
{
    const QByteArray body(200000, 'p');
    QBuffer stream;
    stream.setData(body);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    stream.seek(1000); // the whole content goes, wherever the stream stands
    qint32 code = 0;
    QByteArray headers;
    EXPECT_EQ(TzqIndy::HTTPPut(m_server.url("/echo"), body, QStringLiteral("application/x-zq"), code), body);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(m_server.last().Method, "PUT");
    EXPECT_EQ(http::headerValue(m_server.last().RawHeaders, "Content-Type"), "application/x-zq");
    EXPECT_EQ(TzqIndy::HTTPPost(m_server.url("/echo"), stream, QStringLiteral("text/xml"), code, headers,
                                zqHHT_Raw),
              body);
    EXPECT_EQ(m_server.last().Method, "POST");
    EXPECT_EQ(http::headerValue(headers, "X-Content-Type"), "text/xml");
    // An empty body is valid for POST, and its length is announced as 0 rather than left out.
    EXPECT_EQ(TzqIndy::HTTPPost(m_server.url("/echo"), QByteArray(), QStringLiteral("text/plain"), code), "");
    EXPECT_EQ(http::headerValue(m_server.last().RawHeaders, "Content-Length"), "0");
    EXPECT_THROW(TzqIndy::HTTPPut(m_server.url("/error"), body, QStringLiteral("text/plain"), code),
                 Exception);
    EXPECT_EQ(code, 500);
}

TEST_F(IndyRequests, GetIntoAFileWritesAtItsPosition)
{
    TempDir dir;
    QFile file(dir.file(QStringLiteral("blob.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Leaves the position at 5, so the download has to start behind these bytes and not at the
    // beginning of the file.
    file.write("head:");
    qint32 code = 0;
    QByteArray headers;
    EXPECT_TRUE(TzqIndy::HTTPGet(m_server.url("/ok"), file, code, headers, zqHHT_Raw));
    EXPECT_EQ(code, 200);
    // The body of an error answer is written to the file too, before the exception. The file ends
    // up with 5 bytes of "head:", 5 of "hello" and 10 of "error page".
    EXPECT_THROW(TzqIndy::HTTPGet(m_server.url("/error"), file, code, headers, zqHHT_Raw), Exception);
    file.seek(0);
    EXPECT_EQ(file.readAll(), "head:helloerror page"); // what arrived stays for the caller
}

TEST(IndyRequestsTls, TrustTheFactorysRootCertificate)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    // The two servers differ in the host name of their certificates, so the second call shows that
    // a trusted root alone is not enough.
    NetTestServer good(LoopbackHttpServer::Tls), otherHost(LoopbackHttpServer::TlsOtherHost);
    ASSERT_TRUE(good.ok() && otherHost.ok());
    EXPECT_EQ(TzqIndy::HTTPGet(good.url("/ok")), "hello");
    EXPECT_THROW(TzqIndy::HTTPGet(otherHost.url("/ok")), http::EHttpError);
}

} // namespace
} // namespace zq
