#pragma once

// The constant language table: languages and locales with their two-letter
// codes. It belongs to the system tools (zqToolsAvu2, which includes this
// header); it lives in the text library because the date tools read it too.

#include <QtCore/QStringView>

#include <array>

namespace zq {

// One language or locale. Empty columns never match a lookup.
struct TLanguageTableRow
{
    QStringView Code;      // ISO 639-1, upper case: the result of a lookup
    QStringView Name;      // English name of the language or locale
    QStringView Iso3B;     // ISO 639-2 bibliographic code
    QStringView Iso3T;     // ISO 639-2 terminology code where it differs
    QStringView WinAbbrev; // three-letter abbreviated locale name
    QStringView LangId;    // language identifier, four upper-case hexadecimal digits
};

// Rows 0..171 are languages by ISO code, rows 172..260 locales; codes repeat.
extern const std::array<TLanguageTableRow, 261> LanguageTable;

} // namespace zq
