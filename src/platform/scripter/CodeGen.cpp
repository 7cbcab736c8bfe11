/*
 * Builds the tables and instructions of one compiled unit. The table functions hand back a number
 * for an instruction to carry; constants, imports and names go through a hash first, so a repeated
 * request can get the number it got before. Entries are appended and not moved, so a number stays
 * good once an instruction holds it. loadConst and markStatement emit into the routine m_proto
 * points at, which must be set before they are called.
 */
#include "platform/scripter/CodeGen_p.h"

namespace zq::scripter::detail {

CodeGen::CodeGen(const QString &unitName, bool debugPoints)
    : m_unitName(unitName), m_code(std::make_shared<CompiledCode>()), m_debugPoints(debugPoints)
{}

void CodeGen::failAt(const QString &msg, SrcPos p) const
{
    throw EScriptError(EScriptError::Compile, msg, m_unitName, p.line, p.col);
}

int CodeGen::constIndex(const Value &v)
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
        // The tag is part of the key, so Int 1 and Int64 1 stay two entries and each keeps its own
        // type.
        key = QString::number(int(v.tag)) + u':' + QString::number(v.i);
        break;
    case Tag::Str:
        key = QStringLiteral("s:") + v.s;
        break;
    // Kinds without a key, such as sets, are not looked up: an equal one takes another entry.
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

int CodeGen::importIndex(ImportKind kind, const QString &owner, const QString &name, int minArgs, int maxArgs,
                         quint32 mask)
{
    // Owner and name are compared in upper case, while the entry keeps the spelling of the first
    // request. Argument counts and mask are no part of the key, so those of the first request stay
    // in force.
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

int CodeGen::nameIndex(const QString &name)
{
    // The upper-case form is both key and stored text, so 'Left' and 'LEFT' share one index.
    const QString up = upperName(name);
    const auto it = m_names.constFind(up);
    if (it != m_names.constEnd())
        return it.value();
    m_code->names.push_back(up);
    const int idx = int(m_code->names.size() - 1);
    m_names.insert(up, idx);
    return idx;
}

quint16 CodeGen::newCache()
{
    // The highest number given out is 0xFFFE, which fits a 16-bit operand.
    if (m_code->cacheCount >= 0xFFFF)
        failAt(QStringLiteral("script too large"), m_pos);
    return quint16(m_code->cacheCount++);
}

// Constants are stored, not run: arrays (static arrays) are built by NewArray.
int CodeGen::initConst(const Value &v)
{
    if (v.tag == Tag::Empty)
        return -1;
    return constIndex(v);
}

void CodeGen::loadConst(int r, const Value &v)
{
    // A small integer travels in the instruction's signed 32-bit d field and takes no table entry.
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

void CodeGen::markStatement(SrcPos p)
{
    LineEntry le;
    le.pc = here();
    le.line = p.line;
    le.col = p.col;
    // If the last statement emitted nothing, the new one replaces its entry. LoadCode refuses a
    // line table whose positions do not strictly rise.
    if (m_proto->lines.empty() || m_proto->lines.back().pc != le.pc)
        m_proto->lines.push_back(le);
    else
        m_proto->lines.back() = le;
    // The column goes into a 16-bit field and is capped at 65535; the line has the 32-bit one.
    if (m_debugPoints)
        emit(Op_Stmt, 0, 0, quint16(std::min(p.col, 0xFFFF)), p.line);
}

quint16 binOpCode(BinOp op)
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

} // namespace zq::scripter::detail
