/*
 * Checks the Base64, MD5 and CRC32 helpers against published vectors, against Qt and zlib, and at
 * the edges: empty input, null pointers, broken lines, missing padding and unreadable files.
 * Larger inputs come from a generator with a fixed pattern, so a failure repeats the same way on
 * each run. The tests share no state, and those on files work in a temporary folder of their own.
 */
#include "support/Raised.h"
#include "system/zqBase64.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

namespace {
// The step 37 is odd, so all 256 byte values appear before the pattern repeats; it begins 11, 48,
// 85.
QByteArray bytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 37 + 11) & 0xFF);
    return b;
}

} // namespace

TEST(Base64, Rfc4648VectorsBothWays)
{
    // Lengths 0 to 6 pass through each padding case twice. The last pair needs the two symbols of
    // the alphabet that are neither letter nor digit: FB FF splits into 62, 63 and 60, which gives
    // "+/8".
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    // Both flag values give the same text here, as no case is long enough for a second line.
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(TzqBase64::StrToBase64(plain, false), QByteArray(encoded));
        EXPECT_EQ(TzqBase64::StrToBase64(plain, true), QByteArray(encoded));
        EXPECT_EQ(TzqBase64::Base64ToStr(encoded), QByteArray(plain));
    }
}

TEST(Base64, FormattedLinesOf76WithCrLfBetween)
{
    struct Case
    {
        // 57 bytes fill one line exactly (57 / 3 * 4 = 76), so the counts sit on both sides of 57
        // and 114.
        qsizetype n;
        qsizetype lines;
    } const cases[] = {{1, 1}, {56, 1}, {57, 1}, {58, 2}, {114, 2}, {115, 3}, {1000, 18}};
    for (const Case &c : cases) {
        const QByteArray in = bytes(c.n);
        const QByteArray out = TzqBase64::StrToBase64(in, true);
        // Four characters for each begun group of three bytes, plus two for each break between
        // lines. For 58 bytes that is 4 * 20 + 2 * 1 = 82.
        EXPECT_EQ(out.size(), 4 * ((c.n + 2) / 3) + 2 * ((c.n - 1) / 57)) << c.n;
        const QList<QByteArray> lines = out.split('\n');
        ASSERT_EQ(lines.size(), c.lines) << c.n;
        // Splitting at the line feed leaves the carriage return on each line but the last: 76 + 1
        // = 77.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), 77) << c.n;
            EXPECT_TRUE(lines[i].endsWith('\r')) << c.n;
        }
        EXPECT_FALSE(out.endsWith('\n'));
        EXPECT_EQ(TzqBase64::Base64ToStr(out), in);
        EXPECT_EQ(TzqBase64::StrToBase64(in, false), in.toBase64());
    }
    const QByteArray fiftyEight = TzqBase64::StrToBase64(bytes(58), true);
    EXPECT_EQ(fiftyEight.indexOf("\r\n"), 76);
    EXPECT_TRUE(fiftyEight.endsWith("=="));
    EXPECT_EQ(fiftyEight.size(), 76 + 2 + 4);
}

TEST(Base64, DecoderSkipsForeignBytesAndToleratesMissingPadding)
{
    const QByteArray plain = bytes(100);
    const QByteArray clean = plain.toBase64();
    // 100 bytes leave one over after 33 groups, so the clean text ends in "==", which is removed
    // here. The "-" and "_" put in belong to the URL form of Base64 and must be skipped, not read
    // as digits.
    QByteArray noisy = clean;
    noisy.replace('=', "");
    noisy.insert(10, "\r\n - _ \t!");
    noisy.insert(50, "\n");
    EXPECT_EQ(TzqBase64::Base64ToStr(noisy), plain);
    // One character holds only 6 bits, too few for a byte. Two hold 12 and give one byte, three
    // hold 18 and give two.
    EXPECT_EQ(TzqBase64::Base64ToStr("Q"), QByteArray());
    EXPECT_EQ(TzqBase64::Base64ToStr("QQ"), QByteArray("A"));
    EXPECT_EQ(TzqBase64::Base64ToStr("QUI"), QByteArray("AB"));
    EXPECT_EQ(TzqBase64::Base64ToStr("==\r\n"), QByteArray());
}

TEST(MD5, Rfc1321VectorsUpperCase)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    };
    for (const auto &[text, digest] : cases) {
        EXPECT_EQ(TzqMD5::GetMD5FromString(text), QByteArray(digest));
        EXPECT_EQ(TzqMD5::GetMD5(text, qint32(qstrlen(text))), QByteArray(digest));
    }
    // A null pointer with length 0 counts as empty text.
    EXPECT_EQ(TzqMD5::GetMD5(nullptr, 0), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_TRUE(TzqMD5::MD5SelfTest());
}

TEST(MD5, FilesMissingUnreadableAndReadable)
{
    test::TempDir dir;
    const QString file = dir.write(QStringLiteral("data.bin"), "abc");
    EXPECT_EQ(TzqMD5::GetMD5FromFile(file), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(TzqMD5::GetMD5FromFile(dir.write(QStringLiteral("empty"), "")),
              QByteArray("D41D8CD98F00B204E9800998ECF8427E"));

    try {
        // The name is relative and must not exist in the working folder; the message repeats it as
        // given.
        TzqMD5::GetMD5FromFile(QStringLiteral("report.txt"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("file report.txt not found"));
    }

    // A folder, or a file without read permission, is an error and not the digest of nothing.
    EXPECT_THROW(TzqMD5::GetMD5FromFile(dir.path()), Exception);
    // Opens but fails on the first read, also for root.
    EXPECT_EQ(test::raised([] { TzqMD5::GetMD5FromFile(QStringLiteral("/proc/self/mem")); }),
              QStringLiteral("file /proc/self/mem could not be read"));
    QFile::setPermissions(file, QFileDevice::WriteOwner);
    if (::geteuid() != 0) { // root reads anything
        EXPECT_EQ(test::raised([&] { TzqMD5::GetMD5FromFile(file); }),
                  QStringLiteral("file ") + file + QStringLiteral(" could not be read"));
    }
}

TEST(CRC32, MatchesZlibPiecewiseAndEdgeRules)
{
    EXPECT_EQ(CalcCRC32(0, "123456789", 9), 0xCBF43926u);
    const QByteArray data = bytes(10000);
    const quint32 whole = CalcCRC32(0, data.constData(), qint32(data.size()));
    EXPECT_EQ(whole, quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    // Each result is fed back as the start of the next piece. 10000 bytes make twelve pieces of
    // 777 and a last one of 676, which qMin cuts to size.
    quint32 piecewise = 0;
    for (qsizetype pos = 0; pos < data.size(); pos += 777)
        piecewise =
            CalcCRC32(piecewise, data.constData() + pos, qint32(qMin<qsizetype>(777, data.size() - pos)));
    EXPECT_EQ(piecewise, whole);
    // A null pointer gives 0 and drops the running value, as zlib does; a length of 0 with a real
    // pointer keeps it.
    EXPECT_EQ(CalcCRC32(0x1234, nullptr, 5), 0u);
    EXPECT_EQ(CalcCRC32(0x1234, "x", 0), 0x1234u);
}

} // namespace
} // namespace zq
