#include "platform/http/HttpClient.h"
#include "platform/http/HttpGzip.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpServer.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::http;
using namespace zq::test;

namespace zq {
namespace {

TEST(HttpGzip, CompressedBodiesInflateToWhatWentIn)
{
    const QByteArray inputs[] = {QByteArray(), QByteArray("hello"), QByteArray(100000, 'a'),
                                 randomBytes(300000, 7)};
    for (const QByteArray &input : inputs) {
        for (const int level : {0, 1, 6, 9, 42}) {
            const QByteArray packed = gzipCompress(input, level);
            ASSERT_GE(packed.size(), 18);
            EXPECT_EQ(quint8(packed[0]), 0x1f); // gzip wrapper, not zlib's
            EXPECT_EQ(quint8(packed[1]), 0x8b);
            EXPECT_EQ(gzipInflate(packed), input) << "level " << level << " size " << input.size();
        }
    }
    // The levels do differ: stored data is larger than the best compression.
    EXPECT_GT(gzipCompress(QByteArray(100000, 'a'), 0).size(),
              gzipCompress(QByteArray(100000, 'a'), 9).size());
}

TEST(HttpGzip, InflatingRefusesBombsDamageAndTrailingBytes)
{
    const QByteArray zeros = gzipCompress(QByteArray(1 << 20, '\0'), 9);
    EXPECT_EQ(gzipInflate(zeros, 1 << 20).size(), 1 << 20); // exactly the cap is fine
    EXPECT_THROW(gzipInflate(zeros, (1 << 20) - 1), EHttpError);

    const QByteArray good = gzipCompress("some text to pack", 6);
    QByteArray damaged = good;
    damaged[12] = char(damaged[12] ^ 0x55);
    const QByteArray bad[] = {QByteArray(), good.left(good.size() - 5), good + "x", damaged,
                              QByteArray("plain text, no gzip at all")};
    for (const QByteArray &b : bad)
        EXPECT_THROW(gzipInflate(b), EHttpError) << b.toHex().toStdString();
}

TEST(HttpFolderMapping, NamesResolveOnlyInsideTheirFolder)
{
    TempDir dir;
    const QString root = dir.path() + QStringLiteral("/pub");
    dir.write(QStringLiteral("pub/css/site.css"), "body{}");
    dir.write(QStringLiteral("secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(dir.path(), root + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("secret.txt")), root + QStringLiteral("/leak.txt")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/css/site.css"), root + QStringLiteral("/inside.css")));

    const QString site = QFileInfo(root + QStringLiteral("/css/site.css")).canonicalFilePath();
    struct Case
    {
        const char16_t *relative;
        bool found;
    };
    const Case cases[] = {{u"css/site.css", true},
                          {u"css\\site.css", true},
                          {u"./css//site.css", true},
                          {u"inside.css", true},
                          {u"../secret.txt", false},
                          {u"css/../../secret.txt", false},
                          {u"css\\..\\..\\secret.txt", false},
                          {u"..", false},
                          {u"/etc/passwd", false},
                          {u"\\etc\\passwd", false},
                          {u"C:\\windows\\win.ini", false},
                          {u"up/secret.txt", false},
                          {u"leak.txt", false},
                          {u"css", false},
                          {u"", false},
                          {u"missing.css", false}};
    for (const Case &c : cases) {
        const QString relative = QString::fromUtf16(c.relative);
        const QString got = resolveInFolder(root, relative);
        if (c.found)
            EXPECT_EQ(got, site) << relative.toStdString();
        else
            EXPECT_TRUE(got.isEmpty()) << relative.toStdString() << " -> " << got.toStdString();
    }
    EXPECT_TRUE(
        resolveInFolder(root, QStringLiteral("css/site.css") + QChar(0) + QStringLiteral(".png")).isEmpty());
}

// Answers of the handler go out unchanged: a gzip body the handler made is not packed again for
// a client that accepts gzip, and a file answer streams the file.
TEST(HttpServer, SendsTheHandlersBodyAsItIsAndStreamsFiles)
{
    TempDir dir;
    const QByteArray big = randomBytes(3 * 1024 * 1024 + 17, 3);
    const QString file = dir.write(QStringLiteral("big.bin"), big);
    ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    Server server(settings);
    server.setHandler([&](const ServerRequest &in, ServerResponse &out) {
        out.ContentType = "text/plain";
        if (in.Path == "/packed") {
            out.Headers.append(HeaderField{"Content-Encoding", "gzip"});
            out.Body = gzipCompress("packed once", 9);
        } else if (in.Path == "/plain") {
            out.Body = QByteArray(5000, 'p');
        } else if (in.Path == "/file") {
            out.ContentType = "application/octet-stream";
            out.File = file;
        } else {
            out.File = dir.file(QStringLiteral("gone.bin"));
        }
    });
    ASSERT_TRUE(server.setActive(true));
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.port());
    const Client client(ClientProfile::serviceEngine());
    const auto get = [&](const char *path) {
        Request r;
        r.Url = base + path;
        r.Headers.append("Accept-Encoding: gzip, deflate");
        return client.perform(r);
    };

    const Response packed = get("/packed");
    ASSERT_TRUE(packed.Completed) << packed.Error.toStdString();
    EXPECT_EQ(gzipInflate(packed.Body), "packed once");
    const Response plain = get("/plain");
    EXPECT_EQ(plain.Body, QByteArray(5000, 'p'));
    EXPECT_TRUE(headerValue(plain.RawHeaders, "Content-Encoding").isEmpty());
    const Response streamed = get("/file");
    EXPECT_EQ(streamed.Code, 200);
    EXPECT_EQ(streamed.Body.size(), big.size());
    EXPECT_TRUE(streamed.Body == big);
    // A file that cannot be opened answers as a missing one, in its words.
    EXPECT_EQ(get("/gone").Code, 404);
    RawConnection raw(server.port());
    ASSERT_TRUE(raw.send("GET /gone HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const QByteArray answer = raw.receiveAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Not Found\r\n")) << answer.constData();
}

} // namespace
} // namespace zq
