/*
 * Serves a 32-bit millisecond counter from CLOCK_MONOTONIC or from an installed source and adds a
 * shared offset; g_replaced spares readers g_sourceLock while no source is set.
 */
#include "platform/rtl/TickClock.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace zq::rtl {

namespace {

std::atomic<quint32> g_offset{0};
std::atomic<bool> g_replaced{false};
std::mutex g_sourceLock;
TickClock::Source g_source;

quint32 monotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the wrap: 4294967296 ms reads as 0.
    return quint32(ms);
}

} // namespace

quint32 TickClock::GetTickCount()
{
    quint32 ticks;
    if (g_replaced.load(std::memory_order_acquire)) {
        // The source runs under this non-recursive lock, so it must not call GetTickCount or
        // SetSource.
        std::lock_guard lock(g_sourceLock);
        ticks = g_source ? g_source() : monotonicMilliseconds();
    } else {
        ticks = monotonicMilliseconds();
    }
    return quint32(ticks + g_offset.load(std::memory_order_relaxed));
}

void TickClock::SetSource(Source source)
{
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
    g_replaced.store(bool(g_source), std::memory_order_release);
}

void TickClock::SetOffset(quint32 offset)
{
    g_offset.store(offset, std::memory_order_relaxed);
}

} // namespace zq::rtl
