#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <array>

namespace zq {

// DES (FIPS 46-3) in four modes with PKCS #7 style block padding and a text
// form of enciphered strings. One component per thread; the cipher tools make
// a fresh one for every call.

ZQ_DECLARE_EXCEPTION(EKeyError, rtl::Exception)   // key, IV or mode missing or wrong
ZQ_DECLARE_EXCEPTION(EFileError, rtl::Exception)  // file operations
ZQ_DECLARE_EXCEPTION(EInputError, rtl::Exception) // input that cannot be deciphered

using TBlock = std::array<quint8, 8>;

enum class TCipherMode { CBC, ECB, CFB, OFB };
enum TStringMode { smEncode, smNormal };

struct Tdes_ctx
{
    bool KeyInit = false;
    bool IVInit = false;
    TBlock IV{};
    TBlock ct{};
    // 16 subkeys, eight 6-bit pieces each, placed in two words where the round reads them
    std::array<std::array<quint32, 2>, 16> FEncKey{};
    std::array<std::array<quint32, 2>, 16> FDecKey{}; // the same in reverse order
    TBlock ByteBuffer{};
};

class TDES
{
public:
    TDES() = default;
    ~TDES() { Burn(); }
    TDES(const TDES &) = delete;
    TDES &operator=(const TDES &) = delete;

    static QByteArray GetVersion() { return QByteArrayLiteral("DES 1.15"); }

    // Key bytes land at position (i mod 8); later bytes overwrite earlier ones.
    void InitialiseString(const QByteArray &Key);
    void InitialiseByte(const quint8 *Key, qint32 Keylength);
    // IV bytes are combined into position (i mod 8) by exclusive or.
    void LoadIVString(const QByteArray &IVString);
    void LoadIVByte(const quint8 *IVByte, qint32 IVLength);

    void EncBlock(const TBlock &Input, TBlock &Output);
    void DecBlock(const TBlock &Input, TBlock &Output);

    // Deciphering checks the padding: a wrong key (or damaged input) raises
    // EInputError instead of handing back garbage.
    void EncString(const QByteArray &Input, QByteArray &Output);
    void DecString(const QByteArray &Input, QByteArray &Output);

    void EncFile(const QString &InputFileName, const QString &OutputFileName);
    void DecFile(const QString &InputFileName, const QString &OutputFileName);
    void EncStream(QIODevice &Input, QIODevice &Output);
    void DecStream(QIODevice &Input, QIODevice &Output);

    void CBCMACBlock(TBlock &MAC);
    void CBCMACString(QByteArray &MAC);
    void Burn();

    TCipherMode CipherMode() const { return FCipherMode; }
    void SetCipherMode(TCipherMode value) { FCipherMode = value; }
    TStringMode StringMode() const { return FStringMode; }
    void SetStringMode(TStringMode value) { FStringMode = value; }
    bool CrcCaclFlage() const { return FCrcCaclFlage; }
    void SetCrcCaclFlage(bool value) { FCrcCaclFlage = value; }
    qint32 Crc32Value() const { return FCrc32Value; }
    void SetCrc32Value(qint32 value) { FCrc32Value = value; }
    bool EncDecNoPosFlage() const { return FEncDecNoPosFlage; }
    void SetEncDecNoPosFlage(bool value) { FEncDecNoPosFlage = value; }

    // The text form: XXencoding's alphabet, 3 bytes to 4 characters, no padding.
    static QByteArray BytesToText(const QByteArray &bytes);
    static QByteArray TextToBytes(const QByteArray &text); // raises EConvertError

private:
    void checkState() const;
    void encipherInPlace(quint8 *data, qsizetype length);
    void decipherInPlace(quint8 *data, qsizetype length);
    static qsizetype paddingLength(const quint8 *data, qsizetype length);
    void encodeStream(QIODevice &Input, QIODevice &Output, qint64 size, bool file);
    void decodeStream(QIODevice &Input, QIODevice &Output, qint64 size, bool crc, bool fileErrors);

    Tdes_ctx ctx;
    TCipherMode FCipherMode = TCipherMode::CBC;
    TStringMode FStringMode = smEncode;
    bool FCrcCaclFlage = false;
    qint32 FCrc32Value = 0;
    bool FEncDecNoPosFlage = false;
};

} // namespace zq
