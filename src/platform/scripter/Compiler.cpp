#include "platform/scripter/Compiler_p.h"
#include "platform/scripter/Parser_p.h"

#include <QtCore/QHash>

namespace zq::scripter::detail {

namespace {

enum class SymKind { None, Local, Global, Const, Routine, Import, Class, Intrinsic, WithMember, Unit, Type };

struct Sym
{
    SymKind kind = SymKind::None;
    int index = -1;
    bool isRef = false;
    Value value;
    const ClassDef *cls = nullptr;
    ImportKind importKind = ImportKind::LibConstant;
    MemberData *member = nullptr; // library function or class member behind an import
    const Proto *proto = nullptr; // script routine (this unit or another)
    int withReg = -1;
    QString unitName;
};

struct LocalVar
{
    int reg;
    bool isRef;
    const ClassDef *cls;
};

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

struct WithCtx
{
    int reg;
    const ClassDef *cls;
};

struct Operand
{
    int reg = -1;
    const ClassDef *cls = nullptr;
};

const QHash<QString, Intrinsic> &intrinsics()
{
    static const QHash<QString, Intrinsic> m = {
        {QStringLiteral("LENGTH"), Intrinsic::Length},
        {QStringLiteral("HIGH"), Intrinsic::High},
        {QStringLiteral("LOW"), Intrinsic::Low},
        {QStringLiteral("ORD"), Intrinsic::Ord},
        {QStringLiteral("CHR"), Intrinsic::Chr},
        {QStringLiteral("ASSIGNED"), Intrinsic::Assigned},
        {QStringLiteral("SETLENGTH"), Intrinsic::SetLength},
        {QStringLiteral("INC"), Intrinsic::Inc},
        {QStringLiteral("DEC"), Intrinsic::Dec},
        {QStringLiteral("WRITE"), Intrinsic::Write},
        {QStringLiteral("WRITELN"), Intrinsic::WriteLn},
        {QStringLiteral("INCLUDE"), Intrinsic::Include},
        {QStringLiteral("EXCLUDE"), Intrinsic::Exclude},
        {QStringLiteral("SUCC"), Intrinsic::Succ},
        {QStringLiteral("PRED"), Intrinsic::Pred},
        {QStringLiteral("FREEANDNIL"), Intrinsic::Free},
    };
    return m;
}

enum class BaseType { Variant, Integer, Int64, Float, Currency, Date, String, Boolean, Object, Array, Set };

BaseType baseTypeOf(const QString &upper)
{
    static const QHash<QString, BaseType> m = {
        {QStringLiteral("INTEGER"), BaseType::Integer},
        {QStringLiteral("LONGINT"), BaseType::Integer},
        {QStringLiteral("CARDINAL"), BaseType::Integer},
        {QStringLiteral("LONGWORD"), BaseType::Integer},
        {QStringLiteral("SMALLINT"), BaseType::Integer},
        {QStringLiteral("SHORTINT"), BaseType::Integer},
        {QStringLiteral("BYTE"), BaseType::Integer},
        {QStringLiteral("WORD"), BaseType::Integer},
        {QStringLiteral("NATIVEINT"), BaseType::Integer},
        {QStringLiteral("NATIVEUINT"), BaseType::Integer},
        {QStringLiteral("INT64"), BaseType::Int64},
        {QStringLiteral("UINT64"), BaseType::Int64},
        {QStringLiteral("DOUBLE"), BaseType::Float},
        {QStringLiteral("REAL"), BaseType::Float},
        {QStringLiteral("SINGLE"), BaseType::Float},
        {QStringLiteral("EXTENDED"), BaseType::Float},
        {QStringLiteral("CURRENCY"), BaseType::Currency},
        {QStringLiteral("TDATETIME"), BaseType::Date},
        {QStringLiteral("TDATE"), BaseType::Date},
        {QStringLiteral("TTIME"), BaseType::Date},
        {QStringLiteral("STRING"), BaseType::String},
        {QStringLiteral("ANSISTRING"), BaseType::String},
        {QStringLiteral("WIDESTRING"), BaseType::String},
        {QStringLiteral("UNICODESTRING"), BaseType::String},
        {QStringLiteral("SHORTSTRING"), BaseType::String},
        {QStringLiteral("RAWBYTESTRING"), BaseType::String},
        {QStringLiteral("CHAR"), BaseType::String},
        {QStringLiteral("WIDECHAR"), BaseType::String},
        {QStringLiteral("ANSICHAR"), BaseType::String},
        {QStringLiteral("UTF8STRING"), BaseType::String},
        {QStringLiteral("BOOLEAN"), BaseType::Boolean},
        {QStringLiteral("BYTEBOOL"), BaseType::Boolean},
        {QStringLiteral("WORDBOOL"), BaseType::Boolean},
        {QStringLiteral("LONGBOOL"), BaseType::Boolean},
        {QStringLiteral("TOBJECT"), BaseType::Object},
        {QStringLiteral("POINTER"), BaseType::Object},
        {QStringLiteral("SET"), BaseType::Set},
    };
    return m.value(upper, BaseType::Variant);
}

class Compiler
{
public:
    Compiler(EngineCore &core, const UnitAst &ast, const QString &unitName, Language lang)
        : m_core(core), m_ast(ast), m_unitName(unitName)
    {
        m_code = std::make_shared<CompiledCode>();
        m_code->unitName = unitName;
        m_code->language = lang;
        m_code->debugInfo = core.debugInfo;
    }

    // Names that stand for fixed values (a watch's view of the paused script); no debug points.
    void watchValues(const QHash<QString, Value> &values, const QSet<QString> &routines)
    {
        m_watch = true;
        m_watchValues = values;
        m_watchRoutines = routines;
        m_code->debugInfo = false;
        m_noDebugPoints = true;
    }

    std::shared_ptr<CompiledCode> run()
    {
        declareUses();
        declareTypes();
        declareConsts(m_ast.consts, m_unitConsts);
        declareGlobals();
        declareRoutines();
        for (size_t k = 0; k < m_ast.routines.size(); ++k)
            compileRoutine(*m_ast.routines[k]);
        for (auto it = m_routineDecls.begin(); it != m_routineDecls.end(); ++it) {
            if (!it.value().second)
                failAt(QStringLiteral("unsatisfied forward declaration: '%1'")
                           .arg(m_code->protos[it.value().first].name),
                       m_routinePos.value(it.key()));
        }
        if (m_ast.main)
            compileMain();
        finishGlobalArrays();
        return m_code;
    }

private:
    // --- errors ---
    [[noreturn]] void failAt(const QString &msg, SrcPos p) const
    {
        throw EScriptError(EScriptError::Compile, msg, m_unitName, p.line, p.col);
    }

    // --- tables ---
    int constIndex(const Value &v)
    {
        // Scalars and texts are stored once; the table is what the instructions index.
        // Arrays are built by code, never kept as constants (those are shared between threads);
        // a watch's own code holds the values it reads, and serves one evaluation.
        if (!m_watch && (v.tag == Tag::Arr || v.tag == Tag::Ref || v.tag == Tag::Class))
            failAt(QStringLiteral("this value cannot be a constant"), m_pos);
        QString key;
        switch (v.tag) {
        case Tag::Int:
        case Tag::Int64:
        case Tag::Bool:
        case Tag::Double:
            key = QString::number(int(v.tag)) + u':' + QString::number(v.i);
            break;
        case Tag::Str:
            key = QStringLiteral("s:") + v.s;
            break;
        default:
            break;
        }
        if (!key.isEmpty()) {
            const auto it = m_constIndex.constFind(key);
            if (it != m_constIndex.constEnd())
                return it.value();
        }
        if (m_code->constants.size() >= 0x7FFF0000)
            failAt(QStringLiteral("too many constants"), m_pos);
        m_code->constants.push_back(v);
        const int k = int(m_code->constants.size() - 1);
        if (!key.isEmpty())
            m_constIndex.insert(key, k);
        return k;
    }
    int importIndex(ImportKind kind, const QString &owner, const QString &name, int minArgs = 0,
                    int maxArgs = 0, quint32 mask = 0)
    {
        const QString key = QString::number(int(kind)) + u'|' + upperName(owner) + u'|' + upperName(name);
        const auto it = m_imports.constFind(key);
        if (it != m_imports.constEnd())
            return it.value();
        Import im;
        im.kind = kind;
        im.owner = owner;
        im.name = name;
        im.minArgs = minArgs;
        im.maxArgs = maxArgs;
        im.byRefMask = mask;
        m_code->imports.push_back(im);
        const int idx = int(m_code->imports.size() - 1);
        m_imports.insert(key, idx);
        return idx;
    }
    int nameIndex(const QString &name)
    {
        const QString up = upperName(name);
        const auto it = m_names.constFind(up);
        if (it != m_names.constEnd())
            return it.value();
        m_code->names.push_back(up);
        const int idx = int(m_code->names.size() - 1);
        m_names.insert(up, idx);
        return idx;
    }
    quint16 newCache()
    {
        if (m_code->cacheCount >= 0xFFFF)
            failAt(QStringLiteral("script too large"), m_pos);
        return quint16(m_code->cacheCount++);
    }

    // --- emitting ---
    Proto &proto() { return *m_proto; }
    int here() const { return int(m_proto->code.size()); }
    int emit(quint16 op, int a = 0, int b = 0, int c = 0, qint32 d = 0)
    {
        Instr i;
        i.op = op;
        i.a = quint16(a);
        i.b = quint16(b);
        i.c = quint16(c);
        i.d = d;
        m_proto->code.push_back(i);
        if (m_proto->code.size() > 0x7FFFFFF)
            failAt(QStringLiteral("routine too large"), m_pos);
        return int(m_proto->code.size() - 1);
    }
    void patch(int at, int target) { m_proto->code[size_t(at)].d = target; }
    void patchAll(const std::vector<int> &list, int target)
    {
        for (int at : list)
            patch(at, target);
    }

    int allocReg()
    {
        const int r = m_top++;
        if (m_top > MaxRegisters)
            failAt(QStringLiteral("expression too complex"), m_pos);
        if (m_top > m_proto->nregs)
            m_proto->nregs = m_top;
        return r;
    }
    void freeTo(int mark) { m_top = mark; }

    // --- declarations ---
    const ClassDef *classFor(const TypeRef &t) const
    {
        if (t.isArray || t.name.isEmpty())
            return nullptr;
        return m_core.classByName.value(upperName(t.name), nullptr);
    }

    TypeRef resolveAlias(TypeRef t, int depth = 0) const
    {
        while (!t.isArray && !t.name.isEmpty() && depth++ < 32) {
            const auto it = m_typeAliases.constFind(upperName(t.name));
            if (it == m_typeAliases.constEnd())
                break;
            t = it.value();
        }
        return t;
    }

    // The value a variable of this type starts with.
    Value initialValue(const TypeRef &t0, SrcPos p)
    {
        const TypeRef t = resolveAlias(t0);
        if (t.isArray) // only a mark: arrays are built when the code runs (NewArray)
            return Value::makeArray(new ArrayData);
        if (t.name.isEmpty())
            return Value();
        const QString up = upperName(t.name);
        if (m_enumTypes.contains(up))
            return Value::makeInt(0);
        switch (baseTypeOf(up)) {
        case BaseType::Integer:
            return Value::makeInt(0);
        case BaseType::Int64:
            return Value::makeInt64(0);
        case BaseType::Float:
            return Value::makeDouble(0);
        case BaseType::Currency: {
            Value v;
            v.tag = Tag::Var;
            new (&v.v) rtl::Variant(rtl::Currency());
            return v;
        }
        case BaseType::Date: {
            Value v;
            v.tag = Tag::Var;
            new (&v.v) rtl::Variant(rtl::TDateTime(0.0));
            return v;
        }
        case BaseType::String:
            return Value::makeStr(QString());
        case BaseType::Boolean:
            return Value::makeBool(false);
        case BaseType::Object:
            return Value::makeNil();
        case BaseType::Set:
            return Value::makeSet(SetBits());
        default:
            break;
        }
        if (m_core.classByName.contains(up))
            return Value::makeNil();
        return Value();
    }

    // Constants are stored, not run: arrays (static arrays) are built by NewArray.
    int initConst(const Value &v)
    {
        if (v.tag == Tag::Empty)
            return -1;
        return constIndex(v);
    }

    void declareUses()
    {
        for (int k = 0; k < m_ast.uses.size(); ++k) {
            const QString &name = m_ast.uses[k];
            const QString up = upperName(name);
            const int ui = m_core.findUnit(name);
            if (ui >= 0 && m_core.units[size_t(ui)]->code) {
                m_code->uses << m_core.units[size_t(ui)]->name;
                m_usedUnits.push_back(m_core.units[size_t(ui)]->code);
                continue;
            }
            if (m_core.libraryUnits.contains(up)) {
                m_code->libraryUnits << name;
                continue;
            }
            failAt(QStringLiteral("unit '%1' not found").arg(name), m_ast.usesPos[size_t(k)]);
        }
    }

    void declareTypes()
    {
        for (const EnumDecl &e : m_ast.enums) {
            m_enumTypes.insert(upperName(e.name));
            for (int k = 0; k < e.members.size(); ++k)
                m_unitConsts.insert(upperName(e.members[k]), Value::makeInt(k));
        }
        for (const TypeDecl &t : m_ast.types)
            m_typeAliases.insert(upperName(t.name), t.type);
    }

    void declareConsts(const std::vector<ConstDecl> &consts, QHash<QString, Value> &into)
    {
        for (const ConstDecl &c : consts) {
            Value v;
            m_pos = c.pos;
            if (!constEval(*c.value, v))
                failAt(QStringLiteral("constant expression expected"), c.value->pos);
            into.insert(upperName(c.name), v);
            if (&into == &m_unitConsts) {
                ExportedConst ec;
                ec.name = c.name;
                ec.constant = constIndex(v);
                m_code->consts.push_back(ec);
            }
        }
    }

    void declareGlobals()
    {
        for (const VarDecl &v : m_ast.vars) {
            const QString up = upperName(v.name);
            if (m_globalIndex.contains(up))
                failAt(QStringLiteral("identifier redeclared: '%1'").arg(v.name), v.pos);
            GlobalDecl g;
            g.name = v.name;
            Value init = initialValue(v.type, v.pos);
            if (v.init && init.tag != Tag::Arr) {
                if (!constEval(*v.init, init))
                    failAt(QStringLiteral("constant expression expected"), v.init->pos);
            }
            g.init = init.tag == Tag::Arr ? -2 - int(m_arrayInits.size()) : initConst(init);
            if (init.tag == Tag::Arr)
                m_arrayInits.push_back({v.type, v.init.get()});
            m_code->globals.push_back(g);
            m_globalIndex.insert(up, int(m_code->globals.size() - 1));
            m_globalClass.insert(up, classFor(v.type));
        }
    }

    void declareRoutines()
    {
        for (const auto &r : m_ast.routines) {
            const QString up = upperName(r->name);
            const auto it = m_routineDecls.find(up);
            if (it != m_routineDecls.end()) {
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
                if (resolveAlias(pd.type).isArray && p.params.size() < 32)
                    p.arrayParams |= 1u << p.params.size();
                p.params.push_back(pd.mode == ParamMode::Var || pd.mode == ParamMode::Out ? ParamKind::Ref
                                                                                          : ParamKind::Value);
                int def = -1;
                if (pd.defaultValue) {
                    Value dv;
                    if (!constEval(*pd.defaultValue, dv))
                        failAt(QStringLiteral("constant expression expected"), pd.defaultValue->pos);
                    def = constIndex(dv);
                }
                p.defaults.push_back(def);
            }
            p.exported = true;
            const int idx = int(m_code->protos.size());
            if (r->isExternal)
                declareExternal(*r, p, idx);
            m_code->protos.push_back(std::move(p));
            m_routineDecls.insert(up, {idx, r->body != nullptr || r->isExternal});
            m_routinePos.insert(up, r->pos);
        }
    }

    // An external routine: allowed only for libraries on the engine's allow-list; its
    // parameters and result must be of types a C routine takes.
    void declareExternal(const RoutineDecl &r, Proto &p, int index)
    {
        bool allowed = false;
        if (m_core.allowDllCalls) {
            for (const QString &lib : m_core.allowedDlls)
                if (lib.compare(r.externalLibrary, Qt::CaseInsensitive) == 0)
                    allowed = true;
        }
        if (!allowed)
            failAt(QStringLiteral("calls into the library '%1' are not allowed").arg(r.externalLibrary),
                   r.pos);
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
        p.nregs = 1 + int(r.params.size());
        Instr call;
        call.op = Op_Native;
        call.d = index;
        Instr ret;
        ret.op = Op_Ret;
        p.code = {call, ret};
    }

    NativeType nativeType(const TypeRef &t, SrcPos pos, bool result)
    {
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
        const auto it = types.constFind(upperName(t.name));
        if (t.isArray || it == types.constEnd())
            failAt(QStringLiteral("the type '%1' cannot be passed to an external routine")
                       .arg(t.name.isEmpty() ? QStringLiteral("Variant") : t.name),
                   pos);
        (void)result;
        return it.value();
    }

    // --- routines ---
    void beginProto(int index)
    {
        m_proto = &m_code->protos[size_t(index)];
        m_locals.clear();
        m_localConsts.clear();
        m_loops.clear();
        m_tries.clear();
        m_withs.clear();
    }

    void compileRoutine(const RoutineDecl &r)
    {
        if (!r.body)
            return;
        // Undeclared names met in a first pass become locals of a second one, so that
        // their registers sit with the other locals, below every call's frame.
        m_implicitNames.clear();
        compileRoutinePass(r);
        if (!m_implicitNames.isEmpty()) {
            const QStringList extra = m_implicitNames;
            m_implicitNames.clear();
            compileRoutinePass(r, extra);
        }
    }

    void compileRoutinePass(const RoutineDecl &r, const QStringList &extraLocals = {})
    {
        const QString up = upperName(r.name);
        const int index = m_routineDecls.value(up).first;
        beginProto(index);
        m_proto->code.clear();
        m_proto->lines.clear();
        m_isMain = false;
        m_secondPass = !extraLocals.isEmpty();
        m_fnName = r.isFunction ? up : QString();
        m_fnNameCalls = r.isFunction && r.params.empty() && m_code->language == Language::Pascal;
        m_pos = r.pos;
        // register 0: Result; then the parameters; then the locals; then temporaries
        m_top = 0;
        m_proto->nregs = 0;
        const int resultReg = allocReg();
        m_locals.insert(QStringLiteral("RESULT"), {resultReg, false, classFor(r.resultType)});
        const Value resultStart = r.isFunction ? initialValue(r.resultType, r.pos) : Value();
        const bool arrayResult = resultStart.tag == Tag::Arr; // built by the code, as arrays of variables are
        m_proto->resultInit = arrayResult ? -1 : initConst(resultStart);
        for (const ParamDecl &pd : r.params) {
            const int reg = allocReg();
            const QString pn = upperName(pd.name);
            if (m_locals.contains(pn))
                failAt(QStringLiteral("identifier redeclared: '%1'").arg(pd.name), r.pos);
            m_locals.insert(pn,
                            {reg, pd.mode == ParamMode::Var || pd.mode == ParamMode::Out, classFor(pd.type)});
        }
        const int firstLocal = m_top;
        declareConsts(r.consts, m_localConsts);
        std::vector<std::pair<int, const VarDecl *>> inits;
        for (const VarDecl &v : r.vars) {
            const QString vn = upperName(v.name);
            if (m_locals.contains(vn))
                failAt(QStringLiteral("identifier redeclared: '%1'").arg(v.name), v.pos);
            const int reg = allocReg();
            m_locals.insert(vn, {reg, false, classFor(v.type)});
            inits.emplace_back(reg, &v);
        }
        for (const QString &name : extraLocals)
            m_locals.insert(upperName(name), {allocReg(), false, nullptr});
        m_firstTemp = m_top;
        m_proto->regInit.assign(size_t(m_top - firstLocal), -1);
        for (auto &[reg, v] : inits) {
            Value init = initialValue(v->type, v->pos);
            if (init.tag == Tag::Arr) {
                emitArrayInit(reg, resolveAlias(v->type), v->init.get(), v->pos);
                continue;
            }
            if (v->init && !constEval(*v->init, init))
                failAt(QStringLiteral("constant expression expected"), v->init->pos);
            m_proto->regInit[size_t(reg - firstLocal)] = initConst(init);
        }
        if (arrayResult)
            emitArrayInit(0, resolveAlias(r.resultType), nullptr, r.pos);
        compileStmt(*r.body);
        emit(Op_Ret);
        m_proto->localNames.clear();
        for (auto it = m_locals.constBegin(); it != m_locals.constEnd(); ++it)
            m_proto->localNames.emplace_back(it.key(), it->reg);
        std::sort(m_proto->localNames.begin(), m_proto->localNames.end(),
                  [](const auto &a, const auto &b) { return a.second < b.second; });
    }

    // A variable's array, filled from its initial value ( a, b, ... ) when it has one.
    void emitArrayInit(int reg, const TypeRef &t, const Expr *init, SrcPos p)
    {
        if (!init) {
            emitNewArray(reg, t, p);
            return;
        }
        if (init->kind != ExprKind::ArrayLit)
            failAt(QStringLiteral("an array constant ( ... ) is expected"), init->pos);
        if (!t.isStatic) {
            arrayCtor(*init, reg);
            return;
        }
        if (qint64(init->args.size()) != qint64(t.high) - t.low + 1)
            failAt(QStringLiteral("the array constant needs %1 elements").arg(qint64(t.high) - t.low + 1),
                   init->pos);
        emitNewArray(reg, t, p);
        const TypeRef elemType = t.element ? resolveAlias(*t.element) : TypeRef();
        const int mark = m_top;
        for (size_t k = 0; k < init->args.size(); ++k) {
            const int place = allocReg();
            const int idx = allocReg();
            const int value = allocReg();
            const Expr &el = *init->args[k];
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

    void emitNewArray(int reg, const TypeRef &t, SrcPos p)
    {
        if (!t.isStatic) {
            // an empty array of T: how deep its arrays of arrays go and what the innermost
            // elements start as (SetLength fills with it)
            int dims = 1;
            TypeRef inner = t.element ? resolveAlias(*t.element) : TypeRef();
            while (inner.isArray && !inner.isStatic && dims < 255) {
                ++dims;
                inner = inner.element ? resolveAlias(*inner.element) : TypeRef();
            }
            const Value fill = inner.isArray ? Value() : initialValue(inner, p);
            int k = 0xFFFF;
            if (fill.tag != Tag::Empty) {
                k = constIndex(fill);
                if (k > 0xFFFE)
                    k = 0xFFFF; // the elements start empty then
            }
            emit(Op_NewArray, reg, k, dims, 0);
            return;
        }
        const TypeRef elemType = t.element ? resolveAlias(*t.element) : TypeRef();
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
        if (t.low < -32768 || t.low > 32767)
            failAt(QStringLiteral("array bounds out of range"), p);
        const Value elem = initialValue(elemType, p);
        const int k = elem.tag == Tag::Empty ? 0xFFFF : constIndex(elem); // 0xFFFF: elements start empty
        if (elem.tag != Tag::Empty && k > 0xFFFE)
            failAt(QStringLiteral("too many constants"), p);
        emit(Op_NewArray, reg, k, quint16(qint16(t.low)), t.high - t.low + 1);
    }

    void compileMain()
    {
        Proto p;
        p.name = QStringLiteral("<main>");
        m_code->protos.push_back(std::move(p));
        m_code->mainProto = int(m_code->protos.size() - 1);
        // Undeclared names the block meets become variables of the unit: a second pass gives
        // them their registers too.
        const size_t declared = m_code->globals.size();
        compileMainPass();
        if (m_code->globals.size() != declared)
            compileMainPass();
        m_code->mainWindow = m_mainWindow;
        m_mainWindow = 0;
    }

    // The main block has the unit's variables as its registers 1..n, reached as a routine
    // reaches its locals; the machine puts them there while the block runs.
    void compileMainPass()
    {
        beginProto(m_code->mainProto);
        m_proto->code.clear();
        m_proto->lines.clear();
        m_isMain = true;
        m_fnName.clear();
        m_fnNameCalls = false;
        m_top = 0;
        m_proto->nregs = 0;
        allocReg(); // R0: the (unused) result
        const int n = int(m_code->globals.size());
        m_mainWindow = !m_watch && n <= MaxMainWindow ? n : 0;
        for (int k = 0; k < m_mainWindow; ++k)
            allocReg();
        m_firstTemp = m_top;
        compileStmt(*m_ast.main);
        emit(Op_Ret);
    }

    void finishGlobalArrays()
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
        const int r = allocReg();
        for (size_t k = 0; k < m_code->globals.size(); ++k) {
            const int g = m_code->globals[k].init;
            if (g > -2)
                continue;
            const auto &[t, initExpr] = m_arrayInits[size_t(-2 - g)];
            emitArrayInit(r, resolveAlias(t), initExpr, m_pos);
            emit(Op_SetG, r, 0, 0, int(k));
            m_code->globals[k].init = -1;
        }
        emit(Op_Ret);
        m_code->globalsProto = index;
    }

    // --- constant folding ---
    bool constEval(const Expr &e, Value &out)
    {
        switch (e.kind) {
        case ExprKind::Literal:
            out = m_core.fromVariant(e.value);
            return true;
        case ExprKind::Nil:
            out = Value::makeNil();
            return true;
        case ExprKind::Name: {
            const QString up = upperName(e.name);
            if (m_localConsts.contains(up)) {
                out = m_localConsts.value(up);
                return true;
            }
            if (m_unitConsts.contains(up)) {
                out = m_unitConsts.value(up);
                return true;
            }
            if (up == QStringLiteral("TRUE") || up == QStringLiteral("FALSE")) {
                out = Value::makeBool(up == QStringLiteral("TRUE"));
                return true;
            }
            for (const auto &u : m_usedUnits)
                for (const ExportedConst &c : u->consts)
                    if (upperName(c.name) == up) {
                        out = u->constants[size_t(c.constant)];
                        return true;
                    }
            const auto g = m_core.globals.constFind(up);
            if (g != m_core.globals.constEnd() &&
                (g.value()->kind == GlobalEntry::Constant || g.value()->kind == GlobalEntry::HostConstant)) {
                out = g.value()->value;
                return true;
            }
            return false;
        }
        case ExprKind::Unary: {
            Value a;
            if (!constEval(*e.left, a))
                return false;
            return guardFold(e, [&] {
                if (e.unOp == UnOp::Neg)
                    opArith(m_core, Op_Neg, a, a, out);
                else if (e.unOp == UnOp::Not)
                    opArith(m_core, Op_Not, a, a, out);
                else
                    out = a;
            });
        }
        case ExprKind::Binary: {
            Value a, b;
            if (e.binOp == BinOp::Is || e.binOp == BinOp::As || e.binOp == BinOp::In)
                return false;
            if (!constEval(*e.left, a) || !constEval(*e.right, b))
                return false;
            return guardFold(e, [&] { foldBinary(e.binOp, a, b, out); });
        }
        case ExprKind::SetCtor: {
            SetBits bits;
            for (const auto &el : e.args) {
                Value lo, hi;
                if (el->kind == ExprKind::Range) {
                    if (!constEval(*el->left, lo) || !constEval(*el->right, hi))
                        return false;
                } else {
                    if (!constEval(*el, lo))
                        return false;
                    hi = lo;
                }
                const int l = ordinalOf(lo, el->pos), h = ordinalOf(hi, el->pos);
                for (int k = l; k <= h; ++k)
                    bits.set(size_t(k));
            }
            out = Value::makeSet(bits);
            return true;
        }
        case ExprKind::Call: {
            // Chr(n) and Ord(c) of constants, as in #-free character constants
            if (e.left->kind != ExprKind::Name || e.args.size() != 1)
                return false;
            const QString up = upperName(e.left->name);
            Value a;
            if ((up != QStringLiteral("CHR") && up != QStringLiteral("ORD")) || !constEval(*e.args[0], a))
                return false;
            if (up == QStringLiteral("CHR") && a.isWhole() && a.i >= 0 && a.i <= 0xFFFF) {
                out = Value::makeStr(QString(QChar(char16_t(a.i))));
                return true;
            }
            if (up == QStringLiteral("ORD") && a.tag == Tag::Str && a.s.size() == 1) {
                out = Value::makeInt(a.s.at(0).unicode());
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

    template <class F> bool guardFold(const Expr &e, F &&f)
    {
        try {
            f();
        } catch (const rtl::Exception &ex) {
            failAt(ex.Message, e.pos);
        }
        return true;
    }

    void foldBinary(BinOp op, const Value &a, const Value &b, Value &out)
    {
        switch (op) {
        case BinOp::Eq:
            out = Value::makeBool(opEqual(m_core, a, b));
            return;
        case BinOp::Ne:
            out = Value::makeBool(!opEqual(m_core, a, b));
            return;
        case BinOp::Lt:
            out = Value::makeBool(opCompare(m_core, a, b) == -1);
            return;
        case BinOp::Le: {
            const int c = opCompare(m_core, a, b);
            out = Value::makeBool(c == -1 || c == 0);
            return;
        }
        case BinOp::Gt:
            out = Value::makeBool(opCompare(m_core, a, b) == 1);
            return;
        case BinOp::Ge: {
            const int c = opCompare(m_core, a, b);
            out = Value::makeBool(c == 1 || c == 0);
            return;
        }
        default:
            opArith(m_core, Op(binOpCode(op)), a, b, out);
        }
    }

    int ordinalOf(const Value &v, SrcPos p)
    {
        qint64 o = -1;
        if (v.tag == Tag::Str && v.s.size() == 1)
            o = v.s.at(0).unicode();
        else if (v.isWhole())
            o = v.i;
        else if (v.tag == Tag::Bool)
            o = v.i;
        if (o < 0 || o > 255)
            failAt(QStringLiteral("set elements must be ordinals from 0 to 255"), p);
        return int(o);
    }

    static quint16 binOpCode(BinOp op)
    {
        switch (op) {
        case BinOp::Add:
            return Op_Add;
        case BinOp::Sub:
            return Op_Sub;
        case BinOp::Mul:
            return Op_Mul;
        case BinOp::Div:
            return Op_Div;
        case BinOp::IntDiv:
            return Op_IntDiv;
        case BinOp::Mod:
            return Op_Mod;
        case BinOp::And:
            return Op_And;
        case BinOp::Or:
            return Op_Or;
        case BinOp::Xor:
            return Op_Xor;
        case BinOp::Shl:
            return Op_Shl;
        case BinOp::Shr:
            return Op_Shr;
        case BinOp::Concat:
            return Op_Concat;
        case BinOp::Eq:
            return Op_Eq;
        case BinOp::Ne:
            return Op_Ne;
        case BinOp::Lt:
            return Op_Lt;
        case BinOp::Le:
            return Op_Le;
        case BinOp::Gt:
            return Op_Gt;
        case BinOp::Ge:
            return Op_Ge;
        case BinOp::In:
            return Op_In;
        default:
            return Op_Nop;
        }
    }

    // --- name resolution ---
    Sym resolve(const QString &name, SrcPos p, bool forCall = false)
    {
        Sym s;
        const QString up = upperName(name);
        // with objects, innermost first: members of a known class
        for (auto it = m_withs.rbegin(); it != m_withs.rend(); ++it) {
            if (it->cls) {
                if (MemberData *m = dataOf(it->cls)->find(up)) {
                    s.kind = SymKind::WithMember;
                    s.withReg = it->reg;
                    s.member = m;
                    return s;
                }
            }
        }
        if (!m_isMain || !m_locals.isEmpty()) {
            const auto l = m_locals.constFind(up);
            if (l != m_locals.constEnd() && (!m_isMain || up != QStringLiteral("RESULT"))) {
                s.kind = SymKind::Local;
                s.index = l->reg;
                s.isRef = l->isRef;
                s.cls = l->cls;
                return s;
            }
        }
        if (m_localConsts.contains(up)) {
            s.kind = SymKind::Const;
            s.value = m_localConsts.value(up);
            return s;
        }
        if (m_watchValues.contains(up)) {
            s.kind = SymKind::Const;
            s.value = m_watchValues.value(up);
            return s;
        }
        if (!m_fnName.isEmpty() && up == m_fnName && !forCall) {
            s.kind = SymKind::Local; // the function's name stands for Result
            s.index = 0;
            return s;
        }
        if (m_unitConsts.contains(up)) {
            s.kind = SymKind::Const;
            s.value = m_unitConsts.value(up);
            return s;
        }
        if (m_globalIndex.contains(up)) {
            s.kind = SymKind::Global;
            s.index = m_globalIndex.value(up);
            s.cls = m_globalClass.value(up);
            if (m_isMain && s.index < m_mainWindow) {
                s.kind = SymKind::Local;
                s.index += 1;
            }
            return s;
        }
        if (m_routineDecls.contains(up)) {
            s.kind = SymKind::Routine;
            s.index = m_routineDecls.value(up).first;
            s.proto = &m_code->protos[size_t(s.index)];
            return s;
        }
        if (m_enumTypes.contains(up) || m_typeAliases.contains(up)) {
            s.kind = SymKind::Type;
            return s;
        }
        // units used, the last named first
        for (auto it = m_usedUnits.rbegin(); it != m_usedUnits.rend(); ++it) {
            const CompiledCode &u = **it;
            for (const ExportedConst &c : u.consts)
                if (upperName(c.name) == up) {
                    s.kind = SymKind::Const;
                    s.value = u.constants[size_t(c.constant)];
                    return s;
                }
            for (const GlobalDecl &g : u.globals)
                if (g.exported && upperName(g.name) == up) {
                    s.kind = SymKind::Import;
                    s.importKind = ImportKind::UnitGlobal;
                    s.index = importIndex(ImportKind::UnitGlobal, u.unitName, g.name);
                    return s;
                }
            for (const Proto &pr : u.protos)
                if (pr.exported && upperName(pr.name) == up) {
                    s.kind = SymKind::Import;
                    s.importKind = ImportKind::UnitRoutine;
                    s.proto = &pr;
                    s.index = importIndex(ImportKind::UnitRoutine, u.unitName, pr.name, minArgs(pr),
                                          int(pr.params.size()), refMask(pr));
                    return s;
                }
            if (upperName(u.unitName) == up) {
                s.kind = SymKind::Unit;
                s.unitName = u.unitName;
                return s;
            }
        }
        const auto in = intrinsics().constFind(up);
        if (in != intrinsics().constEnd()) {
            s.kind = SymKind::Intrinsic;
            s.index = int(in.value());
            return s;
        }
        const auto g = m_core.globals.constFind(up);
        if (g != m_core.globals.constEnd()) {
            const GlobalEntry &e = *g.value();
            switch (e.kind) {
            case GlobalEntry::Function:
                s.kind = SymKind::Import;
                s.importKind = ImportKind::LibFunction;
                s.member = e.function;
                s.index = importIndex(ImportKind::LibFunction, {}, name, overloadMin(e.function),
                                      overloadMax(e.function), e.function->byRefMask);
                return s;
            case GlobalEntry::Constant:
            case GlobalEntry::HostConstant:
                s.kind = SymKind::Const;
                s.value = e.value;
                return s;
            case GlobalEntry::Variable:
                s.kind = SymKind::Import;
                s.importKind = ImportKind::LibVariable;
                s.index = importIndex(ImportKind::LibVariable, {}, name);
                return s;
            case GlobalEntry::Class:
                s.kind = SymKind::Class;
                s.cls = e.cls;
                return s;
            case GlobalEntry::HostVariable:
                s.kind = SymKind::Import;
                s.importKind = ImportKind::HostVariable;
                s.index = importIndex(ImportKind::HostVariable, {}, name);
                return s;
            case GlobalEntry::HostObject:
                s.kind = SymKind::Import;
                s.importKind = ImportKind::HostObject;
                s.cls = e.cls;
                s.index = importIndex(ImportKind::HostObject, {}, name);
                return s;
            case GlobalEntry::Unavailable:
                failAt(QStringLiteral("'%1' is not available on this system: %2").arg(name, e.reason), p);
            }
        }
        if (m_core.libraryUnits.contains(up)) {
            s.kind = SymKind::Unit;
            s.unitName = name;
            return s;
        }
        // with objects of unknown class: the member is looked up while running
        if (!m_withs.empty()) {
            for (auto it = m_withs.rbegin(); it != m_withs.rend(); ++it)
                if (!it->cls) {
                    s.kind = SymKind::WithMember;
                    s.withReg = it->reg;
                    return s;
                }
        }
        if (up == QStringLiteral("TRUE") || up == QStringLiteral("FALSE")) {
            s.kind = SymKind::Const;
            s.value = Value::makeBool(up == QStringLiteral("TRUE"));
            return s;
        }
        if (baseTypeOf(up) != BaseType::Variant || up == QStringLiteral("VARIANT") ||
            up == QStringLiteral("OLEVARIANT")) {
            s.kind = SymKind::Type;
            return s;
        }
        if (m_watch && m_watchRoutines.contains(up))
            failAt(QStringLiteral("a watch may not call '%1': it only reads values and properties").arg(name),
                   p);
        return s;
    }

    static int minArgs(const Proto &p)
    {
        int n = int(p.params.size());
        while (n > 0 && size_t(n - 1) < p.defaults.size() && p.defaults[size_t(n - 1)] >= 0)
            --n;
        return n;
    }
    static quint32 refMask(const Proto &p)
    {
        quint32 m = 0;
        for (size_t k = 0; k < p.params.size() && k < 32; ++k)
            if (p.params[k] == ParamKind::Ref)
                m |= 1u << k;
        return m;
    }
    static int overloadMin(MemberData *m)
    {
        int r = m->minArgs;
        for (MemberData *o = m; o; o = o->overload)
            r = std::min(r, o->minArgs);
        return r;
    }
    static int overloadMax(MemberData *m)
    {
        int r = m->maxArgs;
        for (MemberData *o = m; o; o = o->overload)
            r = std::max(r, o->maxArgs);
        return r;
    }

    // An undeclared name: an implicit variable unless declarations are required.
    Sym implicitVar(const QString &name, SrcPos p)
    {
        if (m_core.optionExplicit)
            failAt(QStringLiteral("undeclared identifier: '%1'").arg(name), p);
        const QString up = upperName(name);
        Sym s;
        if (m_isMain) {
            GlobalDecl g;
            g.name = name;
            m_code->globals.push_back(g);
            const int idx = int(m_code->globals.size() - 1);
            m_globalIndex.insert(up, idx);
            s.kind = SymKind::Global;
            s.index = idx;
            return s;
        }
        // first pass: remember the name; the second pass declares it with the locals
        m_implicitNames << name;
        const int reg = allocReg();
        m_firstTemp = std::max(m_firstTemp, m_top);
        m_locals.insert(up, {reg, false, nullptr});
        s.kind = SymKind::Local;
        s.index = reg;
        return s;
    }

    // --- expressions ---
    // Compiles e; the value ends in dest when dest >= 0, else in any register
    // (possibly a variable's own, which the caller must not write).
    Operand expr(const Expr &e, int dest = -1)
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
            const int r = dest >= 0 ? dest : allocReg();
            const int mark = m_top;
            const Operand a = expr(*e.left);
            if (e.unOp == UnOp::Neg)
                emit(Op_Neg, r, a.reg);
            else if (e.unOp == UnOp::Not)
                emit(Op_Not, r, a.reg);
            else if (r != a.reg)
                emit(Op_Move, r, a.reg);
            freeTo(std::max(mark, r + 1));
            o.reg = r;
            return o;
        }
        case ExprKind::Binary:
            return binaryExpr(e, dest);
        case ExprKind::SetCtor: {
            Value folded;
            if (onlyArray(e)) {
                const int r = dest >= 0 ? dest : allocReg();
                arrayCtor(e, r);
                o.reg = r;
                return o;
            }
            if (constEval(e, folded)) {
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
        case ExprKind::Range:
            failAt(QStringLiteral("a range is not allowed here"), e.pos);
        case ExprKind::Inherited:
            failAt(QStringLiteral("inherited is not supported in scripts"), e.pos);
        case ExprKind::ArrayLit:
            failAt(QStringLiteral("an array constant is only allowed as an initial value"), e.pos);
        }
        return o;
    }

    void loadConst(int r, const Value &v)
    {
        if (v.tag == Tag::Int && v.i >= INT32_MIN && v.i <= INT32_MAX)
            emit(Op_LoadInt, r, 0, 0, qint32(v.i));
        else if (v.tag == Tag::Empty)
            emit(Op_LoadEmpty, r);
        else if (v.tag == Tag::Null)
            emit(Op_LoadNull, r);
        else if (v.tag == Tag::Obj && v.o.isNil())
            emit(Op_LoadNil, r);
        else
            emit(Op_LoadK, r, 0, 0, constIndex(v));
    }

    // An operand for RK slots: a constant when it folds, else a register.
    quint16 rk(const Expr &e)
    {
        Value v;
        if (e.kind == ExprKind::Literal || (e.kind == ExprKind::Name && constEval(e, v))) {
            if (e.kind == ExprKind::Literal)
                v = m_core.fromVariant(e.value);
            const int k = constIndex(v);
            if (k < 0x7FFF)
                return quint16(RKConst | k);
        }
        return quint16(expr(e).reg);
    }

    Operand nameExpr(const Expr &e, int dest)
    {
        if (m_fnNameCalls && upperName(e.name) == m_fnName) {
            // a parameterless function's own name read in its body calls it (only F := sets Result)
            const Sym f = resolve(e.name, e.pos, true);
            if (f.kind == SymKind::Routine)
                return callNamed(e, f, {}, dest, true, false);
        }
        Sym s = resolve(e.name, e.pos);
        Operand o;
        switch (s.kind) {
        case SymKind::None:
            s = implicitVar(e.name, e.pos);
            return nameExpr(e, dest);
        case SymKind::Local:
            o.cls = s.cls;
            if (s.isRef) {
                o.reg = dest >= 0 ? dest : allocReg();
                emit(Op_Deref, o.reg, s.index);
                return o;
            }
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
    Operand memberExpr(const Expr &e, int dest, const std::vector<ExprPtr> *args)
    {
        const Expr &base = *e.left;
        Operand o;
        if (base.kind == ExprKind::Name) {
            const Sym bs = resolve(base.name, base.pos);
            if (bs.kind == SymKind::Class)
                return classMemberCall(e, bs.cls, args, dest);
            if (bs.kind == SymKind::Unit) {
                // Unit.Name
                Expr qualified(ExprKind::Name, e.pos);
                qualified.name = e.name;
                if (args) {
                    Sym s = resolve(e.name, e.pos, true);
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
            const Operand obj = expr(base, b);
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

    Operand classMemberCall(const Expr &e, const ClassDef *cls, const std::vector<ExprPtr> *args, int dest)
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
        const int imp = importIndex(ImportKind::ClassMember, cls->Name(), e.name, overloadMin(m),
                                    overloadMax(m), chosen->byRefMask);
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        static const std::vector<ExprPtr> none;
        const std::vector<ExprPtr> &list = args ? *args : none;
        const std::vector<int> copies = reserveCopies(list, chosen->byRefMask);
        const int b = (dest < 0 && noCopies(copies)) ? r : allocReg(); // the result lands where the call is
        for (int k = 0; k < argc; ++k)
            passArgument(*list[size_t(k)], allocReg(), (chosen->byRefMask >> k) & 1u, copies[size_t(k)],
                         true);
        emit(Op_CallCls, b, argc, 0, imp);
        if (b != r)
            emit(Op_Move, r, b);
        writeBack(list, copies);
        freeTo(std::max(mark, r + 1));
        Operand o;
        o.reg = r;
        if (chosen->kind == MemberData::Constructor)
            o.cls = cls;
        return o;
    }

    Operand indexExpr(const Expr &e, int dest)
    {
        const int r = dest >= 0 ? dest : allocReg();
        const int mark = m_top;
        const int n = int(e.args.size());
        if (n > 16)
            failAt(QStringLiteral("too many indexes"), e.pos);
        const int withReg = withMemberOf(*e.left);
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
                const Sym s = resolve(e.left->name, e.left->pos);
                if (s.kind == SymKind::Local)
                    base = s.index;
                else if (s.kind == SymKind::Global ||
                         (s.kind == SymKind::Import && s.importKind == ImportKind::UnitGlobal)) {
                    base = allocReg();
                    emit(s.kind == SymKind::Global ? Op_RefG : Op_RefX, base, 0, 0, s.index);
                }
            }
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
            emit(Op_GetIx, r, base, n, first);
        }
        freeTo(std::max(mark, r + 1));
        Operand o;
        o.reg = r;
        return o;
    }

    // The register of the with-object whose member a plain name is; -1 for other names.
    int withMemberOf(const Expr &e)
    {
        if (e.kind != ExprKind::Name || m_withs.empty())
            return -1;
        const Sym s = resolve(e.name, e.pos);
        return s.kind == SymKind::WithMember ? s.withReg : -1;
    }

    bool isClassOrUnit(const Expr &e)
    {
        if (e.kind != ExprKind::Name)
            return false;
        const Sym s = resolve(e.name, e.pos);
        return s.kind == SymKind::Class || s.kind == SymKind::Unit;
    }

    Operand callExpr(const Expr &e, int dest, bool wantValue)
    {
        const Expr &callee = *e.left;
        if (callee.kind == ExprKind::Name) {
            Sym s = resolve(callee.name, callee.pos, true);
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
    std::vector<int> reserveCopies(const std::vector<ExprPtr> &args, quint32 mask)
    {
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

    static bool noCopies(const std::vector<int> &copies)
    {
        return std::all_of(copies.begin(), copies.end(), [](int c) { return c < 0; });
    }

    void passArgument(const Expr &a, int reg, bool byRef, int copy, bool library = false)
    {
        if (!byRef) {
            if (library)
                libArg(a, reg);
            else
                expr(a, reg);
            return;
        }
        if (copy >= 0) {
            expr(a, copy);
            emit(Op_RefR, reg, copy);
            return;
        }
        if (!reference(a, reg))
            failAt(QStringLiteral("a variable is required for a var parameter"), a.pos);
    }

    // Library routines take [a, b, c] as an open array (Format's arguments, flags).
    void libArg(const Expr &a, int reg)
    {
        if (a.kind != ExprKind::SetCtor) {
            expr(a, reg);
            return;
        }
        arrayCtor(a, reg);
    }

    void arrayCtor(const Expr &a, int reg)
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
    static bool onlyArray(const Expr &e)
    {
        for (const auto &el : e.args) {
            if (el->kind == ExprKind::Literal) {
                const rtl::TVarType t = el->value.type();
                if (t == rtl::varDouble || (t == rtl::varUString && el->value.toString().size() != 1))
                    return true;
            }
        }
        return false;
    }

    void writeBack(const std::vector<ExprPtr> &args, const std::vector<int> &copies)
    {
        for (size_t k = 0; k < copies.size(); ++k)
            if (copies[k] >= 0)
                storeReg(*args[k], copies[k]);
    }

    bool isPlainVar(const Expr &e)
    {
        if (e.kind != ExprKind::Name)
            return false;
        const Sym s = resolve(e.name, e.pos);
        return s.kind == SymKind::None || s.kind == SymKind::Local || s.kind == SymKind::Global ||
               (s.kind == SymKind::Import && s.importKind == ImportKind::UnitGlobal);
    }

    // Basic writes a(i) for an element: a "call" of a variable indexes it.
    bool indexesVariable(const Expr &e)
    {
        if (m_code->language != Language::Basic || e.kind != ExprKind::Call || e.args.empty() ||
            e.left->kind != ExprKind::Name)
            return false;
        const Sym s = resolve(e.left->name, e.left->pos, true); // a function's own name calls it
        return s.kind == SymKind::Local || s.kind == SymKind::Global || s.kind == SymKind::Const ||
               (s.kind == SymKind::Import &&
                (s.importKind == ImportKind::UnitGlobal || s.importKind == ImportKind::HostVariable ||
                 s.importKind == ImportKind::LibVariable));
    }

    bool isPlace(const Expr &e)
    {
        if (e.kind == ExprKind::Index || e.kind == ExprKind::Member || indexesVariable(e))
            return true;
        if (e.kind == ExprKind::Name) {
            const Sym s = resolve(e.name, e.pos);
            return s.kind == SymKind::WithMember ||
                   (s.kind == SymKind::Import &&
                    (s.importKind == ImportKind::HostVariable || s.importKind == ImportKind::LibVariable));
        }
        return false;
    }

    // Loads into reg a reference to the variable e names; false when e names none.
    bool reference(const Expr &e, int reg)
    {
        if (e.kind == ExprKind::Name) {
            Sym s = resolve(e.name, e.pos);
            if (s.kind == SymKind::None)
                s = implicitVar(e.name, e.pos);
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
    void checkWatchCall(const Expr &callee, const Sym &s)
    {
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
            failAt(QStringLiteral("a watch may not call '%1': it only reads values and properties")
                       .arg(callee.name),
                   callee.pos);
    }

    Operand callNamed(const Expr &callee, const Sym &s, const std::vector<ExprPtr> &args, int dest,
                      bool wantValue, bool hasParens)
    {
        if (m_watch)
            checkWatchCall(callee, s);
        Operand o;
        const int argc = int(args.size());
        switch (s.kind) {
        case SymKind::Routine:
        case SymKind::Import: {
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
                    passArgument(*args[size_t(k)], allocReg(), (chosen->byRefMask >> k) & 1u,
                                 copies[size_t(k)], true);
                emit(Op_CallLib, b, argc, 0, s.index);
                if (b != r)
                    emit(Op_Move, r, b);
                writeBack(args, copies);
                freeTo(std::max(mark, r + 1));
                o.reg = r;
                return o;
            }
            const Proto &p = *s.proto;
            if (argc > int(p.params.size()) || argc < minArgs(p))
                failAt(QStringLiteral("wrong number of arguments for '%1'").arg(callee.name), callee.pos);
            const int r = dest >= 0 ? dest : allocReg();
            const int mark = m_top;
            const std::vector<int> copies = reserveCopies(args, refMask(p));
            const int b =
                (dest < 0 && noCopies(copies)) ? r : allocReg(); // the result lands where the call is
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
                    const CompiledCode *owner = s.kind == SymKind::Routine ? m_code.get() : unitOf(p);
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
            emit(Op_Move, b, s.withReg);
            for (const auto &a : args) {
                const int reg = allocReg();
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

    const CompiledCode *unitOf(const Proto &p) const
    {
        for (const auto &u : m_usedUnits)
            if (!u->protos.empty() && &p >= &u->protos.front() && &p <= &u->protos.back())
                return u.get();
        return m_code.get();
    }

    Operand typeCast(const QString &typeName, const Expr &arg, int dest)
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
        else if (bt == BaseType::String &&
                 (up == QStringLiteral("CHAR") || up == QStringLiteral("WIDECHAR") ||
                  up == QStringLiteral("ANSICHAR")))
            conv = Intrinsic::Chr;
        if (conv != Intrinsic::Count) {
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

    // High and Low of an ordinal type, or an enumeration's first and last member.
    bool typeBound(Intrinsic which, const Expr &arg, Value &out)
    {
        if (arg.kind != ExprKind::Name || (which != Intrinsic::High && which != Intrinsic::Low))
            return false;
        const QString up = upperName(arg.name);
        const bool high = which == Intrinsic::High;
        static const QHash<QString, std::pair<qint64, qint64>> ranges = {
            {QStringLiteral("INTEGER"), {INT32_MIN, INT32_MAX}},
            {QStringLiteral("LONGINT"), {INT32_MIN, INT32_MAX}},
            {QStringLiteral("CARDINAL"), {0, UINT32_MAX}},
            {QStringLiteral("LONGWORD"), {0, UINT32_MAX}},
            {QStringLiteral("SMALLINT"), {INT16_MIN, INT16_MAX}},
            {QStringLiteral("SHORTINT"), {INT8_MIN, INT8_MAX}},
            {QStringLiteral("BYTE"), {0, UINT8_MAX}},
            {QStringLiteral("WORD"), {0, UINT16_MAX}},
            {QStringLiteral("INT64"), {INT64_MIN, INT64_MAX}},
        };
        const auto r = ranges.constFind(up);
        if (r != ranges.constEnd()) {
            out = Value::makeWhole(high ? r->second : r->first);
            if (up == QStringLiteral("INT64"))
                out.tag = Tag::Int64;
            return true;
        }
        if (up == QStringLiteral("CHAR") || up == QStringLiteral("WIDECHAR")) {
            out = Value::makeStr(QString(QChar(char16_t(high ? 0xFFFF : 0))));
            return true;
        }
        if (up == QStringLiteral("ANSICHAR")) {
            out = Value::makeStr(QString(QChar(char16_t(high ? 0xFF : 0))));
            return true;
        }
        if (up == QStringLiteral("BOOLEAN")) {
            out = Value::makeBool(high);
            return true;
        }
        for (const EnumDecl &e : m_ast.enums)
            if (upperName(e.name) == up) {
                out = Value::makeInt(high ? int(e.members.size()) - 1 : 0);
                return true;
            }
        return false;
    }

    Operand intrinsicCall(const Expr &callee, Intrinsic which, const std::vector<ExprPtr> &args, int dest,
                          bool wantValue)
    {
        const int argc = int(args.size());
        if (argc == 1) {
            Value bound;
            if (typeBound(which, *args[0], bound)) {
                Operand o;
                o.reg = dest >= 0 ? dest : allocReg();
                loadConst(o.reg, bound);
                return o;
            }
        }
        // Inc(i) and Dec(i, n) of a routine's own variable: plain arithmetic in its register
        if ((which == Intrinsic::Inc || which == Intrinsic::Dec) && (argc == 1 || argc == 2) &&
            args[0]->kind == ExprKind::Name) {
            const Sym v = resolve(args[0]->name, args[0]->pos);
            if (v.kind == SymKind::Local && !v.isRef) {
                const int mark = m_top;
                const quint16 by =
                    argc == 2 ? rk(*args[1]) : quint16(RKConst | constIndex(Value::makeInt(1)));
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

    Operand binaryExpr(const Expr &e, int dest)
    {
        Operand o;
        Value folded;
        if (constEval(e, folded)) {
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
                expr(*e.left, acc);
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
            if (rhs.kind == ExprKind::Name) {
                const Sym s = resolve(rhs.name, rhs.pos);
                if (s.kind == SymKind::Class)
                    cls = s.cls;
            }
            if (!cls)
                failAt(QStringLiteral("class type expected"), rhs.pos);
            const Operand a = expr(*e.left);
            emit(e.binOp == BinOp::Is ? Op_Is : Op_As, r, a.reg, 0,
                 importIndex(ImportKind::LibClass, {}, cls->Name()));
            freeTo(std::max(mark, r + 1));
            if (e.binOp == BinOp::As)
                o.cls = cls;
            return o;
        }
        default:
            break;
        }
        const quint16 a = rk(*e.left);
        const quint16 b = rk(*e.right);
        emit(binOpCode(e.binOp), r, a, b);
        freeTo(std::max(mark, r + 1));
        return o;
    }

    // Whether compiling e might read register reg (a variable's own).
    bool exprUses(const Expr &e, int reg)
    {
        if (e.kind == ExprKind::Name) {
            const auto l = m_locals.constFind(upperName(e.name));
            return l != m_locals.constEnd() && l->reg == reg;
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

    // Jumps to the returned patch list when cond is false.
    std::vector<int> jumpIfFalse(const Expr &cond)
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
            if (op && !constEval(cond, folded)) {
                const quint16 a = rk(*cond.left);
                const quint16 b = rk(*cond.right);
                out.push_back(emit(op, 0, a, b, -1));
                freeTo(mark);
                return out;
            }
        }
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

    // --- statements ---
    void stmtPoint(const Stmt &s)
    {
        m_pos = s.pos;
        if (s.kind == StmtKind::Block || s.kind == StmtKind::Empty)
            return;
        LineEntry le;
        le.pc = here();
        le.line = s.pos.line;
        le.col = s.pos.col;
        if (m_proto->lines.empty() || m_proto->lines.back().pc != le.pc)
            m_proto->lines.push_back(le);
        else
            m_proto->lines.back() = le;
        if (m_core.debugInfo && !m_noDebugPoints)
            emit(Op_Stmt, 0, 0, quint16(std::min(s.pos.col, 0xFFFF)), s.pos.line);
    }

    struct Depth
    {
        Compiler &c;
        explicit Depth(Compiler &comp, SrcPos p) : c(comp)
        {
            if (++c.m_depth > MaxNesting * 2)
                c.failAt(QStringLiteral("nesting too deep"), p);
        }
        ~Depth() { --c.m_depth; }
    };

    void compileStmt(const Stmt &s)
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
                stmtPoint(*link);
                freeTo(mark);
            }
            patchAll(toEnd, here());
            break;
        }
        case StmtKind::While: {
            const int top = here();
            const std::vector<int> jf = jumpIfFalse(*s.expr);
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
            const int cont = here();
            std::vector<int> jf = jumpIfFalse(*s.expr);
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
                           .arg(s.kind == StmtKind::Break ? QStringLiteral("break")
                                                          : QStringLiteral("continue")),
                       s.pos);
            leaveTries(m_loops.back().tryDepth);
            const int j = emit(Op_Jmp, 0, 0, 0, -1);
            (s.kind == StmtKind::Break ? m_loops.back().breaks : m_loops.back().continues).push_back(j);
            break;
        }
        case StmtKind::Exit:
            if (s.expr) {
                if (m_fnName.isEmpty())
                    failAt(QStringLiteral("exit with a value outside a function"), s.pos);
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
            const size_t before = m_withs.size();
            for (const auto &o : s.withObjects) {
                const int reg = allocReg();
                const Operand v = expr(*o, reg);
                emit(Op_CheckObj, reg);
                m_withs.push_back({reg, v.cls});
            }
            compileStmt(*s.thenS);
            m_withs.resize(before);
            break;
        }
        }
        freeTo(std::max(mark, m_firstTemp));
    }

    // Leaves the tries above depth: handlers dropped, finally blocks run, caught exceptions freed.
    void leaveTries(size_t depth)
    {
        std::vector<TryCtx> saved = m_tries;
        for (size_t k = m_tries.size(); k > depth; --k) {
            const TryCtx t = saved[k - 1];
            m_tries.resize(k - 1);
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

    void callStatement(const Expr &e)
    {
        if (e.kind == ExprKind::Call) {
            callExpr(e, -1, false);
            return;
        }
        if (e.kind == ExprKind::Name) {
            Sym s = resolve(e.name, e.pos, true);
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

    void assign(const Expr &target, const Expr &value)
    {
        if (target.kind == ExprKind::Call && target.left->kind == ExprKind::Name && target.args.empty()) {
            Expr plain(ExprKind::Name, target.pos);
            plain.name = target.left->name;
            assign(plain, value);
            return;
        }
        if (target.kind == ExprKind::Name) {
            Sym s = resolve(target.name, target.pos);
            if (s.kind == SymKind::None)
                s = implicitVar(target.name, target.pos);
            std::vector<const Expr *> pieces;
            if (selfAppendChain(target, value, pieces)) {
                // x := x + a + b grows x in place through a reference; the pieces are evaluated first,
                // so x is unchanged when one of them fails and none of them sees x half grown
                int ref = -1;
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
            if (s.kind == SymKind::Local && !s.isRef) {
                expr(value, s.index);
                return;
            }
        }
        const Operand v = expr(value);
        storeReg(target, v.reg);
    }

    void storeReg(const Expr &target, int reg)
    {
        m_pos = target.pos;
        switch (target.kind) {
        case ExprKind::Name: {
            Sym s = resolve(target.name, target.pos);
            if (s.kind == SymKind::None)
                s = implicitVar(target.name, target.pos);
            switch (s.kind) {
            case SymKind::Local:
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
            if (target.left->kind == ExprKind::Name) {
                const Sym bs = resolve(target.left->name, target.left->pos);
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
    void storeIndexed(const Expr &target, int reg)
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
        emitSetIx(place, idx, reg);
        const int j = emit(Op_JObj, place, 0, 0, -1);
        storeReg(*target.left, place);
        patch(j, here());
        return;
    }

    // SetIx: place a (a reference, or a register changed in place), indexes from b, c of them, value d.
    void emitSetIx(int place, const std::vector<int> &idx, int value)
    {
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

    // x + a + b ... whose leftmost operand is the target x itself; pieces get the
    // additions from the left.
    static bool selfAppendChain(const Expr &target, const Expr &value, std::vector<const Expr *> &pieces)
    {
        const Expr *e = &value;
        while (e->kind == ExprKind::Binary && (e->binOp == BinOp::Add || e->binOp == BinOp::Concat)) {
            pieces.insert(pieces.begin(), e);
            e = e->left.get();
        }
        return !pieces.empty() && e->kind == ExprKind::Name && upperName(e->name) == upperName(target.name);
    }

    void forStmt(const Stmt &s)
    {
        Sym v = resolve(s.target->name, s.target->pos);
        if (v.kind == SymKind::None)
            v = implicitVar(s.target->name, s.target->pos);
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
        emit(Op_Move, counter, tmpStart);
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
    void steppedFor(const Stmt &s, const Sym &v, bool direct, int counter, int limit, int start)
    {
        const int step = allocReg();
        expr(*s.step, step);
        emit(Op_Move, counter, start);
        const int top = here();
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
        if (!direct)
            storeTo(v, *s.target, counter); // the variable ends past the limit
        patchAll(m_loops.back().breaks, here());
        patchAll(m_loops.back().continues, cont);
        m_loops.pop_back();
    }

    void storeTo(const Sym &v, const Expr &target, int reg)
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

    void forInStmt(const Stmt &s)
    {
        Sym v = resolve(s.target->name, s.target->pos);
        if (v.kind == SymKind::None)
            v = implicitVar(s.target->name, s.target->pos);
        const int coll = allocReg();
        expr(*s.expr, coll);
        const int counter = allocReg();
        const int limit = allocReg();
        const int cnt = allocReg();
        emit(Op_Move, allocReg(), coll);
        emit(Op_Intrinsic, cnt, 1, int(Intrinsic::ElementCount));
        freeTo(cnt + 1);
        emit(Op_LoadInt, counter, 0, 0, 0);
        emit(Op_Sub, limit, cnt, quint16(RKConst | constIndex(Value::makeInt(1))));
        const int prep = emit(Op_ForPrep, counter, limit, 0, -1);
        const int body = here();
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

    void caseStmt(const Stmt &s)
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
                    const int j1 = emit(Op_JNGe, 0, sel, lo, -1);
                    toBody.push_back(emit(Op_JNGt, 0, sel, hi, -1));
                    patch(j1, here());
                } else {
                    const quint16 v = rk(*label);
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

    void tryStmt(const Stmt &s)
    {
        if (s.hasFinally) {
            const int exc = allocReg();
            const int t = emit(Op_Try, exc, 0, 1, -1);
            m_tries.push_back({true, exc, &s.finallyBody, false});
            for (const auto &st : s.body)
                compileStmt(*st);
            m_tries.pop_back();
            emit(Op_EndTry);
            for (const auto &st : s.finallyBody)
                compileStmt(*st);
            const int j = emit(Op_Jmp, 0, 0, 0, -1);
            patch(t, here());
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
        for (const ExceptHandler &h : s.handlers) {
            const ClassDef *cls = m_core.classByName.value(upperName(h.className), nullptr);
            if (!cls)
                failAt(QStringLiteral("unknown exception class '%1'").arg(h.className), h.pos);
            emit(Op_ExcIs, flag, exc, 0, importIndex(ImportKind::LibClass, {}, cls->Name()));
            const int next = emit(Op_JF, flag, 0, 0, -1);
            std::optional<LocalVar> shadowed;
            const QString vn = upperName(h.varName);
            if (!h.varName.isEmpty()) {
                if (m_locals.contains(vn))
                    shadowed = m_locals.value(vn);
                m_locals.insert(vn, {exc, false, cls});
            }
            handlerBody(*h.body, exc, toEnd);
            if (!h.varName.isEmpty()) {
                if (shadowed)
                    m_locals.insert(vn, *shadowed);
                else
                    m_locals.remove(vn);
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
    void handlerBody(const Stmt &body, int exc, std::vector<int> &toEnd)
    {
        const int leaving = allocReg();
        const int t = emit(Op_Try, leaving, 0, 1, -1);
        m_tries.push_back({true, leaving, nullptr, true, exc});
        compileStmt(body);
        m_tries.pop_back();
        emit(Op_EndTry);
        emit(Op_EndExcept, exc);
        toEnd.push_back(emit(Op_Jmp, 0, 0, 0, -1));
        patch(t, here());
        emit(Op_EndExcept, exc, leaving, 1);
        emit(Op_Reraise, leaving);
    }

    EngineCore &m_core;
    const UnitAst &m_ast;
    QString m_unitName;
    std::shared_ptr<CompiledCode> m_code;
    QHash<QString, int> m_imports;
    QHash<QString, int> m_names;
    QHash<QString, Value> m_unitConsts;
    QHash<QString, Value> m_localConsts;
    QSet<QString> m_enumTypes;
    QHash<QString, TypeRef> m_typeAliases;
    QHash<QString, int> m_globalIndex;
    QHash<QString, const ClassDef *> m_globalClass;
    QHash<QString, std::pair<int, bool>> m_routineDecls; // proto index, body seen
    QHash<QString, SrcPos> m_routinePos;
    std::vector<std::shared_ptr<const CompiledCode>> m_usedUnits;
    std::vector<std::pair<TypeRef, const Expr *>> m_arrayInits;

    Proto *m_proto = nullptr;
    QHash<QString, LocalVar> m_locals;
    std::vector<LoopCtx> m_loops;
    std::vector<TryCtx> m_tries;
    std::vector<WithCtx> m_withs;
    QString m_fnName;
    bool m_fnNameCalls = false; // m_fnName read in an expression calls the function
    bool m_isMain = false;
    static constexpr int MaxMainWindow = 8192;
    int m_mainWindow = 0; // the main block being compiled has globals 0..n-1 as registers 1..n
    int m_top = 0;
    int m_firstTemp = 0;
    QStringList m_implicitNames;
    bool m_secondPass = false;
    int m_depth = 0;
    QHash<QString, int> m_constIndex;
    QHash<QString, Value> m_watchValues;
    bool m_noDebugPoints = false;
    SrcPos m_pos;
    bool m_watch = false;          // compiling a watch expression
    QSet<QString> m_watchRoutines; // of the paused unit: a watch names them only to be refused
};

} // namespace

std::shared_ptr<CompiledCode> CompileUnit(EngineCore &core, const UnitAst &ast, const QString &unitName,
                                          Language language)
{
    Compiler c(core, ast, unitName, language);
    return c.run();
}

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
    assign->expr = std::move(expression);
    body->body.push_back(std::move(assign));
    fn->body = std::move(body);
    ast.routines.push_back(std::move(fn));
    Compiler c(core, ast, QString(), language);
    c.watchValues(values, routines);
    return c.run();
}

} // namespace zq::scripter::detail
