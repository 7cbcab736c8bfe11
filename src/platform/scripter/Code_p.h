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
// Each instruction names the kinds of its operands a, b, c and d (OperandKind);
// the loader checks stored code against them (opFormat).
#define ZQ_SCRIPT_OPS(X)                                                                                     \
    X(Nop, No, No, No, No)                                                                                   \
    X(Move, Reg, Reg, No, No)     /* R[a] = R[b] */                                                          \
    X(LoadK, Reg, No, No, K)      /* R[a] = K[d] */                                                          \
    X(LoadInt, Reg, No, No, No)   /* R[a] = d */                                                             \
    X(LoadEmpty, Reg, No, No, No) /* R[a] = Empty */                                                         \
    X(LoadNil, Reg, No, No, No)   /* R[a] = nil */                                                           \
    X(LoadNull, Reg, No, No, No)  /* R[a] = Null */                                                          \
    X(GetG, Reg, No, No, Global)  /* R[a] = G[d] */                                                          \
    X(SetG, Reg, No, No, Global)  /* G[d] = R[a] */                                                          \
    X(GetX, Reg, No, No, Import)  /* R[a] = import d (variable, constant, object, class) */                  \
    X(SetX, Reg, No, No, Import)  /* import d = R[a] */                                                      \
    X(Deref, Reg, Reg, No, No)    /* R[a] = *R[b] (by-reference parameter) */                                \
    X(SetRef, Reg, Reg, No, No)   /* *R[a] = R[b] */                                                         \
    X(RefR, Reg, Reg, No, No)     /* R[a] = reference to R[b] (or R[b] itself when it is one) */             \
    X(RefG, Reg, No, No, Global)  /* R[a] = reference to G[d] */                                             \
    X(RefX, Reg, No, No, Import)  /* R[a] = reference to import d (another unit's global) */                 \
    X(Add, Reg, RK, RK, No)       /* R[a] = RK[b] + RK[c] ... */                                             \
    X(Sub, Reg, RK, RK, No)                                                                                  \
    X(Mul, Reg, RK, RK, No)                                                                                  \
    X(Div, Reg, RK, RK, No)                                                                                  \
    X(IntDiv, Reg, RK, RK, No)                                                                               \
    X(Mod, Reg, RK, RK, No)                                                                                  \
    X(And, Reg, RK, RK, No)                                                                                  \
    X(Or, Reg, RK, RK, No)                                                                                   \
    X(Xor, Reg, RK, RK, No)                                                                                  \
    X(Shl, Reg, RK, RK, No)                                                                                  \
    X(Shr, Reg, RK, RK, No)                                                                                  \
    X(Concat, Reg, RK, RK, No)                                                                               \
    X(Eq, Reg, RK, RK, No)                                                                                   \
    X(Ne, Reg, RK, RK, No)                                                                                   \
    X(Lt, Reg, RK, RK, No)                                                                                   \
    X(Le, Reg, RK, RK, No)                                                                                   \
    X(Gt, Reg, RK, RK, No)                                                                                   \
    X(Ge, Reg, RK, RK, No)                                                                                   \
    X(In, Reg, RK, RK, No)                                                                                   \
    X(Neg, Reg, Reg, No, No) /* R[a] = -R[b] */                                                              \
    X(Not, Reg, Reg, No, No)                                                                                 \
    X(Is, Reg, Reg, No, Import)      /* R[a] = R[b] is class import d */                                     \
    X(As, Reg, Reg, No, Import)      /* R[a] = R[b] as class import d */                                     \
    X(Jmp, No, No, No, Jump)         /* pc = d */                                                            \
    X(JObj, Reg, No, No, Jump)       /* if R[a] is an object: pc = d */                                      \
    X(OpRef, Reg, Operation, RK, No) /* *R[a] = *R[a] <op b> RK[c], in place (texts grow without a copy) */  \
    X(Loop, No, No, No, Back)        /* pc = d, a backward jump that checks for a halt */                    \
    X(JF, Reg, No, No, Jump)         /* if not R[a]: pc = d */                                               \
    X(JT, Reg, No, No, Jump)                                                                                 \
    X(JFBool, Reg, No, No, Jump) /* if R[a] is False (a Boolean): pc = d; short-circuit and */               \
    X(JTBool, Reg, No, No, Jump) /* if R[a] is True: pc = d; short-circuit or */                             \
    X(JNLt, No, RK, RK, Jump)    /* if not (RK[b] < RK[c]): pc = d */                                        \
    X(JNLe, No, RK, RK, Jump)                                                                                \
    X(JNGt, No, RK, RK, Jump)                                                                                \
    X(JNGe, No, RK, RK, Jump)                                                                                \
    X(JNEq, No, RK, RK, Jump)                                                                                \
    X(JNNe, No, RK, RK, Jump)                                                                                \
    X(ForPrep, Reg, Reg, No, Jump)       /* R[a] counter, R[b] limit; a up-count when c = 0; exits to d */   \
    X(ForLoop, Reg, Reg, No, Back)       /* step R[a] toward R[b]; back to d while inside */                 \
    X(Call, Frame, Count, No, Routine)   /* frame at a: R[a] result, R[a+1..a+b] arguments; routine d */     \
    X(CallX, Frame, Count, No, Import)   /* as Call, a routine of another unit, import d */                  \
    X(CallLib, Frame, Count, No, Import) /* as Call, a global library function, import d */                  \
    X(CallM, Frame, Count, Cache, Name)  /* R[a] = R[a].name d (R[a+1..a+b]); cache c */                     \
    X(CallCls, Frame, Count, No, Import) /* R[a] = class member import d (R[a+1..a+b]) */                    \
    X(GetP, Reg, Reg, Cache, Name)       /* R[a] = R[b].name d; cache c */                                   \
    X(SetP, Reg, Reg, Cache, Name)       /* R[a].name d := R[b]; cache c */                                  \
    X(GetIP, Reg, ObjRow, CachedIndexes, Name)  /* R[a] = R[b].name d [R[b+1..b+c]] */                       \
    X(SetIP, StoreRow, No, CachedIndexes, Name) /* R[a].name d [R[a+1..a+c]] := R[a+c+1] */                  \
    X(GetIx, Reg, Reg, Indexes, Row)            /* R[a] = R[b][R[b+1..b+c]] */                               \
    X(SetIx, Reg, Row, Indexes, Reg)            /* (*R[a])[R[a+1..a+c]] := R[a+c+1] */                       \
    X(SetAdd, Reg, Reg, No, No)                 /* R[a] := R[a] + [R[b]] */                                  \
    X(SetAddRange, Reg, Reg, Reg, No)           /* R[a] := R[a] + [R[b]..R[c]] */                            \
    X(NewSet, Reg, No, No, No)                  /* R[a] = [] */                                              \
    X(MakeArray, Reg, Row, Count, No)   /* R[a] = array (from 0) of R[b .. b+c-1]: an open array argument */ \
    X(NewArray, Reg, KOrNone, No, Size) /* R[a] = array [c .. c+d-1] of K[b] (empty: b = 0xFFFF) */          \
    X(Intrinsic, Frame, Count, Intrinsic, No) /* R[a] = intrinsic c (R[a+1..a+b]) */                         \
    X(Try, Reg, No, No, Jump)      /* handler: pc d; the exception object goes to R[a]; c = 1 for finally */ \
    X(EndTry, No, No, No, No)      /* drop the innermost handler */                                          \
    X(ExcIs, Reg, Reg, No, Import) /* R[a] = exception R[b] is class import d */                             \
    X(EndExcept, Reg, Reg, No, No) /* the handler of R[a] ends: R[a] freed, unless c = 1 and it is R[b] */   \
    X(Reraise, Reg, No, No, No)    /* raise the exception in R[a] again */                                   \
    X(Raise, Reg, No, No, No)      /* raise the exception object R[a] */                                     \
    X(Ret, No, No, No, No)                                                                                   \
    X(Stmt, No, No, No, No)         /* debug point: line d, column c */                                      \
    X(CheckObj, Reg, No, No, No)    /* R[a] must be an object (with statements) */                           \
    X(Native, No, No, No, External) /* R[0] = the external routine of proto d (R[1..]) */

enum Op : quint16 {
#define ZQ_OP_ENUM(name, ...) Op_##name,
    ZQ_SCRIPT_OPS(ZQ_OP_ENUM)
#undef ZQ_OP_ENUM
        Op_Count
};

// What an operand holds, as the loader checks it. The counts that go with a run of
// registers are read from the field the run names.
enum class OperandKind : quint8 {
    No,            // unused, or a value of its own (a number, a line, a flag)
    Reg,           // a register
    RK,            // a register, or a constant with RKConst set
    K,             // a constant
    KOrNone,       // a constant, or 0xFFFF for none
    Global,        // a global of the unit
    Import,        // an import
    Name,          // a member name
    Cache,         // a member cache
    Jump,          // a forward jump target
    Back,          // a jump target of a loop instruction (which checks for a halt), any direction
    Frame,         // a call's registers: the result, then as many arguments as b counts
    Count,         // the count of a run of registers another operand names
    Row,           // registers from here, as many as c counts
    ObjRow,        // an object and the c indexes after it
    StoreRow,      // an object, the c indexes after it and the value
    Indexes,       // 1 to 16 indexes
    CachedIndexes, // up to 16 indexes; the member cache sits in c of the Nop that follows
    Intrinsic,     // an intrinsic
    Routine,       // a routine of the unit, whose parameters b counts
    External,      // a routine of the unit bound to an external one, its arguments in R[1..]
    Operation,     // the arithmetic an in-place change does: Add, Sub, Mul or Concat
    Size,          // the element count of a new array
};

struct OpFormat
{
    OperandKind a, b, c, d;
};

inline constexpr OpFormat opFormat[Op_Count] = {
#define ZQ_OP_FORMAT(name, a, b, c, d) {OperandKind::a, OperandKind::b, OperandKind::c, OperandKind::d},
    ZQ_SCRIPT_OPS(ZQ_OP_FORMAT)
#undef ZQ_OP_FORMAT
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
