#pragma once

// Shared by the Base64 tools and the DES text form: both write 3 bytes as 4
// characters of a 64-character alphabet, most significant bits first.

#include <QtCore/QtGlobal>

#include <array>

namespace zq {

namespace zqsixbit {

// Character -> 6-bit value, -1 for characters outside the alphabet.
constexpr std::array<qint8, 256> decodeTable(const char (&alphabet)[65])
{
    std::array<qint8, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    return t;
}

// Encodes whole groups of 3 bytes (count a multiple of 3); returns the end of the output.
inline char *encodeGroups(const quint8 *src, qsizetype count, const char *alphabet, char *dst)
{
    for (qsizetype i = 0; i < count; i += 3) {
        const quint32 v = (quint32(src[i]) << 16) | (quint32(src[i + 1]) << 8) | src[i + 2];
        *dst++ = alphabet[v >> 18];
        *dst++ = alphabet[(v >> 12) & 63];
        *dst++ = alphabet[(v >> 6) & 63];
        *dst++ = alphabet[v & 63];
    }
    return dst;
}

} // namespace zqsixbit

} // namespace zq
