#pragma once

// Work done again and again on a thread of its own until the thread is stopped.

#include <chrono>
#include <functional>
#include <thread>

namespace zq::rtl {

// A thread that calls work once every interval, the first time one interval after it starts;
// the thread stops (at once, also in the middle of a wait) when it is asked to or goes. Work must
// not raise: it reports its own failures.
std::jthread StartPeriodic(std::chrono::milliseconds interval, std::function<void()> work);

} // namespace zq::rtl
