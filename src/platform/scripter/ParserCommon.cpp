/*
 * Builds expression nodes and reads decimal numbers for the dialects' parsers. Compound nodes pass
 * through a height check that bounds the tree, while literals are made directly in the narrowest
 * integer type that fits. Signs on literals are folded where the result is exact.
 */
#include "platform/scripter/Parser_p.h"
#include "platform/scripter/ScriptError.h"

#include <charconv>

namespace zq::scripter::detail {

// Height is one more than the tallest child, so children must be sealed first. A chain such as a +
// b + c is built in a loop and deepens the tree without parser nesting, so the nesting bound alone
// would not limit it. Left and right may be null, args entries may not.
ExprPtr Sealed(ExprPtr e, const QString &unitName)
{
    int h = 0;
    if (e->left)
        h = std::max(h, e->left->height);
    if (e->right)
        h = std::max(h, e->right->height);
    for (const auto &a : e->args)
        h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > MaxExprHeight)
        throw EScriptError(EScriptError::Compile, QStringLiteral("expression too long"), unitName,
                           e->pos.line, e->pos.col);
    return e;
}

ExprPtr MakeBinary(BinOp op, ExprPtr l, ExprPtr r, SrcPos p, const QString &unitName)
{
    auto e = std::make_unique<Expr>(ExprKind::Binary, p);
    e->binOp = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return Sealed(std::move(e), unitName);
}

ExprPtr MakeLiteral(rtl::Variant v, SrcPos p)
{
    auto e = std::make_unique<Expr>(ExprKind::Literal, p);
    e->value = std::move(v);
    return e;
}

ExprPtr MakeIntLiteral(qint64 v, SrcPos p)
{
    // 2147483647 stays 32-bit, 2147483648 becomes 64-bit.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return MakeLiteral(rtl::Variant(qint32(v)), p);
    return MakeLiteral(rtl::Variant(v), p);
}

ExprPtr MakeSigned(ExprPtr operand, bool negative, SrcPos p, const QString &unitName)
{
    if (operand->kind == ExprKind::Literal && negative) {
        const rtl::Variant &v = operand->value;
        // INT32_MIN is left to a unary node, as its negation does not fit 32 bits.
        if (v.type() == rtl::varInteger && v.toInteger() != INT32_MIN)
            return MakeLiteral(rtl::Variant(qint32(-v.toInteger())), p);
        // The sign is read apart from the digits, so -2147483648 arrives as the 64-bit literal
        // 2147483648 and is brought back to 32 bits here.
        if (v.type() == rtl::varInt64 && v.toInt64() == qint64(INT32_MAX) + 1)
            return MakeLiteral(rtl::Variant(qint32(INT32_MIN)), p);
        if (v.type() == rtl::varDouble)
            return MakeLiteral(rtl::Variant(-v.toDouble()), p);
    }
    auto e = std::make_unique<Expr>(ExprKind::Unary, p);
    e->unOp = negative ? UnOp::Neg : UnOp::Plus;
    e->left = std::move(operand);
    return Sealed(std::move(e), unitName);
}

LexedNumber LexNumber(const QString &src, qsizetype &i)
{
    LexedNumber n;
    const qsizetype start = i;
    while (i < src.size() && src.at(i).isDigit())
        ++i;
    // A dot counts only with a digit after it, so 1..5 yields 1 and leaves the range dots unread.
    if (i + 1 < src.size() && src.at(i) == u'.' && src.at(i + 1).isDigit()) {
        n.real = true;
        ++i;
        while (i < src.size() && src.at(i).isDigit())
            ++i;
    }
    if (i < src.size() && (src.at(i) == u'e' || src.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < src.size() && (src.at(j) == u'+' || src.at(j) == u'-'))
            ++j;
        // Without a digit the exponent is not taken: for 2e+ the position stays at the e.
        if (j < src.size() && src.at(j).isDigit()) {
            n.real = true;
            i = j;
            while (i < src.size() && src.at(i).isDigit())
                ++i;
        }
    }
    const QByteArray text = src.mid(start, i - start).toLatin1();
    const char *first = text.constData();
    const char *last = first + text.size();
    if (n.real) {
        n.ok = std::from_chars(first, last, n.rval).ec == std::errc();
        return n;
    }
    // Digits beyond 64 bits turn into a real: 99999999999999999999 gives 1e20.
    if (std::from_chars(first, last, n.ival).ec != std::errc()) {
        n.real = true;
        std::from_chars(first, last, n.rval);
    }
    return n;
}

} // namespace zq::scripter::detail
