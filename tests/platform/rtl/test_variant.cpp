/*
 * Checks the Variant type and its free functions against fixed inputs and expected results, from
 * type codes and conversions to arithmetic, arrays, references and the exchange with QVariant. A
 * fixture pins the German format settings for each test, so a decimal comma and dates like
 * 01.03.2024 are part of the expected values. The table-driven tests build a local array of cases
 * and loop over it, with a trace or message that identifies the failing row. Conversion and index
 * errors go through one helper that compares both class name and message, because the wording is
 * part of the contract.
 */
#include "PinnedFormatSettings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

namespace {

class VariantTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so the settings are pinned again
    // before each body runs. Without them "2,5" need not read as 2.5, and the refusal of "2.5"
    // would depend on the machine.
    PinnedFormatSettings pin{PinnedFormatSettings::german()};
};

// Runs f and checks the exception's class name and message.
void expectError(const std::function<void()> &f, const char *className, const char *message)
{
    // Comparing the class name as text is stricter than EXPECT_THROW, which would also accept a
    // derived class. An exception that does not derive from Exception passes this handler and is
    // reported by GoogleTest itself.
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << className;
    } catch (const Exception &e) {
        EXPECT_EQ(e.ClassName(), QString::fromUtf8(className));
        EXPECT_EQ(e.Message, QString::fromUtf8(message));
    }
}

struct Record // what other units declare: plain fields, one of them a Variant
{
    QString Name;
    Variant Value;
};

} // namespace

TEST_F(VariantTest, TypeCodesAndNames)
{
    // The C++ type of the argument picks the type code, which is why the casts are spelled out: a
    // plain 1 gives Integer, qint16(1) gives Smallint, and quint8(1) gives Byte. Text splits the
    // same way, QByteArray into String and QString or a char literal into UnicodeString.
    const struct
    {
        Variant v;
        TVarType type;
        const char *name;
    } cases[] = {
        {Variant(), varEmpty, "Empty"},
        {Null(), varNull, "Null"},
        {Variant(qint16(1)), varSmallint, "Smallint"},
        {Variant(1), varInteger, "Integer"},
        {Variant(1.0f), varSingle, "Single"},
        {Variant(1.0), varDouble, "Double"},
        {Variant(Currency(1)), varCurrency, "Currency"},
        {Variant(TDateTime(1.0)), varDate, "Date"},
        {Variant::OleStr(QStringLiteral("x")), varOleStr, "OleStr"},
        {Variant::Error(5), varError, "Error"},
        {Variant(true), varBoolean, "Boolean"},
        {Variant::FromObject(nullptr), varUnknown, "Unknown"},
        {Variant(qint8(1)), varShortInt, "ShortInt"},
        {Variant(quint8(1)), varByte, "Byte"},
        {Variant(quint16(1)), varWord, "Word"},
        {Variant(quint32(1)), varLongWord, "LongWord"},
        {Variant(qint64(1)), varInt64, "Int64"},
        {Variant(quint64(1)), varUInt64, "UInt64"},
        {Variant(QByteArray("x")), varString, "String"},
        {Variant(QStringLiteral("x")), varUString, "UnicodeString"},
        {Variant("utf-8 literal"), varUString, "UnicodeString"},
        {VarArrayCreate({0, 1}, varVariant), TVarType(varArray | varVariant), "Array Variant"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VarType(c.v), c.type) << c.name;
        EXPECT_EQ(VarTypeAsText(VarType(c.v)), QString::fromUtf8(c.name));
    }
    // The flags are or-ed onto the element code, so the sums are 0x2000 + 0x000C = 8204 for an
    // array and 0x4000 + 0x000C = 16396 for a reference.
    EXPECT_EQ(varArray | varVariant, 8204);
    EXPECT_EQ(varByRef | varVariant, 16396);
}

TEST_F(VariantTest, EmptyAndNullStayApart)
{
    const Variant e;
    const Variant n = Null();
    EXPECT_TRUE(VarIsEmpty(e));
    EXPECT_FALSE(VarIsNull(e));
    EXPECT_TRUE(VarIsNull(n));
    EXPECT_FALSE(VarIsEmpty(n));
    EXPECT_TRUE(VarIsClear(e));
    EXPECT_FALSE(VarIsClear(n));
    EXPECT_FALSE(e == n);
    EXPECT_TRUE(n == Null());
    // Both print as empty text, so VarToStr cannot tell them apart; callers that care must test
    // the value or use VarToStrDef, which returns the default for Null.
    EXPECT_EQ(VarToStr(e), QString());
    EXPECT_EQ(VarToStr(n), QString());
    EXPECT_EQ(VarToStrDef(n, QStringLiteral("d")), QStringLiteral("d"));
    // Empty converts to the zero of the target type, while Null refuses and raises. Code that
    // reads a Null as a number must check for it first.
    EXPECT_EQ(e.toInteger(), 0);
    EXPECT_FALSE(e.toBoolean());
    expectError([&] { (void)n.toInteger(); }, "EVariantTypeCastError",
                "Could not convert variant of type (Null) into type (Integer)");
    expectError([&] { (void)n.toDouble(); }, "EVariantTypeCastError",
                "Could not convert variant of type (Null) into type (Double)");

    // A moved-from Variant is empty; records holding Variants copy and default like plain values.
    Variant moved(QStringLiteral("x"));
    Variant target(std::move(moved));
    EXPECT_TRUE(VarIsEmpty(moved)); // NOLINT(bugprone-use-after-move)
    Record r1{QStringLiteral("a"), Variant(5)};
    Record r2 = r1;
    // The assignment replaces both value and type in r2 only. If the copy shared its storage with
    // r1, the 5 expected below would be gone.
    r2.Value = QStringLiteral("changed");
    EXPECT_EQ(r1.Value.toInteger(), 5);
    EXPECT_TRUE(Record().Value.isEmpty());
}

TEST_F(VariantTest, ConvertsToNumbersByTheOriginalRules)
{
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -1.5 gives -2. Text
    // follows the same rule after parsing, so "2,5" gives 2. A leading blank is accepted, "$"
    // starts a hexadecimal number ("$FF" is 255), and True counts as -1.
    const struct
    {
        Variant v;
        qint64 expected;
    } ints[] = {
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-0.5), 0},
        {Variant(-1.5), -2},
        {Variant("12"), 12},
        {Variant(" 12"), 12},
        {Variant("$FF"), 255},
        {Variant("2,5"), 2},
        {Variant("3,5"), 4},
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant(Currency(2.5)), 2},
        {Variant(TDateTime(1.75)), 2},
        {Variant(QByteArray("-7")), -7},
        {Variant(quint64(9)), 9},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(VarTypeAsText(c.v.type()).toStdString() + " " + VarToStr(c.v).toStdString());
        EXPECT_EQ(c.v.toInt64(), c.expected);
        // The expected values in the table fit into 32 bits, so the cast loses nothing and both
        // widths must agree. A row beyond that range would need its own check.
        EXPECT_EQ(c.v.toInteger(), qint32(c.expected));
    }

    // Text may have blanks on both sides and an exponent: " -1,5E2 " is -1.5 times 100, so -150.
    const struct
    {
        Variant v;
        double expected;
    } reals[] = {
        {Variant("2,5"), 2.5}, {Variant(" -1,5E2 "), -150},
        {Variant(7), 7},       {Variant(Currency(0.0001)), 0.0001},
        {Variant(true), -1},   {Variant(1.5f), 1.5},
        {Variant(), 0},
    };
    for (const auto &c : reals)
        EXPECT_DOUBLE_EQ(c.v.toDouble(), c.expected) << VarToStr(c.v).toStdString();

    // The words are matched without regard to case, and other text is read as a number where
    // anything but zero is true. "0,5" shows that the number is not rounded to an integer first,
    // as that would give 0 and therefore false.
    const struct
    {
        Variant v;
        bool expected;
    } bools[] = {
        {Variant("TRUE"), true}, {Variant("false"), false},
        {Variant("0"), false},   {Variant("2"), true},
        {Variant("0,5"), true},  {Variant(0.0), false},
        {Variant(-3), true},     {Variant(QByteArray("True")), true},
    };
    for (const auto &c : bools)
        EXPECT_EQ(c.v.toBoolean(), c.expected) << VarToStr(c.v).toStdString();

    EXPECT_EQ(Variant("1,5").toCurrency(), Currency(1.5));
    EXPECT_EQ(Variant(3).toCurrency(), Currency(3));
    // This is the largest 64-bit value, 2^64 - 1. A double cannot hold it exactly, so a conversion
    // that took a detour through double would fail here, for the number as well as for the text.
    EXPECT_EQ(Variant(quint64(18446744073709551615ULL)).toUInt64(), 18446744073709551615ULL);
    EXPECT_EQ(Variant("18446744073709551615").toUInt64(), 18446744073709551615ULL);
}

TEST_F(VariantTest, FailedConversionsNameBothTypes)
{
    // The message names the source type first and the target type second. A cast error means that
    // the value has no reading in the target type at all; a value that is readable but too large
    // raises the overflow error further down.
    expectError([] { (void)Variant("abc").toInteger(); }, "EVariantTypeCastError",
                "Could not convert variant of type (UnicodeString) into type (Integer)");
    expectError([] { (void)Variant(QByteArray("abc")).toDouble(); }, "EVariantTypeCastError",
                "Could not convert variant of type (String) into type (Double)");
    expectError([] { (void)Variant("yes").toBoolean(); }, "EVariantTypeCastError",
                "Could not convert variant of type (UnicodeString) into type (Boolean)");
    expectError([] { (void)Variant("2.5").toDouble(); }, "EVariantTypeCastError", // "." is not the separator
                "Could not convert variant of type (UnicodeString) into type (Double)");
    expectError([] { (void)Variant("no date").toDateTime(); }, "EVariantTypeCastError",
                "Could not convert variant of type (UnicodeString) into type (Date)");
    expectError([] { (void)VarArrayOf({Variant(1)}).toInteger(); }, "EVariantTypeCastError",
                "Could not convert variant of type (Array Variant) into type (Integer)");
    // 5000000000 is a valid integer but lies above 2147483647, the upper limit of Integer, so the
    // range is at fault and not the type.
    expectError([] { (void)Variant(qint64(5000000000LL)).toInteger(); }, "EVariantOverflowError",
                "Overflow while converting variant of type (Int64) into type (Integer)");
    expectError([] { (void)Variant(1e300).toInt64(); }, "EVariantOverflowError",
                "Overflow while converting variant of type (Double) into type (Int64)");
    // The text parses as a number, so this counts as an overflow and not as a failed cast, even
    // though the source is text.
    expectError([] { (void)Variant("3000000000").toInteger(); }, "EVariantOverflowError",
                "Overflow while converting variant of type (UnicodeString) into type (Integer)");
    expectError([] { (void)VarAsType(Variant(300), varByte); }, "EVariantOverflowError",
                "Overflow while converting variant of type (Integer) into type (Byte)");
    expectError([] { (void)Variant(quint64(std::numeric_limits<quint64>::max())).toInt64(); },
                "EVariantOverflowError",
                "Overflow while converting variant of type (UInt64) into type (Int64)");
    // A negative value must not wrap round to a huge unsigned one, so -1 raises instead of
    // becoming 2^64 - 1.
    expectError([] { (void)Variant(-1).toUInt64(); }, "EVariantOverflowError",
                "Overflow while converting variant of type (Integer) into type (UInt64)");
}

TEST_F(VariantTest, TextFormsFollowTheProcessSettings)
{
    // Reals print rounded to fewer digits than they store: 0.1 + 0.2 is slightly more than 0.3 in
    // a double and still gives "0,3", and 0.1f shows no trace of its single precision error. A
    // date at midnight prints without a time, while one with a time of day prints both parts.
    const struct
    {
        Variant v;
        const char *text;
    } cases[] = {
        {Variant(1.5), "1,5"},
        {Variant(0.1 + 0.2), "0,3"},
        {Variant(1e20), "1E20"},
        {Variant(0.1f), "0,1"},
        {Variant(Currency(1.25)), "1,25"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(-42), "-42"},
        {Variant(quint64(18446744073709551615ULL)), "18446744073709551615"},
        {Variant(EncodeDateTime(2024, 3, 1, 12, 30, 0, 0)), "01.03.2024 12:30:00"},
        {Variant(EncodeDate(2024, 3, 1)), "01.03.2024"},
        {Variant(QByteArray("\xe4")), "ä"}, // 8-bit text is the ANSI page
        {Variant(u"ü"), "ü"},
        {Variant(QChar(0x20AC)), "€"},
        {Variant(QByteArray("\x80")), "€"}, // windows-1252, not Latin-1 (U+0080)
    };
    for (const auto &c : cases)
        EXPECT_EQ(VarToStr(c.v), QString::fromUtf8(c.text)) << c.text;
    // The way back to 8-bit text uses the same code page, so each of these characters becomes a
    // single byte and not its UTF-8 sequence.
    EXPECT_EQ(Variant(QStringLiteral("ä")).toByteArray(), QByteArray("\xe4"));
    EXPECT_EQ(Variant(QStringLiteral("€")).toByteArray(), QByteArray("\x80"));
    EXPECT_EQ(VarAsType(Variant(12), varUString), Variant(QStringLiteral("12")));
    // The comparison above would also hold for an unconverted 12, because text against a number
    // compares as numbers. Only the type code proves that the conversion took place.
    EXPECT_EQ(VarAsType(Variant(12), varUString).type(), varUString);
    EXPECT_EQ(VarAsType(Variant("01.03.2024"), varDate).toDateTime(), EncodeDate(2024, 3, 1));
}

TEST_F(VariantTest, ComparesByTheOriginalRules)
{
    enum Rel { L, E, G };
    // Null equals Null and sorts below both Empty and 0, whereas Empty behaves like the zero or
    // empty text of the other side. Signed and unsigned values compare by their mathematical
    // value: a plain cast to unsigned would turn -1 into the largest number and reverse that row.
    // A date compares by its day count, so 1 March 2024 equals 45352.
    const struct
    {
        Variant a, b;
        Rel rel;
    } cases[] = {
        {Variant(1), Variant(2), L},
        {Null(), Null(), E},
        {Null(), Variant(0), L},
        {Variant(), Null(), G},
        {Variant(), Variant(0), E},
        {Variant(), Variant(""), E},
        {Variant("abc"), Variant("abd"), L},
        {Variant("a"), Variant("B"), G}, // case-sensitive, by code unit
        {Variant("abc"), Variant(QByteArray("abc")), E},
        {Variant("10"), Variant(9), G}, // a text against a number compares as numbers
        {Variant(9), Variant("10"), L},
        {Variant("2,5"), Variant(2.5), E},
        {Variant(Currency(1.5)), Variant(1.5), E},
        {Variant(Currency(2)), Variant(2), E},
        {Variant(qint64(std::numeric_limits<qint64>::max())),
         Variant(quint64(std::numeric_limits<quint64>::max())), L},
        {Variant(-1), Variant(quint64(0)), L},
        {Variant(true), Variant(false), G},
        {Variant(true), Variant(-1), E},
        {Variant(true), Variant("True"), E},
        {Variant(EncodeDate(2024, 3, 1)), Variant("01.03.2024"), E},
        {Variant(EncodeDate(2024, 3, 1)), Variant(45352), E},
        {Variant(qint16(3)), Variant(3.0), E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(VarToStr(c.a).toStdString() + " vs " + VarToStr(c.b).toStdString());
        // One expected relation drives five operators, so they cannot drift apart. For L, only <
        // and <= may be true; for E, ==, <= and >= must be.
        EXPECT_EQ(c.a == c.b, c.rel == E);
        EXPECT_EQ(c.a < c.b, c.rel == L);
        EXPECT_EQ(c.a > c.b, c.rel == G);
        EXPECT_EQ(c.a <= c.b, c.rel != G);
        EXPECT_EQ(c.a >= c.b, c.rel != L);
    }
    // Text without a numeric reading raises when compared with a number; it is not simply unequal.
    // Code that compares unchecked text has to expect the exception.
    EXPECT_THROW((void)(Variant("abc") == Variant(1)), EVariantTypeCastError);
    EXPECT_THROW((void)(VarArrayOf({}) == Variant(1)), EVariantInvalidOpError);

    // VarCompareValue is stricter than the operators: Empty and 0 are equal by == in the table
    // above but not equal here. VarSameValue follows the strict reading for Empty, yet still
    // ignores the numeric type, as 1 and 1.0 show.
    EXPECT_EQ(VarCompareValue(Variant(), Variant(0)), vrNotEqual);
    EXPECT_EQ(VarCompareValue(Null(), Null()), vrEqual);
    EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), vrLessThan);
    EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), vrGreaterThan);
    EXPECT_FALSE(VarSameValue(Variant(), Variant(0)));
    EXPECT_TRUE(VarSameValue(Variant(1), Variant(1.0)));

    // isIdentical wants the same type as well as the same value, so Integer 1 differs from Int64
    // 1. It also treats NaN as identical to NaN, which a floating-point == would deny.
    EXPECT_TRUE(Variant(1).isIdentical(Variant(1)));
    EXPECT_FALSE(Variant(1).isIdentical(Variant(qint64(1))));
    EXPECT_TRUE(VarArrayOf({Variant("a")}).isIdentical(VarArrayOf({Variant("a")})));
    EXPECT_TRUE(Variant(std::nan("")).isIdentical(Variant(std::nan(""))));
}

TEST_F(VariantTest, ArithmeticByTheOriginalRules)
{
    const struct
    {
        // The operations run while the table is being built, before the loop starts. A row that
        // raised would end the whole test with no other row checked, so failing operations are
        // tested separately after the loop.
        Variant result;
        // The result type follows from both operands. Small integers widen to Integer, and an
        // Integer result that does not fit widens to Int64, as 2147483647 + 1 does. Division of
        // integers gives Double, text with a number gives Double, Currency with Double gives
        // Double, and a difference of two dates is a Double count of days. Null wins over the
        // other operand.
        TVarType type;
        // True enters as -1, so true + 1 gives 0. Empty takes no part in the result: with 5 it
        // gives 5, and with "x" it gives "x".
        Variant expected;
    } cases[] = {
        {Variant(1) + Variant(2), varInteger, Variant(3)},
        {Variant(std::numeric_limits<qint32>::max()) + Variant(1), varInt64, Variant(qint64(2147483648LL))},
        {Variant(qint16(2)) * Variant(quint8(3)), varInteger, Variant(6)},
        {Variant(qint64(5)) - Variant(7), varInt64, Variant(qint64(-2))},
        {Variant("a") + Variant("b"), varUString, Variant("ab")},
        {Variant(QByteArray("a")) + Variant(QByteArray("b")), varString, Variant(QByteArray("ab"))},
        {Variant(QByteArray("a")) + Variant("b"), varUString, Variant("ab")},
        {Variant("1,5") + Variant(1), varDouble, Variant(2.5)},
        {Variant(1) + Variant("1,5"), varDouble, Variant(2.5)},
        {Variant(7) / Variant(2), varDouble, Variant(3.5)},
        {Variant(Currency(1.5)) + Variant(1), varCurrency, Variant(Currency(2.5))},
        {Variant(Currency(1.5)) * Variant(Currency(1.5)), varCurrency, Variant(Currency(2.25))},
        {Variant(Currency(1.5)) + Variant(0.25), varDouble, Variant(1.75)},
        {Variant(TDateTime(10.5)) + Variant(1), varDate, Variant(TDateTime(11.5))},
        {Variant(TDateTime(10.5)) - Variant(TDateTime(8.25)), varDouble, Variant(2.25)},
        {Variant(1.5f) + Variant(1.5f), varSingle, Variant(3.0f)},
        {Variant(true) + Variant(1), varInteger, Variant(0)},
        {Variant() + Variant(5), varInteger, Variant(5)},
        {Variant() + Variant("x"), varUString, Variant("x")},
        {Null() + Variant(1), varNull, Null()},
        {Variant("x") + Null(), varNull, Null()},
        {-Variant(std::numeric_limits<qint32>::min()), varInt64, Variant(qint64(2147483648LL))},
        {-Variant(2.5), varDouble, Variant(-2.5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(VarToStr(c.expected).toStdString());
        EXPECT_EQ(c.result.type(), c.type) << VarTypeAsText(c.result.type()).toStdString();
        // The expected value is brought to the expected type first, since isIdentical also
        // compares types. The second condition lets Null results through, and a Null in the wrong
        // row is still caught by the type check above.
        EXPECT_TRUE(c.result.isIdentical(VarAsType(c.expected, c.type)) || VarIsNull(c.result));
    }
    Variant acc(1);
    acc += Variant(2);
    // The text is read as a number, so 3 minus 0.5 leaves 2.5, and the variable that began as an
    // Integer now holds a fraction.
    acc -= Variant("0,5");
    EXPECT_DOUBLE_EQ(acc.toDouble(), 2.5);

    // A nonzero value over zero and zero over zero raise different classes, so a handler for one
    // does not cover the other.
    EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
    EXPECT_THROW(Variant(0) / Variant(0), EInvalidOp);
    // Int64 has no wider integer type to move to, unlike Integer, so this overflow raises. Source
    // and target are the same type in the message.
    expectError([] { (void)(Variant(std::numeric_limits<qint64>::max()) + Variant(1)); },
                "EVariantOverflowError",
                "Overflow while converting variant of type (Int64) into type (Int64)");
    EXPECT_THROW(Variant("abc") + Variant(1), EVariantTypeCastError);
    EXPECT_THROW(VarArrayOf({}) + Variant(1), EVariantInvalidOpError);
}

TEST_F(VariantTest, ArraysKeepBoundsAndCopySeparately)
{
    // Bounds come in pairs of low and high, both inclusive, so {1, 3} makes three elements with
    // the indices 1, 2 and 3.
    Variant a = VarArrayCreate({1, 3}, varInteger);
    EXPECT_TRUE(VarIsArray(a));
    EXPECT_EQ(a.type(), varArray | varInteger);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    // Dimensions are numbered from 1, whatever the index bounds inside them are.
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(a.at(2).type(), varInteger); // elements start as typed zeros
    EXPECT_EQ(a.at(2).toInteger(), 0);
    a.setAt(2, Variant("42")); // converted to the element type
    EXPECT_EQ(a.at(2).type(), varInteger);
    EXPECT_EQ(a.at(2).toInteger(), 42);

    Variant copy = a;
    // Writing after the copy shows that the arrays are separate: the copy keeps its 0 at index 1
    // while the source now has 7.
    a.setAt(1, Variant(7));
    EXPECT_EQ(copy.at(1).toInteger(), 0);
    EXPECT_EQ(a.at(1).toInteger(), 7);

    expectError([&] { (void)a.at(4); }, "EVariantBadIndexError", "Variant or safe array index out of bounds");
    expectError([&] { (void)a.at(0); }, "EVariantBadIndexError", "Variant or safe array index out of bounds");
    // Two indices on an array with one dimension count as a bad index, even though 1 alone would
    // be valid.
    expectError([&] { (void)a.at(1, 1); }, "EVariantBadIndexError",
                "Variant or safe array index out of bounds");
    expectError([] { (void)Variant(1).at(0); }, "EVariantNotAnArrayError", "Variant is not an array");
    expectError([&] { a.setAt(3, Variant("x")); }, "EVariantTypeCastError",
                "Could not convert variant of type (UnicodeString) into type (Integer)");
    EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
    EXPECT_FALSE(VarIsArray(Variant(1)));
    EXPECT_THROW(VarArrayCreate({0, 1}, varUString), EVariantBadVarTypeError);
    // A single bound has no partner, so the list cannot be split into low and high pairs.
    EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantInvalidArgError);

    // The first pair is dimension 1 with the indices 0 to 1, the second is dimension 2 with 5 to
    // 7, which makes 2 x 3 = 6 elements.
    Variant m = VarArrayCreate({0, 1, 5, 7}, varVariant);
    EXPECT_EQ(VarArrayDimCount(m), 2);
    EXPECT_EQ(VarArrayLowBound(m, 2), 5);
    EXPECT_EQ(VarArrayHighBound(m, 2), 7);
    // Both indices are at their upper bound here and the next write is at the lower ones. A wrong
    // offset or a swapped dimension would hit another element or leave the array.
    m.setAt(1, 7, Variant("corner"));
    VarArrayPut(m, Variant(3.5), {0, 5});
    EXPECT_EQ(VarToStr(VarArrayGet(m, {1, 7})), QStringLiteral("corner"));
    EXPECT_EQ(m.at(0, 5).toDouble(), 3.5);
    EXPECT_TRUE(m.at(1, 5).isEmpty());
    EXPECT_THROW(VarArrayHighBound(m, 3), EVariantBadIndexError);

    Variant list = VarArrayOf({Variant(1), Variant("two"), Null()});
    EXPECT_EQ(VarArrayLowBound(list, 1), 0);
    EXPECT_EQ(VarArrayHighBound(list, 1), 2);
    EXPECT_TRUE(list.at(2).isNull());
    // The argument is the new upper bound and not a count: 0 to 2 becomes 0 to 4. Old elements
    // stay and the added ones are Empty.
    VarArrayRedim(list, 4);
    EXPECT_EQ(VarArrayHighBound(list, 1), 4);
    EXPECT_EQ(VarToStr(list.at(1)), QStringLiteral("two"));
    EXPECT_TRUE(list.at(4).isEmpty());
    // The upper bound of an empty list is -1, so a loop from 0 up to it does not run.
    EXPECT_EQ(VarArrayHighBound(VarArrayOf({}), 1), -1);
}

TEST_F(VariantTest, ReferencesAndObjects)
{
    // The whole 64-bit pointer survives.
    int object = 0;
    const Variant o = Variant::FromObject(&object);
    EXPECT_EQ(o.toObjectAs<int>(), &object);
    // This address needs more than 32 bits, so cutting it to an Integer would change it. It is
    // only compared and must never be dereferenced.
    const void *high = reinterpret_cast<const void *>(quintptr(0x7fff123456789ab0ULL));
    EXPECT_EQ(Variant::FromObject(high).toObject(), high);
    EXPECT_EQ(Variant().toObject(), nullptr);
    EXPECT_TRUE(VarIsClear(Variant::FromObject(nullptr)));
    EXPECT_THROW((void)Variant(5).toObject(), EVariantTypeCastError);
    EXPECT_TRUE(o == Variant::FromObject(&object));

    Variant target(5);
    // The reference reads its target at each access, so the target has to outlive it.
    Variant ref = Variant::ByRef(&target);
    EXPECT_EQ(ref.type(), varByRef | varVariant);
    // type() reports the reference itself, while VarIsType, the conversions and VarIsStr look
    // through to the target.
    EXPECT_TRUE(VarIsType(ref, varInteger));
    EXPECT_EQ(ref.toInteger(), 5);
    target = QStringLiteral("now text");
    EXPECT_EQ(VarToStr(ref), QStringLiteral("now text"));
    EXPECT_TRUE(VarIsStr(ref));
}

TEST_F(VariantTest, ClassifiesKinds)
{
    // Currency counts as a float and not as an ordinal, and Boolean counts as a numeric ordinal. A
    // date is in none of the groups, although arithmetic accepts it.
    const struct
    {
        Variant v;
        bool numeric, ordinal, isFloat, str;
    } cases[] = {
        {Variant(1), true, true, false, false},
        {Variant(quint64(1)), true, true, false, false},
        {Variant(1.5), true, false, true, false},
        {Variant(Currency(1)), true, false, true, false},
        {Variant(TDateTime(1.0)), false, false, false, false},
        {Variant(true), true, true, false, false},
        {Variant("1"), false, false, false, true},
        {Variant(QByteArray("1")), false, false, false, true},
        {Variant::OleStr(QStringLiteral("1")), false, false, false, true},
        {Null(), false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(VarTypeAsText(c.v.type()).toStdString());
        EXPECT_EQ(VarIsNumeric(c.v), c.numeric);
        EXPECT_EQ(VarIsOrdinal(c.v), c.ordinal);
        EXPECT_EQ(VarIsFloat(c.v), c.isFloat);
        EXPECT_EQ(VarIsStr(c.v), c.str);
    }
}

TEST_F(VariantTest, CrossesTheQtEdge)
{
    const TDateTime dt = EncodeDateTime(2024, 3, 1, 12, 30, 45, 120);
    // These must come back with their exact type. Null and Empty are both in the list because they
    // have to stay apart on the way through QVariant, and the narrow integers because they could
    // easily come back as Integer.
    const Variant values[] = {Variant(),
                              Null(),
                              Variant(qint16(-3)),
                              Variant(7),
                              Variant(quint32(8)),
                              Variant(qint64(1) << 40),
                              Variant(quint64(9)),
                              Variant(2.5),
                              Variant(1.5f),
                              Variant(true),
                              Variant("text"),
                              Variant(QByteArray("bytes")),
                              Variant(dt),
                              Variant(quint8(200)),
                              Variant(qint8(-100)),
                              Variant(quint16(60000))};
    for (const Variant &v : values) {
        SCOPED_TRACE(VarTypeAsText(v.type()).toStdString());
        const Variant back = Variant::fromQVariant(v.toQVariant());
        EXPECT_TRUE(back.isIdentical(v)) << VarTypeAsText(back.type()).toStdString();
    }
    EXPECT_EQ(Variant(dt).toQVariant().toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(12, 30, 45, 120)));
    EXPECT_DOUBLE_EQ(Variant(Currency(1.25)).toQVariant().toDouble(), 1.25);

    const QVariantList rows = VarArrayOf({Variant(1), Variant("a")}).toQVariant().toList();
    // The assertion stops the test before rows[1] is read from a list that is too short.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toString(), QStringLiteral("a"));
    const Variant fromList = Variant::fromQVariant(QVariantList{1, QStringLiteral("b")});
    EXPECT_EQ(VarArrayHighBound(fromList, 1), 1);
    EXPECT_EQ(VarToStr(fromList.at(1)), QStringLiteral("b"));
    EXPECT_TRUE(Variant::fromQVariant(QVariant()).isEmpty());
    // An invalid QVariant becomes Empty, while one holding a null pointer becomes Null.
    EXPECT_TRUE(Variant::fromQVariant(QVariant::fromValue(nullptr)).isNull());
    EXPECT_EQ(Variant::fromQVariant(QVariant(QDate(2024, 3, 1))).toDateTime(), EncodeDate(2024, 3, 1));
}

} // namespace
} // namespace zq
