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
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <functional>

namespace zq {
namespace {

using test::DbBackend;
using test::ServerAnswer;
namespace wire = yonx::protocol;
namespace cmd = wire::command;

using zq::test::kInvoices;
// The last two levels are the user and the host: the deletion case stores its profile here and
// then sends host ws1 in carol's session, so both have to agree with this path.
const QString kCarolsProfiles = QStringLiteral("/talvo/Software/talvo yonx daemon/ScanProfiles/carol/ws1");

// Taken from the permission table itself, so a right added there joins the refusal runs below
// without a change here.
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
    // Items are added under one and the same entry name, so the configuration has to accept
    // repeated parameters.
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    for (const auto &attributes : items) {
        // The first pair of an item supplies the entry's own value and its name is ignored, which
        // is why callers leave that name empty; the pairs after it become attributes. An item
        // therefore needs at least one pair, as front() has no meaning on an empty list.
        const qint32 slot = TzqConfigTools::AddConfigParam(cfg.ConfigList, QString::fromLatin1(entry),
                                                           rtl::Variant(attributes.front().second), false);
        for (qsizetype i = 1; i < attributes.size(); ++i)
            cfg.AddAttribute(slot, attributes.at(i).first, rtl::Variant(attributes.at(i).second));
    }
    return cfg.BuiltConfigString(QString::fromLatin1(root), false, false, false);
}

// Gives the cases one server and one database. Test data is written straight to the database
// through m_store, so arranging a case needs none of carol's rights; only the request under test
// goes through the server in her session.
class QueueServerRights : public test::QueueServerTest
{
protected:
    // alice may do all; carol may open every application and holds the rights a case gives her.
    void start()
    {
        prepare(DbBackend::SQLite, QStringLiteral("all"));
        // A fatal assertion or a skip inside prepare() leaves only prepare(), so it has to be
        // asked for here. The tests repeat this check after start() for the same reason.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Carol is added before the server starts, with the same password that loggedOn() uses
        // further down. Her rights are not set here; grant() does that for each case.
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
        // If this fails, start() ends with m_store and m_carol still null, so a test must not go
        // on without checking for the failure.
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        // Opens the same database the server was set up with, so what it stores is what the server
        // finds, and what the server changes can be read back through it.
        m_store = std::make_unique<TzqYonxManager>(m_cs);
        m_carol = loggedOn(QStringLiteral("carol"), QStringLiteral("secret-c"));
    }

    // The cases count on the new list replacing the former one: a single right granted after a
    // long list has to be the only one left. An empty list becomes an empty string, which stands
    // for no rights.
    void grant(const QStringList &rights) { setRights(QStringLiteral("carol"), rights.join(u',')); }

    // Has no trailing separator, so whatever is appended to it must begin with an ampersand.
    QString session() const { return QStringLiteral("sessionid=") + m_carol->SessionId.toString(); }

    // A loose blob of the application, stored by that user; its id.
    QString looseBlob(const QString &user = QStringLiteral("alice"), TzqQueueState state = zqQS_Idle)
    {
        // CreateBlobRecord writes the new id back into this list, which is why it is read from the
        // same element after the call. The default owner is alice, so that carol meets a page that
        // is not hers; the cases about her own pages pass another user name. The content is
        // compared again in the test for new content.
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
        // The record gets its id from CreateQueueRecord, so it is read only after that call. An
        // empty list of blobs makes a tack without pages, which one of the deletion cases uses.
        TDocumentQueueRecord r = document(blobIds, QByteArray());
        m_store->CreateQueueRecord(r, kInvoices, true, zqTM_Copy, QStringLiteral("alice"));
        return r.Id.toString();
    }

    // A document over loose blobs named by their ids, or with one page carried inline.
    static TDocumentQueueRecord document(const QStringList &blobIds, const QByteArray &inlinePage)
    {
        // The one index field is Number with the value 7. The test of the fields a right covers
        // relies on that value to tell an untouched tack from a saved one.
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.State = zqQS_Idle;
        SetQueueMetaField(r, QStringLiteral("Number"), QStringLiteral("Number"),
                          rtl::Variant(QStringLiteral("7")), rtl::varString, false, 100, {}, 0);
        // These pages carry an id but no data: they refer to blobs already stored, so the ids must
        // come from looseBlob().
        for (const QString &id : blobIds) {
            TzqBlob b;
            b.BlobRefId = id.toLatin1();
            b.Extension = QStringLiteral(".pdf");
            r.Blobs << b;
        }
        // The opposite of the pages above: data and a name but no id, as the page is not stored
        // yet.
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
        // The record came in by value, so the caller's copy stays as it was whatever the call does
        // to this one. A non-fatal check is used because the function returns a value, and fatal
        // assertions work only in functions returning void.
        QByteArray xml;
        EXPECT_TRUE(TzqQueueTools().CreateDocumentXML(r, xml, false));
        return xml;
    }

    // A scan profile of carol's, as if she had stored it.
    void carolsProfile(const QString &name)
    {
        // Written directly into the configuration and not by a request, so carol needs no right to
        // store it. A failure here ends only this helper.
        ASSERT_TRUE(m_cfg->SetConfigValue(kCarolsProfiles + u'/' + name, QStringLiteral("XML"),
                                          rtl::Variant(QStringLiteral("<Profile/>"))));
    }

    // What the commands can change: rows of blobs, tacks, samples, the processing queue and the
    // configuration tree, and the files of the blob folder.
    QString state()
    {
        // The result is one text meant to be compared with another taken later: equal texts mean
        // that nothing recorded here has changed. It holds five query results first, then one line
        // per blob file.
        QStringList parts;
        // The inner ORDER BY fixes the order of the rows, so two snapshots do not differ merely
        // because the database returned them differently. The second placeholder takes whatever
        // follows FROM, so it may bring a WHERE clause, as the configuration query does to leave
        // out the entries named Rights.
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
            // A file stands in the snapshot with its path and size, so one that was added, removed
            // or changed in length shows up.
            const QFileInfo f(it.next());
            parts << f.filePath() + u' ' + QString::number(f.size());
        }
        // The directory iterator promises no order, so the file lines are sorted. The offset of 5
        // skips the query results, which must keep their places; it has to grow with each query
        // added above.
        std::sort(parts.begin() + 5, parts.end());
        return parts.join(u'\n');
    }

    // Works on the database without asking the server, so the rights under test do not apply to
    // it.
    std::unique_ptr<TzqYonxManager> m_store;
    // Carol's logged-on client; its session id goes into the requests. The session stays the same
    // while her rights change from case to case.
    std::unique_ptr<TzqYonxClientTools> m_carol;
};

// One request as data, so that a case can describe it and the loop can send it both with and
// without the right. Query begins with an ampersand or is empty, because it is put directly behind
// the session.
struct Request
{
    QLatin1StringView Command;
    QByteArray Method;
    QString Query; // after the session
    QByteArray Body;
};

// Each case that lists rights is tried in two ways. First carol gets every right except the listed
// ones, and the request must be refused and change nothing, which shows that no other right admits
// it. Then she gets each listed right alone, and the request must succeed. A case listing two
// rights thus sends three requests: one refused and two served.
TEST_F(QueueServerRights, EachCommandNeedsTheRightTheWindowAsksFor)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    namespace p = wire::param;
    // Puts the ampersand in front, so parameters can be joined in any order behind the session.
    // The value is inserted as it stands, without escaping.
    const auto param = [](QLatin1StringView name, const QString &value) {
        return u'&' + QString(name) + u'=' + value;
    };
    const QString queue = param(p::Queue, kInvoices);
    // Which right is needed depends on what the request changes, not on the command: the tack id
    // and the state vary between the cases, while the sort id is 5 throughout. An empty tack id
    // means that the page belongs to no tack.
    const auto change = [&](const QString &blob, const QString &tackId, TzqQueueState state) {
        return Request{cmd::ChangeBlob,
                       "GET",
                       param(p::Id, blob) + param(p::SortId, QStringLiteral("5")) + param(p::TackId, tackId) +
                           param(p::State, QString::fromLatin1(GetQueueStateStr(state))),
                       {}};
    };
    // The same change as above, sent as a list in the body. The cases use either form, so both
    // commands are held to the same rights.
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
    // The flag decides which right is asked for: keeping the pages cancels the tack and needs
    // Bindings_Release, while dropping them deletes it and needs one of the deletion rights.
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
        // The order matters for the first entry: the refusal must name it, so the right the server
        // reports has to stand in front.
        QStringList rights; // any one of them admits the request; none: a user without rights is served
        // A function and not a finished request, because a served request uses up what it works
        // on. Deleting a tack with three listed rights calls it four times, and each call creates
        // a fresh tack.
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
             // The queue makes this a page of the application and so calls for a right. The same
             // upload without a queue, further down, is open to a user without rights.
             return Request{cmd::BlobUpload, "PUT", queue + param(p::Extension, QStringLiteral(".pdf")),
                            "%PDF"};
         }},
        {"another's loose page deleted",
         {QStringLiteral("Documents_Delete")},
         [&] {
             return Request{cmd::DeleteBlob, "GET", param(p::Id, looseBlob()), {}};
         }},
        {"the loose page of a name that differs in case deleted",
         {QStringLiteral("Documents_Delete")},
         [&] {
             // The owner is stored as Carol while the session belongs to carol. Names that differ
             // in case count as different users, so Documents_Scan does not admit this as it does
             // for a page of her own.
             return Request{cmd::DeleteBlob, "GET", param(p::Id, looseBlob(QStringLiteral("Carol"))), {}};
         }},
        {"one's own scanned page deleted again",
         {QStringLiteral("Documents_Delete"), QStringLiteral("Documents_Scan")},
         [&] {
             // For her own page the scanning right is enough as well, so a user who may scan can
             // take back a scan without being allowed to delete the pages of others.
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
             // The page starts in a tack of two pages, so that tack still has a page left after
             // the move. The target is a second tack made for this request.
             const QString page = looseBlob();
             tack({page, looseBlob()});
             return changes(page, tack({looseBlob()}), zqQS_Idle);
         }},
        {"a page of a tack moved to the stack",
         {QStringLiteral("Bindings_PageReallocation")},
         [&] {
             // Sent with an empty tack id, which takes the page out of its tack; the state stays
             // idle, so only the reallocation right comes into play.
             const QString page = looseBlob();
             tack({page, looseBlob()});
             return change(page, {}, zqQS_Idle);
         }},
        {"pages reordered", {}, [&] { return change(looseBlob(), {}, zqQS_Idle); }},
        {"a tack saved",
         {QStringLiteral("Bindings_Save"), QStringLiteral("Bindings_SingleExport"),
          QStringLiteral("Bindings_Export"), QStringLiteral("Notes_Edit"), QStringLiteral("Notes_Delete")},
         [&] {
             // The document has no pages of its own and takes the id of a stored tack, so the
             // upload updates that tack instead of making a new one.
             TDocumentQueueRecord r = document({}, {});
             r.Id = TIdType(tack({looseBlob()}));
             r.Subject = QStringLiteral("saved");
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
             // The document refers to a page already stored, and the parameter says that such
             // references are only to be linked. This is what makes it a creation; the next case
             // sends the page inside the document and needs the import right instead.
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
             // Stored anew for each request, because the served run deletes it and the refused run
             // must find something that it leaves in place.
             carolsProfile(QStringLiteral("old"));
             return Request{cmd::DeleteScanProfile,
                            "GET",
                            param(p::Host, QStringLiteral("ws1")) + param(p::Profile, QStringLiteral("old")),
                            {}};
         }},
        {"a page's new content",
         {QStringLiteral("Documents_Scan"), QStringLiteral("Documents_Import"),
          QStringLiteral("Bindings_Create"), QStringLiteral("Bindings_Save"),
          QStringLiteral("Bindings_PageReallocation"), QStringLiteral("Bindings_SingleExport"),
          QStringLiteral("Bindings_Export")},
         [&] {
             // The blob id of an existing page turns the upload into new content for that page,
             // which more rights admit than a new page does: those for saving tacks count too.
             return Request{cmd::BlobUpload, "PUT",
                            queue + param(p::Extension, QStringLiteral(".pdf")) +
                                param(p::BlobId, looseBlob()) + param(p::Update, QStringLiteral("true")),
                            "%PDF turned"};
         }},
        // What a user without rights still does: read, send pages for a document.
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
            // Starting from all rights and removing the listed ones makes the refusal meaningful:
            // were any other right accepted, the answer would not be 403.
            QStringList others = every;
            for (const QString &right : k.rights)
                others.removeAll(right);
            grant(others);
            const Request q = k.make();
            // Taken after make(), as that call itself stores pages and tacks, and before the
            // request, so that any difference comes from the server.
            const QString before = state();
            const ServerAnswer refused = run(q);
            EXPECT_EQ(refused.Code, 403) << refused.Body.constData();
            EXPECT_TRUE(refused.Body.contains(k.rights.front().toLatin1())) << refused.Body.constData();
            EXPECT_EQ(state().toStdString(), before.toStdString());
        }
        // A case without rights yields a list with one empty name, so the loop still runs once;
        // the next line turns that name into an empty grant.
        for (const QString &right : k.rights.isEmpty() ? QStringList{QString()} : k.rights) {
            grant(right.isEmpty() ? QStringList{} : QStringList{right});
            // Builds new objects for each right, since the request before may have deleted or
            // moved the former ones.
            const ServerAnswer done = run(k.make());
            // The commands answer with different success codes, so any from 200 to 299 will do.
            EXPECT_TRUE(done.Code >= 200 && done.Code < 300)
                << right.toStdString() << ": " << done.Code << ' ' << done.Body.constData();
        }
    }
}

// New content for a page (a page the window turned, sent when the page changes are saved) needs a
// right with which the window saves pages, a clerk's as well as a scanner's, not a viewer's; it
// changes the content only: the page stays where it lies and whose it is, with or without the
// update flag, so its owner reads the new content in place and the sender cannot delete it as a
// scan of its own.
TEST_F(QueueServerRights, NewContentForAPageChangesItsContentOnly)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    // Rights that let a user look but not save; none of them is among those that admit new content
    // in the test above.
    const QStringList viewer{QStringLiteral("Application_Select"), QStringLiteral("Application_Close")};
    const QStringList clerk{QStringLiteral("Bindings_Create"), QStringLiteral("Bindings_Save")};
    struct Case
    {
        const char *what;
        bool inTack;
        QStringList rights;
        const char *update;
        qint32 code;
    } cases[] = {
        {"a viewer, a loose page", false, viewer, "true", 403},
        {"a viewer, a page of a tack", true, viewer, "true", 403},
        {"a scanner, a loose page", false, {QStringLiteral("Documents_Scan")}, "true", 201},
        {"a scanner, a page of a tack", true, {QStringLiteral("Documents_Scan")}, "true", 201},
        {"a scanner, a page of a tack, no update flag",
         true,
         {QStringLiteral("Documents_Scan")},
         "false",
         201},
        {"a clerk, a loose page", false, clerk, "true", 201},
        {"a clerk, a page of a tack", true, clerk, "true", 201},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        grant(k.rights);
        const QString page = looseBlob();
        if (k.inTack)
            tack({page});
        // Owner, tack, stack, position and state as one text. COALESCE is needed because joining
        // with NULL gives NULL in SQL, and a page without a tack or stack would then lose the
        // whole text.
        const QString place =
            QStringLiteral("SELECT USERNAME||'|'||COALESCE(TACKID,'')||'|'||COALESCE(STACKID,'')||"
                           "'|'||SORTID||'|'||STATE FROM zq_yonx_blobs WHERE ID = '") +
            page + u'\'';
        const QString before = scalar(place);
        const ServerAnswer a = send(cmd::BlobUpload,
                                    session() + QStringLiteral("&queue=") + kInvoices +
                                        QStringLiteral("&extension=.pdf&blobid=") + page +
                                        QStringLiteral("&update=") + QLatin1StringView(k.update),
                                    "PUT", "%PDF new content");
        EXPECT_EQ(a.Code, k.code) << a.Body.constData();
        // Holds for refused and accepted uploads alike: even a successful one must leave the page
        // with alice and in its place.
        EXPECT_EQ(scalar(place).toStdString(), before.toStdString());
        // Reads the stored file itself, so the check does not depend on what the server answers.
        // After a refusal it must still hold the bytes that looseBlob() wrote.
        QFile file(m_store->GetBlobLink(TIdType(page)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), k.code == 201 ? QByteArray("%PDF new content") : QByteArray("%PDF-1 page"));
        // Shows that the upload did not make the page carol's. A scanner may delete a page of her
        // own, so a page that had passed to her would be deleted here instead of refused.
        const ServerAnswer deleted = send(cmd::DeleteBlob, session() + QStringLiteral("&id=") + page);
        EXPECT_EQ(deleted.Code, 403) << deleted.Body.constData();
    }
}

// Each command's right covers every field it changes: a note-taker's update changes a tack's note
// and nothing else of it, a saver without the note's right does not change the note, a page's
// state changes only to the reserve and back with their rights, and a change without a state
// keeps the page's own.
TEST_F(QueueServerRights, EachRightCoversEveryFieldItsCommandChanges)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    // The stored tack has Number 7 in each row. For the note-taker, 8 and the note "checked" are
    // sent; the answer is 201, yet the tack holds 7 with the new note. The saver who also changes
    // the note gets 403, and neither the 8 nor the note is taken over: the update is refused as a
    // whole.
    struct TackCase
    {
        const char *what;
        QString right;
        QString storedNote;
        QString sentNumber, sentNote;
        qint32 code;
        QString number, note; // what the tack holds afterwards
    } tackCases[] = {
        {"a note-taker sends changed index data", QStringLiteral("Notes_Edit"), QString(),
         QStringLiteral("8"), QStringLiteral("checked"), 201, QStringLiteral("7"), QStringLiteral("checked")},
        {"a note-deleter clears the note", QStringLiteral("Notes_Delete"), QStringLiteral("old"),
         QStringLiteral("7"), QString(), 201, QStringLiteral("7"), QString()},
        {"a note-deleter writes a note", QStringLiteral("Notes_Delete"), QStringLiteral("old"),
         QStringLiteral("7"), QStringLiteral("new"), 403, QStringLiteral("7"), QStringLiteral("old")},
        {"a saver changes the note", QStringLiteral("Bindings_Save"), QStringLiteral("old"),
         QStringLiteral("8"), QStringLiteral("new"), 403, QStringLiteral("7"), QStringLiteral("old")},
        {"a saver keeps the note", QStringLiteral("Bindings_Save"), QStringLiteral("old"),
         QStringLiteral("8"), QStringLiteral("old"), 201, QStringLiteral("8"), QStringLiteral("old")},
    };
    for (const TackCase &k : tackCases) {
        SCOPED_TRACE(k.what);
        grant({k.right});
        TDocumentQueueRecord stored = document({looseBlob()}, {});
        stored.Messages = k.storedNote;
        m_store->CreateQueueRecord(stored, kInvoices, true, zqTM_Copy, QStringLiteral("alice"));
        // Read back from the database, so the subject and user name compared later are the stored
        // ones and not those of the record in memory.
        TDocumentQueueRecord before;
        m_store->GetQueueRecord(before, stored.Id, false, true, false);
        // Built from scratch with only the id in common, so it names no pages; what the server
        // takes from it is the index data, the subject and the note.
        TDocumentQueueRecord sent;
        InitQueueRecord(sent);
        sent.Id = stored.Id;
        SetQueueMetaField(sent, QStringLiteral("Number"), QStringLiteral("Number"),
                          rtl::Variant(k.sentNumber), rtl::varString, false, 100, {}, 0);
        sent.Subject = QStringLiteral("Number ") + k.sentNumber;
        sent.Messages = k.sentNote;
        const ServerAnswer a = send(cmd::DocumentUpdate, session(), "PUT", xmlOf(sent));
        EXPECT_EQ(a.Code, k.code) << a.Body.constData();
        TDocumentQueueRecord now;
        m_store->GetQueueRecord(now, stored.Id, false, true, false);
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(now.MetaData.size(), 1);
        EXPECT_EQ(now.MetaData[0].Value, k.number);
        // An expected number of 7 marks the rows in which the index data must not be saved. There
        // the subject keeps its stored value, and below so does the user name; in the row that
        // ends with 8 both come from carol's update.
        EXPECT_EQ(now.Subject, k.number == u"7" ? before.Subject : sent.Subject);
        EXPECT_EQ(now.Messages, k.note);
        EXPECT_EQ(now.UserName, k.number == u"7" ? before.UserName : QStringLiteral("carol"));
    }

    // Pages of alice's; carol holds no right.
    grant({});
    // Reads the state as text from the database, in the same spelling that the rows below use.
    const auto stateOf = [&](const QString &page) {
        return scalar(QStringLiteral("SELECT STATE FROM zq_yonx_blobs WHERE ID = '") + page + u'\'');
    };
    // Carol has no rights here, so a request may only reorder. A page on hold moved without naming
    // a state answers 200 and stays ONHOLD, so a missing state is not taken for IDLE. Naming
    // EXPORT for the same page answers 403 and also leaves ONHOLD.
    struct PageCase
    {
        const char *what;
        bool list; // zqchangeblobs, else zqchangeblob
        TzqQueueState from;
        const char *state; // nullptr: none named
        qint32 code;
        const char *after;
    } pageCases[] = {
        {"a reorder", false, zqQS_Idle, nullptr, 200, "IDLE"},
        {"a reorder of a page on hold", false, zqQS_OnHold, nullptr, 200, "ONHOLD"},
        {"a reorder in a list", true, zqQS_Idle, nullptr, 200, "IDLE"},
        {"a reorder of a page on hold in a list", true, zqQS_OnHold, nullptr, 200, "ONHOLD"},
        {"another state", false, zqQS_Idle, "ERROR", 403, "IDLE"},
        {"another state in a list", true, zqQS_Idle, "PROCESSING", 403, "IDLE"},
        {"another state from hold", true, zqQS_OnHold, "EXPORT", 403, "ONHOLD"},
    };
    for (const PageCase &k : pageCases) {
        SCOPED_TRACE(k.what);
        const QString page = looseBlob(QStringLiteral("alice"), k.from);
        ServerAnswer a;
        if (k.list) {
            QList<std::pair<QString, QString>> entry{{QString(), page},
                                                     {QStringLiteral("SId"), QStringLiteral("5")}};
            // Without a state the attribute is left out altogether and not sent empty, since the
            // rows with nullptr are about a request that says nothing of the state. The single
            // form below leaves out its parameter in the same way.
            if (k.state)
                entry.append({QStringLiteral("State"), QString::fromLatin1(k.state)});
            a = send(cmd::ChangeBlobs, session(), "PUT", idList("zqYonxBlobProperties", "BId", {entry}));
        } else {
            a = send(cmd::ChangeBlob,
                     session() + QStringLiteral("&id=") + page + QStringLiteral("&sortid=5") +
                         (k.state ? QStringLiteral("&state=") + QString::fromLatin1(k.state) : QString()));
        }
        EXPECT_EQ(a.Code, k.code) << a.Body.constData();
        // Checked after refusals too, so a request answered with 403 that had still written the
        // state would fail here.
        EXPECT_EQ(stateOf(page), QString::fromLatin1(k.after));
    }
}

} // namespace
} // namespace zq
