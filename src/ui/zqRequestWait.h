#pragma once

// Waiting for the server on the GUI thread: the window stays alive, and after a moment a small
// window says that the program waits and offers Cancel, which ends the request at once.
//
// Threads: the GUI thread.

#include <atomic>
#include <functional>

namespace zq {

// Returns when Finished() is true. Until the wait window shows, input to the program's windows
// waits; the wait window is modal. Cancel (the button, Escape or closing it) sets Abort.
void WaitForRequest(const std::function<bool()> &Finished, std::atomic<bool> &Abort);

// The name of the wait window, for those who look for it.
inline constexpr const char *kRequestWaitName = "RequestWaitForm";

} // namespace zq
