/*
 * Turns text into date-time values and back, by trying lists of formats, by stored time stamps and
 * by ISO 8601, and shifts values between local time and UTC. The format readers begin with blank
 * settings, fill in the separators and patterns of one candidate format, and let the runtime's Try
 * functions decide whether the text fits. Arithmetic on a valid stamp goes through a
 * whole-millisecond count rather than the floating-point value, so that adding seconds stays
 * exact. The ISO writer and reader share the same local offset lookup, which is what lets a
 * written value be read back unchanged. Nothing is kept between calls, but results depend on the
 * process-wide format settings and on the system's time zone.
 */
#include "text/zqDateTime.h"
#include "text/zqDateTime_p.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqConversion.h"

#include <cmath>

using namespace zq::rtl;

namespace zq {

// Reading by lists of formats, time stamps, ISO 8601 and the zone conversions.

namespace text_p {

// Blank starting point for the readers here. A caller must set the separators and formats its
// reading needs; whatever it leaves out stays empty instead of coming from the process-wide
// settings, so a stored text reads the same under any of them.
TFormatSettings ReaderSettings()
{
    // Only the fields a reader is given count; no decimal separator, so a time
    // reading never takes milliseconds, and no AM/PM words beyond "AM"/"PM".
    TFormatSettings fs;
    fs.DecimalSeparator = QChar();
    fs.ThousandSeparator = QChar();
    fs.DateSeparator = QChar();
    fs.TimeSeparator = QChar();
    fs.TimeAMString.clear();
    fs.TimePMString.clear();
    fs.TwoDigitYearCenturyWindow = 0;
    return fs;
}

// Gives the first character of the format that is not one of the given letters, which must be
// passed in lower case. "dd.mm.yyyy" with "dmy" gives "."; "yyyymmdd" has no such character and
// gives the fallback.
QChar FormatSeparator(const QString &format, const char *letters, QChar fallback)
{
    for (QChar c : format) {
        const QChar l = c.toLower();
        bool isLetter = false;
        for (const char *p = letters; *p; ++p)
            isLetter = isLetter || l == QLatin1Char(*p);
        if (!isLetter)
            return l;
    }
    return fallback;
}

// Tries each date format with each time format, the date format in the outer loop, and takes the
// first pair that fits, so the order of the lists settles ambiguous texts. When nothing fits,
// result keeps the value it had.
bool TryStrToDateTimeExt(const QString &str, const QList<QString> &dateFormats,
                         const QList<QString> &timeFormats, TDateTime &result)
{
    const QString s = Trim(str);
    TFormatSettings fs = ReaderSettings();
    // Two-digit years are read with a century window of 70 here, in place of the 0 from
    // ReaderSettings; StrToDateExt uses the same value, so both read such a year alike.
    fs.TwoDigitYearCenturyWindow = 70;
    for (const QString &df : dateFormats) {
        for (const QString &tf : timeFormats) {
            fs.DateSeparator = FormatSeparator(df, "dmy", QLatin1Char('.'));
            fs.TimeSeparator = FormatSeparator(tf, "hns", QLatin1Char(':'));
            fs.ShortDateFormat = df;
            fs.LongTimeFormat = tf;
            // One of the two separators is enough, so a text with only a date or only a time still
            // reaches the reader, which has the final say.
            if (!s.contains(fs.DateSeparator) && !s.contains(fs.TimeSeparator))
                continue;
            TDateTime r;
            if (TryStrToDateTime(s, r, fs)) {
                result = r;
                return true;
            }
        }
    }
    return false;
}

// Gives a count in which the difference of two values is the elapsed time. The floating-point
// values lack this before day 0, where the fraction still counts forwards from midnight.
// FromLinearMSecs is the way back.
qint64 LinearMSecs(TDateTime value)
{
    return TimeStampToMSecs(DateTimeToTimeStamp(value));
}

TDateTime FromLinearMSecs(qint64 msecs)
{
    // Whole milliseconds on a straight line; the stamp keeps Delphi's layout
    // for days before 1899-12-30 (negative whole part, positive time).
    qint64 days = msecs / MSecsPerDay;
    qint64 rest = msecs % MSecsPerDay;
    // Division in C++ rounds towards zero, but a stamp needs a time from 0 up to a day. For -1
    // this turns day 0, rest -1 into day -1, rest 86399999, the last millisecond of the day
    // before.
    if (rest < 0) {
        --days;
        rest += MSecsPerDay;
    }
    TTimeStamp ts;
    ts.Date = qint32(days);
    ts.Time = qint32(rest);
    return TimeStampToDateTime(ts);
}

// Seconds to subtract from a local wall-clock time to get UTC, positive east of Greenwich. The
// argument must be local time; UtcOffsetSecs is the counterpart for a UTC value. A value with no
// valid date gives 0 and so is left unshifted by the callers.
int LocalOffsetSecs(TDateTime local)
{
    const QDate d = DateTimeToQDate(local);
    const QTime t = DateTimeToQTime(local);
    if (!d.isValid())
        return 0;
    const QDateTime l(d, t, Qt::LocalTime);
    if (l.isValid())
        return l.offsetFromUtc();
    // A wall-clock time skipped by a change to summer time: the offset in force
    // before the change (a day earlier; changes are never that close).
    return QDateTime(d, t, Qt::UTC).addDays(-1).toLocalTime().offsetFromUtc();
}

// The offset in force at the given UTC instant. Near a change of summer time this can differ from
// what LocalOffsetSecs gives for the same digits, so the two must not be exchanged.
int UtcOffsetSecs(TDateTime utc)
{
    const QDate d = DateTimeToQDate(utc);
    if (!d.isValid())
        return 0;
    return QDateTime(d, DateTimeToQTime(utc), Qt::UTC).toLocalTime().offsetFromUtc();
}

TDateTime AddSecs(TDateTime value, qint64 secs)
{
    const TTimeStamp ts = DateTimeToTimeStamp(value);
    // Only a valid stamp can go through the millisecond count. For other values the seconds are
    // added as a fraction of a day.
    if (!IsValidTimeStamp(ts))
        return TDateTime(double(value) + double(secs) / SecsPerDay);
    return FromLinearMSecs(TimeStampToMSecs(ts) + secs * 1000);
}

// Pads with zeros on the left up to width but never shortens: a value with more digits keeps them
// all. Callers pass values that are not negative, since a sign would end up behind the zeros.
QString Digits(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString DateText(quint16 y, quint16 m, quint16 d)
{
    return Digits(y, 4) + QLatin1Char('-') + Digits(m, 2) + QLatin1Char('-') + Digits(d, 2);
}

QString TimeText(quint16 h, quint16 n, quint16 s)
{
    return Digits(h, 2) + QLatin1Char(':') + Digits(n, 2) + QLatin1Char(':') + Digits(s, 2);
}

// Fixed-width text of 17 digits, which therefore sorts by time: 2024-03-05 07:08:09.012 gives
// "20240305070809012".
QString Compact17(TDateTime value)
{
    quint16 y, m, d, h, n, s, z;
    DecodeDateTime(value, y, m, d, h, n, s, z);
    return Digits(y, 4) + Digits(m, 2) + Digits(d, 2) + Digits(h, 2) + Digits(n, 2) + Digits(s, 2) +
           Digits(z, 3);
}

} // namespace text_p

using namespace text_p;

namespace {

QList<QString> toStrings(const QList<QByteArray> &list)
{
    QList<QString> r;
    r.reserve(list.size());
    for (const QByteArray &b : list)
        r.append(AnsiToUnicode(b));
    return r;
}

bool readInt(const QString &s, qint32 &out)
{
    return TryStrToInt(s, out);
}

// An ISO 8601 date and time: "yyyy-mm-dd" or "yyyymmdd", "T", "hh[:nn[:ss[.f...]]]"
// (or the basic form without ":"), then nothing, "Z" or an offset "+hh", "+hh:mm",
// "+hhmm" or "+hh:mm:ss". Hands back the wall-clock value and whether (and which)
// zone was given.
class IsoReader
{
public:
    // Keeps a reference to the text, which must outlive the reader. The position only moves
    // forward and is never reset, so one object serves one call of read.
    explicit IsoReader(const QString &s) : m_s(s) {}

    // Works from left to right with one cursor, each helper consuming what it recognises. wall is
    // set only when the text is accepted, while hasZone and offsetSecs may already be written when
    // a later check fails, so they count only after a true result.
    bool read(TDateTime &wall, bool &hasZone, int &offsetSecs)
    {
        int y, m, d;
        if (!number(4, y))
            return false;
        // The first "-" settles the form of the date: with it the second is required, and without
        // it the digits must follow each other directly.
        const bool extended = accept('-');
        if (!number(2, m) || (extended && !accept('-')) || !number(2, d))
            return false;
        if (!accept('T') && !accept('t'))
            return false;
        int h = 0, n = 0, s = 0, ms = 0;
        if (!number(2, h))
            return false;
        const bool colon = peek(':');
        if (colon ? accept(':') && number(2, n) : number(2, n)) {
            if (colon ? accept(':') && number(2, s) : number(2, s)) {
                if (accept('.') || accept(',')) {
                    if (!fraction(ms))
                        return false;
                }
            } else if (colon && peek(':')) {
                return false;
            }
        } else if (colon) {
            return false;
        }
        hasZone = false;
        offsetSecs = 0;
        if (accept('Z') || accept('z')) {
            hasZone = true;
        } else if (peek('+') || peek('-')) {
            // The comma expression consumes the "+" and yields 1, so the sign character is gone in
            // both cases. "-03:30" then gives -(3 * 3600 + 30 * 60) = -12600.
            const int sign = accept('-') ? -1 : (accept('+'), 1);
            int oh = 0, om = 0, os = 0;
            if (!number(2, oh))
                return false;
            const bool oc = accept(':');
            if (!atEnd() && !number(2, om))
                return false;
            // Seconds in an offset are taken only in the form with colons. DateTimeToISO8601Str
            // writes them for zones whose offset is not a whole number of minutes.
            if (!atEnd() && (!oc || !accept(':') || !number(2, os)))
                return false;
            if (oh > 23 || om > 59 || os > 59)
                return false;
            hasZone = true;
            offsetSecs = sign * (oh * 3600 + om * 60 + os);
        }
        // Anything left over makes the whole text invalid, so a readable beginning is not enough.
        if (!atEnd())
            return false;
        // 24:00:00 is the end of the day
        if (h == 24 && n == 0 && s == 0 && ms == 0) {
            // The date is checked by itself because hour 24 is not a time of day.
            // "2024-12-31T24:00:00" becomes 2025-01-01 at midnight.
            TDateTime date;
            if (!TryEncodeDate(y, m, d, date))
                return false;
            wall = AddSecs(date, SecsPerDay);
            return true;
        }
        return TryEncodeDateTime(y, m, d, h, n, s, ms, wall);
    }

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    bool peek(char c) const { return m_pos < m_s.size() && m_s.at(m_pos) == QLatin1Char(c); }
    bool accept(char c)
    {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }
    bool number(int digits, int &value)
    {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            if (atEnd() || m_s.at(m_pos).unicode() < '0' || m_s.at(m_pos).unicode() > '9')
                return false;
            value = value * 10 + (m_s.at(m_pos).unicode() - '0');
            ++m_pos;
        }
        return true;
    }
    // Decimal fraction of a second, rounded to milliseconds (9 digits at most).
    bool fraction(int &ms)
    {
        qint64 num = 0, den = 1;
        int count = 0;
        while (!atEnd() && m_s.at(m_pos).unicode() >= '0' && m_s.at(m_pos).unicode() <= '9') {
            // Digits after the ninth are skipped but still consumed, so that the cursor reaches
            // the zone behind them. The limit keeps num and den far from overflow.
            if (count < 9) {
                num = num * 10 + (m_s.at(m_pos).unicode() - '0');
                den *= 10;
            }
            ++count;
            ++m_pos;
        }
        if (count == 0)
            return false;
        // ".5" gives 5 * 1000 / 10 = 500. ".9996" gives 999.6, which rounds to 1000 and is then
        // held at 999.
        ms = int(std::nearbyint(double(num) * 1000.0 / double(den)));
        if (ms > 999)
            ms = 999; // never round into the next second
        return true;
    }

    const QString &m_s;
    qsizetype m_pos = 0;
};

TDateTime readIso8601(const QString &text)
{
    const QString s = Trim(text);
    if (!s.contains(QLatin1Char(':')) || s.contains(QLatin1Char('-'))) {
        if (s.contains(QLatin1Char('T'))) {
            TDateTime wall;
            bool hasZone = false;
            int offset = 0;
            if (!IsoReader(s).read(wall, hasZone, offset))
                throw EConvertError(QStringLiteral("'%1' is not a valid ISO 8601 date and time").arg(text));
            // The offset this system writes for that wall-clock time: the value is the wall-clock
            // time itself, so a value written and read back keeps it, also one in the hour that
            // the change to summer time skips (which no conversion through UTC reaches).
            if (!hasZone || offset == LocalOffsetSecs(wall))
                return wall;
            // The given zone differs from the local one, so the value goes through UTC.
            // "10:00:00+05:30" is 04:30 UTC, and with a local offset of two hours the result is
            // 06:30. The second offset is looked up from the UTC value, because the wall-clock
            // time belongs to another zone.
            const TDateTime utc = AddSecs(wall, -offset);
            return AddSecs(utc, UtcOffsetSecs(utc));
        }
        // Without a "T" the text is a date alone or a date and time with a blank between them. It
        // carries no zone, and StrToDateTime raises when it does not fit.
        TFormatSettings fs = ReaderSettings();
        fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        fs.DateSeparator = QLatin1Char('-');
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.TimeSeparator = QLatin1Char(':');
        return StrToDateTime(s, fs);
    }
    // What remains has a ":" and no "-" and is read as a time alone. The fraction is cut off
    // first, because these reader settings have no decimal separator and would not take it.
    QString t = s;
    qint64 ms = 0;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // The error value -1 sends unreadable digits into the same range check as a number that is
        // too large.
        ms = TzqConversion::StrToInt(t.mid(dot + 1), -1);
        // A bad fraction or one beyond a second is an error, not a shift of the time.
        if (ms < 0 || ms > 999)
            throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
        t.truncate(dot);
    }
    TFormatSettings fs = ReaderSettings();
    fs.TimeSeparator = QLatin1Char(':');
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    const TDateTime time = StrToTime(t, fs);
    return TDateTime(double(time) + double(ms) / MSecsPerDay);
}

} // namespace

// --- Reading by formats ---------------------------------------------------------

TDateTime TzqDateTime::StrToDate(const QString &Str, TDateTime Default)
{
    TDateTime r;
    return TryStrToDate(Str, r, FormatSettings()) ? r : Default;
}

TDateTime TzqDateTime::StrToDateExt(const QString &Str, const QList<QString> &Formats, TDateTime Default)
{
    const QString s = Trim(Str);
    TFormatSettings fs = ReaderSettings();
    fs.TwoDigitYearCenturyWindow = 70;
    for (const QString &f : Formats) {
        fs.DateSeparator = FormatSeparator(f, "dmy", QLatin1Char('.'));
        fs.ShortDateFormat = f;
        // A text two characters shorter than the format is tried with a two-digit year: "01.02.24"
        // has 8 characters against the 10 of "dd.mm.yyyy", so "dd.mm.yy" is used.
        if (f.size() == s.size() + 2)
            fs.ShortDateFormat.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
        TDateTime r;
        // The separator must occur in the text, which keeps a format from claiming a text written
        // with another separator.
        if (s.contains(fs.DateSeparator) && TryStrToDate(s, r, fs))
            return r;
    }
    return Default;
}

TDateTime TzqDateTime::StrToDateExt(const QString &Str, const QList<QByteArray> &Formats, TDateTime Default)
{
    return StrToDateExt(Str, toStrings(Formats), Default);
}

TDateTime TzqDateTime::StrToTimeExt(const QString &Str, const QList<QString> &Formats, TDateTime Default)
{
    const QString s = Trim(Str);
    TFormatSettings fs = ReaderSettings();
    for (const QString &f : Formats) {
        fs.TimeSeparator = FormatSeparator(f, "hnsz", QLatin1Char(':'));
        // The same format goes into the short and the long field, so the reading does not depend
        // on which of them the runtime consults. No century window is needed, as a time has no
        // year.
        fs.ShortTimeFormat = f;
        fs.LongTimeFormat = f;
        TDateTime r;
        if (s.contains(fs.TimeSeparator) && TryStrToTime(s, r, fs))
            return r;
    }
    return Default;
}

TDateTime TzqDateTime::StrToDateTimeExt(const QString &Str, const QList<QString> &DateFormats,
                                        const QList<QString> &TimeFormats, TDateTime Default)
{
    TDateTime r;
    return TryStrToDateTimeExt(Str, DateFormats, TimeFormats, r) ? r : Default;
}

TDateTime TzqDateTime::StrToDateTimeExt(const QString &Str, const QList<QByteArray> &DateFormats,
                                        const QList<QByteArray> &TimeFormats, TDateTime Default)
{
    return StrToDateTimeExt(Str, toStrings(DateFormats), toStrings(TimeFormats), Default);
}

// --- Time stamps ------------------------------------------------------------------

QByteArray TzqDateTime::TimeStampToStr(const TTimeStamp &Stamp, bool CompMode)
{
    if (CompMode)
        return '#' + QByteArray::number(Stamp.Date) + '#' + QByteArray::number(Stamp.Time);
    // Two times eight upper-case hex digits, each followed by "h", made in one buffer.
    char text[18];
    // Fills the digits from the last to the first, taking the low four bits each time, so leading
    // zeros come out by themselves: 739000 gives "000B46B8". The unsigned argument gives a
    // negative number its two's complement digits.
    const auto hex8 = [](char *out, quint32 v) {
        for (int i = 7; i >= 0; --i, v >>= 4)
            out[i] = "0123456789ABCDEF"[v & 15];
    };
    hex8(text, quint32(Stamp.Date));
    text[8] = 'h';
    hex8(text + 9, quint32(Stamp.Time));
    text[17] = 'h';
    // The buffer holds exactly 8 + 1 + 8 + 1 characters and no terminating zero, so the length has
    // to be passed.
    return QByteArray(text, sizeof(text));
}

// Both parts are read into a local stamp first, so that a text with only one good part never hands
// out half a stamp. On failure TimeStamp is set to a default stamp and does not keep its old
// value.
bool TzqDateTime::StrToTimeStamp(const QString &StampStr, TTimeStamp &TimeStamp)
{
    const QString s = Trim(StampStr);
    TTimeStamp ts;
    bool ok = false;
    if (s.contains(QLatin1Char('#'))) {
        const qsizetype a = s.indexOf(QLatin1Char('#'));
        const qsizetype b = s.indexOf(QLatin1Char('#'), a + 1);
        // A missing second "#" gives b = -1, which fails b > a before any part is cut out.
        ok = b > a && readInt(s.mid(a + 1, b - a - 1), ts.Date) && readInt(s.mid(b + 1), ts.Time);
    } else {
        const qsizetype a = s.indexOf(QLatin1Char('h'));
        const qsizetype b = a < 0 ? -1 : s.indexOf(QLatin1Char('h'), a + 1);
        // The "$" in front makes the integer reader take the digits as hexadecimal, matching what
        // TimeStampToStr writes.
        ok = b > a && readInt(QLatin1Char('$') + s.left(a), ts.Date) &&
             readInt(QLatin1Char('$') + s.mid(a + 1, b - a - 1), ts.Time);
    }
    if (ok) {
        TimeStamp = ts;
        return true;
    }
    // Not a stamp: a date text in one of the storage forms.
    TDateTime value;
    // The ISO form comes first, then the short date format of the process-wide settings, then the
    // German form, so a text that fits several is read by the earliest.
    if (TryStrToDateTimeExt(s,
                            {QStringLiteral("yyyy-mm-dd"), ShortDateFormat(), QStringLiteral("dd.mm.yyyy")},
                            {QStringLiteral("hh:nn:ss"), FormatSettings().LongTimeFormat}, value)) {
        TimeStamp = DateTimeToTimeStamp(value);
        return true;
    }
    TimeStamp = TTimeStamp();
    return false;
}

TDateTime TzqDateTime::TimeStampStrToDateTime(const QString &StampStr)
{
    TTimeStamp ts;
    // Unreadable text stands for day 0, as it always has for the stored forms.
    if (!StrToTimeStamp(StampStr, ts))
        return TDateTime(0.0);
    return TimeStampToDateTime(ts);
}

QByteArray TzqDateTime::DateTimeToTimeStampStr(TDateTime MyDateTime, bool CompMode)
{
    return TimeStampToStr(DateTimeToTimeStamp(MyDateTime), CompMode);
}

QString TzqDateTime::CreateTimeStampStr()
{
    return Compact17(Now());
}

QString TzqDateTime::CreateGMTTimeStampStr()
{
    return Compact17(GMTNow());
}

// --- ISO 8601 and storage forms -----------------------------------------------------

QString TzqDateTime::DateTimeToISO8601Str(TDateTime MyDateTime)
{
    quint16 y, m, d, h, n, s, z;
    DecodeDateTime(MyDateTime, y, m, d, h, n, s, z);
    const double v = MyDateTime;
    // Whether there is a time is judged from the stamp's whole milliseconds, not from the
    // floating-point fraction, so a rounding remainder below a millisecond does not turn a plain
    // date into a date with time. Midnight is written as a date only.
    const bool hasTime = DateTimeToTimeStamp(MyDateTime).Time != 0;
    if (!hasTime)
        return DateText(y, m, d);
    // A whole part of 0 marks a time without a date, so moments on day 0 itself are written
    // without their date.
    if (std::trunc(v) == 0)
        return TimeText(h, n, s);
    QString r = DateText(y, m, d) + QLatin1Char('T') + TimeText(h, n, s) + QLatin1Char('.') + Digits(z, 3);
    const int offset = LocalOffsetSecs(MyDateTime);
    if (offset == 0)
        return r + QLatin1Char('Z');
    // The sign is split off first, since dividing a negative offset would give negative parts. An
    // offset of 3208 seconds is written "+00:53:28", with the seconds added only when they are not
    // 0.
    const int a = offset < 0 ? -offset : offset;
    r +=
        QLatin1Char(offset < 0 ? '-' : '+') + Digits(a / 3600, 2) + QLatin1Char(':') + Digits(a / 60 % 60, 2);
    if (a % 60)
        r += QLatin1Char(':') + Digits(a % 60, 2);
    return r;
}

TDateTime TzqDateTime::ISO8601ToDateTime(const QString &ADateTime, bool ARaiseExceptions)
{
    try {
        return readIso8601(ADateTime);
    } catch (const Exception &) {
        // The bare throw passes on the original exception with its own type and message. Otherwise
        // 0 is returned, which callers cannot tell from a text that really means day 0.
        if (ARaiseExceptions)
            throw;
        return TDateTime(0.0);
    }
}

QString TzqDateTime::DateTimeToISOStr(TDateTime MyDateTime)
{
    quint16 y, m, d, h, n, s, z;
    DecodeDateTime(MyDateTime, y, m, d, h, n, s, z);
    return DateText(y, m, d) + QLatin1Char(' ') + TimeText(h, n, s);
}

TDateTime TzqDateTime::StrToDateTime_YYYYMMDDHHNNSS(const QString &Str)
{
    // A part that is missing or unreadable counts as 0, so "20240305" alone gives that day at
    // midnight. Characters after the fourteenth are not looked at.
    auto part = [&Str](int pos, int len) { return qint32(TzqConversion::StrToInt(Str.mid(pos, len), 0)); };
    return EncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2), 0);
}

TDateTime TzqDateTime::StrToDateTime_YYYYMMDD(const QString &Str)
{
    // Uses the runtime's StrToInt, which takes no error value, so unlike in the longer form above
    // an unreadable part is not replaced by 0. Text after the eighth character is ignored.
    return EncodeDate(rtl::StrToInt(Str.mid(0, 4)), rtl::StrToInt(Str.mid(4, 2)),
                      rtl::StrToInt(Str.mid(6, 2)));
}

TDateTime TzqDateTime::StrToDate_ISO(const QString &Str)
{
    return StrToDateExt(Str, QList<QString>{QStringLiteral("yyyy-mm-dd")}, TDateTime(0.0));
}

TDateTime TzqDateTime::StrToDateTime_ISO(const QString &Str)
{
    return StrToDateTimeExt(Str, QList<QString>{QStringLiteral("yyyy-mm-dd")},
                            QList<QString>{QStringLiteral("hh:nn:ss")}, TDateTime(0.0));
}

// --- Local time and UTC ---------------------------------------------------------------

TDateTime TzqDateTime::LocaleDateTimeToGMT(TDateTime AValue)
{
    // In the hour that repeats when summer time ends, two UTC instants share one wall-clock time.
    // A value taken from UTC to local time and back may therefore come out an hour away from where
    // it started.
    return AddSecs(AValue, -LocalOffsetSecs(AValue));
}

TDateTime TzqDateTime::GMTToLocaleDateTime(TDateTime AValue)
{
    return AddSecs(AValue, UtcOffsetSecs(AValue));
}

TDateTime TzqDateTime::GMTNow()
{
    // Date and time are taken from one reading of the clock; two readings around midnight could
    // pair the old day with the new time.
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    return TDateTime(QDateToDateTime(utc.date()) + QTimeToDateTime(utc.time()));
}

} // namespace zq
