/*
 * Converts between text and integers, floats, booleans, hexadecimal numbers and two code pages.
 * Integer text goes through one strict reader, and fixed and scientific output share a path that
 * takes a double's shortest decimal digits, rounds those digits and then lays them out. Reading a
 * float means first settling which of comma and point is the decimal separator and then handing
 * the text to a common decimal reader. Unreadable text gives the caller's fallback value or, where
 * the caller asks for it, an EConvertError. The conversions keep no state between calls beyond a
 * constant word list and the locale settings, each built on first use.
 */
#include "text/zqConversion.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "text/zqStrToFloatConverter.h"
#include "text/zqStrings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

using namespace zq::rtl;

namespace zq {

namespace {

// The integer grammar of the platform's Val: blanks, sign, then decimal digits or
// hexadecimal digits after "$", "x" or "0x"; nothing may follow. Hexadecimal texts
// take up to 64 bits as a bit pattern, decimal texts must stay in the signed range.
bool readInt64(const QString &s, qint64 &value)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
        negative = s.at(i++) == u'-';

    bool hex = false;
    if (i < n && (s.at(i) == u'$' || s.at(i) == u'x' || s.at(i) == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }

    // Collected unsigned, so that the lowest qint64, whose magnitude is one above the highest,
    // fits before the sign is applied.
    quint64 magnitude = 0;
    int digits = 0;
    if (hex) {
        int significant = 0;
        for (; i < n; ++i, ++digits) {
            const int d = HexDigitValue(s.at(i));
            if (d < 0)
                break;
            // Leading zeros do not count towards the 16 digits that fill 64 bits, so
            // "$0000FFFFFFFFFFFFFFFF" still reads, as -1.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 16)
                return false;
            magnitude = (magnitude << 4) | quint64(d);
        }
    } else {
        // The limit is 2^63, the magnitude of the lowest qint64.
        constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
        for (; i < n && IsAsciiDigit(s.at(i)); ++i, ++digits) {
            const quint64 d = s.at(i).unicode() - '0';
            // Tested before multiplying, so the product cannot overflow. With 922337203685477580
            // collected, a further 8 reaches the limit exactly and passes, while a 9 is refused.
            if (magnitude > (limit - d) / 10)
                return false;
            magnitude = magnitude * 10 + d;
        }
        // 2^63 itself exists only with a minus sign.
        if (magnitude == limit && !negative)
            return false;
    }
    // Refuses a bare sign or prefix, and anything left after the digits, trailing blanks included.
    // The output value is written only on success.
    if (digits == 0 || i != n)
        return false;
    // Two's complement negation on the unsigned value, because negating the lowest qint64 as a
    // signed number would overflow.
    value = static_cast<qint64>(negative ? (~magnitude + 1) : magnitude);
    return true;
}

// A finite double as its shortest round-trip decimal digits and the position of
// the decimal point relative to them (value = 0.digits * 10^point).
struct DecimalDigits
{
    // Digits without a point: 1234.5 is "12345" with point 4, and 0.05 is "5" with point -1.
    std::string digits;
    int point = 0;
    // Also set for negative zero, so the formatters check for a zero result before they write a
    // minus.
    bool negative = false;
};

// Needs a finite value: the text for infinity or NaN has no exponent to find. Callers therefore
// deal with those first.
DecimalDigits shortestDigits(double v)
{
    DecimalDigits r;
    r.negative = std::signbit(v);
    std::array<char, 64> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific);
    const std::string text(buf.data(), res.ptr);
    const std::size_t e = text.find('e');
    for (std::size_t k = 0; k < e; ++k)
        if (text[k] != '.')
            r.digits.push_back(text[k]);
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus that to_chars writes is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // Scientific notation has one digit before its point, while this form has none, hence the one
    // added.
    r.point = exponent + 1;
    return r;
}

// Keeps `keep` leading digits, rounding half away from zero on the decimal digits.
// A carry out of the first digit moves the point; with fixedCount the digit count
// stays `keep` (significant digits), else the new leading "1" adds one.
void roundDigits(DecimalDigits &d, int keep, bool fixedCount)
{
    // Nothing to round; zeros fill up the length, so callers can index up to the digits they asked
    // for.
    if (keep >= int(d.digits.size())) {
        d.digits.append(std::size_t(keep - int(d.digits.size())), '0');
        return;
    }
    const bool up = keep >= 0 && d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(std::max(keep, 0)));
    if (!up)
        return;
    // Carries leftwards through nines: "996" kept to 2 digits becomes "99", rounds up to "00" and
    // gets a leading 1. That gives "100", or "10" with fixedCount, and the point moves by one in
    // both cases.
    int k = keep - 1;
    for (; k >= 0; --k) {
        if (d.digits[std::size_t(k)] == '9') {
            d.digits[std::size_t(k)] = '0';
        } else {
            ++d.digits[std::size_t(k)];
            break;
        }
    }
    if (k < 0) {
        d.digits.insert(d.digits.begin(), '1');
        if (fixedCount)
            d.digits.pop_back();
        ++d.point;
    }
}

QByteArray nonFinite(double v)
{
    if (std::isnan(v))
        return QByteArrayLiteral("NAN");
    return v < 0 ? QByteArrayLiteral("-INF") : QByteArrayLiteral("INF");
}

// Fixed notation with exactly `decimals` decimals, no grouping, "." as separator.
QByteArray formatFixed(double v, int decimals)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    DecimalDigits d = shortestDigits(v);
    // Leading zeros bring the point behind the first digit, so a whole part exists and rounding
    // has a place to carry into. With one decimal, 0.05 turns from "5" into "005" and rounds to
    // "0.1".
    if (d.point < 1) {
        d.digits.insert(0, std::size_t(1 - d.point), '0');
        d.point = 1;
    }
    // Fills up whole numbers whose shortest digits end early: 1200 arrives as "12" with point 4.
    if (int(d.digits.size()) < d.point)
        d.digits.append(std::size_t(d.point - int(d.digits.size())), '0');
    roundDigits(d, d.point + decimals, false);

    QByteArray out;
    out.reserve(d.point + decimals + 2);
    // Checked after rounding, so -0.04 with one decimal gives "0.0" and not "-0.0".
    const bool nonZero = d.digits.find_first_not_of('0') != std::string::npos;
    if (d.negative && nonZero)
        out.append('-');
    std::size_t intStart = 0;
    while (intStart + 1 < std::size_t(d.point) && d.digits[intStart] == '0')
        ++intStart;
    out.append(d.digits.data() + intStart, qsizetype(std::size_t(d.point) - intStart));
    if (decimals > 0) {
        out.append('.');
        out.append(d.digits.data() + d.point, decimals);
    }
    return out;
}

// Sign or blank, one digit, ".", fourteen digits, "E", exponent sign, four exponent digits.
QByteArray formatScientific(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    DecimalDigits d = shortestDigits(v);
    const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
    // The fixed count keeps exactly 15 digits even after a carry, which the append of 14 digits
    // after the first relies on.
    roundDigits(d, 15, true);
    const int exponent = zero ? 0 : d.point - 1;
    QByteArray out;
    out.reserve(23);
    out.append(d.negative && !zero ? '-' : ' ');
    out.append(d.digits[0]);
    out.append('.');
    out.append(d.digits.data() + 1, 14);
    out.append('E');
    out.append(exponent < 0 ? '-' : '+');
    const QByteArray expDigits = QByteArray::number(std::abs(exponent));
    // A double's decimal exponent has at most three digits, so the padding length is always
    // positive: 1234.5 ends in "E+0003".
    out.append(QByteArray(4 - expDigits.size(), '0'));
    out.append(expDigits);
    return out;
}

const QList<QString> &trueWords()
{
    // Upper case throughout, because StrToBool raises its text to upper case before looking it up.
    static const QList<QString> words = {
        QStringLiteral("JA"),      QStringLiteral("YES"),   QStringLiteral("OK"),   QStringLiteral("1"),
        QStringLiteral("X"),       QStringLiteral("TRUE"),  QStringLiteral("WAHR"), QStringLiteral("RICHTIG"),
        QStringLiteral("KORREKT"), QStringLiteral("RIGHT"), QStringLiteral("YAP"),  QStringLiteral("OUI"),
        QStringLiteral("CORRECT"), QStringLiteral("JAU"),   QStringLiteral("YO"),   QStringLiteral("JO"),
        QStringLiteral("YEP"),     QStringLiteral("YEPP"),  QStringLiteral("YAPP"), QStringLiteral("YUP"),
        QStringLiteral("Y")};
    return words;
}

} // namespace

// Text without a point must be a plain integer in the grammar of readInt64. Text with a point is
// read as a real and accepted only if whole, so "12.0" gives 12 and "12.5" gives ErrorVal. Empty
// text gives 0, not ErrorVal.
qint64 TzqConversion::StrToInt(const QString &Str, qint32 ErrorVal)
{
    if (!Str.contains(u'.')) {
        if (Str.isEmpty())
            return 0;
        qint64 value = 0;
        return readInt64(Str, value) ? value : qint64(ErrorVal);
    }
    const double real = StrToReal(Str, false, 0);
    // Whole values beyond the 64-bit range have no integer form either.
    if (real != std::trunc(real) || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
        return ErrorVal;
    return static_cast<qint64>(real);
}

QByteArray TzqConversion::IntToStr(qint64 Int)
{
    // The longest result, the lowest qint64, takes 20 characters. to_chars writes no terminating
    // zero, so the length is passed on explicitly.
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), Int);
    return QByteArray(buf.data(), res.ptr - buf.data());
}

// Decimals of -1 selects scientific notation, as do non-finite values and magnitudes from 1e36 up.
// Other negative counts act like their positive ones, so -2 also gives two decimals.
QByteArray TzqConversion::RealToStr(double RVal, TRoundToRange Decimals)
{
    if (Decimals == -1 || !std::isfinite(RVal) || std::fabs(RVal) >= 1e36)
        return formatScientific(RVal);
    const int places = std::min(std::abs(int(Decimals)), 37);
    // Beyond 2^53 every double is whole at any count of decimals, and RoundTo's
    // integer step would overflow: nothing is left to round there.
    double rounded = RVal;
    // 1234.5 with two places scales to 123450 and is rounded, whereas 1e15 with two places scales
    // to 1e17 and goes to formatFixed unchanged.
    if (std::fabs(RVal) * std::pow(10.0, places) < 9007199254740992.0)
        rounded = TzqMath::RoundTo(RVal, TRoundToRange(places));
    return formatFixed(rounded, places);
}

// Writes up to Decimals places, limited to 0 to 7, then drops trailing zeros down to MinDecimals:
// 2.5 with 7 and 2 becomes "2.50". A larger MinDecimals wins and pads with zeros.
QByteArray TzqConversion::FloatToStr(double Value, qint32 Decimals, TRoundToRange MinDecimals)
{
    const int places = std::clamp(Decimals, 0, 7);
    const int minPlaces = std::max(int(MinDecimals), 0);
    QByteArray text = formatFixed(Value, places);
    // Leaves before the padding, which would otherwise add decimals to "INF" or "NAN".
    if (!std::isfinite(Value))
        return text;
    qsizetype point = text.indexOf('.');
    qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
    if (decimals < minPlaces) {
        if (point < 0)
            text.append('.');
        text.append(QByteArray(minPlaces - decimals, '0'));
        return text;
    }
    // The count of decimals stops the loop at the point, so the zeros of a whole number such as
    // "100" stay.
    while (decimals > minPlaces && text.endsWith('0')) {
        text.chop(1);
        --decimals;
    }
    if (decimals == 0 && text.endsWith('.'))
        text.chop(1);
    return text;
}

// Integer variants get no decimals, so 5 gives "5", while a double of 5 gives "5.00". Currency is
// limited to four decimals.
QByteArray TzqConversion::FloatToStr(const Variant &Value)
{
    const Variant &v = Value.deref();
    switch (v.type()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return IntToStr(v.toInt64());
    case varCurrency:
        return FloatToStr(v.toCurrency().toDouble(), 4, 2);
    default:
        return FloatToStr(v.toDouble(), 7, 2);
    }
}

// Accepts comma or point as decimal separator. Empty text gives Default even when RaiseException
// is set.
double TzqConversion::StrToReal(const QString &Str, bool RaiseException, double Default)
{
    if (Str.isEmpty())
        return Default;
    // Whole numbers of up to 15 digits (zones, pages) are exact as they are read here.
    const qsizetype sign = Str.startsWith(u'-') ? 1 : 0;
    // 15 digits stay below 2^53, so the conversion to double is exact and the accumulation cannot
    // overflow.
    if (Str.size() > sign && Str.size() - sign <= 15) {
        qint64 whole = 0;
        qsizetype i = sign;
        for (; i < Str.size() && Str.at(i) >= u'0' && Str.at(i) <= u'9'; ++i)
            whole = whole * 10 + (Str.at(i).unicode() - u'0');
        if (i == Str.size() && !(sign && whole == 0)) // "-0" keeps its sign below
            return double(sign ? -whole : whole);
    }
    qsizetype commas = 0, points = 0, lastComma = -1, lastPoint = -1;
    for (qsizetype i = 0; i < Str.size(); ++i) {
        if (Str.at(i) == u',') {
            ++commas;
            lastComma = i;
        } else if (Str.at(i) == u'.') {
            ++points;
            lastPoint = i;
        }
    }
    QString text = Str;
    // With both signs present, the later one is the decimal separator if it occurs once, and the
    // other is grouping: "1.234,56" and "1,234.56" both become "1234.56". Other mixtures go to the
    // reader unchanged.
    if (commas > 0 && points > 0) {
        if (lastPoint < lastComma && commas == 1) {
            text.remove(u'.');
            text.replace(u',', u'.');
        } else if (lastComma < lastPoint && points == 1) {
            text.remove(u',');
        }
    } else if (commas > 0) {
        // Commas alone count as decimal separators, so "1,234" means 1.234 and not 1234.
        text.replace(u',', u'.');
    }
    double value = 0;
    if (zqnumber::ReadDecimal(text, u'.', false, value))
        return value;
    if (RaiseException)
        throw EConvertError(QStringLiteral("float string conversion exception for value \"") + text +
                            QLatin1Char('"'));
    return Default;
}

QString TzqConversion::BoolToStr(bool BoolVal)
{
    return BoolVal ? QStringLiteral("True") : QStringLiteral("False");
}

QString TzqConversion::BoolToStrExt(bool BoolVal, const QString &TrueStr, const QString &FalseStr)
{
    return BoolVal ? TrueStr : FalseStr;
}

bool TzqConversion::StrToBool(const QString &BoolStr)
{
    return trueWords().contains(UpperCase(Trim(BoolStr)));
}

// Only a match with TrueStr gives true; other text is false, whether or not it matches FalseStr.
// If the two words compare as equal they cannot decide anything, and the general word list is
// used.
bool TzqConversion::StrToBoolExt(const QString &BoolStr, const QString &TrueStr, const QString &FalseStr)
{
    if (TzqStrings::StrCompW(TrueStr, FalseStr, false, true, false) != 0)
        return TzqStrings::StrCompW(BoolStr, TrueStr, false, true, false) == 0;
    return StrToBool(BoolStr);
}

long double TzqConversion::StrToFloat(const QString &Str, bool RaiseException, long double Default)
{
    return TzqStrToFloatConverter::StrToFloat(Str, Default, RaiseException, false);
}

long double TzqConversion::LocaleStrToFloat(const QString &Str, bool RaiseException, long double Default,
                                            bool TryAlternativeConversion)
{
    // The system's default locale does not change while the process runs.
    static const TFormatSettings settings = TFormatSettings::Create();
    return FormatStrToFloat(Str, RaiseException, Default, TryAlternativeConversion, settings);
}

long double TzqConversion::FormatStrToFloat(const QString &Str, bool RaiseException, long double Default,
                                            bool TryAlternativeConversion, const TFormatSettings &Settings)
{
    QString text = Str;
    const QChar thousands = Settings.ThousandSeparator;
    // Without a distinct thousands separator there is no grouping to check, and the text is read
    // as it stands.
    if (!thousands.isNull() && thousands != Settings.DecimalSeparator) {
        // A thousands separator counts only where it groups thousands: in the whole part, after a
        // digit and before exactly three digits. Anywhere else the text is no number of this format
        // ("1234,56" and "1.234,56" under "1,234.56" are not 123456 and 1.23456).
        const qsizetype point = text.indexOf(Settings.DecimalSeparator);
        bool grouped = point < 0 || text.indexOf(thousands, point + 1) < 0;
        const qsizetype end = point < 0 ? text.size() : point;
        for (qsizetype i = text.indexOf(thousands); grouped && i >= 0 && i < end;
             i = text.indexOf(thousands, i + 1)) {
            const auto digitAt = [&text](qsizetype At) {
                return At >= 0 && At < text.size() && IsAsciiDigit(text.at(At));
            };
            // Positions beyond either end count as no digit, so the last group may close the text.
            // In "1,234,567.89" each comma passes, as a comma or the point follows its three
            // digits.
            grouped = digitAt(i - 1) && digitAt(i + 1) && digitAt(i + 2) && digitAt(i + 3) && !digitAt(i + 4);
        }
        if (grouped)
            text.remove(thousands);
        else
            text.clear(); // fails the reading below
    }
    long double value = 0;
    if (zqnumber::ReadDecimal(text, Settings.DecimalSeparator, true, value))
        return value;
    // Starts again from Str, because text may have lost its separators or been cleared above.
    // RaiseException is passed on, so the second attempt decides between raising and Default.
    if (TryAlternativeConversion)
        return StrToFloat(Str, RaiseException, Default);
    if (RaiseException)
        throw EConvertError(QStringLiteral("cannot convert ") + Str + QStringLiteral(" to float"));
    return Default;
}

QByteArray TzqConversion::BoolToSingleByteStr(bool BoolVal)
{
    return BoolVal ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

QByteArray TzqConversion::BoolToSingleByteStrX(bool BoolVal)
{
    return BoolVal ? QByteArrayLiteral("X") : QByteArray();
}

// Reads back what both single-character writers produce; "0" and empty text are false. Blanks are
// not trimmed, so " 1" is false too.
bool TzqConversion::SingleByteStrToBool(const QString &BoolVal)
{
    return BoolVal == u"1" || BoolVal == u"X" || BoolVal == u"x";
}

qint32 TzqConversion::BoolToInt(bool BoolVal)
{
    return BoolVal ? 1 : 0;
}

// Negative numbers count as true as well, so BoolToInt need not return the original number.
bool TzqConversion::IntToBool(qint32 BoolInt)
{
    return BoolInt != 0;
}

QString TzqConversion::IntBoolToStr(qint32 BoolInt)
{
    return BoolToStr(IntToBool(BoolInt));
}

// The added "$" selects the hexadecimal branch of readInt64, so "FF" gives 255 and 16 digits of F
// give -1. Str must not bring its own sign or "0x" prefix: those fail behind the "$" and give
// ErrorVal.
qint64 TzqConversion::HexToInt(const QString &Str, qint32 ErrorVal)
{
    if (Str.isEmpty())
        return 0;
    return StrToInt(QLatin1Char('$') + Str, ErrorVal);
}

// Goes through Unicode, reading the bytes in the OEM code page and writing them in the ANSI one;
// AnsiToAscii takes the opposite way.
QByteArray TzqConversion::AsciiToAnsi(const QByteArray &AText)
{
    return UnicodeToAnsi(OemToUnicode(AText));
}

QByteArray TzqConversion::AnsiToAscii(const QByteArray &AText)
{
    return UnicodeToOem(AnsiToUnicode(AText));
}

} // namespace zq
