// Tack locks in the database: every server on the same database sees the same locks, so a tack
// handed to one session is refused to the others whichever server they talk to.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QThread>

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
        if (q.Eof()) {
            // A cluster node refuses an insert that lost to another node's as a deadlock, before
            // the winner's row is visible here.
            if (db::TransactionMayBeRetried(e)) {
                qCInfo(lcQueueServer)
                    << "tack" << tackId.toString() << "was locked on another node:" << e.Message;
                return false;
            }
            throw;
        }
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

QList<std::pair<QString, QString>> QueueServer::liveTackLocks(const TIdType &queueId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral(
        "SELECT L.TACKID, L.SESSIONID FROM zq_yonx_tacklocks L JOIN zq_yonx_sessions S ON S.SESSIONID = "
        "L.SESSIONID WHERE L.QUEUEID = :Q AND L.LASTSEEN >= :LIMIT AND S.LASTSEEN >= :SLIMIT"));
    q.GetParameters().ParamByName(QStringLiteral("Q")).Value = Variant(queueId.toString());
    q.GetParameters().ParamByName(QStringLiteral("LIMIT")).Value = Variant(lockLimit(*m_store));
    q.GetParameters().ParamByName(QStringLiteral("SLIMIT")).Value =
        Variant(now() - m_options.SessionTimeoutSeconds);
    q.Open();
    QList<std::pair<QString, QString>> locks;
    for (; !q.Eof(); q.Next())
        locks.append({q.FieldByName(QStringLiteral("TACKID")).AsString(),
                      q.FieldByName(QStringLiteral("SESSIONID")).AsString()});
    return locks;
}

namespace {

// The lock row of an export run: no tack id has this form.
const QString kExportRunLock = QStringLiteral("~export-run~");

} // namespace

bool QueueServer::lockExportRun(const QString &runId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    const QList<std::pair<QString, Variant>> row = {{QStringLiteral("T"), Variant(kExportRunLock)},
                                                    {QStringLiteral("Q"), Variant(kExportRunLock)},
                                                    {QStringLiteral("S"), Variant(runId)}};
    for (int attempt = 0; attempt < 600; ++attempt) {
        // A run that has not finished within the lock time-out has ended without saying so.
        execSql(c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND LASTSEEN < :LIMIT"),
                {{QStringLiteral("T"), Variant(kExportRunLock)},
                 {QStringLiteral("LIMIT"), Variant(lockLimit(*m_store))}});
        try {
            execSql(c,
                    QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) "
                                   "VALUES (:T, :Q, :S, :NOW)"),
                    row + QList<std::pair<QString, Variant>>{{QStringLiteral("NOW"), Variant(now())}});
            return true;
        } catch (const Exception &e) {
            // Another server's run holds the row: this one follows it for what that one missed.
            // Without such a row the insert failed for a reason of its own.
            db::DataSet q(&c);
            q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_tacklocks WHERE TACKID = :T"));
            q.GetParameters().ParamByName(QStringLiteral("T")).Value = Variant(kExportRunLock);
            q.Open();
            if (q.FieldByName(QStringLiteral("N")).AsInteger() == 0 && !db::TransactionMayBeRetried(e))
                throw;
            if (attempt == 0)
                qCInfo(lcQueueServer) << "export run waits for another one:" << e.Message;
        }
        QThread::msleep(100);
    }
    return false;
}

void QueueServer::unlockExportRun(const QString &runId)
{
    db::Connection &c = m_store->CreateMyADOConnection();
    execSql(c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND SESSIONID = :S"),
            {{QStringLiteral("T"), Variant(kExportRunLock)}, {QStringLiteral("S"), Variant(runId)}});
}

} // namespace zq::qserver
