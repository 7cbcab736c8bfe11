#pragma once

// Not interface: the value the virtual machine keeps in its registers.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

#include <bitset>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace zq::scripter {

class ClassDef;

namespace detail {

struct ArrayData;

// A handle into an engine's object table: slot and generation, so a freed
// object is recognised instead of followed.
struct ObjHandle
{
    quint32 slot = 0;
    quint32 gen = 0;
    bool isNil() const { return gen == 0; }
    friend bool operator==(ObjHandle a, ObjHandle b) { return a.slot == b.slot && a.gen == b.gen; }
};

using SetBits = std::bitset<256>;

// Scalars, UTF-16 text, objects, script arrays and sets inline; every other
// Variant kind (8-bit text, currency, dates, small integers, variant arrays)
// kept as the run-time layer's Variant. Integer and Int64 both hold a 64-bit
// whole number; the tag keeps the Variant type they stand for.
enum class Tag : quint8 { Empty, Null, Bool, Int, Int64, Double, Str, Var, Obj, Arr, Set, Ref, Class };

// The machine's loop is one large function: without this the compiler calls the small register
// operations below out of line, which costs the loop more than the operations themselves.
#define ZQ_VALUE_INLINE [[gnu::always_inline]] inline

struct Value
{
    Tag tag = Tag::Empty;
    union {
        qint64 i;
        double d;
        QString s;
        rtl::Variant v;
        ObjHandle o;
        ArrayData *a;
        SetBits bits;
        Value *ref;
        const ClassDef *cls;
    };

    Value() noexcept : i(0) {}
    Value(const Value &o) { copyFrom(o); }
    Value(Value &&o) noexcept { moveFrom(o); }
    ZQ_VALUE_INLINE ~Value() { clear(); }
    ZQ_VALUE_INLINE Value &operator=(const Value &o)
    {
        if (isTrivial(tag) && isTrivial(o.tag)) [[likely]] {
            tag = o.tag;
            i = o.i;
            return *this;
        }
        return assignSlow(o);
    }
    ZQ_VALUE_INLINE Value &operator=(Value &&o) noexcept
    {
        if (isTrivial(tag) && isTrivial(o.tag) && this != &o) [[likely]] {
            tag = o.tag;
            i = o.i;
            o.tag = Tag::Empty;
            o.i = 0;
            return *this;
        }
        if (this != &o) {
            clear();
            moveFrom(o);
        }
        return *this;
    }

    // Kinds that own nothing: copied and dropped as their bits.
    ZQ_VALUE_INLINE static bool isTrivial(Tag t)
    {
        constexpr quint32 trivial = 1u << int(Tag::Empty) | 1u << int(Tag::Null) | 1u << int(Tag::Bool) |
                                    1u << int(Tag::Int) | 1u << int(Tag::Int64) | 1u << int(Tag::Double) |
                                    1u << int(Tag::Obj) | 1u << int(Tag::Ref) | 1u << int(Tag::Class);
        return (trivial >> (quint32(t) & 31)) & 1u;
    }

    static Value makeInt(qint32 x)
    {
        Value r;
        r.tag = Tag::Int;
        r.i = x;
        return r;
    }
    static Value makeInt64(qint64 x)
    {
        Value r;
        r.tag = Tag::Int64;
        r.i = x;
        return r;
    }
    // Integer when it fits, Int64 otherwise: how whole-number results widen.
    static Value makeWhole(qint64 x)
    {
        Value r;
        r.tag = (x >= INT32_MIN && x <= INT32_MAX) ? Tag::Int : Tag::Int64;
        r.i = x;
        return r;
    }
    static Value makeDouble(double x)
    {
        Value r;
        r.tag = Tag::Double;
        r.d = x;
        return r;
    }
    static Value makeBool(bool x)
    {
        Value r;
        r.tag = Tag::Bool;
        r.i = x ? 1 : 0;
        return r;
    }
    static Value makeNull()
    {
        Value r;
        r.tag = Tag::Null;
        return r;
    }
    static Value makeStr(QString x)
    {
        Value r;
        r.tag = Tag::Str;
        new (&r.s) QString(std::move(x));
        return r;
    }
    static Value makeObj(ObjHandle h)
    {
        Value r;
        r.tag = Tag::Obj;
        r.o = h;
        return r;
    }
    static Value makeNil() { return makeObj(ObjHandle{}); }
    static Value makeRef(Value *target)
    {
        Value r;
        r.tag = Tag::Ref;
        r.ref = target;
        return r;
    }
    static Value makeClass(const ClassDef *c)
    {
        Value r;
        r.tag = Tag::Class;
        r.cls = c;
        return r;
    }
    static Value makeSet(const SetBits &b)
    {
        Value r;
        r.tag = Tag::Set;
        new (&r.bits) SetBits(b);
        return r;
    }
    static Value makeArray(ArrayData *a); // takes one reference

    ZQ_VALUE_INLINE void setInt(qint32 x)
    {
        if (!isTrivial(tag))
            clear();
        tag = Tag::Int;
        i = x;
    }
    ZQ_VALUE_INLINE void setBool(bool x)
    {
        if (!isTrivial(tag))
            clear();
        tag = Tag::Bool;
        i = x ? 1 : 0;
    }
    ZQ_VALUE_INLINE void setDouble(double x)
    {
        if (!isTrivial(tag))
            clear();
        tag = Tag::Double;
        d = x;
    }
    ZQ_VALUE_INLINE void setWhole(qint64 x)
    {
        if (!isTrivial(tag))
            clear();
        tag = (x >= INT32_MIN && x <= INT32_MAX) ? Tag::Int : Tag::Int64;
        i = x;
    }
    void setStr(QString x)
    {
        if (tag == Tag::Str) {
            s = std::move(x);
            return;
        }
        clear();
        new (&s) QString(std::move(x));
        tag = Tag::Str;
    }

    bool isInt() const { return tag == Tag::Int; }
    bool isWhole() const { return tag == Tag::Int || tag == Tag::Int64; }

    ZQ_VALUE_INLINE void clear() noexcept
    {
        if (isTrivial(tag) || tag == Tag::Set) [[likely]] {
            tag = Tag::Empty;
            i = 0;
            return;
        }
        clearSlow();
    }

private:
    void clearSlow() noexcept
    {
        switch (tag) {
        case Tag::Str:
            s.~QString();
            break;
        case Tag::Var:
            v.~Variant();
            break;
        case Tag::Arr:
            releaseArray();
            break;
        default:
            break;
        }
        tag = Tag::Empty;
        i = 0;
    }

    Value &assignSlow(const Value &o);
    void releaseArray() noexcept;
    void copyFrom(const Value &o);
    void moveFrom(Value &o) noexcept
    {
        tag = o.tag;
        switch (o.tag) {
        case Tag::Str:
            new (&s) QString(std::move(o.s));
            o.s.~QString();
            break;
        case Tag::Var:
            new (&v) rtl::Variant(std::move(o.v));
            o.v.~Variant();
            break;
        case Tag::Set:
            new (&bits) SetBits(o.bits);
            break;
        default:
            i = o.i; // trivial kinds and the array pointer (its reference moves)
            break;
        }
        o.tag = Tag::Empty;
        o.i = 0;
    }
};

// A script array: one dimension with a low bound, shared until written
// (variant arrays copy on assignment, and so do these).
struct ArrayData
{
    int refs = 1;
    int low = 0;
    // A dynamic array (array of T) is shared by assignment, as in Delphi: writes through
    // any holder are seen by all, and SetLength gives its caller an array of its own.
    // Other arrays (static ones, open-array values) copy when written while shared.
    bool dynamic = false;
    quint8 dims = 1; // dynamic: the array of arrays' nesting, for the rows SetLength makes
    Value fill;      // dynamic: what new elements of the innermost level start as
    std::vector<Value> items;
};

inline Value Value::makeArray(ArrayData *a)
{
    Value r;
    r.tag = Tag::Arr;
    r.a = a;
    return r;
}

inline void Value::releaseArray() noexcept
{
    if (--a->refs == 0)
        delete a;
}

inline void Value::copyFrom(const Value &o)
{
    tag = o.tag;
    switch (o.tag) {
    case Tag::Str:
        new (&s) QString(o.s);
        break;
    case Tag::Var:
        new (&v) rtl::Variant(o.v);
        break;
    case Tag::Arr:
        a = o.a;
        ++a->refs;
        break;
    case Tag::Set:
        new (&bits) SetBits(o.bits);
        break;
    default:
        i = o.i;
        break;
    }
}

inline Value &Value::assignSlow(const Value &o)
{
    if (this != &o) {
        Value copy(o); // o may live inside this (an array element)
        clear();
        moveFrom(copy);
    }
    return *this;
}

// An array about to be written: its own copy when shared (a dynamic array only when
// unique is asked, for SetLength).
inline ArrayData *mutableArray(Value &v, bool unique = false)
{
    if (v.a->refs > 1 && (unique || !v.a->dynamic)) {
        auto *copy = new ArrayData;
        copy->low = v.a->low;
        copy->dynamic = v.a->dynamic;
        copy->dims = v.a->dims;
        copy->fill = v.a->fill;
        copy->items = v.a->items;
        --v.a->refs;
        v.a = copy;
    }
    return v.a;
}

} // namespace detail
} // namespace zq::scripter
