#pragma once

// Internals of the system tools that tests reach directly (the pieces that
// otherwise depend on the machine: its locale, its files).

#include "text/zqTypes_enums.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace zq {

namespace system_p {

// Walks the language table: the first row whose Iso3B, Iso3T or WinAbbrev
// equals Abbrev, or whose LangId equals LangId (exact, empty columns never
// match), gives its code; else Default. The result is upper-cased.
QString ShortLanguageFromTable(const QString &Abbrev, const QString &LangId, const QString &Default);
// The short language of a locale: its three-letter ISO 639-2 code walked through the table.
QString ShortLanguageOf(const QLocale &Locale, const QString &Default);
// One item of a locale by the locale item number that scripts pass; empty for items not served.
QString LocaleItem(const QLocale &Locale, quint32 LocaleType);
// Exact after upper-casing (not trimmed): "JA", "YES", "OK", "1", "X", ...
bool IsYesWord(const QString &Text);
// Login name and full name (first field of the comment) of a user id; false when unknown.
bool AccountOfUid(quint32 Uid, QString &Name, QString &FullName);
// Platform of the running program and of the system, combined into the one value callers read.
TzqOSPlatform CombinePlatforms(TzqOSPlatform System, TzqCPUPlatform Program);

} // namespace system_p

} // namespace zq
