#pragma once

// The queue server's client sessions, their application sessions and the tack locks they hold,
// kept in the store's database (tables zq_yonx_sessions, zq_yonx_appsessions, zq_yonx_tacklocks),
// so that several servers on one database serve the same clients: a tack one server hands to a
// session is refused to the sessions of every other server. The store's own tack locks (its
// hand-out of single tacks reads them) are kept in step with the shared rows here, and only here.
//
// Threads: one object serves many threads; each reaches the database through the store's
// connection of its thread. Failures raise with the database's reason.

#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zq {

class TzqYonxManager;

struct TzqServerSession
{
    QString Id;
    QString User;
};

// A tack lock of the shared table: the tack and the session that holds it.
struct TzqSharedTackLock
{
    QString TackId;
    QString SessionId;
};

// How an export run went for the tacks it was asked for.
struct TzqExportOutcome
{
    // False when no run could take place (another one held the run lock too long); Reason says why.
    bool Ran = false;
    QString Reason;
    // Tacks of the request whose export failed, each with its reason: in this run (the reason
    // says whether it waits for the next run or was set aside) or earlier (in the error state).
    QList<std::pair<QString, QString>> Failed;
    // Tacks of the request still waiting for a run.
    QStringList Waiting;
};

class TzqYonxSessions
{
public:
    explicit TzqYonxSessions(TzqYonxManager &Store);
    ~TzqYonxSessions();
    TzqYonxSessions(const TzqYonxSessions &) = delete;
    TzqYonxSessions &operator=(const TzqYonxSessions &) = delete;

    // Seconds after which an unseen session has ended.
    qint32 SessionTimeout = 1800;
    // Seconds an export run's lock holds without being refreshed; its owner refreshes it at a
    // third of that while the run goes on.
    qint32 ExportLockExpiry = 30;
    // Seconds an export waits for another server's run before it answers that none took place.
    qint32 ExportWait = 60;
    // Seconds since the epoch; replaceable in tests.
    std::function<qint64()> Clock;
    // Called in a hand-out between the pick of a tack and its shared lock; tests race it there.
    std::function<void(const QString &TackId)> HandOutHook;

    // ---- Sessions ----

    // A new session of the user with its instance token. A previous session of the same user
    // (PreviousId) ends with it.
    TzqServerSession startSession(const QString &User, const QString &PreviousId, QString &InstanceToken);
    // The live session of that id, marked as seen now; none when unknown or ended.
    std::optional<TzqServerSession> findSession(const QString &Id);
    // The same, with the stack the session registered for the queue (as sessionStackId gives it)
    // read in the same statement.
    std::optional<TzqServerSession> findSession(const QString &Id, const TIdType &QueueId, QString &StackId);
    // Ends the session with its application sessions and its tack locks.
    void endSession(const QString &Id);
    // Ends every session unseen for longer than SessionTimeout, with what it held; the count.
    qint32 sweepSessions();
    // Whether a session of that id has not been swept or ended yet; unlike findSession, it is
    // not marked as seen.
    bool sessionExists(const QString &Id);
    qint32 sessionCount();
    bool instanceTokenKnown(const QString &Token);

    // ---- Application sessions ----

    // The user's earlier application session on the queue (OfferedToken) carries on, or a new
    // one starts; its token.
    QString registerAppSession(const TzqServerSession &Session, const TIdType &QueueId,
                               const QString &StackId, const QString &OfferedToken);
    // Ends one of the user's application sessions, and frees the session's tack of that
    // application; false when the user has none of that token.
    bool releaseAppSession(const TzqServerSession &Session, const QString &Token);
    // The heartbeat: the application session (when a token is given) and the session's tack
    // locks are seen now.
    void heartbeat(const TzqServerSession &Session, const QString &AppToken);
    // The stack the session registered for the queue; empty when none.
    QString sessionStackId(const QString &SessionId, const TIdType &QueueId);

    // ---- Shared tack locks ----

    // Locks the tack for the session; true also when it holds it already. A session holds one
    // tack: its other lock goes. A lock whose session ended or that was not refreshed within the
    // store's lock time-out is taken over.
    bool lockTack(const QString &SessionId, const TIdType &QueueId, const TIdType &TackId);
    // Whether another live session holds the tack.
    bool heldByOther(const QString &SessionId, const TIdType &TackId);
    void releaseTack(const TIdType &TackId);
    // The live locks of a queue.
    QList<TzqSharedTackLock> liveLocks(const TIdType &QueueId);
    // The tack list of a queue that validates single documents: the next free tack, locked for
    // the session (its other tack of the queue released). Another server may take a picked tack
    // first: the pick then goes on until one is locked or none is free. Raises when tacks stay
    // free but none could be locked.
    QByteArray handOutTackXML(const QString &QueueName, const TIdType &QueueId,
                              const TzqServerSession &Session, const QString &StackId);

    // ---- Export ----

    // Marks the tacks (ids per queue id) for export as the user, runs one export pass under the
    // run lock that every server on the database shares, and says how it went for those tacks.
    TzqExportOutcome exportTacks(const QList<std::pair<TIdType, QStringList>> &TacksOfQueues,
                                 const QString &UserName);
    // One export pass of every tack marked for export, under the same locks as exportTacks; it
    // does not wait for a run that holds the run lock. The count of tacks processed, with the
    // failures of the pass as ProcessExportRecords gives them; -1 when another run held the lock.
    qint32 runExport(QList<std::pair<QString, QString>> &Failed);
    // One import of the work queues' hot folders, under a run lock of its own that every server
    // on the database shares; false when another import held it.
    bool runHotFolderImport();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
