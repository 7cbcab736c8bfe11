/*
 * Decides what a name in a script means where the compiler meets it, and supplies the types, start
 * values and argument limits that go with it. Scope::resolve tries one source after another and
 * returns at the first hit, so the order of its blocks is the shadowing rule of the language. The
 * tables it reads (locals, withs, usedUnits and the rest) are public members filled from outside
 * this code. Hits in other units or in the libraries are registered through m_gen.importIndex as a
 * side effect, so a lookup can add to the unit being compiled. Keys are in upper case, and names
 * are passed through upperName before they are compared.
 */
#include "platform/scripter/Scope_p.h"

namespace zq::scripter::detail {

namespace {

// Keys must be spelled as upperName yields them, because resolve searches with an already
// converted name. The table is built on the first call and shared afterwards, so the returned
// reference stays valid between the two calls resolve makes for find and end.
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

} // namespace

// Expects a name already in upper case and does not follow aliases. Widths are folded together:
// BYTE and CARDINAL both give Integer, UINT64 shares Int64, and the character types count as
// strings.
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
    // Variant doubles as the answer for a name not in the table. A caller that must tell VARIANT
    // itself from an unknown name has to test the name too, as resolve does.
    return m.value(upper, BaseType::Variant);
}

// Counts back from the last parameter while each has a default, a negative entry meaning none.
// With three parameters and defaults {-1, 4, 7} the result is 1; with {-1, 4, -1} it is 3, since a
// required last parameter stops the count at once. A defaults list shorter than the parameters
// also ends the loop.
int minArgs(const Proto &p)
{
    int n = int(p.params.size());
    while (n > 0 && size_t(n - 1) < p.defaults.size() && p.defaults[size_t(n - 1)] >= 0)
        --n;
    return n;
}

quint32 refMask(const Proto &p)
{
    quint32 m = 0;
    // Bit k stands for parameter k, so Ref parameters at positions 0 and 2 give 1 + 4 = 5. The
    // mask has 32 bits, and the bound on k also keeps the shift within the width of the type.
    for (size_t k = 0; k < p.params.size() && k < 32; ++k)
        if (p.params[k] == ParamKind::Ref)
            m |= 1u << k;
    return m;
}

// Looks the name up as written, without following aliases. An array type gives null even when its
// name is that of a class.
const ClassDef *Scope::classFor(const TypeRef &t) const
{
    if (t.isArray || t.name.isEmpty())
        return nullptr;
    return m_core.classByName.value(upperName(t.name), nullptr);
}

TypeRef Scope::resolveAlias(TypeRef t, int depth) const
{
    // The limit on depth ends a circular chain: with A declared as B and B as A, the loop gives up
    // after 32 steps and returns whichever name it has reached. A chain also ends at an array
    // type, or at a name that is no alias, which is the normal way out.
    while (!t.isArray && !t.name.isEmpty() && depth++ < 32) {
        const auto it = typeAliases.constFind(upperName(t.name));
        if (it == typeAliases.constEnd())
            break;
        t = it.value();
    }
    return t;
}

Value Scope::initialValue(const TypeRef &t0, SrcPos p)
{
    // Aliases go first, so the tests below see the underlying type.
    const TypeRef t = resolveAlias(t0);
    if (t.isArray) // only a mark: arrays are built when the code runs (NewArray)
        return Value::makeArray(new ArrayData);
    if (t.name.isEmpty())
        return Value();
    const QString up = upperName(t.name);
    // Script enumerations are tested before the built-in names, so a declared type that reuses
    // such a name starts as an ordinal 0.
    if (enumTypes.contains(up))
        return Value::makeInt(0);
    switch (baseTypeOf(up)) {
    case BaseType::Integer:
        return Value::makeInt(0);
    case BaseType::Int64:
        return Value::makeInt64(0);
    case BaseType::Float:
        return Value::makeDouble(0);
    case BaseType::Currency: {
        // A currency has no tag of its own and lives in a Variant. The Variant is constructed in
        // place inside the Value, and the tag has to be set with it, since the tag tells readers
        // which member is in use.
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
    // Reached for names baseTypeOf does not know: a registered class starts as nil, anything else
    // as an empty Value.
    if (m_core.classByName.contains(up))
        return Value::makeNil();
    return Value();
}

// Returns kind None when nothing matches and leaves it to the caller to report that or to turn to
// implicitVar. Pass forCall when the name is being called, so that a function's own name can mean
// recursion.
Sym Scope::resolve(const QString &name, SrcPos p, bool forCall)
{
    Sym s;
    const QString up = upperName(name);
    // with objects, innermost first: members of a known class
    for (auto it = withs.rbegin(); it != withs.rend(); ++it) {
        // Only objects of known class can confirm a member here. Those of unknown class are put
        // off until nearly every other meaning has been tried, otherwise they would swallow each
        // name used inside the with block.
        if (it->cls) {
            if (MemberData *m = dataOf(it->cls)->find(up)) {
                s.kind = SymKind::WithMember;
                s.withReg = it->reg;
                s.member = m;
                return s;
            }
        }
    }
    if (!isMain || !locals.isEmpty()) {
        const auto l = locals.constFind(up);
        // In the main block RESULT is not taken from the locals, so the search goes on to the
        // later tables.
        if (l != locals.constEnd() && (!isMain || up != QStringLiteral("RESULT"))) {
            s.kind = SymKind::Local;
            s.index = l->reg;
            s.isRef = l->isRef;
            s.cls = l->cls;
            return s;
        }
    }
    if (localConsts.contains(up)) {
        s.kind = SymKind::Const;
        s.value = localConsts.value(up);
        return s;
    }
    if (watchValues.contains(up)) {
        s.kind = SymKind::Const;
        s.value = watchValues.value(up);
        return s;
    }
    // Register 0 holds the function's result. When forCall is set this step is skipped and the
    // name can reach routineDecls below, which makes a recursive call possible. fnName must
    // already be in upper case for the comparison to hold.
    if (!fnName.isEmpty() && up == fnName && !forCall) {
        s.kind = SymKind::Local; // the function's name stands for Result
        s.index = 0;
        return s;
    }
    if (unitConsts.contains(up)) {
        s.kind = SymKind::Const;
        s.value = unitConsts.value(up);
        return s;
    }
    if (globalIndex.contains(up)) {
        s.kind = SymKind::Global;
        s.index = globalIndex.value(up);
        s.cls = globalClass.value(up);
        // While the main block is compiled, its first mainWindow globals live in registers,
        // shifted by one because register 0 is reserved. With mainWindow 5, global 3 becomes Local
        // register 4, while global 5 stays a Global. In other routines the same name remains a
        // Global.
        if (isMain && s.index < mainWindow) {
            s.kind = SymKind::Local;
            s.index += 1;
        }
        return s;
    }
    if (routineDecls.contains(up)) {
        s.kind = SymKind::Routine;
        s.index = routineDecls.value(up).first;
        // Points into the protos storage of the unit being compiled, so it must not be kept while
        // routines are still being added there.
        s.proto = &m_gen.code().protos[size_t(s.index)];
        return s;
    }
    if (enumTypes.contains(up) || typeAliases.contains(up)) {
        s.kind = SymKind::Type;
        return s;
    }
    // units used, the last named first
    for (auto it = usedUnits.rbegin(); it != usedUnits.rend(); ++it) {
        // Within one unit constants win over globals, globals over routines, and the unit's own
        // name comes last. Globals and routines count only when exported. A constant is taken over
        // by value and needs no import, while the other two are registered under their declared
        // spelling, not the one used in the script.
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
                s.index = m_gen.importIndex(ImportKind::UnitGlobal, u.unitName, g.name);
                return s;
            }
        for (const Proto &pr : u.protos)
            if (pr.exported && upperName(pr.name) == up) {
                s.kind = SymKind::Import;
                s.importKind = ImportKind::UnitRoutine;
                s.proto = &pr;
                s.index = m_gen.importIndex(ImportKind::UnitRoutine, u.unitName, pr.name, minArgs(pr),
                                            int(pr.params.size()), refMask(pr));
                return s;
            }
        if (upperName(u.unitName) == up) {
            s.kind = SymKind::Unit;
            s.unitName = u.unitName;
            return s;
        }
    }
    // Tried after the script's own declarations and the used units, so a script routine called Inc
    // hides the built-in one, but ahead of the library globals.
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
            // The argument limits cover the whole overload chain, so the import accepts a count
            // that any one of the overloads could take.
            s.index = m_gen.importIndex(ImportKind::LibFunction, {}, name, overloadMin(e.function),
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
            s.index = m_gen.importIndex(ImportKind::LibVariable, {}, name);
            return s;
        case GlobalEntry::Class:
            s.kind = SymKind::Class;
            s.cls = e.cls;
            return s;
        case GlobalEntry::HostVariable:
            s.kind = SymKind::Import;
            s.importKind = ImportKind::HostVariable;
            s.index = m_gen.importIndex(ImportKind::HostVariable, {}, name);
            return s;
        case GlobalEntry::HostObject:
            s.kind = SymKind::Import;
            s.importKind = ImportKind::HostObject;
            s.cls = e.cls;
            s.index = m_gen.importIndex(ImportKind::HostObject, {}, name);
            return s;
        // Such a name is reported only when a script uses it and no earlier table claimed it; the
        // reason given at registration goes into the message.
        case GlobalEntry::Unavailable:
            m_gen.failAt(QStringLiteral("'%1' is not available on this system: %2").arg(name, e.reason), p);
        }
    }
    if (m_core.libraryUnits.contains(up)) {
        s.kind = SymKind::Unit;
        s.unitName = name;
        return s;
    }
    // with objects of unknown class: the member is looked up while running
    if (!withs.empty()) {
        for (auto it = withs.rbegin(); it != withs.rend(); ++it)
            if (!it->cls) {
                // The member stays null here, which sets this case apart from a with-object of
                // known class. The innermost object of unknown class takes the name.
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
    // VARIANT and OLEVARIANT are tested by name because baseTypeOf gives them the same answer as
    // an unknown word.
    if (baseTypeOf(up) != BaseType::Variant || up == QStringLiteral("VARIANT") ||
        up == QStringLiteral("OLEVARIANT")) {
        s.kind = SymKind::Type;
        return s;
    }
    // The names in watchRoutines get a message of their own here instead of coming back as
    // unknown.
    if (m_gen.watching() && watchRoutines.contains(up))
        m_gen.failAt(
            QStringLiteral("a watch may not call '%1': it only reads values and properties").arg(name), p);
    return s;
}

// Call this after resolve has found nothing. It records the new variable under its upper-case
// name, so the next use is found by resolve and does not declare it twice.
Sym Scope::implicitVar(const QString &name, SrcPos p)
{
    if (m_core.optionExplicit)
        m_gen.failAt(QStringLiteral("undeclared identifier: '%1'").arg(name), p);
    const QString up = upperName(name);
    Sym s;
    if (isMain) {
        // In the main block an implicit variable becomes a global of the unit. Its index is its
        // place in the globals list: after two existing globals the new one gets index 2.
        GlobalDecl g;
        g.name = name;
        m_gen.code().globals.push_back(g);
        const int idx = int(m_gen.code().globals.size() - 1);
        globalIndex.insert(up, idx);
        s.kind = SymKind::Global;
        s.index = idx;
        return s;
    }
    // first pass: remember the name; the second pass declares it with the locals
    implicitNames << name;
    const int reg = m_gen.allocLocal();
    locals.insert(up, {reg, false, nullptr});
    s.kind = SymKind::Local;
    s.index = reg;
    return s;
}

// Finds the owner by address: p must be the element inside a unit's protos, not a copy. A copy
// would match no range and be credited to the unit being compiled, and its default indexes would
// then be read from the wrong constants.
const CompiledCode *Scope::unitOf(const Proto &p) const
{
    for (const auto &u : usedUnits)
        if (!u->protos.empty() && &p >= &u->protos.front() && &p <= &u->protos.back())
            return u.get();
    return &m_gen.code();
}

} // namespace zq::scripter::detail
