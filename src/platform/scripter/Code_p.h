#pragma once

// Not interface: the compiled form of a unit and its instruction set.

#include "platform/scripter/Scripter.h"
#include "platform/scripter/Value_p.h"

#include <QtCore/QString>

#include <vector>

namespace zq::scripter {

namespace detail {

// Register operands are frame-relative. An "RK" operand is a register, or a
// constant when its top bit is set. Jump targets and table indexes sit in d.
// The operand kinds of every instruction are listed in opFormat (CodeStream.cpp),
// which the loader checks stored code against.
#define ZQ_SCRIPT_OPS(X)                                                                                     \
    X(Nop)                                                                                                   \
    X(Move)      /* R[a] = R[b] */                                                                           \
    X(LoadK)     /* R[a] = K[d] */                                                                           \
    X(LoadInt)   /* R[a] = d */                                                                              \
    X(LoadEmpty) /* R[a] = Empty */                                                                          \
    X(LoadNil)   /* R[a] = nil */                                                                            \
    X(LoadNull)  /* R[a] = Null */                                                                           \
    X(GetG)      /* R[a] = G[d] */                                                                           \
    X(SetG)      /* G[d] = R[a] */                                                                           \
    X(GetX)      /* R[a] = import d (variable, constant, object, class) */                                   \
    X(SetX)      /* import d = R[a] */                                                                       \
    X(Deref)     /* R[a] = *R[b] (by-reference parameter) */                                                 \
    X(SetRef)    /* *R[a] = R[b] */                                                                          \
    X(RefR)      /* R[a] = reference to R[b] (or R[b] itself when it is one) */                              \
    X(RefG)      /* R[a] = reference to G[d] */                                                              \
    X(RefX)      /* R[a] = reference to import d (another unit's global) */                                  \
    X(Add)       /* R[a] = RK[b] + RK[c] ... */                                                              \
    X(Sub)                                                                                                   \
    X(Mul)                                                                                                   \
    X(Div)                                                                                                   \
    X(IntDiv)                                                                                                \
    X(Mod)                                                                                                   \
    X(And)                                                                                                   \
    X(Or)                                                                                                    \
    X(Xor)                                                                                                   \
    X(Shl)                                                                                                   \
    X(Shr)                                                                                                   \
    X(Concat)                                                                                                \
    X(Eq)                                                                                                    \
    X(Ne)                                                                                                    \
    X(Lt)                                                                                                    \
    X(Le)                                                                                                    \
    X(Gt)                                                                                                    \
    X(Ge)                                                                                                    \
    X(In)                                                                                                    \
    X(Neg) /* R[a] = -R[b] */                                                                                \
    X(Not)                                                                                                   \
    X(Is)    /* R[a] = R[b] is class import d */                                                             \
    X(As)    /* R[a] = R[b] as class import d */                                                             \
    X(Jmp)   /* pc = d */                                                                                    \
    X(JObj)  /* if R[a] is an object: pc = d */                                                              \
    X(OpRef) /* *R[a] = *R[a] <op b> RK[c], in place (texts grow without a copy) */                          \
    X(Loop)  /* pc = d, a backward jump that checks for a halt */                                            \
    X(JF)    /* if not R[a]: pc = d */                                                                       \
    X(JT)                                                                                                    \
    X(JFBool) /* if R[a] is False (a Boolean): pc = d; short-circuit and */                                  \
    X(JTBool) /* if R[a] is True: pc = d; short-circuit or */                                                \
    X(JNLt)   /* if not (RK[b] < RK[c]): pc = d */                                                           \
    X(JNLe)                                                                                                  \
    X(JNGt)                                                                                                  \
    X(JNGe)                                                                                                  \
    X(JNEq)                                                                                                  \
    X(JNNe)                                                                                                  \
    X(ForPrep)     /* R[a] counter, R[b] limit; a up-count when c = 0; exits to d */                         \
    X(ForLoop)     /* step R[a] toward R[b]; back to d while inside */                                       \
    X(Call)        /* frame at a: R[a] result, R[a+1..a+b] arguments; routine d */                           \
    X(CallX)       /* as Call, a routine of another unit, import d */                                        \
    X(CallLib)     /* as Call, a global library function, import d */                                        \
    X(CallM)       /* R[a] = R[a].name d (R[a+1..a+b]); cache c */                                           \
    X(CallCls)     /* R[a] = class member import d (R[a+1..a+b]) */                                          \
    X(GetP)        /* R[a] = R[b].name d; cache c */                                                         \
    X(SetP)        /* R[a].name d := R[b]; cache c */                                                        \
    X(GetIP)       /* R[a] = R[b].name d [R[b+1..b+c]] (indexed property, or index into the member) */       \
    X(SetIP)       /* R[a].name d [R[a+1..a+c]] := R[a+c+1] */                                               \
    X(GetIx)       /* R[a] = R[b][R[b+1..b+c]] */                                                            \
    X(SetIx)       /* (*R[a])[R[a+1..a+c]] := R[a+c+1] */                                                    \
    X(SetAdd)      /* R[a] := R[a] + [R[b]] */                                                               \
    X(SetAddRange) /* R[a] := R[a] + [R[b]..R[c]] */                                                         \
    X(NewSet)      /* R[a] = [] */                                                                           \
    X(MakeArray)   /* R[a] = array (from 0) of R[b .. b+c-1]: an open array argument */                      \
    X(NewArray)    /* R[a] = array [c .. c+d-1] of initial K[b] (K[b] empty when b = 0xFFFF) */              \
    X(Intrinsic)   /* R[a] = intrinsic c (R[a+1..a+b]) */                                                    \
    X(Try)         /* handler: pc d; the exception object goes to R[a]; c = 1 for finally */                 \
    X(EndTry)      /* drop the innermost handler */                                                          \
    X(ExcIs)       /* R[a] = exception R[b] is class import d */                                             \
    X(EndExcept)   /* the handler of the exception in R[a] ends: freed, unless c = 1 and it is R[b] */       \
    X(Reraise)     /* raise the exception in R[a] again */                                                   \
    X(Raise)       /* raise the exception object R[a] */                                                     \
    X(Ret)                                                                                                   \
    X(Stmt)     /* debug point: line d, column c */                                                          \
    X(CheckObj) /* R[a] must be an object (with statements) */                                               \
    X(Native)   /* R[0] = the external routine of proto d (R[1..]) */

enum Op : quint16 {
#define ZQ_OP_ENUM(name) Op_##name,
    ZQ_SCRIPT_OPS(ZQ_OP_ENUM)
#undef ZQ_OP_ENUM
        Op_Count
};

struct Instr
{
    quint16 op = Op_Nop;
    quint16 a = 0;
    quint16 b = 0;
    quint16 c = 0;
    qint32 d = 0;
};

constexpr quint16 RKConst = 0x8000;
constexpr int MaxRegisters = 0x7FF0;

enum class Intrinsic : quint16 {
    Length,
    High,
    Low,
    Ord,
    Chr,
    Assigned,
    SetLength, // R[a+1] is a reference
    Inc,       // R[a+1] reference, R[a+2] amount
    Dec,
    Write,
    WriteLn,
    Include, // R[a+1] reference to a set, R[a+2] element
    Exclude,
    Succ,
    Pred,
    Free,         // R[a+1] reference to an object variable (FreeAndNil)
    ElementCount, // elements of an array, text or list (for-in)
    ElementAt,    // element R[a+2] (from 0) of R[a+1]
    Count
};

struct LineEntry
{
    qint32 pc;
    qint32 line;
    qint32 col;
};

enum class ParamKind : quint8 { Value, Ref };

// Parameter and result types of external routines.
enum class NativeType : quint8 {
    None,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Bool8,
    Double,
    Single,
    Utf8Text,
    Utf16Text
};

struct Proto
{
    QString name;
    bool isFunction = false;
    std::vector<ParamKind> params;
    std::vector<qint32> defaults; // per parameter: constant index, or -1 when required
    quint32 arrayParams = 0;      // parameters declared as arrays: [a, b] passes an array there, not a set
    qint32 nregs = 1;
    qint32 resultInit = -1;      // constant index of Result's start value, or -1 (Empty)
    std::vector<qint32> regInit; // per local, from register 1 + params: constant index or -1 (Empty)
    std::vector<Instr> code;
    std::vector<LineEntry> lines;                       // ordered by pc
    std::vector<std::pair<QString, qint32>> localNames; // Result, parameters and locals by register (watches)
    bool exported = false;
    // An external routine of a shared library: bound by name when linked, if the engine allows the library.
    QString externalLibrary;
    QString externalName;
    std::vector<NativeType> externalArgs;
    NativeType externalResult = NativeType::None;
};

enum class ImportKind : quint8 {
    LibFunction,  // owner: empty, name
    LibConstant,  // name
    LibVariable,  // name
    LibClass,     // name
    ClassMember,  // owner: class, name
    HostVariable, // name (declared or bound)
    HostObject,   // name
    HostConstant, // name
    UnitRoutine,  // owner: unit, name
    UnitGlobal,   // owner: unit, name
};

struct Import
{
    ImportKind kind;
    QString owner;
    QString name;
    // For callables: argument counts and by-reference positions, checked when bound.
    qint32 minArgs = 0;
    qint32 maxArgs = 0;
    quint32 byRefMask = 0;
};

struct GlobalDecl
{
    QString name;
    qint32 init = -1; // constant index or -1 (Empty)
    bool exported = true;
};

struct ExportedConst
{
    QString name;
    qint32 constant;
};

} // namespace detail

class CompiledCode
{
public:
    QString unitName;
    Language language = Language::Pascal;
    bool debugInfo = false;
    QStringList uses; // script units this one needs, in order
    std::vector<detail::Value> constants;
    std::vector<detail::Proto> protos;
    qint32 mainProto = -1;
    qint32 mainWindow = 0;    // 0, or all globals: the main block has them as its registers 1..n
    qint32 globalsProto = -1; // builds the globals' arrays when the unit starts
    std::vector<detail::GlobalDecl> globals;
    std::vector<detail::Import> imports;
    std::vector<QString> names; // member names, upper-case
    qint32 cacheCount = 0;
    std::vector<detail::ExportedConst> consts;
    QStringList libraryUnits; // library units named in uses
};

} // namespace zq::scripter
