/*
 * Holds BSON values in memory and converts whole documents to and from their bytes. The static
 * makers create typed values, the readers throw when asked for another type, and documents and
 * arrays keep their elements in a shared store that is copied before a change. BsonEncode walks
 * such a tree recursively and throws on values it cannot write. BsonDecode runs a bounds-checked
 * Reader over the bytes, rebuilds the tree through the same makers and reports bad input by its
 * result and an error text instead.
 */
#include "text/zqBson.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QtEndian>

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

using namespace zq::rtl;

namespace zq {

// Element store of documents and arrays. Order and duplicate names are kept; array elements carry
// an empty name, since nameAt derives theirs from the position.
struct BsonElements
{
    std::vector<std::pair<QString, BsonValue>> items;
};

namespace {

// Deeper documents than this are refused by the decoder: each level costs stack.
constexpr int kMaxDepth = 100;

[[noreturn]] void wrongType()
{
    throw EInvalidOperation(QStringLiteral("BSON value has another type"));
}

} // namespace

// --- Construction -------------------------------------------------------------

#define ZQ_BSON_MAKE(type)                                                                                   \
    BsonValue v;                                                                                             \
    v.m_assigned = true;                                                                                     \
    v.m_type = type

BsonValue BsonValue::Null()
{
    ZQ_BSON_MAKE(BsonType::Null);
    return v;
}

BsonValue BsonValue::Undefined()
{
    ZQ_BSON_MAKE(BsonType::Undefined);
    return v;
}

BsonValue BsonValue::MinKey()
{
    ZQ_BSON_MAKE(BsonType::MinKey);
    return v;
}

BsonValue BsonValue::MaxKey()
{
    ZQ_BSON_MAKE(BsonType::MaxKey);
    return v;
}

BsonValue BsonValue::Boolean(bool value)
{
    ZQ_BSON_MAKE(BsonType::Boolean);
    v.m_int = value ? 1 : 0;
    return v;
}

BsonValue BsonValue::Int32(qint32 value)
{
    ZQ_BSON_MAKE(BsonType::Int32);
    v.m_int = value;
    return v;
}

BsonValue BsonValue::Int64(qint64 value)
{
    ZQ_BSON_MAKE(BsonType::Int64);
    v.m_int = value;
    return v;
}

BsonValue BsonValue::Double(double value)
{
    ZQ_BSON_MAKE(BsonType::Double);
    v.m_double = value;
    return v;
}

BsonValue BsonValue::String(const QString &value)
{
    ZQ_BSON_MAKE(BsonType::String);
    v.m_text = value;
    return v;
}

BsonValue BsonValue::JavaScript(const QString &code)
{
    ZQ_BSON_MAKE(BsonType::JavaScript);
    v.m_text = code;
    return v;
}

BsonValue BsonValue::Symbol(const QString &name)
{
    ZQ_BSON_MAKE(BsonType::Symbol);
    v.m_text = name;
    return v;
}

BsonValue BsonValue::DateTime(qint64 msecsSinceEpochUtc)
{
    ZQ_BSON_MAKE(BsonType::DateTime);
    v.m_int = msecsSinceEpochUtc;
    return v;
}

BsonValue BsonValue::Binary(const QByteArray &data, quint8 subType)
{
    ZQ_BSON_MAKE(BsonType::Binary);
    v.m_bytes = data;
    v.m_subType = subType;
    return v;
}

BsonValue BsonValue::ObjectId(const QByteArray &id)
{
    // Checked here so that the encoder can write the id without a length, and the decoder can
    // count on a fixed 12 bytes.
    if (id.size() != 12)
        throw EArgumentException(QStringLiteral("BSON object id must have 12 bytes"));
    ZQ_BSON_MAKE(BsonType::ObjectId);
    v.m_bytes = id;
    return v;
}

BsonValue BsonValue::Timestamp(quint64 value)
{
    ZQ_BSON_MAKE(BsonType::Timestamp);
    // Keeps the 64 bits in the signed field that the integers use; asTimestamp casts them back
    // unchanged.
    v.m_int = qint64(value);
    return v;
}

BsonValue BsonValue::RegularExpression(const QString &pattern, const QString &options)
{
    ZQ_BSON_MAKE(BsonType::RegularExpression);
    v.m_text = pattern;
    v.m_text2 = options;
    return v;
}

BsonValue BsonValue::Document()
{
    ZQ_BSON_MAKE(BsonType::Document);
    // The store exists from the start, even for an empty document, because the readers dereference
    // m_elements without testing it.
    v.m_elements = std::make_shared<BsonElements>();
    return v;
}

BsonValue BsonValue::Array()
{
    ZQ_BSON_MAKE(BsonType::Array);
    v.m_elements = std::make_shared<BsonElements>();
    return v;
}

#undef ZQ_BSON_MAKE

// --- Readers ------------------------------------------------------------------

BsonType BsonValue::type() const
{
    // The typed readers reach this test through requireType or requireContainer, so an unassigned
    // value throws in them before any payload is looked at.
    if (!m_assigned)
        throw EInvalidOperation(QStringLiteral("BSON value is not assigned"));
    return m_type;
}

void BsonValue::requireType(BsonType wanted) const
{
    if (type() != wanted)
        wrongType();
}

void BsonValue::requireContainer() const
{
    const BsonType t = type();
    if (t != BsonType::Document && t != BsonType::Array)
        wrongType();
}

bool BsonValue::asBoolean() const
{
    requireType(BsonType::Boolean);
    return m_int != 0;
}

qint32 BsonValue::asInt32() const
{
    requireType(BsonType::Int32);
    return qint32(m_int);
}

qint64 BsonValue::asInt64() const
{
    requireType(BsonType::Int64);
    return m_int;
}

double BsonValue::asDouble() const
{
    requireType(BsonType::Double);
    return m_double;
}

QString BsonValue::asString() const
{
    // Three types share m_text and this reader; type() tells them apart. The pattern of a regular
    // expression is also kept there but has its own reader.
    const BsonType t = type();
    if (t != BsonType::String && t != BsonType::JavaScript && t != BsonType::Symbol)
        wrongType();
    return m_text;
}

qint64 BsonValue::asDateTime() const
{
    requireType(BsonType::DateTime);
    return m_int;
}

quint64 BsonValue::asTimestamp() const
{
    requireType(BsonType::Timestamp);
    return quint64(m_int);
}

QByteArray BsonValue::asBinary() const
{
    requireType(BsonType::Binary);
    return m_bytes;
}

quint8 BsonValue::binarySubType() const
{
    requireType(BsonType::Binary);
    return m_subType;
}

QByteArray BsonValue::asObjectId() const
{
    requireType(BsonType::ObjectId);
    return m_bytes;
}

QString BsonValue::objectIdHex() const
{
    return QString::fromLatin1(asObjectId().toHex());
}

QString BsonValue::regexPattern() const
{
    requireType(BsonType::RegularExpression);
    return m_text;
}

QString BsonValue::regexOptions() const
{
    requireType(BsonType::RegularExpression);
    return m_text2;
}

qsizetype BsonValue::count() const
{
    requireContainer();
    return qsizetype(m_elements->items.size());
}

QString BsonValue::nameAt(qsizetype index) const
{
    requireContainer();
    if (index < 0 || size_t(index) >= m_elements->items.size())
        throw EArgumentOutOfRangeException(QStringLiteral("BSON element index out of range"));
    // Gives the names that the encoder writes for arrays: the third element is "2".
    if (m_type == BsonType::Array)
        return QString::number(index);
    return m_elements->items[size_t(index)].first;
}

// The reference points into the element store, so an append to this value can make it invalid;
// copy the value if it has to last longer.
const BsonValue &BsonValue::at(qsizetype index) const
{
    requireContainer();
    if (index < 0 || size_t(index) >= m_elements->items.size())
        throw EArgumentOutOfRangeException(QStringLiteral("BSON element index out of range"));
    return m_elements->items[size_t(index)].second;
}

// Searches from the front and gives the first match when a name occurs twice, or nullptr when it
// is absent. As with at, an append can invalidate the pointer.
const BsonValue *BsonValue::find(const QString &name) const
{
    requireContainer();
    for (const auto &item : m_elements->items)
        if (item.first == name)
            return &item.second;
    return nullptr;
}

// Adds the element at the end without looking for the name, so a second element with the same name
// is kept beside the first.
void BsonValue::append(const QString &name, const BsonValue &value)
{
    requireType(BsonType::Document);
    // Copies of a value share one store. It is duplicated before the change so that the other
    // copies do not see the new element; nested containers stay shared until they are changed
    // themselves.
    if (m_elements.use_count() > 1)
        m_elements = std::make_shared<BsonElements>(*m_elements);
    m_elements->items.emplace_back(name, value);
}

void BsonValue::append(const BsonValue &value)
{
    requireType(BsonType::Array);
    if (m_elements.use_count() > 1)
        m_elements = std::make_shared<BsonElements>(*m_elements);
    m_elements->items.emplace_back(QString(), value);
}

// Deep comparison that takes the type into account: an Int32 1 and an Int64 1 differ. Two
// unassigned values are equal.
bool operator==(const BsonValue &a, const BsonValue &b)
{
    if (a.m_assigned != b.m_assigned)
        return false;
    if (!a.m_assigned)
        return true;
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    // The bit comparison also makes 0.0 and -0.0 different.
    case BsonType::Double:
        // Bitwise, so that NaN equals itself after a round trip.
        return std::bit_cast<quint64>(a.m_double) == std::bit_cast<quint64>(b.m_double);
    case BsonType::String:
    case BsonType::JavaScript:
    case BsonType::Symbol:
        return a.m_text == b.m_text;
    case BsonType::RegularExpression:
        return a.m_text == b.m_text && a.m_text2 == b.m_text2;
    case BsonType::Binary:
        return a.m_subType == b.m_subType && a.m_bytes == b.m_bytes;
    case BsonType::ObjectId:
        return a.m_bytes == b.m_bytes;
    case BsonType::Document:
    case BsonType::Array:
        // Copies that still share a store are equal without a walk through the elements.
        if (a.m_elements == b.m_elements)
            return true;
        if (a.m_elements->items.size() != b.m_elements->items.size())
            return false;
        for (size_t i = 0; i < a.m_elements->items.size(); ++i) {
            const auto &x = a.m_elements->items[i];
            const auto &y = b.m_elements->items[i];
            // Elements are compared in order, so the same fields in another order are unequal.
            // Names count for documents alone, as arrays do not store any.
            if ((a.m_type == BsonType::Document && x.first != y.first) || !(x.second == y.second))
                return false;
        }
        return true;
    // Booleans, integers, dates and timestamps all keep their payload in m_int.
    default:
        return a.m_int == b.m_int;
    }
}

// --- Encoding -----------------------------------------------------------------

namespace {

void putInt32(QByteArray &out, qint32 v)
{
    // The bytes are little-endian on any host, as BSON requires.
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putInt64(QByteArray &out, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

void putCString(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    // This form has no length in front and ends at its first NUL, so a NUL inside would cut the
    // name and let the rest be read as other data.
    if (u.contains('\0'))
        throw EArgumentException(QStringLiteral("BSON names and patterns cannot hold a NUL character"));
    out.append(u);
    out.append('\0');
}

// Unlike putCString, this writes a length, so a NUL inside the text is allowed. The length counts
// UTF-8 bytes and the terminator: "é" takes two bytes and is written with length 3.
void putString(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    putInt32(out, qint32(u.size() + 1));
    out.append(u);
    out.append('\0');
}

// Declared ahead because encodeValue and encodeDocument call each other for nested containers.
void encodeDocument(QByteArray &out, const BsonValue &doc);

// Writes the payload alone; encodeDocument has already written the type byte and the name.
void encodeValue(QByteArray &out, const BsonValue &v)
{
    switch (v.type()) {
    case BsonType::Double:
        // The bit pattern goes out unchanged, so NaN payloads and the sign of zero survive.
        putInt64(out, std::bit_cast<qint64>(v.asDouble()));
        break;
    case BsonType::String:
    case BsonType::JavaScript:
    case BsonType::Symbol:
        putString(out, v.asString());
        break;
    case BsonType::Document:
    case BsonType::Array:
        encodeDocument(out, v);
        break;
    case BsonType::Binary: {
        const QByteArray data = v.asBinary();
        // The length counts the data without the subtype byte that follows it; the decoder adds
        // that byte again in its range check.
        putInt32(out, qint32(data.size()));
        out.append(char(v.binarySubType()));
        out.append(data);
        break;
    }
    case BsonType::ObjectId:
        out.append(v.asObjectId());
        break;
    case BsonType::Boolean:
        out.append(v.asBoolean() ? '\1' : '\0');
        break;
    case BsonType::DateTime:
        putInt64(out, v.asDateTime());
        break;
    case BsonType::RegularExpression:
        putCString(out, v.regexPattern());
        putCString(out, v.regexOptions());
        break;
    case BsonType::Int32:
        putInt32(out, v.asInt32());
        break;
    case BsonType::Timestamp:
        putInt64(out, qint64(v.asTimestamp()));
        break;
    case BsonType::Int64:
        putInt64(out, v.asInt64());
        break;
    // These types have no payload: the type byte and the name say everything.
    case BsonType::Null:
    case BsonType::Undefined:
    case BsonType::MinKey:
    case BsonType::MaxKey:
        break;
    }
}

void encodeDocument(QByteArray &out, const BsonValue &doc)
{
    // Kept as an index and not as a pointer, because out may move its buffer while the elements
    // are appended.
    const qsizetype start = out.size();
    putInt32(out, 0); // patched below
    for (qsizetype i = 0; i < doc.count(); ++i) {
        const BsonValue &item = doc.at(i);
        // Tested before item.type(), which would throw a different exception for an unassigned
        // value.
        if (!item.isAssigned())
            throw EArgumentException(QStringLiteral("BSON document holds an unassigned value"));
        // The enum value itself is the type byte in the data, and the decoder casts it back, so
        // the numbers of BsonType must not be changed.
        out.append(char(item.type()));
        putCString(out, doc.nameAt(i));
        encodeValue(out, item);
    }
    out.append('\0');
    // The length covers its own four bytes and the closing NUL. An empty document is 05 00 00 00
    // 00, which is also the smallest length that the decoder accepts.
    const qsizetype length = out.size() - start;
    if (length > std::numeric_limits<qint32>::max())
        throw EArgumentException(QStringLiteral("BSON document too large"));
    qToLittleEndian(qint32(length), out.data() + start);
}

// --- Decoding -----------------------------------------------------------------

class Reader
{
public:
    Reader(const char *data, qsizetype size) : m_data(data), m_limit(size) {}

    // Reads one document or array at the current position and calls itself through value() for
    // nested ones. After success the position is just behind the closing NUL and the limit is the
    // caller's again. After a failure neither is restored, so reading has to stop there.
    bool document(BsonType kind, BsonValue &out, int depth)
    {
        // The outermost document has depth 0, so depth 100 is still read and 101 is refused.
        if (depth > kMaxDepth)
            return fail(QStringLiteral("BSON documents nested too deeply"));
        const qsizetype start = m_pos;
        qint32 length = 0;
        if (!int32(length))
            return false;
        // Measured from the length field to the limit of the enclosing document, so a nested
        // document cannot claim bytes of its parent.
        if (length < 5 || length > m_limit - start)
            return fail(QStringLiteral("BSON document length out of bounds"));
        const qsizetype end = start + length;
        if (m_data[end - 1] != '\0')
            return fail(QStringLiteral("BSON document does not end with a NUL byte"));
        out = kind == BsonType::Array ? BsonValue::Array() : BsonValue::Document();
        const qsizetype oldLimit = m_limit;
        // The closing NUL is kept out of reach, or a name without a terminator could take it for
        // its own. For a document of 20 bytes at position 0, elements must end by 19.
        m_limit = end - 1;
        while (m_pos < m_limit) {
            const quint8 type = quint8(m_data[m_pos++]);
            QString name;
            if (!cstring(name))
                return false;
            BsonValue item;
            if (!value(type, item, depth))
                return false;
            // Names read from an array are dropped, and nameAt numbers the elements afresh. A
            // later encoding writes 0, 1, 2 whatever names the input had.
            if (kind == BsonType::Array)
                out.append(item);
            else
                out.append(name, item);
        }
        if (m_pos != m_limit)
            return fail(QStringLiteral("BSON element runs past its document"));
        // The outer loop continues with its own limit, and setting the position to end steps over
        // the closing NUL.
        m_limit = oldLimit;
        m_pos = end;
        return true;
    }

    const QString &error() const { return m_error; }

private:
    bool fail(const QString &message)
    {
        // The first message wins, so outer levels cannot hide the original cause. Returning false
        // lets callers report and leave in one statement.
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    bool need(qsizetype n)
    {
        // m_pos never exceeds m_limit, so the subtraction is not negative, and no sum is formed
        // that could overflow.
        if (n < 0 || n > m_limit - m_pos)
            return fail(QStringLiteral("BSON data ends too early"));
        return true;
    }

    bool int32(qint32 &v)
    {
        if (!need(4))
            return false;
        v = qFromLittleEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    bool int64(qint64 &v)
    {
        if (!need(8))
            return false;
        v = qFromLittleEndian<qint64>(m_data + m_pos);
        m_pos += 8;
        return true;
    }

    bool cstring(QString &s)
    {
        // The search ends at the limit of the current document, so a missing terminator is noticed
        // instead of being found in later data.
        const void *nul = std::memchr(m_data + m_pos, 0, size_t(m_limit - m_pos));
        if (!nul)
            return fail(QStringLiteral("BSON name without its NUL byte"));
        const qsizetype len = static_cast<const char *>(nul) - (m_data + m_pos);
        s = QString::fromUtf8(m_data + m_pos, len);
        m_pos += len + 1;
        return true;
    }

    bool string(QString &s)
    {
        qint32 len = 0;
        if (!int32(len))
            return false;
        // The length includes the terminator, so even an empty text has length 1. For "ab" it is
        // 3: the third byte must be NUL, and the text is the first two.
        if (len < 1 || !need(len))
            return fail(QStringLiteral("BSON string length out of bounds"));
        if (m_data[m_pos + len - 1] != '\0')
            return fail(QStringLiteral("BSON string does not end with a NUL byte"));
        s = QString::fromUtf8(m_data + m_pos, len - 1);
        m_pos += len;
        return true;
    }

    // Reads the payload for a type byte taken from the input. A byte that matches no case leaves
    // the switch and is reported as unsupported; it cannot be skipped, because its length is
    // unknown.
    bool value(quint8 type, BsonValue &out, int depth)
    {
        switch (BsonType(type)) {
        case BsonType::Double: {
            qint64 raw = 0;
            if (!int64(raw))
                return false;
            out = BsonValue::Double(std::bit_cast<double>(raw));
            return true;
        }
        case BsonType::String:
        case BsonType::JavaScript:
        case BsonType::Symbol: {
            QString s;
            if (!string(s))
                return false;
            out = type == quint8(BsonType::String)       ? BsonValue::String(s)
                  : type == quint8(BsonType::JavaScript) ? BsonValue::JavaScript(s)
                                                         : BsonValue::Symbol(s);
            return true;
        }
        case BsonType::Document:
        case BsonType::Array:
            // Containers are the one case that goes deeper, so the depth is raised here and tested
            // on entry to document().
            return document(BsonType(type), out, depth + 1);
        case BsonType::Binary: {
            qint32 len = 0;
            if (!int32(len))
                return false;
            // One check covers the subtype byte and the data. The length is widened before the 1
            // is added, so the largest qint32 does not overflow.
            if (len < 0 || !need(qsizetype(len) + 1))
                return fail(QStringLiteral("BSON binary length out of bounds"));
            const quint8 sub = quint8(m_data[m_pos++]);
            out = BsonValue::Binary(QByteArray(m_data + m_pos, len), sub);
            m_pos += len;
            return true;
        }
        case BsonType::ObjectId:
            if (!need(12))
                return false;
            out = BsonValue::ObjectId(QByteArray(m_data + m_pos, 12));
            m_pos += 12;
            return true;
        case BsonType::Boolean:
            if (!need(1))
                return false;
            // Other values are refused and not read as true, since encoding them again would give
            // a different byte.
            if (quint8(m_data[m_pos]) > 1)
                return fail(QStringLiteral("BSON Boolean is neither 0 nor 1"));
            out = BsonValue::Boolean(m_data[m_pos++] != 0);
            return true;
        case BsonType::DateTime:
        case BsonType::Timestamp:
        case BsonType::Int64: {
            qint64 v = 0;
            if (!int64(v))
                return false;
            out = type == quint8(BsonType::DateTime)    ? BsonValue::DateTime(v)
                  : type == quint8(BsonType::Timestamp) ? BsonValue::Timestamp(quint64(v))
                                                        : BsonValue::Int64(v);
            return true;
        }
        case BsonType::Int32: {
            qint32 v = 0;
            if (!int32(v))
                return false;
            out = BsonValue::Int32(v);
            return true;
        }
        case BsonType::RegularExpression: {
            QString pattern, options;
            if (!cstring(pattern) || !cstring(options))
                return false;
            out = BsonValue::RegularExpression(pattern, options);
            return true;
        }
        case BsonType::Null:
            out = BsonValue::Null();
            return true;
        case BsonType::Undefined:
            out = BsonValue::Undefined();
            return true;
        case BsonType::MinKey:
            out = BsonValue::MinKey();
            return true;
        case BsonType::MaxKey:
            out = BsonValue::MaxKey();
            return true;
        }
        // Two hex digits are printed, so a type byte of 15 shows as 0x0f.
        return fail(QStringLiteral("unsupported BSON element type 0x") +
                    QString::number(type, 16).rightJustified(2, u'0'));
    }

    const char *m_data;
    qsizetype m_pos = 0;
    qsizetype m_limit; // end of the innermost document's elements
    QString m_error;
};

} // namespace

QByteArray BsonEncode(const BsonValue &document)
{
    // isAssigned comes first because type() throws its own exception for an unassigned value.
    if (!document.isAssigned() ||
        (document.type() != BsonType::Document && document.type() != BsonType::Array))
        throw EArgumentException(QStringLiteral("only BSON documents and arrays can be encoded"));
    QByteArray out;
    // The bytes do not say whether the outermost value was an array. BsonDecode reads it back as a
    // document with the names "0", "1" and so on.
    encodeDocument(out, document);
    return out;
}

// Succeeds when data is exactly one document. On failure document is left unassigned, since the
// result is built separately and handed over at the end; error may be null.
bool BsonDecode(const QByteArray &data, BsonValue &document, QString *error)
{
    document = BsonValue();
    Reader reader(data.constData(), data.size());
    BsonValue result;
    bool ok = false;
    try {
        ok = reader.document(BsonType::Document, result, 0);
    } catch (const std::exception &e) {
        // Only allocation failures can get here.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    // document() accepts a length below the size of the data, so the rest is tested here: an empty
    // document of 5 bytes plus one more byte is refused. With ok set there are at least 5 bytes,
    // so the length can be read again.
    if (ok && qsizetype(qFromLittleEndian<qint32>(data.constData())) != data.size()) {
        if (error)
            *error = QStringLiteral("bytes after the BSON document");
        return false;
    }
    if (!ok) {
        if (error)
            *error = reader.error();
        return false;
    }
    document = result;
    if (error)
        error->clear();
    return true;
}

} // namespace zq
