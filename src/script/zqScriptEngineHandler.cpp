/*
 * Lets a script's calls reach the host through one object, which Init defines for the engine and
 * adds to it. Scripter must be set before Init, which uses it unchecked. Each call arrives in a
 * small function that unpacks the arguments and works on the handler's fields or methods.
 * GetResource and SetResource search the same three lists in the same order, so a change lands on
 * the entry that a later read finds.
 */
#include "script/zqScriptEngineHandler.h"

#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqDevLog.h"

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq {

namespace {

QString withoutLeadingSlash(const QString &name)
{
    // Drops one slash at most: "/a/b" becomes "a/b", but "//a" becomes "/a".
    return name.startsWith(u'/') ? name.mid(1) : name;
}

// The result points into the list, so it must not be used after the list changes. The match is
// case-sensitive, and the first of several equal names wins.
const TzqScriptResource *findIn(const TzqScriptResources &list, const QString &name)
{
    for (const TzqScriptResource &r : list)
        if (r.Name == name)
            return &r;
    return nullptr;
}

} // namespace

TzqScriptEngineHandler::~TzqScriptEngineHandler()
{
    ScriptResources.clear();
    SchemeResources.clear();
    ProjectResources.clear();
}

Variant TzqScriptEngineHandler::GetResource(const QString &Name, const Variant &Default) const
{
    // A script entry hides a scheme or project entry of the same name. Default is returned only
    // when no list has the name; a found entry with empty content still gives that content.
    const QString name = withoutLeadingSlash(Name);
    for (const TzqScriptResources *list : {&ScriptResources, &SchemeResources, &ProjectResources})
        if (const TzqScriptResource *r = findIn(*list, name))
            return r->Content;
    return Default;
}

bool TzqScriptEngineHandler::SetResource(const QString &Name, const Variant &Value, bool Store)
{
    const QString name = withoutLeadingSlash(Name);
    // "img/logo.png" gives "logo.png", while "img/" gives an empty name and is refused below.
    const QString shortName = name.contains(u'/') ? name.section(u'/', -1).trimmed() : name;
    TzqScriptResources *list = nullptr;
    const TzqScriptResource *found = nullptr;
    for (TzqScriptResources *l : {&ScriptResources, &SchemeResources, &ProjectResources})
        if ((found = findIn(*l, name))) {
            list = l;
            break;
        }
    // An existing resource keeps its own node; a new one goes under the script's key.
    const QString node = found ? found->Node : ScriptKey;
    if (shortName.isEmpty())
        return false;
    bool outcome = true;
    // When any of these conditions fails, nothing is stored, yet the call still succeeds and
    // changes the list in memory.
    if (Context == zqSEHC_Server && Store && !node.isEmpty()) {
        TzqConfigManager cfg(false, ConnectionString, QStringLiteral("zq_configuration"));
        cfg.RaiseExceptions = false;
        QString property = shortName;
        // A new "img/logo.png" under an ordinary node is stored as "Resource logo.png"; scheme and
        // project entries use the bare "logo.png".
        if ((!found || list == &ScriptResources) && !node.startsWith(QLatin1String("/talvo/Resources")))
            property = QStringLiteral("Resource ") + shortName;
        outcome = cfg.SetConfigValue(node, property, Value);
    }
    // Leaving before the lists are touched keeps memory from showing a value that was not stored.
    if (!outcome)
        return false;
    if (!found) {
        // The full path is kept here, not the short name, so GetResource finds it by the same
        // name.
        ScriptResources.append(TzqScriptResource{name, Value, node});
    } else {
        for (TzqScriptResource &r : *list)
            if (r.Name == name) {
                r.Content = Value;
                break;
            }
    }
    return true;
}

QString TzqScriptEngineHandler::Log(const Variant &Type, const Variant &Message)
{
    // A boolean type is handled as text, not as a log type number.
    const bool numeric = VarIsOrdinal(Type) && Type.type() != varBoolean;
    TzqLogInfoType type = zqLog_Debug;
    if (numeric) {
        const qint32 n = Type.toInteger();
        // The range is checked before the cast: 22 is kept, while 23 or -1 becomes zqLog_Unknown.
        type = n >= 0 && n <= 22 ? TzqLogInfoType(n) : zqLog_Unknown;
    }
    QString line;
    if (ConsoleTools) {
        line = numeric
                   ? ConsoleTools->Log(type, Message.toString(), QStringLiteral("localhost"), 0, zqLOT_User)
                   : ConsoleTools->Log(Type.toString(), Message.toString(), QStringLiteral("localhost"), 0,
                                       zqLOT_User);
    }
    // This log is written with or without console tools; a type given as text is entered as debug.
    if (DevLog)
        DevLog->Add(Variant(Message.toString()), numeric ? type : zqLog_Debug);
    return line;
}

void TzqScriptEngineHandler::Init()
{
    Definer &d = Scripter->Definitions();
    // A repeated Init on the same definitions skips this block but still adds the object.
    if (!d.FindClass(typeid(TzqScriptEngineHandler))) {
        using H = TzqScriptEngineHandler;
        ClassDef &cls = d.DefineClass<H>(QStringLiteral("TzqScriptEngineHandler"));
        cls.Method(QStringLiteral("GetResource"), 2,
                   [](Call &c) { c.SetResult(c.Self<H>()->GetResource(c.ArgString(0), c.Arg(1))); });
        cls.Method(
               QStringLiteral("SetResource"), 3,
               [](Call &c) {
                   // With two arguments Store counts as true; the count is tested first so that a
                   // missing third argument is not read.
                   c.SetResult(
                       c.Self<H>()->SetResource(c.ArgString(0), c.Arg(1), c.ArgCount() < 3 || c.ArgBool(2)));
               },
               ResultKind::Boolean)
            .Optional(1);
        cls.Method(
            QStringLiteral("EngineVersion"), 0, [](Call &c) { c.SetResult(QStringLiteral("6.0.0")); },
            ResultKind::Text);
        cls.Method(
            QStringLiteral("ScriptName"), 0, [](Call &c) { c.SetResult(c.Self<H>()->ScriptName); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("SchemeName"), 0, [](Call &c) { c.SetResult(c.Self<H>()->SchemeName); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("ScriptInfo"), 0, [](Call &c) { c.SetResult(c.Self<H>()->ScriptInfo); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("Application"), 0, [](Call &c) { c.SetResult(c.Self<H>()->AppName.toUpper()); },
            ResultKind::Text);
        cls.Method(QStringLiteral("Log"), 2, [](Call &c) {
            H *h = c.Self<H>();
            const QString line = h->Log(c.Arg(0), c.Arg(1));
            // Without console tools no result is set, though the message may still have reached
            // DevLog.
            if (h->ConsoleTools)
                c.SetResult(line);
        });
        cls.Method(QStringLiteral("InstanceId"), 0, [](Call &c) {
            if (TzqConsoleTools *t = c.Self<H>()->ConsoleTools)
                c.SetResult(t->InstanceId);
        });
        cls.Method(QStringLiteral("InstanceToken"), 0, [](Call &c) {
            if (TzqConsoleTools *t = c.Self<H>()->ConsoleTools)
                c.SetResult(Variant(t->InstanceToken));
        });
        cls.Method(QStringLiteral("AsService"), 0, [](Call &c) {
            if (TzqConsoleTools *t = c.Self<H>()->ConsoleTools)
                c.SetResult(t->AsService);
        });
    }
    Scripter->AddObject(QStringLiteral("zqScriptEngine"), this);
}

} // namespace zq
