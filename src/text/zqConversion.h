#pragma once

#include "text/zqMath.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq::rtl {
class Variant;
struct TFormatSettings;
} // namespace zq::rtl

namespace zq {

// Tolerant conversions between text and integers, reals and Booleans, used for
// configuration, registry and document values. No state; safe on any thread.
// Nothing here follows the process locale: "." is the decimal point of every
// text written, and readings guess "," or "." from the text itself.
// Failures give the caller's ErrorVal/Default; only StrToReal, StrToFloat and
// LocaleStrToFloat raise, and only when asked to.
class TzqConversion
{
public:
    TzqConversion() = delete;

    // Decimal, or hexadecimal after "$", "x" or "0x"; the empty text is 0. A text
    // with "." is read as a real and must be whole ("2.0" -> 2, "2.5" -> ErrorVal).
    static qint64 StrToInt(const QString &Str, qint32 ErrorVal);
    static QByteArray IntToStr(qint64 Int);
    // Decimals -1: 23-character scientific text (" 1.50000000000000E+0000");
    // otherwise rounded half away from zero, exactly Decimals digits after ".".
    static QByteArray RealToStr(double RVal, TRoundToRange Decimals);
    // Fixed notation with at most min(Decimals, 7) and at least MinDecimals decimals,
    // trailing zeros beyond MinDecimals removed (2.5 -> "2.50" for (7, 2)).
    static QByteArray FloatToStr(double Value, qint32 Decimals, TRoundToRange MinDecimals);
    // Integer kinds as IntToStr, currency as (4, 2), anything else as a real with (7, 2).
    static QByteArray FloatToStr(const rtl::Variant &Value);
    // Guesses the decimal separator: "1.234,56", "1,234.56" and "1,5" all read.
    static double StrToReal(const QString &Str, bool RaiseException, double Default);

    static QString BoolToStr(bool BoolVal);
    static QString BoolToStrExt(bool BoolVal, const QString &TrueStr, const QString &FalseStr);
    // True for the yes-words of several languages ("JA", "YES", "OUI", "1", "X", ...).
    static bool StrToBool(const QString &BoolStr);
    // BoolStr equals TrueStr (case-insensitive); equal TrueStr and FalseStr fall back to StrToBool.
    static bool StrToBoolExt(const QString &BoolStr, const QString &TrueStr, const QString &FalseStr);

    // Separators analysed from the text itself (TzqStrToFloatConverter).
    static long double StrToFloat(const QString &Str, bool RaiseException, long double Default);
    // Separators of the system's default locale; TryAlternativeConversion falls back to StrToFloat.
    // A thousands separator that groups no thousands ("1234,56" under "1,234.56") makes the text no
    // number of the locale's format.
    static long double LocaleStrToFloat(const QString &Str, bool RaiseException, long double Default,
                                        bool TryAlternativeConversion);
    // The same with the given format's separators.
    static long double FormatStrToFloat(const QString &Str, bool RaiseException, long double Default,
                                        bool TryAlternativeConversion, const rtl::TFormatSettings &Settings);

    static QByteArray BoolToSingleByteStr(bool BoolVal);     // "1" / "0"
    static QByteArray BoolToSingleByteStrX(bool BoolVal);    // "X" / ""
    static bool SingleByteStrToBool(const QString &BoolVal); // "1", "X", "x"
    static qint32 BoolToInt(bool BoolVal);
    static bool IntToBool(qint32 BoolInt);
    static QString IntBoolToStr(qint32 BoolInt);
    // Hexadecimal digits without prefix; the empty text is 0.
    static qint64 HexToInt(const QString &Str, qint32 ErrorVal);

    // Between the OEM (console, IBM850) and the ANSI (windows-1252) code page.
    static QByteArray AsciiToAnsi(const QByteArray &AText);
    static QByteArray AnsiToAscii(const QByteArray &AText);
};

} // namespace zq
