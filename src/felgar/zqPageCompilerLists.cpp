/*
 * Runs all work on the page compiler's word lists from one table, in which a row ties a list
 * member to its built-in words, its store property and two conversion flags. The constructor, the
 * copy and the load from the store each walk that table, so a list without a row would be skipped
 * by all three. Construction sets the list behaviour and fills in the built-in words; a later load
 * converts the stored words with the same two flags, so both sources give entries of the same
 * form.
 */
#include "felgar/zqPageCompilerLists.h"

#include "felgar/zqPageCompilerLists_p.h"
#include "felgar/zqStringTools.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"

#include <array>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// One row of the table. The list is a pointer to member, so a single constant table serves every
// instance. Rows may share their words: UNITS_AREA and UNITS_NORM_AREA both use kUnitsArea and the
// property UNITS_AREA, and differ only in removeDots.
struct ListInfo
{
    const char *name;
    TStringList TzqPageCompilerLists::*list;
    // Only the address is held; the words are converted anew for each object constructed.
    const std::vector<const char16_t *> *builtIn; // null: empty at creation
    // Can differ from the member's name, as the UNITS_NORM_ rows load from the plain UNITS_
    // properties.
    const char *source;                           // the store property it loads from; null: not loaded
    bool removeDots;
    // Set for DOCUMENTTYPES alone, which starts with the words of MERGEWORDS_SPACETYPED but loads
    // from a property of its own.
    bool expandUmlauts;
};

using L = TzqPageCompilerLists;

// In the order of loading.
const std::array<ListInfo, 30> kLists{{
    {"CURRENCY_CODES", &L::CURRENCY_CODES, &kCurrencyCodes, "CURRENCY_CODES", false, false},
    {"CURRENCY_SYMBOLS", &L::CURRENCY_SYMBOLS, &kCurrencySymbols, "CURRENCY_SYMBOLS", false, false},
    {"KEYWORDS_COMMON", &L::KEYWORDS_COMMON, &kKeywordsCommon, "KEYWORDS_COMMON", false, false},
    {"MERGEWORDS_IDENTIFIER", &L::MERGEWORDS_IDENTIFIER, nullptr, nullptr, false, false},
    {"MERGEWORDS_SPACETYPED", &L::MERGEWORDS_SPACETYPED, &kMergewordsSpacetyped, "MERGEWORDS_SPACETYPED",
     false, false},
    {"SPLITWORDS_IDENTIFIER", &L::SPLITWORDS_IDENTIFIER, &kSplitwordsIdentifier, "SPLITWORDS_IDENTIFIER",
     false, false},
    {"SPLITWORDS_NUMERIC", &L::SPLITWORDS_NUMERIC, &kSplitwordsNumeric, "SPLITWORDS_NUMERIC", false, false},
    {"STOPWORDS_WWW", &L::STOPWORDS_WWW, &kStopwordsWww, "STOPWORDS_WWW", false, false},
    {"UNITS_AREA", &L::UNITS_AREA, &kUnitsArea, "UNITS_AREA", false, false},
    {"UNITS_LENGTH", &L::UNITS_LENGTH, &kUnitsLength, "UNITS_LENGTH", false, false},
    {"UNITS_PIECE", &L::UNITS_PIECE, &kUnitsPiece, "UNITS_PIECE", false, false},
    {"UNITS_RATIO", &L::UNITS_RATIO, &kUnitsRatio, "UNITS_RATIO", false, false},
    {"UNITS_VOLUME", &L::UNITS_VOLUME, &kUnitsVolume, "UNITS_VOLUME", false, false},
    {"UNITS_WEIGHT", &L::UNITS_WEIGHT, &kUnitsWeight, "UNITS_WEIGHT", false, false},
    {"UNITS_ELECTRICITY", &L::UNITS_ELECTRICITY, &kUnitsElectricity, "UNITS_ELECTRICITY", false, false},
    {"UNITS", &L::UNITS, nullptr, nullptr, false, false},
    {"UNITS_NORM_AREA", &L::UNITS_NORM_AREA, &kUnitsArea, "UNITS_AREA", true, false},
    {"UNITS_NORM_LENGTH", &L::UNITS_NORM_LENGTH, &kUnitsLength, "UNITS_LENGTH", true, false},
    {"UNITS_NORM_PIECE", &L::UNITS_NORM_PIECE, &kUnitsPiece, "UNITS_PIECE", true, false},
    {"UNITS_NORM_RATIO", &L::UNITS_NORM_RATIO, &kUnitsRatio, "UNITS_RATIO", true, false},
    {"UNITS_NORM_VOLUME", &L::UNITS_NORM_VOLUME, &kUnitsVolume, "UNITS_VOLUME", true, false},
    {"UNITS_NORM_WEIGHT", &L::UNITS_NORM_WEIGHT, &kUnitsWeight, "UNITS_WEIGHT", true, false},
    {"UNITS_NORM_ELECTRICITY", &L::UNITS_NORM_ELECTRICITY, &kUnitsElectricity, "UNITS_ELECTRICITY", true,
     false},
    {"UNITS_NORM", &L::UNITS_NORM, nullptr, nullptr, false, false},
    {"ABBREVIATIONS", &L::ABBREVIATIONS, &kAbbreviations, "ABBREVIATIONS", false, false},
    {"DOCUMENTTYPES", &L::DOCUMENTTYPES, &kMergewordsSpacetyped, "DOCUMENTTYPES", false, true},
    {"SUFFIXES_KEYWORDS_NUMBERS", &L::SUFFIXES_KEYWORDS_NUMBERS, &kSuffixesKeywordsNumbers,
     "SUFFIXES_KEYWORDS_NUMBERS", false, false},
    {"SUFFIXES_KEYWORDS_DATES", &L::SUFFIXES_KEYWORDS_DATES, &kSuffixesKeywordsDates,
     "SUFFIXES_KEYWORDS_DATES", false, false},
    {"PREFIXES_KEYWORDS_NUMBERS", &L::PREFIXES_KEYWORDS_NUMBERS, &kPrefixesKeywordsNumbers,
     "PREFIXES_KEYWORDS_NUMBERS", false, false},
    {"PREFIXES_KEYWORDS_DATES", &L::PREFIXES_KEYWORDS_DATES, &kPrefixesKeywordsDates,
     "PREFIXES_KEYWORDS_DATES", false, false},
}};

} // namespace

TzqPageCompilerLists::TzqPageCompilerLists()
{
    for (const ListInfo &info : kLists) {
        TStringList &list = this->*info.list;
        // Sorting and duplicate handling are set before any word goes in, since dupIgnore acts
        // while strings are added to a sorted list.
        list.SetSorted(true);
        list.SetDuplicates(dupIgnore);
        if (info.builtIn)
            (void)TzqStringTools::ConstArrayToStringList(WordsOf(*info.builtIn), list, info.removeDots,
                                                         info.expandUmlauts); // always True
    }
}

void TzqPageCompilerLists::Assign(const TzqPageCompilerLists &Source)
{
    if (&Source == this)
        return;
    // Covers MERGEWORDS_IDENTIFIER, UNITS and UNITS_NORM too, which have neither built-in words
    // nor a store property.
    for (const ListInfo &info : kLists)
        (this->*info.list).Assign(Source.*info.list);
}

// Both checks that throw here come before the first list is changed, so a missing definition or
// unreadable list node leaves the previous words in place.
void TzqPageCompilerLists::LoadFromHarn(const QString &Definition)
{
    if (Definition.isEmpty())
        return;
    TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
    // A definition named Default gives the node .../Compiler/Default, with its words as properties
    // of .../Compiler/Default/Lists.
    const QString node = QStringLiteral("/talvo/Software/talvo Felgar/Compiler/") + Definition;
    if (!store.NodeExists(node, false))
        throw Exception(QStringLiteral("compiler definition ") + Definition +
                        QStringLiteral(" does not exists in Harn"));
    // Fetched once for the whole node; the loop then picks each list out of this set by name.
    TProperties properties;
    if (!store.GetNodeProperties(node + QStringLiteral("/Lists"), properties, true, false, false))
        throw Exception(QStringLiteral("unable to load list definitions from Harn"));
    for (const ListInfo &info : kLists) {
        // Without this test a row with a null source would be looked up under an empty name; its
        // list keeps its content instead.
        if (!info.source)
            continue;
        const QString words = store
                                  .GetPropertyValueByName(QString::fromLatin1(info.source),
                                                          Variant(QString()), properties, false)
                                  .toString();
        (void)TzqStringTools::HarnListToStringList(words, this->*info.list, info.removeDots,
                                                   info.expandUmlauts); // always True
    }
}

} // namespace zq
