// What a hostile or unlucky client can do to the local queue server: bodies are refused before
// they are read, slow clients lose their worker, costly documents and lists are bounded, ended
// sessions and killed export runs go away by themselves, and guessing is slowed.
#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "support/RawHttp.h"
#include "system/zqConfigTools.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include <QtCore/QDateTime>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zq {
namespace {

using test::DbBackend;
using test::raised;
namespace wire = yonx::protocol;

const QString kInvoices = QStringLiteral("/YONX/DOVRA/Invoices");

struct Answer
{
    qint32 Code = 0;
    QByteArray Body;
};

class QueueServerLimits : public test::QueueServerTest
{
protected:
    void start(const QStringList &args = {})
    {
        prepare(DbBackend::SQLite, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        m_server = startServer(args);
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }

    // The connection string of a new account of the MariaDB database that may hold that many
    // connections at once.
    QString limitedAccount(const QString &user, int connections)
    {
        const QString account = u'\'' + user + QStringLiteral("'@'%'");
        execute(QStringLiteral("DROP USER IF EXISTS ") + account);
        execute(QStringLiteral("CREATE USER ") + account + QStringLiteral(" IDENTIFIED BY 'limited-pw' ") +
                QStringLiteral("WITH MAX_USER_CONNECTIONS ") + QString::number(connections));
        execute(QStringLiteral("GRANT ALL ON ") + scalar(QStringLiteral("SELECT DATABASE()")) +
                QStringLiteral(".* TO ") + account);
        db::ConnectionString cs = db::ConnectionString::Parse(m_cs);
        cs.SetValue(QStringLiteral("User ID"), user);
        cs.SetValue(QStringLiteral("Password"), QStringLiteral("limited-pw"));
        return cs.ToString();
    }

    // One request as the test makes it, headers and all.
    Answer send(QLatin1StringView command, const QString &query, const QByteArray &method = "GET",
                const QByteArray &body = {}, const QList<QByteArray> &headers = {})
    {
        http::Request request;
        request.Method = method;
        request.Url =
            m_server->url().toLatin1() + QByteArray(command.data(), command.size()) + '?' + query.toLatin1();
        request.Headers = headers;
        request.HasBody = method != "GET" || !body.isEmpty();
        request.Body = body;
        const http::Response r = http::Client(http::ClientProfile::serviceEngine()).perform(request);
        return {r.Code, r.Body};
    }
};

QByteArray exportOf(const QStringList &ids, bool compress = false)
{
    TzqConfigTools c;
    for (const QString &id : ids)
        TzqConfigTools::AddConfigParam(c.ConfigList, QString(wire::answer::ExportTack), rtl::Variant(id),
                                       false);
    return c.BuiltConfigString(QString(wire::answer::ExportRoot), compress, false, false);
}

// Nothing of a body is read before the session is known, and then only up to what the command
// carries; a compressed body is no body the server takes.
TEST_F(QueueServerLimits, BodiesAreRefusedBeforeTheyAreRead)
{
    start({QStringLiteral("--max-list-body"), QStringLiteral("4096")});
    auto c = client();
    ASSERT_TRUE(c->CreateSession()) << c->Message.toStdString();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    const QByteArray small = exportOf({});
    struct Case
    {
        const char *what;
        QLatin1StringView command;
        QString query;
        QByteArray method;
        QByteArray body;
        QList<QByteArray> headers;
        qint32 code;
    } cases[] = {
        {"no session", wire::command::Export, QString(), "PUT", QByteArray(8 << 20, 'x'), {}, 401},
        {"a list longer than lists are",
         wire::command::Export,
         session,
         "PUT",
         QByteArray(8192, ' ') + small,
         {},
         413},
        {"a compressed body", wire::command::Export, session, "PUT", small, {"Content-Encoding: gzip"}, 415},
        {"a list within bounds", wire::command::Export, session, "PUT", small, {}, 200},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(send(k.command, k.query, k.method, k.body, k.headers).Code, k.code);
    }
    // No command reads a body with GET: a long one is refused unread.
    test::RawConnection raw(m_server->port());
    ASSERT_TRUE(raw.send("GET /zqgetbasics?" + session.toLatin1() +
                         " HTTP/1.1\r\nHost: x\r\nContent-Length: 8192\r\n\r\n"));
    EXPECT_TRUE(raw.receiveAll().startsWith("HTTP/1.1 413"));
    // The connections of refused bodies ended; the server goes on serving.
    c->GetBasics();
}

// An upload beyond 2 GiB streams to disk and is stored whole, its digest and size in 64 bits;
// one byte over the limit is refused before it is read. The sources are sparse files: only the
// stored copy takes room on the disk.
TEST_F(QueueServerLimits, AnUploadBeyondTwoGibibytesIsStoredWholeAndOneByteMoreIsRefused)
{
    const qint64 size = (qint64(2) << 30) + (qint64(1) << 20);
    const qint64 needed = size + (qint64(512) << 20);
    const qint64 available = QStorageInfo(m_dir.path()).bytesAvailable();
    if (available < needed)
        GTEST_SKIP() << "an upload beyond 2 GiB needs " << needed << " bytes free at "
                     << m_dir.path().toStdString() << ", " << available << " are";
    start({QStringLiteral("--max-blob-body"), QString::number(size)});
    auto c = loggedOn();
    // Distinct bytes at both ends, so that a cut or a wrap shows in the digest.
    const auto sparse = [&](const QString &name, qint64 length) {
        QFile f(m_dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("head") == 4 && f.resize(length) &&
                    f.seek(length - 4) && f.write("tail") == 4)
            << f.errorString().toStdString();
        return f.fileName();
    };
    const QString over = sparse(QStringLiteral("over.bin"), size + 1);
    EXPECT_FALSE(raised([&] {
                     c->UploadBlob(over, QString(), kInvoices, TIdType(), TIdType(), -1, false, false);
                 }).isEmpty());
    EXPECT_EQ(c->HTTPResponseCode, 413);

    // The client announces the digest of its file and the server refuses a body that differs.
    c->UploadBlob(sparse(QStringLiteral("big.bin"), size), QString(), kInvoices, TIdType(), TIdType(), -1,
                  false, false);
    const TzqBlobs blobs = c->GetBlobList(kInvoices, zqQS_Idle, false);
    ASSERT_EQ(blobs.size(), 1);
    EXPECT_EQ(blobs[0].BlobSize, size);
    QStringList stored;
    for (QDirIterator it(m_dir.file(QStringLiteral("blobs")), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        stored << it.next();
    ASSERT_EQ(stored.size(), 1) << stored.join(u' ').toStdString();
    EXPECT_EQ(QFileInfo(stored[0]).size(), size);
}

// Clients that send their request heads a byte at a time take every worker only until the
// head's deadline: others are still served.
TEST_F(QueueServerLimits, SlowClientsLoseTheirWorkerAtTheHeadsDeadline)
{
    start({QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("--head-timeout"),
           QStringLiteral("1")});
    test::SlowClients slow(m_server->port(), 6, 100);
    QThread::msleep(300);
    auto c = client();
    EXPECT_TRUE(c->CreateSession()) << c->Message.toStdString();
}

// A document whose element carries more attributes than any document has is refused before it
// is parsed; a list whose compressed values would inflate beyond a list's size is refused
// before they are inflated.
TEST_F(QueueServerLimits, CostlyDocumentsAndListsAreRefusedUnread)
{
    start();
    auto c = client();
    ASSERT_TRUE(c->CreateSession()) << c->Message.toStdString();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    QByteArray wide = "<?xml version=\"1.0\"?><Document";
    for (int i = 0; i < 20000; ++i)
        wide += " a" + QByteArray::number(i) + "=\"1\"";
    wide += "/>";
    const Answer document =
        send(wire::command::DocumentUpload, session + QStringLiteral("&queue=") + kInvoices, "PUT", wide);
    EXPECT_EQ(document.Code, 400);
    EXPECT_TRUE(document.Body.contains("too many attributes")) << document.Body.constData();

    const QByteArray inflating = exportOf({QString(4 << 20, u'A')}, true);
    ASSERT_LT(inflating.size(), 16384);
    const Answer list = send(wire::command::Export, session, "PUT", inflating);
    EXPECT_EQ(list.Code, 400);
    EXPECT_TRUE(list.Body.contains("unreadable list")) << list.Body.constData();
}

// Uploads waiting for their document share one bound per server, whether the client declares
// its length or not; what an ended session staged no longer counts.
TEST_F(QueueServerLimits, StagedUploadsShareOneBound)
{
    start({QStringLiteral("--max-staged"), QStringLiteral("10")});
    auto c = client();
    ASSERT_TRUE(c->CreateSession()) << c->Message.toStdString();
    const auto stage = [&](const QByteArray &bytes, const QList<QByteArray> &headers = {}) {
        return send(wire::command::BlobUpload,
                    QStringLiteral("extension=.txt&sessionid=") + c->SessionId.toString(), "PUT", bytes,
                    headers);
    };
    EXPECT_EQ(stage("page").Code, 201);
    EXPECT_EQ(stage("pages!").Code, 201);
    const Answer over = stage("x");
    EXPECT_EQ(over.Code, 507);
    EXPECT_TRUE(over.Body.contains("waiting for their document")) << over.Body.constData();
    test::RawConnection raw(m_server->port());
    ASSERT_TRUE(raw.send("PUT /" +
                         QByteArray(wire::command::BlobUpload.data(), wire::command::BlobUpload.size()) +
                         "?extension=.txt&sessionid=" + c->SessionId.toString().toLatin1() +
                         " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"));
    EXPECT_TRUE(raw.receiveAll().startsWith("HTTP/1.1 507"));
    ASSERT_TRUE(c->CloseSession()) << c->Message.toStdString();
    ASSERT_TRUE(c->CreateSession()) << c->Message.toStdString();
    EXPECT_EQ(stage("0123456789").Code, 201);
}

// Sessions nobody uses any more end with the sweep, with what they held and the uploads they
// staged for a document that never came.
TEST_F(QueueServerLimits, EndedSessionsAreSweptWithTheirApplicationSessionsAndLocks)
{
    start({QStringLiteral("--session-timeout"), QStringLiteral("60"), QStringLiteral("--session-sweep"),
           QStringLiteral("1")});
    auto c = client();
    ASSERT_TRUE(c->CreateSession()) << c->Message.toStdString();
    c->GetQueues("Dovra", false);
    ASSERT_TRUE(c->RegisterApplicationSession(kInvoices, QString())) << c->Message.toStdString();
    const QString id = c->SessionId.toString();
    execute(QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) VALUES ('") +
            QString(32, u'A') + QStringLiteral("', '") + test::kInvoicesQueueId + QStringLiteral("', '") +
            id + QStringLiteral("', 0)"));
    ASSERT_EQ(
        send(wire::command::BlobUpload, QStringLiteral("extension=.txt&sessionid=") + id, "PUT", "page").Code,
        201);
    const QString staged = m_dir.file(QStringLiteral("blobs/upload/")) + id;
    ASSERT_TRUE(QFileInfo::exists(staged));
    // The client went away an hour ago.
    execute(QStringLiteral("UPDATE zq_yonx_sessions SET LASTSEEN = LASTSEEN - 3600"));
    const auto left = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_sessions")).toInt() +
               scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_appsessions")).toInt() +
               scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacklocks")).toInt() +
               int(QFileInfo::exists(staged));
    };
    for (int i = 0; i < 600 && left() > 0; ++i)
        QThread::msleep(100);
    EXPECT_EQ(left(), 0);
}

// A failed log-on holds off the next attempts of that user and from that address, also with the
// right password; a read of the users that fails is a failure (500), never a refusal.
TEST_F(QueueServerLimits, FailedLogOnsHoldOffGuessingAndOutagesAreNoRefusals)
{
    start({QStringLiteral("--logon-delay"), QStringLiteral("60000")});
    EXPECT_FALSE(client(QStringLiteral("alice"), QStringLiteral("guess"))->CreateSession());
    for (const QString &user : {QStringLiteral("alice"), QStringLiteral("bob")}) {
        auto c = client(user, user == u"alice" ? QStringLiteral("secret-a") : QStringLiteral("secret-b"));
        EXPECT_FALSE(c->CreateSession()) << user.toStdString();
        EXPECT_TRUE(c->Message.startsWith(u"too many failed log-ons")) << c->Message.toStdString();
    }

    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto bob = client(QStringLiteral("bob"), QStringLiteral("secret-b"));
    ASSERT_TRUE(bob->CreateSession()) << bob->Message.toStdString();
    execute(QStringLiteral("ALTER TABLE zq_configuration RENAME TO zq_configuration_away"));
    EXPECT_EQ(send(wire::command::CreateSession, QStringLiteral("user=alice&password=secret-a")).Code, 500);
    EXPECT_EQ(send(wire::command::GetAppInfos, QStringLiteral("sessionid=") + bob->SessionId.toString() +
                                                   QStringLiteral("&application=/YONX/OKREL/Shared"))
                  .Code,
              500);
}

// A database account that allows few connections: the server keeps to what it allows, so every
// command of many clients at once is answered, none fails for a connection the database refused.
TEST_F(QueueServerLimits, ManyClientsAtOnceAreAllAnsweredWithinTheDatabasesConnectionLimit)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server = std::make_unique<test::QueueServerProcess>(limitedAccount(QStringLiteral("zqfew"), 16),
                                                          QStringList());
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();

    constexpr int kClients = 12;
    std::atomic<int> answered{0};
    std::mutex failuresLock;
    QStringList failures;
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&] {
                auto c = client();
                try {
                    if (!c->CreateSession())
                        throw rtl::Exception(QStringLiteral("log-on: ") + c->Message);
                    for (int n = 0; n < 25; ++n) {
                        c->GetBlobListXML(kInvoices);
                        ++answered;
                    }
                } catch (const rtl::Exception &e) {
                    std::lock_guard lock(failuresLock);
                    failures << e.Message;
                }
            });
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(answered, kClients * 25);
    m_server.reset();
    execute(QStringLiteral("DROP USER 'zqfew'@'%'"));
}

// A command whose connection the database refuses is not the request's fault: 503 with a time to
// try again, and the next request after the database has room again is served.
TEST_F(QueueServerLimits, ACommandTheDatabaseRefusesAConnectionForAnswers503)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString full = limitedAccount(QStringLiteral("zqfull"), 12);
    // One worker, which has not connected yet when every connection the account has left is taken.
    m_server = std::make_unique<test::QueueServerProcess>(
        full, QStringList{QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--session-sweep"),
                          QStringLiteral("3600")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    std::vector<std::unique_ptr<db::Connection>> held;
    try {
        for (int i = 0; i < 12; ++i) {
            held.push_back(std::make_unique<db::Connection>(full));
            held.back()->Open();
        }
        FAIL() << "the account's limit was never reached";
    } catch (const db::ETooManyConnections &) {
        held.pop_back();
    }
    const QString query = QStringLiteral("sessionid=") + QString(32, u'A');
    http::Request request;
    request.Url = m_server->url().toLatin1() +
                  QByteArray(wire::command::GetBasics.data(), wire::command::GetBasics.size()) + '?' +
                  query.toLatin1();
    const http::Response refused = http::Client(http::ClientProfile::serviceEngine()).perform(request);
    EXPECT_EQ(refused.Code, 503);
    EXPECT_EQ(http::headerValue(refused.RawHeaders, "Retry-After").trimmed(), "1");
    held.clear();
    EXPECT_EQ(send(wire::command::GetBasics, query).Code, 401);
    m_server.reset();
    execute(QStringLiteral("DROP USER 'zqfull'@'%'"));
}

} // namespace
} // namespace zq
