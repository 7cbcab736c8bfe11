/*
 * Pins down the numeric and text comparison helpers of TzqMath: edit distance, Cologne phonetic
 * codes, pattern scores, rounding, unit conversion and digit counts. Most tests run a table of
 * cases and print the inputs when one fails. The edit distance is also compared with a simple
 * full-table version kept here, on random and on long strings. The rounding tests watch the
 * floating-point rounding mode, which is state shared with other code on the thread, and the last
 * test runs the built-in self-tests and the startup routine.
 */
#include "text/zqMath.h"
#include "text/zqTextStartup.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zq {
namespace {

namespace {

// Full-table distance as the reference for the rolling-row implementation.
int referenceDistance(const QString &a, const QString &b)
{
    // Cell d[i][j] holds the fewest edits that turn the first i characters of a into the first j
    // of b. The extra row and column stand for the empty prefix, so empty strings need no special
    // case.
    std::vector<std::vector<int>> d(size_t(a.size()) + 1, std::vector<int>(size_t(b.size()) + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    // Each cell takes the cheapest of a deletion, an insertion and a substitution, the last being
    // free when the characters match. For "ab" and "ba", d[1][1], d[1][2] and d[2][1] are all 1,
    // so d[2][2] becomes 2: a swap costs two edits.
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

} // namespace

TEST(TzqMath, EditDistanceCountsSingleEditsAndNoTransposition)
{
    struct Case
    {
        const char16_t *a;
        const char16_t *b;
        double distance;
    };
    const Case cases[] = {
        {u"", u"abc", 3},    {u"abc", u"", 3},           {u"", u"", 0},
        {u"ab", u"ba", 2},   {u"ABCDEXX", u"EDCBAY", 6}, {u"kitten", u"sitting", 3},
        {u"abc", u"ABC", 3}, {u"\u00e4", u"a", 1},       {u"same", u"same", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqMath::GetDamerauLevenshteinDistance(QString::fromUtf16(c.a), QString::fromUtf16(c.b)),
                  c.distance)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

TEST(TzqMath, EditDistanceMatchesFullTableOnRandomStrings)
{
    // Small alphabet so shared prefixes, suffixes and repeats are common.
    std::mt19937 rng(12345);
    // Both bounds are inclusive, so empty strings occur and the letters run from a to d.
    std::uniform_int_distribution<int> len(0, 40), letter(0, 3);
    for (int round = 0; round < 2000; ++round) {
        QString a, b;
        // The length is drawn once, in the initialiser, and counted down. Drawing it in the
        // condition would pick a new limit on each pass.
        for (int i = len(rng); i > 0; --i)
            a += QChar(u'a' + letter(rng));
        for (int i = len(rng); i > 0; --i)
            b += QChar(u'a' + letter(rng));
        ASSERT_EQ(TzqMath::GetDamerauLevenshteinDistance(a, b), referenceDistance(a, b))
            << a.toStdString() << " / " << b.toStdString();
    }
    // Longer than any small buffer.
    const QString longA = QString(700, QLatin1Char('x')) + QStringLiteral("abc");
    // The two long strings differ in their first and last characters, so trimming a common prefix
    // or suffix cannot shorten the work.
    const QString longB = QStringLiteral("abc") + QString(650, QLatin1Char('x'));
    EXPECT_EQ(TzqMath::GetDamerauLevenshteinDistance(longA, longB), referenceDistance(longA, longB));
}

TEST(TzqMath, AccuracyIsRelativeToTheShorterString)
{
    struct Case
    {
        const char16_t *a;
        const char16_t *b;
        double accuracy;
    };
    // The score is 100 * (1 - distance / shorter length). For "abcdef" and "abcdxyz" the distance
    // is 3 and the shorter length 6, which gives 50. With an empty string that division is
    // impossible, so two empty strings count as 100 and one empty string as 0.
    const Case cases[] = {
        {u"", u"", 100.0},
        {u"", u"x", 0.0},
        {u"abc", u"", 0.0},
        {u"ABCDEXX", u"EDCBAY", 0.0},
        {u"abcdef", u"abcdxyz", 50.0},
        {u"abc", u"abcdef", 0.0},
        {u"abcd", u"abcd", 100.0},
        {u"abcd", u"abce", 75.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(
            TzqMath::GetDamerauLevenshteinAccuracy(QString::fromUtf16(c.a), QString::fromUtf16(c.b)),
            c.accuracy)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

TEST(TzqMath, PhoneticCodeFollowsTheLetterTable)
{
    struct Case
    {
        const char16_t *source;
        const char *code;
    };
    // Vowels yield no digit and equal neighbouring digits merge. "Wikipedia" gives W 3, K 4, P 1
    // and D 2, hence "3412".
    const Case cases[] = {
        {u"LOL", "5"}, // merged across the vowel
        {u"AXA", "4"}, // X is one digit
        {u"CX", "48"}, // X after C
        {u"PH", "3"},           {u"SCH", "8"},
        {u"C\u00c4S", "48"}, // upper-case umlaut spelled out: C before A
        {u"C\u00e4S", "8"},  // lower-case umlaut dropped: C before S
        {u"AEIOUY", ""},        {u"", ""},
        {u"lol", "5"},                                    // ASCII letters are upper-cased
        {u"12 - 34", ""},       {u"Stra\u00dfe", "8278"}, // sharp s becomes S
        {u"CL", "45"},                                    // first letter C before L
        {u"ACL", "85"},                                   // C before L elsewhere
        {u"SC", "8"},                                     // C after S
        {u"DS", "8"},                                     // D before S, merged with S
        {u"DA", "2"},           {u"PA", "1"},
        {u"Wikipedia", "3412"}, {u"CABCDEFGHIJKLMNOPQRSTUVWXYZSCSZCAACPHDCDSDZCXCKCQ", "4182345614782348384"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqMath::GetColognePhoneticsEquivalent(QString::fromUtf16(c.source)), QLatin1String(c.code))
            << QString::fromUtf16(c.source).toStdString();
}

TEST(TzqMath, PhoneticComparison)
{
    EXPECT_DOUBLE_EQ(
        TzqMath::GetColognePhoneticsCompareAccuracy(QStringLiteral("aeiou"), QStringLiteral("yyy")), 100.0);
    const QString s1 = QStringLiteral("Meier"), s2 = QStringLiteral("Mayr");
    // Both names reduce to "67", from M and R, so different spellings still compare as equal.
    EXPECT_DOUBLE_EQ(TzqMath::GetColognePhoneticsCompareAccuracy(s1, s2), 100.0);
    const QString s3 = QStringLiteral("Schmidt");
    // An empty third argument makes the function work out the code of the first string itself, so
    // both calls must agree.
    EXPECT_DOUBLE_EQ(
        TzqMath::GetColognePhoneticsCompareAccuracy(s1, s3, TzqMath::GetColognePhoneticsEquivalent(s1)),
        TzqMath::GetColognePhoneticsCompareAccuracy(s1, s3, QString()));
    // A given PES1 is used as it stands.
    EXPECT_DOUBLE_EQ(
        TzqMath::GetColognePhoneticsCompareAccuracy(QStringLiteral("ignored"), s2, QStringLiteral("67")),
        100.0);
}

TEST(TzqMath, PatternScore)
{
    struct Case
    {
        const char16_t *find;
        const char16_t *source;
        double score;
    };
    // Points are divided by the length of the search text, so the order of arguments matters:
    // "abc" in "abcdef" scores 100, the reverse 3 of 6, or 50. A letter that differs in case earns
    // half a point, as does "-" against "_", which makes "A-B" 2.5 of 3.
    const Case cases[] = {
        {u"", u"", 100.0},
        {u"", u"x", 0.0},
        {u"ABC", u"abc", 50.0},
        {u"A-B", u"A_B", 100.0 * 2.5 / 3.0},
        {u"abc", u"abcdef", 100.0},
        {u"abcdef", u"abc", 50.0},
        {u"abc", u"", 0.0},
        {u"abc", u"xyz", 0.0},
        {u"\u00c4", u"\u00e4", 50.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(
            TzqMath::GetPatternMatchingAccuracy(QString::fromUtf16(c.find), QString::fromUtf16(c.source)),
            c.score, 1e-9)
            << QString::fromUtf16(c.find).toStdString() << " / "
            << QString::fromUtf16(c.source).toStdString();
}

TEST(TzqMath, RoundToIsHalfAwayFromZeroOnAbsoluteDigits)
{
    struct Case
    {
        double x;
        int digit;
        double result;
    };
    // The sign of the digit count is ignored, so -2 and 2 both mean two decimals. 1.125 is exact
    // in binary and therefore a true tie, which goes to 1.13. For -0.4 the comparison accepts
    // negative zero as well.
    const Case cases[] = {
        {2.5, 0, 3.0},           {-2.5, 0, -3.0},    {1.23456, -2, 1.23}, {1.23456, 2, 1.23},
        {1.125, 2, 1.13},        {-1.125, 2, -1.13}, {-1.005, 1, -1.0},   {0.0, 3, 0.0},
        {123456.0, 0, 123456.0}, {0.5, 0, 1.0},      {-0.4, 0, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TzqMath::RoundTo(c.x, TRoundToRange(c.digit)), c.result) << c.x << " @ " << c.digit;
}

TEST(TzqMath, RoundToKeepsValuesBeyondTheIntegerRange)
{
    // The value already exceeds a 64-bit integer before it is scaled, so rounding by way of such
    // an integer would lose it.
    EXPECT_DOUBLE_EQ(TzqMath::RoundTo(1e20, 2), 1e20);
    EXPECT_DOUBLE_EQ(TzqMath::RoundTo(-1e20, 2), -1e20);
    EXPECT_NEAR(TzqMath::RoundTo(1.5, 37), 1.5, 1e-15);
    // NaN is unequal even to itself, so it needs isnan rather than a comparison.
    EXPECT_TRUE(std::isnan(TzqMath::RoundTo(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_TRUE(std::isinf(TzqMath::RoundTo(std::numeric_limits<double>::infinity(), 2)));
}

TEST(TzqMath, RoundExtUsesTheModeAndRestoresIt)
{
    struct Case
    {
        double x;
        TFPURoundingMode mode;
        qint64 result;
    };
    // rmNearest sends ties to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. rmTruncate goes
    // towards zero and rmDown towards minus infinity. A value too large for the result, such as
    // 1e30, is held at the largest qint64.
    const Case cases[] = {
        {2.5, rmNearest, 2}, {3.5, rmNearest, 4},    {2.5, rmUp, 3},
        {2.1, rmUp, 3},      {-2.5, rmTruncate, -2}, {2.9, rmTruncate, 2},
        {-2.1, rmDown, -3},  {2.9, rmDown, 2},       {1e30, rmNearest, std::numeric_limits<qint64>::max()},
    };
    const int before = std::fegetround();
    for (const Case &c : cases) {
        EXPECT_EQ(TzqMath::RoundExt(c.x, c.mode), c.result) << c.x << " mode " << int(c.mode);
        // Checking inside the loop ties a mode left changed to the case that caused it.
        EXPECT_EQ(std::fegetround(), before);
    }
    // Digit is cut to its low byte: 258 is 2 decimals.
    EXPECT_DOUBLE_EQ(TzqMath::RoundToExt(1.23456, rmUp, 258), 1.23);
    // The mode passed does not steer these two results: rmUp above gives 1.23, not 1.24, and
    // rmDown here gives 3, not 2.
    EXPECT_DOUBLE_EQ(TzqMath::RoundToExt(2.5, rmDown, 0), 3.0);
    EXPECT_EQ(std::fegetround(), before);
}

TEST(TzqMath, UnitsDigitsAndRectangles)
{
    // An inch is 25.4 mm or 1440 twips, so 10 mm is 566.93 twips, rounded to 567.
    EXPECT_EQ(TzqMath::MmToTwips(10), 567);
    EXPECT_EQ(TzqMath::MmToTwips(25.4), 1440);
    EXPECT_DOUBLE_EQ(TzqMath::TwipsToMm(1440), 25.4);

    // The sign is not counted and zero has one digit. The smallest qint64 has no positive
    // counterpart in its type, so simply negating it would overflow.
    const std::pair<qint64, quint16> lengths[] = {
        {0, 1},
        {9, 1},
        {10, 2},
        {-100, 3},
        {99999, 5},
        {100000000000000000LL, 18},
        {std::numeric_limits<qint64>::max(), 19},
        {std::numeric_limits<qint64>::min(), 19},
    };
    for (auto [number, digits] : lengths)
        EXPECT_EQ(TzqMath::GetNumLength(number), digits) << number;

    // The right and bottom edges belong to the rectangle: (30, 40) is inside, (31, 40) is not.
    const TRect r{10, 20, 30, 40};
    EXPECT_TRUE(TzqMath::PointInRect(r, {30, 40}));
    EXPECT_TRUE(TzqMath::PointInRect(r, {10, 20}));
    EXPECT_FALSE(TzqMath::PointInRect(r, {31, 40}));
    EXPECT_FALSE(TzqMath::PointInRect(r, {30, 41}));
    EXPECT_FALSE(TzqMath::PointInRect(r, {9, 25}));
}

TEST(TzqMath, SelftestRunsAtStartup)
{
    EXPECT_TRUE(TzqMath::DamerauLevenshteinSelftest());
    EXPECT_TRUE(TzqMath::ColognePhoneticsSelftest());
    EXPECT_TRUE(TzqMath::Selftest());
    // The second call checks that startup may be repeated without an error.
    EXPECT_NO_THROW(zqTextStartup());
    EXPECT_NO_THROW(zqTextStartup());
}

} // namespace
} // namespace zq
