/*
 * Checks the locale-dependent format record: how it is filled from a named locale, how the
 * process-wide one is replaced, and how floating point texts are written and read with it.
 * FormatSettings() hands out a reference to the current record and SetFormatSettings() installs
 * another, without disturbing references taken before. The conversion tests pass a German record
 * explicitly, so they do not depend on that shared state.
 */
#include "PinnedFormatSettings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

TEST(FormatSettings, NamedLocalesUseTheOriginalLetters)
{
    const TFormatSettings de = TFormatSettings::Create(QStringLiteral("de-DE"));
    EXPECT_EQ(de.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(de.ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(de.ShortDateFormat, QStringLiteral("dd.MM.yy"));
    EXPECT_EQ(de.LongTimeFormat, QStringLiteral("hh:nn:ss")); // Qt's "HH:mm:ss t" without the zone
    // Names are zero-based and the week starts on Sunday, so month 2 is March.
    EXPECT_EQ(de.LongDayNames[0], QStringLiteral("Sonntag"));
    EXPECT_EQ(de.LongMonthNames[2], QStringLiteral("März"));
    EXPECT_EQ(de.CurrencyString, QStringLiteral("€"));
    EXPECT_EQ(de.CurrencyFormat, 3); // "1 €"
    EXPECT_EQ(de.ListSeparator, QLatin1Char(';'));

    const TFormatSettings us = TFormatSettings::Create(QStringLiteral("en_US"));
    EXPECT_EQ(us.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.DateSeparator, QLatin1Char('/'));
    EXPECT_TRUE(us.ShortTimeFormat.contains(QStringLiteral("AMPM"))) << us.ShortTimeFormat.toStdString();
    EXPECT_EQ(us.TimeAMString, QStringLiteral("AM"));
    EXPECT_EQ(us.CurrencyFormat, 0); // "$1"

    const TFormatSettings inv = TFormatSettings::Invariant();
    EXPECT_EQ(inv.ShortDateFormat, QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(inv.LongMonthNames[11], QStringLiteral("December"));
}

TEST(FormatSettings, ReplacingKeepsEarlierReferencesValid)
{
    const TFormatSettings &before = FormatSettings();
    const QChar oldSeparator = before.DecimalSeparator;
    {
        // The pin installs German settings for this block; the check after the block expects the
        // earlier separator back.
        PinnedFormatSettings pin(PinnedFormatSettings::german());
        EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
        EXPECT_EQ(before.DecimalSeparator, oldSeparator); // still readable, unchanged
        // Readers on other threads see one whole record or the other.
        std::thread reader([] {
            for (int i = 0; i < 1000; ++i) {
                const TFormatSettings &fs = FormatSettings();
                ASSERT_TRUE(fs.DecimalSeparator == QLatin1Char(',') ||
                            fs.DecimalSeparator == QLatin1Char('.'));
            }
        });
        // Even steps install the invariant record and odd ones the German, so the reader may see a
        // point or a comma. The reader must be joined before the pin ends, and a joinable thread
        // must not be destroyed.
        for (int i = 0; i < 50; ++i)
            SetFormatSettings(i % 2 ? PinnedFormatSettings::german() : TFormatSettings::Invariant());
        reader.join();
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, oldSeparator);
}

TEST(FormatSettings, FloatTextsLikeTheOriginal)
{
    // Texts carry at most 15 significant digits: 0.1 + 0.2 prints as 0,3, and 1e15, which needs 16
    // digits, switches to exponent form. On the small side 0.0001 is still written out and 0.00001
    // becomes 1E-5.
    const TFormatSettings de = PinnedFormatSettings::german();
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {1.5, "1,5"},
        {-1.5, "-1,5"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {100.0, "100"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e-7, "1,5E-7"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {-2.5e300, "-2,5E300"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToStr(c.value, de), QString::fromUtf8(c.text)) << c.text;
    // A float widened to double shows its rounding error within 15 digits; seven digits cut it
    // back to 0.1.
    EXPECT_EQ(FloatToStrPrecision(double(0.1f), 7, QLatin1Char('.')), QStringLiteral("0.1"));

    const struct
    {
        const char *text;
        bool ok;
        double value;
    } reads[] = {
        {"1,5", true, 1.5},  {" -2,5E3 ", true, -2500}, {"7", true, 7},          {",5", true, 0.5},
        {"1.5", false, 0},   {"1,5,", false, 0},        {"", false, 0},          {"1e", false, 0},
        {"1 000", false, 0}, {"abc", false, 0},         {"1,5e-2", true, 0.015},
    };
    // Reading is strict: outer blanks are skipped, but a blank inside, a point in place of the
    // comma or an exponent without digits makes the text fail. The value is compared only on
    // success.
    for (const auto &r : reads) {
        double v = -1;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(r.text), v, de), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.value) << r.text;
        }
    }
    try {
        StrToFloat(QStringLiteral("x"), de);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("'x' is not a valid floating point value"));
    }
}

} // namespace
} // namespace zq
