#pragma once

// Ends the test program when a call does not return in time: a wait that freezes the thread it
// runs on (the GUI thread waiting for something that needs the GUI thread) fails the run with a
// line that names it, instead of hanging it. The limit is far beyond any ordinary run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace zq::test {

class FreezeWatch
{
public:
    explicit FreezeWatch(std::string What, std::chrono::seconds Limit = std::chrono::seconds(120))
        : m_thread([What = std::move(What), Limit](std::stop_token Stop) {
              std::mutex lock;
              std::condition_variable_any wake;
              std::unique_lock held(lock);
              if (wake.wait_for(held, Stop, Limit, [&Stop] { return Stop.stop_requested(); }))
                  return;
              std::fprintf(stderr, "FROZEN: %s has not returned after %lld s\n", What.c_str(),
                           static_cast<long long>(Limit.count()));
              std::fflush(stderr);
              std::_Exit(1);
          })
    {}

private:
    std::jthread m_thread;
};

} // namespace zq::test
