#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

struct ReplaceCase
{
    QString content, search, replacement;
    bool ignoreCase;
    QString expected;
};

TEST(StringsReplace, ReplaceAllIsLeftToRightAndNeverRescans)
{
    const ReplaceCase cases[] = {
        {"abcabc", "b", "x", false, "axcaxc"},
        {"abcabc", "ab", "AB", false, "ABcABc"}, // a change of case is still a change
        {"abcabc", "ab", "ab", false, "abcabc"},
        {"aBc", "b", "bb", true, "abbc"}, // the inserted text is not searched again
        {"aBcB", "b", "", true, "ac"},
        {"aaaa", "aa", "a", false, "aa"}, // one pass, occurrences do not overlap
        {"abc", "", "x", false, "abc"},
        {"", "a", "x", false, ""},
        {"AbAB", "ab", "ab", true, "abab"}, // ignoring case, equal texts still rewrite the occurrences
        {"xyz", "q", "r", true, "xyz"},
    };
    for (const ReplaceCase &c : cases) {
        EXPECT_EQ(S::ReplaceW(c.content, c.search, c.replacement, c.ignoreCase), c.expected)
            << c.content.toStdString() << " " << c.search.toStdString();
        if (!c.ignoreCase) {
            EXPECT_EQ(S::ReplaceW(c.content, c.search, c.replacement), c.expected);
        }
    }
    EXPECT_EQ(S::ReplaceA("aBc", "b", "bb", true), "abbc");
    EXPECT_EQ(S::ReplaceA("\xe4"
                          "A",
                          "\xc4", "x", true),
              "\xe4"
              "A");                                        // ASCII-only folding
    EXPECT_EQ(S::ReplaceA("aaaa", "aa", "a", false), "a"); // exact form repeats
}

TEST(StringsReplace, FastReplaceRepeatsOnlyWhileItCanEnd)
{
    struct Case
    {
        QByteArray source, from, to, expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "a", "a"},
        {"aaaa", "a", "aa", "aaaaaaaa"}, // ToStr holds FromStr: one pass
        {"abab", "ab", "AB", "ABAB"},    // differs only in case: still replaced
        {"abab", "ab", "ab", "abab"},
        {"aab", "ab", "ba", "baa"}, // same length: repeated until FromStr is gone
        {"abc", "", "x", "abc"},
        {"xyz", "ab", "c", "xyz"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::FastReplaceA(c.source, c.from, c.to), c.expected) << c.source.toStdString();

    // "ab" -> "bbaa" rebuilds "ab" on every pass; this must come back, with a bounded result.
    const QByteArray grown = S::FastReplaceA("aab", "ab", "bbaa");
    EXPECT_LE(grown.size(), 3 * 4 + 4);
    EXPECT_TRUE(grown.startsWith("bb"));
}

TEST(StringsReplace, ElementWise)
{
    EXPECT_EQ(S::ReplaceEachElementW("a1 b2", "a,b", "x,y", false), "x1 y2");
    EXPECT_EQ(S::ReplaceEachElementW("A1 b2", "a,b", "x,y", true), "x1 y2");
    EXPECT_EQ(S::ReplaceEachElementW("a b", "\"a b\",a", "c,d", false), "c");
    EXPECT_EQ(S::ReplaceEachElement("a1 b2", "a,b", "x,y", false), "x1 y2");
    try {
        S::ReplaceEachElementW("ab", "a,b", "x", false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "the two given listStrings has diverent counts... (2/1)");
    }
    EXPECT_THROW(S::ReplaceEachElement("ab", "a", "x,y", false), Exception);

    TStringList pairs;
    pairs.Add("0=O");
    pairs.Add("1=l");
    EXPECT_EQ(S::ReplaceEachElementWEx("H3110", pairs, false), "H3llO");
    EXPECT_EQ(S::GetReplacerStringForReplaceEachElement("a,b,c", "#"), "#,#,#");
    EXPECT_EQ(S::GetReplacerStringForReplaceEachElement("", "#"), "#");
}

TEST(StringsReplace, ContextBound)
{
    EXPECT_EQ(S::ReplaceElementWhenInQuotationMarks("a;\"b;c\";d", u';', u','), "a;\"b,c\";d");
    EXPECT_EQ(S::ReplaceElementWhenInQuotationMarks("\"a;b", u';', u','), "\"a,b"); // unclosed: stays inside

    EXPECT_EQ(S::ReplaceAfterElement("x=1 y=1", "y=", "1", "2"), "x=1 y=2");
    EXPECT_EQ(S::ReplaceAfterElement("x=1 x=1", "y=", "1", "2"), "x=1 x=1");
    EXPECT_EQ(S::ReplaceAfterElement("y=1 y=1", "y=", "1", "2"), "y=2 y=2");
    EXPECT_EQ(S::ReplaceAfterElement("y=1 y=", "y=", "1", "2"), "y=2 y="); // marker without Source stays

    struct WithoutCase
    {
        QString content;
        TSEARCH_TYPE keep;
        QString expected;
    };
    const WithoutCase without[] = {
        {"a,b,c", FIRST_POS, "a,b;c"}, {"a,b,c", LAST_POS, "a;b,c"},     {"a,b,c", EACH_POS, "a,b,c"},
        {"a,b", EACH_POS, "a,b"},      {"a,b,c,d", EACH_POS, "a,b;c,d"}, {"abc", FIRST_POS, "abc"},
        {"", FIRST_POS, ""},           {",a,", LAST_POS, ";a,"},
    };
    for (const WithoutCase &c : without)
        EXPECT_EQ(S::ReplaceWithoutPos(c.content, ",", ";", c.keep), c.expected) << c.content.toStdString();
    EXPECT_EQ(S::ReplaceWithoutPos("a,b", "", ";", FIRST_POS), "a,b"); // the text is never lost

    EXPECT_EQ(S::ReplaceCharsBeforeString("abcXd", "X", "-", 1, 2, false), "a-Xd");
    EXPECT_EQ(S::ReplaceCharsBeforeString("abcXd", "x", "-", 1, 9, true), "-Xd");
    EXPECT_EQ(S::ReplaceCharsBeforeString("abcXd", "Y", "-", 1, 2, false), "abcXd");
    EXPECT_EQ(S::RemoveCharsBeforeString("abcXd", "X", 1, 1, false), "abXd");

    // Templates: index 1 is the rule that applies only at the very beginning.
    const QList<QByteArray> rules = {"(%SEARCH_STRING%)", "%SEARCH_STRING% "};
    EXPECT_EQ(S::RuleReplace("(O) x", "O", "0", rules, 1), "(0) x");
    EXPECT_EQ(S::RuleReplace("O x (O)", "O", "0", rules, 1), "0 x (0)");
    EXPECT_EQ(S::RuleReplace("x O y", "O", "0", rules, 1), "x O y");
    EXPECT_EQ(S::RuleReplace("(o)", "o", "O", rules, -1), "(O)"); // change of case only
}

TEST(StringsReplace, FlagsInsertionAndRepetition)
{
    struct FlagCase
    {
        QString content, flag;
        TSEARCH_TYPE pos;
        QString deleted, added;
    };
    const FlagCase cases[] = {
        {"-5-", "-", EACH_POS, "5", "-5-"},
        {" -5", "-", FIRST_POS, "-5", " -5"}, // the begin test trims, the cut does not
        {"5", "-", LAST_POS, "5", "5-"},
        {"5", "-", EACH_POS, "5", "-5-"},
        {"-", "-", EACH_POS, "", "-"},
        {"ab", "", EACH_POS, "ab", "ab"},
    };
    for (const FlagCase &c : cases) {
        EXPECT_EQ(S::DeleteFlagWhenBeginOrEnd(c.content, c.flag, c.pos), c.deleted)
            << c.content.toStdString();
        EXPECT_EQ(S::AddWhenNotBeginOrEnd(c.content, c.flag, c.pos), c.added) << c.content.toStdString();
    }
    EXPECT_EQ(S::DeleteFlagWhenBeginOrEndA("-5-", "-", EACH_POS), "5");
    EXPECT_EQ(S::DeleteFlagWhenBeginOrEndA("-", "-", LAST_POS),
              "-"); // the 8-bit end test wants a longer text

    EXPECT_EQ(S::AppendW("b", "c", "d", true, REPLACE_LAST), "bcd");
    EXPECT_EQ(S::AppendW("b", "c", "d", false, REPLACE_LAST), "bc");
    EXPECT_EQ(S::AppendW("b", "c", "d", true, REPLACE_FIRST), "dcb");

    EXPECT_EQ(S::CheckStringSuffixW("a/", "/"), "a/");
    EXPECT_EQ(S::CheckStringSuffixW("a", "/"), "a/");
    EXPECT_EQ(S::CheckStringSuffixW("", "/"), "");
    EXPECT_EQ(S::CheckStringSuffix("a", "/"), "a/");
    EXPECT_EQ(S::CheckStringSuffix("a", ""), "a");

    EXPECT_EQ(S::Add("abc", "X", 1), "aXbc");
    EXPECT_EQ(S::Add("abc", "X", -3), "Xabc");
    EXPECT_EQ(S::Add("abc", "X", 9), "abcX");

    struct FillCase
    {
        QString content, element;
        qint32 letters, times;
        bool fromBehind;
        QString expected;
    };
    const FillCase fills[] = {
        {"1234567", ".", 3, 5, true, "1.234.567"},
        {"123456", ".", 3, 5, true, ".123.456"},
        {"1234567", ".", 3, 1, true, "1234.567"},
        {"abcdef", "-", 2, 2, false, "ab-cd-ef"},
        {"abcdef", "<>", 2, 9, true, "<>ab<>cd<>ef"},
        {"abcd", "-", 1, 2, false, "a-b-cd"},
        {"abc", "-", 0, 9, false, "abc"},
    };
    for (const FillCase &c : fills)
        EXPECT_EQ(S::FillEachPosition(c.content, c.element, c.letters, c.times, c.fromBehind), c.expected)
            << c.content.toStdString();

    EXPECT_EQ(S::RemoveMoreThenOn("a,,,b", ","), "a,b");
    EXPECT_EQ(S::RemoveMoreThenOn("a,,,b", ""), "a,,,b");
    EXPECT_EQ(S::RemoveMoreThenOn("x,,a,,,b", ",", 3), "x,,a,b");
    EXPECT_EQ(S::RemoveMoreThenOn("  x,,a", ",", 3), "  x,a"); // the head keeps its blanks
}

} // namespace

} // namespace
} // namespace zq
