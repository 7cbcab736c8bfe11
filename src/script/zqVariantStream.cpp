/*
 * Turns single variants into tagged little-endian items on a QIODevice and back. The static Add
 * writes the tag, then switches on it to write the payload; the static Get reads the tag and
 * switches likewise, so a new kind needs a case in both. The helpers at the top raise on short
 * reads and writes, which spares both switches their own checks. TzqVariantStream applies the pair
 * to itself as a buffer, with one position shared by reading and writing.
 */
#include "script/zqVariantStream.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QtEndian>

#include <cstring>

using namespace zq::rtl;

namespace zq {

namespace {

[[noreturn]] void unsupported()
{
    throw Exception(QStringLiteral("unsupported variant type"));
}

[[noreturn]] void readError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

void writeBytes(QIODevice &s, const void *data, qint64 size)
{
    // Size 0 skips the device, so an empty array counts as written; a partial write is a failure
    // and is not continued.
    if (size > 0 && s.write(static_cast<const char *>(data), size) != size)
        throw EWriteError(QStringLiteral("Stream write error"));
}

template <typename T> void writeLE(QIODevice &s, T value)
{
    value = qToLittleEndian(value);
    writeBytes(s, &value, sizeof value);
}

void readBytes(QIODevice &s, void *data, qint64 size)
{
    if (size > 0 && s.read(static_cast<char *>(data), size) != size)
        readError();
}

template <typename T> T readLE(QIODevice &s)
{
    // May start uninitialised, because readBytes either fills it completely or throws.
    T value;
    readBytes(s, &value, sizeof value);
    return qFromLittleEndian(value);
}

// A block of N bytes. N comes from the stream: it must not exceed what the stream still holds.
QByteArray readBlock(QIODevice &s, quint32 n)
{
    // Widening n keeps the comparison signed. With size 60 and position 20 there are 40 bytes
    // left, so a length of 100 raises before resize reserves anything.
    if (!s.isSequential() && qint64(n) > s.size() - s.pos())
        readError();
    QByteArray bytes;
    if (!s.isSequential()) {
        bytes.resize(qsizetype(n));
        readBytes(s, bytes.data(), n);
        return bytes;
    }
    // Of a pipe or socket only what arrived is taken, chunk by chunk.
    constexpr qint64 chunk = 64 * 1024;
    // For n = 100000 the first pass asks for 65536 bytes and, if it gets them all, the next for
    // the remaining 34464; the buffer grows only by what was read.
    while (bytes.size() < qsizetype(n)) {
        const QByteArray part = s.read(std::min<qint64>(chunk, qint64(n) - bytes.size()));
        if (part.isEmpty())
            readError();
        bytes += part;
    }
    return bytes;
}

void writeText(QIODevice &s, const QString &text)
{
    // The prefix counts bytes, not characters: "AB" gives 4, then 41 00 42 00. Get halves it
    // again.
    writeLE<quint32>(s, quint32(text.size()) * 2);
    for (const QChar c : text)
        writeLE<quint16>(s, c.unicode());
}

} // namespace

void TzqVariantStreamTools::Add(QIODevice &Stream, const Variant &AVariant)
{
    const TVarType tag = AVariant.type();
    writeLE<quint16>(Stream, tag);
    switch (tag) {
    // For these kinds the tag is the whole item. An error's code and an object reference are not
    // stored, so Get returns error 0 and a null object.
    case varEmpty:
    case varNull:
    case varError:
    case varUnknown:
        return;
    case varSmallint:
        return writeLE<qint16>(Stream, qint16(AVariant.toInteger()));
    case varInteger:
        return writeLE<qint32>(Stream, AVariant.toInteger());
    // The float's bits move into an integer of the same size, so that the byte order is changed on
    // an integer; Get reverses both steps.
    case varSingle: {
        const float f = float(AVariant.toDouble());
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        return writeLE<quint32>(Stream, bits);
    }
    case varDouble:
    case varDate: {
        const double d = tag == varDate ? double(AVariant.toDateTime()) : AVariant.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return writeLE<quint64>(Stream, bits);
    }
    case varCurrency:
        return writeLE<qint64>(Stream, AVariant.toCurrency().raw());
    case varBoolean:
        return writeLE<quint16>(Stream, AVariant.toBoolean() ? 0xFFFF : 0);
    case varShortInt:
        return writeLE<qint8>(Stream, qint8(AVariant.toInteger()));
    case varByte:
        return writeLE<quint8>(Stream, quint8(AVariant.toInteger()));
    case varWord:
        return writeLE<quint16>(Stream, quint16(AVariant.toInteger()));
    case varLongWord:
        // Fetched as 64 bits, since a value such as 4000000000 lies above the qint32 maximum of
        // 2147483647.
        return writeLE<quint32>(Stream, quint32(AVariant.toInt64()));
    case varInt64:
        return writeLE<qint64>(Stream, AVariant.toInt64());
    case varOleStr:
    case varUString:
        return writeText(Stream, AVariant.toString());
    case varString: {
        const QByteArray bytes = AVariant.toByteArray();
        writeLE<quint32>(Stream, quint32(bytes.size()));
        return writeBytes(Stream, bytes.constData(), bytes.size());
    }
    default:
        unsupported();
    }
}

Variant TzqVariantStreamTools::Get(QIODevice &Stream)
{
    const TVarType tag = readLE<quint16>(Stream);
    switch (tag) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varError:
        return Variant::Error(0);
    case varUnknown:
        return Variant::FromObject(nullptr);
    case varSmallint:
        return Variant(readLE<qint16>(Stream));
    case varInteger:
        return Variant(readLE<qint32>(Stream));
    case varSingle: {
        const quint32 bits = readLE<quint32>(Stream);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return Variant(f);
    }
    case varDouble:
    case varDate: {
        const quint64 bits = readLE<quint64>(Stream);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return tag == varDate ? Variant(TDateTime(d)) : Variant(d);
    }
    case varCurrency:
        return Variant(Currency::FromRaw(readLE<qint64>(Stream)));
    case varBoolean:
        return Variant(readLE<quint16>(Stream) != 0);
    case varShortInt:
        return Variant(readLE<qint8>(Stream));
    case varByte:
        return Variant(readLE<quint8>(Stream));
    case varWord:
        return Variant(readLE<quint16>(Stream));
    case varLongWord:
        return Variant(readLE<quint32>(Stream));
    case varInt64:
        return Variant(qint64(readLE<qint64>(Stream)));
    case varOleStr:
    case varUString: {
        const quint32 n = readLE<quint32>(Stream);
        // Empty text needs no block and is told apart by its tag; text with content comes back as
        // OleStr for both tags.
        if (n == 0)
            return tag == varOleStr ? Variant::OleStr(QString()) : Variant(QString());
        // Never written: half a code unit is no text.
        if (n % 2 != 0)
            readError();
        const QByteArray bytes = readBlock(Stream, n);
        // Two bytes make one code unit, so n = 4 gives two; the loop sets each of them, which
        // permits the uninitialised start.
        QString text(qsizetype(n / 2), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
        return Variant::OleStr(text);
    }
    case varString:
        return Variant(readBlock(Stream, readLE<quint32>(Stream)));
    default:
        unsupported();
    }
}

// --- the in-memory stream ------------------------------------------------------------------------

TzqVariantStream::TzqVariantStream()
{
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void TzqVariantStream::Add(Variant AVariant)
{
    TzqVariantStreamTools::Add(*this, AVariant);
}

void TzqVariantStream::AddByRef(Variant &AVariant)
{
    TzqVariantStreamTools::Add(*this, AVariant);
}

// Reads where the last operation stopped. After one Add of a varInteger to a new stream the
// position is 6 (tag 2, value 4), so without a seek(0) this raises EReadError.
Variant TzqVariantStream::Get()
{
    return TzqVariantStreamTools::Get(*this);
}

QByteArray TzqVariantStream::AsRawByteString()
{
    // Leaves the position where a following Add appends; a Get needs a seek first.
    seek(size());
    return data();
}

void TzqVariantStream::SetAsRawByteString(const QByteArray &Value)
{
    // QBuffer does not accept setData while open, hence the close. Reopening puts the position at
    // 0, and ReadWrite alone does not truncate the new content.
    close();
    setData(Value);
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

} // namespace zq
