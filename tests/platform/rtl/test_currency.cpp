/*
 * Tests a fixed-point money type that holds a value as a 64-bit count of ten-thousandths. Results
 * are mostly compared through raw(), where an error in the last decimal cannot hide behind a
 * tolerance. Ties go to the even neighbour when doubles are converted, amounts multiplied and text
 * parsed. The last text checks depend on the process-wide format settings, which are pinned for
 * that scope.
 */
#include "PinnedFormatSettings.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

TEST(Currency, FromDoubleRoundsHalvesToEvenAtTheFourthDecimal)
{
    // The tie rows use fractions that a double holds exactly: 0.03125 is 312.5 units and goes to
    // 312, while 0.09375 is 937.5 and goes to 938.
    const struct
    {
        double value;
        qint64 raw;
    } cases[] = {
        {1.5, 15000},     {0.03125, 312},
        {0.09375, 938},   {-0.03125, -312},
        {-0.09375, -938}, {0.00004, 0},
        {0.00006, 1},     {123456.7891, 1234567891},
        {-2.5, -25000},   {922337203685477.0, 9223372036854770000LL},
    };
    for (const auto &c : cases) {
        Currency out;
        ASSERT_TRUE(TryFloatToCurr(c.value, out)) << c.value;
        EXPECT_EQ(out.raw(), c.raw) << c.value;
        EXPECT_EQ(Currency(c.value).raw(), c.raw) << c.value;
    }
    Currency out;
    // Scaled by 10000 this is 1e19, beyond the 64-bit maximum of about 9.22e18. The Try form
    // returns false, while FloatToCurr raises EConvertError.
    EXPECT_FALSE(TryFloatToCurr(1e15, out));
    EXPECT_FALSE(TryFloatToCurr(std::nan(""), out));
    EXPECT_THROW(FloatToCurr(1e15), EConvertError);
    EXPECT_THROW(Currency(1e300), EInvalidOp);
    EXPECT_DOUBLE_EQ(Currency::FromRaw(12345).toDouble(), 1.2345);
}

TEST(Currency, ArithmeticIsExactAndRoundsProductsToEven)
{
    EXPECT_EQ(Currency(1.1) + Currency(2.2), Currency(3.3)); // no binary drift
    EXPECT_EQ((Currency(10) - Currency(0.0001)).raw(), 99999);
    EXPECT_EQ((Currency(1.5) * Currency(2)).raw(), 30000);
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).raw(), 0); // 0.00005 -> 0.0000
    EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).raw(), 2); // 0.00015 -> 0.0002
    EXPECT_EQ((Currency(1) / Currency(3)).raw(), 3333);
    EXPECT_EQ((Currency(2) / Currency(3)).raw(), 6667);
    EXPECT_EQ((Currency(-2) / Currency(3)).raw(), -6667);
    EXPECT_EQ((Currency(1) / Currency(-8)).raw(), -1250);
    EXPECT_LT(Currency(-1), Currency(0));
    EXPECT_EQ(Currency(2.5).rounded(), 2);
    EXPECT_EQ(Currency(3.5).rounded(), 4);
    EXPECT_EQ(Currency(-3.7).truncated(), -3);

    EXPECT_THROW(Currency::MaxValue + Currency::FromRaw(1), EOverflow);
    // The negative range reaches one unit further than the positive one, so the minimum has no
    // counterpart.
    EXPECT_THROW(-Currency::MinValue, EOverflow);
    EXPECT_THROW(Currency::MaxValue * Currency(2), EOverflow);
    EXPECT_THROW(Currency(1) / Currency(0), EZeroDivide);
    EXPECT_THROW(Currency(0) / Currency(0), EInvalidOp);
    // The integer itself fits in 64 bits, but its scaled value does not.
    EXPECT_THROW(Currency(qint64(1) << 62), EOverflow);
}

TEST(Currency, TextUsesTheDecimalSeparator)
{
    const struct
    {
        qint64 raw;
        const char *text;
    } out[] = {{15000, "1,5"},   {-5, "-0,0005"},
               {1000000, "100"}, {0, "0"},
               {12340, "1,234"}, {std::numeric_limits<qint64>::min(), "-922337203685477,5808"}};
    for (const auto &c : out)
        EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw), QLatin1Char(',')), QString::fromUtf8(c.text));

    // Digits past the fifth still count: 1,23445 is an exact tie at 12344.5 and goes to 12344,
    // while 1,234450001 lies just above it and becomes 12345.
    const struct
    {
        const char *text;
        bool ok;
        qint64 raw;
    } in[] = {
        {"1,5", true, 15000},
        {" -1,5 ", true, -15000},
        {"1,23456", true, 12346},
        {"1,23455", true, 12346},
        {"1,23445", true, 12344},
        {"1,234450001", true, 12345},
        {"-0,00005", true, 0},
        {"0,000049", true, 0},
        {"1e3", true, 10000000},
        {"2,5E-2", true, 250},
        {",5", true, 5000},
        {"922337203685477,5807", true, std::numeric_limits<qint64>::max()},
        {"922337203685478", false, 0},
        {"1.5", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"1,5x", false, 0},
        {"e5", false, 0},
    };
    for (const auto &c : in) {
        Currency v;
        EXPECT_EQ(TryStrToCurr(QString::fromUtf8(c.text), v, QLatin1Char(',')), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.raw(), c.raw) << c.text;
        }
    }

    // Calls without a separator argument follow the global settings, so the pin must outlive them.
    PinnedFormatSettings pin(PinnedFormatSettings::german());
    EXPECT_EQ(CurrToStr(Currency(2.25)), QStringLiteral("2,25"));
    EXPECT_EQ(StrToCurr(QStringLiteral("2,25")), Currency(2.25));
    EXPECT_THROW(StrToCurr(QStringLiteral("2.25")), EConvertError);
}

} // namespace
} // namespace zq
