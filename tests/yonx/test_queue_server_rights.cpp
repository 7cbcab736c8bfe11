// The rights of a user on the local queue server: every command that changes something needs the
// right the window asks for before it offers the operation that sends it. Without it the server
// answers 403 naming the right and changes nothing; with that right alone the command is done.
#include "QueueServerFixture.h"

#include "support/DataLink.h"
#include "system/zqConfigTools.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"
#include "yonx/zqYonxProtocol.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

#include <functional>

namespace zq {
namespace {

using test::DbBackend;
using test::ServerAnswer;
namespace wire = yonx::protocol;
namespace cmd = wire::command;

using zq::test::kInvoices;
const QString kCarolsProfiles = QStringLiteral("/talvo/Software/talvo yonx daemon/ScanProfiles/carol/ws1");

QStringList allRights()
{
    QStringList names;
    for (const TzqYonxPermissions::Right &right : TzqYonxPermissions::Rights())
        names << QString::fromLatin1(right.Name);
    return names;
}

// An entry list of ids as the client sends it, with attributes per entry.
QByteArray idList(const char *root, const char *entry, const QList<QList<std::pair<QString, QString>>> &items)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    for (const auto &attributes : items) {
        const qint32 slot = TzqConfigTools::AddConfigParam(cfg.ConfigList, QString::fromLatin1(entry),
                                                           rtl::Variant(attributes.front().second), false);
        for (qsizetype i = 1; i < attributes.size(); ++i)
            cfg.AddAttribute(slot, attributes.at(i).first, rtl::Variant(attributes.at(i).second));
    }
    return cfg.BuiltConfigString(QString::fromLatin1(root), false, false, false);
}

class QueueServerRights : public test::QueueServerTest
{
protected:
    // alice may do all; carol may open every application and holds the rights a case gives her.
    void start()
    {
        prepare(DbBackend::SQLite, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        QByteArray out;
        ASSERT_EQ(test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                        QStringLiteral("carol"), QStringLiteral("--applications"),
                                        QStringLiteral("*")},
                                       "secret-c\n", &out),
                  0)
            << out.constData();
        trainInto(QStringLiteral("DOVRA/Invoices"), QStringLiteral("Invoices"),
                  QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        // The processing queue the server exports into: the installation's database, this one.
        test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/', m_cs);
        createQueueTables();
        m_server = startServer();
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        m_store = std::make_unique<TzqYonxManager>(m_cs);
        m_carol = loggedOn(QStringLiteral("carol"), QStringLiteral("secret-c"));
    }

    void grant(const QStringList &rights) { setRights(QStringLiteral("carol"), rights.join(u',')); }

    QString session() const { return QStringLiteral("sessionid=") + m_carol->SessionId.toString(); }

    // A loose blob of the application, stored by that user; its id.
    QString looseBlob(const QString &user = QStringLiteral("alice"), TzqQueueState state = zqQS_Idle)
    {
        TzqBlobs blobs(1);
        blobs[0].Extension = QStringLiteral(".pdf");
        blobs[0].BlobName = QStringLiteral("scan");
        blobs[0].BlobData = "%PDF-1 page";
        m_store->CreateBlobRecord(blobs, kInvoices, user, TIdType(), zqTM_Copy, state, false, QString());
        return QString::fromLatin1(blobs[0].BlobRefId);
    }

    // A tack of alice's over those blobs; its id.
    QString tack(const QStringList &blobIds)
    {
        TDocumentQueueRecord r = document(blobIds, QByteArray());
        m_store->CreateQueueRecord(r, kInvoices, true, zqTM_Copy, QStringLiteral("alice"));
        return r.Id.toString();
    }

    // A document over loose blobs named by their ids, or with one page carried inline.
    static TDocumentQueueRecord document(const QStringList &blobIds, const QByteArray &inlinePage)
    {
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.State = zqQS_Idle;
        SetQueueMetaField(r, QStringLiteral("Number"), QStringLiteral("Number"),
                          rtl::Variant(QStringLiteral("7")), rtl::varString, false, 100, {}, 0);
        for (const QString &id : blobIds) {
            TzqBlob b;
            b.BlobRefId = id.toLatin1();
            b.Extension = QStringLiteral(".pdf");
            r.Blobs << b;
        }
        if (!inlinePage.isEmpty()) {
            TzqBlob b;
            b.Extension = QStringLiteral(".pdf");
            b.BlobName = QStringLiteral("page");
            b.BlobData = inlinePage;
            r.Blobs << b;
        }
        return r;
    }

    static QByteArray xmlOf(TDocumentQueueRecord r)
    {
        QByteArray xml;
        EXPECT_TRUE(TzqQueueTools().CreateDocumentXML(r, xml, false));
        return xml;
    }

    // A scan profile of carol's, as if she had stored it.
    void carolsProfile(const QString &name)
    {
        ASSERT_TRUE(m_cfg->SetConfigValue(kCarolsProfiles + u'/' + name, QStringLiteral("XML"),
                                          rtl::Variant(QStringLiteral("<Profile/>"))));
    }

    // What the commands can change: rows of blobs, tacks, samples, the processing queue and the
    // configuration tree, and the files of the blob folder.
    QString state()
    {
        QStringList parts;
        const QString rows =
            QStringLiteral("SELECT group_concat(r, ';') FROM (SELECT %1 AS r FROM %2 ORDER BY 1)");
        parts << scalar(rows.arg(QStringLiteral("ID||'|'||TACKID||'|'||SORTID||'|'||STATE||'|'||BLOBSIZE"),
                                 QStringLiteral("zq_yonx_blobs")))
              << scalar(
                     rows.arg(QStringLiteral("ID||'|'||STATE||'|'||CHANGEDATE||'|'||COALESCE(MESSAGES,'')"),
                              QStringLiteral("zq_yonx_tacks")))
              << scalar(rows.arg(QStringLiteral("ID"), QStringLiteral("zq_training")))
              << scalar(rows.arg(QStringLiteral("ID"), QStringLiteral("zq_queue")))
              << scalar(rows.arg(QStringLiteral("KEYNAME||'='||COALESCE(KEYVALUE,'')"),
                                 QStringLiteral("zq_configuration WHERE KEYNAME <> 'Rights'")));
        for (QDirIterator it(m_dir.file(QStringLiteral("blobs")), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo f(it.next());
            parts << f.filePath() + u' ' + QString::number(f.size());
        }
        std::sort(parts.begin() + 5, parts.end());
        return parts.join(u'\n');
    }

    std::unique_ptr<TzqYonxManager> m_store;
    std::unique_ptr<TzqYonxClientTools> m_carol;
};

struct Request
{
    QLatin1StringView Command;
    QByteArray Method;
    QString Query; // after the session
    QByteArray Body;
};

TEST_F(QueueServerRights, EachCommandNeedsTheRightTheWindowAsksFor)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    namespace p = wire::param;
    const auto param = [](QLatin1StringView name, const QString &value) {
        return u'&' + QString(name) + u'=' + value;
    };
    const QString queue = param(p::Queue, kInvoices);
    const auto change = [&](const QString &blob, const QString &tackId, TzqQueueState state) {
        return Request{cmd::ChangeBlob,
                       "GET",
                       param(p::Id, blob) + param(p::SortId, QStringLiteral("5")) + param(p::TackId, tackId) +
                           param(p::State, QString::fromLatin1(GetQueueStateStr(state))),
                       {}};
    };
    const auto changes = [&](const QString &blob, const QString &tackId, TzqQueueState state) {
        return Request{cmd::ChangeBlobs,
                       "PUT",
                       {},
                       idList("zqYonxBlobProperties", "BId",
                              {{{QString(), blob},
                                {QStringLiteral("TId"), tackId},
                                {QStringLiteral("SId"), QStringLiteral("5")},
                                {QStringLiteral("State"), QString::fromLatin1(GetQueueStateStr(state))}}})};
    };
    const auto deleteTack = [&](const QString &id, bool keep) {
        return Request{cmd::DeleteTack,
                       "GET",
                       param(p::Id, id) +
                           param(p::KeepBlobs, keep ? QStringLiteral("true") : QStringLiteral("false")),
                       {}};
    };
    struct Case
    {
        const char *what;
        QStringList rights; // any one of them admits the request; none: a user without rights is served
        std::function<Request()> make;
    } cases[] = {
        {"a new stack id",
         {QStringLiteral("Stacks_Add")},
         [&] {
             return Request{cmd::GetStackId, "GET", {}, {}};
         }},
        {"a new page",
         {QStringLiteral("Documents_Scan"), QStringLiteral("Documents_Import")},
         [&] {
             return Request{cmd::BlobUpload, "PUT", queue + param(p::Extension, QStringLiteral(".pdf")),
                            "%PDF"};
         }},
        {"another's loose page deleted",
         {QStringLiteral("Documents_Delete")},
         [&] {
             return Request{cmd::DeleteBlob, "GET", param(p::Id, looseBlob()), {}};
         }},
        {"one's own scanned page deleted again",
         {QStringLiteral("Documents_Delete"), QStringLiteral("Documents_Scan")},
         [&] {
             return Request{cmd::DeleteBlob, "GET", param(p::Id, looseBlob(QStringLiteral("carol"))), {}};
         }},
        {"pages deleted",
         {QStringLiteral("Documents_Delete")},
         [&] {
             return Request{
                 cmd::DeleteBlobs, "PUT", {}, idList("zqDeleteBlobs", "BId", {{{QString(), looseBlob()}}})};
         }},
        {"a page put on hold",
         {QStringLiteral("Documents_Reserve")},
         [&] { return change(looseBlob(), {}, zqQS_OnHold); }},
        {"a page back from hold",
         {QStringLiteral("Documents_ReleaseReserve")},
         [&] { return changes(looseBlob(QStringLiteral("alice"), zqQS_OnHold), {}, zqQS_Idle); }},
        {"a page moved to another tack",
         {QStringLiteral("Bindings_PageReallocation")},
         [&] {
             const QString page = looseBlob();
             tack({page, looseBlob()});
             return changes(page, tack({looseBlob()}), zqQS_Idle);
         }},
        {"a page of a tack moved to the stack",
         {QStringLiteral("Bindings_PageReallocation")},
         [&] {
             const QString page = looseBlob();
             tack({page, looseBlob()});
             return change(page, {}, zqQS_Idle);
         }},
        {"pages reordered", {}, [&] { return change(looseBlob(), {}, zqQS_Idle); }},
        {"a tack saved",
         {QStringLiteral("Bindings_Save"), QStringLiteral("Bindings_SingleExport"),
          QStringLiteral("Bindings_Export"), QStringLiteral("Notes_Edit"), QStringLiteral("Notes_Delete")},
         [&] {
             TDocumentQueueRecord r = document({}, {});
             r.Id = TIdType(tack({looseBlob()}));
             r.Messages = QStringLiteral("a note");
             return Request{cmd::DocumentUpdate, "PUT", {}, xmlOf(r)};
         }},
        {"a tack cancelled",
         {QStringLiteral("Bindings_Release")},
         [&] { return deleteTack(tack({looseBlob()}), true); }},
        {"a tack deleted",
         {QStringLiteral("Bindings_Delete"), QStringLiteral("Bindings_DeleteAll"),
          QStringLiteral("Bindings_SingleExport")},
         [&] { return deleteTack(tack({looseBlob()}), false); }},
        {"a tack without pages deleted",
         {QStringLiteral("Bindings_Delete"), QStringLiteral("Bindings_DeleteAll"),
          QStringLiteral("Bindings_SingleExport"), QStringLiteral("Documents_Delete"),
          QStringLiteral("Bindings_PageReallocation")},
         [&] { return deleteTack(tack({}), false); }},
        {"a tack made of loose pages",
         {QStringLiteral("Bindings_Create")},
         [&] {
             return Request{cmd::DocumentUpload, "PUT",
                            queue + param(p::JustLinkRefs, QStringLiteral("true")),
                            xmlOf(document({looseBlob()}, {}))};
         }},
        {"a document imported with its page",
         {QStringLiteral("Bindings_Import")},
         [&] {
             return Request{cmd::DocumentUpload, "PUT", queue, xmlOf(document({}, "%PDF-1 imported"))};
         }},
        {"a tack exported",
         {QStringLiteral("Bindings_Export"), QStringLiteral("Bindings_SingleExport")},
         [&] {
             return Request{
                 cmd::Export, "PUT", {}, idList("zqYonxExport", "TId", {{{QString(), tack({looseBlob()})}}})};
         }},
        {"training samples stored",
         {QStringLiteral("Documents_Train")},
         [&] {
             return Request{
                 cmd::SetTrainingData, "PUT", queue + param(p::KeyValue, QStringLiteral("42")),
                 idList("zqTrainingData", "Amount",
                        {{{QString(), QStringLiteral("12")},
                          {QStringLiteral("DataType"), TzqTypes::GetFieldDataTypeStr(zqFDT_Numeric)},
                          {QStringLiteral("Page"), QStringLiteral("1")}}})};
         }},
        {"a scan profile stored",
         {QStringLiteral("ScanProfiles_Edit")},
         [&] {
             return Request{cmd::SetScanProfile, "PUT",
                            param(p::Host, QStringLiteral("ws1")) + param(p::Profile, QStringLiteral("new")),
                            "<Profile/>"};
         }},
        {"a scan profile deleted",
         {QStringLiteral("ScanProfiles_Delete")},
         [&] {
             carolsProfile(QStringLiteral("old"));
             return Request{cmd::DeleteScanProfile,
                            "GET",
                            param(p::Host, QStringLiteral("ws1")) + param(p::Profile, QStringLiteral("old")),
                            {}};
         }},
        // What a user without rights still does: read, turn a page, send pages for a document.
        {"a page's new content",
         {},
         [&] {
             return Request{cmd::BlobUpload, "PUT",
                            queue + param(p::Extension, QStringLiteral(".pdf")) +
                                param(p::BlobId, looseBlob()) + param(p::Update, QStringLiteral("true")),
                            "%PDF turned"};
         }},
        {"a page for a document upload",
         {},
         [&] {
             return Request{cmd::BlobUpload, "PUT", param(p::Extension, QStringLiteral(".pdf")), "%PDF"};
         }},
        {"a page read",
         {},
         [&] {
             return Request{cmd::GetBlob, "GET", param(p::Id, looseBlob()), {}};
         }},
        {"a tack read",
         {},
         [&] {
             return Request{cmd::GetTack, "GET", param(p::Id, tack({looseBlob()})), {}};
         }},
        {"the pages listed",
         {},
         [&] {
             return Request{cmd::GetBlobList2, "GET", queue, {}};
         }},
        {"the scan profiles listed",
         {},
         [&] {
             return Request{cmd::GetScanProfiles, "GET", param(p::Host, QStringLiteral("ws1")), {}};
         }},
    };
    const auto run = [&](const Request &q) { return send(q.Command, session() + q.Query, q.Method, q.Body); };
    const QStringList every = allRights();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.rights.isEmpty()) {
            QStringList others = every;
            for (const QString &right : k.rights)
                others.removeAll(right);
            grant(others);
            const Request q = k.make();
            const QString before = state();
            const ServerAnswer refused = run(q);
            EXPECT_EQ(refused.Code, 403) << refused.Body.constData();
            EXPECT_TRUE(refused.Body.contains(k.rights.front().toLatin1())) << refused.Body.constData();
            EXPECT_EQ(state().toStdString(), before.toStdString());
        }
        for (const QString &right : k.rights.isEmpty() ? QStringList{QString()} : k.rights) {
            grant(right.isEmpty() ? QStringList{} : QStringList{right});
            const ServerAnswer done = run(k.make());
            EXPECT_TRUE(done.Code >= 200 && done.Code < 300)
                << right.toStdString() << ": " << done.Code << ' ' << done.Body.constData();
        }
    }
}

} // namespace
} // namespace zq
