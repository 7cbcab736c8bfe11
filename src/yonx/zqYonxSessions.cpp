#include "yonx/zqYonxSessions.h"

#include "platform/db/Database.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Periodic.h"
#include "platform/xml/XmlDocument.h"
#include "services/zqSQL.h"
#include "system/zqToolsAvu2.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <limits>
#include <mutex>
#include <thread>

using namespace zq::rtl;

namespace zq {

namespace {

// The lock row of export runs: no tack id has this form.
const QString kExportRunLock = QStringLiteral("~export-run~");
// The lock row of hot-folder imports, so that no two servers read one folder at once.
const QString kHotFolderRunLock = QStringLiteral("~hotfolder-run~");
// Picks of a hand-out before it gives up while tacks stay free: each failed pick means another
// session took a tack meanwhile.
constexpr int kHandOutPicks = 64;

QString newId()
{
    return TzqTools::CreateId().toString();
}

// The tack a list names first; empty for an empty list.
QString firstDocumentId(const QByteArray &listXML)
{
    xml::XmlDocument doc;
    doc.loadFromXml(listXML);
    const xml::XmlNode first = doc.documentElement().findChild(u"Document");
    return first.isNull() ? QString() : first.attribute(u"Id");
}

} // namespace

struct TzqYonxSessions::Private
{
    TzqYonxManager &Store;
    std::mutex HandOutLock; // one hand-out of single tacks at a time in this process
    std::mutex ExportLock;  // one export run at a time in this process
    // One hot-folder import at a time in this process.
    std::mutex HotFolderLock;

    explicit Private(TzqYonxManager &store) : Store(store) {}

    db::Connection &connection() { return Store.CreateMyADOConnection(); }
    int timeout() const { return Store.CommandTimeout; }
};

TzqYonxSessions::TzqYonxSessions(TzqYonxManager &Store) : d(std::make_unique<Private>(Store))
{
    Clock = [] { return QDateTime::currentSecsSinceEpoch(); };
}

TzqYonxSessions::~TzqYonxSessions() = default;

// ---- Sessions ----

TzqServerSession TzqYonxSessions::startSession(const QString &User, const QString &PreviousId,
                                               QString &InstanceToken)
{
    db::Connection &c = d->connection();
    // Only a session of the same user ends, and with its application sessions and tack locks.
    if (!PreviousId.isEmpty() &&
        OpenBoundQuery(c,
                       QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions WHERE SESSIONID = :ID AND "
                                      "USERNAME = :U"),
                       {{"ID", Variant(PreviousId.left(32))}, {"U", Variant(User)}}, d->timeout())
                ->FieldByName(QStringLiteral("N"))
                .AsInteger() > 0)
        endSession(PreviousId.left(32));
    TzqServerSession session{newId(), User};
    InstanceToken = newId();
    ExecuteBound(c,
                 QStringLiteral("INSERT INTO zq_yonx_sessions (SESSIONID, USERNAME, INSTANCETOKEN, LASTSEEN) "
                                "VALUES (:ID, :U, :T, :NOW)"),
                 {{"ID", Variant(session.Id)},
                  {"U", Variant(User)},
                  {"T", Variant(InstanceToken)},
                  {"NOW", Variant(Clock())}},
                 d->timeout());
    return session;
}

std::optional<TzqServerSession> TzqYonxSessions::findSession(const QString &Id)
{
    QString stack;
    return findSession(Id, TIdType(), stack);
}

std::optional<TzqServerSession> TzqYonxSessions::findSession(const QString &Id, const TIdType &QueueId,
                                                             QString &StackId)
{
    StackId.clear();
    const QString id = Id.left(32);
    if (id.isEmpty())
        return std::nullopt;
    db::Connection &c = d->connection();
    QString user;
    qint64 last = 0;
    {
        // With a queue, the session's latest application session of it comes first (none reads as
        // NULL, which sorts last).
        const bool withStack = !QueueId.isEmpty();
        QList<Variant> row;
        if (!SelectBoundRow(
                c,
                withStack ? QStringLiteral("SELECT S.USERNAME, S.LASTSEEN, A.STACKID FROM zq_yonx_sessions S "
                                           "LEFT JOIN zq_yonx_appsessions A ON A.SESSIONID = S.SESSIONID "
                                           "AND A.OBJECTNAME = :O WHERE S.SESSIONID = :ID ORDER BY "
                                           "A.LASTSEEN DESC")
                          : QStringLiteral("SELECT USERNAME, LASTSEEN FROM zq_yonx_sessions WHERE "
                                           "SESSIONID = :ID"),
                withStack ? TzqSQLBindings{{"O", Variant(QueueId.toString())}, {"ID", Variant(id)}}
                          : TzqSQLBindings{{"ID", Variant(id)}},
                withStack ? 3 : 2, row))
            return std::nullopt;
        user = FieldText(row[0]);
        last = row[1].isNull() || row[1].isEmpty() ? 0 : row[1].toInt64();
        if (withStack)
            StackId = FieldText(row[2]);
    }
    const qint64 now = Clock();
    if (now - last > SessionTimeout) {
        endSession(id);
        return std::nullopt;
    }
    // Seen within this second already: the row holds the time a write would store.
    if (now != last)
        ExecuteBound(c, QStringLiteral("UPDATE zq_yonx_sessions SET LASTSEEN = :NOW WHERE SESSIONID = :ID"),
                     {{"NOW", Variant(now)}, {"ID", Variant(id)}}, d->timeout());
    return TzqServerSession{id, user};
}

void TzqYonxSessions::endSession(const QString &Id)
{
    db::Connection &c = d->connection();
    const TzqSQLBindings id{{"ID", Variant(Id)}};
    ExecuteBound(c, QStringLiteral("DELETE FROM zq_yonx_appsessions WHERE SESSIONID = :ID"), id,
                 d->timeout());
    ExecuteBound(c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE SESSIONID = :ID"), id, d->timeout());
    ExecuteBound(c, QStringLiteral("DELETE FROM zq_yonx_sessions WHERE SESSIONID = :ID"), id, d->timeout());
    d->Store.UnlockSessionTacks(TIdType(Id));
}

qint32 TzqYonxSessions::sweepSessions()
{
    QStringList ended;
    {
        auto q = OpenBoundQuery(
            d->connection(), QStringLiteral("SELECT SESSIONID FROM zq_yonx_sessions WHERE LASTSEEN < :LIMIT"),
            {{"LIMIT", Variant(Clock() - SessionTimeout)}}, d->timeout());
        for (; !q->Eof(); q->Next())
            ended << q->FieldByName(QStringLiteral("SESSIONID")).AsString();
    }
    for (const QString &id : std::as_const(ended))
        endSession(id);
    return qint32(ended.size());
}

bool TzqYonxSessions::sessionExists(const QString &Id)
{
    auto q = OpenBoundQuery(
        d->connection(), QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions WHERE SESSIONID = :ID"),
        {{"ID", Variant(Id.left(32))}}, d->timeout());
    return q->FieldByName(QStringLiteral("N")).AsInteger() > 0;
}

qint32 TzqYonxSessions::sessionCount()
{
    auto q = OpenBoundQuery(d->connection(), QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions"), {},
                            d->timeout());
    return q->FieldByName(QStringLiteral("N")).AsInteger();
}

bool TzqYonxSessions::instanceTokenKnown(const QString &Token)
{
    if (Token.isEmpty())
        return false;
    auto q =
        OpenBoundQuery(d->connection(),
                       QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions WHERE INSTANCETOKEN = :T"),
                       {{"T", Variant(Token.left(32))}}, d->timeout());
    return q->FieldByName(QStringLiteral("N")).AsInteger() > 0;
}

// ---- Application sessions ----

QString TzqYonxSessions::registerAppSession(const TzqServerSession &Session, const TIdType &QueueId,
                                            const QString &StackId, const QString &OfferedToken)
{
    db::Connection &c = d->connection();
    const QString offered = OfferedToken.left(32);
    // The user's earlier application session on the same application carries on.
    if (!offered.isEmpty() &&
        ExecuteBound(
            c,
            QStringLiteral("UPDATE zq_yonx_appsessions SET SESSIONID = :ID, STACKID = :S, LASTSEEN = :NOW "
                           "WHERE TOKEN = :T AND USERNAME = :U AND OBJECTNAME = :O"),
            {{"ID", Variant(Session.Id)},
             {"S", Variant(StackId)},
             {"NOW", Variant(Clock())},
             {"T", Variant(offered)},
             {"U", Variant(Session.User)},
             {"O", Variant(QueueId.toString())}},
            d->timeout()) > 0)
        return offered;
    const QString token = newId();
    ExecuteBound(
        c,
        QStringLiteral("INSERT INTO zq_yonx_appsessions (TOKEN, SESSIONID, USERNAME, OBJECTNAME, STACKID, "
                       "LASTSEEN) VALUES (:T, :ID, :U, :O, :S, :NOW)"),
        {{"T", Variant(token)},
         {"ID", Variant(Session.Id)},
         {"U", Variant(Session.User)},
         {"O", Variant(QueueId.toString())},
         {"S", Variant(StackId)},
         {"NOW", Variant(Clock())}},
        d->timeout());
    return token;
}

bool TzqYonxSessions::releaseAppSession(const TzqServerSession &Session, const QString &Token)
{
    db::Connection &c = d->connection();
    const Variant token(Token.left(32));
    const Variant user(Session.User);
    QString queue;
    {
        auto q = OpenBoundQuery(
            c,
            QStringLiteral("SELECT OBJECTNAME FROM zq_yonx_appsessions WHERE TOKEN = :T AND USERNAME = :U"),
            {{"T", token}, {"U", user}}, d->timeout());
        if (!q->Eof())
            queue = q->FieldByName(QStringLiteral("OBJECTNAME")).AsString();
    }
    const bool released =
        ExecuteBound(c, QStringLiteral("DELETE FROM zq_yonx_appsessions WHERE TOKEN = :T AND USERNAME = :U"),
                     {{"T", token}, {"U", user}}, d->timeout()) > 0;
    // The application closed: the session's tack of it is free for the others.
    if (released && !queue.isEmpty()) {
        QStringList freed;
        {
            auto q = OpenBoundQuery(
                c,
                QStringLiteral("SELECT TACKID FROM zq_yonx_tacklocks WHERE SESSIONID = :S AND QUEUEID = :Q"),
                {{"S", Variant(Session.Id)}, {"Q", Variant(queue)}}, d->timeout());
            for (; !q->Eof(); q->Next())
                freed << q->FieldByName(QStringLiteral("TACKID")).AsString();
        }
        for (const QString &tack : std::as_const(freed))
            ExecuteBound(c,
                         QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND SESSIONID = :S"),
                         {{"T", Variant(tack)}, {"S", Variant(Session.Id)}}, d->timeout());
        for (const QString &tack : std::as_const(freed))
            d->Store.UnlockTack(TIdType(tack));
    }
    return released;
}

void TzqYonxSessions::heartbeat(const TzqServerSession &Session, const QString &AppToken)
{
    db::Connection &c = d->connection();
    const qint64 now = Clock();
    if (!AppToken.isEmpty())
        ExecuteBound(
            c,
            QStringLiteral("UPDATE zq_yonx_appsessions SET LASTSEEN = :NOW, SESSIONID = :ID WHERE TOKEN = :T "
                           "AND USERNAME = :U"),
            {{"NOW", Variant(now)},
             {"ID", Variant(Session.Id)},
             {"T", Variant(AppToken.left(32))},
             {"U", Variant(Session.User)}},
            d->timeout());
    ExecuteBound(c, QStringLiteral("UPDATE zq_yonx_tacklocks SET LASTSEEN = :NOW WHERE SESSIONID = :S"),
                 {{"NOW", Variant(now)}, {"S", Variant(Session.Id)}}, d->timeout());
    d->Store.UpdateTackLock(TIdType(Session.Id));
}

QString TzqYonxSessions::sessionStackId(const QString &SessionId, const TIdType &QueueId)
{
    auto q = OpenBoundQuery(
        d->connection(),
        QStringLiteral("SELECT STACKID, LASTSEEN FROM zq_yonx_appsessions WHERE SESSIONID = :S AND "
                       "OBJECTNAME = :O ORDER BY LASTSEEN DESC"),
        {{"S", Variant(SessionId)}, {"O", Variant(QueueId.toString())}}, d->timeout());
    return q->Eof() ? QString() : q->FieldByName(QStringLiteral("STACKID")).AsString();
}

// ---- Shared tack locks ----

namespace {

// The oldest refresh a live lock can have, and the oldest sighting of a live session.
struct Limits
{
    qint64 Lock;
    qint64 Session;
};

// The session's tack locks but Kept go, each by its key: a
// statement over the session's rows would lock rows of other sessions on MariaDB. A lost race
// with another node's transaction is tried again.
void releaseSessionTacks(db::Connection &c, const QString &SessionId, const QString &Kept, qint32 Timeout)
{
    for (int attempt = 0;; ++attempt) {
        try {
            QStringList others;
            {
                auto q = OpenBoundQuery(
                    c, QStringLiteral("SELECT TACKID FROM zq_yonx_tacklocks WHERE SESSIONID = :S"),
                    {{"S", Variant(SessionId)}}, Timeout);
                for (; !q->Eof(); q->Next())
                    if (const QString tack = q->FieldByName(QStringLiteral("TACKID")).AsString();
                        tack != Kept)
                        others << tack;
            }
            for (const QString &tack : std::as_const(others))
                ExecuteBound(
                    c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND SESSIONID = :S"),
                    {{"T", Variant(tack)}, {"S", Variant(SessionId)}}, Timeout);
            return;
        } catch (const Exception &e) {
            if (attempt >= 4 || !db::TransactionMayBeRetried(e))
                throw;
            qCInfo(lcYonx) << "tack locks of session released again:" << e.Message;
        }
    }
}

} // namespace

bool TzqYonxSessions::lockTack(const QString &SessionId, const TIdType &QueueId, const TIdType &TackId)
{
    db::Connection &c = d->connection();
    const qint64 now = Clock();
    const Limits limits{now - qint64(d->Store.TackLockTimeout / 1000), now - SessionTimeout};
    const Variant tack(TackId.toString().left(32));
    // A lock of an ended or silent session no longer holds. Sessions racing for one tack on
    // several nodes may defeat each other's statement here: it runs again.
    bool held = false;
    for (int attempt = 0;; ++attempt) {
        try {
            ExecuteBound(
                c,
                QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND (LASTSEEN < :LIMIT OR "
                               "SESSIONID NOT IN (SELECT SESSIONID FROM zq_yonx_sessions WHERE LASTSEEN "
                               ">= :SLIMIT))"),
                {{"T", tack}, {"LIMIT", Variant(limits.Lock)}, {"SLIMIT", Variant(limits.Session)}},
                d->timeout());
            held = ExecuteBound(
                       c,
                       QStringLiteral("UPDATE zq_yonx_tacklocks SET LASTSEEN = :NOW WHERE TACKID = :T AND "
                                      "SESSIONID = :S"),
                       {{"NOW", Variant(now)}, {"T", tack}, {"S", Variant(SessionId)}}, d->timeout()) > 0;
            break;
        } catch (const Exception &e) {
            if (attempt >= 4 || !db::TransactionMayBeRetried(e))
                throw;
            qCInfo(lcYonx) << "lock of tack" << TackId.toString() << "tried again:" << e.Message;
        }
    }
    if (!held) {
        try {
            ExecuteBound(
                c,
                QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) VALUES "
                               "(:T, :Q, :S, :NOW)"),
                {{"T", tack},
                 {"Q", Variant(QueueId.toString())},
                 {"S", Variant(SessionId)},
                 {"NOW", Variant(now)}},
                d->timeout());
            held = true;
        } catch (const Exception &e) {
            // Another session got there first: its row is the reason. Anything else is a failure.
            auto q =
                OpenBoundQuery(c, QStringLiteral("SELECT SESSIONID FROM zq_yonx_tacklocks WHERE TACKID = :T"),
                               {{"T", tack}}, d->timeout());
            if (q->Eof()) {
                // A cluster node refuses an insert that lost to another node's as a deadlock,
                // before the winner's row is visible here.
                if (!db::TransactionMayBeRetried(e))
                    throw;
                qCInfo(lcYonx) << "tack" << TackId.toString() << "was locked on another node:" << e.Message;
                return false;
            }
            qCInfo(lcYonx) << "tack" << TackId.toString() << "is locked by another session:" << e.Message;
            held = q->FieldByName(QStringLiteral("SESSIONID")).AsString() == SessionId;
        }
    }
    // A session holds one tack: the one it took last. The store's own lock follows the shared
    // row, so its hand-out skips the tack.
    if (held) {
        releaseSessionTacks(c, SessionId, TackId.toString().left(32), d->timeout());
        d->Store.UnlockSessionTacks(TIdType(SessionId));
        d->Store.UnlockTack(TackId);
        d->Store.LockTack(QueueId, TackId, TIdType(SessionId));
    }
    return held;
}

bool TzqYonxSessions::heldByOther(const QString &SessionId, const TIdType &TackId)
{
    const qint64 now = Clock();
    auto q = OpenBoundQuery(
        d->connection(),
        QStringLiteral("SELECT L.SESSIONID FROM zq_yonx_tacklocks L JOIN zq_yonx_sessions S ON S.SESSIONID = "
                       "L.SESSIONID WHERE L.TACKID = :T AND L.SESSIONID <> :S AND L.LASTSEEN >= :LIMIT AND "
                       "S.LASTSEEN >= :SLIMIT"),
        {{"T", Variant(TackId.toString().left(32))},
         {"S", Variant(SessionId)},
         {"LIMIT", Variant(now - qint64(d->Store.TackLockTimeout / 1000))},
         {"SLIMIT", Variant(now - SessionTimeout)}},
        d->timeout());
    return !q->Eof();
}

void TzqYonxSessions::releaseTack(const TIdType &TackId)
{
    ExecuteBound(d->connection(), QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T"),
                 {{"T", Variant(TackId.toString().left(32))}}, d->timeout());
    d->Store.UnlockTack(TackId);
}

QList<TzqSharedTackLock> TzqYonxSessions::liveLocks(const TIdType &QueueId)
{
    const qint64 now = Clock();
    auto q = OpenBoundQuery(
        d->connection(),
        QStringLiteral(
            "SELECT L.TACKID, L.SESSIONID FROM zq_yonx_tacklocks L JOIN zq_yonx_sessions S ON "
            "S.SESSIONID = L.SESSIONID WHERE L.QUEUEID = :Q AND L.LASTSEEN >= :LIMIT AND S.LASTSEEN >= "
            ":SLIMIT"),
        {{"Q", Variant(QueueId.toString())},
         {"LIMIT", Variant(now - qint64(d->Store.TackLockTimeout / 1000))},
         {"SLIMIT", Variant(now - SessionTimeout)}},
        d->timeout());
    QList<TzqSharedTackLock> locks;
    for (; !q->Eof(); q->Next())
        locks.append({q->FieldByName(QStringLiteral("TACKID")).AsString(),
                      q->FieldByName(QStringLiteral("SESSIONID")).AsString()});
    return locks;
}

QByteArray TzqYonxSessions::handOutTackXML(const QString &QueueName, const TIdType &QueueId,
                                           const TzqServerSession &Session, const QString &StackId)
{
    std::lock_guard handOut(d->HandOutLock);
    TzqYonxManager &store = d->Store;
    for (int pick = 0; pick < kHandOutPicks; ++pick) {
        // The store's locks of the queue made equal to the live shared ones, so its pick skips
        // what the sessions of every server hold.
        const QList<TzqSharedTackLock> live = liveLocks(QueueId);
        QSet<QString> liveSet;
        for (const TzqSharedTackLock &l : live)
            liveSet.insert(l.TackId + u'/' + l.SessionId);
        for (const TzqTackLock &l : store.TackLocks())
            if (l.QueueId == QueueId &&
                !liveSet.contains(l.TackId.toString() + u'/' + l.SessionId.toString()))
                store.UnlockTack(l.TackId);
        for (const TzqSharedTackLock &l : live)
            store.LockTack(QueueId, TIdType(l.TackId), TIdType(l.SessionId));

        const QByteArray xml =
            store.GetQueueRecordHeadersXML(QueueName, Session.User, StackId, TIdType(Session.Id),
                                           std::numeric_limits<qint32>::max(), QString());
        const QString picked = firstDocumentId(xml);
        // The session holds one tack of the queue at a time.
        for (const TzqSharedTackLock &l : live)
            if (l.SessionId == Session.Id && l.TackId != picked)
                releaseTack(TIdType(l.TackId));
        if (picked.isEmpty())
            return xml;
        if (HandOutHook)
            HandOutHook(picked);
        if (lockTack(Session.Id, QueueId, TIdType(picked)))
            return xml;
        // Another server's session took it between the pick and the lock: pick again.
        store.UnlockTack(TIdType(picked));
    }
    throw Exception(QStringLiteral("no free tack of ") + QueueName + QStringLiteral(" could be locked now"));
}

// ---- Export ----

namespace {

// The run lock while a run goes on: refreshed by a thread of its own until the run ends.
class ExportRunLock
{
public:
    ExportRunLock(TzqYonxManager &store, const std::function<qint64()> &clock, const QString &owner,
                  qint32 expiry, const QString &lock = kExportRunLock, const char *what = "export run")
        : m_store(store), m_clock(clock), m_owner(owner), m_expiry(expiry), m_lock(lock), m_what(what)
    {}
    ~ExportRunLock() { release(); }

    // Takes the lock within the wait; false when another live run kept it.
    bool take(qint32 waitSeconds)
    {
        const qint64 until = m_clock() + waitSeconds;
        bool reported = false;
        for (;;) {
            db::Connection &c = m_store.CreateMyADOConnection();
            // A run whose owner stopped refreshing its row has ended without saying so.
            ExecuteBound(
                c, QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND LASTSEEN < :LIMIT"),
                {{"T", Variant(m_lock)}, {"LIMIT", Variant(m_clock() - m_expiry)}}, m_store.CommandTimeout);
            try {
                ExecuteBound(
                    c,
                    QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) "
                                   "VALUES (:T, :T, :S, :NOW)"),
                    {{"T", Variant(m_lock)}, {"S", Variant(m_owner)}, {"NOW", Variant(m_clock())}},
                    m_store.CommandTimeout);
                break;
            } catch (const Exception &e) {
                // Another run holds the row, or held it until a moment ago: the race is lost, and
                // the run waits. Without such a row the insert failed for a reason of its own.
                auto q = OpenBoundQuery(
                    c, QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_tacklocks WHERE TACKID = :T"),
                    {{"T", Variant(m_lock)}}, m_store.CommandTimeout);
                if (q->FieldByName(QStringLiteral("N")).AsInteger() == 0 && !db::TransactionMayBeRetried(e) &&
                    !db::IsDuplicateKey(e))
                    throw;
                if (!reported)
                    qCInfo(lcYonx).noquote() << m_what << "waits for another one:" << e.Message;
                reported = true;
            }
            if (m_clock() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_held = true;
        const qint32 every = qMax(1, m_expiry / 3);
        m_refresher = StartPeriodic(std::chrono::seconds(every), [this] {
            try {
                ExecuteBound(
                    m_store.CreateMyADOConnection(),
                    QStringLiteral("UPDATE zq_yonx_tacklocks SET LASTSEEN = :NOW WHERE TACKID = :T AND "
                                   "SESSIONID = :S"),
                    {{"NOW", Variant(m_clock())}, {"T", Variant(m_lock)}, {"S", Variant(m_owner)}},
                    m_store.CommandTimeout);
            } catch (const Exception &e) {
                qCWarning(lcYonx).noquote() << m_what << "lock not refreshed:" << e.Message;
            }
        });
        return true;
    }

private:
    void release()
    {
        if (!m_held)
            return;
        m_refresher = std::jthread();
        m_held = false;
        try {
            ExecuteBound(m_store.CreateMyADOConnection(),
                         QStringLiteral("DELETE FROM zq_yonx_tacklocks WHERE TACKID = :T AND SESSIONID = :S"),
                         {{"T", Variant(m_lock)}, {"S", Variant(m_owner)}}, m_store.CommandTimeout);
        } catch (const Exception &e) {
            // The row expires by itself; the next run takes it over then.
            qCWarning(lcYonx).noquote() << m_what << "lock not released:" << e.Message;
        }
    }

    TzqYonxManager &m_store;
    const std::function<qint64()> &m_clock;
    QString m_owner;
    qint32 m_expiry;
    QString m_lock;
    const char *m_what;
    bool m_held = false;
    std::jthread m_refresher;
};

} // namespace

TzqExportOutcome TzqYonxSessions::exportTacks(const QList<std::pair<TIdType, QStringList>> &TacksOfQueues,
                                              const QString &UserName)
{
    TzqYonxManager &store = d->Store;
    QStringList asked;
    for (const auto &[queueId, ids] : TacksOfQueues) {
        store.TagQueueRecordsForExport(queueId.toString(), UserName, ids);
        for (const QString &id : ids)
            releaseTack(TIdType(id));
        asked << ids;
    }
    TzqExportOutcome outcome;
    QList<std::pair<QString, QString>> failed;
    {
        std::lock_guard lock(d->ExportLock);
        ExportRunLock run(store, Clock, newId(), ExportLockExpiry);
        if (run.take(ExportWait)) {
            outcome.Ran = true;
            const qint32 n = store.ProcessExportRecords(failed);
            qCInfo(lcYonx) << n << "tacks exported";
        } else {
            outcome.Reason = QStringLiteral("another export run did not end within ") +
                             QString::number(ExportWait) +
                             QStringLiteral(" s; the tacks stay marked for the next run");
        }
    }
    // What became of the tacks asked for: gone (exported), failed in this run (waiting for the
    // next one or set aside), set aside earlier, or still waiting for a run (another server's run
    // may have taken them meanwhile).
    const QHash<QString, TzqQueueState> states = store.tackStates(asked);
    for (const QString &id : std::as_const(asked)) {
        const auto it = states.constFind(id);
        if (it == states.constEnd())
            continue;
        QString reason;
        for (const auto &[tack, why] : std::as_const(failed))
            if (tack == id)
                reason = why;
        if (!reason.isEmpty())
            outcome.Failed.append({id, reason});
        else if (*it == zqQS_Error)
            outcome.Failed.append({id, QStringLiteral("export failed")});
        else if (*it == zqQS_Export)
            outcome.Waiting << id;
    }
    return outcome;
}

qint32 TzqYonxSessions::runExport(QList<std::pair<QString, QString>> &Failed)
{
    std::lock_guard lock(d->ExportLock);
    ExportRunLock run(d->Store, Clock, newId(), ExportLockExpiry);
    if (!run.take(0))
        return -1;
    return d->Store.ProcessExportRecords(Failed);
}

bool TzqYonxSessions::runHotFolderImport()
{
    std::lock_guard lock(d->HotFolderLock);
    ExportRunLock run(d->Store, Clock, newId(), ExportLockExpiry, kHotFolderRunLock, "hot-folder import");
    if (!run.take(0))
        return false;
    d->Store.ImportHotFolders();
    return true;
}

} // namespace zq
