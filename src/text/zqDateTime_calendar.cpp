/*
 * Answers calendar questions about today, turns durations into text, reads day names and finds the
 * short date format of a locale. The longest path is the one for a language code: it is looked up
 * in LanguageTable, the row's hexadecimal identifier is turned into a locale name by a table here,
 * and the format settings made for that name supply the pattern. Week and Unix-time conversions
 * work on a straight time line and turn the result back into a TDateTime at the end. The tables
 * are constant and no method leaves state behind for another, so the calls need no order.
 */
#include "text/zqDateTime.h"
#include "text/zqDateTime_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqLanguageTable.h"
#include "text/zqTypes.h"

#include <QtCore/QStringList>

#include <array>
#include <cmath>

using namespace zq::rtl;

namespace zq {

// Calendar questions, durations in words, day names, locale date formats.

using namespace text_p;

namespace {

// One weekday in both languages that the day name lookup accepts. Both names are stored in
// capitals, because the lookup turns its input into capitals and then compares exactly.
struct DayNames
{
    const char *English;
    const char *German;
};

// Sunday comes first so that the index plus one equals the number DayOfWeek gives, 1 for Sunday to
// 7 for Saturday. StrIsToday compares the two numbers directly, so the rows must keep this order.
constexpr std::array<DayNames, 7> kDayNames = {{{"SUNDAY", "SONNTAG"},
                                                {"MONDAY", "MONTAG"},
                                                {"TUESDAY", "DIENSTAG"},
                                                {"WEDNESDAY", "MITTWOCH"},
                                                {"THURSDAY", "DONNERSTAG"},
                                                {"FRIDAY", "FREITAG"},
                                                {"SATURDAY", "SAMSTAG"}}};

// Locale names of the Windows language identifiers the language table carries.
struct LcidName
{
    quint16 Lcid;
    const char *Name;
};

// Each LangId in LanguageTable that a language code can lead to needs a row here, or
// ShortDateFormat raises its exception for that code. Two identifiers may share a name: 0x040A and
// 0x0C0A both give "es-ES". The rows are searched one after the other, so their ascending order is
// for the reader only.
constexpr LcidName kLcidNames[] = {
    {0x0401, "ar-SA"},      {0x0402, "bg-BG"},      {0x0403, "ca-ES"},      {0x0404, "zh-TW"},
    {0x0405, "cs-CZ"},      {0x0406, "da-DK"},      {0x0407, "de-DE"},      {0x0408, "el-GR"},
    {0x0409, "en-US"},      {0x040A, "es-ES"},      {0x040B, "fi-FI"},      {0x040C, "fr-FR"},
    {0x040D, "he-IL"},      {0x040E, "hu-HU"},      {0x040F, "is-IS"},      {0x0410, "it-IT"},
    {0x0411, "ja-JP"},      {0x0412, "ko-KR"},      {0x0413, "nl-NL"},      {0x0414, "nb-NO"},
    {0x0415, "pl-PL"},      {0x0416, "pt-BR"},      {0x0418, "ro-RO"},      {0x0419, "ru-RU"},
    {0x041A, "hr-HR"},      {0x041B, "sk-SK"},      {0x041C, "sq-AL"},      {0x041D, "sv-SE"},
    {0x041E, "th-TH"},      {0x041F, "tr-TR"},      {0x0420, "ur-PK"},      {0x0421, "id-ID"},
    {0x0422, "uk-UA"},      {0x0423, "be-BY"},      {0x0424, "sl-SI"},      {0x0425, "et-EE"},
    {0x0426, "lv-LV"},      {0x0427, "lt-LT"},      {0x042A, "vi-VN"},      {0x042B, "hy-AM"},
    {0x042C, "az-Latn-AZ"}, {0x042D, "eu-ES"},      {0x042F, "mk-MK"},      {0x0436, "af-ZA"},
    {0x0437, "ka-GE"},      {0x0438, "fo-FO"},      {0x0439, "hi-IN"},      {0x043E, "ms-MY"},
    {0x043F, "kk-KZ"},      {0x0440, "ky-KG"},      {0x0441, "sw-KE"},      {0x0443, "uz-Latn-UZ"},
    {0x0444, "tt-RU"},      {0x0446, "pa-IN"},      {0x0447, "gu-IN"},      {0x0449, "ta-IN"},
    {0x044A, "te-IN"},      {0x044B, "kn-IN"},      {0x044E, "mr-IN"},      {0x044F, "sa-IN"},
    {0x0450, "mn-MN"},      {0x0456, "gl-ES"},      {0x0465, "dv-MV"},      {0x0801, "ar-IQ"},
    {0x0804, "zh-CN"},      {0x0807, "de-CH"},      {0x0809, "en-GB"},      {0x080A, "es-MX"},
    {0x080C, "fr-BE"},      {0x0810, "it-CH"},      {0x0813, "nl-BE"},      {0x0814, "nn-NO"},
    {0x0816, "pt-PT"},      {0x081A, "sr-Latn-RS"}, {0x081D, "sv-FI"},      {0x083E, "ms-BN"},
    {0x0C01, "ar-EG"},      {0x0C04, "zh-HK"},      {0x0C07, "de-AT"},      {0x0C09, "en-AU"},
    {0x0C0A, "es-ES"},      {0x0C0C, "fr-CA"},      {0x0C1A, "sr-Cyrl-RS"}, {0x1001, "ar-LY"},
    {0x1004, "zh-SG"},      {0x1007, "de-LU"},      {0x1009, "en-CA"},      {0x100A, "es-GT"},
    {0x100C, "fr-CH"},      {0x1401, "ar-DZ"},      {0x1404, "zh-MO"},      {0x1407, "de-LI"},
    {0x1409, "en-NZ"},      {0x140A, "es-CR"},      {0x140C, "fr-LU"},      {0x1809, "en-IE"},
    {0x180A, "es-PA"},      {0x180C, "fr-MC"},      {0x1C01, "ar-TN"},      {0x1C09, "en-ZA"},
    {0x1C0A, "es-DO"},      {0x2001, "ar-OM"},      {0x2009, "en-JM"},      {0x200A, "es-VE"},
    {0x2401, "ar-YE"},      {0x2409, "en-029"},     {0x240A, "es-CO"},      {0x2801, "ar-SY"},
    {0x2809, "en-BZ"},      {0x280A, "es-PE"},      {0x2C01, "ar-JO"},      {0x2C09, "en-TT"},
    {0x2C0A, "es-AR"},      {0x3001, "ar-LB"},      {0x3009, "en-ZW"},      {0x300A, "es-EC"},
    {0x3401, "ar-KW"},      {0x3409, "en-PH"},      {0x340A, "es-CL"},      {0x3801, "ar-AE"},
    {0x380A, "es-UY"},      {0x3C01, "ar-BH"},      {0x3C0A, "es-PY"},      {0x4001, "ar-QA"},
    {0x400A, "es-BO"},      {0x440A, "es-SV"},      {0x480A, "es-HN"},      {0x4C0A, "es-NI"},
    {0x500A, "es-PR"},
};

// Searches the rows from the top and returns the name of the first with this identifier, for
// example "de-DE" for 0x0407.
QString localeNameOfLcid(quint32 lcid)
{
    for (const LcidName &row : kLcidNames)
        if (row.Lcid == lcid)
            return QString::fromLatin1(row.Name);
    // The empty string means "not known"; ShortDateFormat tests for it before it builds any
    // settings.
    return QString();
}

// Pads to at least two characters and cuts nothing off: 7 becomes "07", 12 stays "12" and 123
// stays "123".
QByteArray pad2(qint64 v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

// ISO 8601 week number of a date (weeks start on Monday; week 1 holds 4 January).
int isoWeek(TDateTime date)
{
    // Only the week number is returned, not the year it belongs to: 1 January 2021 gives 53, since
    // that Friday still lies in the last ISO week of 2020. WeekToDate has to cope with this at the
    // turn of the year.
    return DateTimeToQDate(date).weekNumber();
}

} // namespace

qint32 TzqDateTime::GetQuarter()
{
    // Taking one off the month first makes the integer division group January to March as 0. April
    // gives (4 - 1) / 3 + 1 = 2 and December gives 11 / 3 + 1 = 4.
    return (MonthOf(Date()) - 1) / 3 + 1;
}

// Writes a duration as a clock text with the days in front once there is at least one. 93784
// seconds give 1 day, 26 - 24 = 2 hours, 1563 - 1560 = 3 minutes and 4 seconds, so "1 day
// 02:03:04".
QByteArray TzqDateTime::SecToTimeExt(qint32 S)
{
    const qint64 days = S / 86400;
    // Each unit is the total count of that unit less what the next larger unit already covers, so
    // hours stay below 24 and minutes below 60.
    const qint64 hours = S / 3600 - days * 24;
    const qint64 minutes = S / 60 - qint64(S / 3600) * 60;
    const qint64 seconds = S % 60;
    const QByteArray clock = pad2(hours) + ':' + pad2(minutes) + ':' + pad2(seconds);
    // Less than a full day gets no day part, so 3600 gives just "01:00:00".
    if (days <= 0)
        return clock;
    // A single day needs its own branch for the singular word; from two on the count is written
    // with "days".
    if (days == 1)
        return "1 day " + clock;
    return QByteArray::number(days) + " days " + clock;
}

// Writes a duration in English words, leaving out units that are zero. 90061 seconds give "1 day,
// 1 hour, 1 minute and 1 second", and 3605 give "1 hour and 5 seconds". Zero seconds give an empty
// text, not "0 seconds".
QByteArray TzqDateTime::SecToLangTime(quint32 S)
{
    // These are running totals, not remainders: for 90061 seconds m is 1501, h is 25 and d is 1.
    // The next line takes the larger units out again.
    const quint32 m = S / 60, h = m / 60, d = h / 24;
    // The subtractions are unsigned but can't go below zero, because each total was rounded down
    // from the one before it: 24 * d is at most h, 60 * h at most m and 60 * m at most S.
    const quint32 values[4] = {d, h - 24 * d, m - 60 * h, S - 60 * m};
    // The order must match that of the values above, as both arrays are read with the same index.
    // The leading space separates the word from its number.
    static const char *const units[4] = {" day", " hour", " minute", " second"};
    QList<QByteArray> parts;
    for (int i = 0; i < 4; ++i) {
        if (values[i] == 0)
            continue;
        parts.append(QByteArray::number(values[i]) + units[i] + (values[i] == 1 ? "" : "s"));
    }
    // With one part there is nothing to join. With none, value(0) returns an empty QByteArray,
    // where direct indexing would read past the end of the list.
    if (parts.size() <= 1)
        return parts.value(0);
    // The last part is taken out of the list first, so that commas join only the parts before it
    // and "and" stands once. With two parts no comma appears.
    const QByteArray last = parts.takeLast();
    return parts.join(", ") + " and " + last;
}

// Finds the weekday whose English or German name begins with the given text, in any case, and
// returns 1 for Sunday to 7 for Saturday, or 0 when none fits. Abbreviations of any length work:
// "Do" finds DONNERSTAG and gives 5, "wed" gives 4. An ambiguous one goes to the earliest day in
// the table, so "T" means Tuesday (3), not Thursday.
qint32 TzqDateTime::GetDayNumberFromStr(const QByteArray &DayName)
{
    // Every name starts with the empty string, so without this test an empty text would be taken
    // for Sunday.
    if (DayName.isEmpty())
        return 0;
    const QByteArray key = DayName.toUpper(); // ASCII letters only
    for (std::size_t i = 0; i < kDayNames.size(); ++i) {
        // The stored name must start with the key, not the other way round, so a text longer than
        // the name, such as "MONDAYS", doesn't match.
        if (QByteArray(kDayNames[i].English).startsWith(key) ||
            QByteArray(kDayNames[i].German).startsWith(key))
            return qint32(i + 1);
    }
    return 0;
}

// A text that is no day name gives 0, which DayOfWeek never returns, so it counts as not today. An
// ambiguous abbreviation is true only on the day the lookup settles on: "T" fits on a Tuesday but
// not on a Thursday.
bool TzqDateTime::StrIsToday(const QByteArray &DayName)
{
    return GetDayNumberFromStr(DayName) == DayOfWeek(Date());
}

// Works on the settings that FormatSettings() returns, and leaves the separator handling to the
// overload below.
QString TzqDateTime::ShortDateFormat()
{
    return ShortDateFormat(FormatSettings());
}

// In a format pattern the slash stands for the locale's date separator, so it is replaced by the
// real one: "dd/mm/yyyy" with the separator "." becomes "dd.mm.yyyy".
QString TzqDateTime::ShortDateFormat(const TFormatSettings &LocaleFormat)
{
    // The pattern is copied because replace changes the string in place, and the caller's settings
    // must stay as they are.
    QString f = LocaleFormat.ShortDateFormat;
    return f.replace(QLatin1Char('/'), LocaleFormat.DateSeparator);
}

// Accepts either a locale name or a language code. Two or three characters are taken for a code
// and go through LanguageTable; any other length goes to TFormatSettings::Create as it stands.
// "DEU" finds identifier 0407, which gives "de-DE", and the settings of that name supply the
// pattern.
QString TzqDateTime::ShortDateFormat(const QString &Locale)
{
    const qsizetype len = Locale.trimmed().size();
    if (len != 2 && len != 3)
        return ShortDateFormat(TFormatSettings::Create(Locale));
    // The codes in the table are in capitals and are compared exactly, so the input is raised to
    // capitals first.
    const QString key = UpperCaseStr(Locale);
    for (const TLanguageTableRow &row : LanguageTable) {
        // Many languages have a general row without an identifier and a later row with one.
        // Skipping the first lets the search go on: "BG" passes the plain Bulgarian row and ends
        // at the one carrying 0402.
        if (row.LangId.isEmpty())
            continue;
        // A two-letter code can only equal Code, while a three-letter one may equal any of the
        // other three columns. The first row that fits wins, so "EN" takes 0809 and gives "en-GB",
        // while "ENU" reaches the row with 0409 and gives "en-US".
        if (row.Code == key || row.Iso3B == key || row.Iso3T == key || row.WinAbbrev == key) {
            bool ok = false;
            // LangId holds hexadecimal digits without a prefix, hence the explicit base 16: "0407"
            // is 1031 in decimal.
            const quint32 lcid = row.LangId.toUInt(&ok, 16);
            const QString name = ok ? localeNameOfLcid(lcid) : QString();
            // Leaving the loop leads straight to the exception below. Later rows with the same
            // code aren't tried, so an identifier without a name isn't replaced by another
            // region's.
            if (name.isEmpty())
                break;
            return ShortDateFormat(TFormatSettings::Create(name));
        }
    }
    // Reached when no row with an identifier fits the code, or when the identifier found has no
    // locale name.
    throw Exception(QStringLiteral("LCID for locale ") + Locale + QStringLiteral(" not found!"));
}

// Returns the Monday at midnight that begins an ISO week. It starts at the Monday on or before 1
// January and goes forward a week at a time until the week number fits. For week 1 of 2021 it
// starts at 28 December 2020, which is in week 53, and one step leads to 4 January 2021.
TDateTime TzqDateTime::WeekToDate(qint32 Week, qint32 Year)
{
    TDateTime d;
    // A year that can't be encoded gives the zero date, 1899-12-30, instead of an exception.
    if (!TryEncodeDate(Year, 1, 1, d))
        return TDateTime(0.0);
    // DayOfWeek: 1 Sunday .. 7 Saturday; step back to Monday.
    const int back = (DayOfWeek(d) + 5) % 7;
    // For a Monday, back is (2 + 5) % 7 = 0, and for a Sunday it is (1 + 5) % 7 = 6. The step is
    // taken in linear milliseconds, so dates before 1899-12-30 move the same way as later ones.
    d = FromLinearMSecs(LinearMSecs(d) - qint64(back) * MSecsPerDay);
    // No date has such a week number, so the search would run until its guard of 53 * 12 = 636
    // weeks and end about twelve years later. The Monday of the week holding 1 January is returned
    // instead.
    if (Week < 1 || Week > 53)
        return d;
    // A week 53 asked of a year without one is found in the next year that has one.
    for (int guard = 0; guard < 53 * 12 && isoWeek(d) != Week; ++guard)
        d = FromLinearMSecs(LinearMSecs(d) + qint64(7) * MSecsPerDay);
    return d;
}

// Converts a Unix time in seconds or milliseconds to a TDateTime. No zone offset is applied, so
// the result is in UTC. 86400 is one day after the epoch and gives 1970-01-02 at midnight.
TDateTime TzqDateTime::UnixTimeToDateTime(qint64 UnixTime)
{
    // The size of the number decides its unit: from 1000000000000 on it is read as milliseconds,
    // which as such is a moment in September 2001. Earlier moments given in milliseconds fall
    // below the limit and are read as seconds, as are all negative values.
    const double days =
        UnixTime > 999999999999LL ? double(UnixTime) / 1000.0 / 86400.0 : double(UnixTime) / 86400.0;
    // Moves the count from the Unix epoch to day zero of TDateTime, 1899-12-30.
    const double linear = days + UnixDateDelta;
    // From day zero on, the linear count and the TDateTime encoding are the same, so nothing needs
    // converting.
    if (linear >= 0)
        return TDateTime(linear);
    // Before 1899-12-30 the whole part counts back while the time still runs forward.
    const double whole = std::floor(linear);
    // A linear value of -1.25 has the whole part -2 and the time 0.75, and is returned as -2.75:
    // the date two days before day zero, at 18:00. Returned unchanged, -1.25 would mean one day
    // before, at 06:00.
    return TDateTime(whole - (linear - whole));
}

} // namespace zq
