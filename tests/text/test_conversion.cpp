/*
 * Pins down how TzqConversion turns text into numbers and Booleans and back. Most tests run a
 * table of cases through one function, with a default that marks the texts it cannot read; where a
 * function takes a raise flag, separate checks expect EConvertError instead. The readers for real
 * numbers differ in how they treat separators: some guess them from the text, others go by format
 * settings first and guess only if asked to. The tests share no state, though two of them depend
 * on the machine's locale or code pages.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "text/zqConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {
// The text must end with a NUL, as no length is passed. UTF-16 literals let the tables hold plain
// constants that become QStrings inside the loops.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}
} // namespace

TEST(Conversion, StrToIntIsTolerant)
{
    // Empty text counts as 0 while a lone blank gives the default. Blanks are accepted in front
    // but not behind. A text with a point or decimal part passes if its value is whole: "1.234,00"
    // gives 1234, but "2.5" gives the default.
    struct Case
    {
        const char16_t *text;
        qint64 expected; // with ErrorVal -1
    } const cases[] = {
        {u"", 0},
        {u" ", -1},
        {u"12 ", -1},
        {u"  12", 12},
        {u"+12", 12},
        {u"-12", -12},
        {u"$1F", 31},
        {u"x1f", 31},
        {u"0X1F", 31},
        {u"-$10", -16},
        {u"$", -1},
        {u"0x", -1},
        {u"$FFFFFFFFFFFFFFFF", -1},  // hexadecimal: a 64-bit pattern
        {u"$10000000000000000", -1}, // 65 bits
        {u"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", -1},
        {u"2.0", 2},
        {u"2.5", -1},
        {u"1.234,00", 1234},
        {u"a.b", 0},     // a text with a point that is no number
        {u"1e3", -1},    // without a point it must be an integer
        {u"1.0e30", -1}, // whole, but beyond 64 bits
        {u"1,5", -1},
    };
    for (const Case &c : cases) {
        // Adds the text to the message of a failing check, since the line number is the same for
        // the whole table.
        SCOPED_TRACE(u16(c.text).toStdString());
        EXPECT_EQ(TzqConversion::StrToInt(u16(c.text), -1), c.expected);
    }
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // literal. As a default it must come back unchanged in 64 bits.
    EXPECT_EQ(TzqConversion::StrToInt(QStringLiteral("zz"), -2147483647 - 1), qint64(-2147483647) - 1);
}

TEST(Conversion, HexToInt)
{
    // Digits come without a prefix here: "$1", which StrToInt would accept, gives the default.
    // Empty text is 0.
    EXPECT_EQ(TzqConversion::HexToInt(QStringLiteral("ff"), -1), 255);
    EXPECT_EQ(TzqConversion::HexToInt(QStringLiteral("7FFFFFFF"), -1), 0x7FFFFFFF);
    EXPECT_EQ(TzqConversion::HexToInt(QString(), -1), 0);
    EXPECT_EQ(TzqConversion::HexToInt(QStringLiteral("zz"), -5), -5);
    EXPECT_EQ(TzqConversion::HexToInt(QStringLiteral("$1"), -5), -5);
}

TEST(Conversion, StrToRealGuessesSeparators)
{
    // When both separators occur, the last one is the decimal sign and the others are dropped:
    // "1.2.3,4" becomes 123.4, with no check for groups of three. One separator repeated, as in
    // "1.000.000", has no decimal sign to find and gives the default.
    struct Case
    {
        const char16_t *text;
        double expected; // Default -7
    } const cases[] = {
        {u"1.234,56", 1234.56},
        {u"1,234.56", 1234.56},
        {u"1,5", 1.5},
        {u"-2.5e2", -250},
        {u" 3", 3},
        {u"1.000.000", -7},
        {u"1,000,000", -7},
        {u"", -7},
        {u"3 ", -7},
        {u"1.2.3,4", 1234. / 10},
        {u"abc", -7},
        {u"007", 7},
        {u"-17", -17},
        {u"123456789012345", 123456789012345.0},
        {u"-1234567890123456", -1234567890123456.0},
        {u"12a", -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u16(c.text).toStdString());
        EXPECT_DOUBLE_EQ(TzqConversion::StrToReal(u16(c.text), false, -7), c.expected);
    }
    // Empty text returns the default even with the raise flag set.
    EXPECT_EQ(TzqConversion::StrToReal(QString(), true, 4.5), 4.5);
    try {
        // Caught by hand rather than with EXPECT_THROW because the message is compared too. It
        // quotes the text after its commas were turned into points, not as it was passed.
        TzqConversion::StrToReal(QStringLiteral("1,2,3"), true, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("float string conversion exception for value \"1.2.3\""));
    }
}

TEST(Conversion, RealToStr)
{
    // With decimals of 0 or more the result is fixed-point, halves go away from zero and a value
    // rounded to zero loses its minus sign. With -1 it is an exponent form of 15 significant
    // digits. The fixed form has an upper limit: 1e20 still uses it, 1e36 switches to the
    // exponent.
    struct Case
    {
        double value;
        TRoundToRange decimals;
        const char *expected;
    } const cases[] = {
        {1.25, 1, "1.3"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {3, 2, "3.00"},
        {-0.001, 2, "0.00"},
        {123456.789, 2, "123456.79"},
        {1e20, 2, "100000000000000000000.00"},
        {1.5, -1, " 1.50000000000000E+0000"},
        {-0.0025, -1, "-2.50000000000000E-0003"},
        {0, -1, " 0.00000000000000E+0000"},
        {1.0 / 3, -1, " 3.33333333333333E-0001"},
        {9.999999999999999e22, -1, " 1.00000000000000E+0023"},
        {1e36, 2, " 1.00000000000000E+0036"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TzqConversion::RealToStr(c.value, c.decimals), QByteArray(c.expected));
    }
    // The exponent form has a constant width: 1 for the sign or blank, 2 for the first digit and
    // point, 14 decimals and 6 for the exponent make 23.
    EXPECT_EQ(TzqConversion::RealToStr(-0.0025, -1).size(), 23);
}

TEST(Conversion, FloatToStrTrimsToMinimumDecimals)
{
    // Rounds to the given number of decimals, then strips trailing zeros until minDecimals are
    // left. With one decimal 9.96 becomes 10.0, which is "10" for a minimum of 0 and "10.00" for a
    // minimum of 2.
    struct Case
    {
        double value;
        qint32 decimals;
        TRoundToRange minDecimals;
        const char *expected;
    } const cases[] = {
        {2.5, 7, 2, "2.50"},        {3, 7, 2, "3.00"},
        {3.1005, 7, 2, "3.1005"},   {0.12345678, 7, 2, "0.1234568"},
        {12.3456, 4, 2, "12.3456"}, {0.125, 2, 0, "0.13"}, // last digit half away from zero
        {-0.125, 2, 0, "-0.13"},    {0.15, 1, 0, "0.2"},   // decimal, not binary, halves
        {9.96, 1, 0, "10"},         {9.96, 1, 2, "10.00"},
        {-1e-9, 7, 2, "0.00"},      {3, 7, 0, "3"},
        {2.5, 12, 2, "2.50"}, // at most seven decimals
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TzqConversion::FloatToStr(c.value, c.decimals, c.minDecimals), QByteArray(c.expected));
    }
}

TEST(Conversion, FloatToStrOfVariants)
{
    // The type held by the variant decides the form: a double keeps at least two decimals, an
    // integer gets none.
    EXPECT_EQ(TzqConversion::FloatToStr(Variant(100.5)), QByteArray("100.50"));
    // Currency holds ten-thousandths, so the raw value 123456 is 12.3456.
    EXPECT_EQ(TzqConversion::FloatToStr(Variant(Currency::FromRaw(123456))), QByteArray("12.3456"));
    EXPECT_EQ(TzqConversion::FloatToStr(Variant(qint32(7))), QByteArray("7"));
    EXPECT_EQ(TzqConversion::FloatToStr(Variant(qint64(-9000000000))), QByteArray("-9000000000"));
    EXPECT_EQ(TzqConversion::FloatToStr(Variant(quint8(255))), QByteArray("255"));
    // The smallest 64-bit value has no positive counterpart, so a conversion that negates first
    // would overflow.
    EXPECT_EQ(TzqConversion::IntToStr(std::numeric_limits<qint64>::min()),
              QByteArray("-9223372036854775808"));
}

TEST(Conversion, Booleans)
{
    // Blanks around the word and its case do not matter, and words of several languages count as
    // true. Text that is not recognised is false, not an error.
    struct Case
    {
        const char16_t *text;
        bool expected;
    } const strToBool[] = {
        {u"  yes ", true}, {u"Oui", true}, {u"x", true}, {u"1", true},     {u"korrekt", true}, {u"y", true},
        {u"NEIN", false},  {u"0", false},  {u"", false}, {u"yes!", false}, {u"ja ja", false},
    };
    for (const Case &c : strToBool) {
        SCOPED_TRACE(u16(c.text).toStdString());
        EXPECT_EQ(TzqConversion::StrToBool(u16(c.text)), c.expected);
    }

    // With two distinct words given, the general ones such as "YES" no longer count.
    const QString ja = QStringLiteral("Ja"), nein = QStringLiteral("Nein");
    EXPECT_TRUE(TzqConversion::StrToBoolExt(QStringLiteral("ja"), ja, nein));
    EXPECT_FALSE(TzqConversion::StrToBoolExt(QStringLiteral("YES"), ja, nein));
    EXPECT_FALSE(TzqConversion::StrToBoolExt(QStringLiteral(" ja"), ja, nein)); // no trimming
    EXPECT_TRUE(TzqConversion::StrToBoolExt(QStringLiteral("YES"), QString(), QString()));
    // Words that differ in case alone cannot tell true from false, so the general words apply, as
    // they do for empty ones.
    EXPECT_TRUE(
        TzqConversion::StrToBoolExt(QStringLiteral("yes"), QStringLiteral("on"), QStringLiteral("ON")));

    EXPECT_TRUE(TzqConversion::SingleByteStrToBool(QStringLiteral("x")));
    EXPECT_TRUE(TzqConversion::SingleByteStrToBool(QStringLiteral("X")));
    EXPECT_FALSE(TzqConversion::SingleByteStrToBool(QStringLiteral("Y")));
    EXPECT_FALSE(TzqConversion::SingleByteStrToBool(QStringLiteral(" 1")));

    EXPECT_EQ(TzqConversion::BoolToStr(true), QStringLiteral("True"));
    EXPECT_EQ(TzqConversion::BoolToStrExt(false, ja, nein), nein);
    EXPECT_EQ(TzqConversion::BoolToSingleByteStr(false), QByteArray("0"));
    EXPECT_EQ(TzqConversion::BoolToSingleByteStrX(true), QByteArray("X"));
    // False is an empty text in this form, not a "0".
    EXPECT_TRUE(TzqConversion::BoolToSingleByteStrX(false).isEmpty());
    EXPECT_EQ(TzqConversion::BoolToInt(true), 1);
    EXPECT_TRUE(TzqConversion::IntToBool(-3));
    EXPECT_EQ(TzqConversion::IntBoolToStr(0), QStringLiteral("False"));
}

TEST(Conversion, StrToFloatUsesSeparatorAnalysis)
{
    EXPECT_DOUBLE_EQ(double(TzqConversion::StrToFloat(QStringLiteral("1 234,56"), false, 0)), 1234.56);
    // Recognition corrections are off here.
    EXPECT_EQ(TzqConversion::StrToFloat(QStringLiteral("1O"), false, -1), -1);
    // A separator with no digits behind it is refused.
    EXPECT_THROW(TzqConversion::StrToFloat(QStringLiteral("5,"), true, 0), EConvertError);
}

TEST(Conversion, LocaleStrToFloat)
{
    const TFormatSettings fs = TFormatSettings::Create();
    // Built from the separators of the machine's own settings, so the test holds under any locale.
    // With "," for thousands and "." for decimals the text becomes "1,234.5"; mid(1) drops the
    // leading 1 that is put in front again.
    QString localeText = QStringLiteral("1234") + fs.DecimalSeparator + QStringLiteral("5");
    if (!fs.ThousandSeparator.isNull() && fs.ThousandSeparator != fs.DecimalSeparator)
        localeText = QStringLiteral("1") + fs.ThousandSeparator + localeText.mid(1);
    EXPECT_DOUBLE_EQ(double(TzqConversion::LocaleStrToFloat(u' ' + localeText + u' ', false, 0, false)),
                     1234.5);

    // An inner blank is no locale number; the separator analysis still reads it.
    const QString foreign =
        QStringLiteral("1 234;56").replace(u';', fs.DecimalSeparator == u',' ? u'.' : u',');
    // The text uses the decimal sign that the locale does not, so reading it shows that the last
    // argument has switched the separator analysis on.
    EXPECT_DOUBLE_EQ(double(TzqConversion::LocaleStrToFloat(foreign, false, -1, true)), 1234.56);
    EXPECT_EQ(TzqConversion::LocaleStrToFloat(QStringLiteral("abc"), false, -1, false), -1);
    try {
        TzqConversion::LocaleStrToFloat(QStringLiteral("abc"), true, 0, false);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("cannot convert abc to float"));
    }
    // The fallback raises its own way.
    EXPECT_THROW(TzqConversion::LocaleStrToFloat(QStringLiteral("abc"), true, 0, true), EConvertError);
}

TEST(Conversion, LocaleStrToFloatGroupsOnlyThousands)
{
    // A thousands separator off a thousands position is no number of the format: the separator
    // analysis reads the text instead (or, without it, the default).
    struct Case
    {
        const char *Locale;
        const char *Text;
        double Value;    // with the alternative conversion
        double Strictly; // without it; -1: no number of the format
    };
    // In en_US the comma of "1234,56" has two digits behind it and cannot group thousands, so the
    // strict reading fails and the analysis takes it as a decimal sign. "1,234" does fit a group
    // and is 1234 both ways. In de_DE "1.5" must not become 15.
    const Case cases[] = {
        {"en_US", "1,234.56", 1234.56, 1234.56},
        {"en_US", "1234,56", 1234.56, -1},
        {"en_US", "1.234,56", 1234.56, -1},
        {"en_US", "3,75", 3.75, -1},
        {"en_US", "12,345,678", 12345678, 12345678},
        {"en_US", "1,2345", 1.2345, -1},
        {"en_US", "1234.5", 1234.5, 1234.5},
        {"en_US", "-1,234", -1234, -1234},
        {"en_US", "1,234", 1234, 1234},
        {"de_DE", "1.234,56", 1234.56, 1234.56},
        {"de_DE", "1234,56", 1234.56, 1234.56},
        {"de_DE", "1,234.56", 1234.56, -1},
        {"de_DE", "1.5", 1.5, -1},
        {"de_DE", "12.345.678,9", 12345678.9, 12345678.9},
    };
    for (const Case &c : cases) {
        const TFormatSettings fs = TFormatSettings::Create(QString::fromLatin1(c.Locale));
        const QString text = QString::fromLatin1(c.Text);
        EXPECT_DOUBLE_EQ(double(TzqConversion::FormatStrToFloat(text, false, -1, true, fs)), c.Value)
            << c.Locale << ' ' << c.Text;
        // Same text and settings as above; with the alternative conversion off, a text outside the
        // format yields the default -1.
        EXPECT_DOUBLE_EQ(double(TzqConversion::FormatStrToFloat(text, false, -1, false, fs)), c.Strictly)
            << c.Locale << ' ' << c.Text;
    }
}

TEST(Conversion, OemAndAnsiPages)
{
    const QByteArray ansi = UnicodeToAnsi(QStringLiteral("Gr\u00f6\u00dfe \u00c4 \u00a7"));
    const QByteArray oem = TzqConversion::AnsiToAscii(ansi);
    // Going through the ANSI page must give the same bytes as converting from Unicode directly.
    // This needs characters that exist in both pages.
    EXPECT_EQ(oem, UnicodeToOem(QStringLiteral("Gr\u00f6\u00dfe \u00c4 \u00a7")));
    EXPECT_EQ(quint8(oem.at(2)), 0x94); // ö in the OEM page
    EXPECT_EQ(TzqConversion::AsciiToAnsi(oem), ansi);
}

} // namespace
} // namespace zq
