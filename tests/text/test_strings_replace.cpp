/*
 * Pins the results of the TzqStrings functions that change a text: plain and repeated replacing,
 * replacing bound to a marker, quotation marks or a template, and adding or removing flags,
 * suffixes and separators. Most checks walk a local table of literal inputs through one or two
 * functions; the others compare a single call in place. The 16-bit and 8-bit forms are tested side
 * by side because they do not agree on every input. The tests share no state, so they can run in
 * any order.
 */
#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

// When ignoreCase is false, expected has to hold for two calls, since the loop also runs the
// overload that takes no flag.
struct ReplaceCase
{
    QString content, search, replacement;
    bool ignoreCase;
    QString expected;
};

TEST(StringsReplace, ReplaceAllIsLeftToRightAndNeverRescans)
{
    const ReplaceCase cases[] = {
        {u"abcabc"_s, u"b"_s, u"x"_s, false, u"axcaxc"_s},
        {u"abcabc"_s, u"ab"_s, u"AB"_s, false, u"ABcABc"_s}, // a change of case is still a change
        {u"abcabc"_s, u"ab"_s, u"ab"_s, false, u"abcabc"_s},
        {u"aBc"_s, u"b"_s, u"bb"_s, true, u"abbc"_s}, // the inserted text is not searched again
        {u"aBcB"_s, u"b"_s, u""_s, true, u"ac"_s},
        {u"aaaa"_s, u"aa"_s, u"a"_s, false, u"aa"_s}, // one pass, occurrences do not overlap
        {u"abc"_s, u""_s, u"x"_s, false, u"abc"_s},
        {u""_s, u"a"_s, u"x"_s, false, u""_s},
        {u"AbAB"_s, u"ab"_s, u"ab"_s, true,
         u"abab"_s}, // ignoring case, equal texts still rewrite the occurrences
        {u"xyz"_s, u"q"_s, u"r"_s, true, u"xyz"_s},
    };
    for (const ReplaceCase &c : cases) {
        EXPECT_EQ(S::ReplaceW(c.content, c.search, c.replacement, c.ignoreCase), c.expected)
            << c.content.toStdString() << " " << c.search.toStdString();
        // The short overload has to act like ignoreCase = false. Rows with true are left out
        // because an exact search for "b" in "aBc" finds nothing, while the row expects "abbc".
        if (!c.ignoreCase) {
            EXPECT_EQ(S::ReplaceW(c.content, c.search, c.replacement), c.expected);
        }
    }
    EXPECT_EQ(S::ReplaceA("aBc", "b", "bb", true), "abbc");
    // The literals are cut after \xe4 because a hex escape swallows every hex digit that follows,
    // and 'A' is one. In Latin-1 the two bytes are the small and capital form of one letter, and
    // they still must not match.
    EXPECT_EQ(S::ReplaceA("\xe4"
                          "A",
                          "\xc4", "x", true),
              "\xe4"
              "A");                                        // ASCII-only folding
    // The first pass turns "aaaa" into "aa" and the next turns that into "a". ReplaceW stops at
    // "aa" for the same input, so the two are not interchangeable.
    EXPECT_EQ(S::ReplaceA("aaaa", "aa", "a", false), "a"); // exact form repeats
}

// Passes are repeated until the search text is gone, except where the replacement contains it: "a"
// to "aa" would never finish, so that case gets a single pass.
TEST(StringsReplace, FastReplaceRepeatsOnlyWhileItCanEnd)
{
    struct Case
    {
        QByteArray source, from, to, expected;
    };
    // The row "aab" shows the repetition at equal length: "aab" becomes "aba", then "baa", where
    // no "ab" is left.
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
    // The limit is 16 bytes: three source bytes times the four of the replacement, plus one more
    // replacement. Only this bound is fixed, not the exact text, so the stopping point may move
    // within it.
    EXPECT_LE(grown.size(), 3 * 4 + 4);
    // One pass gives "abbaa" and the second "bbaabaa", so a leading "bb" proves that more than one
    // pass ran.
    EXPECT_TRUE(grown.startsWith("bb"));
}

TEST(StringsReplace, ElementWise)
{
    // The two lists are paired by position, here a with x and b with y.
    EXPECT_EQ(S::ReplaceEachElementW(u"a1 b2"_s, u"a,b"_s, u"x,y"_s, false), u"x1 y2"_s);
    EXPECT_EQ(S::ReplaceEachElementW(u"A1 b2"_s, u"a,b"_s, u"x,y"_s, true), u"x1 y2"_s);
    // Quotation marks keep "a b" together as one element. It is replaced first, so nothing is left
    // for "a"; the other order would give "d b".
    EXPECT_EQ(S::ReplaceEachElementW(u"a b"_s, u"\"a b\",a"_s, u"c,d"_s, false), u"c"_s);
    EXPECT_EQ(S::ReplaceEachElement("a1 b2", "a,b", "x,y", false), "x1 y2");
    // FAIL leaves the test at once, so it is reached only when the call does not throw. The
    // message is compared character by character, with the search count before the replacement
    // count.
    try {
        S::ReplaceEachElementW(u"ab"_s, u"a,b"_s, u"x"_s, false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"the two given listStrings has diverent counts... (2/1)"_s);
    }
    EXPECT_THROW(S::ReplaceEachElement("ab", "a", "x,y", false), Exception);

    TStringList pairs;
    pairs.Add(u"0=O"_s);
    pairs.Add(u"1=l"_s);
    // Each entry reads search=replacement. "3" has no entry and stays.
    EXPECT_EQ(S::ReplaceEachElementWEx(u"H3110"_s, pairs, false), u"H3llO"_s);
    // Builds a replacement list with as many elements as the search list, which is what the count
    // check above demands. An empty list still yields one element.
    EXPECT_EQ(S::GetReplacerStringForReplaceEachElement(u"a,b,c"_s, u"#"_s), u"#,#,#"_s);
    EXPECT_EQ(S::GetReplacerStringForReplaceEachElement(u""_s, u"#"_s), u"#"_s);
}

TEST(StringsReplace, ContextBound)
{
    EXPECT_EQ(S::ReplaceElementWhenInQuotationMarks(u"a;\"b;c\";d"_s, u';', u','), u"a;\"b,c\";d"_s);
    EXPECT_EQ(S::ReplaceElementWhenInQuotationMarks(u"\"a;b"_s, u';', u','),
              u"\"a,b"_s); // unclosed: stays inside

    // The first "1" stays because no marker stands before it.
    EXPECT_EQ(S::ReplaceAfterElement(u"x=1 y=1"_s, u"y="_s, u"1"_s, u"2"_s), u"x=1 y=2"_s);
    EXPECT_EQ(S::ReplaceAfterElement(u"x=1 x=1"_s, u"y="_s, u"1"_s, u"2"_s), u"x=1 x=1"_s);
    EXPECT_EQ(S::ReplaceAfterElement(u"y=1 y=1"_s, u"y="_s, u"1"_s, u"2"_s), u"y=2 y=2"_s);
    EXPECT_EQ(S::ReplaceAfterElement(u"y=1 y="_s, u"y="_s, u"1"_s, u"2"_s),
              u"y=2 y="_s); // marker without Source stays

    // keep names the occurrence that is spared. EACH_POS spares both the first and the last, so
    // "a,b" stays as it is and "a,b,c,d" changes only its middle comma.
    struct WithoutCase
    {
        QString content;
        TSEARCH_TYPE keep;
        QString expected;
    };
    const WithoutCase without[] = {
        {u"a,b,c"_s, FIRST_POS, u"a,b;c"_s},
        {u"a,b,c"_s, LAST_POS, u"a;b,c"_s},
        {u"a,b,c"_s, EACH_POS, u"a,b,c"_s},
        {u"a,b"_s, EACH_POS, u"a,b"_s},
        {u"a,b,c,d"_s, EACH_POS, u"a,b;c,d"_s},
        {u"abc"_s, FIRST_POS, u"abc"_s},
        {u""_s, FIRST_POS, u""_s},
        {u",a,"_s, LAST_POS, u";a,"_s},
    };
    for (const WithoutCase &c : without)
        EXPECT_EQ(S::ReplaceWithoutPos(c.content, u","_s, u";"_s, c.keep), c.expected)
            << c.content.toStdString();
    EXPECT_EQ(S::ReplaceWithoutPos(u"a,b"_s, u""_s, u";"_s, FIRST_POS), u"a,b"_s); // the text is never lost

    EXPECT_EQ(S::ReplaceCharsBeforeString(u"abcXd"_s, u"X"_s, u"-"_s, 1, 2, false), u"a-Xd"_s);
    // Asking for 9 characters where only 3 precede the hit takes those 3.
    EXPECT_EQ(S::ReplaceCharsBeforeString(u"abcXd"_s, u"x"_s, u"-"_s, 1, 9, true), u"-Xd"_s);
    EXPECT_EQ(S::ReplaceCharsBeforeString(u"abcXd"_s, u"Y"_s, u"-"_s, 1, 2, false), u"abcXd"_s);
    EXPECT_EQ(S::RemoveCharsBeforeString(u"abcXd"_s, u"X"_s, 1, 1, false), u"abXd"_s);

    // Templates: index 1 is the rule that applies only at the very beginning.
    const QList<QByteArray> rules = {"(%SEARCH_STRING%)", "%SEARCH_STRING% "};
    EXPECT_EQ(S::RuleReplace(u"(O) x"_s, u"O"_s, u"0"_s, rules, 1), u"(0) x"_s);
    EXPECT_EQ(S::RuleReplace(u"O x (O)"_s, u"O"_s, u"0"_s, rules, 1), u"0 x (0)"_s);
    // "O " does occur here, but not at the start, so rule 1 must not fire.
    EXPECT_EQ(S::RuleReplace(u"x O y"_s, u"O"_s, u"0"_s, rules, 1), u"x O y"_s);
    EXPECT_EQ(S::RuleReplace(u"(o)"_s, u"o"_s, u"O"_s, rules, -1), u"(O)"_s); // change of case only
}

TEST(StringsReplace, FlagsInsertionAndRepetition)
{
    // One row serves two functions: deleted is the result of cutting the flag off, added that of
    // putting it on where it is missing.
    struct FlagCase
    {
        QString content, flag;
        TSEARCH_TYPE pos;
        QString deleted, added;
    };
    // In " -5" the trimmed text begins with the flag, yet the cut takes the first character of the
    // untrimmed text, which is the blank, and leaves "-5". A lone "-" counts as both begin and
    // end, so nothing is added to it.
    const FlagCase cases[] = {
        {u"-5-"_s, u"-"_s, EACH_POS, u"5"_s, u"-5-"_s},
        {u" -5"_s, u"-"_s, FIRST_POS, u"-5"_s, u" -5"_s}, // the begin test trims, the cut does not
        {u"5"_s, u"-"_s, LAST_POS, u"5"_s, u"5-"_s},
        {u"5"_s, u"-"_s, EACH_POS, u"5"_s, u"-5-"_s},
        {u"-"_s, u"-"_s, EACH_POS, u""_s, u"-"_s},
        {u"ab"_s, u""_s, EACH_POS, u"ab"_s, u"ab"_s},
    };
    for (const FlagCase &c : cases) {
        EXPECT_EQ(S::DeleteFlagWhenBeginOrEnd(c.content, c.flag, c.pos), c.deleted)
            << c.content.toStdString();
        EXPECT_EQ(S::AddWhenNotBeginOrEnd(c.content, c.flag, c.pos), c.added) << c.content.toStdString();
    }
    EXPECT_EQ(S::DeleteFlagWhenBeginOrEndA("-5-", "-", EACH_POS), "5");
    EXPECT_EQ(S::DeleteFlagWhenBeginOrEndA("-", "-", LAST_POS),
              "-"); // the 8-bit end test wants a longer text

    // REPLACE_LAST puts the second and third text behind the first, REPLACE_FIRST puts them in
    // front in mirrored order. With false the third text is dropped.
    EXPECT_EQ(S::AppendW(u"b"_s, u"c"_s, u"d"_s, true, REPLACE_LAST), u"bcd"_s);
    EXPECT_EQ(S::AppendW(u"b"_s, u"c"_s, u"d"_s, false, REPLACE_LAST), u"bc"_s);
    EXPECT_EQ(S::AppendW(u"b"_s, u"c"_s, u"d"_s, true, REPLACE_FIRST), u"dcb"_s);

    EXPECT_EQ(S::CheckStringSuffixW(u"a/"_s, u"/"_s), u"a/"_s);
    EXPECT_EQ(S::CheckStringSuffixW(u"a"_s, u"/"_s), u"a/"_s);
    EXPECT_EQ(S::CheckStringSuffixW(u""_s, u"/"_s), u""_s);
    EXPECT_EQ(S::CheckStringSuffix("a", "/"), "a/");
    EXPECT_EQ(S::CheckStringSuffix("a", ""), "a");

    // The index is zero-based, and values outside the text are moved to its nearest end.
    EXPECT_EQ(S::Add(u"abc"_s, u"X"_s, 1), u"aXbc"_s);
    EXPECT_EQ(S::Add(u"abc"_s, u"X"_s, -3), u"Xabc"_s);
    EXPECT_EQ(S::Add(u"abc"_s, u"X"_s, 9), u"abcX"_s);

    struct FillCase
    {
        QString content, element;
        qint32 letters, times;
        bool fromBehind;
        QString expected;
    };
    // letters is the group size and times caps the insertions. Counting from behind, a full group
    // at the front also gets the element, so "123456" becomes ".123.456".
    const FillCase fills[] = {
        {u"1234567"_s, u"."_s, 3, 5, true, u"1.234.567"_s},
        {u"123456"_s, u"."_s, 3, 5, true, u".123.456"_s},
        {u"1234567"_s, u"."_s, 3, 1, true, u"1234.567"_s},
        {u"abcdef"_s, u"-"_s, 2, 2, false, u"ab-cd-ef"_s},
        {u"abcdef"_s, u"<>"_s, 2, 9, true, u"<>ab<>cd<>ef"_s},
        {u"abcd"_s, u"-"_s, 1, 2, false, u"a-b-cd"_s},
        {u"abc"_s, u"-"_s, 0, 9, false, u"abc"_s},
    };
    for (const FillCase &c : fills)
        EXPECT_EQ(S::FillEachPosition(c.content, c.element, c.letters, c.times, c.fromBehind), c.expected)
            << c.content.toStdString();

    EXPECT_EQ(S::RemoveMoreThenOn(u"a,,,b"_s, u","_s), u"a,b"_s);
    EXPECT_EQ(S::RemoveMoreThenOn(u"a,,,b"_s, u""_s), u"a,,,b"_s);
    // The start position is one-based. From 3 on the text is ",a,,,b", which shrinks to ",a,b";
    // the head "x," is put back untouched, so two commas remain there.
    EXPECT_EQ(S::RemoveMoreThenOn(u"x,,a,,,b"_s, u","_s, 3), u"x,,a,b"_s);
    EXPECT_EQ(S::RemoveMoreThenOn(u"  x,,a"_s, u","_s, 3), u"  x,a"_s); // the head keeps its blanks
}

} // namespace

} // namespace
} // namespace zq
