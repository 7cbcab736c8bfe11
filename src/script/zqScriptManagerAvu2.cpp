/*
 * Loads stored scripts and script schemes from the configuration store into two tables in memory,
 * where an entry's index serves as its id. LoadScript follows redirects, reads the script, its
 * includes and its resources, and only then puts the finished entry into the table under
 * ScriptLock. LoadScheme holds SchemeLock while it calls LoadScript for its steps, so the lock
 * order is SchemeLock before ScriptLock. ForceUpdate only marks entries as outdated; the next load
 * of a marked entry reads it again in place, under the same id.
 */
#include "script/zqScriptManagerAvu2.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "script/Logging.h"
#include "services/zqConfigManager.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <mutex>
#include <thread>

using namespace zq::rtl;

namespace zq {

namespace {

const QString kScriptsRoot = QStringLiteral("/talvo/Scripts/");
const QString kResourcesRoot = QStringLiteral("/talvo/Resources");
const QString kSchemesRoot = QStringLiteral("/talvo/Schemes/Scripting/");
const QString kCrLf = QStringLiteral("\r\n");
// At this depth the Redirect property is ignored and the entry reached is loaded itself, so a
// chain of redirects that leads back to its start still ends.
constexpr qint32 kMaxRedirects = 10;

// A store key written as a resource node: a leading "/" and no trailing "/".
QString nodeForm(const QString &key)
{
    // Inner slashes stay: "Pool/A//" becomes "/Pool/A". An empty key, or one of slashes only,
    // becomes "/".
    QString k = key;
    while (k.endsWith(u'/'))
        k.chop(1);
    if (!k.startsWith(u'/'))
        k.prepend(u'/');
    return k;
}

// Works on its own copy and strips both ends only: "/a//b/" becomes "a//b".
QString trimSlashes(QString s)
{
    while (s.startsWith(u'/'))
        s.remove(0, 1);
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

Variant propertyValue(const TProperties &props, const QString &name, const Variant &def)
{
    // The last property set is passed empty, which leaves props and the default as the sources of
    // the value.
    return TzqConfigManager::GetPropertyValueByName(name, def, props, TProperties());
}

// Adds a resource or overwrites the one of the same name, compared with its letter case. An
// overwritten resource keeps its place in the list but takes the new node and value, so the last
// call for a name wins.
void addScriptResource(TzqScriptResources &list, const QString &name, const QString &node,
                       const Variant &value)
{
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TzqScriptResource &r) { return r.Name == name; });
    if (it == list.end()) {
        list.append(TzqScriptResource{});
        // Taken only after the append, which may move the list's storage and make earlier
        // iterators invalid.
        it = list.end() - 1;
    }
    it->Node = nodeForm(node);
    it->Name = name;
    it->Content = value;
}

} // namespace

struct TzqScriptManager::Impl
{
    // True follows includes of includes and sorts them; False takes just the script's direct
    // Include values, in the order the store returns them.
    bool AutoIncludeManagement = true;
    mutable std::mutex messageLock;
    // Keyed by thread, so that a failure on one script thread does not overwrite the text another
    // thread is about to read.
    QHash<std::thread::id, QString> messages;
    // Prepared include name -> the prepared names it includes.
    using Dictionary = QHash<QString, QStringList>;

    // node: the script's own node at depth 0 (a script named by a full path lives outside the
    // scripts' root); empty for includes, which are below it
    void collectScriptIncludes(TzqConfigManager &cfg, const QString &name, int depth, Dictionary &dict,
                               QStringList &visitOrder, const QString &ownNode = {});
    // Takes dict by value because it uses the copy up, removing each name once it is placed.
    static QStringList orderScriptIncludes(Dictionary dict, const QStringList &visitOrder);
    void addPool(TzqConfigManager &cfg, const QString &pool, TzqScriptResources &list);
};

// Walks the includes depth first and records in dict what each one includes. If the script
// includes B and B includes C, dict ends as B: [C], C: [] and visitOrder as B, C.
// orderScriptIncludes then turns the two into a usable order.
void TzqScriptManager::Impl::collectScriptIncludes(TzqConfigManager &cfg, const QString &name, int depth,
                                                   Dictionary &dict, QStringList &visitOrder,
                                                   const QString &ownNode)
{
    const QString prepared = TzqConfigManager::PrepareKey(name);
    const QString node = ownNode.isEmpty() ? kScriptsRoot + prepared : ownNode;
    if (dict.contains(prepared))
        return;
    // A name met again further down is skipped above; one not yet entered (the loaded script
    // itself) is bounded by the depth.
    if (depth > 100)
        throw Exception(QStringLiteral("circular reference in ") + prepared);
    TProperties props;
    if (!cfg.GetNodeProperties(node, props, true, false, false))
        throw Exception(QStringLiteral("unable to load includes from ") + prepared);
    QStringList list;
    const QString includes = propertyValue(props, QStringLiteral("Includes"), QString()).toString();
    if (!includes.isEmpty()) {
        // The comma-separated Includes property takes precedence; the Include sub-properties are
        // read only when it is empty.
        list = includes.split(u',');
    } else {
        TProperties subs;
        if (!cfg.GetNodeSubProperties(node, subs, QStringLiteral("Include"), true, true))
            throw Exception(QStringLiteral("unable to load includes from ") + prepared);
        for (const TProperty &p : std::as_const(subs))
            list << p.Value.toString();
    }
    // Prepared here so that the names match the keys of dict and the names that
    // orderScriptIncludes compares.
    for (QString &item : list)
        item = TzqConfigManager::PrepareKey(item);
    // At depth 0 the name is that of the script being loaded, which must not be listed as an
    // include of its own. An include is entered before its own includes are walked, so meeting it
    // again below stops at the check above.
    if (depth > 0) {
        dict.insert(prepared, list);
        visitOrder << prepared;
    }
    for (const QString &item : std::as_const(list))
        collectScriptIncludes(cfg, item, depth + 1, dict, visitOrder);
}

// Places a name only after everything it includes. With B: [C], C: [] and the visit order B, C,
// the first pass skips B and places C, the second places B, and the result is C, B.
QStringList TzqScriptManager::Impl::orderScriptIncludes(Dictionary dict, const QStringList &visitOrder)
{
    QStringList out;
    const qsizetype n = dict.size();
    // Without cycles each pass places at least one name, so n passes are enough; the bound keeps
    // the loop finite in other cases.
    for (qsizetype pass = 0; pass < n * n && !dict.isEmpty(); ++pass) {
        // Visited in the order the includes were met, so that the order is fixed.
        for (const QString &name : visitOrder) {
            const auto it = dict.constFind(name);
            if (it == dict.constEnd())
                continue;
            bool ready = true;
            for (const QString &inc : it.value()) {
                if (out.contains(inc))
                    continue;
                if (inc == name)
                    throw Exception(QStringLiteral("circular reference in ") + name);
                // There is no break here, so a name that includes itself is still found further
                // along the list.
                ready = false;
            }
            if (ready) {
                if (!out.contains(name))
                    out << name;
                // The iterator is invalid from here on, but name belongs to visitOrder and stays
                // usable.
                dict.remove(name);
            }
        }
    }
    return out;
}

// Adds the properties of the pool's node and of the nodes below it, each named by its path from
// the pool's root. A property Logo on the root is named "Logo", and on the child "Img/" it is
// named "Img/Logo". A pool that does not exist adds nothing and is no error.
void TzqScriptManager::Impl::addPool(TzqConfigManager &cfg, const QString &pool, TzqScriptResources &list)
{
    const QString root = TzqConfigManager::PrepareKey(pool);
    // The lambda calls itself, which needs a declared type here instead of auto.
    std::function<void(const QString &)> visit = [&](const QString &key) {
        TProperties props;
        if (cfg.GetNodeProperties(key, props, true, false, false)) {
            // Cutting by length relies on child keys that begin with the root in its prepared
            // form.
            const QString rel = trimSlashes(key.mid(root.size()));
            for (const TProperty &p : std::as_const(props))
                addScriptResource(list, trimSlashes(rel + u'/' + p.Name), key, p.Value);
        }
        TConfigNodes children;
        if (cfg.GetChildNodes(key, children, false))
            for (const TConfigNode &c : std::as_const(children))
                visit(c.Key);
    };
    if (cfg.NodeExists(root, false))
        visit(root);
}

TzqScriptManager::TzqScriptManager(const QString &ConnectionString) : d(std::make_unique<Impl>())
{
    ConfigManager =
        std::make_unique<TzqConfigManager>(true, ConnectionString, QStringLiteral("zq_configuration"));
    ConfigManager->CacheEnabled = true;
    // Read once for the manager's lifetime; ForceUpdate does not read it again. A missing value
    // counts as True.
    d->AutoIncludeManagement =
        ConfigManager
            ->GetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                             QStringLiteral("AutoScriptIncludeManagement"), Variant(true), false)
            .toBoolean();
}

// Defined here because the header only declares Impl and TzqConfigManager, and their unique_ptr
// members need the complete types to delete them.
TzqScriptManager::~TzqScriptManager() = default;

QString TzqScriptManager::Message() const
{
    std::lock_guard lock(d->messageLock);
    return d->messages.value(std::this_thread::get_id());
}

void TzqScriptManager::setMessage(const QString &Text)
{
    std::lock_guard lock(d->messageLock);
    // An empty text removes the entry, so the table holds only threads that have a failure text.
    if (Text.isEmpty())
        d->messages.remove(std::this_thread::get_id());
    else
        d->messages.insert(std::this_thread::get_id(), Text);
}

// Searches by the upper-cased name. It takes the read lock itself, and GetScriptSource and
// GetResources get here with that lock already held, so reads must be able to nest on one thread.
// The answer -1 covers both an unknown name and a failure, which also sets Message.
qint32 TzqScriptManager::GetScriptIntId(const QString &ScriptName)
{
    try {
        ReadLock lock(ScriptLock);
        const QString sortl = UpperCaseStr(ScriptName);
        for (qint32 i = 0; i < Scripts.size(); ++i)
            if (Scripts.at(i).SORTL == sortl)
                return i;
    } catch (...) {
        setMessage(exceptionMessage(std::current_exception()));
    }
    return -1;
}

qint32 TzqScriptManager::GetSchemeIntId(const QString &SchemeName) const
{
    const QString sortl = UpperCaseStr(SchemeName);
    for (qint32 i = 0; i < Schemes.size(); ++i)
        if (Schemes.at(i).SORTL == sortl)
            return i;
    return -1;
}

TzqScriptEngine TzqScriptManager::GetScriptEngineFromStr(const QString &EngineStr)
{
    // Any text other than "BASIC" in any letter case, the empty one included, means Delphi;
    // zqSE_Unknown is not returned.
    return UpperCaseStr(EngineStr) == QLatin1String("BASIC") ? zqSE_Basic : zqSE_Delphi;
}

scripter::Language TzqScriptManager::GetScriptLanguageFromEngine(TzqScriptEngine Engine)
{
    return Engine == zqSE_Basic ? scripter::Language::Basic : scripter::Language::Pascal;
}

// The entry is filed under the name at the end of the redirects. The name first asked for gets no
// entry from such a load, so callers must use the changed ScriptName for later look-ups.
bool TzqScriptManager::LoadScript(QString &ScriptName, bool ForceUpdate, const QString &AdditionalResNode,
                                  qint32 RedirectDeepth)
{
    setMessage({});
    try {
        TzqConfigManager &cfg = *ConfigManager;
        QString key = TzqConfigManager::PrepareKey(ScriptName);
        // A name of the tree's own root keeps its prepared form ("talvo/..."), in the entry's key
        // and in a failure's text; the store reads it with or without the leading "/".
        if (!key.startsWith(QLatin1String("talvo/")))
            key = kScriptsRoot + key;
        qint32 id = GetScriptIntId(ScriptName);
        // A current entry is returned as it stands, with the resources gathered when it was last
        // loaded; AdditionalResNode plays no part in this check.
        if (id >= 0 && !ForceUpdate) {
            ReadLock lock(ScriptLock);
            // The id comes from an earlier, separate lock; it still holds because the table only
            // grows.
            const TzqScript &s = Scripts.at(id);
            if (s.Active && !s.Update)
                return true;
        }
        if (!cfg.NodeExists(key, false))
            throw Exception(QStringLiteral("script ") + key + QStringLiteral(" not found!"));
        TProperties props, resProps;
        if (!cfg.GetNodeProperties(key, props, true, false, false) ||
            !cfg.GetNodeSubProperties(key, resProps, QStringLiteral("Resource"), true, false))
            throw Exception(cfg.Message);

        const QString redirect =
            propertyValue(props, QStringLiteral("Redirect"), QString()).toString().trimmed();
        if (!redirect.isEmpty() && RedirectDeepth < kMaxRedirects) {
            ScriptName = redirect;
            return LoadScript(ScriptName, ForceUpdate, AdditionalResNode, RedirectDeepth + 1);
        }

        // Everything the entry gets is read first, so the write lock is held only to store it.
        TzqScript s;
        s.Script = propertyValue(props, QStringLiteral("Script"), QString()).toString();
        s.ChangeDate = propertyValue(props, QStringLiteral("ChangeDate"), Variant(Now())).toDateTime();
        s.Name = ScriptName;
        // A missing ImpVersion counts as 1, which selects the joining of include sources further
        // down.
        s.ImplementVer = propertyValue(props, QStringLiteral("ImpVersion"), Variant(1)).toInteger();
        s.Key = key;
        s.SORTL = UpperCaseStr(ScriptName);
        s.Info = propertyValue(props, QStringLiteral("Info"), QString()).toString();
        s.CreationDate = propertyValue(props, QStringLiteral("CreationDate"), Variant(Now())).toDateTime();
        s.Engine =
            GetScriptEngineFromStr(propertyValue(props, QStringLiteral("Engine"), QString()).toString());
        s.Language = GetScriptLanguageFromEngine(s.Engine);
        s.ResPool = propertyValue(props, QStringLiteral("Resources"), QString()).toString();

        QStringList includeNames;
        if (d->AutoIncludeManagement) {
            Impl::Dictionary dict;
            QStringList visitOrder;
            d->collectScriptIncludes(cfg, TzqConfigManager::PrepareKey(ScriptName), 0, dict, visitOrder, key);
            includeNames = Impl::orderScriptIncludes(dict, visitOrder);
        } else {
            TProperties subs;
            if (!cfg.GetNodeSubProperties(key, subs, QStringLiteral("Include"), true, true))
                throw Exception(cfg.Message);
            for (const TProperty &p : std::as_const(subs))
                includeNames << TzqConfigManager::PrepareKey(p.Value.toString());
        }
        for (const QString &name : std::as_const(includeNames)) {
            TzqInclude inc;
            inc.Name = name;
            inc.Key = kScriptsRoot + name;
            TProperties ip;
            cfg.GetNodeProperties(inc.Key, ip, true, false, false);
            // The line break keeps an include's last line from running into the text that follows
            // it.
            inc.Script = propertyValue(ip, QStringLiteral("Script"), QString()).toString() + kCrLf;
            // The last part of the path: "Lib/Text/" gives "Text". The slashes must go first,
            // since the part after a trailing "/" is empty.
            inc.UnitName = trimSlashes(name).section(u'/', -1);
            inc.Engine =
                GetScriptEngineFromStr(propertyValue(ip, QStringLiteral("Engine"), QString()).toString());
            inc.Language = GetScriptLanguageFromEngine(inc.Engine);
            s.Includes << inc;
        }
        QString prefix;
        // Up to version 1 the include sources are put in front of the script's own text. From
        // version 2 the source stays alone and the includes are found only in Includes, which is
        // filled in both cases.
        if (s.ImplementVer <= 1)
            for (const TzqInclude &inc : std::as_const(s.Includes))
                prefix += inc.Script + kCrLf;

        s.Resources.reserve(100);
        // The sources run from weakest to strongest, as a later one overwrites equal names: the
        // additional node, the script's pool, its includes, and last the script's own resources.
        if (!AdditionalResNode.isEmpty())
            d->addPool(cfg, kResourcesRoot + nodeForm(AdditionalResNode), s.Resources);
        if (!s.ResPool.isEmpty())
            d->addPool(cfg, kResourcesRoot + nodeForm(s.ResPool), s.Resources);
        for (const TzqInclude &inc : std::as_const(s.Includes)) {
            TProperties ir;
            if (!cfg.GetNodeSubProperties(inc.Key, ir, QStringLiteral("Resource"), true, false))
                throw Exception(QStringLiteral("loading include resources ") + inc.Key +
                                QStringLiteral(" exception (") + cfg.Message + u')');
            for (const TProperty &p : std::as_const(ir))
                addScriptResource(s.Resources, p.SubName, inc.Key, p.Value);
        }
        for (const TProperty &p : std::as_const(resProps))
            addScriptResource(s.Resources, p.SubName, key, p.Value);
        s.Resources.squeeze();
        s.Script = prefix + s.Script;
        s.Active = true;

        WriteLock lock(ScriptLock);
        // Looked up again under the lock: another thread may have appended it meanwhile.
        id = -1;
        for (qint32 i = 0; i < Scripts.size(); ++i)
            if (Scripts.at(i).SORTL == s.SORTL) {
                id = i;
                break;
            }
        // Storing a whole new entry keeps the id but also clears Update, Compiled and the compiled
        // code, so that code made from the former source is not kept with the new one.
        if (id < 0)
            Scripts.append(std::move(s));
        else
            Scripts[id] = std::move(s);
        return true;
    } catch (...) {
        // A failure behind a redirect is reported once, with the redirected name, because the
        // inner call answers False and does not throw.
        setMessage(QStringLiteral("error loading script ") + ScriptName + QStringLiteral(" (") +
                   exceptionMessage(std::current_exception()) + u')');
        qCWarning(lcScript).noquote() << Message();
        return false;
    }
}

// ScriptId must be an existing index, as GetScriptIntId returns it; -1 is not handled here.
bool TzqScriptManager::SetScriptCompilation(qint32 ScriptId, const QByteArray &CodeStream)
{
    TzqScript &s = Scripts[ScriptId];
    s.Compilation = CodeStream;
    s.Code.reset();
    s.Compiled = true;
    return true;
}

QByteArray TzqScriptManager::GetScriptCompilation(qint32 ScriptId)
{
    ReadLock lock(ScriptLock);
    // The byte array is returned by value and shares its data by reference count, so it stays
    // valid after the lock is released.
    return Scripts.at(ScriptId).Compilation;
}

// LoadScript leaves UnitCompilation empty and this method does not extend it, so the list must
// already reach IncludeId.
bool TzqScriptManager::SetScriptUnitCompilation(qint32 ScriptId, qint32 IncludeId,
                                                const QByteArray &CodeStream)
{
    TzqUnitCompilation &uc = Scripts[ScriptId].UnitCompilation[IncludeId];
    uc.Compilation = CodeStream;
    uc.Code.reset();
    return true;
}

QByteArray TzqScriptManager::GetScriptUnitCompilation(qint32 ScriptId, qint32 IncludeId)
{
    ReadLock lock(ScriptLock);
    return Scripts.at(ScriptId).UnitCompilation.at(IncludeId).Compilation;
}

// Compares with letter case, and the first match wins: includes "A/Util" and "B/Util" both have
// the unit name "Util", and the lower index is returned.
qint32 TzqScriptManager::GetIncludeId(qint32 ScriptId, const QString &UnitName)
{
    ReadLock lock(ScriptLock);
    const TzqIncludes &incs = Scripts.at(ScriptId).Includes;
    for (qint32 i = 0; i < incs.size(); ++i)
        if (incs.at(i).UnitName == UnitName)
            return i;
    return -1;
}

bool TzqScriptManager::LoadScheme(const QString &SchemeName)
{
    setMessage({});
    WriteLock lock(SchemeLock);
    qint32 id = -1;
    try {
        TzqConfigManager &cfg = *ConfigManager;
        const QString key = kSchemesRoot + TzqConfigManager::PrepareKey(SchemeName);
        id = GetSchemeIntId(SchemeName);
        // A new entry is appended before its properties are read. If that first load fails it
        // stays in the table inactive, and the next call tries again under the same id.
        if (id < 0) {
            Schemes.append(TzqScriptScheme{});
            id = qint32(Schemes.size()) - 1;
        } else if (Schemes.at(id).Active && !Schemes.at(id).Update) {
            return true;
        }
        TzqScriptScheme &sch = Schemes[id];
        sch.Name = SchemeName;
        sch.SORTL = UpperCaseStr(SchemeName);
        sch.Steps.clear();
        TProperties props;
        cfg.GetNodeProperties(key, props, true, false, false);
        sch.ResourceNode = propertyValue(props, QStringLiteral("Resources"), QString()).toString();
        sch.Resources.clear();
        sch.Update = false;
        // Only the node's own properties are taken; nodes below it are not walked as addPool does
        // for scripts.
        TProperties res;
        if (!sch.ResourceNode.isEmpty() &&
            cfg.GetNodeProperties(kResourcesRoot + nodeForm(sch.ResourceNode), res, true, false, false))
            for (const TProperty &p : std::as_const(res))
                sch.Resources << TzqScriptResource{p.Name, p.Value, {}};
        const QString steps = propertyValue(props, QStringLiteral("Steps"), QString()).toString().trimmed();
        if (steps.isEmpty()) {
            sch.Active = false;
            throw Exception(QStringLiteral("empty scriptscheme steps not allowed (") + cfg.Message + u')');
        }
        const QStringList names = steps.split(u',');
        for (qint32 i = 0; i < names.size(); ++i) {
            TProperties sp;
            // The prepared key ends in "/", so a step's name is appended directly: the steps "a,b"
            // of scheme S are read from "S/a" and "S/b". Names are used as written, without
            // trimming.
            if (!cfg.GetNodeProperties(key + names.at(i), sp, true, false, false) ||
                !cfg.NodeExists(key + names.at(i), false))
                throw Exception(QStringLiteral("unable to load script scheme properties for step ") +
                                QString::number(i) + QStringLiteral(" (") + names.at(i) + u')');
            TzqScriptSchemePart part;
            part.Name = names.at(i);
            part.ScriptName = propertyValue(sp, QStringLiteral("ScriptName"), QString()).toString();
            part.Active = LoadScript(part.ScriptName, false, {}, 0);
            if (!part.Active)
                throw Exception(QStringLiteral("loading script ") + part.ScriptName +
                                QStringLiteral(" failed (") + Message() + u')');
            // LoadScript may have replaced part.ScriptName by the end of a redirect, so the id is
            // looked up only afterwards.
            part.ScriptIntId = GetScriptIntId(part.ScriptName);
            Schemes[id].Steps << part;
        }
        Schemes[id].Active = true;
        return true;
    } catch (...) {
        setMessage(QStringLiteral("error loading scriptscheme definition ") + SchemeName +
                   QStringLiteral(" (") + exceptionMessage(std::current_exception()) + u')');
        qCWarning(lcScript).noquote() << Message();
        return false;
    }
}

namespace {

// Turns an id or a name into a checked index and raises when there is none. The caller must hold
// ScriptLock, since the table's size is read here without a lock.
qint32 scriptIndex(TzqScriptManager &m, const Variant &script)
{
    const qint32 id = VarIsOrdinal(script) ? script.toInteger() : m.GetScriptIntId(script.toString());
    if (id < 0 || id >= m.Scripts.size())
        throw Exception(QStringLiteral("internal script id ") + QString::number(id) +
                        QStringLiteral(" not found"));
    return id;
}

} // namespace

QString TzqScriptManager::GetScriptSource(Variant &Script, bool ForceUpdate)
{
    try {
        // Only a name is loaded; with an id ForceUpdate has no effect and the stored source is
        // returned.
        if (!VarIsOrdinal(Script)) {
            QString name = Script.toString();
            if (!LoadScript(name, ForceUpdate, {}, 0))
                throw Exception(Message());
            Script = Variant(name);
        }
        // Taken after LoadScript has returned, because that call takes the same lock for writing.
        ReadLock lock(ScriptLock);
        return Scripts.at(scriptIndex(*this, Script)).Script;
    } catch (...) {
        throw Exception(QStringLiteral("error get script source (") +
                        exceptionMessage(std::current_exception()) + u')');
    }
}

// Loads nothing: a name must already be in the table, under its name after redirects, or this
// raises.
TzqScriptResources TzqScriptManager::GetResources(const Variant &Script)
{
    ReadLock lock(ScriptLock);
    return Scripts.at(scriptIndex(*this, Script)).Resources;
}

bool TzqScriptManager::ForceUpdate()
{
    // Comes before the flags are set. In the other order a thread could reload a marked entry from
    // the old cache and clear its flag.
    ConfigManager->ResetCache();
    // Under the locks: the tables may grow on another thread while the flags are set.
    {
        // The inner block releases ScriptLock before SchemeLock is taken. LoadScheme takes them in
        // the opposite order, so holding both here could deadlock.
        WriteLock lock(ScriptLock);
        for (TzqScript &s : Scripts)
            s.Update = true;
    }
    WriteLock lock(SchemeLock);
    for (TzqScriptScheme &s : Schemes)
        s.Update = true;
    return true;
}

} // namespace zq
