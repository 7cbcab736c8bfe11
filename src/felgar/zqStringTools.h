#pragma once

// Token classification for the page compiler: number, amount, grouped integer, identifier,
// acronym, currency code, separator, bracket and line tests on one recognised word, the
// repair of typical recognition faults in numeric tokens, and the small text operations
// of the compiler's lists and merge definitions.
//
// The character classes are the compiler's own, not Unicode's: they test single UTF-16
// code units, and a unit of 256 or more belongs to none of them. They keep the members the
// stored definitions were tuned with, odd ones included ("?" is a letter, as are the units
// 0x8A 0x8C 0x8E 0x9A 0x9C 0x9E 0x9F; "I" counts as lower case and "l" as upper case).

#include "felgar/zqFelgarPageCompilerClasses.h"
#include "platform/rtl/StringList.h"
#include "text/zqTypes_records.h"

#include <QtCore/QString>

#include <memory>

namespace zq {

// Class operations only; no state, safe on any thread.
class TzqStringTools
{
public:
    TzqStringTools() = delete;

    // --- Token tests ---
    static bool IsText(const QString &Text);
    static bool IsNumeric(const QString &Text);
    static bool IsSimpleNumeric(const QString &Text);
    static bool IsAlphaNumeric(const QString &Text);
    // A grouped integer such as "1.234" or "12 500" below 9999999999; "1234" is none.
    static bool IsStrictInteger(const QString &Text);
    static bool IsFloat(const QString &Text);
    static bool IsStrictText(const QString &Text);
    static bool IsValidNumeric(const QString &Text);
    // A signed amount needs the page area to hold zqPA_Undefined or zqPA_Body, or the
    // common size group.
    static bool IsStrictFloat(const QString &Text, const TzqPageArea &PageArea, TzqSizeGroup SizeGroup);
    static bool IsIdentifier(const QString &Text);
    static bool IsLowerCase(const QString &Text);
    static bool IsUpperCase(const QString &Text, bool AllowPoints);
    static bool ContainsSublineChars(const QString &Text);
    static bool ContainsOnlyLowChars(const QString &Text);
    static bool IsSeparator(const QString &Text);
    static bool IsSeparatorGroup(const QString &Text);
    static bool IsDash(const QString &Text);
    static bool StartsWithDash(const QString &Text);
    static bool EndsWithDash(const QString &Text);
    static bool IsLine(const QString &Text);
    static bool IsSplitter(const QString &Text);
    static bool ContainsOpeningBracket(const QString &Text);
    static bool ContainsClosingBracket(const QString &Text);
    static bool IsOpeningBracket(const QString &Text);
    static bool IsClosingBracket(const QString &Text);
    static bool IsAcronym(const QString &Text);
    static bool IsCurrencyId(const QString &Text);
    static bool ContainsOnlyBarChars(const QString &Text);
    // Every test above (but ContainsOnlyBarChars) on Value.
    static TzqElementAttributes GetAttributes(const QString &Value, const TzqPageArea &PageArea,
                                              TzqSizeGroup SizeGroup);

    // --- Repairs and text operations ---
    // Below confidence 86: letters read for digits in numeric tokens, "×" for "X" in upper-case
    // words, a leading "l" for "I" before an upper-case letter.
    static QString FixTypicalOCRRecognitionFaults(const QString &Text, double Confidence);
    // Neither character occurs, or each once with First before Second.
    static bool ValidateCharOrder(QChar First, QChar Second, const QString &TestString);
    static QString RemoveSeparators(const QString &Text, bool KeepBlanks, bool MergeBlanks,
                                    bool RemoveOnlyInnerSeparators);
    // Letters (and "°") kept, everything else one blank per run.
    static QString ExtractText(const QString &Text);
    // "ä" -> "ae" and so on, in place; the new text is also returned.
    static QString ExpandUmlauts(QString &AString);
    // List is cleared first; with ExpandUmlauts an element's expanded form is added as well.
    static bool ConstArrayToStringList(const TStringArray &ConstArray, rtl::TStringList &List,
                                       bool RemoveDots, bool ExpandUmlauts);
    // A stored list: the whole text trimmed, one entry per line (lines not trimmed).
    static bool HarnListToStringList(const QString &HarnListText, rtl::TStringList &List, bool RemoveDots,
                                     bool ExpandUmlauts);
    static TStringArray HarnListToConstArray(const QString &HarnListText);
    // Sorted, duplicates ignored, case-insensitive.
    static std::unique_ptr<rtl::TStringList> CreateSortedList();
    // True when the first match of RegEx is the whole TestString; a bad expression is logged
    // and gives False. The Perl form compares the match (empty when none) with TestString, so
    // an empty TestString passes.
    static bool ValidateStringByTRegEx(const QString &RegEx, const QString &TestString, bool UpperCaseTest);
    static bool ValidateStringByPerlRegEx(const QString &RegEx, const QString &TestString,
                                          bool UpperCaseTest);
    // Results is cleared and gets every non-empty match; the count of entries. A bad
    // expression raises Exception.
    static qint32 GetAllRegExResults(const QString &Text, const QString &RegEx, rtl::TStringList &Results);
};

} // namespace zq
