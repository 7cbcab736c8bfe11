// Tack locks of client sessions and the stack-id counter.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqConfigManager.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Resets the slot in place instead of removing it, so the list keeps its size and LockTack can
// fill the slot again.
void clearLock(TzqTackLock &lock)
{
    lock = TzqTackLock();
}

} // namespace

// Takes the tack for the session, or returns false if it is locked already, even by the same
// session. Check and entry happen under one exclusive lock, so of two sessions asking at once only
// one succeeds. Tacks are matched by id alone; the queue id is just recorded for
// GetQueueRecordHeaders.
bool TzqYonxManager::LockTack(const TIdType &QueueId, const TIdType &TackId, const TIdType &SessionId)
{
    std::unique_lock lock(d->TackLock);
    qsizetype freeSlot = -1;
    for (qsizetype i = 0; i < d->TackLocks.size(); ++i) {
        const TzqTackLock &slot = d->TackLocks.at(i);
        if (slot.Active && slot.TackId == TackId)
            return false;
        // The first free slot is remembered but the loop goes on, because the tack may still be
        // held in a later slot.
        if (!slot.Active && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0) {
        freeSlot = d->TackLocks.size();
        // Doubles the list when it is full: 0, 1, 2, 4, 8 slots. The old size is the index of the
        // first new slot.
        d->TackLocks.resize(qMax<qsizetype>(1, d->TackLocks.size() * 2));
    }
    // Fetched only after the resize, which may move the elements and would leave an earlier
    // reference dangling.
    TzqTackLock &slot = d->TackLocks[freeSlot];
    slot.Active = true;
    slot.QueueId = QueueId;
    slot.TackId = TackId;
    slot.SessionId = SessionId;
    slot.HeartBeat = TickCount();
    return true;
}

// Can stop at the first match, since LockTack allows one active slot per tack. A tack that is not
// locked is ignored. The holder's session is not compared.
void TzqYonxManager::UnlockTack(const TIdType &TackId)
{
    std::unique_lock lock(d->TackLock);
    for (TzqTackLock &slot : d->TackLocks)
        if (slot.Active && slot.TackId == TackId) {
            clearLock(slot);
            return;
        }
}

// Goes through all slots, because a session may hold several tacks.
void TzqYonxManager::UnlockSessionTacks(const TIdType &SessionId)
{
    std::unique_lock lock(d->TackLock);
    for (TzqTackLock &slot : d->TackLocks)
        if (slot.Active && slot.SessionId == SessionId)
            clearLock(slot);
}

// Renews the heartbeat of every lock the session holds; without it CheckTackLocks releases them
// after TackLockTimeout.
void TzqYonxManager::UpdateTackLock(const TIdType &SessionId)
{
    std::unique_lock lock(d->TackLock);
    const quint32 now = TickCount();
    for (TzqTackLock &slot : d->TackLocks)
        if (slot.Active && slot.SessionId == SessionId)
            slot.HeartBeat = now;
}

// Releases locks whose heartbeat is older than TackLockTimeout; an age exactly equal to it still
// passes.
void TzqYonxManager::CheckTackLocks()
{
    QStringList released;
    {
        std::unique_lock lock(d->TackLock);
        const quint32 now = TickCount();
        for (TzqTackLock &slot : d->TackLocks) {
            if (!slot.Active)
                continue;
            // The signed difference keeps a lock refreshed just before the counter wrapped alive.
            const qint64 age = qAbs(qint64(qint32(now - slot.HeartBeat)));
            if (age > qint64(TackLockTimeout)) {
                released << QStringLiteral("tack lock of ") + slot.TackId.toString() +
                                QStringLiteral(" released (sessionid ") + slot.SessionId.toString() + u')';
                clearLock(slot);
            }
        }
    }
    // Written after the lock is released, so logging does not hold up sessions that lock or unlock
    // tacks.
    for (const QString &line : released)
        Log(zqLog_Warning, line);
}

// Returns a copy of the active slots, which may be outdated as soon as the lock is gone.
TzqTackLocks TzqYonxManager::TackLocks() const
{
    std::shared_lock lock(d->TackLock);
    TzqTackLocks active;
    for (const TzqTackLock &slot : d->TackLocks)
        if (slot.Active)
            active << slot;
    return active;
}

// Counts free slots as well: three locks taken from an empty list make 4 slots.
qint32 TzqYonxManager::TackLockSlots() const
{
    std::shared_lock lock(d->TackLock);
    return qint32(d->TackLocks.size());
}

// JobLock orders the callers within this process; the compare-and-swap on the row covers other
// processes that use the same table.
QString TzqYonxManager::GetStackId()
{
    std::lock_guard lock(d->JobLock);
    static const QString key = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");
    static const QString name = QStringLiteral("StackIdCounter");
    // The counter is raised in the table by compare-and-swap: a store that read an old value
    // finds its update matching no row and tries again with the value now stored.
    TProperties props;
    d->ConfigManager->GetConfigValue(key, name, Variant(d->StackIdCounter), true);
    d->ConfigManager->GetNodeProperties(key, props, true, true, false, name);
    const qint32 at = TzqConfigManager::GetPropertyIdByName(name, props);
    if (at < 0)
        fail(QStringLiteral("stack id counter not found"));
    const TIdType propertyId = props.at(at).Id;
    db::Connection &c = CreateMyADOConnection();
    qint64 next = 0;
    for (int attempt = 0;; ++attempt) {
        auto q = OpenBoundQuery(c, QStringLiteral("SELECT KEYVALUE FROM zq_configuration WHERE ID = :ID"),
                                {{"ID", Variant(propertyId.toString())}}, CommandTimeout);
        if (q->Eof())
            fail(QStringLiteral("stack id counter not found"));
        const QString stored = q->FieldByName(QStringLiteral("KEYVALUE")).AsString();
        // Closes the read before the update runs on the same connection.
        q.reset();
        qint64 current = 0;
        // Text that is not a number counts as 0, so the counter starts again at 1.
        if (!TryStrToInt64(stored.trimmed(), current))
            current = 0;
        next = current + 1;
        int changed = 0;
        try {
            // OLD is bound as the text exactly as read, not as the parsed number. A stored " 41"
            // gives 42 as the new value, but the row matches only while it still holds " 41".
            changed = ExecuteBound(
                c,
                QStringLiteral(
                    "UPDATE zq_configuration SET KEYVALUE = :NEW WHERE ID = :ID AND KEYVALUE = :OLD"),
                {{"NEW", Variant(QString::number(next))},
                 {"ID", Variant(propertyId.toString())},
                 {"OLD", Variant(stored)}},
                CommandTimeout);
        } catch (const Exception &e) {
            // A cluster node reports an update that lost to another node's as a deadlock: as if
            // the value had changed.
            if (!db::TransactionMayBeRetried(e))
                throw;
            qCInfo(lcYonx) << "stack id counter raised elsewhere meanwhile:" << e.Message;
        }
        // Zero rows, or a retryable exception that left changed at 0, leads to another round with
        // a fresh read.
        if (changed == 1)
            break;
        // Gives up after 1001 attempts instead of looping without end.
        if (attempt >= 1000)
            fail(QStringLiteral("stack id counter could not be raised"));
    }
    d->StackIdCounter = qint32(next);
    // The number goes in first, so the general placeholders are resolved on text that already
    // contains it.
    QString id = d->StackIdTemplate;
    id.replace(QStringLiteral("%stacknum"), TzqStrings::FillIntNullW(next, d->StackIdNumLength),
               Qt::CaseSensitive);
    return TzqStrings::CheckDefaultPlaceHolders(id, QString(), QString());
}

} // namespace zq
