#pragma once

// Not interface: the dialects' front ends.

#include "platform/scripter/Ast_p.h"

namespace zq::scripter::detail {

// Parse failures throw EScriptError (Compile) with the unit name and position.
// Bounded: nesting deeper than the limit is a compile error, never a stack overflow.
std::unique_ptr<UnitAst> ParsePascal(const QString &source, const QString &unitName);
ExprPtr ParsePascalExpression(const QString &source);

constexpr int MaxNesting = 500;
// The height of one expression's tree (long chains of operators or member accesses).
constexpr int MaxExprHeight = 1000;

} // namespace zq::scripter::detail
