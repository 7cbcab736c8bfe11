/*
 * Runs Format over tables of format strings and arguments, once for expected texts and once for
 * expected error messages. Both tests pass the record built by settings(), so separators and
 * currency layout do not depend on the machine's locale. To cover another specifier, add a row;
 * the loops need no change.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using rtl::Format;
using rtl::TVarRecs;

// Fields not set here keep their invariant values. Layout 3 puts the symbol after the number with
// a blank, as in "12,50 EUR", and layout 8 does the same for negatives with a leading minus,
// "-3,00 EUR".
rtl::TFormatSettings settings()
{
    rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    fs.CurrencyString = QStringLiteral("EUR");
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
    return fs;
}

TEST(Format, SpecifiersOverFittingArguments)
{
    struct Case
    {
        const char16_t *format;
        TVarRecs args;
        const char16_t *expected;
    };
    // Some rows hold rules that are easy to break. Precision pads digits apart from the sign, so
    // -42 under %.4d is -0042. An explicit index also moves the running position: after %0:s a
    // plain %s takes argument 1. A star takes its width or precision from the list first, so 4, 7
    // prints 7 in four columns. Halves round up here (2.5 gives 3), -0.001 rounded to two places
    // loses its sign, and surplus arguments are ignored.
    const Case cases[] = {
        {u"Page %d of %d", {3, 12}, u"Page 3 of 12"},
        {u"%5d|%-5d|%.4d", {42, 42, -42}, u"   42|42   |-0042"},
        {u"%d", {qint64(1) << 40}, u"1099511627776"},
        {u"%u", {-1}, u"4294967295"},
        {u"%x %.4x", {255, 10}, u"FF 000A"},
        {u"%s and %s", {QStringLiteral("this"), QChar(u'X')}, u"this and X"},
        {u"%.3s|%6s|%-6s|",
         {QStringLiteral("abcdef"), QStringLiteral("ab"), QStringLiteral("ab")},
         u"abc|    ab|ab    |"},
        {u"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, u"b a b"},
        {u"%*d|%.*f", {4, 7, 1, 2.25}, u"   7|2,3"},
        {u"%f|%.0f|%.2f|%.2f", {1.0, 2.5, 0.125, 2.665}, u"1,00|3|0,13|2,67"},
        {u"%.2f", {-0.001}, u"0,00"},
        {u"%n", {1234567.891}, u"1.234.567,89"},
        {u"%e", {1234.5}, u"1,23450000000000E+003"},
        {u"%.3e", {-0.000123456}, u"-1,23E-004"},
        {u"%g|%g", {0.5, 1e20}, u"0,5|1E20"},
        {u"%m|%m", {rtl::Currency(12.5), -3.0}, u"12,50 EUR|-3,00 EUR"},
        {u"%s %d", {rtl::Variant(QStringLiteral("v")), rtl::Variant(7)}, u"v 7"},
        {u"100%% done", {}, u"100% done"},
        {u"no place-holders", {QStringLiteral("unused")}, u"no place-holders"},
    };
    for (const Case &c : cases) {
        const QString format = QString::fromUtf16(c.format);
        EXPECT_EQ(Format(format, c.args, settings()), QString::fromUtf16(c.expected)) << format.toStdString();
    }
}

TEST(Format, MismatchMissingArgumentAndBadSpecifierRaise)
{
    struct Case
    {
        const char16_t *format;
        TVarRecs args;
        const char16_t *message;
    };
    // The message quotes the whole format string, not the failing specifier. Integers are not
    // converted for %f or %s, and huge widths or precisions are refused instead of padded.
    const Case cases[] = {
        {u"%d", {QStringLiteral("text")}, u"Format '%d' invalid or incompatible with argument"},
        {u"%f", {3}, u"Format '%f' invalid or incompatible with argument"},
        {u"%s", {12}, u"Format '%s' invalid or incompatible with argument"},
        {u"%s", {true}, u"Format '%s' invalid or incompatible with argument"},
        {u"%p", {3}, u"Format '%p' invalid or incompatible with argument"},
        {u"%k", {3}, u"Format '%k' invalid or incompatible with argument"},
        {u"50%", {}, u"Format '50%' invalid or incompatible with argument"},
        {u"%2147483647d", {1}, u"Format '%2147483647d' invalid or incompatible with argument"},
        {u"%.5000d", {1}, u"Format '%.5000d' invalid or incompatible with argument"},
        {u"%s %s", {QStringLiteral("one")}, u"No argument for format '%s %s'"},
        {u"%3:s", {QStringLiteral("one")}, u"No argument for format '%3:s'"},
    };
    for (const Case &c : cases) {
        const QString format = QString::fromUtf16(c.format);
        try {
            (void)Format(format, c.args, settings());
            ADD_FAILURE() << "no exception for " << format.toStdString();
        } catch (const rtl::EConvertError &e) {
            EXPECT_EQ(e.Message, QString::fromUtf16(c.message));
        }
    }
}

} // namespace
} // namespace zq
