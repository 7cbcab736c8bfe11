#pragma once

#include "platform/rtl/Object.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

class QIODevice;

namespace zq::rtl {

class TFiler;
class TReader;
class TWriter;

// An object that can be copied into objects of other kinds and stored in a stream: it names the
// data it stores (DefineProperties) and copies itself where the destination does not know how
// (AssignTo). Used by one thread at a time.
class TPersistent : public TObject
{
public:
    // Copies Source into this object. Here Source is asked to assign itself (AssignTo), which
    // raises EConvertError when neither kind knows the other.
    virtual void Assign(const TPersistent &Source);
    // The class name that messages show.
    virtual QString ClassName() const;

protected:
    virtual void AssignTo(TPersistent &Dest) const;
    // The data the object stores: one DefineProperty call on Filer per named value.
    virtual void DefineProperties(TFiler &Filer);
    // Raises EConvertError "<Source> kann nicht zu <this> zugewiesen werden".
    [[noreturn]] void AssignError(const TPersistent *Source) const;

    friend class TReader;
    friend class TWriter;
};

// The side of a stream that an object's DefineProperties talks to. Ancestor, when set, is the
// object the stored one inherits from: data equal to the ancestor's need not be written.
class TFiler
{
public:
    using TReaderProc = std::function<void(TReader &)>;
    using TWriterProc = std::function<void(TWriter &)>;

    virtual ~TFiler() = default;
    // A named value of the object: ReadData reads it back, WriteData writes it when HasData.
    virtual void DefineProperty(const QString &Name, const TReaderProc &ReadData,
                                const TWriterProc &WriteData, bool HasData) = 0;

    const TPersistent *Ancestor = nullptr;
};

// Writes an object's defined values in the binary property form: each value as its name (a
// length byte and Latin-1 characters) and its data, the whole ended by a zero byte. Write
// failures raise EWriteError.
class TWriter : public TFiler
{
public:
    explicit TWriter(QIODevice &Stream) : m_stream(Stream) {}

    // Every value of Instance that has data, then the end mark.
    void WriteProperties(TPersistent &Instance);
    void DefineProperty(const QString &Name, const TReaderProc &ReadData, const TWriterProc &WriteData,
                        bool HasData) override;

    void WriteListBegin();
    void WriteListEnd();
    // As UTF-8 text of a 32-bit length.
    void WriteString(const QString &Value);

private:
    void write(const QByteArray &bytes);

    QIODevice &m_stream;
};

// Reads what TWriter wrote into an object. A value the object does not define, or data of
// another form than asked for, raises EReadError.
class TReader : public TFiler
{
public:
    explicit TReader(QIODevice &Stream) : m_stream(Stream) {}

    // The stored values up to the end mark, each handed to the object's reader of that name.
    void ReadProperties(TPersistent &Instance);
    void DefineProperty(const QString &Name, const TReaderProc &ReadData, const TWriterProc &WriteData,
                        bool HasData) override;

    void ReadListBegin();
    void ReadListEnd();
    // True when the next item is the end of the list being read.
    bool EndOfList();
    // A text in any of the stream's text forms (short, long, UTF-16 or UTF-8).
    QString ReadString();

private:
    quint8 readByte();
    QByteArray readBytes(qint64 count);
    qint32 readLength();

    QIODevice &m_stream;
    std::vector<std::pair<QString, TReaderProc>> m_readers;
};

} // namespace zq::rtl
