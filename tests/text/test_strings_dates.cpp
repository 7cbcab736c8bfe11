/*
 * Checks how TzqStrings finds dates in text and turns the finds into real dates. GetAllDatesW
 * collects date texts by language, either into a plain list or into a hashed one of found text and
 * converted text. The cleaning functions then parse such lists, drop what is no date, and filter
 * by a mode relative to today. Dates that must lie in the future are therefore computed from the
 * current year, so that the expectations do not age.
 */
#include "text/zqStrings.h"

#include "support/ListLines.h"

#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using S = TzqStrings;

using test::lines;

// Starts with an empty list, so the result holds the finds of this one search.
QStringList datesIn(const QString &content, const QString &country, bool withoutNames)
{
    TStringList list;
    S::GetAllDatesW(content, country, withoutNames, list);
    return lines(list);
}

struct FindCase
{
    QString content, country;
    // True turns month names into numbers, so "5. März 2021" gives "5.03.2021". False keeps the
    // name but in lower case, so "5. MÄRZ 2021" gives "5. märz 2021".
    bool withoutNames;
    QStringList expected;
};

TEST(StringsDates, DatesAreFoundPerLanguage)
{
    // The language decides the order of the parts. Under "de" the day has at most two digits, so
    // the match in "2021-03-05" can only start at "21".
    const FindCase cases[] = {
        {u"Rechnung vom 05.03.2021"_s, u"de"_s, false, {u"05.03.2021"_s}},
        {u"Rechnung vom 05.03.2021"_s,
         u" DE "_s,
         false,
         {u"05.03.2021"_s}}, // the code is trimmed, case ignored
        {QString::fromUtf16(u"Datum: 5. M\u00e4rz 2021"), u"de"_s, true, {u"5.03.2021"_s}},
        {QString::fromUtf16(u"Datum: 5. M\u00c4RZ 2021"),
         u"de"_s,
         false,
         {QString::fromUtf16(u"5. m\u00e4rz 2021")}},
        {u"2021-03-05"_s, u"us"_s, false, {u"2021-03-05"_s}},
        {u"2021-03-05"_s, u"de"_s, false, {u"21-03-05"_s}}, // the day comes first there
        {u"5.3.21 and 12/24/2020"_s, u"en"_s, false, {u"5.3.21"_s, u"12/24/2020"_s}},
        {u"kein Datum"_s, u"de"_s, false, {}},
        // Longer names are replaced before the shorter ones they contain.
        {u"1.January 2021"_s, u"en"_s, true, {u"1.01.2021"_s}},
        {u"1.Junio 2021"_s, u"es"_s, true, {u"1.062021"_s}},
        {u"1.aprile 2021"_s, u"it"_s, true, {u"1.042021"_s}},
        // Names spelt correctly are found, the old misspellings still are.
        {u"3.Februar 2021"_s, u"de"_s, true, {u"3.02.2021"_s}},
        {u"3.Febuar 2021"_s, u"de"_s, true, {u"3.02.2021"_s}},
        {u"3.February 2021"_s, u"en"_s, true, {u"3.02.2021"_s}},
        {u"3.March 2021 4.Marche 2021"_s, u"en"_s, true, {u"3.03.2021"_s, u"4.03.2021"_s}},
        {u"3.June 2021 4.July 2021"_s, u"en"_s, true, {u"3.06.2021"_s, u"4.07.2021"_s}},
        {u"3.may. 2021"_s, u"en"_s, true, {u"3.05.2021"_s}}, // the short form of May
        {QString::fromUtf16(u"7-f\u00e9vrier-2021"), u"fr"_s, true, {u"7-02-2021"_s}},
        {u"7.agosto 2021"_s, u"it"_s, true, {u"7.082021"_s}},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(datesIn(c.content, c.country, c.withoutNames), c.expected)
            << c.content.toStdString() << " / " << c.country.toStdString();

    // Any other code runs every language's expressions; a date two of them find comes twice.
    EXPECT_EQ(datesIn(u"am 05.03.2021"_s, u"%ALL%"_s, false),
              QStringList({u"05.03.2021"_s, u"05.03.2021"_s}));
    // Only one of the languages knows this month name, so the date comes once, unlike the numeric
    // one above.
    EXPECT_EQ(datesIn(u"1.gennaio 2021"_s, u"%ALL%"_s, true), QStringList({u"1.012021"_s}));
}

TEST(StringsDates, HashedFormPairsFoundAndConverted)
{
    // Each entry is "found text=converted text". The left side keeps the month name in lower case;
    // a date without a name has the same text on both sides.
    THashedStringList list;
    S::GetAllDatesW(QString::fromUtf16(u"vom 5. M\u00e4rz 2021 bis 06.04.2021"), u"de"_s, true, list);
    EXPECT_EQ(lines(list),
              QStringList({QString::fromUtf16(u"5. m\u00e4rz 2021=5.03.2021"), u"06.04.2021=06.04.2021"_s}));
    EXPECT_EQ(list.Values(u"06.04.2021"_s), u"06.04.2021"_s);
}

TEST(StringsDates, CleaningReadsEveryRealDateAndSkipsTheRest)
{
    // 1 June of next year is later than today on whatever day the test runs.
    const TDateTime nextYear = EncodeDate(YearOf(Now()) + 1, 6, 1);
    const QString nextYearText = QStringLiteral("1.6.%1").arg(YearOf(nextYear));
    TStringList found;
    for (const QString &s :
         {QStringLiteral("5.3.21"), QStringLiteral("abc"), QStringLiteral("31.02.2021"),
          QStringLiteral("1-2"), QStringLiteral("1.x.21"), QStringLiteral("31/12/99"), nextYearText})
        found.Add(s);

    // An unreadable entry does not end the cleaning; an impossible date is no date.
    EXPECT_EQ(S::GetCleanDates(OLD_AND_FUTURE, found),
              TDateTimes({EncodeDate(2021, 3, 5), EncodeDate(1999, 12, 31), nextYear}));
    // The dates come in the order of the list, not by age: 2021 stands before 1999.
    EXPECT_EQ(S::GetCleanDates(NOT_IN_FUTURE, found),
              TDateTimes({EncodeDate(2021, 3, 5), EncodeDate(1999, 12, 31)}));
    EXPECT_EQ(S::GetCleanDates(IN_FUTURE, found), TDateTimes({nextYear}));

    TStringList clean;
    clean.Add(u"2021-03-05"_s); // already there: not added twice
    S::GetCleanDateWideStringList(OLD_AND_FUTURE, found, clean);
    // Unlike GetCleanDates, this one leaves a sorted list. Year-first texts with padded parts sort
    // in date order, so 1999 now comes first.
    EXPECT_TRUE(clean.Sorted());
    EXPECT_EQ(lines(clean), QStringList({u"1999-12-31"_s, u"2021-03-05"_s,
                                         QStringLiteral("%1-06-01").arg(YearOf(nextYear))}));

    // The mode is applied before the choice: next year's entry is the newest only where future
    // dates are admitted.
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, found), EncodeDate(2021, 3, 5));
    EXPECT_EQ(S::GetNewestDate(OLD_AND_FUTURE, found), nextYear);
    EXPECT_EQ(S::GetOldestDate(NOT_IN_FUTURE, found), EncodeDate(1999, 12, 31));
    EXPECT_EQ(S::GetOldestDate(IN_FUTURE, found), nextYear);
    TStringList none;
    // 0.0 is the answer for "no date"; callers have to test for it before using the result.
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, none), 0.0);
    EXPECT_EQ(S::GetOldestDate(NOT_IN_FUTURE, none), 0.0);
}

TEST(StringsDates, TwoDigitYearsAndSeparators)
{
    // Two-digit years up to 70 belong to this century and later ones to the last: 70 gives 2070,
    // 71 gives 1971. Point, slash, backslash and hyphen all separate. A fourth part, a signed
    // number, or a day or month that does not exist makes the entry no date.
    struct Case
    {
        QString text;
        TDateTime expected; // 0: skipped
    } const cases[] = {
        {u"5.3.70"_s, EncodeDate(2070, 3, 5)},
        {u"5.3.71"_s, EncodeDate(1971, 3, 5)},
        {u"5/3/2021"_s, EncodeDate(2021, 3, 5)},
        {u"5\\3\\2021"_s, EncodeDate(2021, 3, 5)},
        {u"5-3-2021"_s, EncodeDate(2021, 3, 5)},
        {u"29.2.2020"_s, EncodeDate(2020, 2, 29)},
        {u"29.2.2021"_s, 0.0},
        {u"0.3.2021"_s, 0.0},
        {u"5.13.2021"_s, 0.0},
        {u"5.3.2021.1"_s, 0.0},
        {u"5.3.+1"_s, 0.0},
        {u""_s, 0.0},
    };
    for (const Case &c : cases) {
        TStringList list;
        list.Add(c.text);
        const TDateTimes got = S::GetCleanDates(OLD_AND_FUTURE, list);
        // A skipped entry leaves the result empty; it does not appear as a date of 0.0.
        if (c.expected == 0.0)
            EXPECT_TRUE(got.isEmpty()) << c.text.toStdString();
        else
            EXPECT_EQ(got, TDateTimes({c.expected})) << c.text.toStdString();
    }
}

TEST(StringsDates, HashedCleaningAndNewestDate)
{
    THashedStringList found;
    // The last entry below repeats this name. Looking a value up by name finds this first one, so
    // the repeat adds no second date.
    found.Add(u"am 01.02.2020=01.02.2020"_s);
    found.Add(u"15.1.19=15.1.19"_s);
    found.Add(u"31.02.2021=31.02.2021"_s);
    found.Add(u"am 01.02.2020=ignored, the first value of a name counts"_s);

    THashedStringList clean;
    S::GetCleanDateHashedStringList(NOT_IN_FUTURE, found, clean);
    // The names stay and the values become year-first texts. The result is ordered by name, not by
    // date: "15.1.19" sorts before "am".
    EXPECT_EQ(lines(clean), QStringList({u"15.1.19=2019-01-15"_s, u"am 01.02.2020=2020-02-01"_s}));

    // Not clean: the value of the entry with the greatest name.
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, false, found), EncodeDate(2020, 2, 1));
    // Without entries there is no greatest name, and the result is again 0.0.
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, false, THashedStringList()), 0.0);

    // Clean: the greatest of the values read as "yyyy-mm-dd"; unreadable values are skipped.
    THashedStringList iso;
    iso.Add(u"a=2019-01-15"_s);
    iso.Add(u"b=2020-02-01"_s);
    iso.Add(u"c=garbage"_s);
    // 1 January of next year is always ahead, so it is left out under NOT_IN_FUTURE and wins under
    // OLD_AND_FUTURE.
    iso.Add(QStringLiteral("d=%1-01-01").arg(YearOf(Now()) + 1));
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, true, iso), EncodeDate(2020, 2, 1));
    EXPECT_EQ(S::GetNewestDate(OLD_AND_FUTURE, true, iso), EncodeDate(YearOf(Now()) + 1, 1, 1));
    EXPECT_EQ(S::GetNewestDate(NOT_IN_FUTURE, true, THashedStringList()), 0.0);
}

} // namespace
} // namespace zq
