/*
 * Compares Variants and does arithmetic on them by choosing a common kind from the two type codes.
 * Both compareValues and arith follow references first, settle Null next and then try special
 * cases before the general one, so the order of their tests decides which rule applies.
 * Comparisons yield a four-way Rel that the operators and VarCompareValue translate. Whole-number
 * arithmetic runs in 128 bits, and wholeResult picks the result type afterwards from the value and
 * the operand types.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Variant_p.h"

#include <cmath>
#include <limits>

namespace zq::rtl {

using namespace varimpl;

namespace {

using i128 = __int128;

// Unordered stands for pairs without an order, such as a NaN with a number or two different
// objects; ==, < and <= are all false for it.
enum class Rel { Less, Equal, Greater, Unordered };

template <typename T> Rel compare3(const T &a, const T &b)
{
    if (a < b)
        return Rel::Less;
    if (b < a)
        return Rel::Greater;
    if (a == b)
        return Rel::Equal;
    return Rel::Unordered; // NaN
}

bool isPointerType(TVarType t)
{
    return t == varUnknown || t == varDispatch;
}

// Whole numbers (booleans as -1/0, Empty as 0) in a range wide enough for Int64 and UInt64.
bool isWhole(TVarType t)
{
    return isIntegerType(t) || t == varBoolean || t == varError || t == varEmpty;
}

i128 wholeValue(const Variant &v)
{
    if (v.type() == varEmpty)
        return 0;
    // Read as unsigned, so values above the Int64 range stay positive and compare correctly with
    // negative Int64 values.
    if (v.type() == varUInt64)
        return i128(VarAccess::u64(v));
    return i128(VarAccess::i64(v));
}

void checkOperands(TVarType ta, TVarType tb)
{
    if (((ta | tb) & varArray) || isPointerType(ta) || isPointerType(tb))
        invalidOp();
}

Rel compareValues(const Variant &a0, const Variant &b0)
{
    const Variant &a = a0.deref();
    const Variant &b = b0.deref();
    const TVarType ta = a.type();
    const TVarType tb = b.type();
    // Null equals only Null and sorts before everything else.
    if (ta == varNull || tb == varNull) {
        if (ta == tb)
            return Rel::Equal;
        return ta == varNull ? Rel::Less : Rel::Greater;
    }
    if (isPointerType(ta) && isPointerType(tb))
        return VarAccess::pointer(a) == VarAccess::pointer(b) ? Rel::Equal : Rel::Unordered;
    checkOperands(ta, tb);
    if (ta == varEmpty && tb == varEmpty)
        return Rel::Equal;

    // Empty takes the kind of its partner: against a text it counts as "", against a number it
    // goes on to the numeric rules as 0.
    const bool sa = isStringType(ta) || (ta == varEmpty && isStringType(tb));
    const bool sb = isStringType(tb) || (tb == varEmpty && isStringType(ta));
    if (sa && sb) {
        if (ta == varString && tb == varString)
            return compare3(VarAccess::bytes(a), VarAccess::bytes(b));
        const int c = QString::compare(VarAccess::text(a), VarAccess::text(b), Qt::CaseSensitive);
        return c < 0 ? Rel::Less : (c > 0 ? Rel::Greater : Rel::Equal);
    }
    // A boolean against a text (or another boolean) compares as truth values, False first.
    if ((ta == varBoolean && (tb == varBoolean || sb)) || (tb == varBoolean && sa)) {
        // As integers True is -1 and would sort before False, so the truth values are compared as
        // 1 and 0. A boolean against a number skips this branch, so True equals -1 there and not
        // 1.
        const bool x = a.toBoolean();
        const bool y = b.toBoolean();
        return compare3(int(x), int(y));
    }
    if (isWhole(ta) && isWhole(tb))
        return compare3(wholeValue(a), wholeValue(b));
    if ((ta == varCurrency || isWhole(ta)) && (tb == varCurrency || isWhole(tb))) {
        // Whole numbers are scaled up to Currency's raw units, which keeps the comparison exact
        // where a double would round above 2^53.
        const i128 x = ta == varCurrency ? i128(VarAccess::i64(a)) : wholeValue(a) * Currency::Scale;
        const i128 y = tb == varCurrency ? i128(VarAccess::i64(b)) : wholeValue(b) * Currency::Scale;
        return compare3(x, y);
    }
    // Dates read texts as dates; everything else as numbers.
    const bool dates = ta == varDate || tb == varDate;
    const double x = dates && sa ? double(a.toDateTime()) : a.toDouble();
    const double y = dates && sb ? double(b.toDateTime()) : b.toDouble();
    return compare3(x, y);
}

enum class Op { Add, Sub, Mul, Div };

TVarType opResultOverflowType(TVarType ta, TVarType tb)
{
    return (ta == varUInt64 || tb == varUInt64) ? varUInt64 : varInt64;
}

// Results widen by value: Integer 2147483647 + 1 gives Int64 2147483648, while two small operands
// such as Bytes give an Integer. A LongWord pair stays LongWord if the result fits, so 3 - 5
// becomes Integer -2. With a UInt64 operand the result is UInt64, or Int64 when negative; outside
// both ranges it raises.
Variant wholeResult(i128 r, TVarType ta, TVarType tb)
{
    const bool anyU64 = ta == varUInt64 || tb == varUInt64;
    const bool anyI64 = ta == varInt64 || tb == varInt64;
    const bool fitsI64 = r >= std::numeric_limits<qint64>::min() && r <= std::numeric_limits<qint64>::max();
    if (anyU64) {
        if (r >= 0 && r <= i128(std::numeric_limits<quint64>::max()))
            return Variant(quint64(r));
        if (fitsI64)
            return Variant(qint64(r));
        overflowError(opResultOverflowType(ta, tb), varUInt64);
    }
    if (!fitsI64)
        overflowError(opResultOverflowType(ta, tb), varInt64);
    if (anyI64)
        return Variant(qint64(r));
    if (ta == varLongWord && tb == varLongWord && r >= 0 && r <= 0xFFFFFFFFLL)
        return Variant(quint32(r));
    if (r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max())
        return Variant(qint32(r));
    return Variant(qint64(r));
}

double divide(double x, double y)
{
    // Zero divisors raise instead of giving infinity or NaN: 5 / 0 is EZeroDivide, 0 / 0 and NaN /
    // 0 are EInvalidOp.
    if (y == 0.0) {
        if (x == 0.0 || std::isnan(x))
            throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
        throw EZeroDivide(QStringLiteral("Floating point division by zero"));
    }
    return x / y;
}

Variant arith(Op op, const Variant &a0, const Variant &b0)
{
    const Variant &a = a0.deref();
    const Variant &b = b0.deref();
    const TVarType ta = a.type();
    const TVarType tb = b.type();
    // Tested before the operand check, so Null with an array gives Null instead of raising.
    if (ta == varNull || tb == varNull)
        return Variant::Null();
    checkOperands(ta, tb);
    // Empty / Empty is left to divide, where it becomes 0 / 0 and raises EInvalidOp.
    if (ta == varEmpty && tb == varEmpty && op != Op::Div)
        return Variant();

    // Only addition joins texts: "12" + "3" is "123", but "12" - "3" goes on to the float branch
    // and gives 9 as a Double. The result stays 8-bit only if neither operand is a UTF-16 text.
    if (op == Op::Add && (isStringType(ta) || ta == varEmpty) && (isStringType(tb) || tb == varEmpty)) {
        if ((ta == varString || ta == varEmpty) && (tb == varString || tb == varEmpty))
            return Variant(a.toByteArray() + b.toByteArray());
        return Variant(VarAccess::text(a) + VarAccess::text(b));
    }

    if (op == Op::Div)
        return Variant(divide(a.toDouble(), b.toDouble()));

    // A text counts as a float here, so "12" + 3 gives the Double 15. This comes before the
    // Currency branch, so Currency with a Double gives a Double.
    const bool floatA = ta == varSingle || ta == varDouble || isStringType(ta);
    const bool floatB = tb == varSingle || tb == varDouble || isStringType(tb);
    if (floatA || floatB) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        const double r = op == Op::Add ? x + y : (op == Op::Sub ? x - y : x * y);
        if (ta == varSingle && tb == varSingle)
            return Variant(float(r));
        return Variant(r);
    }
    if (ta == varCurrency || tb == varCurrency) {
        // Converted outside the try block, so a failed conversion keeps its own error and only an
        // overflow of the calculation is replaced.
        const Currency x = a.toCurrency();
        const Currency y = b.toCurrency();
        try {
            return Variant(op == Op::Add ? x + y : (op == Op::Sub ? x - y : x * y));
        } catch (const EOverflow &) {
            // not logged: raised again as the operation's own overflow error
            overflowError(varCurrency, varCurrency);
        }
    }
    if (ta == varDate || tb == varDate) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // A product with a date, or the difference of two dates, is a plain Double; other sums and
        // differences with a date remain dates.
        if (op == Op::Mul)
            return Variant(x * y);
        if (op == Op::Sub && ta == varDate && tb == varDate)
            return Variant(x - y);
        return Variant(TDateTime(op == Op::Add ? x + y : x - y));
    }
    const i128 x = wholeValue(a);
    const i128 y = wholeValue(b);
    const i128 r = op == Op::Add ? x + y : (op == Op::Sub ? x - y : x * y);
    return wholeResult(r, ta, tb);
}

} // namespace

QByteArray VarAccess::bytes(const Variant &v)
{
    return kindOf(v) == Kind::Bytes ? bytesRef(v) : QByteArray();
}

bool operator==(const Variant &a, const Variant &b)
{
    return compareValues(a, b) == Rel::Equal;
}

bool operator<(const Variant &a, const Variant &b)
{
    return compareValues(a, b) == Rel::Less;
}

bool operator<=(const Variant &a, const Variant &b)
{
    // Not written as !(b < a), which would make an Unordered pair count as less or equal.
    const Rel r = compareValues(a, b);
    return r == Rel::Less || r == Rel::Equal;
}

// Stricter than the operators about Empty and Null, which are settled before compareValues sees
// them. Empty == 0 is true, yet this gives vrNotEqual; Null < 5 is true, yet this gives vrNotEqual
// too.
TVariantRelationship VarCompareValue(const Variant &a0, const Variant &b0)
{
    const TVarType ta = a0.deref().type();
    const TVarType tb = b0.deref().type();
    if (ta == varEmpty)
        return tb == varEmpty ? vrEqual : vrNotEqual;
    if (ta == varNull)
        return tb == varNull ? vrEqual : vrNotEqual;
    if (tb == varEmpty || tb == varNull)
        return vrNotEqual;
    switch (compareValues(a0, b0)) {
    case Rel::Equal:
        return vrEqual;
    case Rel::Less:
        return vrLessThan;
    case Rel::Greater:
        return vrGreaterThan;
    default:
        return vrNotEqual;
    }
}

// Empty matches only Empty and Null only Null, so Empty and 0 differ here although == finds them
// equal.
bool VarSameValue(const Variant &a0, const Variant &b0)
{
    const TVarType ta = a0.deref().type();
    const TVarType tb = b0.deref().type();
    if (ta == varEmpty)
        return tb == varEmpty;
    if (ta == varNull)
        return tb == varNull;
    if (tb == varEmpty || tb == varNull)
        return false;
    return a0 == b0;
}

Variant operator+(const Variant &a, const Variant &b)
{
    return arith(Op::Add, a, b);
}

Variant operator-(const Variant &a, const Variant &b)
{
    return arith(Op::Sub, a, b);
}

Variant operator*(const Variant &a, const Variant &b)
{
    return arith(Op::Mul, a, b);
}

Variant operator/(const Variant &a, const Variant &b)
{
    return arith(Op::Div, a, b);
}

Variant Variant::operator-() const
{
    const Variant &v = deref();
    const TVarType t = v.type();
    switch (t) {
    case varEmpty:
    case varNull:
        return v;
    case varSingle:
        // The cast back to float selects the Single constructor; without it the result would
        // become a Double.
        return Variant(float(-VarAccess::dbl(v)));
    case varDouble:
        return Variant(-VarAccess::dbl(v));
    case varDate:
        return Variant(TDateTime(-VarAccess::dbl(v)));
    case varCurrency:
        try {
            return Variant(-Currency::FromRaw(VarAccess::i64(v)));
        } catch (const EOverflow &) {
            // not logged: raised again as the operation's own overflow error
            overflowError(t, varCurrency);
        }
    default:
        break;
    }
    if (isStringType(t))
        return Variant(-v.toDouble());
    checkOperands(t, t);
    // A UInt64 is passed on as Int64, so its negation is an Int64 even for 0 and raises if it
    // falls below the Int64 minimum. Boolean True, held as -1, negates to Integer 1, and Integer
    // -2147483648 widens to Int64 2147483648.
    if (isWhole(t))
        return wholeResult(-wholeValue(v), t == varUInt64 ? varInt64 : t, t == varUInt64 ? varInt64 : t);
    invalidOp();
}

} // namespace zq::rtl
