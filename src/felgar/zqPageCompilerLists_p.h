/*
 * Gives other sources the compiler's word tables and a way to turn such a table into a list of
 * texts. The tables are declared here and defined once elsewhere. IsCurrencyId walks two of them
 * directly, while InitDefaultMergeDefinitions passes its own pointer lists through WordsOf.
 */
#pragma once

// Not interface: the built-in words of the compiler word lists.

#include "text/zqTypes_records.h"

#include <QtCore/QString>

#include <vector>

namespace zq::zqfelgar_detail {

// A const at namespace scope is private to its source file unless declared extern. Code that runs
// during static initialisation must not rely on these vectors being filled.
extern const std::vector<const char16_t *> kCurrencyCodes;
extern const std::vector<const char16_t *> kCurrencySymbols;
extern const std::vector<const char16_t *> kKeywordsCommon;
extern const std::vector<const char16_t *> kMergewordsSpacetyped;
extern const std::vector<const char16_t *> kSplitwordsIdentifier;
extern const std::vector<const char16_t *> kSplitwordsNumeric;
extern const std::vector<const char16_t *> kStopwordsWww;
extern const std::vector<const char16_t *> kUnitsArea;
extern const std::vector<const char16_t *> kUnitsLength;
extern const std::vector<const char16_t *> kUnitsPiece;
extern const std::vector<const char16_t *> kUnitsRatio;
extern const std::vector<const char16_t *> kUnitsVolume;
extern const std::vector<const char16_t *> kUnitsWeight;
extern const std::vector<const char16_t *> kUnitsElectricity;
extern const std::vector<const char16_t *> kAbbreviations;
extern const std::vector<const char16_t *> kSuffixesKeywordsNumbers;
extern const std::vector<const char16_t *> kSuffixesKeywordsDates;
extern const std::vector<const char16_t *> kPrefixesKeywordsNumbers;
extern const std::vector<const char16_t *> kPrefixesKeywordsDates;

// Built-in words as texts.
inline TStringArray WordsOf(const std::vector<const char16_t *> &words)
{
    TStringArray array;
    array.reserve(qsizetype(words.size()));
    // No length is passed, so each text must end in a zero unit.
    for (const char16_t *w : words)
        array.append(QString::fromUtf16(w));
    return array;
}

} // namespace zq::zqfelgar_detail
