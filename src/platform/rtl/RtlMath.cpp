/*
 * Converts doubles to 64-bit integers or to rounded doubles. Each integer conversion first fixes
 * the rounding direction in floating point, then passes through toInt64, which checks the range
 * before the cast. Results that stay doubles skip that check and do not throw.
 */
#include "platform/rtl/RtlMath.h"

#include "platform/rtl/Exceptions.h"

#include <cmath>

namespace zq::rtl {

namespace {

// -2^63 <= v < 2^63, else the conversion would be undefined.
qint64 toInt64(double v)
{
    // The test is negated so that NaN, which fails both comparisons, throws too.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    return static_cast<qint64>(v);
}

// Halves to even, independent of the current FPU rounding mode.
double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f; // exact
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    // On a tie the even one of f and f + 1 wins: 2.5 gives 2, 3.5 gives 4, and -2.5 (f = -3) gives
    // -2.
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

double powerOfTen(int digits)
{
    return std::pow(10.0, digits);
}

} // namespace

qint64 DelphiRound(double value)
{
    return toInt64(roundHalfEven(value));
}
qint64 Trunc(double value)
{
    return toInt64(std::trunc(value));
}
qint64 Ceil(double value)
{
    return toInt64(std::ceil(value));
}
qint64 Floor(double value)
{
    return toInt64(std::floor(value));
}
double Frac(double value)
{
    return value - std::trunc(value);
}
double Int(double value)
{
    return std::trunc(value);
}

double RoundTo(double value, int digits)
{
    const double factor = powerOfTen(digits);
    return roundHalfEven(value / factor) * factor;
}

double SimpleRoundTo(double value, int digits)
{
    const double factor = powerOfTen(digits);
    // Half a unit is added away from zero before truncating: SimpleRoundTo(-250, 2) goes from -2.5
    // over -3.0 to -300, where RoundTo gives -200.
    return value < 0 ? std::trunc(value / factor - 0.5) * factor : std::trunc(value / factor + 0.5) * factor;
}

} // namespace zq::rtl
