/*
 * Turns amounts with unknown separators into numbers in two stages. AnalyseFloatString takes off
 * the sign, lists the non-digit characters from right to left, decides from their order and
 * spacing which one is the decimal separator, and rewrites the text without grouping. ReadAnalysed
 * then hands the rewritten text and the chosen separator to a strict reader, ReadDecimal for
 * floating values or TryStrToCurr for currency, and maps a refusal from either stage to the
 * default or an EConvertError. ReadDecimal also works on its own and knows nothing of grouping.
 */
#include "text/zqStrToFloatConverter.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

#include <charconv>
#include <string>
#include <system_error>

using namespace zq::rtl;

namespace zq {

namespace {

// Removes the characters up to U+0020 at both ends.
QString trimLow(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    // On a text of blanks only, begin runs up to end and mid returns an empty text, which
    // AnalyseFloatString tests for after each trim.
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    return (begin == 0 && end == s.size()) ? s : s.mid(begin, end - begin);
}

// Characters that may group digits. The decimal separator is held to a narrower set, comma and
// point. A no-break space is not in the list and is refused.
bool isThousandCandidate(QChar c)
{
    switch (c.unicode()) {
    case ',':
    case '.':
    case ' ':
    case '\'':
    case 0x2019:
        return true;
    default:
        return false;
    }
}

// Checks the syntax by hand while copying the text into an ASCII buffer with '.' as separator, the
// form std::from_chars reads whatever the locale. value is written only when the result is true.
template <typename T>
bool readDecimalImpl(QStringView text, QChar decimalSeparator, bool allowTrailingBlanks, T &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    std::string buf;
    buf.reserve(std::size_t(n) + 2);
    bool negative = false;
    // A leading '+' is skipped but not copied, because from_chars accepts a plus sign only in the
    // exponent.
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (negative)
        buf.push_back('-');

    // Decimal exponent of the leading significant digit, to tell underflow from overflow.
    qint64 leadExponent = 0;
    bool significant = false;
    int mantissaDigits = 0;
    for (; i < n && IsAsciiDigit(text[i]); ++i, ++mantissaDigits) {
        buf.push_back(char(text[i].unicode()));
        // Counts the digits behind the first non-zero one: "123" ends at 2. In the fraction each
        // place up to and including that digit subtracts one, so "0.005" ends at -3.
        if (significant)
            ++leadExponent;
        else if (text[i] != u'0')
            significant = true;
    }
    if (i < n && text[i] == decimalSeparator) {
        buf.push_back('.');
        ++i;
        for (; i < n && IsAsciiDigit(text[i]); ++i, ++mantissaDigits) {
            buf.push_back(char(text[i].unicode()));
            if (!significant) {
                --leadExponent;
                if (text[i] != u'0')
                    significant = true;
            }
        }
    }
    // With a comma as separator, ",5" and "5," pass, while a lone separator or sign is refused.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        buf.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) {
            expNegative = text[i] == u'-';
            buf.push_back(char(text[i].unicode()));
            ++i;
        }
        qint64 exponent = 0;
        int expDigits = 0;
        for (; i < n && IsAsciiDigit(text[i]); ++i, ++expDigits) {
            buf.push_back(char(text[i].unicode()));
            // The cap keeps the sum below 10^10, so a very long exponent cannot overflow qint64.
            // All its digits still go to the buffer.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (text[i].unicode() - '0');
        }
        if (expDigits == 0)
            return false;
        leadExponent += expNegative ? -exponent : exponent;
    }
    if (allowTrailingBlanks)
        while (i < n && text[i] == u' ')
            ++i;
    if (i != n)
        return false;

    T result{};
    const char *first = buf.data();
    const char *last = buf.data() + buf.size();
    const auto [ptr, ec] = std::from_chars(first, last, result, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves result untouched. A
    // zero mantissa or a negative leading exponent means zero, with its sign kept: "1e-9999" gives
    // 0, "1e9999" fails.
    if (ec == std::errc::result_out_of_range) {
        if (!significant || leadExponent < 0) {
            value = negative ? -T(0) : T(0);
            return true;
        }
        return false;
    }
    if (ec != std::errc() || ptr != last)
        return false;
    value = result;
    return true;
}

} // namespace

namespace zqnumber {
bool ReadDecimal(QStringView Text, QChar DecimalSeparator, bool AllowTrailingBlanks, long double &Value)
{
    return readDecimalImpl(Text, DecimalSeparator, AllowTrailingBlanks, Value);
}

// Parses straight to double; going through the long double overload would round twice.
bool ReadDecimal(QStringView Text, QChar DecimalSeparator, bool AllowTrailingBlanks, double &Value)
{
    return readDecimalImpl(Text, DecimalSeparator, AllowTrailingBlanks, Value);
}
} // namespace zqnumber

// Edits FloatStr in place, also when it refuses, so callers pass a copy. Results by example:
// "1.234,56" becomes "1234,56", "1.234.567" becomes "1234567,0" and "1.234.56" becomes "1234.56".
// Since every non-digit counts as a separator, a text with an exponent is refused here.
bool TzqStrToFloatConverter::AnalyseFloatString(QString &FloatStr, TFormatSettings &Settings,
                                                bool ReplaceImprecisions, QString &Msg)
{
    Msg.clear();
    bool negative = false;
    bool result = false;
    QString &s = FloatStr;

    // One pass; the first refusal leaves it, the sign is put back afterwards in every case.
    do {
        s = trimLow(s);
        if (s.isEmpty()) {
            Msg = QStringLiteral("FloatStr is empty");
            break;
        }
        // Only one sign is taken, from the front or the back. A second one stays in the text and
        // is refused as a separator.
        if (s.startsWith(u'-')) {
            s.remove(0, 1);
            negative = true;
        } else if (s.endsWith(u'-')) {
            s.chop(1);
            negative = true;
        } else if (s.startsWith(u'+')) {
            s.remove(0, 1);
        } else if (s.endsWith(u'+')) {
            s.chop(1);
        }
        s = trimLow(s);
        // A sign alone is no number (it would otherwise read as 0).
        if (s.isEmpty()) {
            Msg = QStringLiteral("FloatStr is empty");
            break;
        }

        // Must run before the separators are collected, or a misread letter would count as one:
        // "1O,5S" becomes "10,55".
        if (ReplaceImprecisions) {
            for (QChar &c : s) {
                switch (c.unicode()) {
                case '|':
                case '!':
                case 'i':
                case 'I':
                    c = u'1';
                    break;
                case 'O':
                case 'o':
                    c = u'0';
                    break;
                case 's':
                case 'S':
                    c = u'5';
                    break;
                default:
                    break;
                }
            }
        }

        const qint32 len = qint32(s.size());
        TzqSeparationArray separations;
        // For "1.234,56" this yields the comma with distance 2, then the point with distance 6.
        // Distances count from the right, so a zero put in front later does not change them.
        for (qint32 pos = len - 1; pos >= 0; --pos)
            if (!IsAsciiDigit(s.at(pos)))
                separations.append({s.at(pos), len - 1 - pos});

        QChar decimalCandidate;
        QChar thousandCandidate; // null: none
        bool sameChar = false;
        bool keepLast = false;
        int state =
            0; // 1: three digits after the rightmost; 2: and the next is the same; 3: grouped whole number

        // A text of digits only gets a fraction, so "1234" becomes "1234,0" and has a decimal
        // separator like the others.
        if (separations.isEmpty()) {
            decimalCandidate = u',';
            s.append(QStringLiteral(",0"));
        } else {
            qint32 d0 = 0;
            bool failed = false;
            const qsizetype last = separations.size() - 1;
            for (qsizetype i = 0; i <= last && !failed; ++i) {
                const TzqSeparation &entry = separations.at(i);
                if (i == 0) {
                    if (entry.Distance == 0) {
                        Msg = QStringLiteral("Separation char is on the far right");
                        failed = true;
                        break;
                    }
                    d0 = entry.Distance;
                    decimalCandidate = entry.Char;
                    // Three digits on the right only hint at grouping. With a single separator the
                    // state stays 1 and "1.234" is read as a decimal fraction; a second equal
                    // separator is needed for a whole number.
                    if (d0 == 3)
                        state = 1;
                    // The only separator stands in front: ",5" becomes "0,5".
                    if (len == d0 + 1)
                        s.prepend(u'0');
                } else if (i == 1) {
                    thousandCandidate = entry.Char;
                    if (entry.Char == decimalCandidate) {
                        sameChar = true;
                        if (state == 1)
                            state = 2;
                    }
                } else if (i != last && entry.Char != thousandCandidate) {
                    Msg = QStringLiteral("Thousand separator differs from previous thousand separator");
                    failed = true;
                    break;
                }

                if (i == last && i > 0) {
                    // The leftmost separator may differ only if the ones to its right are all
                    // alike. It is then the decimal separator and the others group the fraction:
                    // "1,234.567.890" becomes "1,234567890".
                    if (entry.Char != thousandCandidate) {
                        if (!sameChar) {
                            Msg =
                                QStringLiteral("Thousand separator differs from previous thousand separator");
                            failed = true;
                            break;
                        }
                        decimalCandidate = entry.Char;
                    } else if (sameChar) {
                        // All separators are equal. With three digits on the right they all group;
                        // otherwise the rightmost is the decimal separator and has to survive the
                        // removal below.
                        if (state >= 2)
                            state = 3;
                        else
                            keepLast = true;
                    }
                    if (len == entry.Distance + 1) {
                        if (!sameChar) {
                            Msg = QStringLiteral("Separation char is on the far left");
                            failed = true;
                            break;
                        }
                        s.prepend(u'0');
                    }
                }
            }
            // Groups of three digits between separators; checked once the characters have
            // passed, so a word such as "EUR 12" is reported for its characters.
            for (qsizetype i = 0; i <= last && !failed; ++i) {
                const qint32 distance = separations.at(i).Distance;
                // Three digits and one separator make a step of four. "1.234,56" has distances 2
                // and 6 and passes; "1.23,45" has 2 and 5 and is refused.
                if (distance >= len || (distance - d0) % 4 != 0) {
                    Msg = QStringLiteral("Distance between separators invalid");
                    failed = true;
                }
            }
            if (failed)
                break;
            // All separators were grouping, so the decimal separator is the comma of the ",0"
            // appended below.
            if (state == 3)
                decimalCandidate = u',';
        }

        if (!thousandCandidate.isNull() && !isThousandCandidate(thousandCandidate)) {
            Msg = QStringLiteral("Invalid thousand separator: ") + thousandCandidate +
                  QStringLiteral(" in FloatStr");
            break;
        }
        Settings.ThousandSeparator = thousandCandidate;
        if (!thousandCandidate.isNull()) {
            if (keepLast) {
                const qsizetype lastPos = s.lastIndexOf(thousandCandidate);
                QString kept;
                kept.reserve(s.size());
                for (qsizetype p = 0; p < s.size(); ++p)
                    if (s.at(p) != thousandCandidate || p == lastPos)
                        kept.append(s.at(p));
                s = kept;
            } else {
                // Removal comes before the append: in "1,234,567" the grouping character is itself
                // a comma, and the appended one would be removed with it.
                s.remove(thousandCandidate);
                if (state == 3)
                    s.append(QStringLiteral(",0"));
            }
        }

        // A blank or apostrophe can group digits but cannot start the fraction, so "12'5" is
        // refused here. Settings already holds the thousands separator by then.
        if (decimalCandidate != u',' && decimalCandidate != u'.') {
            Msg = QStringLiteral("Invalid decimal separator: ") + decimalCandidate +
                  QStringLiteral(" in FloatStr");
            break;
        }
        Settings.DecimalSeparator = decimalCandidate;
        result = true;
    } while (false);

    // A trailing minus thereby moves to the front, where the strict readers expect it: "5-"
    // becomes "-5". A plus sign is dropped for good.
    if (negative)
        s.prepend(u'-');
    return result;
}

template <typename T, typename Reader>
T TzqStrToFloatConverter::ReadAnalysed(const QString &Str, T Default, bool RaiseException,
                                       bool ReplaceImprecisions, Reader Read, const char *ReadFailure)
{
    // The analysis rewrites its argument, so it gets a copy and Str stays as the caller passed it.
    QString text = Str;
    TFormatSettings settings;
    QString msg;
    if (!AnalyseFloatString(text, settings, ReplaceImprecisions, msg)) {
        if (RaiseException)
            throw EConvertError(msg);
        return Default;
    }
    T value{};
    // Reads into a local value, so a failed reader cannot disturb Default. The error carries the
    // fixed ReadFailure text here, and the analysis message above.
    if (!Read(text, settings.DecimalSeparator, value)) {
        if (RaiseException)
            throw EConvertError(QString::fromLatin1(ReadFailure));
        return Default;
    }
    return value;
}

long double TzqStrToFloatConverter::StrToFloat(const QString &FloatStr, long double Default,
                                               bool RaiseException, bool ReplaceImprecisions)
{
    const auto read = [](const QString &text, QChar separator, long double &value) {
        return zqnumber::ReadDecimal(text, separator, true, value);
    };
    return ReadAnalysed(FloatStr, Default, RaiseException, ReplaceImprecisions, read,
                        "Failed to convert String To Extended");
}

// The prepared text goes directly to TryStrToCurr, with no floating-point value in between that
// could shift a decimal.
Currency TzqStrToFloatConverter::StrToCurrency(const QString &CurrencyStr, Currency Default,
                                               bool RaiseException, bool ReplaceImprecisions)
{
    // The platform's exact currency reading; further decimals round halves to even.
    const auto read = [](const QString &text, QChar separator, Currency &value) {
        return TryStrToCurr(text, value, separator);
    };
    return ReadAnalysed(CurrencyStr, Default, RaiseException, ReplaceImprecisions, read,
                        "Failed to convert String To Currency");
}

// Runs the first stage only. A text accepted here can still fail in StrToFloat, for example a run
// of digits too long for long double.
bool TzqStrToFloatConverter::CheckFloatString(const QString &FloatStr, bool ReplaceImprecisions)
{
    QString text = FloatStr;
    TFormatSettings settings;
    QString msg;
    return AnalyseFloatString(text, settings, ReplaceImprecisions, msg);
}

} // namespace zq
