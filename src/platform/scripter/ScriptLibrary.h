#pragma once

// Script libraries: how C++ code gives scripts functions, classes, constants
// and variables.
//
// A library derives from Library and defines its members in Init. Each engine
// that adds a library gets its own instance and calls Init once:
//
//   class GreetingLibrary : public zq::scripter::Library {
//   public:
//       QString LibraryName() const override { return QStringLiteral("GreetingLibrary"); }
//       void Init(Definer &d) override {
//           // a global function: Greet(Name [, Punctuation]): string
//           d.Globals().Method(QStringLiteral("Greet"), 2, [](Call &c) {
//               c.SetResult(QStringLiteral("Hello, ") + c.ArgString(0) +
//                           (c.ArgCount() > 1 ? c.ArgString(1) : QStringLiteral("!")));
//           }).Optional(1);
//           d.Constant(QStringLiteral("GREETING_MAX"), 80);
//           // a class: the script writes TCounter.Create, C.Add(2), C.Total, C.Free
//           ClassDef &cls = d.DefineClass<Counter>(QStringLiteral("TCounter"));
//           cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new Counter); });
//           Bind<Counter>(cls)
//               .Method(QStringLiteral("Add"), &Counter::add)          // one line per member;
//               .Property(QStringLiteral("Total"), &Counter::total);   // arguments convert by type
//           // C[i] and C.Items[i]: a property with one index, the default one
//           cls.Property(QStringLiteral("Items"), ResultKind::Integer,
//                        [](Call &c) { c.SetResult(c.Self<Counter>()->at(c.ArgInt(0))); }, {}, 1).Default();
//           // one cell for every engine of the process
//           d.Variable(QStringLiteral("TIMEOUT"), [] { return rtl::Variant(g_timeout.load()); },
//                      [](const rtl::Variant &v) { g_timeout = v.toInteger(); });
//       }
//   };
//
// A routine reads its arguments by position (ArgCount, Arg, ArgString, ...; a
// left-out trailing argument reads as empty: "", 0, False),
// assigns by-reference arguments (SetArg), sets the one result and reaches the
// object it was called on (Self). An exception it throws (rtl::Exception or
// any std::exception) reaches the script as a run-time error the script can
// catch, with the exception's class name and message. A call with fewer
// arguments than required or more than allowed never reaches the routine.
//
// Routines run on the thread that runs the engine; a library instance serves
// one engine, so it needs no locks of its own unless it shares state across
// engines (as a variable bound to one process-wide cell does).

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace zq::scripter {

class Engine;
class ClassDef;
class Call;

namespace detail {
struct Value;
struct ClassDefData;
struct MemberData;
class EngineCore;
ClassDefData *dataOf(const ClassDef *c);
} // namespace detail

namespace detail {
// A callable without state: it converts to a plain function.
template <class F>
concept PlainRoutine = std::is_convertible_v<F, void (*)(Call &)>;
// Any other callable a routine is made of (not a std::function already).
template <class F>
concept StatefulRoutine =
    !PlainRoutine<F> && !std::is_base_of_v<std::function<void(Call &)>, std::remove_cvref_t<F>> &&
    std::is_invocable_v<F &, Call &>;
} // namespace detail

// A routine of a library. A lambda without captures is kept as a plain function pointer, so
// that the hundreds of them the libraries define share one std::function target type instead of
// each instantiating its own.
class Routine : public std::function<void(Call &)>
{
    using Base = std::function<void(Call &)>;

public:
    Routine() noexcept = default;
    Routine(Base f) noexcept : Base(std::move(f)) {}
    template <detail::PlainRoutine F> Routine(F f) : Base(static_cast<void (*)(Call &)>(f)) {}
    template <detail::StatefulRoutine F> Routine(F &&f) : Base(std::forward<F>(f)) {}
};

// The kind of a result: the value a routine sets is converted to it.
enum class ResultKind { None, Boolean, Integer, Int64, Float, Text, WideText, Bytes, Variant, Object };

// Who frees an object handed to a script: the script (its Free) or the host.
enum class Ownership { Script, Host };

// One method, constructor or property of a class (or a global function).
class MemberDef
{
public:
    // The last n arguments may be left out.
    MemberDef &Optional(int n);
    // Arguments at these 0-based positions are passed by reference.
    MemberDef &ByRef(std::initializer_list<int> positions);
    // For a property: the one that obj[i] reaches.
    MemberDef &Default();
    // The routine only reads (changes nothing, neither the object nor a by-reference
    // argument): a debugger's watch may call it. Watches read properties and refuse
    // every routine not marked so.
    MemberDef &PlainRead(bool value = true);

private:
    friend class ClassDef;
    friend class detail::EngineCore;
    friend struct detail::MemberData;
    explicit MemberDef(detail::MemberData *d) : d(d) {}
    detail::MemberData *d;
};

// A script class (or the global scope of a library's functions).
class ClassDef
{
public:
    ClassDef(const ClassDef &) = delete;
    ClassDef &operator=(const ClassDef &) = delete;
    ~ClassDef();

    QString Name() const;
    const ClassDef *Parent() const;
    bool InheritsFrom(const ClassDef *other) const;

    // argCount is the largest number of arguments; Optional() lowers the least.
    // A second definition of a name with another argument count is an overload.
    MemberDef &Method(const QString &name, int argCount, Routine routine,
                      ResultKind result = ResultKind::Variant);
    // Called on the class (TFoo.Create): Self is null.
    MemberDef &ClassMethod(const QString &name, int argCount, Routine routine,
                           ResultKind result = ResultKind::Variant);
    MemberDef &Constructor(const QString &name, int argCount, Routine routine);
    // Read (and write when setter is given) a property with 0, 1 or 2 indexes.
    // The getter sets the result; the setter finds the value as the last argument.
    MemberDef &Property(const QString &name, ResultKind kind, Routine getter, Routine setter = {},
                        int indexCount = 0);
    // Drops the member of that name with its overloads, so that a following definition starts
    // afresh: a library replaces a global of an earlier one instead of overloading it.
    void Remove(const QString &name);

private:
    friend class detail::EngineCore;
    friend class Definer;
    friend detail::ClassDefData *detail::dataOf(const ClassDef *c);
    explicit ClassDef(std::unique_ptr<detail::ClassDefData> d);
    std::unique_ptr<detail::ClassDefData> d;
};

// What a library's Init defines its members with.
class Definer
{
public:
    // The members of this scope are global to scripts (the common library's form).
    ClassDef &Globals();

    // A class whose objects are C++ objects of type T (Base: a class defined
    // before, whose C++ type T derives from). Script objects of it are freed by
    // deleting a T.
    template <class T, class Base = void> ClassDef &DefineClass(const QString &name)
    {
        const ClassDef *parent = nullptr;
        void *(*upcast)(void *) = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>, "a script class's parent must be a C++ base");
            parent = FindClass(typeid(Base));
            upcast = [](void *p) -> void * { return static_cast<Base *>(static_cast<T *>(p)); };
        }
        void (*deleter)(void *) = nullptr;
        if constexpr (std::is_destructible_v<T>)
            deleter = [](void *p) { delete static_cast<T *>(p); };
        return DefineClassRaw(name, typeid(T), parent, upcast, deleter);
    }
    // A class without C++ objects (class methods only) or with a parent by name.
    ClassDef &DefineClass(const QString &name, const QString &parentName = {});
    // A class already known to the engine (by this or an earlier library), or null.
    const ClassDef *FindClass(const QString &name) const;
    const ClassDef *FindClass(std::type_index type) const;

    void Constant(const QString &name, const rtl::Variant &value);
    // A variable bound to one cell outside the engine (process-wide values).
    void Variable(const QString &name, std::function<rtl::Variant()> get,
                  std::function<void(const rtl::Variant &)> set);
    // Names a script's uses clause may give for this library.
    void UnitName(const QString &name);
    // A routine declared in scripts as external that may not be called here:
    // naming it is a compile error with this reason.
    void Unavailable(const QString &name, const QString &reason);

private:
    friend class detail::EngineCore;
    explicit Definer(detail::EngineCore &core) : m_core(core) {}
    ClassDef &DefineClassRaw(const QString &name, std::type_index type, const ClassDef *parent,
                             void *(*upcast)(void *), void (*deleter)(void *));
    detail::EngineCore &m_core;
};

class Library
{
public:
    virtual ~Library() = default;
    virtual QString LibraryName() const = 0;
    virtual void Init(Definer &d) = 0;
};

// The context of one call of a routine.
class Call
{
public:
    int ArgCount() const { return m_argc; }
    rtl::Variant Arg(int i) const;
    QString ArgString(int i) const;
    QByteArray ArgBytes(int i) const; // 8-bit text in the ANSI code page
    qint32 ArgInt(int i) const;
    qint64 ArgInt64(int i) const;
    double ArgFloat(int i) const;
    bool ArgBool(int i) const;
    bool ArgIsNil(int i) const;
    // Argument i is a Pascal set (which Arg gives as its bit mask), not an ordinal.
    bool ArgIsSet(int i) const;
    // The object argument i refers to, as T; null for nil; a script error when
    // it is freed or of another class.
    template <class T> T *ArgObject(int i) const { return static_cast<T *>(ObjectArg(i, typeid(T))); }
    // The address of the object argument i refers to, of whatever class, for
    // containers that only keep and compare addresses (null for nil).
    void *ArgObjectAddress(int i) const;
    // Assigns a by-reference argument.
    void SetArg(int i, const rtl::Variant &value);

    void SetResult(const rtl::Variant &value);
    void SetResult(qint32 value);
    void SetResult(bool value);
    void SetResult(double value);
    void SetResult(const QString &value);
    // A C++ object: its class is the one defined for T (or for its dynamic type).
    template <class T> void SetResultObject(T *object, Ownership owner = Ownership::Script)
    {
        const std::type_info *dyn = &typeid(T);
        if constexpr (std::is_polymorphic_v<T>) {
            if (object)
                dyn = &typeid(*object);
        }
        SetResultObjectRaw(object, typeid(T), *dyn, owner);
    }
    // The object at this address the script knows (a container's element), or nil.
    void SetResultObjectAddress(void *object);
    rtl::Variant Result() const;

    // The object the method was called on, as T (null for class methods and globals).
    template <class T> T *Self() const { return static_cast<T *>(SelfAs(typeid(T))); }
    const ClassDef *SelfClass() const { return m_selfClass; }
    Engine &Scripter() const;

    // Raises the conventional argument-count error of the system's libraries.
    [[noreturn]] static void InvalidArgCount();

private:
    friend class detail::EngineCore;
    Call(detail::EngineCore &core, detail::Value *args, int argc, detail::Value *result, void *self,
         const ClassDef *selfClass, const ClassDef *ownerClass, quint64 selfHandle)
        : m_core(core), m_args(args), m_argc(argc), m_result(result), m_self(self), m_selfClass(selfClass),
          m_ownerClass(ownerClass), m_selfHandle(selfHandle)
    {}
    const detail::Value &at(int i) const;
    void *ObjectArg(int i, std::type_index type) const;
    void *SelfAs(std::type_index type) const;
    void SetResultObjectRaw(void *object, std::type_index type, std::type_index dynamicType, Ownership owner);

    detail::EngineCore &m_core;
    detail::Value *m_args;
    int m_argc;
    detail::Value *m_result;
    void *m_self;
    const ClassDef *m_selfClass;  // the object's class (or the class a class method was called on)
    const ClassDef *m_ownerClass; // the class defining the member: m_self is of its C++ type
    quint64 m_selfHandle;
};

// --- Binder: exposes C++ members by name, one line per member -------------

namespace bind {

template <class T> struct Arg;
template <> struct Arg<qint32>
{
    static qint32 get(const Call &c, int i) { return c.ArgInt(i); }
};
template <> struct Arg<quint32>
{
    static quint32 get(const Call &c, int i) { return quint32(c.ArgInt64(i)); }
};
template <> struct Arg<qint64>
{
    static qint64 get(const Call &c, int i) { return c.ArgInt64(i); }
};
template <> struct Arg<double>
{
    static double get(const Call &c, int i) { return c.ArgFloat(i); }
};
template <> struct Arg<bool>
{
    static bool get(const Call &c, int i) { return c.ArgBool(i); }
};
template <> struct Arg<QString>
{
    static QString get(const Call &c, int i) { return c.ArgString(i); }
};
template <> struct Arg<QByteArray>
{
    static QByteArray get(const Call &c, int i) { return c.ArgBytes(i); }
};
template <> struct Arg<rtl::Variant>
{
    static rtl::Variant get(const Call &c, int i) { return c.Arg(i); }
};
template <class T> struct Arg<T *>
{
    static T *get(const Call &c, int i) { return c.ArgObject<T>(i); }
};

template <class R> void setResult(Call &c, R &&r)
{
    using D = std::decay_t<R>;
    if constexpr (std::is_pointer_v<D>)
        c.SetResultObject(r, Ownership::Host);
    else if constexpr (std::is_same_v<D, qint32> || std::is_same_v<D, bool> || std::is_same_v<D, double> ||
                       std::is_same_v<D, QString>)
        c.SetResult(r);
    else
        c.SetResult(rtl::Variant(std::forward<R>(r)));
}

// A by-reference parameter (non-const lvalue reference): read, passed, written back.
template <class P>
constexpr bool isByRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class... P, std::size_t... I> quint32 byRefMask(std::index_sequence<I...>)
{
    return ((isByRef<P> ? (1u << I) : 0u) | ... | 0u);
}

template <class F, class... P, std::size_t... I> void invoke(Call &c, F &f, std::index_sequence<I...>)
{
    std::tuple<std::decay_t<P>...> args(Arg<std::decay_t<P>>::get(c, int(I))...);
    using R = decltype(f(std::get<I>(args)...));
    if constexpr (std::is_void_v<R>)
        f(std::get<I>(args)...);
    else
        setResult(c, f(std::get<I>(args)...));
    ((isByRef<P> ? c.SetArg(int(I), rtl::Variant(std::get<I>(args))) : void()), ...);
}

} // namespace bind

template <class T> class Bind
{
public:
    explicit Bind(ClassDef &cls) : m_cls(cls) {}

    // Member functions (const or not) and static functions.
    template <class R, class... P> Bind &Method(const QString &name, R (T::*fn)(P...))
    {
        return member<R, P...>(name, fn);
    }
    template <class R, class... P> Bind &Method(const QString &name, R (T::*fn)(P...) const)
    {
        return member<R, P...>(name, fn);
    }
    template <class R, class... P> Bind &Method(const QString &name, R (*fn)(P...))
    {
        MemberDef &m = m_cls.ClassMethod(name, int(sizeof...(P)), [fn](Call &c) {
            auto call = [fn](auto &&...a) -> R { return fn(std::forward<decltype(a)>(a)...); };
            bind::invoke<decltype(call), P...>(c, call, std::index_sequence_for<P...>{});
        });
        byRef(m, bind::byRefMask<P...>(std::index_sequence_for<P...>{}));
        return *this;
    }
    // A read-only or read-write property from a getter and a setter.
    template <class R> Bind &Property(const QString &name, R (T::*get)() const)
    {
        m_cls.Property(name, ResultKind::Variant,
                       [get](Call &c) { bind::setResult(c, (selfOf(c)->*get)()); });
        return *this;
    }
    template <class R, class V> Bind &Property(const QString &name, R (T::*get)() const, void (T::*set)(V))
    {
        m_cls.Property(
            name, ResultKind::Variant, [get](Call &c) { bind::setResult(c, (selfOf(c)->*get)()); },
            [set](Call &c) { (selfOf(c)->*set)(bind::Arg<std::decay_t<V>>::get(c, c.ArgCount() - 1)); });
        return *this;
    }

private:
    template <class R, class... P, class F> Bind &member(const QString &name, F fn)
    {
        return add(
            name, sizeof...(P),
            [fn](Call &c) {
                T *self = selfOf(c);
                auto call = [self, fn](auto &&...a) -> R {
                    return (self->*fn)(std::forward<decltype(a)>(a)...);
                };
                bind::invoke<decltype(call), P...>(c, call, std::index_sequence_for<P...>{});
            },
            bind::byRefMask<P...>(std::index_sequence_for<P...>{}));
    }
    static T *selfOf(Call &c)
    {
        T *self = c.Self<T>();
        if (!self)
            throw rtl::EInvalidOperation(QStringLiteral("method called without an object"));
        return self;
    }
    static void byRef(MemberDef &m, quint32 mask)
    {
        for (int i = 0; i < 32; ++i)
            if (mask & (1u << i))
                m.ByRef({i});
    }
    Bind &add(const QString &name, std::size_t argc, Routine r, quint32 mask)
    {
        MemberDef &m = m_cls.Method(name, int(argc), std::move(r));
        byRef(m, mask);
        return *this;
    }
    ClassDef &m_cls;
};

} // namespace zq::scripter
