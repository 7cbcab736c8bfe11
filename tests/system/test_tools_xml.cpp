/*
 * Runs PrepareXMLStringW over a table of texts, with and without entities, and compares whole
 * results, so both what is replaced and what must stay are checked.
 */
#include "system/zqToolsAvu2.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(ToolsPrepareXMLStringW, BlanksForbiddenCharactersAndAppliesEntitiesOnRequest)
{
    // A forbidden unit becomes exactly one blank, so the length stays: a, 0x01, b, 0x1F gives "a b
    // ". Tab, CR and LF are kept, as are the characters beyond ASCII.
    struct Case
    {
        QString data;
        bool entities;
        QString expected;
    } const cases[] = {
        {QString(), true, QString()},
        {QStringLiteral("a\tb\r\nc"), false, QStringLiteral("a\tb\r\nc")},
        {QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x1F), false,
         QStringLiteral("a b ")},
        {QStringLiteral("x") + QChar(0xFFFE), true, QStringLiteral("x ")},
        {QStringLiteral("<a href=\"x\">'&'</a>"), false, QStringLiteral("<a href=\"x\">'&'</a>")},
        {QStringLiteral("<a href=\"x\">'&'</a>"), true,
         QStringLiteral("&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;")},
        // An entity already in the text is escaped again: the ampersand goes first.
        {QStringLiteral("&lt;"), true, QStringLiteral("&amp;lt;")},
        {QStringLiteral("\u00E4\u20AC"), true, QStringLiteral("\u00E4\u20AC")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqTools::PrepareXMLStringW(c.data, c.entities), c.expected) << c.data.toStdString();
}

} // namespace
} // namespace zq
