/*
 * Feeds one table of texts to the integer parser and checks its two entry points against each
 * other. Each row goes through the plain check, then through the conversion with the silent
 * default -99. Refused rows go through the conversion a third time with exceptions turned on,
 * where the message must match the row.
 */
#include "felgar/zqStrToIntegerConverter.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using IC = TzqStrToIntegerConverter;

// Shared by rows whose first non-digit is not followed by three digits. "1O5" without repair gets
// this message, while "1x234", with three digits after the x, gets the one that names the
// character.
const QString kNoThousand = u"First separation char is no thousand separator"_s;

struct Case
{
    QString text;
    bool repair;
    qint64 value;  // with Default -99
    QString error; // empty: accepted
};

TEST(IntegerConverter, GroupsSignsRepairsAndMessages)
{
    const Case cases[] = {
        {u"1,234,567"_s, false, 1234567, {}},
        {u"1 234 567"_s, false, 1234567, {}},
        {u"1'234'567"_s, false, 1234567, {}},
        {u"1\u2019234"_s, false, 1234, {}},
        {u"1.234"_s, false, 1234, {}},
        {u"1234"_s, false, 1234, {}},
        {u"12.5"_s, false, -99, kNoThousand},
        {u"1,234.567"_s, false, -99, u"Thousand separator differs from previous thousand separator"_s},
        {u"12,34,567"_s, false, -99, u"Distance between Separators invalid"_s},
        {u"1x234"_s, false, -99, u"Invalid thousand separator: x in IntStr"_s},
        {u"-1 234"_s, false, -1234, {}},
        {u"1 234-"_s, false, -1234, {}},
        {u"  -1 234 \t"_s, false, -1234, {}},
        {u"\t1 234- "_s, false, -1234, {}},
        {u"+1234"_s, false, 1234, {}},
        {u"1234+"_s, false, 1234, {}},
        {u"1O5"_s, true, 105, {}},
        {u"|!iI"_s, true, 1111, {}},
        {u"sSoO"_s, true, 5500, {}},
        {u"l0"_s, true, -99, kNoThousand},
        {u"1O5"_s, false, -99, kNoThousand},
        {u""_s, false, -99, u"IntStr is empty"_s},
        {u" \t\r\n"_s, false, -99, u"IntStr is empty"_s},
        {u",123"_s, false, 123, {}},
        // Accepted, but not a 64-bit number: the default.
        {u"-"_s, false, -99, {}},
        {u"99999999999999999999"_s, false, -99, {}},
        {u"9,223,372,036,854,775,807"_s, false, 9223372036854775807LL, {}},
        {u"-9223372036854775808"_s, false, std::numeric_limits<qint64>::min(), {}},
        // Every character is a whole code unit: U+0131 is no digit.
        {u"1\u0131"_s, false, -99, kNoThousand},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IC::CheckIntegerString(c.text, c.repair), c.error.isEmpty());
        // The third argument chooses how a refusal is reported: false returns the default, true
        // throws EConvertError.
        EXPECT_EQ(IC::StrToInteger(c.text, -99, false, c.repair), c.value);
        // Rows without a message stop here, including "-", which passes the check and yet converts
        // to the default.
        if (c.error.isEmpty())
            continue;
        try {
            (void)IC::StrToInteger(c.text, 0, true, c.repair);
            // Reached when a refused text returns quietly; without this line such a row would
            // pass.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message, c.error);
        }
    }
}

} // namespace
} // namespace zq
