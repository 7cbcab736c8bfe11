/*
 * Pins how TzqStrings takes a text apart: splitting into lists, at the first separator or around
 * numbers, cutting out ranges, last elements and text between markers, plus word counts and
 * padding. The splitting functions write to a list or to reference arguments of the caller and
 * report success as a bool, while the others return their result. Lists are turned into a
 * QStringList by test::lines so that a whole list can be compared at once.
 */
#include "support/ListLines.h"
#include "text/zqStrings.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

// Each list starts with an "x" that must still be first afterwards, which shows that splitting
// adds to the list and does not clear it.
TEST(StringsSplit, SplitAppendsPiecesAndKeepsWhatTheListHeld)
{
    struct Case
    {
        QString source, at;
        QStringList expected;
    };
    // Four colons are two separators with an empty piece between them. An empty text or an empty
    // separator adds nothing, yet the call still returns true.
    const Case cases[] = {
        {u"a;b"_s, u";"_s, {u"a"_s, u"b"_s}},
        {u"a;b;"_s, u";"_s, {u"a"_s, u"b"_s, u""_s}},
        {u";a"_s, u";"_s, {u""_s, u"a"_s}},
        {u""_s, u";"_s, {}},
        {u"ab"_s, u""_s, {}},
        {u"ab"_s, u";"_s, {u"ab"_s}},
        {u"a::b::::c"_s, u"::"_s, {u"a"_s, u"b"_s, u""_s, u"c"_s}},
        {u"a;b"_s, u"a;b"_s, {u""_s, u""_s}},
        {u"a:"_s, u"::"_s, {u"a"_s}}, // the separator may start inside the last piece
        {u"a::b:"_s, u"::"_s, {u"a"_s, u"b"_s}},
    };
    for (const Case &c : cases) {
        TStringList list;
        list.Add(u"x"_s);
        EXPECT_TRUE(S::SplitStringW(c.source, c.at, list));
        EXPECT_EQ(test::lines(list), QStringList{u"x"_s} + c.expected) << c.source.toStdString();

        TAnsiStringList bytes;
        EXPECT_TRUE(S::SplitString(c.source.toLatin1(), c.at.toLatin1(), bytes));
        // ASSERT stops the test on a wrong count, because the loop below uses the same index on
        // the expected list and would run past its end.
        ASSERT_EQ(bytes.Count(), c.expected.size()) << c.source.toStdString();
        for (qint32 i = 0; i < bytes.Count(); ++i)
            EXPECT_EQ(bytes.Strings(i), c.expected[i].toLatin1());
    }
    // 8-bit pieces become UTF-16 through the ANSI page.
    TStringList wide;
    // Byte 0x80 must become the euro sign, as in Windows code page 1252; read as Latin-1 it would
    // be U+0080.
    EXPECT_TRUE(S::SplitString("\x80;\xe4", ";", wide));
    EXPECT_EQ(test::lines(wide), (QStringList{QString(QChar(0x20AC)), QString(QChar(0xE4))}));
}

TEST(StringsSplit, SplitReportsAFailingList)
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupError);
    // "b" and "a" go in, the second "b" is refused and "c" is never reached. The refusal comes
    // back as false and not as an exception. The list is sorted, so "a" stands first.
    EXPECT_FALSE(S::SplitStringW(u"b;a;b;c"_s, u";"_s, list));
    EXPECT_EQ(test::lines(list), (QStringList{u"a"_s, u"b"_s})); // pieces before the failure stay
}

TEST(StringsSplit, SplitFirstAndAtNumbers)
{
    QString l = u"?"_s, r = u"?"_s;
    EXPECT_TRUE(S::SplitFirstStringW(u"key=val=x"_s, u"="_s, l, r));
    EXPECT_EQ(l, u"key"_s);
    EXPECT_EQ(r, u"val=x"_s);
    // Without a separator both outputs are still written: the whole text goes left, and the old
    // "val=x" on the right is cleared.
    EXPECT_FALSE(S::SplitFirstStringW(u"key"_s, u"="_s, l, r));
    EXPECT_EQ(l, u"key"_s);
    EXPECT_EQ(r, u""_s);
    QByteArray la, ra;
    EXPECT_TRUE(S::SplitFirstString("a::b", "::", la, ra));
    EXPECT_EQ(la, "a");
    EXPECT_EQ(ra, "b");

    QString before = u"untouched"_s, behind = u"untouched"_s;
    // Without a digit the outputs are left alone, unlike in SplitFirstStringW.
    EXPECT_FALSE(S::SplitBeforeFirstNumber(u"abc"_s, before, behind));
    EXPECT_EQ(before, u"untouched"_s);
    EXPECT_TRUE(S::SplitBeforeFirstNumber(u"abc123"_s, before, behind));
    EXPECT_EQ(before, u"abc"_s);
    EXPECT_EQ(behind, u"123"_s);

    struct Case
    {
        QString content;
        bool allow;
        qint32 typeId;
        bool found;
        QString before, behind;
    };
    // The same text and typeId are cut differently depending on allow: "12.50 EUR." stays whole
    // with true and is cut behind "12.50" with false. A trailing "-" stays with the number for
    // typeId 2, but "-x" is cut off for 5.
    const Case cases[] = {
        {u"Invoice 2020 total"_s, false, 0, true, u"Invoice 2020"_s, u" total"_s},
        {u"12.50 EUR."_s, true, 5, true, u"12.50 EUR."_s, u""_s},
        {u"12.50 EUR."_s, false, 5, true, u"12.50"_s, u" EUR."_s},
        {u"1.1.2020-"_s, true, 2, true, u"1.1.2020-"_s, u""_s},
        {u"1.1.2020-x"_s, true, 5, true, u"1.1.2020"_s, u"-x"_s},
        {u"abc"_s, true, 2, false, u"u"_s, u"u"_s},
    };
    for (const Case &c : cases) {
        // Both outputs are reset for each row, so the "u" expected in the last one proves they
        // were not written.
        QString b = u"u"_s, h = u"u"_s;
        EXPECT_EQ(S::SplitAfterLastNumber(c.content, b, h, c.allow, c.typeId), c.found)
            << c.content.toStdString();
        EXPECT_EQ(b, c.before) << c.content.toStdString();
        EXPECT_EQ(h, c.behind) << c.content.toStdString();
    }
}

TEST(StringsSplit, PartsOfAText)
{
    // The start is one-based and the end exclusive, so 2 to 4 yields two characters.
    EXPECT_EQ(S::SubStringW(u"abcdef"_s, 2, 4, false, false), u"bc"_s);
    // The length 3 - 0 = 3 is taken before the start is moved to 1, hence "abc" and not "ab".
    EXPECT_EQ(S::SubStringW(u"abcdef"_s, 0, 3, false, false), u"abc"_s);
    EXPECT_EQ(S::SubStringW(u"abcdef"_s, 5, false, false), u"ef"_s);
    EXPECT_EQ(S::SubStringW(u"abcdef"_s, 4, 4, false, false), u""_s);
    EXPECT_EQ(S::SubStringW(u"abcdef"_s, 9, false, false), u""_s);
    // The first flag trims before cutting, so position 2 is the "b" of "abc".
    EXPECT_EQ(S::SubStringW(u"  abc  "_s, 2, true, false), u"bc"_s);
    EXPECT_EQ(S::SubStringW(u" a b "_s, 2, 5, false, true), u"a b"_s);
    // The second flag trims the piece: positions 3 to 5 hold " b ".
    EXPECT_EQ(S::SubStringW(u" a b "_s, 3, 6, false, true), u"b"_s);
    EXPECT_EQ(S::SubStringA("abcdef", 2, 4, false, false), "bc");
    EXPECT_EQ(S::SubStringA("abcdef", 5, false, false), "ef");

    EXPECT_EQ(S::GetCharsBeforeString(u"abcXd"_s, u"x"_s, 1, 2, true), u"bc"_s);
    EXPECT_EQ(S::GetCharsBeforeString(u"abcXd"_s, u"x"_s, 1, 2, false), u""_s);
    EXPECT_EQ(S::GetCharsBeforeString(u"abXd"_s, u"X"_s, 1, 9, false),
              u"ab"_s); // never the found text itself

    EXPECT_EQ(S::GetLastWords(u"one two three"_s, 2), u"two three"_s);
    // The quoted "b c" counts as one word and loses its marks, and the double blank shrinks to
    // one.
    EXPECT_EQ(S::GetLastWords(u"a \"b c\"  d"_s, 2), u"b c d"_s);
    EXPECT_EQ(S::GetLastWords(u"one two"_s, 5), u"one two"_s);

    struct LastCase
    {
        QString content, sep;
        bool ignoreLast;
        QString expected;
    };
    // The result is trimmed, as "abc " shows. ignoreLast only skips a separator at the very end,
    // so "a/b/c" gives "c" either way.
    const LastCase last[] = {
        {u"a/b/c"_s, u"/"_s, false, u"c"_s},
        {u"a/b/"_s, u"/"_s, true, u"b"_s},
        {u"a/b/"_s, u"/"_s, false, u""_s},
        {u"abc "_s, u"/"_s, false, u"abc"_s},
        {u"a/b/c"_s, u"/"_s, true, u"c"_s},
        {u"a::b:: c"_s, u"::"_s, false, u"c"_s},
        {u"a::b::"_s, u"::"_s, true, u"b"_s},
        {u"a/b/c/"_s, u"/"_s, true, u"c"_s}, // the element in front of the closing
                                             // separator
    };
    for (const LastCase &c : last)
        EXPECT_EQ(S::GetLastElement(c.content, c.sep, c.ignoreLast), c.expected) << c.content.toStdString();

    // The end marker is looked for behind the start marker, so the leading "]" is passed over.
    EXPECT_EQ(S::GetBetween("x]a[b]", "[", "]"), "b");
    EXPECT_EQ(S::GetBetween("a[ b ]", "[", "]"), "b");
    // An end marker that is missing from the text gives an empty result, while an empty end marker
    // means up to the end of the text.
    EXPECT_EQ(S::GetBetween("a[b", "[", "]"), "");
    EXPECT_EQ(S::GetBetween("a[ b", "[", ""), "b");
    EXPECT_EQ(S::GetBetween("abc", "[", "]"), "");
    // The inner pair is kept whole; stopping at the first ")" would give "g(x".
    EXPECT_EQ(S::GetBetweenW(QString(u"f(g(x))"_s), QString(u"("_s), QString(u")"_s)), u"g(x)"_s);
    EXPECT_EQ(S::GetBetweenW(QString(u")a(b)"_s), QString(u"("_s), QString(u")"_s)), u"b"_s);
    EXPECT_EQ(S::GetBetweenW(QString(u"a(b)"_s), QString(u"("_s), QString(u"))"_s)), u""_s);
    // Characters outside the ANSI page are told apart from each other.
    EXPECT_EQ(S::GetBetweenW(QString::fromUtf16(u"(a\u263Ab\u03A9"), QString(u"("_s),
                             QString::fromUtf16(u"\u263A")),
              u"a"_s);

    // Both positions point at the first character of a marker, "<a>" at 1 and "</a>" at 7, while
    // the text between them comes back trimmed.
    const TBetweenSearchResult r = S::GetBetweenW(u"<a> x </a>"_s, u"<a>"_s, u"</a>"_s, 1, 1);
    EXPECT_EQ(r.ResultString, u"x"_s);
    EXPECT_EQ(r.BeginPos, 1);
    EXPECT_EQ(r.EndPos, 7);
    const TBetweenSearchResult open = S::GetBetweenW(u"key: value "_s, u"key:"_s, u""_s, 1, 1);
    EXPECT_EQ(open.ResultString, u"value"_s);
    const TBetweenSearchResult none = S::GetBetweenW(u"abc"_s, u"<"_s, u">"_s, 3, 1);
    EXPECT_EQ(none.ResultString, u""_s);
    EXPECT_EQ(none.BeginPos, 0);
    EXPECT_EQ(none.EndPos, 0);
    EXPECT_EQ(S::GetBetweenW(u"abc"_s, u"<"_s, u""_s, 1, 1).ResultString,
              u""_s); // no start marker, nothing between
}

TEST(StringsSplit, WordsAndPadding)
{
    EXPECT_EQ(S::GetWordCount(u"  a   b "_s), 2);
    EXPECT_EQ(S::GetWordCount(u"    "_s), 0);
    // Only blanks separate words; a tab does not.
    EXPECT_EQ(S::GetWordCount(u"a\tb"_s), 1);
    EXPECT_EQ(S::GetWordCountAfter(u"Total: one two"_s, u"TOTAL:"_s, -1), 2);
    // -1 tells a missing marker apart from one with no words behind it.
    EXPECT_EQ(S::GetWordCountAfter(u"Total: one two"_s, u"Sum:"_s, -1), -1);

    EXPECT_EQ(S::FillIntNull(42, 5), "00042");
    EXPECT_EQ(S::FillIntNull(42, 1), "42");
    // The width is capped at 63: 61 zeros plus the two digits. FillBlankBack below reaches the
    // full 100.
    EXPECT_EQ(S::FillIntNull(42, 100), QByteArray(61, '0') + "42");
    // The number is padded as text, so the zeros go in front of the minus sign.
    EXPECT_EQ(S::FillIntNull(-5, 4), "00-5");
    EXPECT_EQ(S::FillIntNullW(7, 3), u"007"_s);
    EXPECT_EQ(S::FillStrNull("ab", 4), "00ab");
    EXPECT_EQ(S::FillStrNullW(u"ab"_s, 4), u"00ab"_s);
    EXPECT_EQ(S::FillBlankBack(QString(u"ab"_s), 4), u"ab  "_s);
    EXPECT_EQ(S::FillBlankFront(QString(u"ab"_s), 4), u"  ab"_s);
    EXPECT_EQ(S::FillBlankFront(QByteArray("ab"), 1), "ab");
    EXPECT_EQ(S::FillBlankBack(QByteArray("ab"), 100).size(), 100);
}

} // namespace

} // namespace
} // namespace zq
