/*
 * Implements a value whose type is chosen at run time: a type tag, m_type, says which member of
 * the union m_u is live, and the life cycle code builds and destroys that member by hand.
 * Conversions first follow references with deref, then branch on the tag, and either return a
 * value or throw through castError or overflowError. Narrow integer targets go through the 64-bit
 * reading in toInt64Checked and are range-checked afterwards. VarAsType picks the conversion for a
 * requested tag, while toQVariant and fromQVariant carry values across to Qt, arrays element by
 * element.
 */
#include "platform/rtl/Variant.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant_p.h"

#include <cmath>
#include <limits>

namespace zq::rtl {

// ---------------------------------------------------------------------------
// Errors and names

QString VarTypeAsText(TVarType type)
{
    // Indexed directly by the base type, so the order must follow the numeric tag values and the
    // table must reach varUInt64, the last index the test below lets through.
    static const char *const names[] = {"Empty",    "Null",     "Smallint", "Integer",  "Single",   "Double",
                                        "Currency", "Date",     "OleStr",   "Dispatch", "Error",    "Boolean",
                                        "Variant",  "Unknown",  "Decimal",  "$000F",    "ShortInt", "Byte",
                                        "Word",     "LongWord", "Int64",    "UInt64"};
    const TVarType base = type & varTypeMask;
    QString result;
    if (base <= varUInt64)
        result = QLatin1String(names[base]);
    else if (base == varString)
        result = QStringLiteral("String");
    else if (base == varUString)
        result = QStringLiteral("UnicodeString");
    else if (base == varAny)
        result = QStringLiteral("Any");
    else
        result = QStringLiteral("$%1").arg(base, 4, 16, QLatin1Char('0')).toUpper();
    // The array prefix goes on before the reference prefix, so a tag with both flags over Integer
    // reads "ByRef Array Integer".
    if (type & varArray)
        result = QStringLiteral("Array ") + result;
    if (type & varByRef)
        result = QStringLiteral("ByRef ") + result;
    return result;
}

namespace varimpl {

// Throws when a value has no reading in the target type. Several callers end with this call and
// have nothing to return after it, so it must not come back.
void castError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VarTypeAsText(from), VarTypeAsText(to)));
}

// Throws when a value can be read but does not fit the target, which lets callers tell a range
// problem from a type mismatch.
void overflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError(
        QStringLiteral("Overflow while converting variant of type (%1) into type (%2)")
            .arg(VarTypeAsText(from), VarTypeAsText(to)));
}

void invalidOp()
{
    throw EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
}

// Rounds to the nearest whole number; under the default floating-point rounding mode halves go to
// the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The two tags serve only the error text.
qint64 roundEven(double v, TVarType from, TVarType to)
{
    // NaN would pass both comparisons of the range test below, so it has to be stopped here,
    // before the cast to qint64.
    if (!std::isfinite(v))
        overflowError(from, to);
    const double r = std::nearbyint(v);
    // The upper bound is 2^63 itself and is excluded, because the largest qint64, 2^63 - 1, has no
    // exact double. The lower bound, -2^63, is exact and is allowed.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        overflowError(from, to);
    return qint64(r);
}

} // namespace varimpl

using namespace varimpl;

// ---------------------------------------------------------------------------
// Life cycle and construction

static_assert(sizeof(Variant) <= 32, "a Variant stays as small as a QVariant");

// Ends the life of whatever object sits in the union, then leaves a valid Empty value. Because the
// tag is reset, a second call finds a scalar and does nothing, which moveFrom relies on when the
// moved-from variant is later destructed.
void Variant::destroy() noexcept
{
    switch (VarAccess::kindOf(m_type)) {
    case VarAccess::Kind::Text:
        VarAccess::textPtr(*this)->~QString();
        break;
    case VarAccess::Kind::Bytes:
        VarAccess::bytesPtr(*this)->~QByteArray();
        break;
    case VarAccess::Kind::Array:
        VarAccess::arrayPtr(*this)->~shared_ptr();
        break;
    case VarAccess::Kind::Scalar:
        break;
    }
    m_u.i = 0;
    m_type = varEmpty;
}

// Builds a copy in the raw union storage, so this variant must not hold a live string, byte array
// or array pointer at that moment; such an object would be overwritten without its destructor
// running. Arrays copy the shared_ptr, so both variants then refer to the same array data.
void Variant::copyFrom(const Variant &other)
{
    switch (VarAccess::kindOf(other.m_type)) {
    case VarAccess::Kind::Text:
        new (m_u.text) QString(VarAccess::textRef(other));
        break;
    case VarAccess::Kind::Bytes:
        new (m_u.bytes) QByteArray(VarAccess::bytesRef(other));
        break;
    case VarAccess::Kind::Array:
        new (m_u.array) VarAccess::ArrayPtr(VarAccess::arrayRef(other));
        break;
    case VarAccess::Kind::Scalar:
        m_u.u = other.m_u.u;
        break;
    }
    // Set last, so the tag does not announce an object before it has been constructed.
    m_type = other.m_type;
}

// Has the same precondition as copyFrom: nothing live may be in this union.
void Variant::moveFrom(Variant &other) noexcept
{
    switch (VarAccess::kindOf(other.m_type)) {
    case VarAccess::Kind::Text:
        new (m_u.text) QString(std::move(*VarAccess::textPtr(other)));
        break;
    case VarAccess::Kind::Bytes:
        new (m_u.bytes) QByteArray(std::move(*VarAccess::bytesPtr(other)));
        break;
    case VarAccess::Kind::Array:
        new (m_u.array) VarAccess::ArrayPtr(std::move(*VarAccess::arrayPtr(other)));
        break;
    case VarAccess::Kind::Scalar:
        m_u.u = other.m_u.u;
        break;
    }
    m_type = other.m_type;
    // A moved-from QString, QByteArray or shared_ptr is still an object that needs its destructor;
    // this runs it and leaves the source Empty.
    other.destroy();
}

Variant::Variant(const Variant &other)
{
    copyFrom(other);
}

Variant::Variant(Variant &&other) noexcept
{
    moveFrom(other);
}

Variant &Variant::operator=(const Variant &other)
{
    if (this != &other) {
        Variant copy(other); // other may live inside this (an array element)
        destroy();
        moveFrom(copy);
    }
    return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept
{
    if (this != &other) {
        // Taking the value out first matters when other is an element of the array held here:
        // destroy() may drop the last reference to that array and free other with it.
        Variant taken(std::move(other));
        destroy();
        moveFrom(taken);
    }
    return *this;
}

Variant::~Variant()
{
    destroy();
}

Variant::Variant(bool value) noexcept : m_type(varBoolean)
{
    // True is kept as -1, not 1, and this shows in numeric conversions: toCurrency turns True into
    // -1. Code that tests a boolean should compare with zero.
    m_u.i = value ? -1 : 0;
}
Variant::Variant(qint8 value) noexcept : m_type(varShortInt)
{
    // Signed and narrower unsigned integers are all widened into the 64-bit m_u.i, so one read
    // through i64 serves them and only the tag remembers the original width. A quint32 of
    // 4294967295 stays positive there.
    m_u.i = value;
}
Variant::Variant(quint8 value) noexcept : m_type(varByte)
{
    m_u.i = value;
}
Variant::Variant(qint16 value) noexcept : m_type(varSmallint)
{
    m_u.i = value;
}
Variant::Variant(quint16 value) noexcept : m_type(varWord)
{
    m_u.i = value;
}
Variant::Variant(qint32 value) noexcept : m_type(varInteger)
{
    m_u.i = value;
}
Variant::Variant(quint32 value) noexcept : m_type(varLongWord)
{
    m_u.i = value;
}
// A long is tagged varInt64 whatever its width on the platform, so the tag does not vary between
// systems.
Variant::Variant(long value) noexcept : m_type(varInt64)
{
    m_u.i = value;
}
Variant::Variant(unsigned long value) noexcept : m_type(varUInt64)
{
    // Full-range unsigned values use m_u.u; read as signed, anything from 2^63 up would look
    // negative, which is why conversions test varUInt64 separately.
    m_u.u = value;
}
Variant::Variant(long long value) noexcept : m_type(varInt64)
{
    m_u.i = value;
}
Variant::Variant(unsigned long long value) noexcept : m_type(varUInt64)
{
    m_u.u = value;
}
Variant::Variant(float value) noexcept : m_type(varSingle)
{
    // Widening to double is exact, but the extra digits mean nothing; VarToStr therefore prints a
    // varSingle with 7 significant digits.
    m_u.d = value;
}
Variant::Variant(double value) noexcept : m_type(varDouble)
{
    m_u.d = value;
}
Variant::Variant(Currency value) noexcept : m_type(varCurrency)
{
    // The scaled integer is stored as it is, so the amount survives without a trip through double.
    // It must be read back with Currency::FromRaw and not as a plain whole number.
    m_u.i = value.raw();
}
Variant::Variant(TDateTime value) noexcept : m_type(varDate)
{
    m_u.d = double(value);
}
Variant::Variant(const QString &value) : m_type(varUString)
{
    new (m_u.text) QString(value);
}
Variant::Variant(QString &&value) noexcept : m_type(varUString)
{
    new (m_u.text) QString(std::move(value));
}
Variant::Variant(const char *utf8) : Variant(QString::fromUtf8(utf8)) {}
Variant::Variant(const char16_t *utf16) : Variant(QString::fromUtf16(utf16)) {}
Variant::Variant(QLatin1StringView value) : Variant(QString(value)) {}
Variant::Variant(const QByteArray &value) : m_type(varString)
{
    // The bytes are kept undecoded; VarAccess::text turns them into Unicode when a conversion
    // needs text.
    new (m_u.bytes) QByteArray(value);
}
Variant::Variant(QChar value) : Variant(QString(value)) {}

Variant Variant::Null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

// Retagging is enough because varOleStr and varUString both keep a QString in the union. Changing
// to a tag with another kind of payload would make destroy() run the wrong destructor.
Variant Variant::OleStr(const QString &value)
{
    Variant v(value);
    v.m_type = varOleStr;
    return v;
}

Variant Variant::Error(qint32 code)
{
    Variant v(code);
    v.m_type = varError;
    return v;
}

// Keeps only the address. destroy() has no step that releases an object, so the caller remains
// responsible for its lifetime.
Variant Variant::FromObject(const void *object)
{
    Variant v;
    VarAccess::setPointer(v, object, varUnknown);
    return v;
}

// The target is held by raw pointer and must outlive this reference and the copies made of it,
// since every deref() reads through it.
Variant Variant::ByRef(Variant *target)
{
    Variant v;
    VarAccess::setPointer(v, target, varByRef | varVariant);
    return v;
}

Variant Null()
{
    return Variant::Null();
}

Variant Unassigned()
{
    return Variant();
}

// Looks through references, so a reference to an Empty variant counts as empty, while a reference
// with a null target does not.
bool Variant::isEmpty() const noexcept
{
    return deref().m_type == varEmpty;
}

bool Variant::isNull() const noexcept
{
    return deref().m_type == varNull;
}

// Gives access to the stored QString without a copy and without following references. It is null
// for varString, whose bytes would first need decoding. The pointer goes stale once this variant
// is assigned to or destroyed.
const QString *Variant::storedText() const noexcept
{
    return VarAccess::kindOf(m_type) == VarAccess::Kind::Text ? &VarAccess::textRef(*this) : nullptr;
}

// Returns the variant itself when it is not a reference. With a null target, or after 16 steps,
// the result still carries the reference tag, so callers must be ready for that type; the
// conversions let it fall through to castError.
const Variant &Variant::deref() const noexcept
{
    const Variant *v = this;
    // A chain of references ends at the first value; a bounded walk guards against cycles.
    for (int depth = 0; depth < 16 && v->m_type == (varByRef | varVariant); ++depth) {
        const void *p = VarAccess::pointer(*v);
        if (!p)
            break;
        v = static_cast<const Variant *>(p);
    }
    return *v;
}

// Strict comparison: tags must match, nothing is converted and references are not followed, so an
// Integer 1 and a Double 1.0 differ. Two references are identical when they hold the same address.
bool Variant::isIdentical(const Variant &other) const noexcept
{
    if (m_type != other.m_type)
        return false;
    switch (VarAccess::kindOf(m_type)) {
    case VarAccess::Kind::Text:
        return VarAccess::textRef(*this) == VarAccess::textRef(other);
    case VarAccess::Kind::Bytes:
        return VarAccess::bytesRef(*this) == VarAccess::bytesRef(other);
    case VarAccess::Kind::Array: {
        const VarArrayData *a = VarAccess::array(*this);
        const VarArrayData *b = VarAccess::array(other);
        // Copies share their array data, so this shortcut settles the common case without visiting
        // the elements; it also covers two null pointers.
        if (a == b)
            return true;
        // Equal sizes have to be established here, because the loop below indexes both item lists
        // with one counter.
        if (!a || !b || a->elementType != b->elementType || a->bounds != b->bounds ||
            a->items.size() != b->items.size())
            return false;
        for (size_t i = 0; i < b->items.size(); ++i)
            if (!a->items[i].isIdentical(b->items[i]))
                return false;
        return true;
    }
    case VarAccess::Kind::Scalar:
        break;
    }
    // Reals are compared as numbers, not as bits: 0.0 equals -0.0, and two NaNs count as identical
    // although == says otherwise.
    if (storesReal(m_type))
        return m_u.d == other.m_u.d || (std::isnan(m_u.d) && std::isnan(other.m_u.d));
    return m_u.u == other.m_u.u;
}

// ---------------------------------------------------------------------------
// Classification

TVarType VarType(const Variant &v)
{
    return v.type();
}

bool VarIsEmpty(const Variant &v)
{
    return v.deref().type() == varEmpty;
}

bool VarIsNull(const Variant &v)
{
    return v.deref().type() == varNull;
}

// Wider than VarIsEmpty: an object variant holding a null pointer is clear too. Null is not, since
// it is a value in its own right.
bool VarIsClear(const Variant &v)
{
    const Variant &d = v.deref();
    if (d.type() == varEmpty)
        return true;
    if (d.type() == varUnknown || d.type() == varDispatch)
        return VarAccess::pointer(d) == nullptr;
    return false;
}

bool VarIsNumeric(const Variant &v)
{
    return VarIsOrdinal(v) || VarIsFloat(v);
}

// Booleans count as ordinal, and so VarIsNumeric accepts them as well.
bool VarIsOrdinal(const Variant &v)
{
    const TVarType t = v.deref().type();
    return isIntegerType(t) || t == varBoolean;
}

// Currency is included even though it is stored as an integer. Dates are left out even though they
// are stored as a double.
bool VarIsFloat(const Variant &v)
{
    const TVarType t = v.deref().type();
    return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsStr(const Variant &v)
{
    return isStringType(v.deref().type());
}

// Tests the flag alone, whatever the element type in the lower bits.
bool VarIsArray(const Variant &v)
{
    return (v.deref().type() & varArray) != 0;
}

bool VarIsType(const Variant &v, TVarType type)
{
    return v.deref().type() == type;
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

// The return value says whether the text is one of the two words at all; the truth value itself
// goes to `value`, which stays untouched on false. Case and surrounding spaces do not matter.
bool isTrueText(const QString &s, bool &value)
{
    const QString t = s.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

// Text to a whole number: the integer reading first ($hex included), then a
// real with the process decimal separator, rounded halves to even.
qint64 textToInt64(const QString &s, TVarType from, TVarType to)
{
    qint64 i = 0;
    // If the integer reading fails, as for "3.5" with a point as separator, the real reading gives
    // 3.5 and the result is 4. Digits too large for 64 bits can thus end in an overflow error
    // instead of a cast error.
    if (TryStrToInt64(s.trimmed(), i))
        return i;
    double d = 0;
    if (TryStrToFloat(s, d))
        return roundEven(d, from, to);
    castError(from, to);
    return 0;
}

// Common base of the integer conversions. Empty reads as 0 and reals are rounded by roundEven;
// `target` only names the wanted type in errors, so a caller with a narrower type must check the
// range itself.
qint64 toInt64Checked(const Variant &v0, TVarType target)
{
    const Variant &v = v0.deref();
    const TVarType t = v.type();
    if (t == varEmpty)
        return 0;
    if (storesWhole(t))
        return VarAccess::i64(v);
    if (t == varUInt64) {
        const quint64 u = VarAccess::u64(v);
        // The upper half of the unsigned range has no qint64 counterpart; the cast would turn 2^63
        // into a negative number.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            overflowError(t, target);
        return qint64(u);
    }
    if (storesReal(t))
        return roundEven(VarAccess::dbl(v), t, target);
    if (t == varCurrency)
        return Currency::FromRaw(VarAccess::i64(v)).rounded();
    if (isStringType(t))
        return textToInt64(VarAccess::text(v), t, target);
    castError(t, target);
}

} // namespace

// Yields the text of the string types. For any other type it returns a null QString without an
// error, so callers in this file test isStringType or the tag first.
QString VarAccess::text(const Variant &v)
{
    switch (kindOf(v)) {
    case Kind::Text:
        return textRef(v);
    case Kind::Bytes:
        return AnsiToUnicode(bytesRef(v));
    default:
        return QString();
    }
}

qint32 Variant::toInteger() const
{
    const qint64 v = toInt64Checked(*this, varInteger);
    // The value is read in 64 bits so that the excess is still visible: 3000000000 arrives whole
    // and is refused, since the limit is 2147483647. deref() makes the message name the type of
    // the referenced value.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        overflowError(deref().type(), varInteger);
    return qint32(v);
}

qint64 Variant::toInt64() const
{
    return toInt64Checked(*this, varInt64);
}

quint64 Variant::toUInt64() const
{
    const Variant &v = deref();
    if (v.type() == varUInt64)
        return VarAccess::u64(v);
    if (isStringType(v.type())) {
        // The full unsigned range of a plain decimal text.
        bool ok = false;
        // The signed path stops at 9223372036854775807, so a text such as "18446744073709551615"
        // has to be parsed here. Hex, fractions and negative numbers fail this parse and go on to
        // toInt64Checked, where "-5" becomes -5 and then overflows.
        const quint64 u = VarAccess::text(v).trimmed().toULongLong(&ok, 10);
        if (ok)
            return u;
    }
    const qint64 s = toInt64Checked(v, varUInt64);
    if (s < 0)
        overflowError(v.type(), varUInt64);
    return quint64(s);
}

double Variant::toDouble() const
{
    const Variant &v = deref();
    const TVarType t = v.type();
    if (t == varEmpty)
        return 0.0;
    if (storesWhole(t))
        return double(VarAccess::i64(v));
    if (t == varUInt64)
        return double(VarAccess::u64(v));
    if (storesReal(t))
        return VarAccess::dbl(v);
    if (t == varCurrency)
        return Currency::FromRaw(VarAccess::i64(v)).toDouble();
    double d = 0;
    // The type test comes first, so text() is not asked for a non-string, whose empty result would
    // hide the real reason.
    if (!isStringType(t) || !TryStrToFloat(VarAccess::text(v), d))
        castError(t, varDouble);
    return d;
}

// Each source type has its own route so that precision is kept: currency is copied raw, text is
// parsed straight to currency, and only real types pass through double.
Currency Variant::toCurrency() const
{
    const Variant &v = deref();
    const TVarType t = v.type();
    if (t == varCurrency)
        return Currency::FromRaw(VarAccess::i64(v));
    if (isStringType(t)) {
        Currency c;
        if (TryStrToCurr(VarAccess::text(v), c))
            return c;
        castError(t, varCurrency);
    }
    if (isIntegerType(t) || t == varBoolean || t == varEmpty) {
        // A varUInt64 goes through the checked reading because a plain signed read would make
        // large values negative and let them past the range test below.
        const qint64 i =
            t == varUInt64 ? toInt64Checked(v, varCurrency) : (t == varEmpty ? 0 : VarAccess::i64(v));
        // Checked before the Currency is built, since its raw form is scaled and a large whole
        // number would no longer fit.
        if (i > Currency::MaxValue.truncated() || i < Currency::MinValue.truncated())
            overflowError(t, varCurrency);
        return Currency(i);
    }
    if (t == varSingle || t == varDouble || t == varDate) {
        Currency c;
        if (!TryFloatToCurr(VarAccess::dbl(v), c))
            overflowError(t, varCurrency);
        return c;
    }
    castError(t, varCurrency);
    return Currency();
}

TDateTime Variant::toDateTime() const
{
    const Variant &v = deref();
    const TVarType t = v.type();
    if (t == varDate)
        return TDateTime(VarAccess::dbl(v));
    if (isStringType(t)) {
        TDateTime d;
        if (TryStrToDateTime(VarAccess::text(v), d))
            return d;
        castError(t, varDate);
    }
    if (t == varNull || (t & (varArray | varByRef)) || t == varUnknown || t == varDispatch)
        castError(t, varDate);
    return TDateTime(v.toDouble());
}

bool Variant::toBoolean() const
{
    const Variant &v = deref();
    const TVarType t = v.type();
    if (t == varEmpty)
        return false;
    // The raw currency integer is enough here, because scaling leaves zero at zero and everything
    // else nonzero.
    if (storesWhole(t) || t == varCurrency)
        return VarAccess::i64(v) != 0;
    if (t == varUInt64)
        return VarAccess::u64(v) != 0;
    if (storesReal(t))
        return VarAccess::dbl(v) != 0.0;
    if (!isStringType(t))
        castError(t, varBoolean);
    const QString s = VarAccess::text(v);
    bool b = false;
    // Words are tried first, then whole numbers, then reals: "false" gives false, "0" gives false,
    // and "0.5" fails as an integer but is nonzero as a real, so it gives true.
    if (isTrueText(s, b))
        return b;
    qint64 i = 0;
    if (TryStrToInt64(s.trimmed(), i))
        return i != 0;
    double d = 0;
    if (TryStrToFloat(s, d))
        return d != 0.0;
    castError(t, varBoolean);
}

QString Variant::toString() const
{
    return VarToStr(*this);
}

QByteArray Variant::toByteArray() const
{
    const Variant &v = deref();
    // Stored bytes go out unchanged, which avoids decoding and encoding again, where characters
    // outside the code page could be lost.
    if (v.type() == varString)
        return VarAccess::bytesRef(v);
    return UnicodeToAnsi(VarToStr(v));
}

// Empty and Null give a null pointer, other non-object types throw. The address comes back without
// its C++ type, so the caller must cast to the very type that was passed to FromObject.
void *Variant::toObject() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case varEmpty:
    case varNull:
        return nullptr;
    case varUnknown:
    case varDispatch:
        return const_cast<void *>(VarAccess::pointer(v));
    default:
        castError(v.type(), varUnknown);
        return nullptr;
    }
}

// Empty and Null both give a null string, so the result cannot tell them apart; arrays and objects
// end in castError.
QString VarToStr(const Variant &v0)
{
    const Variant &v = v0.deref();
    const TVarType t = v.type();
    if (t == varEmpty || t == varNull)
        return QString();
    // Handled before the whole-number test, so that the stored -1 or 0 comes out as a word that
    // toBoolean can read back.
    if (t == varBoolean)
        return VarAccess::i64(v) ? QStringLiteral("True") : QStringLiteral("False");
    if (storesWhole(t))
        return QString::number(VarAccess::i64(v));
    switch (t) {
    case varUInt64:
        return QString::number(VarAccess::u64(v));
    case varSingle:
        return FloatToStrPrecision(VarAccess::dbl(v), 7, FormatSettings().DecimalSeparator);
    case varDouble:
        return FloatToStr(VarAccess::dbl(v));
    case varCurrency:
        return CurrToStr(Currency::FromRaw(VarAccess::i64(v)));
    case varDate:
        return DateTimeToStr(TDateTime(VarAccess::dbl(v)));
    case varOleStr:
    case varUString:
    case varString:
        return VarAccess::text(v);
    default:
        castError(t, varUString);
    }
}

// Only Null takes the default. Empty still goes through VarToStr and gives an empty string.
QString VarToStrDef(const Variant &v, const QString &defaultValue)
{
    return VarIsNull(v) ? defaultValue : VarToStr(v);
}

namespace {

// Reads in 64 bits and rejects anything outside low..high, both inclusive, so the narrowing casts
// in VarAsType cannot drop bits: 300 asked for as varByte overflows, 255 passes.
qint64 ranged(const Variant &v, TVarType type, qint64 low, qint64 high)
{
    const qint64 i = toInt64Checked(v, type);
    if (i < low || i > high)
        overflowError(v.type(), type);
    return i;
}

} // namespace

Variant VarAsType(const Variant &v0, TVarType type)
{
    const Variant &v = v0.deref();
    // Besides saving work, this lets types without a case below, such as arrays, be converted to
    // their own type instead of failing in the default branch.
    if (v.type() == type)
        return v;
    switch (type) {
    // Asking for Empty or Null discards the value, whatever it was.
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varSmallint:
        return Variant(qint16(ranged(v, type, -32768, 32767)));
    case varInteger:
        return Variant(v.toInteger());
    case varShortInt:
        return Variant(qint8(ranged(v, type, -128, 127)));
    case varByte:
        return Variant(quint8(ranged(v, type, 0, 255)));
    case varWord:
        return Variant(quint16(ranged(v, type, 0, 65535)));
    case varLongWord:
        return Variant(quint32(ranged(v, type, 0, 4294967295LL)));
    case varInt64:
        return Variant(qint64(v.toInt64()));
    case varUInt64:
        return Variant(quint64(v.toUInt64()));
    case varSingle:
        return Variant(float(v.toDouble()));
    case varDouble:
        return Variant(v.toDouble());
    case varCurrency:
        return Variant(v.toCurrency());
    case varDate:
        return Variant(v.toDateTime());
    case varBoolean:
        return Variant(v.toBoolean());
    case varOleStr:
        return Variant::OleStr(VarToStr(v));
    case varUString:
        return Variant(VarToStr(v));
    case varString:
        return Variant(v.toByteArray());
    // Any value already is a variant, so it is returned with its own type.
    case varVariant:
        return v;
    default:
        castError(v.type(), type);
        return Variant();
    }
}

// ---------------------------------------------------------------------------
// Qt edges

QVariant Variant::toQVariant() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case varEmpty:
        return QVariant();
    case varNull:
        // Null travels as a nullptr_t and Empty as an invalid QVariant, so fromQVariant can
        // restore each of them.
        return QVariant::fromValue(nullptr);
    case varSmallint:
        // fromValue keeps the narrow Qt type; a conversion to int would bring the value back as
        // varInteger.
        return QVariant::fromValue(qint16(VarAccess::i64(v)));
    case varInteger:
    case varError:
        return QVariant(int(VarAccess::i64(v)));
    case varShortInt:
        return QVariant::fromValue(qint8(VarAccess::i64(v)));
    case varByte:
        return QVariant::fromValue(quint8(VarAccess::i64(v)));
    case varWord:
        return QVariant::fromValue(quint16(VarAccess::i64(v)));
    case varLongWord:
        return QVariant(uint(VarAccess::i64(v)));
    case varInt64:
        return QVariant(qlonglong(VarAccess::i64(v)));
    case varUInt64:
        return QVariant(qulonglong(VarAccess::u64(v)));
    case varSingle:
        return QVariant(float(VarAccess::dbl(v)));
    case varDouble:
        return QVariant(VarAccess::dbl(v));
    case varCurrency:
        // Leaves as a double, so a round trip comes back as varDouble and not as varCurrency.
        return QVariant(Currency::FromRaw(VarAccess::i64(v)).toDouble());
    case varDate:
        return QVariant(DateTimeToQDateTime(TDateTime(VarAccess::dbl(v))));
    case varBoolean:
        return QVariant(VarAccess::i64(v) != 0);
    case varOleStr:
    case varUString:
        return QVariant(VarAccess::textRef(v));
    case varString:
        return QVariant(VarAccess::bytesRef(v));
    case varUnknown:
    case varDispatch:
        return QVariant::fromValue(const_cast<void *>(VarAccess::pointer(v)));
    default:
        break;
    }
    if (v.type() & varArray) {
        const VarArrayData &a = *VarAccess::array(v);
        // Only the items go into the list, so a lower bound other than the usual one is lost.
        if (a.bounds.size() == 1) {
            QVariantList list;
            list.reserve(qsizetype(a.items.size()));
            for (const Variant &e : a.items)
                list.append(e.toQVariant());
            return list;
        }
        if (a.bounds.size() == 2) {
            // Rows by the first index, each holding the second dimension.
            QVariantList rows;
            for (int i = 0; i < a.bounds[0].count; ++i) {
                QVariantList row;
                for (int j = 0; j < a.bounds[1].count; ++j)
                    row.append(a.items[size_t(i + j * a.bounds[0].count)].toQVariant());
                rows.append(QVariant(row));
            }
            return rows;
        }
    }
    // Reached by arrays of three or more dimensions and by references that deref() could not
    // resolve.
    castError(v.type(), varVariant);
    return QVariant();
}

// Picks the tag from the Qt type id, so integers keep their width and signedness. Types without a
// case fall back to text where Qt offers a conversion.
Variant Variant::fromQVariant(const QVariant &value)
{
    if (!value.isValid())
        return Variant();
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return Variant::Null();
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::Int:
        return Variant(qint32(value.toInt()));
    case QMetaType::UInt:
        return Variant(quint32(value.toUInt()));
    case QMetaType::LongLong:
    case QMetaType::Long:
        return Variant(qint64(value.toLongLong()));
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return Variant(quint64(value.toULongLong()));
    case QMetaType::Short:
        return Variant(qint16(value.value<short>()));
    case QMetaType::UShort:
        return Variant(quint16(value.value<ushort>()));
    case QMetaType::SChar:
    case QMetaType::Char:
        return Variant(qint8(value.value<signed char>()));
    case QMetaType::UChar:
        return Variant(quint8(value.value<uchar>()));
    case QMetaType::Float:
        return Variant(value.toFloat());
    case QMetaType::Double:
        return Variant(value.toDouble());
    case QMetaType::QString:
        return Variant(value.toString());
    case QMetaType::QByteArray:
        return Variant(value.toByteArray());
    case QMetaType::QDateTime:
        return Variant(QDateTimeToDateTime(value.toDateTime()));
    case QMetaType::QDate:
        return Variant(QDateToDateTime(value.toDate()));
    case QMetaType::QTime:
        return Variant(QTimeToDateTime(value.toTime()));
    case QMetaType::VoidStar:
        return Variant::FromObject(value.value<void *>());
    case QMetaType::QObjectStar:
        // The address stored is that of the QObject base, so the result of toObject must be cast
        // to QObject * first and only then to a derived class.
        return Variant::FromObject(value.value<QObject *>());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // Elements convert recursively, so a list inside a list becomes an array held as an
        // element; the rows written by toQVariant do not merge back into one two-dimensional
        // array.
        const QVariantList list = value.toList();
        QList<Variant> items;
        items.reserve(list.size());
        for (const QVariant &e : list)
            items.append(fromQVariant(e));
        return VarArrayOf(items);
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return Variant(value.toString());
    // The Qt type has no tag of its own, so varAny stands for the source in the message.
    castError(varAny, varVariant);
    return Variant();
}

} // namespace zq::rtl
