/*
 * Expands a format text in one left-to-right pass, copying plain characters and replacing each
 * specifier with a converted argument. ArgFormatter parses index, width and precision, then
 * dispatches on the type letter; one argument cursor serves both star values and converted
 * arguments, so the order of reads decides which argument goes where. The e, f, n and m
 * conversions turn the value into a string of decimal digits, round that string and lay it out
 * under the given settings. A mismatch or a missing argument throws, so no partly built text is
 * returned.
 */
#include "platform/rtl/Format.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zq::rtl {

namespace {

[[noreturn]] void fmtInvalid(const QString &format)
{
    throw EConvertError(QStringLiteral("Format '") + format +
                        QStringLiteral("' invalid or incompatible with argument"));
}

[[noreturn]] void fmtMissing(const QString &format)
{
    throw EConvertError(QStringLiteral("No argument for format '") + format + u'\'');
}

// A finite value as 0.d1d2d3... x 10^exp with at most 18 significant digits, the precision that
// stored and shown number texts are made with; halves are then rounded away from zero on these digits.
struct FmtDecimal
{
    bool negative = false;
    std::string digits; // no leading zeros; empty for zero
    int exp = 0;
};

FmtDecimal fmtToDecimal(long double value)
{
    // For 1234.5 the scientific text is 1.23450000000000000e+03, which becomes digits 12345 and
    // exp 4, that is 0.12345 x 10^4. The value is narrowed to double first, so extra long double
    // precision does not reach the digits.
    FmtDecimal d;
    d.negative = std::signbit(value);
    const double v = std::fabs(double(value));
    if (v == 0)
        return d;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
    const std::string text(buf, r.ptr);
    const auto e = text.find('e');
    // The text has no sign because v is absolute, so the leading digit is at 0, the point at 1 and
    // the rest starts at 2.
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.exp = std::stoi(text.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Keeps `keep` significant digits (0 and below: none), rounding the first dropped digit up.
void fmtRoundTo(FmtDecimal &d, int keep)
{
    if (keep >= int(d.digits.size()))
        return;
    // The first dropped position lies ahead of the stored digits and counts as zero, so the value
    // rounds to zero: 0.04 to no decimals has exp -1 and keep -1.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // A keep of 0 still rounds: 0.75 to no decimals drops both digits, sees the 7 and gets a new
    // leading 1 with exp 1, which is 1.
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        // The carry ran through all kept digits: 9.996 to two decimals goes from 999 to 000, then
        // to 1000 with exp raised from 1 to 2, giving 10.00.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

char fmtDigitAt(const FmtDecimal &d, int i)
{
    // Positions outside the stored digits read as zero. This supplies trimmed trailing zeros and
    // also the zeros after the point in small values: 0.05 has exp -1, so its first decimal asks
    // for index -1.
    return i >= 0 && i < int(d.digits.size()) ? d.digits[size_t(i)] : '0';
}

// Integer part (with separators when given) and `decimals` fraction digits; the sign is the
// caller's, and a value that rounds to zero has none.
QString fmtFixed(long double value, int decimals, const TFormatSettings &fs, bool thousands, bool &negative)
{
    FmtDecimal d = fmtToDecimal(value);
    // exp counts the digits before the point, so 1234.5 with two decimals keeps 4 + 2 digits.
    // Rounding may raise exp, so the layout below must read it afterwards.
    fmtRoundTo(d, d.exp + decimals);
    // Tested after rounding, so -0.001 with two decimals gives 0.00 without a sign.
    negative = d.negative && !d.digits.empty();
    QString whole;
    if (d.exp <= 0 || d.digits.empty()) {
        whole = QStringLiteral("0");
    } else {
        for (int i = 0; i < d.exp; ++i) {
            // A separator goes before a digit when a multiple of three digits is left: with exp 7
            // that is at i = 1 and i = 4, as in 1,234,567. A null separator turns grouping off.
            if (thousands && i > 0 && (d.exp - i) % 3 == 0 && !fs.ThousandSeparator.isNull())
                whole += fs.ThousandSeparator;
            whole += QLatin1Char(fmtDigitAt(d, i));
        }
    }
    if (decimals <= 0)
        return whole;
    whole += fs.DecimalSeparator;
    for (int i = 0; i < decimals; ++i)
        whole += QLatin1Char(d.digits.empty() ? '0' : fmtDigitAt(d, d.exp + i));
    return whole;
}

QString fmtExponent(long double value, int precision, const TFormatSettings &fs)
{
    // Precision counts significant digits here, not decimals: 12345.678 with precision 4 gives
    // 1.235E+004.
    precision = qBound(1, precision, 18);
    FmtDecimal d = fmtToDecimal(value);
    fmtRoundTo(d, precision);
    QString s;
    if (d.negative)
        s += u'-';
    s += QLatin1Char(fmtDigitAt(d, 0));
    if (precision > 1) {
        s += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i)
            s += QLatin1Char(fmtDigitAt(d, i));
    }
    // One digit stands before the point, so the shown exponent is one less than exp; zero has no
    // digits and shows exponent 0.
    const int e = d.digits.empty() ? 0 : d.exp - 1;
    s += e < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    s += QString::number(std::abs(e)).rightJustified(3, u'0');
    return s;
}

QString fmtCurrency(long double value, int decimals, const TFormatSettings &fs)
{
    bool negative = false;
    // The amount comes back unsigned, and the patterns below place the minus or parentheses. An
    // amount that rounds to zero takes the positive pattern.
    const QString n = fmtFixed(value, decimals, fs, true, negative);
    const QString &c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return n + c;
        case 2:
            return c + u' ' + n;
        case 3:
            return n + u' ' + c;
        default:
            return c + n;
        }
    }
    // The case numbers must stay in step with the pattern table in FormatSettings.cpp that picks
    // NegCurrFormat. With code 8 and "$", -1234.5 becomes "-1,234.50 $"; code 0 and unknown codes
    // use parentheses.
    switch (fs.NegCurrFormat) {
    case 1:
        return u'-' + c + n;
    case 2:
        return c + u'-' + n;
    case 3:
        return c + n + u'-';
    case 4:
        return u'(' + n + c + u')';
    case 5:
        return u'-' + n + c;
    case 6:
        return n + u'-' + c;
    case 7:
        return n + c + u'-';
    case 8:
        return u'-' + n + u' ' + c;
    case 9:
        return u'-' + c + u' ' + n;
    case 10:
        return n + u' ' + c + u'-';
    case 11:
        return c + u' ' + n + u'-';
    case 12:
        return c + u' ' + u'-' + n;
    case 13:
        return n + u'-' + u' ' + c;
    case 14:
        return u'(' + c + u' ' + n + u')';
    case 15:
        return u'(' + n + u' ' + c + u')';
    default:
        return u'(' + c + n + u')';
    }
}

// Formats one text and is meant for one run, since the argument cursor is not reset. It holds
// references, so format, arguments and settings must outlive it.
class ArgFormatter
{
public:
    ArgFormatter(const QString &format, const TVarRecs &args, const TFormatSettings &fs)
        : m_format(format), m_args(args), m_fs(fs)
    {}

    QString run()
    {
        QString out;
        out.reserve(m_format.size());
        qsizetype i = 0;
        const qsizetype n = m_format.size();
        while (i < n) {
            const QChar c = m_format[i++];
            if (c != u'%') {
                out += c;
                continue;
            }
            // A percent sign at the very end has no type letter and is malformed.
            if (i >= n)
                fmtInvalid(m_format);
            if (m_format[i] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // spec moves i past the type letter, so scanning resumes with the character after the
            // specifier.
            out += spec(i);
        }
        return out;
    }

private:
    // A number, "*" (the next argument, an integer) or nothing (-1).
    int number(qsizetype &i)
    {
        // A star uses up an argument before the one being converted: "%*.*f" with 8, 2 and 3.14159
        // takes width 8 and precision 2. An argument of kind Int64 is refused.
        if (i < m_format.size() && m_format[i] == u'*') {
            ++i;
            const TVarRec &a = next();
            if (a.kind() != TVarRec::Kind::Integer)
                fmtInvalid(m_format);
            return int(a.integer());
        }
        if (i >= m_format.size() || !m_format[i].isDigit())
            return -1;
        qint64 v = 0;
        while (i < m_format.size() && m_format[i].unicode() >= u'0' && m_format[i].unicode() <= u'9') {
            // Capping at each step keeps the product from overflowing however many digits follow;
            // a capped width or precision then fails the MaxFormatWidth check.
            v = qMin<qint64>(v * 10 + (m_format[i].unicode() - u'0'), 0x7fffffff);
            ++i;
        }
        return int(v);
    }

    const TVarRec &next()
    {
        if (m_next < 0 || m_next >= m_args.size())
            fmtMissing(m_format);
        return m_args[m_next++];
    }

    QString spec(qsizetype &i)
    {
        const qsizetype n = m_format.size();
        // The first number is ambiguous until the next character is seen: in "%2:5d" it is an
        // index, in "%5d" the width.
        int first = number(i);
        if (i < n && m_format[i] == u':') {
            ++i;
            // An index moves the shared cursor for later specifiers too: "%1:s %s" uses arguments
            // 1 and 2. A bare colon goes back to argument 0.
            m_next = first < 0 ? 0 : first;
            first = -1;
        }
        bool left = false;
        if (first < 0 && i < n && m_format[i] == u'-') {
            left = true;
            ++i;
        }
        const int width = first >= 0 ? first : number(i);
        int precision = -1;
        if (i < n && m_format[i] == u'.') {
            ++i;
            precision = number(i);
            // Both a point without digits and a negative star value end up as precision 0,
            // distinct from -1, which selects the default of each type.
            if (precision < 0)
                precision = 0;
        }
        // Checked before any padding is built, so an oversized width or precision costs no memory.
        if (i >= n || width > MaxFormatWidth || precision > MaxFormatWidth)
            fmtInvalid(m_format);
        const char16_t type = QChar::toLower(m_format[i++].unicode());
        QString text = convert(type, precision, next());
        // Width is a minimum; longer text is not cut.
        if (width > text.size())
            text = left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
        return text;
    }

    static QString withMinDigits(QString digits, bool negative, int precision)
    {
        // Zeros pad the digits without counting the sign: -7 with precision 3 gives -007.
        if (precision > digits.size())
            digits = digits.rightJustified(precision, u'0');
        return negative ? u'-' + digits : digits;
    }

    // Integer arguments are refused, so a whole number has to be passed as a floating value for e,
    // f, g, n and m.
    long double floatOf(const TVarRec &a) const
    {
        switch (a.kind()) {
        case TVarRec::Kind::Extended:
            return a.extended();
        case TVarRec::Kind::Currency:
            return a.currency().toLongDouble();
        case TVarRec::Kind::Variant:
            return a.variant().toDouble();
        default:
            fmtInvalid(m_format);
        }
    }

    // Returns true for the 32-bit kind, which tells u and x how many bits a negative value is
    // shown with. TVarRec picks that kind by the value's range, not by its C++ type.
    bool integerOf(const TVarRec &a, qint64 &value) const
    {
        switch (a.kind()) {
        case TVarRec::Kind::Integer:
            value = a.integer();
            return true;
        case TVarRec::Kind::Int64:
            value = a.integer();
            return false;
        case TVarRec::Kind::Variant:
            value = a.variant().toInt64();
            return false;
        default:
            fmtInvalid(m_format);
        }
    }

    QString convert(char16_t type, int precision, const TVarRec &a)
    {
        switch (type) {
        case u'd': {
            qint64 v = 0;
            integerOf(a, v);
            // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
            // magnitude does not fit in qint64.
            const quint64 magnitude = v < 0 ? quint64(0) - quint64(v) : quint64(v);
            return withMinDigits(QString::number(magnitude), v < 0, precision);
        }
        case u'u': {
            qint64 v = 0;
            const bool narrow = integerOf(a, v);
            return withMinDigits(QString::number(narrow ? quint64(quint32(v)) : quint64(v)), false,
                                 precision);
        }
        case u'x': {
            qint64 v = 0;
            const bool narrow = integerOf(a, v);
            // An Integer of -1 gives FFFFFFFF, while -2147483649 is of kind Int64 and gives
            // FFFFFFFF7FFFFFFF.
            return withMinDigits(QString::number(narrow ? quint64(quint32(v)) : quint64(v), 16).toUpper(),
                                 false, precision);
        }
        case u'e':
            return fmtExponent(floatOf(a), precision < 0 ? 15 : precision, m_fs);
        case u'f':
        case u'n': {
            bool negative = false;
            const QString t =
                fmtFixed(floatOf(a), qMin(precision < 0 ? 2 : precision, 18), m_fs, type == u'n', negative);
            return negative ? u'-' + t : t;
        }
        case u'g':
            // FloatToStrPrecision clamps further, so at most 17 digits are used.
            return FloatToStrPrecision(double(floatOf(a)), qBound(1, precision < 0 ? 15 : precision, 18),
                                       m_fs.DecimalSeparator);
        case u'm':
            return fmtCurrency(floatOf(a), qMin(precision < 0 ? int(m_fs.CurrencyDecimals) : precision, 18),
                               m_fs);
        case u'p':
            if (a.kind() != TVarRec::Kind::Pointer)
                fmtInvalid(m_format);
            // Padded to the full pointer size, two hex digits a byte; precision has no effect.
            return QString::number(quint64(a.integer()), 16)
                .toUpper()
                .rightJustified(int(sizeof(void *) * 2), u'0');
        case u's': {
            QString t;
            switch (a.kind()) {
            case TVarRec::Kind::String:
            case TVarRec::Kind::Char:
                t = a.text();
                break;
            case TVarRec::Kind::Variant:
                t = VarToStr(a.variant());
                break;
            default:
                fmtInvalid(m_format);
            }
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            return precision >= 0 && precision < t.size() ? t.left(precision) : t;
        }
        default:
            fmtInvalid(m_format);
        }
    }

    const QString &m_format;
    const TVarRecs &m_args;
    const TFormatSettings &m_fs;
    qsizetype m_next = 0;
};

} // namespace

QString Format(const QString &format, const TVarRecs &args, const TFormatSettings &settings)
{
    return ArgFormatter(format, args, settings).run();
}

QString Format(const QString &format, const TVarRecs &args)
{
    // The settings are fetched once, so the whole text follows one record even if they are
    // replaced meanwhile.
    return Format(format, args, FormatSettings());
}

QString Format(const QString &format, std::initializer_list<TVarRec> args)
{
    return Format(format, TVarRecs(args), FormatSettings());
}

} // namespace zq::rtl
