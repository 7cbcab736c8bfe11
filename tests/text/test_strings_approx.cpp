#include "text/zqStrings.h"

#include "support/ListLines.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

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
        {u"Invoice_2020.pdf"_s, u"Inv*.pdf"_s, false, false, true, false, true},
        {u"Invoice_2020.pdf"_s, u"*.doc"_s, false, false, true, false, false},
        {u"abc"_s, u"a_c"_s, false, false, false, true, true},
        {u"abc"_s, u"a_cd"_s, false, false, false, true, false},
        {u"a_c"_s, u"a_c"_s, false, false, false, true, true},     // a u"_"_s in the text compares normally
        {u"abc"_s, u"a_c"_s, false, false, false, false, false},   // u"_"_s is literal when not in use
        {u"abcdef"_s, u"abc*"_s, false, false, true, false, true}, // a final star takes any continuation
        {u"abc"_s, u"abc*"_s, false, false, true, false, true},    // ... also none
        {u""_s, u""_s, false, false, true, true, true},
        {u"a"_s, u""_s, false, false, true, true, false}, // an empty pattern equals only an empty text
        {u""_s, u"*"_s, false, false, true, false, true},
        {u"a*c"_s, u"a*c"_s, false, false, false, false, true}, // u"*"_s is literal when not in use
        {u"abXc"_s, u"a*_c"_s, false, false, true, true, true},
        {u"ac"_s, u"a*_c"_s, false, false, true, true, false}, // u"_"_s needs one character
        {u"  Rep.pdf "_s, u"rep.PDF"_s, true, true, true, true, true},
        {u"Rep.pdf"_s, u"rep.PDF"_s, false, false, true, true, false},
        // The many-character sign backtracks: a later occurrence of the next part may be the one.
        {u"xabyab"_s, u"*ab"_s, false, false, true, false, true},
        {u"a.pdf.pdf"_s, u"*.pdf"_s, false, false, true, false, true},
        {u"a.pdf.pdfx"_s, u"*.pdf"_s, false, false, true, false, false},
        {u"abcbcd"_s, u"a*bcd"_s, false, false, true, false, true},
        {u"mississippi"_s, u"m*iss*ppi"_s, false, false, true, false, true},
        {u"mississippi"_s, u"m*_ss_*i"_s, false, false, true, true, true},
        // Two stars in a row are one star.
        {u"axb"_s, u"a**b"_s, false, false, true, false, true},
        {u"ab"_s, u"a**b"_s, false, false, true, false, true},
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
    EXPECT_TRUE(S::EqualsExW(u"report.PDF"_s, u"REP*.pdf"_s, true, true, star, question));
    EXPECT_TRUE(S::EqualsExW(u"report1.pdf"_s, u"report?.pdf"_s, true, true, star, question));
    EXPECT_FALSE(S::EqualsExW(u"report12.pdf"_s, u"report?.pdf"_s, true, true, star, question));
    EXPECT_TRUE(S::EqualsExW(u"report_.pdf"_s, u"report?.pdf"_s, true, true, star, question));
    // An empty sign is not in use; a one-character sign equal to the many-character sign neither.
    EXPECT_FALSE(S::EqualsExW(u"abc"_s, u"a?c"_s, false, false, star, QString()));
    EXPECT_TRUE(S::EqualsExW(u"a?c"_s, u"a?c"_s, false, false, QString(), QString()));
    EXPECT_TRUE(S::EqualsExW(u"abbbc"_s, u"a*c"_s, false, false, star, star));
    EXPECT_TRUE(
        S::EqualsExW(u"abc"_s, u"a*c"_s, false, false, QString(), star)); // u"*"_s as the one-character sign
    EXPECT_FALSE(S::EqualsExW(u"abbc"_s, u"a*c"_s, false, false, QString(), star));
    // Longer signs stand as a whole for their run or their one character.
    EXPECT_TRUE(
        S::EqualsExW(u"a123b"_s, u"a%%b"_s, false, false, QStringLiteral("%%"), QStringLiteral("##")));
    EXPECT_TRUE(S::EqualsExW(u"axb"_s, u"a##b"_s, false, false, QStringLiteral("%%"), QStringLiteral("##")));
    EXPECT_FALSE(
        S::EqualsExW(u"axyb"_s, u"a##b"_s, false, false, QStringLiteral("%%"), QStringLiteral("##")));
    // Where one sign begins with the other, the longer one is read.
    EXPECT_TRUE(S::EqualsExW(u"aXYZb"_s, u"a**b"_s, false, false, QStringLiteral("**"), star));
    EXPECT_TRUE(S::EqualsExW(u"axb"_s, u"a*b"_s, false, false, QStringLiteral("**"), star));
    EXPECT_FALSE(S::EqualsExW(u"axyb"_s, u"a*b"_s, false, false, QStringLiteral("**"), star));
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
    EXPECT_TRUE(S::EqualsWithDistanceW(u"Rechnung"_s, u"Rechnung"_s, false, false, 100, percent));
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(S::EqualsWithDistanceW(u"abcd"_s, u"abce"_s, false, false, 75, percent));
    EXPECT_DOUBLE_EQ(percent, 75);
    EXPECT_FALSE(S::EqualsWithDistanceW(u"abcd"_s, u"abce"_s, false, false, 80, percent));
    EXPECT_FALSE(S::EqualsWithDistanceW(u" ABCD"_s, u"abcd "_s, false, false, 100, percent));
    EXPECT_TRUE(S::EqualsWithDistanceW(u" ABCD"_s, u"abcd "_s, true, true, 100, percent));
    EXPECT_EQ(percent, 100);
    // A minimum that cannot be compared counts as reached.
    EXPECT_TRUE(S::EqualsWithDistanceW(u"abc"_s, u"xyz"_s, false, false,
                                       std::numeric_limits<double>::quiet_NaN(), percent));
}

TEST(StringsApprox, RegularExpressionEqualityNeedsANonEmptyFirstMatch)
{
    qint32 percent = -1;
    EXPECT_TRUE(S::EqualsRegExW(u"ab12"_s, u"[0-9]+"_s, percent));
    EXPECT_EQ(percent, 100);
    EXPECT_FALSE(S::EqualsRegExW(u"ab12"_s, u"x*"_s, percent)); // the first match is empty
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(S::EqualsRegExW(u"ab12"_s, u"[xy]"_s, percent));
    EXPECT_TRUE(S::EqualsRegExW(u"a\nb"_s, u"a.b"_s, percent)); // u"."_s matches a line break
    EXPECT_FALSE(S::EqualsRegExW(u"AB"_s, u"ab"_s, percent));   // case counts
    percent = 55;
    EXPECT_THROW(S::EqualsRegExW(u"ab"_s, u"(a"_s, percent), Exception);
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
        {u"abcab"_s, u"a,b"_s, false, 1},    {u"abcab"_s, u""_s, false, 5},
        {u"abcab"_s, u"a"_s, false, 3},      // a single letter removes just that letter
        {u"abcab"_s, u"ab"_s, false, 1},     // an element may be longer than one letter
        {u"a bcab"_s, u"a b,c"_s, false, 1}, // the comma text splits at the blank too: a, b and c go
        {u"abcab"_s, u","_s, false, 5},      // empty elements remove nothing
        {u"  abcab "_s, u"a,b"_s, true, 1},  {u"  abcab "_s, u"a,b"_s, false, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::GetLengthIgnoreLetters(c.content, c.letters, c.trim), c.expected)
            << c.content.toStdString() << " / " << c.letters.toStdString();
}

TEST(StringsApprox, SpacedWritingWords)
{
    TStringList search;
    search.Add(u"Rechnung"_s);
    search.Add(u"Total"_s);

    struct Case
    {
        QString content;
        bool withSearchWords;
        QStringList expected;
    } const cases[] = {
        {u"R e c h n u n g total"_s, true, {u"Rechnung"_s}},
        {u"R e c h n u n g total"_s, false, {u"Rechnung"_s}},
        {u"R  e  c h n u n g   total"_s, false, {u"Rechnung"_s}}, // runs of blanks collapse
        {u"a b total"_s, false, {}},                              // two single letters are never a word
        {u"xx R e c h n u g end"_s, true, {u"Rechnung"_s}},       // close enough: one letter missing
        {u"Q Q Q Q Q Q Q Q zz"_s, true, {}},                      // too far from every search word
        {u"T o t a l and R e c h n u n g"_s,
         true,
         {u"Total"_s, u"Rechnung"_s}}, // a run at the end counts too
        {u""_s, false, {}},
    };
    for (const Case &c : cases) {
        TStringList found;
        found.Add(u"kept"_s);
        EXPECT_EQ(&S::FindSpacedWritingWords(c.content, c.withSearchWords ? &search : nullptr, found),
                  &found);
        EXPECT_EQ(test::lines(found, 1), c.expected) << c.content.toStdString();
    }
    // Search words are tried in order; the threshold falls with the word's length, to none for three letters.
    TStringList shortWords;
    shortWords.Add(u""_s);
    shortWords.Add(u"abc"_s);
    TStringList found;
    S::FindSpacedWritingWords(u"x y z end"_s, &shortWords, found);
    ASSERT_EQ(found.Count(), 1);
    EXPECT_EQ(found[0], u"abc"_s);
}

} // namespace
} // namespace zq
