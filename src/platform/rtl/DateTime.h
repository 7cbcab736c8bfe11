#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq::rtl {

struct TFormatSettings;

// A point in time in its stored form: days since 1899-12-30, the fraction
// is the time of day. A type of its own (not a plain double) so that a Variant
// built from it is a date; it converts to double both ways so that day
// arithmetic reads as scripts write it ("d + 1", "Now() - start").
// For negative values the fraction is still the time of day: -1.25 is
// 1899-12-29 06:00 (whole part = day, |fraction| = time).
class TDateTime
{
public:
    constexpr TDateTime() noexcept = default;
    constexpr TDateTime(double value) noexcept : m_value(value) {}
    constexpr operator double() const noexcept { return m_value; }
    constexpr double value() const noexcept { return m_value; }

    TDateTime &operator+=(double days) noexcept
    {
        m_value += days;
        return *this;
    }
    TDateTime &operator-=(double days) noexcept
    {
        m_value -= days;
        return *this;
    }

private:
    double m_value = 0.0;
};

// The platform's time stamp: milliseconds of the day, and days counted so that
// 0001-01-01 is day 1 (date part of a TDateTime + DateDelta).
struct TTimeStamp
{
    qint32 Time = 0;
    qint32 Date = 0;
    friend bool operator==(const TTimeStamp &, const TTimeStamp &) = default;
};

constexpr qint32 DateDelta = 693594;    // days between 0001-01-01 (day 1) and 1899-12-30
constexpr qint32 UnixDateDelta = 25569; // 1970-01-01 as a TDateTime
constexpr qint32 HoursPerDay = 24;
constexpr qint32 MinsPerDay = 24 * 60;
constexpr qint32 SecsPerDay = 24 * 60 * 60;
constexpr qint32 MSecsPerDay = 24 * 60 * 60 * 1000;
constexpr double MinDateTime = -657434.0;        // 0100-01-01
constexpr double MaxDateTime = 2958465.99999999; // 9999-12-31 23:59:59.999

// Encoding raises EConvertError ("Invalid argument to date encode" /
// "Invalid argument to time encode"); the Try forms report failure instead.
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
int DaysInMonth(TDateTime value);
int DaysInAYear(int year);

bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

void DecodeDate(TDateTime value, quint16 &year, quint16 &month, quint16 &day);
// Also gives the day of the week (1 = Sunday); false when the year is not a leap year (a leap-year test).
bool DecodeDateFully(TDateTime value, quint16 &year, quint16 &month, quint16 &day, quint16 &dow);
void DecodeTime(TDateTime value, quint16 &hour, quint16 &min, quint16 &sec, quint16 &msec);
void DecodeDateTime(TDateTime value, quint16 &year, quint16 &month, quint16 &day, quint16 &hour, quint16 &min,
                    quint16 &sec, quint16 &msec);

int DayOfWeek(TDateTime value); // 1 = Sunday .. 7 = Saturday
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);

// Whole-day part and time-of-day part (the time part is always 0 <= t < 1).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp &stamp); // raises EConvertError for an invalid stamp
TTimeStamp MSecsToTimeStamp(qint64 msecs);
qint64 TimeStampToMSecs(const TTimeStamp &stamp);
bool IsValidTimeStamp(const TTimeStamp &stamp);

// Qt edge: the value is a local wall-clock time.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime &value); // converted to local time first; invalid -> 0
QDate DateTimeToQDate(TDateTime value);
QTime DateTimeToQTime(TDateTime value);
TDateTime QDateToDateTime(QDate date);
TDateTime QTimeToDateTime(QTime time);

// Text forms with the process-wide or the given format settings.
// FormatDateTime knows the letters of stored formats and scripts: d dd ddd dddd ddddd dddddd,
// m mm mmm mmmm (minutes right after h), yy yyyy, h hh (12-hour with am/pm,
// a/p or ampm), n nn, s ss, z zzz, c, t tt, "/" and ":" as the separators,
// quoted literals. An empty format is "c".
QString FormatDateTime(const QString &format, TDateTime value);
QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings);
// DateTimeToStr: short date + long time, the time left out at exactly midnight.
QString DateTimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value, const TFormatSettings &settings);
QString DateToStr(TDateTime value);
QString DateToStr(TDateTime value, const TFormatSettings &settings);
QString TimeToStr(TDateTime value);
QString TimeToStr(TDateTime value, const TFormatSettings &settings);

// Reading dates and times from text by the short date order of the settings
// (y/m/d letters), the date and time separators and the AM/PM words.
bool TryStrToDate(const QString &text, TDateTime &result);
bool TryStrToDate(const QString &text, TDateTime &result, const TFormatSettings &settings);
bool TryStrToTime(const QString &text, TDateTime &result);
bool TryStrToTime(const QString &text, TDateTime &result, const TFormatSettings &settings);
bool TryStrToDateTime(const QString &text, TDateTime &result);
bool TryStrToDateTime(const QString &text, TDateTime &result, const TFormatSettings &settings);
TDateTime StrToDate(const QString &text); // raises EConvertError
TDateTime StrToDate(const QString &text, const TFormatSettings &settings);
TDateTime StrToTime(const QString &text);
TDateTime StrToTime(const QString &text, const TFormatSettings &settings);
TDateTime StrToDateTime(const QString &text);
TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings);

} // namespace zq::rtl
