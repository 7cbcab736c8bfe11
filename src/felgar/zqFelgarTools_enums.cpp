// The stored words of the extraction enumerations.

#include "felgar/zqFelgarTools.h"

#include "felgar/zqEnumText.h"
#include "text/zqTypes.h"

#include <iterator>

namespace zq {

// Turns the extraction enumerations into the words they are stored as, and reads those words back.
// Most pairs of methods go through wordOf and memberOf, which take a member's ordinal as its
// position in a word list, so each list must keep the order of its enumeration and both lists of a
// pair must change together. Writers give mixed-case words; readers compare in upper case and hand
// back the caller's Default for an unknown word. The business field and data field types go
// through EnumToStr and StrToEnumDef instead of a list written into the method.
ZQ_ENUM_NAMES(TzqFelgarBusinessFieldType, zqXBT_MaterialNumber, "zqXBT_Undefined", "zqXBT_Quantity",
              "zqXBT_QuantityUnit", "zqXBT_SinglePrice", "zqXBT_PriceUnit", "zqXBT_TotalNetAmount",
              "zqXBT_GrossAmount", "zqXBT_NetAmount", "zqXBT_TaxAmount", "zqXBT_TaxRate",
              "zqXBT_DiscountAmount", "zqXBT_DiscountRate", "zqXBT_ExtraChargesAmount",
              "zqXBT_ExtraChargesRate", "zqXBT_CalendarWeek", "zqXBT_MaterialNumber")
ZQ_ENUM_NAMES(TzqFelgarTrainingRelevance, zqFGR_Mandatory, "zqFGR_Optional", "zqFGR_Mandatory")
ZQ_ENUM_NAMES(TzqAlignment, zqAL_Unknown, "zqAL_Left", "zqAL_Right", "zqAL_Center", "zqAL_Unknown")

namespace {

// The word of a member by its ordinal; the empty text beyond the list.
template <typename E> QString wordOf(E value, std::initializer_list<const char *> words)
{
    // The unsigned cast also covers a negative value: it turns into a huge index, fails the range
    // test and gives the empty text.
    const std::size_t i = std::size_t(value);
    return i < words.size() ? QString::fromLatin1(*(words.begin() + i)) : QString();
}

// The member whose upper-case word equals the upper-cased text; Default for none.
template <typename E> E memberOf(const QString &text, std::initializer_list<const char *> words, E Default)
{
    // Only the text is upper-cased, not the list, so a word in the list with a lower-case letter
    // would never match.
    const QString upper = UpperCaseStr(text);
    qsizetype i = 0;
    for (const char *w : words) {
        if (upper == QLatin1String(w))
            return static_cast<E>(i);
        // The position reached is the ordinal returned: "BARCODE" as third word of the zone list
        // gives the member with ordinal 2.
        ++i;
    }
    return Default;
}

} // namespace

QString TzqFelgarTools::GetFelgarSplitEventStr(TzqFelgarSplitEvent Event)
{
    // The empty word holds place 0 so that "OnChange" and "OnFind" stay at ordinals 1 and 2.
    return wordOf(Event, {"", "OnChange", "OnFind"});
}

TzqFelgarSplitEvent TzqFelgarTools::GetFelgarSplitEventFromStr(const QString &EventStr,
                                                               TzqFelgarSplitEvent Default)
{
    // zqXSE_None has no word: the empty text and "NONE" give Default.
    const QString upper = UpperCaseStr(EventStr);
    // Compared one by one rather than through memberOf: a list with an empty word at place 0 would
    // turn the empty text into the first member instead of Default.
    if (upper == QLatin1String("ONCHANGE"))
        return zqXSE_OnChange;
    if (upper == QLatin1String("ONFIND"))
        return zqXSE_OnFind;
    return Default;
}

QString TzqFelgarTools::GetFelgarZoneTypeStr(TzqFelgarZoneType ZType)
{
    // Same order as the upper-case list in GetFelgarZoneTypeFromStr; a new zone type needs its
    // word at the same place in both.
    return wordOf(ZType, {"Object", "Text", "Barcode", "Blackness", "OMR_Rectangle", "OMR_Oval", "Classify"});
}

TzqFelgarZoneType TzqFelgarTools::GetFelgarZoneTypeFromStr(const QString &ZStr, TzqFelgarZoneType Default)
{
    return memberOf(ZStr, {"OBJECT", "TEXT", "BARCODE", "BLACKNESS", "OMR_RECTANGLE", "OMR_OVAL", "CLASSIFY"},
                    Default);
}

QString TzqFelgarTools::GetFelgarFieldTypeStr(TzqFelgarFieldType FType)
{
    return wordOf(FType, {"Unknown", "Identifier", "Extraction", "Splitter"});
}

TzqFelgarFieldType TzqFelgarTools::GetFelgarFieldTypeFromStr(const QString &FStr, TzqFelgarFieldType Default)
{
    // "UNKNOWN" is a word of its own here: it gives the first member, whatever Default is.
    return memberOf(FStr, {"UNKNOWN", "IDENTIFIER", "EXTRACTION", "SPLITTER"}, Default);
}

QString TzqFelgarTools::GetFelgarFieldScopeStr(TzqFelgarFieldScope FType)
{
    return wordOf(FType, {"", "Header", "Position"});
}

TzqFelgarFieldScope TzqFelgarTools::GetFelgarFieldScopeFromStr(const QString &FStr,
                                                               TzqFelgarFieldScope Default)
{
    // The first member is read from "NONE"; the empty text matches no word and gives Default.
    return memberOf(FStr, {"NONE", "HEADER", "POSITION"}, Default);
}

QString TzqFelgarTools::GetFelgarZoneAccuracyStr(TzqFelgarZoneAccuracy ZType)
{
    return wordOf(ZType, {"Strict", "Loose"});
}

TzqFelgarZoneAccuracy TzqFelgarTools::GetFelgarZoneAccuracyFromStr(const QString &ZStr,
                                                                   TzqFelgarZoneAccuracy Default)
{
    return memberOf(ZStr, {"STRICT", "LOOSE"}, Default);
}

QString TzqFelgarTools::GetFelgarCoordinatesModeStr(TzqFelgarCoordinatesMode MType)
{
    // A single test instead of a list: every value other than zqXCM_Dynamic is written as "Twips",
    // so the result is never empty.
    return MType == TzqFelgarCoordinatesMode::zqXCM_Dynamic ? QStringLiteral("Dynamic")
                                                            : QStringLiteral("Twips");
}

TzqFelgarCoordinatesMode TzqFelgarTools::GetFelgarCoordinatesModeFromStr(const QString &MStr,
                                                                         TzqFelgarCoordinatesMode Default)
{
    // The cast from the position relies on the twips mode having ordinal 0 and zqXCM_Dynamic
    // ordinal 1.
    return memberOf(MStr, {"TWIPS", "DYNAMIC"}, Default);
}

TzqFelgarVerifierType TzqFelgarTools::GetFelgarVerfierTypeFromStr(const QString &VStr,
                                                                  TzqFelgarVerifierType Default)
{
    // Searches inside a longer text, in any case, and needs the closing semicolon:
    // "Type=Database;Name=x" gives zqXVT_Database, "Type=Database" alone gives Default.
    return UpperCaseStr(VStr).contains(QLatin1String("TYPE=DATABASE;")) ? zqXVT_Database : Default;
}

QString TzqFelgarTools::GetFelgarFelgarTypeStr(TzqFelgarFelgarType XType)
{
    // "None" stands at ordinal 6 and not at the front, so value 0 is written as "Complete".
    return wordOf(XType,
                  {"Complete", "RelativeZoneToKeyword", "NextValueToKeyword_Right", "NextValueToKeyword_Left",
                   "NextValueToKeyword_Above", "NextValueToKeyword_Below", "None", "Keyword"});
}

TzqFelgarFelgarType TzqFelgarTools::GetFelgarFelgarTypeFromStr(const QString &XStr,
                                                               TzqFelgarFelgarType Default)
{
    // Whole words are compared, so "KEYWORD" gives the last member although other words in the
    // list end with it.
    return memberOf(XStr,
                    {"COMPLETE", "RELATIVEZONETOKEYWORD", "NEXTVALUETOKEYWORD_RIGHT",
                     "NEXTVALUETOKEYWORD_LEFT", "NEXTVALUETOKEYWORD_ABOVE", "NEXTVALUETOKEYWORD_BELOW",
                     "NONE", "KEYWORD"},
                    Default);
}

QString TzqFelgarTools::GetFelgarSearchAlgorithmTypeStr(TzqFelgarSearchAlgorithm SType)
{
    return wordOf(SType, {"talvo_Pattern_Matching", "Damerau_Levenshtein_Distance",
                          "Cologne_Phonetics_Equivalent", "Regular_Expression", "talvo_Fuzzy_Compare"});
}

TzqFelgarSearchAlgorithm TzqFelgarTools::GetFelgarSearchAlgorithmFromStr(const QString &SStr,
                                                                         TzqFelgarSearchAlgorithm Default)
{
    // These are the words of GetFelgarSearchAlgorithmTypeStr in upper case; a spelling changed in
    // one list alone could no longer be read back.
    return memberOf(SStr,
                    {"TALVO_PATTERN_MATCHING", "DAMERAU_LEVENSHTEIN_DISTANCE", "COLOGNE_PHONETICS_EQUIVALENT",
                     "REGULAR_EXPRESSION", "TALVO_FUZZY_COMPARE"},
                    Default);
}

QString TzqFelgarTools::GetFelgarClassifyMethodTypeStr(TzqFelgarClassifyMethod CType)
{
    return wordOf(CType, {"Bayes", "NN_Default", "NN_BestOf3", "NN_BestOf5", "NN_Template", "NN_Coordinate",
                          "Template"});
}

TzqFelgarClassifyMethod TzqFelgarTools::GetFelgarClassifyMethodFromStr(const QString &CStr,
                                                                       TzqFelgarClassifyMethod Default)
{
    // "TEMPLATE" and "NN_TEMPLATE" are different members, at ordinals 6 and 4; the comparison of
    // whole words keeps them apart.
    return memberOf(
        CStr, {"BAYES", "NN_DEFAULT", "NN_BESTOF3", "NN_BESTOF5", "NN_TEMPLATE", "NN_COORDINATE", "TEMPLATE"},
        Default);
}

TzqFelgarUnits TzqFelgarTools::GetFelgarUnitsFromStr(const QString &UStr, TzqFelgarUnits Default)
{
    const QString upper = UpperCaseStr(UStr);
    // The members are named outright, so this method does not depend on the order of
    // TzqFelgarUnits. The words are the same two as for the coordinates mode.
    if (upper == QLatin1String("TWIPS"))
        return zqXU_Twips;
    if (upper == QLatin1String("DYNAMIC"))
        return zqXU_Dynamic;
    return Default;
}

QString TzqFelgarTools::GetFelgarAlignmentStr(TzqAlignment Alignment)
{
    // The list stops before zqAL_Unknown. That member and any value out of range come back empty
    // and are written as "Unknown" below.
    const QString word = wordOf(Alignment, {"Left", "Right", "Center"});
    return word.isEmpty() ? QStringLiteral("Unknown") : word;
}

TzqAlignment TzqFelgarTools::GetFelgarAlignmentFromStr(const QString &Alignment)
{
    // "Unknown" needs no entry: like any other unmatched text it ends in zqAL_Unknown, so this
    // method takes no Default from the caller.
    return memberOf(Alignment, {"LEFT", "RIGHT", "CENTER"}, zqAL_Unknown);
}

QString TzqFelgarTools::GetFelgarBusinessFieldTypeStr(TzqFelgarBusinessFieldType FType)
{
    return QString::fromLatin1(EnumToStr(FType, false, true));
}

TzqFelgarBusinessFieldType
TzqFelgarTools::GetFelgarBusinessFieldTypeFromStr(const QString &FStr, TzqFelgarBusinessFieldType Default)
{
    // The prefix is the one that every name registered for this type at the top begins with; the
    // two must change together.
    return StrToEnumDef(FStr, Default, QStringLiteral("zqXBT_"));
}

QString TzqFelgarTools::GetFelgarDataFieldTypeStr(TzqElementSubDataType FType)
{
    return QString::fromLatin1(EnumToStr(FType, false, true));
}

TzqElementSubDataType TzqFelgarTools::GetFelgarDataFieldTypeFromStr(const QString &FStr,
                                                                    TzqElementSubDataType Default)
{
    // The prefix belongs to the members of TzqElementSubDataType, such as zqDT_DateTime_Date.
    return StrToEnumDef(FStr, Default, QStringLiteral("zqDT_"));
}

} // namespace zq
