/*
 * Checks how TzqFelgarTools extracts numbers, yes words, dates, calendar weeks and list lines from
 * free text. Many finders return a Variant in which Null means that nothing was found, so the
 * tests compare type and value together. Tests that depend on today run on a clock fixture whose
 * expected moment is noon on 15 June 2021.
 */
#include "felgar/zqFelgarTools.h"

#include "FelgarClockFixture.h"
#include "platform/rtl/Exceptions.h"
#include "support/ListLines.h"
#include "text/zqDateTime.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using FT = TzqFelgarTools;

// Puts the type in front of the value, so an Int64 5 and a Double 5 do not compare equal.
QString show(const Variant &v)
{
    return v.isNull() ? u"Null"_s : VarTypeAsText(v.type()) + u':' + v.toString();
}

TEST(ValueFinders, Numbers)
{
    struct Case
    {
        QString text;
        bool isFloat;
        QString expected;
    };
    // The float search prefers a run with a separator, hence 12.03 and not 4711. Null means no
    // digits; a run that was found but cannot be converted gives 0 as a float ("12.03.") or -1 as
    // an integer (twenty nines exceed 64 bits).
    const Case cases[] = {
        {u"Order 4711 of 12.03 EUR"_s, false, u"Int64:4711"_s},
        {u"Order 4711 of 12.03 EUR"_s, true, u"Double:12.03"_s},
        {u"Qty 5 pcs"_s, true, u"Double:5"_s},
        {u"Qty 5 and 7 pcs"_s, true, u"Double:7"_s}, // no separator: the last run
        {u"of 12.03."_s, true, u"Double:0"_s},
        {u"no digits"_s, false, u"Null"_s},
        {u"no digits"_s, true, u"Null"_s},
        {u"99999999999999999999"_s, false, u"Int64:-1"_s},
        // Whole code units: U+0131 (low byte "1") is no digit, U+012C (low byte ",") no separator.
        {u"K\u0131ste 7"_s, false, u"Int64:7"_s},
        {u"3\u012C5"_s, true, u"Double:5"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(FT::TryGetNumeralFromText(c.text, c.isFloat)), c.expected)
            << c.text.toStdString() << " " << c.isFloat;

    auto shown = [](const TVariantArray &values) {
        QStringList out;
        for (const Variant &v : values)
            out << show(v);
        return out;
    };
    // The float list takes only numbers with a separator, so 12 is missing; the integer list
    // splits at separators and returns 1, 234, 56 and 12.
    EXPECT_EQ(shown(FT::TryGetNumeralsFromText(u"1.234,56 EUR and 12 pieces"_s, true)),
              QStringList{u"Double:1234.56"_s});
    EXPECT_EQ(shown(FT::TryGetNumeralsFromText(u"1.234,56 EUR and 12 pieces"_s, false)),
              (QStringList{u"Int64:1"_s, u"Int64:234"_s, u"Int64:56"_s, u"Int64:12"_s}));
    EXPECT_EQ(shown(FT::TryGetNumeralsFromText(u".5 and 2,5"_s, true)), QStringList{u"Double:2.5"_s});
    EXPECT_TRUE(FT::TryGetNumeralsFromText(u"none"_s, false).isEmpty());
}

TEST(ValueFinders, YesWords)
{
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u"no"_s)), u"Null"_s);
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u" ja "_s)), u"Boolean:True"_s);
    // Given a yes word, other text becomes a definite False instead of Null, and case is ignored.
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u"no"_s, u"Ja"_s)), u"Boolean:False"_s);
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u"jA"_s, u"Ja"_s)), u"Boolean:True"_s);
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u"yes"_s, u""_s)), u"Boolean:True"_s);
    EXPECT_EQ(show(FT::TryGetBooleanFromText(u"nein"_s, u""_s)), u"Null"_s);
}

// A separate suite, because GoogleTest does not allow TEST and TEST_F under the same suite name.
class DatedFinders : public test::FelgarClockFixture
{
};

TEST_F(DatedFinders, DatesOfText)
{
    const Variant d = FT::TryGetDateFromText(u"Rechnung vom 3. M\u00E4rz 2020"_s);
    ASSERT_EQ(d.type(), varDate);
    EXPECT_EQ(d.toDateTime(), EncodeDate(2020, 3, 3));
    EXPECT_TRUE(FT::TryGetDateFromText(u"kein Datum"_s).isNull());
    const TVariantArray all = FT::TryGetDatesFromText(u"vom 01.02.2021 bis 28.02.2021"_s);
    // Must stop the test on failure, since the lines below index both elements.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].toDateTime(), EncodeDate(2021, 2, 1));
    EXPECT_EQ(all[1].toDateTime(), EncodeDate(2021, 2, 28));
}

TEST_F(DatedFinders, CalendarWeeks)
{
    const TDateTime doc2024 = EncodeDate(2024, 3, 1);
    struct Case
    {
        QString text;
        TDateTime documentDate;
        TzqElementSubDataType type;
        qint32 week, year; // 0: no week
        QString error;
    };
    // Years are judged against the document date: with 2024 the table accepts 2024 and 2025 but
    // refuses 2022, 2030 and 35, read as 2035. "24 14" means week 14 of 2024 even for the
    // day-first type, whereas "60 70" holds no possible week in either order.
    const Case cases[] = {
        {u"KW 14 2024"_s, doc2024, zqDT_DateTime_Date, 14, 2024, {}},
        {u"KW 7/2025"_s, doc2024, zqDT_DateTime_Date, 7, 2025, {}},
        {u"24 14"_s, doc2024, zqDT_DateTime_Date_YMD, 14, 2024, {}},
        {u"24 14"_s, doc2024, zqDT_DateTime_Date_DMY, 14, 2024, {}},
        {u"14 24"_s, doc2024, zqDT_DateTime_Date_MDY, 14, 2024, {}},
        // A one-digit week with a two-digit year: the year is expanded first.
        {u"KW 5 24"_s, doc2024, zqDT_DateTime_Date, 5, 2024, {}},
        {u"KW 5 35"_s, doc2024, zqDT_DateTime_Date, 0, 0, u"invalid year"_s},
        {u"KW 14 2030"_s, doc2024, zqDT_DateTime_Date, 0, 0, u"invalid year"_s},
        {u"KW 14 2022"_s, doc2024, zqDT_DateTime_Date, 0, 0, u"invalid year"_s},
        {u"KW 60 2024"_s, doc2024, zqDT_DateTime_Date, 0, 0, u"invalid week"_s},
        {u"60 70"_s, doc2024, zqDT_DateTime_Date_DMY, 0, 0, u"invalid calender week"_s},
        // No document date: today (2021).
        {u"KW 14 2021"_s, 0.0, zqDT_DateTime_Date, 14, 2021, {}},
        {u"Woche"_s, doc2024, zqDT_DateTime_Date, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            const TDateTime r = FT::TryGetCalendarWeekFromText(c.text, c.documentDate, c.type);
            // Reached only if nothing was thrown, so a row that names an error fails here. An
            // unexpected exception fails in the message comparison instead.
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_EQ(r, c.week == 0 ? TDateTime(0.0) : TzqDateTime::WeekToDate(c.week, c.year));
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, u"compiling calendar week exception ("_s + c.error + u')');
        }
    }
}

TEST_F(DatedFinders, DocumentDateOfCompiledPages)
{
    TzqElementSubDataType type = zqDT_Undefined;
    // Without pages the current moment is returned, time of day included, and type is overwritten.
    EXPECT_EQ(FT::GetDocumentDate({}, type), EncodeDate(2021, 6, 15) + 0.5);
    EXPECT_EQ(type, zqDT_DateTime_Date_DMY);

    auto zone = [](TzqElementSubDataType t, const Variant &v) {
        TzqFelgarZone z;
        z.DataType = t;
        z.Value = v;
        return z;
    };
    TzqFelgarPages pages(3);
    pages[0].Zones = {zone(zqDT_DateTime_Date_YMD, Variant(EncodeDate(2020, 1, 1)))};
    // The number zone is passed over although its value is a date, and so is the date zone holding
    // plain text. The third zone then wins over the later date in the fourth; the last page offers
    // only Null, and the first page is not needed.
    pages[1].Zones = {zone(zqDT_Number, Variant(EncodeDate(2019, 1, 1))),
                      zone(zqDT_DateTime_Date, Variant(u"not a date"_s)),
                      zone(zqDT_DateTime_Date_MDY, Variant(EncodeDate(2020, 2, 2))),
                      zone(zqDT_DateTime_Date, Variant(EncodeDate(2020, 3, 3)))};
    pages[2].Zones = {zone(zqDT_DateTime_Date, Null())};
    // The first usable date zone of the last page that has one.
    EXPECT_EQ(FT::GetDocumentDate(pages, type), EncodeDate(2020, 2, 2));
    EXPECT_EQ(type, zqDT_DateTime_Date_MDY);
}

TEST(ValueFinders, ListsAndRegularExpressions)
{
    const TzqFelgarTools tools;
    TStringList list;
    // Each line loses its trailing white space and gets one blank back, so an empty line inside
    // the text becomes " ".
    ASSERT_TRUE(tools.StringToList(u"a\r\nb  \r\n\r\nc \t\r\n\r\n"_s, list));
    EXPECT_EQ(test::lines(list), (QStringList{u"a "_s, u"b "_s, u" "_s, u"c "_s}));
    ASSERT_TRUE(tools.StringToList(u""_s, list));
    EXPECT_EQ(test::lines(list), QStringList{u" "_s});

    const QString source = u"a\r\nb\nc\rd"_s;
    EXPECT_EQ(tools.PrepareTextForRegularExpression(source), u" a \r\n b \r\n c \r\n d \r\n"_s);
    EXPECT_EQ(source, u"a\r\nb\nc\rd"_s);

    EXPECT_EQ(tools.GetFromRegularExpression(u"7 and 7"_s, u"\\d+"_s), u"7\r\n"_s);
    // Each expression line runs over the whole text in turn, ignoring case: the first yields 7 and
    // 8, the second "and", with "AND" dropped as a duplicate.
    EXPECT_EQ(tools.GetFromRegularExpression(u"7 and 8\nAND"_s, u" \\d+ \r\n\r\n [a-z]+\r\n"_s),
              u"7\r\n8\r\nand\r\n"_s); // each expression line is trimmed
    EXPECT_EQ(tools.GetFromRegularExpression(u"x"_s, u"\\d"_s), u""_s);
    EXPECT_THROW((void)tools.GetFromRegularExpression(u"x"_s, u"(\\d"_s), Exception);

    list.Clear();
    list.Add(u"ABC"_s);
    // The last argument keeps the existing lines; with false, as below, they are replaced.
    ASSERT_TRUE(tools.GetListFromRegularExpression(u"abc def abc"_s, u"[a-z]+"_s, list, true));
    EXPECT_EQ(test::lines(list), (QStringList{u"ABC"_s, u"def"_s})); // the list's lookup ignores case
    ASSERT_TRUE(tools.GetListFromRegularExpression(u"xyz"_s, u"[a-z]+"_s, list, false));
    EXPECT_EQ(test::lines(list), QStringList{u"xyz"_s});
}

} // namespace
} // namespace zq
