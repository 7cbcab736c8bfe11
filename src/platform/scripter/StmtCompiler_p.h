#pragma once

// Not interface: the compiler's statements: control flow as jumps patched when their
// targets are known, loops that check for a halt on every way back, and handlers that
// free the exceptions they take.

#include "platform/scripter/ExprCompiler_p.h"
#include "platform/scripter/Parser_p.h"

namespace zq::scripter::detail {

struct LoopCtx
{
    std::vector<int> breaks;
    std::vector<int> continues;
    size_t tryDepth; // tries open when the loop began
};

struct TryCtx
{
    bool isFinally;
    int excReg;
    const std::vector<StmtPtr> *finallyBody;
    bool inHandler;   // an except handler body: on leaving, its implicit try ends and its exception is freed
    int handled = -1; // in a handler: the register of the exception it handles
};

class StmtCompiler : public ExprCompiler
{
public:
    using ExprCompiler::ExprCompiler;

protected:
    void compileStmt(const Stmt &s);

    std::vector<LoopCtx> m_loops;
    std::vector<TryCtx> m_tries;

private:
    struct Depth
    {
        StmtCompiler &c;
        explicit Depth(StmtCompiler &comp, SrcPos p) : c(comp)
        {
            if (++c.m_depth > MaxNesting * 2)
                c.failAt(QStringLiteral("nesting too deep"), p);
        }
        ~Depth() { --c.m_depth; }
    };

    // Jumps to the returned patch list when cond is false.
    std::vector<int> jumpIfFalse(const Expr &cond);
    void stmtPoint(const Stmt &s);
    void leaveTries(size_t depth);
    void callStatement(const Expr &e);
    void assign(const Expr &target, const Expr &value);
    static bool selfAppendChain(const Expr &target, const Expr &value, std::vector<const Expr *> &pieces);
    void forStmt(const Stmt &s);
    void steppedFor(const Stmt &s, const Sym &v, bool direct, int counter, int limit, int start);
    void storeTo(const Sym &v, const Expr &target, int reg);
    void forInStmt(const Stmt &s);
    void caseStmt(const Stmt &s);
    void tryStmt(const Stmt &s);
    void handlerBody(const Stmt &body, int exc, std::vector<int> &toEnd);

    int m_depth = 0;
};

} // namespace zq::scripter::detail
