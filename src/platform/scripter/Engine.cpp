/*
 * Builds the engine's core state and the interface a host works it through. Source text becomes
 * code in compileUnit(), which compiles used units first, and link() then binds the code's imports
 * by name to this engine's functions, classes, values and other units. Objects reach scripts as
 * handles into a table with generation counts, and values cross the boundary through toVariant()
 * and fromVariant(). Bindings hold pointers into other linked units, so replacing source or code
 * drops the links of all units, and they are made again on demand. Methods that replace source,
 * code or host values call checkIdle first.
 */
#include "platform/scripter/Scripter.h"

#include "platform/scripter/Compiler_p.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/Logging.h"
#include "platform/scripter/Parser_p.h"
#include "platform/scripter/StdLib_p.h"

namespace zq::scripter {

using namespace detail;

QString EScriptError::Text() const
{
    QString where = UnitName.isEmpty() ? QStringLiteral("main") : UnitName;
    if (Line > 0)
        where += QStringLiteral("(%1,%2)").arg(Line).arg(Column);
    return where + QStringLiteral(": ") + Message;
}

namespace detail {

// Maps character by character, so the length never changes, unlike QString::toUpper, which can
// turn one letter into two. Tables keyed by this must also be searched with it, or some names
// would not be found.
QString upperName(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        c = c.toUpper();
    return r;
}

// --- built-in classes: TObject and the exception hierarchy ---

namespace {

// One row of the table below: a class and the class it descends from, both given by name.
struct ExceptionDef
{
    const char *name;
    const char *parent;
};

// The run-time layer's exception classes, so that "on E: EConvertError do" and
// its ancestors catch what routines raise.
constexpr ExceptionDef exceptionClasses[] = {
    {"EConvertError", "Exception"},
    {"EListError", "Exception"},
    {"EStringListError", "EListError"},
    {"EAbstractError", "Exception"},
    {"EArgumentException", "Exception"},
    {"EArgumentOutOfRangeException", "EArgumentException"},
    {"EInvalidOperation", "Exception"},
    {"EInvalidPointer", "Exception"},
    {"EInvalidCast", "Exception"},
    {"EAccessViolation", "Exception"},
    {"EStackOverflow", "Exception"},
    {"ENotSupportedException", "Exception"},
    {"EOutOfMemory", "Exception"},
    {"EAbort", "Exception"},
    {"EExternal", "Exception"},
    {"EMathError", "EExternal"},
    {"EInvalidOp", "EMathError"},
    {"EZeroDivide", "EMathError"},
    {"EOverflow", "EMathError"},
    {"EUnderflow", "EMathError"},
    {"EIntError", "EExternal"},
    {"EDivByZero", "EIntError"},
    {"ERangeError", "EIntError"},
    {"EIntOverflow", "EIntError"},
    {"EInOutError", "Exception"},
    {"EStreamError", "Exception"},
    {"EFileStreamError", "EStreamError"},
    {"EFCreateError", "EFileStreamError"},
    {"EFOpenError", "EFileStreamError"},
    {"EReadError", "EStreamError"},
    {"EWriteError", "EStreamError"},
    {"EVariantError", "Exception"},
    {"EVariantTypeCastError", "EVariantError"},
    {"EVariantOverflowError", "EVariantError"},
    {"EVariantInvalidArgError", "EVariantError"},
    {"EVariantBadVarTypeError", "EVariantError"},
    {"EVariantBadIndexError", "EVariantError"},
    {"EVariantArrayLockedError", "EVariantError"},
    {"EVariantNotAnArrayError", "EVariantError"},
    {"EVariantInvalidOpError", "EVariantError"},
    {"EOSError", "Exception"},
    {"EResNotFound", "Exception"},
};

struct ScriptObjectBase
{
};

} // namespace

EngineCore::EngineCore(Engine &e) : engine(e)
{
    // The definer comes first because the definitions below go through it.
    definer.reset(new Definer(*this));
    // Global functions are kept as members of this pseudo class, which is where AddLibrary() looks
    // for new ones. Its name is not a possible identifier, so no script can name it.
    auto gdata = std::make_unique<ClassDefData>();
    gdata->name = QStringLiteral("<globals>");
    gdata->core = this;
    globalScope.reset(new ClassDef(std::move(gdata)));

    // TObject: every class descends from it; Free and ClassName work on any object
    ClassDef &obj = definer->DefineClass(QStringLiteral("TObject"));
    // The bodies of Free and Destroy do nothing; an object is deleted by freeObject().
    obj.Method(
        QStringLiteral("Free"), 0, [](Call &) {}, ResultKind::None);
    obj.Method(
        QStringLiteral("Destroy"), 0, [](Call &) {}, ResultKind::None);
    obj.Method(
        QStringLiteral("ClassName"), 0,
        [](Call &c) { c.SetResult(c.SelfClass() ? c.SelfClass()->Name() : QString()); }, ResultKind::Text);
    obj.ClassMethod(QStringLiteral("Create"), 0, [](Call &) {
        throw rtl::EAbstractError(QStringLiteral("TObject cannot be created by scripts"));
    });

    ClassDef &exc = definer->DefineClass<ExceptionObject>(QStringLiteral("Exception"));
    // Kept for classForException(), which checks descent from it and falls back to it.
    exceptionClass = &exc;
    auto create = [](Call &c) {
        auto *e = new ExceptionObject;
        // The name comes from the class the constructor was called on, so EConvertError.Create,
        // which uses this inherited body, makes an object named EConvertError and not Exception.
        e->className = c.SelfClass() ? c.SelfClass()->Name() : QStringLiteral("Exception");
        e->message = c.ArgCount() > 0 ? c.ArgString(0) : QString();
        c.SetResultObject(e);
    };
    exc.Constructor(QStringLiteral("Create"), 1, create);
    exc.Constructor(QStringLiteral("CreateFmt"), 2, [](Call &c) {
        QList<rtl::Variant> args;
        const rtl::Variant a = c.Arg(1);
        // The bounds are read from the array, which need not start at 0. An argument that is no
        // array leaves the list empty.
        if (rtl::VarIsArray(a))
            for (int k = rtl::VarArrayLowBound(a, 1); k <= rtl::VarArrayHighBound(a, 1); ++k)
                args << a.at(k);
        auto *e = new ExceptionObject;
        e->className = c.SelfClass() ? c.SelfClass()->Name() : QStringLiteral("Exception");
        e->message = FormatText(c.ArgString(0), args);
        c.SetResultObject(e);
    });
    // The setter reads the last argument, which is the value being assigned.
    exc.Property(
        QStringLiteral("Message"), ResultKind::Text,
        [](Call &c) { c.SetResult(c.Self<ExceptionObject>()->message); },
        [](Call &c) { c.Self<ExceptionObject>()->message = c.ArgString(c.ArgCount() - 1); });
    // The table lists a parent before its children, so the parent is already defined when a child
    // names it.
    for (const ExceptionDef &d : exceptionClasses)
        definer->DefineClass(QLatin1String(d.name), QLatin1String(d.parent));
}

EngineCore::~EngineCore()
{
    // objects the scripts left behind are freed with the engine
    for (size_t k = objects.size(); k-- > 0;) {
        ObjEntry &e = objects[k];
        // Objects of the host are only marked dead; deleting them is the host's business.
        if (e.alive && e.owned && e.cls && dataOf(e.cls)->deleter) {
            try {
                // An exception must not leave a destructor, as it would end the program, so a
                // failing deleter is logged and the rest are still freed.
                dataOf(e.cls)->deleter(e.ptr);
            } catch (...) {
                qCWarning(lcScripter) << "freeing a script object failed";
            }
        }
        e.alive = false;
    }
    // Linked units were bound by bindNatives(), so they go before closeNatives() is called.
    units.clear();
    closeNatives();
}

const ClassDef *EngineCore::classOf(std::type_index t) const
{
    // Null means that no class was defined for the C++ type; callers keep such an object without a
    // class.
    const auto it = classByType.find(t);
    return it == classByType.end() ? nullptr : it->second;
}

// --- objects ---

ObjHandle EngineCore::addObject(void *ptr, const ClassDef *cls, bool owned)
{
    // One object has one entry: adding a pointer that is already known and alive returns the same
    // handle, so two references to it compare as the same object.
    const auto known = slotByPtr.find(ptr);
    if (known != slotByPtr.end()) {
        ObjEntry &e = objects[known->second];
        if (e.alive) {
            // The class only ever becomes more specific. An object known as an ancestor takes on
            // the descendant's class, while a later mention as the ancestor changes nothing.
            if (cls && (!e.cls || cls->InheritsFrom(e.cls)))
                e.cls = cls;
            // Once the engine owns an object, adding it again as a host object does not take that
            // away.
            e.owned = e.owned || owned;
            return ObjHandle{known->second, e.gen};
        }
    }
    // Counts slots in use, not slots ever made, so a script that frees its objects can go on
    // creating new ones.
    if (objects.size() - freeSlots.size() >= 4'000'000)
        throw FatalStop{QStringLiteral("too many objects")};
    quint32 slot;
    if (!freeSlots.empty()) {
        // The generation was raised when the slot was freed, so handles to its former object do
        // not match the new one.
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = quint32(objects.size());
        objects.emplace_back();
    }
    ObjEntry &e = objects[slot];
    e.ptr = ptr;
    e.cls = cls;
    e.alive = true;
    e.owned = owned;
    slotByPtr[ptr] = slot;
    return ObjHandle{slot, e.gen};
}

// Answers null for nil, for a slot out of range and for a stale handle. If slot 5 was freed at
// generation 1, it now has generation 2, and a handle {5, 1} finds nothing even after the slot is
// used again.
ObjEntry *EngineCore::tryEntry(ObjHandle h)
{
    if (h.isNil() || h.slot >= objects.size())
        return nullptr;
    ObjEntry &e = objects[h.slot];
    if (!e.alive || e.gen != h.gen)
        return nullptr;
    return &e;
}

// The demanding form of tryEntry(): nil and freed references raise different exceptions, so a
// script's handlers can tell them apart.
ObjEntry &EngineCore::entryOf(ObjHandle h)
{
    if (h.isNil())
        throw EAccessViolation(QStringLiteral("object reference is nil"));
    ObjEntry *e = tryEntry(h);
    if (!e)
        throw rtl::EInvalidPointer(QStringLiteral("object was freed"));
    return *e;
}

void EngineCore::freeObject(ObjHandle h)
{
    if (h.isNil())
        return; // Free on nil does nothing, as in Delphi
    ObjEntry &e = entryOf(h);
    // Scripts may free only what the engine owns.
    if (!e.owned)
        throw rtl::EInvalidOperation(QStringLiteral("the object belongs to the host and cannot be freed"));
    // The entry is retired before the deleter runs: pointer and class are copied out first, and
    // code reached from the deleter then finds the handle dead instead of an object half
    // destroyed.
    void *ptr = e.ptr;
    const ClassDef *cls = e.cls;
    e.alive = false;
    e.ptr = nullptr;
    ++e.gen;
    // When the counter overflows it goes on from 1, so a freed slot is never left with generation
    // 0.
    if (e.gen == 0)
        e.gen = 1;
    slotByPtr.erase(ptr);
    freeSlots.push_back(h.slot);
    if (cls && dataOf(cls)->deleter)
        dataOf(cls)->deleter(ptr);
}

// Climbs from the object's own class to the target. Each upcast adjusts the pointer for one step,
// since a C++ base may lie at another address than the derived object; skipping a step could hand
// a method the wrong address.
void *EngineCore::castTo(const ObjEntry &e, const ClassDef *target) const
{
    void *p = e.ptr;
    for (const ClassDef *c = e.cls; c; c = dataOf(c)->parent) {
        // Tested before the upcast, as p already fits class c here. An object without a class
        // never enters the loop and is refused below.
        if (c == target)
            return p;
        if (dataOf(c)->upcast)
            p = dataOf(c)->upcast(p);
    }
    throw EInvalidCast(QStringLiteral("an object of %1 is not a %2")
                           .arg(e.cls ? e.cls->Name() : QStringLiteral("unknown class"), target->Name()));
}

// Finds the script class for an exception raised in C++, so that handlers can match it by name.
const ClassDef *EngineCore::classForException(const QString &className)
{
    if (const ClassDef *c = classByName.value(upperName(className), nullptr))
        if (c->InheritsFrom(exceptionClass))
            return c;
    // a class only the raising code knows: a child of Exception under its own name
    if (className.isEmpty() || classByName.contains(upperName(className)))
        return exceptionClass;
    // The class stays defined, so the next exception of that name finds it through the first
    // lookup.
    return &definer->DefineClass(className, QStringLiteral("Exception"));
}

ObjHandle EngineCore::newException(const QString &className, const QString &message)
{
    auto *e = new ExceptionObject;
    e->className = className;
    e->message = message;
    // Added as owned, so it can be freed by freeObject() or, if left over, by the destructor.
    return addObject(e, classForException(className), true);
}

// --- values at the edge ---

rtl::Variant EngineCore::toVariant(const Value &v0)
{
    // A reference is followed one step, so the host gets the value and not the link to a script
    // variable.
    const Value &v = v0.tag == Tag::Ref ? *v0.ref : v0;
    switch (v.tag) {
    case Tag::Empty:
        return rtl::Variant();
    case Tag::Null:
        return rtl::Variant::Null();
    case Tag::Bool:
        return rtl::Variant(v.i != 0);
    case Tag::Int:
        return rtl::Variant(qint32(v.i));
    case Tag::Int64:
        return rtl::Variant(qint64(v.i));
    case Tag::Double:
        return rtl::Variant(v.d);
    case Tag::Str:
        return rtl::Variant(v.s);
    case Tag::Var:
        return v.v;
    case Tag::Obj:
        if (v.o.isNil())
            return rtl::Variant::FromObject(nullptr);
        // entryOf() raises for an object already freed, so the host is never handed a dangling
        // pointer.
        return rtl::Variant::FromObject(entryOf(v.o).ptr);
    case Tag::Arr: {
        const int n = int(v.a->items.size());
        // The array keeps its bounds: three items starting at 1 become 1..3. Items are converted
        // in turn, so nested arrays become nested variants.
        rtl::Variant arr = rtl::VarArrayCreate({v.a->low, v.a->low + n - 1}, rtl::varVariant);
        for (int k = 0; k < n; ++k)
            arr.setAt(v.a->low + k, toVariant(v.a->items[size_t(k)]));
        return arr;
    }
    case Tag::Set: {
        // a set of small ordinals travels as its bit mask (flags), a larger one as the list of its members
        if ((v.bits >> 31).none())
            return rtl::Variant(qint32(v.bits.to_ulong()));
        QList<rtl::Variant> members;
        for (int k = 0; k < 256; ++k)
            if (v.bits.test(size_t(k)))
                members << rtl::Variant(qint32(k));
        return rtl::VarArrayOf(members);
    }
    case Tag::Class:
        return rtl::Variant(v.cls->Name());
    case Tag::Ref:
        break;
    }
    return rtl::Variant();
}

Value EngineCore::fromVariant(const rtl::Variant &v0)
{
    // A variant that refers to another is resolved first, so the switch sees the type of the
    // actual value.
    const rtl::Variant &v = v0.deref();
    switch (v.type()) {
    case rtl::varEmpty:
        return Value();
    case rtl::varNull:
        return Value::makeNull();
    case rtl::varBoolean:
        return Value::makeBool(v.toBoolean());
    case rtl::varInteger:
        return Value::makeInt(v.toInteger());
    case rtl::varInt64:
        return Value::makeInt64(v.toInt64());
    case rtl::varDouble:
        return Value::makeDouble(v.toDouble());
    case rtl::varUString:
        return Value::makeStr(v.toString());
    case rtl::varUnknown:
    case rtl::varDispatch: {
        void *p = v.toObject();
        if (!p)
            return Value::makeNil();
        // A live object already in the table keeps its handle, and with it its class and
        // ownership.
        const auto it = slotByPtr.find(p);
        if (it != slotByPtr.end() && objects[it->second].alive)
            return Value::makeObj(ObjHandle{it->second, objects[it->second].gen});
        return Value::makeObj(addObject(p, nullptr, false)); // an object no class describes: only nil tests
    }
    default: {
        Value r;
        r.tag = Tag::Var;
        // Setting the tag does not construct the member, so the variant is built in place. Types
        // without a tag of their own are carried whole this way and come back unchanged from
        // toVariant().
        new (&r.v) rtl::Variant(v);
        return r;
    }
    }
}

// Enforces two limits: the size of one value at once, and the memory of the whole run from time to
// time.
void EngineCore::checkSize(qsizetype bytes)
{
    if (bytes > maxValueSize)
        throw FatalStop{QStringLiteral("out of memory: a value exceeds the script's limit of %1 bytes")
                            .arg(maxValueSize)};
    // Each large value made counts towards the next measure of all the run holds; measuring
    // walks the values, so it waits until an eighth of the limit has been made.
    grownSinceCheck += bytes;
    // With a run limit of 256 MiB the walk happens after each 32 MiB of counted values. The floor
    // of 1 MiB keeps small limits from causing constant walks.
    if (grownSinceCheck < std::max<qint64>(maxRunMemory / 8, 1 << 20))
        return;
    grownSinceCheck = 0;
    if (runMemory() > maxRunMemory)
        throw FatalStop{
            QStringLiteral("out of memory: the script's values exceed the run's limit of %1 bytes")
                .arg(maxRunMemory)};
}

// Estimates what the run holds by walking the registers of active routines and the globals of
// linked units. It uses its own stack instead of recursion, so deeply nested arrays cannot exhaust
// the C++ stack.
qint64 EngineCore::runMemory() const
{
    qint64 total = 0;
    QSet<const void *> seen; // shared texts and arrays once
    std::vector<const Value *> pending;
    auto visit = [&](const Value &v0) {
        pending.push_back(&v0);
        while (!pending.empty()) {
            const Value &v = *pending.back();
            pending.pop_back();
            switch (v.tag) {
            case Tag::Str:
                // Short texts are passed over. Texts that share one buffer have the same data
                // address, so the set counts them once; a capacity of 100 adds 200 bytes, as a
                // QChar takes two.
                if (v.s.capacity() > 8 && !seen.contains(v.s.constData())) {
                    seen.insert(v.s.constData());
                    total += qint64(v.s.capacity()) * 2;
                }
                break;
            case Tag::Var:
                if (v.v.type() == rtl::varString) { // 8-bit text
                    const QByteArray b = v.v.toByteArray();
                    if (b.size() > 16 && !seen.contains(b.constData())) {
                        seen.insert(b.constData());
                        total += b.size();
                    }
                }
                break;
            case Tag::Arr:
                // Marking the array before its items are queued also ends the walk when arrays
                // contain each other.
                if (!seen.contains(v.a)) {
                    seen.insert(v.a);
                    total += qint64(v.a->items.capacity() * sizeof(Value));
                    // Only items that can hold memory of their own are queued; numbers are already
                    // covered by the array's capacity.
                    for (const Value &item : v.a->items)
                        if (item.tag == Tag::Str || item.tag == Tag::Arr || item.tag == Tag::Var)
                            pending.push_back(&item);
                }
                break;
            default:
                break;
            }
        }
    };
    for (const Frame &f : frames) // the registers of the routines running
        for (int r = 0; r < f.proto->nregs; ++r)
            visit(f.base[r]);
    for (const auto &unit : units)
        if (unit->linked)
            for (const Value &g : unit->linked->globals)
                visit(g);
    return total;
}

// --- units ---

int EngineCore::findUnit(const QString &name) const
{
    // Starts at 1 because slot 0 is the main script, which other units cannot use. Callers
    // therefore take only an index above 0 as found.
    for (size_t k = 1; k < units.size(); ++k)
        if (units[k]->name.compare(name, Qt::CaseInsensitive) == 0)
            return int(k);
    return -1;
}

void EngineCore::compileUnit(int index)
{
    UnitSlot &slot = *units[size_t(index)];
    // The flag is still set when a used unit leads back here: A uses B uses A ends with this error
    // instead of endless recursion.
    if (slot.compiling)
        throw EScriptError(EScriptError::Compile,
                           QStringLiteral("circular unit reference to '%1'").arg(slot.name), slot.name);
    slot.compiling = true;
    // Counts nested calls, so an error passing up through several units is reported to the host
    // only by the outermost one.
    ++compileDepth;
    try {
        std::unique_ptr<UnitAst> ast = slot.language == Language::Basic ? ParseBasic(slot.source, slot.name)
                                                                        : ParsePascal(slot.source, slot.name);
        for (const QString &u : ast->uses) {
            // A name that matches no unit is passed over here, and a unit that already has code is
            // not compiled again.
            const int ui = findUnit(u);
            if (ui > 0 && !units[size_t(ui)]->code)
                compileUnit(ui);
        }
        slot.code = CompileUnit(*this, *ast, slot.name, slot.language);
    } catch (const EScriptError &e) {
        slot.compiling = false;
        if (--compileDepth == 0 && onError)
            onError(e); // once, for the unit the host compiled
        // The error travels on to the caller after the callback, so onError informs but does not
        // handle.
        throw;
    } catch (...) {
        // The flag and the count are restored for other exceptions too; otherwise the next attempt
        // would be taken for a circular reference.
        slot.compiling = false;
        --compileDepth;
        throw;
    }
    slot.compiling = false;
    --compileDepth;
    for (auto &u : units)
        u->linked.reset(); // units bind each other by name: bind again
}

// With overloads taking 1 to 2 and exactly 3 arguments, this gives 1 and overloadMax() gives 3.
// Together they form the range an import is checked against.
int overloadMin(MemberData *m)
{
    int r = m->minArgs;
    for (MemberData *o = m; o; o = o->overload)
        r = std::min(r, o->minArgs);
    return r;
}

int overloadMax(MemberData *m)
{
    int r = m->maxArgs;
    for (MemberData *o = m; o; o = o->overload)
        r = std::max(r, o->maxArgs);
    return r;
}

// Compiles and links on first use. The reference is good only until links are dropped, as by new
// source or a compilation.
LinkedUnit &EngineCore::linked(int index)
{
    UnitSlot &slot = *units[size_t(index)];
    // Compiling comes first because it drops the links of all units, including this one.
    if (!slot.code)
        compileUnit(index);
    if (!slot.linked)
        link(slot);
    return *slot.linked;
}

namespace {

[[noreturn]] void bindError(const CompiledCode &code, const QString &what)
{
    throw EScriptError(EScriptError::Load, what, code.unitName);
}

// Code may have been compiled against other definitions, so the argument range must be the same
// and one overload must take the same arguments by reference. Otherwise the code would pass a
// value where a reference is expected, or the reverse.
bool sameSignature(MemberData *m, const Import &im)
{
    if (overloadMin(m) != im.minArgs || overloadMax(m) != im.maxArgs)
        return false;
    for (MemberData *o = m; o; o = o->overload)
        if (o->byRefMask == im.byRefMask)
            return true;
    return false;
}

} // namespace

void EngineCore::link(UnitSlot &slot)
{
    const CompiledCode &code = *slot.code;
    // Built aside and stored in the slot only at the end, so an import that cannot be bound leaves
    // the slot without a half-made link.
    auto lu = std::make_unique<LinkedUnit>();
    lu->code = slot.code;
    std::vector<LinkedUnit *> used;
    for (const QString &u : code.uses) {
        const int ui = findUnit(u);
        if (ui <= 0 || !units[size_t(ui)]->code)
            bindError(code, QStringLiteral("unit '%1' is not loaded").arg(u));
        // Without this, linked() would come back to this slot, which has no link yet, and recurse
        // without end.
        if (&slot == units[size_t(ui)].get())
            bindError(code, QStringLiteral("unit '%1' uses itself").arg(u));
        // Kept in the order of code.uses; findUsed() relies on the same index in both lists.
        used.push_back(&linked(ui));
    }
    auto findUsed = [&](const QString &name) -> LinkedUnit * {
        for (size_t k = 0; k < used.size(); ++k)
            if (code.uses[int(k)].compare(name, Qt::CaseInsensitive) == 0)
                return used[k];
        bindError(code, QStringLiteral("unit '%1' is not among the units used").arg(name));
    };
    for (const QString &lib : code.libraryUnits)
        if (!libraryUnits.contains(upperName(lib)))
            bindError(code, QStringLiteral("library unit '%1' is not available").arg(lib));
    // Binding k belongs to import k, so the two lists must keep the same length and order.
    lu->bindings.resize(code.imports.size());
    for (size_t k = 0; k < code.imports.size(); ++k) {
        const Import &im = code.imports[k];
        Binding &b = lu->bindings[k];
        b.kind = im.kind;
        const QString up = upperName(im.name);
        // The kind must match as well as the name: a name that was a constant at compile time and
        // is a variable here is refused.
        auto global = [&](GlobalEntry::Kind kind) -> GlobalEntry * {
            const auto it = globals.constFind(up);
            if (it == globals.constEnd() || it.value()->kind != kind)
                bindError(code, QStringLiteral("'%1' is not defined in this engine").arg(im.name));
            return it.value().get();
        };
        switch (im.kind) {
        case ImportKind::LibFunction: {
            GlobalEntry *e = global(GlobalEntry::Function);
            if (!sameSignature(e->function, im))
                bindError(code, QStringLiteral("'%1' has other arguments in this engine").arg(im.name));
            b.member = e->function;
            break;
        }
        case ImportKind::LibConstant:
            b.value = global(GlobalEntry::Constant)->value;
            break;
        case ImportKind::HostConstant:
            b.value = global(GlobalEntry::HostConstant)->value;
            break;
        case ImportKind::LibVariable:
            b.entry = global(GlobalEntry::Variable);
            break;
        case ImportKind::HostVariable:
            b.entry = global(GlobalEntry::HostVariable);
            // The variable is reached by its index in hostVars, which AddVariable() leaves
            // unchanged when it sets the variable again.
            b.index = b.entry->hostVar;
            break;
        case ImportKind::HostObject:
            b.entry = global(GlobalEntry::HostObject);
            // Object and class are copied into the binding, which is why AddObjectRaw() drops the
            // links.
            b.value = b.entry->value;
            b.cls = b.entry->cls;
            break;
        case ImportKind::LibClass:
            b.cls = classByName.value(up, nullptr);
            if (!b.cls)
                bindError(code, QStringLiteral("class '%1' is not defined in this engine").arg(im.name));
            b.value = Value::makeClass(b.cls);
            break;
        case ImportKind::ClassMember: {
            b.cls = classByName.value(upperName(im.owner), nullptr);
            if (!b.cls)
                bindError(code, QStringLiteral("class '%1' is not defined in this engine").arg(im.owner));
            b.member = dataOf(b.cls)->find(up);
            if (!b.member || !sameSignature(b.member, im))
                bindError(
                    code,
                    QStringLiteral("'%1.%2' is not defined alike in this engine").arg(im.owner, im.name));
            break;
        }
        case ImportKind::UnitRoutine: {
            LinkedUnit *u = findUsed(im.owner);
            b.unit = u;
            // Rebuilds the routine's signature as the import recorded it. For parameters a, a
            // by-reference b, and c with a default, the mask is 2, the maximum 3 and the minimum
            // 2.
            for (size_t p = 0; p < u->code->protos.size(); ++p) {
                const Proto &pr = u->code->protos[p];
                if (pr.exported && upperName(pr.name) == up) {
                    quint32 mask = 0;
                    int minArgs = int(pr.params.size());
                    for (size_t q = 0; q < pr.params.size() && q < 32; ++q)
                        if (pr.params[q] == ParamKind::Ref)
                            mask |= 1u << q;
                    // Only defaults at the end of the list shorten a call, so counting stops at
                    // the first parameter without one.
                    while (minArgs > 0 && pr.defaults[size_t(minArgs - 1)] >= 0)
                        --minArgs;
                    if (mask != im.byRefMask || int(pr.params.size()) != im.maxArgs || minArgs != im.minArgs)
                        bindError(code,
                                  QStringLiteral("'%1.%2' has other parameters").arg(im.owner, im.name));
                    b.index = int(p);
                }
            }
            if (b.index < 0)
                bindError(code, QStringLiteral("'%1.%2' is not defined").arg(im.owner, im.name));
            break;
        }
        case ImportKind::UnitGlobal: {
            LinkedUnit *u = findUsed(im.owner);
            b.unit = u;
            for (size_t g = 0; g < u->code->globals.size(); ++g)
                if (upperName(u->code->globals[g].name) == up)
                    b.index = int(g);
            if (b.index < 0)
                bindError(code, QStringLiteral("'%1.%2' is not defined").arg(im.owner, im.name));
            break;
        }
        }
    }
    // Caches and globals start fresh, so linking a unit again loses the values its globals had.
    lu->caches.resize(size_t(code.cacheCount));
    lu->globals.resize(code.globals.size());
    bindNatives(*lu);
    slot.linked = std::move(lu);
}

} // namespace detail

// --- ScriptUnit ---

QString ScriptUnit::UnitName() const
{
    return m_core.units[size_t(m_index)]->name;
}

void ScriptUnit::SetUnitName(const QString &name)
{
    m_core.units[size_t(m_index)]->name = name;
}

Language ScriptUnit::ScriptLanguage() const
{
    return m_core.units[size_t(m_index)]->language;
}

QString ScriptUnit::SourceCode() const
{
    return m_core.units[size_t(m_index)]->source;
}

// Drops the code of this unit but the links of all, since other units may point into this one's
// link. Units that use it keep their code, and link() checks it against the new version.
void ScriptUnit::SetSourceCode(const QString &source)
{
    m_core.checkIdle(QStringLiteral("units"));
    UnitSlot &slot = *m_core.units[size_t(m_index)];
    slot.source = source;
    slot.code.reset();
    for (auto &u : m_core.units)
        u->linked.reset();
}

void ScriptUnit::SetScriptLanguage(Language language)
{
    m_core.checkIdle(QStringLiteral("units"));
    UnitSlot &slot = *m_core.units[size_t(m_index)];
    // Setting the same language again keeps the compiled code.
    if (slot.language == language)
        return;
    slot.language = language;
    slot.code.reset();
    for (auto &u : m_core.units)
        u->linked.reset();
}

void ScriptUnit::Compile()
{
    m_core.checkIdle(QStringLiteral("units"));
    // Compiles even if there is code already, unlike Engine::Compile().
    m_core.compileUnit(m_index);
}

bool ScriptUnit::IsCompiled() const
{
    return m_core.units[size_t(m_index)]->code != nullptr;
}

// Takes the last recorded line of the last routine that has any; 0 means no code or no line
// records.
int ScriptUnit::LastCodeLine() const
{
    const auto &code = m_core.units[size_t(m_index)]->code;
    int line = 0;
    if (code)
        for (const Proto &p : code->protos)
            if (!p.lines.empty())
                line = p.lines.back().line;
    return line;
}

std::shared_ptr<const CompiledCode> ScriptUnit::Code() const
{
    return m_core.units[size_t(m_index)]->code;
}

void ScriptUnit::SetCode(std::shared_ptr<const CompiledCode> code)
{
    m_core.checkIdle(QStringLiteral("units"));
    UnitSlot &slot = *m_core.units[size_t(m_index)];
    // Code and language are saved together, because a refused code must leave the unit as it was.
    std::shared_ptr<const CompiledCode> previous = slot.code;
    const Language previousLanguage = slot.language;
    if (code)
        slot.language = code->language;
    slot.code = std::move(code);
    for (auto &u : m_core.units)
        u->linked.reset();
    try {
        m_core.link(slot); // bound now, so a code that does not fit this engine is refused at once
    } catch (...) {
        slot.code = previous;
        slot.language = previousLanguage;
        slot.linked.reset();
        throw;
    }
}

// --- Engine ---

Engine::Engine(bool withStandardLibraries) : d(std::make_unique<EngineCore>(*this))
{
    // Slot 0 is the main script for the engine's whole life; other methods index it without a
    // check.
    auto main = std::make_unique<UnitSlot>();
    main->facade.reset(new ScriptUnit(*d, 0));
    d->units.push_back(std::move(main));
    if (withStandardLibraries)
        AddStandardLibraries(*this);
}

// Defined here, where EngineCore is a complete type, as the unique_ptr needs that to destroy it.
Engine::~Engine() = default;

bool Engine::OptionExplicit() const
{
    return d->optionExplicit;
}
void Engine::SetOptionExplicit(bool value)
{
    d->optionExplicit = value;
}
bool Engine::ShortBooleanEval() const
{
    return d->shortBooleanEval;
}
void Engine::SetShortBooleanEval(bool value)
{
    d->shortBooleanEval = value;
}
bool Engine::PreventStackInitialization() const
{
    return d->preventStackInit;
}
void Engine::SetPreventStackInitialization(bool value)
{
    d->preventStackInit = value;
}
bool Engine::AllowDLLCalls() const
{
    return d->allowDllCalls;
}
void Engine::SetAllowDLLCalls(bool value)
{
    d->allowDllCalls = value;
}
QStringList Engine::AllowedDLLs() const
{
    return d->allowedDlls;
}
void Engine::SetAllowedDLLs(const QStringList &libraries)
{
    d->allowedDlls = libraries;
}
int Engine::MaxCallDepth() const
{
    return d->maxCallDepth;
}
void Engine::SetMaxCallDepth(int depth)
{
    // Values out of range are pulled in, not refused: 0 becomes 1.
    d->maxCallDepth = std::clamp(depth, 1, 1'000'000);
}
qint64 Engine::MaxValueSize() const
{
    return d->maxValueSize;
}
void Engine::SetMaxValueSize(qint64 bytes)
{
    d->maxValueSize = std::max<qint64>(bytes, 1024);
}
qint64 Engine::MaxRunMemory() const
{
    return d->maxRunMemory;
}
void Engine::SetMaxRunMemory(qint64 bytes)
{
    // The lowest limit equals the 1 MiB floor between measurements in checkSize().
    d->maxRunMemory = std::max<qint64>(bytes, 1 << 20);
}
bool Engine::DebugInfo() const
{
    return d->debugInfo;
}
void Engine::SetDebugInfo(bool value)
{
    // Code already compiled is not dropped, so a change shows only once a unit is compiled again.
    d->debugInfo = value;
}

void Engine::AddLibrary(std::unique_ptr<Library> library)
{
    d->checkIdle(QStringLiteral("libraries"));
    if (!library)
        return;
    // Ownership moves into the list on the next line, so the raw pointer is what remains to call
    // Init() with.
    Library *raw = library.get();
    d->libraries.push_back(std::move(library));
    ClassDefData &scope = *dataOf(d->globalScope.get());
    // A copy taken before Init(), so that the loop below can tell which members the library added
    // or replaced: those whose pointer differs.
    const QHash<QString, MemberData *> before = scope.members;
    raw->Init(*d->definer);
    d->definer->UnitName(raw->LibraryName());
    // the library's global functions become names of their own (a later library's name wins)
    for (auto it = scope.members.constBegin(); it != scope.members.constEnd(); ++it) {
        if (before.value(it.key()) == it.value())
            continue;
        auto e = std::make_shared<GlobalEntry>();
        e->kind = GlobalEntry::Function;
        e->function = it.value();
        d->globals.insert(it.key(), e);
    }
}

bool Engine::HasLibrary(const QString &libraryName) const
{
    for (const auto &l : d->libraries)
        if (l->LibraryName().compare(libraryName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Definer &Engine::Definitions()
{
    return *d->definer;
}

ScriptUnit &Engine::MainScript()
{
    return *d->units[0]->facade;
}

QString Engine::SourceCode() const
{
    return d->units[0]->source;
}

void Engine::SetSourceCode(const QString &source)
{
    MainScript().SetSourceCode(source);
}

ScriptUnit &Engine::AddScript(Language language, const QString &unitName)
{
    d->checkIdle(QStringLiteral("units"));
    auto slot = std::make_unique<UnitSlot>();
    slot->name = unitName;
    slot->language = language;
    // The facade finds its slot by index, so it takes the size before the slot is added. It is a
    // separate heap object, so the returned reference stays good when more units are added.
    slot->facade.reset(new ScriptUnit(*d, int(d->units.size())));
    d->units.push_back(std::move(slot));
    return *d->units.back()->facade;
}

int Engine::ScriptCount() const
{
    return int(d->units.size());
}

ScriptUnit &Engine::Script(int index)
{
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge number and
    // fails the same way. Index 0 is the main script.
    return *d->units.at(size_t(index))->facade;
}

void Engine::ClearUnits()
{
    d->checkIdle(QStringLiteral("units"));
    // Destroys all units but the main script, so references got from AddScript() must not be used
    // afterwards. The main script's link goes too, as it may point into them.
    d->units.resize(1);
    d->units[0]->linked.reset();
}

void Engine::AddVariable(const QString &name, const rtl::Variant &initialValue)
{
    d->checkIdle(QStringLiteral("host values"));
    const QString up = upperName(name);
    const auto it = d->globals.constFind(up);
    // An existing host variable keeps its index, so units already linked go on reading the right
    // one. Setting it also undoes an earlier BindVariable().
    if (it != d->globals.constEnd() && it.value()->kind == GlobalEntry::HostVariable) {
        HostVariable &hv = d->hostVars[size_t(it.value()->hostVar)];
        hv.bound = nullptr;
        hv.value = d->fromVariant(initialValue);
        return;
    }
    HostVariable hv;
    hv.name = name;
    hv.value = d->fromVariant(initialValue);
    d->hostVars.push_back(std::move(hv));
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::HostVariable;
    e->hostVar = int(d->hostVars.size() - 1);
    d->globals.insert(up, e);
}

// Looks for a host variable first, then a library variable with a getter, then a global of the
// main script. The last exists only once that script is linked; a name not found gives an empty
// variant.
rtl::Variant Engine::VariableValue(const QString &name) const
{
    const auto it = d->globals.constFind(upperName(name));
    if (it != d->globals.constEnd()) {
        const GlobalEntry &e = *it.value();
        if (e.kind == GlobalEntry::HostVariable) {
            const HostVariable &hv = d->hostVars[size_t(e.hostVar)];
            return hv.bound ? *hv.bound : d->toVariant(hv.value);
        }
        if (e.kind == GlobalEntry::Variable && e.get)
            return e.get();
    }
    // a global of the main script
    if (d->units[0]->linked) {
        const LinkedUnit &lu = *d->units[0]->linked;
        for (size_t k = 0; k < lu.code->globals.size(); ++k)
            if (lu.code->globals[k].name.compare(name, Qt::CaseInsensitive) == 0)
                return d->toVariant(lu.globals[k]);
    }
    return rtl::Variant();
}

void Engine::BindVariable(const QString &name, rtl::Variant *cell)
{
    d->checkIdle(QStringLiteral("host values"));
    // Makes sure the entry exists and clears any former binding, so the cell is set last. The cell
    // stays the host's and must outlive its use here, as reads go through the pointer.
    AddVariable(name, rtl::Variant());
    const auto it = d->globals.constFind(upperName(name));
    d->hostVars[size_t(it.value()->hostVar)].bound = cell;
}

void Engine::AddObjectRaw(const QString &name, void *object, std::type_index type)
{
    d->checkIdle(QStringLiteral("host values"));
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::HostObject;
    e->cls = d->classOf(type);
    // Added as not owned, so a script cannot free it. A null object becomes nil but still keeps
    // its class.
    e->value = object ? Value::makeObj(d->addObject(object, e->cls, false)) : Value::makeNil();
    d->globals.insert(upperName(name), e);
    for (auto &u : d->units)
        u->linked.reset();
}

void Engine::AddConstant(const QString &name, const rtl::Variant &value)
{
    d->checkIdle(QStringLiteral("host values"));
    auto e = std::make_shared<GlobalEntry>();
    e->kind = GlobalEntry::HostConstant;
    e->value = d->fromVariant(value);
    d->globals.insert(upperName(name), e);
}

void Engine::Compile()
{
    d->checkIdle(QStringLiteral("units"));
    // Code that is already there, for instance from SetCode(), is kept; linking still shows
    // whether it fits this engine.
    if (!d->units[0]->code)
        d->compileUnit(0);
    d->linked(0);
}

rtl::Variant Engine::Execute()
{
    return d->runEntry(0, QString(), nullptr, true);
}

rtl::Variant Engine::ExecuteSubroutine(const QString &name, const QList<rtl::Variant> &args)
{
    // Works on a copy, so changes to by-reference arguments stay here; ExecuteSubroutineByRef()
    // passes the caller's own list instead.
    QList<rtl::Variant> copy = args;
    return d->runEntry(0, name, &copy, false);
}

rtl::Variant Engine::ExecuteSubroutineByRef(const QString &name, QList<rtl::Variant> &args)
{
    return d->runEntry(0, name, &args, false);
}

bool Engine::RoutineExists(const QString &name)
{
    // Compiles and links the main script if needed, so the question itself can raise a compile or
    // load error.
    LinkedUnit &lu = d->linked(0);
    for (const Proto &p : lu.code->protos)
        if (p.exported && p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Engine::Running() const
{
    return d->running.load() > 0;
}

void Engine::ResetRunState()
{
    // Clears script globals and marks units as not initialised while keeping code and links. Host
    // variables and the object table are left alone.
    d->checkIdle(QStringLiteral("run state"));
    for (auto &u : d->units)
        if (u->linked) {
            u->linked->initialised = false;
            for (detail::Value &v : u->linked->globals)
                v.clear();
        }
    d->outputLine.clear();
}

qint64 Engine::ObjectCount() const
{
    // Slots in use are all slots less the free ones, so objects of the host are counted too.
    return qint64(d->objects.size() - d->freeSlots.size());
}

// Makes no idle check, since it is meant for a script under way. The notification wakes one held
// in debugStep(), which then sees the flag and stops.
void Engine::Halt()
{
    d->haltRequested.store(true);
    d->debugCv.notify_all();
}

void Engine::SetOnCheck(std::function<void()> check)
{
    d->checkIdle(QStringLiteral("hooks"));
    d->onCheck = std::move(check);
}

void Engine::RequestCheck()
{
    d->checkRequested.store(true);
}

bool Engine::HaltRequested()
{
    // The pending check runs first, so a Halt() made by the check is already seen in this answer.
    d->runCheck();
    return d->haltRequested.load();
}

void EngineCore::runCheck()
{
    // exchange() reads and clears the flag in one step, so several requests made before this point
    // lead to one check, and a request made while the check runs is kept for the next time.
    if (checkRequested.exchange(false) && onCheck)
        onCheck();
}

void Engine::SetOnError(std::function<void(const EScriptError &)> onError)
{
    d->checkIdle(QStringLiteral("hooks"));
    d->onError = std::move(onError);
}

void Engine::SetOutput(std::function<void(const QString &)> sink)
{
    d->output = std::move(sink);
}

} // namespace zq::scripter
