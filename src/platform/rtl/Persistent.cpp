/*
 * One DefineProperties call serves both directions: on a TWriter each DefineProperty writes its
 * value at once, while on a TReader it only notes the reader, and ReadProperties then runs the
 * readers in the order of the stream. Values and lists carry no counts; a zero byte ends them, so
 * a reader must consume exactly what its writer wrote. Assigning goes from the destination to the
 * source's AssignTo, whose base version turns back to the destination to raise the error.
 */
#include "platform/rtl/Persistent.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <algorithm>

namespace zq::rtl {

namespace {

// The value kinds of the binary property form that lists of texts use.
enum ValueType : quint8 {
    vaNull = 0, // the end of a list, and of an object's values
    vaList = 1,
    vaString = 6,      // a length byte and 8-bit text
    vaLString = 12,    // a 32-bit length and 8-bit text
    vaWString = 18,    // a 32-bit length in code units and UTF-16 text
    vaUTF8String = 20, // a 32-bit length and UTF-8 text
};

[[noreturn]] void invalidValue()
{
    throw EReadError(QStringLiteral("Ungültiger Eigenschaftswert"));
}

} // namespace

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(const TPersistent &Source)
{
    Source.AssignTo(*this);
}

QString TPersistent::ClassName() const
{
    return QStringLiteral("TPersistent");
}

void TPersistent::AssignTo(TPersistent &Dest) const
{
    // Called on the destination, so that the message names this object as the source and Dest as
    // the target.
    Dest.AssignError(this);
}

void TPersistent::DefineProperties(TFiler &) {}

void TPersistent::AssignError(const TPersistent *Source) const
{
    const QString source = Source ? Source->ClassName() : QStringLiteral("nil");
    throw EConvertError(QStringLiteral("%1 kann nicht zu %2 zugewiesen werden").arg(source, ClassName()));
}

// ---------------------------------------------------------------- TWriter

void TWriter::WriteProperties(TPersistent &Instance)
{
    Instance.DefineProperties(*this);
    write(QByteArray(1, char(vaNull)));
}

void TWriter::DefineProperty(const QString &Name, const TReaderProc &, const TWriterProc &WriteData,
                             bool HasData)
{
    // A value without data leaves no trace in the stream, so on reading its reader is not called
    // and the object keeps what it has.
    if (!HasData || !WriteData)
        return;
    const QByteArray name = Name.toLatin1();
    // A length of 0 would read back as the end mark, and one above 255 does not fit the length
    // byte.
    if (name.isEmpty() || name.size() > 255)
        throw EWriteError(QStringLiteral("Ungültiger Eigenschaftsname ") + Name);
    write(char(name.size()) + name);
    WriteData(*this);
}

void TWriter::WriteListBegin()
{
    write(QByteArray(1, char(vaList)));
}

void TWriter::WriteListEnd()
{
    write(QByteArray(1, char(vaNull)));
}

void TWriter::WriteString(const QString &Value)
{
    const QByteArray text = Value.toUtf8();
    QByteArray bytes(5, Qt::Uninitialized);
    bytes[0] = char(vaUTF8String);
    // The length counts UTF-8 bytes, not characters: "ü" is stored as the kind 20, the length 2 in
    // four bytes, lowest first, and two bytes of text.
    qToLittleEndian<qint32>(qint32(text.size()), bytes.data() + 1);
    write(bytes + text);
}

void TWriter::write(const QByteArray &bytes)
{
    // A partial write counts as a failure too, since the reader could not find its place after it.
    if (m_stream.write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("Stream-Schreibfehler"));
}

// ---------------------------------------------------------------- TReader

void TReader::ReadProperties(TPersistent &Instance)
{
    // Readers may be left over from an earlier call that ended in an exception.
    m_readers.clear();
    Instance.DefineProperties(*this);
    for (;;) {
        const quint8 length = readByte();
        if (length == vaNull)
            break;
        const QString name = QString::fromLatin1(readBytes(length));
        const auto reader = std::find_if(m_readers.cbegin(), m_readers.cend(),
                                         [&name](const auto &r) { return r.first == name; });
        // No length stands between a name and its data, so an unknown value cannot be stepped over
        // and reading has to stop. Names must match in letter case.
        if (reader == m_readers.cend() || !reader->second)
            throw EReadError(QStringLiteral("Eigenschaft %1 existiert nicht").arg(name));
        // The reader must stop right behind its data, because the next byte is taken as the length
        // of a name.
        reader->second(*this);
    }
    m_readers.clear();
}

void TReader::DefineProperty(const QString &Name, const TReaderProc &ReadData, const TWriterProc &, bool)
{
    m_readers.emplace_back(Name, ReadData);
}

void TReader::ReadListBegin()
{
    if (readByte() != vaList)
        invalidValue();
}

void TReader::ReadListEnd()
{
    if (readByte() != vaNull)
        invalidValue();
}

bool TReader::EndOfList()
{
    char next = 0;
    // Only peeks, so that the zero stays in the stream for ReadListEnd. An empty text is not
    // mistaken for the end, as it starts with its kind byte, which is not zero.
    if (m_stream.peek(&next, 1) != 1)
        throw EReadError(QStringLiteral("Stream-Lesefehler"));
    return quint8(next) == vaNull;
}

QString TReader::ReadString()
{
    switch (readByte()) {
    case vaString:
        // The inner call takes the length byte, so this form holds at most 255 bytes.
        return AnsiToUnicode(readBytes(readByte()));
    case vaLString:
        return AnsiToUnicode(readBytes(readLength()));
    case vaWString: {
        // Widened before doubling: a length of 2147483647 units would overflow 32 bits.
        const QByteArray units = readBytes(qint64(readLength()) * 2);
        QString text(units.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(units.constData(), text.size(), text.data());
        return text;
    }
    case vaUTF8String:
        return QString::fromUtf8(readBytes(readLength()));
    default:
        invalidValue();
    }
}

quint8 TReader::readByte()
{
    char c = 0;
    if (!m_stream.getChar(&c))
        throw EReadError(QStringLiteral("Stream-Lesefehler"));
    return quint8(c);
}

// Read in pieces: a length from the stream reserves no more than the stream holds.
QByteArray TReader::readBytes(qint64 count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        // An empty piece means the stream ended or failed before count bytes came; a shorter piece
        // is fine and the loop asks for the rest.
        const QByteArray piece = m_stream.read(std::min<qint64>(count - bytes.size(), 65536));
        if (piece.isEmpty())
            throw EReadError(QStringLiteral("Stream-Lesefehler"));
        bytes += piece;
    }
    return bytes;
}

qint32 TReader::readLength()
{
    const QByteArray bytes = readBytes(4);
    const qint32 length = qFromLittleEndian<qint32>(bytes.constData());
    // The length is signed, so four bytes of 0xFF read as -1 and are refused here instead of
    // passing as an empty text.
    if (length < 0)
        invalidValue();
    return length;
}

} // namespace zq::rtl
