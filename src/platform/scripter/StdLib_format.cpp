/*
 * Turns values into text for the scripts, once from a format string with a list of arguments and
 * once from a picture of digit placeholders. FormatText walks its format in a single pass, reads
 * each specifier and appends the finished piece. FormatFloatText first picks a section, then
 * counts the placeholders, then builds the number between the literal texts. Both take separators
 * from rtl::FormatSettings() and share fixed, which gets its decimal digits from roundedDigits.
 * Format strings that don't fit their arguments end in an EConvertError from formatError.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/RtlMath.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/StdLib_p.h"

#include <cmath>

namespace zq::scripter::detail {

namespace {

// Never returns, and the callers depend on that: after a failed bounds check they go straight on
// to index fmt or args.
[[noreturn]] void formatError(const QString &fmt)
{
    throw rtl::EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

// Expects bare digits, because a sign would be counted as one of them.
QString groupThousands(const QString &digits, QChar sep)
{
    QString out;
    const int n = int(digits.size());
    for (int k = 0; k < n; ++k) {
        // A separator goes in where the digits still to come are a multiple of three: "1234567"
        // gets one at k = 1 (6 left) and k = 4 (3 left). Without k > 0, "123" would start with a
        // separator.
        if (k > 0 && (n - k) % 3 == 0)
            out += sep;
        out += digits.at(k);
    }
    return out;
}

// |v| with prec decimals as the scripts' number texts show it: its 15 significant digits,
// rounded half away from zero ("12.25" with one decimal is "12.3").
void roundedDigits(double v, int prec, QString &intPart, QString &fracPart)
{
    // These defaults are the complete answer for zero, with prec zeros after the point.
    intPart = QStringLiteral("0");
    fracPart = QString(prec, u'0');
    if (v == 0)
        return;
    const QString e = QString::number(std::fabs(v), 'e', 14);
    // Drops the point from "d.dd...e+XX" so that 15 plain digits remain: 12.25 gives
    // "122500000000000", and its exponent +01 makes point 2.
    QString digits = e.left(1) + e.mid(2, 14);
    int point = e.mid(e.indexOf(u'e') + 1).toInt() + 1; // digits before the decimal point
    // Values below 0.1 get their leading zeros written out so that point can be 0: 0.05 has
    // exponent -2, so point is -1, one zero is prepended and the digits start "05".
    if (point <= 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    // keep is the count of digits that survive. For 12.25 with one decimal it is 3: "122" stays
    // and the next digit, 5, rounds it up to "123", which splits into "12" and "3".
    const int keep = point + prec;
    if (keep < digits.size()) {
        // The half is judged on the decimal text and not on the binary value, so 1.005 with two
        // decimals becomes "1.01" although the double lies slightly below 1.005.
        const bool up = digits.at(keep) >= u'5';
        digits.truncate(keep);
        if (up) {
            // Adds one to the last kept digit; each 9 turns into 0 and passes the carry to the
            // left.
            int k = keep - 1;
            for (; k >= 0; --k) {
                if (digits[k] == u'9') {
                    digits[k] = u'0';
                } else {
                    digits[k] = QChar(digits[k].unicode() + 1);
                    break;
                }
            }
            // The carry ran past the first digit, so the number grows by one place: 9.96 with one
            // decimal goes from "99" to "00" to "100" with point 2, giving "10.0". It also covers
            // keep = 0, where 0.6 without decimals becomes "1".
            if (k < 0) {
                digits.prepend(u'1');
                ++point;
            }
        }
    } else {
        // More places are wanted than the 15 digits hold, so the rest are zeros and not further
        // digits of the binary value.
        digits += QString(keep - digits.size(), u'0');
    }
    intPart = digits.left(point);
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    // point is 0 for values below one, which leaves nothing before the decimal point.
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    fracPart = digits.mid(point, prec);
}

// Plain decimal notation with the sign added last. A null thousands character means no grouping,
// and precision is held to 0..18.
QString fixed(double v, int prec, QChar dec, QChar thousands)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString ip, fp;
    roundedDigits(v, std::clamp(prec, 0, 18), ip, fp);
    // Looks for a digit other than zero after rounding, so that -0.001 with two decimals reads
    // "0.00" and not "-0.00".
    bool zero = true;
    for (QChar c : ip + fp)
        if (c != u'0')
            zero = false;
    if (!thousands.isNull())
        ip = groupThousands(ip, thousands);
    QString r = ip;
    if (!fp.isEmpty())
        r += dec + fp;
    if (v < 0 && !zero)
        r.prepend(u'-');
    return r;
}

QString scientific(double v, int prec, QChar dec)
{
    // Here precision counts significant digits; values outside 1..18 fall back to 15.
    if (prec < 1 || prec > 18)
        prec = 15;
    // One significant digit stands before the point, hence prec - 1 decimals: 1500 with precision
    // 3 is "1.50e+03", which ends up as "1.50E+003".
    QString s = QString::number(v, 'e', prec - 1); // d.ddde+XX
    const qsizetype e = s.indexOf(u'e');
    QString mant = s.left(e);
    mant.replace(u'.', dec);
    const int exp = s.mid(e + 1).toInt();
    return mant + QStringLiteral("E") + (exp < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           QStringLiteral("%1").arg(std::abs(exp), 3, 10, QLatin1Char('0'));
}

QString general(double v, int prec, QChar dec)
{
    // A precision of 0, as "%.0g" gives, also falls back to 15 digits.
    if (prec < 1 || prec > 18)
        prec = 15;
    if (prec == 15)
        return rtl::FloatToStrPrecision(v, 15, dec);
    return rtl::FloatToStrPrecision(v, prec, dec);
}

} // namespace

// Reads specifiers of the form %[index:][-][width][.precision]type. argIndex points at the next
// argument and moves on with each one used, including those taken by "*".
QString FormatText(const QString &fmt, const QList<rtl::Variant> &args, EngineCore *core)
{
    const rtl::TFormatSettings &fs = rtl::FormatSettings();
    QString out;
    int argIndex = 0;
    const qsizetype n = fmt.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = fmt.at(k);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++k >= n)
            formatError(fmt);
        if (fmt.at(k) == u'%') {
            out += u'%';
            continue;
        }
        // Reads a number at k, either written out or taken from the next argument for "*". It
        // returns -1 when there is none, which keeps a missing number apart from a written 0.
        auto number = [&]() -> int {
            if (k < n && fmt.at(k) == u'*') {
                ++k;
                if (argIndex >= args.size())
                    formatError(fmt);
                // a width or precision from the arguments is held to what the text may write
                const qint32 v = args.at(argIndex++).toInteger();
                if (v > 100000 || v < -100000)
                    formatError(fmt);
                return v;
            }
            int v = -1;
            while (k < n && fmt.at(k).isDigit()) {
                v = (v < 0 ? 0 : v) * 10 + (fmt.at(k).unicode() - '0');
                // Checked after each digit, so v never gets near the limit of int however long the
                // digit run is.
                if (v > 100000)
                    formatError(fmt);
                ++k;
            }
            return v;
        };
        // The first number may be an argument index or a width, and the colon decides: "%2:s"
        // takes argument 2, "%8s" is eight wide.
        int first = number();
        if (k < n && fmt.at(k) == u':') {
            ++k;
            // "%:d" counts as index 0. The index also resets the running position, so in "%0:s %s"
            // the second specifier takes argument 1. Setting first to -1 lets a width still
            // follow.
            if (first < 0)
                first = 0;
            argIndex = first;
            first = -1;
        }
        bool left = false;
        if (first < 0 && k < n && fmt.at(k) == u'-') {
            left = true;
            ++k;
        }
        int width = first >= 0 ? first : number();
        int prec = -1;
        if (k < n && fmt.at(k) == u'.') {
            ++k;
            // A point without digits means precision 0; prec stays -1 only when there is no point,
            // and each type then applies its own default.
            prec = std::max(0, number());
        }
        if (k >= n)
            formatError(fmt);
        const QChar type = fmt.at(k).toLower();
        if (argIndex >= args.size())
            formatError(fmt);
        const rtl::Variant &a = args.at(argIndex++);
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!rtl::VarIsOrdinal(a) || a.type() == rtl::varBoolean)
                formatError(fmt);
            qint64 v = a.toInt64();
            // A negative value is shown by its low 32 bits, so -1 becomes 4294967295.
            if (type == u'u' && v < 0)
                v = qint64(quint32(v));
            QString digits = QString::number(v < 0 ? -v : v);
            // Precision is a minimum digit count that leaves the sign out: "%.5d" turns -42 into
            // "-00042".
            if (prec > digits.size())
                digits = QString(prec - digits.size(), u'0') + digits;
            piece = v < 0 ? QStringLiteral("-") + digits : digits;
            break;
        }
        case 'x': {
            if (!rtl::VarIsOrdinal(a) || a.type() == rtl::varBoolean)
                formatError(fmt);
            const qint64 v = a.toInt64();
            // Values in the Integer range are shown in 32 bits, others in 64: -1 is "FFFFFFFF",
            // while -2147483649 is "FFFFFFFF7FFFFFFF".
            piece = (v >= INT32_MIN && v <= INT32_MAX) ? QString::number(quint32(v), 16).toUpper()
                                                       : QString::number(quint64(v), 16).toUpper();
            if (prec > piece.size())
                piece = QString(prec - piece.size(), u'0') + piece;
            break;
        }
        case 'f':
        case 'n':
        case 'm':
        case 'e':
        case 'g': {
            // A date is accepted beside the numerics and formatted by its double value.
            if (!rtl::VarIsNumeric(a) && a.type() != rtl::varDate)
                formatError(fmt);
            const double v = a.toDouble();
            // Without a written precision, f and n use two decimals, m uses CurrencyDecimals, and
            // e and g use 15 significant digits. The currency text follows the amount after a
            // space.
            if (type == u'f')
                piece = fixed(v, prec < 0 ? 2 : prec, fs.DecimalSeparator, QChar());
            else if (type == u'n')
                piece = fixed(v, prec < 0 ? 2 : prec, fs.DecimalSeparator, fs.ThousandSeparator);
            else if (type == u'm')
                piece = fixed(v, prec < 0 ? fs.CurrencyDecimals : prec, fs.DecimalSeparator,
                              fs.ThousandSeparator) +
                        (fs.CurrencyString.isEmpty() ? QString() : QStringLiteral(" ") + fs.CurrencyString);
            else if (type == u'e')
                piece = scientific(v, prec < 0 ? 15 : prec, fs.DecimalSeparator);
            else
                piece = general(v, prec < 0 ? 15 : prec, fs.DecimalSeparator);
            break;
        }
        case 's': {
            // varArray is a flag bit in the type, so this rejects arrays of whatever element type.
            if (a.type() & rtl::varArray)
                formatError(fmt);
            piece = a.toString();
            // For text, precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
            if (prec >= 0 && prec < piece.size())
                piece.truncate(prec);
            break;
        }
        case 'p':
            piece = QStringLiteral("%1").arg(a.toInt64(), 8, 16, QLatin1Char('0')).toUpper();
            break;
        default:
            formatError(fmt);
        }
        // Width pads but never cuts: "%5d" puts three spaces before 42, "%-5d" puts them after it.
        if (width > piece.size())
            piece = left ? piece + QString(width - piece.size(), u' ')
                         : QString(width - piece.size(), u' ') + piece;
        // Checked before appending, so the result doesn't grow past the limit first. A QChar takes
        // two bytes, hence the factor.
        if (core)
            core->checkSize((out.size() + piece.size()) * 2);
        out += piece;
    }
    return out;
}

// The number formats of FormatFloat: "0", "#", ".", ",", "E+00", quoted literals and
// up to three sections (positive; negative; zero).
QString FormatFloatText(const QString &format, double value)
{
    const rtl::TFormatSettings &fs = rtl::FormatSettings();
    if (format.isEmpty())
        return rtl::FloatToStr(value);
    // split sections outside quotes
    QStringList sections;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        // Quotes stay in the section text because the later passes read them again. Inside a
        // quote, a semicolon or the other quote character is ordinary text.
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    sections << cur;
    QString sec = sections.at(0);
    bool negSection = false;
    // An empty section falls back to the first one. With a negative section of its own, the value
    // loses its minus sign and the section's text has to show it: "0.00;(0.00)" writes -1.5 as
    // "(1.50)".
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
        sec = sections.at(1);
        negSection = true;
    } else if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty()) {
        sec = sections.at(2);
    }
    // read the placeholder layout
    int intZeros = 0, fracZeros = 0, fracHashes = 0;
    bool seenDot = false, thousands = false, expo = false, expPlus = false;
    int expDigits = 0;
    // The number replaces the whole stretch from firstPh to lastPh; only text outside it is
    // written as literal.
    qsizetype firstPh = -1, lastPh = -1;
    for (qsizetype k = 0; k < sec.size(); ++k) {
        const QChar c = sec.at(k);
        if (c == u'"' || c == u'\'') {
            const qsizetype e = sec.indexOf(c, k + 1);
            // Quoted text holds no placeholders. An unclosed quote ends the scan.
            k = e < 0 ? sec.size() : e;
            continue;
        }
        if (expo)
            continue;
        if (c == u'0' || c == u'#') {
            if (firstPh < 0)
                firstPh = k;
            lastPh = k;
            // A "#" before the point only marks the stretch, while a "0" there sets the minimum
            // digit count. "#,##0.00" gives intZeros 1 and fracZeros 2.
            if (seenDot) {
                if (c == u'0')
                    ++fracZeros;
                else
                    ++fracHashes;
            } else if (c == u'0') {
                ++intZeros;
            }
        } else if (c == u'.') {
            if (!seenDot) {
                seenDot = true;
                if (firstPh < 0)
                    firstPh = k;
                lastPh = k;
            }
        } else if (c == u',') {
            thousands = true;
        } else if ((c == u'E' || c == u'e') && k + 1 < sec.size() &&
                   (sec.at(k + 1) == u'+' || sec.at(k + 1) == u'-')) {
            expo = true;
            // With "E-" a sign is written for negative exponents only.
            expPlus = sec.at(k + 1) == u'+';
            qsizetype j = k + 2;
            while (j < sec.size() && sec.at(j) == u'0') {
                ++expDigits;
                ++j;
            }
            // Takes the exponent's sign and zeros into the stretch, so they don't come out again
            // as literal text.
            lastPh = j - 1;
            if (firstPh < 0)
                firstPh = k;
        }
    }
    if (firstPh < 0) // no placeholder: the literal text
        return sec.remove(u'"').remove(u'\'');
    double v = negSection ? std::fabs(value) : value;
    QString number;
    const int decimals = fracZeros + fracHashes;
    if (expo) {
        int exp = 0;
        double m = std::fabs(v);
        const int intDigits = std::max(1, intZeros);
        if (m != 0) {
            // Scales the mantissa to intDigits digits before the point: for 12345, "0.00E+00"
            // gives 1.23E+04 and "00.0E+00" gives 12.3E+03. Zero skips this because its logarithm
            // isn't finite.
            exp = int(std::floor(std::log10(m))) - (intDigits - 1);
            m = m / std::pow(10.0, exp);
        }
        QString mant = fixed(m, decimals, fs.DecimalSeparator, QChar());
        // Rounding can add a digit: 9.996 with two decimals becomes "10.00", so the exponent goes
        // up by one and the mantissa is built anew as "1.00".
        if (mant.startsWith(QString::number(std::pow(10, intDigits), 'f', 0))) {
            ++exp;
            mant = fixed(m / 10, decimals, fs.DecimalSeparator, QChar());
        }
        // "#" decimals are written only when they are not trailing zeros
        if (decimals > 0) {
            const qsizetype dot = mant.indexOf(fs.DecimalSeparator);
            qsizetype keep = mant.size();
            while (keep > dot + 1 + fracZeros && mant.at(keep - 1) == u'0')
                --keep;
            // With no decimals left the separator goes too: 2000 in "0.##E+0" is "2E+3".
            if (keep == dot + 1)
                keep = dot;
            mant.truncate(keep);
        }
        QString es = QString::number(std::abs(exp));
        if (es.size() < expDigits)
            es = QString(expDigits - es.size(), u'0') + es;
        number = (v < 0 ? QStringLiteral("-") : QString()) + mant + QStringLiteral("E") +
                 (exp < 0 ? QStringLiteral("-") : (expPlus ? QStringLiteral("+") : QString())) + es;
    } else {
        // Uses a fixed point so that the split below doesn't depend on the settings; the
        // configured separator is put in when the parts are joined.
        QString s = fixed(std::fabs(v), decimals, QLatin1Char('.'), QChar());
        const qsizetype dot = s.indexOf(u'.');
        QString ip = dot < 0 ? s : s.left(dot);
        QString fp = dot < 0 ? QString() : s.mid(dot + 1);
        // Trailing zeros go until the "0" places are reached: 1.5 in "0.0##" is "1.5".
        while (fp.size() > fracZeros && fp.endsWith(u'0'))
            fp.chop(1);
        // Without a "0" before the point, the lone zero is left out: 0.5 in "#.00" is ".50".
        if (ip == QStringLiteral("0") && intZeros == 0)
            ip.clear();
        while (ip.size() < intZeros)
            ip.prepend(u'0');
        // Grouping comes after the padding, so padded zeros are grouped too: 12 in "0,000" becomes
        // "0012" and then "0,012".
        if (thousands && !ip.isEmpty())
            ip = groupThousands(ip, fs.ThousandSeparator);
        number = ip;
        if (!fp.isEmpty())
            number += fs.DecimalSeparator + fp;
        // A value rounded to zero gets no minus sign. ip is already grouped here, so the separator
        // has to be ignored.
        bool allZero = true;
        for (QChar c : ip + fp)
            if (c != u'0' && c != fs.ThousandSeparator)
                allZero = false;
        if (v < 0 && !allZero)
            number.prepend(u'-');
    }
    // literal text before and after the placeholders
    auto literal = [](const QString &t) {
        // Quoted text is kept whole without its quotes; outside quotes, stray placeholder
        // characters and commas are dropped.
        QString r;
        QChar q;
        for (QChar c : t) {
            if (!q.isNull()) {
                if (c == q)
                    q = QChar();
                else
                    r += c;
            } else if (c == u'"' || c == u'\'') {
                q = c;
            } else if (c != u'#' && c != u'0' && c != u',') {
                r += c;
            }
        }
        return r;
    };
    return literal(sec.left(firstPh)) + number + literal(sec.mid(lastPh + 1));
}

} // namespace zq::scripter::detail
