/*
 * Holds the name tables of the page compiler's enumerations and the rules that group detailed data
 * types into main ones. The grouping tests ranges of ordinals, so it depends on the order in which
 * the sub data types are declared. The match check builds on that grouping to let a general type
 * accept its special forms. Variant type codes have their own mapping to the main types, and two
 * small converters translate sub data types to and from their names.
 */
#include "felgar/zqFelgarPageCompilerClasses.h"

#include "platform/rtl/Variant.h"

#include <iterator>

using namespace zq::rtl;

namespace zq {

// Each table names the enumeration, its last member and then the member names in order up to that
// last one. Appending a member therefore means adding its name at the end and changing the second
// argument as well.
ZQ_ENUM_NAMES(TzqSizeGroup, zqSG_VeryLarge, "zqSG_None", "zqSG_VerySmall", "zqSG_Small", "zqSG_Common",
              "zqSG_Large", "zqSG_VeryLarge")
ZQ_ENUM_NAMES(TzqRelativePosition, zqRP_Below, "zqRP_None", "zqRP_Left", "zqRP_Right", "zqRP_Above",
              "zqRP_Below")
ZQ_ENUM_NAMES(TzqProcessPriority, zqPP_Lowest, "zqPP_Highest", "zqPP_High", "zqPP_Normal", "zqPP_Low",
              "zqPP_Lowest")
ZQ_ENUM_NAMES(TzqDefinitionMode, zqDM_New, "zqDM_Extend", "zqDM_New")
ZQ_ENUM_NAMES(TzqPageAreaElement, zqPA_LowerHalf, "zqPA_Undefined", "zqPA_FullPage", "zqPA_Header",
              "zqPA_Body", "zqPA_Footer", "zqPA_UpperThird", "zqPA_MiddleThird", "zqPA_LowerThird",
              "zqPA_UpperQuarter", "zqPA_Middle", "zqPA_LowerQuarter", "zqPA_UpperHalf", "zqPA_LowerHalf")
ZQ_ENUM_NAMES(TzqMergeCondition, zqMC_RemoveBlanks, "zqMC_None", "zqMC_IgnoreFinalSeparatorChars",
              "zqMC_StopAtSplitterChars", "zqMC_StopAtBrackets", "zqMC_Detached",
              "zqMC_CompileElementsByRegEx", "zqMC_UppercaseRegExCheck", "zqMC_IgnoreSeparators",
              "zqMC_CompoundAttributeRequirementsOperatorOR", "zqMC_AllowDuplicateDistanceForDashes",
              "zqMC_KeepSpaceBlanks", "zqMC_RemoveBlanks")
ZQ_ENUM_NAMES(TzqMergeModifier, zqMM_RemoveDashes, "zqMM_UpperCase", "zqMM_LowerCase", "zqMM_KeepBlanks",
              "zqMM_RemoveDashes")
ZQ_ENUM_NAMES(TzqElementAttribute, zqEA_SingleChar, "zqEA_Text", "zqEA_Numeric", "zqEA_SimpleNumeric",
              "zqEA_AlphaNumeric", "zqEA_StrictInteger", "zqEA_Float", "zqEA_StrictText", "zqEA_ValidNumeric",
              "zqEA_StrictFloat", "zqEA_Identifier", "zqEA_LowerCase", "zqEA_UpperCase",
              "zqEA_ContainsSublineChars", "zqEA_ContainsOnlyLowChars", "zqEA_Separator",
              "zqEA_SeparatorGroup", "zqEA_Dash", "zqEA_StartsWithDash", "zqEA_EndsWithDash", "zqEA_Line",
              "zqEA_Splitter", "zqEA_ContainsOpeningBracket", "zqEA_ContainsClosingBracket",
              "zqEA_OpeningBracket", "zqEA_ClosingBracket", "zqEA_Bracket", "zqEA_Acronym", "zqEA_CurrencyId",
              "zqEA_SingleChar")
ZQ_ENUM_NAMES(TzqElementSourceType, zqST_Digital, "zqST_Undefined", "zqST_OCR", "zqST_OBR", "zqST_Digital")
ZQ_ENUM_NAMES(TzqElementMainDataType, zqMT_WWW, "zqMT_Undefined", "zqMT_Userdefined", "zqMT_Number",
              "zqMT_Boolean", "zqMT_Text", "zqMT_DateTime", "zqMT_Identifier", "zqMT_Address", "zqMT_Unit",
              "zqMT_CallNumber", "zqMT_WWW")
ZQ_ENUM_NAMES(TzqElementSubDataType, zqDT_WWW_URL, "zqDT_Undefined", "zqDT_Userdefined", "zqDT_Text",
              "zqDT_Text_UpperCase", "zqDT_Text_Separator", "zqDT_Text_SeparatorGroup", "zqDT_Text_Splitter",
              "zqDT_Text_Bracket", "zqDT_Text_Abbreviation", "zqDT_Text_Acronym", "zqDT_Text_KeyWord",
              "zqDT_Text_KeyWord_Exposed", "zqDT_Text_DocumentType", "zqDT_Text_DocumentType_Exposed",
              "zqDT_Boolean", "zqDT_Number", "zqDT_Number_Float", "zqDT_Number_Integer", "zqDT_DateTime_Date",
              "zqDT_DateTime_Date_YMD", "zqDT_DateTime_Date_DMY", "zqDT_DateTime_Date_MDY",
              "zqDT_DateTime_Time", "zqDT_DateTime_Week", "zqDT_DateTime_Month", "zqDT_DateTime_Day",
              "zqDT_DateTime_Year", "zqDT_Identifier", "zqDT_Identifier_SWIFT", "zqDT_Identifier_IBAN",
              "zqDT_Identifier_BAN", "zqDT_Identifier_BLZ", "zqDT_Identifier_TAX", "zqDT_Identifier_VAT",
              "zqDT_Identifier_TIN", "zqDT_Identifier_ETIN", "zqDT_Identifier_AGS", "zqDT_Identifier_PIN",
              "zqDT_Identifier_TAN", "zqDT_Identifier_UID", "zqDT_Identifier_UUID", "zqDT_Identifier_SSN",
              "zqDT_Identifier_IDENTITY", "zqDT_Identifier_MID", "zqDT_Identifier_AIN", "zqDT_Identifier_EIN",
              "zqDT_Identifier_ISIN", "zqDT_Identifier_WKN", "zqDT_Identifier_ISBN", "zqDT_Identifier_WEEE",
              "zqDT_Identifier_VIN", "zqDT_Identifier_IMDB", "zqDT_Identifier_IMEI", "zqDT_Identifier_GINC",
              "zqDT_Identifier_COMREG", "zqDT_Identifier_CCN", "zqDT_Identifier_GLN", "zqDT_Identifier_EAN",
              "zqDT_Identifier_GTIN", "zqDT_Identifier_ISMN", "zqDT_Identifier_ISRC", "zqDT_Identifier_ISSN",
              "zqDT_Identifier_PZN", "zqDT_Identifier_EPC", "zqDT_Identifier_WMI", "zqDT_Identifier_WPMI",
              "zqDT_Identifier_Document", "zqDT_Identifier_Customer", "zqDT_Identifier_Creditor",
              "zqDT_Identifier_Debitor", "zqDT_Identifier_Order", "zqDT_Identifier_OrderConfirmation",
              "zqDT_Identifier_Invoice", "zqDT_Identifier_DeliveryNote", "zqDT_Identifier_Article",
              "zqDT_Identifier_Offer", "zqDT_Identifier_Contract", "zqDT_Identifier_License",
              "zqDT_Address_FirstName", "zqDT_Address_LastName", "zqDT_Address_Title", "zqDT_Address_Company",
              "zqDT_Address_Country", "zqDT_Address_StreetName", "zqDT_Address_StreetNumber",
              "zqDT_Address_PostCode", "zqDT_Address_City", "zqDT_Address_State", "zqDT_Address_PObox",
              "zqDT_Address_Department", "zqDT_Unit", "zqDT_Unit_Length", "zqDT_Unit_Weight",
              "zqDT_Unit_Area", "zqDT_Unit_Volume", "zqDT_Unit_Piece", "zqDT_Unit_Ratio",
              "zqDT_Unit_Currency", "zqDT_Unit_Electricity", "zqDT_CallNumber", "zqDT_CallNumber_Phone",
              "zqDT_CallNumber_Fax", "zqDT_CallNumber_Mobile", "zqDT_WWW", "zqDT_WWW_EMail", "zqDT_WWW_URL")

TzqElementMainDataType
TzqPageCompilerClasses::GetCommonDataTypeFromSubDataType(TzqElementSubDataType DataType)
{
    // Works on the plain ordinal, so a value outside the enumeration simply misses the ranges
    // below. Each range is given by its first and last member: zqDT_Identifier_IBAN lies between
    // zqDT_Identifier and zqDT_Identifier_License and so yields zqMT_Identifier. A member added
    // behind the end of a range is not covered until that bound is moved.
    const quint8 d = DataType;
    if (d == zqDT_Userdefined)
        return zqMT_Userdefined;
    if (d >= zqDT_Text && d <= zqDT_Text_DocumentType_Exposed)
        return zqMT_Text;
    if (d >= zqDT_Number && d <= zqDT_Number_Integer)
        return zqMT_Number;
    // Dates, times, weeks, months, days and years share this range, so zqDT_DateTime_Time is
    // grouped with the dates.
    if (d >= zqDT_DateTime_Date && d <= zqDT_DateTime_Year)
        return zqMT_DateTime;
    if (d >= zqDT_Identifier && d <= zqDT_Identifier_License)
        return zqMT_Identifier;
    // Addresses have no general member, so the range starts directly with the first name.
    if (d >= zqDT_Address_FirstName && d <= zqDT_Address_Department)
        return zqMT_Address;
    if (d >= zqDT_Unit && d <= zqDT_Unit_Electricity)
        return zqMT_Unit;
    if (d >= zqDT_CallNumber && d <= zqDT_CallNumber_Mobile)
        return zqMT_CallNumber;
    if (d >= zqDT_WWW && d <= zqDT_WWW_URL)
        return zqMT_WWW;
    // zqDT_Undefined, zqDT_Boolean and values that are no member.
    return zqMT_Undefined;
}

bool TzqPageCompilerClasses::CheckSubDataTypeMatch(TzqElementSubDataType CheckDataType,
                                                   TzqElementSubDataType CompareDataType)
{
    // Equal types match whatever they are, including those without a group below, such as
    // zqDT_Boolean or zqDT_Address_City.
    if (CheckDataType == CompareDataType)
        return true;
    TzqElementMainDataType group;
    // Only the general member of a group accepts others, which makes the check one-sided:
    // zqDT_Identifier_IBAN checked against zqDT_Identifier matches, but zqDT_Identifier checked
    // against zqDT_Identifier_IBAN ends in the default branch and fails.
    switch (CompareDataType) {
    case zqDT_Text:
        group = zqMT_Text;
        break;
    case zqDT_Number:
        group = zqMT_Number;
        break;
    // This member stands for the whole date and time group, so even zqDT_DateTime_Year matches it.
    // The special orders such as zqDT_DateTime_Date_YMD accept only themselves.
    case zqDT_DateTime_Date:
        group = zqMT_DateTime;
        break;
    case zqDT_Identifier:
        group = zqMT_Identifier;
        break;
    case zqDT_Unit:
        group = zqMT_Unit;
        break;
    case zqDT_CallNumber:
        group = zqMT_CallNumber;
        break;
    case zqDT_WWW:
        group = zqMT_WWW;
        break;
    // Special types, addresses, zqDT_Boolean, zqDT_Userdefined and zqDT_Undefined have no wider
    // group to offer, so anything but equality is a mismatch.
    default:
        return false;
    }
    // A checked type without a main type comes back as zqMT_Undefined, which is never one of the
    // groups set above, so it cannot match by accident.
    return GetCommonDataTypeFromSubDataType(CheckDataType) == group;
}

TzqElementMainDataType TzqPageCompilerClasses::GetCommonDataTypeFromVarType(quint16 VarType)
{
    // The code is compared as a whole, so a type code combined with further flag bits, such as an
    // array of integers, is not taken for a number.
    switch (VarType) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return zqMT_Number;
    // A date variant holds a floating-point number, but its own type code keeps it apart from the
    // numbers above.
    case varDate:
        return zqMT_DateTime;
    case varBoolean:
        return zqMT_Boolean;
    // Strings end here too, as do empty and null variants: the type code alone does not say what a
    // text means.
    default:
        return zqMT_Undefined;
    }
}

QString TzqPageCompilerClasses::GetElementDataTypeStr(TzqElementSubDataType DataType)
{
    // The member names are plain ASCII, so the Latin-1 conversion keeps them unchanged.
    return QString::fromLatin1(EnumToStr(DataType, false, false));
}

TzqElementSubDataType TzqPageCompilerClasses::GetElementDataTypeFromStr(const QString &DataType)
{
    // The template argument selects the enumeration to search, since the text itself does not tell
    // which one it belongs to.
    return StrToEnum<TzqElementSubDataType>(DataType, QString());
}

} // namespace zq
