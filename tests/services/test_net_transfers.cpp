/*
 * Runs the transfer functions of TzqNet against a local test server and against relays that drop
 * or hold their connections. The tests pin down one division: an answer, even a 404 or 500, comes
 * back as a result with its code, while a transfer that gets no answer raises an Exception.
 * Uploads send a buffer or a file from a temporary folder, and a progress callback can stop a file
 * upload. The server's last request and request count show what really arrived.
 */
#include "services/zqNet.h"

#include "NetTestServer.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/Exceptions.h"
#include "support/LoopbackRelay.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

class ProxyTransfers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(m_server.ok(), m_server.why().toStdString());
        ASSERT_TRUE(m_dir.isValid());
    }
    NetTestServer m_server;
    TempDir m_dir;
};

TEST_F(ProxyTransfers, GetReportsEveryStatusWithoutRaising)
{
    struct Case
    {
        const char *path;
        qint32 code;
        const char *body;
    };
    const Case cases[] = {
        {"/ok", 200, "hello"}, {"/missing", 404, "<html>not here</html>"}, {"/error", 500, "error page"}};
    for (const Case &c : cases) {
        qint32 code = 0;
        QByteArray headers;
        // The extra headers go in as one block, parted by CR LF with none at the end; headers is
        // filled with the raw answer, status line first.
        EXPECT_EQ(TzqNet::HTTPGet(m_server.url(c.path), code, "X-Extra: 1\r\nX-More: 2", headers), c.body);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(headers.startsWith("HTTP/1.1 " + QByteArray::number(c.code))) << headers.constData();
    }
    // The last request is the one for /error. The caller's two headers must stand beside the
    // client's own User-Agent and no-cache lines, not replace them.
    const QByteArray seen = m_server.last().RawHeaders;
    EXPECT_EQ(http::headerValue(seen, "X-Extra"), "1");
    EXPECT_EQ(http::headerValue(seen, "X-More"), "2");
    EXPECT_EQ(http::headerValue(seen, "User-Agent"), "TALVO 5.2");
    EXPECT_EQ(http::headerValue(seen, "Pragma"), "no-cache");
    EXPECT_EQ(http::headerValue(seen, "Cache-Control"), "no-cache");
}

TEST_F(ProxyTransfers, LargeHeaderBlocksComeBackWhole)
{
    qint32 code = 0;
    QByteArray headers;
    EXPECT_EQ(TzqNet::HTTPGet(m_server.url("/bigheader"), code, QByteArray(), headers), "big");
    EXPECT_GT(headers.size(), 6000);
    EXPECT_EQ(http::headerValue(headers, "X-Big"), QByteArray(6000, 'h'));
}

TEST_F(ProxyTransfers, FailuresBeforeAnAnswerRaiseWithTheirStep)
{
    LoopbackRelay closing(0); // closes every connection at once
    ASSERT_NE(closing.port(), 0);
    const QString dropped = QStringLiteral("http://127.0.0.1:%1/x").arg(closing.port());
    // Starts at -1 so that the 0 checked below can only come from the call, which must reset the
    // code before it raises.
    qint32 code = -1;
    try {
        TzqNet::HTTPGet(dropped, code);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        // Just the start is compared, because an error code follows it. The text names the failed
        // step: opening the URL here, sending the request in the upload below.
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("internet open url exception code ")))
            << e.Message.toStdString();
    }
    EXPECT_EQ(code, 0);
    // The slow server outlasts the factory's read time-out.
    EXPECT_THROW(TzqNet::HTTPGet(m_server.url("/slow"), code), Exception);
    EXPECT_EQ(code, 0);
    try {
        TzqNet::HTTPPutBuffer(dropped, "x", code);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("http send request exception code ")))
            << e.Message.toStdString();
    }
}

TEST_F(ProxyTransfers, UnknownCommandsRaiseInsteadOfBeingSent)
{
    qint32 code = -1;
    QByteArray headers;
    const int before = m_server.count();
    // Empty, with a blank, with a line break: none can stand as a method in a request line, and
    // the CR LF would even start a header line of its own. The unchanged request count below shows
    // that the refusal comes before sending.
    for (const char *command : {"", "PU T", "PUT\r\nX-Injected: 1"}) {
        try {
            TzqNet::HTTPPutBuffer(m_server.url("/echo"), "body", code, QByteArray(), headers, command);
            ADD_FAILURE() << "no exception for " << command;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("unknown http command"));
        }
    }
    EXPECT_EQ(m_server.count(), before);
}

TEST_F(ProxyTransfers, PutBufferSendsAnyMethodWithTheBuffer)
{
    qint32 code = 0;
    QByteArray headers;
    EXPECT_EQ(TzqNet::HTTPPutBuffer(m_server.url("/echo"), "payload", code, "Content-Type: text/x-zq",
                                    headers, "DELETE"),
              "payload");
    EXPECT_EQ(code, 200);
    EXPECT_EQ(http::headerValue(headers, "X-Method"), "DELETE");
    EXPECT_EQ(http::headerValue(headers, "X-Content-Type"), "text/x-zq");
    EXPECT_EQ(TzqNet::HTTPPutBuffer(m_server.url("/error"), "payload", code), "error page");
    EXPECT_EQ(code, 500);
    EXPECT_EQ(m_server.last().Method, "PUT");
}

TEST_F(ProxyTransfers, PutFileStreamsTheFileAndReportsProgress)
{
    const QByteArray content(10000, 'f');
    const QString file = m_dir.write(QStringLiteral("page.tif"), content);
    QList<quint64> steps;
    quint64 total = 0;
    const TzqHTTPProgressProc progress = [&](const QString &name, quint64 sent, quint64 all, bool &) {
        EXPECT_EQ(name, file);
        steps.append(sent);
        total = all;
    };
    qint32 code = 0;
    QByteArray headers;
    EXPECT_TRUE(TzqNet::HTTPPutFile(m_server.url("/echo"), file, code, headers, progress, false));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(m_server.last().Body, content);
    // Blocks hold 4096 bytes and the callback gets the running total: 10000 bytes give 4096, 8192
    // and, with a last block of 1808, 10000.
    EXPECT_EQ(steps, (QList<quint64>{4096, 8192, 10000}));
    EXPECT_EQ(total, 10000u);
    EXPECT_TRUE(QFile::exists(file));

    // An empty file is still a valid upload: the request goes out with a Content-Length of 0. A
    // null callback means no progress reports.
    const QString empty = m_dir.write(QStringLiteral("empty.bin"), QByteArray());
    EXPECT_TRUE(TzqNet::HTTPPutFile(m_server.url("/echo"), empty, code, nullptr, false));
    EXPECT_EQ(http::headerValue(m_server.last().RawHeaders, "Content-Length"), "0");
}

TEST_F(ProxyTransfers, PutFileDeletesOnlyAfterASuccessfulUpload)
{
    struct Case
    {
        const char *path;
        bool result;
        bool kept;
    };
    // The result says that an answer came, not that the server accepted the file: a 500 gives true
    // too. Deletion also needs a success code, so after /error the file stays although the last
    // argument asks for its removal.
    const Case cases[] = {{"/echo", true, false}, {"/error", true, true}};
    for (const Case &c : cases) {
        // Written anew in each pass, because the pass for /echo deletes it.
        const QString file = m_dir.write(QStringLiteral("upload.bin"), "data");
        qint32 code = 0;
        EXPECT_EQ(TzqNet::HTTPPutFile(m_server.url(c.path), file, code, nullptr, true), c.result) << c.path;
        EXPECT_EQ(QFile::exists(file), c.kept) << c.path;
    }
}

TEST_F(ProxyTransfers, AbortFromProgressStopsTheUpload)
{
    const QString file = m_dir.write(QStringLiteral("big.bin"), QByteArray(100000, 'a'));
    int calls = 0;
    qint32 code = 0;
    // 100000 bytes would take 25 blocks of 4096; setting abort in the first call must prevent a
    // second one. The last argument asks for deletion, but a stopped upload keeps its file.
    EXPECT_FALSE(TzqNet::HTTPPutFile(
        m_server.url("/echo"), file, code,
        [&](const QString &, quint64, quint64, bool &abort) {
            ++calls;
            abort = true;
        },
        true));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ProxyTransfers, AnUploadThatNeverReachedAServerIsNoSuccess)
{
    LoopbackRelay closing(0); // closes every connection at once
    ASSERT_NE(closing.port(), 0);
    // An empty file has no block whose sending could fail, so the dropped connection shows only
    // when the response code is read, as the message says. Even then the file must survive the
    // requested deletion.
    const QString empty = m_dir.write(QStringLiteral("empty.bin"), QByteArray());
    qint32 code = -1;
    try {
        TzqNet::HTTPPutFile(QStringLiteral("http://127.0.0.1:%1/x").arg(closing.port()), empty, code, nullptr,
                            true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("http response code "))) << e.Message.toStdString();
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_THROW(
        TzqNet::HTTPPutFile(m_server.url("/echo"), m_dir.file(QStringLiteral("none")), code, nullptr, false),
        Exception);
}

TEST_F(ProxyTransfers, FileSizesBeyondFourGigabytesAreAnnouncedWhole)
{
    const QString path = m_dir.file(QStringLiteral("sparse.bin"));
    QFile sparse(path);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // 2^32 + 5 is 4294967301; a size cut to 32 bits would be announced as 5.
    const qint64 size = (qint64(1) << 32) + 5;
    if (!sparse.resize(size))
        GTEST_SKIP() << "the temporary folder takes no sparse file of 4 GB";
    sparse.close();
    // A peer that takes the connection and never answers: a server that refused the size at once
    // could answer before the first block went out, and no block would be announced.
    LoopbackRelay silent(0);
    ASSERT_NE(silent.port(), 0);
    silent.holdNewConnections();
    quint64 announced = 0, first = 0;
    qint32 code = 0;
    EXPECT_FALSE(TzqNet::HTTPPutFile(
        QStringLiteral("http://127.0.0.1:%1/echo").arg(silent.port()), path, code,
        [&](const QString &, quint64 sent, quint64 total, bool &abort) {
            first = sent;
            announced = total;
            abort = true;
        },
        false));
    EXPECT_EQ(announced, quint64(size));
    EXPECT_EQ(first, 4096u);
}

TEST(ProxyTransfersTls, TrustOnlyTheSystemsAuthorities)
{
    const TestCertificates &certs = TestCertificates::get();
    ZQ_REQUIRE_PEER(certs.Valid, certs.Error.toStdString());
    NetTestServer server(LoopbackHttpServer::Tls);
    ASSERT_TRUE(server.ok());
    qint32 code = -1;
    EXPECT_THROW(TzqNet::HTTPGet(server.url("/ok"), code), Exception);
    // The server runs, yet no request may reach it: the call must fail over the certificate before
    // it sends a path or headers.
    EXPECT_EQ(server.count(), 0);
}

} // namespace
} // namespace zq
