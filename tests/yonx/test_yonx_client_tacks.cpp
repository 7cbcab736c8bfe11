// Tacks through the queue-server client: against the local queue server (one or two servers on
// one database) and against scripted answers on 127.0.0.1 for the client's own rules.
#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "queue/zqQueueManager.h"
#include "services/zqNet.h"
#include "support/DataLink.h"
#include "support/LoopbackHttpServer.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <atomic>
#include <functional>

namespace zq {
namespace {

using test::DbBackend;
using test::raised;

using zq::test::kInvoices;
using zq::test::kShared;
// The queue that start() registers and sets to SingleDocValidation, so that a tack list hands out
// one tack at a time. The client names a queue with the /YONX/ prefix, while addQueue() and the
// configuration nodes take the same queue as DOVRA/Single.
const QString kSingle = QStringLiteral("/YONX/DOVRA/Single");
const QString kSingleId = QStringLiteral("44444444444444444444444444444444");

// The ids of the tacks a tack list names, in order.
QStringList listedTacks(const QByteArray &listXML)
{
    // Takes just the element children of the root, so text between them adds no id. A list without
    // tacks gives an empty QStringList, which is what the tests compare with after an export has
    // emptied a queue.
    xml::XmlDocument doc;
    doc.loadFromXml(listXML);
    QStringList ids;
    for (const xml::XmlNode &n : doc.documentElement().childNodes())
        if (n.nodeType() == xml::TNodeType::ntElement)
            ids << n.attribute(u"Id");
    return ids;
}

// Value and VarValue hold the same text in two forms and have to agree. setValue() below keeps to
// the same rule when it changes a field.
TzqMetaField field(const QString &name, const QString &value)
{
    TzqMetaField f;
    f.IntField = name;
    f.ExtField = name;
    f.Value = value;
    f.VarValue = rtl::Variant(value);
    return f;
}

// A document of index values over loose blobs of the server, referenced by their ids.
TDocumentQueueRecord tackOf(const QList<QByteArray> &blobIds, const QString &number, qint32 priority = 0)
{
    // InitQueueRecord() has to run first, since the settings after it go on top of the initialised
    // record.
    TDocumentQueueRecord r;
    InitQueueRecord(r);
    r.State = zqQS_Idle;
    r.Priority = priority;
    // The order is part of the contract with the tests: MetaData[0] is Number and MetaData[1] is
    // Vendor, and both are addressed by index further down.
    r.MetaData << field(QStringLiteral("Number"), number)
               << field(QStringLiteral("Vendor"), QStringLiteral("Acme"));
    // Each entry carries an id and descriptive fields but no data, so the blob must already exist
    // where the server is to accept it. The order of blobIds is the page order that a later fetch
    // gives back. An empty list makes a record without pages.
    for (const QByteArray &id : blobIds) {
        TzqBlob b;
        b.BlobRefId = id;
        b.Extension = QStringLiteral(".pdf");
        b.MimeType = QStringLiteral("application/pdf");
        b.BlobName = QStringLiteral("page");
        r.Blobs << b;
    }
    return r;
}

// A changed index value of a fetched tack, sent as it is now.
void setValue(TDocumentQueueRecord &r, int i, const QString &value)
{
    // Both forms of the value change together, and the buffer and subject that came with the
    // fetched record are emptied, so that nothing worked out from the former values goes along
    // with the save.
    r.MetaData[i].Value = value;
    r.MetaData[i].VarValue = rtl::Variant(value);
    r.MetaDataBuffer.clear();
    r.Subject.clear();
}

// Fixture for a running queue server with a client on one side and direct access to its database
// on the other. A test calls start() first; m_server and m_store are null before that, and
// looseBlob() and newTack() need m_store. Work through the client goes over HTTP, while m_store,
// scalar(), count() and execute() reach past it to prepare rows or check what was stored.
class YonxClientTacks : public test::QueueServerTest
{
protected:
    // More: configuration before the server starts.
    void start(DbBackend backend = DbBackend::SQLite, const std::function<void()> &More = {})
    {
        // A fatal assertion or a skip inside a helper leaves that helper alone, so the state is
        // asked for here before anything is built on it. The same holds for start() itself: a test
        // whose later lines would use a missing server checks HasFatalFailure() and IsSkipped()
        // after the call.
        prepare(backend, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        addQueue(QStringLiteral("DOVRA/Single"), kSingleId);
        const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Single");
        // With SingleInstance off, more than one session can work on the queue at once, which the
        // tests with two sessions or two servers need.
        m_cfg->SetConfigValue(node, QStringLiteral("SingleInstance"), rtl::Variant(false));
        m_cfg->SetConfigValue(node, QStringLiteral("SingleDocValidation"), rtl::Variant(true));
        // Orders: each user sees his own tacks, or those of the stack his session works on.
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Orders"),
                              QStringLiteral("SingleInstance"), rtl::Variant(false));
        // The processing queue the server exports into: the installation's database, this one.
        test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/', m_cs);
        createQueueTables();
        // Runs after the settings above and before the server starts, so a test can replace a
        // default and the server still finds the final values when it comes up.
        if (More)
            More();
        m_server = startServer();
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        // A second way into the same database, without HTTP, used to lay down loose blobs and to
        // find the stored file of a page.
        m_store = std::make_unique<TzqYonxManager>(m_cs);
    }

    // A loose blob of the queue, stored beside the server; its id.
    QByteArray looseBlob(const QString &queue, const QByteArray &data)
    {
        // CreateBlobRecord() puts the id of the new blob into BlobRefId, which is why the list is
        // a local that is read after the call. The empty TIdType leaves the blob without a tack.
        // The recorded user is alice, whichever client later refers to the blob.
        TzqBlobs blobs(1);
        blobs[0].Extension = QStringLiteral(".pdf");
        blobs[0].BlobName = QStringLiteral("scan");
        blobs[0].BlobData = data;
        blobs[0].BlobSize = data.size();
        m_store->CreateBlobRecord(blobs, queue, QStringLiteral("alice"), TIdType(), zqTM_Copy, zqQS_Idle,
                                  false, QString());
        return blobs[0].BlobRefId;
    }

    // A tack of two new loose blobs, created through the client; its id.
    TIdType newTack(TzqYonxClientTools &c, const QString &queue, const QString &number, qint32 priority = 0)
    {
        // Passes no cache name and false for the cache, so no cache file is written. A refused
        // create raises out of here and fails the calling test.
        TIdType id;
        // The elements of a braced list are evaluated from left to right, so the blob whose text
        // carries the number is stored first and becomes the first page: for number 4711 the pages
        // hold "%PDF-1 4711" and "%PDF-2".
        c.CreateTack(queue,
                     tackOf({looseBlob(queue, "%PDF-1 " + number.toLatin1()), looseBlob(queue, "%PDF-2")},
                            number, priority),
                     QString(), false, id);
        return id;
    }

    qint32 count(const QString &sql) { return scalar(sql).toInt(); }

    // Set by start(). A test that starts a second time on another backend resets it together with
    // m_server.
    std::unique_ptr<TzqYonxManager> m_store;
};

// ---- The road of a tack ----

TEST_F(YonxClientTacks, CreateLoadUpdateReleaseAndFindItInTheProcessingQueue)
{
    start();
    auto c = loggedOn();
    // The blobs go into the store before the tack that names them; CreateTack() sends references,
    // not page data.
    const QByteArray first = looseBlob(kInvoices, "%PDF-first");
    const QByteArray second = looseBlob(kInvoices, "%PDF-second");
    const QString cache = m_dir.file(QStringLiteral("cache")) + u'/';
    TIdType id;
    c->CreateTack(kInvoices, tackOf({first, second}, QStringLiteral("4711")), cache, true, id);
    ASSERT_EQ(id.size(), 32);
    // Creating the tack must have claimed both loose blobs by writing its id into their rows.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE TACKID = '") + id.toString() + u'\''),
        2);
    // The cache holds the index data without the blob entries.
    const QString cacheFile = cache + id.toString() + QStringLiteral("_doc.xml");
    // The missing pages also tell where the record came from: the server would have returned two
    // blobs, so this one was read from the cache file.
    TDocumentQueueRecord cached = c->LoadTackDocument(id, cacheFile, true);
    EXPECT_TRUE(cached.Blobs.isEmpty());
    ASSERT_EQ(cached.MetaData.size(), 2);
    EXPECT_EQ(cached.MetaData[0].Value, u"4711");

    EXPECT_EQ(listedTacks(c->GetTackListXML(kInvoices)), QStringList{id.toString()});

    TDocumentQueueRecord fetched = c->LoadTackDocument(id, QString(), false);
    EXPECT_EQ(fetched.Id, id);
    ASSERT_EQ(fetched.Blobs.size(), 2);
    EXPECT_EQ(fetched.Blobs[0].BlobRefId, first);
    EXPECT_EQ(fetched.Blobs[1].BlobRefId, second);

    // Stored under the given id, whatever id the record carries.
    fetched.Id = TIdType(QStringLiteral("SOMEOTHERID"));
    fetched.MetaData[0].Value = QStringLiteral("4712");
    fetched.MetaData[0].VarValue = rtl::Variant(QStringLiteral("4712"));
    fetched.Subject.clear();
    fetched.MetaDataBuffer.clear();
    // Saved with the cache on, so the same call has to refresh the cache file that CreateTack()
    // wrote. The two loads that follow check the server's copy and the cached copy separately.
    c->UpdateTackDocument(id, fetched, cacheFile, true);
    EXPECT_EQ(c->LoadTackDocument(id, QString(), false).MetaData[0].Value, u"4712");
    // No HTTP status is -1, so the value serves as a marker: a request would overwrite it with its
    // own code, and finding it unchanged proves that none was made.
    c->HTTPResponseCode = -1;
    EXPECT_EQ(c->LoadTackDocument(id, cacheFile, true).MetaData[0].Value, u"4712");
    EXPECT_EQ(c->HTTPResponseCode, -1) << "the cached tack is read without a request";

    // The export takes the tack out of the client-facing tables and into zq_queue. Two pages give
    // two rows with the tack's id, of which one has SUBID 0; that row is the one the other tests
    // count to see whether a tack arrived once.
    c->ExportTacks({id.toString()});
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE' AND ID = '") +
              id.toString() + u'\''),
        1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '") + id.toString() + u'\''), 2)
        << "one row per page file";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), 0);
    EXPECT_TRUE(listedTacks(c->GetTackListXML(kInvoices)).isEmpty());
}

// The export names the tacks that failed (they wait for the next run), and a run that another
// server's live run keeps from taking place is no success; a run lock left by a killed server
// expires.
TEST_F(YonxClientTacks, ExportNamesTheTacksThatFailedAndARunThatCannotTakePlaceIsNoSuccess)
{
    start();
    auto c = loggedOn();
    const TIdType good = newTack(*c, kInvoices, QStringLiteral("1"));
    const TIdType bad = newTack(*c, kInvoices, QStringLiteral("2"));
    // Ordering by SORTID picks the file of the first page.
    const QString badFile = scalar(QStringLiteral("SELECT BLOBLINK FROM zq_yonx_blobs WHERE TACKID = '") +
                                   bad.toString() + QStringLiteral("' ORDER BY SORTID"));
    // The row of the blob stays while its file goes, so the tack looks complete in the database
    // and fails only when the export reaches for the page.
    ASSERT_TRUE(
        QFile::remove(m_dir.file(QStringLiteral("blobs/")) + test::kInvoicesQueueId + u'/' + badFile));
    // Both tacks go in one request. The call raises because of the second, yet the first must
    // arrive in the processing queue all the same: one failing tack does not hold back the others.
    const QString why = raised([&] { c->ExportTacks({good.toString(), bad.toString()}); });
    EXPECT_TRUE(why.startsWith(QStringLiteral("export failed for tack ") + bad.toString()))
        << why.toStdString();
    EXPECT_FALSE(why.contains(good.toString())) << why.toStdString();
    // The reason names the file at fault, never the server's folders.
    EXPECT_TRUE(why.contains(badFile)) << why.toStdString();
    EXPECT_FALSE(why.contains(m_dir.path())) << why.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND ID = '") +
                    good.toString() + u'\''),
              1);
    EXPECT_TRUE(why.contains(QStringLiteral("next run"))) << why.toStdString();
    // The failed tack keeps the state EXPORT, which is the mark that a later run picks up.
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + bad.toString() + u'\''),
              u"EXPORT");

    // The run lock of a server killed during its run, unrefreshed for ten minutes.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // LASTSEEN lies 600 seconds back, so the lock must count as abandoned and the next export has
    // to go through in spite of the row. The tack that failed above is still marked EXPORT at that
    // point and must not turn the export of the third tack into an error.
    execute(QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) VALUES "
                           "('~export-run~', '~export-run~', 'killed', %1)")
                .arg(now - 600));
    const TIdType third = newTack(*c, kInvoices, QStringLiteral("3"));
    c->ExportTacks({third.toString()});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND ID = '") +
                    third.toString() + u'\''),
              1);

    // Another server's run that goes on (its owner keeps refreshing the lock).
    execute(QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) VALUES "
                           "('~export-run~', '~export-run~', 'alive', %1)")
                .arg(now + 3600));
    // A short export wait makes this server give up soon with 503, so the test does not sit out
    // the usual time. It shares the database with the first server and therefore meets the lock
    // inserted above.
    auto impatient = startServer({QStringLiteral("--export-wait"), QStringLiteral("1")});
    ASSERT_TRUE(impatient->ok()) << impatient->why().toStdString();
    auto d = loggedOn(QStringLiteral("alice"), QStringLiteral("secret-a"), impatient.get());
    const TIdType fourth = newTack(*d, kInvoices, QStringLiteral("4"));
    EXPECT_FALSE(raised([&] { d->ExportTacks({fourth.toString()}); }).isEmpty());
    EXPECT_EQ(d->HTTPResponseCode, 503);
    // Marking comes before the run: although the request was refused, the tack is already in state
    // EXPORT and waits for a run that can take place.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + fourth.toString() + u'\''),
        u"EXPORT");
}

// A release whose tacks move to an application in use is no plain success: the answer names the
// tacks that stay marked for a later run; a release that hands everything on names none.
TEST_F(YonxClientTacks, TacksThatMoveToAnApplicationInUseAreNamedAsWaiting)
{
    const QString orders = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Orders");
    const QString invoices = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");
    start(DbBackend::SQLite, [&] {
        // Releasing a tack of Orders now means moving it to Invoices, instead of exporting it to
        // the processing queue.
        m_cfg->SetConfigValue(orders, QStringLiteral("QueueTask"), rtl::Variant(QStringLiteral("MOVE")));
        m_cfg->SetConfigValue(orders, QStringLiteral("DestinationQueue"),
                              rtl::Variant(QStringLiteral("/DOVRA/Invoices")));
        // A session token on the destination makes it count as in use, so nothing can be moved
        // into it.
        m_cfg->SetConfigValue(invoices, QStringLiteral("SessionToken"), rtl::Variant(QStringLiteral("held")));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    auto c = loggedOn();
    const QString ordersQueue = QStringLiteral("/YONX/DOVRA/Orders");
    const TIdType moving = newTack(*c, ordersQueue, QStringLiteral("1"));
    const TIdType exported = newTack(*c, kInvoices, QStringLiteral("2"));
    // A waiting tack is reported through the return value and raises nothing, unlike a tack that
    // failed. The caller has to look at the list to tell a finished release from a postponed one.
    EXPECT_EQ(c->ExportTacks({moving.toString()}), QStringList{moving.toString()});
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + moving.toString() + u'\''),
        u"EXPORT");
    // The held token on Invoices blocks moves into that queue but not the export of a tack that is
    // already there, so this release is complete and the list is empty.
    EXPECT_TRUE(c->ExportTacks({exported.toString()}).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND ID = '") +
                    exported.toString() + u'\''),
              1);
}

// What the store logs reaches the queue server's log: an export run's lines, and why a tack waits.
TEST_F(YonxClientTacks, TheStoresLinesReachTheServersLog)
{
    // The same set-up as in the test before: a move from Orders into an application that is held,
    // which gives the store a reason to log.
    start(DbBackend::SQLite, [this] {
        const QString orders = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Orders");
        m_cfg->SetConfigValue(orders, QStringLiteral("QueueTask"), rtl::Variant(QStringLiteral("MOVE")));
        m_cfg->SetConfigValue(orders, QStringLiteral("DestinationQueue"),
                              rtl::Variant(QStringLiteral("/DOVRA/Invoices")));
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices"),
                              QStringLiteral("SessionToken"), rtl::Variant(QStringLiteral("held")));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    auto c = loggedOn();
    const TIdType waiting = newTack(*c, QStringLiteral("/YONX/DOVRA/Orders"), QStringLiteral("1"));
    (void)c->ExportTacks({waiting.toString()});
    // Read once ExportTacks() has returned, when the run is over. The tack that has to wait still
    // counts in the line about one processed record.
    const QString log = m_server->logText();
    for (const QString &line :
         {QStringLiteral("processing record with id ") + waiting.toString(),
          QStringLiteral("queue /DOVRA/Invoices is in use"), QStringLiteral("1 queue record processed")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
}

// The processing queue's document upload works against the local queue server: the blobs go
// without an application, then the document that names them, which lands in the processing
// queue with their bytes.
TEST_F(YonxClientTacks, TheProcessingQueuesDocumentUploadReachesItThroughTheServer)
{
    start();
    auto c = loggedOn();
    const QString file = m_dir.file(QStringLiteral("page1.pdf"));
    {
        // The inner block closes the file before the upload reads it, so its bytes are on disk and
        // not in a write buffer.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-from-file");
    }
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    doc.MetaData << field(QStringLiteral("Number"), QStringLiteral("77"));
    // The document gets one page by file name and one from memory, with an empty file name and the
    // bytes passed directly, so both sources of page data go through the same upload.
    SetQueueBlob(doc, file, QStringLiteral("page1.pdf"), QByteArray(), QStringLiteral("application/pdf"),
                 QStringLiteral(".pdf"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
    SetQueueBlob(doc, QString(), QStringLiteral("memo.txt"), QByteArray("from memory"),
                 QStringLiteral("text/plain"), QStringLiteral(".txt"), false, QString(), QString(),
                 QByteArray(), -1, -1, zqCM_None);
    TzqQueueTools tools;
    QByteArray docId;
    // TzqQueueTools reports failure by returning false and leaving the reason in Message, whereas
    // the tack methods of the client raise.
    ASSERT_TRUE(tools.UploadDocumentXML(doc, m_server->url(), false, docId, c->SessionId.toByteArray()))
        << tools.Message.toStdString();
    ASSERT_EQ(docId, doc.Id.toByteArray());

    // Made without a connection string: it finds its database through the data link that start()
    // wrote, which points at the same database as the server's.
    TzqQueueManager processing;
    TDocumentQueueRecord back;
    ASSERT_TRUE(processing.GetQueueRecord(back, TIdType(docId), -1, true))
        << processing.Message.toStdString();
    ASSERT_EQ(back.Blobs.size(), 2);
    // A stored page may come back as a link to a file or as data in the record. The file is tried
    // first and BlobData is the fallback, so the check does not depend on where the page is kept.
    const auto content = [](const TzqBlob &b) {
        QFile f(b.BlobLink);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : b.BlobData;
    };
    EXPECT_EQ(content(back.Blobs[0]), "%PDF-from-file");
    EXPECT_EQ(content(back.Blobs[1]), "from memory");
    EXPECT_EQ(back.MetaData.value(0).Value, u"77");
    // Nothing the upload staged stays behind; without a session, or with one the server does not
    // know, nothing is uploaded.
    const QString staged = stagedFolderOf(c->SessionId.toString());
    EXPECT_TRUE(staged.isEmpty() || QDir(staged).entryList(QDir::Files).isEmpty()) << staged.toStdString();
    // The first session id has the full 32 characters but was never given out, the second is
    // empty. Both must end in 401.
    for (const QByteArray &session : {QByteArray(32, 'F'), QByteArray()}) {
        EXPECT_FALSE(tools.UploadDocumentXML(doc, m_server->url(), false, docId, session));
        EXPECT_TRUE(tools.Message.contains(u"401")) << tools.Message.toStdString();
    }
}

// Runs the same deletion twice: with keep the two pages become loose blobs again, without it their
// rows disappear. The ids come back to the caller either way.
TEST_F(YonxClientTacks, DeletingATackReturnsOrRemovesItsBlobs)
{
    start();
    auto c = loggedOn();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep" : "drop");
        const TIdType id = newTack(*c, kInvoices, QStringLiteral("1"));
        // Read before the deletion, in page order, because afterwards no TACKID leads from the
        // tack to its blobs any more.
        const QStringList blobs = {scalar(QStringLiteral("SELECT ID FROM zq_yonx_blobs WHERE TACKID = '") +
                                          id.toString() + QStringLiteral("' AND SORTID = 0")),
                                   scalar(QStringLiteral("SELECT ID FROM zq_yonx_blobs WHERE TACKID = '") +
                                          id.toString() + QStringLiteral("' AND SORTID = 1"))};
        // Starts with three empty entries on purpose. Ending up with two shows that DeleteTack()
        // replaces the list and does not append to it, which would give five.
        TzqBlobs returned(3);
        c->DeleteTack(id, keep, returned);
        ASSERT_EQ(returned.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The id of a returned blob stands in BlobRefId while Id stays empty, so an entry can
            // be put into a new tack as a reference.
            EXPECT_EQ(QString::fromLatin1(returned[i].BlobRefId), blobs[i]);
            EXPECT_TRUE(returned[i].Id.isEmpty());
        }
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE ID = '") + id.toString() + u'\''),
            0);
        // An empty TACKID and NULL both count as loose. Kept blobs match with two rows; dropped
        // ones match with none, as their rows are gone.
        const qint32 loose = count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE ID IN ('") +
                                   blobs[0] + QStringLiteral("','") + blobs[1] +
                                   QStringLiteral("') AND (TACKID = '' OR TACKID IS NULL)"));
        EXPECT_EQ(loose, keep ? 2 : 0);
        // A deleted tack is gone for good.
        EXPECT_FALSE(raised([&] { c->GetTackXML(id); }).isEmpty());
        EXPECT_EQ(c->HTTPResponseCode, 404);
    }
}

// Imports a document from disk together with the page file that lies beside it, once with the
// stack named in the document and once with a stack given in the call, and then compares the
// stored page with the source bytes.
TEST_F(YonxClientTacks, UploadedDocumentFilesBringTheirPages)
{
    start();
    auto c = loggedOn();
    const struct Case
    {
        const char *newId;
        const char *newStack;
        // The stack the tack is expected to be stored under: an empty newStack leaves FILESTACK
        // from the document, while NEWSTACK takes its place.
        const char *storedStack;
    } cases[] = {{"", "", "FILESTACK"}, {"AAAABBBBCCCCDDDDEEEEFFFF0000111122223333", "NEWSTACK", "NEWSTACK"}};
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.newStack);
        // A document file with a page file beside it that the document references.
        const QString folder = m_dir.file(QStringLiteral("import%1").arg(++n)) + u'/';
        QDir().mkpath(folder);
        // The reference id and the extension together give the name of the page file: PAGE1 and
        // .pdf lead to PAGE1.pdf in the folder of the document.
        TDocumentQueueRecord r = tackOf({"PAGE1"}, QStringLiteral("99"));
        r.StackId = TIdType(QStringLiteral("FILESTACK"));
        ASSERT_TRUE(TzqFiles::SaveStringToFile(folder + QStringLiteral("PAGE1.pdf"), "%PDF-imported", false,
                                               false, {}));
        TzqQueueTools tools;
        QString file = folder + QStringLiteral("doc.xml");
        ASSERT_TRUE(tools.SaveDocumentXML(file, false, r, true)) << tools.Message.toStdString();

        c->UploadTack(file, kInvoices, QString::fromLatin1(k.newId), QString::fromLatin1(k.newStack), false);
        // The stack id is enough to find the tack, because each round ends by deleting the one it
        // made.
        const QString tack = scalar(QStringLiteral("SELECT ID FROM zq_yonx_tacks WHERE STACKID = '") +
                                    QString::fromLatin1(k.storedStack) + u'\'');
        ASSERT_FALSE(tack.isEmpty());
        const QString blob =
            scalar(QStringLiteral("SELECT ID FROM zq_yonx_blobs WHERE TACKID = '") + tack + u'\'');
        QByteArray stored;
        // The page is read through the store's own link, so what is compared is the file the
        // server wrote and not the one in the import folder.
        ASSERT_TRUE(TzqFiles::LoadFileToString(m_store->GetBlobLink(TIdType(blob)), stored));
        EXPECT_EQ(stored, "%PDF-imported");
        TzqBlobs gone;
        c->DeleteTack(TIdType(tack), false, gone);
        EXPECT_EQ(gone.size(), 1);
    }
    // A missing file fails before anything is sent.
    c->HTTPResponseCode = -1;
    EXPECT_EQ(
        raised([&] { c->UploadTack(m_dir.file(QStringLiteral("none.xml")), kInvoices, {}, {}, false); }),
        QStringLiteral("document file ") + m_dir.file(QStringLiteral("none.xml")) +
            QStringLiteral(" not found"));
    EXPECT_EQ(c->HTTPResponseCode, -1);
}

// ---- Locks, rights and lost sessions ----

TEST_F(YonxClientTacks, AHeldTackIsRefusedToOtherSessionsOnEveryServerUntilReleased)
{
    // SQLite comes first, so its round has been run before the MariaDB round asks whether a server
    // for it is available.
    for (DbBackend backend : {DbBackend::SQLite, DbBackend::MariaDB}) {
        SCOPED_TRACE(backend == DbBackend::SQLite ? "SQLite" : "MariaDB");
        if (backend == DbBackend::MariaDB)
            ZQ_REQUIRE_PEER(test::MariaDbServer::instance()->available(),
                            test::MariaDbServer::instance()->error().toStdString());
        start(backend);
        ASSERT_FALSE(HasFatalFailure());
        // Both servers work on one database, so a lock taken through one has to be found by the
        // other.
        auto second = startServer();
        ASSERT_TRUE(second->ok()) << second->why().toStdString();
        auto a = loggedOn();
        // The same user as the first session. The refusals below therefore show that a tack
        // belongs to the session that opened it and not to the user.
        auto b = loggedOn(QStringLiteral("alice"), QStringLiteral("secret-a"), second.get());
        const TIdType id = newTack(*a, kInvoices, QStringLiteral("1"));
        // Opening the tack takes the lock, which GetTackXML() and LoadTackDocument() do not. The
        // returned record is used for the updates of both sessions.
        const TDocumentQueueRecord r = a->OpenTackDocument(id, QString());

        // Every way to the tack is refused to the other session while the first holds it; a
        // fetch for the cache only reads it.
        EXPECT_FALSE(b->GetTackXML(id).isEmpty());
        TzqBlobs blobs;
        // The calls are stored here and run one by one in the loop. Each must be refused without
        // effect, since the next one and the holder's own update after the loop still need the
        // tack in place.
        const std::function<void()> attempts[] = {
            [&] { b->OpenTackDocument(id, QString()); },
            [&] { b->UpdateTackDocument(id, r, QString(), false); },
            [&] { b->DeleteTack(id, true, blobs); },
            [&] { b->ExportTacks({id.toString()}); },
        };
        for (const auto &attempt : attempts) {
            EXPECT_FALSE(raised(attempt).isEmpty());
            EXPECT_EQ(b->HTTPResponseCode, 423);
            EXPECT_TRUE(b->GetLastHTTPErrorMessage().contains(u"locked by another session"));
        }
        // The holder itself goes on.
        a->UpdateTackDocument(id, r, QString(), false);

        // Its session ends: the tack is free, now held by the second session.
        ASSERT_TRUE(a->CloseSession());
        EXPECT_FALSE(b->OpenTackDocument(id, QString()).Id.isEmpty());
        // A third session, on the first server, meets the lock that the second session took
        // through the other server.
        auto again = loggedOn();
        EXPECT_FALSE(raised([&] { again->OpenTackDocument(id, QString()); }).isEmpty());
        EXPECT_EQ(again->HTTPResponseCode, 423);

        // Released by the export of its holder; the exported tack has left the store.
        b->ExportTacks({id.toString()});
        // The answer changes from 423 to 404: the lock is gone and so is the tack, and the empty
        // lock table below confirms that the export left no lock behind.
        EXPECT_FALSE(raised([&] { again->OpenTackDocument(id, QString()); }).isEmpty());
        EXPECT_EQ(again->HTTPResponseCode, 404);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND ID = '") +
                        id.toString() + u'\''),
                  1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacklocks")), 0);
        // The loop calls start() again for the next backend, so this round's server and store are
        // taken down first.
        m_server.reset();
        m_store.reset();
    }
}

// Follows the lock through a session's work: reading takes none, opening takes one, opening
// another tack moves it, and releasing the application gives it up while the session stays logged
// on.
TEST_F(YonxClientTacks, ASessionHoldsOnlyTheTackItShowsUntilItsApplicationCloses)
{
    start();
    auto a = loggedOn();
    auto b = loggedOn(); // a second operator, here of the same user
    a->GetQueues("Dovra", false);
    ASSERT_TRUE(a->RegisterApplicationSession(kInvoices, QString())) << a->Message.toStdString();
    const TIdType first = newTack(*a, kInvoices, QStringLiteral("1"));
    const TIdType second = newTack(*a, kInvoices, QStringLiteral("2"));
    // Gives 0 if the tack could be opened and the HTTP code if not. It is no mere question: on
    // success the asking session now holds the tack and has let go of the one it showed before, so
    // the order of the checks below matters.
    const auto heldBy = [&](TzqYonxClientTools &c, const TIdType &id) {
        return raised([&] { c.OpenTackDocument(id, QString()); }).isEmpty() ? 0 : c.HTTPResponseCode;
    };

    // Fetching every tack for the cache holds none of them.
    EXPECT_FALSE(a->GetTackXML(first).isEmpty());
    EXPECT_FALSE(a->GetTackXML(second).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacklocks")), 0);

    // Shown, a tack is held; showing the next one frees the first.
    a->OpenTackDocument(first, QString());
    EXPECT_EQ(heldBy(*b, first), 423);
    a->OpenTackDocument(second, QString());
    // Still one row after two openings: the lock moved from the first tack to the second.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacklocks")), 1);
    EXPECT_EQ(heldBy(*b, second), 423);
    // This check succeeds and so hands the first tack to b, which is what makes the next line
    // expect 423 for a.
    EXPECT_EQ(heldBy(*b, first), 0) << "free once the other session showed the next tack";
    EXPECT_EQ(heldBy(*a, first), 423) << "now the other session shows it";

    // Closing the application frees the tack it showed, the session going on.
    b->GetQueues("Dovra", false);
    ASSERT_TRUE(b->RegisterApplicationSession(kInvoices, QString())) << b->Message.toStdString();
    EXPECT_EQ(heldBy(*a, second), 0);
    ASSERT_TRUE(b->OpenTackDocument(first, QString()).Id == first);
    ASSERT_TRUE(b->ReleaseApplicationSession(kInvoices));
    // By opening the first tack, a lets go of the second one it held, so a single lock is left at
    // the end.
    EXPECT_EQ(heldBy(*a, first), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacklocks")), 1);
}

// Covers what a lock alone cannot: a copy that was fetched, put aside while another session saved,
// and then sent back. The client remembers the version of each tack it opened, and a save whose
// base is no longer the stored version gets 409.
TEST_F(YonxClientTacks, ASaveBasedOnAnOlderVersionIsRefusedAndKeepsTheStoredValues)
{
    start();
    auto a = loggedOn();
    auto b = loggedOn(); // a second operator, here of the same user
    const TIdType id = newTack(*a, kInvoices, QStringLiteral("1"));
    const TIdType other = newTack(*a, kInvoices, QStringLiteral("2"));
    const TIdType spare = newTack(*a, kInvoices, QStringLiteral("3"));
    // Reads through LoadTackDocument(), which does not open the tack, so checking a value does not
    // change what the session shows.
    const auto stored = [&] { return a->LoadTackDocument(id, QString(), false).MetaData[0].Value; };

    // Alice shows the tack, then moves on; the second operator shows it and saves twice.
    TDocumentQueueRecord stale = a->OpenTackDocument(id, QString());
    const QString version = a->TackVersion(id);
    EXPECT_FALSE(version.isEmpty());
    // Opening another tack gives up the lock on this one. Without the step, b would be stopped
    // with 423 and the versions would never be compared.
    a->OpenTackDocument(other, QString());
    TDocumentQueueRecord fresh = b->OpenTackDocument(id, QString());
    EXPECT_EQ(b->TackVersion(id), version);
    setValue(fresh, 0, QStringLiteral("from the other"));
    b->UpdateTackDocument(id, fresh, QString(), false);
    // A save moves the client's remembered version on, so the second save below passes without
    // another fetch.
    EXPECT_NE(b->TackVersion(id), version) << "the stored version is the base of the next save";
    setValue(fresh, 1, QStringLiteral("the other again"));
    b->UpdateTackDocument(id, fresh, QString(), false);
    // Frees the tack once more, so that the save of the old copy fails because of its version,
    // with 409, and not because of a lock.
    b->OpenTackDocument(spare, QString()); // Bob moves on too

    // Alice's save of her old copy is refused: the other's values stay.
    setValue(stale, 1, QStringLiteral("alice"));
    EXPECT_FALSE(raised([&] { a->UpdateTackDocument(id, stale, QString(), false); }).isEmpty());
    EXPECT_EQ(a->HTTPResponseCode, 409);
    EXPECT_TRUE(a->GetLastHTTPErrorMessage().contains(u"changed by another session"));
    EXPECT_EQ(stored(), u"from the other");

    // Shown again, her copy is the stored one and her save goes through.
    TDocumentQueueRecord again = a->OpenTackDocument(id, QString());
    EXPECT_EQ(again.MetaData[0].Value, u"from the other");
    setValue(again, 1, QStringLiteral("alice"));
    a->UpdateTackDocument(id, again, QString(), false);
    EXPECT_EQ(a->LoadTackDocument(id, QString(), false).MetaData[1].Value, u"alice");

    // A client that sends no version is written as before.
    auto old = loggedOn();
    TDocumentQueueRecord plain = old->LoadTackDocument(id, QString(), false);
    setValue(plain, 0, QStringLiteral("old client"));
    // Moves a away from the tack, whose lock would otherwise refuse the save of the third session.
    a->OpenTackDocument(other, QString());
    old->UpdateTackDocument(id, plain, QString(), false);
    EXPECT_EQ(stored(), u"old client");
}

// In a queue with SingleDocValidation, asking for the list is itself what takes a tack: each call
// gives one free tack, holds it for the session and lets go of the one before. The search goes on
// from the last tack and wraps round at the end.
TEST_F(YonxClientTacks, SingleDocumentQueuesHandOneTackPerSessionAcrossServers)
{
    start();
    auto second = startServer();
    ASSERT_TRUE(second->ok()) << second->why().toStdString();
    auto a = loggedOn();
    auto b = loggedOn(QStringLiteral("alice"), QStringLiteral("secret-a"), second.get());
    QStringList t;
    for (int i = 1; i <= 3; ++i)
        t << newTack(*a, kSingle, QString::number(i), i).toString();
    // Anything but exactly one tack becomes a text such as "<2 tacks>", which matches no id, so
    // the failed comparison shows how many came.
    const auto next = [](TzqYonxClientTools &c) {
        const QStringList ids = listedTacks(c.GetTackListXML(kSingle));
        return ids.size() == 1 ? ids.front() : QStringLiteral("<%1 tacks>").arg(ids.size());
    };
    EXPECT_EQ(next(*a), t[0]);
    EXPECT_EQ(next(*b), t[1]) << "the first session's tack is skipped, also on another server";
    EXPECT_EQ(next(*a), t[2]) << "the next free one; the first is given back";
    // At this point a has t[2] and b has t[1]. After t[2] the search starts over and finds t[0],
    // which a gave back one call earlier.
    EXPECT_EQ(next(*a), t[0]) << "round to the start, past the tack the other session holds";
    // Although a has only listed t[0] and not opened it, b is refused: the list call has taken the
    // lock.
    EXPECT_FALSE(raised([&] { b->OpenTackDocument(TIdType(t[0]), QString()); }).isEmpty());
    EXPECT_EQ(b->HTTPResponseCode, 423);
    ASSERT_TRUE(b->CloseSession());
    // From t[0] the next one is t[1], which became free when b closed its session.
    EXPECT_EQ(next(*a), t[1]) << "the ended session's tack is free again";
}

// Shows both ways a list is narrowed: by the user recorded on the tack, and, once a stack is
// registered for the session, by that stack.
TEST_F(YonxClientTacks, TackListsShowTheUsersTacksOrThoseOfTheRegisteredStack)
{
    start();
    auto c = loggedOn();
    const QString orders = QStringLiteral("/YONX/DOVRA/Orders");
    QStringList ids;
    for (const char *stack : {"S1", "S2"}) {
        TDocumentQueueRecord r = tackOf({looseBlob(orders, "%PDF")}, QString::fromLatin1(stack));
        r.StackId = TIdType(stack);
        TIdType id;
        c->CreateTack(orders, r, QString(), false, id);
        ids << id.toString();
    }
    // Another user's tack of the same queue is never listed.
    execute(QStringLiteral("UPDATE zq_yonx_tacks SET USERNAME = 'carol' WHERE ID = '") + ids[1] + u'\'');
    EXPECT_EQ(listedTacks(c->GetTackListXML(orders)), QStringList{ids[0]});
    execute(QStringLiteral("UPDATE zq_yonx_tacks SET USERNAME = 'alice'"));
    QStringList both = listedTacks(c->GetTackListXML(orders));
    // Sorted on both sides, because the order of the list is not what is being checked.
    both.sort();
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(both, expected);
    c->GetQueues("Dovra", false);
    // Registering with S2 leaves just the tack of that stack in the list, although both tacks
    // belong to alice again.
    ASSERT_TRUE(c->RegisterApplicationSession(orders, QStringLiteral("S2")));
    EXPECT_EQ(listedTacks(c->GetTackListXML(orders)), QStringList{ids[1]});
}

// Separates the reasons for a refusal by their codes: 403 for an application the user cannot
// reach, 404 for a tack that does not exist, 400 for blobs that belong to another application, and
// 401 once the session is gone.
TEST_F(YonxClientTacks, TacksOfApplicationsOutsideTheUsersReachAreRefused)
{
    start();
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    // Whatever his rights.
    setRights(QStringLiteral("bob"), QStringLiteral("all"));
    const TIdType id = newTack(*alice, kInvoices, QStringLiteral("1"));
    const TDocumentQueueRecord r = alice->LoadTackDocument(id, QString(), false);
    TzqBlobs blobs;
    TIdType created;
    const struct Case
    {
        const char *what;
        std::function<void()> call;
        qint32 code;
    } cases[] = {
        {"list", [&] { bob->GetTackListXML(kInvoices); }, 403},
        {"fetch", [&] { bob->GetTackXML(id); }, 403},
        {"update", [&] { bob->UpdateTackDocument(id, r, QString(), false); }, 403},
        {"delete", [&] { bob->DeleteTack(id, false, blobs); }, 403},
        {"export", [&] { bob->ExportTacks({id.toString()}); }, 403},
        {"create",
         [&] { bob->CreateTack(kInvoices, tackOf({}, QStringLiteral("2")), QString(), false, created); },
         403},
        {"unknown tack",
         [&] { bob->GetTackXML(TIdType(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"))); }, 404},
        // Blobs of another application are no loose blobs of the one he may reach.
        {"foreign blobs",
         [&] {
             // Here the queue is one bob may use and the blob is what does not fit, hence 400 in
             // place of 403.
             bob->CreateTack(kShared, tackOf({looseBlob(kInvoices, "%PDF-x")}, QStringLiteral("3")),
                             QString(), false, created);
         },
         400},
    };
    for (const Case &k : cases) {
        EXPECT_FALSE(raised(k.call).isEmpty()) << k.what;
        EXPECT_EQ(bob->HTTPResponseCode, k.code) << k.what;
    }
    // Neither of bob's attempts to create a tack may leave an id with the caller, and the row
    // count shows that none was stored and that alice's tack survived the refused deletion.
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 1);

    // The session dropped by the server: 401.
    execute(QStringLiteral("DELETE FROM zq_yonx_sessions"));
    EXPECT_FALSE(raised([&] { alice->GetTackXML(id); }).isEmpty());
    EXPECT_EQ(alice->HTTPResponseCode, 401);
}

// Two rules for what arrives at the server: a body counts as the document's text and not as a file
// name, and the recorded user comes from the session and not from the document.
TEST_F(YonxClientTacks, ReceivedDocumentsAreXmlTextAndCarryTheSessionsUser)
{
    start();
    auto c = loggedOn();
    const TIdType id = newTack(*c, kInvoices, QStringLiteral("1"));
    TDocumentQueueRecord r = c->LoadTackDocument(id, QString(), false);
    // A body naming a document file of the server's computer is refused, never read from there.
    r.Subject = QStringLiteral("from a file");
    TzqQueueTools tools;
    QString file = m_dir.file(QStringLiteral("server-side.xml"));
    // The saved document is valid, so a server that opened the named path would succeed and store
    // the new subject. The refusal can therefore not come from bad content.
    ASSERT_TRUE(tools.SaveDocumentXML(file, false, r, true)) << tools.Message.toStdString();
    for (const char *command : {"zqdocumentupdate", "zqdocumentupload"}) {
        const QString url = QString::fromLatin1(TzqNet::BuildUrl(
            m_server->url(), QString::fromLatin1(command),
            {QStringLiteral("queue=") + kInvoices, QStringLiteral("sessionid=") + c->SessionId.toString()},
            zqENC_Mega));
        qint32 code = 0;
        QByteArray header;
        EXPECT_FALSE(raised([&] {
                         // The body is the path of the document file as bytes, not the content of
                         // that file.
                         TzqIndy::HTTPPut(url, QFile::encodeName(file), QStringLiteral("text/xml"), code,
                                          header, zqHHT_Raw);
                     }).isEmpty());
        EXPECT_EQ(code, 400) << command;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 1);
    EXPECT_NE(scalar(QStringLiteral("SELECT SUBJECT FROM zq_yonx_tacks")), u"from a file");

    // The user named on the wire is not the one recorded: the session's is.
    c->UserName = QStringLiteral("mallory");
    // The same record, now sent as XML text, is accepted and its subject stored, which shows that
    // the refusals above were about the form of the body.
    c->UpdateTackDocument(id, r, QString(), false);
    EXPECT_EQ(scalar(QStringLiteral("SELECT USERNAME FROM zq_yonx_tacks")), u"alice");
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUBJECT FROM zq_yonx_tacks")), u"from a file");
}

// ---- The client's own rules, against scripted answers ----

struct Scripted
{
    // Records each request before the given function fills in the answer. The function is copied
    // into the handler, but the tests' lambdas capture their locals by reference, so a test can
    // change the answer between two requests. Read last only when no request is under way, as it
    // is a plain member while requests is atomic.
    explicit Scripted(const std::function<void(const http::ServerRequest &, http::ServerResponse &)> &answer)
        : server([this, answer](const http::ServerRequest &q, http::ServerResponse &r) {
              ++requests;
              last = q;
              answer(q, r);
          })
    {}
    std::atomic<int> requests{0};
    http::ServerRequest last;
    // Declared last, so the counter and the stored request exist before the server starts, and the
    // server is destroyed before them.
    test::LoopbackHttpServer server;
};

// The id the server names becomes part of the cache file's name, so anything but a plain id is
// refused before a file is written. A missing header, a blank one and one with path parts all
// fail, and so does a good id that comes with 200 where 201 is expected.
TEST_F(YonxClientTacks, ACreatedTackNeedsAPlainIdFromTheServer)
{
    const struct Case
    {
        qint32 code;
        const char *docId; // nullptr: no header
        const char *error; // empty: success
    } cases[] = {
        {201, "0123456789ABCDEF0123456789ABCDEF", ""},
        {201, nullptr, "document upload exception (the server named no tack id)"},
        {201, "  ", "document upload exception (the server named no tack id)"},
        {201, "../../escape", "document upload exception (invalid tack id ../../escape)"},
        {200, "0123456789ABCDEF0123456789ABCDEF", "http exception (200)"},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.error);
        Scripted s([&](const http::ServerRequest &, http::ServerResponse &r) {
            r.Code = k.code;
            // A null docId sends no header at all, which is a different case from the header that
            // holds only blanks.
            if (k.docId)
                r.Headers.append({QByteArrayLiteral("DocId"), QByteArray(k.docId)});
        });
        ASSERT_TRUE(s.server.ok()) << s.server.why().toStdString();
        // A folder of its own for each case, so a file left by one cannot be counted for the next.
        const QString cache = m_dir.file(QStringLiteral("cache%1").arg(++n)) + u'/';
        TzqYonxClientTools c(s.server.urlText("/"));
        // Starts with an old value to show that a failed create empties the caller's id and does
        // not leave the former one standing.
        TIdType id(QStringLiteral("STALE"));
        // raised() gives an empty text when nothing was thrown, so the empty error of the first
        // case stands for success.
        EXPECT_EQ(
            raised([&] { c.CreateTack(kInvoices, tackOf({"B1"}, QStringLiteral("1")), cache, true, id); }),
            QString::fromLatin1(k.error));
        const QStringList cached = QDir(cache).entryList(QDir::Files);
        if (*k.error) {
            EXPECT_TRUE(id.isEmpty());
            EXPECT_TRUE(cached.isEmpty()) << cached.join(u' ').toStdString();
        } else {
            EXPECT_EQ(id.toString(), QString::fromLatin1(k.docId));
            EXPECT_EQ(cached, QStringList{QString::fromLatin1(k.docId) + QStringLiteral("_doc.xml")});
        }
        // The blobs are linked by reference, never sent.
        TzqEncoding encoding = zqENC_None;
        const TzqUrlParams params = TzqNet::ParseUrlParams(s.last.Query, encoding);
        EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("justlinkrefs"), params, QString(), false),
                  u"true");
        EXPECT_TRUE(s.last.Body.contains("<Reference>B1</Reference>"));
    }
}

// Takes one cache file through its whole life: untouched without the cache flag, not written for
// an answer that cannot be read, written on a load, kept on a failed update, replaced on a taken
// one, and removed when its content does not read.
TEST_F(YonxClientTacks, TheCacheOnlyEverHoldsWhatTheServerHas)
{
    TzqQueueTools tools;
    TDocumentQueueRecord server = tackOf({"B1"}, QStringLiteral("from-server"));
    server.Id = TIdType(QStringLiteral("T1"));
    QByteArray serverXML;
    ASSERT_TRUE(tools.CreateDocumentXML(server, serverXML, true));
    QByteArray answer = serverXML;
    qint32 code = 200;
    Scripted s([&](const http::ServerRequest &q, http::ServerResponse &r) {
        // One variable drives both kinds of request: with code 200 a GET is answered 200 and a PUT
        // 201, while 500 reaches both unchanged.
        r.Code = q.Method == "PUT" && code == 200 ? 201 : code;
        r.Body = answer;
    });
    ASSERT_TRUE(s.server.ok()) << s.server.why().toStdString();
    TzqYonxClientTools c(s.server.urlText("/"));
    const QString cacheFile = m_dir.file(QStringLiteral("cache/T1_doc.xml"));
    // A file that cannot be loaded gives an empty text, which differs from the server's document
    // and so fails the comparison.
    const auto cacheText = [&] {
        QByteArray text;
        TzqFiles::LoadFileToString(cacheFile, text);
        return text;
    };

    // Without the cache: neither read nor written.
    EXPECT_EQ(c.LoadTackDocument(TIdType("T1"), cacheFile, false).MetaData[0].Value, u"from-server");
    EXPECT_FALSE(QFile::exists(cacheFile));
    // An answer that does not read is not cached; nor is a text that names a document file here.
    ASSERT_TRUE(TzqFiles::SaveStringToFile(m_dir.file(QStringLiteral("x.xml")), serverXML, false, false, {}));
    for (const QByteArray &bad :
         {QByteArray("<zqDocument"), QFile::encodeName(m_dir.file(QStringLiteral("x.xml")))}) {
        answer = bad;
        EXPECT_FALSE(raised([&] { c.LoadTackDocument(TIdType("T1"), cacheFile, true); }).isEmpty())
            << bad.constData();
        EXPECT_FALSE(QFile::exists(cacheFile));
    }
    answer = serverXML;
    c.LoadTackDocument(TIdType("T1"), cacheFile, true);
    // The cache holds the answer byte for byte, not a text written anew from the parsed record.
    EXPECT_EQ(cacheText(), serverXML);
    // Counting requests before and after shows that the second load was served without the server.
    const int before = s.requests;
    EXPECT_EQ(c.LoadTackDocument(TIdType("T1"), cacheFile, true).MetaData[0].Value, u"from-server");
    EXPECT_EQ(s.requests, before) << "read from the cache";

    // A failed update leaves the cache as the server has it; a taken one puts the new text there.
    TDocumentQueueRecord changed = tackOf({"B1"}, QStringLiteral("changed"));
    // A foreign id in the record must not reach the wire: the request has to carry T1, the id
    // given in the call.
    changed.Id = TIdType(QStringLiteral("ANOTHERID"));
    code = 500;
    EXPECT_FALSE(raised([&] { c.UpdateTackDocument(TIdType("T1"), changed, cacheFile, true); }).isEmpty());
    EXPECT_EQ(cacheText(), serverXML);
    code = 200;
    c.UpdateTackDocument(TIdType("T1"), changed, cacheFile, true);
    EXPECT_EQ(cacheText(), s.last.Body);
    EXPECT_TRUE(s.last.Body.contains("Id=\"T1\"")) << "sent under the tack's id";

    // A cache file that does not read goes, so the next load fetches the tack again.
    ASSERT_TRUE(TzqFiles::SaveStringToFile(cacheFile, "not xml", false, false, {}));
    // The load that meets the bad file raises and removes it, without fetching in the same call.
    // The tack is fetched by the load after it.
    EXPECT_FALSE(raised([&] { c.LoadTackDocument(TIdType("T1"), cacheFile, true); }).isEmpty());
    EXPECT_FALSE(QFile::exists(cacheFile));
    EXPECT_EQ(c.LoadTackDocument(TIdType("T1"), cacheFile, true).MetaData[0].Value, u"from-server");
}

// Checks both directions of the two calls: how the blob list of a deletion is read, and what an
// export request contains.
TEST_F(YonxClientTacks, DeleteAndExportRequestsAndAnswers)
{
    QByteArray answer;
    Scripted s([&](const http::ServerRequest &, http::ServerResponse &r) { r.Body = answer; });
    ASSERT_TRUE(s.server.ok()) << s.server.why().toStdString();
    TzqYonxClientTools c(s.server.urlText("/"));

    // The ids are out of order and the third element has another name. The result must keep the
    // order B2, B0, B1 and include that third element, so neither sorting nor the element name
    // plays a part.
    answer =
        "<zqBlobs><Blob Id=\"B2\" TackId=\"\" SortId=\"41\" Extension=\".pdf\" MimeType=\"application/pdf\" "
        "Size=\"12\" Date=\"000B4910h02932E00h\">two</Blob><Blob Id=\"B0\" SortId=\"42\">zero</Blob>"
        "<Other Id=\"B1\" SortId=\"43\"/></zqBlobs>";
    // Five entries go in and three come out, so here too the list is replaced.
    TzqBlobs blobs(5);
    c.DeleteTack(TIdType("T1"), true, blobs);
    ASSERT_EQ(blobs.size(), 3);
    EXPECT_EQ(blobs[0].BlobRefId, "B2");
    EXPECT_TRUE(blobs[0].Id.isEmpty());
    EXPECT_EQ(blobs[0].SortId, 41);
    EXPECT_EQ(blobs[0].BlobName, u"two");
    EXPECT_EQ(blobs[0].Extension, u".pdf");
    EXPECT_EQ(blobs[0].BlobSize, 12);
    EXPECT_GT(blobs[0].BlobDate.value(), 45000.0); // a day of 2025
    EXPECT_EQ(blobs[2].BlobRefId, "B1");
    TzqEncoding encoding = zqENC_None;
    // Compared with its capital T, unlike justlinkrefs above, whose value is in lower case.
    EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("keepblobs"),
                                       TzqNet::ParseUrlParams(s.last.Query, encoding), QString(), false),
              u"True");

    // An empty answer to an export is a success.
    answer.clear();
    // The empty list must also lead to a request. If none were sent, last would still hold the
    // body with T1 and T2 and the comparison of the ids would fail.
    for (const QStringList &ids : {QStringList{QStringLiteral("T1"), QStringLiteral("T2")}, QStringList{}}) {
        c.ExportTacks(ids);
        TzqConfigTools sent;
        sent.AllowMultiParams = true;
        QString root;
        ASSERT_TRUE(sent.ParseConfigString(s.last.Body, root, false));
        EXPECT_EQ(root, u"zqYonxExport");
        QStringList got;
        for (const TzqConfigPart &p : std::as_const(sent.ConfigList))
            got << p.Value.toString();
        EXPECT_EQ(got, ids);
    }
}

} // namespace
} // namespace zq
