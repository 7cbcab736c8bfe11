#pragma once

// Inside of Variant shared by its implementation files; not for other code.

#include "platform/rtl/Variant.h"

#include <vector>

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
    std::vector<Variant> items;
};

struct VarAccess
{
    static qint64 i64(const Variant &v) { return std::get<qint64>(v.m_data); }
    static quint64 u64(const Variant &v) { return std::get<quint64>(v.m_data); }
    static double dbl(const Variant &v) { return std::get<double>(v.m_data); }
    static const void *pointer(const Variant &v)
    {
        const auto *p = std::get_if<const void *>(&v.m_data);
        return p ? *p : nullptr;
    }
    static QString text(const Variant &v);
    static QByteArray bytes(const Variant &v);
    static const VarArrayData *array(const Variant &v)
    {
        const auto *p = std::get_if<std::shared_ptr<VarArrayData>>(&v.m_data);
        return p ? p->get() : nullptr;
    }
    static VarArrayData *mutableArray(Variant &v);
    static Variant fromArray(std::shared_ptr<VarArrayData> data)
    {
        Variant r;
        r.m_type = varArray | data->elementType;
        r.m_data = std::move(data);
        return r;
    }
    static Variant makeDouble(double d, TVarType type)
    {
        Variant r(d);
        r.m_type = type;
        return r;
    }
};

inline bool isIntegerType(TVarType t)
{
    return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varUInt64);
}

// Kinds held as a signed 64-bit whole number (booleans as -1/0, error codes).
inline bool storesWhole(TVarType t)
{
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
