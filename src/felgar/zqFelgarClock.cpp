/*
 * Supplies the current time from one process-wide replaceable source, or from the real clock while
 * none is set, under one mutex.
 */
#include "felgar/zqFelgarClock.h"

#include <memory>
#include <mutex>

namespace zq {

namespace {

std::mutex &clockLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const TzqFelgarClock::Source> &clockSource()
{
    static std::shared_ptr<const TzqFelgarClock::Source> source;
    return source;
}

} // namespace

rtl::TDateTime TzqFelgarClock::Now()
{
    std::shared_ptr<const Source> source;
    {
        std::lock_guard guard(clockLock());
        source = clockSource();
    }
    // The local copy keeps the source alive without the lock, so it may itself call SetSource.
    return source ? (*source)() : rtl::Now();
}

void TzqFelgarClock::SetSource(Source source)
{
    std::lock_guard guard(clockLock());
    clockSource() = source ? std::make_shared<const Source>(std::move(source)) : nullptr;
}

} // namespace zq
