#pragma once

// Not interface: the dialects' front ends.

#include "platform/scripter/Ast_p.h"

namespace zq::scripter::detail {

// Parse failures throw EScriptError (Compile) with the unit name and position.
// Bounded: nesting deeper than the limit is a compile error, never a stack overflow.
std::unique_ptr<UnitAst> ParsePascal(const QString &source, const QString &unitName);
ExprPtr ParsePascalExpression(const QString &source);
std::unique_ptr<UnitAst> ParseBasic(const QString &source, const QString &unitName);
ExprPtr ParseBasicExpression(const QString &source);

constexpr int MaxNesting = 500;
// The height of one expression's tree (long chains of operators or member accesses).
constexpr int MaxExprHeight = 1000;

// --- shared by the front ends ---

// e with its height taken from its children's; a compile error when it exceeds MaxExprHeight,
// so that no walk of the tree runs deep.
ExprPtr Sealed(ExprPtr e, const QString &unitName);
ExprPtr MakeBinary(BinOp op, ExprPtr l, ExprPtr r, SrcPos p, const QString &unitName);
ExprPtr MakeLiteral(rtl::Variant v, SrcPos p);
// An integer literal as Integer when it fits, else Int64.
ExprPtr MakeIntLiteral(qint64 v, SrcPos p);
// -operand or +operand; a negated number literal is folded into one literal.
ExprPtr MakeSigned(ExprPtr operand, bool negative, SrcPos p, const QString &unitName);

// A decimal number (digits, fraction, exponent) starting at src[i]; i moves past it.
// Integers too large for Int64 are read as reals, as Delphi reads them.
struct LexedNumber
{
    bool real = false;
    bool ok = true;
    qint64 ival = 0;
    double rval = 0;
};
LexedNumber LexNumber(const QString &src, qsizetype &i);

} // namespace zq::scripter::detail
