#include "platform/rtl/Periodic.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace zq::rtl {

std::jthread StartPeriodic(std::chrono::milliseconds interval, std::function<void()> work)
{
    return std::jthread([interval, work = std::move(work)](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any wake;
        std::unique_lock lock(m);
        for (;;) {
            // Nothing wakes it but a stop request: the wait ends at the interval or at the stop.
            wake.wait_for(lock, stop, interval, [] { return false; });
            if (stop.stop_requested())
                return;
            work();
        }
    });
}

} // namespace zq::rtl
