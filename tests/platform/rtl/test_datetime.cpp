/*
 * Tests a date-time stored as a double: the whole part counts days from 1899-12-30, and the
 * fraction, taken without its sign, is the time of day. The checks run from encoding and decoding
 * through timestamps and QDateTime conversion to formatting and parsing text. Many expected values
 * are built with EncodeDate and its relatives, so an encoding error also upsets later tests. Two
 * kinds of process-wide state are altered and put back: the format settings and the TZ variable.
 */
#include "PinnedFormatSettings.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QDateTime>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

namespace {

// Pairs calendar fields with the stored number. Before the epoch the time still runs forward
// within its day: 1899-12-29 06:00 is day -1 plus a quarter day of time, written -1.25 and not
// -0.75.
struct DateCase
{
    int y, m, d, h, n, s, ms;
    double value;
};

// Values checked against the stored form's day count, including days before the epoch.
const DateCase kDates[] = {
    {1899, 12, 30, 0, 0, 0, 0, 0.0},       {1899, 12, 30, 12, 0, 0, 0, 0.5},
    {1899, 12, 29, 6, 0, 0, 0, -1.25},     {1899, 12, 29, 0, 0, 0, 0, -1.0},
    {1900, 1, 1, 0, 0, 0, 0, 2.0},         {1970, 1, 1, 0, 0, 0, 0, 25569.0},
    {2000, 2, 29, 18, 0, 0, 0, 36585.75},  {1, 1, 1, 0, 0, 0, 0, -693593.0},
    {9999, 12, 31, 0, 0, 0, 0, 2958465.0}, {1800, 1, 1, 6, 0, 0, 0, -36522.25},
};

} // namespace

TEST(DateTime, EncodesAndDecodesAroundTheEpoch)
{
    for (const DateCase &c : kDates) {
        SCOPED_TRACE(c.value);
        const TDateTime dt = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        EXPECT_DOUBLE_EQ(double(dt), c.value);
        quint16 y, m, d, h, n, s, ms;
        // Decoding starts from the table's number and not from the encoded result, so matching
        // errors in both directions cannot cancel out.
        DecodeDateTime(TDateTime(c.value), y, m, d, h, n, s, ms);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(ms, c.ms);
    }
    // The fraction is the time of day whatever the sign: -0.25 is the epoch day at 06:00.
    quint16 y, m, d, h, n, s, ms;
    DecodeDateTime(TDateTime(-0.25), y, m, d, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(1899, 12, 30));
    EXPECT_EQ(h, 6);
    EXPECT_EQ(DayOfWeek(TDateTime(0.0)), 7); // a Saturday
    // Day numbers start with Sunday as 1, and 2024-03-03 was a Sunday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
    EXPECT_DOUBLE_EQ(double(TimeOf(TDateTime(-1.25))), 0.25);
    // The date part is cut toward zero; rounding down would give -2, one day too early.
    EXPECT_DOUBLE_EQ(double(DateOf(TDateTime(-1.25))), -1.0);
}

TEST(DateTime, InvalidEncodesRaiseWithTheOriginalMessages)
{
    // Years run from 1 to 9999, so 0 and 10000 each miss by one; the other rows break the month or
    // day range.
    const struct
    {
        int y, m, d;
    } badDates[] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const auto &b : badDates) {
        // The arbitrary start value shows that a failed attempt leaves the output untouched.
        TDateTime out(42.0);
        EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, out));
        EXPECT_DOUBLE_EQ(double(out), 42.0);
        try {
            EncodeDate(b.y, b.m, b.d);
            ADD_FAILURE() << "no exception for " << b.y << "-" << b.m << "-" << b.d;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("Invalid argument to date encode"));
        }
    }
    // Each upper limit is exceeded by exactly one, so 24:00 is not accepted as the end of a day.
    const struct
    {
        int h, n, s, ms;
    } badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto &b : badTimes) {
        try {
            EncodeTime(b.h, b.n, b.s, b.ms);
            ADD_FAILURE() << "no exception for " << b.h << ":" << b.n << ":" << b.s << "." << b.ms;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.ClassName(), QStringLiteral("EConvertError"));
            EXPECT_EQ(e.Message, QStringLiteral("Invalid argument to time encode"));
        }
    }
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, 25, 0, 0, 0), EConvertError);
}

TEST(DateTime, LeapYearsAndMonthLengths)
{
    // Century years are leap only when divisible by 400, which separates 1600 and 2000 from 1900
    // and 2100.
    const struct
    {
        int year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {1600, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInAMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
        EXPECT_EQ(DaysInAYear(c.year), c.leap ? 366 : 365) << c.year;
    }
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(DaysInMonth(EncodeDate(2024, 12, 5)), 31);
}

TEST(DateTime, TimeStampRoundTrips)
{
    EXPECT_EQ(DateTimeToTimeStamp(TDateTime(0.0)), (TTimeStamp{0, DateDelta}));
    // DateDelta shifts the day count so that 0001-01-01, day -693593, becomes day 1. For -1.25 the
    // time is a positive 21600000 ms and the date is one below the epoch's.
    EXPECT_EQ(DateTimeToTimeStamp(TDateTime(-1.25)), (TTimeStamp{6 * 3600000, DateDelta - 1}));
    EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)), (TTimeStamp{0, 1}));

    const double values[] = {0.0, -1.25, 0.5, 45352.5, 45352.999988426, -36522.25, 2958465.5};
    for (double v : values) {
        const TTimeStamp ts = DateTimeToTimeStamp(TDateTime(v));
        // The timestamp holds whole milliseconds, so going back may differ by up to half of one.
        // After that first rounding, the trip through a millisecond count has to be exact.
        EXPECT_NEAR(double(TimeStampToDateTime(ts)), v, 0.5 / MSecsPerDay) << v;
        EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(ts)), ts) << v;
    }
    // Whole milliseconds: 12:00:00.0004 rounds down, .0006 up.
    EXPECT_EQ(DateTimeToTimeStamp(TDateTime(0.5 + 0.4 / MSecsPerDay)).Time, 43200000);
    EXPECT_EQ(DateTimeToTimeStamp(TDateTime(0.5 + 0.6 / MSecsPerDay)).Time, 43200001);

    try {
        // The first calendar day, 0001-01-01, has date 1, so an all-zero timestamp is invalid.
        TimeStampToDateTime(TTimeStamp{0, 0});
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("'0.0' is not a valid timestamp"));
    }
    // Time must stay below one full day; 86400000 ms would already be the next midnight.
    EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 5}), EConvertError);
    EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
}

TEST(DateTime, ConvertsToAndFromQDateTimeAsLocalTime)
{
    const TDateTime dt = EncodeDateTime(2024, 3, 1, 12, 30, 45, 120);
    const QDateTime q = DateTimeToQDateTime(dt);
    EXPECT_EQ(q.date(), QDate(2024, 3, 1));
    EXPECT_EQ(q.time(), QTime(12, 30, 45, 120));
    EXPECT_EQ(q.timeSpec(), Qt::LocalTime);
    EXPECT_DOUBLE_EQ(double(QDateTimeToDateTime(q)), double(dt));
    // A UTC value arrives as the same moment in local time.
    EXPECT_DOUBLE_EQ(double(QDateTimeToDateTime(q.toUTC())), double(dt));
    EXPECT_DOUBLE_EQ(double(QDateTimeToDateTime(QDateTime())), 0.0);
    EXPECT_EQ(DateTimeToQDateTime(TDateTime(-1.25)).date(), QDate(1899, 12, 29));

    // The clock readings are bracketed, so a slow or preempted test cannot fail them.
    const double msec = 1.0 / MSecsPerDay;
    const double before = double(QDateTimeToDateTime(QDateTime::currentDateTime()));
    const double now = double(Now());
    const double date = double(Date());
    const double time = double(Time());
    const double after = double(QDateTimeToDateTime(QDateTime::currentDateTime()));
    EXPECT_LE(before - msec, now);
    EXPECT_LE(now, after + msec);
    EXPECT_EQ(date, std::floor(date));
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    EXPECT_LE(before - msec, date + time);
    EXPECT_LE(date + time, after + msec);
}

TEST(DateTime, NowFollowsAChangedTimeZoneAtOnce)
{
    const QByteArray saved = qgetenv("TZ");
    // The flag tells an unset variable from an empty one, so the end of the test can either remove
    // TZ or restore its value.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const double msec = 1.0 / MSecsPerDay;
    // Tokyo is nine hours ahead of UTC, or 0.375 of a day, so an offset kept from the previous
    // zone would miss the one-millisecond bracket by far.
    for (const char *zone : {"UTC", "Asia/Tokyo", "America/New_York", "UTC"}) {
        qputenv("TZ", zone);
        const double before = double(QDateTimeToDateTime(QDateTime::currentDateTime()));
        const double now = double(Now());
        const double after = double(QDateTimeToDateTime(QDateTime::currentDateTime()));
        EXPECT_LE(before - msec, now) << zone;
        EXPECT_LE(now, after + msec) << zone;
    }
    if (wasSet)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
}

TEST(DateTime, FormatsWithTheOriginalLetters)
{
    // These settings replace separators and patterns but keep the day and month names of the
    // invariant ones, which is why the expected names are English.
    PinnedFormatSettings pin(PinnedFormatSettings::german());
    const TDateTime dt = EncodeDateTime(2024, 3, 1, 14, 5, 9, 7);
    // An am/pm marker switches the hour to the 12-hour clock even though it comes after the hour,
    // so 14 prints as 2. The slash prints the date separator, here a dot.
    const struct
    {
        const char *format;
        const char *expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-01 14:05:09.007"},
        {"d/m/yy h:n:s", "1.3.24 14:5:9"},
        {"hh:mm", "14:05"}, // minutes right after an hour
        {"h:nn am/pm", "2:05 pm"},
        {"h:nn A/P", "2:05 P"},
        {"hh AMPM", "02 PM"},
        {"dddd, d. mmmm yyyy", "Friday, 1. March 2024"},
        {"ddd mmm", "Fri Mar"},
        {"'at' hh\"h\"", "at 14h"},
        {"c", "01.03.2024 14:05:09"},
        {"ddddd", "01.03.2024"},
        {"tt", "14:05:09"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), dt), QString::fromUtf8(c.expected)) << c.format;

    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 1)), QStringLiteral("01.03.2024")); // midnight: no time
    EXPECT_EQ(DateTimeToStr(dt), QStringLiteral("01.03.2024 14:05:09"));
    EXPECT_EQ(DateToStr(dt), QStringLiteral("01.03.2024"));
    EXPECT_EQ(TimeToStr(dt), QStringLiteral("14:05:09"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("h:nn am/pm"), EncodeTime(0, 15, 0, 0)),
              QStringLiteral("12:15 am"));
}

TEST(DateTime, ReadsDatesAndTimesBySettings)
{
    TFormatSettings fs = PinnedFormatSettings::german();
    fs.TwoDigitYearCenturyWindow = 50;
    const int year = QDate::currentDate().year();
    // A missing year is filled with the current one, and a time alone leaves the day at zero. With
    // a marker, 12 am means midnight and hour 13 is refused.
    const struct
    {
        const char *text;
        bool ok;
        TDateTime expected;
    } cases[] = {
        {"01.03.2024", true, EncodeDate(2024, 3, 1)},
        {" 1 . 3 . 2024 ", true, EncodeDate(2024, 3, 1)},
        {"1.3.", true, EncodeDate(year, 3, 1)},
        {"30.02.2024", false, TDateTime()},
        {"01.03.2024 10:15:30", true, EncodeDateTime(2024, 3, 1, 10, 15, 30, 0)},
        {"01.03.2024 3:05 PM", true, EncodeDateTime(2024, 3, 1, 15, 5, 0, 0)},
        {"01.03.2024 PM 3:05", true, EncodeDateTime(2024, 3, 1, 15, 5, 0, 0)},
        {"10:15", true, EncodeTime(10, 15, 0, 0)},
        {"12:00 am", true, EncodeTime(0, 0, 0, 0)},
        {"13:00 pm", false, TDateTime()},
        {"25:00", false, TDateTime()},
        {"abc", false, TDateTime()},
        {"", false, TDateTime()},
    };
    for (const auto &c : cases) {
        TDateTime out;
        EXPECT_EQ(TryStrToDateTime(QString::fromUtf8(c.text), out, fs), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(double(out), double(c.expected)) << c.text;
        }
    }
    // Two-digit years follow the century window around the current year.
    TDateTime d;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("01.02.20"), d, fs));
    // The window covers the hundred years that start 50 years before the current one. With 2024 as
    // the current year, base is 1974, the first guess 1920 falls below it, and the result becomes
    // 2020.
    const int base = year - 50;
    int expectedYear = base / 100 * 100 + 20;
    if (expectedYear < base)
        expectedYear += 100;
    EXPECT_EQ(YearOf(d), expectedYear);
    // The order of the parts follows the short date format.
    TFormatSettings iso = fs;
    iso.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    iso.DateSeparator = QLatin1Char('-');
    ASSERT_TRUE(TryStrToDate(QStringLiteral("2024-03-01"), d, iso));
    EXPECT_DOUBLE_EQ(double(d), double(EncodeDate(2024, 3, 1)));
    // Leftover text after a complete date or time makes the whole read fail.
    EXPECT_FALSE(TryStrToDate(QStringLiteral("2024-03-01 x"), d, iso));
    EXPECT_FALSE(TryStrToTime(QStringLiteral("10:15 x"), d, iso));
    try {
        StrToDate(QStringLiteral("x"), fs);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("'x' is not a valid date"));
    }
}

} // namespace
} // namespace zq
