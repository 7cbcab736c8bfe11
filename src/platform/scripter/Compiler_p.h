#pragma once

// Not interface: from the intermediate form to compiled code.

#include "platform/scripter/Ast_p.h"
#include "platform/scripter/Engine_p.h"

namespace zq::scripter::detail {

// Compiles one unit against the engine's definitions; the units it uses must
// be compiled already (the engine sees to it). Raises EScriptError (Compile).
std::shared_ptr<CompiledCode> CompileUnit(EngineCore &core, const UnitAst &ast, const QString &unitName,
                                          Language language);

} // namespace zq::scripter::detail
