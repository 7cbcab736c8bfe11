// Clean-up, escaping and classification of text, and the compressed-string format.

#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"
#include "text/zqJScriptText.h"

using namespace zq::rtl;

namespace zq {

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Code-page 1252 letters the clean-up knows by name.
constexpr char kAnsiAeSmall = char(0xE4);
constexpr char kAnsiOeSmall = char(0xF6);
constexpr char kAnsiUeSmall = char(0xFC);
constexpr char kAnsiAeCap = char(0xC4);
constexpr char kAnsiOeCap = char(0xD6);
constexpr char kAnsiUeCap = char(0xDC);
constexpr char kAnsiSharpS = char(0xDF);

// The two overloads let the templates below read QString and QByteArray elements as the same
// unsigned type.
char16_t code(QChar c)
{
    return c.unicode();
}
char16_t code(char c)
{
    // Where char is signed, 0xE4 holds a negative value and would widen to 0xFFE4. Going through
    // quint8 keeps it at 0xE4, so the comparisons with codes above 127 work.
    return quint8(c);
}

// Tests the ten ASCII digits and no others; digits of other scripts, which QChar::isDigit would
// accept, fail here.
bool isAsciiDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}
bool isFlatChar(char16_t c)
{
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The 70 characters recognised text may keep (code page 1252), and the blank.
bool isOcrChar(quint8 c)
{
    // isFlatChar accepts the underscore, so it has to be turned away before that call.
    if (c == '_')
        return false;
    return isFlatChar(c) || c == ' ' || c == 0xE4 || c == 0xF6 || c == 0xFC || c == 0xC4 || c == 0xD6 ||
           c == 0xDC || c == 0xDF;
}

// Strips bytes up to code 32, control characters included, from both ends. The unsigned cast keeps
// letters above 127 from counting as low. Text made up of such bytes comes back empty, because the
// second loop stops at b.
QByteArray trimLow(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && quint8(s[b]) <= 32)
        ++b;
    while (e > b && quint8(s[e - 1]) <= 32)
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

// Each pass turns pairs of blanks into single ones, which roughly halves a run, so passes repeat
// until no pair is left: five blanks become three, then two, then one. Blanks at the ends shrink
// to one but are not removed.
template <typename S> S collapseBlankRuns(S s)
{
    using Ch = std::remove_cvref_t<decltype(s[0])>;
    const S two(2, Ch(u' '));
    const S one(1, Ch(u' '));
    while (s.contains(two))
        s.replace(two, one);
    return s;
}

// "007" becomes "7", but text of nothing but zeros is returned unchanged, so "000" stays "000" and
// does not turn into an empty string.
template <typename S> S clearLeadingZeros(const S &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == std::remove_cvref_t<decltype(s[0])>(u'0'))
        ++i;
    return i == s.size() ? s : s.mid(i);
}

// In the format, '#' stands for one digit, '$' for any one character, and anything else for
// itself. Lengths must be equal, so "##.$" fits "12.x" but neither "1.x" nor "12.xy". An empty
// format fits just an empty string.
template <typename S> bool verifySimpleFormat(const S &format, const S &str)
{
    if (format.size() != str.size())
        return false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const char16_t f = code(format[i]);
        const char16_t c = code(str[i]);
        if (f == '#') {
            if (!isAsciiDigit(c))
                return false;
        } else if (f != '$' && f != c) {
            return false;
        }
    }
    return true;
}

// Letters by shape: tall ones reach above the x-height, low ones below the base line.
bool isHighChar(char16_t c)
{
    if (isAsciiDigit(c) || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!':
    case '"':
    case '%':
    case '&':
    case '(':
    case ')':
    case '?':
    case 'b':
    case 'd':
    case 'f':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 't':
    case 'y':
    case 0xA7:
    case 0xC4:
    case 0xD6:
    case 0xDC:
    case 0xE4:
    case 0xF6:
    case 0xFC:
        return true;
    default:
        return false;
    }
}

bool isLowChar(char16_t c)
{
    switch (c) {
    case ',':
    case ';':
    case 'g':
    case 'j':
    case 'p':
    case 'q':
        return true;
    default:
        return false;
    }
}

// The result is a pair of flags: 1 for a tall letter, 2 for a low one, 3 for both, 0 for neither.
// "ace" gives 0, "Ag" gives 3, and "j" alone also gives 3 because it is in both lists. The scan
// stops once both flags are set.
template <typename S> qint32 containHighAndLowChars(const S &content)
{
    bool high = false, low = false;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char16_t c = code(content[i]);
        high = high || isHighChar(c);
        low = low || isLowChar(c);
        if (high && low)
            return 3;
    }
    return low ? 2 : (high ? 1 : 0);
}

// Overwrites characters with zeros and leaves the length as it was.
template <typename S> bool clearString(S &s, qint32 len)
{
    try {
        // A len of 0, or one beyond the end, means the whole text. A negative len becomes 0, so
        // nothing is written and the call still reports success.
        qsizetype count = (len == 0 || len > s.size()) ? s.size() : std::max<qsizetype>(len, 0);
        if (count == 0)
            return true;
        // data() detaches, so a text shared with other variables is copied and only the copy wiped.
        auto *p = s.data();
        std::fill(p, p + count, std::remove_pointer_t<decltype(p)>(0));
        return true;
    } catch (const std::bad_alloc &) {
        // not logged: the failure is the result
        return false;
    }
}

// Largest expansion deflate can achieve; a length field beyond it is a lie.
constexpr qint64 kMaxDeflateRatio = 1032;

// The zlib layer's own texts ("data error", ...), as callers have always seen them.
[[noreturn]] void throwZlib(int code)
{
    throw EZDecompressionError(QString::fromLatin1(zError(code)));
}

} // namespace

// --- Clean-up of text ---

QByteArray TzqStrings::PrepareOCRText(const QByteArray &Str)
{
    // Control characters become blanks here, so words separated by a tab or a line break stay
    // apart.
    QByteArray s = DeleteControlChars(Str);
    for (char &c : s)
        if (!isOcrChar(quint8(c)))
            c = ' ';
    // Codes 128..159 are no characters of the ANSI page that survive the step above.
    auto codes = [](auto &&step) {
        for (int c = 32; c <= 255; ++c)
            if (c < 128 || c > 159)
                step(char(c));
    };
    // Shortens long repeats, which a single pass does in groups of four: "aaaa" becomes "a",
    // "aaaaa" becomes "aa", and "aaa" is left alone. The contains test skips building the patterns
    // for codes that do not occur.
    codes([&s](char c) {
        if (s.contains(c))
            s.replace(QByteArray(4, c), QByteArray(1, c));
    });
    // The added blanks give a character at the very start or end a blank on both sides, so the
    // next step can treat it as standing alone: "a house" becomes " a house " and then " house ".
    s = ' ' + s + ' ';
    codes([&s](char c) {
        if (s.contains(c)) {
            const char pattern[3] = {' ', c, ' '};
            s.replace(QByteArrayView(pattern, 3), " ");
        }
    });
    // The steps above can leave blanks next to each other, and the padding is still there, so runs
    // are collapsed before the ends are trimmed.
    return trimLow(collapseBlankRuns(s));
}

QByteArray TzqStrings::FlatString(const QByteArray &Str, char Delimiter, bool ConvertUmlauts)
{
    QByteArray s = Str;
    s.replace(' ', Delimiter);
    // Has to come before the last loop, which would otherwise turn these letters into Delimiter.
    // With '_' as Delimiter, "Größe 1" gives "Groesse_1" with conversion and "Gr__e_1" without.
    // Conversion can make the result longer than Str.
    if (ConvertUmlauts) {
        s.replace(kAnsiOeSmall, "oe");
        s.replace(kAnsiUeSmall, "ue");
        s.replace(kAnsiAeSmall, "ae");
        s.replace(kAnsiOeCap, "OE");
        s.replace(kAnsiUeCap, "UE");
        s.replace(kAnsiAeCap, "AE");
        s.replace(kAnsiSharpS, "ss");
    }
    for (char &c : s)
        if (!isFlatChar(quint8(c)))
            c = Delimiter;
    return s;
}

QString TzqStrings::FlatStringW(const QString &Str, QChar Delimiter, bool ConvertUmlauts)
{
    QString s = Str;
    s.replace(u' ', Delimiter);
    if (ConvertUmlauts) {
        s.replace(QChar(0xF6), QStringLiteral("oe"));
        s.replace(QChar(0xFC), QStringLiteral("ue"));
        s.replace(QChar(0xE4), QStringLiteral("ae"));
        s.replace(QChar(0xD6), QStringLiteral("OE"));
        s.replace(QChar(0xDC), QStringLiteral("UE"));
        s.replace(QChar(0xC4), QStringLiteral("AE"));
        s.replace(QChar(0xDF), QStringLiteral("ss"));
    }
    // Works on UTF-16 units, so a character stored as a surrogate pair leaves two delimiters.
    // Letters outside ASCII that were not converted above, such as an accented e, become Delimiter
    // too.
    for (QChar &c : s)
        if (!isFlatChar(c.unicode()))
            c = Delimiter;
    return s;
}

// Replaces instead of deleting, so length and positions stay the same; a carriage return with a
// line feed gives two blanks. Codes from 127 up are untouched.
QByteArray TzqStrings::DeleteControlChars(const QByteArray &Str)
{
    QByteArray s = Str;
    for (char &c : s)
        if (quint8(c) < 32)
            c = ' ';
    return s;
}

QString TzqStrings::DeleteControlChars(const QString &Str)
{
    QString s = Str;
    for (QChar &c : s)
        if (c.unicode() < 32)
            c = u' ';
    return s;
}

QString TzqStrings::DeleteControlCharsW(const QString &Str)
{
    return DeleteControlChars(Str);
}

QByteArray TzqStrings::Breaks2Blanks(const QByteArray &Text)
{
    QByteArray s = Text;
    // The pair is replaced first so that it yields one blank. In the other order its carriage
    // return would stay behind. A carriage return without a line feed is kept.
    return s.replace("\r\n", " ").replace('\n', ' ');
}

QString TzqStrings::Breaks2BlanksW(const QString &Text)
{
    QString s = Text;
    return s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
}

QString TzqStrings::BlanksToUnderScore(const QString &Str)
{
    QString s = Str;
    return s.replace(u' ', u'_');
}

QString TzqStrings::FormatTechnicalName(const QString &Name)
{
    QString s = Name;
    for (QChar &c : s)
        if (c == u' ' || c == u',' || c == u'/')
            c = u'_';
    return s;
}

QString TzqStrings::RemoveMoreThenOneBlanks(const QString &Content)
{
    return collapseBlankRuns(Content);
}

// Each match loses exactly one blank, since replaced text is not searched again. "%ALL%" on one
// side means that whatever stands there does not matter: with FromString "(" and ToString "%ALL%",
// "( a" becomes "(a", while two blanks after the bracket leave one.
QString TzqStrings::RemoveBlankBetween(const QString &Content, const QString &FromString,
                                       const QString &ToString)
{
    static const QString all = QStringLiteral("%ALL%");
    QString s = Content;
    if (ToString == all && FromString != all)
        return s.replace(FromString + u' ', FromString);
    if (FromString == all && ToString != all)
        return s.replace(u' ' + ToString, ToString);
    return s.replace(FromString + u' ' + ToString, FromString + ToString);
}

QByteArray TzqStrings::ClearLeadingZeros(const QByteArray &Str)
{
    return clearLeadingZeros(Str);
}

QString TzqStrings::ClearLeadingZerosW(const QString &Str)
{
    return clearLeadingZeros(Str);
}

// --- Character sets and masks ---

bool TzqStrings::VerifyCharset(const QString &Charset, const QString &Str)
{
    // An empty Str passes with any Charset; an empty Charset rejects any other Str.
    return std::all_of(Str.begin(), Str.end(), [&](QChar c) { return Charset.contains(c); });
}

QString TzqStrings::ApplyCharset(const QString &Charset, const QString &Str)
{
    // An empty Charset means no restriction here, unlike in VerifyCharset, where no character
    // would pass.
    if (Charset.isEmpty())
        return Str;
    QString out;
    out.reserve(Str.size());
    for (QChar c : Str)
        if (Charset.contains(c))
            out.append(c);
    return out;
}

// Characters outside Charset become blanks first, so the pieces around them stay apart unless
// RemoveBlanks is set: with the digits as Charset, "12-34" gives "12 34", or "1234" with
// RemoveBlanks. An empty Charset blanks everything and so gives an empty result.
QByteArray TzqStrings::ApplyCharsetA(const QByteArray &Str, const QByteArray &Charset,
                                     bool RemoveControlChars, bool RemoveBlanks)
{
    QByteArray s = RemoveControlChars ? DeleteControlChars(Str) : Str;
    for (char &c : s)
        if (!Charset.contains(c))
            c = ' ';
    if (RemoveBlanks)
        s.replace(" ", "");
    else
        s = collapseBlankRuns(s);
    return trimLow(s);
}

bool TzqStrings::VerifySimpleFormat(const QByteArray &Format, const QByteArray &Str)
{
    return verifySimpleFormat(Format, Str);
}

bool TzqStrings::VerifySimpleFormat(const QString &Format, const QString &Str)
{
    return verifySimpleFormat(Format, Str);
}

// --- Classification ---

bool TzqStrings::IsNumeric(const QByteArray &Txt, bool AllowBlanks)
{
    // Empty text counts as numeric, because there is no character to object to. Signs and decimal
    // separators are refused.
    return std::all_of(Txt.begin(), Txt.end(),
                       [&](char c) { return isAsciiDigit(quint8(c)) || (AllowBlanks && c == ' '); });
}

bool TzqStrings::IsNumeric(const QString &Txt, bool AllowBlanks, bool AllowNumRelChars)
{
    // Checks characters one by one and not the form of a number: with both flags set, "+,-"
    // passes. Empty text passes as well.
    return std::all_of(Txt.begin(), Txt.end(), [&](QChar ch) {
        const char16_t c = ch.unicode();
        if (isAsciiDigit(c))
            return true;
        if (!AllowBlanks)
            return false;
        return c == ' ' || (AllowNumRelChars && (c == '+' || c == ',' || c == '-' || c == '.'));
    });
}

bool TzqStrings::ContainsNumbers(const QString &Txt)
{
    return std::none_of(Txt.begin(), Txt.end(), [](QChar c) { return isAsciiDigit(c.unicode()); });
}

qint32 TzqStrings::ContainHighAndLowChars(const QByteArray &Content)
{
    return containHighAndLowChars(Content);
}

qint32 TzqStrings::ContainHighAndLowChars(const QString &Content)
{
    return containHighAndLowChars(Content);
}

// --- Escaping and byte conversion ---

QString TzqStrings::StringToJScriptString(const QString &AValue)
{
    // Written into room for the longest form, then cut to what it took.
    QString out(6 * AValue.size(), Qt::Uninitialized);
    // WriteJScriptString returns the position behind its last character, so the difference to the
    // start is the length used.
    out.truncate(WriteJScriptString(out.data(), AValue) - out.constData());
    return out;
}

QByteArray TzqStrings::ByteArrayToString(const TbyteArray &A)
{
    // Passing the size explicitly keeps zero bytes inside the data, where a plain C string would
    // end.
    return QByteArray(reinterpret_cast<const char *>(A.constData()), A.size());
}

TzqStrings::TbyteArray TzqStrings::StringToByteArray(const QByteArray &S)
{
    const auto *p = reinterpret_cast<const quint8 *>(S.constData());
    return TbyteArray(p, p + S.size());
}

bool TzqStrings::ClearString(QByteArray &MyString, qint32 Len)
{
    return clearString(MyString, Len);
}

bool TzqStrings::ClearStringW(QString &MyString, qint32 Len)
{
    return clearString(MyString, Len);
}

// --- Compressed strings ---

QByteArray TzqStrings::CompressString(const QByteArray &S)
{
    // The length travels in a 32-bit field that DecompressString reads as signed, so a longer
    // string could not be read back.
    if (S.size() > std::numeric_limits<qint32>::max())
        throw EZCompressionError(QStringLiteral("string too long to compress"));
    const auto length = quint32(S.size());
    // The length goes first, lowest byte first and independent of the machine's byte order: 258 is
    // written as 2, 1, 0, 0. It is compressed together with the text, in one stream.
    const unsigned char header[4] = {quint8(length), quint8(length >> 8), quint8(length >> 16),
                                     quint8(length >> 24)};

    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK)
        throw EZCompressionError(QString::fromLatin1(zError(Z_MEM_ERROR)));
    // The bound covers the whole payload, so one Z_FINISH call completes the stream.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(length) + 4)), Qt::Uninitialized);
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    zs.next_in = header;
    zs.avail_in = 4;
    // The header is fed on its own without a flush, so zlib may hold it back and join it with the
    // text that follows. This avoids copying both into one buffer.
    int rc = deflate(&zs, Z_NO_FLUSH);
    if (rc == Z_OK) {
        zs.next_in = reinterpret_cast<const Bytef *>(S.constData());
        zs.avail_in = uInt(length);
        rc = deflate(&zs, Z_FINISH);
    }
    const uLong written = zs.total_out;
    // Called before the result is checked, so the compressor's memory is released on the error
    // path too.
    deflateEnd(&zs);
    // Z_OK after Z_FINISH means the stream is not complete because output room ran out, so it is
    // reported as a buffer error.
    if (rc != Z_STREAM_END)
        throw EZCompressionError(QString::fromLatin1(zError(rc == Z_OK ? Z_BUF_ERROR : rc)));
    out.truncate(qsizetype(written));
    return out;
}

QByteArray TzqStrings::DecompressString(const QByteArray &S)
{
    // The largest value the signed length field can hold, so this overload sets no limit of its
    // own.
    return DecompressString(S, std::numeric_limits<qint32>::max());
}

QByteArray TzqStrings::DecompressString(const QByteArray &S, qint64 MaxLength)
{
    if (S.isEmpty())
        throw EZDecompressionError(QStringLiteral("compressed string is empty"));
    // zlib counts its input in an unsigned int; a larger size would be cut off when assigned to
    // avail_in.
    if (quint64(S.size()) > UINT_MAX)
        throw EZDecompressionError(QStringLiteral("compressed string is too large"));

    // Zeroed fields make zlib use its own allocator, and they have to be set before inflateInit.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw EZDecompressionError(QString::fromLatin1(zError(Z_MEM_ERROR)));
    // Every check below leaves by an exception, so the inflate state is released by a destructor.
    struct Guard
    {
        z_stream *zs;
        ~Guard() { inflateEnd(zs); }
    } guard{&zs};
    zs.next_in = reinterpret_cast<const Bytef *>(S.constData());
    zs.avail_in = uInt(S.size());

    // Inflates into [dst, dst + room); returns whether the stream has ended.
    auto inflateInto = [&zs](void *dst, uInt room) {
        // Repeats until the room is full or the stream ends. A false result therefore means the
        // room is full, though the stream's end may be the very next thing to read. Input that
        // runs out with room left is reported as truncated.
        zs.next_out = static_cast<Bytef *>(dst);
        zs.avail_out = room;
        while (zs.avail_out > 0) {
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                return true;
            if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0))
                throw EZDecompressionError(QStringLiteral("compressed string is truncated"));
            if (rc != Z_OK)
                throwZlib(rc);
        }
        return false;
    };
    const auto lengthMismatch = [] {
        return EZDecompressionError(QStringLiteral("compressed string length does not match its data"));
    };

    unsigned char header[4];
    bool ended = inflateInto(header, 4);
    // The stream ended before its four length bytes were there. Ending right after them is fine
    // and is what an empty string looks like.
    if (ended && zs.avail_out > 0)
        throw lengthMismatch();
    // Puts the bytes together lowest first, mirroring CompressString. A top byte of 0x80 or more
    // gives a negative length, which the next check refuses.
    const qint32 length = qint32(quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16 |
                                 quint32(header[3]) << 24);
    // A length no deflate stream of this size can produce is refused before any allocation.
    if (length < 0 || qint64(length) > qint64(S.size()) * kMaxDeflateRatio)
        throw lengthMismatch();
    if (length > MaxLength)
        throw EZDecompressionError(
            QStringLiteral("compressed string is longer than %1 bytes").arg(MaxLength));

    // Grow with the data actually inflated, never straight to the announced length.
    QByteArray out;
    qsizetype filled = 0;
    while (filled < length && !ended) {
        // The buffer starts at 64 KiB or the announced length, whichever is less, and then doubles
        // up to that length: for 200000 bytes the sizes are 65536, 131072 and 200000.
        const qsizetype next = std::min<qsizetype>(length, std::max<qsizetype>(filled * 2, 64 * 1024));
        out.resize(next);
        ended = inflateInto(out.data() + filled, uInt(next - filled));
        // avail_out is what the last call left unused, so filled counts bytes really written even
        // when the stream ended early.
        filled = next - zs.avail_out;
    }
    if (!ended) {
        // Exactly `length` bytes so far: the stream must end here, with nothing more.
        char extra;
        // One spare byte of room makes zlib read on to the end mark and checksum. If that byte
        // gets filled, the data is longer than announced.
        ended = inflateInto(&extra, 1);
        if (!ended || zs.avail_out == 0)
            throw lengthMismatch();
    }
    // Catches a stream that ended before the announced length was reached.
    if (filled != length)
        throw lengthMismatch();
    // Bytes after the stream's end belong to nothing: the string is not what was written.
    if (zs.avail_in > 0)
        throw EZDecompressionError(QStringLiteral("compressed string has data after its end"));
    out.truncate(filled);
    return out;
}

} // namespace zq
