#pragma once

// Waits that the work running on a thread may need to end early: a script run that the operator
// stops must not stay inside a started program or an HTTP exchange until that ends by itself.
// The runner installs a check for as long as it runs; the long waits of the lower layers (a
// started program, an HTTP exchange) poll it on their own thread and give up when it says so.
//
// Thread rule: a scope belongs to the thread that made it and must end on it; checks are asked
// only on that thread.

#include <functional>

namespace zq::rtl {

class InterruptionScope
{
public:
    // The check runs on this thread, from within a wait; it may take its time (ask the user
    // whether to stop) and answers whether the wait should give up.
    explicit InterruptionScope(std::function<bool()> check);
    ~InterruptionScope();
    InterruptionScope(const InterruptionScope &) = delete;
    InterruptionScope &operator=(const InterruptionScope &) = delete;

private:
    friend bool InterruptionRequested() noexcept;
    std::function<bool()> m_check;
    InterruptionScope *m_outer;
};

// Whether a wait on the calling thread should give up: asks the checks of the scopes installed
// on it, innermost first, until one says so. False without scopes. A check that raises counts as
// a request to give up (logged).
[[nodiscard]] bool InterruptionRequested() noexcept;

} // namespace zq::rtl
