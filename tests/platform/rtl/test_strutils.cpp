/*
 * Table-driven GoogleTest cases fix the results of the string, integer-text and rounding helpers
 * in zq::rtl, with the weight on boundary input. Most tables pair literal input with the expected
 * output, and the loops stream that input so a failing row can be identified. Many string helpers
 * run on both QString and QByteArray, whose high bytes stand for Windows-1252 characters. The
 * tests share no data except the process-wide default QLocale, which the comparison test swaps and
 * restores.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {
QString u(const char *utf8)
{
    // Non-ASCII text is spelled as UTF-8 escapes, so \xC3\xA4 becomes the single character ä;
    // QByteArray literals bypass this and keep their raw bytes.
    return QString::fromUtf8(utf8);
}
} // namespace

TEST(StrUtils, CopyPosDeleteInsertClampLikeDelphi)
{
    struct CopyCase
    {
        qsizetype index, count;
        const char *expected;
    };
    // Positions are 1-based. An index below 1 is raised to 1 without shortening the count, so {0,
    // 2} gives "ab" and not "a". MaxInt means "to the end", where a 32-bit index + count would
    // overflow.
    const CopyCase copies[] = {
        {1, 3, "abc"}, {0, 2, "ab"}, {-5, 2, "ab"}, {4, 10, "def"},       {6, 1, "f"},
        {7, 1, ""},    {3, -1, ""},  {3, 0, ""},    {2, MaxInt, "bcdef"},
    };
    for (const auto &c : copies) {
        EXPECT_EQ(Copy(u("abcdef"), c.index, c.count), u(c.expected)) << c.index << "," << c.count;
        EXPECT_EQ(Copy(QByteArray("abcdef"), c.index, c.count), QByteArray(c.expected)) << c.index;
    }

    struct PosCase
    {
        const char *sub, *s;
        qsizetype offset, expected;
    };
    // The offset only moves the start of the search; the result still counts from the start of the
    // string, so "b" in "abcb" from 3 gives 4. Zero means not found, and an empty needle or offset
    // 0 yields it too.
    const PosCase positions[] = {
        {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0},  {"", "abc", 1, 0},
        {"x", "abc", 1, 0},  {"a", "abc", 0, 0},  {"cb", "abcb", 1, 3}, {"a", "", 1, 0},
    };
    for (const auto &c : positions) {
        EXPECT_EQ(Pos(u(c.sub), u(c.s), c.offset), c.expected) << c.sub << " in " << c.s << " @" << c.offset;
        EXPECT_EQ(PosEx(QByteArray(c.sub), QByteArray(c.s), c.offset), c.expected) << c.sub;
    }
    EXPECT_EQ(Pos(QChar(u'c'), u("abc")), 3);
    EXPECT_EQ(Pos('z', QByteArray("abc")), 0);

    struct EditCase
    {
        qsizetype index, count;
        const char *expected;
    };
    // Unlike Copy, Delete does not raise index 0 to 1: {0, 2} leaves the text alone. An excessive
    // count stops at the end, so {5, 99} removes just "ef".
    const EditCase deletes[] = {
        {2, 2, "adef"}, {0, 2, "abcdef"}, {7, 1, "abcdef"}, {5, 99, "abcd"}, {1, -1, "abcdef"}};
    for (const auto &c : deletes) {
        QString s = u("abcdef");
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, u(c.expected)) << c.index << "," << c.count;
        QByteArray b("abcdef");
        Delete(b, c.index, c.count);
        EXPECT_EQ(b, QByteArray(c.expected));
    }
    // Insert clamps at both ends, so -3 prepends and 99 appends; the count field is unused in
    // these rows.
    const EditCase inserts[] = {
        {1, 0, "XYabc"}, {-3, 0, "XYabc"}, {2, 0, "aXYbc"}, {4, 0, "abcXY"}, {99, 0, "abcXY"}};
    for (const auto &c : inserts) {
        QString s = u("abc");
        Insert(u("XY"), s, c.index);
        EXPECT_EQ(s, u(c.expected)) << c.index;
    }

    EXPECT_EQ(ToQtIndex(1), 0);
    // Qt's -1 for not found maps to Delphi's 0.
    EXPECT_EQ(ToDelphiPos(-1), 0);
    EXPECT_EQ(ToDelphiPos(0), 1);
}

TEST(StrUtils, TrimAndCase)
{
    EXPECT_EQ(Trim(u(" \t\x01x y\r\n")), u("x y"));
    EXPECT_EQ(TrimLeft(u("  x ")), u("x "));
    EXPECT_EQ(TrimRight(QByteArray("  x \x1f")), QByteArray("  x"));
    EXPECT_EQ(Trim(u("\xC2\xA0x")), u("\xC2\xA0x")); // no-break space is above the blank

    EXPECT_EQ(UpperCase(u("abc\xC3\xA4\xC3\x9F")), u("ABC\xC3\xA4\xC3\x9F")); // ASCII only
    EXPECT_EQ(LowerCase(QByteArray("ABC\xC4")), QByteArray("abc\xC4"));
    // The literal is split because a hex escape swallows every hex digit after it: \x9Fe would be
    // read as one escape.
    EXPECT_EQ(AnsiUpperCase(u("stra\xC3\x9F"
                              "e \xC3\xA4")),
              u("STRA\xC3\x9F"
                "E \xC3\x84")); // ß stays, length kept
    EXPECT_EQ(AnsiLowerCase(u("\xC3\x84"
                              "B")),
              u("\xC3\xA4"
                "b"));
    // ÿ is 0xFF but its capital is 0x9F, so subtracting 0x20 would wrongly give 0xDF, which is ß.
    EXPECT_EQ(AnsiUpperCase(QByteArray("\xE4\xFF\x9A\xB5")),
              QByteArray("\xC4\x9F\x8A\xB5")); // ä ÿ š µ in 1252
    EXPECT_EQ(AnsiLowerCase(QByteArray("\xC4\x9F\x8A")), QByteArray("\xE4\xFF\x9A"));
}

TEST(StrUtils, Comparisons)
{
    EXPECT_LT(CompareStr(u("A"), u("a")), 0);
    EXPECT_EQ(CompareText(u("abc"), u("ABC")), 0);
    EXPECT_NE(CompareText(u("\xC3\xA4"), u("\xC3\x84")), 0); // only a..z fold
    EXPECT_LT(CompareText(QByteArray("ab"), QByteArray("ABC")), 0);
    EXPECT_TRUE(SameText(u("Hello"), u("hELLO")));
    EXPECT_FALSE(SameText(u("Hello"), u("Hell")));

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_LT(AnsiCompareText(u("\xC3\xA4pfel"), u("Birne")), 0); // ä sorts with a
    EXPECT_LT(AnsiCompareText(QByteArray("\xE4pfel"), QByteArray("Birne")), 0);
    EXPECT_TRUE(AnsiSameText(u("\xC3\x84RGER"), u("\xC3\xA4rger")));
    EXPECT_FALSE(AnsiSameStr(u("\xC3\x84RGER"), u("\xC3\xA4rger")));
    EXPECT_NE(AnsiCompareStr(QByteArray("a"), QByteArray("A")), 0);
    // EXPECT macros carry on after a failure, so this restore is still reached; an ASSERT above
    // could return early and leave later tests with German collation.
    QLocale::setDefault(saved);
}

TEST(StrUtils, QuotingDelimitersAndReplace)
{
    EXPECT_EQ(QuotedStr(u("it's")), u("'it''s'"));
    EXPECT_EQ(AnsiQuotedStr(QByteArray("a\"b"), '"'), QByteArray("\"a\"\"b\""));
    EXPECT_EQ(AnsiDequotedStr(u("'it''s' rest"), QChar(u'\'')), u("it's"));
    EXPECT_EQ(AnsiDequotedStr(u("plain"), QChar(u'\'')), u("plain"));
    EXPECT_EQ(AnsiDequotedStr(u("''"), QChar(u'\'')), u("''")); // empty result: the input comes back
    qsizetype pos = 1;
    // Here pos is zero-based: 1 is the quote after x. With no closing quote the text runs to the
    // end, leaving pos at the input length, 7.
    EXPECT_EQ(AnsiExtractQuotedStr(QByteArray("x\"ab\"\"c"), pos, '"'), QByteArray("ab\"c"));
    EXPECT_EQ(pos, 7);

    EXPECT_EQ(LastDelimiter(u("\\/"), u("a/b\\c.txt")), 4);
    EXPECT_EQ(LastDelimiter(u("."), u("abc")), 0);
    EXPECT_TRUE(IsDelimiter(u(",;"), u("a;b"), 2));
    EXPECT_FALSE(IsDelimiter(u(",;"), u("a;b"), 4));
    EXPECT_FALSE(IsDelimiter(u(",;"), u("a;b"), 0));
    EXPECT_EQ(StringOfChar(QChar(u'-'), 3), u("---"));
    EXPECT_EQ(StringOfChar('x', -1), QByteArray());

    // Without flags the match is case-sensitive and stops after the first hit, so X is skipped.
    EXPECT_EQ(StringReplace(u("aXbxc"), u("x"), u("-")), u("aXb-c"));
    EXPECT_EQ(StringReplace(u("aXbxc"), u("x"), u("-"), rfReplaceAll | rfIgnoreCase), u("a-b-c"));
    EXPECT_EQ(
        StringReplace(u("\xC3\x84rger \xC3\xA4rger"), u("\xC3\xA4"), u("ae"), rfReplaceAll | rfIgnoreCase),
        u("aerger aerger"));
    // Inserted text must not be searched again, or replacing "a" with "aa" would never finish.
    EXPECT_EQ(StringReplace(QByteArray("aaa"), QByteArray("a"), QByteArray("aa"), rfReplaceAll),
              QByteArray("aaaaaa"));
    EXPECT_EQ(StringReplace(u("abc"), QString(), u("x"), rfReplaceAll), u("abc"));
}

TEST(StrUtils, IntegerTextFollowsVal)
{
    struct Case
    {
        const char *text;
        bool ok;
        qint32 value;
    };
    // Leading spaces, a sign and then a hex prefix are accepted in that order, but no trailing
    // space or leading tab. Hex may fill all 32 bits, so $FFFFFFFF wraps to -1, while decimal
    // 2147483648 is rejected.
    const Case cases[] = {
        {"42", true, 42},
        {"  -17", true, -17},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"0x10", true, 16},
        {"X10", true, 16},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"\t1", false, 0},
        {"1a", false, 0},
        {"1.0", false, 0},
        {"\xD9\xA1", false, 0}, // Arabic-Indic one
    };
    for (const Case &c : cases) {
        qint32 v = 0;
        EXPECT_EQ(TryStrToInt(u(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // No row expects -99, so getting it proves the fallback was used.
        EXPECT_EQ(StrToIntDef(u(c.text), -99), c.ok ? c.value : -99) << c.text;
    }
    try {
        StrToInt(u("12x"));
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, u("'12x' is not a valid integer value"));
    }
    EXPECT_EQ(StrToInt64(u("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(StrToInt64(u("$FFFFFFFFFFFFFFFF")), -1);
    EXPECT_EQ(StrToInt64Def(u("9223372036854775808"), 7), 7);
    EXPECT_THROW(StrToInt64(u("abc")), EConvertError);

    EXPECT_EQ(IntToStr(-123), u("-123"));
    // This is 2^53 + 1, which a double cannot hold, so a detour through floating point would show.
    EXPECT_EQ(IntToStr(Q_INT64_C(9007199254740993)), u("9007199254740993"));
    EXPECT_EQ(IntToHex(255, 4), u("00FF"));
    // The digit count is a minimum, and negatives print in two's complement at the argument's
    // width: 8 digits for qint32, 16 for qint64.
    EXPECT_EQ(IntToHex(qint32(-1), 2), u("FFFFFFFF"));
    EXPECT_EQ(IntToHex(qint64(-1), 1), u("FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(IntToHex(quint32(0), 0), u("0"));
}

TEST(RtlMath, RoundHalvesToEvenAndTruncates)
{
    struct Case
    {
        double v;
        qint64 round, trunc, ceil, floor;
    };
    // Ties go to the even neighbour: 1.5 and 2.5 both round to 2. Negative rows separate Trunc,
    // towards zero, from Floor: -0.5 gives 0 and -1.
    const Case cases[] = {
        {0.5, 0, 0, 1, 0},      {1.5, 2, 1, 2, 1},      {2.5, 2, 2, 3, 2},    {-0.5, 0, 0, 0, -1},
        {-1.5, -2, -1, -1, -2}, {-2.5, -2, -2, -2, -3}, {2.4999, 2, 2, 3, 2}, {-2.6, -3, -2, -2, -3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DelphiRound(c.v), c.round) << c.v;
        EXPECT_EQ(Trunc(c.v), c.trunc) << c.v;
        EXPECT_EQ(Ceil(c.v), c.ceil) << c.v;
        EXPECT_EQ(Floor(c.v), c.floor) << c.v;
    }
    EXPECT_DOUBLE_EQ(Frac(-3.25), -0.25);
    EXPECT_DOUBLE_EQ(Int(-3.75), -3.0);
    // The second argument is a power of ten, so 2 rounds to hundreds. RoundTo sends the tie 250 to
    // the even 200, while SimpleRoundTo moves it away from zero to 300.
    EXPECT_DOUBLE_EQ(RoundTo(250, 2), 200);
    EXPECT_DOUBLE_EQ(RoundTo(350, 2), 400);
    EXPECT_DOUBLE_EQ(SimpleRoundTo(250, 2), 300);
    EXPECT_DOUBLE_EQ(SimpleRoundTo(-250, 2), -300);
    EXPECT_DOUBLE_EQ(SimpleRoundTo(1.234), 1.23);
    EXPECT_THROW(DelphiRound(std::nan("")), EInvalidOp);
    EXPECT_THROW(Trunc(1e19), EInvalidOp);
    // -2^63 is exact as a double and is still a valid qint64, so the lower limit is inclusive.
    EXPECT_EQ(DelphiRound(-9223372036854775808.0), INT64_MIN);
}

} // namespace
} // namespace zq
