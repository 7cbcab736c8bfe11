/*
 * Turns expression trees into register-machine instructions. Control enters at expr, which
 * dispatches on the node kind and recurses through the specialised methods; storeReg is its mirror
 * and writes a register into a place. A dest of 0 or more says where a result must land, a
 * negative one leaves the choice to the method, and the returned Operand names the register and,
 * where known, the class. Registers form a stack tracked by m_top: call frames, index runs and
 * array elements need neighbouring registers, so the order of allocReg calls decides the layout,
 * and freeTo gives temporaries back.
 */
#include "platform/scripter/ExprCompiler_p.h"

namespace zq::scripter::detail {

// A variable's array, filled from its initial value ( a, b, ... ) when it has one.
void ExprCompiler::emitArrayInit(int reg, const TypeRef &t, const Expr *init, SrcPos p)
{
    // Without an initial value the variable still gets an array of its type: a static one with its
    // starting elements, a dynamic one that is empty.
    if (!init) {
        emitNewArray(reg, t, p);
        return;
    }
    if (init->kind != ExprKind::ArrayLit)
        failAt(QStringLiteral("an array constant ( ... ) is expected"), init->pos);
    // A dynamic array takes its length from the constant, so there is no count to check: ( 4, 5, 6
    // ) simply becomes an array of three.
    if (!t.isStatic) {
        arrayCtor(*init, reg);
        return;
    }
    // The count is worked out in 64 bits because high - low can overflow an int when the bounds
    // are extreme. For array[1..3] it is 3 - 1 + 1 = 3, and a constant with fewer or more elements
    // is refused.
    if (qint64(init->args.size()) != qint64(t.high) - t.low + 1)
        failAt(QStringLiteral("the array constant needs %1 elements").arg(qint64(t.high) - t.low + 1),
               init->pos);
    emitNewArray(reg, t, p);
    const TypeRef elemType = t.element ? m_scope.resolveAlias(*t.element) : TypeRef();
    const int mark = m_top;
    // The index counts from low: with array[5..7] the rounds k = 0, 1, 2 write elements 5, 6 and
    // 7. Releasing to mark after each round lets the next one use the same registers, so register
    // use does not grow with the number of elements.
    for (size_t k = 0; k < init->args.size(); ++k) {
        const int place = allocReg();
        const int idx = allocReg();
        const int value = allocReg();
        const Expr &el = *init->args[k];
        // A nested constant recurses with the bounds of the element type, so for array[0..1] of
        // array[1..2] each inner list must have two elements. It cannot go through expr, which
        // refuses an ArrayLit.
        if (elemType.isArray)
            emitArrayInit(value, elemType, &el, el.pos);
        else
            expr(el, value);
        emit(Op_LoadInt, idx, 0, 0, t.low + int(k));
        emit(Op_RefR, place, reg);
        emit(Op_SetIx, place, idx, 1, value);
        freeTo(mark);
    }
}

void ExprCompiler::emitNewArray(int reg, const TypeRef &t, SrcPos p)
{
    if (!t.isStatic) {
        // an empty array of T: how deep its arrays of arrays go and what the innermost
        // elements start as (SetLength fills with it)
        int dims = 1;
        // Walks down the dynamic element types: array of array of Integer gives dims = 2 and
        // leaves inner at Integer. The walk also ends at a static array or at 255 levels; if inner
        // is still an array then, there is no fill value.
        TypeRef inner = t.element ? m_scope.resolveAlias(*t.element) : TypeRef();
        while (inner.isArray && !inner.isStatic && dims < 255) {
            ++dims;
            inner = inner.element ? m_scope.resolveAlias(*inner.element) : TypeRef();
        }
        const Value fill = inner.isArray ? Value() : m_scope.initialValue(inner, p);
        // 0xFFFF in this operand means that there is no fill constant, so a pool index that high
        // cannot be used. A dynamic array does without its fill in that case, while a static array
        // of simple elements fails further down.
        int k = 0xFFFF;
        if (fill.tag != Tag::Empty) {
            k = constIndex(fill);
            if (k > 0xFFFE)
                k = 0xFFFF; // the elements start empty then
        }
        emit(Op_NewArray, reg, k, dims, 0);
        return;
    }
    const TypeRef elemType = t.element ? m_scope.resolveAlias(*t.element) : TypeRef();
    if (elemType.isArray) {
        // array of arrays: the outer array, then each element built and stored (the code
        // holds one building per element, so the outer count is kept small)
        if (qint64(t.high) - t.low + 1 > 4096)
            failAt(QStringLiteral("array too large to declare: use SetLength"), p);
        emit(Op_NewArray, reg, 0xFFFF, quint16(qint16(t.low)), t.high - t.low + 1);
        const int mark = m_top;
        const int place = allocReg();
        const int idx = allocReg();
        const int inner = allocReg();
        // Each round builds a new array in inner, stores it at index k and releases what the
        // nested call took above it. The work multiplies with depth: array[0..1] of array[0..2] of
        // array[0..3] emits 2 * 3 = 6 innermost arrays.
        for (int k = t.low; k <= t.high; ++k) {
            emitNewArray(inner, elemType, p);
            emit(Op_LoadInt, idx, 0, 0, k);
            emit(Op_RefR, place, reg);
            emitSetIx(place, {idx}, inner);
            freeTo(inner + 1);
        }
        freeTo(mark);
        return;
    }
    // The low bound travels in a 16-bit operand as a bit pattern: -5 becomes 0xFFFB, which is -5
    // again when read as signed. A bound outside this range would lose its upper bits.
    if (t.low < -32768 || t.low > 32767)
        failAt(QStringLiteral("array bounds out of range"), p);
    const Value elem = m_scope.initialValue(elemType, p);
    const int k = elem.tag == Tag::Empty ? 0xFFFF : constIndex(elem); // 0xFFFF: elements start empty
    if (elem.tag != Tag::Empty && k > 0xFFFE)
        failAt(QStringLiteral("too many constants"), p);
    emit(Op_NewArray, reg, k, quint16(qint16(t.low)), t.high - t.low + 1);
}

// Compiles e and reports where its value is. With a negative dest a local variable comes back as
// its own register, without a copy, so a caller may read such a register but must not write to it.
// Callers that need the value in a fixed slot, such as an argument, have to pass dest.
Operand ExprCompiler::expr(const Expr &e, int dest)
{
    m_pos = e.pos;
    Operand o;
    switch (e.kind) {
    case ExprKind::Literal: {
        const int r = dest >= 0 ? dest : allocReg();
        const Value v = m_core.fromVariant(e.value);
        loadConst(r, v);
        o.reg = r;
        return o;
    }
    case ExprKind::Nil: {
        const int r = dest >= 0 ? dest : allocReg();
        emit(Op_LoadNil, r);
        o.reg = r;
        return o;
    }
    case ExprKind::Name:
        return nameExpr(e, dest);
    case ExprKind::Member:
        return memberExpr(e, dest, nullptr);
    case ExprKind::Index:
        return indexExpr(e, dest);
    case ExprKind::Call:
        if (indexesVariable(e))
            return indexExpr(e, dest); // a call's base and arguments are an index's
        return callExpr(e, dest, true);
    case ExprKind::Unary: {
        // r is taken before the operand is compiled, so the operand's temporaries lie above it and
        // can be released while the result stays. For -x with a local x this leaves a single
        // Op_Neg r, x.
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        const Operand a = expr(*e.left);
        if (e.unOp == UnOp::Neg)
            emit(Op_Neg, r, a.reg);
        else if (e.unOp == UnOp::Not)
            emit(Op_Not, r, a.reg);
        else if (r != a.reg)
            emit(Op_Move, r, a.reg);
        // Releases the temporaries but keeps r. If r was allocated here, mark already lies above
        // it; r + 1 covers a dest at or above mark. Many methods below end the same way.
        freeTo(std::max(mark, r + 1));
        o.reg = r;
        return o;
    }
    case ExprKind::Binary:
        return binaryExpr(e, dest);
    case ExprKind::SetCtor: {
        Value folded;
        // The order of the tests decides what [ ... ] becomes: [1.5, 2] is an array, a list that
        // folds is loaded as one constant, and the rest is built at run time. There [x, 3..y]
        // gives Op_NewSet, Op_SetAdd for x and Op_SetAddRange for 3 and y.
        if (onlyArray(e)) {
            const int r = dest >= 0 ? dest : allocReg();
            arrayCtor(e, r);
            o.reg = r;
            return o;
        }
        if (m_folder.fold(e, folded)) {
            const int r = dest >= 0 ? dest : allocReg();
            loadConst(r, folded);
            o.reg = r;
            return o;
        }
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        const int acc = dest >= 0 ? allocReg() : r; // dest may be read by the elements
        emit(Op_NewSet, acc);
        for (const auto &el : e.args) {
            const int m2 = m_top;
            if (el->kind == ExprKind::Range) {
                const Operand lo = expr(*el->left);
                const Operand hi = expr(*el->right);
                emit(Op_SetAddRange, acc, lo.reg, hi.reg);
            } else {
                const Operand v = expr(*el);
                emit(Op_SetAdd, acc, v.reg);
            }
            freeTo(m2);
        }
        if (acc != r)
            emit(Op_Move, r, acc);
        freeTo(std::max(mark, r + 1));
        o.reg = r;
        return o;
    }
    // These cases have no break: they rely on failAt not returning, or control would run on into
    // the next message.
    case ExprKind::Range:
        failAt(QStringLiteral("a range is not allowed here"), e.pos);
    case ExprKind::Inherited:
        failAt(QStringLiteral("inherited is not supported in scripts"), e.pos);
    case ExprKind::ArrayLit:
        failAt(QStringLiteral("an array constant is only allowed as an initial value"), e.pos);
    }
    return o;
}

// Gives an operand that is either a register or, with RKConst set, the index of a constant, so x +
// 1 needs no register for the 1. A constant whose index is 0x7FFF or more is loaded into a
// register instead. That register stays allocated, and the caller has to release it.
quint16 ExprCompiler::rk(const Expr &e)
{
    Value v;
    if (e.kind == ExprKind::Literal || (e.kind == ExprKind::Name && m_folder.fold(e, v))) {
        if (e.kind == ExprKind::Literal)
            v = m_core.fromVariant(e.value);
        const int k = constIndex(v);
        if (k < 0x7FFF)
            return quint16(RKConst | k);
    }
    return quint16(expr(e).reg);
}

Operand ExprCompiler::nameExpr(const Expr &e, int dest)
{
    if (m_scope.fnNameCalls && upperName(e.name) == m_scope.fnName) {
        // a parameterless function's own name read in its body calls it (only F := sets Result)
        const Sym f = m_scope.resolve(e.name, e.pos, true);
        if (f.kind == SymKind::Routine)
            return callNamed(e, f, {}, dest, true, false);
    }
    Sym s = m_scope.resolve(e.name, e.pos);
    Operand o;
    switch (s.kind) {
    case SymKind::None:
        // The second pass resolves the name again and must now find the variable, so implicitVar
        // has to declare it or fail; otherwise this recursion would not end.
        s = m_scope.implicitVar(e.name, e.pos);
        return nameExpr(e, dest);
    case SymKind::Local:
        o.cls = s.cls;
        // The register of a by-reference parameter holds a reference, so its value is fetched into
        // another register even when no dest is given.
        if (s.isRef) {
            o.reg = dest >= 0 ? dest : allocReg();
            emit(Op_Deref, o.reg, s.index);
            return o;
        }
        // Without dest a plain local costs no instruction. In x + y the operator therefore reads
        // both variables directly in their registers.
        if (dest >= 0 && dest != s.index)
            emit(Op_Move, dest, s.index);
        o.reg = dest >= 0 ? dest : s.index;
        return o;
    case SymKind::Global:
        o.reg = dest >= 0 ? dest : allocReg();
        o.cls = s.cls;
        emit(Op_GetG, o.reg, 0, 0, s.index);
        return o;
    case SymKind::Const:
        o.reg = dest >= 0 ? dest : allocReg();
        loadConst(o.reg, s.value);
        return o;
    case SymKind::Routine:
    case SymKind::Intrinsic:
        return callNamed(e, s, {}, dest, true, false);
    case SymKind::Import:
        // A library function or unit routine named without parentheses is a call with no
        // arguments; the other imports are read as values.
        if (s.importKind == ImportKind::LibFunction || s.importKind == ImportKind::UnitRoutine)
            return callNamed(e, s, {}, dest, true, false);
        o.reg = dest >= 0 ? dest : allocReg();
        o.cls = s.cls;
        emit(Op_GetX, o.reg, 0, 0, s.index);
        return o;
    case SymKind::Class:
        o.reg = dest >= 0 ? dest : allocReg();
        emit(Op_GetX, o.reg, 0, 0, importIndex(ImportKind::LibClass, {}, s.cls->Name()));
        return o;
    case SymKind::WithMember: {
        o.reg = dest >= 0 ? dest : allocReg();
        emit(Op_GetP, o.reg, s.withReg, newCache(), nameIndex(e.name));
        return o;
    }
    case SymKind::Unit:
    case SymKind::Type:
        failAt(QStringLiteral("'%1' is not a value").arg(e.name), e.pos);
    }
    return o;
}

// base.name as a value (a property, or a method without arguments)
Operand ExprCompiler::memberExpr(const Expr &e, int dest, const std::vector<ExprPtr> *args)
{
    // args separates two forms: null reads the member with Op_GetP, while a list, even an empty
    // one, makes a call with Op_CallM. Bases that name a class or a unit are sorted out first,
    // because neither goes through an object register.
    const Expr &base = *e.left;
    Operand o;
    if (base.kind == ExprKind::Name) {
        const Sym bs = m_scope.resolve(base.name, base.pos);
        if (bs.kind == SymKind::Class)
            return classMemberCall(e, bs.cls, args, dest);
        if (bs.kind == SymKind::Unit) {
            // Unit.Name
            Expr qualified(ExprKind::Name, e.pos);
            qualified.name = e.name;
            if (args) {
                Sym s = m_scope.resolve(e.name, e.pos, true);
                return callNamed(qualified, s, *args, dest, true, true);
            }
            return nameExpr(qualified, dest);
        }
    }
    const int r = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    if (args) {
        // R[base] = object, then the arguments
        const int b = dest < 0 ? r : allocReg(); // the result lands where the call is
        // The call reads its frame from neighbouring registers, the object in b and the arguments
        // from b + 1 on. A freshly allocated r is the top register and can be b itself; a given
        // dest may have registers in use above it, hence the separate b and the move at the end.
        const Operand obj = expr(base, b);
        // The class is known, for instance, after a constructor call, an "as" or a cast to a
        // class. If no overload takes this number of arguments, known becomes null and the call is
        // compiled as one on an unknown class.
        MemberData *known = obj.cls ? dataOf(obj.cls)->find(upperName(e.name)) : nullptr;
        if (known)
            known = known->forArgCount(int(args->size()));
        for (size_t k = 0; k < args->size(); ++k) {
            const Expr &a = *(*args)[k];
            const int reg = allocReg();
            // by-reference positions are known for a known class; otherwise a variable passes a
            // reference the machine drops where the member takes a value
            const bool byRef = known ? ((known->byRefMask >> k) & 1u) : isPlainVar(a);
            if (byRef && reference(a, reg))
                continue;
            libArg(a, reg);
        }
        emit(Op_CallM, b, int(args->size()), newCache(), nameIndex(e.name));
        if (b != r)
            emit(Op_Move, r, b);
    } else {
        const Operand obj = expr(base);
        emit(Op_GetP, r, obj.reg, newCache(), nameIndex(e.name));
    }
    freeTo(std::max(mark, r + 1));
    o.reg = r;
    return o;
}

// Compiles a member named through its class, where there is no object to work on, so constructors
// and class methods are accepted and other members refused. A null args counts as zero arguments.
Operand ExprCompiler::classMemberCall(const Expr &e, const ClassDef *cls, const std::vector<ExprPtr> *args,
                                      int dest)
{
    MemberData *m = dataOf(cls)->find(upperName(e.name));
    if (!m)
        failAt(QStringLiteral("'%1' is not a member of %2").arg(e.name, cls->Name()), e.pos);
    const int argc = args ? int(args->size()) : 0;
    MemberData *chosen = m->forArgCount(argc);
    if (!chosen)
        failAt(QStringLiteral("wrong number of arguments for '%1'").arg(e.name), e.pos);
    if (chosen->kind != MemberData::Constructor && chosen->kind != MemberData::ClassMethod)
        failAt(QStringLiteral("'%1' needs an object of %2").arg(e.name, cls->Name()), e.pos);
    const int imp = importIndex(ImportKind::ClassMember, cls->Name(), e.name, overloadMin(m), overloadMax(m),
                                chosen->byRefMask);
    const int r = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    static const std::vector<ExprPtr> none;
    const std::vector<ExprPtr> &list = args ? *args : none;
    // The copies are reserved before b so that b and its arguments stay adjacent. With one copy
    // and no dest the order is r, copy, b, arguments; r cannot double as b then, because the copy
    // lies between it and the arguments.
    const std::vector<int> copies = reserveCopies(list, chosen->byRefMask);
    const int b = (dest < 0 && noCopies(copies)) ? r : allocReg(); // the result lands where the call is
    for (int k = 0; k < argc; ++k)
        passArgument(*list[size_t(k)], allocReg(), (chosen->byRefMask >> k) & 1u, copies[size_t(k)], true);
    emit(Op_CallCls, b, argc, 0, imp);
    if (b != r)
        emit(Op_Move, r, b);
    // This has to happen before freeTo: the copies lie above mark, and storeReg may take registers
    // of its own that must not overlap them.
    writeBack(list, copies);
    freeTo(std::max(mark, r + 1));
    Operand o;
    o.reg = r;
    // A constructor's result has a known class, so a member call chained to it can look up its
    // overload and by-reference positions.
    if (chosen->kind == MemberData::Constructor)
        o.cls = cls;
    return o;
}

// Reads an indexed value in one of two ways: Op_GetIP passes the indexes to a property, with
// object and indexes in neighbouring registers, while Op_GetIx takes an element of a value that
// may stay where it is.
Operand ExprCompiler::indexExpr(const Expr &e, int dest)
{
    const int r = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    const int n = int(e.args.size());
    if (n > 16)
        failAt(QStringLiteral("too many indexes"), e.pos);
    const int withReg = withMemberOf(*e.left);
    // Members of a class or unit go to the other branch: Unit.Table[i] first reads Unit.Table as a
    // value and then indexes it, while obj.Items[i] hands i to the property itself.
    if ((e.left->kind == ExprKind::Member && !isClassOrUnit(*e.left->left)) || withReg >= 0) {
        // obj.Items[i], or Items[i] inside "with obj do"
        const Expr &m = *e.left;
        const int b = dest < 0 ? r : allocReg(); // the result lands where the call is
        if (withReg >= 0)
            emit(Op_Move, b, withReg);
        else
            expr(*m.left, b);
        for (const auto &a : e.args)
            expr(*a, allocReg());
        emit(Op_GetIP, r, b, n, nameIndex(m.name));
        m_proto->code.back().c = quint16(n);
        // the cache slot follows the instruction as a Nop carrying it
        emit(Op_Nop, 0, 0, newCache());
    } else {
        // a variable's array is read in place (its own register, or through a reference), so no
        // copy keeps it shared and its next change has nothing to copy
        int base = -1;
        if (e.left->kind == ExprKind::Name) {
            const Sym s = m_scope.resolve(e.left->name, e.left->pos);
            if (s.kind == SymKind::Local)
                base = s.index;
            else if (s.kind == SymKind::Global ||
                     (s.kind == SymKind::Import && s.importKind == ImportKind::UnitGlobal)) {
                base = allocReg();
                emit(s.kind == SymKind::Global ? Op_RefG : Op_RefX, base, 0, 0, s.index);
            }
        }
        // Other bases, such as a call's result, a constant or another element, are computed into a
        // register first. In a[1][2] that register holds a[1], and the outer read indexes it with
        // 2.
        if (base < 0) {
            base = allocReg();
            expr(*e.left, base);
        }
        // one index is read where it stands (a variable's own register); several go in a row
        int first = m_top;
        if (n == 1)
            first = expr(*e.args[0]).reg;
        else
            for (const auto &a : e.args)
                expr(*a, allocReg());
        // For a[i, j] n is 2, with i in first and j in first + 1. For a[i] with a local i, first
        // is simply the register of i.
        emit(Op_GetIx, r, base, n, first);
    }
    freeTo(std::max(mark, r + 1));
    Operand o;
    o.reg = r;
    return o;
}

// The register of the with-object whose member a plain name is; -1 for other names.
int ExprCompiler::withMemberOf(const Expr &e)
{
    if (e.kind != ExprKind::Name || m_scope.withs.empty())
        return -1;
    const Sym s = m_scope.resolve(e.name, e.pos);
    return s.kind == SymKind::WithMember ? s.withReg : -1;
}

bool ExprCompiler::isClassOrUnit(const Expr &e)
{
    if (e.kind != ExprKind::Name)
        return false;
    const Sym s = m_scope.resolve(e.name, e.pos);
    return s.kind == SymKind::Class || s.kind == SymKind::Unit;
}

Operand ExprCompiler::callExpr(const Expr &e, int dest, bool wantValue)
{
    const Expr &callee = *e.left;
    if (callee.kind == ExprKind::Name) {
        // The name is looked up as something being called (third argument true). An undeclared
        // name is an error here, whereas nameExpr would hand it to implicitVar.
        Sym s = m_scope.resolve(callee.name, callee.pos, true);
        if (s.kind == SymKind::None)
            failAt(QStringLiteral("undeclared identifier: '%1'").arg(callee.name), callee.pos);
        return callNamed(callee, s, e.args, dest, wantValue, true);
    }
    if (callee.kind == ExprKind::Member)
        return memberExpr(callee, dest, &e.args);
    failAt(QStringLiteral("this expression cannot be called"), e.pos);
}

// By-reference arguments that are places but no plain variables (an array element,
// a property) pass a copy whose new value is written back after the call. The copies
// sit below the call's frame, so they are reserved before it.
std::vector<int> ExprCompiler::reserveCopies(const std::vector<ExprPtr> &args, quint32 mask)
{
    // -1 means that no copy is needed. For P(a[2], x) with both parameters by reference (mask 3)
    // and x a variable, a[2] gets a register for its copy and x stays at -1, since it can be
    // referenced directly. The mask holds 32 positions, so the loop ends there.
    std::vector<int> copies(args.size(), -1);
    for (size_t k = 0; k < args.size() && k < 32; ++k) {
        if (!((mask >> k) & 1u) || isPlainVar(*args[k]))
            continue;
        if (!isPlace(*args[k]))
            failAt(QStringLiteral("a variable is required for a var parameter"), args[k]->pos);
        copies[k] = allocReg();
    }
    return copies;
}

bool ExprCompiler::noCopies(const std::vector<int> &copies)
{
    return std::all_of(copies.begin(), copies.end(), [](int c) { return c < 0; });
}

// Fills one argument slot with a value, a reference to the caller's copy or a reference to the
// variable itself. The library flag decides how [a, b] is taken by value: as an array for library
// calls, by the rules of expr for script routines.
void ExprCompiler::passArgument(const Expr &a, int reg, bool byRef, int copy, bool library)
{
    if (!byRef) {
        if (library)
            libArg(a, reg);
        else
            expr(a, reg);
        return;
    }
    // The copy is loaded with the current value before the call, since the callee may read the
    // parameter as well as change it.
    if (copy >= 0) {
        expr(a, copy);
        emit(Op_RefR, reg, copy);
        return;
    }
    if (!reference(a, reg))
        failAt(QStringLiteral("a variable is required for a var parameter"), a.pos);
}

// Library routines take [a, b, c] as an open array (Format's arguments, flags).
void ExprCompiler::libArg(const Expr &a, int reg)
{
    if (a.kind != ExprKind::SetCtor) {
        expr(a, reg);
        return;
    }
    arrayCtor(a, reg);
}

// Evaluates the elements into neighbouring registers from first on, then makes the array from that
// run in one instruction. reg is written last, so the elements can still read what it held before.
// An empty list gives an array of no elements.
void ExprCompiler::arrayCtor(const Expr &a, int reg)
{
    const int mark = m_top;
    const int first = m_top;
    for (const auto &el : a.args) {
        if (el->kind == ExprKind::Range)
            failAt(QStringLiteral("a range is not allowed in an array"), el->pos);
        expr(*el, allocReg());
    }
    if (a.args.size() > 0xFFFF)
        failAt(QStringLiteral("too many elements"), a.pos);
    emit(Op_MakeArray, reg, first, int(a.args.size()));
    freeTo(std::max(mark, reg + 1));
}

// A set constructor holding texts or reals can only be an array.
bool ExprCompiler::onlyArray(const Expr &e)
{
    // Only literals are judged, and one is enough to decide. ['a', 'b'] is left as a set, because
    // texts of one character can be set elements; ['ab'], [''] and [1.5] are arrays.
    for (const auto &el : e.args) {
        if (el->kind == ExprKind::Literal) {
            const rtl::TVarType t = el->value.type();
            if (t == rtl::varDouble || (t == rtl::varUString && el->value.toString().size() != 1))
                return true;
        }
    }
    return false;
}

void ExprCompiler::writeBack(const std::vector<ExprPtr> &args, const std::vector<int> &copies)
{
    // storeReg compiles the place anew, so in P(a[i]) the index is evaluated a second time, after
    // the call. Positions at -1 were passed by value or changed through their reference, and need
    // no store.
    for (size_t k = 0; k < copies.size(); ++k)
        if (copies[k] >= 0)
            storeReg(*args[k], copies[k]);
}

// True for names that reference can handle. An undeclared name counts, because reference gives it
// to implicitVar; host and library variables do not, and are passed through a copy instead.
bool ExprCompiler::isPlainVar(const Expr &e)
{
    if (e.kind != ExprKind::Name)
        return false;
    const Sym s = m_scope.resolve(e.name, e.pos);
    return s.kind == SymKind::None || s.kind == SymKind::Local || s.kind == SymKind::Global ||
           (s.kind == SymKind::Import && s.importKind == ImportKind::UnitGlobal);
}

// Basic writes a(i) for an element: a "call" of a variable indexes it.
bool ExprCompiler::indexesVariable(const Expr &e)
{
    // Empty parentheses are no index, so a() stays a call. So does a name that resolves to a
    // routine or a class, as neither kind is in the list below.
    if (m_code->language != Language::Basic || e.kind != ExprKind::Call || e.args.empty() ||
        e.left->kind != ExprKind::Name)
        return false;
    const Sym s = m_scope.resolve(e.left->name, e.left->pos, true); // a function's own name calls it
    return s.kind == SymKind::Local || s.kind == SymKind::Global || s.kind == SymKind::Const ||
           (s.kind == SymKind::Import &&
            (s.importKind == ImportKind::UnitGlobal || s.importKind == ImportKind::HostVariable ||
             s.importKind == ImportKind::LibVariable));
}

// Covers what is changed through a copy and a store back. Plain variables give false here, so
// callers test isPlainVar first.
bool ExprCompiler::isPlace(const Expr &e)
{
    if (e.kind == ExprKind::Index || e.kind == ExprKind::Member || indexesVariable(e))
        return true;
    if (e.kind == ExprKind::Name) {
        const Sym s = m_scope.resolve(e.name, e.pos);
        return s.kind == SymKind::WithMember ||
               (s.kind == SymKind::Import &&
                (s.importKind == ImportKind::HostVariable || s.importKind == ImportKind::LibVariable));
    }
    return false;
}

// Loads into reg a reference to the variable e names; false when e names none.
bool ExprCompiler::reference(const Expr &e, int reg)
{
    // The paths that give false emit no load into reg, so a caller can still use that register for
    // the plain value or report an error of its own.
    if (e.kind == ExprKind::Name) {
        Sym s = m_scope.resolve(e.name, e.pos);
        if (s.kind == SymKind::None)
            s = m_scope.implicitVar(e.name, e.pos);
        switch (s.kind) {
        case SymKind::Local:
            emit(Op_RefR, reg, s.index); // a by-reference parameter passes its reference on
            return true;
        case SymKind::Global:
            emit(Op_RefG, reg, 0, 0, s.index);
            return true;
        case SymKind::Import:
            if (s.importKind == ImportKind::UnitGlobal) {
                emit(Op_RefX, reg, 0, 0, s.index);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    return false;
}

// A watch only reads: script routines may change anything, and so may the intrinsics
// that write; library routines are checked when they are called (PlainRead).
void ExprCompiler::checkWatchCall(const Expr &callee, const Sym &s)
{
    // The refusal goes by the kind of symbol: a member of a with-object is refused whatever it
    // does. Intrinsics missing from the list below, such as Length or Ord, are let through.
    bool refused = s.kind == SymKind::Routine || s.kind == SymKind::WithMember ||
                   (s.kind == SymKind::Import && s.importKind == ImportKind::UnitRoutine);
    if (s.kind == SymKind::Intrinsic) {
        switch (Intrinsic(s.index)) {
        case Intrinsic::SetLength:
        case Intrinsic::Inc:
        case Intrinsic::Dec:
        case Intrinsic::Write:
        case Intrinsic::WriteLn:
        case Intrinsic::Include:
        case Intrinsic::Exclude:
        case Intrinsic::Free:
            refused = true;
            break;
        default:
            break;
        }
    }
    if (refused)
        failAt(
            QStringLiteral("a watch may not call '%1': it only reads values and properties").arg(callee.name),
            callee.pos);
}

Operand ExprCompiler::callNamed(const Expr &callee, const Sym &s, const std::vector<ExprPtr> &args, int dest,
                                bool wantValue, bool hasParens)
{
    if (m_watch)
        checkWatchCall(callee, s);
    Operand o;
    const int argc = int(args.size());
    switch (s.kind) {
    case SymKind::Routine:
    case SymKind::Import: {
        // The remaining imports are not callable and end in the error at the bottom.
        if (s.kind == SymKind::Import && s.importKind != ImportKind::LibFunction &&
            s.importKind != ImportKind::UnitRoutine)
            break;
        if (s.kind == SymKind::Import && s.importKind == ImportKind::LibFunction) {
            MemberData *chosen = s.member->forArgCount(argc);
            if (!chosen)
                failAt(QStringLiteral("wrong number of arguments for '%1'").arg(callee.name), callee.pos);
            const int r = dest >= 0 ? dest : allocReg();
            const int mark = m_top;
            const std::vector<int> copies = reserveCopies(args, chosen->byRefMask);
            const int b =
                (dest < 0 && noCopies(copies)) ? r : allocReg(); // the result lands where the call is
            for (int k = 0; k < argc; ++k)
                passArgument(*args[size_t(k)], allocReg(), (chosen->byRefMask >> k) & 1u, copies[size_t(k)],
                             true);
            emit(Op_CallLib, b, argc, 0, s.index);
            if (b != r)
                emit(Op_Move, r, b);
            writeBack(args, copies);
            freeTo(std::max(mark, r + 1));
            o.reg = r;
            return o;
        }
        const Proto &p = *s.proto;
        // Arguments may be left out down to minArgs, but the frame still gets a register for every
        // parameter and the call passes the full count. A routine with parameters x and y = 5,
        // called with 1, receives 1 and 5 and a count of 2.
        if (argc > int(p.params.size()) || argc < minArgs(p))
            failAt(QStringLiteral("wrong number of arguments for '%1'").arg(callee.name), callee.pos);
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        const std::vector<int> copies = reserveCopies(args, refMask(p));
        const int b = (dest < 0 && noCopies(copies)) ? r : allocReg(); // the result lands where the call is
        for (int k = 0; k < int(p.params.size()); ++k) {
            const int reg = allocReg();
            if (k < argc) {
                // [a, b] is an open array where the parameter is declared as an array
                const bool arrayParam =
                    k < 32 && ((p.arrayParams >> k) & 1u) && args[size_t(k)]->kind == ExprKind::SetCtor;
                if (arrayParam)
                    arrayCtor(*args[size_t(k)], reg);
                else
                    passArgument(*args[size_t(k)], reg, p.params[size_t(k)] == ParamKind::Ref,
                                 copies[size_t(k)]);
            } else {
                // a left-out parameter takes its default (from the declaring unit's constants)
                const CompiledCode *owner = s.kind == SymKind::Routine ? m_code.get() : m_scope.unitOf(p);
                // The default is an index into the constants of the unit that declares the
                // routine. For an imported routine the same index in the current code's table
                // could mean another value.
                loadConst(reg, owner->constants[size_t(p.defaults[size_t(k)])]);
            }
        }
        emit(s.kind == SymKind::Routine ? Op_Call : Op_CallX, b, int(p.params.size()), 0, s.index);
        if (b != r)
            emit(Op_Move, r, b);
        writeBack(args, copies);
        freeTo(std::max(mark, r + 1));
        o.reg = r;
        return o;
    }
    case SymKind::Intrinsic:
        return intrinsicCall(callee, Intrinsic(s.index), args, dest, wantValue);
    case SymKind::Class:
    case SymKind::Type:
        // a type cast: the value itself (classes), or a conversion for the basic types
        if (argc == 1 && hasParens)
            return typeCast(callee.name, *args[0], dest);
        break;
    case SymKind::WithMember: {
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        const int b = dest < 0 ? r : allocReg(); // the result lands where the call is
        // The object is copied into the frame because the result will overwrite b, while withReg
        // must keep the object for the rest of the block.
        emit(Op_Move, b, s.withReg);
        for (const auto &a : args) {
            const int reg = allocReg();
            // The member's by-reference positions are not looked up here, so a variable goes as a
            // reference, just as memberExpr does for an unknown class.
            if (isPlainVar(*a) && reference(*a, reg))
                continue;
            libArg(*a, reg);
        }
        emit(Op_CallM, b, argc, newCache(), nameIndex(callee.name));
        if (b != r)
            emit(Op_Move, r, b);
        freeTo(std::max(mark, r + 1));
        o.reg = r;
        return o;
    }
    case SymKind::Local:
    case SymKind::Global:
        if (argc == 0 && !wantValue)
            break;
        if (argc == 0)
            return nameExpr(callee, dest);
        break;
    default:
        break;
    }
    failAt(QStringLiteral("'%1' is not a routine").arg(callee.name), callee.pos);
}

// Integer and Int64 types convert through Ord and the character types through Chr; for other types
// the value passes unchanged. If the type is a class, the result carries it, so TFoo(x).Bar(y) can
// find out how Bar takes y.
Operand ExprCompiler::typeCast(const QString &typeName, const Expr &arg, int dest)
{
    const QString up = upperName(typeName);
    const BaseType bt = baseTypeOf(up);
    Operand o;
    o.reg = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    const Operand a = expr(arg);
    Intrinsic conv = Intrinsic::Count;
    if (bt == BaseType::Integer || bt == BaseType::Int64)
        conv = Intrinsic::Ord;
    else if (bt == BaseType::String && (up == QStringLiteral("CHAR") || up == QStringLiteral("WIDECHAR") ||
                                        up == QStringLiteral("ANSICHAR")))
        conv = Intrinsic::Chr;
    if (conv != Intrinsic::Count) {
        // An intrinsic has a frame like a routine's, with the result in b and the argument in b +
        // 1. The operand may sit in a variable's own register, so it is moved into its slot.
        const int b = allocReg();
        const int arg = allocReg();
        emit(Op_Move, arg, a.reg);
        emit(Op_Intrinsic, b, 1, int(conv));
        if (bt == BaseType::Int64) { // the value becomes an Int64 (it shifts in 64 bits): add an Int64 0
            const int zero = allocReg();
            loadConst(zero, Value::makeInt64(0));
            emit(Op_Add, o.reg, b, zero);
        } else
            emit(Op_Move, o.reg, b);
    } else if (o.reg != a.reg) {
        emit(Op_Move, o.reg, a.reg);
    }
    freeTo(std::max(mark, o.reg + 1));
    o.cls = m_core.classByName.value(up, nullptr);
    return o;
}

Operand ExprCompiler::intrinsicCall(const Expr &callee, Intrinsic which, const std::vector<ExprPtr> &args,
                                    int dest, bool wantValue)
{
    const int argc = int(args.size());
    if (argc == 1) {
        Value bound;
        // When the argument names a type, the folder supplies the bound as a constant. This must
        // come before the arguments are compiled, because nameExpr refuses a type name as a value.
        if (m_folder.typeBound(which, *args[0], bound)) {
            Operand o;
            o.reg = dest >= 0 ? dest : allocReg();
            loadConst(o.reg, bound);
            return o;
        }
    }
    // Inc(i) and Dec(i, n) of a routine's own variable: plain arithmetic in its register
    if ((which == Intrinsic::Inc || which == Intrinsic::Dec) && (argc == 1 || argc == 2) &&
        args[0]->kind == ExprKind::Name) {
        const Sym v = m_scope.resolve(args[0]->name, args[0]->pos);
        // Inc(i) becomes Op_Add i, i, 1 with the 1 as a constant operand, and Dec(i, n) becomes
        // Op_Sub i, i, n. By-reference parameters take the general path, since their register
        // holds a reference and not the number.
        if (v.kind == SymKind::Local && !v.isRef) {
            const int mark = m_top;
            const quint16 by = argc == 2 ? rk(*args[1]) : quint16(RKConst | constIndex(Value::makeInt(1)));
            emit(which == Intrinsic::Inc ? Op_Add : Op_Sub, v.index, v.index, by);
            freeTo(mark);
            Operand o;
            o.reg = dest >= 0 ? dest : allocReg();
            if (wantValue || dest >= 0) // as a statement nothing reads what it gives
                emit(Op_LoadEmpty, o.reg);
            return o;
        }
    }
    // argument counts, and whether the first argument is a variable the intrinsic changes
    struct Shape
    {
        Intrinsic which;
        int lo, hi;
        bool firstByRef;
    };
    // SetLength takes the variable and one to eight lengths, hence 2 to 9. An intrinsic without a
    // row here gets no check of its argument count and has no by-reference first argument.
    static constexpr Shape shapes[] = {
        {Intrinsic::Length, 1, 1, false},   {Intrinsic::High, 1, 1, false},
        {Intrinsic::Low, 1, 1, false},      {Intrinsic::Ord, 1, 1, false},
        {Intrinsic::Chr, 1, 1, false},      {Intrinsic::Assigned, 1, 1, false},
        {Intrinsic::Succ, 1, 1, false},     {Intrinsic::Pred, 1, 1, false},
        {Intrinsic::SetLength, 2, 9, true}, {Intrinsic::Inc, 1, 2, true},
        {Intrinsic::Dec, 1, 2, true},       {Intrinsic::Include, 2, 2, true},
        {Intrinsic::Exclude, 2, 2, true},   {Intrinsic::Free, 1, 1, true},
        {Intrinsic::Write, 0, 64, false},   {Intrinsic::WriteLn, 0, 64, false},
    };
    bool firstByRef = false;
    for (const Shape &sh : shapes) {
        if (sh.which != which)
            continue;
        if (argc < sh.lo || argc > sh.hi)
            failAt(QStringLiteral("wrong number of arguments for '%1'").arg(callee.name), callee.pos);
        firstByRef = sh.firstByRef;
    }
    const int r = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    // Inc(a[i]), SetLength(m[k], n), Inc(obj.Prop) and the like: read, change, write back
    int copy = -1;
    // For Inc(a[3]) the steps are: a[3] into copy, a reference to copy into b + 1, the step 1 into
    // b + 2, the intrinsic, then copy stored to a[3]. Free is left out, so Free(a[3]) gets no copy
    // and is refused when reference fails: it needs a plain variable.
    if (firstByRef && argc > 0 && which != Intrinsic::Free && !isPlainVar(*args[0]) && isPlace(*args[0]))
        copy = allocReg();
    const int b = (dest < 0 && copy < 0) ? r : allocReg(); // the result lands where the call is
    for (int k = 0; k < argc; ++k) {
        const Expr &a = *args[size_t(k)];
        if (k == 0 && copy >= 0) {
            expr(a, copy);
            emit(Op_RefR, allocReg(), copy);
        } else if (k == 0 && firstByRef) {
            if (!reference(a, allocReg()))
                failAt(QStringLiteral("a variable is required for '%1'").arg(callee.name), a.pos);
        } else {
            expr(a, allocReg());
        }
    }
    int n = argc;
    // The step is made explicit, so Inc(x) reaches the intrinsic as Inc(x, 1). Its register
    // directly follows the first argument, which keeps the frame unbroken.
    if ((which == Intrinsic::Inc || which == Intrinsic::Dec) && argc == 1) {
        emit(Op_LoadInt, allocReg(), 0, 0, 1);
        n = 2;
    }
    emit(Op_Intrinsic, b, n, int(which));
    if (copy >= 0)
        storeReg(*args[0], copy);
    if (b != r)
        emit(Op_Move, r, b);
    freeTo(std::max(mark, r + 1));
    Operand o;
    o.reg = r;
    return o;
}

Operand ExprCompiler::binaryExpr(const Expr &e, int dest)
{
    Operand o;
    Value folded;
    if (m_folder.fold(e, folded)) {
        o.reg = dest >= 0 ? dest : allocReg();
        loadConst(o.reg, folded);
        return o;
    }
    const int r = dest >= 0 ? dest : allocReg();
    const int mark = m_top;
    o.reg = r;
    switch (e.binOp) {
    case BinOp::And:
    case BinOp::Or:
        if (m_core.shortBooleanEval) {
            // the left value is the answer when it decides; else both combine
            const int acc = (dest >= 0 && exprUses(*e.right, dest)) ? allocReg() : r;
            // The left value is written to acc before the right side is read. With dest at a local
            // b, "c and b" would lose the old b if acc were b too, which is why exprUses is asked
            // first.
            expr(*e.left, acc);
            // The jump target is not known yet, so -1 holds its place until patch sets it behind
            // the combining operator. When the left side of an "and" is False, the jump keeps it
            // in acc and the code of the right side does not run.
            const int j = emit(e.binOp == BinOp::And ? Op_JFBool : Op_JTBool, acc, 0, 0, -1);
            const int m2 = m_top;
            const quint16 rb = rk(*e.right);
            emit(binOpCode(e.binOp), acc, acc, rb);
            freeTo(m2);
            patch(j, here());
            if (acc != r)
                emit(Op_Move, r, acc);
            freeTo(std::max(mark, r + 1));
            return o;
        }
        break;
    case BinOp::Is:
    case BinOp::As: {
        const Expr &rhs = *e.right;
        const ClassDef *cls = nullptr;
        // The class is looked up while compiling, so the right side must be its name; a variable
        // holding a class does not qualify.
        if (rhs.kind == ExprKind::Name) {
            const Sym s = m_scope.resolve(rhs.name, rhs.pos);
            if (s.kind == SymKind::Class)
                cls = s.cls;
        }
        if (!cls)
            failAt(QStringLiteral("class type expected"), rhs.pos);
        const Operand a = expr(*e.left);
        emit(e.binOp == BinOp::Is ? Op_Is : Op_As, r, a.reg, 0,
             importIndex(ImportKind::LibClass, {}, cls->Name()));
        freeTo(std::max(mark, r + 1));
        // After "as" the class of the value is known and goes along with the result; "is" gives a
        // truth value and carries no class.
        if (e.binOp == BinOp::As)
            o.cls = cls;
        return o;
    }
    default:
        break;
    }
    // r is not written before the operator runs, so y - x comes out right even when dest is the
    // register of x. With short evaluation off, And and Or arrive here too and both sides are
    // evaluated.
    const quint16 a = rk(*e.left);
    const quint16 b = rk(*e.right);
    emit(binOpCode(e.binOp), r, a, b);
    freeTo(std::max(mark, r + 1));
    return o;
}

// Searches the whole expression for a local variable that lives in reg. Names are put in upper
// case first, the form in which the locals are keyed.
bool ExprCompiler::exprUses(const Expr &e, int reg)
{
    if (e.kind == ExprKind::Name) {
        const auto l = m_scope.locals.constFind(upperName(e.name));
        return l != m_scope.locals.constEnd() && l->reg == reg;
    }
    if (e.left && exprUses(*e.left, reg))
        return true;
    if (e.right && exprUses(*e.right, reg))
        return true;
    for (const auto &a : e.args)
        if (exprUses(*a, reg))
            return true;
    return false;
}

// Stores R[reg] into the place that target names. Registers taken here for objects and indexes are
// not released, so the caller has to do that with freeTo, and reg must stay allocated until then.
void ExprCompiler::storeReg(const Expr &target, int reg)
{
    m_pos = target.pos;
    switch (target.kind) {
    case ExprKind::Name: {
        Sym s = m_scope.resolve(target.name, target.pos);
        if (s.kind == SymKind::None)
            s = m_scope.implicitVar(target.name, target.pos);
        switch (s.kind) {
        case SymKind::Local:
            // Writing through the reference changes the caller's variable; a move would replace
            // the reference itself and leave that variable as it was.
            if (s.isRef)
                emit(Op_SetRef, s.index, reg);
            else if (s.index != reg)
                emit(Op_Move, s.index, reg);
            return;
        case SymKind::Global:
            emit(Op_SetG, reg, 0, 0, s.index);
            return;
        case SymKind::Import:
            if (s.importKind == ImportKind::UnitGlobal || s.importKind == ImportKind::HostVariable ||
                s.importKind == ImportKind::LibVariable) {
                emit(Op_SetX, reg, 0, 0, s.index);
                return;
            }
            break;
        case SymKind::WithMember:
            emit(Op_SetP, s.withReg, reg, newCache(), nameIndex(target.name));
            return;
        default:
            break;
        }
        failAt(QStringLiteral("cannot assign to '%1'").arg(target.name), target.pos);
    }
    case ExprKind::Member: {
        // A unit is not a value, so it has to be recognised before the base is compiled as an
        // object; the store then goes to the bare name.
        if (target.left->kind == ExprKind::Name) {
            const Sym bs = m_scope.resolve(target.left->name, target.left->pos);
            if (bs.kind == SymKind::Unit) {
                Expr q(ExprKind::Name, target.pos);
                q.name = target.name;
                storeReg(q, reg);
                return;
            }
            if (bs.kind == SymKind::Class)
                failAt(QStringLiteral("cannot assign to a class member"), target.pos);
        }
        const Operand obj = expr(*target.left);
        emit(Op_SetP, obj.reg, reg, newCache(), nameIndex(target.name));
        return;
    }
    case ExprKind::Index:
        storeIndexed(target, reg);
        return;
    case ExprKind::Call:
        if (target.left->kind == ExprKind::Name && target.args.empty()) {
            Expr plain(ExprKind::Name, target.pos);
            plain.name = target.left->name;
            storeReg(plain, reg);
            return;
        }
        if (indexesVariable(target)) {
            storeIndexed(target, reg);
            return;
        }
        break;
    default:
        break;
    }
    failAt(QStringLiteral("left side cannot be assigned to"), target.pos);
}

// target[args] := R[reg]: an element, an indexed property or a default property.
void ExprCompiler::storeIndexed(const Expr &target, int reg)
{
    const int n = int(target.args.size());
    if (n > 16)
        failAt(QStringLiteral("too many indexes"), target.pos);
    const int withReg = withMemberOf(*target.left);
    if ((target.left->kind == ExprKind::Member && !isClassOrUnit(*target.left->left)) || withReg >= 0) {
        const Expr &m = *target.left;
        const int b = allocReg();
        if (withReg >= 0)
            emit(Op_Move, b, withReg);
        else
            expr(*m.left, b);
        for (const auto &a : target.args)
            expr(*a, allocReg());
        // Op_SetIP is given just b and the number of indexes, so the value must directly follow
        // them. For obj.Cells[1, 2] := v the frame is obj, 1, 2, v with n = 2.
        emit(Op_Move, allocReg(), reg);
        emit(Op_SetIP, b, 0, n, nameIndex(m.name));
        emit(Op_Nop, 0, 0, newCache());
        return;
    }
    std::vector<int> idx;
    const bool plainVar = isPlainVar(*target.left);
    if (n == 1 && plainVar) {
        // nothing runs between this index and the store: a variable's own register serves
        idx.push_back(expr(*target.args[0]).reg);
    } else {
        // Several indexes should sit side by side, and with a nested place the base is evaluated
        // after them. A call in that base could change a variable used as an index, so the indexes
        // get registers of their own.
        for (const auto &a : target.args) {
            const int r = allocReg();
            expr(*a, r);
            idx.push_back(r);
        }
    }
    const int place = allocReg();
    if (plainVar && reference(*target.left, place)) {
        emitSetIx(place, idx, reg);
        return;
    }
    // a nested place: change a copy, then store the copy back (objects change in place)
    expr(*target.left, place);
    // In m[1][2] := v, with m a plain variable, place receives m[1] and its element 2 is set.
    // storeReg then writes place to m[1] and returns to this method with m as the base, which ends
    // the recursion. Deeper nesting works back one level at a time.
    emitSetIx(place, idx, reg);
    // Whether place holds an object is tested at run time, and the jump then skips the store. The
    // store is compiled in either case, so the base must be something storeReg accepts.
    const int j = emit(Op_JObj, place, 0, 0, -1);
    storeReg(*target.left, place);
    patch(j, here());
    return;
}

// SetIx: place a (a reference, or a register changed in place), indexes from b, c of them, value d.
void ExprCompiler::emitSetIx(int place, const std::vector<int> &idx, int value)
{
    // Op_SetIx reads its indexes from a run of registers. 7, 8, 9 serve as they are, while 7 and 9
    // are first copied to the two registers from m_top on; a single index always counts as a run.
    // Such copies stay allocated until the caller's freeTo.
    bool consecutive = true;
    for (size_t k = 1; k < idx.size(); ++k)
        consecutive = consecutive && idx[k] == idx[0] + int(k);
    int first = idx.empty() ? 0 : idx[0];
    if (!consecutive) {
        first = m_top;
        for (int r : idx)
            emit(Op_Move, allocReg(), r);
    }
    emit(Op_SetIx, place, first, int(idx.size()), value);
}

} // namespace zq::scripter::detail
