/*
 * Checks the byte form of variants, in both directions, and the CRC-32 of bytes, texts and files.
 * The layout table is compared against fixed bytes rather than only against a round trip, so a
 * change made alike to writer and reader still fails. Further tests cover kinds that cannot be
 * stored, streams cut short and the stream position, which Add and Get share.
 */
#include "platform/rtl/Exceptions.h"
#include "script/zqCRC.h"
#include "script/zqVariantStream.h"
#include "support/TempDir.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

// The spaces in the tables only set tag, count and content apart for the reader.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray itemOf(const rtl::Variant &value)
{
    TzqVariantStream s;
    s.Add(value);
    return s.AsRawByteString();
}

// Assigning the bytes leaves the position at the start, so Get reads the first item.
rtl::Variant readItem(const QByteArray &bytes)
{
    TzqVariantStream s;
    s.SetAsRawByteString(bytes);
    return s.Get();
}

TEST(VariantStream, ItemsHaveTheirByteLayoutAndReadBack)
{
    struct Case
    {
        const char *name;
        rtl::Variant value;
        const char *bytes;
        rtl::TVarType readType; // of the value read back
    };
    // An item is a two-byte tag, low byte first, followed by its content. Texts put a four-byte
    // count in between, which counts bytes and not characters: "ab" in UTF-16 has count 4. The
    // type can change on reading: non-empty UTF-16 text comes back as varOleStr, while the empty
    // one stays varUString.
    const Case cases[] = {
        {"integer", rtl::Variant(qint32(1)), "0300 01000000", rtl::varInteger},
        {"negative smallint", rtl::Variant(qint16(-2)), "0200 feff", rtl::varSmallint},
        {"shortint", rtl::Variant(qint8(-1)), "1000 ff", rtl::varShortInt},
        {"byte", rtl::Variant(quint8(200)), "1100 c8", rtl::varByte},
        {"word", rtl::Variant(quint16(0x1234)), "1200 3412", rtl::varWord},
        {"longword", rtl::Variant(quint32(0xDEADBEEF)), "1300 efbeadde", rtl::varLongWord},
        {"int64", rtl::Variant(qint64(-2)), "1400 feffffffffffffff", rtl::varInt64},
        {"single", rtl::Variant(1.5f), "0400 0000c03f", rtl::varSingle},
        {"double", rtl::Variant(-2.0), "0500 00000000000000c0", rtl::varDouble},
        {"currency", rtl::Variant(rtl::Currency::FromRaw(12345)), "0600 3930000000000000", rtl::varCurrency},
        {"date", rtl::Variant(rtl::TDateTime(2.5)), "0700 0000000000000440", rtl::varDate},
        {"true", rtl::Variant(true), "0b00 ffff", rtl::varBoolean},
        {"false", rtl::Variant(false), "0b00 0000", rtl::varBoolean},
        {"null", rtl::Variant::Null(), "0100", rtl::varNull},
        {"empty", rtl::Variant(), "0000", rtl::varEmpty},
        {"UTF-16 text", rtl::Variant(u"ab"_s), "0201 04000000 61006200", rtl::varOleStr},
        {"empty UTF-16 text", rtl::Variant(QString()), "0201 00000000", rtl::varUString},
        {"OLE text", rtl::Variant::OleStr(u"\u20ac"_s), "0800 02000000 ac20", rtl::varOleStr},
        {"empty OLE text", rtl::Variant::OleStr(QString()), "0800 00000000", rtl::varOleStr},
        {"8-bit text", rtl::Variant(QByteArray("x\xe4")), "0001 02000000 78e4", rtl::varString},
        {"empty 8-bit text", rtl::Variant(QByteArray()), "0001 00000000", rtl::varString},
        {"error", rtl::Variant::Error(42), "0a00", rtl::varError},
        {"interface", rtl::Variant::FromObject(nullptr), "0d00", rtl::varUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text so that a failure shows readable bytes.
        EXPECT_EQ(itemOf(c.value).toHex(' '), hex(c.bytes).toHex(' '));
        const rtl::Variant back = readItem(hex(c.bytes));
        EXPECT_EQ(back.type(), c.readType);
        if (c.readType == rtl::varError) {
            EXPECT_EQ(back.toInteger(), 0); // the code is not stored
        } else if (c.readType != rtl::varUnknown) {
            // Types were compared above, so this checks the value alone. Interfaces are left out,
            // as their item holds nothing but the tag.
            EXPECT_TRUE(rtl::VarSameValue(back, c.value)) << back.toString().toStdString();
        }
    }
}

TEST(VariantStream, UnsupportedKindsRaiseAfterTheirTag)
{
    const rtl::Variant array = rtl::VarArrayOf({rtl::Variant(1)});
    for (const rtl::Variant &value : {rtl::Variant(quint64(1)), array}) {
        TzqVariantStream s;
        // A plain try block instead of EXPECT_THROW, because the message is checked as well.
        try {
            s.Add(value);
            ADD_FAILURE() << "written";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, u"unsupported variant type");
        }
        // The two bytes are the tag, written before the content was refused; a caller that catches
        // the exception still has them in the stream.
        EXPECT_EQ(s.AsRawByteString().size(), 2);
    }
    // No content follows these tags, so the error must come from the tag itself and not from a
    // read past the end.
    for (const char *tag : {"1500", "0900", "0c20", "ffff"}) {
        try {
            readItem(hex(tag));
            ADD_FAILURE() << tag;
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, u"unsupported variant type") << tag;
        }
    }
}

TEST(VariantStream, StreamsEndingInsideAnItemFailWithTheReadError)
{
    // The last entry shows that a stream with nothing left is also a read error, not an empty
    // variant.
    const char *cut[] = {
        "03",                   // half a tag
        "0300 0100",            // half an integer
        "0201 04000000 6100",   // fewer bytes than the text's count
        "0001 ffffffff 41",     // a count far beyond the stream: nothing is reserved for it
        "0201 03000000 616263", // an odd byte count is no UTF-16 text
        "",
    };
    for (const char *bytes : cut)
        EXPECT_THROW(readItem(hex(bytes)), rtl::EReadError) << bytes;
}

TEST(VariantStream, RawByteStringCarriesItemsToAnotherStream)
{
    TzqVariantStream first;
    first.Add(rtl::Variant(7));
    rtl::Variant text(u"zwei"_s);
    first.AddByRef(text);
    TzqVariantStream second;
    second.SetAsRawByteString(first.AsRawByteString());
    EXPECT_EQ(second.Get().toInteger(), 7);
    EXPECT_EQ(second.Get().toString(), u"zwei");
    // Reading past the last item raises, so a reader must know how many items to expect or catch
    // this.
    EXPECT_THROW(second.Get(), rtl::EReadError);

    // Add writes at the position: after an assignment it overwrites the first item.
    TzqVariantStream third;
    third.SetAsRawByteString(hex("0300 01000000 0300 02000000"));
    third.Add(rtl::Variant(9));
    // Only the six bytes of the first item change; the second item stays behind it.
    EXPECT_EQ(third.AsRawByteString(), hex("0300 09000000 0300 02000000"));

    // The tools work on any device, a sequential one included.
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    TzqVariantStreamTools::Add(device, rtl::Variant(QByteArray("raw")));
    device.close();
    // Opening the buffer again puts the position back to 0, where the item begins.
    device.open(QIODevice::ReadOnly);
    EXPECT_EQ(TzqVariantStreamTools::Get(device).toByteArray(), "raw");
}

TEST(Crc32, ChecksumsOfBytesTextsAndFiles)
{
    // This is the well-known check value of the standard CRC-32.
    EXPECT_EQ(TzqCRC::GetFromString(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(TzqCRC::GetFromString(QByteArray()), 0u);
    // Text is summed with one byte per character: U+00FF counts as the single byte FF, not as its
    // two UTF-8 bytes. U+0100 below does not fit in a byte and raises.
    EXPECT_EQ(TzqCRC::GetFromString(u"\u00ff"_s), 0xFF000000u);
    EXPECT_EQ(TzqCRC::GetFromString(u"123456789"_s), 0xCBF43926u);
    EXPECT_THROW(TzqCRC::GetFromString(u"\u0100"_s), rtl::EConvertError);

    test::TempDir dir;
    // The sizes lie just below, at and just above 64000 and beyond three times that, so a file
    // summed in pieces must still match the sum of the whole.
    for (const qsizetype size : {0, 1, 63999, 64000, 64001, 200000}) {
        const QByteArray bytes = test::randomBytes(size, quint32(size));
        const QString file = dir.write(QStringLiteral("f%1").arg(size), bytes);
        EXPECT_EQ(TzqCRC::GetFromFile(file), TzqCRC::GetFromString(bytes)) << size;
    }
    // A missing file gives 0, the same as an empty one, so the result cannot tell them apart.
    EXPECT_EQ(TzqCRC::GetFromFile(dir.file(QStringLiteral("missing"))), 0u);
}

} // namespace
} // namespace zq
