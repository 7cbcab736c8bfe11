#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

std::unique_ptr<TStringList> makeList(std::initializer_list<const char16_t *> items)
{
    auto l = std::make_unique<TStringList>();
    for (const char16_t *i : items)
        l->Add(QString::fromUtf16(i));
    return l;
}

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
        {"", "a", 1, false, 0},
        {"abcabc", "c", 4, false, 6},
        {"abc", "B", 0, true, 2},
        {"abc", "B", 1, false, 0},
        {"abc", "", 1, false, 0},       // an empty search text is never found
        {"abc", "c", 3, false, 3},      // FromPos may point at the hit itself
        {"abc", "c", 4, false, 0},      // past the end
        {"abc", "c", -7, false, 3},     // below 1 counts as 1
        {"xxABCab", "abc", 2, true, 3}, // case folded hay starts at FromPos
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
    EXPECT_TRUE(S::Contains("Hello", "LL", true));
    EXPECT_FALSE(S::Contains("Hello", "LL", false));
    EXPECT_TRUE(S::ContainsBetween("abcdef", "cd", 2, 5, false));
    EXPECT_FALSE(S::ContainsBetween("abcdef", "de", 2, 5, false)); // window is bcd
    EXPECT_TRUE(S::ContainsBetween("abcdef", "ab", -1, 2, false)); // start clamps, length stays 3
    EXPECT_EQ(S::GetLastPosW("aaa", "aa", false), 2);              // occurrences may overlap
    EXPECT_EQ(S::GetLastPosW("abAB", "ab", true), 3);
    EXPECT_EQ(S::GetLastPosW("abc", "x", false), 0);
}

struct BoolCase
{
    const char *what;
    bool actual, expected;
};

TEST(StringsSearch, BeginEndAndEquality)
{
    const BoolCase cases[] = {
        {"BeginWith trims and folds", S::BeginWith(" Abc", "a", true, true), true},
        {"BeginWith case", S::BeginWith("Abc", "a", false, false), false},
        {"BeginWith without trim", S::BeginWith(" abc", "a", false, false), false},
        {"BeginWith empty begin", S::BeginWith("abc", "", false, false), false},
        {"BeginWith longer begin", S::BeginWith("ab", "abc", false, false), false},
        {"BeginWithA folds",
         S::BeginWithA(" \xe4"
                       "bc",
                       "\xc4", true, true),
         true},
        {"EndsWith equal", S::EndsWith("abc", "abc", false), true},
        {"EndsWithA equal", S::EndsWithA("abc", "abc", false), false},
        {"EndsWith longer", S::EndsWith("xabc", "abc", false), true},
        {"EndsWithA longer", S::EndsWithA("xabc", "abc", false), true},
        {"EndsWith shorter", S::EndsWith("bc", "abc", false), false},
        {"EndsWith empty", S::EndsWith("abc", "", false), false},
        {"EndsWithA empty", S::EndsWithA("abc", "", false), false},
        {"EndsWith folds", S::EndsWith("xABC", "abc", true), true},
        {"EndsWithA folds", S::EndsWithA("xABC", "abc", true), true},
        {"EqualsW trims and folds", S::EqualsW(" Yes\t", "yES", true, true), true},
        {"EqualsW exact", S::EqualsW("Yes", "yes", false, false), false},
        {"EqualsW no trim", S::EqualsW("a ", "a", false, false), false},
        {"EqualsAnsi folds 8-bit", S::EqualsAnsi("\xe4", "\xc4", false, true), true},
        {"IsEmptyW trim", S::IsEmptyW(" \t\r\n", true), true},
        {"IsEmptyW no trim", S::IsEmptyW(" ", false), false},
        {"IsNotEmptyA", S::IsNotEmptyA(" x ", true), true},
        {"IsEmptyA control chars", S::IsEmptyA("\x01\x1f", true), true},
        {"IsLengthBiggerAsW", S::IsLengthBiggerAsW(" ab ", 3, false), true},
        {"IsLengthBiggerAsW trimmed", S::IsLengthBiggerAsW(" ab ", 3, true), false},
        {"IsLenghtSmallerAsW trimmed", S::IsLenghtSmallerAsW(" ab ", 3, true), true},
    };
    for (const BoolCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    EXPECT_GT(S::StrCompW("a", "B", false, false, false), 0); // 'a' > 'B' ordinally
    EXPECT_LT(S::StrCompW("a", "B", false, true, false), 0);
    EXPECT_GT(S::StrCompW("a", "B", false, true, true), 0);
    EXPECT_LT(S::StrCompW("ab", "abc", false, false, false), 0); // a prefix is smaller
    EXPECT_EQ(S::StrCompW(" x ", "x", true, false, false), 0);
}

TEST(StringsSearch, ListDrivenTests)
{
    const auto ends = makeList({u".txt", u".PDF"});
    EXPECT_TRUE(S::EndsWith("a.pdf", *ends, true));
    EXPECT_FALSE(S::EndsWith("a.pdf", *ends, false));
    EXPECT_TRUE(S::EndsWithOneOfElements("a.txt  ", *makeList({u" .txt "}), false, true));
    EXPECT_FALSE(S::EndsWithOneOfElements("a.txt  ", *makeList({u" .txt "}), false, false));
    EXPECT_TRUE(S::BeginWithOneOfElements("  Abc", *makeList({u"x", u"a"}), true, true));
    EXPECT_EQ(S::GetIncludedElementCountW("Hello World", *makeList({u"hello", u"WORLD", u"moon", u""})), 2);

    EXPECT_EQ(S::ClearIfNotValid("Yes", *makeList({u"yes"}), false, true), QString());
    EXPECT_EQ(S::ClearIfNotValid("Yes", *makeList({u"no"}), false, true), "Yes");
    EXPECT_EQ(S::ClearIfNotValid("Yes", "no;yes", ";", false, true), QString());
    EXPECT_EQ(S::ClearIfNotValid("Yes", "no;yes", ";", false, false), "Yes");
    EXPECT_EQ(S::ClearIfNotValid("", "a;", ";", false, false), QString()); // trailing separator: empty piece
    EXPECT_EQ(S::ClearIfNotValid("x", "", ";", false, false), "x");
    EXPECT_EQ(S::ClearIfNotValid("x", "x", "", false, false), "x"); // empty separator: no pieces
    EXPECT_TRUE(S::IsNotValid(" a ", *makeList({u"A"}), true, true));
}

TEST(StringsSearch, CountingAndPositionsFromTheRight)
{
    EXPECT_EQ(S::GetStrCountW("aaa", "aa"), 2);
    EXPECT_EQ(S::GetStrCount("aaa", "aa"), 2);
    EXPECT_EQ(S::GetStrCountW("abc", ""), 0);
    QString text = "AbA";
    EXPECT_EQ(S::GetStrCountExW(text, "a", true), 2);
    EXPECT_EQ(text, "aba");
    QString kept = "AbA";
    EXPECT_EQ(S::GetStrCountExW(kept, "a", false), 0);
    EXPECT_EQ(kept, "AbA");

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
        EXPECT_EQ(S::RightPosWL(c.z, c.text), c.fromLeft) << c.text;
        EXPECT_EQ(S::RightPosL(c.z, c.text), c.fromLeft) << c.text;
        EXPECT_EQ(S::RightPosW(c.z, c.text), c.fromRight) << c.text;
        EXPECT_EQ(S::RightPos(c.z, c.text), c.fromRight) << c.text;
    }
    EXPECT_EQ(S::LastPos("ab", "abxab"), 4);
    EXPECT_EQ(S::LastPos("aa", "aaa"), 2);
    EXPECT_EQ(S::LastPos("x", "abc"), 0);
    EXPECT_EQ(S::LastPos("", "abc"), 0);

    EXPECT_EQ(S::OptPos({}, "abc"), -1);
    EXPECT_EQ(S::OptPos({"c", "a"}, "abc"), 1); // successor stands before: try the next entry
    EXPECT_EQ(S::OptPos({"a", "c"}, "abc"), 1); // successor behind: take it
    EXPECT_EQ(S::OptPos({"x", "b"}, "abc"), 2); // absent entries are passed over
    EXPECT_EQ(S::OptPos({"x", "y"}, "abc"), 0); // the last entry's position when none fits
    EXPECT_EQ(S::PartPos("a;b;c", "xb;y", ";"), 2);
    EXPECT_EQ(S::PartPos("a;b;c", "c;", ";"), -1); // the text after the last delimiter is never tried
    EXPECT_EQ(S::PartPos("abc", "abc", ""), -1);
}

TEST(StringsSearch, TemplateChecks)
{
    const auto templates = makeList({u"No. %SEARCH_STRING% of"});
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("No. 5 of No. 6", "5", *templates), 0);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("No. 5 of No. 6", "6", *templates), 1);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("5 No. 5 of", "5", *templates), 1);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("No. 5 of 5", "5", *templates), 2);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("abc", "x", *templates), 0);
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("abc", "b", TStringList()), 1);
    // A template without the placeholder must start right behind the occurrence's first character.
    EXPECT_EQ(S::CheckSearchStringWithStringTemplates("xab", "a", *makeList({u"b"})), 0);

    EXPECT_TRUE(S::CheckStringTemplate("x[5]y[6]", "[", "5", "]", EACH_POS));
    EXPECT_FALSE(S::CheckStringTemplate("x[5]y[6]", "[", "y", "]", EACH_POS));
    EXPECT_TRUE(S::CheckStringTemplate("no hit", "[", "5", "]", EACH_POS));
    EXPECT_TRUE(S::CheckStringTemplate("[5] 5", "[", "5", "]", FIRST_POS));
    EXPECT_FALSE(S::CheckStringTemplate("[5] 5", "[", "5", "]", LAST_POS));
    EXPECT_FALSE(S::CheckStringTemplate("[5] 5", "[", "5", "]", EACH_POS));
    EXPECT_FALSE(S::CheckStringTemplate("5]", "[", "5", "]", FIRST_POS)); // no room for Pre

    EXPECT_THROW(S::PosIgnoreTemplateW("", "b", 1, 1, {}, false), EConvertError);
    try {
        S::PosIgnoreTemplateW("", "b", 1, 1, {}, false);
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, "endless execution exeption in TzqStrings.posIgnoreTemplateW");
    }
    EXPECT_EQ(S::PosIgnoreTemplateW("", "b", 1, 10, {}, false), 0);
    EXPECT_EQ(S::PosIgnoreTemplateW("a (b) b", "b", 1, 7, {"(%SEARCH_STRING%)"}, false), 7);
    EXPECT_EQ(S::PosIgnoreTemplateW("a (b) b", "b", 1, 7, {}, false), 4);
    EXPECT_EQ(S::PosIgnoreTemplateW("a (B) B", "b", 1, 7, {"(%SEARCH_STRING%)"}, true), 7);
    EXPECT_EQ(S::PosIgnoreTemplateW("a (b) b", "b", 1, 5, {"(%SEARCH_STRING%)"}, false),
              0); // window exhausted
    EXPECT_TRUE(S::ContainsBetweenIgnoreTemplates("a (b) b", "b", 1, 7, {"x"}, false));
    EXPECT_FALSE(S::ContainsBetweenIgnoreTemplates("(b)", "b", 1, 3, {"(%SEARCH_STRING%)"}, false));
}

} // namespace

} // namespace
} // namespace zq
