// Blob transfer: the commands answered on the store.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// Ids name files on this server: only the 32 hexadecimal characters they are made of.
QString requireBlobId(const QString &id, const char *what)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!hex.match(id).hasMatch())
        throw CommandError{400, QString::fromLatin1(what) + QStringLiteral(" id ") + id.left(64) +
                                    QStringLiteral(" is no valid id")};
    return id;
}

// The entries of a blob list in a request body, each with its attributes.
QList<TzqConfigPart> blobListEntries(const QByteArray &body)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    QString root;
    if (!cfg.ParseConfigString(body, root, false))
        throw CommandError{400, QStringLiteral("unreadable blob list: ") + cfg.Message};
    QList<TzqConfigPart> entries;
    for (const TzqConfigPart &part : std::as_const(cfg.ConfigList))
        if (part.Active)
            entries << part;
    return entries;
}

// The values of the named columns of the row with that id; 404 "<what> <id> not found" when none.
QStringList rowOf(db::Connection &c, const QString &table, const QStringList &columns, const QString &id,
                  const char *what)
{
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ") + table +
                     QStringLiteral(" WHERE ID = :ID"));
    q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(id);
    q.Open();
    if (q.Eof())
        throw CommandError{404, QString::fromLatin1(what) + u' ' + id + QStringLiteral(" not found")};
    QStringList values;
    for (const QString &column : columns)
        values << q.FieldByName(column).AsString();
    return values;
}

QString entryAttributeText(const TzqConfigPart &part, const QString &name)
{
    for (const TzqAttribute &a : part.Attributes)
        if (a.Name == name)
            return TzqTypes::VarToStr(a.Value);
    return {};
}

} // namespace

void QueueServer::registerBlobCommands()
{
    addCommand("zqgetbloblist", "GET", plain(&QueueServer::blobList));
    addCommand("zqgetbloblist2", "GET", plain(&QueueServer::allBlobsList));
    addResponder("zqblobupload", "PUT",
                 [this](const Params &p, const http::ServerRequest &request, http::ServerResponse &response) {
                     uploadBlob(p, request, response);
                 });
    addResponder("zqgetblob", "GET",
                 [this](const Params &p, const http::ServerRequest &request, http::ServerResponse &response) {
                     sendBlob(p, request, response);
                 });
    addCommand("zqdeleteblob", "GET", plain(&QueueServer::deleteBlob));
    addCommand("zqdeleteblobs", "PUT", [this](const Params &p, const http::ServerRequest &request, qint32 &) {
        return deleteBlobs(p, request);
    });
    addCommand("zqchangeblob", "GET", plain(&QueueServer::changeBlob));
    addCommand("zqchangeblobs", "PUT", [this](const Params &p, const http::ServerRequest &request, qint32 &) {
        return changeBlobs(p, request);
    });
    addResponder("zqgetdoccontent", "GET",
                 [this](const Params &p, const http::ServerRequest &request, http::ServerResponse &response) {
                     sendDocContent(p, request, response);
                 });
}

QueueServer::BlobPlace QueueServer::requireBlobAccess(const Session &session, const QString &blobId)
{
    const QString id = requireBlobId(blobId, "blob");
    const QStringList row =
        rowOf(m_store->CreateMyADOConnection(), m_store->BlobTableName,
              {QStringLiteral("QUEUEID"), QStringLiteral("TACKID"), QStringLiteral("MIMETYPE")}, id, "blob");
    BlobPlace place;
    place.TackId = row[1].trimmed();
    place.MimeType = row[2];
    place.Queue = requireApplication(session, row[0]);
    if (!place.TackId.isEmpty())
        requireTackAccess(session, TIdType(place.TackId));
    return place;
}

void QueueServer::requireTackInQueue(const Session &session, const TzqYonxWorkQueue &queue,
                                     const QString &tackId)
{
    const QString id = requireBlobId(tackId, "tack");
    if (rowOf(m_store->CreateMyADOConnection(), m_store->MetaTableName, {QStringLiteral("QUEUEID")}, id,
              "tack")
            .front() != queue.Id.toString())
        throw CommandError{403,
                           QStringLiteral("tack ") + id + QStringLiteral(" belongs to another application")};
    requireTackAccess(session, TIdType(id));
}

// The stack the session registered for the application; empty when none.
QString QueueServer::sessionStackId(const Session &session, const TIdType &queueId)
{
    db::DataSet q(&m_store->CreateMyADOConnection());
    q.SetCommandText(QStringLiteral("SELECT STACKID FROM zq_yonx_appsessions WHERE SESSIONID = :S AND "
                                    "OBJECTNAME = :O ORDER BY LASTSEEN DESC"));
    q.GetParameters().ParamByName(QStringLiteral("S")).Value = Variant(session.Id);
    q.GetParameters().ParamByName(QStringLiteral("O")).Value = Variant(queueId.toString());
    q.Open();
    return q.Eof() ? QString() : q.FieldByName(QStringLiteral("STACKID")).AsString();
}

// Lists are always those of the session's user, whatever user the request names.
QByteArray QueueServer::blobList(const Params &p)
{
    const Session s = requireSession(p);
    const TzqYonxWorkQueue wq = requireApplication(s, p.value(QStringLiteral("QUEUE")));
    const QString tackId = p.value(QStringLiteral("TACKID")).trimmed();
    if (!tackId.isEmpty())
        requireTackInQueue(s, wq, tackId);
    const TzqQueueState state = GetQueueState(p.value(QStringLiteral("STATE")), zqQS_Unknown);
    const bool tacked =
        TzqTypes::VarToBoolean(Variant(p.value(QStringLiteral("TACKED"), QStringLiteral("False"))));
    return m_store->GetBlobListXML(wq.Id.toString(), state, tacked, tackId, s.User, sessionStackId(s, wq.Id));
}

QByteArray QueueServer::allBlobsList(const Params &p)
{
    const Session s = requireSession(p);
    const TzqYonxWorkQueue wq = requireApplication(s, p.value(QStringLiteral("QUEUE")));
    return m_store->GetBlobListXML(wq.Id.toString(), s.User, sessionStackId(s, wq.Id));
}

void QueueServer::uploadBlob(const Params &p, const http::ServerRequest &request,
                             http::ServerResponse &response)
{
    const Session s = requireSession(p);
    const TzqYonxWorkQueue wq = requireApplication(s, p.value(QStringLiteral("QUEUE")));
    const QByteArray received = TzqMD5::GetMD5(request.Body.constData(), qint32(request.Body.size()));
    const QString announced = p.value(QStringLiteral("HASH")).trimmed();
    if (!announced.isEmpty() && announced.compare(QString::fromLatin1(received), Qt::CaseInsensitive) != 0)
        throw CommandError{400, QStringLiteral("blob hash mismatch (") + announced + QStringLiteral(" / ") +
                                    QString::fromLatin1(received) + QStringLiteral(")")};
    const QString tackId = p.value(QStringLiteral("TACKID")).trimmed();
    if (!tackId.isEmpty())
        requireTackInQueue(s, wq, tackId);
    const QString blobId = p.value(QStringLiteral("BLOBID")).trimmed();
    const bool update =
        TzqTypes::VarToBoolean(Variant(p.value(QStringLiteral("UPDATE"), QStringLiteral("False"))));
    if (!blobId.isEmpty()) {
        requireBlobId(blobId, "blob");
        db::DataSet q(&m_store->CreateMyADOConnection());
        q.SetCommandText(QStringLiteral("SELECT ID FROM ") + m_store->BlobTableName +
                         QStringLiteral(" WHERE ID = :ID"));
        q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(blobId);
        q.Open();
        const bool exists = !q.Eof();
        q.Close();
        // Content of an existing blob is replaced only where the user may reach that blob.
        if (exists && requireBlobAccess(s, blobId).Queue.Id != wq.Id)
            throw CommandError{403, QStringLiteral("blob ") + blobId +
                                        QStringLiteral(" belongs to another application")};
        if (!exists && update)
            throw CommandError{404, QStringLiteral("blob ") + blobId + QStringLiteral(" not found")};
    }
    bool sortOk = false;
    const qint32 sortId = p.value(QStringLiteral("SORTID"), QStringLiteral("-1")).toInt(&sortOk);
    TzqBlob b;
    b.BlobRefId = blobId.toLatin1();
    b.Extension = p.value(QStringLiteral("EXTENSION"));
    b.BlobName = p.value(QStringLiteral("NAME"));
    b.BlobData = request.Body;
    b.BlobSize = request.Body.size();
    // Below -1 would leave the sort id without a value: such a blob goes to the end like -1.
    b.SortId = sortOk && sortId >= 0 ? sortId : -1;
    TzqBlobs blobs{b};
    m_store->CreateBlobRecord(blobs, wq.Id.toString(), s.User, TIdType(tackId), zqTM_Copy, zqQS_Idle, update,
                              sessionStackId(s, wq.Id));
    const QString id = QString::fromLatin1(blobs.front().BlobRefId);
    response.Code = 201;
    response.Headers.append({QByteArrayLiteral("BlobHash"), received});
    response.Headers.append({QByteArrayLiteral("BlobId"), id.toLatin1()});
    response.Body = answer({{QStringLiteral("BlobId"), Variant(id)}});
}

void QueueServer::sendBlob(const Params &p, const http::ServerRequest &, http::ServerResponse &response)
{
    const Session s = requireSession(p);
    const QString id = p.value(QStringLiteral("ID")).trimmed();
    const BlobPlace place = requireBlobAccess(s, id);
    const QString file = m_store->GetBlobLink(TIdType(id));
    if (!QFileInfo(file).isFile())
        throw CommandError{404, QStringLiteral("the file of blob ") + id + QStringLiteral(" is missing")};
    // The body streams from the file; its digest lets the client check what arrived.
    response.Headers.append({QByteArrayLiteral("BlobHash"), TzqMD5::GetMD5FromFile(file)});
    response.ContentType =
        place.MimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : place.MimeType.toLatin1();
    response.File = file;
}

QByteArray QueueServer::deleteBlob(const Params &p)
{
    const Session s = requireSession(p);
    const QString id = p.value(QStringLiteral("ID")).trimmed();
    requireBlobAccess(s, id);
    m_store->DeleteBlob(TIdType(id));
    return answer({});
}

QByteArray QueueServer::deleteBlobs(const Params &p, const http::ServerRequest &request)
{
    const Session s = requireSession(p);
    QStringList ids;
    // Every blob is checked before the first goes.
    for (const TzqConfigPart &entry : blobListEntries(request.Body)) {
        ids << TzqTypes::VarToStr(entry.Value).trimmed();
        requireBlobAccess(s, ids.back());
    }
    for (const QString &id : std::as_const(ids))
        m_store->DeleteBlob(TIdType(id));
    return answer({});
}

QByteArray QueueServer::changeBlob(const Params &p)
{
    const Session s = requireSession(p);
    const QString id = p.value(QStringLiteral("ID")).trimmed();
    const BlobPlace place = requireBlobAccess(s, id);
    const QString tackId = p.value(QStringLiteral("TACKID")).trimmed();
    if (!tackId.isEmpty())
        requireTackInQueue(s, place.Queue, tackId);
    m_store->ChangeBlob(TIdType(id), p.value(QStringLiteral("SORTID")).toInt(), TIdType(tackId),
                        GetQueueState(p.value(QStringLiteral("STATE")), zqQS_Unknown));
    return answer({});
}

QByteArray QueueServer::changeBlobs(const Params &p, const http::ServerRequest &request)
{
    const Session s = requireSession(p);
    // Every blob and every tack it moves to is checked before the first changes.
    for (const TzqConfigPart &entry : blobListEntries(request.Body)) {
        const BlobPlace place = requireBlobAccess(s, TzqTypes::VarToStr(entry.Value).trimmed());
        const QString tackId = entryAttributeText(entry, QStringLiteral("TId")).trimmed();
        if (!tackId.isEmpty())
            requireTackInQueue(s, place.Queue, tackId);
    }
    m_store->ChangeBlobsXML(request.Body);
    return answer({});
}

void QueueServer::sendDocContent(const Params &p, const http::ServerRequest &, http::ServerResponse &response)
{
    const Session s = requireSession(p);
    const QString id = requireBlobId(p.value(QStringLiteral("DOCID")).trimmed(), "document");
    requireApplication(s, rowOf(m_store->CreateMyADOConnection(), m_store->MetaTableName,
                                {QStringLiteral("QUEUEID")}, id, "document")
                              .front());
    const QString file = m_store->GetFelgarXMLCachePath(id);
    if (!QFileInfo(file).isFile())
        throw CommandError{404,
                           QStringLiteral("document ") + id + QStringLiteral(" has no recognised content")};
    response.File = file;
}

} // namespace zq::qserver
