#pragma once

// Not interface: the compiler's names. What a name stands for where it is met (a local, a
// global, a constant, a routine of this unit or another, a library's function, class or
// variable, a member of a with-object), types and their start values. Names of other units
// and of the libraries become imports of the unit being compiled.

#include "platform/scripter/CodeGen_p.h"

#include <QtCore/QSet>

namespace zq::scripter::detail {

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

struct WithCtx
{
    int reg;
    const ClassDef *cls;
};

enum class BaseType { Variant, Integer, Int64, Float, Currency, Date, String, Boolean, Object, Array, Set };

BaseType baseTypeOf(const QString &upper);

// Argument counts and by-reference positions of what a call names.
int minArgs(const Proto &p);
quint32 refMask(const Proto &p);

class Scope
{
public:
    Scope(EngineCore &core, CodeGen &gen) : m_core(core), m_gen(gen) {}

    Sym resolve(const QString &name, SrcPos p, bool forCall = false);
    // An undeclared name: an implicit variable unless declarations are required.
    Sym implicitVar(const QString &name, SrcPos p);

    const ClassDef *classFor(const TypeRef &t) const;
    TypeRef resolveAlias(TypeRef t, int depth = 0) const;
    // The value a variable of this type starts with.
    Value initialValue(const TypeRef &t0, SrcPos p);
    // The unit whose constants a routine's defaults index.
    const CompiledCode *unitOf(const Proto &p) const;

    // the unit's
    QHash<QString, Value> unitConsts;
    QSet<QString> enumTypes;
    QHash<QString, TypeRef> typeAliases;
    QHash<QString, int> globalIndex;
    QHash<QString, const ClassDef *> globalClass;
    QHash<QString, std::pair<int, bool>> routineDecls; // proto index, body seen
    QHash<QString, SrcPos> routinePos;
    std::vector<std::shared_ptr<const CompiledCode>> usedUnits;
    QHash<QString, Value> watchValues;
    QSet<QString> watchRoutines; // of the paused unit: a watch names them only to be refused

    // the routine's
    QHash<QString, Value> localConsts;
    QHash<QString, LocalVar> locals;
    std::vector<WithCtx> withs;
    QString fnName;
    bool fnNameCalls = false; // fnName read in an expression calls the function
    bool isMain = false;
    int mainWindow = 0; // the main block being compiled has globals 0..n-1 as registers 1..n
    QStringList implicitNames;

private:
    EngineCore &m_core;
    CodeGen &m_gen;
};

} // namespace zq::scripter::detail
