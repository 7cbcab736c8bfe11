#pragma once

// Not interface: the dialects' front ends.

#include "platform/scripter/Ast_p.h"

namespace zq::scripter::detail {

// Parse failures throw EScriptError (Compile) with the unit name and position.
// Bounded: nesting deeper than the limit is a compile error, never a stack overflow.
std::unique_ptr<UnitAst> ParsePascal(const QString &source, const QString &unitName);

constexpr int MaxNesting = 200;

} // namespace zq::scripter::detail
