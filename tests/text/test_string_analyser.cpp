/*
 * Checks how TzqStringAnalyser recognises amounts, dates, calendar weeks, ids, units and similar
 * content in short texts, and how TzqStrings collects currencies and builds abbreviations. The
 * tests walk tables of cases; where a function rewrites its text in place with a cleaned value,
 * the row's text is copied first. Some rows set the minimum score exactly at the score or one
 * above it, so a change in the scoring turns them around. Expected dates are computed from today's
 * year, since the accepted windows move with the clock.
 */
#include "text/zqStrings.h"

#include "support/ListLines.h"

#include <QtCore/QDate>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using A = TzqStringAnalyser;
using test::lines;

int thisYear()
{
    return QDate::currentDate().year();
}

QString num(int n)
{
    return QString::number(n);
}

QString twoDigits(int year)
{
    // The padding keeps the result at two characters: 2105 gives 05, not 5.
    return u"%1"_s.arg(year % 100, 2, 10, QChar(u'0'));
}

// A year (from today on) whose ISO calendar has 53 weeks, or not.
int yearWithWeeks(int weeks)
{
    // 28 December always lies in the last ISO week of its year, so its week number is the number
    // of weeks. The loop has no bound of its own: it ends for 52 and 53, the two lengths an ISO
    // year can have, and must not be given another number.
    for (int y = thisYear();; ++y)
        if (QDate(y, 12, 28).weekNumber() == weeks)
            return y;
}

// A text, the minimum score and what a test gives for it.
struct ScoredCase
{
    QString text;
    // Lowest score the test may accept, inclusive. A row refused at 0 fails on its form, whatever
    // it scores.
    qint32 accuracy;
    bool expected;
    QString value;
};

// Runs a test that works on its text in place over its cases: the result and, on success,
// the clean value.
template <class Case, std::size_t N, class Test> void expectCleanValues(const Case (&cases)[N], Test test)
{
    for (const Case &c : cases) {
        QString content = c.text;
        EXPECT_EQ(test(content, c), c.expected) << c.text.toStdString();
        // Nothing is asserted about the text after a refusal; tests that need it unchanged, as for
        // amounts and ids, have their own loop.
        if (c.expected) {
            EXPECT_EQ(content, c.value) << c.text.toStdString();
        }
    }
}

TEST(StringAnalyser, TypeNamesWithStringForUnknownCodes)
{
    // String is both the name of code 0 and the fallback. -10001002 falls back too, although
    // FindSpecificStringType returns it for Terminwunsch, so that code cannot be told by its name.
    const std::pair<qint32, QString> cases[] = {
        {0, u"String"_s},
        {1, u"Integer"_s},
        {7, u"CURRENCY"_s},
        {-1, u"POS"_s},
        {-1010, u"SPLIT ELEMENT YOUR DELDATE"_s},
        {-2011, u"HEADER CURRENCY"_s},
        {-1100, u"String"_s},
        {-10001002, u"String"_s},
        {9, u"String"_s},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(A::TypeToStr(code), name) << code;
}

TEST(StringAnalyser, AmountsWithTheirSeparatorsAndScores)
{
    struct Case
    {
        QString text;
        // pointDecimal picks the decimal sign: 1.234,56 needs false and 1,234.56 needs true, and
        // both come out with a point and no thousands sign. wrongSepIgnore lets 12.34 pass
        // although a comma was due, leadingNil admits the zero of 05,5, and errorChars reads the
        // letter O as 0.
        bool pointDecimal, wrongSepIgnore, leadingNil, errorChars;
        // Inclusive limit: 12.34 passes at 90 and fails at 91. The two letters in 1O,5O cost 20
        // points, which leaves 80.
        qint32 minAccuracy;
        bool expected;
        QString value;
    } const cases[] = {
        {u"1.234,56"_s, false, false, false, false, 100, true, u"1234.56"_s},
        {u"1,234.56"_s, true, false, false, false, 100, true, u"1234.56"_s},
        {u"12.34"_s, false, true, false, false, 90, true, u"12.34"_s}, // separator mistaken: score 90
        {u"12.34"_s, false, true, false, false, 91, false, {}},
        {u"1234"_s, false, false, false, false, 0, false, {}}, // no decimal separator
        {u"0,5"_s, false, false, false, false, 100, true, u"0.5"_s},
        {u"05,5"_s, false, false, false, false, 0, false, {}},
        {u"05,5"_s, false, false, true, false, 95, true, u"5.5"_s},
        {u"1O,5O"_s, false, false, false, true, 80, true, u"10.50"_s}, // two letters in five: -20
        {u"1O,5O"_s, false, false, false, true, 81, false, {}},
        {u"12,50-"_s, false, false, false, false, 100, true, u"-12.50"_s},
        {u"1-2,50"_s, false, false, false, false, 0, false, {}},
        {u"12,50 EUR"_s, false, false, false, false, 0, false, {}},
        {u"."_s, true, false, false, false, 0, false, {}},
        {u",."_s, true, false, false, false, 0, false, {}}, // separators without a digit
        {u"-."_s, true, false, false, false, 0, false, {}},
    };
    for (const Case &c : cases) {
        QString content = c.text;
        EXPECT_EQ(A::IsAmount(content, QString(), c.minAccuracy, c.pointDecimal, c.wrongSepIgnore,
                              c.leadingNil, c.errorChars),
                  c.expected)
            << c.text.toStdString();
        // A refused text has to come back exactly as it was given, which lets a caller try another
        // test on it.
        EXPECT_EQ(content, c.expected ? c.value : c.text) << c.text.toStdString();
    }
    QString withAdditions = u"12,50EUR"_s;
    EXPECT_TRUE(A::IsAmount(withAdditions, u"EUR"_s, 100, false, false, false, false));
    EXPECT_EQ(withAdditions, u"12.50"_s);
}

TEST(StringAnalyser, CalendarWeeksRelativeToThisYear)
{
    const int y = thisYear();
    const int with53 = yearWithWeeks(53), without53 = yearWithWeeks(52);
    struct Case
    {
        QString text;
        bool expected;
        int year, week;
    } const cases[] = {
        {u"KW12"_s, true, y, 12},
        {u"KW 12/"_s + num(y - 7), true, y - 7, 12},
        {u"12."_s + num(y + 1), true, y + 1, 12},
        {u"Kw 3-"_s + twoDigits(y), true, y, 3}, // two-digit year of this century
        {twoDigits(y) + u"/14"_s, true, y, 14},  // year first: swapped
        {u"KW 53/"_s + num(with53), true, with53, 53},
        {u"KW 53/"_s + num(without53), false, 0, 0},
        {u"KW0"_s, false, 0, 0},
        {u"KW54"_s, false, 0, 0},
        {u"KW 12/"_s + twoDigits(y + 5), false, 0, 0}, // a two-digit year too far ahead
        {u"KW 12/"_s + num(y + 8), false, 0, 0},
        {u"KW 12/1900"_s, false, 0, 0},
        {u"no week"_s, false, 0, 0},
    };
    for (const Case &c : cases) {
        TDateTime begin(0.0);
        // ASSERT leaves the whole test at the first wrong row, because after an unexpected result
        // begin is not worth checking.
        ASSERT_EQ(A::IsCalenderWeek(c.text, begin, 1), c.expected) << c.text.toStdString();
        if (!c.expected)
            continue;
        const QDate d = DateTimeToQDate(begin);
        EXPECT_EQ(d.dayOfWeek(), 1) << c.text.toStdString();
        // The year is compared as ISO week year, not with d.year(), because the Monday of week 1
        // can fall in late December of the year before.
        int weekYear = 0;
        EXPECT_EQ(d.weekNumber(&weekYear), c.week) << c.text.toStdString();
        EXPECT_EQ(weekYear, c.year) << c.text.toStdString();
    }
    // Day 7 gives the Sunday that ends the week. 9 is no weekday, yet the call succeeds and falls
    // back instead of refusing.
    TDateTime sunday(0.0), outOfRange(0.0);
    ASSERT_TRUE(A::IsCalenderWeek(u"KW12"_s, sunday, 7));
    ASSERT_TRUE(A::IsCalenderWeek(u"KW12"_s, outOfRange, 9)); // Monday
    EXPECT_EQ(DateTimeToQDate(sunday).dayOfWeek(), 7);
    EXPECT_EQ(DateTimeToQDate(outOfRange).dayOfWeek(), 1);
}

TEST(StringAnalyser, DatesWithinAWindowAroundToday)
{
    const int y = thisYear();
    struct Case
    {
        QString text;
        bool expected;
        // The date in year-month-day form replaces the whole text, including the words around it.
        // The first row holds two dates and yields the second, which is also the earlier one.
        QString value;
    } const cases[] = {
        {u"Lieferung am 03.02."_s + num(y) + u" und 01.01."_s + num(y - 1), true, num(y - 1) + u"-01-01"_s},
        {u"15.06."_s + num(y + 3), true, num(y + 3) + u"-06-15"_s},
        {u"15.06."_s + num(y + 4), false, {}},
        {u"01.01.1970"_s, false, {}},
        {u"keine Angabe"_s, false, {}},
    };
    for (const Case &c : cases) {
        QString content = c.text;
        EXPECT_EQ(A::IsDate(content), c.expected) << c.text.toStdString();
        EXPECT_EQ(content, c.expected ? c.value : c.text);
    }
}

TEST(StringAnalyser, DiscountsWithSignAndPercent)
{
    struct Case
    {
        QString text;
        bool pointDecimal;
        // The pairs 90/91 and 80/81 pin the scores of 12,5% and -10%. A minus behind the number
        // scores higher than one in front: 12,5-% still passes at 100. With neither sign nor
        // percent, 125 is refused even at 0.
        qint32 accuracy;
        bool expected;
        // Sign and percent are dropped but the decimal separator stays as written: 12,5% gives
        // 12,5, where IsAmount would put a point.
        QString value;
    } const cases[] = {
        {u"12,5%"_s, false, 90, true, u"12,5"_s}, {u"12,5%"_s, false, 91, false, {}},
        {u"-5"_s, false, 80, true, u"5"_s},       {u"-10%"_s, false, 80, true, u"10"_s},
        {u"-10%"_s, false, 81, false, {}},        {u"12,5-%"_s, false, 100, true, u"12,5"_s},
        {u"12.5 %"_s, true, 90, true, u"12.5"_s}, {u"125"_s, false, 0, false, {}},
    };
    expectCleanValues(cases, [](QString &content, const Case &c) {
        return A::IsDiscount(content, c.accuracy, c.pointDecimal);
    });
}

TEST(StringAnalyser, IdsScoredByDigitsLettersAndSeparators)
{
    // An accepted id gets one blank on either side, which callers have to expect when they compare
    // or store it.
    const ScoredCase cases[] = {
        {u"AB-1234"_s, 100, true, u" AB-1234 "_s}, // 60 + 10 + 10 + 15 + 5
        {u"AB1234567"_s, 0, false, {}},            // exactly seven digits
        {u"AB-12-"_s, 0, false, {}},               // ends with its separator
        {u"AB--12"_s, 0, false, {}},
        {u"123456"_s, 0, false, {}}, // a plain number
        {u"12.03.2021"_s, 0, false, {}},
        {u"X12"_s, 75, true, u" X12 "_s}, // 50 + 10 + 10 + 5
        {u"X12"_s, 76, false, {}},
    };
    for (const ScoredCase &c : cases) {
        QString content = c.text;
        EXPECT_EQ(A::IsID(content, c.accuracy, false), c.expected) << c.text.toStdString();
        EXPECT_EQ(content, c.expected ? c.value : c.text) << c.text.toStdString();
    }
}

TEST(StringAnalyser, IntegersWithIgnoredAndMisreadCharacters)
{
    struct Case
    {
        QString text, ignore;
        bool errorChars, pointDecimal, expected;
        qint64 value;
    } const cases[] = {
        {u"1234"_s, {}, false, false, true, 1234},
        {u"1.234"_s, {}, false, false, true, 1234}, // thousands point
        {u"1,234"_s, {}, false, true, true, 1234},  // thousands comma
        {u"12,00"_s, {}, false, false, true, 12},   // zero decimals
        {u"12.5"_s, {}, true, false, true, 125},    // a point near the end read as noise
        {u"12,5"_s, {}, false, false, false, -1},
        {u"1O0"_s, {}, true, false, true, 100},
        {u"1O0"_s, {}, false, false, false, -1},
        {u"(12)"_s, u"()"_s, false, false, true, 12},
        {u"12-"_s, {}, false, false, true, -12},
        {u"007"_s, {}, false, false, true, 7},
        {u"99999999999999999999"_s, {}, false, false, false, -1}, // beyond 64 bits
        {u"-"_s, {}, false, false, false, -1},
    };
    for (const Case &c : cases) {
        // Starts at 0 so that the -1 expected after a refusal must have been written by the call.
        // A text could also read as -1, so the returned flag, not the value, tells success from
        // failure.
        qint64 value = 0;
        EXPECT_EQ(A::IsIntegerWithIgnoreChars(c.text, c.ignore, c.errorChars, c.pointDecimal, value),
                  c.expected)
            << c.text.toStdString();
        EXPECT_EQ(value, c.value) << c.text.toStdString();
    }
}

TEST(StringAnalyser, ScalesAfterAScaleWord)
{
    // The scale word is required: 100 Stk fails even at 1. On success only the number remains.
    // Points can exceed 100, as je 1OO reaches 106, so the accuracy is a threshold rather than a
    // percentage.
    const ScoredCase cases[] = {
        {u"pro 100"_s, 100, true, u"100"_s}, {u"/ 7"_s, 80, true, u"7"_s}, {u"/ 7"_s, 81, false, {}},
        {u"je 1OO"_s, 100, true, u"100"_s}, // misread zeros, a scale number: 30 + 50 + 26
        {u"100 Stk"_s, 1, false, {}},
    };
    expectCleanValues(cases, [](QString &content, const ScoredCase &c) {
        return A::IsScale(content, c.accuracy, true, false);
    });
}

TEST(StringAnalyser, UnitsAndAmbiguousUnits)
{
    struct Case
    {
        QString text;
        // falseIfMore refuses a text with a second unit: kg 5 Sack fails with it and yields its
        // first unit without it.
        bool ignoreCase, falseIfMore, expected;
        // The unit is cut out as the text writes it, so KARTON keeps its capitals even when case
        // is ignored.
        QString value;
    } const cases[] = {
        {u"kg 5 Sack"_s, false, true, false, {}},
        {u"5 kg Sack"_s, false, true, true, u"kg"_s}, // the blank between belongs to the first match
        {u"kg 5 Sack"_s, false, false, true, u"kg"_s},
        {u"5 (Stück)"_s, false, true, true, u"Stück"_s},
        {u"5 KARTON"_s, true, true, true, u"KARTON"_s},
        {u"5 KARTON"_s, false, true, false, {}},
        {u"nothing"_s, false, true, false, {}},
    };
    expectCleanValues(cases, [](QString &content, const Case &c) {
        return A::IsUnit(content, c.ignoreCase, c.falseIfMore);
    });
}

TEST(StringAnalyser, CurrenciesByCodeNameAndSign)
{
    // Codes come in the order of the text and repeat for each mention, so two euro signs give EUR
    // twice. US$ counts once, not again for its dollar sign.
    const std::pair<QString, QStringList> cases[] = {
        {u"100 US$"_s, {u"USD"_s}},
        {u"Euro 5 und später Dollar"_s, {u"EUR"_s, u"USD"_s}},
        {u"5 € + 3 € + 2 CHF"_s, {u"EUR"_s, u"EUR"_s, u"CHF"_s}},
        {u"japanischer yen, yuan"_s, {u"JPY"_s, u"CNY"_s}},
        {u"nothing"_s, {}},
    };
    for (const auto &[text, codes] : cases) {
        TStringList found;
        // The function appends: this entry must stay at index 0, and the comparison starts at 1 to
        // pass over it.
        found.Add(u"kept"_s);
        TzqStrings::GetAllCurrencies(text, found);
        EXPECT_EQ(lines(found, 1), codes) << text.toStdString();
        EXPECT_EQ(found[0], u"kept"_s);
    }
    QString content = u"total 12 $"_s;
    EXPECT_TRUE(A::IsCurrency(content));
    EXPECT_EQ(content, u"USD"_s);
}

TEST(StringAnalyser, KeyWordsOfLineItemTables)
{
    struct Case
    {
        QString text;
        qint32 code;
        // The text gets a blank on either side even when no key word is found, as for Schraube.
        // Pos comes back without blanks, and Prozent is replaced by a percent sign.
        QString after;
    } const cases[] = {
        {u"Pos"_s, -1, u"Pos"_s},
        {u"Prozent"_s, -2, u"%"_s},
        {u"Ihre Bestellung"_s, -1000, u" Ihre Bestellung "_s},
        {u"Wunschtermin"_s, -1000, u" Wunschtermin "_s}, // "Wunsch" is found first
        {u"Terminwunsch"_s, -10001002, u" Terminwunsch "_s},
        {u"Art.-Nr."_s, -1001, u" Art.-Nr. "_s},
        {u"Liefertermin:"_s, -1002, u" Liefertermin: "_s},
        {u"Bestellnummer"_s, -1003, u" Bestellnummer "_s},
        {u"Frachtkosten"_s, -1005, u" Frachtkosten "_s},
        {u"Rabatt"_s, -1004, u" Rabatt "_s},
        {u"IBAN: DE00"_s, -1008, u" IBAN: DE00 "_s},
        {u"Zwischensumme:"_s, -1007, u" Zwischensumme: "_s},
        {u"Schraube"_s, 0, u" Schraube "_s},
    };
    for (const Case &c : cases) {
        QString content = c.text;
        EXPECT_EQ(A::FindSpecificStringType(content), c.code) << c.text.toStdString();
        EXPECT_EQ(content, c.after) << c.text.toStdString();
    }
}

TEST(StringAnalyser, FindTypeTakesTheFirstTestThatFits)
{
    const int y = thisYear();
    struct Case
    {
        QString text;
        // With its blank removed, 1 234 reads as an integer. Blanks go even if no test fits, so
        // some words comes back as one word.
        bool deleteBlanks;
        // Same numbering as TypeToStr, where 1 is Integer and 7 is CURRENCY. Reordering the tests
        // inside FindType can change the code of a text that fits several.
        qint32 code;
        QString value;
    } const cases[] = {
        {u"03.02."_s + num(y), false, 2, num(y) + u"-02-03"_s},
        {u"-5%"_s, false, 3, u"5"_s},
        {u"1.234,50"_s, false, 5, u"1234.50"_s},
        {u"pro 100"_s, false, 6, u"100"_s},
        {u"AB-1234"_s, false, 4, u" AB-1234 "_s},
        {u"kg"_s, false, 8, u"kg"_s},
        {u"EUR"_s, false, 7, u"EUR"_s},
        {u"1 234"_s, true, 1, u"1234"_s},
        {u"some words"_s, true, 0, u"somewords"_s},
    };
    for (const Case &c : cases) {
        QString content = c.text;
        EXPECT_EQ(A::FindType(content, c.deleteBlanks, false, 80, QString(), 1), c.code)
            << c.text.toStdString();
        EXPECT_EQ(content, c.value) << c.text.toStdString();
    }
    // A week of this year becomes the date of its weekday; a week of another year is no date.
    QString week = u"KW 20/"_s + num(y);
    EXPECT_EQ(A::FindType(week, false, false, 80, QString(), 1), 2);
    TDateTime begin(0.0);
    // The weekday argument has to equal the last one given to FindType, or the two dates differ.
    ASSERT_TRUE(A::IsCalenderWeek(u"KW 20/"_s + num(y), begin, 1));
    EXPECT_EQ(week, DateToStr(begin));
    // IsCalenderWeek accepts years back to at least y - 7, so this refusal comes from FindType
    // itself. Which other code it returns is left open.
    QString oldWeek = u"KW 20/"_s + num(y - 3);
    EXPECT_NE(A::FindType(oldWeek, false, false, 80, QString(), 1), 2);
}

TEST(StringAnalyser, AbbreviationsLongestFirst)
{
    struct Case
    {
        QString word;
        // Shortest length listed, not counting the point: with 6, "Rechn." is missing although the
        // point would make it six characters.
        qint32 minLength;
        bool point;
        // Prefixes start one letter short of the word. The consonant skeleton is sorted in by
        // length: Rchnng has six letters and follows the six-letter prefix Rechnu.
        QStringList expected;
    } const cases[] = {
        {u"Rechnung"_s, 4, false, {u"Rechnun"_s, u"Rechnu"_s, u"Rchnng"_s, u"Rechn"_s, u"Rech"_s}},
        {u"Rechnung"_s, 6, true, {u"Rechnun."_s, u"Rechnu."_s, u"Rchnng."_s}},
        // Spelt-out umlauts beside the prefix with the umlaut.
        {u"Größe"_s, 3, false, {u"Groe"_s, u"Größ"_s, u"Gro"_s, u"Grö"_s}},
        {u"Mère"_s, 2, false, {u"Mer"_s, u"Mèr"_s, u"Me"_s, u"Mè"_s, u"Mr"_s}},
        // A word of consonants only: its skeleton comes first.
        {u"Strg"_s, 2, false, {u"Strg"_s, u"Str"_s, u"St"_s}},
        {QString(), 1, false, {}},
    };
    for (const Case &c : cases) {
        TStringList out;
        TzqStrings::GetAbbreviationList(c.word, c.minLength, c.point, out);
        EXPECT_EQ(lines(out), c.expected) << c.word.toStdString();
    }
}

} // namespace
} // namespace zq
