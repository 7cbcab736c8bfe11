/*
 * Carries out arithmetic, comparison, truth tests and conversions on tagged script values. The
 * entry points pass their operands through derefC, try branches picked by tag, and fall back on
 * rtl::Variant conversions made by the EngineCore when no branch fits. Arithmetic writes its
 * result to an out parameter, while comparison returns a code that equality testing reduces to yes
 * or no. Operations that cannot be carried out raise rtl exceptions instead of returning a marker
 * value.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/scripter/Engine_p.h"

#include <cmath>

namespace zq::scripter::detail {

namespace {

// Being noreturn, it lets callers test the divisor and go straight on to the integer division,
// which would be undefined for zero.
[[noreturn]] void divByZero()
{
    throw rtl::EDivByZero(QStringLiteral("Division by zero"));
}

// Checks the divisor first because IEEE division would quietly give infinity or NaN. So 1/0 raises
// EZeroDivide, while 0/0 and NaN/0 raise EInvalidOp. Negative zero also equals 0.0 and is caught;
// a NaN divisor is not, and yields NaN.
double realDivide(double x, double y)
{
    if (y == 0.0) {
        if (x == 0.0 || std::isnan(x))
            throw rtl::EInvalidOp(QStringLiteral("Invalid floating point operation"));
        throw rtl::EZeroDivide(QStringLiteral("Floating point division by zero"));
    }
    return x / y;
}

// Bool is left out, so True + 1 misses the numeric branches of opArith and is worked out by the
// variant.
bool isNumber(const Value &v)
{
    return v.tag == Tag::Int || v.tag == Tag::Int64 || v.tag == Tag::Double;
}

// Call it only after isNumber has accepted the value, since any tag but Double is read from the
// integer field. Whole numbers beyond 2^53 may be rounded.
double asDouble(const Value &v)
{
    return v.tag == Tag::Double ? v.d : double(v.i);
}

// Operators the run-time layer's Variant lacks, on converted operands.
void variantOnly(EngineCore &core, Op op, const Value &a, const Value &b, Value &out)
{
    const rtl::Variant va = core.toVariant(a);
    const rtl::Variant vb = core.toVariant(b);
    rtl::Variant r;
    switch (op) {
    case Op_Add:
        r = va + vb;
        break;
    case Op_Sub:
        r = va - vb;
        break;
    case Op_Mul:
        r = va * vb;
        break;
    case Op_Div:
        r = va / vb;
        break;
    case Op_Neg:
        r = -va;
        break;
    default: {
        // Null on either side makes the result Null. Op_Not has one operand, so the right one is
        // ignored here and in the Boolean test below.
        if (va.isNull() || (op != Op_Not && vb.isNull())) {
            out = Value::makeNull();
            return;
        }
        // One Boolean operand is enough to make and, or, xor logical; otherwise they work on the
        // bits of 64-bit integers.
        const bool boolean = va.type() == rtl::varBoolean || (op != Op_Not && vb.type() == rtl::varBoolean);
        switch (op) {
        case Op_Not:
            if (boolean)
                out = Value::makeBool(!va.toBoolean());
            else
                out = Value::makeWhole(~va.toInt64());
            return;
        case Op_And:
        case Op_Or:
        case Op_Xor:
            if (boolean) {
                const bool x = va.toBoolean(), y = vb.toBoolean();
                out = Value::makeBool(op == Op_And ? (x && y) : op == Op_Or ? (x || y) : (x != y));
            } else {
                const qint64 x = va.toInt64(), y = vb.toInt64();
                out = Value::makeWhole(op == Op_And ? (x & y) : op == Op_Or ? (x | y) : (x ^ y));
            }
            return;
        case Op_IntDiv:
        case Op_Mod: {
            const qint64 x = va.toInt64(), y = vb.toInt64();
            if (y == 0)
                divByZero();
            // The lowest qint64 divided by -1 does not fit and is undefined in C++, for the
            // remainder as well. Negating as unsigned wraps instead, and the remainder by -1 is
            // always 0.
            if (y == -1) {
                out = op == Op_Mod ? Value::makeInt(0) : Value::makeWhole(qint64(-quint64(x)));
                return;
            }
            out = Value::makeWhole(op == Op_IntDiv ? x / y : x % y);
            return;
        }
        case Op_Shl:
        case Op_Shr: {
            // the left operand's type decides the width, as in Delphi: Int64 shifts in 64 bits
            const qint64 x = va.toInt64(), y = vb.toInt64();
            if (va.type() != rtl::varInt64 && va.type() != rtl::varUInt64 && x >= INT32_MIN &&
                x <= INT32_MAX) {
                // Unsigned makes shr fill with zeros: -1 shr 1 gives 2147483647. The mask keeps
                // the count within the width, as a larger one is undefined in C++: 1 shl 33 shifts
                // by 1 and gives 2.
                const quint32 u = quint32(x);
                const quint32 r32 = op == Op_Shl ? u << (y & 31) : u >> (y & 31);
                out = Value::makeInt(qint32(r32));
            } else {
                const quint64 u = quint64(x);
                out = Value::makeInt64(qint64(op == Op_Shl ? u << (y & 63) : u >> (y & 63)));
            }
            return;
        }
        case Op_Concat:
            out = Value::makeStr(va.toString() + vb.toString());
            return;
        default:
            throw rtl::EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
        }
    }
    }
    // Reached only by the five operators that rtl::Variant carries out itself; the others have
    // stored their result and returned.
    out = core.fromVariant(r);
}

} // namespace

// The branches run from narrow to general, and a break means "not handled here, try the next one".
// The out value may be the same object as an operand, so operands must be read before it is
// written.
void opArith(EngineCore &core, Op op, const Value &a0, const Value &b0, Value &out)
{
    const Value &a = derefC(a0);
    const Value &b = derefC(b0);
    if (a.tag == Tag::Int && b.tag == Tag::Int) {
        // Widened to 64 bits so that no result of two 32-bit operands overflows: 2147483647 + 1 is
        // 2147483648, and even -2147483648 div -1 is representable.
        const qint64 x = a.i, y = b.i;
        switch (op) {
        case Op_Add:
            out.setWhole(x + y);
            return;
        case Op_Sub:
            out.setWhole(x - y);
            return;
        case Op_Mul:
            out.setWhole(x * y);
            return;
        case Op_Div:
            out.setDouble(realDivide(double(x), double(y)));
            return;
        case Op_IntDiv:
            if (y == 0)
                divByZero();
            out.setWhole(x / y);
            return;
        case Op_Mod:
            if (y == 0)
                divByZero();
            // The remainder takes the sign of the left operand, as in C++: -7 mod 2 is -1.
            out.setWhole(x % y);
            return;
        case Op_And:
            out.setInt(qint32(x & y));
            return;
        case Op_Or:
            out.setInt(qint32(x | y));
            return;
        case Op_Xor:
            out.setInt(qint32(x ^ y));
            return;
        case Op_Shl:
            out.setInt(qint32(quint32(x) << (y & 31)));
            return;
        case Op_Shr:
            out.setInt(qint32(quint32(x) >> (y & 31)));
            return;
        case Op_Neg:
            out.setWhole(-x);
            return;
        case Op_Not:
            out.setInt(qint32(~x));
            return;
        default:
            break;
        }
    }
    // At least one operand is not a plain Int here. Operators without a case, such as div, mod and
    // the bitwise ones, go on to the variant code.
    if (a.isWhole() && b.isWhole()) {
        const qint64 x = a.i, y = b.i;
        qint64 r;
        switch (op) {
        case Op_Add:
            if (!__builtin_add_overflow(x, y, &r)) {
                out.setWhole(r);
                if (a.tag == Tag::Int64 || b.tag == Tag::Int64)
                    out.tag = Tag::Int64;
                return;
            }
            // On overflow the sum is not wrapped but worked out again in the double branch below,
            // so 9223372036854775807 + 1 becomes roughly 9.22e18. Subtraction and multiplication
            // do the same.
            break;
        case Op_Sub:
            if (!__builtin_sub_overflow(x, y, &r)) {
                out.setWhole(r);
                if (a.tag == Tag::Int64 || b.tag == Tag::Int64)
                    out.tag = Tag::Int64;
                return;
            }
            break;
        case Op_Mul:
            if (!__builtin_mul_overflow(x, y, &r)) {
                out.setWhole(r);
                if (a.tag == Tag::Int64 || b.tag == Tag::Int64)
                    out.tag = Tag::Int64;
                return;
            }
            break;
        case Op_Div:
            out.setDouble(realDivide(double(x), double(y)));
            return;
        case Op_Shl:
        case Op_Shr:
            // The left operand alone sets the width. An Int shifted by an Int64 count leaves this
            // branch and gets its 32-bit shift in variantOnly.
            if (a.tag == Tag::Int64) {
                const quint64 u = quint64(x);
                out = Value::makeInt64(qint64(op == Op_Shl ? u << (y & 63) : u >> (y & 63)));
                return;
            }
            break;
        default:
            break;
        }
    }
    // Takes mixes of whole numbers and doubles, and the whole-number results that overflowed
    // above.
    if (isNumber(a) && isNumber(b)) {
        switch (op) {
        case Op_Add:
            out.setDouble(asDouble(a) + asDouble(b));
            return;
        case Op_Sub:
            out.setDouble(asDouble(a) - asDouble(b));
            return;
        case Op_Mul:
            out.setDouble(asDouble(a) * asDouble(b));
            return;
        case Op_Div:
            out.setDouble(realDivide(asDouble(a), asDouble(b)));
            return;
        default:
            break;
        }
    }
    if (a.tag == Tag::Str && b.tag == Tag::Str && (op == Op_Add || op == Op_Concat)) {
        // The size is given in bytes, two for each UTF-16 unit: joining two texts of 3 units asks
        // for 12.
        core.checkSize((a.s.size() + b.s.size()) * 2);
        if (&out == &a && &a != &b) {
            out.s.append(b.s); // grows in place when the text is not shared
        } else {
            // Built apart before storing, because out may be the right operand or both operands at
            // once.
            QString r = a.s + b.s;
            out.setStr(std::move(r));
        }
        return;
    }
    // Concatenation turns operands of other types into text, so 1 joined with 'a' gives '1a'. It
    // comes before the type rejections further down, which therefore do not apply to it.
    if (op == Op_Concat) {
        QString r = toText(core, a) + toText(core, b);
        core.checkSize(r.size() * 2);
        out.setStr(std::move(r));
        return;
    }
    if (a.tag == Tag::Bool && b.tag == Tag::Bool) {
        switch (op) {
        case Op_And:
            out.setBool(a.i && b.i);
            return;
        case Op_Or:
            out.setBool(a.i || b.i);
            return;
        case Op_Xor:
            out.setBool((a.i != 0) != (b.i != 0));
            return;
        case Op_Not:
            out.setBool(!a.i);
            return;
        default:
            break;
        }
    }
    // Only the left operand is tested, since negation has no use for the right one.
    if (op == Op_Neg && a.tag == Tag::Double) {
        out.setDouble(-a.d);
        return;
    }
    // Plus is union, minus is difference and times is intersection: [1,2,3] - [2] gives [1,3].
    if (a.tag == Tag::Set && (b.tag == Tag::Set)) {
        SetBits r;
        switch (op) {
        case Op_Add:
            r = a.bits | b.bits;
            break;
        case Op_Sub:
            r = a.bits & ~b.bits;
            break;
        case Op_Mul:
            r = a.bits & b.bits;
            break;
        default:
            throw rtl::EInvalidOperation(QStringLiteral("invalid operation on sets"));
        }
        out = Value::makeSet(r);
        return;
    }
    if (a.tag == Tag::Obj || b.tag == Tag::Obj || a.tag == Tag::Set || b.tag == Tag::Set ||
        a.tag == Tag::Arr || b.tag == Tag::Arr || a.tag == Tag::Class || b.tag == Tag::Class)
        throw rtl::EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
    // Worked out in a temporary, so out keeps its old value if the variant code throws, and an
    // operand sharing its storage is not overwritten early.
    Value tmp;
    variantOnly(core, op, a, b, tmp);
    out = std::move(tmp);
}

// Returns -1, 0 or 1 for less, equal or greater, and 2 when the operands have no order. Callers
// must treat 2 separately: it is positive but does not mean greater.
int opCompare(EngineCore &core, const Value &a0, const Value &b0)
{
    const Value &a = derefC(a0);
    const Value &b = derefC(b0);
    // Compared as integers before the double branch can round them: 9007199254740993 and
    // 9007199254740992 differ here but are the same double.
    if (a.isWhole() && b.isWhole())
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (isNumber(a) && isNumber(b)) {
        const double x = asDouble(a), y = asDouble(b);
        // With a NaN all three tests fail, which gives 2.
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
    }
    if (a.tag == Tag::Str && b.tag == Tag::Str) {
        // Compares by character code, not by locale, so 'Z' (90) comes before 'a' (97).
        const int c = QString::compare(a.s, b.s, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.tag == Tag::Bool && b.tag == Tag::Bool)
        return (a.i != 0) == (b.i != 0) ? 0 : ((a.i == 0) ? -1 : 1);
    if (a.tag == Tag::Obj || b.tag == Tag::Obj) {
        if (a.tag == Tag::Obj && b.tag == Tag::Obj)
            return a.o == b.o ? 0 : 2;
        // nil against Empty or Null: unassigned either way
        return 2;
    }
    if (a.tag == Tag::Class || b.tag == Tag::Class)
        return (a.tag == b.tag && a.cls == b.cls) ? 0 : 2;
    if (a.tag == Tag::Set || b.tag == Tag::Set) {
        if (a.tag == Tag::Set && b.tag == Tag::Set) {
            if (a.bits == b.bits)
                return 0;
            // Inclusion serves as the order: [1,2] against [1,2,3] gives -1, the reverse gives 1,
            // and [1,2] against [2,3] gives 2 as neither contains the other.
            if ((a.bits & ~b.bits).none())
                return -1; // subset
            if ((b.bits & ~a.bits).none())
                return 1;
        }
        return 2;
    }
    if (a.tag == Tag::Arr || b.tag == Tag::Arr)
        throw rtl::EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
    const rtl::Variant va = core.toVariant(a);
    const rtl::Variant vb = core.toVariant(b);
    // The three-way result is put together from the variant's own equality and less-than; if none
    // of the tests holds, the pair is unordered.
    if (va == vb)
        return 0;
    if (va < vb)
        return -1;
    if (vb < va)
        return 1;
    return 2;
}

// Operands with the same simple tag are compared directly. Mixed tags and the remaining types go
// through opCompare, so comparing arrays throws here too, and an unordered pair counts as unequal.
bool opEqual(EngineCore &core, const Value &a0, const Value &b0)
{
    const Value &a = derefC(a0);
    const Value &b = derefC(b0);
    if (a.tag == b.tag) {
        switch (a.tag) {
        case Tag::Int:
        case Tag::Int64:
            return a.i == b.i;
        case Tag::Str:
            return a.s == b.s;
        case Tag::Bool:
            return (a.i != 0) == (b.i != 0);
        case Tag::Obj:
            return a.o == b.o;
        case Tag::Double:
            return a.d == b.d;
        default:
            break;
        }
    }
    return opCompare(core, a, b) == 0;
}

// Any whole number but zero is true. Objects, sets, arrays and classes throw instead of being
// tested for content; other values follow the variant's Boolean conversion.
bool truthy(EngineCore &core, const Value &v0)
{
    const Value &v = derefC(v0);
    switch (v.tag) {
    case Tag::Bool:
    case Tag::Int:
    case Tag::Int64:
        return v.i != 0;
    case Tag::Obj:
    case Tag::Set:
    case Tag::Arr:
    case Tag::Class:
        throw rtl::EVariantTypeCastError(QStringLiteral("a Boolean value is expected"));
    default:
        return core.toVariant(v).toBoolean();
    }
}

qint64 toWhole(EngineCore &core, const Value &v0)
{
    const Value &v = derefC(v0);
    if (v.isWhole() || v.tag == Tag::Bool)
        return v.tag == Tag::Bool ? (v.i ? 1 : 0) : v.i;
    // This applies to digits too: '7' gives 55, its character code, while '12' is left to the
    // variant's conversion.
    if (v.tag == Tag::Str && v.s.size() == 1)
        return v.s.at(0).unicode(); // characters are ordinals in for loops and sets
    return core.toVariant(v).toInt64();
}

QString toText(EngineCore &core, const Value &v0)
{
    const Value &v = derefC(v0);
    switch (v.tag) {
    case Tag::Str:
        return v.s;
    case Tag::Int:
    case Tag::Int64:
        return QString::number(v.i);
    // Empty adds nothing to a concatenation; Null is not handled here but by the variant's text
    // conversion.
    case Tag::Empty:
        return QString();
    default:
        return core.toVariant(v).toString();
    }
}

} // namespace zq::scripter::detail
