/*
 * Checks that BSON documents survive encoding and decoding, and that damaged ones are refused.
 * Value trees are built through the BsonValue factories and append, turned into bytes with
 * BsonEncode, read back with BsonDecode and compared. For the refusals, the helpers bytes and
 * oneElement assemble raw documents by hand, so a wrong length or type byte can be put exactly
 * where it is wanted. The remaining tests cover copying and the exceptions raised on misuse.
 */
#include "platform/rtl/Exceptions.h"
#include "text/zqBson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

// Takes ints so that values above 127 can be listed without a narrowing error; char(v) keeps the
// low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// A document of one element of the given type byte, name "a" and payload.
QByteArray oneElement(int type, const QByteArray &payload)
{
    QByteArray body = bytes({type, 'a', 0}) + payload;
    // The length counts its own four bytes and the closing NUL. With a four-byte payload the body
    // is 3 + 4 = 7 bytes and the length 12. The two high bytes are written as 0 below, so a
    // document must stay under 65536 bytes.
    const int length = 4 + int(body.size()) + 1;
    return bytes({length & 0xff, (length >> 8) & 0xff, 0, 0}) + body + bytes({0});
}

} // namespace

TEST(BsonCodec, EncodesTheReferenceDocument)
{
    // {"hello": "world"} as the format's own description gives it.
    const QByteArray expected("\x16\x00\x00\x00\x02hello\x00\x06\x00\x00\x00world\x00\x00", 22);
    // The 22 bytes are 4 for the length, 1 for the type, 6 for the name, 4 for the string length,
    // 6 for the text and 1 closing NUL. The size is passed above because a plain C string would
    // end at the first NUL.
    BsonValue doc = BsonValue::Document();
    doc.append(QStringLiteral("hello"), BsonValue::String(QStringLiteral("world")));
    EXPECT_EQ(BsonEncode(doc), expected);

    BsonValue back;
    QString error;
    ASSERT_TRUE(BsonDecode(expected, back, &error)) << error.toStdString();
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.find(QStringLiteral("hello"))->asString(), QStringLiteral("world"));
    EXPECT_EQ(back.find(QStringLiteral("nothing")), nullptr);
}

TEST(BsonCodec, RoundTripsEveryType)
{
    BsonValue inner = BsonValue::Document();
    inner.append(QStringLiteral("x"), BsonValue::Int32(-7));
    BsonValue list = BsonValue::Array();
    list.append(BsonValue::String(QStringLiteral("first")));
    list.append(inner);

    BsonValue doc = BsonValue::Document();
    doc.append(QStringLiteral("double"), BsonValue::Double(-2.5e-300));
    // NaN is unequal to itself as a plain double, so comparing back with doc demands that
    // BsonValue compares doubles in some other way.
    doc.append(QStringLiteral("nan"), BsonValue::Double(std::numeric_limits<double>::quiet_NaN()));
    doc.append(QStringLiteral("string"), BsonValue::String(QStringLiteral("Grüße \u20ac")));
    doc.append(QStringLiteral("empty"), BsonValue::String(QString()));
    doc.append(QStringLiteral("doc"), inner);
    doc.append(QStringLiteral("array"), list);
    doc.append(QStringLiteral("binary"), BsonValue::Binary(QByteArray("\x00\x01\xff", 3), 0x80));
    doc.append(QStringLiteral("undefined"), BsonValue::Undefined());
    doc.append(QStringLiteral("oid"), BsonValue::ObjectId(QByteArray::fromHex("507f1f77bcf86cd799439011")));
    doc.append(QStringLiteral("true"), BsonValue::Boolean(true));
    doc.append(QStringLiteral("date"), BsonValue::DateTime(-62135596800000LL));
    doc.append(QStringLiteral("null"), BsonValue::Null());
    doc.append(QStringLiteral("regex"),
               BsonValue::RegularExpression(QStringLiteral("^a.*"), QStringLiteral("i")));
    doc.append(QStringLiteral("js"), BsonValue::JavaScript(QStringLiteral("x = 1")));
    doc.append(QStringLiteral("symbol"), BsonValue::Symbol(QStringLiteral("sym")));
    doc.append(QStringLiteral("int32"), BsonValue::Int32(std::numeric_limits<qint32>::min()));
    // Eight different bytes, so a swapped byte order or a lost half would show.
    doc.append(QStringLiteral("stamp"), BsonValue::Timestamp(0x123456789ABCDEF0ULL));
    doc.append(QStringLiteral("int64"), BsonValue::Int64(std::numeric_limits<qint64>::max()));
    doc.append(QStringLiteral("min"), BsonValue::MinKey());
    doc.append(QStringLiteral("max"), BsonValue::MaxKey());
    doc.append(QStringLiteral("twice"), BsonValue::Int32(1));
    doc.append(QStringLiteral("twice"), BsonValue::Int32(2)); // order and duplicates are kept

    const QByteArray encoded = BsonEncode(doc);
    BsonValue back;
    QString error;
    ASSERT_TRUE(BsonDecode(encoded, back, &error)) << error.toStdString();
    EXPECT_EQ(back, doc);
    EXPECT_EQ(BsonEncode(back), encoded);
    EXPECT_EQ(back.count(), doc.count());
    // Twenty elements precede the first "twice", so it sits at index 20 with the value 1 and the
    // second one at 21.
    EXPECT_EQ(back.nameAt(20), QStringLiteral("twice"));
    EXPECT_EQ(back.at(20).asInt32(), 1);
    EXPECT_EQ(back.find(QStringLiteral("oid"))->objectIdHex(), QStringLiteral("507f1f77bcf86cd799439011"));
    // The list was filled without names; after decoding, an array element is named by its index.
    EXPECT_EQ(back.find(QStringLiteral("array"))->nameAt(1), QStringLiteral("1"));
    EXPECT_EQ(back.find(QStringLiteral("binary"))->binarySubType(), 0x80);
}

TEST(BsonCodec, CopiesShareNothingVisible)
{
    BsonValue a = BsonValue::Document();
    a.append(QStringLiteral("k"), BsonValue::Int32(1));
    BsonValue b = a;
    b.append(QStringLiteral("l"), BsonValue::Int32(2));
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 2);
}

TEST(BsonCodec, RefusesMalformedInput)
{
    QByteArray deep;
    // Starts with the five-byte empty document and wraps it 200 times, adding 8 bytes a turn, 1605
    // in the end. The lengths are right at each level, so the depth is the sole reason to refuse
    // it.
    for (int i = 0; i < 200; ++i)
        deep = oneElement(0x03, deep.isEmpty() ? bytes({5, 0, 0, 0, 0}) : deep);
    const QByteArray good = oneElement(0x10, bytes({1, 0, 0, 0}));

    const struct
    {
        const char *what;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than a length", bytes({5, 0, 0})},
        {"length below minimum", bytes({4, 0, 0, 0})},
        {"length past the end", bytes({6, 0, 0, 0, 0})},
        {"negative length", bytes({0xff, 0xff, 0xff, 0xff, 0})},
        {"no closing NUL", bytes({5, 0, 0, 0, 1})},
        {"trailing bytes", good + bytes({0})},
        {"name without NUL", bytes({7, 0, 0, 0, 0x0A, 'a', 0})},
        {"int32 cut short", oneElement(0x10, bytes({1, 0}))},
        {"string length 0", oneElement(0x02, bytes({0, 0, 0, 0}))},
        {"string past the document", oneElement(0x02, bytes({9, 0, 0, 0, 'x', 0}))},
        {"string without NUL", oneElement(0x02, bytes({2, 0, 0, 0, 'x', 'y'}))},
        {"huge string length", oneElement(0x02, bytes({0xff, 0xff, 0xff, 0x7f, 'x', 0}))},
        {"negative binary length", oneElement(0x05, bytes({0xff, 0xff, 0xff, 0xff, 0}))},
        {"binary past the end", oneElement(0x05, bytes({8, 0, 0, 0, 0, 1}))},
        {"object id cut short", oneElement(0x07, bytes({1, 2, 3}))},
        {"Boolean 2", oneElement(0x08, bytes({2}))},
        {"inner document larger than outer", oneElement(0x03, bytes({40, 0, 0, 0, 0}))},
        {"decimal128 not supported", oneElement(0x13, QByteArray(16, '\0'))},
        {"unknown type", oneElement(0x42, QByteArray())},
        {"nested too deeply", deep},
    };
    for (const auto &c : cases) {
        // Starts out assigned, so the last check shows that a failed decode clears the output
        // instead of leaving it as it was.
        BsonValue out = BsonValue::Null();
        QString error;
        EXPECT_FALSE(BsonDecode(c.data, out, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_FALSE(out.isAssigned()) << c.what;
    }
    BsonValue out;
    // The untouched base of the "trailing bytes" case must decode; this also covers a call without
    // an error text.
    EXPECT_TRUE(BsonDecode(good, out));
}

TEST(BsonCodec, ReadersRefuseWrongAndUnassignedValues)
{
    const BsonValue unassigned;
    EXPECT_FALSE(unassigned.isAssigned());
    EXPECT_THROW(unassigned.type(), EInvalidOperation);
    // Readers do not convert: even the lossless step from 32 to 64 bits is refused.
    EXPECT_THROW(BsonValue::Int32(1).asInt64(), EInvalidOperation);
    EXPECT_THROW(BsonValue::String(QStringLiteral("x")).count(), EInvalidOperation);
    EXPECT_THROW(BsonValue::ObjectId(QByteArray(11, 'x')), EArgumentException);
    EXPECT_THROW(BsonEncode(BsonValue::Int32(1)), EArgumentException);
    BsonValue doc = BsonValue::Document();
    // Names end at a NUL in the encoded form, so "a", NUL, "b" would read back as "a". Appending
    // accepts such a name and encoding refuses it.
    doc.append(QString::fromUtf8("a\0b", 3), BsonValue::Null());
    EXPECT_THROW(BsonEncode(doc), EArgumentException);
}

} // namespace
} // namespace zq
