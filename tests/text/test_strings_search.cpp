/*
 * Pins the results of the TzqStrings functions that search, compare and count: positions, begin
 * and end tests, ordering, list lookups and searches that skip hits covered by a template.
 * Positions are one-based, but a miss is reported as 0 by some functions and as -1 by others, so a
 * caller has to know which convention applies. Several checks fix inputs on which the 8-bit and
 * 16-bit forms give different answers. Functions that take a list are fed by a small builder, and
 * no state passes from one test to the next.
 */
#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

// Callers often dereference the result right inside an argument list. The temporary lives until
// the end of that full expression, so the reference is good for the call but must not be kept.
// Each item is read up to its terminating zero.
std::unique_ptr<TStringList> makeList(std::initializer_list<const char16_t *> items)
{
    auto l = std::make_unique<TStringList>();
    for (const char16_t *i : items)
        l->Add(QString::fromUtf16(i));
    return l;
}

// expected counts from the start of the whole text, not from the start position: searching
// "abcabc" for "c" from 4 gives 6.
struct PosCase
{
    QString content, search;
    qint32 from;
    bool ignoreCase;
    qint32 expected;
};

TEST(StringsSearch, PositionsAreOneBasedWithZeroForNotFound)
{
    const PosCase cases[] = {
        {u""_s, u"a"_s, 1, false, 0},
        {u"abcabc"_s, u"c"_s, 4, false, 6},
        {u"abc"_s, u"B"_s, 0, true, 2},
        {u"abc"_s, u"B"_s, 1, false, 0},
        {u"abc"_s, u""_s, 1, false, 0},       // an empty search text is never found
        {u"abc"_s, u"c"_s, 3, false, 3},      // FromPos may point at the hit itself
        {u"abc"_s, u"c"_s, 4, false, 0},      // past the end
        {u"abc"_s, u"c"_s, -7, false, 3},     // below 1 counts as 1
        {u"xxABCab"_s, u"abc"_s, 2, true, 3}, // case folded hay starts at FromPos
        {QString::fromUtf16(u"\u00e4x\u00c4"), QString::fromUtf16(u"\u00e4"), 2, true,
         3}, // folding beyond ASCII, per code unit
    };
    for (const PosCase &c : cases) {
        EXPECT_EQ(S::PosW(c.content, c.search, c.from, c.ignoreCase), c.expected)
            << c.content.toStdString() << " / " << c.search.toStdString() << " from " << c.from;
        const bool ascii = c.content == QString::fromLatin1(c.content.toLatin1()) &&
                           c.content.toLatin1().toUpper() == c.content.toUpper().toLatin1();
        if (ascii) {
            EXPECT_EQ(S::PosA(c.content.toLatin1(), c.search.toLatin1(), c.from, c.ignoreCase), c.expected)
                << c.content.toStdString();
        }
    }
    // The 8-bit search folds a..z only.
    EXPECT_EQ(S::PosA("\xe4x", "\xc4", 1, true), 0);
    EXPECT_TRUE(S::Contains(u"Hello"_s, u"LL"_s, true));
    EXPECT_FALSE(S::Contains(u"Hello"_s, u"LL"_s, false));
    // The end is exclusive, so the window has 5 - 2 = 3 characters at positions 2 to 4. A hit must
    // lie in it completely: "de" starts at 4 but ends at 5.
    EXPECT_TRUE(S::ContainsBetween(u"abcdef"_s, u"cd"_s, 2, 5, false));
    EXPECT_FALSE(S::ContainsBetween(u"abcdef"_s, u"de"_s, 2, 5, false)); // window is bcd
    // The length is worked out before the start is clamped: 2 - (-1) = 3, so the window is "abc".
    EXPECT_TRUE(S::ContainsBetween(u"abcdef"_s, u"ab"_s, -1, 2, false)); // start clamps, length stays 3
    EXPECT_EQ(S::GetLastPosW(u"aaa"_s, u"aa"_s, false), 2);              // occurrences may overlap
    EXPECT_EQ(S::GetLastPosW(u"abAB"_s, u"ab"_s, true), 3);
    EXPECT_EQ(S::GetLastPosW(u"abc"_s, u"x"_s, false), 0);
}

// actual is computed while the table is being built, so an exception in one row ends the test
// before anything is compared. what is the only clue to which row failed.
struct BoolCase
{
    const char *what;
    bool actual, expected;
};

TEST(StringsSearch, BeginEndAndEquality)
{
    // For equal texts EndsWith answers true and EndsWithA false, so swapping one for the other
    // changes behaviour. An empty begin or end is no match. BeginWithA and EqualsAnsi do fold \xe4
    // and \xc4, unlike PosA, which folds only a to z.
    const BoolCase cases[] = {
        {"BeginWith trims and folds", S::BeginWith(u" Abc"_s, u"a"_s, true, true), true},
        {"BeginWith case", S::BeginWith(u"Abc"_s, u"a"_s, false, false), false},
        {"BeginWith without trim", S::BeginWith(u" abc"_s, u"a"_s, false, false), false},
        {"BeginWith empty begin", S::BeginWith(u"abc"_s, u""_s, false, false), false},
        {"BeginWith longer begin", S::BeginWith(u"ab"_s, u"abc"_s, false, false), false},
        {"BeginWithA folds",
         S::BeginWithA(" \xe4"
                       "bc",
                       "\xc4", true, true),
         true},
        {"EndsWith equal", S::EndsWith(u"abc"_s, u"abc"_s, false), true},
        {"EndsWithA equal", S::EndsWithA("abc", "abc", false), false},
        {"EndsWith longer", S::EndsWith(u"xabc"_s, u"abc"_s, false), true},
        {"EndsWithA longer", S::EndsWithA("xabc", "abc", false), true},
        {"EndsWith shorter", S::EndsWith(u"bc"_s, u"abc"_s, false), false},
        {"EndsWith empty", S::EndsWith(u"abc"_s, u""_s, false), false},
        {"EndsWithA empty", S::EndsWithA("abc", "", false), false},
        {"EndsWith folds", S::EndsWith(u"xABC"_s, u"abc"_s, true), true},
        {"EndsWithA folds", S::EndsWithA("xABC", "abc", true), true},
        {"EqualsW trims and folds", S::EqualsW(u" Yes\t"_s, u"yES"_s, true, true), true},
        {"EqualsW exact", S::EqualsW(u"Yes"_s, u"yes"_s, false, false), false},
        {"EqualsW no trim", S::EqualsW(u"a "_s, u"a"_s, false, false), false},
        {"EqualsAnsi folds 8-bit", S::EqualsAnsi("\xe4", "\xc4", false, true), true},
        {"IsEmptyW trim", S::IsEmptyW(u" \t\r\n"_s, true), true},
        {"IsEmptyW no trim", S::IsEmptyW(u" "_s, false), false},
        {"IsNotEmptyA", S::IsNotEmptyA(" x ", true), true},
        {"IsEmptyA control chars", S::IsEmptyA("\x01\x1f", true), true},
        {"IsLengthBiggerAsW", S::IsLengthBiggerAsW(u" ab "_s, 3, false), true},
        {"IsLengthBiggerAsW trimmed", S::IsLengthBiggerAsW(u" ab "_s, 3, true), false},
        {"IsLenghtSmallerAsW trimmed", S::IsLenghtSmallerAsW(u" ab "_s, 3, true), true},
    };
    for (const BoolCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    // Only the sign of the result is checked. The first flag trims both texts and the second
    // ignores case, which turns the order of 'a' (97) and 'B' (66) round.
    EXPECT_GT(S::StrCompW(u"a"_s, u"B"_s, false, false, false), 0); // 'a' > 'B' ordinally
    EXPECT_LT(S::StrCompW(u"a"_s, u"B"_s, false, true, false), 0);
    EXPECT_GT(S::StrCompW(u"a"_s, u"B"_s, false, true, true), 0);
    EXPECT_LT(S::StrCompW(u"ab"_s, u"abc"_s, false, false, false), 0); // a prefix is smaller
    EXPECT_EQ(S::StrCompW(u" x "_s, u"x"_s, true, false, false), 0);
}

TEST(StringsSearch, ListDrivenTests)
{
    // One matching entry is enough; ".PDF" fits "a.pdf" only while case is ignored.
    const auto ends = makeList({u".txt", u".PDF"});
    EXPECT_TRUE(S::EndsWith(u"a.pdf"_s, *ends, true));
    EXPECT_FALSE(S::EndsWith(u"a.pdf"_s, *ends, false));
    // The last flag trims both the text and the list entry; without it the blanks on either side
    // prevent the match.
    EXPECT_TRUE(S::EndsWithOneOfElements(u"a.txt  "_s, *makeList({u" .txt "}), false, true));
    EXPECT_FALSE(S::EndsWithOneOfElements(u"a.txt  "_s, *makeList({u" .txt "}), false, false));
    EXPECT_TRUE(S::BeginWithOneOfElements(u"  Abc"_s, *makeList({u"x", u"a"}), true, true));
    // Counts the entries found in the text, ignoring case. "moon" is absent and the empty entry
    // does not count, so four entries give 2.
    EXPECT_EQ(S::GetIncludedElementCountW(u"Hello World"_s, *makeList({u"hello", u"WORLD", u"moon", u""})),
              2);

    // The list holds the unwanted values: a match empties the result, anything else returns the
    // text unchanged. A null QString compares equal to an empty one, so these checks do not tell
    // the two apart.
    EXPECT_EQ(S::ClearIfNotValid(u"Yes"_s, *makeList({u"yes"}), false, true), QString());
    EXPECT_EQ(S::ClearIfNotValid(u"Yes"_s, *makeList({u"no"}), false, true), u"Yes"_s);
    // The same lookup with the values joined in one string and cut at the separator.
    EXPECT_EQ(S::ClearIfNotValid(u"Yes"_s, u"no;yes"_s, u";"_s, false, true), QString());
    EXPECT_EQ(S::ClearIfNotValid(u"Yes"_s, u"no;yes"_s, u";"_s, false, false), u"Yes"_s);
    EXPECT_EQ(S::ClearIfNotValid(u""_s, u"a;"_s, u";"_s, false, false),
              QString()); // trailing separator: empty piece
    EXPECT_EQ(S::ClearIfNotValid(u"x"_s, u""_s, u";"_s, false, false), u"x"_s);
    EXPECT_EQ(S::ClearIfNotValid(u"x"_s, u"x"_s, u""_s, false, false), u"x"_s); // empty separator: no pieces
    // True means that the text was found in the list, here after trimming and folding.
    EXPECT_TRUE(S::IsNotValid(u" a "_s, *makeList({u"A"}), true, true));
}

TEST(StringsSearch, CountingAndPositionsFromTheRight)
{
    // Overlapping hits all count: "aa" stands at 1 and at 2.
    EXPECT_EQ(S::GetStrCountW(u"aaa"_s, u"aa"_s), 2);
    EXPECT_EQ(S::GetStrCount("aaa", "aa"), 2);
    EXPECT_EQ(S::GetStrCountW(u"abc"_s, u""_s), 0);
    // The text is passed by reference and is lower-cased in place when case is ignored. A caller
    // who still needs the original must pass a copy.
    QString text = u"AbA"_s;
    EXPECT_EQ(S::GetStrCountExW(text, u"a"_s, true), 2);
    EXPECT_EQ(text, u"aba"_s);
    QString kept = u"AbA"_s;
    EXPECT_EQ(S::GetStrCountExW(kept, u"a"_s, false), 0);
    EXPECT_EQ(kept, u"AbA"_s);

    // Both numbers describe the same hit, counted from either end, so together they give the
    // length plus one: "a/b/c" has 4 + 2 = 6. A miss is -1 here, not 0. The search text must be a
    // single character, which is why "//" is not found in "a//b".
    struct RightCase
    {
        const char *z, *text;
        qint32 fromLeft, fromRight;
    };
    const RightCase cases[] = {
        {"/", "a/b/c", 4, 2},   {"/", "abc", -1, -1}, {"/", "", -1, -1},
        {"//", "a//b", -1, -1}, {"", "abc", -1, -1},  {"c", "abc", 3, 1},
    };
    for (const RightCase &c : cases) {
        EXPECT_EQ(S::RightPosWL(QString::fromLatin1(c.z), QString::fromLatin1(c.text)), c.fromLeft) << c.text;
        EXPECT_EQ(S::RightPosL(c.z, c.text), c.fromLeft) << c.text;
        EXPECT_EQ(S::RightPosW(QString::fromLatin1(c.z), QString::fromLatin1(c.text)), c.fromRight) << c.text;
        EXPECT_EQ(S::RightPos(c.z, c.text), c.fromRight) << c.text;
    }
    // Takes longer search texts than the functions above and reports a miss as 0.
    EXPECT_EQ(S::LastPos("ab", "abxab"), 4);
    EXPECT_EQ(S::LastPos("aa", "aaa"), 2);
    EXPECT_EQ(S::LastPos("x", "abc"), 0);
    EXPECT_EQ(S::LastPos("", "abc"), 0);

    // No entries at all give -1, which differs from the 0 returned when entries exist but none
    // occurs.
    EXPECT_EQ(S::OptPos({}, "abc"), -1);
    EXPECT_EQ(S::OptPos({"c", "a"}, "abc"), 1); // successor stands before: try the next entry
    EXPECT_EQ(S::OptPos({"a", "c"}, "abc"), 1); // successor behind: take it
    EXPECT_EQ(S::OptPos({"x", "b"}, "abc"), 2); // absent entries are passed over
    EXPECT_EQ(S::OptPos({"x", "y"}, "abc"), 0); // the last entry's position when none fits
    // The pieces come from the first text and are looked up in the second: "a" is not in "xb;y",
    // "b" is.
    EXPECT_EQ(S::PartPos(u"a;b;c"_s, u"xb;y"_s, u";"_s), 2);
    EXPECT_EQ(S::PartPos(u"a;b;c"_s, u"c;"_s, u";"_s),
              -1); // the text after the last delimiter is never tried
    EXPECT_EQ(S::PartPos(u"abc"_s, u"abc"_s, u""_s), -1);
}

TEST(StringsSearch, TemplateChecks)
{
    // The result is the ordinal of the first occurrence that no template covers, and 0 when there
    // is none. It is not a position: in "No. 5 of 5" the uncovered "5" is the second occurrence,
    // so the answer is 2, though it stands at position 10.
    const auto templates = makeList({u"No. %SEARCH_STRING% of"});
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"No. 5 of No. 6"_s, u"5"_s, *templates), 0);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"No. 5 of No. 6"_s, u"6"_s, *templates), 1);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"5 No. 5 of"_s, u"5"_s, *templates), 1);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"No. 5 of 5"_s, u"5"_s, *templates), 2);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"abc"_s, u"x"_s, *templates), 0);
    // Without templates nothing can be covered, so the first occurrence counts.
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"abc"_s, u"b"_s, TStringList()), 1);
    // A template without the placeholder must start right behind the occurrence's first character.
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates(u"xab"_s, u"a"_s, *makeList({u"b"})), 0);

    // Asks whether the chosen occurrences stand directly between the two enclosing texts. In "[5]
    // 5" the first one does and the second does not, so the answer depends on the last argument.
    // If the text does not occur at all, the check passes.
    EXPECT_TRUE(S::CheckStringTemplate(u"x[5]y[6]"_s, u"["_s, u"5"_s, u"]"_s, EACH_POS));
    EXPECT_FALSE(S::CheckStringTemplate(u"x[5]y[6]"_s, u"["_s, u"y"_s, u"]"_s, EACH_POS));
    EXPECT_TRUE(S::CheckStringTemplate(u"no hit"_s, u"["_s, u"5"_s, u"]"_s, EACH_POS));
    EXPECT_TRUE(S::CheckStringTemplate(u"[5] 5"_s, u"["_s, u"5"_s, u"]"_s, FIRST_POS));
    EXPECT_FALSE(S::CheckStringTemplate(u"[5] 5"_s, u"["_s, u"5"_s, u"]"_s, LAST_POS));
    EXPECT_FALSE(S::CheckStringTemplate(u"[5] 5"_s, u"["_s, u"5"_s, u"]"_s, EACH_POS));
    EXPECT_FALSE(S::CheckStringTemplate(u"5]"_s, u"["_s, u"5"_s, u"]"_s, FIRST_POS)); // no room for Pre

    // A window from 1 to 1 raises the error even for an empty text, while 1 to 10 simply returns
    // 0.
    EXPECT_THROW(S::PosIgnoreTemplateW(u""_s, u"b"_s, 1, 1, {}, false), EConvertError);
    // The call is repeated only to read the message; a missing exception is caught by the check
    // above.
    try {
        S::PosIgnoreTemplateW(u""_s, u"b"_s, 1, 1, {}, false);
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, u"endless execution exeption in TzqStrings.posIgnoreTemplateW"_s);
    }
    EXPECT_EQ(S::PosIgnoreTemplateW(u""_s, u"b"_s, 1, 10, {}, false), 0);
    // The hit at 4 is covered by the template, so the search goes on to 7. Position 7 itself still
    // belongs to the window, unlike the exclusive end in ContainsBetween.
    EXPECT_EQ(S::PosIgnoreTemplateW(u"a (b) b"_s, u"b"_s, 1, 7, {"(%SEARCH_STRING%)"}, false), 7);
    EXPECT_EQ(S::PosIgnoreTemplateW(u"a (b) b"_s, u"b"_s, 1, 7, {}, false), 4);
    EXPECT_EQ(S::PosIgnoreTemplateW(u"a (B) B"_s, u"b"_s, 1, 7, {"(%SEARCH_STRING%)"}, true), 7);
    EXPECT_EQ(S::PosIgnoreTemplateW(u"a (b) b"_s, u"b"_s, 1, 5, {"(%SEARCH_STRING%)"}, false),
              0); // window exhausted
    // The template "x" covers no hit, so the first "b" counts; in the next check the only "b" is
    // covered.
    EXPECT_TRUE(S::ContainsBetweenIgnoreTemplates(u"a (b) b"_s, u"b"_s, 1, 7, {"x"}, false));
    EXPECT_FALSE(S::ContainsBetweenIgnoreTemplates(u"(b)"_s, u"b"_s, 1, 3, {"(%SEARCH_STRING%)"}, false));
}

} // namespace

} // namespace
} // namespace zq
