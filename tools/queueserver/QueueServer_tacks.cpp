// Tack transfer and export: the commands answered on the store. A tack handed to a session (by
// the tack list of a queue that validates single documents, or fetched whole) is locked in the
// database as well as in the store, so every server on that database refuses it to the other
// sessions; writes to a tack need that no other session holds it.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "queue/zqQueueManager.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

#include <QtCore/QSet>

#include <limits>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// The tack list has no page size on the wire: it lists every tack the user sees.
constexpr qint32 kWholeTackList = std::numeric_limits<qint32>::max();

// A received document is XML text: a body naming a file would have the reader open a file of
// this computer.
QByteArray documentBody(const http::ServerRequest &request)
{
    const QByteArray body = request.Body.trimmed();
    if (!body.startsWith('<') && !body.startsWith("\xEF\xBB\xBF<"))
        throw CommandError{400, QStringLiteral("the body is no document xml")};
    return request.Body;
}

QString tackIdParam(const QHash<QString, QString> &p)
{
    return p.value(QStringLiteral("ID")).trimmed().left(32);
}

bool flag(const QHash<QString, QString> &p, const QString &name)
{
    return TzqTypes::VarToBoolean(Variant(p.value(name, QStringLiteral("False"))));
}

// The tack a list names first; empty for an empty list.
TIdType firstDocumentId(const QByteArray &listXML)
{
    xml::XmlDocument doc;
    doc.loadFromXml(listXML);
    const xml::XmlNode first = doc.documentElement().findChild(u"Document");
    return first.isNull() ? TIdType() : TIdType(first.attribute(u"Id"));
}

QByteArray exportRequestXML(const QStringList &ids)
{
    TzqConfigTools request;
    for (const QString &id : ids)
        TzqConfigTools::AddConfigParam(request.ConfigList, QStringLiteral("TId"), Variant(id), false);
    return request.BuiltConfigString(QStringLiteral("zqYonxExport"), false, false, false);
}

} // namespace

void QueueServer::registerTackCommands()
{
    m_tackTools = std::make_unique<TzqQueueTools>();
    addCommand("zqgettacklist", "GET", plain(&QueueServer::tackList));
    addCommand("zqgettack", "GET", plain(&QueueServer::getTack));
    addCommand("zqdocumentupdate", "PUT",
               [this](const Params &p, const http::ServerRequest &r, qint32 &code) {
                   return updateTack(p, r, code);
               });
    addCommand("zqdeletetack", "GET", plain(&QueueServer::deleteTack));
    addResponder("zqdocumentupload", "PUT",
                 [this](const Params &p, const http::ServerRequest &r, http::ServerResponse &response) {
                     uploadTack(p, r, response);
                 });
    addCommand("zqexport", "PUT",
               [this](const Params &p, const http::ServerRequest &r, qint32 &) { return exportTacks(p, r); });
}

TzqYonxWorkQueue QueueServer::requireTack(const Session &session, const QString &tackId)
{
    const QString id = tackId.trimmed().left(32);
    if (id.isEmpty())
        throw CommandError{400, QStringLiteral("no tack id given")};
    QString queueId;
    {
        db::Connection &c = m_store->CreateMyADOConnection();
        db::DataSet q(&c);
        q.SetCommandText(QStringLiteral("SELECT QUEUEID FROM ") + m_store->MetaTableName +
                         QStringLiteral(" WHERE ID = :ID"));
        q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(id);
        q.Open();
        if (q.Eof())
            throw CommandError{404, QStringLiteral("tack ") + id + QStringLiteral(" not found")};
        queueId = q.FieldByName(QStringLiteral("QUEUEID")).AsString();
    }
    return requireApplication(session, queueId);
}

void QueueServer::mirrorTackLocks(const TIdType &queueId)
{
    const QList<std::pair<QString, QString>> live = liveTackLocks(queueId);
    const QSet<std::pair<QString, QString>> liveSet(live.cbegin(), live.cend());
    for (const TzqTackLock &l : m_store->TackLocks())
        if (l.QueueId == queueId && !liveSet.contains({l.TackId.toString(), l.SessionId.toString()}))
            m_store->UnlockTack(l.TackId);
    for (const auto &[tack, session] : live)
        m_store->LockTack(queueId, TIdType(tack), TIdType(session));
}

QByteArray QueueServer::tackList(const Params &p)
{
    const Session s = requireSession(p);
    const QString queue = p.value(QStringLiteral("QUEUE"));
    const TzqYonxWorkQueue wq = requireApplication(s, queue);
    // The session's own user, whatever user the request names, and the stack the session
    // registered for the application, as for its blob lists.
    const QString stack = sessionStackId(s, wq.Id);
    const auto list = [&] {
        return m_store->GetQueueRecordHeadersXML(queue, s.User, stack, TIdType(s.Id), kWholeTackList,
                                                 QString());
    };
    if (wq.SingleInstance || !wq.SingleDocValidation)
        return list();

    std::lock_guard handOut(m_handOutLock);
    // A server on the same database may lock the picked tack between the store's pick and the
    // database lock; the store then learns that lock and picks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        mirrorTackLocks(wq.Id);
        const QByteArray xml = list();
        const TIdType picked = firstDocumentId(xml);
        // The session holds one tack of the queue at a time.
        for (const auto &[tack, session] : liveTackLocks(wq.Id))
            if (session == s.Id && tack != picked.toString())
                unlockTack(TIdType(tack));
        if (picked.isEmpty() || lockTack(s, wq.Id, picked))
            return xml;
        m_store->UnlockTack(picked);
    }
    qCWarning(lcQueueServer) << "no free tack of" << queue << "could be locked for session" << s.Id;
    QByteArray empty;
    std::lock_guard tools(m_tackToolsLock);
    if (!m_tackTools->CreateDocumentListXML({}, empty))
        throw Exception(m_tackTools->Message);
    return empty;
}

QByteArray QueueServer::getTack(const Params &p)
{
    const Session s = requireSession(p);
    const QString id = tackIdParam(p);
    const TzqYonxWorkQueue wq = requireTack(s, id);
    if (!lockTack(s, wq.Id, TIdType(id)))
        throw CommandError{423,
                           QStringLiteral("tack ") + id + QStringLiteral(" is locked by another session")};
    return m_store->GetQueueRecordXML(TIdType(id), true, false);
}

QByteArray QueueServer::updateTack(const Params &p, const http::ServerRequest &request, qint32 &code)
{
    const Session s = requireSession(p);
    QByteArray xml = documentBody(request);
    TDocumentQueueRecord r;
    {
        std::lock_guard tools(m_tackToolsLock);
        if (!m_tackTools->LoadDocumentXML(r, xml, false, false, false))
            throw CommandError{400, m_tackTools->Message};
    }
    requireTack(s, r.Id.toString());
    requireTackAccess(s, r.Id);
    // The session's user is the one who changed it, whatever the request names.
    r.UserName = s.User;
    m_store->UpdateQueueRecord(r, s.User);
    code = 201;
    return {};
}

QByteArray QueueServer::deleteTack(const Params &p)
{
    const Session s = requireSession(p);
    const QString id = tackIdParam(p);
    requireTack(s, id);
    requireTackAccess(s, TIdType(id));
    const QByteArray blobs =
        m_store->GetDeleteQueueRecordXML(TIdType(id), flag(p, QStringLiteral("KEEPBLOBS")), s.User);
    m_store->UnlockTack(TIdType(id));
    unlockTack(TIdType(id));
    return blobs;
}

void QueueServer::uploadTack(const Params &p, const http::ServerRequest &request,
                             http::ServerResponse &response)
{
    const Session s = requireSession(p);
    const QString queue = p.value(QStringLiteral("QUEUE"));
    requireApplication(s, queue);
    QByteArray xml = documentBody(request);
    TIdType docId;
    // Linked blobs must be loose blobs of this queue: the store refuses any other.
    m_store->CreateQueueRecord(xml, queue, docId, flag(p, QStringLiteral("JUSTLINKREFS")), zqTM_Copy, s.User);
    response.Code = 201;
    response.Headers.append({QByteArrayLiteral("DocId"), docId.toByteArray()});
}

QByteArray QueueServer::exportTacks(const Params &p, const http::ServerRequest &request)
{
    const Session s = requireSession(p);
    TzqConfigTools body;
    body.AllowMultiParams = true;
    QString root;
    if (!body.ParseConfigString(request.Body, root, false))
        throw CommandError{400, body.Message};
    // Every tack is checked before any is marked: a refused one leaves all as they were.
    QStringList queues;
    QHash<QString, QStringList> tacksOf;
    for (const TzqConfigPart &part : std::as_const(body.ConfigList)) {
        if (!part.Active || part.Param.compare(u"TId", Qt::CaseInsensitive) != 0)
            continue;
        const QString id = part.Value.toString().trimmed().left(32);
        const QString queueId = requireTack(s, id).Id.toString();
        requireTackAccess(s, TIdType(id));
        if (!tacksOf.contains(queueId))
            queues << queueId;
        tacksOf[queueId] << id;
    }
    for (const QString &queueId : std::as_const(queues)) {
        m_store->TagQueueRecordsForExport(queueId, s.User, exportRequestXML(tacksOf.value(queueId)));
        for (const QString &id : tacksOf.value(queueId))
            unlockTack(TIdType(id));
    }
    runExport();
    // The run sets a tack it could not export aside in the error state and goes on: the answer
    // names each such tack, so that no failure reads as success.
    QStringList failed;
    db::Connection &c = m_store->CreateMyADOConnection();
    for (const QString &queueId : std::as_const(queues))
        for (const QString &id : tacksOf.value(queueId)) {
            db::DataSet q(&c);
            q.SetCommandText(QStringLiteral("SELECT STATE FROM ") + m_store->MetaTableName +
                             QStringLiteral(" WHERE ID = :ID"));
            q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(id);
            q.Open();
            if (!q.Eof() &&
                GetQueueState(q.FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown) == zqQS_Error)
                failed << id;
        }
    if (!failed.isEmpty())
        throw CommandError{500,
                           QStringLiteral("export failed for tacks ") + failed.join(QStringLiteral(", "))};
    return {};
}

void QueueServer::runExport()
{
    std::lock_guard lock(m_exportLock);
    const QString runId = newId();
    if (!lockExportRun(runId)) {
        // The marked tacks stay marked; the next export request runs them.
        qCWarning(lcQueueServer) << "export run skipped: another server's run did not end";
        return;
    }
    try {
        const qint32 n = m_store->ProcessExportRecords();
        qCInfo(lcQueueServer) << n << "tacks exported";
    } catch (...) {
        unlockExportRun(runId);
        throw;
    }
    unlockExportRun(runId);
}

} // namespace zq::qserver
