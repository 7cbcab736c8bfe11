/*
 * Gives the implementation files of Variant typed access to its raw storage. The type tag decides
 * which form of the storage is live: VarAccess::kindOf sorts a tag into scalar, text, bytes or
 * array, and the matching accessor then reads the storage as that type. The accessors for text,
 * bytes and array pointers do not check the tag themselves, so the kind must be tested first. The
 * predicates after VarAccess tell how a number is held, or whether a tag is a string.
 */
#pragma once

// Inside of Variant shared by its implementation files; not for other code.

#include "platform/rtl/Variant.h"

#include <new>
#include <vector>

namespace zq::rtl {

struct VarArrayBound
{
    int low = 0;
    int count = 0;
    friend bool operator==(const VarArrayBound &, const VarArrayBound &) = default;
};

// Elements are laid out with the first index running fastest, so growing the
// last dimension only appends.
struct VarArrayData
{
    TVarType elementType = varVariant;
    QList<VarArrayBound> bounds;
    // With counts 2 and 3, the zero-based position (1, 2) is item 1 + 2 * 2 = 5, the last of six.
    std::vector<Variant> items;
};

struct VarAccess
{
    enum class Kind { Scalar, Text, Bytes, Array };
    static Kind kindOf(TVarType t)
    {
        // The flag is combined with an element type, so it is tested before the exact comparisons;
        // an array of varUString would match none of them and count as Scalar.
        if (t & varArray)
            return Kind::Array;
        if (t == varUString || t == varOleStr)
            return Kind::Text;
        if (t == varString)
            return Kind::Bytes;
        return Kind::Scalar;
    }
    static Kind kindOf(const Variant &v) { return kindOf(v.m_type); }

    static qint64 i64(const Variant &v) { return v.m_u.i; }
    static quint64 u64(const Variant &v) { return v.m_u.u; }
    static double dbl(const Variant &v) { return v.m_u.d; }
    static const void *pointer(const Variant &v)
    {
        const TVarType t = v.m_type;
        return (t == varUnknown || t == varDispatch || t == (varByRef | varVariant)) ? v.m_u.p : nullptr;
    }
    static QString *textPtr(Variant &v) { return std::launder(reinterpret_cast<QString *>(v.m_u.text)); }
    static const QString &textRef(const Variant &v)
    {
        return *std::launder(reinterpret_cast<const QString *>(v.m_u.text));
    }
    static QByteArray *bytesPtr(Variant &v)
    {
        return std::launder(reinterpret_cast<QByteArray *>(v.m_u.bytes));
    }
    static const QByteArray &bytesRef(const Variant &v)
    {
        return *std::launder(reinterpret_cast<const QByteArray *>(v.m_u.bytes));
    }
    using ArrayPtr = std::shared_ptr<VarArrayData>;
    static ArrayPtr *arrayPtr(Variant &v) { return std::launder(reinterpret_cast<ArrayPtr *>(v.m_u.array)); }
    static const ArrayPtr &arrayRef(const Variant &v)
    {
        return *std::launder(reinterpret_cast<const ArrayPtr *>(v.m_u.array));
    }

    static QString text(const Variant &v);
    static QByteArray bytes(const Variant &v);
    static const VarArrayData *array(const Variant &v)
    {
        return kindOf(v) == Kind::Array ? arrayRef(v).get() : nullptr;
    }
    static VarArrayData *mutableArray(Variant &v);
    static Variant fromArray(std::shared_ptr<VarArrayData> data)
    {
        Variant r;
        // Built in place before it is read back for the tag below. The pointer must not be null,
        // since its element type is needed there.
        new (r.m_u.array) ArrayPtr(std::move(data));
        r.m_type = varArray | arrayRef(r)->elementType;
        return r;
    }
    // Releases nothing that v held, so v must not hold a string or an array at this point.
    static void setPointer(Variant &v, const void *p, TVarType type)
    {
        v.m_u.p = p;
        v.m_type = type;
    }
};

inline bool isIntegerType(TVarType t)
{
    return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varUInt64);
}

// Kinds held as a signed 64-bit whole number (booleans as -1/0, error codes).
inline bool storesWhole(TVarType t)
{
    // varUInt64 is an integer type but is left out: its upper half does not fit a signed 64-bit
    // number.
    return (isIntegerType(t) && t != varUInt64) || t == varBoolean || t == varError;
}

// Kinds held as a double (dates included).
inline bool storesReal(TVarType t)
{
    return t == varSingle || t == varDouble || t == varDate;
}

inline bool isStringType(TVarType t)
{
    return t == varOleStr || t == varString || t == varUString;
}

namespace varimpl {
[[noreturn]] void castError(TVarType from, TVarType to);
[[noreturn]] void overflowError(TVarType from, TVarType to);
[[noreturn]] void invalidOp();
qint64 roundEven(double v, TVarType from, TVarType to);
} // namespace varimpl

} // namespace zq::rtl
