#pragma once

// The script engines of recognition-engine scripts: the standard libraries and the reduced set of
// the system's libraries, with the recognition variables bound to the call's values.

namespace zq {

// Makes the engine manager run engine and field scripts. Any thread; called once at start.
void InstallRecognitionScripts();

} // namespace zq
