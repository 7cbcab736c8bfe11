#pragma once

// Not interface: the intermediate form every dialect's front end produces and
// the compiler consumes. It names no dialect: a Pascal and a Basic unit become
// the same nodes, so one compiler, one virtual machine and one debug hook
// (a statement's line and column) serve both.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

namespace zq::scripter::detail {

struct SrcPos
{
    int line = 0;
    int col = 0;
};

enum class BinOp {
    Add,
    Sub,
    Mul,
    Div,    // real division
    IntDiv, // whole-number division
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    In,
    Is,
    As,
    Concat, // text joining whatever the operands are
};

enum class UnOp { Neg, Not, Plus };

enum class ExprKind {
    Literal, // value
    Name,    // name
    Member,  // base . name
    Index,   // base [ args ]
    Call,    // callee ( args ); hasParens tells a bare name from name()
    Unary,
    Binary,
    SetCtor, // [ a, b..c ]
    Range,   // a .. b inside a set constructor or case label
    Nil,
    Inherited,
    ArrayLit, // ( a, b, c ): the elements of an initialised array, args
};

struct Expr
{
    ExprKind kind;
    SrcPos pos;
    rtl::Variant value;                // Literal
    QString name;                      // Name, Member
    std::unique_ptr<Expr> left, right; // Member/Index/Call: left is the base; Binary/Unary/Range operands
    std::vector<std::unique_ptr<Expr>> args;
    BinOp binOp = BinOp::Add;
    UnOp unOp = UnOp::Neg;
    bool hasParens = false;
    int height = 1; // of the tree below: the compiler walks it recursively

    explicit Expr(ExprKind k, SrcPos p) : kind(k), pos(p) {}
};
using ExprPtr = std::unique_ptr<Expr>;

enum class StmtKind {
    Empty,
    Block,
    Assign,
    Call, // an expression evaluated for its effect
    If,
    Case,
    For,
    ForIn,
    While,
    Repeat, // body until cond
    Break,
    Continue,
    Exit,
    Try, // except handlers and/or finally
    Raise,
    With,
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

struct CaseBranch
{
    std::vector<ExprPtr> labels; // values or ranges
    StmtPtr body;
};

struct ExceptHandler
{
    QString varName;   // may be empty
    QString className; // empty: catch-all
    SrcPos pos;
    StmtPtr body;
};

struct Stmt
{
    StmtKind kind;
    SrcPos pos;
    ExprPtr target; // Assign target, For variable
    ExprPtr expr;   // Assign value, Call, If/While/Repeat cond, Case selector, For start, Exit value, Raise
    ExprPtr expr2;  // For limit
    ExprPtr step;   // For: Basic's loop, with its Step (null for Pascal's loops)
    bool downTo = false;
    std::vector<StmtPtr> body; // Block, Repeat body, Try body
    StmtPtr thenS, elseS;      // If; Case else; For/While/With body in thenS
    std::vector<CaseBranch> branches;
    std::vector<ExceptHandler> handlers; // Try
    bool hasExcept = false;
    StmtPtr exceptElse; // Try: 'else' of an except block, or a bare except body
    bool hasFinally = false;
    std::vector<StmtPtr> finallyBody;
    std::vector<ExprPtr> withObjects;

    explicit Stmt(StmtKind k, SrcPos p) : kind(k), pos(p) {}
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    // A long else-if chain is freed link by link, not by recursion.
    ~Stmt()
    {
        while (elseS && elseS->kind == StmtKind::If && elseS->elseS) {
            StmtPtr next = std::move(elseS->elseS);
            elseS = std::move(next);
        }
    }
};

// A declared type: a name (Integer, string, TStringList, ...) or an array.
struct TypeRef
{
    QString name;           // empty: untyped (Variant)
    bool isArray = false;   // array of / array[lo..hi] of
    bool isStatic = false;  // array[lo..hi]
    int low = 0, high = -1; // static bounds
    std::shared_ptr<TypeRef> element;
};

struct VarDecl
{
    QString name;
    TypeRef type;
    ExprPtr init;
    SrcPos pos;
};

struct ConstDecl
{
    QString name;
    ExprPtr value;
    SrcPos pos;
};

enum class ParamMode { Value, Var, Const, Out };

struct ParamDecl
{
    QString name;
    ParamMode mode = ParamMode::Value;
    TypeRef type;
    ExprPtr defaultValue;
};

struct RoutineDecl
{
    QString name;
    SrcPos pos;
    bool isFunction = false;
    std::vector<ParamDecl> params;
    TypeRef resultType;
    std::vector<VarDecl> vars;
    std::vector<ConstDecl> consts;
    StmtPtr body; // null for a forward or external declaration
    bool isForward = false;
    bool isExternal = false;
    QString externalLibrary, externalName;
    bool inInterface = false;
};

// Enumerated types give their members as constants 0, 1, 2...
struct EnumDecl
{
    QString name;
    QStringList members;
    SrcPos pos;
};

struct TypeDecl
{
    QString name;
    TypeRef type;
    SrcPos pos;
};

struct UnitAst
{
    QString name; // from a unit or program header, may be empty
    bool isUnit = false;
    QStringList uses;
    std::vector<SrcPos> usesPos;
    std::vector<VarDecl> vars;
    std::vector<ConstDecl> consts;
    std::vector<EnumDecl> enums;
    std::vector<TypeDecl> types;
    std::vector<std::unique_ptr<RoutineDecl>> routines;
    StmtPtr main; // null when the unit has no main block
    SrcPos mainPos;
};

} // namespace zq::scripter::detail
