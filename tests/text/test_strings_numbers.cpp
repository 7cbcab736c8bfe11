#include "text/zqStrings.h"

#include "support/ListLines.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <climits>

using namespace zq::rtl;

namespace zq {
namespace {

using S = TzqStrings;

using test::lines;

TEST(StringsNumbers, NumbersLoseATrailingSign)
{
    struct Case
    {
        QString content;
        bool withPoint, withComma;
        QStringList expected;
    } const cases[] = {
        {"12,50 and 7.", true, true, {"12,50", "7"}},
        {"12,50 and 7.", false, false, {"12", "50", "7"}},
        {"12,50 and 7.", true, false, {"12", "50", "7"}},
        {"total 1.234,56, net 3,", true, true, {"1.234,56", "3"}}, // only one trailing sign goes
        {"1..", true, false, {"1."}},
        {"no digits", true, true, {}},
        {QString(250, u'9'), false, false, {QString(201, u'9'), QString(49, u'9')}}, // at most 201 per number
    };
    for (const Case &c : cases) {
        TStringList list;
        S::GetAllNumbers(c.content, c.withPoint, c.withComma, list);
        EXPECT_EQ(lines(list), c.expected) << c.content.toStdString();
    }
}

TEST(StringsNumbers, IdsBetweenLiteralMarkers)
{
    struct Case
    {
        QString content, begin, end, ignore;
        qint32 minLength, maxLength;
        QStringList expected;
    } const cases[] = {
        {"Ref: AB-1234-56 end", "AB", "", "-", 6, 10, {"AB123456"}},
        {"Ref: AB-1234-56 end", "AB", "", "-", 9, 10, {}}, // too short
        {"Ref: AB-1234-56 end", "AB", "", "-", 2, 7, {}},  // too long
        {"AB12/CD AB34/CD", "AB", "/CD", "", 1, 10, {"AB12/CD", "AB34/CD"}},
        {"AB1 2-3,4", "AB", "", " ,-", 1, 10, {"AB123"}}, // the commas of the list are no character
        // Markers and ignored characters are taken literally, never as expression syntax.
        {"AxB123 A.B456", "A.B", "", "", 1, 10, {"A.B456"}},
        {"(12) [34]", "(", ")", "", 1, 10, {"(12)"}},
        {"N12]3^4\\5", "N", "", "]^\\", 1, 10, {"N12345"}},
        {"ID 99", "ID ", "", "", 1, INT_MAX, {"ID 99"}}, // no overflow of the bound
        {"ID 99", "ID ", "", "", 1, -1, {}},
        {"ID 99", "ID ", "", "", 5, 4, {}},
    };
    const QString nul(QChar(0)), loneSurrogate(QChar(0xDC00)), pair = QString::fromUtf16(u"\U0001F600");
    const Case odd[] = {
        {"a" + nul + "512", "a" + nul, "", "", 1, 10, {"a" + nul + "512"}}, // NUL before a digit stays NUL
        {"a\x05"
         "12",
         "a" + nul,
         "",
         "",
         1,
         10,
         {}},
        {"x" + loneSurrogate + "12", "x" + loneSurrogate, "", "", 1, 10, {}}, // no text can match it
        {"x12" + loneSurrogate, "x", loneSurrogate, "", 1, 10, {}},
        {"x1" + pair + "2", "x", "", pair + loneSurrogate, 1, 10, {"x12"}},
    };
    for (const Case &c : odd) {
        TStringList list;
        EXPECT_NO_THROW(S::GetAllIDs(c.content, c.begin, c.end, c.ignore, c.minLength, c.maxLength, list));
        EXPECT_EQ(lines(list), c.expected);
    }
    for (const Case &c : cases) {
        TStringList list;
        S::GetAllIDs(c.content, c.begin, c.end, c.ignore, c.minLength, c.maxLength, list);
        EXPECT_EQ(lines(list), c.expected) << c.content.toStdString() << " / " << c.begin.toStdString();
    }
}

TEST(StringsNumbers, FragmentsAreTheWordsLeft)
{
    TStringList words;
    S::GetEachFragment("Net: 10,00 EUR", true, "\":\",\",\"", words);
    EXPECT_EQ(lines(words), QStringList({"net", "10", "00", "eur"}));
    words.Clear();
    S::GetEachFragment(" a  b ", false, "", words);
    EXPECT_EQ(lines(words), QStringList({"", "a", "b", ""})); // an edge blank gives an empty word
    words.Clear();
    S::GetEachFragment("axbxc", false, "x", words);
    EXPECT_EQ(lines(words), QStringList({"a", "b", "c"}));
}

TEST(StringsNumbers, DecimalSignOfTheNumbers)
{
    struct Case
    {
        QString content;
        bool replaceO, replacel;
        QString expected;
    } const cases[] = {
        {"1.234,56 and 7,50", false, false, ","},
        {"12.50", false, false, "."},
        {"no numbers", false, false, ","},
        {"1,5 and 2.5", false, false, ","},    // a tie
        {"1.234.567", false, false, ","},      // more than one point decides nothing
        {"12 . 50 and 3.5", true, false, "."}, // blanks around the sign are closed up
        // A recognised O inside a number is a zero: "2,5O" votes for the comma like "2,50".
        {"3.55;2,5O", true, false, ","},
        {"3.55;2,5O", false, false, "."},
        {"3.55;2,5l", false, true, ","},
        {"2,5;3.55", true, false, "."},
        {"2,5 and 3.55", true, false, ","}, // the blank behind 2,5 is part of its match: two places
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::GetDezimalSign(c.content, c.replaceO, c.replacel, false), c.expected)
            << c.content.toStdString();
}

TEST(StringsNumbers, MinusMovesToTheRequestedSide)
{
    struct Case
    {
        QString content;
        TSEARCH_TYPE position;
        bool expected;
        QString after;
    } const cases[] = {
        {"5-", FIRST_POS, true, "-5"},    {"-5", LAST_POS, true, "5-"},  {" 5- ", EACH_POS, true, "5-"},
        {"5-3", FIRST_POS, false, "5-3"}, {" 5 ", FIRST_POS, true, "5"}, {"-5-", FIRST_POS, true, "-5"},
        {"--5", FIRST_POS, false, "--5"},
    };
    for (const Case &c : cases) {
        QString content = c.content;
        EXPECT_EQ(S::StandardizeMinusInNumeric(content, c.position), c.expected) << c.content.toStdString();
        EXPECT_EQ(content, c.after) << c.content.toStdString();
    }
}

TEST(StringsNumbers, GuidsAndIds)
{
    const QByteArray guid = S::CreateGuidStr();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(QString::fromLatin1(guid))
                    .hasMatch())
        << guid.toStdString();
    const TIdType id = S::CreateId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id.toString()).hasMatch());
    EXPECT_NE(S::CreateId(), id);
    EXPECT_NE(S::CreateGuidStr(), guid);
}

TEST(StringsRegex, MatchesThatAreNotBlank)
{
    EXPECT_TRUE(S::CheckRegularExpressionOnStr("[0-9]+", "ab12"));
    EXPECT_FALSE(S::CheckRegularExpressionOnStr(" *", "ab")); // blank and empty matches do not count
    EXPECT_TRUE(S::CheckRegularExpressionOnStr(" *b", "a  b"));
    EXPECT_TRUE(S::CheckRegularExpressionOnStr("a.b", "a\nb")); // "." matches line breaks
    EXPECT_THROW(S::CheckRegularExpressionOnStr("[a", "a"), Exception);

    TStringList results;
    results.Add("kept");
    S::GetAllRegExResults(" 1 2  34", " ?[0-9]*", results);
    EXPECT_EQ(lines(results), QStringList({"kept", " 1", " 2", " 34"}));

    TAnsiStringList ansi;
    S::GetAllRegExResults(QByteArray("caf\xe9 1, th\xe9 2"), QByteArray("[a-z\xe9]+ [0-9]"), ansi);
    ASSERT_EQ(ansi.Count(), 2);
    EXPECT_EQ(ansi[0], QByteArray("caf\xe9 1"));
    EXPECT_EQ(ansi[1], QByteArray("th\xe9 2"));
}

TEST(StringsRegex, FirstMatchOfAListOfExpressions)
{
    TStringList phases;
    phases.Add("x+");
    phases.Add("  ");
    phases.Add("[0-9]+");
    phases.Add("[a-z]+");
    qint32 index = 99;
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList("abc123", phases, index), "123");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList("abc123", phases, 3, index), "abc");
    EXPECT_EQ(index, 3);
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList("abc123", phases, -5, index), "123");
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList("ABC", phases, 0, index), "");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList("abc", phases, 9, index), "");
    EXPECT_EQ(index, -1);
}

TEST(StringsRegex, OneGroupOfAGroupedExpression)
{
    const QString fragment = QStringLiteral("(Nr\\s)([0-9]+)(\\s*EUR)");
    TStringList results;
    S::GetFromRegularExpressionEx(fragment, "Nr 4711 EUR, Nr 12EUR", 2, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({"4711", "12"}));

    results.Clear();
    S::GetFromRegularExpressionEx(fragment, "Nr 4711 EUR", 1, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({"Nr "})); // no prefix to cut
    results.Clear();
    S::GetFromRegularExpressionEx(fragment, "Nr 4711 EUR", 3, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({" EUR"})); // no suffix to cut

    // Entries already in the list are cut the same way.
    results.Clear();
    results.Add("Nr 1 EUR");
    results.Add("plain");
    S::GetFromRegularExpressionEx(QByteArray("(Nr\\s)([0-9]+)(\\s*EUR)"), QByteArray("Nr 2 EUR"), 2, 0, 0,
                                  results);
    EXPECT_EQ(lines(results), QStringList({"1", "plain", "2"}));

    EXPECT_THROW(S::GetFromRegularExpressionEx(fragment, "Nr 4711 EUR", 4, 0, 0, results), Exception);
    EXPECT_THROW(S::GetFromRegularExpressionEx(fragment, "Nr 4711 EUR", 0, 0, 0, results), Exception);
    try {
        S::GetFromRegularExpressionEx(fragment, "x", 4, 0, 0, results);
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "elementNo not found...");
    }
}

} // namespace
} // namespace zq
