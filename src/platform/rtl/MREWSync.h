#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zq::rtl {

// Many readers or one writer. Both sides may be taken again by the thread that
// holds them; the writer may also take the read side. A thread that holds the
// read side may ask for the write side: it gives up its reads while it waits,
// and BeginWrite returns false when another writer got in meanwhile (what it
// read may be stale). Waiting writers keep new readers out, so writers do not
// starve; a thread that already reads may always read again.
class MREWSync
{
public:
    MREWSync() = default;
    MREWSync(const MREWSync &) = delete;
    MREWSync &operator=(const MREWSync &) = delete;

    void BeginRead();
    void EndRead();
    // True when no other thread wrote between the call and getting the lock.
    bool BeginWrite();
    void EndWrite();

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::thread::id m_writer; // holder of the write side, or none
    int m_writeDepth = 0;
    int m_waitingWriters = 0;
    int m_readers = 0;                                // read holds of threads other than the writer
    unsigned long m_writeSequence = 0;                // counts completed write sections
    std::unordered_map<std::thread::id, int> m_reads; // read depth per thread
};

class ReadLock
{
public:
    explicit ReadLock(MREWSync &sync) : m_sync(sync) { m_sync.BeginRead(); }
    ~ReadLock() { m_sync.EndRead(); }
    ReadLock(const ReadLock &) = delete;
    ReadLock &operator=(const ReadLock &) = delete;

private:
    MREWSync &m_sync;
};

class WriteLock
{
public:
    explicit WriteLock(MREWSync &sync) : m_sync(sync) { m_sync.BeginWrite(); }
    ~WriteLock() { m_sync.EndWrite(); }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    MREWSync &m_sync;
};

} // namespace zq::rtl
