/*
 * Covers the ways text becomes a number or an amount of money. TzqStrToFloatConverter guesses the
 * separators from the text itself, ReadDecimal follows a strict grammar with a given separator,
 * and TzqCurrency reads by the process-wide format settings and also writes amounts. For the first
 * and last, the tests check both ways of refusing: returning the caller's default and raising an
 * exception. Currency results are compared as raw integers, so no floating-point error can hide in
 * them.
 */
#include "platform/rtl/Exceptions.h"
#include "text/zqCurrency.h"
#include "text/zqStrToFloatConverter.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

// A lone separator is the decimal one, so "1.234" is 1.234. Repeated equal ones with full groups
// of three mark thousands, so "1.234.567" is 1234567, but in "12.345.67" the last group has two
// digits and the last point becomes the decimal. Characters that are not digits are treated as
// separators too, which is why "12 EUR" is refused for a separator on the far right.
struct FloatCase
{
    const char16_t *text;
    // When set, look-alike characters are read as digits: O as 0, I, i, | and ! as 1, S as 5.
    // "I2S" then gives 125; without it the same text is refused.
    bool replaceImprecisions;
    bool accepted;
    double value;        // when accepted
    const char *message; // when refused
};

// Separators are worked out from the text: the same amount in every common spelling.
const FloatCase kFloatCases[] = {
    {u"1.234,56", false, true, 1234.56, nullptr},
    {u"1,234.56", false, true, 1234.56, nullptr},
    {u"1 234,56", false, true, 1234.56, nullptr},
    {u"1'234.56", false, true, 1234.56, nullptr},
    {u"1\u2019234.56", false, true, 1234.56, nullptr},
    {u"1234.56", false, true, 1234.56, nullptr},
    {u"1.234.567,89", false, true, 1234567.89, nullptr},
    {u"12.345.67", false, true, 12345.67, nullptr},
    {u"1.234", false, true, 1.234, nullptr},
    {u"1,234", false, true, 1.234, nullptr},
    {u"1.234.567", false, true, 1234567, nullptr},
    {u"1,234,567", false, true, 1234567, nullptr},
    {u"1 234 567", false, true, 1234567, nullptr},
    {u"1234", false, true, 1234, nullptr},
    {u",5", false, true, 0.5, nullptr},
    {u".5", false, true, 0.5, nullptr},
    {u"-12,5", false, true, -12.5, nullptr},
    {u"12,5-", false, true, -12.5, nullptr},
    {u"+ 7", false, true, 7, nullptr},
    {u"  \t42 \r\n", false, true, 42, nullptr},
    {u"1O,5O", true, true, 10.5, nullptr},
    {u"I2S", true, true, 125, nullptr},
    {u"|!i", true, true, 111, nullptr},
    {u"1O,5O", false, false, 0, "Separation char is on the far right"},
    {u"I2S", false, false, 0, "Separation char is on the far right"},
    {u"", false, false, 0, "FloatStr is empty"},
    {u"   ", false, false, 0, "FloatStr is empty"},
    {u"-", false, false, 0, "FloatStr is empty"},
    {u"5,", false, false, 0, "Separation char is on the far right"},
    {u"1,23.45", false, false, 0, "Distance between separators invalid"},
    {u"1.234,567.8", false, false, 0, "Thousand separator differs from previous thousand separator"},
    {u"12 EUR", false, false, 0, "Separation char is on the far right"},
    {u"EUR 12", false, false, 0, "Thousand separator differs from previous thousand separator"},
    {u"1x234,5", false, false, 0, "Invalid thousand separator: x in FloatStr"},
    {u"12x5", false, false, 0, "Invalid decimal separator: x in FloatStr"},
    {u".234,5", false, false, 0, "Separation char is on the far left"},
    {u",234,5", false, true, 234.5, nullptr},            // equal separators: a leading one gets a "0"
    {u"1,234.234.56", false, true, 1.23423456, nullptr}, // leftmost differing one is the decimal
};

} // namespace

TEST(StrToFloatConverter, ReadsAmountsWithUnknownSeparators)
{
    for (const FloatCase &c : kFloatCases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // The check and the conversion must agree on each text, so both run on the same row.
        EXPECT_EQ(TzqStrToFloatConverter::CheckFloatString(text, c.replaceImprecisions), c.accepted);
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(
                double(TzqStrToFloatConverter::StrToFloat(text, -1, true, c.replaceImprecisions)), c.value);
            continue;
        }
        // The same refused text is read twice: without raising, it must return the default -99,
        // and with raising, it must throw the message from the table.
        EXPECT_EQ(TzqStrToFloatConverter::StrToFloat(text, -99, false, c.replaceImprecisions), -99);
        try {
            TzqStrToFloatConverter::StrToFloat(text, 0, true, c.replaceImprecisions);
            // Reached only if the call returns normally. A try block is used because the message
            // has to be compared, not just the exception type.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message, QString::fromLatin1(c.message));
        }
    }
}

TEST(StrToFloatConverter, CheckDoesNotChangeCallersText)
{
    // The blanks, the thousand separator and the trailing minus all have to be dealt with during
    // the analysis, so a change made in place would show.
    const QString text = QStringLiteral(" 1.234,5- ");
    EXPECT_TRUE(TzqStrToFloatConverter::CheckFloatString(text, false));
    EXPECT_EQ(text, QStringLiteral(" 1.234,5- "));
}

TEST(StrToFloatConverter, ReadsCurrencyExactly)
{
    // The raw value is the amount times 10000, so 1234.56 is 12345600. Below that step ties go to
    // the even neighbour: 0.00005 is 0.5 raw and becomes 0, 0.00015 is 1.5 raw and becomes 2. The
    // largest amount fills a qint64 and has more digits than a double can hold, so it must not
    // pass through one.
    struct Case
    {
        const char16_t *text;
        qint64 raw; // ten-thousandths
    } const cases[] = {
        {u"1.234,56", 12345600},
        {u"1,234.56", 12345600},
        {u"-0,0001", -1},
        {u"0,00005", 0},  // half to even
        {u"0,00015", 2},  // half to even
        {u"0,000051", 1}, // above half
        {u"922.337.203.685.477,5807", Q_INT64_C(9223372036854775807)},
        {u"0.1", 1000},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // No row expects -7, so a default returned by mistake fails the comparison.
        EXPECT_EQ(TzqStrToFloatConverter::StrToCurrency(text, Currency::FromRaw(-7), true, false).raw(),
                  c.raw);
    }
}

TEST(StrToFloatConverter, CurrencyRefusalsGiveDefaultOrRaise)
{
    const Currency fallback = Currency::FromRaw(42);
    EXPECT_EQ(TzqStrToFloatConverter::StrToCurrency(QStringLiteral("12 EUR"), fallback, false, false),
              fallback);
    // Beyond the currency range: the analysis accepts it, the reading cannot hold it.
    const QString tooLarge = QStringLiteral("922337203685478");
    // Times 10000 this is 9223372036854780000, just above the qint64 limit of 9223372036854775807.
    EXPECT_EQ(TzqStrToFloatConverter::StrToCurrency(tooLarge, fallback, false, false), fallback);
    try {
        TzqStrToFloatConverter::StrToCurrency(tooLarge, fallback, true, false);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        // A range failure has its own message, unlike the empty text below, which is refused with
        // the message of the analysis.
        EXPECT_EQ(e.Message, QStringLiteral("Failed to convert String To Currency"));
    }
    try {
        TzqStrToFloatConverter::StrToCurrency(QString(), fallback, true, false);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("FloatStr is empty"));
    }
}

TEST(DecimalReading, StrictGrammarWithoutLocale)
{
    // Leading blanks are accepted, trailing ones only when the flag allows them. A number may end
    // in its separator, but a lone separator or an exponent without digits is refused. Size is
    // treated unevenly: 1e-400 is accepted as 0, while 1e400 is refused.
    struct Case
    {
        const char16_t *text;
        char16_t separator;
        bool trailingBlanks;
        bool ok;
        double value;
    } const cases[] = {
        {u"  -1.5e3", u'.', false, true, -1500}, {u"+2,25", u',', false, true, 2.25},
        {u"1.", u'.', false, true, 1},           {u"2.5 ", u'.', true, true, 2.5},
        {u"2.5 ", u'.', false, false, 0},        {u"1e-400", u'.', false, true, 0},
        {u"1e400", u'.', false, false, 0},       {u".", u'.', false, false, 0},
        {u"1e", u'.', false, false, 0},          {u"inf", u'.', false, false, 0},
        {u"nan", u'.', false, false, 0},         {u"0x10", u'.', false, false, 0},
        {u"1,5", u'.', false, false, 0},         {u"", u'.', false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        double value = -1;
        EXPECT_EQ(zqnumber::ReadDecimal(QStringView(c.text), QChar(c.separator), c.trailingBlanks, value),
                  c.ok);
        // The output is compared only on success; this test makes no promise about its content
        // after a refusal.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

namespace {

// German process-wide separators for one test; the previous settings come back after it.
class GermanCurrency : public ::testing::Test
{
protected:
    // The member is initialised before the body runs, so it holds the old settings and not the
    // German ones. Starting from the invariant settings keeps the machine's own locale out of the
    // test.
    GermanCurrency() : m_saved(FormatSettings())
    {
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.DecimalSeparator = u',';
        fs.ThousandSeparator = u'.';
        SetFormatSettings(fs);
    }
    // The destructor also runs after a failed check, so the German separators do not leak into
    // later tests.
    ~GermanCurrency() override { SetFormatSettings(m_saved); }

private:
    TFormatSettings m_saved;
};

} // namespace

TEST_F(GermanCurrency, StrToCurrency)
{
    EXPECT_EQ(TzqCurrency::StrToCurrency(QStringLiteral("1.234,50")).raw(), 12345000);
    EXPECT_EQ(TzqCurrency::StrToCurrency(QStringLiteral(" -7,25 ")).raw(), -72500);
    try {
        // With German settings the comma is the decimal separator, so a point after it cannot mark
        // thousands.
        TzqCurrency::StrToCurrency(QStringLiteral("1,234.50"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("invalid currency string"));
    }
    EXPECT_THROW(TzqCurrency::StrToCurrency(QStringLiteral("12 EUR")), EConvertError);
    EXPECT_THROW(TzqCurrency::StrToCurrency(QString()), EConvertError);

    // With a default given, a bad separator order, an empty text and plain letters all return it
    // instead of raising.
    const Currency fallback = Currency::FromRaw(99);
    EXPECT_EQ(TzqCurrency::StrToCurrency(QStringLiteral("1,234.50"), fallback), fallback);
    EXPECT_EQ(TzqCurrency::StrToCurrency(QString(), fallback), fallback);
    EXPECT_EQ(TzqCurrency::StrToCurrency(QStringLiteral("abc"), fallback), fallback);
    EXPECT_EQ(TzqCurrency::StrToCurrency(QStringLiteral("3"), fallback).raw(), 30000);
}

TEST(CurrencyTexts, FormatsWithTwoDecimals)
{
    // Either a point or a comma is read as the decimal separator, and empty text counts as zero.
    // Ties round away from zero, so -0.005 gives "-0,01", while -0.004 becomes "0,00" without a
    // minus sign. The output has no thousand separators.
    struct Case
    {
        const char16_t *amount;
        const char16_t *german;
    } const cases[] = {
        {u"12.5", u"12,50"}, {u"12,5", u"12,50"},   {u"", u"0,00"},       {u"  7 ", u"7,00"},
        {u"0,005", u"0,01"}, {u"-0,005", u"-0,01"}, {u"-0,004", u"0,00"}, {u"1234567,891", u"1234567,89"},
    };
    for (const Case &c : cases) {
        const QString amount = QString::fromUtf16(c.amount);
        SCOPED_TRACE(amount.toStdString());
        EXPECT_EQ(TzqCurrency::FormatCurrencyDE(amount), QString::fromUtf16(c.german));
    }
    // A text with both separators is refused here, although the converter tested above accepts
    // such amounts.
    EXPECT_THROW(TzqCurrency::FormatCurrencyDE(QStringLiteral("1.234,5")), EConvertError);

    TFormatSettings target = TFormatSettings::Invariant();
    target.DecimalSeparator = u'.';
    // The target settings shape the output alone: the comma in the input is still read as a
    // decimal separator.
    EXPECT_EQ(TzqCurrency::FormatCurrency(QStringLiteral("12,5"), target), QStringLiteral("12.50"));
}

TEST(CurrencyTexts, FloatFormatPatterns)
{
    EXPECT_EQ(TzqCurrency::GetFloatFormatStr(0), QStringLiteral("#0"));
    EXPECT_EQ(TzqCurrency::GetFloatFormatStr(-3), QStringLiteral("#0"));
    // The digit count sets both the number of "#" after the comma and the number of zeros after
    // the point, so 3 gives "#,###0.000".
    EXPECT_EQ(TzqCurrency::GetFloatFormatStr(2), QStringLiteral("#,##0.00"));
    EXPECT_EQ(TzqCurrency::GetFloatFormatStr(3), QStringLiteral("#,###0.000"));
    // Each run stops at 73 characters, so a count of 100 gives "#,", 73 signs, "0." and 73 zeros,
    // 150 characters in all.
    EXPECT_EQ(TzqCurrency::GetFloatFormatStr(100).size(), 2 + 73 + 2 + 73);
}

} // namespace
} // namespace zq
