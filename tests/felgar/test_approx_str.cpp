/*
 * Checks the approximate text search of TzqApproxStr against tables of worked cases. An error is
 * one code unit inserted, deleted or replaced, and the searches look for a stretch of the text
 * within a bound of such errors. Positions count from 1, with 0 for no match; lengths and error
 * counts come back through reference arguments.
 */
#include "felgar/zqApproxStrUtils.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using A = TzqApproxStr;

// Code units that string literals cannot hold (a lone surrogate, a zero).
QString units(std::initializer_list<char16_t> codes)
{
    // Appending one QChar at a time keeps a zero as an ordinary character.
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

TEST(ApproxStr, DistanceAndMaxError)
{
    EXPECT_EQ(A::Distance(u"flaw"_s, u"lawn"_s), 2);
    EXPECT_EQ(A::Distance(u""_s, u"abc"_s), 3);
    EXPECT_EQ(A::Distance(u"abc"_s, u""_s), 3);
    EXPECT_EQ(A::Distance(u"kitten"_s, u"sitting"_s), 3);
    EXPECT_EQ(A::Distance(u"ab"_s, u"ba"_s), 2); // no transposition step

    struct Case
    {
        qint32 length;
        double quality;
        qint32 minError, expected;
    };
    // The expected values fit this rule: length minus the whole part of length x quality, raised
    // to minError, then capped at a quarter of the length, rounded half to even. For 6, 0.9 and 3
    // that is 1, raised to 3, cut to 2. The cap beats minError, so length 2 allows 0.
    const Case cases[] = {
        {10, 0.8, 1, 2},
        {10, 1.0, 1, 1},
        {14, 0.5, 1, 4},
        {6, 0.9, 3, 2},
        {2, 0.0, 5, 0},
        {20, 0.85, 0, 4}, // 20 x 0.85 lies just below 17 when taken exactly (a double product rounds to 17)
        {12, 0.0, 0, 3},
        {30, 0.9, 0, 3},
        {7, std::numeric_limits<double>::quiet_NaN(), 1, 1},
        {9, 2.0, -4, -4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(A::GetMaxError(QString(c.length, u'x'), c.quality, c.minError), c.expected)
            << c.length << " " << c.quality << " " << c.minError;
}

TEST(ApproxStr, ContainsWithErrors)
{
    struct Case
    {
        QString text, sub;
        qint32 maxError;
        bool expected;
    };
    // "quikc" is found with one error because dropping its k gives "quic", a piece of "quick";
    // against the whole word it would take two.
    const Case cases[] = {
        {u"the quick brown fox"_s, u"quikc"_s, 1, true},
        {u"the quick brown fox"_s, u"quikc"_s, 0, false},
        {u"abcdef"_s, u"ace"_s, 1, false},
        {u"abcdef"_s, u"ace"_s, 2, true},
        {u"abc"_s, u""_s, 0, true},
        {u"ab"_s, u"abc"_s, 1, true}, // a longer sub text: the whole-text distance
        {u"ab"_s, u"abx"_s, 0, false},
        {u"xxxxxxxxxxxxinvoicexxxx"_s, u"invoice"_s, 0, true},
        {u"xxxxxxxxxxxxinvoycexxxx"_s, u"invoice"_s, 1, true},
        {u"aaaaaaaaaaaaaaaaaaaaaaa"_s, u"invoice"_s, 3, false},
        // Overlapping windows continue one column; a match late in a long text is still found.
        {QString(500, u'a') + u"abcdefgh"_s, u"abcdxfgh"_s, 1, true},
        {units({0xFFFF, 0, 0xD800}), units({0, 0xD800}), 0, true},
        // A negative error bound allows nothing.
        {u"abc"_s, u"abc"_s, -1, false},
        {u"abc"_s, u""_s, -1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(A::ContainsStr(c.text, c.sub, c.maxError), c.expected)
            << c.text.left(30).toStdString() << " / " << c.sub.toStdString() << " / " << c.maxError;
    EXPECT_TRUE(A::ContainsText(u"The Quick Brown"_s, u"quikc"_s, 1));
    // Case counts here: Q against q adds a second error to the one for the misspelling.
    EXPECT_FALSE(A::ContainsStr(u"The Quick Brown"_s, u"quikc"_s, 1));
    EXPECT_TRUE(A::ResemblesText(u"flaw"_s, u"lawn"_s, 2));
    EXPECT_FALSE(A::ResemblesText(u"flaw"_s, u"lawn"_s, 1));
    EXPECT_FALSE(A::ResemblesText(u"a"_s, u"a"_s, -1));
}

TEST(ApproxStr, PositionsAndLengthsOfMatches)
{
    struct Case
    {
        QString text, sub;
        qint32 offset, maxError, pos, count;
    };
    // A closer match beats one that ends earlier: in "xabcc" the stretch "ab" already fits with
    // one error, yet the exact "abc" is expected.
    const Case cases[] = {
        {u"abcXdefg"_s, u"def"_s, 1, 0, 5, 3},
        {u"abcabc"_s, u"abc"_s, 2, 0, 4, 3},
        {u"xabcc"_s, u"abc"_s, 1, 1, 2, 3},
        {u"xab"_s, u"abc"_s, 1, 1, 2, 2},
        {u"abc"_s, u"abc"_s, 4, 0, 0, 0},
        {u"abc"_s, u"xyz"_s, 1, 1, 0, 0},
        // Offsets below 1 and negative error bounds are refused.
        {u"abc"_s, u"abc"_s, 0, 0, 0, 0},
        {u"abc"_s, u"abc"_s, -5, 0, 0, 0},
        {u"abc"_s, u"abc"_s, 1, -1, 0, 0},
    };
    for (const Case &c : cases) {
        // No case expects -7, so a call that left count unset would fail, even where nothing is
        // found.
        qint32 count = -7;
        EXPECT_EQ(A::PosEx(c.text, c.sub, c.offset, count, c.maxError), c.pos)
            << c.text.toStdString() << " / " << c.sub.toStdString() << " @" << c.offset;
        EXPECT_EQ(count, c.count) << c.text.toStdString() << " / " << c.sub.toStdString();
    }
    qint32 count = 0;
    EXPECT_EQ(A::Pos(u"abcXdefg"_s, u"def"_s, count, 0), 5);
    EXPECT_EQ(count, 3);
}

TEST(ApproxStr, BestAppearance)
{
    struct Case
    {
        QString text, sub;
        qint32 pos, count, errors;
    };
    // "rld" and "world" both miss "wrld" by one error and share their end; the shorter is
    // expected. A later exact match beats an earlier near one: "abd" at 6, not "abc" at 2.
    const Case cases[] = {
        {u"hello world"_s, u"wrld"_s, 9, 3, 1},
        {u"xabcxabdx"_s, u"abd"_s, 6, 3, 0},
        {u"ab"_s, u"abc"_s, 1, 2, 1},
        {u"abc"_s, u""_s, 1, 1, 1},
        {u""_s, u""_s, 0, 0, 0},
        {u""_s, u"ab"_s, 0, 0, 2},
        {u"abcabd"_s, u"abx"_s, 1, 2, 1}, // the first end wins among equals
    };
    for (const Case &c : cases) {
        qint32 count = -7, errors = -7;
        EXPECT_EQ(A::BestAppearance(c.text, c.sub, count, errors), c.pos)
            << c.text.toStdString() << " / " << c.sub.toStdString();
        EXPECT_EQ(count, c.count) << c.text.toStdString();
        EXPECT_EQ(errors, c.errors) << c.text.toStdString();
    }
}

} // namespace
} // namespace zq
