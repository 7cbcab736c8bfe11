/*
 * Turns byte strings into Base64 and back, hashes memory, strings and files to MD5 text, and
 * continues a CRC-32 over further data. The encoder and decoder share one alphabet, the decoder
 * through a table built from it at compile time. The string and file digests first run the self
 * test, which itself goes through GetMD5. No state is kept between calls.
 */
#include "system/zqBase64.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqSixBit_p.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <array>
#include <cstring>
#include <zlib.h>

using namespace zq::rtl;

namespace zq {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<qint8, 256> kDecode = zqsixbit::decodeTable(kAlphabet);

constexpr qsizetype kLineBytes = 57; // 76 characters a line

} // namespace

QByteArray TzqBase64::StrToBase64(const QByteArray &InText, bool Format)
{
    if (InText.isEmpty())
        return {};
    if (!Format || InText.size() <= kLineBytes)
        return InText.toBase64();
    // Whole lines of 57 bytes encode to 76 characters without padding, so each
    // line is encoded straight into its place in the result.
    const qsizetype n = InText.size();
    // The break count uses n - 1 so that an exact multiple of 57 gets no trailing break. For 58
    // bytes: 4 * 20 + 2 * 1 = 82, which is 76 characters, CR LF and a last group of 4.
    QByteArray out(4 * ((n + 2) / 3) + 2 * ((n - 1) / kLineBytes), Qt::Uninitialized);
    const auto *src = reinterpret_cast<const quint8 *>(InText.constData());
    char *dst = out.data();
    qsizetype pos = 0;
    // The strict comparison leaves 1 to 57 bytes for the last line: 114 bytes run the loop once
    // and leave 57.
    for (; pos + kLineBytes < n; pos += kLineBytes) {
        dst = zqsixbit::encodeGroups(src + pos, kLineBytes, kAlphabet, dst);
        *dst++ = '\r';
        *dst++ = '\n';
    }
    const QByteArray last = QByteArray::fromRawData(InText.constData() + pos, n - pos).toBase64();
    memcpy(dst, last.constData(), size_t(last.size()));
    return out;
}

QByteArray TzqBase64::Base64ToStr(const QByteArray &InText)
{
    // An upper bound, cut to the written length at the end: 7 characters reserve 6 bytes and yield
    // at most 5.
    QByteArray out(InText.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *dst = out.data();
    const auto *src = reinterpret_cast<const unsigned char *>(InText.constData());
    const qsizetype n = InText.size();
    quint32 acc = 0;
    int have = 0;
    for (qsizetype i = 0; i < n;) {
        // Clean runs of four alphabet characters take the quick way.
        if (have == 0 && i + 4 <= n) {
            const qint8 a = kDecode[src[i]], b = kDecode[src[i + 1]], c = kDecode[src[i + 2]],
                        d = kDecode[src[i + 3]];
            // One negative entry makes the OR negative, so a single test covers all four
            // characters.
            if ((a | b | c | d) >= 0) {
                const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                *dst++ = char(v >> 16);
                *dst++ = char(v >> 8);
                *dst++ = char(v);
                i += 4;
                continue;
            }
        }
        // Takes one character at a time until a group is complete; the quick way resumes only once
        // have is 0 again.
        const qint8 v = kDecode[src[i++]];
        if (v < 0)
            continue;
        acc = (acc << 6) | quint32(v);
        if (++have == 4) {
            *dst++ = char(acc >> 16);
            *dst++ = char(acc >> 8);
            *dst++ = char(acc);
            acc = 0;
            have = 0;
        }
    }
    // Three characters hold 18 bits: "TWE=" gives acc 79236, then 77 and 97, "Ma". A single
    // left-over character has only 6 bits and yields nothing.
    if (have == 3) {
        *dst++ = char(acc >> 10);
        *dst++ = char(acc >> 2);
    } else if (have == 2) {
        *dst++ = char(acc >> 4);
    }
    out.truncate(dst - out.constData());
    return out;
}

QByteArray TzqMD5::GetMD5(const void *Buffer, qint32 BufSize)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (Buffer && BufSize > 0)
        hash.addData(QByteArrayView(static_cast<const char *>(Buffer), BufSize));
    return hash.result().toHex().toUpper();
}

bool TzqMD5::MD5SelfTest()
{
    return GetMD5(nullptr, 0) == QByteArrayLiteral("D41D8CD98F00B204E9800998ECF8427E");
}

QByteArray TzqMD5::GetMD5FromString(const QByteArray &Text)
{
    if (!MD5SelfTest())
        throw Exception(QStringLiteral("MD5 self test failed"));
    return QCryptographicHash::hash(Text, QCryptographicHash::Md5).toHex().toUpper();
}

QByteArray TzqMD5::GetMD5FromFile(const QString &FileName, quint16 AccessMode)
{
    Q_UNUSED(AccessMode);
    if (!MD5SelfTest())
        throw Exception(QStringLiteral("MD5 self test failed"));
    const QFileInfo info(FileName);
    if (!info.exists() || info.isDir())
        throw Exception(QStringLiteral("file ") + FileName + QStringLiteral(" not found"));
    // An unreadable file must not pass for an empty one.
    QFile file(FileName);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The error is checked after reading, so a read that breaks off raises instead of returning a
    // partial digest.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("file ") + FileName + QStringLiteral(" could not be read"));
    return hash.result().toHex().toUpper();
}

quint32 CalcCRC32(quint32 PreviousCRC, const void *Data, qint32 Length)
{
    // Tested before Length, so null data gives 0 even with a length of 0.
    if (!Data)
        return 0;
    if (Length <= 0)
        return PreviousCRC;
    return quint32(crc32_z(PreviousCRC, static_cast<const Bytef *>(Data), size_t(Length)));
}

} // namespace zq
