#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Base64 of byte strings, MD5 digests as upper-case hexadecimal text and the
// CRC-32 update used by the DES streams. All stateless and thread-safe. None
// of them converts code pages: callers hand in bytes.

class TzqBase64
{
public:
    TzqBase64() = delete;

    // Standard alphabet with "=" padding. With Format the text is broken into
    // lines of 76 characters (57 input bytes) joined by CR LF, no CR LF at the end
    // (the form used inside configuration strings); without it one unbroken line.
    static QByteArray StrToBase64(const QByteArray &InText, bool Format);
    // Skips every byte outside the alphabet (padding, line breaks, blanks...);
    // left-over characters at the end give what they can. Never fails.
    static QByteArray Base64ToStr(const QByteArray &InText);
};

class TzqMD5
{
public:
    TzqMD5() = delete;

    // 32 upper-case hexadecimal characters.
    static QByteArray GetMD5(const void *Buffer, qint32 BufSize);
    // Raise Exception "MD5 self test failed" when the self test fails.
    static QByteArray GetMD5FromString(const QByteArray &Text);
    // Raises "file <name> not found" for a missing file and
    // "file <name> could not be read" for one that exists but cannot be read.
    // AccessMode is an open/share mode of the callers and has no meaning here.
    static QByteArray GetMD5FromFile(const QString &FileName, quint16 AccessMode = 0);
    static bool MD5SelfTest();
};

// CRC-32 (ISO 3309 / zlib / ZIP) of Length bytes at Data, continued from
// PreviousCRC (0 for a first call). Null Data gives 0; Length 0 (or less)
// returns PreviousCRC.
quint32 CalcCRC32(quint32 PreviousCRC, const void *Data, qint32 Length);

} // namespace zq
