/*
 * The scopes of a thread form a chain from a thread-local head outward through m_outer, so
 * installing and asking need no lock.
 */
#include "platform/rtl/Interruption.h"

#include "platform/rtl/Logging.h"

namespace zq::rtl {

namespace {

thread_local InterruptionScope *innermost = nullptr;

} // namespace

InterruptionScope::InterruptionScope(std::function<bool()> check)
    : m_check(std::move(check)), m_outer(innermost)
{
    innermost = this;
}

InterruptionScope::~InterruptionScope()
{
    // Scopes must end in the reverse order of their making, or the head would be set to a scope
    // already destroyed.
    innermost = m_outer;
}

bool InterruptionRequested() noexcept
{
    for (InterruptionScope *scope = innermost; scope; scope = scope->m_outer) {
        if (!scope->m_check)
            continue;
        try {
            if (scope->m_check())
                return true;
        } catch (...) {
            // Waits poll this from inside C libraries, which nothing may unwind through.
            ZQ_LOG_CAUGHT(lcRtl);
            return true;
        }
    }
    return false;
}

} // namespace zq::rtl
