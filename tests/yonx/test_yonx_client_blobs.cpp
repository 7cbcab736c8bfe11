#include "QueueServerFixture.h"

#include "platform/http/HttpServer.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "support/LoopbackHttpServer.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace zq {
namespace {

using test::DbBackend;
using test::raised;

using zq::test::kInvoices;
using zq::test::kShared;
const QString kTackId = QStringLiteral("AAAA0000000000000000000000000001");
const QString kOtherSessionId = QStringLiteral("BBBB0000000000000000000000000002");

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &file, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Files with the pending-content marker anywhere below folder.
QStringList pendingFiles(const QString &folder)
{
    QStringList found;
    for (const QFileInfo &i :
         QDir(folder).entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot)) {
        if (i.isDir())
            found << pendingFiles(i.absoluteFilePath());
        else if (i.fileName().contains(QStringLiteral("~~~")))
            found << i.absoluteFilePath();
    }
    return found;
}

// The decoded parameters of a request, names upper-cased.
QHash<QString, QString> paramsOf(const http::ServerRequest &request)
{
    QHash<QString, QString> params;
    TzqEncoding encoding = zqENC_None;
    for (const TzqUrlParam &p : TzqNet::ParseUrlParams(request.Query, encoding))
        params.insert(p.Param.toUpper(), p.Value);
    return params;
}

class YonxBlobTest : public test::QueueServerTest
{
protected:
    void start(DbBackend backend = DbBackend::SQLite)
    {
        prepare(backend, QStringLiteral("all"));
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
        m_server = startServer();
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }

    // A file with that content in the test's folder, uploaded as a new blob; its id.
    QByteArray upload(TzqYonxClientTools &c, const QString &fileName, const QByteArray &content,
                      const QString &queue = kInvoices)
    {
        const QString file = m_dir.file(QStringLiteral("up/") + fileName);
        writeFile(file, content);
        const qsizetype before = c.GetBlobListXML(queue).count("<Blob ");
        c.UploadBlob(file, QString(), queue, TIdType(), TIdType(), -1, false, false);
        const TzqBlobs blobs = c.GetBlobsFromBlobListXML(c.GetBlobListXML(queue));
        EXPECT_EQ(blobs.size(), before + 1);
        return blobs.isEmpty() ? QByteArray() : blobs.back().BlobRefId;
    }

    void addTack(const QString &id, const QString &queueId)
    {
        execute(QStringLiteral(
                    "INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE, USERNAME) "
                    "VALUES ('") +
                id + QStringLiteral("', '") + queueId +
                QStringLiteral("', 'IDLE', '20260101000000000', '20260101000000000', 'alice')"));
    }

    // A live session of someone else holding the tack.
    void lockByOtherSession(const QString &tackId)
    {
        const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
        execute(QStringLiteral("INSERT INTO zq_yonx_sessions (SESSIONID, USERNAME, INSTANCETOKEN, LASTSEEN) "
                               "VALUES ('") +
                kOtherSessionId + QStringLiteral("', 'carol', 'T', ") + now + u')');
        execute(
            QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) VALUES ('") +
            tackId + QStringLiteral("', '") + test::kInvoicesQueueId + QStringLiteral("', '") +
            kOtherSessionId + QStringLiteral("', ") + now + u')');
    }
};

// ---- The main road ----

TEST_F(YonxBlobTest, UploadListFetchMoveAndDeleteBlobs)
{
    start();
    auto c = loggedOn();
    const QByteArray page1 = QByteArray("%PDF-1.4 first page ") + QByteArray(100000, 'x');
    const QByteArray page2 = "second page";
    const QByteArray id1 = upload(*c, QStringLiteral("Scan.PDF"), page1);
    const QByteArray id2 = upload(*c, QStringLiteral("other.tif"), page2);
    ASSERT_EQ(id1.size(), 32);

    // The blob name is the file's name without extension; the extension goes lower-case.
    TzqBlobs stack = c->GetBlobList(kInvoices, zqQS_Idle, false);
    ASSERT_EQ(stack.size(), 2);
    EXPECT_EQ(stack[0].BlobRefId, id1);
    EXPECT_TRUE(stack[0].Id.isEmpty());
    EXPECT_EQ(stack[0].BlobName, u"Scan");
    EXPECT_EQ(stack[0].Extension, u".pdf");
    EXPECT_EQ(stack[0].BlobSize, page1.size());
    EXPECT_LT(stack[0].SortId, stack[1].SortId);
    EXPECT_GT(double(stack[0].BlobDate), 0.0);

    // Fetched content replaces what the target held; nothing pending stays beside it.
    const QString target = m_dir.file(QStringLiteral("cache/blobs/one.pdf"));
    writeFile(target, "stale cache content");
    c->GetBlob(TIdType(QString::fromLatin1(id1)), target);
    EXPECT_EQ(readAll(target), page1);
    EXPECT_TRUE(pendingFiles(m_dir.file(QStringLiteral("cache"))).isEmpty());

    // A new upload under the same id replaces the content.
    const QString changed = m_dir.file(QStringLiteral("up/changed.pdf"));
    writeFile(changed, "changed content");
    c->UploadBlob(changed, QStringLiteral("Scan"), kInvoices, TIdType(), TIdType(QString::fromLatin1(id1)),
                  -1, false, true);
    c->GetBlob(TIdType(QString::fromLatin1(id1)), target);
    EXPECT_EQ(readAll(target), "changed content");

    // One blob to the reserve, then both into a tack in one request.
    c->ChangeBlobProperties(TIdType(QString::fromLatin1(id2)), 7, TIdType(), zqQS_OnHold);
    EXPECT_EQ(c->GetBlobList(kInvoices, zqQS_OnHold, false).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(id2) + u'\''),
              u"7");
    addTack(kTackId, test::kInvoicesQueueId);
    c->ChangeBlobProperties(
        TzqYonxBlobs{{TIdType(QString::fromLatin1(id2)), TIdType(kTackId), 1, zqQS_Idle},
                     {TIdType(QString::fromLatin1(id1)), TIdType(kTackId), 2, zqQS_Idle}});
    const TzqBlobs tacked =
        c->GetBlobsFromBlobListXML(c->GetBlobListXML(kInvoices, zqQS_Idle, true, kTackId.toLatin1()));
    ASSERT_EQ(tacked.size(), 2);
    EXPECT_EQ(tacked[0].BlobRefId, id2);
    EXPECT_EQ(tacked[1].BlobRefId, id1);
    EXPECT_EQ(tacked[0].TackId, kTackId.toLatin1());
    EXPECT_TRUE(c->GetBlobList(kInvoices, zqQS_Idle, false).isEmpty());

    // Deleting one, then the list; their files go with them.
    c->DeleteBlob(TIdType(QString::fromLatin1(id1)));
    EXPECT_EQ(c->GetBlobsFromBlobListXML(c->GetBlobListXML(kInvoices)).size(), 1);
    c->DeleteBlob(TzqYonxBlobs{{TIdType(QString::fromLatin1(id2)), TIdType(), 0, zqQS_Idle}});
    EXPECT_TRUE(c->GetBlobsFromBlobListXML(c->GetBlobListXML(kInvoices)).isEmpty());
    QStringList left;
    for (const QFileInfo &i :
         QDir(m_dir.file(QStringLiteral("blobs/") + test::kInvoicesQueueId)).entryInfoList(QDir::Files))
        left << i.fileName();
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

TEST_F(YonxBlobTest, TransfersReportTheirProgress)
{
    start();
    auto c = loggedOn();
    struct Step
    {
        double progress;
        qint64 count;
        QString info;
    };
    QList<Step> steps;
    c->HTTPCallBackProc = [&](double progress, qint64 count, const QString &info) {
        steps.append({progress, count, info});
    };
    const QByteArray page = test::randomBytes(3 << 20, 7);
    const QByteArray id = upload(*c, QStringLiteral("big.tif"), page);
    const auto last = [&](const QString &info) {
        Step found{-2, -1, QString()};
        for (const Step &s : std::as_const(steps))
            if (s.info == info) {
                EXPECT_GE(s.count, found.count) << info.toStdString() << ": bytes never go back";
                found = s;
            }
        return found;
    };
    const Step sent = last(QStringLiteral("upload"));
    EXPECT_EQ(sent.count, page.size());
    EXPECT_EQ(sent.progress, 100.0);

    steps.clear();
    const QString target = m_dir.file(QStringLiteral("cache/big.tif"));
    c->GetBlob(TIdType(QString::fromLatin1(id)), target);
    EXPECT_EQ(readAll(target), page);
    const Step received = last(QStringLiteral("download"));
    EXPECT_EQ(received.count, page.size());
    EXPECT_EQ(received.progress, 100.0);

    // Without a slot nothing is called and the transfers run as before.
    c->HTTPCallBackProc = {};
    steps.clear();
    c->GetBlob(TIdType(QString::fromLatin1(id)), target);
    EXPECT_TRUE(steps.isEmpty());
}

// ---- Access ----

TEST_F(YonxBlobTest, BlobsOfOtherApplicationsAndLockedTacksAreOutOfReach)
{
    start();
    auto alice = loggedOn();
    const TIdType id(QString::fromLatin1(upload(*alice, QStringLiteral("a.pdf"), "alice's page")));
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    const QString target = m_dir.file(QStringLiteral("bob/a.pdf"));
    const QString file = m_dir.file(QStringLiteral("up/b.pdf"));
    writeFile(file, "bob's page");

    struct Case
    {
        const char *what;
        std::function<void()> call;
        qint32 code;
    } cases[] = {
        {"fetch", [&] { bob->GetBlob(id, target); }, 403},
        {"delete", [&] { bob->DeleteBlob(id); }, 403},
        {"delete list",
         [&] {
             bob->DeleteBlob(TzqYonxBlobs{{id, TIdType(), 0, zqQS_Idle}});
         },
         403},
        {"change", [&] { bob->ChangeBlobProperties(id, 1, TIdType(), zqQS_OnHold); }, 403},
        {"change list",
         [&] {
             bob->ChangeBlobProperties(TzqYonxBlobs{{id, TIdType(), 1, zqQS_Idle}});
         },
         403},
        {"list", [&] { bob->GetBlobListXML(kInvoices); }, 403},
        {"upload",
         [&] { bob->UploadBlob(file, QString(), kInvoices, TIdType(), TIdType(), -1, false, false); }, 403},
        {"overwrite", [&] { bob->UploadBlob(file, QString(), kShared, TIdType(), id, -1, false, true); },
         403},
        {"unknown blob", [&] { bob->GetBlob(TIdType(kTackId), target); }, 404},
        {"not an id", [&] { bob->DeleteBlob(TIdType(QStringLiteral("../../etc"))); }, 400},
    };
    for (const Case &k : cases) {
        EXPECT_FALSE(raised(k.call).isEmpty()) << k.what;
        EXPECT_EQ(bob->HTTPResponseCode, k.code) << k.what;
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(alice->GetBlobList(kInvoices, zqQS_Idle, false).size(), 1);

    // Bob's own blob cannot be moved into a tack of Alice's application, whatever his rights.
    setRights(QStringLiteral("bob"), QStringLiteral("all"));
    const TIdType bobs(QString::fromLatin1(upload(*bob, QStringLiteral("b.pdf"), "bob's page", kShared)));
    addTack(kTackId, test::kInvoicesQueueId);
    EXPECT_FALSE(raised([&] { bob->ChangeBlobProperties(bobs, 1, TIdType(kTackId), zqQS_Idle); }).isEmpty());
    EXPECT_EQ(bob->HTTPResponseCode, 403);

    // A blob in a tack another session holds is refused with 423.
    alice->ChangeBlobProperties(id, 1, TIdType(kTackId), zqQS_Idle);
    lockByOtherSession(kTackId);
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { alice->GetBlob(id, target); }, [&] { alice->DeleteBlob(id); },
             [&] { alice->ChangeBlobProperties(id, 1, TIdType(), zqQS_Idle); }}) {
        EXPECT_FALSE(raised(call).isEmpty());
        EXPECT_EQ(alice->HTTPResponseCode, 423);
    }
}

// ---- Failures ----

TEST_F(YonxBlobTest, LostSessionAnswers401AndServerFailure500KeepsTheCacheFile)
{
    start();
    auto c = loggedOn();
    const TIdType id(QString::fromLatin1(upload(*c, QStringLiteral("a.pdf"), "content")));
    const QString target = m_dir.file(QStringLiteral("cache/a.pdf"));
    writeFile(target, "cached before");

    execute(QStringLiteral("DELETE FROM zq_yonx_sessions"));
    EXPECT_EQ(raised([&] { c->GetBlob(id, target); }), u"HTTP response code 401 - Unauthorized");
    EXPECT_EQ(c->GetLastHTTPErrorMessage(), u"Last HTTP Exception: (401) session not found or expired");
    EXPECT_EQ(readAll(target), "cached before");

    // The server's own failure: its reason goes to the server's log, and the answer carries the mark
    // that finds it there.
    auto again = loggedOn();
    execute(QStringLiteral("DROP TABLE zq_yonx_blobs"));
    EXPECT_EQ(raised([&] { again->GetBlob(id, target); }), u"HTTP response code 500 - Internal Server Error");
    const QRegularExpressionMatch mark =
        QRegularExpression(QStringLiteral("\\(([0-9a-f]{8})\\)")).match(again->GetLastHTTPErrorMessage());
    ASSERT_TRUE(mark.hasMatch()) << again->GetLastHTTPErrorMessage().toStdString();
    EXPECT_FALSE(again->GetLastHTTPErrorMessage().contains(u"zq_yonx_blobs"));
    EXPECT_TRUE(QRegularExpression(mark.captured(1) + QStringLiteral(".*zq_yonx_blobs"))
                    .match(m_server->logText())
                    .hasMatch());
    EXPECT_EQ(readAll(target), "cached before");
    EXPECT_TRUE(pendingFiles(m_dir.file(QStringLiteral("cache"))).isEmpty());
}

TEST_F(YonxBlobTest, DownloadIsCheckedAgainstTheHashAndKeepsTheTargetOnEveryFailure)
{
    const QByteArray content = "the blob's bytes";
    const QByteArray hash = TzqMD5::GetMD5FromString(content);
    struct Case
    {
        const char *what;
        qint32 code;
        QByteArray hashHeader; // empty: none sent
        int delayMs;
        const char *expected; // empty: success
    } cases[] = {
        {"matching hash", 200, hash, 0, ""},
        {"no hash (logged, accepted)", 200, QByteArray(), 0, ""},
        {"slow answer", 200, hash, 1500, ""},
        {"wrong hash", 200, "0123456789ABCDEF0123456789ABCDEF", 0, "blob hash mismatch - reload required"},
        {"hash in other letter case", 200, hash.toLower(), 0, "blob hash mismatch - reload required"},
        {"server failure", 500, hash, 0, "HTTP response code 500 - Internal Server Error"},
        {"unexpected status", 201, hash, 0, "http exception (201)"},
    };
    for (const Case &k : cases) {
        test::LoopbackHttpServer server([&](const http::ServerRequest &, http::ServerResponse &r) {
            if (k.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(k.delayMs));
            r.Code = k.code;
            if (!k.hashHeader.isEmpty())
                r.Headers.append({QByteArrayLiteral("BlobHash"), k.hashHeader});
            r.Body = content;
        });
        ASSERT_TRUE(server.ok()) << server.why().toStdString();
        TzqYonxClientTools c(server.urlText("/"));
        const QString folder = m_dir.file(QStringLiteral("dl"));
        const QString target = folder + QStringLiteral("/blob.pdf");
        writeFile(target, "as it was");
        EXPECT_EQ(raised([&] { c.GetBlob(TIdType(kTackId), target); }), QString::fromLatin1(k.expected))
            << k.what;
        EXPECT_EQ(readAll(target), *k.expected ? QByteArray("as it was") : content) << k.what;
        EXPECT_TRUE(pendingFiles(folder).isEmpty()) << k.what;
    }
    // A target in a folder that does not exist yet gets its folder.
    test::LoopbackHttpServer server(
        [&](const http::ServerRequest &, http::ServerResponse &r) { r.Body = content; });
    TzqYonxClientTools c(server.urlText("/"));
    const QString deep = m_dir.file(QStringLiteral("new/sub/folder/blob.bin"));
    c.GetBlob(TIdType(kTackId), deep);
    EXPECT_EQ(readAll(deep), content);
}

// ---- What goes on the wire ----

TEST_F(YonxBlobTest, UploadSendsTrimmedIdsTheFilesHashAndNeeds201)
{
    std::mutex lock;
    QHash<QString, QString> params;
    QByteArray body, contentType;
    qint32 answerCode = 201;
    test::LoopbackHttpServer server([&](const http::ServerRequest &request, http::ServerResponse &r) {
        std::lock_guard guard(lock);
        params = paramsOf(request);
        body = request.Body;
        contentType = TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("Content-Type"), request.RawHeaders);
        r.Code = answerCode;
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    const QString file = m_dir.file(QStringLiteral("up/Scan.PDF"));
    writeFile(file, "%PDF-1.4 page");
    TzqYonxClientTools c(server.urlText("/"));
    c.UserName = QStringLiteral("alice");
    c.UploadBlob(file, QString(), kInvoices, TIdType(QStringLiteral(" 7AC ")), TIdType(QStringLiteral(" ")),
                 3, true, false);
    EXPECT_EQ(body, "%PDF-1.4 page");
    EXPECT_EQ(contentType, "application/pdf");
    EXPECT_EQ(params.value(QStringLiteral("EXTENSION")), u".pdf");
    EXPECT_EQ(params.value(QStringLiteral("NAME")), u"Scan");
    EXPECT_EQ(params.value(QStringLiteral("TEMP")), u"True");
    EXPECT_EQ(params.value(QStringLiteral("TACKID")), u"7AC");
    EXPECT_TRUE(params.contains(QStringLiteral("BLOBID")));
    EXPECT_TRUE(params.value(QStringLiteral("BLOBID")).isEmpty());
    EXPECT_EQ(params.value(QStringLiteral("SORTID")), u"3");
    EXPECT_EQ(params.value(QStringLiteral("UPDATE")), u"False");
    EXPECT_EQ(params.value(QStringLiteral("HASH")).toLatin1(), TzqMD5::GetMD5FromString("%PDF-1.4 page"));
    EXPECT_EQ(params.value(QStringLiteral("USER")), u"alice");

    answerCode = 200;
    EXPECT_EQ(
        raised([&] { c.UploadBlob(file, QString(), kInvoices, TIdType(), TIdType(), -1, false, false); }),
        u"http exception (200)");
    // A file that cannot be opened fails before anything is sent.
    body.clear();
    EXPECT_FALSE(raised([&] {
                     c.UploadBlob(m_dir.file(QStringLiteral("missing.pdf")), QString(), kInvoices, TIdType(),
                                  TIdType(), -1, false, false);
                 }).isEmpty());
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(YonxBlobTest, ListRequestsCarryEveryPlacementInOrder)
{
    std::mutex lock;
    QList<QByteArray> bodies;
    QList<QByteArray> methods;
    test::LoopbackHttpServer server([&](const http::ServerRequest &request, http::ServerResponse &r) {
        std::lock_guard guard(lock);
        bodies << request.Body;
        methods << request.Method;
        r.Code = 200;
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.urlText("/"));
    const TIdType a(QStringLiteral("A0000000000000000000000000000000"));
    const TIdType b(QStringLiteral("B0000000000000000000000000000000"));
    c.ChangeBlobProperties(TzqYonxBlobs{{b, TIdType(kTackId), 2, zqQS_OnHold}, {a, TIdType(), 1, zqQS_Idle}});
    c.DeleteBlob(TzqYonxBlobs{{a, TIdType(), 0, zqQS_Idle}, {b, TIdType(), 0, zqQS_Idle}});
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(methods, (QList<QByteArray>{"PUT", "PUT"}));

    struct Expected
    {
        const char *root;
        QList<QStringList> entries; // id, then attributes TId, SId, State when present
    } expected[] = {
        {"zqYonxBlobProperties",
         {{b.toString(), kTackId, QStringLiteral("2"), QStringLiteral("ONHOLD")},
          {a.toString(), QString(), QStringLiteral("1"), QStringLiteral("IDLE")}}},
        {"zqDeleteBlobs", {{a.toString()}, {b.toString()}}},
    };
    for (int i = 0; i < 2; ++i) {
        TzqConfigTools cfg;
        cfg.AllowMultiParams = true;
        QString root;
        ASSERT_TRUE(cfg.ParseConfigString(bodies[i], root, false)) << cfg.Message.toStdString();
        EXPECT_EQ(root, QString::fromLatin1(expected[i].root));
        QList<QStringList> entries;
        for (const TzqConfigPart &p : std::as_const(cfg.ConfigList)) {
            if (!p.Active)
                continue;
            EXPECT_EQ(p.Param, u"BId");
            QStringList e{TzqTypes::VarToStr(p.Value)};
            for (const TzqAttribute &attr : p.Attributes)
                e << TzqTypes::VarToStr(attr.Value);
            entries << e;
        }
        EXPECT_EQ(entries, expected[i].entries) << expected[i].root;
    }
}

// ---- Recognised content of a document ----

TEST_F(YonxBlobTest, DocumentContentGivesZonesAndNoContentGivesNone)
{
    start();
    const QString cache = m_dir.file(QStringLiteral("ocrcache")) + u'/';
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Basics"),
                          QStringLiteral("OCRCachePath"), rtl::Variant(cache));
    m_server = startServer(); // reads the cache folder at start
    ASSERT_TRUE(m_server->ok());
    addTack(kTackId, test::kInvoicesQueueId);
    const QString withoutContent = QStringLiteral("AAAA0000000000000000000000000009");
    addTack(withoutContent, test::kInvoicesQueueId);
    writeFile(cache + kTackId.left(2) + u'/' + kTackId + QStringLiteral(".xml"),
              "<zqContent><Page Id=\"1\"><Zones><Z Area=\"10.6,20,30,40\">Invoice</Z>"
              "<Z Area=\"2.5,3.5,1,1\">Total</Z></Zones></Page><Other/>"
              "<Page Id=\"2\"><Zones><Z Area=\"1,2,x,4\">bad area</Z></Zones></Page></zqContent>");
    auto c = loggedOn();
    const TzqSCOZones zones = c->GetDocumentOCRData(kTackId);
    ASSERT_EQ(zones.size(), 3);
    struct Expected
    {
        qint32 page, left, top, right, bottom;
        const char *text;
    } expected[] = {{1, 11, 20, 41, 60, "Invoice"}, {1, 2, 4, 3, 5, "Total"}, {2, 0, 0, 0, 0, "bad area"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(zones[i].Page, expected[i].page) << i;
        EXPECT_EQ(zones[i].Rect.Left, expected[i].left) << i;
        EXPECT_EQ(zones[i].Rect.Top, expected[i].top) << i;
        EXPECT_EQ(zones[i].Rect.Right, expected[i].right) << i;
        EXPECT_EQ(zones[i].Rect.Bottom, expected[i].bottom) << i;
        EXPECT_EQ(zones[i].Text, QString::fromLatin1(expected[i].text)) << i;
    }
    // No content and an unknown document both answer 404: no zones, no failure.
    EXPECT_TRUE(c->GetDocumentOCRData(withoutContent).isEmpty());
    EXPECT_TRUE(c->GetDocumentOCRData(QStringLiteral("CCCC0000000000000000000000000003")).isEmpty());
    EXPECT_EQ(c->HTTPResponseCode, 404);

    // Another application's document stays closed; a name that is no id never reaches the disk.
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    EXPECT_FALSE(raised([&] { bob->GetDocumentOCRData(kTackId); }).isEmpty());
    EXPECT_EQ(bob->HTTPResponseCode, 403);
    EXPECT_FALSE(raised([&] { c->GetDocumentOCRData(QStringLiteral("../../secret")); }).isEmpty());
    EXPECT_EQ(c->HTTPResponseCode, 400);
}

} // namespace
} // namespace zq
