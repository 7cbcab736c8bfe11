/*
 * Checks TDES from several independent sides: fixed ciphertexts, the openssl program, its own
 * inverse, and the exceptions it raises. A key has to be set before data goes in, and an IV as
 * well outside ECB; an object whose mode was not set runs in CBC. EncString yields printable text
 * unless smNormal is chosen, so tests that look at raw cipher bytes set that first. Chaining state
 * stays in the object after a call, which is why a test either takes a fresh object for the way
 * back or loads the IV again.
 */
#include "support/Raised.h"
#include "system/zqBase64.h"
#include "system/zqDES.h"

#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// The copy takes its length from the hex string and not from the block, so the string may hold at
// most 16 digits. A shorter one leaves the remaining bytes zero.
TBlock blockFromHex(const char *hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    TBlock out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// toHex gives lower-case digits; the upper-casing is what lets the result compare equal to the
// constants in the tables.
QByteArray hex(const TBlock &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), 8).toHex().toUpper();
}

// Sets the key from raw bytes, unlike InitialiseString, which takes text. The array k is gone when
// this returns, so the tests rely on the object not reading the key through that pointer later.
void keyFromHex(TDES &des, const char *keyHex)
{
    const QByteArray k = QByteArray::fromHex(keyHex);
    des.InitialiseByte(reinterpret_cast<const quint8 *>(k.constData()), qint32(k.size()));
}

} // namespace

TEST(DES, PublishedKnownAnswerVectors)
{
    // Each row is one block under one key. In DES the low bit of a key byte is parity, so the rows
    // starting 80 01 and 40 01 differ from the 01 01 key in a single effective bit.
    struct Case
    {
        const char *key, *plain, *cipher;
    } const cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"}, // "Now is t"
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"}, // variable plaintext
        {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"}, // variable key
        {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"}, // sample data set
    };
    for (const Case &c : cases) {
        TDES des;
        des.SetCipherMode(TCipherMode::ECB);
        keyFromHex(des, c.key);
        TBlock out;
        // The block calls work on exactly eight bytes, with neither padding nor text form, so the
        // result can be held directly against the table. ECB carries nothing from one block to the
        // next, so the same object can decipher at once.
        des.EncBlock(blockFromHex(c.plain), out);
        EXPECT_EQ(hex(out), QByteArray(c.cipher)) << c.key;
        TBlock back;
        des.DecBlock(out, back);
        EXPECT_EQ(hex(back), QByteArray(c.plain)) << c.key;
    }
}

TEST(DES, CbcExampleChainsThroughTheIV)
{
    TDES des;
    keyFromHex(des, "0123456789ABCDEF");
    // The temporary array lives until the end of this statement, so the pointer is valid for the
    // duration of the call only. No mode is set: this test runs in the default CBC.
    des.LoadIVByte(reinterpret_cast<const quint8 *>(QByteArray::fromHex("1234567890ABCDEF").constData()), 8);
    des.SetStringMode(smNormal);
    QByteArray out;
    des.EncString("Now is the time for all ", out);
    // The text is 24 bytes long, a whole number of blocks, so a full padding block follows and out
    // holds 32 bytes. Only the first three blocks belong to the known example.
    EXPECT_EQ(out.left(24).toHex().toUpper(), QByteArray("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"));
    QByteArray mac;
    // The MAC is read from the chaining state that EncString left behind, so this must follow it
    // on the same object. It arrives as upper-case hex digits, while out holds raw bytes.
    des.CBCMACString(mac);
    EXPECT_EQ(mac, out.right(8).toHex().toUpper()); // the last enciphered block
}

// The openssl command line is an independent DES: all four modes must agree byte for byte.
TEST(DES, AgreesWithOpensslInEveryMode)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Stays false when openssl is not found, cannot run the cipher or gives a wrong length. One
    // block with -nopad must come back as exactly eight bytes.
    bool legacy = false;
    if (!openssl.isEmpty()) {
        QProcess p;
        p.start(openssl, {u"enc"_s, u"-des-ecb"_s, u"-provider"_s, u"legacy"_s, u"-provider"_s, u"default"_s,
                          u"-K"_s, u"0123456789ABCDEF"_s, u"-nopad"_s});
        p.write(QByteArray(8, 'x'));
        // openssl reads its input up to the end; with the channel left open it would go on waiting
        // and waitForFinished would run into its timeout.
        p.closeWriteChannel();
        legacy = p.waitForFinished() && p.exitCode() == 0 && p.readAllStandardOutput().size() == 8;
    }
    ZQ_REQUIRE_PEER(legacy, "openssl with the legacy provider");

    struct Mode
    {
        TCipherMode mode;
        const char *cipher;
    } const modes[] = {{TCipherMode::ECB, "-des-ecb"},
                       {TCipherMode::CBC, "-des-cbc"},
                       {TCipherMode::CFB, "-des-cfb"},
                       {TCipherMode::OFB, "-des-ofb"}};
    const char *key = "3B3898371520F75E", *iv = "A1B2C3D4E5F60718";
    for (const Mode &m : modes)
        for (qsizetype size : {1, 8, 1000}) {
            const QByteArray plain = randomBytes(size, quint32(size));
            // Both directions start from an identical fresh state. The IV is loaded in ECB too,
            // where it must not influence the result, since openssl gets none in that mode.
            auto setUp = [&](TDES &des) {
                des.SetCipherMode(m.mode);
                des.SetStringMode(smNormal);
                keyFromHex(des, key);
                des.LoadIVByte(reinterpret_cast<const quint8 *>(QByteArray::fromHex(iv).constData()), 8);
            };
            TDES des;
            setUp(des);
            QByteArray ours;
            des.EncString(plain, ours);

            // The padding is added by hand, each added byte holding the number added: size 1 gets
            // seven bytes of 7, size 8 gets eight bytes of 8. With -nopad openssl then sees the
            // same input in each mode. In CFB and OFB it would add no padding itself, so agreement
            // there shows that TDES pads in those modes as well.
            QByteArray padded = plain;
            padded.append(8 - size % 8, char(8 - size % 8));
            QStringList args{u"enc"_s,       QString::fromLatin1(m.cipher),
                             u"-provider"_s, u"legacy"_s,
                             u"-provider"_s, u"default"_s,
                             u"-K"_s,        QString::fromLatin1(key),
                             u"-nopad"_s};
            if (m.mode != TCipherMode::ECB)
                args << u"-iv"_s << QString::fromLatin1(iv);
            QProcess p;
            p.start(openssl, args);
            p.write(padded);
            p.closeWriteChannel();
            ASSERT_TRUE(p.waitForFinished());
            EXPECT_EQ(ours.toHex(), p.readAllStandardOutput().toHex()) << m.cipher << " size " << size;

            TDES back;
            setUp(back);
            QByteArray plainAgain;
            back.DecString(ours, plainAgain);
            EXPECT_EQ(plainAgain, plain) << m.cipher;
        }
}

TEST(DES, TextFormLengthsAndKeyRules)
{
    // Leaves the string mode at its default, so the result is the printable form. The key is set
    // as text and need not be eight characters long.
    auto enc = [](const QByteArray &key, const QByteArray &text) {
        TDES des;
        des.SetCipherMode(TCipherMode::ECB);
        des.InitialiseString(key);
        QByteArray out;
        des.EncString(text, out);
        return out;
    };
    // Empty text stays empty and gets no padding block. Otherwise the padded bytes are written at
    // six bits a character without filler: 7 bytes become 8, or 64 bits, hence 11 characters; 8
    // bytes become 16, or 128 bits, hence 22.
    EXPECT_EQ(enc("key", ""), QByteArray());
    EXPECT_EQ(enc("key", "1234567").size(), 11);
    EXPECT_EQ(enc("key", "12345678").size(), 22); // a whole padding block
    const QByteArray text = enc("key", "hello world");
    for (const char c : text)
        EXPECT_TRUE(
            QByteArray("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").contains(c));
    // Only the last character at each of the eight positions counts; parity bits do not.
    EXPECT_EQ(enc("XXXXXXXXabcdefgh", "data"), enc("abcdefgh", "data"));
    EXPECT_EQ(enc("abcdefgh", "data"), enc("`bcdefgh", "data")); // 'a' and '`' differ in the low bit
    // 'a' is 0x61 and 'b' is 0x62, so a bit above the parity bit differs as well and the key is
    // really another one.
    EXPECT_NE(enc("abcdefgh", "data"), enc("bbcdefgh", "data"));
}

// Each case runs on a new object and compares both exception class and message. The cases also fix
// which check comes first when more than one thing is wrong.
TEST(DES, StateAndInputErrors)
{
    QByteArray out;
    struct Case
    {
        const char *what;
        std::function<void()> run;
        const char *expected;
    } const cases[] = {
        {"no key",
         [&] {
             TDES d;
             d.EncString("x", out);
         },
         "EKeyError: DES: Key not set"},
        {"no key, empty",
         [&] {
             // The key is checked before the input is looked at, so even empty input fails without
             // one.
             TDES d;
             d.DecString("", out);
         },
         "EKeyError: DES: Key not set"},
        {"cbc without iv",
         [&] {
             TDES d;
             d.InitialiseString("k");
             d.EncString("x", out);
         },
         "EKeyError: DES: IV not set"},
        {"mac in ecb",
         [&] {
             // Neither key nor IV is set here, yet the message is about the mode: that check comes
             // first.
             TDES d;
             d.SetCipherMode(TCipherMode::ECB);
             TBlock m;
             d.CBCMACBlock(m);
         },
         "EKeyError: DES: Mode must be CBC for CBCMAC"},
        {"bad character",
         [&] {
             // Eleven characters are the right length for one block, so only the '!' can be the
             // reason for the error.
             TDES d;
             d.SetCipherMode(TCipherMode::ECB);
             d.InitialiseString("k");
             d.DecString("abc!defghij", out);
         },
         "EConvertError: DES: Error converting from Base64 - invalid character"},
        {"too short",
         [&] {
             // Ten characters carry 60 bits, which is seven whole bytes and so less than one
             // block.
             TDES d;
             d.SetCipherMode(TCipherMode::ECB);
             d.InitialiseString("k");
             d.DecString("abcdefghij", out);
         },
         "EInputError: DES: Input not valid - too short"},
        {"partial block",
         [&] {
             // Twelve characters carry 72 bits, or nine bytes: enough for one block, but with one
             // byte left over.
             TDES d;
             d.SetCipherMode(TCipherMode::ECB);
             d.InitialiseString("k");
             d.DecString("abcdefghijkl", out);
         },
         "EInputError: DES: Input not valid - not a whole number of blocks"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(test::raisedWithClass(c.run), QString::fromLatin1(c.expected)) << c.what;

    TDES ecb; // ECB needs no IV
    ecb.SetCipherMode(TCipherMode::ECB);
    ecb.InitialiseString("k");
    EXPECT_NO_THROW(ecb.EncString("x", out));
}

TEST(DES, WrongKeyOrDamagedPaddingIsAnErrorNotGarbage)
{
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    des.InitialiseString("right key");
    QByteArray cipher;
    des.EncString("the secret text", cipher);

    int rejected = 0;
    for (int i = 0; i < 50; ++i) {
        TDES wrong;
        wrong.SetCipherMode(TCipherMode::ECB);
        wrong.InitialiseString("wrong" + QByteArray::number(i));
        QByteArray plain;
        try {
            wrong.DecString(cipher, plain);
            // A wrong key can pass the padding check by chance. Then no exception comes, but the
            // result must still not be the original text.
            EXPECT_NE(plain, QByteArray("the secret text"));
        } catch (const EInputError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("DES: Input not valid - wrong key or padding"));
            ++rejected;
        }
    }
    // By that rate about 0.2 of the 50 attempts would pass, so five are ample slack. The keys are
    // fixed, which makes the count the same in each run.
    EXPECT_GE(rejected, 45); // a random last block passes the check about once in 256

    // Last bytes 0 and 9 are not padding.
    des.SetStringMode(smNormal);
    // The valid padding values are 1 to 8, so 0 and 9 lie just outside. The value 3 is in range
    // but fails because the bytes before it do not match: the block reads 12345x7 and then 3.
    for (char last : {char(0), char(9), char(3)}) {
        QByteArray block("1234567");
        block.append(last);
        if (last == 3)
            block[5] = 'x'; // 3 claims three bytes of value 3
        TBlock in{}, enc{};
        std::copy(block.begin(), block.end(), in.begin());
        // EncBlock adds no padding, so the hand-made last byte is what DecString finds after
        // deciphering. smNormal makes DecString take these eight raw bytes as they are.
        des.EncBlock(in, enc);
        QByteArray plain;
        EXPECT_THROW(des.DecString(QByteArray(reinterpret_cast<const char *>(enc.data()), 8), plain),
                     EInputError);
    }
}

TEST(DES, StreamsPadCountCrcAndRoundTrip)
{
    // The sizes lie on both sides of 4096, plus an empty stream and a longer one.
    for (qsizetype size : {0, 1, 4095, 4096, 4097, 10000}) {
        const QByteArray plain = randomBytes(size, 7);
        TDES des;
        des.InitialiseString("stream key");
        des.LoadIVString("iv");
        des.SetCrcCaclFlage(true);
        QBuffer in, out;
        in.setData(plain);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::ReadWrite);
        des.EncStream(in, out);
        // An empty stream gives empty output. Otherwise there are 1 to 8 bytes of padding: 4095
        // becomes 4096, and 4096 becomes 4104.
        EXPECT_EQ(out.size(), size == 0 ? 0 : (size / 8 + 1) * 8) << size;
        // The checksum covers the plain bytes in both directions, so enciphering and deciphering
        // must report the same value.
        const quint32 expectedCrc = size ? CalcCRC32(0, plain.constData(), qint32(size)) : 0;
        EXPECT_EQ(quint32(des.Crc32Value()), expectedCrc);

        TDES back;
        back.InitialiseString("stream key");
        back.LoadIVString("iv");
        back.SetCrcCaclFlage(true);
        QBuffer plainOut;
        plainOut.open(QIODevice::ReadWrite);
        out.seek(0);
        back.DecStream(out, plainOut);
        EXPECT_EQ(plainOut.data(), plain) << size;
        EXPECT_EQ(quint32(back.Crc32Value()), expectedCrc);
    }
}

TEST(DES, StreamFromCurrentPosition)
{
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    des.InitialiseString("k");
    // With this flag both streams are used from where they stand: reading starts after HEADER and
    // writing after keep.
    des.SetEncDecNoPosFlage(true);
    QBuffer in, out;
    in.setData("HEADERpayload");
    in.open(QIODevice::ReadOnly);
    in.seek(6);
    out.open(QIODevice::ReadWrite);
    out.write("keep");
    des.EncStream(in, out);
    EXPECT_EQ(out.data().left(4), QByteArray("keep"));
    // "payload" has seven bytes and pads to eight. Had the whole 13 bytes been read, 16 would have
    // been written.
    EXPECT_EQ(out.size(), 4 + 8);
}

TEST(DES, FilesRoundTripIncludingWholeChunkSizes)
{
    test::TempDir dir;
    // With padding, 4088 becomes 4096 and 8184 becomes 8192, so these enciphered files end exactly
    // on a multiple of 4096.
    for (qsizetype size : {0, 5, 4088, 4096, 8184, 9000}) {
        const QByteArray plain = randomBytes(size, 3);
        const QString src = dir.write(QStringLiteral("plain.bin"), plain);
        const QString enc = dir.file(QStringLiteral("enc.bin")), dec = dir.file(QStringLiteral("dec.bin"));
        TDES des;
        des.InitialiseString("file key");
        des.LoadIVString("file iv");
        des.EncFile(src, enc);
        // Unlike EncStream, EncFile writes a padding block for empty input too: size 0 gives 8
        // bytes.
        EXPECT_EQ(QFileInfo(enc).size(), (size / 8 + 1) * 8);
        // The same object goes on to decipher, and enciphering has moved the chaining value on, so
        // the IV must be loaded again.
        des.LoadIVString("file iv");
        des.DecFile(enc, dec);
        QFile f(dec);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), plain) << size;
    }
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    des.InitialiseString("k");
    EXPECT_EQ(test::raisedWithClass([&] { des.EncFile(dir.file(u"missing"_s), dir.file(u"out"_s)); }),
              QStringLiteral("EFileError: DES: Input file not found"));
    EXPECT_EQ(
        test::raisedWithClass([&] { des.EncFile(dir.write(u"in"_s, "x"), dir.file(u"no/such/dir/out"_s)); }),
        QStringLiteral("EFileError: DES: Could not open output file"));
    // Five bytes are not a whole block. The failed call must not leave an output file behind
    // either.
    EXPECT_THROW(des.DecFile(dir.write(u"odd"_s, "12345"), dir.file(u"odd.out"_s)), EInputError);
    EXPECT_FALSE(QFile::exists(dir.file(u"odd.out"_s)));
}

// A file enciphered or deciphered onto itself (one name, or two spellings of it) is replaced
// only by the complete result; a failure leaves it as it was.
TEST(DES, AFileOntoItselfIsReplacedWholeOrLeftAsItWas)
{
    test::TempDir dir;
    const QByteArray plain = randomBytes(9000, 5);
    const QString file = dir.write(QStringLiteral("self.bin"), plain);
    TDES des;
    des.InitialiseString("file key");
    des.LoadIVString("file iv");
    des.EncFile(file, file);
    // 9000 bytes are 1125 whole blocks, so one padding block is added and the file has 9008 bytes.
    EXPECT_EQ(QFileInfo(file).size(), (9000 / 8 + 1) * 8);
    des.LoadIVString("file iv");
    // The extra "/./" names the same file in another way, so comparing the two names as text would
    // not notice it.
    des.DecFile(file, dir.path() + QStringLiteral("/./self.bin"));
    EXPECT_EQ(contentOf(file), plain);

    const QString odd = dir.write(u"odd"_s, "12345");
    EXPECT_THROW(des.DecFile(odd, odd), EInputError);
    EXPECT_EQ(contentOf(odd), "12345");
}

} // namespace
} // namespace zq
