// The read side: tack lists with the hand-out of single tacks, whole tacks, blob lists.

#include "yonx/zqYonxManager.h"

#include "imaging/zqImaging.h"
#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqSQL.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QSet>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

const QString kNoUser = QStringLiteral("invalid request - no username provided");

// The fields of an open result, each looked up by name once rather than once per row.
class RowFields
{
public:
    explicit RowFields(db::DataSet &q) : m_q(q) {}
    // Returns the field for a column name, from the cache when it was asked for before. The cache
    // compares addresses, not text: a call site in a row loop passes the same literal each time
    // and so hits its entry. An equal name at another address merely costs one more lookup and a
    // second entry for the same field.
    db::Field operator()(const char *name)
    {
        for (const auto &[n, f] : m_fields)
            if (n == name)
                return f;
        m_fields.emplace_back(name, m_q.FieldByName(QString::fromLatin1(name)));
        return m_fields.back().second;
    }

private:
    // Held by reference, so the data set has to outlive this object; the callers declare both in
    // the same scope, query first.
    db::DataSet &m_q;
    std::vector<std::pair<const char *, db::Field>> m_fields;
};

// Reads a date column that is stored as timestamp text and turns it into a TDateTime.
TDateTime stampDate(RowFields &f, const char *name)
{
    return TzqDateTime::TimeStampStrToDateTime(f(name).AsString());
}

// The header columns of a tack row.
void readTackHeader(RowFields &f, TDocumentQueueRecord &r)
{
    r.Id = TIdType(f("ID").AsString());
    // State words that cannot be matched become zqQS_Unknown, so an odd row still shows up in the
    // result.
    r.State = GetQueueState(f("STATE").AsString(), zqQS_Unknown);
    r.CreationDate = stampDate(f, "CREATIONDATE");
    r.ChangeDate = stampDate(f, "CHANGEDATE");
    r.Priority = f("PRIORITY").AsInteger();
    r.UserName = f("USERNAME").AsString();
    r.Client = f("CLIENT").AsString();
    r.Application = f("APPLICATION").AsString();
    r.Subject = f("SUBJECT").AsString();
    r.Messages = f("MESSAGES").AsString();
}

// NULL becomes -1, which keeps "not counted yet" apart from a stored 0. GetQueueRecord counts
// again for both, since it accepts only values from 1 upwards.
qint32 pageCountOf(db::Field f)
{
    return f.IsNull() ? -1 : f.AsInteger();
}

// The blob of a row read with kBlobColumns; its file through the store's rule.
template <class FileOf> TzqBlob blobOfRow(RowFields &f, const FileOf &fileOf)
{
    TzqBlob b;
    b.Id = f("ID").AsString().toLatin1();
    // A blob read from the table refers to itself: both ids carry the value of the ID column.
    b.BlobRefId = b.Id;
    b.TackId = f("TACKID").AsString().toLatin1();
    b.SortId = f("SORTID").AsInteger();
    b.State = GetQueueState(f("STATE").AsString(), zqQS_Unknown);
    b.Extension = f("EXTENSION").AsString();
    b.MimeType = f("MIMETYPE").AsString();
    b.BlobName = f("BLOBNAME").AsString();
    b.BlobLink = fileOf(f("QUEUEID").AsString(), f("ID").AsString(), f("EXTENSION").AsString(),
                        f("BLOBLINK").AsString());
    b.BlobSize = f("BLOBSIZE").AsLargeInt();
    b.BlobDate = stampDate(f, "CREATIONDATE");
    b.Compressed = TzqConversion::SingleByteStrToBool(f("COMPRESSED").AsString());
    b.PageCount = pageCountOf(f("PAGECOUNT"));
    return b;
}

} // namespace

// Finds the queue for the list methods and checks that the caller may ask without a name. An
// unknown queue gives a null pointer, which the callers turn into an empty list, while a missing
// user name on a queue without SingleInstance raises.
std::shared_ptr<const TzqYonxWorkQueue> TzqYonxManager::queueToList(const QString &QueueName,
                                                                    const QString &UserName)
{
    // Table names are joined into the SQL text because they cannot be bound as parameters, so this
    // check comes before a statement is built.
    checkTableNames();
    const auto [list, index] = findWorkQueue(QueueName);
    if (index < 0)
        return nullptr;
    // Shares the snapshot's ownership, so the queue stays valid while the list is swapped meanwhile.
    std::shared_ptr<const TzqYonxWorkQueue> queue(list, &list->at(index));
    if (!queue->SingleInstance && UserName.isEmpty())
        fail(kNoUser);
    return queue;
}

// Lists idle tacks of a queue by priority, then age. With SingleInstance everyone sees the same
// list. With SingleDocValidation instead, the call hands out at most one tack and leaves it locked
// for the session, so it changes state although it reads. Otherwise the list is narrowed to the
// stack id, or to the user name when no stack id is given. An unknown queue, a RecordCount of 0 or
// less, or no free tack leaves QueueList empty.
void TzqYonxManager::GetQueueRecordHeaders(const QString &QueueName, TDocumentQueueRecords &QueueList,
                                           const QString &UserName, const QString &StackId,
                                           const TIdType &SessionId, qint32 RecordCount,
                                           const QString &Filter)
{
    QueueList.clear();
    const auto listed = queueToList(QueueName, UserName);
    if (!listed)
        return;
    const TzqYonxWorkQueue &queue = *listed;
    // Has to stand before the hand-out below: a request for no records must not release the
    // session's tack or lock another.
    if (RecordCount <= 0)
        return;

    // Asterisks are dropped because the pattern already matches anywhere in the subject: "*inv*"
    // becomes "inv" and is bound as "%inv%". A filter of "*" alone ends up empty and adds no
    // clause at all.
    QString filter = Filter.trimmed();
    filter.remove(u'*');
    QString where = QStringLiteral(" WHERE A.STATE = :STATE AND A.QUEUEID = :QID");
    QString filterClause;
    if (!filter.isEmpty()) {
        // Raises on text that looks like an attack; the text itself only ever travels bound.
        TzqSQL::SecureSQL(filter, true, zqSQT_SELECT);
        filterClause = QStringLiteral(" AND A.SUBJECT LIKE :FILTER ESCAPE '!'");
    }
    // The escaping must agree with the ESCAPE '!' in the clause above, so change both together.
    // For an empty filter this value is built but not bound.
    const Variant pattern(u'%' + EscapeLikeText(filter) + u'%');
    const Variant queueId(queue.Id.toString());
    const Variant idle(QStringLiteral("IDLE"));
    db::Connection &c = CreateMyADOConnection();

    QString picked;
    // Hand-out: note what is locked, give back the session's own tack, then try to lock the next
    // candidate. Only the tack that was locked goes into the final query.
    if (!queue.SingleInstance && queue.SingleDocValidation) {
        QSet<QString> excluded;
        TIdType previous;
        bool hadPrevious = false;
        {
            // A shared lock is enough to read the list, and the block must end before UnlockTack
            // and LockTack run, because both take the same lock exclusively.
            std::shared_lock lock(d->TackLock);
            for (const TzqTackLock &l : d->TackLocks) {
                if (!l.Active || !(l.QueueId == queue.Id))
                    continue;
                // The session's own lock is not put among the excluded ones, so its tack stays a
                // candidate and can be handed out again when nothing else is free.
                if (l.SessionId == SessionId) {
                    previous = l.TackId;
                    hadPrevious = true;
                } else {
                    excluded.insert(l.TackId.toString());
                }
            }
        }
        // Released before the search, otherwise LockTack would refuse this tack in the second
        // pass: it turns down a tack that is locked by anyone, the same session included.
        if (hadPrevious)
            UnlockTack(previous);
        QStringList candidates;
        {
            // Reads the ids in the same order as the final list. The query is closed at the end of
            // the block, before locks are tried and the next statement opens.
            auto q = OpenBoundQuery(c,
                                    QStringLiteral("SELECT DISTINCT A.ID, A.PRIORITY, A.CREATIONDATE FROM ") +
                                        MetaTableName + QStringLiteral(" A") + where + filterClause +
                                        QStringLiteral(" ORDER BY A.PRIORITY,A.CREATIONDATE"),
                                    filter.isEmpty()
                                        ? Bindings{{"STATE", idle}, {"QID", queueId}}
                                        : Bindings{{"STATE", idle}, {"QID", queueId}, {"FILTER", pattern}},
                                    CommandTimeout);
            RowFields f(*q);
            for (; !q->Eof(); q->Next()) {
                const QString id = f("ID").AsString();
                // The excluded set is a snapshot and only saves useless attempts. Another session
                // may lock a candidate after it was taken; LockTack decides in the end.
                if (!excluded.contains(id))
                    candidates << id;
            }
        }
        // The next free tack after the one the session held, wrapping round to the first.
        bool skipping = hadPrevious;
        // With candidates T1, T2, T3 and T2 held before, this pass skips T1 and T2 and tries T3.
        // If T3 is taken meanwhile, the second pass tries T1, then T2, then T3. Asking again thus
        // moves on to the next tack instead of repeating the first.
        for (const QString &id : std::as_const(candidates)) {
            if (skipping) {
                // If the former tack is no longer among the candidates, for example because its
                // state changed, skipping stays on to the end and the second pass starts from the
                // first candidate.
                if (id == previous.toString())
                    skipping = false;
                continue;
            }
            if (LockTack(queue.Id, TIdType(id), SessionId)) {
                picked = id;
                break;
            }
        }
        // Second pass over all candidates, for when nothing followed the former tack or all that
        // followed was locked. It also reaches the former tack itself, so a session that held the
        // only free one gets it back.
        if (picked.isEmpty())
            for (const QString &id : std::as_const(candidates))
                if (LockTack(queue.Id, TIdType(id), SessionId)) {
                    picked = id;
                    break;
                }
        if (picked.isEmpty())
            return;
        where += QStringLiteral(" AND A.ID = :PICKED");
    } else if (!queue.SingleInstance) {
        where += StackId.isEmpty() ? QStringLiteral(" AND A.USERNAME = :USERNAME")
                                   : QStringLiteral(" AND A.STACKID = :STACKID");
    }
    // One statement serves all cases: where holds the clauses chosen above, and the subselect
    // counts the blobs per tack so that no further query per row is needed.
    auto q = CreateMyADODataSet(c);
    q->SetCommandText(
        QStringLiteral("SELECT A.ID,A.STATE,A.CREATIONDATE,A.CHANGEDATE,A.PRIORITY,A.STACKID,A.USERNAME,"
                       "A.CLIENT,A.APPLICATION,A.SUBJECT,A.MESSAGES,(SELECT COUNT(*) FROM ") +
        BlobTableName + QStringLiteral(" B WHERE B.TACKID = A.ID) AS BLOBCOUNT FROM ") + MetaTableName +
        QStringLiteral(" A") + where + filterClause +
        QStringLiteral(" ORDER BY A.PRIORITY,A.CREATIONDATE LIMIT ") + QString::number(RecordCount));
    db::Parameters &params = q->GetParameters();
    params.ParamByName(QStringLiteral("STATE")).Value = idle;
    params.ParamByName(QStringLiteral("QID")).Value = queueId;
    // PICKED, USERNAME, STACKID and FILTER are in the text only in some cases. FindParam gives
    // null for an absent one, so the SQL text alone decides what gets bound.
    if (auto *p = params.FindParam(QStringLiteral("PICKED")))
        p->Value = Variant(picked);
    if (auto *p = params.FindParam(QStringLiteral("USERNAME")))
        p->Value = Variant(UserName);
    if (auto *p = params.FindParam(QStringLiteral("STACKID")))
        p->Value = Variant(StackId);
    if (auto *p = params.FindParam(QStringLiteral("FILTER")))
        p->Value = pattern;
    q->Open();
    RowFields f(*q);
    for (; !q->Eof() && QueueList.size() < RecordCount; q->Next()) {
        TDocumentQueueRecord r;
        readTackHeader(f, r);
        r.BlobCount = f("BLOBCOUNT").AsInteger();
        // Each listed record carries one empty blob as an entry, whatever the real number. For a
        // tack with three blobs BlobCount is 3 while Blobs has size 1, so read the count from
        // BlobCount here.
        r.Blobs.append(TzqBlob());
        QueueList << r;
    }
}

// Runs the same hand-out as the call it wraps: asking for the XML also releases and locks tacks
// for the session.
QByteArray TzqYonxManager::GetQueueRecordHeadersXML(const QString &QueueName, const QString &UserName,
                                                    const QString &StackId, const TIdType &SessionId,
                                                    qint32 RecordCount, const QString &Filter)
{
    TDocumentQueueRecords list;
    GetQueueRecordHeaders(QueueName, list, UserName, StackId, SessionId, RecordCount, Filter);
    QByteArray xml;
    QString message;
    if (!TzqQueueTools::CreateDocumentListXML(list, xml, message))
        fail(message);
    return xml;
}

// Loads one tack by id and raises when there is none. The record is built in a local and assigned
// at the end, so QueueItem keeps its old content if a step raises. GetPageCount has an effect only
// together with IncludeBlobs, and then it also writes to the blob table.
void TzqYonxManager::GetQueueRecord(TDocumentQueueRecord &QueueItem, const TIdType &Id, bool IncludeBlobs,
                                    bool ParseMetaData, bool GetPageCount)
{
    checkTableNames();
    db::Connection &c = CreateMyADOConnection();
    TDocumentQueueRecord r;
    {
        auto q = OpenBoundQuery(
            c,
            QStringLiteral("SELECT ID,STACKID,KEYHASH,STATE,CREATIONDATE,CHANGEDATE,PRIORITY,USERNAME,CLIENT,"
                           "APPLICATION,SUBJECT,METADATA,METATABLEDATA,PROCESSLOG,MESSAGES FROM ") +
                MetaTableName + QStringLiteral(" WHERE ID = :ID"),
            {{"ID", Variant(Id.toString())}}, CommandTimeout);
        if (q->Eof())
            fail(QStringLiteral("queue record with id ") + Id.toString() + QStringLiteral(" not found!"));
        RowFields f(*q);
        // Comes first so that the values read from the row have the last word.
        InitQueueRecord(r);
        readTackHeader(f, r);
        r.StackId = TIdType(f("STACKID").AsString());
        r.KeyHash = TIdType(f("KEYHASH").AsString());
        r.StateStr = GetQueueStateStr(r.State);
        r.MetaDataBuffer = f("METADATA").AsBytes();
        r.MetaTableDataBuffer = f("METATABLEDATA").AsBytes();
        r.ProcessLog = f("PROCESSLOG").AsString();
    }
    // Empty buffers are skipped, so a tack without metadata leaves the parsed members as they were
    // initialised. The raw buffers stay in the record either way.
    if (ParseMetaData) {
        if (!r.MetaDataBuffer.isEmpty())
            BufferToMetaData(r.MetaDataBuffer, r.MetaData);
        if (!r.MetaTableDataBuffer.isEmpty())
            XMLToMetaTableData(r.MetaTableDataBuffer, r.MetaTableData);
    }
    if (IncludeBlobs) {
        auto q = OpenBoundQuery(c,
                                QStringLiteral("SELECT ") + QLatin1String(kBlobColumns) +
                                    QStringLiteral(" FROM ") + BlobTableName +
                                    QStringLiteral(" WHERE TACKID = :ID ORDER BY SORTID"),
                                {{"ID", Variant(Id.toString())}}, CommandTimeout);
        RowFields f(*q);
        const auto fileOf = [this](auto &&...args) { return blobFile(args...); };
        for (; !q->Eof(); q->Next())
            r.Blobs << blobOfRow(f, fileOf);
        // Taken from the rows actually read. Without IncludeBlobs this line is not reached and
        // BlobCount keeps its initial value.
        r.BlobCount = qint32(r.Blobs.size());
        if (GetPageCount)
            for (TzqBlob &b : r.Blobs) {
                // A stored count of 1 or more is taken as it is. Both -1 (NULL) and 0 lead to a
                // fresh count from the file.
                if (b.PageCount >= 1)
                    continue;
                b.PageCount = TzqImaging::GetPageCount(b.BlobLink);
                // Stores the result so that the next call finds it in the row and need not open
                // the file again.
                ExecuteBound(
                    c,
                    QStringLiteral("UPDATE ") + BlobTableName +
                        QStringLiteral(" SET PAGECOUNT = :PAGECOUNT WHERE ID = :BLOBID"),
                    {{"PAGECOUNT", Variant(b.PageCount)}, {"BLOBID", Variant(QString::fromLatin1(b.Id))}},
                    CommandTimeout);
            }
    }
    QueueItem = r;
}

// Metadata is left unparsed here, and the writer gets the record with its raw buffers.
QByteArray TzqYonxManager::GetQueueRecordXML(const TIdType &Id, bool IncludeBlobs, bool GetPageCount)
{
    TDocumentQueueRecord r;
    GetQueueRecord(r, Id, IncludeBlobs, false, GetPageCount);
    QByteArray xml;
    // QueueTools is shared, and its Message belongs to the last call made on it. The lock
    // therefore covers both the creation and the reading of the message. It is taken after the
    // database work, so slow queries do not hold up other users of the tools.
    std::lock_guard lock(d->QueueToolsLock);
    if (!d->QueueTools->CreateDocumentXML(r, xml, true))
        fail(d->QueueTools->Message);
    return xml;
}

// Common body of the GetBlobList overloads. A null BlobState means any state, and in that case
// Tacked and TackId are not looked at either. Blobs is emptied first, so an unknown queue yields
// an empty list and not the caller's old entries.
void TzqYonxManager::listBlobs(const QString &QueueName, const TzqQueueState *BlobState, bool Tacked,
                               const QString &TackId, const QString &UserName, const QString &StackId,
                               TzqBlobs &Blobs)
{
    Blobs.clear();
    const auto listed = queueToList(QueueName, UserName);
    if (!listed)
        return;
    const TzqYonxWorkQueue &queue = *listed;
    const QString tack = TackId.trimmed();
    // Here SingleDocValidation counts as shared too: its blobs are listed for every user, whereas
    // the tack list of such a queue hands out one tack at a time. queueToList still asks for a
    // user name there.
    const bool shared = queue.SingleInstance || queue.SingleDocValidation;
    QString sql = QStringLiteral("SELECT ") + QLatin1String(kBlobColumns) + QStringLiteral(" FROM ") +
                  BlobTableName + QStringLiteral(" WHERE QUEUEID = :QID");
    if (BlobState)
        sql += QStringLiteral(" AND STATE = :STATE");
    if (!shared)
        sql += StackId.isEmpty() ? QStringLiteral(" AND USERNAME = :USERNAME")
                                 : QStringLiteral(" AND STACKID = :STACKID");
    // Three cases: Tacked false lists blobs that belong to no tack; Tacked true with an id lists
    // the blobs of that tack; Tacked true with a blank id lists the blobs of all tacks that are
    // idle.
    if (BlobState) {
        if (!Tacked)
            sql += QStringLiteral(" AND ( TACKID = :TACKID OR TACKID IS NULL )");
        else if (!tack.isEmpty())
            sql += QStringLiteral(" AND TACKID = :TACKID");
        else
            sql += QStringLiteral(" AND ( TACKID IN ( SELECT ID FROM ") + MetaTableName +
                   QStringLiteral(" WHERE STATE = :TACKSTATE ) )");
    }
    sql += QStringLiteral(" ORDER BY SORTID,CREATIONDATE");
    auto q = CreateMyADODataSet(CreateMyADOConnection());
    q->SetCommandText(sql);
    db::Parameters &params = q->GetParameters();
    params.ParamByName(QStringLiteral("QID")).Value = Variant(queue.Id.toString());
    // As in the tack list, only parameters that occur in the text are bound. STATE is there only
    // when BlobState is set, so the pointer is not null where it is dereferenced.
    if (auto *p = params.FindParam(QStringLiteral("STATE")))
        p->Value = Variant(stateWord(*BlobState));
    if (auto *p = params.FindParam(QStringLiteral("USERNAME")))
        p->Value = Variant(UserName);
    if (auto *p = params.FindParam(QStringLiteral("STACKID")))
        p->Value = Variant(StackId);
    // With Tacked false the caller's TackId is ignored, even if one was passed.
    if (auto *p = params.FindParam(QStringLiteral("TACKID")))
        p->Value = Variant(Tacked ? tack : QString());
    if (auto *p = params.FindParam(QStringLiteral("TACKSTATE")))
        p->Value = Variant(QStringLiteral("IDLE"));
    q->Open();
    RowFields f(*q);
    const auto fileOf = [this](auto &&...args) { return blobFile(args...); };
    for (; !q->Eof(); q->Next()) {
        Blobs << blobOfRow(f, fileOf);
        Blobs.back().PageCount = TzqBlob().PageCount; // lists leave it to the tack that holds the blob
    }
}

void TzqYonxManager::GetBlobList(const QString &QueueName, TzqQueueState BlobState, bool Tacked,
                                 const QString &TackId, const QString &UserName, const QString &StackId,
                                 TzqBlobs &Blobs)
{
    listBlobs(QueueName, &BlobState, Tacked, TackId, UserName, StackId, Blobs);
}

// Lists blobs in any state, whether or not they belong to a tack.
void TzqYonxManager::GetBlobList(const QString &QueueName, const QString &UserName, const QString &StackId,
                                 TzqBlobs &Blobs)
{
    listBlobs(QueueName, nullptr, false, QString(), UserName, StackId, Blobs);
}

// Turns a failed conversion into an exception with the converter's message, so callers receive
// either complete XML or an error.
QByteArray TzqYonxManager::blobListXML(const TzqBlobs &blobs)
{
    QByteArray xml;
    QString message;
    if (!TzqQueueTools::CreateBlobListXML(blobs, xml, message))
        fail(message);
    return xml;
}

QByteArray TzqYonxManager::GetBlobListXML(const QString &QueueName, TzqQueueState BlobState, bool Tacked,
                                          const QString &TackId, const QString &UserName,
                                          const QString &StackId)
{
    TzqBlobs blobs;
    GetBlobList(QueueName, BlobState, Tacked, TackId, UserName, StackId, blobs);
    return blobListXML(blobs);
}

QByteArray TzqYonxManager::GetBlobListXML(const QString &QueueName, const QString &UserName,
                                          const QString &StackId)
{
    TzqBlobs blobs;
    GetBlobList(QueueName, UserName, StackId, blobs);
    return blobListXML(blobs);
}

// An unknown tack gives an empty string and no exception, so the caller has to check for it.
QString TzqYonxManager::queueOfTack(const QString &TackId)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT QUEUEID FROM ") + MetaTableName +
                                QStringLiteral(" WHERE ID = :ID"),
                            {{"ID", Variant(TackId)}}, CommandTimeout);
    return q->Eof() ? QString() : q->FieldByName(QStringLiteral("QUEUEID")).AsString();
}

// Tells two cases apart: nullopt means there is no such tack, an empty string means the tack
// exists without a message.
std::optional<QString> TzqYonxManager::noteOfTack(const QString &TackId)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT MESSAGES FROM ") + MetaTableName +
                                QStringLiteral(" WHERE ID = :ID"),
                            {{"ID", Variant(TackId)}}, CommandTimeout);
    if (q->Eof())
        return std::nullopt;
    return q->FieldByName(QStringLiteral("MESSAGES")).AsString();
}

// The values are given by position, so their order has to follow the members of TzqBlobPlace. The
// tack id is trimmed, which makes a blank-padded column compare as empty. nullopt means that no
// blob has this id.
std::optional<TzqYonxManager::TzqBlobPlace> TzqYonxManager::placeOfBlob(const QString &BlobId)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT QUEUEID,TACKID,MIMETYPE,STATE,USERNAME FROM ") +
                                BlobTableName + QStringLiteral(" WHERE ID = :ID"),
                            {{"ID", Variant(BlobId)}}, CommandTimeout);
    if (q->Eof())
        return std::nullopt;
    return TzqBlobPlace{q->FieldByName(QStringLiteral("QUEUEID")).AsString(),
                        q->FieldByName(QStringLiteral("TACKID")).AsString().trimmed(),
                        q->FieldByName(QStringLiteral("MIMETYPE")).AsString(),
                        GetQueueState(q->FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown),
                        q->FieldByName(QStringLiteral("USERNAME")).AsString()};
}

// Compares with the link as stored in the column, within one queue; a path resolved through
// blobFile is not what is looked up here.
bool TzqYonxManager::blobFileNamed(const QString &QueueId, const QString &FileName)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT ID FROM ") + BlobTableName +
                                QStringLiteral(" WHERE QUEUEID = :QID AND BLOBLINK = :LINK"),
                            {{"QID", Variant(QueueId)}, {"LINK", Variant(FileName)}}, CommandTimeout);
    return !q->Eof();
}

qint32 TzqYonxManager::blobCountOfTack(const QString &TackId)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT COUNT(*) AS BLOBCOUNT FROM ") + BlobTableName +
                                QStringLiteral(" WHERE TACKID = :ID"),
                            {{"ID", Variant(TackId)}}, CommandTimeout);
    // No check for an empty result is needed: COUNT(*) without grouping yields exactly one row,
    // with 0 for an unknown tack.
    return q->FieldByName(QStringLiteral("BLOBCOUNT")).AsInteger();
}

// Runs one query per id over a single connection. Ids without a row are left out of the result, so
// a missing key means "no such tack", while zqQS_Unknown means the row has a state word that was
// not recognised. An id given twice ends up as one entry.
QHash<QString, TzqQueueState> TzqYonxManager::tackStates(const QStringList &TackIds)
{
    checkTableNames();
    QHash<QString, TzqQueueState> states;
    db::Connection &c = CreateMyADOConnection();
    for (const QString &id : TackIds) {
        auto q = OpenBoundQuery(
            c, QStringLiteral("SELECT STATE FROM ") + MetaTableName + QStringLiteral(" WHERE ID = :ID"),
            {{"ID", Variant(id)}}, CommandTimeout);
        if (!q->Eof())
            states.insert(id,
                          GetQueueState(q->FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown));
    }
    return states;
}

} // namespace zq
