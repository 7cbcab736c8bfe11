// What a hostile or unlucky client can do to the local queue server: bodies are refused before
// they are read, slow clients lose their worker, costly documents and lists are bounded, ended
// sessions and killed export runs go away by themselves, and guessing is slowed.
#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "queue/zqQueueManager.h"
#include "services/zqNet.h"
#include "support/DataLink.h"
#include "support/RawHttp.h"
#include "system/zqConfigTools.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"
#include "yonx/zqYonxProtocol.h"

#include <QtCore/QDateTime>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStorageInfo>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zq {
namespace {

using test::DbBackend;
using test::raised;
namespace wire = yonx::protocol;

using zq::test::kInvoices;

using Answer = test::ServerAnswer;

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

    // The database with the processing queue of document uploads: the installation's database,
    // this one.
    void prepareWithProcessingQueue()
    {
        prepare(DbBackend::SQLite, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/', m_cs);
        createQueueTables();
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
};

using Connections = std::vector<std::unique_ptr<test::RawConnection>>;

// An upload (or another command's body) whose head and first bytes arrive and whose remaining
// body the test sends later.
std::unique_ptr<test::RawConnection> heldUpload(qint32 port, const QString &query, qint64 length,
                                                QLatin1StringView command = wire::command::BlobUpload)
{
    auto raw = std::make_unique<test::RawConnection>(port);
    EXPECT_TRUE(raw->send("PUT /" + QByteArray(command.data(), command.size()) + '?' + query.toLatin1() +
                          " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(length) + "\r\n\r\nx"));
    return raw;
}

// What the connections answered once `wanted` of them did (or after a long while); the others'
// answers are empty.
std::vector<QByteArray> firstAnswers(Connections &connections, int wanted)
{
    std::vector<QByteArray> got(connections.size());
    int answered = 0;
    for (int round = 0; round < 300 && answered < wanted; ++round)
        for (std::size_t i = 0; i < connections.size(); ++i)
            if (got[i].isEmpty()) {
                got[i] = connections[i]->receiveAll(100);
                answered += got[i].isEmpty() ? 0 : 1;
            }
    return got;
}

// Runs the work of every client at once, each on a thread of its own; what failed, one line each.
QStringList atOnce(const std::vector<std::unique_ptr<TzqYonxClientTools>> &clients,
                   const std::function<void(TzqYonxClientTools &)> &work)
{
    std::mutex failuresLock;
    QStringList failures;
    {
        std::vector<std::jthread> threads;
        for (const auto &c : clients)
            threads.emplace_back([&, client = c.get()] {
                const QString failure = test::raised([&] { work(*client); });
                if (!failure.isEmpty()) {
                    std::lock_guard lock(failuresLock);
                    failures << failure;
                }
            });
    }
    return failures;
}

// How many of the connections were answered once `wanted` of them were: each answer refuses its
// request for now, with that status and a time to try again.
int refusedForNow(Connections &connections, int wanted, const QByteArray &status)
{
    int refused = 0;
    for (const QByteArray &got : firstAnswers(connections, wanted))
        if (!got.isEmpty()) {
            EXPECT_TRUE(got.startsWith("HTTP/1.1 " + status)) << got.constData();
            EXPECT_TRUE(got.contains("Retry-After: 1")) << got.constData();
            ++refused;
        }
    return refused;
}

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
    start({QStringLiteral("--max-staged"), QStringLiteral("10"), QStringLiteral("--max-user-staged"),
           QStringLiteral("10")});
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

// Overlapping uploads waiting for their document count what arrived of them: together they stay
// within the bound, the one that would pass it refused as it does.
TEST_F(QueueServerLimits, OverlappingStagedUploadsStayWithinTheBound)
{
    start({QStringLiteral("--max-staged"), QStringLiteral("1000"), QStringLiteral("--max-user-staged"),
           QStringLiteral("1000")});
    auto c = loggedOn();
    const QString query = QStringLiteral("extension=.txt&sessionid=") + c->SessionId.toString();
    Connections uploads;
    for (int i = 0; i < 3; ++i)
        uploads.push_back(heldUpload(m_server->port(), query, 400));
    const char *const answers[] = {"HTTP/1.1 201", "HTTP/1.1 201", "HTTP/1.1 507"};
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE(i);
        (void)uploads[i]->send(QByteArray(399, 'y')); // not checked: a refused upload may have closed
        const QByteArray answer = uploads[i]->receiveAll();
        EXPECT_TRUE(answer.startsWith(answers[i])) << answer.constData();
    }
    qint64 staged = 0;
    for (QDirIterator it(m_dir.file(QStringLiteral("blobs/upload")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        staged += QFileInfo(it.next()).size();
    EXPECT_EQ(staged, 800);
}

// What a body declares holds nothing of the shared bounds: only the bytes that arrived count. And
// each user holds at most a share of the memory of bodies, of the requests reading one and of the
// uploads waiting for their document, so that one or two users whose bodies trickle in leave the
// rest to the others.
TEST_F(QueueServerLimits, BoundsCountArrivedBytesAndEachUserHoldsOnlyAShare)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    QByteArray out;
    ASSERT_EQ(
        test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                              QStringLiteral("carol"), QStringLiteral("--rights"), QStringLiteral("all"),
                              QStringLiteral("--applications"), QStringLiteral("*")},
                             "secret-c\n", &out),
        0)
        << out.constData();
    setRights(QStringLiteral("bob"), QStringLiteral("all"));
    const QString alice = QStringLiteral("alice"), bob = QStringLiteral("bob");
    const QHash<QString, QString> passwords{{alice, QStringLiteral("secret-a")},
                                            {bob, QStringLiteral("secret-b")},
                                            {QStringLiteral("carol"), QStringLiteral("secret-c")}};
    enum Kind { Document, Staged, Blob };
    struct Holder
    {
        QString user;
        int requests;
        qint64 declared, sent;
    };
    struct Case
    {
        const char *what;
        QStringList args;
        Kind kind;
        QList<Holder> holders;
        int refused;
        QByteArray status;
        qint64 otherSize;
    } cases[] = {
        {"memory: what documents declare",
         {QStringLiteral("--max-body-memory"), QStringLiteral("65536"),
          QStringLiteral("--max-user-body-memory"), QStringLiteral("65536")},
         Document,
         {{alice, 1, 30000, 1}, {bob, 1, 30000, 1}},
         0,
         {},
         8000},
        {"memory: a user's share",
         {QStringLiteral("--max-body-memory"), QStringLiteral("65536")},
         Document,
         {{alice, 2, 12000, 11999}},
         1,
         "503",
         8000},
        {"staging: what uploads declare",
         {QStringLiteral("--max-staged"), QStringLiteral("1000"), QStringLiteral("--max-user-staged"),
          QStringLiteral("1000")},
         Staged,
         {{alice, 1, 450, 1}, {bob, 1, 450, 1}},
         0,
         {},
         200},
        {"staging: a user's share",
         {QStringLiteral("--max-staged"), QStringLiteral("1000")},
         Staged,
         {{alice, 2, 200, 199}},
         1,
         "507",
         200},
        {"requests reading a body",
         {QStringLiteral("--workers"), QStringLiteral("8")},
         Blob,
         {{alice, 3, 1000, 1}, {bob, 3, 1000, 1}},
         4,
         "503",
         100},
    };
    const auto query = [&](Kind kind, const TzqYonxClientTools &c) {
        const QString session = QStringLiteral("sessionid=") + c.SessionId.toString();
        return kind == Staged ? session + QStringLiteral("&extension=.txt")
                              : session + QStringLiteral("&extension=.txt&queue=") + test::kShared;
    };
    const auto command = [](Kind kind) {
        return kind == Document ? wire::command::DocumentUpload : wire::command::BlobUpload;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        m_server = startServer(k.args);
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        Connections held;
        for (const Holder &h : k.holders) {
            auto c = loggedOn(h.user, passwords.value(h.user));
            for (int i = 0; i < h.requests; ++i) {
                held.push_back(heldUpload(m_server->port(), query(k.kind, *c), h.declared, command(k.kind)));
                if (h.sent > 1)
                    (void)held.back()->send(QByteArray(h.sent - 1, 'y')); // not checked: a refused one closes
            }
        }
        if (k.refused > 0) {
            int refused = 0;
            for (const QByteArray &got : firstAnswers(held, k.refused))
                if (!got.isEmpty()) {
                    EXPECT_TRUE(got.startsWith("HTTP/1.1 " + k.status)) << got.constData();
                    ++refused;
                }
            EXPECT_EQ(refused, k.refused);
        }
        // Another user is served meanwhile.
        auto carol = loggedOn(QStringLiteral("carol"), passwords.value(QStringLiteral("carol")));
        QByteArray body(k.otherSize, 'c');
        if (k.kind == Document) {
            TDocumentQueueRecord doc;
            InitQueueRecord(doc);
            ASSERT_TRUE(TzqQueueTools().CreateDocumentXML(doc, body, false));
            body += QByteArray(k.otherSize - body.size(), ' ');
        }
        const Answer other = send(command(k.kind), query(k.kind, *carol), "PUT", body);
        EXPECT_EQ(other.Code, 201) << other.Body.constData();
        EXPECT_TRUE(carol->CloseSession()) << carol->Message.toStdString(); // with what it staged
        held.clear();
        m_server.reset();
    }
}

// The file of an upload whose server was killed while it arrived goes with the next server's
// start, and so do the blob files it left pending; files of another pattern, and one still being
// written, stay.
TEST_F(QueueServerLimits, AKilledServersUploadFileIsSweptAtTheNextStart)
{
    start();
    auto c = loggedOn();
    auto upload = heldUpload(m_server->port(),
                             QStringLiteral("extension=.txt&queue=") + kInvoices +
                                 QStringLiteral("&sessionid=") + c->SessionId.toString(),
                             1 << 20);
    const QDir folder(m_dir.file(QStringLiteral("blobs/")) + test::kInvoicesQueueId);
    const QStringList pattern{QStringLiteral("~upload-*.tmp")};
    for (int i = 0; i < 600 && folder.entryList(pattern, QDir::Files).isEmpty(); ++i)
        QThread::msleep(50);
    const QStringList left = folder.entryList(pattern, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    m_server->kill();
    upload.reset();
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const auto file = [&](const QString &name, const QDateTime &written) {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(written, QFileDevice::FileModificationTime));
    };
    file(left[0], anHourAgo);
    file(QStringLiteral("~upload-mine.tmp"), anHourAgo);
    const QString live = QStringLiteral("~upload-") + QString(32, u'B') + QStringLiteral(".tmp");
    file(live, QDateTime::currentDateTime());
    // The pending files of blob writes it left go too (the link of an upload file under its
    // target's name, a claimed name, a link being made), unless one is still being written.
    const QString blob = QString(32, u'C') + QStringLiteral(".pdf");
    for (const QString &pending :
         {QStringLiteral("~~~1A2B3C4D"), QStringLiteral("~~~"), QStringLiteral("~~~1A2B3C4D~link")})
        file(blob + pending, anHourAgo);
    const QString writing = blob + QStringLiteral("~~~5E6F7A8B");
    file(writing, QDateTime::currentDateTime());
    file(blob, anHourAgo);
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    EXPECT_EQ(folder.entryList(pattern, QDir::Files, QDir::Name),
              (QStringList{live, QStringLiteral("~upload-mine.tmp")}));
    EXPECT_EQ(folder.entryList({blob + u'*'}, QDir::Files, QDir::Name), (QStringList{blob, writing}));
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
    const QString staged = stagedFolderOf(id);
    ASSERT_FALSE(staged.isEmpty());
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

// What a gone session staged in the old layout, straight below the staging folder, is swept; the
// staging folder stays, though nothing else is in it.
TEST_F(QueueServerLimits, AnOldLayoutSessionFolderIsSweptAndTheStagingFolderStays)
{
    start({QStringLiteral("--session-sweep"), QStringLiteral("1")});
    const QString uploads = m_dir.file(QStringLiteral("blobs/upload"));
    const QString staged = uploads + u'/' + QString(32, u'C');
    ASSERT_TRUE(QDir().mkpath(staged));
    QFile page(staged + QStringLiteral("/page.txt"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly) && page.write("page") == 4);
    page.close();
    for (int i = 0; i < 600 && QFileInfo::exists(staged); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(QFileInfo(uploads).isDir());
}

// A log-on of the local queue server sent from a loopback address of the test's choice, answered
// on a thread of its own.
class LogOnFrom
{
public:
    LogOnFrom(const test::QueueServerProcess &server, const QByteArray &from, const QString &user,
              const QString &password)
        : m_thread([this, url = server.url(), from, user, password] {
              http::Request request;
              request.Url =
                  url.toLatin1() +
                  QByteArray(wire::command::CreateSession.data(), wire::command::CreateSession.size()) +
                  "?user=" + QUrl::toPercentEncoding(user) + "&password=" + QUrl::toPercentEncoding(password);
              http::ClientProfile profile = http::ClientProfile::serviceEngine();
              profile.LocalInterface = from;
              const http::Response r = http::Client(profile).perform(request);
              std::lock_guard lock(m_lock);
              m_answer = r.Code == 200 ? QString::fromUtf8(r.Body) : QStringLiteral("status %1").arg(r.Code);
              m_done = true;
              m_ended.notify_all();
          })
    {}
    // The answer, once it came.
    QString answer()
    {
        std::unique_lock lock(m_lock);
        m_ended.wait(lock, [&] { return m_done; });
        return m_answer;
    }
    bool answered()
    {
        std::lock_guard lock(m_lock);
        return m_done;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    QString m_answer;
    bool m_done = false;
    std::jthread m_thread; // last: it runs on the members above
};

// The answer of an accepted log-on (a refused one carries an empty session id).
const QString kAccepted = QStringLiteral("<Result>true</Result>");
const QString kRefused = QStringLiteral("invalid user name");
// A held log-on, told at once when to try again.
const QString kHeld = QStringLiteral("too many log-ons at once; try again in");

// A log-on from the address that waits the time the server tells it and tries again with the
// ticket it was given, as the client does; the answer that ends it.
QString logOnWaiting(const test::QueueServerProcess &server, const QByteArray &from, const QString &user,
                     const QString &password)
{
    const QByteArray url =
        server.url().toLatin1() +
        QByteArray(wire::command::CreateSession.data(), wire::command::CreateSession.size()) +
        "?user=" + QUrl::toPercentEncoding(user) + "&password=" + QUrl::toPercentEncoding(password);
    http::ClientProfile profile = http::ClientProfile::serviceEngine();
    profile.LocalInterface = from;
    QByteArray ticket;
    for (int attempt = 0; attempt < 600; ++attempt) {
        http::Request request;
        request.Url = ticket.isEmpty()
                          ? url
                          : url + "&retryticket=" + QUrl::toPercentEncoding(QString::fromLatin1(ticket));
        const http::Response r = http::Client(profile).perform(request);
        const qint32 seconds = http::headerValue(r.RawHeaders, "Retry-After").trimmed().toInt();
        if (r.Code != 200 || seconds <= 0)
            return r.Code == 200 ? QString::fromUtf8(r.Body) : QStringLiteral("status %1").arg(r.Code);
        const qsizetype open = r.Body.indexOf("<RetryTicket>"), close = r.Body.indexOf("</RetryTicket>");
        ticket = open >= 0 && close > open ? r.Body.mid(open + 13, close - open - 13) : QByteArray();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    return QStringLiteral("still held");
}

// A failed log-on holds off the next check of that user from that address, also with the right
// password (told when to try again), but not another user; a read of the users that fails is a
// failure (500), never a refusal.
TEST_F(QueueServerLimits, FailedLogOnsHoldOffGuessingAndOutagesAreNoRefusals)
{
    const QStringList longHolds{QStringLiteral("--logon-delay"), QStringLiteral("60000"),
                                QStringLiteral("--logon-delay-max"), QStringLiteral("60000")};
    start(longHolds);
    EXPECT_TRUE(LogOnFrom(*m_server, "127.0.0.1", QStringLiteral("alice"), QStringLiteral("guess"))
                    .answer()
                    .contains(kRefused));
    {
        const QString held =
            LogOnFrom(*m_server, "127.0.0.1", QStringLiteral("alice"), QStringLiteral("secret-a")).answer();
        EXPECT_TRUE(held.contains(kHeld) && !held.contains(kAccepted)) << held.toStdString();
        auto bob = client(QStringLiteral("bob"), QStringLiteral("secret-b"));
        ASSERT_TRUE(bob->CreateSession()) << bob->Message.toStdString();
        m_server.reset();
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

// A failed log-on holds off that user from that address, and from addresses the user never
// logged on from, but neither the user from its own addresses nor anyone who did not fail, however
// many failed from the same address (as on a loopback server, where every client shares one).
// Guesses for one user sent at once, from one address or from many, are held by the hold the first
// one's failure sets: only it costs a hash meanwhile.
TEST_F(QueueServerLimits, FailedLogOnsHoldTheGuesserNotTheUser)
{
    start({QStringLiteral("--logon-delay"), QStringLiteral("60000"), QStringLiteral("--logon-delay-max"),
           QStringLiteral("60000")});
    const QString alice = QStringLiteral("alice"), bob = QStringLiteral("bob"),
                  nobody = QStringLiteral("nobody");
    const QString aliceRight = QStringLiteral("secret-a"), bobRight = QStringLiteral("secret-b");
    struct Step
    {
        const char *from;
        QString user, password, answer;
    } steps[] = {
        {"127.0.0.1", alice, aliceRight, kAccepted}, // the user's own address
        {"127.0.0.2", alice, QStringLiteral("guess"), kRefused},
        {"127.0.0.2", nobody, QStringLiteral("guess"), kRefused}, // the address fails again
        {"127.0.0.1", alice, aliceRight, kAccepted},
        {"127.0.0.2", alice, aliceRight, kHeld},
        {"127.0.0.4", alice, aliceRight, kHeld}, // an address the user never logged on from
        {"127.0.0.2", bob, bobRight, kAccepted}, // did not fail
        {"127.0.0.2", nobody, QStringLiteral("guess"), kHeld},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(std::string(k.from) + ' ' + k.user.toStdString() + ' ' + k.password.toStdString());
        const QString answer = LogOnFrom(*m_server, k.from, k.user, k.password).answer();
        EXPECT_TRUE(answer.contains(k.answer)) << answer.toStdString();
    }

    constexpr int kGuesses = 12;
    for (const bool manyAddresses : {false, true}) {
        SCOPED_TRACE(manyAddresses ? "from many addresses" : "from one address");
        const QString user = manyAddresses ? bob : QStringLiteral("carol");
        std::vector<std::unique_ptr<LogOnFrom>> guesses;
        for (int i = 0; i < kGuesses; ++i)
            guesses.push_back(std::make_unique<LogOnFrom>(
                *m_server, "127.0.1." + QByteArray::number(manyAddresses ? 10 + i : 3), user,
                QStringLiteral("guess%1").arg(i)));
        // The first one checked fails; the others are held by the hold its failure set, also
        // those that came before it failed.
        int checked = 0, held = 0;
        for (auto &guess : guesses) {
            const QString answer = guess->answer();
            checked += answer.contains(kRefused) ? 1 : 0;
            held += answer.contains(kHeld) ? 1 : 0;
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(held, kGuesses - 1);
    }
    // The user's own address stays open while its guesses are held; an address it never used does
    // not.
    EXPECT_TRUE(LogOnFrom(*m_server, "127.0.0.2", bob, bobRight).answer().contains(kAccepted));
    EXPECT_TRUE(LogOnFrom(*m_server, "127.0.0.5", bob, bobRight).answer().contains(kHeld));
}

// An outsider who guesses a user's password as fast as he is answered keeps none of the user's
// log-ons with the right password out: from the user's own address (the outsider's too), and from
// an address the user never used (each waits the time it is told and comes back with its ticket,
// which has its turn before the outsider's next guess), and after a restart; and guesses for a
// name that differs in case hold no one else.
TEST_F(QueueServerLimits, GuessesNeverKeepTheRightPasswordOut)
{
    const QStringList shortHolds{QStringLiteral("--logon-delay"), QStringLiteral("100"),
                                 QStringLiteral("--logon-delay-max"), QStringLiteral("1000")};
    const QStringList longHolds{QStringLiteral("--logon-delay"), QStringLiteral("60000"),
                                QStringLiteral("--logon-delay-max"), QStringLiteral("60000")};
    start(shortHolds);
    const QString alice = QStringLiteral("alice"), right = QStringLiteral("secret-a");
    ASSERT_TRUE(LogOnFrom(*m_server, "127.0.0.1", alice, right).answer().contains(kAccepted));
    {
        // Guesses one after the other from the user's own address, each sent as the last is answered.
        std::atomic<int> checked{0};
        std::jthread outsider([&](const std::stop_token &stop) {
            while (!stop.stop_requested())
                if (LogOnFrom(*m_server, "127.0.0.1", alice, QStringLiteral("guess"))
                        .answer()
                        .contains(kRefused))
                    ++checked;
        });
        // Once a guess failed, the outsider's guesses are held: one who never comes back with his
        // ticket is checked again only when the tickets before his lapse, if ever.
        for (int i = 0; i < 2400 && checked < 1; ++i)
            QThread::msleep(50);
        ASSERT_GE(checked, 1);
        for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
            SCOPED_TRACE(from);
            const QString answer = logOnWaiting(*m_server, from, alice, right);
            EXPECT_TRUE(answer.contains(kAccepted)) << answer.toStdString();
        }
        // The client comes back with its ticket too.
        auto own = client(alice, right);
        EXPECT_TRUE(own->CreateSession()) << own->Message.toStdString();
    }

    // After a restart, with holds of a minute: the user's addresses are known still, and a name
    // that differs in case is another name.
    struct Case
    {
        const char *what;
        QString guessed;
        const char *guesser, *user;
    } cases[] = {
        {"the user's own address after a restart", alice, "127.0.0.3", "127.0.0.1"},
        {"guesses for another case of the name", QStringLiteral("Alice"), "127.0.0.3", "127.0.0.6"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        m_server = startServer(longHolds);
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        EXPECT_TRUE(
            LogOnFrom(*m_server, k.guesser, k.guessed, QStringLiteral("guess")).answer().contains(kRefused));
        const QString heldGuess =
            LogOnFrom(*m_server, k.guesser, k.guessed, QStringLiteral("guess")).answer();
        EXPECT_TRUE(heldGuess.contains(kHeld)) << heldGuess.toStdString();
        const QString answer = LogOnFrom(*m_server, k.user, alice, right).answer();
        EXPECT_TRUE(answer.contains(kAccepted)) << answer.toStdString();
        m_server.reset();
    }
}

// A held log-on's ticket keeps its place only for the user and address it was given to, and only
// as it was given.
TEST_F(QueueServerLimits, ARetryTicketKeepsItsPlaceOnlyWhereItWasGiven)
{
    start({QStringLiteral("--logon-delay"), QStringLiteral("60000"), QStringLiteral("--logon-delay-max"),
           QStringLiteral("60000")});
    const QString alice = QStringLiteral("alice");
    const auto logOn = [&](const QByteArray &from, const QString &user, const QByteArray &ticket) {
        http::Request request;
        request.Url = m_server->url().toLatin1() +
                      QByteArray(wire::command::CreateSession.data(), wire::command::CreateSession.size()) +
                      "?user=" + QUrl::toPercentEncoding(user) + "&password=guess&retryticket=" + ticket;
        http::ClientProfile profile = http::ClientProfile::serviceEngine();
        profile.LocalInterface = from;
        const QByteArray body = http::Client(profile).perform(request).Body;
        const qsizetype open = body.indexOf("<RetryTicket>"), close = body.indexOf("</RetryTicket>");
        return open >= 0 && close > open ? body.mid(open + 13, close - open - 13) : QByteArray();
    };
    ASSERT_TRUE(
        LogOnFrom(*m_server, "127.0.0.3", alice, QStringLiteral("guess")).answer().contains(kRefused));
    const QByteArray ticket = logOn("127.0.0.3", alice, {});
    ASSERT_FALSE(ticket.isEmpty());
    const QByteArray place = ticket.split('.').value(0);
    QByteArray forged = ticket;
    forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
    struct Case
    {
        const char *what;
        QByteArray from, ticket;
        bool keepsPlace;
    } cases[] = {
        {"sent back as given", "127.0.0.3", ticket, true},
        {"from another address", "127.0.0.4", ticket, false},
        {"changed", "127.0.0.3", forged, false},
        {"another place claimed", "127.0.0.3", "1" + ticket, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QByteArray told = logOn(k.from, alice, k.ticket);
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.split('.').value(0) == place, k.keepsPlace) << told.toStdString();
    }
}

// Log-ons of one user from new addresses that wait for the same hold (each trying again when
// told) each keep their address: none writes the list it read before its turn over what another
// one noted meanwhile.
TEST_F(QueueServerLimits, LogOnsOfOneUserAtOnceEachKeepTheirAddress)
{
    start({QStringLiteral("--logon-delay"), QStringLiteral("2000"), QStringLiteral("--logon-delay-max"),
           QStringLiteral("2000")});
    const QString alice = QStringLiteral("alice"), right = QStringLiteral("secret-a");
    ASSERT_TRUE(LogOnFrom(*m_server, "127.0.0.1", alice, right).answer().contains(kAccepted));
    // The failed guess holds the user off addresses it never used: the log-ons below read the
    // user's addresses at once, then wait for the hold together.
    ASSERT_TRUE(
        LogOnFrom(*m_server, "127.0.0.3", alice, QStringLiteral("guess")).answer().contains(kRefused));
    const QList<QByteArray> newAddresses{"127.0.0.4", "127.0.0.5", "127.0.0.6"};
    std::vector<QString> answers(newAddresses.size());
    {
        std::vector<std::jthread> logOns;
        for (qsizetype i = 0; i < newAddresses.size(); ++i)
            logOns.emplace_back(
                [&, i] { answers[std::size_t(i)] = logOnWaiting(*m_server, newAddresses[i], alice, right); });
    }
    for (const QString &answer : answers)
        EXPECT_TRUE(answer.contains(kAccepted)) << answer.toStdString();
    const QStringList noted =
        m_cfg
            ->GetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Users/alice"),
                             QStringLiteral("LogOnAddresses"), rtl::Variant(QString()), false)
            .toString()
            .split(u';');
    for (const QByteArray &from : QList<QByteArray>{"127.0.0.1"} + newAddresses)
        EXPECT_TRUE(noted.contains(QString::fromLatin1(from))) << noted.join(u';').toStdString();
}

// A database account that allows few connections: the server keeps to what it allows, so every
// command of many clients at once is answered, none fails for a connection the database refused.
TEST_F(QueueServerLimits, ManyClientsAtOnceAreAllAnsweredWithinTheDatabasesConnectionLimit)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    // Every client is alice here: her share of the workers is all of them.
    m_server = std::make_unique<test::QueueServerProcess>(
        limitedAccount(QStringLiteral("zqfew"), 16),
        QStringList{QStringLiteral("--max-user-requests"), QStringLiteral("64")});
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

// On MariaDB, blob uploads of many clients at once through two servers all land, however often
// their transactions defeat each other.
TEST_F(QueueServerLimits, ManyUploadsAtOnceThroughTwoServersOnMariaDbAllLand)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    // Every client is alice here: her share of the bodies read is all of them.
    const QStringList shares{QStringLiteral("--max-user-body-requests"), QStringLiteral("64")};
    m_server = startServer(shares);
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    const auto second = startServer(shares);
    ASSERT_TRUE(second->ok()) << second->why().toStdString();
    const QString page = m_dir.file(QStringLiteral("page.txt"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("page") == 4);
    }
    constexpr int kClients = 24, kUploads = 8;
    // Logged on one after the other: log-ons of one user from one address are checked one at a time.
    std::vector<std::unique_ptr<TzqYonxClientTools>> sessions;
    for (int i = 0; i < kClients; ++i) {
        sessions.push_back(client(QStringLiteral("alice"), QStringLiteral("secret-a"),
                                  i % 2 ? second.get() : m_server.get()));
        ASSERT_TRUE(sessions.back()->CreateSession()) << sessions.back()->Message.toStdString();
    }
    const QStringList failures = atOnce(sessions, [&](TzqYonxClientTools &c) {
        for (int n = 0; n < kUploads; ++n)
            c.UploadBlob(page, QString(), kInvoices, TIdType(), TIdType(), -1, false, false);
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failed:\n" << failures.join(u'\n').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")).toInt(), kClients * kUploads);
}

// On MariaDB, tacks made at once of pages uploaded at once all land, and no transaction of one
// defeats another: the uploads and the tack inserts take the application's rows in one order.
TEST_F(QueueServerLimits, TacksMadeAtOnceOnMariaDbNeverDeadlock)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    // Every client is alice here: her share of the workers and of the bodies read is all of them.
    m_server = startServer({QStringLiteral("--max-user-requests"), QStringLiteral("64"),
                            QStringLiteral("--max-user-body-requests"), QStringLiteral("64")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    const QString page = m_dir.file(QStringLiteral("page.pdf"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("%PDF") == 4);
    }
    constexpr int kClients = 24, kTacks = 10;
    std::vector<std::unique_ptr<TzqYonxClientTools>> sessions;
    for (int i = 0; i < kClients; ++i) {
        sessions.push_back(client());
        ASSERT_TRUE(sessions.back()->CreateSession()) << sessions.back()->Message.toStdString();
    }
    const QStringList failures = atOnce(sessions, [&](TzqYonxClientTools &c) {
        for (int n = 0; n < kTacks; ++n) {
            c.UploadBlob(page, QString(), kInvoices, TIdType(), TIdType(), -1, false, false);
            TDocumentQueueRecord doc;
            InitQueueRecord(doc);
            doc.Blobs.resize(1);
            doc.Blobs[0].BlobRefId = TzqNet::GetHttpRawHeaderValue("BlobId", c.LastHTTPRawHeader);
            doc.Blobs[0].Extension = QStringLiteral(".pdf");
            TIdType tack;
            c.CreateTack(kInvoices, doc, QString(), false, tack);
        }
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failed:\n" << failures.join(u'\n').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")).toInt(), kClients * kTacks);
    EXPECT_EQ(m_server->logText().count(QStringLiteral("Deadlock found")), 0);
}

// An export whose run lock is refused as taken, although no run holds it by the time it looks (the
// other run ended in between), lost the race: it waits for the lock, and answers 503 when the wait
// ends, never 500.
TEST_F(QueueServerLimits, AnExportThatLosesTheRunLockRaceWaits)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server = startServer({QStringLiteral("--export-wait"), QStringLiteral("1")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    // Every insert of the run lock (the only lock row here) is refused as a duplicate, and no row
    // is ever there.
    execute(
        QStringLiteral("CREATE TRIGGER lost_race BEFORE INSERT ON zq_yonx_tacklocks FOR EACH ROW "
                       "SIGNAL SQLSTATE '23000' SET MESSAGE_TEXT = 'Duplicate entry for the export run'"));
    const Answer lost = send(wire::command::Export, session, "PUT", exportOf({}));
    EXPECT_EQ(lost.Code, 503) << lost.Body.constData();
    EXPECT_TRUE(lost.Body.contains("another export run")) << lost.Body.constData();
    execute(QStringLiteral("DROP TRIGGER lost_race"));
    EXPECT_EQ(send(wire::command::Export, session, "PUT", exportOf({})).Code, 200);
}

// Concurrent changes that defeat a command's transaction each time it runs are no failure of the
// server: once its attempts are spent the command answers 503 with a time to try again, and
// nothing of it stays.
TEST_F(QueueServerLimits, ACommandThatConcurrentChangesDefeatEachTimeAnswers503)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    const QString query = QStringLiteral("sessionid=") + c->SessionId.toString() + QStringLiteral("&queue=") +
                          kInvoices + QStringLiteral("&justlinkrefs=true");
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    QByteArray xml;
    ASSERT_TRUE(TzqQueueTools().CreateDocumentXML(doc, xml, false));
    execute(
        QStringLiteral("CREATE TRIGGER defeated BEFORE INSERT ON zq_yonx_tacks FOR EACH ROW SIGNAL SQLSTATE "
                       "'40001' SET MESSAGE_TEXT = 'Deadlock found when trying to get lock; try restarting "
                       "transaction'"));
    const Answer busy = send(wire::command::DocumentUpload, query, "PUT", xml);
    EXPECT_EQ(busy.Code, 503) << busy.Body.constData();
    EXPECT_EQ(http::headerValue(busy.RawHeaders, "Retry-After").trimmed(), "1");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), u"0");
    execute(QStringLiteral("DROP TRIGGER defeated"));
    EXPECT_EQ(send(wire::command::DocumentUpload, query, "PUT", xml).Code, 201);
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
                  QByteArray(wire::command::GetUserInfo.data(), wire::command::GetUserInfo.size()) + '?' +
                  query.toLatin1();
    const http::Response refused = http::Client(http::ClientProfile::serviceEngine()).perform(request);
    EXPECT_EQ(refused.Code, 503);
    EXPECT_EQ(http::headerValue(refused.RawHeaders, "Retry-After").trimmed(), "1");
    held.clear();
    EXPECT_EQ(send(wire::command::GetUserInfo, query).Code, 401);
    m_server.reset();
    execute(QStringLiteral("DROP USER 'zqfull'@'%'"));
}

// One user's requests take at most half of the workers: the user's further requests are refused
// with a time to try again while the other workers serve other users. A document with more
// index fields than the server takes is refused with the reason.
TEST_F(QueueServerLimits, OneUserTakesAtMostHalfTheWorkers)
{
    start({QStringLiteral("--workers"), QStringLiteral("4"), QStringLiteral("--max-fields"),
           QStringLiteral("100"), QStringLiteral("--max-user-body-requests"), QStringLiteral("4")});
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    const QString session = QStringLiteral("sessionid=") + alice->SessionId.toString();

    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    for (int i = 0; i < 101; ++i)
        SetQueueMetaField(doc, QStringLiteral("f%1").arg(i), QStringLiteral("f%1").arg(i), rtl::Variant(i),
                          rtl::varInteger, false, 100, {}, 0);
    QByteArray wide;
    ASSERT_TRUE(TzqQueueTools().CreateDocumentXML(doc, wide, false));
    const Answer fields =
        send(wire::command::DocumentUpload, session + QStringLiteral("&queue=") + kInvoices, "PUT", wide);
    EXPECT_EQ(fields.Code, 400);
    EXPECT_TRUE(fields.Body.contains("index fields")) << fields.Body.constData();

    // As many uploads as there are workers, each holding its worker while its body trickles in.
    Connections uploads;
    for (int i = 0; i < 4; ++i)
        uploads.push_back(heldUpload(m_server->port(),
                                     session + QStringLiteral("&extension=.txt&queue=") + kInvoices, 1000));
    EXPECT_EQ(refusedForNow(uploads, 2, "429"), 2);
    // Another user is served meanwhile.
    EXPECT_NO_THROW(bob->GetBasics());
}

// A client's mistake is never the server's failure: every command, with its parameters missing,
// blank, holding a NUL or naming nothing, and with bodies that are empty or no document, is
// answered with a status below 500 that says why.
TEST_F(QueueServerLimits, MalformedRequestsToEveryCommandAreTheClientsMistake)
{
    prepareWithProcessingQueue();
    if (HasFatalFailure() || IsSkipped())
        return;
    // Log-ons with malformed names fail: no hold, so that the test can log on again.
    m_server = startServer({QStringLiteral("--logon-delay"), QStringLiteral("0")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    namespace cmd = wire::command;
    const std::pair<QLatin1StringView, QByteArray> commands[] = {
        {cmd::CreateSession, "GET"},     {cmd::Heartbeat, "GET"},
        {cmd::RegisterSession, "GET"},   {cmd::ReleaseSession, "GET"},
        {cmd::GetBasics, "GET"},         {cmd::GetOEMInfos, "GET"},
        {cmd::GetUserInfo, "GET"},       {cmd::GetPermObjects, "GET"},
        {cmd::GetSAPWorkQueueId, "GET"}, {cmd::GetStatusXML, "GET"},
        {cmd::GetAppInfos, "GET"},       {cmd::GetStackList, "GET"},
        {cmd::GetStackId, "GET"},        {cmd::GetAppProperties, "GET"},
        {cmd::GetFieldScheme, "GET"},    {cmd::GetRecoScheme, "GET"},
        {cmd::GetEngineConfig, "GET"},   {cmd::GetEngine, "GET"},
        {cmd::GetResources, "GET"},      {cmd::GetBlobList, "GET"},
        {cmd::GetBlobList2, "GET"},      {cmd::BlobUpload, "PUT"},
        {cmd::GetBlob, "GET"},           {cmd::DeleteBlob, "GET"},
        {cmd::DeleteBlobs, "PUT"},       {cmd::ChangeBlob, "GET"},
        {cmd::ChangeBlobs, "PUT"},       {cmd::GetDocContent, "GET"},
        {cmd::GetTackList, "GET"},       {cmd::GetTack, "GET"},
        {cmd::DocumentUpdate, "PUT"},    {cmd::DeleteTack, "GET"},
        {cmd::DocumentUpload, "PUT"},    {cmd::Export, "PUT"},
        {cmd::DocUpload, "PUT"},         {cmd::SetTrainingData, "PUT"},
        {cmd::GetTraining, "GET"},       {cmd::GetScanProfiles, "GET"},
        {cmd::GetScanProfile, "GET"},    {cmd::DeleteScanProfile, "GET"},
        {cmd::SetScanProfile, "PUT"},    {cmd::CloseSession, "GET"}, // last: it ends the session
    };
    namespace p = wire::param;
    const QLatin1StringView applications[] = {p::Application, p::Queue, p::Object};
    const QLatin1StringView others[] = {p::User,      p::Password,     p::AutoLogin, p::Token,
                                        p::StackId,   p::Type,         p::Language,  p::LogicalSystemName,
                                        p::AuthCode,  p::Scheme,       p::Engine,    p::OSPlatform,
                                        p::Script,    p::Id,           p::TackId,    p::BlobId,
                                        p::DocId,     p::State,        p::Tacked,    p::Extension,
                                        p::Name,      p::SortId,       p::Update,    p::Hash,
                                        p::KeepBlobs, p::JustLinkRefs, p::KeyValue,  p::FelgarProjectId,
                                        p::Host,      p::Profile,      p::Repository};
    const QString malformed[] = {QString(), QStringLiteral("%20%20"), QStringLiteral("%00"),
                                 QStringLiteral("x%00y"),
                                 QStringLiteral("%27%22%3C/..%2F") + QString(300, u'z')};
    const QByteArray bodies[] = {QByteArray(), QByteArrayLiteral("garbage"),
                                 QByteArrayLiteral("<?xml version=\"1.0\"?><zqDocument/>")};
    const auto query = [&](const QString &appValue, const QString &otherValue) {
        QString q = session;
        for (const QLatin1StringView name : applications)
            q += u'&' + QString(name) + u'=' + appValue;
        for (const QLatin1StringView name : others)
            q += u'&' + QString(name) + u'=' + otherValue;
        return q;
    };
    // Documents whose pages come inline without a fitting extension, or whose linked pages are no
    // loose pages of the application.
    TzqYonxManager store(m_cs);
    const auto loosePage = [&](const QString &queue) {
        TzqBlobs blobs(1);
        blobs[0].Extension = QStringLiteral(".pdf");
        blobs[0].BlobData = "%PDF";
        store.CreateBlobRecord(blobs, queue, QStringLiteral("alice"), TIdType(), zqTM_Copy, zqQS_Idle, false,
                               QString());
        return blobs[0].BlobRefId;
    };
    const auto documentOf = [](const QByteArray &ref, const QString &extension, const QByteArray &data) {
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        TzqBlob b;
        b.BlobRefId = ref;
        b.Extension = extension;
        b.BlobData = data;
        b.BlobName = QStringLiteral("page");
        r.Blobs << b;
        QByteArray xml;
        EXPECT_TRUE(TzqQueueTools().CreateDocumentXML(r, xml, false));
        return xml;
    };
    TDocumentQueueRecord tacked;
    InitQueueRecord(tacked);
    tacked.Blobs.resize(1);
    tacked.Blobs[0].BlobRefId = loosePage(kInvoices);
    store.CreateQueueRecord(tacked, kInvoices, true, zqTM_Copy, QStringLiteral("alice"));
    const QString upload = session + QStringLiteral("&queue=") + kInvoices;
    const QString link = upload + QStringLiteral("&justlinkrefs=true");
    // Training samples for a key that is no key, or that are no samples, and a document id that
    // the processing queue holds already.
    struct Case
    {
        const char *what;
        QLatin1StringView command;
        QString query;
        QByteArray body;
        qint32 code;
    } cases[] = {
        {"samples without a key", cmd::SetTrainingData,
         session + QStringLiteral("&queue=") + kInvoices + QStringLiteral("&keyvalue=000"),
         "<zqTrainingData/>", 400},
        {"samples for an application without training", cmd::SetTrainingData,
         session + QStringLiteral("&queue=") + kInvoices + QStringLiteral("&keyvalue=7"), "<zqTrainingData/>",
         400},
        {"an inline page without an extension", cmd::DocumentUpload, upload, documentOf({}, {}, "%PDF"), 400},
        {"an inline page with an extension of no file", cmd::DocumentUpload, upload,
         documentOf({}, QStringLiteral(".p/f"), "%PDF"), 400},
        {"a linked page of another application", cmd::DocumentUpload, link,
         documentOf(loosePage(QStringLiteral("/YONX/DOVRA/Orders")), QStringLiteral(".pdf"), {}), 400},
        {"a linked page of a tack", cmd::DocumentUpload, link,
         documentOf(tacked.Blobs[0].BlobRefId, QStringLiteral(".pdf"), {}), 400},
        {"a linked page that does not exist", cmd::DocumentUpload, link,
         documentOf(QByteArray(32, 'D'), QStringLiteral(".pdf"), {}), 400},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Answer a = send(k.command, k.query, "PUT", k.body);
        EXPECT_EQ(a.Code, k.code) << a.Body.constData();
    }
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    TzqQueueTools tools;
    QByteArray docId;
    ASSERT_TRUE(tools.UploadDocumentXML(doc, m_server->url(), false, docId, c->SessionId.toByteArray()))
        << tools.Message.toStdString();
    QByteArray xml;
    ASSERT_TRUE(tools.CreateDocumentXML(doc, xml, false));
    const Answer again = send(cmd::DocUpload, session, "PUT", xml);
    EXPECT_EQ(again.Code, 409) << again.Body.constData();
    EXPECT_TRUE(again.Body.contains("exists already")) << again.Body.constData();

    QStringList failures;
    for (const auto &[command, method] : commands) {
        QStringList queries{session};
        for (const QString &value : malformed)
            queries << query(value, value) << query(kInvoices, value);
        for (const QString &q : std::as_const(queries))
            for (const QByteArray &body : method == "GET"
                                              ? QList<QByteArray>{QByteArray()}
                                              : QList<QByteArray>(std::begin(bodies), std::end(bodies))) {
                const Answer a = send(command, q, method, body);
                if (a.Code >= 500 || a.Code < 200)
                    failures << QString(command) + u' ' + QString::number(a.Code) + u' ' + q.left(200) +
                                    u' ' + QString::fromUtf8(body) + QStringLiteral(": ") +
                                    QString::fromUtf8(a.Body.left(200));
            }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " answered 5xx:\n"
                                    << failures.mid(0, 40).join(u'\n').toStdString();
    // The server went on answering.
    loggedOn()->GetBasics();
}

// Two users each at their bound, every request an upload whose body trickles in, take no more
// than the workers that bodies may take: a request beyond those is answered at once, and another
// user logs on and is served meanwhile.
TEST_F(QueueServerLimits, BodiesTricklingInLeaveWorkersForOtherUsers)
{
    // No least pace for bodies, and no user's share of them: only the bound on those read at once
    // keeps workers free.
    start({QStringLiteral("--workers"), QStringLiteral("4"), QStringLiteral("--min-body-rate"),
           QStringLiteral("0"), QStringLiteral("--max-user-body-requests"), QStringLiteral("4")});
    QByteArray out;
    ASSERT_EQ(test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                    QStringLiteral("carol"), QStringLiteral("--password-rounds"),
                                    QString::number(test::kTestPasswordRounds)},
                                   "secret-c\n", &out),
              0)
        << out.constData();
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    Connections uploads;
    for (const TzqYonxClientTools *c : {alice.get(), alice.get(), bob.get(), bob.get()})
        uploads.push_back(heldUpload(
            m_server->port(), QStringLiteral("extension=.txt&sessionid=") + c->SessionId.toString(), 1000));
    // A byte now and then, well within the read time-out.
    const std::jthread drip([&](const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            for (const auto &upload : uploads)
                upload->send("y");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_EQ(refusedForNow(uploads, 1, "503"), 1);
    auto carol = loggedOn(QStringLiteral("carol"), QStringLiteral("secret-c"));
    EXPECT_NO_THROW(carol->GetBasics());
}

// A document is refused at its first index field or value past the server's bounds, before more
// of it is read (a fault further on is never reached), by both commands that take one; bodies held
// in memory share one bound, and a body larger than all of it is refused unread.
TEST_F(QueueServerLimits, DocumentsAreRefusedAtTheFirstFieldOrValuePastTheBounds)
{
    prepareWithProcessingQueue();
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server =
        startServer({QStringLiteral("--max-fields"), QStringLiteral("3"), QStringLiteral("--max-field-value"),
                     QStringLiteral("100"), QStringLiteral("--max-body-memory"), QStringLiteral("8192"),
                     QStringLiteral("--max-user-body-memory"), QStringLiteral("8192")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    const auto field = [](qsizetype size, const QByteArray &inside = {}) {
        return "<Field Name=\"f\">" + QByteArray(size, 'v') + inside + "</Field>";
    };
    const QByteArray broken = "<Field Name=\"f\"><broken></Field>";
    const QByteArray tooLong = QByteArray(101, 'v');
    struct Case
    {
        const char *what;
        QByteArray index;
        qint32 code;
        const char *says;
    } cases[] = {
        {"at the bounds", field(100) + field(100) + field(100), 201, ""},
        {"a field too many", field(1) + field(1) + field(1) + field(1), 400, "more than 3 index fields"},
        {"a field too many before a fault", field(1) + field(1) + field(1) + field(1) + broken, 400,
         "more than 3 index fields"},
        {"a field value too long", field(101), 400, "longer than 100 bytes"},
        {"an alternative too long",
         field(1, "<Alternatives><Alternative>" + tooLong + "</Alternative></Alternatives>"), 400,
         "longer than 100 bytes"},
        {"a table cell too long",
         "<Table><Header><Fields><Field Id=\"0\">c</Field></Fields></Header><Rows><Row><Col Id=\"0\">" +
             tooLong + "</Col></Row></Rows></Table>",
         400, "longer than 100 bytes"},
    };
    const std::pair<QLatin1StringView, QString> commands[] = {
        {wire::command::DocumentUpload, session + QStringLiteral("&queue=") + kInvoices},
        {wire::command::DocUpload, session}};
    for (const auto &[command, query] : commands)
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(command.data(), command.size()) + ": " + k.what);
            const Answer a = send(command, query, "PUT",
                                  "<?xml version=\"1.0\"?><zqDocument><Content><Index>" + k.index +
                                      "</Index></Content></zqDocument>");
            EXPECT_EQ(a.Code, k.code) << a.Body.constData();
            EXPECT_TRUE(a.Body.contains(k.says)) << a.Body.constData();
        }

    EXPECT_EQ(send(wire::command::DocumentUpload, session + QStringLiteral("&queue=") + kInvoices, "PUT",
                   QByteArray(8193, ' '))
                  .Code,
              413);
    // Bodies that together bring more than all of it: at least one is refused for now.
    Connections documents;
    for (int i = 0; i < 2; ++i) {
        documents.push_back(heldUpload(m_server->port(), session + QStringLiteral("&queue=") + kInvoices,
                                       5000, wire::command::DocumentUpload));
        (void)documents.back()->send(QByteArray(4499, ' ')); // not checked: a refused one closes
    }
    EXPECT_GE(refusedForNow(documents, 1, "503"), 1);
}

// What an administrator adds must be able to log on: names and passwords with blanks at their
// ends (a log-on sends both trimmed), a name beyond what the stores keep, a password beyond what a
// log-on carries, and a name that would share the account of another ("%2F" is how the users'
// tree keeps a "/") are refused. A name with "/" is an account of its own, which a log-on with
// "%2F" in its place does not reach.
TEST_F(QueueServerLimits, AddUserRefusesWhatNoLogOnCouldSend)
{
    start({QStringLiteral("--logon-delay"), QStringLiteral("0")});
    struct Case
    {
        const char *what;
        QString name;
        QByteArray password;
        bool added;
    } cases[] = {
        {"a name that ends with a blank", QStringLiteral("dave "), "pw-d", false},
        {"a name that begins with a blank", QStringLiteral(" dave"), "pw-d", false},
        {"a password that ends with a blank", QStringLiteral("dave"), "pw-d ", false},
        {"a password that begins with a blank", QStringLiteral("dave"), " pw-d", false},
        {"a name of 60,000 characters", QString(60000, u'n'), "pw-n", false},
        {"a password of 100,000 characters", QStringLiteral("dave"), QByteArray(100000, 'p'), false},
        {"a name holding %2F", QStringLiteral("x%2Fy"), "pw-other", false},
        {"a name with a slash", QStringLiteral("x/y"), "pw-xy", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QByteArray out;
        const int code =
            test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"), k.name},
                                 k.password + '\n', &out);
        EXPECT_EQ(code == 0, k.added) << out.constData();
    }
    EXPECT_TRUE(client(QStringLiteral("x/y"), QStringLiteral("pw-xy"))->CreateSession());
    auto other = client(QStringLiteral("x%2Fy"), QStringLiteral("pw-xy"));
    EXPECT_FALSE(other->CreateSession());
    EXPECT_TRUE(other->Message.contains(u"invalid user name")) << other->Message.toStdString();
}

// A user's scan profiles are bounded in number and in bytes over all the user's workstations: a
// replaced profile counts once, and another user keeps room of its own.
TEST_F(QueueServerLimits, ScanProfilesAreBoundedPerUser)
{
    start({QStringLiteral("--max-user-scan-profiles"), QStringLiteral("3"),
           QStringLiteral("--max-user-scan-profile-bytes"), QStringLiteral("100")});
    setRights(QStringLiteral("bob"), QStringLiteral("all"));
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    struct Step
    {
        const TzqYonxClientTools *who;
        const char *host, *profile;
        int size;
        qint32 code;
    } steps[] = {
        {alice.get(), "ws1", "p1", 40, 201}, {alice.get(), "ws2", "p2", 40, 201},
        {alice.get(), "ws1", "p1", 50, 201}, // replaced: 90 bytes
        {alice.get(), "ws1", "p3", 20, 507}, // 110 bytes
        {alice.get(), "ws2", "p3", 10, 201}, // 100 bytes, three profiles
        {alice.get(), "ws3", "p4", 0, 507},  // a fourth
        {bob.get(), "ws1", "p1", 100, 201},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(std::string(k.host) + '/' + k.profile);
        const Answer a = send(
            wire::command::SetScanProfile,
            QStringLiteral("sessionid=%1&host=%2&profile=%3")
                .arg(k.who->SessionId.toString(), QLatin1StringView(k.host), QLatin1StringView(k.profile)),
            "PUT", QByteArray(k.size, 'x'));
        EXPECT_EQ(a.Code, k.code) << a.Body.constData();
    }
}

// Files of the processing queue's blob folder that no document names and that a writer left long
// ago (a pending "~~~" file of an upload killed on its way) go when the server starts; a recent
// one, which a write under way may still claim, stays.
TEST_F(QueueServerLimits, PendingFilesOfTheProcessingQueueAreSwept)
{
    prepareWithProcessingQueue();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString folder = m_dir.file(QStringLiteral("processing")) + u'/';
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo brask daemon/Basics"),
                                      QStringLiteral("BlobPath"), rtl::Variant(folder)));
    const QString stem = folder + QString(32, u'A') + QStringLiteral(".pdf~~~");
    const auto file = [&](const QString &name, const QDateTime &written) {
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.write("%PDF") == 4 && f.flush() &&
                    f.setFileTime(written, QFileDevice::FileModificationTime));
    };
    file(stem + QStringLiteral("1A2B3C4D"), QDateTime::currentDateTime().addSecs(-7200));
    file(stem + QStringLiteral("5E6F7A8B"), QDateTime::currentDateTime());
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList{QFileInfo(stem).fileName() + QStringLiteral("5E6F7A8B")});
}

// A disk that has no room for an upload answers 507, to try later, and keeps nothing of it. The
// server runs with a small file system of its own over the blob folder.
TEST_F(QueueServerLimits, AFullDiskAnswers507)
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "a file system of the server's own needs unshare with user and mount namespaces";
    prepare(DbBackend::SQLite, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString blobs = m_dir.file(QStringLiteral("blobs"));
    ASSERT_TRUE(QDir().mkpath(blobs));
    const QString wrapper = m_dir.file(QStringLiteral("small-disk.sh"));
    {
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\nexec unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$@\"' " +
            QFile::encodeName(blobs) + " " + QFile::encodeName(test::queueServerProgram()) + " \"$@\"\n");
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    m_server = std::make_unique<test::QueueServerProcess>(m_cs, QStringList{}, wrapper);
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    for (const QString &query : {session + QStringLiteral("&extension=.pdf&queue=") + kInvoices,
                                 session + QStringLiteral("&extension=.pdf")}) {
        SCOPED_TRACE(query.toStdString());
        const Answer full = send(wire::command::BlobUpload, query, "PUT", QByteArray(512 << 10, 'x'));
        EXPECT_EQ(full.Code, 507) << full.Body.constData();
        EXPECT_EQ(send(wire::command::BlobUpload, query, "PUT", QByteArray(64 << 10, 'x')).Code, 201);
    }
}

// A request without a session is answered 401 without a line an administrator would have to read;
// an unknown session still leaves one.
TEST_F(QueueServerLimits, ARequestWithoutASessionLeavesNoLogLine)
{
    start();
    EXPECT_EQ(send(wire::command::GetUserInfo, QString()).Code, 401);
    EXPECT_EQ(send(wire::command::GetUserInfo, QStringLiteral("sessionid=") + QString(32, u'F')).Code, 401);
    const QString log = m_server->logText();
    EXPECT_FALSE(log.contains(u"no session")) << log.toStdString();
    EXPECT_TRUE(log.contains(u"session not found")) << log.toStdString();
}

} // namespace
} // namespace zq
