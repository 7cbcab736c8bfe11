#pragma once

#include "platform/rtl/DateTime.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace zq {

// Enciphered short texts (DES, ECB, text form), stored passwords with the "$$$"
// marker, and the URL parameter encodings of the service requests. Stateless
// apart from the process-wide settings below; every call makes its own DES
// component, so all operations may run on any thread.

// Same members in the same order as TzqEncoding: the HTTP layer converts by position.
enum TzqCipherEncoding {
    zqCIPHENC_None,
    zqCIPHENC_Base64,
    zqCIPHENC_Strong,
    zqCIPHENC_Mega,
    zqCIPHENC_DCW,
    zqCIPHENC_Service,
    zqCIPHENC_Internal
};

struct TzqCipherUrlParam
{
    QString Param;       // name, trimmed and upper-cased
    QString Value;       // decoded value
    QByteArray RawValue; // after percent-decoding only
    TzqCipherEncoding Encoding = zqCIPHENC_None;
};
using TzqCipherUrlParams = QList<TzqCipherUrlParam>;

// The guard text and the pass keys. An empty field means the built-in value,
// which every program of the product line shares; an installation that sets
// its own values must set the same ones on every peer. They are read once, at
// first use, from the string values of HKLM "SOFTWARE\talvo\System\Cipher\"
// named like the fields; a missing value keeps the built-in one. The clock
// serves the build time and the expiry of internal URLs (tests inject their own).
struct TzqCipherSettings
{
    QByteArray Guard;                      // 67 characters, lower-case letters and digits
    QByteArray PassKeyLogon;               // stored passwords
    QByteArray PassKeyMega;                // URL encoding mega
    QByteArray PassKeyService;             // URL encoding service
    QByteArray PassKeyInternal;            // URL encoding internal
    QByteArray PrivatePrefix;              // put before the caller's key of private strings
    std::function<rtl::TDateTime()> Clock; // local time; empty means Now()
};

class TzqCipher
{
public:
    TzqCipher() = delete;

    // Installs the settings for the whole process in place of the installed
    // ones (thread-safe); ResetCipherSettings drops them, so that the next use
    // reads the installation's values again.
    static void SetCipherSettings(const TzqCipherSettings &settings);
    static void ResetCipherSettings();
    static TzqCipherSettings CipherSettings();

    static QByteArray EncodeString(const QByteArray &EncString, const QByteArray &PassKey);
    static QByteArray DecodeString(const QByteArray &EncString, const QByteArray &PassKey);
    static QByteArray EncodePrivateString(const QByteArray &EncString, const QByteArray &PassKey);
    static QByteArray DecodePrivateString(const QByteArray &EncString, const QByteArray &PassKey);

    // A stored password: "$$$" + password enciphered under the logon key.
    // DecodeLogon never raises: a plain password passes through when it is no
    // enciphered one, and an unreadable text gives an empty one.
    static QByteArray EncodeLogon(const QByteArray &EncString);
    static QByteArray DecodeLogon(const QByteArray &EncString);

    // Decoder of the DCW form (there is no encoder).
    static QByteArray DCWEncDecoder(const QByteArray &Value);

    // The query (without "?") of "name=value" texts; raises "unsupported encoding" for DCW.
    static QByteArray EncodeUrlParams(const QStringList &Parameters, TzqCipherEncoding Encoding);
    // Splits and decodes a query; raises "url expired" for an internal query a
    // day old or older, and the DES errors for data that cannot be deciphered.
    static TzqCipherUrlParams DecodeUrlParams(const QByteArray &UrlParamStr, TzqCipherEncoding &Encoding);

    // Each gives its key only for the guard text, an empty text otherwise.
    static QByteArray GenPassKeyMega(const QByteArray &SecuID);
    static QByteArray GenPassKeyService(const QByteArray &SecuID);
    static QByteArray GenPassKeyInternal(const QByteArray &SecuID);
    static QByteArray GenPassKeyLogon(const QByteArray &SecuID);
    static QByteArray GenerateCommonEncryptionKey(const QByteArray &SecuID);
    static QByteArray GenerateCommonSecurityKey(const QByteArray &SecuID);

    // The guard text in force (callers hand it to the generators).
    static QByteArray Guard();

    // Byte-wise percent-encoding and -decoding of URL parameter names and values.
    static QByteArray PercentEncode(const QByteArray &bytes);
    static QByteArray PercentDecode(const QByteArray &bytes);
};

} // namespace zq
