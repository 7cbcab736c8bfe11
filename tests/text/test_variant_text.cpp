/*
 * Checks how variants are named, classified and converted: to numbers, Booleans, object references
 * and string arrays, to storage and JSON texts, and to BSON values and back. Most of it runs from
 * tables whose rows carry a label for the failure message. Tests on the VariantText fixture run
 * under German format settings that are set before each test and restored after it. Round trips
 * compare through sameVariant, which wants the type code to match before it looks at the value.
 * The expected results therefore also state which type a conversion settles on, such as qint64 for
 * a stored byte.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "text/zqBson.h"
#include "text/zqDateTime.h"
#include "text/zqTypes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

// Same type code and the same value; dates and reals to well under a millisecond.
::testing::AssertionResult sameVariant(const Variant &got, const Variant &want)
{
    // The type goes first: without this check a qint32 and a qint64 of the same number could pass
    // for each other, and the tables mean to tell them apart.
    if (got.type() != want.type())
        return ::testing::AssertionFailure() << "type " << got.type() << " instead of " << want.type();
    if (got.type() == varDate || got.type() == varDouble) {
        // Dates count in days, so 1e-9 is about 0.09 milliseconds. That absorbs floating-point
        // noise yet still notices a lost millisecond, which is about 1.2e-8 of a day.
        if (std::fabs(got.toDouble() - want.toDouble()) < 1e-9)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << got.toDouble() << " instead of " << want.toDouble();
    }
    if (got.isIdentical(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << VarToStr(got).toStdString() << " instead of " << VarToStr(want).toStdString();
}

// The storage and JSON texts are written with ":" as the time separator.
class VariantText : public ::testing::Test
{
protected:
    // The order matters: the current settings are saved before they are replaced, or TearDown
    // would restore the German ones.
    void SetUp() override
    {
        m_saved = FormatSettings();
        // The German locale lets the tests read "2,5" and "01.03.2024", and shows that the written
        // texts do not follow it: 2.5 is still stored as "2.50".
        TFormatSettings fs = TFormatSettings::Create(QStringLiteral("de-DE"));
        fs.TimeSeparator = u':';
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        SetFormatSettings(fs);
    }
    // Runs after a failed test as well, including one left early by an ASSERT, so the settings do
    // not leak into later tests.
    void TearDown() override { SetFormatSettings(m_saved); }

private:
    TFormatSettings m_saved;
};

} // namespace

TEST(VariantTypes, NamesAndCodes)
{
    // Names that work in both directions: the code gives the name in upper case, and the name in
    // lower case gives the code.
    const struct
    {
        quint16 code;
        const char *name;
    } names[] = {{0, "EMPTY"},    {1, "NULL"},      {2, "SMALLINT"},  {3, "INT"},         {4, "SINGLE"},
                 {5, "DOUBLE"},   {6, "CURRENCY"},  {7, "DATE"},      {8, "UCS2STR"},     {9, "DISPATCH"},
                 {10, "ERROR"},   {11, "BOOLEAN"},  {12, "VARIANT"},  {16, "SHORTINT"},   {17, "BYTE"},
                 {18, "WORD"},    {19, "LONGWORD"}, {20, "INT64"},    {72, "STRARG"},     {74, "USTRARG"},
                 {256, "STRING"}, {257, "ANY"},     {258, "UCS4STR"}, {4095, "TYPEMASK"}, {8192, "ARRAY"},
                 {16384, "BYREF"}};
    for (const auto &n : names) {
        EXPECT_EQ(TzqTypes::GetVarTypeStr(n.code), QLatin1StringView(n.name));
        // 999 is the fallback returned for a word that isn't recognised. No row uses it as a code,
        // so a missing name cannot pass by chance.
        EXPECT_EQ(TzqTypes::GetVarTypeFromStr(QString::fromLatin1(n.name).toLower(), 999), n.code) << n.name;
    }
    // Codes without a name, and codes combined with a flag. 8204 is 8192 + 12, an array of
    // variants, and 16396 is 16384 + 12, a reference to one; neither is taken apart to name its
    // base type.
    for (const quint16 code : {13, 14, 21, 8204, 16396})
        EXPECT_EQ(TzqTypes::GetVarTypeStr(code), QStringLiteral("UNKNOWN")) << code;

    // Words understood only when reading, with blanks trimmed and case ignored: "real" and "Float"
    // mean DOUBLE, "TIME" means DATE. "unknown" is a word with its own code, 13, whereas "int32"
    // and the empty text yield the fallback.
    const struct
    {
        const char *name;
        quint16 code;
    } extra[] = {{" real ", 5},   {"Float", 5},   {"bool", 11}, {"TIME", 7},
                 {"unknown", 13}, {"int32", 999}, {"", 999}};
    for (const auto &e : extra)
        EXPECT_EQ(TzqTypes::GetVarTypeFromStr(QLatin1StringView(e.name), 999), e.code) << e.name;

    EXPECT_EQ(TzqTypes::GetVarTypeFromFieldDataType(zqFDT_Date), 7);
    EXPECT_EQ(TzqTypes::GetVarTypeFromFieldDataType(zqFDT_Currency), 6);
    // Numeric fields travel as text, code 8, and not as one of the number types.
    EXPECT_EQ(TzqTypes::GetVarTypeFromFieldDataType(zqFDT_Numeric), 8);
}

TEST(VariantTypes, KindTests)
{
    // Declared ahead of the table because the rows by reference take its address, so it has to
    // outlive them.
    Variant target(qint32(5));
    const struct
    {
        const char *what;
        Variant v;
        // Here numeric means whole numbers only, and math adds reals, currency and dates to them.
        // A Boolean is neither, and both empty and null count as initial.
        bool str, numeric, math, flt, boolean, date, initial;
    } cases[] = {
        {"empty", Variant(), false, false, false, false, false, false, true},
        {"null", Variant::Null(), false, false, false, false, false, false, true},
        {"int", Variant(qint32(1)), false, true, true, false, false, false, false},
        {"uint64", Variant(quint64(1)), false, true, true, false, false, false, false},
        {"double", Variant(1.5), false, false, true, true, false, false, false},
        {"currency", Variant(Currency(2)), false, false, true, true, false, false, false},
        {"date", Variant(TDateTime(2)), false, false, true, false, false, true, false},
        {"boolean", Variant(true), false, false, false, false, true, false, false},
        {"ole string", Variant::OleStr(QStringLiteral("x")), true, false, false, false, false, false, false},
        {"8-bit string", Variant(QByteArray("x")), true, false, false, false, false, false, false},
        {"by reference", Variant::ByRef(&target), false, false, false, false, false, false, false},
    };
    // The row by reference is false throughout: these tests judge the outer type and do not follow
    // the reference to the integer behind it.
    for (const auto &c : cases) {
        EXPECT_EQ(TzqTypes::IsStringVariant(c.v), c.str) << c.what;
        EXPECT_EQ(TzqTypes::IsNumericVariant(c.v), c.numeric) << c.what;
        EXPECT_EQ(TzqTypes::IsMathVariant(c.v), c.math) << c.what;
        EXPECT_EQ(TzqTypes::IsFloatVariant(c.v), c.flt) << c.what;
        EXPECT_EQ(TzqTypes::IsBooleanVariant(c.v), c.boolean) << c.what;
        EXPECT_EQ(TzqTypes::IsDateVariant(c.v), c.date) << c.what;
        EXPECT_EQ(TzqTypes::VarIsInitial(c.v), c.initial) << c.what;
    }
    EXPECT_TRUE(TzqTypes::IsMathVarType(varCurrency));
    // A bare date code is not math, although a variant holding a date passes IsMathVariant in the
    // table above. The two checks are not interchangeable.
    EXPECT_FALSE(TzqTypes::IsMathVarType(varDate));
    EXPECT_EQ(TzqTypes::GetVarType(Variant::ByRef(&target)), varByRef | varVariant);
    // Unlike the kind tests, VarIsType follows the reference: target holds a qint32, so varInteger
    // in the list matches.
    EXPECT_TRUE(TzqTypes::VarIsType(Variant::ByRef(&target), {varDouble, varInteger}));
    EXPECT_FALSE(TzqTypes::VarIsType(Variant(1.0), {varInteger}));
    EXPECT_TRUE(TzqTypes::IsArrayVariant(VarArrayCreate({1, 3}, varVariant)));
    EXPECT_FALSE(TzqTypes::IsArrayVariant(Variant(qint32(1))));
}

TEST(VariantTypes, NumericConversions)
{
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0. Text is read
    // as far as it forms a number, so "12kg" is 12 and "3e" is 3, and text with no number at its
    // start is 0. The word "True" therefore gives 0, while a Boolean True gives 1. Currency raw
    // values count ten-thousandths, so 25000 is 2.5.
    const struct
    {
        const char *what;
        Variant v;
        qint32 integer;
        double real;
    } cases[] = {
        {"comma half down to even", Variant(QStringLiteral("2,5")), 2, 2.5},
        {"comma half up to even", Variant(QStringLiteral("3,5")), 4, 3.5},
        {"double -0.5", Variant(-0.5), 0, -0.5},
        {"currency 2.5", Variant(Currency::FromRaw(25000)), 2, 2.5},
        {"date-time noon", Variant(TDateTime(1.5)), 2, 1.5},
        {"text True", Variant(QStringLiteral("True")), 0, 0},
        {"empty text", Variant(QString()), 0, 0},
        {"blanks, sign, exponent", Variant(QStringLiteral("  -1.5e2")), -150, -150},
        {"number then text", Variant(QStringLiteral("12kg")), 12, 12},
        {"exponent without digits", Variant(QStringLiteral("3e")), 3, 3},
        {"Boolean True", Variant(true), 1, 1},
        {"null", Variant::Null(), 0, 0},
        {"empty", Variant(), 0, 0},
        {"error code", Variant::Error(7), 7, 7},
        {"word", Variant(quint16(65535)), 65535, 65535},
        {"8-bit text", Variant(QByteArray("42")), 42, 42},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TzqTypes::VarToInteger(c.v), c.integer) << c.what;
        // Checked against the same 32-bit column, so both integer conversions must round and read
        // text alike.
        EXPECT_EQ(TzqTypes::VarToInt64(c.v), c.integer) << c.what;
        EXPECT_DOUBLE_EQ(TzqTypes::VarToFloat(c.v), c.real) << c.what;
    }
    EXPECT_EQ(TzqTypes::VarToInt64(Variant(qint64(1) << 40)), qint64(1) << 40);
    // A value beyond 32 bits raises an error instead of being cut: the low 32 bits of 2^40 are 0,
    // which would look like a valid result.
    EXPECT_THROW(TzqTypes::VarToInteger(Variant(qint64(1) << 40)), EVariantError);
    EXPECT_THROW(TzqTypes::VarToInteger(Variant(1e12)), EVariantError);
    // An array has no single number, so it raises, in contrast to null and empty, which give 0.
    EXPECT_THROW(TzqTypes::VarToInteger(VarArrayCreate({0, 1}, varVariant)), EVariantError);
    EXPECT_THROW(TzqTypes::VarToFloat(VarArrayCreate({0, 1}, varVariant)), EVariantError);
}

TEST(VariantTypes, BooleanReadsTrueAndFalseWords)
{
    // The words true and false are recognised in any case, also in 8-bit text. Other text counts
    // by its number: "2" is true, while "0,4" is false although it is not zero. "ja" holds no
    // number and is false here, whereas StrToVarExt reads it as true for a Boolean code.
    const struct
    {
        Variant v;
        bool expected;
    } cases[] = {
        {Variant(QStringLiteral("True")), true},
        {Variant(QStringLiteral("tRUE")), true},
        {Variant(QStringLiteral("False")), false},
        {Variant(QStringLiteral("FALSE")), false},
        {Variant(QStringLiteral("2")), true},
        {Variant(QStringLiteral("0,4")), false},
        {Variant(QStringLiteral("ja")), false},
        {Variant(QByteArray("true")), true},
        {Variant(0.6), true},
        {Variant(false), false},
        {Variant::Null(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TzqTypes::VarToBoolean(c.v), c.expected) << VarToStr(c.v).toStdString();
}

TEST(VariantTypes, ObjectReferencesKeepTheWholePointer)
{
    // An address above 4 GiB, as heap objects on 64-bit systems have.
    int probe = 0;
    // The pointer is only compared and never followed, so it need not point to an object. Cut to
    // 32 bits, it would lose the leading 0x7f12 and the comparisons below would fail.
    void *high = reinterpret_cast<void *>(quintptr(0x7f1234567890ULL) | (quintptr(&probe) & 0xf));
    const Variant v = TzqTypes::ObjectToVar(high);
    EXPECT_EQ(v.type(), varUnknown);
    EXPECT_EQ(TzqTypes::VarToObject(v), high);
    EXPECT_EQ(TzqTypes::VarToIntObject(v), reinterpret_cast<quintptr>(high));
    // A null pointer survives the trip, and a null variant gives the same result, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(TzqTypes::VarToObject(TzqTypes::ObjectToVar(nullptr)), nullptr);
    EXPECT_EQ(TzqTypes::VarToObject(Variant::Null()), nullptr);
    // A reference kept as a 64-bit number is not cut to 32 bits either.
    EXPECT_EQ(TzqTypes::VarToIntObject(Variant(qint64(0x7f1234567890LL))), quintptr(0x7f1234567890ULL));
}

TEST(VariantTypes, ArrayAsStrings)
{
    // The bounds start at 1 on purpose: the result still begins with the first element, so the
    // conversion has to follow the array's own bounds.
    Variant a = VarArrayCreate({1, 3}, varVariant);
    a.setAt(1, Variant(QStringLiteral("one")));
    a.setAt(2, Variant(qint32(2)));
    // Null becomes an empty string and keeps its place, so positions in the result match those in
    // the array.
    a.setAt(3, Variant::Null());
    EXPECT_EQ(TzqTypes::VarArrayAsStringArray(a),
              (TWideStringArray{QStringLiteral("one"), QStringLiteral("2"), QString()}));
    // Written out instead of EXPECT_THROW because the message is checked too; the ADD_FAILURE line
    // is reached only if nothing was raised.
    try {
        TzqTypes::VarArrayAsStringArray(VarArrayCreate({0, 1, 0, 1}, varVariant));
        ADD_FAILURE() << "two dimensions accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("invalid array dimension"));
    }
    EXPECT_THROW(TzqTypes::VarArrayAsStringArray(Variant(qint32(1))), Exception);
}

// Every kind written as storage text and as JSON text reads back through its own code.
TEST_F(VariantText, StorageAndJsonTextsRoundTrip)
{
    const TDateTime dateOnly = EncodeDate(2024, 3, 1);
    const TDateTime dateTime = EncodeDateTime(2024, 3, 1, 10, 0, 0, 0);
    const TDateTime withMs = EncodeDateTime(2024, 3, 1, 12, 30, 45, 120);
    // Without a day part the text holds the time alone, as "12:30:00" in both forms.
    const TDateTime timeOnly = EncodeTime(12, 30, 0, 0);
    // The two texts differ only for a date with a time, where JSON adds the T, the milliseconds
    // and the Z. Reals get at least two decimals, so 3.0 is "3.00", but keep further ones, as in
    // "-1234.125". The int64 row is -(2^53 + 1), which a double cannot hold, so it would expose a
    // detour through floating point.
    const struct
    {
        const char *what;
        Variant v;
        const char *storage;
        const char *json;
        // Width and kind are not kept: whole numbers come back as qint64, single and currency as
        // double, 8-bit and OLE text as ordinary strings, and empty as null.
        Variant back; // what both texts read back as
    } cases[] = {
        {"empty", Variant(), "", "", Variant::Null()},
        {"null", Variant::Null(), "", "", Variant::Null()},
        {"smallint", Variant(qint16(-12)), "-12", "-12", Variant(qint64(-12))},
        {"int", Variant(qint32(2147483647)), "2147483647", "2147483647", Variant(qint64(2147483647))},
        {"shortint", Variant(qint8(-8)), "-8", "-8", Variant(qint64(-8))},
        {"byte", Variant(quint8(255)), "255", "255", Variant(qint64(255))},
        {"word", Variant(quint16(65535)), "65535", "65535", Variant(qint64(65535))},
        {"longword", Variant(quint32(4294967295U)), "4294967295", "4294967295",
         Variant(qint64(4294967295LL))},
        {"int64", Variant(qint64(-9007199254740993LL)), "-9007199254740993", "-9007199254740993",
         Variant(qint64(-9007199254740993LL))},
        {"single", Variant(2.5f), "2.50", "2.50", Variant(2.5)},
        {"double", Variant(-1234.125), "-1234.125", "-1234.125", Variant(-1234.125)},
        {"double whole", Variant(3.0), "3.00", "3.00", Variant(3.0)},
        {"currency", Variant(Currency::FromRaw(123456)), "12.3456", "12.3456", Variant(12.3456)},
        {"date", Variant(dateOnly), "2024-03-01", "2024-03-01", Variant(dateOnly)},
        {"date and time", Variant(dateTime), "2024-03-01 10:00:00", "2024-03-01T10:00:00.000Z",
         Variant(dateTime)},
        {"time", Variant(timeOnly), "12:30:00", "12:30:00", Variant(timeOnly)},
        {"true", Variant(true), "True", "True", Variant(true)},
        {"false", Variant(false), "False", "False", Variant(false)},
        {"text", Variant(QStringLiteral("a & b")), "a & b", "a & b", Variant(QStringLiteral("a & b"))},
        {"ole text", Variant::OleStr(QStringLiteral("x")), "x", "x", Variant(QStringLiteral("x"))},
        {"8-bit text", Variant(QByteArray("abc")), "abc", "abc", Variant(QStringLiteral("abc"))},
    };
    for (const auto &c : cases) {
        const QString storage = TzqTypes::VarToStrExt(c.v);
        const QString json = TzqTypes::VarToJSONStrExt(c.v);
        EXPECT_EQ(storage, QString::fromUtf8(c.storage)) << c.what;
        EXPECT_EQ(json, QString::fromUtf8(c.json)) << c.what;
        // The text alone does not tell the type, so the original type code is handed over with it.
        EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(storage, c.v.type()), c.back)) << c.what << " storage";
        EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(json, c.v.type()), c.back)) << c.what << " json";
    }
    // Milliseconds need a case of their own, since the table's times are whole seconds: 120 must
    // be written as ".120" and read back.
    EXPECT_EQ(TzqTypes::VarToJSONStrExt(Variant(withMs)), QStringLiteral("2024-03-01T12:30:45.120Z"));
    EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(QStringLiteral("2024-03-01T12:30:45.120Z"), varDate),
                            Variant(withMs)));
    // Kinds without a text of their own give the empty text rather than raise.
    EXPECT_EQ(TzqTypes::VarToStrExt(VarArrayCreate({0, 1}, varVariant)), QString());
}

TEST_F(VariantText, ReadsStorageTexts)
{
    // Input that cannot be read gives a fixed value instead of an error, and the value depends on
    // the type: a bad integer is -1 but an empty one 0, a bad real is 0.0 and a bad date is day 0.
    // With code 0 or 13 the text is returned unchanged.
    const struct
    {
        const char *what;
        const char *text;
        quint16 code;
        Variant expected;
    } cases[] = {
        {"empty as null", "", 1, Variant::Null()},
        {"text as empty", "x", 0, Variant(QStringLiteral("x"))},
        {"empty as string", "", 8, Variant(QString())},
        {"bad integer", "abc", 3, Variant(qint64(-1))},
        {"empty integer", "", 2, Variant(qint64(0))},
        {"hexadecimal integer", "$ff", 20, Variant(qint64(255))},
        {"comma real", "2,5", 6, Variant(2.5)},
        {"bad real", "x", 5, Variant(0.0)},
        {"German date", "01.03.2024", 7, Variant(EncodeDate(2024, 3, 1))},
        {"no date", "nonsense", 7, Variant(TDateTime(0))},
        {"yes word", "ja", 11, Variant(true)},
        {"unknown word", "nein", 11, Variant(false)},
        {"unknown code", "x", 13, Variant(QStringLiteral("x"))},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(QString::fromUtf8(c.text), c.code), c.expected))
            << c.what;

    // Both time-stamp forms are read first.
    const TDateTime stamp = EncodeDateTime(2024, 3, 1, 10, 0, 0, 0);
    // Each of the two layouts of the stamp has to lead back to the same moment.
    for (const bool compMode : {true, false})
        EXPECT_TRUE(sameVariant(
            TzqTypes::StrToVarExt(QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(stamp, compMode)),
                                  varDate),
            Variant(stamp)));

    EXPECT_TRUE(
        sameVariant(TzqTypes::StrToVarExt(QStringLiteral("ja"), QStringLiteral("CDT_BOOL")), Variant(true)));
    // This overload takes the type by name. "CDT_BOOL" converts, but here the text stays "12" and
    // does not become a number, just as with the unknown name below.
    EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(QStringLiteral("12"), QStringLiteral("cdt_int")),
                            Variant(QStringLiteral("12"))));
    EXPECT_TRUE(sameVariant(TzqTypes::StrToVarExt(QStringLiteral("ja"), QStringLiteral("XYZ")),
                            Variant(QStringLiteral("ja"))));
}

TEST_F(VariantText, BsonBridge)
{
    const TDateTime when = EncodeDateTime(2024, 3, 1, 12, 30, 45, 120);
    // Whole numbers widen to Int64 and currency becomes a double. Dates become milliseconds since
    // 1970 without a time-zone shift, so 12:30:45.120 is the same clock time in UTC. The row
    // before 1900 takes 18 hours off midnight of 1899-12-30, giving 06:00 on the 29th, and so
    // covers dates on the negative side of day 0.
    const struct
    {
        const char *what;
        Variant v;
        BsonValue bson;
    } toBson[] = {
        {"empty", Variant(), BsonValue::Null()},
        {"null", Variant::Null(), BsonValue::Null()},
        {"byte", Variant(quint8(7)), BsonValue::Int64(7)},
        {"int64", Variant(qint64(1) << 50), BsonValue::Int64(qint64(1) << 50)},
        {"currency", Variant(Currency::FromRaw(25000)), BsonValue::Double(2.5)},
        {"date as UTC", Variant(when), BsonValue::DateTime(1709296245120LL)},
        {"before 1900", Variant(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)),
         BsonValue::DateTime(-2209161600000LL - 18 * 3600000LL)},
        {"Boolean", Variant(true), BsonValue::Boolean(true)},
        {"text", Variant(QStringLiteral("x")), BsonValue::String(QStringLiteral("x"))},
    };
    for (const auto &c : toBson) {
        // The table is const, so the call gets a copy that it may modify.
        Variant v = c.v;
        EXPECT_EQ(TzqTypes::VarToBsonValueByRef(v, false), c.bson) << c.what;
    }
    Variant array = VarArrayCreate({0, 1}, varVariant);
    // An array has no BSON counterpart here and ends as Null without an error.
    EXPECT_EQ(TzqTypes::VarToBsonValueByRef(array, false), BsonValue::Null());

    // Date-times come back unchanged, as values and as ISO texts.
    Variant date(when);
    EXPECT_TRUE(
        sameVariant(TzqTypes::BsonValueToVariant(TzqTypes::VarToBsonValueByRef(date, false), varDate), date));
    const BsonValue iso = TzqTypes::VarToBsonValueByRef(date, true);
    // An ASSERT, because the lines below rely on a string and one of them calls asString.
    ASSERT_EQ(iso.type(), BsonType::String);
    EXPECT_TRUE(sameVariant(TzqTypes::BsonValueToVariant(iso, varDate), date));
    // The requested code decides how a BSON string is read: with varDate it is parsed as a date,
    // with varOleStr the same text is left alone.
    EXPECT_TRUE(sameVariant(TzqTypes::BsonValueToVariant(iso, varOleStr), Variant(iso.asString())));

    BsonValue doc = BsonValue::Document();
    // Code 0 asks for no particular type. Int32 stays qint32 here, although the opposite direction
    // writes only Int64. A timestamp keeps its upper 32 bits, the seconds, and drops the counter 5
    // in the lower half. Documents, arrays, regular expressions and the min key come out as Null.
    const struct
    {
        const char *what;
        BsonValue bson;
        quint16 code;
        Variant expected;
    } fromBson[] = {
        {"double", BsonValue::Double(1.25), 0, Variant(1.25)},
        {"no ISO date", BsonValue::String(QStringLiteral("nope")), varDate, Variant(TDateTime(0))},
        {"document", doc, 0, Variant::Null()},
        {"array", BsonValue::Array(), 0, Variant::Null()},
        {"object id", BsonValue::ObjectId(QByteArray::fromHex("507f1f77bcf86cd799439011")), 0,
         Variant(QStringLiteral("507f1f77bcf86cd799439011"))},
        {"Boolean", BsonValue::Boolean(false), 0, Variant(false)},
        {"int32", BsonValue::Int32(-3), 0, Variant(qint32(-3))},
        {"timestamp seconds", BsonValue::Timestamp((quint64(1700000000) << 32) | 5), 0,
         Variant(qint32(1700000000))},
        {"int64", BsonValue::Int64(-5), 0, Variant(qint64(-5))},
        {"null", BsonValue::Null(), 0, Variant::Null()},
        {"regex", BsonValue::RegularExpression(QStringLiteral("a"), QString()), 0, Variant::Null()},
        {"min key", BsonValue::MinKey(), 0, Variant::Null()},
    };
    for (const auto &c : fromBson)
        EXPECT_TRUE(sameVariant(TzqTypes::BsonValueToVariant(c.bson, c.code), c.expected)) << c.what;

    // Binary data becomes a one-dimensional array of bytes counted from 0, so two bytes give the
    // high bound 1. The length is passed explicitly, so the data does not depend on a terminating
    // zero.
    const Variant bytes = TzqTypes::BsonValueToVariant(BsonValue::Binary(QByteArray("\x01\xff", 2)), 0);
    ASSERT_EQ(VarArrayDimCount(bytes), 1);
    EXPECT_EQ(VarArrayHighBound(bytes, 1), 1);
    EXPECT_EQ(bytes.at(1).type(), varByte);
    // The byte 0xFF has to read as 255; a signed reading would give -1.
    EXPECT_EQ(bytes.at(1).toInteger(), 255);

    // A value that was never assigned is not the same as BSON Null: Null converts to a null
    // variant, while this one raises.
    BsonValue unassigned;
    EXPECT_THROW(TzqTypes::BsonValueToVariantByRef(unassigned, 0), EInvalidOperation);
}

} // namespace
} // namespace zq
