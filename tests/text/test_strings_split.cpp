#include "text/zqStrings.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

using S = TzqStrings;

QStringList linesOf(const TStrings &l)
{
    QStringList out;
    for (qint32 i = 0; i < l.Count(); ++i)
        out.append(l.Strings(i));
    return out;
}

TEST(StringsSplit, SplitAppendsPiecesAndKeepsWhatTheListHeld)
{
    struct Case
    {
        QString source, at;
        QStringList expected;
    };
    const Case cases[] = {
        {"a;b", ";", {"a", "b"}},
        {"a;b;", ";", {"a", "b", ""}},
        {";a", ";", {"", "a"}},
        {"", ";", {}},
        {"ab", "", {}},
        {"ab", ";", {"ab"}},
        {"a::b::::c", "::", {"a", "b", "", "c"}},
        {"a;b", "a;b", {"", ""}},
        {"a:", "::", {"a"}}, // the separator may start inside the last piece
        {"a::b:", "::", {"a", "b"}},
    };
    for (const Case &c : cases) {
        TStringList list;
        list.Add("x");
        EXPECT_TRUE(S::SplitStringW(c.source, c.at, list));
        EXPECT_EQ(linesOf(list), QStringList{"x"} + c.expected) << c.source.toStdString();

        TAnsiStringList bytes;
        EXPECT_TRUE(S::SplitString(c.source.toLatin1(), c.at.toLatin1(), bytes));
        ASSERT_EQ(bytes.Count(), c.expected.size()) << c.source.toStdString();
        for (qint32 i = 0; i < bytes.Count(); ++i)
            EXPECT_EQ(bytes.Strings(i), c.expected[i].toLatin1());
    }
    // 8-bit pieces become UTF-16 through the ANSI page.
    TStringList wide;
    EXPECT_TRUE(S::SplitString("\x80;\xe4", ";", wide));
    EXPECT_EQ(linesOf(wide), (QStringList{QString(QChar(0x20AC)), QString(QChar(0xE4))}));
}

TEST(StringsSplit, SplitReportsAFailingList)
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupError);
    EXPECT_FALSE(S::SplitStringW("b;a;b;c", ";", list));
    EXPECT_EQ(linesOf(list), (QStringList{"a", "b"})); // pieces before the failure stay
}

TEST(StringsSplit, SplitFirstAndAtNumbers)
{
    QString l = "?", r = "?";
    EXPECT_TRUE(S::SplitFirstStringW("key=val=x", "=", l, r));
    EXPECT_EQ(l, "key");
    EXPECT_EQ(r, "val=x");
    EXPECT_FALSE(S::SplitFirstStringW("key", "=", l, r));
    EXPECT_EQ(l, "key");
    EXPECT_EQ(r, "");
    QByteArray la, ra;
    EXPECT_TRUE(S::SplitFirstString("a::b", "::", la, ra));
    EXPECT_EQ(la, "a");
    EXPECT_EQ(ra, "b");

    QString before = "untouched", behind = "untouched";
    EXPECT_FALSE(S::SplitBeforeFirstNumber("abc", before, behind));
    EXPECT_EQ(before, "untouched");
    EXPECT_TRUE(S::SplitBeforeFirstNumber("abc123", before, behind));
    EXPECT_EQ(before, "abc");
    EXPECT_EQ(behind, "123");

    struct Case
    {
        QString content;
        bool allow;
        qint32 typeId;
        bool found;
        QString before, behind;
    };
    const Case cases[] = {
        {"Invoice 2020 total", false, 0, true, "Invoice 2020", " total"},
        {"12.50 EUR.", true, 5, true, "12.50 EUR.", ""},
        {"12.50 EUR.", false, 5, true, "12.50", " EUR."},
        {"1.1.2020-", true, 2, true, "1.1.2020-", ""},
        {"1.1.2020-x", true, 5, true, "1.1.2020", "-x"},
        {"abc", true, 2, false, "u", "u"},
    };
    for (const Case &c : cases) {
        QString b = "u", h = "u";
        EXPECT_EQ(S::SplitAfterLastNumber(c.content, b, h, c.allow, c.typeId), c.found)
            << c.content.toStdString();
        EXPECT_EQ(b, c.before) << c.content.toStdString();
        EXPECT_EQ(h, c.behind) << c.content.toStdString();
    }
}

TEST(StringsSplit, PartsOfAText)
{
    EXPECT_EQ(S::SubStringW("abcdef", 2, 4, false, false), "bc");
    EXPECT_EQ(S::SubStringW("abcdef", 0, 3, false, false), "abc");
    EXPECT_EQ(S::SubStringW("abcdef", 5, false, false), "ef");
    EXPECT_EQ(S::SubStringW("abcdef", 4, 4, false, false), "");
    EXPECT_EQ(S::SubStringW("abcdef", 9, false, false), "");
    EXPECT_EQ(S::SubStringW("  abc  ", 2, true, false), "bc");
    EXPECT_EQ(S::SubStringW(" a b ", 2, 5, false, true), "a b");
    EXPECT_EQ(S::SubStringW(" a b ", 3, 6, false, true), "b");
    EXPECT_EQ(S::SubStringA("abcdef", 2, 4, false, false), "bc");
    EXPECT_EQ(S::SubStringA("abcdef", 5, false, false), "ef");

    EXPECT_EQ(S::GetCharsBeforeString("abcXd", "x", 1, 2, true), "bc");
    EXPECT_EQ(S::GetCharsBeforeString("abcXd", "x", 1, 2, false), "");
    EXPECT_EQ(S::GetCharsBeforeString("abXd", "X", 1, 9, false), "ab"); // never the found text itself

    EXPECT_EQ(S::GetLastWords("one two three", 2), "two three");
    EXPECT_EQ(S::GetLastWords("a \"b c\"  d", 2), "b c d");
    EXPECT_EQ(S::GetLastWords("one two", 5), "one two");

    struct LastCase
    {
        QString content, sep;
        bool ignoreLast;
        QString expected;
    };
    const LastCase last[] = {
        {"a/b/c", "/", false, "c"},  {"a/b/", "/", true, "b"},   {"a/b/", "/", false, ""},
        {"abc ", "/", false, "abc"}, {"a/b/c", "/", true, "c"},  {"a::b:: c", "::", false, "c"},
        {"a::b::", "::", true, "b"}, {"a/b/c/", "/", true, "c"}, // the element in front of the closing
                                                                 // separator
    };
    for (const LastCase &c : last)
        EXPECT_EQ(S::GetLastElement(c.content, c.sep, c.ignoreLast), c.expected) << c.content.toStdString();

    EXPECT_EQ(S::GetBetween("x]a[b]", "[", "]"), "b");
    EXPECT_EQ(S::GetBetween("a[ b ]", "[", "]"), "b");
    EXPECT_EQ(S::GetBetween("a[b", "[", "]"), "");
    EXPECT_EQ(S::GetBetween("a[ b", "[", ""), "b");
    EXPECT_EQ(S::GetBetween("abc", "[", "]"), "");
    EXPECT_EQ(S::GetBetweenW(QString("f(g(x))"), QString("("), QString(")")), "g(x)");
    EXPECT_EQ(S::GetBetweenW(QString(")a(b)"), QString("("), QString(")")), "b");
    EXPECT_EQ(S::GetBetweenW(QString("a(b)"), QString("("), QString("))")), "");
    // Characters outside the ANSI page are told apart from each other.
    EXPECT_EQ(
        S::GetBetweenW(QString::fromUtf16(u"(a\u263Ab\u03A9"), QString("("), QString::fromUtf16(u"\u263A")),
        "a");

    const TBetweenSearchResult r = S::GetBetweenW("<a> x </a>", "<a>", "</a>", 1, 1);
    EXPECT_EQ(r.ResultString, "x");
    EXPECT_EQ(r.BeginPos, 1);
    EXPECT_EQ(r.EndPos, 7);
    const TBetweenSearchResult open = S::GetBetweenW("key: value ", "key:", "", 1, 1);
    EXPECT_EQ(open.ResultString, "value");
    const TBetweenSearchResult none = S::GetBetweenW("abc", "<", ">", 3, 1);
    EXPECT_EQ(none.ResultString, "");
    EXPECT_EQ(none.BeginPos, 0);
    EXPECT_EQ(none.EndPos, 0);
    EXPECT_EQ(S::GetBetweenW("abc", "<", "", 1, 1).ResultString, ""); // no start marker, nothing between
}

TEST(StringsSplit, WordsAndPadding)
{
    EXPECT_EQ(S::GetWordCount("  a   b "), 2);
    EXPECT_EQ(S::GetWordCount("    "), 0);
    EXPECT_EQ(S::GetWordCount("a\tb"), 1);
    EXPECT_EQ(S::GetWordCountAfter("Total: one two", "TOTAL:", -1), 2);
    EXPECT_EQ(S::GetWordCountAfter("Total: one two", "Sum:", -1), -1);

    EXPECT_EQ(S::FillIntNull(42, 5), "00042");
    EXPECT_EQ(S::FillIntNull(42, 1), "42");
    EXPECT_EQ(S::FillIntNull(42, 100), QByteArray(61, '0') + "42");
    EXPECT_EQ(S::FillIntNull(-5, 4), "00-5");
    EXPECT_EQ(S::FillIntNullW(7, 3), "007");
    EXPECT_EQ(S::FillStrNull("ab", 4), "00ab");
    EXPECT_EQ(S::FillStrNullW("ab", 4), "00ab");
    EXPECT_EQ(S::FillBlankBack(QString("ab"), 4), "ab  ");
    EXPECT_EQ(S::FillBlankFront(QString("ab"), 4), "  ab");
    EXPECT_EQ(S::FillBlankFront(QByteArray("ab"), 1), "ab");
    EXPECT_EQ(S::FillBlankBack(QByteArray("ab"), 100).size(), 100);
}

} // namespace

} // namespace
} // namespace zq
