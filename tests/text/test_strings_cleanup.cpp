/*
 * Checks the text cleaning, classification, escaping, wiping and compression functions of
 * TzqStrings against fixed expectations. The cleaning tests run tables of function, input and
 * expected text, first for byte strings and then for UTF-16. The compression tests rest on two
 * helpers that bypass the code under test: withLength puts a four-byte length in front of some
 * bytes, and zlibCompress packs the result with zlib itself. Together they give the reference
 * stream for good input and well-formed streams whose length field lies. The tests share no state,
 * so their order does not matter.
 */
#include "platform/rtl/Exceptions.h"
#include "text/zqStrings.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {

// Reads up to the terminating zero, so a text that contains U+0000 cannot pass through here and
// has to be built as a QString directly.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// zlib's own level-9 stream of an arbitrary payload, to build lying inputs.
QByteArray zlibCompress(const QByteArray &payload)
{
    // compressBound gives the worst-case size for this input. compress2 takes it as the room
    // available and overwrites it with the bytes really used, which is why the buffer is cut
    // afterwards.
    uLongf size = compressBound(uLong(payload.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(payload.constData()), uLong(payload.size()), 9),
              Z_OK);
    out.truncate(qsizetype(size));
    return out;
}

QByteArray withLength(qint32 length, const QByteArray &bytes)
{
    // Unsigned, so that the shifts below are well defined for negative lengths too: 10 becomes 0A
    // 00 00 00, and -1 becomes FF FF FF FF.
    const auto l = quint32(length);
    QByteArray payload;
    payload.append(char(l & 0xFF))
        .append(char((l >> 8) & 0xFF))
        .append(char((l >> 16) & 0xFF))
        .append(char(l >> 24));
    return payload + bytes;
}

} // namespace

TEST(StringsCleanup, AnsiCleanUp)
{
    // Literals such as "Gr\xF6\xDF" "e 1/2" are split because a hex escape takes in every hex
    // digit behind it, and 'e' is one. In that case the umlaut becomes "oe", the sharp s "ss", and
    // the blank and the slash one fill character each.
    struct Case
    {
        const char *name;
        // One common signature for the whole table; the lambdas fix the extra arguments of
        // functions that take more than the text.
        std::function<QByteArray(const QByteArray &)> op;
        // The "control" input gives its length, 5, because it holds a zero byte that would
        // otherwise end it. NUL and 0x1F turn into blanks there, while 0x7F stays.
        QByteArray in;
        QByteArray expected;
    } const cases[] = {
        {"ocr", TzqStrings::PrepareOCRText, "\tRechnung x 2020", "Rechnung 2020"},
        {"ocr runs of four", TzqStrings::PrepareOCRText, "aaaaaaaa bbbb #+~ \xE4\xDF", "aa \xE4\xDF"},
        {"ocr neighbours", TzqStrings::PrepareOCRText, "Nr a b Ende", "Nr Ende"},
        {"ocr empty", TzqStrings::PrepareOCRText, "", ""},
        {"flat", [](const QByteArray &s) { return TzqStrings::FlatString(s, '_', true); },
         "Gr\xF6\xDF"
         "e 1/2",
         "Groesse_1_2"},
        {"flat no umlauts", [](const QByteArray &s) { return TzqStrings::FlatString(s, '-', false); },
         "\xC4pfel & Co", "-pfel---Co"},
        {"control", [](const QByteArray &s) { return TzqStrings::DeleteControlChars(s); },
         QByteArray("a\0b\x1F\x7F", 5), "a b \x7F"},
        {"breaks", TzqStrings::Breaks2Blanks, "a\r\nb\nc\rd\n\r", "a b c\rd \r"},
        {"zeros", TzqStrings::ClearLeadingZeros, "00120", "120"},
        {"zeros only", TzqStrings::ClearLeadingZeros, "000", "000"},
        {"zeros none", TzqStrings::ClearLeadingZeros, "", ""},
        {"charset", [](const QByteArray &s) { return TzqStrings::ApplyCharsetA(s, "ab", false, false); },
         "a  b", "a b"},
        {"charset no blanks",
         [](const QByteArray &s) { return TzqStrings::ApplyCharsetA(s, "ab", false, true); }, "a  b", "ab"},
        {"charset foreign",
         [](const QByteArray &s) { return TzqStrings::ApplyCharsetA(s, "ab", true, false); }, "\tcac\nbxb!",
         "a b b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(c.in), c.expected);
    }
}

TEST(StringsCleanup, WideCleanUp)
{
    struct Case
    {
        const char *name;
        // The RemoveBlankBetween rows show its limits. "%ALL%" stands for any neighbour on that
        // side, "6  %" loses only one of its two blanks, and between "a" and "b" a double blank or
        // a capital "A" prevents the removal.
        std::function<QString(const QString &)> op;
        const char16_t *in;
        const char16_t *expected;
    } const cases[] = {
        {"flat", [](const QString &s) { return TzqStrings::FlatStringW(s, u'_', true); },
         u"Gr\u00f6\u00dfe 1/2", u"Groesse_1_2"},
        {"flat other letters", [](const QString &s) { return TzqStrings::FlatStringW(s, u'.', true); },
         u"\u00e9t\u00e9\u20ac", u".t.."},
        {"control", TzqStrings::DeleteControlCharsW, u"a\tb\u0001\u00e4", u"a b \u00e4"},
        {"breaks", TzqStrings::Breaks2BlanksW, u"a\r\nb\nc\r", u"a b c\r"},
        {"underscore", TzqStrings::BlanksToUnderScore, u"a b  c", u"a_b__c"},
        {"technical", TzqStrings::FormatTechnicalName, u"a b,c/d.e", u"a_b_c_d.e"},
        {"blanks", TzqStrings::RemoveMoreThenOneBlanks, u"a     b  c ", u"a b c "},
        {"zeros", TzqStrings::ClearLeadingZerosW, u"0012", u"12"},
        {"between all after",
         [](const QString &s) { return TzqStrings::RemoveBlankBetween(s, u16(u"No."), u16(u"%ALL%")); },
         u"No. 5 and No. 6", u"No.5 and No.6"},
        {"between all before",
         [](const QString &s) { return TzqStrings::RemoveBlankBetween(s, u16(u"%ALL%"), u16(u"%")); },
         u"5 % and 6  %", u"5% and 6 %"},
        {"between both",
         [](const QString &s) { return TzqStrings::RemoveBlankBetween(s, u16(u"a"), u16(u"b")); },
         u"a b a  b A b", u"ab a  b A b"},
        {"charset", [](const QString &s) { return TzqStrings::ApplyCharset(u16(u"0123456789"), s); },
         u"a1b2 3", u"123"},
        {"charset empty", [](const QString &s) { return TzqStrings::ApplyCharset(QString(), s); }, u"a1",
         u"a1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(u16(c.in)), u16(c.expected));
    }
}

TEST(StringsCleanup, Classification)
{
    // '#' stands for one digit and the points for themselves. Text and format must agree in
    // length: "1.2.2020" has 8 characters against 10 and fails.
    EXPECT_TRUE(TzqStrings::VerifySimpleFormat(u16(u"##.##.####"), u16(u"01.02.2020")));
    EXPECT_FALSE(TzqStrings::VerifySimpleFormat(u16(u"##.##.####"), u16(u"1.2.2020")));
    EXPECT_FALSE(TzqStrings::VerifySimpleFormat(u16(u"##.##.####"), u16(u"01/02/2020")));
    EXPECT_TRUE(TzqStrings::VerifySimpleFormat(QByteArray("$$-#"), QByteArray("ab-7")));
    EXPECT_FALSE(TzqStrings::VerifySimpleFormat(QByteArray("$$-#"), QByteArray("ab-x")));
    EXPECT_TRUE(TzqStrings::VerifySimpleFormat(QByteArray(), QByteArray()));

    EXPECT_TRUE(TzqStrings::VerifyCharset(u16(u"abc"), u16(u"cab")));
    EXPECT_FALSE(TzqStrings::VerifyCharset(u16(u"abc"), u16(u"cad")));
    // An empty text holds no foreign character, so it passes.
    EXPECT_TRUE(TzqStrings::VerifyCharset(u16(u"abc"), QString()));

    struct NumCase
    {
        const char16_t *text;
        // In these rows numRel admits signs, points and commas only together with blanks: "1.5"
        // fails with either flag alone and passes with both. An empty text is numeric, and a digit
        // outside ASCII such as U+0661 is not.
        bool blanks, numRel, expected;
    } const numeric[] = {
        {u"", false, false, true},    {u"0123", false, false, true}, {u"1 2", false, false, false},
        {u"1 2", true, false, true},  {u"1.5", true, true, true},    {u"1.5", false, true, false},
        {u"+1,5-", true, true, true}, {u"1.5", true, false, false},  {u"\u0661", true, true, false},
    };
    for (const NumCase &c : numeric) {
        SCOPED_TRACE(u16(c.text).toStdString());
        EXPECT_EQ(TzqStrings::IsNumeric(u16(c.text), c.blanks, c.numRel), c.expected);
    }
    EXPECT_TRUE(TzqStrings::IsNumeric(QByteArray(), false));
    EXPECT_TRUE(TzqStrings::IsNumeric(QByteArray("1 2"), true));
    EXPECT_FALSE(TzqStrings::IsNumeric(QByteArray("1 2"), false));

    // True means "no digit".
    EXPECT_TRUE(TzqStrings::ContainsNumbers(u16(u"abc")));
    EXPECT_TRUE(TzqStrings::ContainsNumbers(QString()));
    EXPECT_FALSE(TzqStrings::ContainsNumbers(u16(u"ab3")));

    struct ShapeCase
    {
        const char *text;
        // 1 means a character that rises high, 2 one that reaches below the line, 3 both. "dog"
        // gets 1 from the d and 2 from the g; "j" alone already gives 3.
        qint32 expected;
    } const shapes[] = {{"ace", 0}, {"Abc", 1}, {"gap", 2},  {"dog", 3},
                        {"j", 3},   {"", 0},    {"\xA7", 1}, {";,", 2}};
    for (const ShapeCase &c : shapes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TzqStrings::ContainHighAndLowChars(QByteArray(c.text)), c.expected);
        // Latin-1 maps each byte to the code point of the same value, so both overloads must
        // agree, also for 0xA7.
        EXPECT_EQ(TzqStrings::ContainHighAndLowChars(QString::fromLatin1(c.text)), c.expected);
    }
    // Beyond Latin-1 a character counts as neither high nor low.
    EXPECT_EQ(TzqStrings::ContainHighAndLowChars(u16(u"\u0100")), 0);
}

TEST(StringsCleanup, JScriptEscaping)
{
    struct Case
    {
        const char16_t *in;
        const char16_t *expected;
    } const cases[] = {
        {u"say \"hi\"\n\u00e4", u"say \\\"hi\\\"\\n\\u00E4"},
        {u"a/b\\c", u"a\\/b\\\\c"},
        {u"\b\t\f\r", u"\\b\\t\\f\\r"},
        {u"\u0001\u000b\u001f\u007f", u"\\u0001\\u000B\\u001F\u007f"},
        {u"\u20ac'", u"\\u20AC'"},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqStrings::StringToJScriptString(u16(c.in)), u16(c.expected));
    // Stands apart from the table because u16 would stop at this character and test an empty text.
    EXPECT_EQ(TzqStrings::StringToJScriptString(QString(QChar(0))), u16(u"\\u0000"));
}

TEST(StringsCleanup, BytesAndWiping)
{
    // The explicit length keeps the leading zero byte, and the split literal keeps the 'a' out of
    // the hex escape.
    const QByteArray bytes("\x00\xFF"
                           "a",
                           3);
    const TzqStrings::TbyteArray array = TzqStrings::StringToByteArray(bytes);
    ASSERT_EQ(array.size(), 3);
    // Elements must be unsigned: as a signed char this byte would read as -1.
    EXPECT_EQ(array.at(1), 0xFF);
    EXPECT_EQ(TzqStrings::ByteArrayToString(array), bytes);
    EXPECT_TRUE(TzqStrings::ByteArrayToString({}).isEmpty());

    // A shared text is copied before wiping: the other holder keeps the secret.
    QByteArray secret("password");
    const QByteArray other = secret;
    // The count limits the wipe to the first four bytes; the length stays 8.
    EXPECT_TRUE(TzqStrings::ClearString(secret, 4));
    EXPECT_EQ(secret, QByteArray("\0\0\0\0word", 8));
    EXPECT_EQ(other, QByteArray("password"));
    // A count of 0 means the whole text, not nothing.
    EXPECT_TRUE(TzqStrings::ClearString(secret, 0));
    EXPECT_EQ(secret, QByteArray(8, '\0'));
    QByteArray empty;
    EXPECT_TRUE(TzqStrings::ClearString(empty, 5));

    QString wide = u16(u"geheim");
    const QString wideOther = wide;
    // A count beyond the end is cut to the length: six characters are cleared, and the text does
    // not grow.
    EXPECT_TRUE(TzqStrings::ClearStringW(wide, 100));
    EXPECT_EQ(wide, QString(6, QChar(0)));
    EXPECT_EQ(wideOther, u16(u"geheim"));
}

TEST(CompressedString, RoundTripsAndIsPlainZlib)
{
    QByteArray large;
    large.reserve(1000000);
    // Repeatable data with few long repeats. About 170,000 rounds fill the buffer, so i * 7919
    // reaches roughly 1.35 billion and still fits an int; a much larger buffer would need a wider
    // type.
    for (int i = 0; large.size() < 1000000; ++i)
        large.append(QByteArray::number(i * 7919 % 100003)).append(i % 13 ? ' ' : '\n');
    // The last number can run past the mark, so the size is made exact here.
    large.truncate(1000000);

    for (const QByteArray &s : {QByteArray(), QByteArray(1, '\0'), QByteArray("abc"), large}) {
        SCOPED_TRACE(s.size());
        const QByteArray packed = TzqStrings::CompressString(s);
        EXPECT_EQ(TzqStrings::DecompressString(packed), s);

        // Plain zlib reads it: the payload is the little-endian length, then the bytes.
        uLongf size = uLongf(s.size() + 4);
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        // The room is exactly the text plus the four length bytes. A longer payload would make
        // uncompress fail, so Z_OK also shows that nothing extra was packed.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(payload.data()), &size,
                             reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())),
                  Z_OK);
        EXPECT_EQ(payload, withLength(qint32(s.size()), s));
        // Level 9 with zlib's defaults: byte for byte what compress2 makes.
        EXPECT_EQ(packed, zlibCompress(payload));
    }
    // The terminating zero of the literal must not be packed: three bytes come back, not four.
    EXPECT_EQ(TzqStrings::DecompressString(TzqStrings::CompressString("abc")).size(), 3);
}

TEST(CompressedString, RefusesBrokenOrLyingInput)
{
    const QByteArray good = TzqStrings::CompressString(QByteArray("hello, compressed world"));
    QByteArray badHeader = good;
    // A stream made with zlib's defaults starts with 0x78, whose low four bits, 8, name deflate.
    // 0x79 names another method and also breaks the rule that the two header bytes form a multiple
    // of 31.
    badHeader[0] = 0x79;
    QByteArray badChecksum = good;
    // The last byte belongs to the checksum that ends the stream. XOR with a non-zero value is
    // certain to change it, while the compressed data stays intact.
    badChecksum[good.size() - 1] = char(badChecksum[good.size() - 1] ^ 0x55);

    struct Case
    {
        const char *name;
        // The cuts hit different stages. Three bytes are the header and one byte of data, too few
        // to yield the length; two bytes less than the whole leave the data complete but the
        // checksum unfinished. The zlibCompress rows are valid streams, so only the length check
        // can refuse them.
        QByteArray input;
        const char *message;
    } const cases[] = {
        {"empty", QByteArray(), "compressed string is empty"},
        {"not zlib", QByteArray("plain text"), "data error"},
        {"header", badHeader, "data error"},
        {"checksum", badChecksum, "data error"},
        {"cut in the data", good.left(good.size() / 2), "compressed string is truncated"},
        {"cut before the checksum", good.left(good.size() - 2), "compressed string is truncated"},
        {"cut in the length", good.left(3), "compressed string is truncated"},
        {"shorter than the length", zlibCompress("\x05"), "compressed string length does not match its data"},
        {"length larger", zlibCompress(withLength(10, "abc")),
         "compressed string length does not match its data"},
        {"length smaller", zlibCompress(withLength(2, "abc")),
         "compressed string length does not match its data"},
        {"length negative", zlibCompress(withLength(-1, "abc")),
         "compressed string length does not match its data"},
        {"length huge", zlibCompress(withLength(0x7FFFFFFF, "abc")),
         "compressed string length does not match its data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TzqStrings::DecompressString(c.input);
            // A plain try block instead of EXPECT_THROW, because the message has to be compared;
            // without this line a call that throws nothing would pass.
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.ClassName(), QStringLiteral("EZDecompressionError"));
            EXPECT_EQ(e.Message, QString::fromLatin1(c.message));
        }
    }
}

TEST(CompressedString, BadInputIsCaughtByItsType)
{
    const QByteArray inputs[] = {QByteArray(), QByteArray("plain text"),
                                 TzqStrings::CompressString(QByteArray("some text")).left(6)};
    for (const QByteArray &input : inputs) {
        EXPECT_THROW(TzqStrings::DecompressString(input), EZDecompressionError) << input.toHex().constData();
        // Both expectations hold only if EZDecompressionError derives from EZLibError, so callers
        // may catch either.
        EXPECT_THROW(TzqStrings::DecompressString(input), EZLibError) << input.toHex().constData();
    }
}

TEST(CompressedString, LyingLengthWithinRatioIsRefusedWithoutTrustingIt)
{
    // A length plausible for the input size but larger than the data: inflating
    // must stop at the real end rather than allocate and accept.
    const QByteArray zeros(100000, '\0');
    // Deflate shrinks data by at most about 1032 to 1, so 1000 times the packed size is a length
    // that a ratio check has to let through.
    const qint32 length = qint32(zlibCompress(withLength(1, zeros)).size() * 1000);
    // Guards the setup: if the zeros packed any better, the claimed length might not exceed the
    // real one and the test would prove nothing.
    ASSERT_GT(length, zeros.size());
    EXPECT_THROW(TzqStrings::DecompressString(zlibCompress(withLength(length, zeros))), Exception);
}

TEST(CompressedString, RefusesBytesAfterTheStreamAndLengthsOverTheLimit)
{
    const QByteArray packed = TzqStrings::CompressString("abc");
    // The tails are text, a single zero byte and a second complete stream, which must not be read
    // as a continuation.
    for (const QByteArray &tail : {QByteArray("junk"), QByteArray(1, '\0'), packed}) {
        try {
            TzqStrings::DecompressString(packed + tail);
            ADD_FAILURE() << "accepted " << tail.toHex().constData();
        } catch (const EZDecompressionError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("compressed string has data after its end"));
        }
    }
    // The limit is inclusive and counts the text without its four length bytes: 3 admits "abc", 2
    // does not.
    EXPECT_EQ(TzqStrings::DecompressString(packed, 3), QByteArray("abc"));
    try {
        TzqStrings::DecompressString(packed, 2);
        ADD_FAILURE() << "longer than allowed accepted";
    } catch (const EZDecompressionError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("compressed string is longer than 2 bytes"));
    }
}

} // namespace
} // namespace zq
