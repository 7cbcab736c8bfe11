/*
 * Computes constant expressions at compile time by walking the expression tree from the leaves up.
 * fold() answers false for anything it cannot settle, which leaves the expression to its caller,
 * while a fault raised by an operation is reported at the expression's position. Names are
 * resolved through the compiler's scope first and the engine's globals last, so what a name folds
 * to depends on the constants those tables hold at the time of the call. typeBound() works apart
 * from that path and answers High and Low for type names.
 */
#include "platform/scripter/ConstFold_p.h"

namespace zq::scripter::detail {

// Runs one folding step and turns a run-time exception into a compile error at e. Operands are
// folded before this is entered, so an error is reported at the innermost expression that failed.
template <class F> bool ConstFolder::guardFold(const Expr &e, F &&f)
{
    try {
        f();
    } catch (const rtl::Exception &ex) {
        m_gen.failAt(ex.Message, e.pos);
    }
    return true;
}

bool ConstFolder::fold(const Expr &e, Value &out)
{
    // A false result means "not constant", not an error; out should be used only after true.
    switch (e.kind) {
    case ExprKind::Literal:
        out = m_core.fromVariant(e.value);
        return true;
    case ExprKind::Nil:
        out = Value::makeNil();
        return true;
    case ExprKind::Name: {
        // The order of the lookups is the hiding rule: a routine's own constant hides the unit's,
        // and both hide True and False, the used units and the engine's globals.
        const QString up = upperName(e.name);
        if (m_scope.localConsts.contains(up)) {
            out = m_scope.localConsts.value(up);
            return true;
        }
        if (m_scope.unitConsts.contains(up)) {
            out = m_scope.unitConsts.value(up);
            return true;
        }
        if (up == QStringLiteral("TRUE") || up == QStringLiteral("FALSE")) {
            out = Value::makeBool(up == QStringLiteral("TRUE"));
            return true;
        }
        // The first used unit that exports the name wins, in the order of usedUnits.
        for (const auto &u : m_scope.usedUnits)
            for (const ExportedConst &c : u->consts)
                if (upperName(c.name) == up) {
                    out = u->constants[size_t(c.constant)];
                    return true;
                }
        const auto g = m_core.globals.constFind(up);
        // Variables, functions and host objects share this table, so the kind is tested; their
        // values are not known while compiling.
        if (g != m_core.globals.constEnd() &&
            (g.value()->kind == GlobalEntry::Constant || g.value()->kind == GlobalEntry::HostConstant)) {
            out = g.value()->value;
            return true;
        }
        return false;
    }
    case ExprKind::Unary: {
        Value a;
        if (!fold(*e.left, a))
            return false;
        return guardFold(e, [&] {
            // opArith takes two operands, so the single one fills both places. Unary plus falls to
            // the last branch and passes the value through.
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
        // Type tests, casts and set membership are left unfolded, even when both sides are
        // constant.
        if (e.binOp == BinOp::Is || e.binOp == BinOp::As || e.binOp == BinOp::In)
            return false;
        // Both sides must be constant: 2 + 3 * 4 folds the right side to 12 and then gives 14,
        // while True or x with a variable x is not folded.
        if (!fold(*e.left, a) || !fold(*e.right, b))
            return false;
        return guardFold(e, [&] { foldBinary(e.binOp, a, b, out); });
    }
    case ExprKind::SetCtor: {
        SetBits bits;
        for (const auto &el : e.args) {
            Value lo, hi;
            if (el->kind == ExprKind::Range) {
                if (!fold(*el->left, lo) || !fold(*el->right, hi))
                    return false;
            } else {
                if (!fold(*el, lo))
                    return false;
                hi = lo;
            }
            // A range with its ends reversed, such as 5..3, adds no members, because the loop
            // below does not run.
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
        if ((up != QStringLiteral("CHR") && up != QStringLiteral("ORD")) || !fold(*e.args[0], a))
            return false;
        // Chr(65) folds to the text "A". A number outside 0..65535 does not fit one UTF-16 unit
        // and is left unfolded.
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

void ConstFolder::foldBinary(BinOp op, const Value &a, const Value &b, Value &out)
{
    // opCompare is tested for exact results, so a result other than -1, 0 or 1 makes all four
    // order comparisons false; writing Ge as "not Lt" would change that.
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

int ConstFolder::ordinalOf(const Value &v, SrcPos p)
{
    // Stays -1 for a value that is no ordinal, such as a double or a text of two characters, so
    // the range check below refuses it too. "A" gives 65.
    qint64 o = -1;
    if (v.tag == Tag::Str && v.s.size() == 1)
        o = v.s.at(0).unicode();
    else if (v.isWhole())
        o = v.i;
    else if (v.tag == Tag::Bool)
        o = v.i;
    if (o < 0 || o > 255)
        m_gen.failAt(QStringLiteral("set elements must be ordinals from 0 to 255"), p);
    return int(o);
}

bool ConstFolder::typeBound(Intrinsic which, const Expr &arg, Value &out)
{
    if (arg.kind != ExprKind::Name || (which != Intrinsic::High && which != Intrinsic::Low))
        return false;
    const QString up = upperName(arg.name);
    const bool high = which == Intrinsic::High;
    // Keys are in upper case because the name is looked up through upperName(). High(SmallInt)
    // gives 32767 and Low(SmallInt) gives -32768.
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
        // Sets the 64-bit tag explicitly, so that both bounds of Int64 carry it whatever tag
        // makeWhole chose.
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
    // Reached only when no built-in type has the name. Members count from 0, so an enumeration of
    // three gives Low 0 and High 2.
    for (const EnumDecl &e : m_ast.enums)
        if (upperName(e.name) == up) {
            out = Value::makeInt(high ? int(e.members.size()) - 1 : 0);
            return true;
        }
    return false;
}

} // namespace zq::scripter::detail
