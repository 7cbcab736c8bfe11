#pragma once

namespace zq {

// Start-up of the system library: call once at program start, before its tools
// are used. Runs the text library's start-up and the digest self check (only the
// first successful call does work) and raises Exception when a check fails, which
// must end the start.
void zqSystemStartup();

} // namespace zq
