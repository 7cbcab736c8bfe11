#pragma once

namespace zq {

// Start-up of the text library: call once at program start, before the
// library's tools are used. Runs the library's own self checks (only the first
// call does work) and raises Exception when they fail, which must end the start.
void zqTextStartup();

} // namespace zq
