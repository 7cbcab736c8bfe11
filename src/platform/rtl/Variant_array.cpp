/*
 * Creates, indexes and resizes arrays held in a Variant, kept as one flat list of elements plus a
 * low bound and a count per dimension. Reads use the shared data in place, while writes go through
 * VarAccess::mutableArray, which first gives the Variant its own copy if others share the data.
 * Both paths follow a reference to the Variant behind it. Indices are turned into list positions
 * by flatIndex, which raises when one is out of bounds.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Variant_p.h"

namespace zq::rtl {

namespace {

[[noreturn]] void notAnArray()
{
    throw EVariantNotAnArrayError(QStringLiteral("Variant is not an array"));
}

[[noreturn]] void badIndex()
{
    throw EVariantBadIndexError(QStringLiteral("Variant or safe array index out of bounds"));
}

[[noreturn]] void invalidArgument()
{
    throw EVariantInvalidArgError(QStringLiteral("Invalid argument"));
}

bool isElementType(TVarType t)
{
    // The kinds a safe array can hold; 8-bit and UTF-16 Delphi strings are not among them.
    return (t >= varSmallint && t <= varVariant && t != varDispatch) || t == varUnknown ||
           (t >= varShortInt && t <= varUInt64);
}

// New slots have the declared type from the start: Variant elements begin Empty, OleStr ones as
// empty text, object ones as a reference to nothing, and the rest as 0 converted to the type.
Variant initialElement(TVarType t)
{
    if (t == varVariant)
        return Variant();
    if (t == varOleStr)
        return Variant::OleStr(QString());
    if (t == varUnknown)
        return Variant::FromObject(nullptr);
    return VarAsType(Variant(qint32(0)), t);
}

const VarArrayData &arrayOf(const Variant &v)
{
    const VarArrayData *a = VarAccess::array(v.deref());
    if (!a)
        notAnArray();
    return *a;
}

// The first dimension varies fastest. With bounds {0, 2, 1, 4} the counts are 3 and 4, so indices
// (2, 3) give 2 + (3 - 1) * 3 = 8. VarArrayRedim relies on this order.
size_t flatIndex(const VarArrayData &a, const int *indices, qsizetype count)
{
    if (count != a.bounds.size())
        badIndex();
    size_t index = 0;
    size_t stride = 1;
    for (qsizetype d = 0; d < count; ++d) {
        const VarArrayBound &b = a.bounds[d];
        // Widened first, since an int index minus a negative low bound could overflow.
        const qint64 offset = qint64(indices[d]) - b.low;
        if (offset < 0 || offset >= b.count)
            badIndex();
        index += size_t(offset) * stride;
        stride *= size_t(b.count);
    }
    return index;
}

Variant createArray(const int *bounds, qsizetype n, TVarType elementType)
{
    if (n < 2 || n % 2 != 0)
        invalidArgument();
    if (!isElementType(elementType))
        throw EVariantBadVarTypeError(QStringLiteral("Invalid variant type"));
    auto data = std::make_shared<VarArrayData>();
    data->elementType = elementType;
    size_t total = 1;
    for (qsizetype i = 0; i < n; i += 2) {
        // A high bound one below the low bound gives 0 elements and is accepted, as in {0, -1};
        // {0, -2} gives -1 and is refused.
        const qint64 count = qint64(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0 || count > (1 << 28))
            throw EVariantInvalidArgError(QStringLiteral("Error creating variant or safe array"));
        data->bounds.append({bounds[i], int(count)});
        total *= size_t(count);
        // Tested after each factor, so the product cannot pass 2^56 before it is refused.
        if (total > (size_t(1) << 28))
            throw EVariantInvalidArgError(QStringLiteral("Error creating variant or safe array"));
    }
    data->items.assign(total, initialElement(elementType));
    return VarAccess::fromArray(std::move(data));
}

void putElement(Variant &v, const Variant &value, const int *indices, qsizetype count)
{
    VarArrayData *a = VarAccess::mutableArray(v);
    if (!a)
        notAnArray();
    const size_t i = flatIndex(*a, indices, count);
    // Conversion comes before the assignment, so a value that cannot become the element type
    // raises and leaves the old element in place.
    a->items[i] = a->elementType == varVariant ? value : VarAsType(value, a->elementType);
}

} // namespace

VarArrayData *VarAccess::mutableArray(Variant &v)
{
    if (v.m_type == (varByRef | varVariant)) {
        // Writing through a reference writes the referenced Variant.
        Variant &target = const_cast<Variant &>(v.deref());
        // If the target is itself still a reference, the answer is null rather than another step,
        // which keeps the recursion finite.
        return target.m_type == v.m_type ? nullptr : mutableArray(target);
    }
    if (kindOf(v) != Kind::Array)
        return nullptr;
    ArrayPtr *p = arrayPtr(v);
    if (!*p)
        return nullptr;
    // Copies of a Variant share nothing visible: detach before the first write.
    if (p->use_count() > 1)
        *p = std::make_shared<VarArrayData>(**p);
    return p->get();
}

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType)
{
    return createArray(bounds.begin(), qsizetype(bounds.size()), elementType);
}

Variant VarArrayCreate(const QList<int> &bounds, TVarType elementType)
{
    return createArray(bounds.constData(), bounds.size(), elementType);
}

Variant VarArrayOf(const QList<Variant> &values)
{
    // An empty list gives bounds {0, -1}: one dimension, 0 elements and a high bound of -1.
    Variant v = VarArrayCreate({0, int(values.size()) - 1}, varVariant);
    VarArrayData *a = VarAccess::mutableArray(v);
    for (qsizetype i = 0; i < values.size(); ++i)
        a->items[size_t(i)] = values[i];
    return v;
}

int VarArrayDimCount(const Variant &v)
{
    const VarArrayData *a = VarAccess::array(v.deref());
    return a ? int(a->bounds.size()) : 0;
}

int VarArrayLowBound(const Variant &v, int dim)
{
    const VarArrayData &a = arrayOf(v);
    if (dim < 1 || dim > a.bounds.size())
        badIndex();
    return a.bounds[dim - 1].low;
}

int VarArrayHighBound(const Variant &v, int dim)
{
    const VarArrayData &a = arrayOf(v);
    if (dim < 1 || dim > a.bounds.size())
        badIndex();
    return a.bounds[dim - 1].low + a.bounds[dim - 1].count - 1;
}

Variant VarArrayGet(const Variant &v, std::initializer_list<int> indices)
{
    const VarArrayData &a = arrayOf(v);
    return a.items[flatIndex(a, indices.begin(), qsizetype(indices.size()))];
}

void VarArrayPut(Variant &v, const Variant &value, std::initializer_list<int> indices)
{
    putElement(v, value, indices.begin(), qsizetype(indices.size()));
}

void VarArrayRedim(Variant &v, int highBound)
{
    VarArrayData *a = VarAccess::mutableArray(v);
    if (!a)
        notAnArray();
    VarArrayBound &last = a->bounds.last();
    const qint64 count = qint64(highBound) - last.low + 1;
    if (count < 0 || count > (1 << 28))
        invalidArgument();
    // The last dimension's stride depends only on the earlier ones, so existing elements keep
    // their positions. With counts 3 and 4 and a last low bound of 1, a high bound of 5 takes the
    // list from 12 items to 15, and the 3 new ones get the initial value.
    size_t stride = 1;
    for (qsizetype d = 0; d + 1 < a->bounds.size(); ++d)
        stride *= size_t(a->bounds[d].count);
    last.count = int(count);
    a->items.resize(stride * size_t(count), initialElement(a->elementType));
}

Variant Variant::at(int i) const
{
    return VarArrayGet(*this, {i});
}

Variant Variant::at(int i, int j) const
{
    return VarArrayGet(*this, {i, j});
}

void Variant::setAt(int i, const Variant &value)
{
    const int idx[] = {i};
    putElement(*this, value, idx, 1);
}

void Variant::setAt(int i, int j, const Variant &value)
{
    const int idx[] = {i, j};
    putElement(*this, value, idx, 2);
}

} // namespace zq::rtl
