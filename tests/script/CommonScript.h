#pragma once

#include "platform/scripter/ScripterTestUtil.h"
#include "script/zqScriptLibraries.h"

#include <QtCore/QString>

#include <memory>

namespace zq::test {

// An engine with the standard libraries and the common script library (full or reduced).
inline std::unique_ptr<scripter::Engine> commonEngine(bool reduced = false)
{
    auto engine = std::make_unique<scripter::Engine>();
    engine->AddLibrary(std::make_unique<TzqCommonScriptFunctions>(reduced));
    return engine;
}

// What a script run in such an engine wrote, or "error: <class>: <message>".
inline QString runCommon(const QString &source, bool reduced = false)
{
    return runScript(*commonEngine(reduced), source);
}

} // namespace zq::test
