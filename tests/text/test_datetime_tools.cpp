/*
 * Tests the reading, writing and converting of dates and times in TzqDateTime, and the parts that
 * TzqInternalDateTime repeats. The fixture sets the process-wide time zone and format settings
 * before a test and puts the old ones back afterwards, so expected offsets and separators do not
 * depend on the machine. Expected values are built with DT or EncodeTime and compared through
 * SameTime; those that depend on the current year are computed from the clock. The last test hands
 * written texts to a Python process and compares what it reads.
 */
#include "text/zqDateTime.h"
#include "text/zqInternalDateTime.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QDateTime>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using namespace zq::rtl;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// Pins the zone (Europe/Berlin) and the format settings (German forms) for
// every test; the clock is read, never assumed.
class DateTimeTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null result means that the variable was not set, which TearDown has to tell apart from
        // an empty value.
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read the changed TZ; without it the old zone could stay in effect.
        tzset();
        m_oldSettings = FormatSettings();
        // Starting from the invariant settings keeps the machine's locale out of the fields that
        // are not set here.
        TFormatSettings fs = TFormatSettings::Invariant();
        // The slash stands for DateSeparator, so with the point set below, dates have the form
        // dd.mm.yyyy.
        fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.DateSeparator = QLatin1Char('.');
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.TimeSeparator = QLatin1Char(':');
        SetFormatSettings(fs);
    }
    void TearDown() override
    {
        SetFormatSettings(m_oldSettings);
        // A variable that did not exist is removed again instead of being left behind empty.
        if (m_oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
    }

private:
    QByteArray m_oldTz;
    TFormatSettings m_oldSettings;
};

// Leaving out the time gives midnight, which the ISO writer takes as a date without a time.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, z);
}

// Same instant to the millisecond (values are compared through their stamps).
::testing::AssertionResult SameTime(TDateTime a, TDateTime b)
{
    // A TDateTime is a floating-point count of days, and most times of day have no exact binary
    // fraction. Stamps hold whole days and milliseconds, so rounding noise below a millisecond
    // does not matter.
    if (DateTimeToTimeStamp(a) == DateTimeToTimeStamp(b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), a).toStdString()
           << " != " << FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), b).toStdString();
}

int thisYear()
{
    return QDate::currentDate().year();
}

// Where a one- or two-digit year lands with the window of 70 years.
int windowed(int yy)
{
    const int base = thisYear() - 70;
    // Puts the year into the century of base, then moves it up by 100 if it falls before base. In
    // 2025 base is 1955: 20 gives 1920 and so 2020, while 69 gives 1969 and stays. The result lies
    // between base and base + 99.
    int y = yy + base / 100 * 100;
    return y < base ? y + 100 : y;
}

// Stands for "not read". It is a date in December 1899 that no case uses as a real result.
const TDateTime kDefault = TDateTime(-7.0);

TEST_F(DateTimeTools, DateReadingByFormatList)
{
    // Formats are tried in order and a date must fill the whole text: "1.3.2024 x" fails. Blanks
    // around the numbers are accepted, a text without separators is not. An impossible date such
    // as 30 February gives the default and is not moved into March.
    struct Case
    {
        const char *text;
        QList<QString> formats;
        TDateTime expected;
    };
    const Case cases[] = {
        // the format is two longer than the text: two-digit year, window 70
        {"01.02.20", {u"dd.mm.yyyy"_s}, DT(windowed(20), 2, 1)},
        {"01.02.69", {u"dd.mm.yy"_s}, DT(windowed(69), 2, 1)},
        {"1.2.5", {u"dd.mm.yyyy"_s}, DT(windowed(5), 2, 1)},
        {"2024-02-30", {u"yyyy-mm-dd"_s}, kDefault},
        {"20240101", {u"yyyymmdd"_s}, kDefault},
        // a format whose separator is not in the text is skipped
        {"1.2.2024", {u"mm/dd/yyyy"_s, u"dd.mm.yyyy"_s}, DT(2024, 2, 1)},
        {"2/1/2024", {u"mm/dd/yyyy"_s, u"dd.mm.yyyy"_s}, DT(2024, 2, 1)},
        {"  2024 - 3 - 1  ", {u"yyyy-mm-dd"_s}, DT(2024, 3, 1)},
        // two numbers: day and month of the current year, in the format's order
        {"1.3", {u"dd.mm.yyyy"_s}, DT(thisYear(), 3, 1)},
        {"1.3.", {u"dd.mm.yyyy"_s}, DT(thisYear(), 3, 1)},
        {"3/1", {u"mm/dd/yyyy"_s}, DT(thisYear(), 3, 1)},
        {"01.06.1850", {u"dd.mm.yyyy"_s}, DT(1850, 6, 1)},
        {"29.02.2023", {u"dd.mm.yyyy"_s}, kDefault},
        {"1.3.2024 x", {u"dd.mm.yyyy"_s}, kDefault},
        {"", {u"dd.mm.yyyy"_s}, kDefault},
        {"1.3.2024", {}, kDefault},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(
            SameTime(TzqDateTime::StrToDateExt(QString::fromUtf8(c.text), c.formats, kDefault), c.expected))
            << c.text;
    // The overload for byte-array formats must read the same way.
    EXPECT_TRUE(
        SameTime(TzqDateTime::StrToDateExt(u"01.02.2024"_s, QList<QByteArray>{"dd.mm.yyyy"}, kDefault),
                 DT(2024, 2, 1)));
    // the short date format of the settings ("dd/mm/yyyy" read with ".")
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDate(u"01.02.2024"_s, kDefault), DT(2024, 2, 1)));
    // The pinned format separates with points, so a text with hyphens is not read.
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDate(u"2024-02-01"_s, kDefault), kDefault));
}

TEST_F(DateTimeTools, TimeReadingByFormatList)
{
    // AM or PM may stand before or behind the time. 12:05 am is five past midnight, and an hour of
    // 13 together with PM is refused rather than taken as 24-hour time. Seconds may be given or
    // left out according to the format.
    struct Case
    {
        const char *text;
        QList<QString> formats;
        TDateTime expected;
    };
    const Case cases[] = {
        {"10:15", {u"hh:nn"_s}, EncodeTime(10, 15, 0, 0)},
        {" 10:15:30 ", {u"hh:nn:ss"_s}, EncodeTime(10, 15, 30, 0)},
        {"10.15", {u"hh:nn"_s, u"hh.nn"_s}, EncodeTime(10, 15, 0, 0)},
        {"1:15 PM", {u"hh:nn"_s}, EncodeTime(13, 15, 0, 0)},
        {"pm 1:15", {u"hh:nn"_s}, EncodeTime(13, 15, 0, 0)},
        {"12:05 am", {u"hh:nn"_s}, EncodeTime(0, 5, 0, 0)},
        {"13:15 PM", {u"hh:nn"_s}, kDefault},
        {"25:00", {u"hh:nn"_s}, kDefault},
        {"10:15:30.250", {u"hh:nn:ss.zzz"_s}, kDefault}, // milliseconds are not read
        {"10", {u"hh:nn"_s}, kDefault},                  // no separator in the text
        {"10:15 x", {u"hh:nn"_s}, kDefault},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(
            SameTime(TzqDateTime::StrToTimeExt(QString::fromUtf8(c.text), c.formats, kDefault), c.expected))
            << c.text;
}

TEST_F(DateTimeTools, DateAndTimeReadingByFormatLists)
{
    // Unlike the reader for dates alone, this one finds the date inside other words, as in "Date:
    // 01.03.2024 10:15 and more". A missing time means midnight and a missing date leaves a time
    // alone, but an impossible date such as 31.02. makes the whole text fail.
    struct Case
    {
        const char *text;
        QList<QString> dates;
        QList<QString> times;
        TDateTime expected;
    };
    // The date and time lists are used in pairs, so the cases name a list for each.
    const QList<QString> de{u"dd.mm.yyyy"_s}, iso{u"yyyy-mm-dd"_s}, hms{u"hh:nn:ss"_s};
    const Case cases[] = {
        {"2024-03-01 10:15:30", iso, hms, DT(2024, 3, 1, 10, 15, 30)},
        {"Date: 01.03.2024 10:15 and more", de, hms, DT(2024, 3, 1, 10, 15)},
        {"01.03.2024 PM 1:15", de, hms, DT(2024, 3, 1, 13, 15)},
        {"01.03.24 10:00", de, hms, DT(windowed(24), 3, 1, 10)},
        {"01.03.2024", de, hms, DT(2024, 3, 1)},
        {"01.06.1850 18:00", de, hms, DT(1850, 6, 1, 18)},
        {"10:15:30", de, hms, EncodeTime(10, 15, 30, 0)}, // no date: a time alone
        // "." is not in the text but ":" is: the whole text is read as a time and fails
        {"2024-03-01 10:15:30", de, hms, kDefault},
        {"garbage", de, hms, kDefault},
        {"31.02.2024 10:00", de, hms, kDefault},
        // pairs without a separator in the text are skipped; the first pair that reads
        // wins, even when its time separator stops the time after the hour
        {"2024-03-01T10:15",
         {u"dd.mm.yyyy"_s, u"yyyy-mm-dd"_s},
         {u"hh.nn.ss"_s, u"hh:nn"_s},
         DT(2024, 3, 1, 10)},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(SameTime(
            TzqDateTime::StrToDateTimeExt(QString::fromUtf8(c.text), c.dates, c.times, kDefault), c.expected))
            << c.text;
    }
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDateTimeExt(u"01.03.2024 10:15"_s, QList<QByteArray>{"dd.mm.yyyy"},
                                                       QList<QByteArray>{"hh:nn"}, kDefault),
                         DT(2024, 3, 1, 10, 15)));
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDate_ISO(u"2024-03-01"_s), DT(2024, 3, 1)));
    // The ISO date reader answers unreadable text with 0.0 instead of taking a default.
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDate_ISO(u"01.03.2024"_s), 0.0));
    EXPECT_TRUE(
        SameTime(TzqDateTime::StrToDateTime_ISO(u"2024-03-01 10:15:30"_s), DT(2024, 3, 1, 10, 15, 30)));
}

TEST_F(DateTimeTools, TimeStampTextsBothFormsReadBack)
{
    // A null text means that no exact form is expected and just the way back is checked.
    struct Case
    {
        TDateTime value;
        const char *compact;
        const char *hex;
    };
    // Noon is 12 * 3600000 = 43200000 milliseconds, hexadecimal 2932E00, and day 738946 is B4682.
    // Days count from 1 January of the year 1 as day 1, so the last case is "#1#0". The
    // hexadecimal form pads both numbers to eight digits.
    const Case cases[] = {
        {DT(2024, 3, 1, 12), "#738946#43200000", "000B4682h02932E00h"},
        {DT(1850, 6, 1, 6, 30, 0, 5), nullptr, nullptr},
        {DT(2024, 10, 27, 2, 30, 0, 123), nullptr, nullptr},
        {DT(1, 1, 1), "#1#0", "00000001h00000000h"},
    };
    for (const Case &c : cases) {
        const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
        for (bool comp : {true, false}) {
            const QByteArray text = TzqDateTime::DateTimeToTimeStampStr(c.value, comp);
            const char *want = comp ? c.compact : c.hex;
            if (want) {
                EXPECT_EQ(text, want);
            }
            // Writing from the date and writing from its stamp are two entry points that must
            // agree.
            EXPECT_EQ(text, TzqDateTime::TimeStampToStr(stamp, comp));
            TTimeStamp back;
            ASSERT_TRUE(TzqDateTime::StrToTimeStamp(QString::fromLatin1(text), back)) << text.constData();
            EXPECT_EQ(back, stamp) << text.constData();
            // The added blank shows that this reader accepts one in front of the stamp.
            EXPECT_TRUE(SameTime(
                TzqDateTime::TimeStampStrToDateTime(QLatin1String(" ") + QLatin1String(text)), c.value));
        }
    }
}

TEST_F(DateTimeTools, TimeStampTextsThatAreNoStamps)
{
    struct Case
    {
        const char *text;
        bool ok;
        TDateTime value; // of TimeStampStrToDateTime
    };
    // A text that is no stamp is still tried as an ordinary date, ISO or German. If that fails as
    // well the result is 0.0, without an exception.
    const Case cases[] = {
        {"2024-03-01", true, DT(2024, 3, 1)},
        {"01.03.2024 10:15:30", true, DT(2024, 3, 1, 10, 15, 30)},
        {"#12", false, 0.0},     // no second "#"
        {"March 5", false, 0.0}, // an "h" but no stamp: unreadable, read once
        {"12h", false, 0.0},
        {"xyz", false, 0.0},
        {"", false, 0.0},
    };
    for (const Case &c : cases) {
        // Starts with values other than the default, so the check after a failure shows that the
        // output was reset.
        TTimeStamp ts{5, 5};
        EXPECT_EQ(TzqDateTime::StrToTimeStamp(QString::fromUtf8(c.text), ts), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(ts, TTimeStamp()) << c.text;
        }
        EXPECT_TRUE(SameTime(TzqDateTime::TimeStampStrToDateTime(QString::fromUtf8(c.text)), c.value))
            << c.text;
    }
    // These have the form of a stamp but numbers outside its range, and they raise instead of
    // giving 0.0. The date must be at least 1, and the milliseconds must stay below 86400000, the
    // length of a day.
    for (const char *bad : {"#0#0", "#1#86400000", "#1#-1", "0h0h", "FFFFFFFFh0h"})
        EXPECT_THROW(TzqDateTime::TimeStampStrToDateTime(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST_F(DateTimeTools, IsoWriterCarriesTheOffsetOfEachDate)
{
    struct Case
    {
        TDateTime value;
        const char *text;
    };
    // The parts present decide the form: midnight writes the date alone, a value on day zero
    // writes the time alone, and otherwise date, time, milliseconds and offset are written. The
    // offset belongs to the date in the value, not to today.
    const Case cases[] = {
        {DT(2024, 1, 15, 10), "2024-01-15T10:00:00.000+01:00"},
        {DT(2024, 7, 15, 10, 0, 0, 250), "2024-07-15T10:00:00.250+02:00"},
        // summer time begins 2024-03-31 02:00, ends 2024-10-27 03:00
        {DT(2024, 3, 31, 1, 59, 59, 999), "2024-03-31T01:59:59.999+01:00"},
        {DT(2024, 3, 31, 3), "2024-03-31T03:00:00.000+02:00"},
        {DT(2024, 3, 31, 2, 30), "2024-03-31T02:30:00.000+01:00"}, // skipped hour: the offset before it
        {DT(2024, 10, 27, 1, 59), "2024-10-27T01:59:00.000+02:00"},
        {DT(2024, 10, 27, 3), "2024-10-27T03:00:00.000+01:00"},
        {DT(1850, 6, 1, 12), "1850-06-01T12:00:00.000+00:53:28"}, // local mean time
        {DT(2024, 3, 1), "2024-03-01"},
        {DT(1850, 6, 1), "1850-06-01"},
        {0.5, "12:00:00"},
        {EncodeTime(23, 59, 59, 0), "23:59:59"},
    };
    for (const Case &c : cases) {
        const QString text = TzqDateTime::DateTimeToISO8601Str(c.value);
        EXPECT_EQ(text, QLatin1String(c.text));
        // every value reads back as itself, one in the skipped hour too
        EXPECT_TRUE(SameTime(TzqDateTime::ISO8601ToDateTime(text, true), c.value)) << c.text;
    }
    // Milliseconds are cut off, not rounded: 7.999 seconds stay 07.
    EXPECT_EQ(TzqDateTime::DateTimeToISOStr(DT(2024, 3, 1, 9, 5, 7, 999)),
              QLatin1String("2024-03-01 09:05:07"));
    EXPECT_EQ(TzqDateTime::DateTimeToISOStr(DT(1850, 6, 1, 18)), QLatin1String("1850-06-01 18:00:00"));
}

TEST_F(DateTimeTools, IsoReader)
{
    // Expected values are local Berlin times. A text with a zone is converted, so 05:15:30-03:00
    // is 08:15:30 UTC and 10:15:30 in summer; a text without one is taken as local already.
    struct Case
    {
        const char *text;
        TDateTime expected;
        bool fails;
    };
    // In a date with time, digits behind the point are a fraction of a second: .5 is 500 ms and
    // .123456 is cut to 123 ms. In a time alone they are the number of milliseconds: .5 is 5 ms,
    // and .1234 fails because 1234 exceeds 999.
    const Case cases[] = {
        {"2024-03-01T10:15:30Z", DT(2024, 3, 1, 11, 15, 30), false},
        {"2024-07-01T10:15:30.5+02:00", DT(2024, 7, 1, 10, 15, 30, 500), false},
        {"2024-07-01T05:15:30-03:00", DT(2024, 7, 1, 10, 15, 30), false},
        {"2024-07-01T10:15:30.123456+0200", DT(2024, 7, 1, 10, 15, 30, 123), false},
        {"2024-03-01T10:15:30", DT(2024, 3, 1, 10, 15, 30), false}, // no zone: local
        {"20240301T101530Z", DT(2024, 3, 1, 11, 15, 30), false},
        {"2024-10-27T00:30:00Z", DT(2024, 10, 27, 2, 30), false},
        {"2024-10-27T01:30:00Z", DT(2024, 10, 27, 2, 30), false},
        {"1850-06-01T11:06:32Z", DT(1850, 6, 1, 12), false},
        // in the skipped hour: the offset written here keeps the wall-clock time, another converts
        {"2024-03-31T02:30:00+01:00", DT(2024, 3, 31, 2, 30), false},
        {"2024-03-31T02:30:00+02:00", DT(2024, 3, 31, 1, 30), false},
        {"2024-03-01", DT(2024, 3, 1), false},
        {"2024-03-01 10:15:30", DT(2024, 3, 1, 10, 15, 30), false},
        {"10:15:30.250", EncodeTime(10, 15, 30, 250), false},
        {"10:15:30.5", EncodeTime(10, 15, 30, 5), false},
        {"10:15", EncodeTime(10, 15, 0, 0), false},
        {"10:15:30.abc", 0.0, true},
        {"10:15:30.1234", 0.0, true},
        {"2024-13-01T00:00:00Z", 0.0, true},
        {"2024-03-01T10:15:30+25:00", 0.0, true},
        {"2024-03-01T10:15:30Zjunk", 0.0, true},
        {"nonsense", 0.0, true},
        {"", 0.0, true},
    };
    for (const Case &c : cases) {
        // Without the raise flag a bad text gives 0.0, which is why the failing cases expect that
        // value; the same text is then read once more with the flag set.
        EXPECT_TRUE(SameTime(TzqDateTime::ISO8601ToDateTime(QString::fromLatin1(c.text), false), c.expected))
            << c.text;
        if (c.fails)
            EXPECT_THROW(TzqDateTime::ISO8601ToDateTime(QString::fromLatin1(c.text), true), EConvertError)
                << c.text;
        else
            EXPECT_NO_THROW(TzqDateTime::ISO8601ToDateTime(QString::fromLatin1(c.text), true)) << c.text;
    }
}

TEST_F(DateTimeTools, LocalAndUtcUseTheOffsetOfTheValuesDate)
{
    struct Case
    {
        TDateTime local;
        TDateTime utc;
    };
    // On 30 December 1899 at 00:30 the value is about 0.0208. Subtracting an hour as a plain
    // number gives -0.0208, which would read as 00:30 of the same day, because the fraction counts
    // forward even below zero. The right result, 23:30 of the day before, is about -1.979.
    const Case cases[] = {
        {DT(2024, 1, 15, 12), DT(2024, 1, 15, 11)},
        {DT(2024, 7, 15, 12), DT(2024, 7, 15, 10)},
        {DT(2024, 7, 15, 1), DT(2024, 7, 14, 23)},
        {DT(1850, 6, 1, 0, 30), DT(1850, 5, 31, 23, 36, 32)}, // negative values cross the day correctly
        {DT(1899, 12, 30, 0, 30), DT(1899, 12, 29, 23, 30)},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(SameTime(TzqDateTime::LocaleDateTimeToGMT(c.local), c.utc));
        EXPECT_TRUE(SameTime(TzqDateTime::GMTToLocaleDateTime(c.utc), c.local));
    }
    // the hour repeated when summer time ends
    EXPECT_TRUE(SameTime(TzqDateTime::GMTToLocaleDateTime(DT(2024, 10, 27, 0, 30)), DT(2024, 10, 27, 2, 30)));
    // 00:30 UTC is still two hours behind local time and 01:30 just one, so both become 02:30. The
    // way back cannot tell them apart, so these values are not in the two-way table above.
    EXPECT_TRUE(SameTime(TzqDateTime::GMTToLocaleDateTime(DT(2024, 10, 27, 1, 30)), DT(2024, 10, 27, 2, 30)));

    const qint64 nowUtc = QDateTime::currentMSecsSinceEpoch();
    const QDateTime gmt = DateTimeToQDateTime(TzqDateTime::GMTNow());
    // GMTNow returns a value that carries no zone. Its date and time are taken as UTC here,
    // because converting them as local time would be off by the Berlin offset.
    const qint64 gmtMs = QDateTime(gmt.date(), gmt.time(), Qt::UTC).toMSecsSinceEpoch();
    // Five seconds leave room for a slow machine but would still show an offset wrong by an hour.
    EXPECT_LT(std::llabs(gmtMs - nowUtc), 5000);
}

TEST_F(DateTimeTools, CurrentTimeStampTexts)
{
    const QDateTime before = QDateTime::currentDateTime();
    const QString local = TzqDateTime::CreateTimeStampStr();
    const QString utc = TzqDateTime::CreateGMTTimeStampStr();
    for (const QString &s : {local, utc}) {
        // Four digits for the year, two each for month, day, hour, minute and second, and three
        // for milliseconds make 17.
        EXPECT_EQ(s.size(), 17) << s.toStdString();
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); })) << s.toStdString();
    }
    const QDateTime l = QDateTime::fromString(local, QStringLiteral("yyyyMMddHHmmsszzz"));
    QDateTime u = QDateTime::fromString(utc, QStringLiteral("yyyyMMddHHmmsszzz"));
    // The text was parsed as local time. This keeps its digits and declares them to be UTC, so
    // msecsTo compares true instants.
    u.setTimeSpec(Qt::UTC);
    EXPECT_LT(std::llabs(before.msecsTo(l)), 5000);
    EXPECT_LT(std::llabs(before.msecsTo(u)), 5000);
}

TEST_F(DateTimeTools, CompactDateTimesAndTheStricterCopy)
{
    // In both columns kDefault means that an exception is expected, not that this value is
    // returned.
    struct Case
    {
        const char *text;
        TDateTime tolerant; // -7: raises
        TDateTime strict;
    };
    // The tolerant reader lets missing time parts and unreadable seconds count as 0. The strict
    // one wants the full 14 digits. An impossible month, hour or date raises in both.
    const Case cases[] = {
        {"20240301101530", DT(2024, 3, 1, 10, 15, 30), DT(2024, 3, 1, 10, 15, 30)},
        {"202403011015xx", DT(2024, 3, 1, 10, 15), kDefault}, // a bad second counts 0 / raises
        {"20240301", DT(2024, 3, 1), kDefault},               // missing time parts
        {"20241301000000", kDefault, kDefault},
        {"2024030125", kDefault, kDefault},
        {"2024xx01101530", kDefault, kDefault},
    };
    for (const Case &c : cases) {
        if (c.tolerant == kDefault)
            EXPECT_THROW(TzqDateTime::StrToDateTime_YYYYMMDDHHNNSS(QString::fromLatin1(c.text)),
                         EConvertError)
                << c.text;
        else
            EXPECT_TRUE(
                SameTime(TzqDateTime::StrToDateTime_YYYYMMDDHHNNSS(QString::fromLatin1(c.text)), c.tolerant))
                << c.text;
        if (c.strict == kDefault)
            EXPECT_THROW(TzqInternalDateTime::StrToDateTime_YYYYMMDDHHNNSS(QString::fromLatin1(c.text)),
                         EConvertError)
                << c.text;
        else
            EXPECT_TRUE(SameTime(
                TzqInternalDateTime::StrToDateTime_YYYYMMDDHHNNSS(QString::fromLatin1(c.text)), c.strict))
                << c.text;
    }
    // The short variant takes the date alone and raises on letters, an impossible day or too few
    // digits.
    EXPECT_TRUE(SameTime(TzqDateTime::StrToDateTime_YYYYMMDD(u"20240301"_s), DT(2024, 3, 1)));
    for (const char *bad : {"2024ab01", "20240230", "2024"})
        EXPECT_THROW(TzqDateTime::StrToDateTime_YYYYMMDD(QString::fromLatin1(bad)), EConvertError) << bad;

    // the copy the cipher tools use shares the stamp forms
    const QByteArray stamp = TzqInternalDateTime::DateTimeToTimeStampStr(DT(2024, 3, 1, 12), false);
    EXPECT_EQ(stamp, "000B4682h02932E00h");
    EXPECT_TRUE(SameTime(TzqInternalDateTime::TimeStampStrToDateTime(QString::fromLatin1(stamp)),
                         DT(2024, 3, 1, 12)));
}

TEST_F(DateTimeTools, DurationsDayNamesWeeksAndUnixTime)
{
    // Whole days go in front and the rest is a clock time. 200000 is 2 * 86400 = 172800 plus
    // 27200, and that is 7 hours, 33 minutes and 20 seconds.
    const std::pair<qint32, const char *> clock[] = {{0, "00:00:00"},
                                                     {59, "00:00:59"},
                                                     {86399, "23:59:59"},
                                                     {90061, "1 day 01:01:01"},
                                                     {200000, "2 days 07:33:20"}};
    for (const auto &[s, text] : clock)
        EXPECT_EQ(TzqDateTime::SecToTimeExt(s), text) << s;

    // Parts that are zero are left out, the last two are joined by "and" and earlier ones by
    // commas; one is singular. Nothing at all gives an empty text.
    const std::pair<quint32, const char *> words[] = {{0, ""},
                                                      {1, "1 second"},
                                                      {120, "2 minutes"},
                                                      {7200, "2 hours"},
                                                      {3601, "1 hour and 1 second"},
                                                      {3661, "1 hour, 1 minute and 1 second"},
                                                      {90061, "1 day, 1 hour, 1 minute and 1 second"},
                                                      {172800 + 120, "2 days and 2 minutes"}};
    for (const auto &[s, text] : words)
        EXPECT_EQ(TzqDateTime::SecToLangTime(s), text) << s;

    // Days count from Sunday = 1 to Saturday = 7. The start of an English or German name is
    // enough, in either case: "DI" is Dienstag. An ambiguous "s" gives Sunday, while "sa" is
    // Saturday. A trailing blank or unknown text gives 0.
    const std::pair<const char *, qint32> days[] = {{"mo", 2},   {"DI", 3},         {"s", 1},  {"sa", 7},
                                                    {"SAM", 7},  {"donnerstag", 5}, {"", 0},   {"xyz", 0},
                                                    {"mon ", 0}, {"Sunday", 1},     {"Fr", 6}, {"mittw", 4}};
    for (const auto &[name, n] : days)
        EXPECT_EQ(TzqDateTime::GetDayNumberFromStr(name), n) << name;
    // The empty first entry lets DayOfWeek, which runs from 1 to 7, serve as the index directly.
    const char *const english[] = {"",          "Sunday",   "Monday", "Tuesday",
                                   "Wednesday", "Thursday", "Friday", "Saturday"};
    const int today = DayOfWeek(Date());
    EXPECT_TRUE(TzqDateTime::StrIsToday(english[today]));
    // The index moves on to the next day, and 7 % 7 + 1 wraps Saturday to Sunday.
    EXPECT_FALSE(TzqDateTime::StrIsToday(english[today % 7 + 1]));
    // Integer division maps months 1 to 3 to 1 and months 10 to 12 to 4; March gives 5 / 3 = 1 and
    // April 6 / 3 = 2.
    EXPECT_EQ(TzqDateTime::GetQuarter(), (QDate::currentDate().month() + 2) / 3);

    struct Week
    {
        qint32 week, year;
        TDateTime monday;
    };
    // Week 1 can begin in the old year, as for 2026. Week 0 is the one before week 1. The year
    // 2021 opens inside the week numbered 53 that began on 28 December 2020, so asking for its
    // week 53 gives that Monday.
    const Week weeks[] = {{1, 2021, DT(2021, 1, 4)},    {0, 2021, DT(2020, 12, 28)},
                          {54, 2021, DT(2020, 12, 28)}, {53, 2020, DT(2020, 12, 28)},
                          {53, 2021, DT(2020, 12, 28)}, {1, 2026, DT(2025, 12, 29)},
                          {10, 2024, DT(2024, 3, 4)},   {1, 1800, DT(1799, 12, 30)},
                          {53, 2022, DT(2026, 12, 28)}}; // the next year that has a week 53
    for (const Week &w : weeks)
        EXPECT_TRUE(SameTime(TzqDateTime::WeekToDate(w.week, w.year), w.monday)) << w.week << "/" << w.year;

    // The result is UTC: with the zone pinned to Berlin, second 0 is still midnight and not 01:00.
    EXPECT_TRUE(SameTime(TzqDateTime::UnixTimeToDateTime(0), DT(1970, 1, 1)));
    EXPECT_TRUE(SameTime(TzqDateTime::UnixTimeToDateTime(86400 + 3600), DT(1970, 1, 2, 1)));
    EXPECT_TRUE(SameTime(TzqDateTime::UnixTimeToDateTime(999999999LL), DT(2001, 9, 9, 1, 46, 39)));
    // A number this large is taken as milliseconds: 1000000000000 ms are 1000000000 s, one second
    // after the case above.
    EXPECT_TRUE(SameTime(TzqDateTime::UnixTimeToDateTime(1000000000000LL), DT(2001, 9, 9, 1, 46, 40)));
    // This is 25569.5 days before 1970, half a day before day zero. As a TDateTime it is -1.5,
    // noon of 29 December; the plain difference of -0.5 would mean noon of 30 December.
    EXPECT_TRUE(SameTime(TzqDateTime::UnixTimeToDateTime(-2209204800LL), DT(1899, 12, 29, 12)));
}

TEST_F(DateTimeTools, ShortDateFormats)
{
    // The slashes of the format are replaced by the separator of the same settings, here a hyphen.
    TFormatSettings us = TFormatSettings::Invariant();
    us.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    us.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(TzqDateTime::ShortDateFormat(us), QLatin1String("mm-dd-yyyy"));
    EXPECT_EQ(TzqDateTime::ShortDateFormat(), QLatin1String("dd.mm.yyyy")); // the pinned settings

    const QString german = TzqDateTime::ShortDateFormat(QStringLiteral("de-DE"));
    // Compared in lower case because month letters may come as capitals. The year has two digits
    // here, unlike in the pinned settings.
    EXPECT_EQ(german.toLower(), QLatin1String("dd.mm.yy")); // letters of either case
    // codes of the language table select the first row with a language identifier
    const std::pair<const char *, const char *> codes[] = {
        {"DE", "de-DE"}, {"de", "de-DE"}, {"DEU", "de-DE"}, {"EN", "en-GB"}, {"ENU", "en-US"},
        {"ES", "es-AR"}, {"PT", "pt-BR"}, {"SV", "sv-FI"},  {"DES", "de-CH"}};
    for (const auto &[code, locale] : codes)
        EXPECT_EQ(TzqDateTime::ShortDateFormat(QString::fromLatin1(code)),
                  TzqDateTime::ShortDateFormat(QString::fromLatin1(locale)))
            << code;
    // Makes sure that the two codes lead to different formats; otherwise the comparisons above
    // could not tell a wrong row from the right one.
    EXPECT_NE(TzqDateTime::ShortDateFormat(QStringLiteral("EN")),
              TzqDateTime::ShortDateFormat(QStringLiteral("ENU")));
    for (const char *unknown : {"XX", "AA", "QQQ"}) {
        try {
            // An unknown code raises instead of falling back to the current settings, and the
            // message names the code.
            TzqDateTime::ShortDateFormat(QString::fromLatin1(unknown));
            ADD_FAILURE() << unknown;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("LCID for locale %1 not found!").arg(QLatin1String(unknown)));
        }
    }
}

// Texts written here are read by an outside ISO 8601 reader to the same instant.
TEST_F(DateTimeTools, OutsideReaderAgrees)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ZQ_REQUIRE_PEER(!python.isEmpty(), "python3");

    // Taken from both sides of the two clock changes of 2024, from 1850 with its offset in
    // seconds, from before day zero, and from near both ends of the year range.
    const TDateTime values[] = {DT(2024, 1, 15, 10, 0, 0, 1),  DT(2024, 7, 15, 23, 59, 59, 999),
                                DT(2024, 3, 31, 1, 59, 59),    DT(2024, 3, 31, 3),
                                DT(2024, 10, 27, 1, 59),       DT(2024, 10, 27, 3, 0, 0, 500),
                                DT(1850, 6, 1, 12, 0, 0, 250), DT(1899, 12, 29, 6),
                                DT(9999, 12, 31, 23, 59, 59),  DT(1, 1, 2, 0, 0, 1)};
    // Both lists grow in step, one input line to one expected answer, so that they can be compared
    // by index at the end.
    QStringList lines, expected;
    for (TDateTime v : values) {
        const QString iso = TzqDateTime::DateTimeToISO8601Str(v);
        lines << QStringLiteral("iso\t") + iso;
        const QDateTime local = DateTimeToQDateTime(v);
        // Computed by Qt from the local value, so the expectation does not pass through the text
        // that is being tested.
        expected << QString::number(local.toMSecsSinceEpoch());
        // the plain storage form and the compact stamp, naive local times
        lines << QStringLiteral("plain\t") + TzqDateTime::DateTimeToISOStr(v);
        expected << local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    // A date alone carries no offset, so Python reads it as midnight without a zone.
    lines << QStringLiteral("iso\t") + TzqDateTime::DateTimeToISO8601Str(DT(2024, 3, 1));
    expected << QStringLiteral("2024-03-01T00:00:00");
    lines << QStringLiteral("time\t") + TzqDateTime::DateTimeToISO8601Str(EncodeTime(7, 8, 9, 0));
    expected << QStringLiteral("07:08:09");

    // Reads lines made of a kind, a tab and a text. A time is printed as it was read, a value with
    // an offset as milliseconds since 1970, and one without as local time in seconds. The floor
    // division works on whole time differences, so no floating-point rounding enters.
    const char *script = R"(
import datetime, sys
for line in sys.stdin.read().splitlines():
    kind, text = line.split('\t')
    if kind == 'time':
        print(datetime.time.fromisoformat(text).isoformat())
        continue
    d = datetime.datetime.fromisoformat(text)
    if d.tzinfo is None:
        print(d.replace(microsecond=0).isoformat())
    else:
        delta = d - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
        print(delta // datetime.timedelta(milliseconds=1))
)";
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromLatin1(script)});
    ASSERT_TRUE(p.waitForStarted());
    p.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // The script reads until its input ends. With the channel left open it would wait on, and the
    // 30 seconds below would run out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    // An ISO text that Python rejects ends the script with an error, which is shown here with its
    // message.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList got =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Guards the loop below, which indexes expected and lines by the position in got.
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << lines[i].toStdString();
}

} // namespace

} // namespace
} // namespace zq
