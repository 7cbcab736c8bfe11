/*
 * Implements fixed-point money arithmetic and its conversions to and from double and text.
 * Operators widen the raw counts to 128 bits, round where a division is involved, and narrow
 * through checked(), so a result out of range raises an exception instead of wrapping. Text is
 * read and written with integer arithmetic alone, so no binary fraction error gets in. The text
 * overloads all end in the one that takes a separator character, and the raising conversions wrap
 * the Try forms.
 */
#include "platform/rtl/Currency.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText_p.h"

#include <cmath>
#include <limits>
#include <string>

namespace zq::rtl {

namespace {

using i128 = __int128;

[[noreturn]] void overflow()
{
    throw EOverflow(QStringLiteral("Floating point overflow"));
}

qint64 checked(i128 v)
{
    // The comparison must happen at 128 bits, before the cast; both end values of qint64 are
    // accepted.
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        overflow();
    return qint64(v);
}

// num / den rounded to the nearest integer, halves to even (den > 0).
i128 divRoundEven(i128 num, i128 den)
{
    // Division truncates towards zero and the remainder takes the sign of num, so q is at most one
    // step short. With den 10000, 25000 stays at 2 and 35000 goes to 4.
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0)
        r = -r;
    const i128 twice = r * 2;
    // An odd negative q has remainder -1, hence the test against 0. The step takes its direction
    // from num because q may be 0: -6000 over 10000 gives q 0 and must become -1.
    if (twice > den || (twice == den && (q % 2) != 0))
        q += num < 0 ? -1 : 1;
    return q;
}

} // namespace

const Currency Currency::MaxValue = Currency::FromRaw(std::numeric_limits<qint64>::max());
const Currency Currency::MinValue = Currency::FromRaw(std::numeric_limits<qint64>::min());

// No range check is needed: the largest int times 10000 is far below the qint64 limit.
Currency::Currency(int value) : m_raw(qint64(value) * Scale) {}

Currency::Currency(qint64 value) : m_raw(checked(i128(value) * Scale)) {}

Currency::Currency(double value)
{
    // NaN, infinity and values out of range raise EInvalidOp here, whereas FloatToCurr raises
    // EConvertError for the same input.
    if (!TryFloatToCurr(value, *this))
        throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
}

double Currency::toDouble() const noexcept
{
    // Raw counts beyond 2^53, about 900 billion units, may lose their last digits in a double.
    return double(m_raw) / double(Scale);
}

long double Currency::toLongDouble() const noexcept
{
    return static_cast<long double>(m_raw) / static_cast<long double>(Scale);
}

qint64 Currency::truncated() const noexcept
{
    return m_raw / Scale;
}

qint64 Currency::rounded() const noexcept
{
    return qint64(divRoundEven(m_raw, Scale));
}

Currency Currency::operator-() const
{
    // Widened before negating, because the negative of MinValue does not fit in 64 bits; it raises
    // EOverflow.
    return FromRaw(checked(-i128(m_raw)));
}

Currency &Currency::operator+=(Currency other)
{
    // checked() throws before the assignment, so a failed operation leaves the old value in place.
    m_raw = checked(i128(m_raw) + other.m_raw);
    return *this;
}

Currency &Currency::operator-=(Currency other)
{
    m_raw = checked(i128(m_raw) - other.m_raw);
    return *this;
}

Currency &Currency::operator*=(Currency other)
{
    // The product carries the scale twice, so one factor is divided out. 1.5 times 0.0001 is 15000
    // * 1 / 10000, a tie at 1.5 that rounds to raw 2, or 0.0002.
    m_raw = checked(divRoundEven(i128(m_raw) * other.m_raw, Scale));
    return *this;
}

Currency &Currency::operator/=(Currency other)
{
    if (other.m_raw == 0) {
        if (m_raw == 0)
            throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
        throw EZeroDivide(QStringLiteral("Floating point division by zero"));
    }
    // Dividing two raw counts cancels the scale, so it is multiplied in first: 1 / 3 is 100000000
    // / 30000, raw 3333.
    i128 num = i128(m_raw) * Scale;
    i128 den = other.m_raw;
    // divRoundEven needs a positive divisor. Flipping both signs keeps the quotient, and at 128
    // bits even the smallest raw value can be negated.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    m_raw = checked(divRoundEven(num, den));
    return *this;
}

bool TryFloatToCurr(double value, Currency &result)
{
    if (!std::isfinite(value))
        return false;
    // Scaled in extended precision and rounded halves to even, as the FPU does it.
    const long double scaled = std::nearbyintl(static_cast<long double>(value) * 10000.0L);
    // The upper bound is exclusive because 2^63 is one past the largest qint64, and casting a
    // value outside the range would be undefined. On failure result keeps its old value.
    if (scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L)
        return false;
    result = Currency::FromRaw(qint64(scaled));
    return true;
}

Currency FloatToCurr(double value)
{
    Currency c;
    if (!TryFloatToCurr(value, c))
        throw EConvertError(QStringLiteral("'%1' is not a valid currency value").arg(FloatToStr(value)));
    return c;
}

QString CurrToStr(Currency value)
{
    return CurrToStr(value, FormatSettings().DecimalSeparator);
}

QString CurrToStr(Currency value, const TFormatSettings &settings)
{
    return CurrToStr(value, settings.DecimalSeparator);
}

QString CurrToStr(Currency value, QChar decimalSeparator)
{
    const qint64 raw = value.raw();
    // Negated as unsigned, so the smallest raw value, whose magnitude is 2^63, still comes out
    // right.
    const quint64 mag = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    QString out;
    if (raw < 0)
        out += QLatin1Char('-');
    out += QString::number(mag / 10000);
    quint64 frac = mag % 10000;
    if (frac) {
        int digits = 4;
        while (frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
        out += decimalSeparator;
        // Padding to the remaining digit count restores zeros after the point: raw 10500 has
        // fraction 0500, stripped to 5 with two digits, and prints as 1.05.
        out += QStringLiteral("%1").arg(frac, digits, 10, QLatin1Char('0'));
    }
    return out;
}

bool TryStrToCurr(const QString &text, Currency &result)
{
    return TryStrToCurr(text, result, FormatSettings().DecimalSeparator);
}

bool TryStrToCurr(const QString &text, Currency &result, const TFormatSettings &settings)
{
    return TryStrToCurr(text, result, settings.DecimalSeparator);
}

bool TryStrToCurr(const QString &text, Currency &result, QChar decimalSeparator)
{
    // Read exactly in decimal: the digits, where the point stands, the exponent;
    // digits past the fourth decimal round halves to even.
    DecimalText dt;
    if (!splitDecimalText(text, decimalSeparator, dt))
        return false;
    const bool negative = dt.negative;
    const std::string &digits = dt.digits;
    const int pointPos = dt.pointPos;
    const long exp10 = dt.exp10;
    // Value = digits * 10^(exp10 - (len - pointPos)); we want it * 10^4.
    const long shift = exp10 - (long(digits.size()) - pointPos) + 4;
    i128 v = 0;
    // Far above the qint64 range, yet low enough that one more step of times ten plus a digit
    // cannot overflow 128 bits. Testing at each step therefore copes with input of any length.
    const i128 limit = i128(1) << 70;
    if (shift >= 0) {
        for (char c : digits) {
            v = v * 10 + (c - '0');
            if (v > limit)
                return false;
        }
        for (long k = 0; k < shift; ++k) {
            // Zero never reaches the limit, so without this a zero with a huge exponent would run
            // through the whole shift.
            if (v == 0)
                break;
            v *= 10;
            if (v > limit)
                return false;
        }
    } else {
        // Digits that stay in front of the cut; when none stay, the value is
        // below half a ten-thousandth and reads as 0.
        const long keep = long(digits.size()) + shift;
        if (keep >= 0) {
            for (long k = 0; k < keep; ++k) {
                v = v * 10 + (digits[k] - '0');
                if (v > limit)
                    return false;
            }
            // shift is negative here, so keep is a valid index. For digits 1234567 with pointPos 2
            // and exp10 0, shift is -1 and keep 6: v is 123456, the cut digit 7 rounds it up, and
            // the result is 12.3457.
            const int first = digits[keep] - '0';
            bool restNonZero = false;
            for (long k = keep + 1; k < long(digits.size()); ++k)
                restNonZero = restNonZero || digits[k] != '0';
            // A cut digit of 5 is a true tie only when zeros follow: 0.00025 stays at 0.0002, but
            // 0.000251 becomes 0.0003.
            if (first > 5 || (first == 5 && (restNonZero || (v % 2) != 0)))
                ++v;
        }
    }
    if (negative)
        v = -v;
    // Tested after the sign is applied, since the negative side reaches one raw step further than
    // the positive side.
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        return false;
    result = Currency::FromRaw(qint64(v));
    return true;
}

Currency StrToCurr(const QString &text)
{
    return StrToCurr(text, FormatSettings());
}

Currency StrToCurr(const QString &text, const TFormatSettings &settings)
{
    Currency c;
    if (!TryStrToCurr(text, c, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return c;
}

} // namespace zq::rtl
