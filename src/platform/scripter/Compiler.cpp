/*
 * Turns the parsed tree of a unit into CompiledCode, the registers, constants and instructions
 * that are later executed. run() fixes the order: names are declared first, then routine bodies
 * are compiled, then the main block, and last a hidden routine that builds array globals. The
 * steps share m_scope (what each name means), m_code (the output), m_proto (the routine being
 * filled) and m_top (where the next register comes from). A routine or main block may be compiled
 * twice, because a first pass can reveal names that need registers of their own. CompileWatch
 * sends a single expression down the same path by wrapping it in a function.
 */
#include "platform/scripter/Compiler_p.h"
#include "platform/scripter/StmtCompiler_p.h"

namespace zq::scripter::detail {

namespace {

// A unit: its declarations, then its routines, then its main block; undeclared names met
// in a routine or the block make a second pass over it.
class UnitCompiler : public StmtCompiler
{
public:
    UnitCompiler(EngineCore &core, const UnitAst &ast, const QString &unitName, Language lang);

    // Names that stand for fixed values (a watch's view of the paused script); no debug points.
    void watchValues(const QHash<QString, Value> &values, const QSet<QString> &routines);
    // Meant for one call per compiler: it appends to m_code, which the constructor has already set
    // up, and hands that same object out.
    std::shared_ptr<CompiledCode> run();

private:
    void declareUses();
    void declareTypes();
    void declareConsts(const std::vector<ConstDecl> &consts, QHash<QString, Value> &into);
    void declareGlobals();
    void declareRoutines();
    void declareExternal(const RoutineDecl &r, Proto &p, int index);
    NativeType nativeType(const TypeRef &t, SrcPos pos, bool result);
    void beginProto(int index);
    void compileRoutine(const RoutineDecl &r);
    void compileRoutinePass(const RoutineDecl &r, const QStringList &extraLocals = {});
    void compileMain();
    void compileMainPass();
    void finishGlobalArrays();

    // Held by reference, and m_arrayInits points at expressions inside it, so the tree must stay
    // alive until run() returns.
    const UnitAst &m_ast;
    // Type and optional initializer of each array global, in order of declaration. A global's init
    // of -2 - n refers to entry n here until finishGlobalArrays resolves it.
    std::vector<std::pair<TypeRef, const Expr *>> m_arrayInits;
    // Largest number of globals the main block takes as registers. It stays well below
    // MaxRegisters (0x7FF0, that is 32752), which leaves over 24000 registers for the block's
    // temporaries.
    static constexpr int MaxMainWindow = 8192;
};

UnitCompiler::UnitCompiler(EngineCore &core, const UnitAst &ast, const QString &unitName, Language lang)
    : StmtCompiler(core, ast, unitName), m_ast(ast)
{
    m_code->unitName = unitName;
    m_code->language = lang;
    m_code->debugInfo = core.debugInfo;
}

// Has to come before run(): it overrides the debugInfo that the constructor took from the engine,
// and m_watch keeps compileMainPass from giving globals registers.
void UnitCompiler::watchValues(const QHash<QString, Value> &values, const QSet<QString> &routines)
{
    m_watch = true;
    m_scope.watchValues = values;
    m_scope.watchRoutines = routines;
    m_code->debugInfo = false;
    m_debugPoints = false;
}

std::shared_ptr<CompiledCode> UnitCompiler::run()
{
    declareUses();
    declareTypes();
    declareConsts(m_ast.consts, m_scope.unitConsts);
    declareGlobals();
    declareRoutines();
    for (size_t k = 0; k < m_ast.routines.size(); ++k)
        compileRoutine(*m_ast.routines[k]);
    // A flag still false here belongs to a heading for which declareRoutines found no body. The
    // error points at that heading, whose position was stored when it was first met.
    for (auto it = m_scope.routineDecls.begin(); it != m_scope.routineDecls.end(); ++it) {
        if (!it.value().second)
            failAt(QStringLiteral("unsatisfied forward declaration: '%1'")
                       .arg(m_code->protos[it.value().first].name),
                   m_scope.routinePos.value(it.key()));
    }
    if (m_ast.main)
        compileMain();
    // Comes after the main block because it adds a Proto of its own and walks the complete list of
    // globals, including those the block's first pass added.
    finishGlobalArrays();
    return m_code;
}

void UnitCompiler::declareUses()
{
    for (int k = 0; k < m_ast.uses.size(); ++k) {
        const QString &name = m_ast.uses[k];
        const QString up = upperName(name);
        const int ui = m_core.findUnit(name);
        // A script unit wins over a library unit of the same name. One that is known but has no
        // code yet does not count, so the name goes on to the library lookup and fails if it is
        // not there either.
        if (ui >= 0 && m_core.units[size_t(ui)]->code) {
            m_code->uses << m_core.units[size_t(ui)]->name;
            m_scope.usedUnits.push_back(m_core.units[size_t(ui)]->code);
            continue;
        }
        if (m_core.libraryUnits.contains(up)) {
            m_code->libraryUnits << name;
            continue;
        }
        failAt(QStringLiteral("unit '%1' not found").arg(name), m_ast.usesPos[size_t(k)]);
    }
}

void UnitCompiler::declareTypes()
{
    for (const EnumDecl &e : m_ast.enums) {
        m_scope.enumTypes.insert(upperName(e.name));
        // Members become plain integer constants counted from 0: (Red, Green, Blue) gives RED = 0,
        // GREEN = 1, BLUE = 2. They go into the scope only, not into the exported m_code->consts.
        for (int k = 0; k < e.members.size(); ++k)
            m_scope.unitConsts.insert(upperName(e.members[k]), Value::makeInt(k));
    }
    for (const TypeDecl &t : m_ast.types)
        m_scope.typeAliases.insert(upperName(t.name), t.type);
}

void UnitCompiler::declareConsts(const std::vector<ConstDecl> &consts, QHash<QString, Value> &into)
{
    for (const ConstDecl &c : consts) {
        Value v;
        m_pos = c.pos;
        if (!m_folder.fold(*c.value, v))
            failAt(QStringLiteral("constant expression expected"), c.value->pos);
        into.insert(upperName(c.name), v);
        // The address tells which table is being filled. Constants of the unit are exported as
        // well; those of a routine (localConsts) stay known to the compiler alone.
        if (&into == &m_scope.unitConsts) {
            ExportedConst ec;
            ec.name = c.name;
            ec.constant = constIndex(v);
            m_code->consts.push_back(ec);
        }
    }
}

void UnitCompiler::declareGlobals()
{
    for (const VarDecl &v : m_ast.vars) {
        const QString up = upperName(v.name);
        if (m_scope.globalIndex.contains(up))
            failAt(QStringLiteral("identifier redeclared: '%1'").arg(v.name), v.pos);
        GlobalDecl g;
        g.name = v.name;
        // The type gives the start value, and a written initializer replaces it if it folds to a
        // constant. An array type is left alone here, since its elements are built by code at run
        // time.
        Value init = m_scope.initialValue(v.type, v.pos);
        if (v.init && init.tag != Tag::Arr) {
            if (!m_folder.fold(*v.init, init))
                failAt(QStringLiteral("constant expression expected"), v.init->pos);
        }
        // Arrays are marked with numbers below -1, which means Empty: the first array global gets
        // -2, the second -3. The size is read before the push_back below, so it is the index of
        // the entry about to be added.
        g.init = init.tag == Tag::Arr ? -2 - int(m_arrayInits.size()) : initConst(init);
        if (init.tag == Tag::Arr)
            m_arrayInits.push_back({v.type, v.init.get()});
        m_code->globals.push_back(g);
        m_scope.globalIndex.insert(up, int(m_code->globals.size() - 1));
        m_scope.globalClass.insert(up, m_scope.classFor(v.type));
    }
}

void UnitCompiler::declareRoutines()
{
    for (const auto &r : m_ast.routines) {
        const QString up = upperName(r->name);
        const auto it = m_scope.routineDecls.find(up);
        // The body reuses the index and Proto made from the heading, so calls compiled against the
        // heading stay valid. A second body, or a second heading without one, is refused.
        if (it != m_scope.routineDecls.end()) {
            // a forward or interface heading met its body
            if (it.value().second || (!r->body && !r->isExternal))
                failAt(QStringLiteral("identifier redeclared: '%1'").arg(r->name), r->pos);
            if (r->body)
                it.value().second = true;
            continue;
        }
        Proto p;
        p.name = r->name;
        p.isFunction = r->isFunction;
        for (const ParamDecl &pd : r->params) {
            // Bit n stands for parameter n, and params.size() is that n because the parameter is
            // not pushed yet: an array as third parameter sets 1 << 2 = 4. The mask has 32 bits,
            // so later parameters get none; shifting further would be undefined.
            if (m_scope.resolveAlias(pd.type).isArray && p.params.size() < 32)
                p.arrayParams |= 1u << p.params.size();
            p.params.push_back(pd.mode == ParamMode::Var || pd.mode == ParamMode::Out ? ParamKind::Ref
                                                                                      : ParamKind::Value);
            int def = -1;
            if (pd.defaultValue) {
                Value dv;
                if (!m_folder.fold(*pd.defaultValue, dv))
                    failAt(QStringLiteral("constant expression expected"), pd.defaultValue->pos);
                def = constIndex(dv);
            }
            p.defaults.push_back(def);
        }
        p.exported = true;
        // The index the Proto will have once pushed. It is needed earlier, because declareExternal
        // writes it into the Native instruction.
        const int idx = int(m_code->protos.size());
        if (r->isExternal)
            declareExternal(*r, p, idx);
        m_code->protos.push_back(std::move(p));
        // The flag says that nothing more is expected for this name. An external routine has no
        // body but is complete all the same.
        m_scope.routineDecls.insert(up, {idx, r->body != nullptr || r->isExternal});
        m_scope.routinePos.insert(up, r->pos);
    }
}

// An external routine: allowed only for libraries on the engine's allow-list; its
// parameters and result must be of types a C routine takes.
void UnitCompiler::declareExternal(const RoutineDecl &r, Proto &p, int index)
{
    // Both settings must agree: with allowDllCalls off, the list is not even looked at. The
    // library name must match an entry in full, apart from case.
    bool allowed = false;
    if (m_core.allowDllCalls) {
        for (const QString &lib : m_core.allowedDlls)
            if (lib.compare(r.externalLibrary, Qt::CaseInsensitive) == 0)
                allowed = true;
    }
    if (!allowed)
        failAt(QStringLiteral("calls into the library '%1' are not allowed").arg(r.externalLibrary), r.pos);
    p.externalLibrary = r.externalLibrary;
    p.externalName = r.externalName;
    for (const ParamDecl &pd : r.params) {
        if (pd.mode == ParamMode::Var || pd.mode == ParamMode::Out)
            failAt(QStringLiteral("external routines take no var parameters"), r.pos);
        if (pd.defaultValue)
            failAt(QStringLiteral("external routines take no default values"), r.pos);
        p.externalArgs.push_back(nativeType(pd.type, r.pos, false));
    }
    p.params.assign(r.params.size(), ParamKind::Value);
    p.defaults.assign(r.params.size(), -1);
    p.externalResult = r.isFunction ? nativeType(r.resultType, r.pos, true) : NativeType::None;
    // R[0] for the result, then one register per argument: two parameters need three registers.
    p.nregs = 1 + int(r.params.size());
    // The routine gets a ready-made two-instruction body, Native naming its own Proto and then
    // Ret, so it can be called like a compiled one. compileRoutine later skips it, as it has no
    // body in the tree.
    Instr call;
    call.op = Op_Native;
    call.d = index;
    Instr ret;
    ret.op = Op_Ret;
    p.code = {call, ret};
}

NativeType UnitCompiler::nativeType(const TypeRef &t, SrcPos pos, bool result)
{
    // Integer types below 32 bits are widened to Int32 or UInt32. BOOL and LONGBOOL are 32-bit
    // integers here, while BOOLEAN is a single byte.
    static const QHash<QString, NativeType> types = {
        {QStringLiteral("INTEGER"), NativeType::Int32},
        {QStringLiteral("LONGINT"), NativeType::Int32},
        {QStringLiteral("SMALLINT"), NativeType::Int32},
        {QStringLiteral("SHORTINT"), NativeType::Int32},
        {QStringLiteral("BOOL"), NativeType::Int32},
        {QStringLiteral("LONGBOOL"), NativeType::Int32},
        {QStringLiteral("CARDINAL"), NativeType::UInt32},
        {QStringLiteral("LONGWORD"), NativeType::UInt32},
        {QStringLiteral("DWORD"), NativeType::UInt32},
        {QStringLiteral("WORD"), NativeType::UInt32},
        {QStringLiteral("BYTE"), NativeType::UInt32},
        {QStringLiteral("UINT"), NativeType::UInt32},
        {QStringLiteral("INT64"), NativeType::Int64},
        {QStringLiteral("NATIVEINT"), NativeType::Int64},
        {QStringLiteral("THANDLE"), NativeType::Int64},
        {QStringLiteral("HANDLE"), NativeType::Int64},
        {QStringLiteral("UINT64"), NativeType::UInt64},
        {QStringLiteral("NATIVEUINT"), NativeType::UInt64},
        {QStringLiteral("BOOLEAN"), NativeType::Bool8},
        {QStringLiteral("DOUBLE"), NativeType::Double},
        {QStringLiteral("REAL"), NativeType::Double},
        {QStringLiteral("SINGLE"), NativeType::Single},
        {QStringLiteral("PCHAR"), NativeType::Utf8Text},
        {QStringLiteral("PANSICHAR"), NativeType::Utf8Text},
        {QStringLiteral("PWIDECHAR"), NativeType::Utf16Text},
    };
    // The type is looked up by its written name, ignoring case. A missing type name is refused too
    // and shown as Variant. The return below relies on failAt not returning, since the iterator
    // may be at the end.
    const auto it = types.constFind(upperName(t.name));
    if (t.isArray || it == types.constEnd())
        failAt(QStringLiteral("the type '%1' cannot be passed to an external routine")
                   .arg(t.name.isEmpty() ? QStringLiteral("Variant") : t.name),
               pos);
    (void)result;
    return it.value();
}

// Makes one Proto the target of the code that follows and drops the names, loops and handlers of
// the previous one. m_proto points into a vector, so a push_back to protos may leave it dangling;
// this has to be called again after one.
void UnitCompiler::beginProto(int index)
{
    m_proto = &m_code->protos[size_t(index)];
    m_scope.locals.clear();
    m_scope.localConsts.clear();
    m_loops.clear();
    m_tries.clear();
    m_scope.withs.clear();
}

void UnitCompiler::compileRoutine(const RoutineDecl &r)
{
    if (!r.body)
        return;
    // Undeclared names met in a first pass become locals of a second one, so that
    // their registers sit with the other locals, below every call's frame.
    m_scope.implicitNames.clear();
    // If this pass meets no undeclared name, its code is final. Otherwise the second pass throws
    // that code away and starts over with the extra locals.
    compileRoutinePass(r);
    if (!m_scope.implicitNames.isEmpty()) {
        const QStringList extra = m_scope.implicitNames;
        m_scope.implicitNames.clear();
        compileRoutinePass(r, extra);
    }
}

void UnitCompiler::compileRoutinePass(const RoutineDecl &r, const QStringList &extraLocals)
{
    const QString up = upperName(r.name);
    const int index = m_scope.routineDecls.value(up).first;
    beginProto(index);
    // On a second pass the Proto still holds the code of the first, whose register numbers no
    // longer fit.
    m_proto->code.clear();
    m_proto->lines.clear();
    m_scope.isMain = false;
    m_scope.fnName = r.isFunction ? up : QString();
    m_scope.fnNameCalls = r.isFunction && r.params.empty() && m_code->language == Language::Pascal;
    m_pos = r.pos;
    // register 0: Result; then the parameters; then the locals; then temporaries
    m_top = 0;
    // Counted afresh in each pass as registers are handed out.
    m_proto->nregs = 0;
    const int resultReg = allocReg();
    // Entered for procedures too, so a parameter or local named Result is refused as a
    // redeclaration.
    m_scope.locals.insert(QStringLiteral("RESULT"), {resultReg, false, m_scope.classFor(r.resultType)});
    const Value resultStart = r.isFunction ? m_scope.initialValue(r.resultType, r.pos) : Value();
    const bool arrayResult = resultStart.tag == Tag::Arr; // built by the code, as arrays of variables are
    m_proto->resultInit = arrayResult ? -1 : initConst(resultStart);
    for (const ParamDecl &pd : r.params) {
        const int reg = allocReg();
        const QString pn = upperName(pd.name);
        if (m_scope.locals.contains(pn))
            failAt(QStringLiteral("identifier redeclared: '%1'").arg(pd.name), r.pos);
        m_scope.locals.insert(
            pn, {reg, pd.mode == ParamMode::Var || pd.mode == ParamMode::Out, m_scope.classFor(pd.type)});
    }
    // regInit is indexed from here: with two parameters the first local is register 3 and has
    // entry 0.
    const int firstLocal = m_top;
    declareConsts(r.consts, m_scope.localConsts);
    // Start values wait until every local has its register and m_firstTemp is set, because array
    // initialization emits code and regInit can only be sized once the locals are counted.
    std::vector<std::pair<int, const VarDecl *>> inits;
    for (const VarDecl &v : r.vars) {
        const QString vn = upperName(v.name);
        if (m_scope.locals.contains(vn))
            failAt(QStringLiteral("identifier redeclared: '%1'").arg(v.name), v.pos);
        const int reg = allocReg();
        m_scope.locals.insert(vn, {reg, false, m_scope.classFor(v.type)});
        inits.emplace_back(reg, &v);
    }
    // With one parameter and one declared local, an undeclared X gets register 3, after Result,
    // the parameter and the local. Its regInit entry stays -1, so it starts Empty.
    for (const QString &name : extraLocals)
        m_scope.locals.insert(upperName(name), {allocReg(), false, nullptr});
    m_firstTemp = m_top;
    m_proto->regInit.assign(size_t(m_top - firstLocal), -1);
    for (auto &[reg, v] : inits) {
        Value init = m_scope.initialValue(v->type, v->pos);
        if (init.tag == Tag::Arr) {
            // An array is built by instructions at the start of the routine, ahead of the body.
            // Its regInit entry stays -1, and the other locals need no code at all.
            emitArrayInit(reg, m_scope.resolveAlias(v->type), v->init.get(), v->pos);
            continue;
        }
        if (v->init && !m_folder.fold(*v->init, init))
            failAt(QStringLiteral("constant expression expected"), v->init->pos);
        m_proto->regInit[size_t(reg - firstLocal)] = initConst(init);
    }
    // The result array must exist before the body runs, as the body may assign single elements of
    // Result.
    if (arrayResult)
        emitArrayInit(0, m_scope.resolveAlias(r.resultType), nullptr, r.pos);
    compileStmt(*r.body);
    // Ends a body that runs off its last statement.
    emit(Op_Ret);
    m_proto->localNames.clear();
    for (auto it = m_scope.locals.constBegin(); it != m_scope.locals.constEnd(); ++it)
        m_proto->localNames.emplace_back(it.key(), it->reg);
    // The scope's table is not kept in register order, so the names are sorted to list Result
    // first, then parameters, then locals.
    std::sort(m_proto->localNames.begin(), m_proto->localNames.end(),
              [](const auto &a, const auto &b) { return a.second < b.second; });
}

void UnitCompiler::compileMain()
{
    Proto p;
    p.name = QStringLiteral("<main>");
    m_code->protos.push_back(std::move(p));
    m_code->mainProto = int(m_code->protos.size() - 1);
    // Undeclared names the block meets become variables of the unit: a second pass gives
    // them their registers too.
    const size_t declared = m_code->globals.size();
    compileMainPass();
    // With three declared globals and one undeclared name, the first pass runs with registers 1..3
    // and leaves four globals; the second gives the new one register 4. Both passes fill the same
    // Proto.
    if (m_code->globals.size() != declared)
        compileMainPass();
    m_code->mainWindow = m_scope.mainWindow;
    // The window applies to the main block only, so it is closed before finishGlobalArrays
    // compiles its routine.
    m_scope.mainWindow = 0;
}

// The main block has the unit's variables as its registers 1..n, reached as a routine
// reaches its locals; the machine puts them there while the block runs.
void UnitCompiler::compileMainPass()
{
    beginProto(m_code->mainProto);
    m_proto->code.clear();
    m_proto->lines.clear();
    m_scope.isMain = true;
    m_scope.fnName.clear();
    m_scope.fnNameCalls = false;
    m_top = 0;
    m_proto->nregs = 0;
    allocReg(); // R0: the (unused) result
    const int n = int(m_code->globals.size());
    // All globals or none: with three of them, global k sits in register k + 1, so R[1] to R[3]
    // are taken and temporaries start at R[4]. Above the limit the window is 0 and no registers
    // are set aside.
    m_scope.mainWindow = !m_watch && n <= MaxMainWindow ? n : 0;
    for (int k = 0; k < m_scope.mainWindow; ++k)
        allocReg();
    m_firstTemp = m_top;
    compileStmt(*m_ast.main);
    emit(Op_Ret);
}

void UnitCompiler::finishGlobalArrays()
{
    // Globals with array types get their arrays from a hidden routine that the VM runs
    // when it sets the unit's globals up.
    if (m_arrayInits.empty())
        return;
    Proto p;
    p.name = QStringLiteral("<globals>");
    m_code->protos.push_back(std::move(p));
    const int index = int(m_code->protos.size() - 1);
    beginProto(index);
    m_top = 0;
    m_proto->nregs = 0;
    allocReg();
    // One register serves all arrays in turn: each is built here and then stored in its global by
    // SetG.
    const int r = allocReg();
    for (size_t k = 0; k < m_code->globals.size(); ++k) {
        const int g = m_code->globals[k].init;
        // Constant indexes and -1 (Empty) need no code. For the rest the mark is turned back into
        // an index: -3 gives -2 + 3 = 1, the second entry.
        if (g > -2)
            continue;
        const auto &[t, initExpr] = m_arrayInits[size_t(-2 - g)];
        emitArrayInit(r, m_scope.resolveAlias(t), initExpr, m_pos);
        emit(Op_SetG, r, 0, 0, int(k));
        // Replaces the temporary mark, so the finished code holds only the values GlobalDecl
        // describes; the global is Empty until the hidden routine has run.
        m_code->globals[k].init = -1;
    }
    emit(Op_Ret);
    m_code->globalsProto = index;
}

} // namespace

std::shared_ptr<CompiledCode> CompileUnit(EngineCore &core, const UnitAst &ast, const QString &unitName,
                                          Language language)
{
    UnitCompiler c(core, ast, unitName, language);
    return c.run();
}

// Builds the tree of a function Watch whose body is Result := expression, so the value ends up in
// R[0] of Proto 0, the only routine declared. The expression is taken over and lives in the local
// tree, which lasts until run() has returned.
std::shared_ptr<CompiledCode> CompileWatch(EngineCore &core, ExprPtr expression,
                                           const QHash<QString, Value> &values, const QSet<QString> &routines,
                                           Language language)
{
    UnitAst ast;
    auto fn = std::make_unique<RoutineDecl>();
    fn->name = QStringLiteral("Watch");
    fn->isFunction = true;
    fn->pos = expression->pos;
    auto body = std::make_unique<Stmt>(StmtKind::Block, expression->pos);
    auto assign = std::make_unique<Stmt>(StmtKind::Assign, expression->pos);
    assign->target = std::make_unique<Expr>(ExprKind::Name, expression->pos);
    assign->target->name = QStringLiteral("Result");
    // Moved last, because the nodes above still read the expression's position.
    assign->expr = std::move(expression);
    body->body.push_back(std::move(assign));
    fn->body = std::move(body);
    ast.routines.push_back(std::move(fn));
    UnitCompiler c(core, ast, QString(), language);
    c.watchValues(values, routines);
    return c.run();
}

} // namespace zq::scripter::detail
