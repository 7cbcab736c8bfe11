#pragma once

// Not interface: the compiler's constant folding. Expressions of literals and constants are
// computed while compiling, by the machine's own operations, so a folded value is the value
// the code would have computed; a fault in one (a division by zero) is a compile error.

#include "platform/scripter/Scope_p.h"

namespace zq::scripter::detail {

class ConstFolder
{
public:
    ConstFolder(EngineCore &core, const UnitAst &ast, Scope &scope, CodeGen &gen)
        : m_core(core), m_ast(ast), m_scope(scope), m_gen(gen)
    {}

    // Whether e is constant; its value goes to out.
    bool fold(const Expr &e, Value &out);
    // High and Low of an ordinal type, or an enumeration's first and last member.
    bool typeBound(Intrinsic which, const Expr &arg, Value &out);

private:
    template <class F> bool guardFold(const Expr &e, F &&f);
    void foldBinary(BinOp op, const Value &a, const Value &b, Value &out);
    int ordinalOf(const Value &v, SrcPos p);

    EngineCore &m_core;
    const UnitAst &m_ast;
    Scope &m_scope;
    CodeGen &m_gen;
};

} // namespace zq::scripter::detail
