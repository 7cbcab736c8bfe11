// Tack locks in the database: every server on the same database sees the same locks, so a tack
// handed to one session is refused to the others whichever server they talk to.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// The oldest refresh a live lock can have.
qint64 lockLimit(const TzqYonxManager &store)
{
    return now() - qint64(store.TackLockTimeout / 1000);
}

} // namespace

bool QueueServer::lockTack(const Session &session, const TIdType &queueId, const TIdType &tackId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    const Variant tack(tackId.toString().left(32));
    // A lock of an ended or silent session no longer holds.
    execSql(
        c,
        QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND (LASTSEEN < :LIMIT OR SESSIONID "
                       "NOT IN (SELECT SESSIONID FROM zq_yonx_sessions WHERE LASTSEEN >= :SLIMIT))"),
        {{QStringLiteral("T"), tack},
         {QStringLiteral("LIMIT"), Variant(lockLimit(*m_store))},
         {QStringLiteral("SLIMIT"), Variant(now() - m_options.SessionTimeoutSeconds)}});
    if (execSql(c,
                QStringLiteral(
                    "UPDATE zq_yonx_tacklocks SET LASTSEEN = :NOW WHERE TACKID = :T AND SESSIONID = :S"),
                {{QStringLiteral("NOW"), Variant(now())},
                 {QStringLiteral("T"), tack},
                 {QStringLiteral("S"), Variant(session.Id)}}) > 0)
        return true;
    try {
        execSql(c,
                QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) "
                               "VALUES (:T, :Q, :S, :NOW)"),
                {{QStringLiteral("T"), tack},
                 {QStringLiteral("Q"), Variant(queueId.toString())},
                 {QStringLiteral("S"), Variant(session.Id)},
                 {QStringLiteral("NOW"), Variant(now())}});
        return true;
    } catch (const Exception &e) {
        // Another session got there first: its row is the reason. Anything else is a failure.
        db::DataSet q(&c);
        q.SetCommandText(QStringLiteral("SELECT SESSIONID FROM zq_yonx_tacklocks WHERE TACKID = :T"));
        q.GetParameters().ParamByName(QStringLiteral("T")).Value = tack;
        q.Open();
        if (q.Eof())
            throw;
        qCInfo(lcQueueServer) << "tack" << tackId.toString() << "is locked by another session:" << e.Message;
        return q.FieldByName(QStringLiteral("SESSIONID")).AsString() == session.Id;
    }
}

void QueueServer::requireTackAccess(const Session &session, const TIdType &tackId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral(
        "SELECT L.SESSIONID FROM zq_yonx_tacklocks L JOIN zq_yonx_sessions S ON S.SESSIONID = L.SESSIONID "
        "WHERE L.TACKID = :T AND L.SESSIONID <> :S AND L.LASTSEEN >= :LIMIT AND S.LASTSEEN >= :SLIMIT"));
    q.GetParameters().ParamByName(QStringLiteral("T")).Value = Variant(tackId.toString().left(32));
    q.GetParameters().ParamByName(QStringLiteral("S")).Value = Variant(session.Id);
    q.GetParameters().ParamByName(QStringLiteral("LIMIT")).Value = Variant(lockLimit(*m_store));
    q.GetParameters().ParamByName(QStringLiteral("SLIMIT")).Value =
        Variant(now() - m_options.SessionTimeoutSeconds);
    q.Open();
    if (!q.Eof())
        throw CommandError{423, QStringLiteral("tack ") + tackId.toString() +
                                    QStringLiteral(" is locked by another session")};
}

void QueueServer::unlockTack(const TIdType &tackId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    execSql(c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T"),
            {{QStringLiteral("T"), Variant(tackId.toString().left(32))}});
}

void QueueServer::unlockSessionTacks(const QString &sessionId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    execSql(c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE SESSIONID = :S"),
            {{QStringLiteral("S"), Variant(sessionId)}});
}

void QueueServer::refreshTackLocks(const QString &sessionId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    execSql(c, QStringLiteral("UPDATE zq_yonx_tacklocks SET LASTSEEN = :NOW WHERE SESSIONID = :S"),
            {{QStringLiteral("NOW"), Variant(now())}, {QStringLiteral("S"), Variant(sessionId)}});
}

} // namespace zq::qserver
