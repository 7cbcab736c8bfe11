// The JSON object model's reader: bytes in byte mode or UTF-8 mode, and the lenient parser.
#include "script/zqDBXJSONEx.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace zq {

// --- byte reader ---------------------------------------------------------------------------------

TJSONByteReader::TJSONByteReader(const QByteArray &Data, qint32 Offset, qint32 Range)
    : FData(reinterpret_cast<const uchar *>(Data.constData())), FOffset(Offset), FRange(Range), FIsUTF8(false)
{
    // Without a mode from the caller the reader starts in byte mode, and the mark alone can turn
    // UTF-8 mode on. Range is the end offset within Data, not a count from Offset. Only the
    // pointer to the bytes is kept, so Data must outlive the reader and stay unchanged.
    skipByteOrderMark();
}

TJSONByteReader::TJSONByteReader(const QByteArray &Data, qint32 Offset, qint32 Range, bool IsUTF8)
    : FData(reinterpret_cast<const uchar *>(Data.constData())), FOffset(Offset), FRange(Range),
      FIsUTF8(IsUTF8)
{
    // In byte mode the three bytes of a mark are left in place and read as ordinary input.
    if (IsUTF8)
        skipByteOrderMark();
}

void TJSONByteReader::skipByteOrderMark()
{
    // Only a mark that something follows is skipped.
    if (FOffset + 3 < FRange && FData[FOffset] == 0xEF && FData[FOffset + 1] == 0xBB &&
        FData[FOffset + 2] == 0xBF) {
        // The strict comparison above leaves a mark that is the whole input unskipped: with Offset
        // 0 and Range 3, 0 + 3 < 3 is false.
        FOffset += 3;
        FIsUTF8 = true;
    }
}

// Decodes one character of two to four bytes and moves the offset past it only once it is
// complete; every throw leaves the offset on the lead byte. The caller must have checked that the
// offset is before the end and that the byte there is 0x80 or above.
quint32 TJSONByteReader::readMultiByte(qint32 &Length)
{
    const uchar lead = FData[FOffset];
    quint32 value;
    // The high bits of the lead byte give the length and the rest start the value. For C3 A9 the
    // lead gives 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        Length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        Length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        Length = 4;
        value = lead & 0x07;
    } else {
        throw TJSONException(QStringLiteral("UTF8: Typ kann aus dem Header-Byte nicht ermittelt werden"));
    }
    // This comes before the loop, which would otherwise read past the range when the input stops
    // inside a character.
    if (FOffset + Length > FRange)
        throw TJSONException(
            QStringLiteral("UTF8: Auf ein Start-Byte folgen nicht genügend Fortsetzungs-Bytes"));
    for (qint32 i = 1; i < Length; ++i) {
        const uchar next = FData[FOffset + i];
        if ((next & 0xC0) != 0x80)
            throw TJSONException(
                QStringLiteral("UTF8: Unerwartetes Fortsetzungs-Byte in %1-Byte UTF8").arg(Length));
        value = (value << 6) | (next & 0x3F);
    }
    FOffset += Length;
    return value;
}

namespace {

// The UTF-16 units a multi-byte character of that value and length stands for. Values beyond
// U+10FFFF are not refused: their units are what the bits give.
qint32 unitsOf(quint32 value, qint32 length, char16_t *units)
{
    // Up to three bytes carry at most 16 bits, so one unit holds the value.
    if (length < 4) {
        units[0] = char16_t(value);
        return 1;
    }
    // Four bytes give a surrogate pair: for 0x1F600 the high unit is 0xD800 + (0xF600 >> 10) =
    // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00. The low unit needs no subtraction, as
    // 0x10000 has no bits among the lowest ten.
    units[0] = char16_t(0xD800 + ((value - 0x10000) >> 10));
    units[1] = char16_t(0xDC00 + (value & 0x3FF));
    return 2;
}

} // namespace

// Consumes the multi-byte character at the offset and sets up the text of its escape.
void TJSONByteReader::decode()
{
    qint32 length;
    const quint32 value = readMultiByte(length);
    char16_t units[2];
    const qint32 count = unitsOf(value, length, units);
    for (qint32 u = 0; u < count; ++u) {
        char *at = FEscape + 6 * u;
        at[0] = '\\';
        at[1] = 'u';
        for (qint32 k = 0; k < 4; ++k)
            at[2 + k] = "0123456789ABCDEF"[(units[u] >> (12 - 4 * k)) & 0xF];
    }
    // From here PeekByte and ConsumeByte serve the escape text until its offset reaches this
    // length, although the input offset already stands behind the character.
    FEscapeLength = 6 * count;
    FEscapeOffset = 0;
}

// Where the run of plain bytes from P on ends: at a quotation mark, a backslash, the end, or (in
// UTF-8 mode) a multi-byte character.
const uchar *TJSONByteReader::plainEnd(const uchar *P) const
{
    // Nothing is moved here; the callers decide what to do with the run. In byte mode bytes from
    // 0x80 up count as plain too.
    const uchar *const end = FData + FRange;
    if (FIsUTF8)
        while (P < end && *P < 0x80 && *P != '"' && *P != '\\')
            ++P;
    else
        while (P < end && *P != '"' && *P != '\\')
            ++P;
    return P;
}

void TJSONByteReader::ReadPlainRun(QString &Text)
{
    // Pending escape text comes before the input at the offset, so copying input now would put
    // characters out of order. The caller has to drain it with ConsumeByte first.
    if (FEscapeOffset < FEscapeLength)
        return;
    for (;;) {
        const uchar *const start = FData + FOffset;
        const uchar *const p = plainEnd(start);
        if (p > start) {
            Text.append(QLatin1StringView(reinterpret_cast<const char *>(start), p - start));
            FOffset += qint32(p - start);
        }
        // Going on is right only for a multi-byte character in UTF-8 mode. The end must be tested
        // first, because p may not be read there.
        if (p == FData + FRange || *p < 0x80 || !FIsUTF8)
            return;
        // The character goes straight into the text as UTF-16 units, without the detour through
        // escape text that decode takes.
        qint32 length;
        const quint32 value = readMultiByte(length);
        char16_t units[2];
        Text.append(reinterpret_cast<const QChar *>(units), unitsOf(value, length, units));
    }
}

const char *TJSONByteReader::PlainRunToQuote(qint32 &Length) const
{
    // Null tells the caller to read the string step by step: escape text is pending, or the run
    // ends at something other than a quotation mark. Length is set only when a pointer is
    // returned, and an empty run before the quotation mark gives a pointer with length 0.
    if (FEscapeOffset < FEscapeLength)
        return nullptr;
    const uchar *const start = FData + FOffset;
    const uchar *const p = plainEnd(start);
    if (p == FData + FRange || *p != '"')
        return nullptr;
    Length = qint32(p - start);
    // The pointer leads into the input itself and the offset has not moved, so the caller must
    // skip the run and its quotation mark.
    return reinterpret_cast<const char *>(start);
}

qint32 TJSONByteReader::PeekByte()
{
    if (FEscapeOffset < FEscapeLength)
        return uchar(FEscape[FEscapeOffset]);
    // The end is reported as -1, which no byte can equal, since bytes are returned unsigned.
    if (FOffset >= FRange)
        return -1;
    const uchar b = FData[FOffset];
    if (!FIsUTF8 || b < 0x80)
        return b;
    // Peeking here moves the input offset past the whole character. The answer is the backslash of
    // its escape, and further peeks give the same until it is consumed.
    decode();
    return uchar(FEscape[0]);
}

qint32 TJSONByteReader::ConsumeByte()
{
    // The peek has to come first: it may set up escape text, and then the step below must advance
    // in that text and not in the input. At the end -1 is returned and nothing moves.
    const qint32 c = PeekByte();
    if (FEscapeOffset < FEscapeLength)
        ++FEscapeOffset;
    else if (FOffset < FRange)
        ++FOffset;
    return c;
}

bool TJSONByteReader::Empty() const
{
    return FEscapeOffset >= FEscapeLength && FOffset >= FRange;
}

bool TJSONByteReader::HasMore(qint32 Size) const
{
    // True when more than Size bytes are left in the input or in the escape text, so it asks for
    // Size bytes after the current one.
    return FOffset + Size < FRange || FEscapeLength - FEscapeOffset > Size;
}

// --- parser --------------------------------------------------------------------------------------

namespace {

bool isWhite(qint32 c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

bool isDigit(qint32 c)
{
    return c >= '0' && c <= '9';
}

// Reads values off a byte reader. Every step answers whether it read what it should; on a false
// answer the reader stands where it stopped and the nodes made on the way are freed.
//
// The children of the containers still open wait on one stack and each container takes its own
// at its end in one list; member names that recur share one text.
class Parser
{
public:
    Parser(TJSONByteReader &Reader, const QByteArray &Data) : r(Reader), data(Data.constData()) {}
    ~Parser()
    {
        // After a success the stack is empty, as each container has taken its children. What is
        // left here belongs to containers that failed midway.
        for (TJSONAncestor *node : pending)
            delete node;
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    void skipWhite()
    {
        while (!r.Empty() && isWhite(r.PeekByte()))
            r.ConsumeByte();
    }

    // Picks the kind of value by its first byte alone and returns null for anything else,
    // including the end. Leading white space must already be skipped; trailing white space is
    // skipped by arrays and objects, but not by strings, numbers and literals.
    std::unique_ptr<TJSONValue> value()
    {
        if (r.Empty())
            return nullptr;
        const qint32 c = r.PeekByte();
        if (c == '"') {
            QString text;
            return string(text) ? std::make_unique<TJSONString>(text) : nullptr;
        }
        if (c == '-' || isDigit(c))
            return number();
        if (c == '[') {
            auto a = std::make_unique<TJSONArray>();
            return array(*a) ? std::move(a) : nullptr;
        }
        if (c == '{') {
            auto o = std::make_unique<TJSONObject>();
            return object(*o) ? std::move(o) : nullptr;
        }
        if (c == 'f')
            return literal("false") ? std::make_unique<TJSONFalse>() : nullptr;
        if (c == 't')
            return literal("true") ? std::make_unique<TJSONTrue>() : nullptr;
        if (c == 'n')
            return literal("null") ? std::make_unique<TJSONNull>() : nullptr;
        return nullptr;
    }

    // Expects the reader on the opening brace, which it consumes unchecked. Public because Parse
    // fills an object of its own through it.
    bool object(TJSONObject &o)
    {
        // The limit bounds the recursion through value(). A failure leaves depth raised, which
        // does no harm because every failure ends the whole parse.
        if (++depth > kMaxJsonDepth)
            return false;
        // Marks where this object's children start on the shared stack. In [1,[2,3]] the inner
        // array starts at 1, takes 2 and 3 off, and the outer one then pushes it on top of the 1.
        const size_t first = pending.size();
        r.ConsumeByte(); // {
        skipWhite();
        if (r.Empty())
            return false;
        if (r.PeekByte() == '}') {
            r.ConsumeByte();
            skipWhite();
            --depth;
            return true;
        }
        for (;;) {
            // Also reached after a comma, so {"a":1,} is refused.
            if (r.Empty() || r.PeekByte() != '"')
                return false;
            QString text;
            if (!name(text))
                return false;
            auto key = std::make_unique<TJSONString>(text);
            skipWhite();
            if (r.Empty() || r.PeekByte() != ':')
                return false;
            r.ConsumeByte();
            skipWhite();
            std::unique_ptr<TJSONValue> member = value();
            if (!member)
                return false;
            // The pair receives both nodes, and the stack holds it until the closing brace.
            // Repeated names are not looked for: {"a":1,"a":2} pushes two pairs.
            pending.push_back(new TJSONPair(key.release(), member.release()));
            skipWhite();
            if (r.Empty())
                return false;
            // Only peeked, since a quotation mark here is the start of the next name and must
            // still be there for name(): {"a":1 "b":2} gives two members.
            const qint32 c = r.PeekByte();
            if (c == ',') {
                r.ConsumeByte();
                skipWhite();
            } else if (c == '}') {
                r.ConsumeByte();
                skipWhite();
                o.SetMemberList(take<TJSONPair>(first));
                --depth;
                return true;
            } else if (c != '"') { // a pair without a comma before it is taken
                return false;
            }
        }
    }

private:
    // The children read since the stack held First, in one list, off the stack.
    template <typename T> QList<T *> take(size_t First)
    {
        // The cast holds because nested containers have already taken their own children, so
        // everything from First on was pushed by the calling container: pairs by an object, values
        // by an array.
        QList<T *> children;
        children.reserve(qsizetype(pending.size() - First));
        for (size_t i = First; i < pending.size(); ++i)
            children.append(static_cast<T *>(pending[i]));
        // Shrinking drops the pointers without deleting the nodes; the list has them now, and the
        // destructor must not find them again.
        pending.resize(First);
        return children;
    }

    bool array(TJSONArray &a)
    {
        if (++depth > kMaxJsonDepth)
            return false;
        const size_t first = pending.size();
        r.ConsumeByte(); // [
        skipWhite();
        if (r.Empty())
            return false;
        if (r.PeekByte() == ']') {
            r.ConsumeByte();
            skipWhite();
            --depth;
            return true;
        }
        for (;;) {
            std::unique_ptr<TJSONValue> element = value();
            if (!element)
                return false;
            pending.push_back(element.release());
            skipWhite();
            if (r.Empty())
                return false;
            // Consumed at once, unlike in object(), because only a bracket or a comma may follow
            // an element. After a comma value() must succeed, so [1,] fails.
            const qint32 c = r.ConsumeByte();
            if (c == ']') {
                skipWhite();
                a.SetElements(take<TJSONValue>(first));
                --depth;
                return true;
            }
            if (c != ',')
                return false;
            skipWhite();
        }
    }

    // A member name: a short plain one is looked up among the names read before.
    bool name(QString &text)
    {
        r.ConsumeByte(); // "
        qint32 length = 0;
        const char *bytes = r.PlainRunToQuote(length);
        // The opening quotation mark is already consumed, so stringBody can take over where the
        // reader stands. It handles names with escapes or multi-byte characters and those longer
        // than the table takes.
        if (!bytes || length > kNameLength)
            return stringBody(text);
        if (length > 0) {
            quint32 hash = 2166136261u;
            for (qint32 i = 0; i < length; ++i)
                hash = (hash ^ uchar(bytes[i])) * 16777619u;
            // The hash only picks the slot; length and bytes decide whether the name is the same.
            // An unused slot has length -1 and never matches, and a different name in the slot is
            // replaced while texts already given out stay valid.
            KnownName &known = names[hash % std::size(names)];
            if (known.length != length || memcmp(known.bytes, bytes, size_t(length)) != 0) {
                // The slot points into the input instead of copying it, so the bytes must stay in
                // place for the parser's lifetime.
                known.bytes = bytes;
                known.length = length;
                known.text = QString::fromLatin1(bytes, length);
            }
            text = known.text;
        }
        // Passes over the name and its closing quotation mark, as PlainRunToQuote moved nothing.
        r.SkipRun(length + 1);
        return true;
    }

    bool string(QString &text)
    {
        r.ConsumeByte(); // "
        return stringBody(text);
    }

    bool stringBody(QString &text)
    {
        for (;;) {
            // Most text is copied here in runs; the code below sees only what ends a run, or the
            // characters of pending escape text.
            r.ReadPlainRun(text);
            if (r.Empty())
                return false;
            const qint32 c = r.ConsumeByte();
            if (c == '"')
                return true;
            // Reached only while escape text is pending, as when a backslash stands before a
            // multi-byte character. ReadPlainRun then adds nothing and the characters come one by
            // one.
            if (c != '\\') {
                text += QChar(char16_t(c));
                continue;
            }
            if (r.Empty())
                return false;
            const qint32 e = r.PeekByte();
            if (e == 'u') {
                // The u is still unread, so this asks for it and four digits.
                if (!r.HasMore(4))
                    return false;
                r.ConsumeByte();
                quint16 unit = 0;
                // Each digit shifts the unit by four bits, so 00E9 gives 0xE9. A surrogate pair
                // arrives as two escapes, each adding its own unit.
                for (int k = 0; k < 4; ++k)
                    unit = quint16((unit << 4) + TJSONObject::HexToDecimal(QChar(char16_t(r.ConsumeByte()))));
                text += QChar(unit);
                continue;
            }
            char16_t out;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out = char16_t(e);
                break;
            case 'b':
                out = 8;
                break;
            case 'f':
                out = 12;
                break;
            case 'n':
                out = 10;
                break;
            case 'r':
                out = 13;
                break;
            case 't':
                out = 9;
                break;
            default:
                return false;
            }
            r.ConsumeByte();
            text += QChar(out);
        }
    }

    // Keeps exactly the characters read; the byte that ends it is left to the container. They
    // are 7-bit bytes of the input in a row: a character from escape text ends a number.
    std::unique_ptr<TJSONValue> number()
    {
        // Only the start and a count are kept while reading, and the text is cut from the input at
        // the end. Every character taken is one input byte, so the count matches.
        const qint32 start = r.GetOffset();
        qint32 length = 0;
        const auto take = [&] {
            r.ConsumeByte();
            ++length;
        };
        const auto digits = [&] {
            if (r.Empty() || !isDigit(r.PeekByte()))
                return false;
            while (!r.Empty() && isDigit(r.PeekByte()))
                take();
            return true;
        };
        if (r.PeekByte() == '-')
            take();
        if (r.Empty())
            return nullptr;
        // A leading zero must stand alone: 0.5 and -0 pass, 01 is refused. A sign, a point or an
        // exponent without digits after it is refused too.
        if (r.PeekByte() == '0') {
            take();
            if (!r.Empty() && isDigit(r.PeekByte()))
                return nullptr;
        } else if (!digits()) {
            return nullptr;
        }
        if (!r.Empty() && r.PeekByte() == '.') {
            take();
            if (!digits())
                return nullptr;
        }
        if (!r.Empty() && (r.PeekByte() == 'e' || r.PeekByte() == 'E')) {
            take();
            if (!r.Empty() && (r.PeekByte() == '+' || r.PeekByte() == '-'))
                take();
            if (!digits())
                return nullptr;
        }
        return std::make_unique<TJSONNumber>(QString::fromLatin1(data + start, length));
    }

    bool literal(const char *word)
    {
        const qint32 length = qint32(qstrlen(word));
        // HasMore counts the bytes after the current one, hence length - 1. A word cut off by the
        // end fails before anything is consumed.
        if (!r.HasMore(length - 1))
            return false;
        for (qint32 i = 0; i < length; ++i)
            if (r.ConsumeByte() != word[i])
                return false;
        return true;
    }

    // Names up to this length are looked up; the table keeps the last name of each slot.
    static constexpr qint32 kNameLength = 64;
    struct KnownName
    {
        const char *bytes = nullptr;
        qint32 length = -1;
        QString text;
    };

    TJSONByteReader &r;
    const char *data;
    qint32 depth = 0;
    std::vector<TJSONAncestor *> pending;
    KnownName names[256];
};

TJSONValue *parseAll(TJSONByteReader &reader, const QByteArray &Data, qint32 EndOffset)
{
    Parser parser(reader, Data);
    parser.skipWhite();
    std::unique_ptr<TJSONValue> value = parser.value();
    // The value must use up the range. White space after a closing bracket was skipped by the
    // container, but after a bare number, string or literal it is left over and gives null.
    if (!value || !reader.Empty() || reader.GetOffset() != EndOffset)
        return nullptr;
    return value.release();
}

} // namespace

TJSONValue *TJSONObject::ParseJSONValue(const QByteArray &Data, qint32 Offset, qint32 EndOffset, bool IsUTF8)
{
    // An empty range passes this check and gives null later, because there is no value to read.
    // The caller owns what is returned. Malformed UTF-8 is reported by TJSONException, not by
    // null.
    if (Offset < 0 || EndOffset > Data.size() || Offset > EndOffset)
        return nullptr;
    TJSONByteReader reader(Data, Offset, EndOffset, IsUTF8);
    return parseAll(reader, Data, EndOffset);
}

TJSONValue *TJSONObject::ParseJSONValue(const QByteArray &Data, qint32 Offset, bool IsUTF8)
{
    return ParseJSONValue(Data, Offset, qint32(Data.size()), IsUTF8);
}

TJSONValue *TJSONObject::ParseJSONValue(const QString &Data)
{
    // The temporary bytes live until the call returns, which is enough because the nodes keep
    // texts of their own.
    return ParseJSONValue(Data.toUtf8(), 0, true);
}

TJSONValue *TJSONObject::ParseJSONValue(const QByteArray &Data)
{
    return ParseJSONValue(Data, 0, true);
}

TJSONValue *TJSONObject::ParseJSONValueUTF8(const QByteArray &Data, qint32 Offset, qint32 Count)
{
    return ParseJSONValue(Data, Offset, Offset + Count, true);
}

// Reads one object at Pos and adds its members behind those already here. The result is the end
// offset if the input was used up, otherwise the negated offset where reading stopped; a Pos
// outside the data gives -1. White space before the brace is not skipped.
qint32 TJSONObject::Parse(const QByteArray &Data, qint32 Pos)
{
    if (Pos < 0 || Pos >= Data.size())
        return -1;
    TJSONByteReader reader(Data, Pos, qint32(Data.size()));
    if (reader.PeekByte() != '{')
        return -reader.GetOffset();
    // Read aside first: a failed read leaves this object as it was.
    TJSONObject read;
    Parser parser(reader, Data);
    if (!parser.object(read))
        return -reader.GetOffset();
    // The pairs move by pointer, so the list they came from must be cleared below or two objects
    // would hold the same nodes.
    for (TJSONPair *pair : std::as_const(read.FMembers))
        FMembers.append(pair);
    read.FMembers.clear();
    // Members are added even if something follows the object: {"a":1} x returns -8, with a already
    // taken over.
    return reader.Empty() ? reader.GetOffset() : -reader.GetOffset();
}

} // namespace zq
