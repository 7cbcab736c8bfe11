/*
 * Converts TDateTime values to text under a format string, and reads dates and times back from
 * text, with names, separators and default formats taken from a TFormatSettings. Formatting splits
 * the value once, then walks the format from left to right and appends to one output, calling
 * itself where a token stands for a whole configured format. Reading moves one position through
 * the text, and the Try functions set their result only once the reading has succeeded. The StrTo
 * functions wrap those and throw EConvertError on failure. Overloads without settings pass on what
 * FormatSettings() gives.
 */
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>

namespace zq::rtl {

namespace {

// The second comparison derives the capital from the small letter, so lower must be 'a' to 'z'.
bool isAlpha(QChar c, char lower)
{
    return c.unicode() == ushort(lower) || c.unicode() == ushort(lower - 'a' + 'A');
}

bool startsWithCI(const QString &s, qsizetype pos, QLatin1StringView what)
{
    // Must come before the loop, which would otherwise index past the end of s when fewer
    // characters remain than what holds.
    if (pos + what.size() > s.size())
        return false;
    for (qsizetype i = 0; i < what.size(); ++i)
        if (s.at(pos + i).toUpper() != QChar(QLatin1Char(what.at(i))).toUpper())
            return false;
    return true;
}

// Pads with zeros on the left and never cuts: 7 with minDigits 2 gives "07", 12 with minDigits 1
// gives "12". The value must not be negative, since the zeros would land before the sign.
void appendNumber(QString &out, int value, int minDigits)
{
    const QString n = QString::number(value);
    if (n.size() < minDigits)
        out += QString(minDigits - n.size(), QLatin1Char('0'));
    out += n;
}

struct Decoded
{
    quint16 year, month, day, hour, minute, second, msec;
};

class Formatter
{
public:
    // Only a reference to the settings is kept, so they must outlive the formatter.
    Formatter(TDateTime value, const TFormatSettings &fs) : m_value(value), m_fs(fs)
    {
        DecodeDateTime(value, d.year, d.month, d.day, d.hour, d.minute, d.second, d.msec);
    }

    // Nested calls write to the same m_out, so an expanded format lands exactly where its token
    // stood. Every branch of the loop has to move i forward, or the loop would not end.
    void append(const QString &format, int depth = 0)
    {
        // Nested "c", "ddddd", "t" formats stop after a few levels (a format naming itself).
        if (depth > 2)
            return;
        // Local to the call: a nested format starts without a preceding token, and its tokens do
        // not affect the format that named it.
        QChar lastToken;
        const qsizetype n = format.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = format.at(i);
            const QChar up = c.toUpper();
            // Measures the run of one letter in either case and moves i past it, so letter must be
            // passed in upper case. For "yyyy" it returns 4 and leaves i on the character after
            // the last y.
            auto count = [&](QChar letter) {
                qsizetype j = i;
                while (j < n && format.at(j).toUpper() == letter)
                    ++j;
                const int k = int(j - i);
                i = j;
                return k;
            };
            if (up == QLatin1Char('Y')) {
                // One or two letters give the year within its century, three or more the full
                // year: 2024 becomes "24" for "yy" and "2024" for "yyyy".
                const int k = count(up);
                if (k <= 2)
                    appendNumber(m_out, d.year % 100, 2);
                else
                    appendNumber(m_out, d.year, 4);
            } else if (up == QLatin1Char('G') || up == QLatin1Char('E')) {
                // The count is dropped, but the call is still needed to move i past the letters.
                count(up); // era names are not used
            } else if (up == QLatin1Char('M')) {
                const int k = count(up);
                // An M run means minutes when the last letter token was an hour, so "hh:mm" prints
                // minutes and "dd/mm" the month. Separators and quoted text in between do not
                // change lastToken.
                if (lastToken == QLatin1Char('H')) {
                    appendNumber(m_out, d.minute, k >= 2 ? 2 : 1);
                } else if (k == 1 || k == 2) {
                    appendNumber(m_out, d.month, k);
                } else if (k == 3) {
                    // The name lists are indexed from 0 and months count from 1; a month of 0
                    // falls back to the first name instead of indexing before the list.
                    m_out += m_fs.ShortMonthNames[d.month ? d.month - 1 : 0];
                } else {
                    m_out += m_fs.LongMonthNames[d.month ? d.month - 1 : 0];
                }
            } else if (up == QLatin1Char('D')) {
                const int k = count(up);
                const int dow = DayOfWeek(m_value) - 1;
                switch (k) {
                case 1:
                case 2:
                    appendNumber(m_out, d.day, k);
                    break;
                case 3:
                    m_out += m_fs.ShortDayNames[dow];
                    break;
                case 4:
                    m_out += m_fs.LongDayNames[dow];
                    break;
                case 5:
                    append(m_fs.ShortDateFormat, depth + 1);
                    break;
                default:
                    append(m_fs.LongDateFormat, depth + 1);
                    break;
                }
            } else if (up == QLatin1Char('H')) {
                const int k = count(up);
                int h = d.hour;
                // Since count() has already moved i past the hour letters, the search for a marker
                // does not stop at this same hour. With a marker, hour 0 prints as 12 and 15 as 3;
                // 12 stays 12.
                if (uses12Hour(format, i)) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                appendNumber(m_out, h, k >= 2 ? 2 : 1);
            } else if (up == QLatin1Char('N')) {
                const int k = count(up);
                appendNumber(m_out, d.minute, k >= 2 ? 2 : 1);
            } else if (up == QLatin1Char('S')) {
                const int k = count(up);
                appendNumber(m_out, d.second, k >= 2 ? 2 : 1);
            } else if (up == QLatin1Char('Z')) {
                const int k = count(up);
                appendNumber(m_out, d.msec, k >= 3 ? 3 : 1);
            } else if (up == QLatin1Char('T')) {
                const int k = count(up);
                // A single t selects the short time format, two or more the long one, which
                // TimeToStr relies on with "tt".
                append(k == 1 ? m_fs.ShortTimeFormat : m_fs.LongTimeFormat, depth + 1);
            } else if (up == QLatin1Char('C')) {
                count(up);
                append(m_fs.ShortDateFormat, depth + 1);
                // At exactly midnight the time is left out, so "c" then prints the date alone.
                if (d.hour || d.minute || d.second || d.msec) {
                    m_out += QLatin1Char(' ');
                    append(m_fs.LongTimeFormat, depth + 1);
                }
            } else if (up == QLatin1Char('A')) {
                if (startsWithCI(format, i, QLatin1StringView("AM/PM"))) {
                    // The letters are copied from the format itself, which keeps their case: at
                    // 15:00 "am/pm" gives "pm", taken from offset 3. Only the AMPM form uses the
                    // strings from the settings.
                    m_out += format.mid(d.hour >= 12 ? i + 3 : i, 2);
                    i += 5;
                } else if (startsWithCI(format, i, QLatin1StringView("A/P"))) {
                    m_out += format.at(d.hour >= 12 ? i + 2 : i);
                    i += 3;
                } else if (startsWithCI(format, i, QLatin1StringView("AMPM"))) {
                    m_out += d.hour >= 12 ? m_fs.TimePMString : m_fs.TimeAMString;
                    i += 4;
                } else {
                    m_out += c;
                    ++i;
                }
            } else if (c == QLatin1Char('/')) {
                // A slash or colon in a format is a placeholder for the configured separator; to
                // print the character itself it has to be quoted.
                m_out += m_fs.DateSeparator;
                ++i;
            } else if (c == QLatin1Char(':')) {
                m_out += m_fs.TimeSeparator;
                ++i;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                // Only the same kind of quote closes the text, so the other kind can appear inside
                // it. Without a closing quote the rest of the format is taken literally and i ends
                // at n.
                qsizetype j = i + 1;
                while (j < n && format.at(j) != c)
                    ++j;
                m_out += format.mid(i + 1, j - i - 1);
                i = j < n ? j + 1 : j;
            } else {
                m_out += c;
                ++i;
            }
            // Here up still holds the letter this pass began with, although i has moved on.
            // Letters copied literally count too, so one standing between an hour and an M run
            // makes that run a month.
            if (up.isLetter())
                lastToken = up;
        }
    }

    QString result() const { return m_out; }

private:
    // An hour is on the 12-hour clock when an AM/PM marker follows before the next hour.
    static bool uses12Hour(const QString &format, qsizetype from)
    {
        bool quoted = false;
        for (qsizetype p = from; p < format.size(); ++p) {
            const QChar c = format.at(p);
            if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (isAlpha(c, 'h'))
                return false;
            else if (isAlpha(c, 'a'))
                return startsWithCI(format, p, QLatin1StringView("AM/PM")) ||
                       startsWithCI(format, p, QLatin1StringView("A/P")) ||
                       startsWithCI(format, p, QLatin1StringView("AMPM"));
        }
        return false;
    }

    TDateTime m_value;
    const TFormatSettings &m_fs;
    Decoded d{};
    QString m_out;
};

// ---------------------------------------------------------------------------
// Reading

class Scanner
{
public:
    // Both arguments are held by reference and must live as long as the scanner.
    Scanner(const QString &s, const TFormatSettings &fs) : m_s(s), m_fs(fs) {}

    // Public so that TryStrToDateTime can remember a position and start reading again from it.
    qsizetype pos = 0;

    bool atEnd() const { return pos >= m_s.size(); }

    void skipBlanks()
    {
        while (pos < m_s.size() && m_s.at(pos) == QLatin1Char(' '))
            ++pos;
    }

    // Blanks before the character are consumed even when it does not match, so pos may have moved
    // after a false result.
    bool scanChar(QChar c)
    {
        skipBlanks();
        if (pos < m_s.size() && m_s.at(pos) == c) {
            ++pos;
            return true;
        }
        return false;
    }

    // At most four digits (the reading stops once the value reaches 1000).
    bool scanNumber(int &value, int &digits)
    {
        skipBlanks();
        value = 0;
        digits = 0;
        // The limit is on the value, not the digit count: "20240131" stops after 2024, while
        // leading zeros are all consumed and counted, "000012" giving 12 with six digits. The
        // value thus stays below 10000. The test against 128 keeps out digits of other scripts,
        // which isDigit() accepts but the subtraction of '0' would misread.
        while (pos < m_s.size() && m_s.at(pos).isDigit() && m_s.at(pos).unicode() < 128 && value < 1000) {
            value = value * 10 + (m_s.at(pos).unicode() - '0');
            ++pos;
            ++digits;
        }
        return digits > 0;
    }

    bool scanString(const QString &what)
    {
        // An empty string would match anywhere; an empty AM text in the settings would then turn
        // every time into a morning one.
        if (what.isEmpty())
            return false;
        skipBlanks();
        if (m_s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0) {
            pos += what.size();
            return true;
        }
        return false;
    }

    // Uses the same digit test as scanNumber, so a stop before the end of the text means that
    // scanNumber will succeed there.
    void scanToNumber()
    {
        while (pos < m_s.size() && !(m_s.at(pos).isDigit() && m_s.at(pos).unicode() < 128))
            ++pos;
    }

    bool scanDate(TDateTime &result)
    {
        // The first year, month or day letter in the short date format fixes the order of the
        // numbers: "dd.MM.yyyy" gives DMY, "yyyy-MM-dd" gives YMD. A format with none of them
        // leaves MDY.
        enum { MDY, DMY, YMD } order = MDY;
        for (QChar c : m_fs.ShortDateFormat) {
            if (isAlpha(c, 'y') || isAlpha(c, 'e')) {
                order = YMD;
                break;
            }
            if (isAlpha(c, 'm')) {
                order = MDY;
                break;
            }
            if (isAlpha(c, 'd')) {
                order = DMY;
                break;
            }
        }
        int n1, n2, n3, l1, l2, l3;
        if (!(scanNumber(n1, l1) && scanChar(m_fs.DateSeparator) && scanNumber(n2, l2)))
            return false;
        int y, m, d;
        // A separator after the second number starts the year, or ends a
        // day-and-month date ("1.3.").
        const bool third = scanChar(m_fs.DateSeparator) && scanNumber(n3, l3);
        if (third) {
            int yearLen;
            switch (order) {
            case MDY:
                y = n3, yearLen = l3, m = n1, d = n2;
                break;
            case DMY:
                y = n3, yearLen = l3, m = n2, d = n1;
                break;
            default:
                y = n1, yearLen = l1, m = n2, d = n3;
                break;
            }
            if (yearLen <= 2) {
                // Places a year typed with one or two digits in a 100-year span starting at
                // centuryBase. With the current year 2024 and a window of 50 the base is 1974: 80
                // becomes 1980, while 30 first becomes 1930, lies before the base and moves to
                // 2030. A window of 0 keeps the current century. Years typed with more digits,
                // such as "0030", are taken as they are.
                const int centuryBase = QDate::currentDate().year() - m_fs.TwoDigitYearCenturyWindow;
                y += centuryBase / 100 * 100;
                if (m_fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
                    y += 100;
            }
        } else {
            y = QDate::currentDate().year();
            if (order == MDY)
                m = n1, d = n2;
            else
                m = n2, d = n1;
        }
        scanChar(m_fs.DateSeparator);
        skipBlanks();
        return TryEncodeDate(y, m, d, result);
    }

    // Returns 0 for AM, 1 for PM and -1 for neither. The configured texts are tried first, then
    // the English ones.
    int scanAmPm()
    {
        if (scanString(m_fs.TimeAMString) || scanString(QStringLiteral("AM")))
            return 0;
        if (scanString(m_fs.TimePMString) || scanString(QStringLiteral("PM")))
            return 1;
        return -1;
    }

    bool scanTime(TDateTime &result)
    {
        int amPm = scanAmPm();
        int hour, minute = 0, second = 0, msec = 0, len;
        if (!scanNumber(hour, len))
            return false;
        if (scanChar(m_fs.TimeSeparator)) {
            if (!scanNumber(minute, len))
                return false;
            if (scanChar(m_fs.TimeSeparator)) {
                if (!scanNumber(second, len))
                    return false;
                if (scanChar(m_fs.DecimalSeparator)) {
                    if (!scanNumber(msec, len))
                        return false;
                }
            }
        }
        // A marker may stand before or after the time; the one after is looked for only when none
        // came before.
        if (amPm < 0)
            amPm = scanAmPm();
        if (amPm >= 0) {
            // With a marker the hour must be 1 to 12. Setting 12 to 0 before the PM step makes 12
            // AM hour 0 and 12 PM hour 12, while 5 PM becomes 17.
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            if (amPm == 1)
                hour += 12;
        }
        // Trailing blanks are consumed so that the callers' atEnd() test does not reject them.
        skipBlanks();
        return TryEncodeTime(hour, minute, second, msec, result);
    }

private:
    const QString &m_s;
    const TFormatSettings &m_fs;
};

// Before day zero the time is subtracted, because the fraction counts away from zero on both
// sides: day -1 at 06:00 is -1.25, not -0.75.
double compose(double date, double time)
{
    return date < 0 ? date - time : date + time;
}

} // namespace

QString FormatDateTime(const QString &format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings());
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    Formatter f(value, settings);
    // An empty format means "c", the short date followed by the long time.
    f.append(format.isEmpty() ? QStringLiteral("c") : format);
    return f.result();
}

QString DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, FormatSettings());
}

QString DateTimeToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateToStr(TDateTime value)
{
    return DateToStr(value, FormatSettings());
}

QString DateToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("ddddd"), value, settings);
}

QString TimeToStr(TDateTime value)
{
    return TimeToStr(value, FormatSettings());
}

QString TimeToStr(TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(QStringLiteral("tt"), value, settings);
}

bool TryStrToDate(const QString &text, TDateTime &result)
{
    return TryStrToDate(text, result, FormatSettings());
}

bool TryStrToDate(const QString &text, TDateTime &result, const TFormatSettings &settings)
{
    Scanner sc(text, settings);
    TDateTime d;
    // The whole text has to be a date: anything left over after it makes the call fail and leaves
    // result as it was.
    if (!sc.scanDate(d) || !sc.atEnd())
        return false;
    result = d;
    return true;
}

bool TryStrToTime(const QString &text, TDateTime &result)
{
    return TryStrToTime(text, result, FormatSettings());
}

bool TryStrToTime(const QString &text, TDateTime &result, const TFormatSettings &settings)
{
    Scanner sc(text, settings);
    TDateTime t;
    if (!sc.scanTime(t) || !sc.atEnd())
        return false;
    result = t;
    return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &result)
{
    return TryStrToDateTime(text, result, FormatSettings());
}

bool TryStrToDateTime(const QString &text, TDateTime &result, const TFormatSettings &settings)
{
    // Text before the first digit is skipped; after a date, a time is read from
    // the next digit on (an AM/PM word in between counts); text after is ignored.
    Scanner sc(text, settings);
    sc.scanToNumber();
    TDateTime d;
    if (sc.scanDate(d)) {
        if (sc.atEnd()) {
            result = d;
            return true;
        }
        const qsizetype afterDate = sc.pos;
        sc.scanToNumber();
        if (sc.atEnd()) {
            result = d;
            return true;
        }
        const qsizetype digitPos = sc.pos;
        Scanner probe(text, settings);
        // A second scanner tests for a marker right after the date without moving sc. In a text
        // like "1.3.2024 PM 5:00" reading must restart at "PM", or the hour would stay 5 instead
        // of becoming 17; other words in that place are skipped by starting at the digit.
        probe.pos = afterDate;
        const bool amPmBefore = probe.scanAmPm() >= 0 && probe.pos <= digitPos;
        sc.pos = amPmBefore ? afterDate : digitPos;
        TDateTime t;
        if (!sc.scanTime(t))
            return false;
        result = TDateTime(compose(d, t));
        return true;
    }
    // Without a date the text is read again from its start, so a leading AM/PM word counts, and it
    // must be a time with nothing else around it.
    return TryStrToTime(text, result, settings);
}

TDateTime StrToDate(const QString &text)
{
    return StrToDate(text, FormatSettings());
}

TDateTime StrToDate(const QString &text, const TFormatSettings &settings)
{
    TDateTime r;
    if (!TryStrToDate(text, r, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return r;
}

TDateTime StrToTime(const QString &text)
{
    return StrToTime(text, FormatSettings());
}

TDateTime StrToTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime r;
    if (!TryStrToTime(text, r, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return r;
}

TDateTime StrToDateTime(const QString &text)
{
    return StrToDateTime(text, FormatSettings());
}

TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings)
{
    TDateTime r;
    if (!TryStrToDateTime(text, r, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return r;
}

} // namespace zq::rtl
