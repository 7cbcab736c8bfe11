#pragma once

// The script engines of recognition-engine scripts: the standard libraries and the reduced set of
// the system's libraries, with the recognition variables bound to the call's values.

#include "yonx/zqClientEngineManager.h"

#include <memory>

namespace zq {

// Makes the engine manager run engine and field scripts. Any thread; called once at start.
void InstallRecognitionScripts();

// The script engine of one recognition call, as the engine manager gets it. A script text is
// compiled once per process (for each library set and language options); engines holding that code
// are kept between calls, each call starting as in a new engine. Any thread.
std::unique_ptr<TzqRecognitionScript> MakeRecognitionScript(bool WithQueryAndXml,
                                                            TzqRecognitionScriptVariables &Variables);

} // namespace zq
