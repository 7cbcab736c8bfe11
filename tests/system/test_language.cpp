/*
 * Checks the fixed language table and the helpers that reduce a locale to a two-letter code. The
 * lookup takes an abbreviation, a hex language id and a default; the first row that matches gives
 * the code, and without a match the default comes back in upper case.
 */
#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

using system_p::ShortLanguageFromTable;

TEST(LanguageTable, RowsKeepTheirPlaces)
{
    // Lookup depends on row order, so these samples pin rows across the table; inserting or
    // sorting rows would shift them. The trailing blanks in some names are part of the data.
    EXPECT_EQ(LanguageTable[0].Code, u"AA");
    EXPECT_EQ(LanguageTable[44].Name, u"German");
    EXPECT_EQ(LanguageTable[52].Name, u"Haitian Haitian Creole ");
    EXPECT_EQ(LanguageTable[107].Name, QStringView(u"Norwegian - Norway (Bokm\u00e5l)"));
    EXPECT_EQ(LanguageTable[171].Code, u"ZU");
    EXPECT_EQ(LanguageTable[172].Name, u"Afrikaans - South Africa ");
    EXPECT_EQ(LanguageTable[214].Iso3T, u"MKD");
    EXPECT_EQ(LanguageTable[260].LangId, u"042A");
    for (const TLanguageTableRow &row : LanguageTable) {
        EXPECT_EQ(row.Code.size(), 2);
        EXPECT_TRUE(row.LangId.isEmpty() || row.LangId.size() == 4);
    }
}

TEST(LanguageTable, LookupTakesTheFirstMatchingRow)
{
    struct Case
    {
        const char *abbrev;
        const char *langId;
        const char *code;
    };
    // The default passed below is "en", so EN comes either from a matching row or, as for XYZ with
    // FFFF, from a miss.
    const Case cases[] = {
        {"DEU", "", "DE"},     {"DEA", "", "DE"}, {"ENU", "", "EN"},  {"ENG", "", "EN"},
        {"CHS", "", "ZH"},     {"ARG", "", "AN"}, {"", "0407", "DE"}, {"", "0C0A", "ES"},
        {"XYZ", "FFFF", "EN"}, {"deu", "", "EN"}, // comparisons are exact
        {"", "", "EN"},                           // an empty key never meets an empty column
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortLanguageFromTable(QString::fromLatin1(c.abbrev), QString::fromLatin1(c.langId),
                                         QStringLiteral("en")),
                  QLatin1String(c.code))
            << c.abbrev << "/" << c.langId;
}

TEST(LanguageTable, ShortLanguageOfALocale)
{
    EXPECT_EQ(system_p::ShortLanguageOf(QLocale(QStringLiteral("de_DE")), QStringLiteral("en")), u"DE");
    EXPECT_EQ(system_p::ShortLanguageOf(QLocale(QStringLiteral("fr_CA")), QStringLiteral("en")), u"FR");
    EXPECT_EQ(system_p::ShortLanguageOf(QLocale::c(), QStringLiteral("en")), u"EN");
    EXPECT_EQ(TzqTools::GetShortWindowsLanguage(QStringLiteral("en")).size(), 2);
    // The number selects the item: 3 the three-letter abbreviation, 0x59 the language and 0x5A the
    // country; an unknown number gives empty text.
    EXPECT_EQ(system_p::LocaleItem(QLocale(QStringLiteral("de_DE")), 3), u"DEU");
    EXPECT_EQ(system_p::LocaleItem(QLocale(QStringLiteral("de_DE")), 0x59), u"de");
    EXPECT_EQ(system_p::LocaleItem(QLocale(QStringLiteral("de_DE")), 0x5A), u"DE");
    EXPECT_TRUE(system_p::LocaleItem(QLocale(QStringLiteral("de_DE")), 0x7777).isEmpty());
}

} // namespace
} // namespace zq
