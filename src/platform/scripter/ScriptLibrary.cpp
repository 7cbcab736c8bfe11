/*
 * Builds the tables of classes, members and global names that scripts can use, and gives native
 * routines access to the arguments, object and result of a call. Definer writes into the shared
 * EngineCore; ClassDef adds members to one class, and the MemberDef handed back refines the member
 * just added. Names are stored in upper case and keep their given spelling beside the key. TObject
 * has to be defined before other classes, because a class without a parent is attached to it at
 * the moment of definition. Call wraps one invocation and converts between script Values and
 * Variants as each argument is asked for.
 */
#include "platform/scripter/ScriptLibrary.h"

#include "platform/rtl/CodePages.h"
#include "platform/scripter/Engine_p.h"

namespace zq::scripter {

using namespace detail;

// --- MemberDef ---

MemberDef &MemberDef::Optional(int n)
{
    // A member starts with minArgs equal to maxArgs. With maxArgs 3, Optional(1) allows 2 or 3
    // arguments, and Optional(5) stops at 0 instead of going negative.
    d->minArgs = std::max(0, d->maxArgs - n);
    return *this;
}

MemberDef &MemberDef::ByRef(std::initializer_list<int> positions)
{
    // Positions count from 0, so {0, 2} sets bits 1 and 4, a mask of 5. Positions outside 0 to 31
    // are ignored because the mask has no bit for them, and repeated calls add up.
    for (int p : positions)
        if (p >= 0 && p < 32)
            d->byRefMask |= 1u << p;
    return *this;
}

MemberDef &MemberDef::PlainRead(bool value)
{
    d->plainRead = value;
    return *this;
}

MemberDef &MemberDef::Default()
{
    // Has no effect on methods and constructors. The last property marked this way becomes the
    // default of its class.
    if (d->kind == MemberData::Property) {
        d->isDefault = true;
        d->owner->defaultProperty = d;
    }
    return *this;
}

// --- ClassDef ---

ClassDef::ClassDef(std::unique_ptr<detail::ClassDefData> data) : d(std::move(data))
{
    // The data keeps the address of its ClassDef, so the object must stay where it was created;
    // DefineClassRaw holds it by pointer for that reason.
    d->self = this;
}

ClassDef::~ClassDef() = default;

QString ClassDef::Name() const
{
    return d->name;
}

const ClassDef *ClassDef::Parent() const
{
    return d->parent;
}

bool ClassDef::InheritsFrom(const ClassDef *other) const
{
    // A class counts as inheriting from itself, and a null argument gives false.
    for (const ClassDef *c = this; c; c = dataOf(c)->parent)
        if (c == other)
            return true;
    return false;
}

namespace {

// Creates the member and links it into the class by name and argument count. Adding Add with 1 and
// then 2 arguments leaves both in one chain; adding Add with 1 again puts the new definition in
// place of the first and keeps the other.
MemberDef &addMember(ClassDefData &cls, const QString &name, MemberData::Kind kind, int argCount,
                     Routine routine, ResultKind result)
{
    auto m = std::make_unique<MemberData>();
    m->name = name;
    m->kind = kind;
    m->maxArgs = std::max(0, argCount);
    m->minArgs = m->maxArgs;
    m->routine = std::move(routine);
    m->result = result;
    m->owner = &cls;
    MemberData *raw = m.get();
    // The class owns the member even after it is replaced or removed from the name table.
    // References to its facade therefore stay valid, also when this list grows, since the members
    // are allocated one by one.
    cls.owned.push_back(std::move(m));
    const QString up = upperName(name);
    MemberData *&slot = cls.members[up];
    // An entry that belongs to another class is replaced, not chained, so an overload chain never
    // mixes owners.
    if (!slot || slot->owner != &cls) {
        slot = raw;
    } else {
        // another argument count: an overload; the same count replaces the earlier definition
        MemberData *prev = nullptr;
        for (MemberData *o = slot; o; prev = o, o = o->overload) {
            // Overloads are told apart by maxArgs alone. A later Optional changes only minArgs and
            // does not affect this comparison.
            if (o->maxArgs == raw->maxArgs) {
                raw->overload = o->overload;
                if (prev)
                    prev->overload = raw;
                else
                    slot = raw;
                return raw->facade;
            }
        }
        prev->overload = raw;
    }
    return raw->facade;
}

} // namespace

MemberDef &ClassDef::Method(const QString &name, int argCount, Routine routine, ResultKind result)
{
    return addMember(*d, name, MemberData::Method, argCount, std::move(routine), result);
}

MemberDef &ClassDef::ClassMethod(const QString &name, int argCount, Routine routine, ResultKind result)
{
    return addMember(*d, name, MemberData::ClassMethod, argCount, std::move(routine), result);
}

MemberDef &ClassDef::Constructor(const QString &name, int argCount, Routine routine)
{
    return addMember(*d, name, MemberData::Constructor, argCount, std::move(routine), ResultKind::Object);
}

MemberDef &ClassDef::Property(const QString &name, ResultKind kind, Routine getter, Routine setter,
                              int indexCount)
{
    // For a property the argument count is the number of indexes, held to the range 0 to 2.
    // Properties of one name with different index counts form an overload chain just as methods
    // do.
    MemberDef &m =
        addMember(*d, name, MemberData::Property, std::clamp(indexCount, 0, 2), std::move(getter), kind);
    m.d->setter = std::move(setter);
    return m;
}

void ClassDef::Remove(const QString &name)
{
    // Takes the name with its whole overload chain out of this class only. A parent's member of
    // the same name becomes visible again through find, and the removed objects remain in owned.
    MemberData *m = d->members.take(upperName(name));
    if (m && d->defaultProperty == m)
        d->defaultProperty = nullptr;
}

MemberData *ClassDefData::find(const QString &upper) const
{
    // The nearest class that has the name wins and its chain is returned whole; overloads of the
    // same name further up are not merged in. The name must already be in upper case.
    for (const ClassDefData *c = this; c; c = c->parent ? dataOf(c->parent) : nullptr) {
        const auto it = c->members.constFind(upper);
        if (it != c->members.constEnd())
            return it.value();
    }
    return nullptr;
}

// --- Definer ---

ClassDef &Definer::Globals()
{
    return *m_core.globalScope;
}

ClassDef &Definer::DefineClassRaw(const QString &name, std::type_index type, const ClassDef *parent,
                                  void *(*upcast)(void *), void (*deleter)(void *))
{
    const QString up = upperName(name);
    // The other arguments are ignored for a known name, so a second definition returns the
    // existing class, to which members can still be added.
    if (const ClassDef *known = m_core.classByName.value(up, nullptr))
        return *const_cast<ClassDef *>(known); // known classes are not defined again
    auto data = std::make_unique<ClassDefData>();
    data->name = name;
    // TOBJECT itself is the root and gets no parent. For other classes a missing parent means
    // TOBJECT, or none if that has not been defined yet.
    data->parent = parent ? parent
                          : (up == QStringLiteral("TOBJECT")
                                 ? nullptr
                                 : m_core.classByName.value(QStringLiteral("TOBJECT"), nullptr));
    data->upcast = upcast;
    data->deleter = deleter;
    data->type = type;
    data->core = &m_core;
    std::unique_ptr<ClassDef> cls(new ClassDef(std::move(data)));
    ClassDef *raw = cls.get();
    m_core.classes.push_back(std::move(cls));
    m_core.classByName.insert(up, raw);
    if (type != std::type_index(typeid(void)))
        m_core.classByType.emplace(type, raw); // the first class of a C++ type is the one its objects get
    // The class is entered among the globals as well, which is how a script finds it by name. An
    // earlier global of the same name is replaced.
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::Class;
    e->cls = raw;
    m_core.globals.insert(up, e);
    return *raw;
}

ClassDef &Definer::DefineClass(const QString &name, const QString &parentName)
{
    // A parent name that is not registered behaves like an empty one.
    const ClassDef *parent = parentName.isEmpty() ? nullptr : FindClass(parentName);
    void *(*upcast)(void *) = nullptr;
    std::type_index type = typeid(void);
    void (*deleter)(void *) = nullptr;
    if (parent) {
        // a subclass by name shares its parent's C++ objects
        type = dataOf(parent)->type;
        deleter = dataOf(parent)->deleter;
    }
    // The type is passed as void and filled in afterwards, so that the subclass does not enter
    // classByType. Objects of the shared C++ type keep resolving to the class registered for it. A
    // known class that already has a type keeps it.
    ClassDef &c = DefineClassRaw(name, typeid(void), parent, upcast, deleter);
    if (c.d->type == std::type_index(typeid(void)))
        c.d->type = type;
    return c;
}

const ClassDef *Definer::FindClass(const QString &name) const
{
    return m_core.classByName.value(upperName(name), nullptr);
}

const ClassDef *Definer::FindClass(std::type_index type) const
{
    return m_core.classOf(type);
}

void Definer::Constant(const QString &name, const rtl::Variant &value)
{
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::Constant;
    // The value is converted once, at definition, and scripts then see that fixed Value. Variable
    // below stores two functions instead and reads nothing while registering.
    e->value = m_core.fromVariant(value);
    m_core.globals.insert(upperName(name), e);
}

void Definer::Variable(const QString &name, std::function<rtl::Variant()> get,
                       std::function<void(const rtl::Variant &)> set)
{
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::Variable;
    e->get = std::move(get);
    e->set = std::move(set);
    m_core.globals.insert(upperName(name), e);
}

void Definer::UnitName(const QString &name)
{
    m_core.libraryUnits.insert(upperName(name), name);
}

// Replaces whatever was registered under this name, so the order of definitions decides which
// entry stands.
void Definer::Unavailable(const QString &name, const QString &reason)
{
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::Unavailable;
    e->reason = reason;
    m_core.globals.insert(upperName(name), e);
}

// --- Call ---

const Value &Call::at(int i) const
{
    // a left-out trailing argument reads as empty: "", 0, False
    static const Value missing;
    // With two arguments passed, index 2 reads as empty, while a negative index throws. A routine
    // with optional arguments can thus read them without asking how many came.
    if (i >= m_argc)
        return missing;
    if (i < 0)
        throw rtl::EArgumentOutOfRangeException(QStringLiteral("argument %1 does not exist").arg(i + 1));
    const Value &v = m_args[i];
    // By-reference arguments are followed here, so the Arg readers built on this method see the
    // variable's value and never the reference.
    return v.tag == Tag::Ref ? *v.ref : v;
}

rtl::Variant Call::Arg(int i) const
{
    return m_core.toVariant(at(i));
}

QString Call::ArgString(int i) const
{
    return toText(m_core, at(i));
}

QByteArray Call::ArgBytes(int i) const
{
    const Value &v = at(i);
    // A byte string hands over its bytes directly; other values are turned into text first and
    // then into bytes.
    if (v.tag == Tag::Var && v.v.type() == rtl::varString)
        return v.v.toByteArray();
    return rtl::Variant(toText(m_core, v)).toByteArray();
}

qint32 Call::ArgInt(int i) const
{
    const Value &v = at(i);
    // Only the Int tag is cast directly. A value tagged as Int64 may not fit 32 bits, so the
    // narrowing is left to the Variant conversion.
    if (v.tag == Tag::Int)
        return qint32(v.i);
    return m_core.toVariant(v).toInteger();
}

qint64 Call::ArgInt64(int i) const
{
    const Value &v = at(i);
    if (v.isWhole())
        return v.i;
    return m_core.toVariant(v).toInt64();
}

double Call::ArgFloat(int i) const
{
    const Value &v = at(i);
    if (v.tag == Tag::Double)
        return v.d;
    // Whole numbers beyond 2^53 in size are rounded to the nearest double.
    if (v.isWhole())
        return double(v.i);
    return m_core.toVariant(v).toDouble();
}

bool Call::ArgBool(int i) const
{
    return truthy(m_core, at(i));
}

bool Call::ArgIsNil(int i) const
{
    const Value &v = at(i);
    // An Empty value counts as nil too, which matches how ObjectArg and ArgObjectAddress treat it.
    return (v.tag == Tag::Obj && v.o.isNil()) || v.tag == Tag::Empty;
}

bool Call::ArgIsSet(int i) const
{
    return at(i).tag == Tag::Set;
}

// Returns the object's address as the requested C++ type. Nil and empty arguments give null, so
// the caller must test for it; a value that is no object throws.
void *Call::ObjectArg(int i, std::type_index type) const
{
    const Value &v = at(i);
    if (v.tag == Tag::Empty || (v.tag == Tag::Obj && v.o.isNil()))
        return nullptr;
    if (v.tag != Tag::Obj)
        throw EInvalidCast(QStringLiteral("argument %1 is not an object").arg(i + 1));
    const ObjEntry &e = m_core.entryOf(v.o);
    const ClassDef *target = m_core.classOf(type);
    // With no class registered for the type there is nothing to cast along, so only an object
    // whose class carries exactly this type is accepted, at its stored address.
    if (!target) {
        if (e.cls && dataOf(e.cls)->type == type)
            return e.ptr;
        throw EInvalidCast(QStringLiteral("argument %1 is of another class").arg(i + 1));
    }
    return m_core.castTo(e, target);
}

void *Call::ArgObjectAddress(int i) const
{
    const Value &v = at(i);
    if (v.tag == Tag::Empty || (v.tag == Tag::Obj && v.o.isNil()))
        return nullptr;
    if (v.tag != Tag::Obj)
        throw EInvalidCast(QStringLiteral("argument %1 is not an object").arg(i + 1));
    // The address comes back with no class check or cast, so the caller must already know what the
    // object is.
    return m_core.entryOf(v.o).ptr;
}

void Call::SetResultObjectAddress(void *object)
{
    *m_result = m_core.fromVariant(rtl::Variant::FromObject(object));
}

void Call::SetArg(int i, const rtl::Variant &value)
{
    // Stricter than reading: an argument that was left out has no place to write to. With two
    // arguments passed, index 2 throws for argument 3.
    if (i < 0 || i >= m_argc)
        throw rtl::EArgumentOutOfRangeException(QStringLiteral("argument %1 was not passed").arg(i + 1));
    Value &v = m_args[i];
    // The conversion comes before the store, so an exception in it leaves the argument as it was.
    // With a Ref the script's own variable is changed, not the argument slot.
    Value converted = m_core.fromVariant(value);
    if (v.tag == Tag::Ref)
        *v.ref = std::move(converted);
    else
        v = std::move(converted); // a value the script passed: the assignment has no reader
}

void Call::SetResult(const rtl::Variant &value)
{
    *m_result = m_core.fromVariant(value);
}

void Call::SetResult(qint32 value)
{
    m_result->setInt(value);
}

void Call::SetResult(bool value)
{
    m_result->setBool(value);
}

void Call::SetResult(double value)
{
    m_result->setDouble(value);
}

void Call::SetResult(const QString &value)
{
    // The check is in bytes, two for each UTF-16 unit, so 1000 characters count as 2000. It runs
    // before the text is stored.
    m_core.checkSize(value.size() * 2);
    m_result->setStr(value);
}

rtl::Variant Call::Result() const
{
    return m_core.toVariant(*m_result);
}

void Call::SetResultObjectRaw(void *object, std::type_index type, std::type_index dynamicType,
                              Ownership owner)
{
    // A null object becomes nil and gets no entry in the object table.
    if (!object) {
        *m_result = Value::makeNil();
        return;
    }
    // The object's actual type is tried first, so a routine declared to return a base class still
    // yields the most specific registered class. If neither type is known the entry has no class,
    // which is why the readers test e.cls before using it.
    const ClassDef *cls = m_core.classOf(dynamicType);
    if (!cls)
        cls = m_core.classOf(type);
    *m_result = Value::makeObj(m_core.addObject(object, cls, owner == Ownership::Script));
}

void *Call::SelfAs(std::type_index type) const
{
    if (!m_self)
        return nullptr;
    // Shortcut for a routine that asks for the type of the class that owns it: self already has
    // that address, and no table lookup is needed.
    if (m_ownerClass && dataOf(m_ownerClass)->type == type)
        return m_self;
    // The handle is packed into 64 bits, the first field in the low half and the second in the
    // high half: 0x0000000300000007 unpacks to 7 and 3.
    const ObjHandle h{quint32(m_selfHandle & 0xFFFFFFFF), quint32(m_selfHandle >> 32)};
    const ObjEntry &e = m_core.entryOf(h);
    const ClassDef *target = m_core.classOf(type);
    // A mismatch here gives null, where ObjectArg would throw.
    if (!target)
        return e.cls && dataOf(e.cls)->type == type ? e.ptr : nullptr;
    return m_core.castTo(e, target);
}

Engine &Call::Scripter() const
{
    return m_core.engine;
}

// Does not return, so a routine can call it as the last branch of a test on the argument count.
void Call::InvalidArgCount()
{
    throw rtl::Exception(QStringLiteral("invalid arg count"));
}

} // namespace zq::scripter
