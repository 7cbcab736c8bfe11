#pragma once

// The page compiler's vocabulary: the data types, token attributes, page areas, neighbour
// directions and merge options of recognised words, with their member names as stored words
// (zqEnumText.h), and the class that relates sub data types to main data types and to
// variant types.

#include "felgar/zqEnumText.h"
#include "platform/rtl/EnumSet.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <span>

namespace zq {

// Size class of a font.
enum TzqSizeGroup : quint8 { zqSG_None, zqSG_VerySmall, zqSG_Small, zqSG_Common, zqSG_Large, zqSG_VeryLarge };

// Direction of a neighbour.
enum TzqRelativePosition : quint8 { zqRP_None, zqRP_Left, zqRP_Right, zqRP_Above, zqRP_Below };
using TzqRelativePositions = rtl::EnumSet<TzqRelativePosition, 8>;

// Order in which merge definitions run.
enum TzqProcessPriority : quint8 { zqPP_Highest, zqPP_High, zqPP_Normal, zqPP_Low, zqPP_Lowest };

// How a compiler definition treats what it inherits.
enum TzqDefinitionMode : quint8 { zqDM_Extend, zqDM_New };

enum TzqPageAreaElement : quint8 {
    zqPA_Undefined,
    zqPA_FullPage,
    zqPA_Header,
    zqPA_Body,
    zqPA_Footer,
    zqPA_UpperThird,
    zqPA_MiddleThird,
    zqPA_LowerThird,
    zqPA_UpperQuarter,
    zqPA_Middle,
    zqPA_LowerQuarter,
    zqPA_UpperHalf,
    zqPA_LowerHalf
};
using TzqPageArea = rtl::EnumSet<TzqPageAreaElement, 16>;

enum TzqMergeCondition : quint8 {
    zqMC_None,
    zqMC_IgnoreFinalSeparatorChars,
    zqMC_StopAtSplitterChars,
    zqMC_StopAtBrackets,
    zqMC_Detached,
    zqMC_CompileElementsByRegEx,
    zqMC_UppercaseRegExCheck,
    zqMC_IgnoreSeparators,
    zqMC_CompoundAttributeRequirementsOperatorOR,
    zqMC_AllowDuplicateDistanceForDashes,
    zqMC_KeepSpaceBlanks,
    zqMC_RemoveBlanks
};
using TzqMergeConditions = rtl::EnumSet<TzqMergeCondition, 16>;

enum TzqMergeModifier : quint8 { zqMM_UpperCase, zqMM_LowerCase, zqMM_KeepBlanks, zqMM_RemoveDashes };
using TzqMergeModifiers = rtl::EnumSet<TzqMergeModifier, 8>;

// Token attributes; TzqStringTools says which test sets each.
enum TzqElementAttribute : quint8 {
    zqEA_Text,
    zqEA_Numeric,
    zqEA_SimpleNumeric,
    zqEA_AlphaNumeric,
    zqEA_StrictInteger,
    zqEA_Float,
    zqEA_StrictText,
    zqEA_ValidNumeric,
    zqEA_StrictFloat,
    zqEA_Identifier,
    zqEA_LowerCase,
    zqEA_UpperCase,
    zqEA_ContainsSublineChars,
    zqEA_ContainsOnlyLowChars,
    zqEA_Separator,
    zqEA_SeparatorGroup,
    zqEA_Dash,
    zqEA_StartsWithDash,
    zqEA_EndsWithDash,
    zqEA_Line,
    zqEA_Splitter,
    zqEA_ContainsOpeningBracket,
    zqEA_ContainsClosingBracket,
    zqEA_OpeningBracket,
    zqEA_ClosingBracket,
    zqEA_Bracket,
    zqEA_Acronym,
    zqEA_CurrencyId,
    zqEA_SingleChar
};
using TzqElementAttributes = rtl::EnumSet<TzqElementAttribute, 32>;

// Where a page element came from.
enum TzqElementSourceType : quint8 { zqST_Undefined, zqST_OCR, zqST_OBR, zqST_Digital };

enum TzqElementMainDataType : quint8 {
    zqMT_Undefined,
    zqMT_Userdefined,
    zqMT_Number,
    zqMT_Boolean,
    zqMT_Text,
    zqMT_DateTime,
    zqMT_Identifier,
    zqMT_Address,
    zqMT_Unit,
    zqMT_CallNumber,
    zqMT_WWW
};

// Each group begins with its general member (the address group has none); the ordinal
// ranges decide the main data type.
enum TzqElementSubDataType : quint8 {
    zqDT_Undefined,
    zqDT_Userdefined,
    zqDT_Text,
    zqDT_Text_UpperCase,
    zqDT_Text_Separator,
    zqDT_Text_SeparatorGroup,
    zqDT_Text_Splitter,
    zqDT_Text_Bracket,
    zqDT_Text_Abbreviation,
    zqDT_Text_Acronym,
    zqDT_Text_KeyWord,
    zqDT_Text_KeyWord_Exposed,
    zqDT_Text_DocumentType,
    zqDT_Text_DocumentType_Exposed,
    zqDT_Boolean,
    zqDT_Number,
    zqDT_Number_Float,
    zqDT_Number_Integer,
    zqDT_DateTime_Date,
    zqDT_DateTime_Date_YMD,
    zqDT_DateTime_Date_DMY,
    zqDT_DateTime_Date_MDY,
    zqDT_DateTime_Time,
    zqDT_DateTime_Week,
    zqDT_DateTime_Month,
    zqDT_DateTime_Day,
    zqDT_DateTime_Year,
    zqDT_Identifier,
    zqDT_Identifier_SWIFT,
    zqDT_Identifier_IBAN,
    zqDT_Identifier_BAN,
    zqDT_Identifier_BLZ,
    zqDT_Identifier_TAX,
    zqDT_Identifier_VAT,
    zqDT_Identifier_TIN,
    zqDT_Identifier_ETIN,
    zqDT_Identifier_AGS,
    zqDT_Identifier_PIN,
    zqDT_Identifier_TAN,
    zqDT_Identifier_UID,
    zqDT_Identifier_UUID,
    zqDT_Identifier_SSN,
    zqDT_Identifier_IDENTITY,
    zqDT_Identifier_MID,
    zqDT_Identifier_AIN,
    zqDT_Identifier_EIN,
    zqDT_Identifier_ISIN,
    zqDT_Identifier_WKN,
    zqDT_Identifier_ISBN,
    zqDT_Identifier_WEEE,
    zqDT_Identifier_VIN,
    zqDT_Identifier_IMDB,
    zqDT_Identifier_IMEI,
    zqDT_Identifier_GINC,
    zqDT_Identifier_COMREG,
    zqDT_Identifier_CCN,
    zqDT_Identifier_GLN,
    zqDT_Identifier_EAN,
    zqDT_Identifier_GTIN,
    zqDT_Identifier_ISMN,
    zqDT_Identifier_ISRC,
    zqDT_Identifier_ISSN,
    zqDT_Identifier_PZN,
    zqDT_Identifier_EPC,
    zqDT_Identifier_WMI,
    zqDT_Identifier_WPMI,
    zqDT_Identifier_Document,
    zqDT_Identifier_Customer,
    zqDT_Identifier_Creditor,
    zqDT_Identifier_Debitor,
    zqDT_Identifier_Order,
    zqDT_Identifier_OrderConfirmation,
    zqDT_Identifier_Invoice,
    zqDT_Identifier_DeliveryNote,
    zqDT_Identifier_Article,
    zqDT_Identifier_Offer,
    zqDT_Identifier_Contract,
    zqDT_Identifier_License,
    zqDT_Address_FirstName,
    zqDT_Address_LastName,
    zqDT_Address_Title,
    zqDT_Address_Company,
    zqDT_Address_Country,
    zqDT_Address_StreetName,
    zqDT_Address_StreetNumber,
    zqDT_Address_PostCode,
    zqDT_Address_City,
    zqDT_Address_State,
    zqDT_Address_PObox,
    zqDT_Address_Department,
    zqDT_Unit,
    zqDT_Unit_Length,
    zqDT_Unit_Weight,
    zqDT_Unit_Area,
    zqDT_Unit_Volume,
    zqDT_Unit_Piece,
    zqDT_Unit_Ratio,
    zqDT_Unit_Currency,
    zqDT_Unit_Electricity,
    zqDT_CallNumber,
    zqDT_CallNumber_Phone,
    zqDT_CallNumber_Fax,
    zqDT_CallNumber_Mobile,
    zqDT_WWW,
    zqDT_WWW_EMail,
    zqDT_WWW_URL
};

// Name tables (member names in ordinal order) for the stored words.
std::span<const char *const> EnumNames(TzqSizeGroup);
std::span<const char *const> EnumNames(TzqRelativePosition);
std::span<const char *const> EnumNames(TzqProcessPriority);
std::span<const char *const> EnumNames(TzqDefinitionMode);
std::span<const char *const> EnumNames(TzqPageAreaElement);
std::span<const char *const> EnumNames(TzqMergeCondition);
std::span<const char *const> EnumNames(TzqMergeModifier);
std::span<const char *const> EnumNames(TzqElementAttribute);
std::span<const char *const> EnumNames(TzqElementSourceType);
std::span<const char *const> EnumNames(TzqElementMainDataType);
std::span<const char *const> EnumNames(TzqElementSubDataType);

// Relations between the data types. No state; safe on any thread.
class TzqPageCompilerClasses
{
public:
    TzqPageCompilerClasses() = delete;

    // 0, 14 (boolean) and values that are no member give zqMT_Undefined.
    static TzqElementMainDataType GetCommonDataTypeFromSubDataType(TzqElementSubDataType DataType);
    // Equal types match; a general member (zqDT_Text, zqDT_Number, zqDT_DateTime_Date,
    // zqDT_Identifier, zqDT_Unit, zqDT_CallNumber, zqDT_WWW) as CompareDataType also matches
    // every type of its group. Not symmetric.
    static bool CheckSubDataTypeMatch(TzqElementSubDataType CheckDataType,
                                      TzqElementSubDataType CompareDataType);
    // Numbers, date and boolean codes; everything else (texts, unsigned 64-bit, array or
    // by-reference flags) gives zqMT_Undefined.
    static TzqElementMainDataType GetCommonDataTypeFromVarType(quint16 VarType);
    // The full member name ("zqDT_Identifier_IBAN"); empty for a value that is no member.
    static QString GetElementDataTypeStr(TzqElementSubDataType DataType);
    // By the full name, ignoring case; 255 when it names no member.
    static TzqElementSubDataType GetElementDataTypeFromStr(const QString &DataType);
};

} // namespace zq
