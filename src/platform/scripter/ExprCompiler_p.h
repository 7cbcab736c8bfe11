#pragma once

// Not interface: the compiler's expressions: values into registers, calls with their
// arguments, and the places values are stored to (variables, elements, properties).

#include "platform/scripter/ConstFold_p.h"

namespace zq::scripter::detail {

struct Operand
{
    int reg = -1;
    const ClassDef *cls = nullptr;
};

class ExprCompiler : public CodeGen
{
public:
    ExprCompiler(EngineCore &core, const UnitAst &ast, const QString &unitName)
        : CodeGen(unitName, core.debugInfo), m_core(core), m_scope(core, *this),
          m_folder(core, ast, m_scope, *this)
    {}

protected:
    // Compiles e; the value ends in dest when dest >= 0, else in any register
    // (possibly a variable's own, which the caller must not write).
    Operand expr(const Expr &e, int dest = -1);
    // An operand for RK slots: a constant when it folds, else a register.
    quint16 rk(const Expr &e);
    Operand callExpr(const Expr &e, int dest, bool wantValue);
    Operand callNamed(const Expr &callee, const Sym &s, const std::vector<ExprPtr> &args, int dest,
                      bool wantValue, bool hasParens);
    Operand memberExpr(const Expr &e, int dest, const std::vector<ExprPtr> *args);
    Operand indexExpr(const Expr &e, int dest);
    void arrayCtor(const Expr &a, int reg);
    void emitArrayInit(int reg, const TypeRef &t, const Expr *init, SrcPos p);
    void emitNewArray(int reg, const TypeRef &t, SrcPos p);
    // Whether compiling e might read register reg (a variable's own).
    bool exprUses(const Expr &e, int reg);

    // --- places ---
    void storeReg(const Expr &target, int reg);
    void storeIndexed(const Expr &target, int reg);
    void emitSetIx(int place, const std::vector<int> &idx, int value);
    bool reference(const Expr &e, int reg);
    bool isPlainVar(const Expr &e);
    bool isPlace(const Expr &e);
    bool indexesVariable(const Expr &e);

    EngineCore &m_core;
    Scope m_scope;
    ConstFolder m_folder;

private:
    Operand nameExpr(const Expr &e, int dest);
    Operand classMemberCall(const Expr &e, const ClassDef *cls, const std::vector<ExprPtr> *args, int dest);
    Operand typeCast(const QString &typeName, const Expr &arg, int dest);
    Operand intrinsicCall(const Expr &callee, Intrinsic which, const std::vector<ExprPtr> &args, int dest,
                          bool wantValue);
    Operand binaryExpr(const Expr &e, int dest);
    int withMemberOf(const Expr &e);
    bool isClassOrUnit(const Expr &e);
    std::vector<int> reserveCopies(const std::vector<ExprPtr> &args, quint32 mask);
    static bool noCopies(const std::vector<int> &copies);
    void passArgument(const Expr &a, int reg, bool byRef, int copy, bool library = false);
    void libArg(const Expr &a, int reg);
    static bool onlyArray(const Expr &e);
    void writeBack(const std::vector<ExprPtr> &args, const std::vector<int> &copies);
    void checkWatchCall(const Expr &callee, const Sym &s);
};

} // namespace zq::scripter::detail
