/*
 * Converts UTF-16 text to and from single-byte pages and UTF-8. A page object pairs a 256-entry
 * decode array with a 64K reverse array, both filled in one pass from an upper-half table. The
 * public ANSI and OEM functions pick their page, which is built on first use and constant
 * afterwards, and pass the text to it. Latin-1 uses a page for encoding, while Latin-1 decoding
 * and both UTF-8 directions go to Qt.
 */
#include "platform/rtl/CodePages.h"

#include <array>
#include <memory>

namespace zq::rtl {

// Fixed tables rather than a converter object per call: the conversions run on
// hot paths (every comparison of an 8-bit list line), must not follow the
// process locale, and stateless tables are safe to share between threads.
// The five bytes windows-1252 leaves undefined map to the C1 controls of the
// same value, as Windows does, so every byte survives a round trip.

namespace {

// Indexed by byte minus 128, so byte 0x80 reads entry 0, U+20AC. The entries must stay distinct:
// if two were equal, the higher byte would take the shared reverse slot and the lower one would no
// longer round-trip.
constexpr char16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The same character can sit at another byte than in the table above: U+0192 is byte 0x83 there
// and 0x9F here. Bytes encoded with one page must therefore be decoded with the same page.
constexpr char16_t kIbm850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// One 8-bit page: 256 code units one way, a full 64K reverse table the other
// (0 = not representable, except for U+0000 itself).
struct CodePage
{
    std::array<char16_t, 256> toUnicode{};
    // Zeroed by the braces, because the constructor writes no more than 256 of these slots and the
    // others must read as not representable.
    std::array<unsigned char, 65536> fromUnicode{};

    // A null table makes the upper half map to itself, which is Latin-1.
    explicit CodePage(const char16_t *high)
    {
        for (int b = 0; b < 256; ++b) {
            const char16_t u = b < 128 || !high ? char16_t(b) : high[b - 128];
            toUnicode[std::size_t(b)] = u;
            fromUnicode[u] = static_cast<unsigned char>(b);
        }
    }

    QString decode(const QByteArray &in) const
    {
        // The buffer can start uninitialized because one byte yields exactly one code unit, so the
        // loop fills all of it.
        QString out(in.size(), Qt::Uninitialized);
        decode(in.constData(), in.size(), out.data());
        return out;
    }

    void decode(const char *src, qsizetype n, QChar *dest) const
    {
        // Plain char may be signed; without the cast byte 0x80 would index at -128.
        for (qsizetype i = 0; i < n; ++i)
            dest[i] = QChar(toUnicode[static_cast<unsigned char>(src[i])]);
    }

    QByteArray encode(const QString &in) const
    {
        // The input length is an upper bound: a code unit gives one byte, and a surrogate pair
        // gives one byte for two units. The excess is cut off at the end, so a letter, a pair and
        // a letter take four units and leave three bytes.
        QByteArray out(in.size(), Qt::Uninitialized);
        char *d = out.data();
        const QChar *s = in.constData();
        const QChar *end = s + in.size();
        while (s < end) {
            const char16_t u = s->unicode();
            if (u < 0x80) { // every code page here keeps ASCII as it is
                *d++ = char(u);
                ++s;
                continue;
            }
            // The bounds test comes before s[1] is read. A lone surrogate falls through to
            // encodeUnit, where its reverse slot is 0, and becomes '?' as well.
            if (QChar::isHighSurrogate(u) && s + 1 < end && s[1].isLowSurrogate()) {
                *d++ = '?'; // one replacement per code point
                s += 2;
                continue;
            }
            *d++ = encodeUnit(u);
            ++s;
        }
        out.truncate(d - out.constData());
        return out;
    }

    char encodeUnit(char16_t u) const
    {
        // Slot value 0 is ambiguous, so U+0000 is tested separately; otherwise an embedded null
        // would turn into '?'.
        const unsigned char b = fromUnicode[u];
        return (b != 0 || u == 0) ? char(b) : '?';
    }
};

const CodePage &ansiPage()
{
    // A function-local static is initialized once even when threads race for the first call. The
    // object takes about 66 KB, so it is built on the heap and the returned reference stays valid
    // while the program runs.
    static const auto page = std::make_unique<CodePage>(kCp1252High);
    return *page;
}

const CodePage &oemPage()
{
    static const auto page = std::make_unique<CodePage>(kIbm850High);
    return *page;
}

const CodePage &latin1Page()
{
    static const auto page = std::make_unique<CodePage>(nullptr);
    return *page;
}

} // namespace

QString AnsiToUnicode(const QByteArray &ansi)
{
    return ansiPage().decode(ansi);
}
QByteArray UnicodeToAnsi(const QString &text)
{
    return ansiPage().encode(text);
}
void AnsiToUnicode(const char *src, qsizetype n, QChar *dest)
{
    ansiPage().decode(src, n, dest);
}
QString OemToUnicode(const QByteArray &oem)
{
    return oemPage().decode(oem);
}
QByteArray UnicodeToOem(const QString &text)
{
    return oemPage().encode(text);
}
QString Utf8ToUnicode(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8);
}
QByteArray UnicodeToUtf8(const QString &text)
{
    return text.toUtf8();
}
QString Latin1ToUnicode(const QByteArray &latin1)
{
    return QString::fromLatin1(latin1);
}
QByteArray UnicodeToLatin1(const QString &text)
{
    return latin1Page().encode(text);
}

QChar AnsiCharToUnicode(char c)
{
    return QChar(ansiPage().toUnicode[static_cast<unsigned char>(c)]);
}
// Sees one code unit at a time, so a surrogate pair passed through in two calls gives two '?'
// where UnicodeToAnsi gives one.
char UnicodeCharToAnsi(QChar c)
{
    return ansiPage().encodeUnit(c.unicode());
}

} // namespace zq::rtl
