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
using namespace zq::yx_detail;

namespace zq {

namespace {

const QString kNoUser = QStringLiteral("invalid request - no username provided");

TDateTime stampDate(db::DataSet &q, const char *name)
{
    return TzqDateTime::TimeStampStrToDateTime(q.FieldByName(QString::fromLatin1(name)).AsString());
}

// The header columns of a tack row.
void readTackHeader(db::DataSet &q, TDocumentQueueRecord &r)
{
    r.Id = TIdType(q.FieldByName(QStringLiteral("ID")).AsString());
    r.State = GetQueueState(q.FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown);
    r.CreationDate = stampDate(q, "CREATIONDATE");
    r.ChangeDate = stampDate(q, "CHANGEDATE");
    r.Priority = q.FieldByName(QStringLiteral("PRIORITY")).AsInteger();
    r.UserName = q.FieldByName(QStringLiteral("USERNAME")).AsString();
    r.Client = q.FieldByName(QStringLiteral("CLIENT")).AsString();
    r.Application = q.FieldByName(QStringLiteral("APPLICATION")).AsString();
    r.Subject = q.FieldByName(QStringLiteral("SUBJECT")).AsString();
    r.Messages = q.FieldByName(QStringLiteral("MESSAGES")).AsString();
}

qint32 pageCountOf(db::Field f)
{
    return f.IsNull() ? -1 : f.AsInteger();
}

} // namespace

void TzqYonxManager::GetQueueRecordHeaders(const QString &QueueName, TDocumentQueueRecords &QueueList,
                                           const QString &UserName, const QString &StackId,
                                           const TIdType &SessionId, qint32 RecordCount,
                                           const QString &Filter)
{
    QueueList.clear();
    checkTableNames();
    const auto [list, index] = findWorkQueue(QueueName);
    if (index < 0)
        return;
    const TzqYonxWorkQueue &queue = list->at(index);
    if (!queue.SingleInstance && UserName.isEmpty())
        fail(kNoUser);
    if (RecordCount <= 0)
        return;

    QString filter = Filter.trimmed();
    filter.remove(u'*');
    QString where = QStringLiteral(" WHERE A.STATE = :STATE AND A.QUEUEID = :QID");
    QString filterClause;
    if (!filter.isEmpty()) {
        // Raises on text that looks like an attack; the text itself only ever travels bound.
        TzqSQL::SecureSQL(filter, true, zqSQT_SELECT);
        filterClause = QStringLiteral(" AND A.SUBJECT LIKE :FILTER ESCAPE '!'");
    }
    const Variant pattern(u'%' + likeEscaped(filter) + u'%');
    const Variant queueId(queue.Id.toString());
    const Variant idle(QStringLiteral("IDLE"));
    db::Connection &c = CreateMyADOConnection();

    QString picked;
    if (!queue.SingleInstance && queue.SingleDocValidation) {
        QSet<QString> excluded;
        TIdType previous;
        bool hadPrevious = false;
        {
            std::shared_lock lock(FTackLock);
            for (const TzqTackLock &l : FTackLocks) {
                if (!l.Active || !(l.QueueId == queue.Id))
                    continue;
                if (l.SessionId == SessionId) {
                    previous = l.TackId;
                    hadPrevious = true;
                } else {
                    excluded.insert(l.TackId.toString());
                }
            }
        }
        if (hadPrevious)
            UnlockTack(previous);
        QStringList candidates;
        {
            auto q = openSelect(c, CommandTimeout,
                                QStringLiteral("SELECT DISTINCT A.ID, A.PRIORITY, A.CREATIONDATE FROM ") +
                                    MetaTableName + QStringLiteral(" A") + where + filterClause +
                                    QStringLiteral(" ORDER BY A.PRIORITY,A.CREATIONDATE"),
                                filter.isEmpty()
                                    ? Bindings{{"STATE", idle}, {"QID", queueId}}
                                    : Bindings{{"STATE", idle}, {"QID", queueId}, {"FILTER", pattern}});
            for (; !q->Eof(); q->Next()) {
                const QString id = q->FieldByName(QStringLiteral("ID")).AsString();
                if (!excluded.contains(id))
                    candidates << id;
            }
        }
        // The next free tack after the one the session held, wrapping round to the first.
        bool skipping = hadPrevious;
        for (const QString &id : std::as_const(candidates)) {
            if (skipping) {
                if (id == previous.toString())
                    skipping = false;
                continue;
            }
            if (LockTack(queue.Id, TIdType(id), SessionId)) {
                picked = id;
                break;
            }
        }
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
    if (auto *p = params.FindParam(QStringLiteral("PICKED")))
        p->Value = text(picked);
    if (auto *p = params.FindParam(QStringLiteral("USERNAME")))
        p->Value = text(UserName);
    if (auto *p = params.FindParam(QStringLiteral("STACKID")))
        p->Value = text(StackId);
    if (auto *p = params.FindParam(QStringLiteral("FILTER")))
        p->Value = pattern;
    q->Open();
    for (; !q->Eof() && QueueList.size() < RecordCount; q->Next()) {
        TDocumentQueueRecord r;
        readTackHeader(*q, r);
        r.BlobCount = q->FieldByName(QStringLiteral("BLOBCOUNT")).AsInteger();
        r.Blobs.append(TzqBlob());
        QueueList << r;
    }
}

QByteArray TzqYonxManager::GetQueueRecordHeadersXML(const QString &QueueName, const QString &UserName,
                                                    const QString &StackId, const TIdType &SessionId,
                                                    qint32 RecordCount, const QString &Filter)
{
    TDocumentQueueRecords list;
    GetQueueRecordHeaders(QueueName, list, UserName, StackId, SessionId, RecordCount, Filter);
    QByteArray xml;
    std::lock_guard lock(FQueueToolsLock);
    if (!FQueueTools->CreateDocumentListXML(list, xml))
        fail(FQueueTools->Message);
    return xml;
}

void TzqYonxManager::GetQueueRecord(TDocumentQueueRecord &QueueItem, const TIdType &Id, bool IncludeBlobs,
                                    bool ParseMetaData, bool GetPageCount)
{
    checkTableNames();
    db::Connection &c = CreateMyADOConnection();
    TDocumentQueueRecord r;
    {
        auto q = openSelect(
            c, CommandTimeout,
            QStringLiteral("SELECT ID,STACKID,KEYHASH,STATE,CREATIONDATE,CHANGEDATE,PRIORITY,USERNAME,CLIENT,"
                           "APPLICATION,SUBJECT,METADATA,METATABLEDATA,PROCESSLOG,MESSAGES FROM ") +
                MetaTableName + QStringLiteral(" WHERE ID = :ID"),
            {{"ID", Variant(Id.toString())}});
        if (q->Eof())
            fail(QStringLiteral("queue record with id ") + Id.toString() + QStringLiteral(" not found!"));
        InitQueueRecord(r);
        readTackHeader(*q, r);
        r.StackId = TIdType(q->FieldByName(QStringLiteral("STACKID")).AsString());
        r.KeyHash = TIdType(q->FieldByName(QStringLiteral("KEYHASH")).AsString());
        r.StateStr = GetQueueStateStr(r.State);
        r.MetaDataBuffer = q->FieldByName(QStringLiteral("METADATA")).AsBytes();
        r.MetaTableDataBuffer = q->FieldByName(QStringLiteral("METATABLEDATA")).AsBytes();
        r.ProcessLog = q->FieldByName(QStringLiteral("PROCESSLOG")).AsString();
    }
    if (ParseMetaData) {
        if (!r.MetaDataBuffer.isEmpty())
            BufferToMetaData(r.MetaDataBuffer, r.MetaData);
        if (!r.MetaTableDataBuffer.isEmpty())
            XMLToMetaTableData(r.MetaTableDataBuffer, r.MetaTableData);
    }
    if (IncludeBlobs) {
        auto q = openSelect(
            c, CommandTimeout,
            QStringLiteral("SELECT ID,SORTID,TACKID,QUEUEID,STATE,CREATIONDATE,EXTENSION,MIMETYPE,BLOBNAME,"
                           "BLOBSIZE,BLOBLINK,PAGECOUNT,COMPRESSED FROM ") +
                BlobTableName + QStringLiteral(" WHERE TACKID = :ID ORDER BY SORTID"),
            {{"ID", Variant(Id.toString())}});
        for (; !q->Eof(); q->Next()) {
            TzqBlob b;
            b.Id = q->FieldByName(QStringLiteral("ID")).AsString().toLatin1();
            b.BlobRefId = b.Id;
            b.TackId = q->FieldByName(QStringLiteral("TACKID")).AsString().toLatin1();
            b.SortId = q->FieldByName(QStringLiteral("SORTID")).AsInteger();
            b.State = GetQueueState(q->FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown);
            b.Extension = q->FieldByName(QStringLiteral("EXTENSION")).AsString();
            b.MimeType = q->FieldByName(QStringLiteral("MIMETYPE")).AsString();
            b.BlobName = q->FieldByName(QStringLiteral("BLOBNAME")).AsString();
            b.BlobLink = blobFileOfRow(*q);
            b.BlobSize = q->FieldByName(QStringLiteral("BLOBSIZE")).AsLargeInt();
            b.BlobDate = stampDate(*q, "CREATIONDATE");
            b.Compressed =
                TzqConversion::SingleByteStrToBool(q->FieldByName(QStringLiteral("COMPRESSED")).AsString());
            b.PageCount = pageCountOf(q->FieldByName(QStringLiteral("PAGECOUNT")));
            r.Blobs << b;
        }
        r.BlobCount = qint32(r.Blobs.size());
        if (GetPageCount)
            for (TzqBlob &b : r.Blobs) {
                if (b.PageCount >= 1)
                    continue;
                b.PageCount = TzqImaging::GetPageCount(b.BlobLink);
                runCommand(
                    c, CommandTimeout,
                    QStringLiteral("UPDATE ") + BlobTableName +
                        QStringLiteral(" SET PAGECOUNT = :PAGECOUNT WHERE ID = :BLOBID"),
                    {{"PAGECOUNT", Variant(b.PageCount)}, {"BLOBID", Variant(QString::fromLatin1(b.Id))}});
            }
    }
    QueueItem = r;
}

QByteArray TzqYonxManager::GetQueueRecordXML(const TIdType &Id, bool IncludeBlobs, bool GetPageCount)
{
    TDocumentQueueRecord r;
    GetQueueRecord(r, Id, IncludeBlobs, false, GetPageCount);
    QByteArray xml;
    std::lock_guard lock(FQueueToolsLock);
    if (!FQueueTools->CreateDocumentXML(r, xml, true))
        fail(FQueueTools->Message);
    return xml;
}

void TzqYonxManager::listBlobs(const QString &QueueName, const TzqQueueState *BlobState, bool Tacked,
                               const QString &TackId, const QString &UserName, const QString &StackId,
                               TzqBlobs &Blobs)
{
    Blobs.clear();
    checkTableNames();
    const auto [list, index] = findWorkQueue(QueueName);
    if (index < 0)
        return;
    const TzqYonxWorkQueue &queue = list->at(index);
    if (!queue.SingleInstance && UserName.isEmpty())
        fail(kNoUser);
    const QString tack = TackId.trimmed();
    const bool shared = queue.SingleInstance || queue.SingleDocValidation;
    QString sql =
        QStringLiteral("SELECT ID,SORTID,QUEUEID,STACKID,TACKID,CREATIONDATE,USERNAME,EXTENSION,MIMETYPE,"
                       "BLOBNAME,BLOBLINK,BLOBSIZE,COMPRESSED,STATE FROM ") +
        BlobTableName + QStringLiteral(" WHERE QUEUEID = :QID");
    if (BlobState)
        sql += QStringLiteral(" AND STATE = :STATE");
    if (!shared)
        sql += StackId.isEmpty() ? QStringLiteral(" AND USERNAME = :USERNAME")
                                 : QStringLiteral(" AND STACKID = :STACKID");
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
    params.ParamByName(QStringLiteral("QID")).Value = text(queue.Id.toString());
    if (auto *p = params.FindParam(QStringLiteral("STATE")))
        p->Value = text(stateWord(*BlobState));
    if (auto *p = params.FindParam(QStringLiteral("USERNAME")))
        p->Value = text(UserName);
    if (auto *p = params.FindParam(QStringLiteral("STACKID")))
        p->Value = text(StackId);
    if (auto *p = params.FindParam(QStringLiteral("TACKID")))
        p->Value = text(Tacked ? tack : QString());
    if (auto *p = params.FindParam(QStringLiteral("TACKSTATE")))
        p->Value = text(QStringLiteral("IDLE"));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        TzqBlob b;
        b.Id = q->FieldByName(QStringLiteral("ID")).AsString().toLatin1();
        b.BlobRefId = b.Id;
        b.TackId = q->FieldByName(QStringLiteral("TACKID")).AsString().toLatin1();
        b.SortId = q->FieldByName(QStringLiteral("SORTID")).AsInteger();
        b.Extension = q->FieldByName(QStringLiteral("EXTENSION")).AsString();
        b.MimeType = q->FieldByName(QStringLiteral("MIMETYPE")).AsString();
        b.BlobName = q->FieldByName(QStringLiteral("BLOBNAME")).AsString();
        b.BlobLink = blobFileOfRow(*q);
        b.BlobSize = q->FieldByName(QStringLiteral("BLOBSIZE")).AsLargeInt();
        b.BlobDate = stampDate(*q, "CREATIONDATE");
        b.Compressed =
            TzqConversion::SingleByteStrToBool(q->FieldByName(QStringLiteral("COMPRESSED")).AsString());
        b.State = GetQueueState(q->FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown);
        Blobs << b;
    }
}

void TzqYonxManager::GetBlobList(const QString &QueueName, TzqQueueState BlobState, bool Tacked,
                                 const QString &TackId, const QString &UserName, const QString &StackId,
                                 TzqBlobs &Blobs)
{
    listBlobs(QueueName, &BlobState, Tacked, TackId, UserName, StackId, Blobs);
}

void TzqYonxManager::GetBlobList(const QString &QueueName, const QString &UserName, const QString &StackId,
                                 TzqBlobs &Blobs)
{
    listBlobs(QueueName, nullptr, false, QString(), UserName, StackId, Blobs);
}

QByteArray TzqYonxManager::blobListXML(const TzqBlobs &blobs)
{
    QByteArray xml;
    std::lock_guard lock(FQueueToolsLock);
    if (!FQueueTools->CreateBlobListXML(blobs, xml))
        fail(FQueueTools->Message);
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

} // namespace zq
