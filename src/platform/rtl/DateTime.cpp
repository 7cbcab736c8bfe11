/*
 * Builds, splits and converts date-time values held as days with a fraction. Decoding goes through
 * DateTimeToTimeStamp, which rounds to whole milliseconds, and decodeAll, which turns the stamp
 * into calendar and clock fields for the accessors and Qt conversions. Encoding computes the day
 * count and the day fraction separately and joins them in composeDateTime, which handles the sign
 * before 1899-12-30. DateOf and TimeOf cut the raw double without that rounding. Now() reads the
 * clock and keeps its UTC offset in a per-thread cache.
 */
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace zq::rtl {

namespace {

// Counts elapsed days, so 1970-01-01 itself is day 719163, the sum of DateDelta and UnixDateDelta.
constexpr qint32 DaysFrom0001To1970 = 719162; // 0001-01-01 (day 1) .. 1970-01-01

[[noreturn]] void dateEncodeError()
{
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
}

[[noreturn]] void timeEncodeError()
{
    throw EConvertError(QStringLiteral("Invalid argument to time encode"));
}

// Whole part and time-of-day part put together so that the fraction stays the
// time of day for days before the epoch.
double composeDateTime(double date, double time)
{
    // Day -1 at 06:00 must become -1.25. Adding the fraction would give -0.75, which decodes as
    // day 0 at 18:00.
    if (date < 0)
        return std::trunc(date) - std::fabs(time - std::trunc(time));
    return std::trunc(date) + std::fabs(time - std::trunc(time));
}

// Civil date of a day number counted from 0001-01-01 = day 1 (proleptic Gregorian).
void civilFromDays(qint64 stampDate, int &y, int &m, int &d)
{
    // Year 0 serves as the mark for no date; the Qt conversions test for it.
    if (stampDate <= 0) {
        y = m = d = 0;
        return;
    }
    // Moves the origin to 0000-03-01. With years starting in March the leap day comes last, so it
    // does not disturb the month arithmetic.
    qint64 z = stampDate - 1 - DaysFrom0001To1970 + 719468;
    // The calendar repeats every 400 years, which is 146097 days; doe is the day within such a
    // block.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, giving a year of 0 to 399 within the block.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, and 153 is the length of five months from March on. For
    // stamp day 719163, doy is 306 and mp is 10, which gives day 1 and month 1.
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they need one added: 369 + 4
    // * 400 + 1 is 1970.
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

struct Parts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};

Parts decodeAll(TDateTime value)
{
    // A value that is not finite or is too large yields a zero stamp, so all the fields come out
    // as 0.
    const TTimeStamp ts = DateTimeToTimeStamp(value);
    Parts p;
    civilFromDays(ts.Date, p.year, p.month, p.day);
    qint32 t = ts.Time;
    p.hour = t / 3600000;
    t %= 3600000;
    p.minute = t / 60000;
    t %= 60000;
    p.second = t / 1000;
    p.msec = t % 1000;
    return p;
}

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInAMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Also the path for a value without a date: its month is 0, so DaysInMonth returns 0.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

int DaysInMonth(TDateTime value)
{
    const Parts p = decodeAll(value);
    return DaysInAMonth(p.year, p.month);
}

int DaysInAYear(int year)
{
    return IsLeapYear(year) ? 366 : 365;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    // The month is tested before DaysInAMonth is asked, and result stays untouched on failure.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    int dayOfYear = day;
    for (int m = 1; m < month; ++m)
        dayOfYear += DaysInAMonth(year, m);
    const qint64 i = year - 1;
    // Full years before this one, with their leap days, plus the day of the year. For 1970-01-01,
    // i is 1969 and the sum is 718685 + 492 - 19 + 4 + 1 = 719163; less DateDelta that is 25569.
    result = TDateTime(double(i * 365 + i / 4 - i / 100 + i / 400 + dayOfYear - DateDelta));
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // Summed in whole milliseconds with a single division at the end, so there is one rounding.
    // 06:00 is 21600000 / 86400000, or 0.25. Second 60 has already been refused.
    result = TDateTime(double(qint64(hour) * 3600000 + min * 60000 + sec * 1000 + msec) / MSecsPerDay);
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result)
{
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    result = TDateTime(composeDateTime(d, t));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        dateEncodeError();
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        timeEncodeError();
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    // The date is encoded first, so when both parts are bad the date error is the one raised.
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, min, sec, msec);
    return TDateTime(composeDateTime(d, t));
}

void DecodeDate(TDateTime value, quint16 &year, quint16 &month, quint16 &day)
{
    const Parts p = decodeAll(value);
    year = quint16(p.year);
    month = quint16(p.month);
    day = quint16(p.day);
}

bool DecodeDateFully(TDateTime value, quint16 &year, quint16 &month, quint16 &day, quint16 &dow)
{
    DecodeDate(value, year, month, day);
    dow = quint16(DayOfWeek(value));
    // The return value is a leap-year test, not a sign that decoding succeeded.
    return IsLeapYear(year);
}

void DecodeTime(TDateTime value, quint16 &hour, quint16 &min, quint16 &sec, quint16 &msec)
{
    const Parts p = decodeAll(value);
    hour = quint16(p.hour);
    min = quint16(p.minute);
    sec = quint16(p.second);
    msec = quint16(p.msec);
}

void DecodeDateTime(TDateTime value, quint16 &year, quint16 &month, quint16 &day, quint16 &hour, quint16 &min,
                    quint16 &sec, quint16 &msec)
{
    const Parts p = decodeAll(value);
    year = quint16(p.year);
    month = quint16(p.month);
    day = quint16(p.day);
    hour = quint16(p.hour);
    min = quint16(p.minute);
    sec = quint16(p.second);
    msec = quint16(p.msec);
}

int DayOfWeek(TDateTime value)
{
    const qint32 d = DateTimeToTimeStamp(value).Date;
    // Day 1, 0001-01-01, is a Monday and gives 2. The second modulo keeps the result within 1 to 7
    // for negative day numbers.
    return int(((d % 7) + 7) % 7) + 1;
}

int YearOf(TDateTime value)
{
    // Each of these accessors decodes the whole value again; DecodeDateTime gets several fields
    // from one pass.
    return decodeAll(value).year;
}
int MonthOf(TDateTime value)
{
    return decodeAll(value).month;
}
int DayOf(TDateTime value)
{
    return decodeAll(value).day;
}
int HourOf(TDateTime value)
{
    return decodeAll(value).hour;
}
int MinuteOf(TDateTime value)
{
    return decodeAll(value).minute;
}
int SecondOf(TDateTime value)
{
    return decodeAll(value).second;
}
int MilliSecondOf(TDateTime value)
{
    return decodeAll(value).msec;
}

TDateTime DateOf(TDateTime value)
{
    // Truncation towards zero suits the storage form: -1.25 belongs to day -1, where floor would
    // give -2. A value less than half a millisecond before midnight keeps its day here, while the
    // decoding functions round it into the next.
    return TDateTime(std::trunc(double(value)));
}

TDateTime TimeOf(TDateTime value)
{
    const double v = value;
    return TDateTime(std::fabs(v - std::trunc(v)));
}

namespace {

// The local time's offset from UTC for one second of the clock under one TZ setting. Asking the
// system for it reads the time zone files anew (a file status per call); within a second under the
// same setting it cannot change, since offsets change only at whole seconds.
struct LocalOffset
{
    // A start value no real clock second equals, so the first call on a thread fills the cache.
    qint64 second = std::numeric_limits<qint64>::min();
    QByteArray tz;
    // Tells an unset TZ from an empty one, since both leave tz empty.
    bool tzSet = false;
    qint64 offsetMs = 0;
};

} // namespace

TDateTime Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // One cache per thread, so it needs no lock.
    thread_local LocalOffset cached;
    const char *tz = std::getenv("TZ");
    if (cached.second != now.tv_sec || cached.tzSet != (tz != nullptr) || (tz && cached.tz != tz)) {
        cached.second = now.tv_sec;
        cached.tzSet = tz != nullptr;
        cached.tz = tz ? QByteArray(tz) : QByteArray();
        cached.offsetMs = qint64(QDateTime::fromSecsSinceEpoch(now.tv_sec).offsetFromUtc()) * 1000;
    }
    const qint64 local = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + cached.offsetMs;
    // Rounds down also before 1970, so that msOfDay stays within the day: local -1 gives day -1
    // and 86399999 ms.
    const qint64 days = local >= 0 ? local / MSecsPerDay : -((-local + MSecsPerDay - 1) / MSecsPerDay);
    const qint64 msOfDay = local - days * MSecsPerDay;
    // Day 0 of TDateTime is 1899-12-30, 25569 days before the epoch of the clock.
    return TDateTime(composeDateTime(double(days + 25569), double(msOfDay) / MSecsPerDay));
}

TDateTime Date()
{
    // Date() and Time() each read the clock, so a pair of calls can straddle midnight. Take both
    // parts from one Now() when they must match.
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

TTimeStamp DateTimeToTimeStamp(TDateTime value)
{
    // Rounded to whole milliseconds (halves to even); the sign of the day
    // decides the date, the magnitude of the remainder the time.
    TTimeStamp ts;
    const double v = double(value);
    if (!std::isfinite(v) || std::fabs(v) > 1.0e7)
        return ts; // far outside 0001..9999: an invalid stamp, not undefined behaviour
    // Rounding precedes the split so that a time just short of midnight carries into the next day
    // instead of giving a Time of 86400000. For -1.25, ms is -108000000, which gives day -1 and
    // 21600000 ms, or 06:00.
    const qint64 ms = qint64(std::nearbyint(v * MSecsPerDay));
    ts.Date = qint32(DateDelta + ms / MSecsPerDay);
    ts.Time = qint32((ms < 0 ? -ms : ms) % MSecsPerDay);
    return ts;
}

bool IsValidTimeStamp(const TTimeStamp &stamp)
{
    // Date has no upper limit here, so days after the year 9999 pass.
    return stamp.Date > 0 && stamp.Time >= 0 && stamp.Time < MSecsPerDay;
}

TDateTime TimeStampToDateTime(const TTimeStamp &stamp)
{
    if (!IsValidTimeStamp(stamp))
        throw EConvertError(
            QStringLiteral("'%1.%2' is not a valid timestamp").arg(stamp.Date).arg(stamp.Time));
    return TDateTime(composeDateTime(double(stamp.Date - DateDelta), double(stamp.Time) / MSecsPerDay));
}

TTimeStamp MSecsToTimeStamp(qint64 msecs)
{
    TTimeStamp ts;
    // Splits without validating; 0 ms gives Date 0, which IsValidTimeStamp rejects.
    ts.Date = qint32(msecs / MSecsPerDay);
    ts.Time = qint32(msecs % MSecsPerDay);
    return ts;
}

qint64 TimeStampToMSecs(const TTimeStamp &stamp)
{
    // Widened before multiplying, because present-day dates in milliseconds far exceed 32 bits.
    return qint64(stamp.Date) * MSecsPerDay + stamp.Time;
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const Parts p = decodeAll(value);
    if (p.year == 0)
        return QDateTime();
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return TDateTime();
    // Converted once, so that date and time are both taken from the same local moment.
    const QDateTime local = value.toLocalTime();
    return TDateTime(composeDateTime(QDateToDateTime(local.date()), QTimeToDateTime(local.time())));
}

QDate DateTimeToQDate(TDateTime value)
{
    const Parts p = decodeAll(value);
    return p.year == 0 ? QDate() : QDate(p.year, p.month, p.day);
}

QTime DateTimeToQTime(TDateTime value)
{
    const Parts p = decodeAll(value);
    // Unlike the date conversions this has no invalid result: a value that cannot be decoded reads
    // as 00:00.
    return QTime(p.hour, p.minute, p.second, p.msec);
}

TDateTime QDateToDateTime(QDate date)
{
    TDateTime r;
    if (!date.isValid() || !TryEncodeDate(date.year(), date.month(), date.day(), r))
        return TDateTime();
    return r;
}

TDateTime QTimeToDateTime(QTime time)
{
    if (!time.isValid())
        return TDateTime();
    return TDateTime(double(time.msecsSinceStartOfDay()) / MSecsPerDay);
}

} // namespace zq::rtl
