#pragma once

// Not interface: makes a system class's public members known to scripts from their C++
// signatures, one line per member. Arguments convert by type; a non-const reference to a value
// is a by-reference argument written back after the call; string lists are passed as the
// script's TStringList objects. A member whose types scripts cannot hold (records, images,
// streams, byte lists) is left out: Static and Method define nothing for it.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/HashedStringList.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zq::zqscript_p {

// How one argument type is read from a call and, when by reference, written back.
template <class T, class = void> struct ScriptArg
{
    static constexpr bool ok = false;
};

template <class T> struct ScriptValueArg
{
    static constexpr bool ok = true;
    using Store = T;
    static T &pass(Store &s) { return s; }
};

inline QChar firstChar(const QString &s)
{
    return s.isEmpty() ? QChar() : s.at(0);
}

#define ZQ_SCRIPT_ARG(Type, Read)                                                                            \
    template <> struct ScriptArg<Type> : ScriptValueArg<Type>                                                \
    {                                                                                                        \
        static Type get(const scripter::Call &c, int i) { return Read; }                                     \
    }

ZQ_SCRIPT_ARG(bool, c.ArgBool(i));
ZQ_SCRIPT_ARG(char, char(c.ArgInt(i)));
ZQ_SCRIPT_ARG(quint8, quint8(c.ArgInt(i)));
ZQ_SCRIPT_ARG(quint16, quint16(c.ArgInt(i)));
ZQ_SCRIPT_ARG(qint32, c.ArgInt(i));
ZQ_SCRIPT_ARG(quint32, quint32(c.ArgInt64(i)));
ZQ_SCRIPT_ARG(qint64, c.ArgInt64(i));
ZQ_SCRIPT_ARG(quint64, c.Arg(i).deref().toUInt64());
ZQ_SCRIPT_ARG(double, c.ArgFloat(i));
ZQ_SCRIPT_ARG(long double, c.ArgFloat(i));
ZQ_SCRIPT_ARG(rtl::TDateTime, c.Arg(i).deref().toDateTime());
ZQ_SCRIPT_ARG(QString, c.ArgString(i));
ZQ_SCRIPT_ARG(QByteArray, c.ArgBytes(i));
ZQ_SCRIPT_ARG(QChar, firstChar(c.ArgString(i)));
ZQ_SCRIPT_ARG(rtl::Variant, c.Arg(i).deref());
ZQ_SCRIPT_ARG(TIdType, TIdType(c.ArgBytes(i)));

#undef ZQ_SCRIPT_ARG

// Enumerations travel as their ordinals.
template <class T> struct ScriptArg<T, std::enable_if_t<std::is_enum_v<T>>> : ScriptValueArg<T>
{
    static T get(const scripter::Call &c, int i) { return T(c.ArgInt(i)); }
};

// A string list argument: the script's TStringList (nil only where the member takes a pointer).
template <class L> L *stringListArg(const scripter::Call &c, int i, bool nilAllowed)
{
    rtl::TStringList *list = c.ArgObject<rtl::TStringList>(i);
    if (!list && !nilAllowed)
        throw rtl::EInvalidOperation(QStringLiteral("a string list is needed as argument ") +
                                     QString::number(i + 1));
    if constexpr (std::is_same_v<L, rtl::THashedStringList>) {
        if (list && !dynamic_cast<rtl::THashedStringList *>(list))
            throw rtl::EInvalidOperation(QStringLiteral("a hashed string list is needed as argument ") +
                                         QString::number(i + 1));
        return static_cast<L *>(list);
    } else {
        return list;
    }
}

template <class L> struct ScriptListArg
{
    static constexpr bool ok = true;
    using Store = L *;
};
template <class L>
struct ScriptArg<L &, std::enable_if_t<std::is_base_of_v<rtl::TStrings, L>>> : ScriptListArg<L>
{
    static L *get(const scripter::Call &c, int i) { return stringListArg<L>(c, i, false); }
    static L &pass(L *s) { return *s; }
};
template <class L>
struct ScriptArg<L *, std::enable_if_t<std::is_base_of_v<rtl::TStrings, std::remove_const_t<L>>>>
    : ScriptListArg<std::remove_const_t<L>>
{
    static std::remove_const_t<L> *get(const scripter::Call &c, int i)
    {
        return stringListArg<std::remove_const_t<L>>(c, i, true);
    }
    static L *pass(std::remove_const_t<L> *s) { return s; }
};

// A parameter as declared: by value, const reference (read) or reference (read and written back).
template <class P> struct ScriptParam
{
    using Bare = std::remove_cvref_t<P>;
    static constexpr bool isList = std::is_base_of_v<rtl::TStrings, Bare>;
    using Arg = std::conditional_t<isList, ScriptArg<Bare &>, ScriptArg<Bare>>;
    static constexpr bool ok = Arg::ok;
    static constexpr bool byRef =
        !isList && std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
};

// Results scripts can hold.
template <class R> constexpr bool scriptResult()
{
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<D> || std::is_enum_v<D>)
        return true;
    else
        return std::is_same_v<D, TIdType> || std::is_same_v<D, long double> || std::is_same_v<D, char> ||
               std::is_constructible_v<rtl::Variant, D>;
}

template <class V> rtl::Variant toScript(const V &v)
{
    if constexpr (std::is_enum_v<V>)
        return rtl::Variant(qint32(v));
    else if constexpr (std::is_same_v<V, TIdType>)
        return rtl::Variant(v.toByteArray());
    else if constexpr (std::is_same_v<V, long double>)
        return rtl::Variant(double(v));
    else if constexpr (std::is_same_v<V, char>)
        return rtl::Variant(qint32(v));
    else
        return rtl::Variant(v);
}

template <class P, class S> void writeBack(scripter::Call &c, int i, const S &stored)
{
    if constexpr (ScriptParam<P>::byRef)
        c.SetArg(i, toScript(stored));
}

template <class R, class... P, class F, std::size_t... I>
void invokeWith(scripter::Call &c, const F &f, std::index_sequence<I...>)
{
    std::tuple<typename ScriptParam<P>::Arg::Store...> args(ScriptParam<P>::Arg::get(c, int(I))...);
    if constexpr (std::is_void_v<R>)
        f(ScriptParam<P>::Arg::pass(std::get<I>(args))...);
    else
        c.SetResult(toScript(f(ScriptParam<P>::Arg::pass(std::get<I>(args))...)));
    (writeBack<P>(c, int(I), std::get<I>(args)), ...);
}

template <class... P> void markByRef(scripter::MemberDef &m)
{
    int i = 0;
    ((ScriptParam<P>::byRef ? (void)m.ByRef({i++}) : (void)i++), ...);
}

template <class R, class... P> constexpr bool scriptable()
{
    return scriptResult<R>() && (ScriptParam<P>::ok && ...);
}

// A bound function or member function kept as the bytes of its pointer, with the function that
// restores it and makes the call: every routine the binder defines is of this one type, so only
// that call function is made per signature, not a std::function target of its own.
struct BoundFunction
{
    using Bytes = std::array<unsigned char, 2 * sizeof(void *)>; // holds a pointer to member function
    void (*call)(scripter::Call &, const Bytes &);
    Bytes fn;

    void operator()(scripter::Call &c) const { call(c, fn); }
    template <class F> static Bytes erase(F f)
    {
        static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= sizeof(Bytes));
        Bytes b{};
        std::memcpy(b.data(), &f, sizeof(F));
        return b;
    }
    template <class F> static F restore(const Bytes &b)
    {
        F f{};
        std::memcpy(&f, b.data(), sizeof(F));
        return f;
    }
};

// A static function's call: one for each signature, whatever class it belongs to.
template <class R, class... P> void callStatic(scripter::Call &c, const BoundFunction::Bytes &fn)
{
    invokeWith<R, P...>(c, BoundFunction::restore<R (*)(P...)>(fn), std::index_sequence_for<P...>{});
}

// The members of one class, defined on its script class.
template <class T> class ClassBinder
{
public:
    explicit ClassBinder(scripter::ClassDef &cls) : m_cls(cls) {}

    template <class R, class... P> ClassBinder &Static(const char16_t *name, R (*fn)(P...))
    {
        if constexpr (scriptable<R, P...>()) {
            scripter::MemberDef &m =
                m_cls.ClassMethod(QString::fromUtf16(name), int(sizeof...(P)),
                                  BoundFunction{&callStatic<R, P...>, BoundFunction::erase(fn)});
            markByRef<P...>(m);
        }
        return *this;
    }
    template <class R, class C, class... P> ClassBinder &Method(const char16_t *name, R (C::*fn)(P...))
    {
        return member<R, P...>(name, fn);
    }
    template <class R, class C, class... P> ClassBinder &Method(const char16_t *name, R (C::*fn)(P...) const)
    {
        return member<R, P...>(name, fn);
    }
    // A public field read and written as a property.
    template <class C, class V> ClassBinder &Field(const char16_t *name, V C::*field)
    {
        m_cls.Property(
            QString::fromUtf16(name), scripter::ResultKind::Variant,
            [field](scripter::Call &c) { c.SetResult(toScript(self(c).*field)); },
            [field](scripter::Call &c) { self(c).*field = ScriptArg<V>::get(c, c.ArgCount() - 1); });
        return *this;
    }
    // A read-only property from a getter.
    template <class R, class C> ClassBinder &Getter(const char16_t *name, R (C::*get)() const)
    {
        m_cls.Property(QString::fromUtf16(name), scripter::ResultKind::Variant,
                       [get](scripter::Call &c) { c.SetResult(toScript((self(c).*get)())); });
        return *this;
    }
    // A property giving an object the owner keeps.
    template <class V, class C> ClassBinder &Part(const char16_t *name, V &(C::*get)())
    {
        m_cls.Property(QString::fromUtf16(name), scripter::ResultKind::Object, [get](scripter::Call &c) {
            c.SetResultObject(&(self(c).*get)(), scripter::Ownership::Host);
        });
        return *this;
    }

private:
    static T &self(const scripter::Call &c)
    {
        T *s = c.Self<T>();
        if (!s)
            throw rtl::EInvalidOperation(QStringLiteral("method called without an object"));
        return *s;
    }
    template <class R, class... P, class F> ClassBinder &member(const char16_t *name, F fn)
    {
        if constexpr (scriptable<R, P...>()) {
            scripter::MemberDef &m =
                m_cls.Method(QString::fromUtf16(name), int(sizeof...(P)),
                             BoundFunction{&callMember<R, F, P...>, BoundFunction::erase(fn)});
            markByRef<P...>(m);
        }
        return *this;
    }
    template <class R, class F, class... P>
    static void callMember(scripter::Call &c, const BoundFunction::Bytes &fn)
    {
        T &s = self(c);
        const F f = BoundFunction::restore<F>(fn);
        invokeWith<R, P...>(
            c, [&](auto &&...a) -> R { return (s.*f)(std::forward<decltype(a)>(a)...); },
            std::index_sequence_for<P...>{});
    }
    scripter::ClassDef &m_cls;
};

// TzqTools, TzqStrings, TzqFiles, TzqDateTime, TzqConversion, TzqImaging and TzqTalvo.
void DefineToolClasses(scripter::Definer &d);
// TzqHTTPAuthentication, TzqHTTPRequest, TzqHTTPResponse and TzqHTTP.
void DefineHttpClasses(scripter::Definer &d);

} // namespace zq::zqscript_p
