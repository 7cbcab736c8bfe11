#include "platform/rtl/MREWSync.h"

namespace zq::rtl {

void MREWSync::BeginRead()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    int &depth = m_reads[me];
    if (m_writer == me || depth > 0) {
        // Nested read, or read inside our own write: never wait (that would deadlock).
        ++depth;
        if (m_writer != me)
            ++m_readers;
        return;
    }
    m_cond.wait(lock, [&] { return m_writer == std::thread::id() && m_waitingWriters == 0; });
    ++m_reads[me];
    ++m_readers;
}

void MREWSync::EndRead()
{
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(m_lock);
    auto it = m_reads.find(me);
    if (it == m_reads.end() || it->second <= 0)
        return; // unbalanced call: ignore rather than corrupt the counts
    if (--it->second == 0)
        m_reads.erase(it);
    if (m_writer != me && --m_readers == 0)
        m_cond.notify_all();
}

bool MREWSync::BeginWrite()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    if (m_writer == me) {
        ++m_writeDepth;
        return true;
    }
    // Our own reads do not block us; while we wait they do not block others either.
    auto it = m_reads.find(me);
    const int ownReads = it == m_reads.end() ? 0 : it->second;
    m_readers -= ownReads;
    if (ownReads > 0)
        m_cond.notify_all();
    const unsigned long sequence = m_writeSequence;
    ++m_waitingWriters;
    m_cond.wait(lock, [&] { return m_writer == std::thread::id() && m_readers == 0; });
    --m_waitingWriters;
    m_writer = me;
    m_writeDepth = 1;
    return sequence == m_writeSequence;
}

void MREWSync::EndWrite()
{
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(m_lock);
    if (m_writer != me || m_writeDepth <= 0)
        return; // not the writer: ignore rather than release someone else's lock
    if (--m_writeDepth > 0)
        return;
    m_writer = std::thread::id();
    ++m_writeSequence;
    // Reads still held by this thread count as ordinary reads again.
    auto it = m_reads.find(me);
    if (it != m_reads.end())
        m_readers += it->second;
    m_cond.notify_all();
}

} // namespace zq::rtl
