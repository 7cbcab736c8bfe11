#pragma once

// Not interface: from the intermediate form to compiled code.

#include "platform/scripter/Ast_p.h"
#include "platform/scripter/Engine_p.h"

namespace zq::scripter::detail {

// Compiles one unit against the engine's definitions; the units it uses must
// be compiled already (the engine sees to it). Raises EScriptError (Compile).
std::shared_ptr<CompiledCode> CompileUnit(EngineCore &core, const UnitAst &ast, const QString &unitName,
                                          Language language);

// A watch: one function computing the expression, where the given names stand for
// the values they have (the variables seen from where the script is paused), read in
// the paused unit's dialect. Naming one of the routines is refused: a watch only reads.
std::shared_ptr<CompiledCode> CompileWatch(EngineCore &core, ExprPtr expression,
                                           const QHash<QString, Value> &values, const QSet<QString> &routines,
                                           Language language);

} // namespace zq::scripter::detail
