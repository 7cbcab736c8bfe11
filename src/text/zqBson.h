#pragma once

// A small BSON value model and codec (documents as bsonspec.org lays them out,
// little-endian). Values are cheap to copy: documents and arrays share their
// element list until one copy is changed. The decoder checks every length
// against the bytes it has and refuses deep nesting, so it is safe on input
// from outside.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>
#include <vector>

namespace zq {

// Element type bytes of the format.
enum class BsonType : quint8 {
    Double = 0x01,
    String = 0x02,
    Document = 0x03,
    Array = 0x04,
    Binary = 0x05,
    Undefined = 0x06,
    ObjectId = 0x07,
    Boolean = 0x08,
    DateTime = 0x09,
    Null = 0x0A,
    RegularExpression = 0x0B,
    JavaScript = 0x0D,
    Symbol = 0x0E,
    Int32 = 0x10,
    Timestamp = 0x11,
    Int64 = 0x12,
    MaxKey = 0x7F,
    MinKey = 0xFF
};

struct BsonElements;

class BsonValue
{
public:
    // An unassigned value: holds nothing, not even Null. Readers refuse it.
    BsonValue() noexcept = default;

    static BsonValue Null();
    static BsonValue Undefined();
    static BsonValue MinKey();
    static BsonValue MaxKey();
    static BsonValue Boolean(bool value);
    static BsonValue Int32(qint32 value);
    static BsonValue Int64(qint64 value);
    static BsonValue Double(double value);
    static BsonValue String(const QString &value);
    static BsonValue JavaScript(const QString &code);
    static BsonValue Symbol(const QString &name);
    // Milliseconds since 1970-01-01 00:00 UTC.
    static BsonValue DateTime(qint64 msecsSinceEpochUtc);
    static BsonValue Binary(const QByteArray &data, quint8 subType = 0);
    // Exactly 12 bytes; other lengths raise EArgumentException.
    static BsonValue ObjectId(const QByteArray &id);
    // Seconds in the upper 32 bits, the increment in the lower.
    static BsonValue Timestamp(quint64 value);
    static BsonValue RegularExpression(const QString &pattern, const QString &options);
    static BsonValue Document();
    static BsonValue Array();

    bool isAssigned() const noexcept { return m_assigned; }
    // Raises EInvalidOperation for an unassigned value.
    BsonType type() const;

    // Typed readers; the wrong type (or an unassigned value) raises EInvalidOperation.
    bool asBoolean() const;
    qint32 asInt32() const;
    qint64 asInt64() const;
    double asDouble() const;
    QString asString() const; // string, JavaScript and symbol
    qint64 asDateTime() const;
    quint64 asTimestamp() const;
    QByteArray asBinary() const;
    quint8 binarySubType() const;
    QByteArray asObjectId() const;
    QString objectIdHex() const; // 24 lower-case hexadecimal digits
    QString regexPattern() const;
    QString regexOptions() const;

    // Documents and arrays. Array elements are named "0", "1", ... when written.
    qsizetype count() const;
    QString nameAt(qsizetype index) const;
    const BsonValue &at(qsizetype index) const;
    // The first element of that name, or nullptr.
    const BsonValue *find(const QString &name) const;
    void append(const QString &name, const BsonValue &value); // documents
    void append(const BsonValue &value);                      // arrays

    friend bool operator==(const BsonValue &a, const BsonValue &b);

private:
    void requireType(BsonType wanted) const;
    void requireContainer() const;

    bool m_assigned = false;
    BsonType m_type = BsonType::Null;
    quint8 m_subType = 0;
    qint64 m_int = 0; // Int32, Int64, DateTime, Timestamp, Boolean
    double m_double = 0;
    QString m_text;     // String, JavaScript, Symbol, regex pattern
    QString m_text2;    // regex options
    QByteArray m_bytes; // Binary, ObjectId
    std::shared_ptr<BsonElements> m_elements;
};

// The bytes of a document (or of an array, written as a document with the
// keys "0", "1", ...). Raises EArgumentException for any other value and for
// names holding a NUL character.
QByteArray BsonEncode(const BsonValue &document);

// Reads one document that must fill Data exactly. On failure gives false, an
// unassigned Document and the reason in *Error (when given). Never raises.
bool BsonDecode(const QByteArray &data, BsonValue &document, QString *error = nullptr);

} // namespace zq
