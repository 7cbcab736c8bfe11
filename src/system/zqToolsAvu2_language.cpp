#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include "platform/rtl/StrUtils.h"
#include "text/zqTypes.h"

#include <QtCore/QLocale>

using namespace zq::rtl;

namespace zq {

namespace system_p {

QString ShortLanguageFromTable(const QString &Abbrev, const QString &LangId, const QString &Default)
{
    auto same = [](QStringView column, const QString &key) { return !column.isEmpty() && column == key; };
    for (const TLanguageTableRow &row : LanguageTable) {
        if (same(row.Iso3B, Abbrev) || same(row.Iso3T, Abbrev) || same(row.WinAbbrev, Abbrev) ||
            same(row.LangId, LangId))
            return UpperCaseStr(row.Code.toString());
    }
    return UpperCaseStr(Default);
}

QString ShortLanguageOf(const QLocale &Locale, const QString &Default)
{
    // The three-letter terminology code stands in for the abbreviated
    // language name; this system has no numeric language identifiers.
    return ShortLanguageFromTable(LocaleItem(Locale, 3), QString(), Default);
}

QString LocaleItem(const QLocale &Locale, quint32 LocaleType)
{
    const QLocale::Language language = Locale.language();
    const QLocale::Territory territory = Locale.territory();
    switch (LocaleType) {
    case 0x02: // language and country, English
        return QLocale::languageToString(language) + QStringLiteral(" (") +
               QLocale::territoryToString(territory) + QLatin1Char(')');
    case 0x03: // abbreviated language name
        return UpperCaseStr(QLocale::languageToCode(language, QLocale::ISO639Part2T));
    case 0x04: // native language name
        return Locale.nativeLanguageName();
    case 0x06: // country, English
    case 0x1002:
        return QLocale::territoryToString(territory);
    case 0x08: // native country name
        return Locale.nativeTerritoryName();
    case 0x0E: // decimal separator
        return Locale.decimalPoint();
    case 0x0F: // thousands separator
        return Locale.groupSeparator();
    case 0x59: // ISO 639-1 language
        return QLocale::languageToCode(language, QLocale::ISO639Part1);
    case 0x5A: // ISO 3166 country
        return QLocale::territoryToCode(territory);
    case 0x5C: // locale name
        return Locale.bcp47Name();
    case 0x67: // ISO 639-2 language
        return QLocale::languageToCode(language, QLocale::ISO639Part2T);
    case 0x1001: // language, English
        return QLocale::languageToString(language);
    default:
        return QString();
    }
}

} // namespace system_p

QString TzqTools::GetWindowsLanguage(quint32 LocaleType)
{
    return Trim(system_p::LocaleItem(QLocale::system(), LocaleType));
}

QString TzqTools::GetShortWindowsLanguage(const QString &Default)
{
    return system_p::ShortLanguageOf(QLocale::system(), Default);
}

} // namespace zq
