#include "text/zqStrings.h"

#include "support/ListLines.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zq::rtl;

namespace zq {
namespace {

using S = TzqStrings;

struct WildcardCase
{
    QString text, pattern;
    bool trim, ignoreCase, useStar, useUnderline;
    bool expected;
};

TEST(StringsApprox, WildcardPatternsWithStarAndUnderline)
{
    const WildcardCase cases[] = {
        {"Invoice_2020.pdf", "Inv*.pdf", false, false, true, false, true},
        {"Invoice_2020.pdf", "*.doc", false, false, true, false, false},
        {"abc", "a_c", false, false, false, true, true},
        {"abc", "a_cd", false, false, false, true, false},
        {"a_c", "a_c", false, false, false, true, true},     // a "_" in the text compares normally
        {"abc", "a_c", false, false, false, false, false},   // "_" is literal when not in use
        {"abcdef", "abc*", false, false, true, false, true}, // a final star takes any continuation
        {"abc", "abc*", false, false, true, false, true},    // ... also none
        {"", "", false, false, true, true, true},
        {"a", "", false, false, true, true, false}, // an empty pattern equals only an empty text
        {"", "*", false, false, true, false, true},
        {"a*c", "a*c", false, false, false, false, true}, // "*" is literal when not in use
        {"abXc", "a*_c", false, false, true, true, true},
        {"ac", "a*_c", false, false, true, true, false}, // "_" needs one character
        {"  Rep.pdf ", "rep.PDF", true, true, true, true, true},
        {"Rep.pdf", "rep.PDF", false, false, true, true, false},
        // The many-character sign backtracks: a later occurrence of the next part may be the one.
        {"xabyab", "*ab", false, false, true, false, true},
        {"a.pdf.pdf", "*.pdf", false, false, true, false, true},
        {"a.pdf.pdfx", "*.pdf", false, false, true, false, false},
        {"abcbcd", "a*bcd", false, false, true, false, true},
        {"mississippi", "m*iss*ppi", false, false, true, false, true},
        {"mississippi", "m*_ss_*i", false, false, true, true, true},
        // Two stars in a row are one star.
        {"axb", "a**b", false, false, true, false, true},
        {"ab", "a**b", false, false, true, false, true},
    };
    for (const WildcardCase &c : cases) {
        qint32 percent = -1;
        EXPECT_EQ(S::EqualsExW(c.text, c.pattern, c.trim, c.ignoreCase, c.useStar, c.useUnderline, percent),
                  c.expected)
            << c.text.toStdString() << " / " << c.pattern.toStdString();
        EXPECT_EQ(percent, c.expected ? 100 : 0);
        EXPECT_EQ(S::EqualsExW(c.text, c.pattern, c.trim, c.ignoreCase, c.useStar, c.useUnderline),
                  c.expected);
    }
}

TEST(StringsApprox, WildcardPatternsWithTheCallersSigns)
{
    const QString star = QStringLiteral("*"), question = QStringLiteral("?");
    EXPECT_TRUE(S::EqualsExW("report.PDF", "REP*.pdf", true, true, star, question));
    EXPECT_TRUE(S::EqualsExW("report1.pdf", "report?.pdf", true, true, star, question));
    EXPECT_FALSE(S::EqualsExW("report12.pdf", "report?.pdf", true, true, star, question));
    EXPECT_TRUE(S::EqualsExW("report_.pdf", "report?.pdf", true, true, star, question));
    // An empty sign is not in use; a one-character sign equal to the many-character sign neither.
    EXPECT_FALSE(S::EqualsExW("abc", "a?c", false, false, star, QString()));
    EXPECT_TRUE(S::EqualsExW("a?c", "a?c", false, false, QString(), QString()));
    EXPECT_TRUE(S::EqualsExW("abbbc", "a*c", false, false, star, star));
    EXPECT_TRUE(S::EqualsExW("abc", "a*c", false, false, QString(), star)); // "*" as the one-character sign
    EXPECT_FALSE(S::EqualsExW("abbc", "a*c", false, false, QString(), star));
    // Longer signs stand as a whole for their run or their one character.
    EXPECT_TRUE(S::EqualsExW("a123b", "a%%b", false, false, QStringLiteral("%%"), QStringLiteral("##")));
    EXPECT_TRUE(S::EqualsExW("axb", "a##b", false, false, QStringLiteral("%%"), QStringLiteral("##")));
    EXPECT_FALSE(S::EqualsExW("axyb", "a##b", false, false, QStringLiteral("%%"), QStringLiteral("##")));
    // Where one sign begins with the other, the longer one is read.
    EXPECT_TRUE(S::EqualsExW("aXYZb", "a**b", false, false, QStringLiteral("**"), star));
    EXPECT_TRUE(S::EqualsExW("axb", "a*b", false, false, QStringLiteral("**"), star));
    EXPECT_FALSE(S::EqualsExW("axyb", "a*b", false, false, QStringLiteral("**"), star));
}

TEST(StringsApprox, WildcardMatchingStaysPolynomialOnHostilePatterns)
{
    // A naive recursive matcher needs exponential time here.
    const QString text = QString(2000, u'a');
    const QString pattern = QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
    EXPECT_FALSE(S::EqualsExW(text, pattern, false, false, true, false));
    EXPECT_TRUE(S::EqualsExW(text + u'b', pattern, false, false, true, false));
}

TEST(StringsApprox, EditDistanceScoreIsAMinimumAccuracy)
{
    double percent = -1;
    EXPECT_TRUE(S::EqualsWithDistanceW("Rechnung", "Rechnung", false, false, 100, percent));
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(S::EqualsWithDistanceW("abcd", "abce", false, false, 75, percent));
    EXPECT_DOUBLE_EQ(percent, 75);
    EXPECT_FALSE(S::EqualsWithDistanceW("abcd", "abce", false, false, 80, percent));
    EXPECT_FALSE(S::EqualsWithDistanceW(" ABCD", "abcd ", false, false, 100, percent));
    EXPECT_TRUE(S::EqualsWithDistanceW(" ABCD", "abcd ", true, true, 100, percent));
    EXPECT_EQ(percent, 100);
    // A minimum that cannot be compared counts as reached.
    EXPECT_TRUE(S::EqualsWithDistanceW("abc", "xyz", false, false, std::numeric_limits<double>::quiet_NaN(),
                                       percent));
}

TEST(StringsApprox, RegularExpressionEqualityNeedsANonEmptyFirstMatch)
{
    qint32 percent = -1;
    EXPECT_TRUE(S::EqualsRegExW("ab12", "[0-9]+", percent));
    EXPECT_EQ(percent, 100);
    EXPECT_FALSE(S::EqualsRegExW("ab12", "x*", percent)); // the first match is empty
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(S::EqualsRegExW("ab12", "[xy]", percent));
    EXPECT_TRUE(S::EqualsRegExW("a\nb", "a.b", percent)); // "." matches a line break
    EXPECT_FALSE(S::EqualsRegExW("AB", "ab", percent));   // case counts
    percent = 55;
    EXPECT_THROW(S::EqualsRegExW("ab", "(a", percent), Exception);
    EXPECT_EQ(percent, 0);
}

TEST(StringsApprox, LengthWithoutLetters)
{
    struct Case
    {
        QString content, letters;
        bool trim;
        qint32 expected;
    } const cases[] = {
        {"abcab", "a,b", false, 1},    {"abcab", "", false, 5},
        {"abcab", "a", false, 3},      // a single letter removes just that letter
        {"abcab", "ab", false, 1},     // an element may be longer than one letter
        {"a bcab", "a b,c", false, 1}, // the comma text splits at the blank too: a, b and c go
        {"abcab", ",", false, 5},      // empty elements remove nothing
        {"  abcab ", "a,b", true, 1},  {"  abcab ", "a,b", false, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::GetLengthIgnoreLetters(c.content, c.letters, c.trim), c.expected)
            << c.content.toStdString() << " / " << c.letters.toStdString();
}

TEST(StringsApprox, SpacedWritingWords)
{
    TStringList search;
    search.Add("Rechnung");
    search.Add("Total");

    struct Case
    {
        QString content;
        bool withSearchWords;
        QStringList expected;
    } const cases[] = {
        {"R e c h n u n g total", true, {"Rechnung"}},
        {"R e c h n u n g total", false, {"Rechnung"}},
        {"R  e  c h n u n g   total", false, {"Rechnung"}},             // runs of blanks collapse
        {"a b total", false, {}},                                       // two single letters are never a word
        {"xx R e c h n u g end", true, {"Rechnung"}},                   // close enough: one letter missing
        {"Q Q Q Q Q Q Q Q zz", true, {}},                               // too far from every search word
        {"T o t a l and R e c h n u n g", true, {"Total", "Rechnung"}}, // a run at the end counts too
        {"", false, {}},
    };
    for (const Case &c : cases) {
        TStringList found;
        found.Add("kept");
        EXPECT_EQ(&S::FindSpacedWritingWords(c.content, c.withSearchWords ? &search : nullptr, found),
                  &found);
        EXPECT_EQ(test::lines(found, 1), c.expected) << c.content.toStdString();
    }
    // Search words are tried in order; the threshold falls with the word's length, to none for three letters.
    TStringList shortWords;
    shortWords.Add("");
    shortWords.Add("abc");
    TStringList found;
    S::FindSpacedWritingWords("x y z end", &shortWords, found);
    ASSERT_EQ(found.Count(), 1);
    EXPECT_EQ(found[0], "abc");
}

} // namespace
} // namespace zq
