#include "felgar/zqDateFinder.h"

#include "FelgarClockFixture.h"
#include "support/ListLines.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using DF = TzqDateFinder;

class DateFinder : public test::FelgarClockFixture
{
protected:
    static QStringList dates(const QString &text, qint32 &region, bool words = true)
    {
        TStringList list;
        DF::GetAllDates(text, region, words, list);
        return test::lines(list);
    }
};

TEST_F(DateFinder, DatesOfRecognisedText)
{
    struct Case
    {
        QString text;
        qint32 regionIn;
        QStringList expected;
        qint32 regionOut;
    };
    const Case cases[] = {
        {u"Rechnung vom 3. M\u00E4rz 2020"_s, 4, {u"2020-03-03"_s}, 0},
        {u"3rd of March 2020"_s, 4, {u"2020-03-03"_s}, 0},
        {u"the 1st of May 2021, first order"_s, 4, {u"2021-05-01"_s}, 0},
        // Day and month tie: no unambiguous day, so day first.
        {u"05/06/2021"_s, 4, {u"2021-06-05"_s}, 0},
        {u"13/06/2021"_s, 4, {u"2021-06-13"_s}, 0},
        {u"06/13/2021"_s, 4, {u"2021-06-13"_s}, 1},
        {u"2021-06-13 and 2020-01-02"_s, 4, {u"2021-06-13"_s, u"2020-01-02"_s}, 2},
        // A two-digit year needs blanks around the date.
        {u"due 15.03.21 net"_s, 4, {u"2021-03-15"_s}, 0},
        {u"due x15.03.21x"_s, 4, {}, 2},
        // Month and year only: the first of the month, when a "." stands before the month.
        {u"Stand .03.2021"_s, 4, {u"2021-03-01"_s}, 0},
        {u"M\u00E4rz 2021 Abrechnung"_s, 4, {u"2021-03-01"_s}, 0},
        {u"03.2021"_s, 4, {}, 2},
        {u"no date at all"_s, 4, {}, 2},
        // German July is not taken for June, though the two names differ in one letter.
        {u"Lieferung am 1. Juli 2021"_s, 4, {u"2021-07-01"_s}, 0},
        {u"entrega 15 junio 2021"_s, 4, {u"2021-06-15"_s}, 0},
        // Short forms of several languages map to their own months.
        {u"12 sty 2021, 3 lut 2021, 4 kwi 2021"_s, 4, {u"2021-01-12"_s, u"2021-02-03"_s, u"2021-04-04"_s}, 0},
        {u"8 sie 2021 / 2 gru 2020"_s, 4, {u"2021-08-08"_s, u"2020-12-02"_s}, 0},
        // A given region is used as it is.
        {u"02.03.2021"_s, 1, {u"2021-02-03"_s}, 1},
        {u"02.03.2021"_s, 0, {u"2021-03-02"_s}, 0},
    };
    for (const Case &c : cases) {
        qint32 region = c.regionIn;
        EXPECT_EQ(dates(c.text, region), c.expected) << c.text.toStdString();
        EXPECT_EQ(region, c.regionOut) << c.text.toStdString();
    }
}

TEST_F(DateFinder, MonthNamesStandingAsWholeWords)
{
    struct Case
    {
        QString text;
        QString expected;
        bool found;
    };
    const Case cases[] = {
        {u"Rechnung vom 3. M\u00E4rz 2020"_s, u"rechnung vom 3.03.2020"_s, true},
        // A label inside a longer word stays, and so do "st", "rd", "the" and "of" inside words.
        {u"send mail on 5 mai 2021"_s, u"send mail on 5.05.2021"_s, true},
        {u"first order of the month: 2nd June"_s, u"first order month: 2 .06."_s, true},
        {u"Mayday mainly"_s, u"mayday mainly"_s, false},
        {u"15-mar-2021"_s, u"15.03.2021"_s, true},
    };
    for (const Case &c : cases) {
        QString text = c.text;
        EXPECT_EQ(DF::ReplaceMonthLablesEx(text, u"."_s, QString()), c.found) << c.text.toStdString();
        EXPECT_EQ(text, c.expected) << c.text.toStdString();
    }
    // The exact form finds only exact names.
    QString text = u"3 marhc 2021 and 4 mars 2021"_s;
    EXPECT_TRUE(DF::ReplaceMonthLables(text, u"."_s, QString()));
    EXPECT_EQ(text, u"3 marhc 2021 and 4.03.2021"_s);
    // With labels of the caller's own no label is looked for.
    text = u"3 March 2021"_s;
    EXPECT_FALSE(DF::ReplaceMonthLablesEx(text, u"."_s, u"march"_s));
    EXPECT_EQ(text, u"3 march 2021"_s);
}

TEST_F(DateFinder, TheCallersTextStaysAsItIs)
{
    const QString text = u"Rechnung vom 3. M\u00E4rz 2020"_s;
    QString copy = text;
    qint32 region = 4;
    TStringList list;
    DF::GetAllDates(copy, region, true, list);
    EXPECT_EQ(copy, text);
}

TEST_F(DateFinder, CheckedDates)
{
    struct Case
    {
        QString text;
        qint32 region;
        QString expected;
    };
    const Case cases[] = {
        {u"13.06.2021"_s, 0, u"2021-06-13"_s},
        {u"06/13/2021"_s, 1, u"2021-06-13"_s},
        {u"2021-06-13"_s, 2, u"2021-06-13"_s},
        {u"31.02.2021"_s, 0, u""_s},
        // Detection left: the order that gives the date nearest to today (15 June 2021).
        {u"02.03.2021"_s, 4, u"2021-03-02"_s},
        {u"06.07.2021"_s, 4, u"2021-06-07"_s},
        // Recognition faults in the digits of a date.
        {u"O1.O2.2O21"_s, 0, u"2021-02-01"_s},
        // The region's patterns must find the date first.
        {u"06/13/2021"_s, 0, u""_s},
        {u"no date"_s, 0, u""_s},
    };
    for (const Case &c : cases) {
        qint32 probability = 7;
        EXPECT_EQ(DF::CheckDate(c.text, c.region, probability), c.expected)
            << c.text.toStdString() << " " << c.region;
        EXPECT_EQ(probability, c.expected.isEmpty() ? 7 : 100) << c.text.toStdString();
    }
}

TEST_F(DateFinder, DelimitersAreRatedPerRegion)
{
    TStringList used;
    QString best;
    qint32 maxCount = 0;
    bool rule = false;
    TStringList results;
    DF::GetDatesAboutRegExResult(u"1.2.2021 3-4-2021 5-6-2021 7/8/2021"_s, 0, used, best, maxCount, rule,
                                 results);
    // A one-digit day takes the blank before it.
    EXPECT_EQ(test::lines(results),
              (QStringList{u" 1.2.2021"_s, u" 3-4-2021"_s, u" 5-6-2021"_s, u" 7/8/2021"_s}));
    EXPECT_EQ(test::lines(used), (QStringList{u"."_s, u"-"_s, u"/"_s}));
    EXPECT_EQ(best, u"-"_s);
    EXPECT_EQ(maxCount, 2);
    EXPECT_FALSE(rule);

    // A later delimiter with as many dates wins when an unambiguous date holds the rule.
    TStringList used2, results2;
    best.clear();
    maxCount = 0;
    DF::GetDatesAboutRegExResult(u"1.2.2021 25/8/2021"_s, 0, used2, best, maxCount, rule, results2);
    EXPECT_EQ(best, u"/"_s);
    EXPECT_TRUE(rule);

    qint32 region = 4;
    TStringList monthOnly;
    DF::TestMonthDateValue(u"von 2020.11. bis 2021.02."_s, region, monthOnly);
    EXPECT_EQ(region, 2);
    EXPECT_EQ(test::lines(monthOnly), (QStringList{u"2020.11.01"_s, u"2021.02.01"_s}));
}

TEST_F(DateFinder, WeeksAndDays)
{
    EXPECT_EQ(DF::WeekOfDate(EncodeDate(2023, 1, 1)), 1); // a Sunday
    EXPECT_EQ(DF::WeekOfDate(EncodeDate(2023, 1, 7)), 1);
    EXPECT_EQ(DF::WeekOfDate(EncodeDate(2023, 1, 8)), 2);
    EXPECT_EQ(DF::WeekOfDate(EncodeDate(2021, 1, 1) + 0.75), 53); // Friday before the first Wednesday
    EXPECT_EQ(DF::DaysBetween2(EncodeDate(2021, 3, 1) + 0.9, EncodeDate(2021, 2, 1)), 28);
    EXPECT_EQ(DF::DaysBetween2(EncodeDate(2021, 2, 1), EncodeDate(2021, 3, 1) + 0.9), 28);
}

} // namespace
} // namespace zq
