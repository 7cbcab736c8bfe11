#pragma once

namespace zq {

// Start-up of the system library: call once at program start, before its tools
// are used. Runs the text library's start-up, hands the text tools the system's
// computer and user names, and runs the digest self check (only the first
// successful call does work); raises Exception when a check fails, which must
// end the start.
void zqSystemStartup();

} // namespace zq
