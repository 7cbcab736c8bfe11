// Base64, UTF-8, code pages, MD5 and the system's ciphers for scripts.

#include "script/Logging.h"
#include "script/zqScriptLibraries_p.h"
#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"
#include "text/zqConversion.h"

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

// The cast matters where char is signed: byte 0xE4 would otherwise compare as -28 and pass for
// ASCII. An empty string counts as ASCII, so callers return it unchanged.
bool isAscii(const QByteArray &s)
{
    for (const char ch : s)
        if (quint8(ch) >= 0x80)
            return false;
    return true;
}

// Decodes UTF-8 leniently: a byte that cannot start a sequence, or a lead byte whose sequence is
// broken, stands for itself; a sequence cut off by the end gives its lead byte and ends.
template <class Emit> void decodeUtf8(const QByteArray &s, Emit emit)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 b = quint8(s.at(i));
        int extra = 0;
        char32_t cp = b;
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits: 0xC3
        // announces one more byte and leaves 3. Bytes 0x80 to 0xBF and 0xF8 upwards match no
        // branch, keep extra at 0 and are emitted as they are.
        if (b >= 0xC0 && b < 0xE0) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF8) {
            extra = 3;
            cp = b & 0x07;
        }
        if (extra == 0) {
            emit(char32_t(b));
            ++i;
            continue;
        }
        bool broken = false;
        for (int k = 1; k <= extra && !broken; ++k) {
            // Returning here ends the whole decode, so continuation bytes already looked at are
            // not emitted. The bytes 0x61 0xE2 0x82 give 0x61 and 0xE2, and 0x82 is dropped.
            if (i + k >= n) {
                emit(char32_t(b)); // cut off by the end
                return;
            }
            const quint8 c = quint8(s.at(i + k));
            if ((c & 0xC0) != 0x80)
                broken = true;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
        // possible start. 0xC3 0x41 gives 0xC3 and then 0x41.
        if (broken) {
            emit(char32_t(b));
            ++i;
            continue;
        }
        // The sequence is complete: 0xC3 0xA4 gives (3 << 6) | 0x24 = 0xE4, and the index moves on
        // by two.
        emit(cp);
        i += extra + 1;
    }
}

// Each code unit (or byte) by itself: below 128 one byte, below 2048 two, else three.
void appendUtf8(QByteArray &out, char16_t unit)
{
    // Splits the value into groups of six bits from the low end, with the lead byte taking the
    // rest. 0xE4 becomes 0xC3 0xA4, and 0x20AC becomes 0xE2 0x82 0xAC.
    if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xC0 | (unit >> 6));
        out += char(0x80 | (unit & 0x3F));
    } else {
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    }
}

// Both cipher functions give nothing for an empty key.
template <class Cipher> void keyed(Call &c, Cipher cipher)
{
    // The key is the second script argument and the text the first. An empty key ends the call
    // before the cipher runs or the text is even read.
    const QByteArray key = c.ArgBytes(1);
    c.SetResult(Variant(key.isEmpty() ? QByteArray() : cipher(c.ArgBytes(0), key)));
}

} // namespace

// Most functions here take and return QByteArray with the kind Bytes, so that 8-bit data passes
// through without being converted as text.
void DefineEncodingFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    d.Fn(
        u"EncodeBase64", 1,
        [](Call &c) { c.SetResult(Variant(TzqBase64::StrToBase64(c.ArgBytes(0), false))); }, K::Bytes);
    d.Fn(
        u"DecodeBase64", 1, [](Call &c) { c.SetResult(Variant(TzqBase64::Base64ToStr(c.ArgBytes(0)))); },
        K::Bytes);
    d.Fn(
        u"UTF8ToAnsiString", 1,
        [](Call &c) {
            // ASCII text is the same in both encodings and is returned as it came; only other text
            // goes through the decoder.
            const QByteArray s = c.ArgBytes(0);
            if (isAscii(s)) {
                c.SetResult(Variant(s));
                return;
            }
            QByteArray out;
            decodeUtf8(s, [&out](char32_t cp) {
                // A code point becomes the byte of the same number, so 0xFF is the limit: 0xC3
                // 0xA4 gives 0xE4, while the euro sign, 0x20AC, raises the error. The exception
                // leaves through decodeUtf8, and the part already decoded is discarded.
                if (cp > 0xFF)
                    throw EConvertError(QStringLiteral("Long string conversion error"));
                out += char(cp);
            });
            c.SetResult(Variant(out));
        },
        K::Bytes);
    d.Fn(
        u"UTF8StringToWideString", 1,
        [](Call &c) {
            QString out;
            decodeUtf8(c.ArgBytes(0),
                       [&out](char32_t cp) { out += QChar(cp > 0xFFFF ? char16_t(0) : char16_t(cp)); });
            c.SetResult(out);
        },
        K::WideText);
    // The reverse of UTF8ToAnsiString: each byte is taken as the code point of the same number, so
    // a character grows to two bytes at most.
    const auto ansiToUtf8 = [](Call &c) {
        const QByteArray s = c.ArgBytes(0);
        if (isAscii(s)) {
            c.SetResult(Variant(s));
            return;
        }
        QByteArray out;
        // The byte must become unsigned before it is widened. A signed 0xE4 would turn into 0xFFE4
        // and be written as three bytes instead of two.
        for (const char ch : s)
            appendUtf8(out, char16_t(quint8(ch)));
        c.SetResult(Variant(out));
    };
    d.Fn(u"AnsiStringToUTF8", 1, ansiToUtf8, K::Bytes);
    d.Fn(u"AnsiStringToUTF8String", 1, ansiToUtf8, K::Bytes);
    const auto wideToUtf8 = [](Call &c) {
        QByteArray out;
        for (const QChar ch : c.ArgString(0))
            appendUtf8(out, ch.unicode());
        c.SetResult(Variant(out));
    };
    // Declared wide; the script receives the 8-bit UTF-8 text.
    d.Fn(u"WideStringToUTF8", 1, wideToUtf8, K::Bytes);
    d.Fn(u"WideStringToUTF8String", 1, wideToUtf8, K::Bytes);
    d.Fn(
        u"AsciiToAnsi", 1, [](Call &c) { c.SetResult(Variant(TzqConversion::AsciiToAnsi(c.ArgBytes(0)))); },
        K::Bytes);
    d.Fn(
        u"AnsiToAscii", 1, [](Call &c) { c.SetResult(Variant(TzqConversion::AnsiToAscii(c.ArgBytes(0)))); },
        K::Bytes);
    d.Fn(
        u"GetMD5FromString", 1,
        [](Call &c) {
            // The self test runs on each call and before the digest, so a failing MD5
            // implementation raises an error and no digest is returned.
            if (!TzqMD5::MD5SelfTest())
                throw Exception(QStringLiteral("MD5 self test failed"));
            c.SetResult(Variant(TzqMD5::GetMD5FromString(c.ArgBytes(0))));
        },
        K::Bytes);
    d.Fn(
        u"IntDefaultDecodeLogon", 1,
        [](Call &c) {
            try {
                c.SetResult(Variant(TzqCipher::DecodeLogon(c.ArgBytes(0))));
            } catch (...) {
                // the reason may quote the value: it is not logged
                qCWarning(lcScript) << "a stored password could not be decoded";
                // An empty result stands for a failed decode and the script runs on. It cannot
                // tell this from a value that decodes to nothing.
                c.SetResult(Variant(QByteArray()));
            }
        },
        K::Bytes);
    // The encoding half exists only in the full set of functions, whereas IntDefaultDecodeLogon
    // above is defined in both.
    if (!d.Reduced())
        d.Fn(
            u"IntDefaultEncodeLogon", 1,
            [](Call &c) {
                // Empty input stays empty and does not reach the cipher.
                const QByteArray s = c.ArgBytes(0);
                c.SetResult(Variant(s.isEmpty() ? QByteArray() : TzqCipher::EncodeLogon(s)));
            },
            K::Bytes);
    // DecodeString and EncodeString differ only in the cipher function they hand to keyed, which
    // fetches the arguments and applies the rule for empty keys to both. Errors from the cipher
    // are not caught here.
    d.Fn(
        u"DecodeString", 2,
        [](Call &c) {
            keyed(c, [](const QByteArray &s, const QByteArray &k) {
                return TzqCipher::DecodePrivateString(s, k);
            });
        },
        K::Bytes);
    d.Fn(
        u"EncodeString", 2,
        [](Call &c) {
            keyed(c, [](const QByteArray &s, const QByteArray &k) {
                return TzqCipher::EncodePrivateString(s, k);
            });
        },
        K::Bytes);
}

} // namespace zq::zqscript_p
