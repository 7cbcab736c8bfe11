// The object container and the data object as script classes.

#include "platform/rtl/StringList.h"
#include "script/zqObjectContainer.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptLibraries_p.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

using scripter::Call;
using scripter::ClassDef;
using scripter::Ownership;
using scripter::ResultKind;
using zqscript_p::SelfOf;

namespace {

// The container scripts get. The engine cannot hand a script's object over, so the holder
// itself owns nothing (freeing would free twice); OwnObjects is the flag as scripts set it.
class ScriptObjectContainer : public TzqObjectContainer
{
public:
    // The base flag is switched off before a script can add anything, so the container never holds
    // an object while it counts as the owner. Only the base member is set here; ScriptOwnObjects
    // starts true and is a plain value beside it.
    ScriptObjectContainer() { SetOwnObjects(false); }
    bool ScriptOwnObjects = true;
};

// A script's object argument as the holders keep it: an address they compare and hand back,
// never free.
TObject *objectArg(const Call &c, int i)
{
    // The cast checks nothing at run time. The pointer is fit for comparing and handing back, not
    // for calling members of a class it is merely assumed to have.
    return static_cast<TObject *>(c.ArgObjectAddress(i));
}

void defineDataObject(scripter::Definer &d)
{
    using K = ResultKind;
    using D = TzqDataObject;
    // The handlers capture nothing: each finds its instance through SelfOf<D>(c) and its arguments
    // by index from 0, so one registration serves all data objects. The number after a name is the
    // count of arguments the script passes.
    ClassDef &cls = d.DefineClass<D>(QStringLiteral("TzqDataObject"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new D); });
    cls.Method(
        QStringLiteral("PropertyExists"), 1,
        [](Call &c) { c.SetResult(SelfOf<D>(c).PropertyExists(c.ArgString(0))); }, K::Boolean);
    cls.Method(
        QStringLiteral("GetValue"), 2,
        [](Call &c) { c.SetResult(SelfOf<D>(c).GetValue(c.ArgString(0), c.Arg(1).deref())); }, K::Variant);
    // The names go into a string list that the script passes in, so there is no result to hand
    // back and the kind is None.
    cls.Method(
        QStringLiteral("GetPropertyList"), 1,
        [](Call &c) { SelfOf<D>(c).GetPropertyList(zqscript_p::StringListArg(c, 0, u"GetPropertyList")); },
        K::None);
    cls.Method(
        QStringLiteral("RemoveProperty"), 1, [](Call &c) { SelfOf<D>(c).RemoveProperty(c.ArgString(0)); },
        K::None);
    cls.Method(
        QStringLiteral("Clear"), 0, [](Call &c) { SelfOf<D>(c).Clear(); }, K::None);
    // Owned cannot make the object the data object's: it stays the engine's.
    cls.Method(
        QStringLiteral("AddObject"), 3,
        [](Call &c) { SelfOf<D>(c).AddObject(c.ArgString(0), objectArg(c, 1), false); }, K::None);
    cls.Method(
        QStringLiteral("IsObjectAssigned"), 1,
        [](Call &c) { c.SetResult(SelfOf<D>(c).IsObjectAssigned(c.ArgString(0))); }, K::Boolean);
    cls.Property(QStringLiteral("Count"), K::Integer, [](Call &c) { c.SetResult(SelfOf<D>(c).Count()); });
    // Here the flag goes straight to the data object. The container class below differs: it keeps
    // the script's value aside and leaves its base flag alone.
    cls.Property(
        QStringLiteral("OwnObjects"), K::Boolean, [](Call &c) { c.SetResult(SelfOf<D>(c).OwnObjects()); },
        [](Call &c) { SelfOf<D>(c).SetOwnObjects(c.ArgBool(0)); });
    // The trailing 1 declares one index argument. The index comes first: reading sees the name as
    // argument 0, and writing sees the name as argument 0 and the new value as argument 1.
    cls.Property(
        QStringLiteral("Properties"), K::Variant,
        [](Call &c) { c.SetResult(SelfOf<D>(c).GetProperty(c.ArgString(0))); },
        [](Call &c) { SelfOf<D>(c).SetProperty(c.ArgString(0), c.Arg(1)); }, 1);
    // Reading returns the stored address as it is, with no new object made. Writing takes the same
    // path as AddObject, with Owned fixed to false, so both ways of storing an object follow one
    // ownership rule.
    cls.Property(
        QStringLiteral("Objects"), K::Object,
        [](Call &c) { c.SetResultObjectAddress(SelfOf<D>(c).GetObject(c.ArgString(0))); },
        [](Call &c) { SelfOf<D>(c).AddObject(c.ArgString(0), objectArg(c, 1), false); }, 1);
}

void defineObjectContainer(scripter::Definer &d)
{
    using K = ResultKind;
    using O = ScriptObjectContainer;
    // The class is registered under the base name, but the instances are ScriptObjectContainer.
    // SelfOf must therefore use the same type O as the constructor, or ScriptOwnObjects could not
    // be reached.
    ClassDef &cls = d.DefineClass<O>(QStringLiteral("TzqObjectContainer"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new O); });
    cls.Method(
        QStringLiteral("Add"), 2,
        [](Call &c) { c.SetResult(SelfOf<O>(c).Add(c.ArgString(0), objectArg(c, 1))); }, K::Text);
    // Ownership::Script gives the returned data object to the script, since a container that owns
    // nothing will not free it.
    cls.Method(
        QStringLiteral("AddDataObject"), 1,
        [](Call &c) { c.SetResultObject(SelfOf<O>(c).AddDataObject(c.ArgString(0)), Ownership::Script); },
        K::Object);
    cls.Method(
        QStringLiteral("Remove"), 1, [](Call &c) { SelfOf<O>(c).Remove(c.ArgString(0)); }, K::None);
    cls.Method(
        QStringLiteral("Exists"), 1, [](Call &c) { c.SetResult(SelfOf<O>(c).Exists(c.ArgString(0))); },
        K::Boolean);
    cls.Method(
        QStringLiteral("Clear"), 0, [](Call &c) { SelfOf<O>(c).Clear(); }, K::None);
    cls.Method(
        QStringLiteral("GetItemList"), 1,
        [](Call &c) { SelfOf<O>(c).GetItemList(zqscript_p::StringListArg(c, 0, u"GetItemList")); }, K::None);
    cls.Property(QStringLiteral("Count"), K::Integer, [](Call &c) { c.SetResult(SelfOf<O>(c).Count()); });
    // Both directions touch only ScriptOwnObjects. A script reads back what it wrote, while the
    // base container goes on owning nothing; calling SetOwnObjects here would break that.
    cls.Property(
        QStringLiteral("OwnObjects"), K::Boolean, [](Call &c) { c.SetResult(SelfOf<O>(c).ScriptOwnObjects); },
        [](Call &c) { SelfOf<O>(c).ScriptOwnObjects = c.ArgBool(0); });
    // As with the indexed properties of the data object, the name is argument 0 and, when writing,
    // the object is argument 1.
    cls.Property(
        QStringLiteral("Items"), K::Object,
        [](Call &c) { c.SetResultObjectAddress(SelfOf<O>(c).GetObject(c.ArgString(0))); },
        [](Call &c) { SelfOf<O>(c).SetObject(c.ArgString(0), objectArg(c, 1)); }, 1);
}

} // namespace

// The two classes are tested one by one, so an engine that already knows one of them still gets
// the other.
void DefineObjectContainerClasses(scripter::Definer &d)
{
    // a class the engine knows already is not defined again
    if (!d.FindClass(QStringLiteral("TzqDataObject")))
        defineDataObject(d);
    if (!d.FindClass(QStringLiteral("TzqObjectContainer")))
        defineObjectContainer(d);
}

} // namespace zq
