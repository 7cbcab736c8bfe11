/*
 * Builds locale records, holds the process-wide one, and converts between doubles and number
 * texts. fromLocale fills a record from QLocale, translating its date patterns and deducing the
 * currency layout from sample amounts. The current record is published through an atomic pointer
 * that the overloads without settings read at each call. Writing takes rounded digits from
 * std::to_chars and lays them out in fixed or exponent form; reading splits the text into sign,
 * digits and exponent, rebuilds it with a point and passes it to std::from_chars, so the decimal
 * separator is the one setting that matters there.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText_p.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <list>
#include <mutex>

namespace zq::rtl {

namespace {

// Qt's locale format letters to those of stored formats and scripts: "M" stays (month in either
// case), Qt's minutes "m" become "n", "H" becomes "h", AM/PM markers become
// "AMPM" (the settings' own AM/PM words), the time-zone letter is dropped.
QString qtToDelphiFormat(const QString &qt)
{
    // For example, "HH:mm:ss t" becomes "hh:nn:ss" and "h:mm AP" becomes "h:nn AMPM". Characters
    // without a rule below are copied unchanged.
    QString out;
    out.reserve(qt.size());
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted literal: copy up to the closing quote ('' is a literal quote).
            qsizetype j = i + 1;
            QString lit;
            while (j < qt.size()) {
                if (qt.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < qt.size() && qt.at(j + 1) == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                lit += qt.at(j++);
            }
            // The literal changes to double quotes, so "d 'de' MMMM" becomes "d "de" MMMM" and its
            // letters are not translated.
            out += QLatin1Char('"') + lit + QLatin1Char('"');
            // j is at the closing quote, which the loop increment steps over; without a closing
            // quote j is the end of the text and the loop stops.
            i = j;
            continue;
        }
        if (c == QLatin1Char('m'))
            out += QLatin1Char('n');
        else if (c == QLatin1Char('H'))
            out += QLatin1Char('h');
        else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            // A two-letter marker is taken as one, otherwise its P would be copied behind AMPM.
            if (i + 1 < qt.size() && (qt.at(i + 1) == QLatin1Char('P') || qt.at(i + 1) == QLatin1Char('p')))
                ++i;
            out += QStringLiteral("AMPM");
        } else if (c == QLatin1Char('t')) {
            // The blanks that set the zone off from the time go with it.
            while (!out.isEmpty() && out.back() == QLatin1Char(' '))
                out.chop(1);
        } else
            out += c;
    }
    return out.trimmed();
}

QChar firstSeparator(const QString &format, QChar fallback)
{
    // Expects a format already translated by qtToDelphiFormat. Quoted words are skipped so that
    // punctuation inside them is not taken for the separator: "dd.MM.yyyy" gives the point.
    bool inQuote = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            inQuote = !inQuote;
        else if (!inQuote && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

// Position of the currency symbol around the amount, numbered as stored settings number it.
void currencyFormats(const QLocale &loc, const QString &symbol, quint8 &pos, quint8 &neg)
{
    // These values stand when the locale has no symbol or its sample text does not contain it:
    // symbol in front, and a leading minus.
    pos = 0;
    neg = 1;
    if (symbol.isEmpty())
        return;
    // Formatting 1 without decimals leaves a single digit, so the sample shows just the order of
    // symbol, space and amount.
    const QString p = loc.toCurrencyString(1.0, symbol, 0);
    const qsizetype s = p.indexOf(symbol);
    if (s < 0)
        return;
    const bool after = s > 0;
    const bool space = after ? (s > 0 && p.at(s - 1).isSpace())
                             : (s + symbol.size() < p.size() && p.at(s + symbol.size()).isSpace());
    // Codes 0 to 3 mean $1, 1$, $ 1 and 1 $, as fmtCurrency in Format.cpp lays them out.
    pos = quint8((after ? 1 : 0) + (space ? 2 : 0));
    const QString n = loc.toCurrencyString(-1.0, symbol, 0);
    // Reduce to a pattern of "$", "1", "-", "(", ")", " ".
    QString shape = n;
    // The symbol is replaced first because the loop below drops letters and other unlisted
    // characters, which would lose a symbol made of letters. The Unicode minus is folded into the
    // ASCII one so that the patterns compare equal.
    shape.replace(symbol, QStringLiteral("$"));
    QString pattern;
    for (QChar c : shape) {
        if (c == QLatin1Char('$') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            pattern += c;
        else if (c.isDigit())
            pattern += QLatin1Char('1');
        else if (c == QLatin1Char('-') || c == QChar(0x2212))
            pattern += QLatin1Char('-');
        else if (c.isSpace())
            pattern += QLatin1Char(' ');
    }
    // The position in this table is the NegCurrFormat code, so the order must match the cases in
    // fmtCurrency: "-1 $" at index 8 is case 8 there.
    static const char *const table[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)", "-1$",  "1-$",   "1$-",
                                        "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
    for (int i = 0; i < 16; ++i)
        if (pattern == QLatin1String(table[i])) {
            neg = quint8(i);
            return;
        }
    // For an unlisted pattern, use a leading minus with the symbol placed as in the positive form.
    neg = after ? (space ? 8 : 5) : (space ? 9 : 1);
}

TFormatSettings fromLocale(const QLocale &loc)
{
    TFormatSettings fs;
    // The field holds one QChar, so just the first unit of the locale's separator is kept, with a
    // default when it is empty.
    fs.DecimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char('.') : loc.decimalPoint().at(0);
    fs.ThousandSeparator = loc.groupSeparator().isEmpty() ? QLatin1Char(',') : loc.groupSeparator().at(0);
    fs.ShortDateFormat = qtToDelphiFormat(loc.dateFormat(QLocale::ShortFormat));
    fs.LongDateFormat = qtToDelphiFormat(loc.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = qtToDelphiFormat(loc.timeFormat(QLocale::ShortFormat));
    fs.LongTimeFormat = qtToDelphiFormat(loc.timeFormat(QLocale::LongFormat));
    // Taken from the translated formats, so these lines must follow the ones that set them.
    fs.DateSeparator = firstSeparator(fs.ShortDateFormat, QLatin1Char('/'));
    fs.TimeSeparator = firstSeparator(fs.LongTimeFormat, QLatin1Char(':'));
    fs.TimeAMString = loc.amText();
    fs.TimePMString = loc.pmText();
    fs.CurrencyString = loc.currencySymbol(QLocale::CurrencySymbol);
    // Needs CurrencyString to be set already, as the samples are searched for it.
    currencyFormats(loc, fs.CurrencyString, fs.CurrencyFormat, fs.NegCurrFormat);
    fs.CurrencyDecimals = 2;
    for (int d = 0; d < 7; ++d) {
        // Qt numbers days from Monday as 1 to Sunday as 7.
        const int qtDay = d == 0 ? 7 : d; // index 0 is Sunday
        fs.ShortDayNames[d] = loc.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = loc.dayName(qtDay, QLocale::LongFormat);
    }
    for (int m = 0; m < 12; ++m) {
        fs.ShortMonthNames[m] = loc.monthName(m + 1, QLocale::ShortFormat);
        fs.LongMonthNames[m] = loc.monthName(m + 1, QLocale::LongFormat);
    }
    fs.TwoDigitYearCenturyWindow = 50;
    // With a decimal comma, a comma between list items would be ambiguous, so a semicolon is used.
    fs.ListSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    return fs;
}

// Replaced settings are kept for the life of the process so that references
// handed out by FormatSettings() never dangle; replacements are rare.
struct SettingsStore
{
    // Serializes writers; readers go through the atomic pointer without taking it.
    std::mutex mutex;
    // A list keeps its elements in place when it grows, so published pointers stay valid; a vector
    // would move them.
    std::list<TFormatSettings> kept;
    std::atomic<const TFormatSettings *> current{nullptr};

    SettingsStore()
    {
        kept.push_back(TFormatSettings::Create());
        // Published after the record is filled. The release store pairs with the acquire load in
        // FormatSettings(), so a thread that sees the pointer also sees the finished record.
        current.store(&kept.back(), std::memory_order_release);
    }
};

SettingsStore &store()
{
    // Built at the first call, with initialization guarded by the language when several threads
    // arrive together.
    static SettingsStore s;
    return s;
}

} // namespace

TFormatSettings TFormatSettings::Create(const QString &localeName)
{
    if (localeName.trimmed().isEmpty())
        return fromLocale(QLocale::system());
    QString name = localeName.trimmed();
    // QLocale names join language and territory with an underscore, so "de-DE" is looked up as
    // "de_DE".
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return fromLocale(QLocale(name));
}

TFormatSettings TFormatSettings::Create()
{
    return fromLocale(QLocale::system());
}

TFormatSettings TFormatSettings::Invariant()
{
    // Nothing is taken from QLocale, so the result is the same on each machine.
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('/');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, dd MMMM yyyy");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TimeAMString = QStringLiteral("AM");
    fs.TimePMString = QStringLiteral("PM");
    fs.CurrencyString = QString(QChar(0x00A4));
    fs.CurrencyFormat = 0;
    // Code 0 puts negative amounts in parentheses.
    fs.NegCurrFormat = 0;
    fs.CurrencyDecimals = 2;
    static const char *const sd[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const ld[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
    static const char *const sm[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const lm[] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[i] = QLatin1String(sd[i]);
        fs.LongDayNames[i] = QLatin1String(ld[i]);
    }
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = QLatin1String(sm[i]);
        fs.LongMonthNames[i] = QLatin1String(lm[i]);
    }
    fs.TwoDigitYearCenturyWindow = 50;
    fs.ListSeparator = QLatin1Char(',');
    return fs;
}

const TFormatSettings &FormatSettings()
{
    // The reference stays with the record that was current at the call and does not follow later
    // replacements; fetch it again to see them.
    return *store().current.load(std::memory_order_acquire);
}

void SetFormatSettings(const TFormatSettings &settings)
{
    SettingsStore &s = store();
    std::lock_guard lock(s.mutex);
    // The copy is complete before the pointer moves to it. Each call adds a record that stays
    // until the process ends.
    s.kept.push_back(settings);
    s.current.store(&s.kept.back(), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Float texts

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStr(double value, const TFormatSettings &settings)
{
    // Fifteen digits hide the binary rest of a sum, so 0.1 + 0.2 gives 0.3.
    return FloatToStrPrecision(value, 15, settings.DecimalSeparator);
}

QString FloatToStrPrecision(double value, int precision, QChar decimalSeparator)
{
    precision = std::clamp(precision, 1, 17);
    // These cases must return early, because to_chars writes no exponent for them and the code
    // below searches for one. TryStrToFloat does not read these words back.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero also compares equal to 0 and loses its sign here.
    if (value == 0)
        return QStringLiteral("0");

    // Significant digits correctly rounded, then laid out in the general format of number texts.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    const std::string_view sci(buf, size_t(res.ptr - buf));
    const size_t ePos = sci.find('e');
    bool negative = sci.front() == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    int exp10 = 0;
    // from_chars does not accept a plus sign, so it is skipped; a minus is passed on.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (negative)
        out += QLatin1Char('-');
    const QChar sep = decimalSeparator;
    // Fixed notation while the decimal exponent (0.d * 10^(exp10+1)) stays within -3..precision.
    const int e = exp10 + 1;
    // With precision 15, 0.0001 has e = -3 and stays fixed, while 0.00001 has e = -4 and becomes
    // 1E-5. At the upper end 1E15 has e = 16 and takes the exponent form.
    if (e > precision || e < -3) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += sep;
            out += QLatin1String(digits.data() + 1, qsizetype(digits.size() - 1));
        }
        out += QLatin1Char('E');
        out += QString::number(exp10);
        return out;
    }
    // Here e says how many zeros follow the point: 0.0012 has digits 12 and e = -2, so two zeros
    // come before them.
    if (e <= 0) {
        out += QLatin1Char('0');
        out += sep;
        out += QString(-e, QLatin1Char('0'));
        out += QLatin1String(digits.data(), qsizetype(digits.size()));
        return out;
    }
    // A whole number: 1200 has digits 12 and e = 4, so the two trimmed zeros are put back and no
    // separator is written.
    if (int(digits.size()) <= e) {
        out += QLatin1String(digits.data(), qsizetype(digits.size()));
        out += QString(e - int(digits.size()), QLatin1Char('0'));
        return out;
    }
    out += QLatin1String(digits.data(), e);
    out += sep;
    out += QLatin1String(digits.data() + e, qsizetype(digits.size()) - e);
    return out;
}

bool TryStrToFloat(const QString &text, double &result)
{
    return TryStrToFloat(text, result, FormatSettings().DecimalSeparator);
}

bool TryStrToFloat(const QString &text, double &result, const TFormatSettings &settings)
{
    return TryStrToFloat(text, result, settings.DecimalSeparator);
}

bool splitDecimalText(const QString &text, QChar decimalSeparator, DecimalText &out)
{
    const QString t = text.trimmed();
    const qsizetype n = t.size();
    qsizetype i = 0;
    auto isDigit = [&](qsizetype k) { return t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9'); };
    // Clears what an earlier use left, since digits are appended. After a false return the parts
    // may be partly filled.
    out = DecimalText();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        out.negative = t[i++] == QLatin1Char('-');
    int pointPos = -1;
    while (i < n && isDigit(i))
        out.digits += char(t[i++].unicode());
    if (i < n && t[i] == decimalSeparator) {
        ++i;
        // Digits from both sides share one string and pointPos marks the split: "12,5" with a
        // comma gives digits 125 and pointPos 2.
        pointPos = int(out.digits.size());
        while (i < n && isDigit(i))
            out.digits += char(t[i++].unicode());
    }
    // One side of the separator may be empty, as in ",5" or "5,", but not both.
    if (out.digits.empty())
        return false;
    out.pointPos = pointPos < 0 ? int(out.digits.size()) : pointPos;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNeg = false;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            expNeg = t[i++] == QLatin1Char('-');
        const qsizetype start = i;
        while (i < n && isDigit(i)) {
            // Further exponent digits are consumed without being added, so exp10 stays below
            // 1000000 and cannot overflow.
            if (out.exp10 < 100000)
                out.exp10 = out.exp10 * 10 + (t[i].unicode() - '0');
            ++i;
        }
        // An exponent letter needs at least one digit after it, so "1e" fails.
        if (i == start)
            return false;
        if (expNeg)
            out.exp10 = -out.exp10;
    }
    // Anything left over fails the whole text, including thousand separators and inner blanks.
    return i == n;
}

bool TryStrToFloat(const QString &text, double &result, QChar decimalSeparator)
{
    DecimalText dt;
    if (!splitDecimalText(text, decimalSeparator, dt))
        return false;
    // from_chars expects a point whatever the locale and refuses a leading plus, hence the rebuilt
    // text: "-12,5e3" with a comma becomes "-12.5e3".
    std::string s = dt.negative ? "-" : "";
    s.append(dt.digits, 0, size_t(dt.pointPos));
    s += '.';
    s.append(dt.digits, size_t(dt.pointPos));
    s += 'e';
    s += std::to_string(dt.exp10);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value too large for double, such as "1e400", fails here. The result is assigned after this
    // test, so the caller's variable is unchanged on failure.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    result = v;
    return true;
}

double StrToFloat(const QString &text)
{
    return StrToFloat(text, FormatSettings());
}

double StrToFloat(const QString &text, const TFormatSettings &settings)
{
    double v = 0;
    // Turns the false result into EConvertError, quoting the text as it was passed in, blanks
    // included.
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

} // namespace zq::rtl
