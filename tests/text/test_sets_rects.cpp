/*
 * Tests the conversions between sets and texts and between the rectangle types and texts. A set is
 * a block of 1, 2 or 4 bytes in which bit n stands for the nth name of its type info. The
 * rectangle tests mostly fix how width and height relate to the edges, which differs from one
 * conversion to the next. They also show what becomes of missing, malformed or too large numbers.
 */
#include "text/zqTypes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// The position of a name is its bit: fsBold is bit 0 and fsStrikeOut bit 3. The 1 is the size of
// the set in bytes.
const TzqTypes::TSetTypeInfo kStyles{{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, 1};

// Twelve members, m0 to m11, do not fit into one byte. The size is left to the caller, so that
// sizes that are not supported can be tried too.
TzqTypes::TSetTypeInfo twelve(qint32 size)
{
    TzqTypes::TSetTypeInfo info;
    for (int i = 0; i < 12; ++i)
        info.Names.append("m" + QByteArray::number(i));
    info.Size = size;
    return info;
}

TEST(SetTexts, SetToString)
{
    struct Case
    {
        quint32 bits;
        bool brackets;
        const char *text;
    };
    const Case cases[] = {
        {0, false, ""},
        {0, true, "[]"},
        {0b0101, false, "fsBold,fsUnderline"},
        {0b1111, true, "[fsBold,fsItalic,fsUnderline,fsStrikeOut]"},
        {0b110000, false, ""}, // bits without a member name
    };
    for (const Case &c : cases) {
        // The set is read from memory by its size, so the variable has to be exactly the one byte
        // that kStyles gives.
        const quint8 value = quint8(c.bits);
        EXPECT_EQ(TzqTypes::SetToString(kStyles, &value, c.brackets), c.text) << c.bits;
    }
    // 0x0A01 has bits 0, 9 and 11 set, so the second byte is read too.
    const quint16 wide = 0x0A01;
    EXPECT_EQ(TzqTypes::SetToString(twelve(2), &wide, false), "m0,m9,m11");
    const quint32 any = 0xFFFFFFFF;
    EXPECT_EQ(TzqTypes::SetToString(twelve(3), &any, true), "[]"); // unsupported size reads empty
}

TEST(SetTexts, StringToSet)
{
    struct Case
    {
        const char *text;
        quint8 expected;
    };
    // Case, outer blanks, repeated commas and a missing bracket do not matter, and a blank
    // separates names just as a comma does. A semicolon does not: "fsBold;fsItalic" is one unknown
    // name and so empties the set. A repeated name sets the same bit again.
    const Case cases[] = {
        {"", 0},
        {"[fsBold, fsUnderline]", 0b0101},
        {"fsbold,FSITALIC", 0b0011},
        {"  [ fsStrikeOut ]  ", 0b1000},
        {"fsBold,,, fsItalic]", 0b0011},
        {"fsBold,unknown,fsItalic", 0}, // an unknown name empties the set
        {"fsBold;fsItalic", 0},
        {"fsBold fsBold", 0b0001},
    };
    for (const Case &c : cases) {
        quint8 value = 0xFF; // cleared first
        // True comes back even when an unknown name has emptied the set, so the result does not
        // tell whether the text was understood.
        EXPECT_TRUE(TzqTypes::StringToSet(kStyles, &value, c.text)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(TzqTypes::SetToString(kStyles, &value, false),
                  TzqTypes::SetToString(kStyles, &c.expected, false));
    }
    // sizes: two and four bytes hold members beyond 7; other sizes are refused and left alone
    quint16 wide = 0;
    // The order of the names is free: m9 is 0x0200, m11 is 0x0800 and m0 is 1, together 0x0A01.
    EXPECT_TRUE(TzqTypes::StringToSet(twelve(2), &wide, "[m9,m11,m0]"));
    EXPECT_EQ(wide, 0x0A01);
    quint32 four = 0;
    EXPECT_TRUE(TzqTypes::StringToSet(twelve(4), &four, "m11"));
    EXPECT_EQ(four, 0x0800u);
    quint32 untouched = 0x12345678;
    // The variable has four bytes, so writing a set of eight would run past its end.
    EXPECT_FALSE(TzqTypes::StringToSet(twelve(8), &untouched, "m1"));
    EXPECT_FALSE(TzqTypes::StringToSet(twelve(3), &untouched, ""));
    EXPECT_EQ(untouched, 0x12345678u);
}

void expectRel(const TRelRect &r, std::array<double, 6> want, const char *what)
{
    // Comparing doubles exactly works because the tests use only whole numbers and halves.
    const std::array<double, 6> got{r.Left, r.Top, r.Right, r.Bottom, r.Width, r.Height};
    EXPECT_EQ(got, want) << what;
}

void expectAdv(const TAdvRect &r, std::array<qint32, 6> want, const char *what)
{
    const std::array<qint32, 6> got{r.Left, r.Top, r.Right, r.Bottom, r.Width, r.Height};
    EXPECT_EQ(got, want) << what;
}

TEST(RectTexts, RealRectanglesFromText)
{
    struct Case
    {
        const char *text;
        std::array<double, 6> ltrb; // StrToFloatRect
        std::array<double, 6> ltwh; // StrToFloatRectLTWH
    };
    // Read as edges, the width is right minus left: 11 - 1 = 10. Read with sizes, right is left +
    // width - 1: 1 + 11 - 1 = 11. The 1 is taken off only for sizes above zero: width 0 leaves
    // right at left, and 1 with width -2 gives -1. Missing or unreadable numbers count as 0, and a
    // fifth one is ignored.
    const Case cases[] = {
        {"1,2,11,22", {1, 2, 11, 22, 10, 20}, {1, 2, 11, 23, 11, 22}},
        {"0.5,1.5,2,3", {0.5, 1.5, 2, 3, 1.5, 1.5}, {0.5, 1.5, 1.5, 3.5, 2, 3}},
        {"10,20,5,0", {10, 20, 5, 0, -5, -20}, {10, 20, 14, 20, 5, 0}},
        {"1,1,-2,3", {1, 1, -2, 3, -3, 2}, {1, 1, -1, 3, -2, 3}},
        {"1,2", {1, 2, 0, 0, -1, -2}, {1, 2, 1, 2, 0, 0}},
        {"a,2,3,4,5", {0, 2, 3, 4, 3, 2}, {0, 2, 2, 5, 3, 4}},
        {"", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        expectRel(TzqTypes::StrToFloatRect(QString::fromLatin1(c.text)), c.ltrb, c.text);
        expectRel(TzqTypes::StrToFloatRectLTWH(QString::fromLatin1(c.text)), c.ltwh, c.text);
    }
    expectRel(TzqTypes::FloatRect(1, 2, 4, 8), {1, 2, 4, 8, 3, 6}, "FloatRect");
}

TEST(RectTexts, ConversionsBetweenRectangles)
{
    struct Case
    {
        TRelRect in;
        std::array<qint32, 6> adv;
    };
    constexpr double big = 1e20;
    // Right and bottom of the input are 0 because they are not used; the edges are worked out
    // again from the rounded position and size. In the first case 0.5 becomes 0 and 2.5 becomes 2,
    // so right is 0 + 2 - 1 = 1. Positions beyond 32 bits stop at the limits.
    const Case cases[] = {
        {{0.5, 1.5, 0, 0, 2.5, 3.5}, {0, 2, 1, 5, 2, 4}}, // halves to even
        {{10.4, 20.6, 0, 0, 0.4, -3.2}, {10, 21, 10, 18, 0, -3}},
        {{big, -big, 0, 0, 1, 1},
         {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(),
          std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(), 1, 1}},
    };
    for (const Case &c : cases) {
        expectAdv(TzqTypes::FloatRectToAdvRect(c.in), c.adv, "FloatRectToAdvRect");
        const TRect t = TzqTypes::FloatRectToTRect(c.in);
        EXPECT_EQ((std::array<qint32, 4>{t.Left, t.Top, t.Right, t.Bottom}),
                  (std::array<qint32, 4>{c.adv[0], c.adv[1], c.adv[2], c.adv[3]}));
    }
    // A TRect's right edge lies just outside it, while the real rectangle names the last position
    // inside: width 10 from 0 ends at 9. An extent of zero or less is not shortened, as the next
    // line shows.
    expectRel(TzqTypes::TRectToFloatRect(TRect{0, 0, 10, 10}), {0, 0, 9, 9, 10, 10}, "TRect 10x10");
    expectRel(TzqTypes::TRectToFloatRect(TRect{5, 5, 5, 2}), {5, 5, 5, 2, 0, -3}, "TRect flat");
    // Here both edges belong to the rectangle, so the width is 10 - 1 + 1 = 10 and the height 20 -
    // 2 + 1 = 19.
    expectAdv(TzqTypes::AdvRect(1, 2, 10, 20), {1, 2, 10, 20, 10, 19}, "AdvRect");
    EXPECT_EQ(TzqTypes::AdvRectToStr(TzqTypes::AdvRect(-1, 0, 7, 2147483647)), "-1,0,7,2147483647");
    EXPECT_EQ(TzqTypes::RectToStr(TRect{3, -4, 5, 6}), "3,-4,5,6");
}

TEST(RectTexts, IntegerRectanglesFromTextAndEmptiness)
{
    // Unlike AdvRect, the text form takes plain differences: 11 - 1 = 10. "$10" and "0x20" are
    // read as hexadecimal 16 and 32, and what is no integer becomes 0. In the last row 2147483647
    // + 2147483648 wraps to -1.
    const std::pair<const char *, std::array<qint32, 6>> adv[] = {
        {"1,2,11,22", {1, 2, 11, 22, 10, 20}},
        {"$10,0x20, 30,x", {16, 32, 30, 0, 14, -32}},
        {"1.5,2,3,4", {0, 2, 3, 4, 3, 2}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"-2147483648,0,2147483647,0", {-2147483648, 0, 2147483647, 0, -1, 0}}, // wraps like 32-bit sums
    };
    for (const auto &[text, want] : adv)
        expectAdv(TzqTypes::StrToAdvRect(QString::fromLatin1(text)), want, text);

    // StrToRect marks a field that is there but unreadable with -1, and a field that is missing
    // with 0. An empty text counts as one unreadable field, and the comma at the end of "1,2,"
    // opens a third.
    const std::pair<const char *, std::array<qint32, 4>> rects[] = {
        {"", {-1, 0, 0, 0}},     {"1,2,3,4,5", {1, 2, 3, 4}}, {"1,x", {1, -1, 0, 0}},
        {"1,2,3", {1, 2, 3, 0}}, {"1,2,", {1, 2, -1, 0}},     {" 7 ,8", {-1, 8, 0, 0}},
    };
    for (const auto &[text, want] : rects) {
        const TRect r = TzqTypes::StrToRect(QString::fromLatin1(text));
        EXPECT_EQ((std::array<qint32, 4>{r.Left, r.Top, r.Right, r.Bottom}), want) << text;
    }

    // Empty means that every field is zero, not that the area is: a rectangle of width 0 with
    // bottom 1 is not empty.
    EXPECT_TRUE(TzqTypes::IsRectEmpty(TRect{}));
    EXPECT_FALSE(TzqTypes::IsRectEmpty(TRect{0, 0, 0, 1}));
    EXPECT_TRUE(TzqTypes::IsRectEmpty(TRelRect{}));
    EXPECT_FALSE(TzqTypes::IsRectEmpty(TRelRect{0, 0, 0, 0, 0, 0.5})); // all six fields count
    EXPECT_TRUE(TzqTypes::IsRectEmpty(TAdvRect{}));
    EXPECT_FALSE(TzqTypes::IsRectEmpty(TAdvRect{0, 0, 0, 0, 1, 0}));
}

} // namespace

} // namespace
} // namespace zq
