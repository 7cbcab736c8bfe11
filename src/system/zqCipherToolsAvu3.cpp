#include "system/zqCipherToolsAvu3.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqBase64.h"
#include "system/zqDES.h"
#include "system/zqRegistry.h"
#include "text/zqInternalDateTime.h"
#include "text/zqTypes.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <mutex>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

// The HTTP layer converts between the two enumerations by position.
static_assert(int(zqCIPHENC_None) == int(zqENC_None) && int(zqCIPHENC_Base64) == int(zqENC_Base64) &&
              int(zqCIPHENC_Strong) == int(zqENC_Strong) && int(zqCIPHENC_Mega) == int(zqENC_Mega) &&
              int(zqCIPHENC_DCW) == int(zqENC_DCW) && int(zqCIPHENC_Service) == int(zqENC_Service) &&
              int(zqCIPHENC_Internal) == int(zqENC_Internal));

namespace {

// ---- Built-in values, put together from their pieces on every use ----

QByteArray joinNumbers(std::initializer_list<int> numbers)
{
    // Written into one buffer: every enciphered address asks for its key.
    char digits[64];
    char *end = digits;
    for (const int n : numbers)
        end = std::to_chars(end, digits + sizeof digits, n).ptr;
    return QByteArray(digits, end - digits);
}

QByteArray builtInGuard()
{
    QByteArray g("ftvecpkft9d9bhhc7");
    g += "0lekglb7dnmhu2nls";
    g += "dtynvllm6zh8qjxwd";
    g += "n8vlxfla6uxqqzot";
    return g;
}

QByteArray builtInLogonKey()
{
    return QByteArray("470219836651208") + QByteArray::number(7);
}
QByteArray builtInMegaKey()
{
    return joinNumbers({8231, 77, 41902, 5, 6634});
}
QByteArray builtInServiceKey()
{
    return joinNumbers({1907, 342, 58, 22761, 413});
}
QByteArray builtInInternalKey()
{
    return joinNumbers({6120, 95, 3307, 871, 44});
}
QByteArray builtInPrivatePrefix()
{
    return joinNumbers({3391, -27, 508, 16, 7742});
}

// ---- Settings: the installation's values over the built-in ones ----

// One string value per setting, named after the field. Values are keys: they
// are read here and nowhere written to a log.
const QString kSettingsKey = QStringLiteral("SOFTWARE\\talvo\\System\\Cipher\\");

TzqCipherSettings installedSettings()
{
    auto read = [](const char *name) {
        return UnicodeToAnsi(VarToStr(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kSettingsKey,
                                                            QLatin1String(name), Variant(QString()))));
    };
    TzqCipherSettings s;
    s.Guard = read("Guard");
    s.PassKeyLogon = read("PassKeyLogon");
    s.PassKeyMega = read("PassKeyMega");
    s.PassKeyService = read("PassKeyService");
    s.PassKeyInternal = read("PassKeyInternal");
    s.PrivatePrefix = read("PrivatePrefix");
    return s;
}

struct SettingsStore
{
    TzqCipherSettings settings;
    bool loaded = false; // the installation's values are read once, at first use
};

std::mutex settingsLock;
SettingsStore &settingsStore()
{
    static SettingsStore store;
    return store;
}

TzqCipherSettings currentSettings()
{
    std::lock_guard lock(settingsLock);
    SettingsStore &store = settingsStore();
    if (!store.loaded) {
        store.settings = installedSettings();
        store.loaded = true;
    }
    return store.settings;
}

QByteArray pick(const QByteArray &configured, QByteArray (*builtIn)())
{
    return configured.isEmpty() ? builtIn() : configured;
}

TDateTime localNow(const TzqCipherSettings &s)
{
    return s.Clock ? s.Clock() : Now();
}

TDateTime localNow()
{
    return localNow(currentSettings());
}

const QByteArray kLogonMarker("$$$");

// ---- Build time of internal URLs: the hexadecimal stamp form "DAYh MSh" ----

QByteArray timeStampText(TDateTime value)
{
    return TzqInternalDateTime::DateTimeToTimeStampStr(value, false);
}

// Both stamp forms ("#day#ms" and "DAYh MSh"); anything else counts as day 0,
// 30 December 1899, which is always long expired. The date tools would also
// read a plain date text, which must not make a URL valid, so only a text that
// carries a stamp's marks reaches them.
TDateTime timeStampTextToDateTime(const QByteArray &text)
{
    const QString t = QString::fromLatin1(text);
    if (!t.contains(QLatin1Char('#')) && !t.contains(QLatin1Char('h')))
        return TDateTime(0.0);
    return TzqInternalDateTime::TimeStampStrToDateTime(t); // raises EConvertError for an impossible stamp
}

// ---- DCW tables (shared with the senders of that form) ----

constexpr char kDcwAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_~!*()$";
constexpr int kDcwSize = 71;
static_assert(sizeof(kDcwAlphabet) - 1 == kDcwSize);

constexpr const char *kDcwOutput[kDcwSize] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8",  "9",  "a",  "b",  "c",  "d",  "e",  "f",  "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q",  "r",  "s",  "t",  "u",  "v",  "w",  "x",  "y", "z",
    "A", "B", "C", "D", "E", "F", "G", "H", "I",  "J",  "K",  "L",  "M",  "N",  "O",  "P",  "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "ae", "oe", "ue", "ss", "th", "ch", "qu", "sh", "ck"};

constexpr const char *kDcwRows[10] = {"31415926", "27182818", "14142135", "17320508", "22360679",
                                      "16180339", "57721566", "69314718", "12020569", "43429448"};

int dcwPosition(char c) // 1-based, 0 when not in the alphabet
{
    for (int i = 0; i < kDcwSize; ++i)
        if (kDcwAlphabet[i] == c)
            return i + 1;
    return 0;
}

// ---- Query helpers ----

QByteArray encodingWord(TzqCipherEncoding e)
{
    switch (e) {
    case zqCIPHENC_Base64:
        return "base64";
    case zqCIPHENC_Strong:
        return "strong";
    case zqCIPHENC_Mega:
        return "mega";
    case zqCIPHENC_DCW:
        return "dcw";
    case zqCIPHENC_Service:
        return "service";
    case zqCIPHENC_Internal:
        return "internal";
    case zqCIPHENC_None:
    default:
        return {};
    }
}

// The key of an enciphered URL form (the generators' key for the guard in force), from one
// reading of the settings.
QByteArray keyFor(TzqCipherEncoding e, const TzqCipherSettings &s)
{
    switch (e) {
    case zqCIPHENC_Mega:
        return pick(s.PassKeyMega, builtInMegaKey);
    case zqCIPHENC_Service:
        return pick(s.PassKeyService, builtInServiceKey);
    case zqCIPHENC_Internal:
        return pick(s.PassKeyInternal, builtInInternalKey);
    default:
        return {};
    }
}

QByteArray keyFor(TzqCipherEncoding e)
{
    return keyFor(e, currentSettings());
}

// Upper case per UTF-16 code unit, as keys are folded everywhere in the system.
QString upperUnits(QString s)
{
    for (QChar &c : s)
        c = c.toUpper();
    return s;
}

const TzqCipherUrlParam *findParam(const TzqCipherUrlParams &params, const QString &name)
{
    for (const TzqCipherUrlParam &p : params)
        if (p.Param == name)
            return &p;
    return nullptr;
}

TzqCipherEncoding encodingOf(const TzqCipherUrlParams &params)
{
    const TzqCipherUrlParam *p = findParam(params, QStringLiteral("ENCODING"));
    if (!p)
        return zqCIPHENC_None;
    const QString v = upperUnits(p->Value);
    if (v == QLatin1String("MEGA"))
        return zqCIPHENC_Mega;
    if (v == QLatin1String("INTERNAL"))
        return zqCIPHENC_Internal;
    if (v == QLatin1String("BASE64") || v == QLatin1String("B64"))
        return zqCIPHENC_Base64;
    if (v == QLatin1String("STRONG"))
        return zqCIPHENC_Strong;
    if (v == QLatin1String("SERVICE"))
        return zqCIPHENC_Service;
    if (v == QLatin1String("DCW"))
        return zqCIPHENC_DCW;
    return zqCIPHENC_None;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

int hexValue(char c) // upper-case digits only
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// ---- Settings ----

void TzqCipher::SetCipherSettings(const TzqCipherSettings &settings)
{
    std::lock_guard lock(settingsLock);
    settingsStore().settings = settings;
    settingsStore().loaded = true;
}

void TzqCipher::ResetCipherSettings()
{
    std::lock_guard lock(settingsLock);
    settingsStore() = SettingsStore();
}

TzqCipherSettings TzqCipher::CipherSettings()
{
    return currentSettings();
}

QByteArray TzqCipher::Guard()
{
    return pick(currentSettings().Guard, builtInGuard);
}

// ---- Key generators ----

QByteArray TzqCipher::GenPassKeyMega(const QByteArray &SecuID)
{
    return SecuID == Guard() ? pick(currentSettings().PassKeyMega, builtInMegaKey) : QByteArray();
}

QByteArray TzqCipher::GenPassKeyService(const QByteArray &SecuID)
{
    return SecuID == Guard() ? pick(currentSettings().PassKeyService, builtInServiceKey) : QByteArray();
}

QByteArray TzqCipher::GenPassKeyInternal(const QByteArray &SecuID)
{
    return SecuID == Guard() ? pick(currentSettings().PassKeyInternal, builtInInternalKey) : QByteArray();
}

QByteArray TzqCipher::GenPassKeyLogon(const QByteArray &SecuID)
{
    return SecuID == Guard() ? pick(currentSettings().PassKeyLogon, builtInLogonKey) : QByteArray();
}

QByteArray TzqCipher::GenerateCommonEncryptionKey(const QByteArray &SecuID)
{
    if (SecuID != Guard())
        return {};
    QByteArray key(16, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i)
        key[i] = char(33 + (i * 29 + 17) % 94);
    return key;
}

QByteArray TzqCipher::GenerateCommonSecurityKey(const QByteArray &SecuID)
{
    if (SecuID != Guard())
        return {};
    QByteArray key = SecuID;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'a' && c <= 'z')
            key[i] = char('a' + (c - 'a' + i + 7) % 26);
        else if (c >= '0' && c <= '9')
            key[i] = char('0' + (c - '0' + i + 3) % 10);
    }
    return key;
}

// ---- Enciphered strings ----

namespace {
// The thread's component, keyed with passKey (not empty): ECB, text form. The key schedule of the
// thread's last pass key is kept: every request's address is enciphered under one of a few keys,
// and ECB leaves the component as it was.
TDES &keyedComponent(const QByteArray &passKey)
{
    thread_local QByteArray lastKey;
    thread_local TDES des;
    if (lastKey != passKey) {
        lastKey.clear();
        des.SetCipherMode(TCipherMode::ECB);
        des.SetStringMode(smEncode);
        des.InitialiseString(passKey);
        lastKey = passKey;
    }
    return des;
}

// Every enciphered string of the system: ECB, text form, key from the pass key.
QByteArray desString(const QByteArray &input, const QByteArray &passKey, bool encipher)
{
    if (input.isEmpty() || passKey.isEmpty())
        return {};
    TDES &des = keyedComponent(passKey);
    QByteArray out;
    if (encipher)
        des.EncString(input, out);
    else
        des.DecString(input, out);
    return out;
}
} // namespace

QByteArray TzqCipher::EncodeString(const QByteArray &EncString, const QByteArray &PassKey)
{
    return desString(EncString, PassKey, true);
}

QByteArray TzqCipher::DecodeString(const QByteArray &EncString, const QByteArray &PassKey)
{
    return desString(EncString, PassKey, false);
}

QByteArray TzqCipher::EncodePrivateString(const QByteArray &EncString, const QByteArray &PassKey)
{
    if (PassKey.isEmpty())
        return {};
    return EncodeString(EncString, pick(currentSettings().PrivatePrefix, builtInPrivatePrefix) + PassKey);
}

QByteArray TzqCipher::DecodePrivateString(const QByteArray &EncString, const QByteArray &PassKey)
{
    if (PassKey.isEmpty())
        return {};
    return DecodeString(EncString, pick(currentSettings().PrivatePrefix, builtInPrivatePrefix) + PassKey);
}

QByteArray TzqCipher::EncodeLogon(const QByteArray &EncString)
{
    if (EncString.isEmpty())
        return {};
    return EncodeString(kLogonMarker + EncString, GenPassKeyLogon(Guard()));
}

QByteArray TzqCipher::DecodeLogon(const QByteArray &EncString)
{
    // Whatever does not decipher to the marker is a password stored in plain
    // text and passes through unchanged, also when it is no valid DES text.
    try {
        const QByteArray d = DecodeString(EncString, GenPassKeyLogon(Guard()));
        if (d.startsWith(kLogonMarker))
            return d.mid(kLogonMarker.size());
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
    }
    return EncString;
}

// ---- DCW ----

QByteArray TzqCipher::DCWEncDecoder(const QByteArray &Value)
{
    const QByteArray v = Trim(Value);
    if (v.isEmpty())
        return {};
    int row = 0;
    if (const int keyPos = dcwPosition(v.back())) {
        const char *entry = kDcwOutput[keyPos - 1];
        if (entry[0] >= '0' && entry[0] <= '9' && entry[1] == 0)
            row = entry[0] - '0';
    }
    QByteArray out;
    int j = 0;
    for (const char c : v) {
        const int l = dcwPosition(c);
        if (l == 0)
            continue;
        const int d = kDcwRows[row][j] - '0';
        j = (j + 1) % 8;
        int k = l - d;
        if (k <= 0)
            k += kDcwSize;
        out += kDcwOutput[k - 1];
    }
    return out;
}

// ---- Percent-encoding ----

namespace {
// Appends the escaped bytes to out, written in place (every request's address passes here).
void appendPercentEncoded(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size() * 3);
    char *o = out.data() + at;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            *o++ = char(c);
        } else {
            *o++ = '%';
            *o++ = kHexUpper[c >> 4];
            *o++ = kHexUpper[c & 15];
        }
    }
    out.truncate(o - out.constData());
}
} // namespace

QByteArray TzqCipher::PercentEncode(const QByteArray &bytes)
{
    QByteArray out;
    appendPercentEncoded(out, bytes);
    return out;
}

namespace {

// Only upper-case hexadecimal digits are decoded; every escape is decoded once. With plusIsBlank a
// "+" reads as a blank (an escaped one stays a "+"). Written in place, the runs between escapes
// copied whole: every request's address passes here, its long data value among them.
QByteArray percentDecoded(QByteArrayView bytes, bool plusIsBlank)
{
    const char *in = bytes.data();
    const qsizetype n = bytes.size();
    QByteArray out(n, Qt::Uninitialized);
    char *o = out.data();
    const char plus = plusIsBlank ? '+' : '%';
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && in[j] != '%' && in[j] != plus)
            ++j;
        std::memcpy(o, in + i, size_t(j - i));
        o += j - i;
        if (j == n)
            break;
        if (in[j] == '+') {
            *o++ = ' ';
            i = j + 1;
        } else if (j + 2 < n && hexValue(in[j + 1]) >= 0 && hexValue(in[j + 2]) >= 0) {
            *o++ = char(hexValue(in[j + 1]) * 16 + hexValue(in[j + 2]));
            i = j + 3;
        } else {
            *o++ = '%';
            i = j + 1;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

} // namespace

QByteArray TzqCipher::PercentDecode(const QByteArray &bytes)
{
    return percentDecoded(bytes, false);
}

// ---- URL parameters ----

namespace {

// The enciphered query a thread built last, kept as far as the next one of the same parameters
// repeats it. Its inner text is the parameters' Base64 form, then the build time; it goes through
// ECB (8-byte blocks), the text form (3 bytes to 4 characters) and Base64 (3 to 4), and each step
// turns an unchanged start of its input into an unchanged start of its output. So only the blocks
// from the build time on are enciphered again, and only their characters are encoded again: a
// client sends its commands one after the other with the same few parameters.
struct EncipheredQuery
{
    TzqCipherEncoding encoding = zqCIPHENC_None;
    QByteArray key;
    QStringList parameters;
    QByteArray head;       // "encoding=...&data=" and the Base64 form of the kept text
    QByteArray plainRest;  // the inner text after its whole blocks, up to the build time's value
    QByteArray cipherRest; // the enciphered bytes after the whole 3-byte groups of the kept text
    QByteArray textRest;   // the text form's characters after the whole 3-character groups
};

// Appends the ECB blocks of whole 8-byte blocks of plain.
void appendEnciphered(TDES &des, QByteArrayView plain, QByteArray &out)
{
    for (qsizetype at = 0; at + 8 <= plain.size(); at += 8) {
        TBlock block;
        std::memcpy(block.data(), plain.data() + at, 8);
        des.EncBlock(block, block);
        out.append(reinterpret_cast<const char *>(block.data()), 8);
    }
}

QByteArray encipheredQuery(const QStringList &Parameters, TzqCipherEncoding Encoding)
{
    // One reading of the settings gives the key and the clock.
    const TzqCipherSettings s = currentSettings();
    const QByteArray key = keyFor(Encoding, s);
    thread_local EncipheredQuery kept;
    if (kept.encoding != Encoding || kept.key != key || kept.parameters != Parameters) {
        kept = EncipheredQuery();
        QByteArray inner = TzqCipher::EncodeUrlParams(Parameters, zqCIPHENC_Base64);
        inner += "&buildtime=";
        const qsizetype blocks = inner.size() / 8 * 8;
        QByteArray cipher;
        if (!key.isEmpty()) {
            cipher.reserve(blocks);
            appendEnciphered(keyedComponent(key), inner.first(blocks), cipher);
        }
        const qsizetype bytes = cipher.size() / 3 * 3;
        const QByteArray text = TDES::BytesToText(cipher.first(bytes));
        const qsizetype chars = text.size() / 3 * 3;
        kept.head = "encoding=" + encodingWord(Encoding) + "&data=" + text.first(chars).toBase64();
        kept.plainRest = inner.sliced(cipher.size());
        kept.cipherRest = cipher.sliced(bytes);
        kept.textRest = text.sliced(chars);
        kept.encoding = Encoding;
        kept.key = key;
        kept.parameters = Parameters;
    }
    const QByteArray time = TzqBase64::StrToBase64(timeStampText(localNow(s)), false);
    // An empty key enciphers nothing, as EncodeString does.
    if (key.isEmpty())
        return kept.head;
    QByteArray rest;
    rest.reserve(kept.plainRest.size() + time.size() + 8);
    rest += kept.plainRest;
    rest += time;
    const qsizetype pad = 8 - rest.size() % 8;
    rest.append(pad, char(pad));
    QByteArray cipher;
    cipher.reserve(kept.cipherRest.size() + rest.size());
    cipher += kept.cipherRest;
    appendEnciphered(keyedComponent(key), rest, cipher);
    return kept.head + (kept.textRest + TDES::BytesToText(cipher)).toBase64();
}

} // namespace

QByteArray TzqCipher::EncodeUrlParams(const QStringList &Parameters, TzqCipherEncoding Encoding)
{
    if (Encoding == zqCIPHENC_Mega || Encoding == zqCIPHENC_Service || Encoding == zqCIPHENC_Internal)
        return encipheredQuery(Parameters, Encoding);
    QByteArray body;
    bool first = true;
    for (const QString &text : Parameters) {
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        const QStringView name = eq < 0 ? QStringView(text) : QStringView(text).left(eq);
        QByteArray value = eq < 0 ? QByteArray() : QStringView(text).mid(eq + 1).toUtf8();
        switch (Encoding) {
        case zqCIPHENC_Base64:
            value = TzqBase64::StrToBase64(value, false);
            break;
        case zqCIPHENC_Strong:
            value = TzqBase64::StrToBase64(DecodeLogon(value), false);
            break;
        case zqCIPHENC_DCW:
            throw Exception(QStringLiteral("unsupported encoding"));
        default:
            break;
        }
        if (first)
            body.reserve(Parameters.size() * 64);
        else
            body += '&';
        first = false;
        appendPercentEncoded(body, name.toUtf8());
        if (eq >= 0)
            body += '=';
        appendPercentEncoded(body, value);
    }
    const QByteArray word = encodingWord(Encoding);
    const QByteArray prefix = word.isEmpty() ? QByteArray() : "encoding=" + word;
    return prefix + (!prefix.isEmpty() && !body.isEmpty() ? "&" : "") + body;
}

TzqCipherUrlParams TzqCipher::DecodeUrlParams(const QByteArray &UrlParamStr, TzqCipherEncoding &Encoding)
{
    TzqCipherUrlParams result;
    if (UrlParamStr.isEmpty())
        return result;

    // Each piece is read where it stands: every request's address passes here.
    const QByteArrayView all(UrlParamStr);
    for (qsizetype from = 0; from <= all.size();) {
        qsizetype end = all.indexOf('&', from);
        if (end < 0)
            end = all.size();
        const QByteArrayView piece = all.sliced(from, end - from);
        from = end + 1;
        const qsizetype eq = piece.indexOf('=');
        const QByteArrayView name = eq < 0 ? piece : piece.first(eq);
        TzqCipherUrlParam p;
        // A name without escapes or blanks is read as it stands.
        p.Param = Trim(upperUnits(name.contains('%') || name.contains('+')
                                      ? QString::fromUtf8(percentDecoded(name, true))
                                      : QString::fromUtf8(name)));
        p.RawValue = eq < 0 ? QByteArray() : percentDecoded(piece.sliced(eq + 1), true);
        // The other values' text depends on the encoding, which this one names; an enciphered
        // address's long data value is never read as text.
        if (p.Param == QLatin1String("ENCODING"))
            p.Value = AnsiToUnicode(p.RawValue);
        p.Encoding = zqCIPHENC_None;
        result.append(p);
    }

    Encoding = encodingOf(result);
    if ((Encoding == zqCIPHENC_Mega || Encoding == zqCIPHENC_Service || Encoding == zqCIPHENC_Internal) &&
        result.size() >= 2) {
        const TzqCipherUrlParam *data = findParam(result, QStringLiteral("DATA"));
        const QByteArray inner =
            DecodeString(TzqBase64::Base64ToStr(data ? data->RawValue : QByteArray()), keyFor(Encoding));
        TzqCipherEncoding innerEncoding = zqCIPHENC_None;
        result = DecodeUrlParams(inner, innerEncoding);
        if (Encoding == zqCIPHENC_Internal) {
            const TzqCipherUrlParam *built = findParam(result, QStringLiteral("BUILDTIME"));
            const TDateTime when = timeStampTextToDateTime(built ? built->Value.toLatin1() : QByteArray());
            if (double(localNow()) - double(when) >= 1.0) {
                result.clear();
                throw Exception(QStringLiteral("url expired"));
            }
        }
        return result;
    }

    for (TzqCipherUrlParam &p : result) {
        if (p.Param == QLatin1String("ENCODING"))
            continue;
        p.Encoding = Encoding;
        switch (Encoding) {
        case zqCIPHENC_None:
            p.Value = QString::fromUtf8(p.RawValue);
            break;
        case zqCIPHENC_Base64:
            p.Value = QString::fromUtf8(TzqBase64::Base64ToStr(p.RawValue));
            break;
        case zqCIPHENC_Strong:
            p.Value = QString::fromUtf8(DecodeLogon(TzqBase64::Base64ToStr(p.RawValue)));
            break;
        case zqCIPHENC_DCW:
            p.Value = QString::fromUtf8(DCWEncDecoder(p.RawValue));
            break;
        default:
            p.Value = AnsiToUnicode(p.RawValue);
            break;
        }
        p.Value = Trim(p.Value);
    }
    return result;
}

} // namespace zq
