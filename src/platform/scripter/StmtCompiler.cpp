/*
 * Translates parsed statements into instructions for a register machine. Values live in numbered
 * registers handed out as a stack: a step notes m_top, allocates above it and returns to the mark
 * with freeTo when its temporaries are dead. Forward jumps are emitted with target -1, and their
 * positions are kept until patch or patchAll fills in here(). Two compile-time stacks describe
 * what surrounds the current statement: m_loops collects pending break and continue jumps, and
 * m_tries lists the open try blocks that break, continue, exit and a bare raise must consult.
 */
#include "platform/scripter/StmtCompiler_p.h"

namespace zq::scripter::detail {

// Returns the positions of the jumps taken when cond is false; the true case falls through to
// whatever is emitted next. The caller has to patch them all, since their target is still -1.
std::vector<int> StmtCompiler::jumpIfFalse(const Expr &cond)
{
    m_pos = cond.pos;
    const int mark = m_top;
    std::vector<int> out;
    if (cond.kind == ExprKind::Binary) {
        // the comparison fused with the jump taken when it fails
        static constexpr std::pair<BinOp, quint16> jumps[] = {
            {BinOp::Lt, Op_JNLt}, {BinOp::Le, Op_JNLe}, {BinOp::Gt, Op_JNGt},
            {BinOp::Ge, Op_JNGe}, {BinOp::Eq, Op_JNEq}, {BinOp::Ne, Op_JNNe},
        };
        quint16 op = 0;
        for (const auto &[bin, jump] : jumps)
            if (bin == cond.binOp)
                op = jump;
        Value folded;
        // Operators outside the table leave op at 0 and go on to the general path below, as does a
        // comparison the folder can compute at compile time.
        if (op && !m_folder.fold(cond, folded)) {
            const quint16 a = rk(*cond.left);
            const quint16 b = rk(*cond.right);
            out.push_back(emit(op, 0, a, b, -1));
            freeTo(mark);
            return out;
        }
    }
    // For a not, the inner operand is tested with the opposite jump, so no instruction is spent on
    // negating it.
    if (cond.kind == ExprKind::Unary && cond.unOp == UnOp::Not) {
        const Operand v = expr(*cond.left);
        out.push_back(emit(Op_JT, v.reg, 0, 0, -1));
        freeTo(mark);
        return out;
    }
    const Operand v = expr(cond);
    out.push_back(emit(Op_JF, v.reg, 0, 0, -1));
    freeTo(mark);
    return out;
}

// Blocks and empty statements get no statement mark of their own; the statements inside a block
// are marked as each is compiled.
void StmtCompiler::stmtPoint(const Stmt &s)
{
    m_pos = s.pos;
    if (s.kind == StmtKind::Block || s.kind == StmtKind::Empty)
        return;
    markStatement(s.pos);
}

void StmtCompiler::compileStmt(const Stmt &s)
{
    Depth guard(*this, s.pos);
    stmtPoint(s);
    const int mark = m_top;
    switch (s.kind) {
    case StmtKind::Empty:
        break;
    case StmtKind::Block:
        for (const auto &st : s.body)
            compileStmt(*st);
        break;
    case StmtKind::Assign:
        assign(*s.target, *s.expr);
        break;
    case StmtKind::Call:
        callStatement(*s.expr);
        break;
    case StmtKind::If: {
        // an else-if chain is compiled link by link (it is no nesting)
        std::vector<int> toEnd;
        // For "if a then A else if b then B else C", a false a lands on the test of b and a false
        // b lands on C, while A and B each end with a jump collected in toEnd.
        for (const Stmt *link = &s;;) {
            const std::vector<int> jf = jumpIfFalse(*link->expr);
            compileStmt(*link->thenS);
            if (!link->elseS) {
                patchAll(jf, here());
                break;
            }
            toEnd.push_back(emit(Op_Jmp, 0, 0, 0, -1));
            patchAll(jf, here());
            if (link->elseS->kind != StmtKind::If) {
                compileStmt(*link->elseS);
                break;
            }
            link = link->elseS.get();
            // This link does not pass through compileStmt, so its statement mark has to be set
            // here, and the temporaries of the previous link released.
            stmtPoint(*link);
            freeTo(mark);
        }
        patchAll(toEnd, here());
        break;
    }
    case StmtKind::While: {
        const int top = here();
        const std::vector<int> jf = jumpIfFalse(*s.expr);
        // The last field records how many tries are open outside the body. A break or continue
        // leaves just the tries above that number.
        m_loops.push_back({{}, {}, m_tries.size()});
        compileStmt(*s.thenS);
        // every way back goes through the one instruction that checks for a halt
        const int back = emit(Op_Loop, 0, 0, 0, top);
        patchAll(jf, here());
        patchAll(m_loops.back().breaks, here());
        patchAll(m_loops.back().continues, back);
        m_loops.pop_back();
        break;
    }
    case StmtKind::Repeat: {
        const int top = here();
        m_loops.push_back({{}, {}, m_tries.size()});
        for (const auto &st : s.body)
            compileStmt(*st);
        // A continue in a repeat loop must still evaluate the condition, so it lands here and not
        // at the top.
        const int cont = here();
        std::vector<int> jf = jumpIfFalse(*s.expr);
        // A true condition falls into this jump, which skips the Op_Loop. A false one lands on the
        // Op_Loop and goes back to top.
        const int j = emit(Op_Jmp, 0, 0, 0, -1);
        patchAll(jf, here());
        emit(Op_Loop, 0, 0, 0, top);
        patch(j, here());
        patchAll(m_loops.back().breaks, here());
        patchAll(m_loops.back().continues, cont);
        m_loops.pop_back();
        break;
    }
    case StmtKind::For:
        forStmt(s);
        break;
    case StmtKind::ForIn:
        forInStmt(s);
        break;
    case StmtKind::Case:
        caseStmt(s);
        break;
    case StmtKind::Break:
    case StmtKind::Continue: {
        if (m_loops.empty())
            failAt(QStringLiteral("%1 outside a loop")
                       .arg(s.kind == StmtKind::Break ? QStringLiteral("break") : QStringLiteral("continue")),
                   s.pos);
        // The cleanup code must come before the jump, because the jump lands outside the tries
        // opened within the loop body.
        leaveTries(m_loops.back().tryDepth);
        const int j = emit(Op_Jmp, 0, 0, 0, -1);
        (s.kind == StmtKind::Break ? m_loops.back().breaks : m_loops.back().continues).push_back(j);
        break;
    }
    case StmtKind::Exit:
        if (s.expr) {
            if (m_scope.fnName.isEmpty())
                failAt(QStringLiteral("exit with a value outside a function"), s.pos);
            // The result goes into register 0 before leaveTries emits the finally blocks, so the
            // value is computed before they run.
            expr(*s.expr, 0);
        }
        leaveTries(0);
        emit(Op_Ret);
        break;
    case StmtKind::Try:
        tryStmt(s);
        break;
    case StmtKind::Raise:
        if (s.expr) {
            const Operand v = expr(*s.expr);
            emit(Op_Raise, v.reg);
        } else {
            int exc = -1;
            // Searches from the innermost try outwards, so in nested handlers a bare raise
            // rethrows the exception of the closest one. A try opened inside the handler is passed
            // over because its inHandler is false.
            for (auto it = m_tries.rbegin(); it != m_tries.rend(); ++it)
                if (it->inHandler) {
                    exc = it->handled;
                    break;
                }
            if (exc < 0)
                failAt(QStringLiteral("raise without an object outside an exception handler"), s.pos);
            emit(Op_Reraise, exc);
        }
        break;
    case StmtKind::With: {
        const size_t before = m_scope.withs.size();
        // Each object gets its own register, which stays reserved while the body is compiled. It
        // joins the scope before the next object is compiled, so later objects can be resolved
        // through earlier ones.
        for (const auto &o : s.withObjects) {
            const int reg = allocReg();
            const Operand v = expr(*o, reg);
            emit(Op_CheckObj, reg);
            m_scope.withs.push_back({reg, v.cls});
        }
        compileStmt(*s.thenS);
        m_scope.withs.resize(before);
        break;
    }
    }
    // Releases the temporaries of the statement but never goes below m_firstTemp, even when that
    // lies above the mark taken on entry.
    freeTo(std::max(mark, m_firstTemp));
}

// Leaves the tries above depth: handlers dropped, finally blocks run, caught exceptions freed.
void StmtCompiler::leaveTries(size_t depth)
{
    // Only the code being emitted leaves the tries. The statements compiled after it are still
    // inside them, so the stack is restored at the end.
    std::vector<TryCtx> saved = m_tries;
    for (size_t k = m_tries.size(); k > depth; --k) {
        const TryCtx t = saved[k - 1];
        // The entry is removed before its finally block is compiled, so an exit inside that block
        // unwinds only the outer tries and does not expand the same block again. With three tries
        // open and depth 1, the third is left first, then the second.
        m_tries.resize(k - 1);
        // Must be tested before isFinally: handlerBody marks its entry as finally too, but with a
        // null finallyBody.
        if (t.inHandler) {
            emit(Op_EndTry);
            emit(Op_EndExcept, t.handled);
            continue;
        }
        emit(Op_EndTry);
        if (t.isFinally)
            for (const auto &st : *t.finallyBody)
                compileStmt(*st);
    }
    m_tries = saved;
}

// Compiles an expression standing as a statement. A bare name counts as a call without arguments
// if it resolves to something callable or to a with member; a plain variable is reported as an
// error.
void StmtCompiler::callStatement(const Expr &e)
{
    if (e.kind == ExprKind::Call) {
        callExpr(e, -1, false);
        return;
    }
    if (e.kind == ExprKind::Name) {
        Sym s = m_scope.resolve(e.name, e.pos, true);
        if (s.kind == SymKind::Routine || s.kind == SymKind::Intrinsic ||
            (s.kind == SymKind::Import &&
             (s.importKind == ImportKind::LibFunction || s.importKind == ImportKind::UnitRoutine)) ||
            s.kind == SymKind::WithMember) {
            callNamed(e, s, {}, -1, false, false);
            return;
        }
        failAt(QStringLiteral("statement expected: '%1' is not a routine").arg(e.name), e.pos);
    }
    if (e.kind == ExprKind::Member) {
        static const std::vector<ExprPtr> none;
        memberExpr(e, -1, &none);
        return;
    }
    if (e.kind == ExprKind::Index) {
        indexExpr(e, -1);
        return;
    }
    failAt(QStringLiteral("statement expected"), e.pos);
}

void StmtCompiler::assign(const Expr &target, const Expr &value)
{
    // A target written as x() with no arguments is assigned as the plain name x.
    if (target.kind == ExprKind::Call && target.left->kind == ExprKind::Name && target.args.empty()) {
        Expr plain(ExprKind::Name, target.pos);
        plain.name = target.left->name;
        assign(plain, value);
        return;
    }
    if (target.kind == ExprKind::Name) {
        Sym s = m_scope.resolve(target.name, target.pos);
        if (s.kind == SymKind::None)
            s = m_scope.implicitVar(target.name, target.pos);
        std::vector<const Expr *> pieces;
        if (selfAppendChain(target, value, pieces)) {
            // x := x + a + b grows x in place through a reference; the pieces are evaluated first,
            // so x is unchanged when one of them fails and none of them sees x half grown
            int ref = -1;
            // A local is grown directly in its own register, while the two kinds of global first
            // need a register holding a reference. For other kinds ref stays -1 and the ordinary
            // assignment below is used.
            if (s.kind == SymKind::Local) {
                ref = s.index;
            } else if (s.kind == SymKind::Global) {
                ref = allocReg();
                emit(Op_RefG, ref, 0, 0, s.index);
            } else if (s.kind == SymKind::Import && s.importKind == ImportKind::UnitGlobal) {
                ref = allocReg();
                emit(Op_RefX, ref, 0, 0, s.index);
            }
            if (ref >= 0) {
                std::vector<std::pair<quint16, quint16>> ops; // operation, operand
                for (const Expr *p : pieces) {
                    quint16 operand = rk(*p->right);
                    // With x = 5, x := x + 1 + x must give 11. Without the copy the second
                    // addition would read the register after it had become 6 and give 12.
                    if (operand == ref) { // x itself, as it was before the first addition
                        const int copy = allocReg();
                        emit(Op_Move, copy, ref);
                        operand = quint16(copy);
                    }
                    ops.emplace_back(binOpCode(p->binOp), operand);
                }
                for (const auto &[op, operand] : ops)
                    emit(Op_OpRef, ref, op, operand);
                return;
            }
        }
        // A plain local receives the value straight in its register, which saves a move. A
        // reference local must go through storeReg instead.
        if (s.kind == SymKind::Local && !s.isRef) {
            expr(value, s.index);
            return;
        }
    }
    const Operand v = expr(value);
    storeReg(target, v.reg);
}

// x + a + b ... whose leftmost operand is the target x itself; pieces get the
// additions from the left.
bool StmtCompiler::selfAppendChain(const Expr &target, const Expr &value, std::vector<const Expr *> &pieces)
{
    const Expr *e = &value;
    while (e->kind == ExprKind::Binary && (e->binOp == BinOp::Add || e->binOp == BinOp::Concat)) {
        // The walk goes from the last addition to the first, so inserting at the front restores
        // source order. For x + a + b the right operands of the pieces are then a and b.
        pieces.insert(pieces.begin(), e);
        e = e->left.get();
    }
    // The bare x := x has no additions and is refused, as is x := a + x, whose leftmost operand is
    // a. Names are compared without regard to case. On false, pieces may still hold entries that
    // the caller must ignore.
    return !pieces.empty() && e->kind == ExprKind::Name && upperName(e->name) == upperName(target.name);
}

void StmtCompiler::forStmt(const Stmt &s)
{
    Sym v = m_scope.resolve(s.target->name, s.target->pos);
    if (v.kind == SymKind::None)
        v = m_scope.implicitVar(s.target->name, s.target->pos);
    // A plain local serves as the counter itself, so a write to it in the body affects the loop.
    // Other variables get a hidden counter that is copied into them before each pass, and a write
    // in the body does not reach it.
    const bool direct = v.kind == SymKind::Local && !v.isRef;
    const int counter = direct ? v.index : allocReg();
    const int limit = allocReg();
    // the start is evaluated before the limit, as Delphi does
    const int tmpStart = allocReg();
    expr(*s.expr, tmpStart);
    expr(*s.expr2, limit);
    if (s.step) {
        steppedFor(s, v, direct, counter, limit, tmpStart);
        return;
    }
    // The counter is set only after the limit is known, because it may be the variable's own
    // register. In "for i := 1 to i" with i = 5 the limit must still read 5.
    emit(Op_Move, counter, tmpStart);
    // Its jump is patched past the Op_ForLoop, the way out when there is no pass to run.
    const int prep = emit(Op_ForPrep, counter, limit, s.downTo ? 1 : 0, -1);
    const int body = here();
    if (!direct)
        storeTo(v, *s.target, counter);
    m_loops.push_back({{}, {}, m_tries.size()});
    compileStmt(*s.thenS);
    const int cont = here();
    emit(Op_ForLoop, counter, limit, s.downTo ? 1 : 0, body);
    patch(prep, here());
    patchAll(m_loops.back().breaks, here());
    patchAll(m_loops.back().continues, cont);
    m_loops.pop_back();
}

// Basic's loop with any step: the limit and the step are taken once; the counter runs
// up to the limit for a step of 0 or more and down to it otherwise. The variable is
// the counter (a change in the body counts) and ends one step past the limit.
void StmtCompiler::steppedFor(const Stmt &s, const Sym &v, bool direct, int counter, int limit, int start)
{
    const int step = allocReg();
    expr(*s.step, step);
    emit(Op_Move, counter, start);
    const int top = here();
    // The sign of the step is tested at run time on every pass. A step of 0 or more goes on to the
    // upward test, a negative one jumps to the downward test. From 1 to 6 by 2 the body sees 1, 3
    // and 5, and the counter ends at 7.
    const int down = emit(Op_JNGe, 0, step, quint16(RKConst | constIndex(Value::makeInt(0))), -1);
    const int pastUp = emit(Op_JNLe, 0, counter, limit, -1);
    const int toBody = emit(Op_Jmp, 0, 0, 0, -1);
    patch(down, here());
    const int pastDown = emit(Op_JNGe, 0, counter, limit, -1);
    patch(toBody, here());
    if (!direct)
        storeTo(v, *s.target, counter);
    m_loops.push_back({{}, {}, m_tries.size()});
    compileStmt(*s.thenS);
    const int cont = here();
    if (!direct)
        expr(*s.target, counter); // the body may have changed the variable
    emit(Op_Add, counter, counter, step);
    emit(Op_Loop, 0, 0, 0, top);
    patch(pastUp, here());
    patch(pastDown, here());
    // Also reached when the very first test fails, in which case the variable gets the start
    // value. Breaks are patched behind this store, so they leave the variable as the body left it.
    if (!direct)
        storeTo(v, *s.target, counter); // the variable ends past the limit
    patchAll(m_loops.back().breaks, here());
    patchAll(m_loops.back().continues, cont);
    m_loops.pop_back();
}

// Writes a register into a loop variable according to where the variable lives. Kinds that cannot
// be written this way, such as routines, end in the error at the bottom.
void StmtCompiler::storeTo(const Sym &v, const Expr &target, int reg)
{
    switch (v.kind) {
    case SymKind::Local:
        if (v.isRef)
            emit(Op_SetRef, v.index, reg);
        else
            emit(Op_Move, v.index, reg);
        return;
    case SymKind::Global:
        emit(Op_SetG, reg, 0, 0, v.index);
        return;
    case SymKind::Import:
        if (v.importKind == ImportKind::UnitGlobal || v.importKind == ImportKind::HostVariable ||
            v.importKind == ImportKind::LibVariable) {
            emit(Op_SetX, reg, 0, 0, v.index);
            return;
        }
        break;
    default:
        break;
    }
    failAt(QStringLiteral("'%1' cannot be a loop variable").arg(target.name), target.pos);
}

void StmtCompiler::forInStmt(const Stmt &s)
{
    Sym v = m_scope.resolve(s.target->name, s.target->pos);
    if (v.kind == SymKind::None)
        v = m_scope.implicitVar(s.target->name, s.target->pos);
    const int coll = allocReg();
    expr(*s.expr, coll);
    const int counter = allocReg();
    const int limit = allocReg();
    const int cnt = allocReg();
    // The intrinsic takes its arguments from the registers right after its result register, so
    // nothing may be allocated between cnt and this argument.
    emit(Op_Move, allocReg(), coll);
    emit(Op_Intrinsic, cnt, 1, int(Intrinsic::ElementCount));
    freeTo(cnt + 1);
    emit(Op_LoadInt, counter, 0, 0, 0);
    // The count is taken once, before the first pass. Three elements give indexes 0 to 2; an empty
    // collection gives a limit of -1, so the body is skipped.
    emit(Op_Sub, limit, cnt, quint16(RKConst | constIndex(Value::makeInt(1))));
    const int prep = emit(Op_ForPrep, counter, limit, 0, -1);
    const int body = here();
    // The same register layout as for the count: the collection lands in item + 1 and the index in
    // item + 2. Both are released after the call, while item itself stays reserved.
    const int item = allocReg();
    emit(Op_Move, allocReg(), coll);
    emit(Op_Move, allocReg(), counter);
    emit(Op_Intrinsic, item, 2, int(Intrinsic::ElementAt));
    freeTo(item + 1);
    storeTo(v, *s.target, item);
    m_loops.push_back({{}, {}, m_tries.size()});
    compileStmt(*s.thenS);
    const int cont = here();
    emit(Op_ForLoop, counter, limit, 0, body);
    patch(prep, here());
    patchAll(m_loops.back().breaks, here());
    patchAll(m_loops.back().continues, cont);
    m_loops.pop_back();
}

// Evaluates the selector once, then tests the branches in order. The first matching label wins,
// and each body ends with a jump to the end, so there is no fall-through.
void StmtCompiler::caseStmt(const Stmt &s)
{
    const int sel = allocReg();
    expr(*s.expr, sel);
    std::vector<int> toEnd;
    for (const CaseBranch &b : s.branches) {
        std::vector<int> toBody;
        for (const auto &label : b.labels) {
            const int mark = m_top;
            if (label->kind == ExprKind::Range) {
                const quint16 lo = rk(*label->left);
                const quint16 hi = rk(*label->right);
                // For the label 3..5, a selector of 2 fails this test and skips to the next label.
                // A selector of 4 passes it and then takes the jump below, which fires when the
                // selector is not greater than 5.
                const int j1 = emit(Op_JNGe, 0, sel, lo, -1);
                toBody.push_back(emit(Op_JNGt, 0, sel, hi, -1));
                patch(j1, here());
            } else {
                const quint16 v = rk(*label);
                // Jumps when "not equal" fails, which means the selector equals the label.
                toBody.push_back(emit(Op_JNNe, 0, sel, v, -1));
            }
            freeTo(mark);
        }
        const int next = emit(Op_Jmp, 0, 0, 0, -1);
        patchAll(toBody, here());
        compileStmt(*b.body);
        toEnd.push_back(emit(Op_Jmp, 0, 0, 0, -1));
        patch(next, here());
    }
    if (s.elseS)
        compileStmt(*s.elseS);
    patchAll(toEnd, here());
}

void StmtCompiler::tryStmt(const Stmt &s)
{
    if (s.hasFinally) {
        const int exc = allocReg();
        const int t = emit(Op_Try, exc, 0, 1, -1);
        // The entry points at the statement's own finally block, so that a break, continue or exit
        // in the body can have leaveTries emit a copy of it.
        m_tries.push_back({true, exc, &s.finallyBody, false});
        for (const auto &st : s.body)
            compileStmt(*st);
        m_tries.pop_back();
        emit(Op_EndTry);
        for (const auto &st : s.finallyBody)
            compileStmt(*st);
        const int j = emit(Op_Jmp, 0, 0, 0, -1);
        patch(t, here());
        // A second copy of the finally block, for the path where the body raised. It ends by
        // raising the saved exception again. Only the normal path emits Op_EndTry; the landing
        // point of a try does not.
        for (const auto &st : s.finallyBody)
            compileStmt(*st);
        emit(Op_Reraise, exc);
        patch(j, here());
        return;
    }
    const int exc = allocReg();
    const int t = emit(Op_Try, exc, 0, 0, -1);
    m_tries.push_back({false, exc, nullptr, false});
    for (const auto &st : s.body)
        compileStmt(*st);
    m_tries.pop_back();
    emit(Op_EndTry);
    std::vector<int> toEnd{emit(Op_Jmp, 0, 0, 0, -1)};
    patch(t, here());
    const int flag = allocReg();
    // Handlers are tested in source order and the first matching class takes the exception, so a
    // handler for a base class placed first hides those for its descendants.
    for (const ExceptHandler &h : s.handlers) {
        const ClassDef *cls = m_core.classByName.value(upperName(h.className), nullptr);
        // The code below dereferences cls and so relies on failAt not returning.
        if (!cls)
            failAt(QStringLiteral("unknown exception class '%1'").arg(h.className), h.pos);
        emit(Op_ExcIs, flag, exc, 0, importIndex(ImportKind::LibClass, {}, cls->Name()));
        const int next = emit(Op_JF, flag, 0, 0, -1);
        std::optional<LocalVar> shadowed;
        const QString vn = upperName(h.varName);
        if (!h.varName.isEmpty()) {
            if (m_scope.locals.contains(vn))
                shadowed = m_scope.locals.value(vn);
            // The handler variable is only a name for the register that already holds the
            // exception. It hides a local of the same name while the handler is compiled, and that
            // local is put back afterwards.
            m_scope.locals.insert(vn, {exc, false, cls});
        }
        handlerBody(*h.body, exc, toEnd);
        if (!h.varName.isEmpty()) {
            if (shadowed)
                m_scope.locals.insert(vn, *shadowed);
            else
                m_scope.locals.remove(vn);
        }
        patch(next, here());
    }
    if (s.exceptElse)
        handlerBody(*s.exceptElse, exc, toEnd);
    else
        emit(Op_Reraise, exc); // no handler took it
    patchAll(toEnd, here());
}

// A handler body runs inside an implicit try: however it is left, the exception it
// handled is freed, unless that same exception leaves it again (raise;).
void StmtCompiler::handlerBody(const Stmt &body, int exc, std::vector<int> &toEnd)
{
    const int leaving = allocReg();
    const int t = emit(Op_Try, leaving, 0, 1, -1);
    // The entry names the exception being handled, which lets leaveTries free it on a break,
    // continue or exit, and lets a bare raise find its register.
    m_tries.push_back({true, leaving, nullptr, true, exc});
    compileStmt(body);
    m_tries.pop_back();
    emit(Op_EndTry);
    emit(Op_EndExcept, exc);
    toEnd.push_back(emit(Op_Jmp, 0, 0, 0, -1));
    patch(t, here());
    // Reached when an exception leaves the handler body. Both registers are passed so that the
    // handled exception can be told apart from the leaving one, which is then raised further out.
    emit(Op_EndExcept, exc, leaving, 1);
    emit(Op_Reraise, leaving);
}

} // namespace zq::scripter::detail
