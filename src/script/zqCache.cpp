/*
 * Keeps text keys and their values in a hash map that callers and one background thread work on
 * together. FLock guards the map: lookups hold it shared, while adding, deleting, replacing and
 * purging hold it alone. A lookup that finds a lease run out only marks the entry inactive; the
 * next purge removes it. ThreadLock is separate and covers the start and the waiting of the purge
 * thread; the two locks are never held at the same time.
 */
#include "script/zqCache.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/TickClock.h"
#include "script/Logging.h"

#include <atomic>
#include <condition_variable>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include <sys/resource.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace {

constexpr auto kPurgeInterval = std::chrono::milliseconds(10000);

struct TzqCacheObject
{
    // Plain fields suffice for these two: they are written only in Add, which holds the map lock
    // alone.
    quint32 TimeStamp = 0;
    quint32 LeaseTime = 0;
    // Get renews these under the shared lock.
    std::atomic<quint32> LastAccess{0};
    std::atomic<bool> Active{true};
    Variant Value;

    // Measured from the time of storing, so reading an entry does not prolong its lease. A lease
    // of 1000 stored at tick 5000 still holds at 6000 and has run out at 6001.
    bool expired(quint32 now) const { return LeaseTime != 0 && TickDiff(TimeStamp, now) > LeaseTime; }
};

} // namespace

struct TzqCache::Impl
{
    TTickSource TickCount;
    // Entries stay where they are made: Get touches them under the shared lock.
    std::unordered_map<QString, TzqCacheObject> FCache;
    mutable std::shared_mutex FLock;
    std::atomic<quint32> FSize{0};
    std::atomic<bool> FPersistent{false};

    std::mutex ThreadLock; // guards the start of the purge thread and its wake-up
    std::condition_variable_any Wake;
    std::jthread FHelperThread;

    quint32 now() const { return TickCount(); }
    void purge();
    void run(std::stop_token stop);
    void evictLeastRecent(quint32 now);
};

TzqCache::TzqCache(qint32 ACapacity, TTickSource TickCount) : d(std::make_unique<Impl>())
{
    d->TickCount = TickCount ? std::move(TickCount) : TTickSource([] { return GetTickCount(); });
    // A negative capacity counts as 0.
    d->FSize = quint32(std::max(ACapacity, 0));
    d->FCache.reserve(std::size_t(std::max(ACapacity, 0)));
}

TzqCache::~TzqCache()
{
    if (d->FHelperThread.joinable()) {
        {
            // Released again before the join: the purge thread must retake this lock to leave its
            // wait, so joining while holding it would hang.
            std::lock_guard lock(d->ThreadLock);
            d->FHelperThread.request_stop();
        }
        d->Wake.notify_all();
        d->FHelperThread.join();
    }
}

void TzqCache::Impl::run(std::stop_token stop)
{
    // A purge may wait for readers; it should not compete with them for the processor.
    if (setpriority(PRIO_PROCESS, gettid(), getpriority(PRIO_PROCESS, gettid()) + 1) != 0)
        qCWarning(lcScript) << "cache purge thread keeps the normal priority";
    // The pause comes first: at the first Add there is nothing to purge.
    std::unique_lock lock(ThreadLock);
    // The predicate is constantly false, so a wait ends only by timeout or stop request and
    // returns false in both cases; hence the separate test for the stop.
    while (!Wake.wait_for(lock, stop, kPurgeInterval, [] { return false; }) && !stop.stop_requested()) {
        // Without this an Add, which takes ThreadLock to check for the thread, would have to wait
        // for the whole purge.
        lock.unlock();
        // An exception leaving the thread function would end the process.
        try {
            purge();
        } catch (...) {
            qCWarning(lcScript) << "cache purge failed:" << exceptionMessage(std::current_exception());
        }
        lock.lock();
    }
}

void TzqCache::Impl::purge()
{
    if (FPersistent)
        return;
    std::unique_lock lock(FLock);
    const quint32 t = now();
    std::erase_if(FCache, [t](const auto &entry) { return !entry.second.Active || entry.second.expired(t); });
}

void TzqCache::Impl::evictLeastRecent(quint32 t)
{
    auto oldest = FCache.end();
    // With the strict comparison below, ages 0, 40 and 15 pick the 40, while ages that are all 0
    // leave nothing to erase.
    quint32 oldestAge = 0;
    for (auto it = FCache.begin(); it != FCache.end(); ++it) {
        const quint32 age = TickDiff(it->second.LastAccess, t);
        if (age > oldestAge) {
            oldestAge = age;
            oldest = it;
        }
    }
    if (oldest != FCache.end())
        FCache.erase(oldest);
}

bool TzqCache::Add(const QString &Key, const Variant &Value, quint32 LeaseTime)
{
    if (Key.isEmpty())
        return false;
    {
        std::unique_lock lock(d->FLock);
        const quint32 t = d->now();
        // Before the lookup: a full cache may drop the very key being stored.
        if (d->FCache.size() >= d->FSize)
            d->evictLeastRecent(t);
        // Finds the entry or builds it in place, since its atomic members can be neither copied
        // nor moved.
        TzqCacheObject &entry = d->FCache[Key];
        entry.TimeStamp = t;
        entry.LastAccess = t;
        entry.LeaseTime = LeaseTime;
        entry.Value = Value;
        entry.Active = true;
    }
    std::lock_guard lock(d->ThreadLock);
    if (!d->FHelperThread.joinable())
        d->FHelperThread = std::jthread([impl = d.get()](std::stop_token stop) { impl->run(stop); });
    return true;
}

Variant TzqCache::Get(const QString &Key, const Variant &Default)
{
    std::shared_lock lock(d->FLock);
    const auto it = d->FCache.find(Key);
    if (it == d->FCache.end() || !it->second.Active)
        return Default;
    TzqCacheObject &entry = it->second;
    const quint32 t = d->now();
    if (!d->FPersistent && entry.expired(t)) {
        // Erasing would need the lock alone, so the entry is only switched off; an Add of the same
        // key revives it.
        entry.Active = false;
        return Default;
    }
    entry.LastAccess = t;
    return entry.Value;
}

bool TzqCache::Delete(const QString &Key)
{
    if (Key.isEmpty())
        return false;
    std::unique_lock lock(d->FLock);
    return d->FCache.erase(Key) > 0;
}

bool TzqCache::Exists(const QString &Key) const
{
    std::shared_lock lock(d->FLock);
    return d->FCache.contains(Key);
}

void TzqCache::Clear()
{
    std::unique_lock lock(d->FLock);
    d->FCache.clear();
}

Variant TzqCache::GetValue(const QString &Item) const
{
    std::shared_lock lock(d->FLock);
    const auto it = d->FCache.find(Item);
    return it == d->FCache.end() ? Variant::Null() : it->second.Value;
}

// An inactive entry stays inactive here, so Get keeps answering its default until the key is added
// again.
void TzqCache::SetValue(const QString &Item, const Variant &Value)
{
    std::unique_lock lock(d->FLock);
    const auto it = d->FCache.find(Item);
    if (it != d->FCache.end())
        it->second.Value = Value;
}

void TzqCache::Purge()
{
    d->purge();
}

quint32 TzqCache::Size() const
{
    return d->FSize;
}

void TzqCache::SetSize(quint32 Value)
{
    // Lowering the capacity removes nothing by itself, and each later Add evicts at most one
    // entry.
    d->FSize = Value;
}

qint32 TzqCache::Count() const
{
    std::shared_lock lock(d->FLock);
    // Includes inactive and expired entries that no purge has removed yet.
    return qint32(d->FCache.size());
}

bool TzqCache::Persistent() const
{
    return d->FPersistent;
}

void TzqCache::SetPersistent(bool Value)
{
    d->FPersistent = Value;
}

} // namespace zq
