#pragma once

#include <QtCore/QtGlobal>

namespace zq::rtl {

// Rounding and truncation as stored numbers and scripts expect them. Round rounds halves to the
// even neighbour (the FPU default), unlike std::round/qRound. Results that do not fit into
// 64 bits, NaN and infinities raise EInvalidOp, which callers catch.

qint64 DelphiRound(double value);
qint64 Trunc(double value);
qint64 Ceil(double value);
qint64 Floor(double value);
// The fractional part, with the sign of value.
double Frac(double value);
// The integer part as a double (toward zero).
double Int(double value);
// Rounds to a power of ten, 10^digits (digits = -2: hundredths); halves to even.
double RoundTo(double value, int digits);
// As RoundTo, but halves away from zero.
double SimpleRoundTo(double value, int digits = -2);

} // namespace zq::rtl
