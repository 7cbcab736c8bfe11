/*
 * Checks the conversions around the element data types: names to members and back, sets of names,
 * and the mapping of detailed types and variant types to main types. Names are read leniently in
 * some respects (brackets, ASCII case, an optional prefix), and an unknown name gives NoEnumMember
 * instead of an error. Most tests are tables of input and expected result. The round trips go
 * through the members by number and so rely on the values fixed at the top.
 */
#include "felgar/zqFelgarPageCompilerClasses.h"

#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using PC = TzqPageCompilerClasses;

// Fixes the numbers at compile time. A member inserted in the middle would shift those after it,
// and the tests below count from 0 up to zqDT_WWW_URL and use 106 as the first value past the end.
static_assert(zqDT_Identifier_SWIFT == 28 && zqDT_Identifier_License == 77);
static_assert(zqDT_Address_FirstName == 78 && zqDT_Unit == 90 && zqDT_CallNumber == 99 &&
              zqDT_WWW_URL == 105);

TEST(PageCompilerClasses, SubDataTypeNamesReadWithBracketsPrefixAndAnyCase)
{
    struct Case
    {
        // The prefix is put before the text if the text does not start with it, after brackets are
        // removed: "[WWW_URL]" becomes "WWW_URL", then "zqDT_WWW_URL". "ZQDT_Text" would become
        // "zqDT_ZQDT_Text", which names nothing.
        QString text, prefix;
        quint8 expected;
    };
    const Case cases[] = {
        {u"[zqDT_WWW_URL]"_s, u""_s, zqDT_WWW_URL},
        {u"zqDT_WWW_URL"_s, u""_s, zqDT_WWW_URL},
        {u"zqdt_www_url"_s, u""_s, zqDT_WWW_URL},
        {u"WWW_URL"_s, u"zqDT_"_s, zqDT_WWW_URL},
        {u"[WWW_URL]"_s, u"zqDT_"_s, zqDT_WWW_URL},
        {u"zqDT_Text"_s, u"zqDT_"_s, zqDT_Text},
        // The prefix test is case-sensitive, so it is added a second time.
        {u"ZQDT_Text"_s, u"zqDT_"_s, NoEnumMember},
        {u"WWW_URL"_s, u""_s, NoEnumMember},
        {u"zqDT_Nothing"_s, u""_s, NoEnumMember},
        // Only ASCII letters fold: the Kelvin sign is no "K".
        {u"zqDT_Unit_\u212Aength"_s, u""_s, NoEnumMember},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quint8(StrToEnum<TzqElementSubDataType>(c.text, c.prefix)), c.expected)
            << c.text.toStdString();

    // The default is used for an empty text.
    EXPECT_EQ(StrToEnumDef(u""_s, zqDT_Number, u"zqDT_"_s), zqDT_Number);
    // A non-empty unknown name is no member, not the default.
    EXPECT_EQ(quint8(StrToEnumDef(u"Nothing"_s, zqDT_Number, u"zqDT_"_s)), NoEnumMember);
    EXPECT_EQ(PC::GetElementDataTypeFromStr(u"zqdt_identifier_iban"_s), zqDT_Identifier_IBAN);
}

TEST(PageCompilerClasses, NamesWrittenWithAndWithoutPrefixAndBrackets)
{
    // The second argument adds the brackets, the third drops the prefix.
    EXPECT_EQ(EnumToStr(zqDT_Identifier_IBAN, false, true), "Identifier_IBAN");
    EXPECT_EQ(EnumToStr(zqDT_Undefined, false, true), "Undefined");
    EXPECT_EQ(EnumToStr(zqDT_Text_UpperCase, true, true), "[Text_UpperCase]");
    EXPECT_EQ(EnumToStr(zqDT_Text_UpperCase, true, false), "[zqDT_Text_UpperCase]");
    EXPECT_EQ(EnumToStr(zqPP_Lowest, false, false), "zqPP_Lowest");
    EXPECT_EQ(PC::GetElementDataTypeStr(zqDT_Identifier_IBAN), u"zqDT_Identifier_IBAN"_s);
    // A value that is no member writes as the empty text.
    EXPECT_EQ(PC::GetElementDataTypeStr(TzqElementSubDataType(NoEnumMember)), QString());
    // Every member's name reads back as that member.
    for (int i = 0; i <= zqDT_WWW_URL; ++i) {
        const auto t = TzqElementSubDataType(i);
        EXPECT_EQ(PC::GetElementDataTypeFromStr(PC::GetElementDataTypeStr(t)), t);
        // The name written here has lost its prefix, so reading it back works only with the prefix
        // passed in again.
        EXPECT_EQ(StrToEnum<TzqElementSubDataType>(QString::fromLatin1(EnumToStr(t, true, true)), u"zqDT_"_s),
                  t);
    }
}

TEST(PageCompilerClasses, SetsReadAndWriteMemberNames)
{
    TzqPageArea area{zqPA_Undefined, zqPA_Body, zqPA_LowerHalf};
    // Names are written in member order, joined by commas without blanks.
    EXPECT_EQ(SetToStr(area, true), "[zqPA_Undefined,zqPA_Body,zqPA_LowerHalf]");
    TzqPageArea read;
    // Reading tolerates blanks around the names and any letter case, which writing never produces.
    StrToSet(QByteArray("[ zqpa_body, zqPA_LowerHalf ]"), read);
    EXPECT_EQ(read, (TzqPageArea{zqPA_Body, zqPA_LowerHalf}));
    TzqElementAttributes attributes{zqEA_Text};
    // The set starts with a member and the text holds one known name; the unknown second name
    // discards both.
    StrToSet(QByteArray("zqEA_SingleChar,zqEA_Nothing"), attributes);
    EXPECT_TRUE(attributes.empty()); // an unknown name leaves the set empty
    StrToSet(QByteArray("zqEA_SingleChar"), attributes);
    EXPECT_TRUE(attributes.contains(zqEA_SingleChar));
}

TEST(PageCompilerClasses, MainDataTypesOfSubDataTypes)
{
    struct Case
    {
        // A plain number, not the enumeration, so that rows can hold values outside it, such as
        // 106.
        quint8 sub;
        // zqDT_Boolean has no main type here and gives zqMT_Undefined, although varBoolean in the
        // last test gives zqMT_Boolean.
        TzqElementMainDataType main;
    };
    const Case cases[] = {
        {zqDT_Undefined, zqMT_Undefined},
        {zqDT_Userdefined, zqMT_Userdefined},
        {zqDT_Text, zqMT_Text},
        {zqDT_Text_DocumentType_Exposed, zqMT_Text},
        {zqDT_Boolean, zqMT_Undefined},
        {zqDT_Number_Integer, zqMT_Number},
        {zqDT_DateTime_Year, zqMT_DateTime},
        {zqDT_Identifier_License, zqMT_Identifier},
        {zqDT_Address_FirstName, zqMT_Address},
        {zqDT_Address_Department, zqMT_Address},
        {zqDT_Unit_Electricity, zqMT_Unit},
        {zqDT_CallNumber_Mobile, zqMT_CallNumber},
        {zqDT_WWW_URL, zqMT_WWW},
        {106, zqMT_Undefined},
        {NoEnumMember, zqMT_Undefined},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PC::GetCommonDataTypeFromSubDataType(TzqElementSubDataType(c.sub)), c.main) << int(c.sub);
}

TEST(PageCompilerClasses, GeneralMembersMatchTheirGroupOneWay)
{
    struct Case
    {
        // The order matters: check is the type found, compare the type asked for. An IBAN
        // satisfies a request for any identifier, but a general identifier does not satisfy a
        // request for an IBAN. zqDT_DateTime_Date acts as a general member too, since it accepts a
        // time.
        TzqElementSubDataType check, compare;
        bool expected;
    };
    const Case cases[] = {
        {zqDT_Identifier_IBAN, zqDT_Identifier, true},
        {zqDT_Identifier, zqDT_Identifier_IBAN, false},
        {zqDT_DateTime_Time, zqDT_DateTime_Date, true},
        {zqDT_Number_Float, zqDT_Number, true},
        {zqDT_Text_Acronym, zqDT_Number, false},
        {zqDT_Address_City, zqDT_Address_PostCode, false},
        {zqDT_Address_City, zqDT_Address_City, true},
        {zqDT_Boolean, zqDT_Text, false},
        {zqDT_WWW_EMail, zqDT_WWW, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PC::CheckSubDataTypeMatch(c.check, c.compare), c.expected)
            << int(c.check) << "/" << int(c.compare);
}

TEST(PageCompilerClasses, MainDataTypesOfVariantTypes)
{
    for (TVarType t : {varSmallint, varInteger, varSingle, varDouble, varCurrency, varShortInt, varByte,
                       varWord, varLongWord, varInt64})
        EXPECT_EQ(PC::GetCommonDataTypeFromVarType(t), zqMT_Number) << t;
    EXPECT_EQ(PC::GetCommonDataTypeFromVarType(varDate), zqMT_DateTime);
    EXPECT_EQ(PC::GetCommonDataTypeFromVarType(varBoolean), zqMT_Boolean);
    // The type is compared with its flags included, so an array of integers or a reference to a
    // double is no number. varUInt64 is not counted as a number either, unlike varInt64.
    for (TVarType t : {varEmpty, varNull, varOleStr, varUString, varString, varUInt64,
                       TVarType(varInteger | varArray), TVarType(varDouble | varByRef)})
        EXPECT_EQ(PC::GetCommonDataTypeFromVarType(t), zqMT_Undefined) << t;
}

} // namespace
} // namespace zq
