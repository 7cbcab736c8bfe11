// The configuration store and the remote-query client as script classes.

#include "platform/rtl/StrUtils.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptLibraries_p.h"
#include "services/zqConfigManager.h"
#include "services/zqRemoteQuery.h"

#include <array>

using namespace zq::rtl;

namespace zq {

using scripter::Call;
using scripter::ClassDef;
using scripter::ResultKind;

namespace {

// The store's top nodes, in upper case.
constexpr std::array<const char16_t *, 11> kProtectedNodes = {
    u"/",
    u"/TALVO",
    u"/TALVO/CLASSES",
    u"/TALVO/ENGINES",
    u"/TALVO/EXPRESSIONS",
    u"/TALVO/PERMISSIONS",
    u"/TALVO/RESOURCES",
    u"/TALVO/SCHEMES",
    u"/TALVO/SCRIPTS",
    u"/TALVO/SOFTWARE",
    u"/TALVO/STORAGE",
};

// Tells whether a key names one of the store's top nodes, which DeleteNode must leave alone. The
// match is on the whole key, so nodes below a listed one are not covered: /TALVO/SCRIPTS matches,
// /TALVO/SCRIPTS/X does not.
bool isProtectedNode(const QString &key)
{
    // Converting to the display form and then to upper case lets differently written keys of one
    // node compare equal. Entries of kProtectedNodes must therefore be upper-case display keys, or
    // they would never match.
    const QString upper = AnsiUpperCase(TzqConfigManager::Convert2VisKey(key));
    // the root written "/" has the empty display form
    if (upper.isEmpty())
        return true;
    for (const char16_t *node : kProtectedNodes)
        if (upper == QString::fromUtf16(node))
            return true;
    return false;
}

// The configuration manager behind a script call. It throws when the method was called on the
// class instead of an object, so routines can use the reference without a null test.
TzqConfigManager &store(const Call &c)
{
    return zqscript_p::SelfOf<TzqConfigManager>(c);
}

// The same access for the remote-query class, with the same exception when there is no object.
TzqRemoteQuery &client(const Call &c)
{
    return zqscript_p::SelfOf<TzqRemoteQuery>(c);
}

} // namespace

// Publishes TzqConfigManager to scripts. Each routine unpacks its arguments by position, calls the
// store object it was invoked on and sets the result; where the store takes more parameters than
// the script passes, the rest are fixed here. Lists go back through by-reference arguments as
// variant arrays, with the Boolean result telling whether the call succeeded.
void THarnScriptLibrary::Init(scripter::Definer &d)
{
    using K = ResultKind;
    using M = TzqConfigManager;
    ClassDef &cls = d.DefineClass<M>(QStringLiteral("TzqConfigManager"));
    // Shorthand for members without by-reference arguments; those that have some call cls.Method
    // directly, because this helper does not return the definition that ByRef needs. It holds cls
    // by reference, so it is for use inside Init only and must not be captured by a routine.
    const auto method = [&cls](const char16_t *name, int argCount, scripter::Routine routine, K kind) {
        cls.Method(QString::fromUtf16(name), argCount, std::move(routine), kind);
    };
    // The status reports go to whatever handler the host has set when they happen.
    const auto status = [this](const QString &prefix) {
        // Builds a handler that puts the prefix before each node, as in "Exporting " plus the
        // node's key. OnStatus is looked up at each report, so the host may set or clear it after
        // Init. The handler keeps this, so the library has to outlive the scripts that use it.
        return [this, prefix](const QString &node) {
            if (OnStatus)
                OnStatus(prefix + node);
        };
    };
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) {
        c.SetResultObject(new M(false, QString(), QStringLiteral("zq_configuration")));
    });
    method(
        u"Connected", 0, [](Call &c) { c.SetResult(store(c).IsConnected()); }, K::Boolean);
    // Works without an object: it calls the class function directly and never goes through store,
    // so there is no missing-object error here.
    method(
        u"ConvertToDisplayName", 1, [](Call &c) { c.SetResult(M::Convert2VisKey(c.ArgString(0))); },
        K::WideText);
    // The third argument is a variant that may arrive as a reference to a script variable; deref
    // passes on the value behind it. The setters below do the same.
    method(
        u"GetPropertyValue", 4,
        [](Call &c) {
            c.SetResult(
                store(c).GetConfigValue(c.ArgString(0), c.ArgString(1), c.Arg(2).deref(), c.ArgBool(3)));
        },
        K::Variant);
    method(
        u"SetPropertyValue", 3,
        [](Call &c) {
            c.SetResult(store(c).SetConfigValue(c.ArgString(0), c.ArgString(1), c.Arg(2).deref()));
        },
        K::Boolean);
    // The three setters differ in argument count and each reaches its own form of SetConfigValue.
    // This one adds a Boolean as argument 3.
    method(
        u"SetPropertyValue2", 4,
        [](Call &c) {
            c.SetResult(
                store(c).SetConfigValue(c.ArgString(0), c.ArgString(1), c.Arg(2).deref(), c.ArgBool(3)));
        },
        K::Boolean);
    // Here the data type's name takes position 3 and the Boolean moves to 4, so the arguments of
    // SetPropertyValue2 cannot simply be extended at the end.
    method(
        u"SetPropertyValue3", 5,
        [](Call &c) {
            c.SetResult(store(c).SetConfigValue(c.ArgString(0), c.ArgString(1), c.Arg(2).deref(),
                                                TDataTypeStr(c.ArgString(3)), c.ArgBool(4)));
        },
        K::Boolean);
    method(
        u"RenameNode", 2,
        // A key without a node renames nothing and answers False.
        [](Call &c) { c.SetResult(store(c).RenameKey(c.ArgString(0), c.ArgString(1))); }, K::Boolean);
    method(
        u"DeleteProperty", 2,
        [](Call &c) { c.SetResult(store(c).DeleteConfigValue(c.ArgString(0), c.ArgString(1), false)); },
        K::Boolean);
    method(
        u"DeleteNode", 1,
        [](Call &c) {
            // A protected key answers False before the store is touched; any other key goes to
            // DeleteConfigTree with its original spelling, not the converted one used for the
            // test.
            const QString key = c.ArgString(0);
            c.SetResult(isProtectedNode(key) ? false : store(c).DeleteConfigTree(key));
        },
        K::Boolean);
    method(
        u"PropertyExists", 2,
        [](Call &c) { c.SetResult(store(c).ConfigValueExists(c.ArgString(0), c.ArgString(1))); }, K::Boolean);
    method(
        u"ChildNodesExists", 1, [](Call &c) { c.SetResult(store(c).ChildNodesExists(c.ArgString(0))); },
        K::Boolean);
    cls.Method(
           QStringLiteral("GetChildNodes"), 4,
           [](Call &c) {
               TConfigNodes nodes;
               // Argument 2 chooses the recursive search. Argument 1 matters only for the direct
               // children, since the recursive call has its flags fixed.
               const bool done =
                   c.ArgBool(2) ? store(c).GetRecursiveChildNodes(c.ArgString(0), nodes, true, true, false)
                                : store(c).GetChildNodes(c.ArgString(0), nodes, c.ArgBool(1));
               // The bounds are inclusive: three nodes give 0 to 2, and no nodes give 0 to -1, an
               // array without elements. The loop then does not run and the script still receives
               // an array.
               Variant list = VarArrayCreate({0, qint32(nodes.size()) - 1}, varVariant);
               // Scripts get display keys, the form ConvertToDisplayName returns, in the order the
               // store listed the nodes.
               for (qsizetype i = 0; i < nodes.size(); ++i)
                   list.setAt(int(i), Variant(M::Convert2VisKey(nodes.at(i).Key)));
               // Set even when the call failed, so the script's variable does not keep an old
               // list. The index must match ByRef below.
               c.SetArg(3, list);
               c.SetResult(done);
           },
           K::Boolean)
        .ByRef({3});
    cls.Method(
           QStringLiteral("GetNodeProperties"), 3,
           [](Call &c) {
               TProperties properties;
               const bool done =
                   store(c).GetNodeProperties(c.ArgString(0), properties, c.ArgBool(1), false, true);
               // Two dimensions, given as pairs of inclusive bounds: one row for each property and
               // the columns 0 to 2 for name, value and data type. Two properties give 0 to 1 by 0
               // to 2, six cells.
               Variant list = VarArrayCreate({0, qint32(properties.size()) - 1, 0, 2}, varVariant);
               for (qsizetype i = 0; i < properties.size(); ++i) {
                   const TProperty &p = properties.at(i);
                   list.setAt(int(i), 0, Variant(p.Name));
                   list.setAt(int(i), 1, p.Value);
                   // The type goes out as its name, the kind of text SetPropertyValue3 accepts as
                   // its argument 3.
                   list.setAt(int(i), 2, Variant(p.DataType.toString()));
               }
               c.SetArg(2, list);
               c.SetResult(done);
           },
           K::Boolean)
        .ByRef({2});
    method(
        u"NodeExists", 2, [](Call &c) { c.SetResult(store(c).NodeExists(c.ArgString(0), c.ArgBool(1))); },
        K::Boolean);
    // Scripts choose only the first three parameters; UTF-8, plain text and the format version are
    // fixed in the call. The status handler is made anew for each export.
    method(
        u"Export", 3,
        [status](Call &c) {
            c.SetResult(store(c).Export(c.ArgString(0), c.ArgString(1), c.ArgBool(2), false, QString(),
                                        QString(), QString(), false, zqCE_UTF8,
                                        status(QStringLiteral("Exporting ")), nullptr, zqPDT_PlainText, false,
                                        QString(), zqEFV_V1_5));
        },
        K::Boolean);
    // The common body of Import and Import2, which differ only in keepUserContent: Import passes
    // false, Import2 its fourth argument. Both routines keep a copy of this lambda, and with it a
    // copy of status, because Init has returned by the time they run.
    const auto import = [status](Call &c, bool keepUserContent) {
        QString info; // the package's info text is not shown to scripts
        c.SetResult(store(c).Import(c.ArgString(0), c.ArgString(1), info,
                                    status(QStringLiteral("Importing ")), c.ArgBool(2), false, false,
                                    keepUserContent, true));
    };
    method(
        u"Import", 3, [import](Call &c) { import(c, false); }, K::Boolean);
    method(
        u"Import2", 4, [import](Call &c) { import(c, c.ArgBool(3)); }, K::Boolean);
    // Has no setter, so scripts can only read it; the same goes for Message. The store keeps this
    // one as 8-bit text, hence the conversion.
    cls.Property(QStringLiteral("Version"), K::Text,
                 [](Call &c) { c.SetResult(Variant(AnsiToUnicode(store(c).Version))); });
    cls.Property(QStringLiteral("Message"), K::WideText, [](Call &c) { c.SetResult(store(c).Message); });
    // In a property setter the assigned value arrives as argument 0. These three switches write
    // straight to the store object and so affect only the one the script holds.
    cls.Property(
        QStringLiteral("CacheEnabled"), K::Boolean, [](Call &c) { c.SetResult(store(c).CacheEnabled); },
        [](Call &c) { store(c).CacheEnabled = c.ArgBool(0); });
    cls.Property(
        QStringLiteral("BackupChanges"), K::Boolean, [](Call &c) { c.SetResult(store(c).BackupChanges); },
        [](Call &c) { store(c).BackupChanges = c.ArgBool(0); });
    cls.Property(
        QStringLiteral("RaiseExceptions"), K::Boolean, [](Call &c) { c.SetResult(store(c).RaiseExceptions); },
        [](Call &c) { store(c).RaiseExceptions = c.ArgBool(0); });
}

// Publishes TzqRemoteQuery to scripts. Session, cursor and connection members are defined in both
// modes, while access to fields by id and a few extras exist only in the full library. The
// properties act directly on the object's own fields or accessors, so a value set by a script
// stays with that one query object.
void TzqRQScriptLibrary::Init(scripter::Definer &d)
{
    using K = ResultKind;
    using Q = TzqRemoteQuery;
    // In reduced mode the members inside the two blocks that test this are not defined at all, so
    // a script cannot find them by name.
    const bool full = !m_reduced;
    ClassDef &cls = d.DefineClass<Q>(QStringLiteral("TzqRemoteQuery"));
    // Registers a method with no arguments and no result from a member function pointer. The
    // pointer is captured by value because the routine outlives Init; cls is used only while
    // registering.
    const auto step = [&cls](const char16_t *name, void (Q::*fn)()) {
        cls.Method(
            QString::fromUtf16(name), 0, [fn](Call &c) { (client(c).*fn)(); }, K::None);
    };
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new Q); });
    step(u"CreateSession", &Q::CreateSession);
    step(u"CloseSession", &Q::CloseSession);
    step(u"Open", &Q::Open);
    step(u"Close", &Q::Close);
    // Stays outside the block below, so reduced scripts can still read fields, by name only.
    cls.Method(
        QStringLiteral("GetFieldValueByName"), 2,
        [](Call &c) { c.SetResult(client(c).GetFieldValueByName(c.ArgString(0), c.ArgInt(1))); }, K::Variant);
    if (full) {
        // The field is given as a variant, dereferenced first in case the script passed a
        // variable.
        cls.Method(
            QStringLiteral("GetFieldValue"), 2,
            [](Call &c) { c.SetResult(client(c).GetFieldValue(c.Arg(0).deref(), c.ArgInt(1))); }, K::Variant);
        cls.Method(
            QStringLiteral("GetFieldId"), 1,
            [](Call &c) { c.SetResult(Variant(client(c).GetFieldId(c.ArgString(0)))); }, K::Integer);
        cls.Method(
            QStringLiteral("GetFieldName"), 1,
            [](Call &c) { c.SetResult(client(c).GetFieldName(c.ArgInt(0))); }, K::Text);
    }
    step(u"Next", &Q::Next);
    step(u"Prior", &Q::Prior);
    step(u"Last", &Q::Last);
    step(u"First", &Q::First);
    cls.Property(QStringLiteral("Version"), K::Text, [](Call &c) { c.SetResult(client(c).Version); });
    cls.Property(QStringLiteral("Message"), K::Text, [](Call &c) { c.SetResult(client(c).Message); });
    // Defines a read-write text property from a pointer to a QString member, one pointer serving
    // both reader and writer. It suits plain fields only: RootUrl and the time-outs go through
    // accessor functions and are written out separately.
    const auto text = [&cls](const char16_t *name, QString Q::*field, K kind) {
        cls.Property(
            QString::fromUtf16(name), kind, [field](Call &c) { c.SetResult(client(c).*field); },
            [field](Call &c) { client(c).*field = c.ArgString(0); });
    };
    text(u"User", &Q::User, K::Text);
    text(u"Password", &Q::Password, K::Text);
    cls.Property(
        QStringLiteral("RootUrl"), K::Text, [](Call &c) { c.SetResult(client(c).RootUrl()); },
        [](Call &c) { client(c).SetRootUrl(c.ArgString(0)); });
    text(u"Connection", &Q::Connection, K::Text);
    text(u"CommandText", &Q::CommandText, K::WideText);
    cls.Property(
        QStringLiteral("MaxRows"), K::Integer, [](Call &c) { c.SetResult(Variant(client(c).MaxRows)); },
        [](Call &c) { client(c).MaxRows = c.ArgInt(0); });
    // Read-only for scripts, unlike MaxRows above.
    cls.Property(QStringLiteral("RecordCount"), K::Integer,
                 [](Call &c) { c.SetResult(Variant(client(c).RecordCount)); });
    cls.Property(
        QStringLiteral("ConnectionTimeout"), K::Integer,
        [](Call &c) { c.SetResult(Variant(client(c).ConnectTimeout())); },
        [](Call &c) { client(c).SetConnectTimeout(c.ArgInt(0)); });
    cls.Property(
        QStringLiteral("ReadTimeout"), K::Integer,
        [](Call &c) { c.SetResult(Variant(client(c).ReadTimeout())); },
        [](Call &c) { client(c).SetReadTimeout(c.ArgInt(0)); });
    // only the two engines there are; any other number keeps the one set
    cls.Property(
        QStringLiteral("ComClass"), K::Integer,
        [](Call &c) { c.SetResult(Variant(quint8(client(c).ComClass))); },
        [](Call &c) {
            // Compared at 64 bits before the cast, so a large number cannot be cut down to one
            // that happens to match an engine. A refused value raises no error; a script can read
            // the property back to see which engine is set.
            const qint64 value = c.ArgInt64(0);
            if (value == zqCOM_HTTPIndy || value == zqCOM_HTTPWinInet)
                client(c).ComClass = TzqComClass(value);
        });
    // Passed as bytes in both directions, with no character conversion here.
    cls.Property(
        QStringLiteral("SessionId"), K::Bytes, [](Call &c) { c.SetResult(Variant(client(c).SessionId)); },
        [](Call &c) { client(c).SessionId = c.ArgBytes(0); });
    // The second group that reduced scripts do without; it comes last because nothing above
    // depends on it.
    if (full) {
        cls.Property(QStringLiteral("FieldCount"), K::Integer,
                     [](Call &c) { c.SetResult(Variant(client(c).FieldCount())); });
        cls.Property(
            QStringLiteral("AutoCloseSession"), K::Boolean,
            [](Call &c) { c.SetResult(client(c).AutoCloseSession()); },
            [](Call &c) { client(c).SetAutoCloseSession(c.ArgBool(0)); });
    }
}

} // namespace zq
