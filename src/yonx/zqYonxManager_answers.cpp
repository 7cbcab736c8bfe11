// Application and field-scheme entries of the configuration cache: the "zqApplication" and
// "zqFieldScheme" answers built during a refresh.

#include "yonx/zqYonxCache.h"
#include "yonx/zqYonxManager.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxCache_p.h"

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Flattens stored settings, with the scripts and engine data they refer to, into finished XML
// answers, so that a request is mostly a lookup by name. The refresh side fills New: applications
// come first, because field schemes are found through the scheme names kept in the application
// packages. Engine entries are copied from New->EnginePackages, which has to be filled before
// either step. The manager side reads from the set that Caches() returns and throws when a name is
// not found; queue information is the exception, being put together at the time of the call.
const QString kFieldSchemes = QStringLiteral("/talvo/Schemes/Fields");

// The lookup gets an empty second list, so it has just `list` and `def` to draw on. With the empty
// string as default, callers can test a missing and a blank property alike with
// toString().isEmpty().
Variant cachedPropertyOf(const TProperties &list, const QString &name,
                         const Variant &def = Variant(QString()))
{
    return TzqConfigManager::GetPropertyValueByName(name, def, list, TProperties());
}

// The comparison is exact, including case. The result becomes the third argument of
// AddConfigParam, the one that is also true for an engine's Config bytes.
bool isBinary(const TProperty &p)
{
    return p.DataType.toString() == u"BINARY";
}

// Takes the list by value, so a shared base such as {"Engines", engine} stays unchanged and can be
// extended again for the next entry.
QStringList pathOf(QStringList parts, const QString &last)
{
    parts << last;
    return parts;
}

} // namespace

// Works in two passes over New->EnginePackages: the first collects the hashes per platform, the
// second the values common to the engine. An engine without a package adds nothing and raises no
// error. Nothing here remembers earlier calls, so two zones with the same engine write the same
// paths twice.
void TzqYonxCacheRefresh::addEngineEntries(TzqConfigTools &config, const QString &engine) const
{
    // The first package of that name, whatever its platform, gives the engine's values; each
    // platform's package adds its hash as "Hash" + the platform word, which a client of that
    // platform takes as the hash of the library it installs and loads.
    const QStringList base{QStringLiteral("Engines"), engine};
    QStringList platforms;
    for (const TzqEnginePackage &p : std::as_const(New->EnginePackages)) {
        const QString word = TzqTypes::GetOSPlatformStr(p.OSPlatform);
        // The first package per platform word wins. With packages of this engine for words A, A
        // and B, the first and third supply HashA and HashB and the second is skipped.
        if (p.Engine != engine || platforms.contains(word))
            continue;
        platforms << word;
        config.AddConfigParam(pathOf(base, QStringLiteral("Hash") + word), Variant(p.DllHash.toByteArray()),
                              false, false);
    }
    for (const TzqEnginePackage &p : std::as_const(New->EnginePackages)) {
        if (p.Engine != engine)
            continue;
        config.AddConfigParam(pathOf(base, QStringLiteral("ChangeDate")), Variant(p.ChangeDate), false,
                              false);
        config.AddConfigParam(pathOf(base, QStringLiteral("FileName")), Variant(p.Filename), false, false);
        config.AddConfigParam(pathOf(base, QStringLiteral("UnicodeSupport")), Variant(p.UnicodeSupport),
                              false, false);
        // The first package of the engine is also the first for its own platform, so this plain
        // Hash equals one of the platform hashes added above.
        config.AddConfigParam(pathOf(base, QStringLiteral("Hash")), Variant(p.DllHash.toByteArray()), false,
                              false);
        config.AddConfigParam(pathOf(base, QStringLiteral("Config")), Variant(p.Config.toUtf8()), true,
                              false);
        config.AddConfigParam(pathOf(base, QStringLiteral("Script")), Variant(p.Script.Delphi), false, false);
        config.AddConfigParam(pathOf(base, QStringLiteral("JavaScript")), Variant(p.Script.Java), false,
                              false);
        // Stopping at the first match keeps all the common values from one package; going on would
        // mix in those of further platforms.
        return;
    }
}

// `scriptPath` says where the entries go in the answer, `node` is the key the script is loaded
// from. `replaceIncludes` reaches just the include entries; the script's own entries and its
// resources pass false.
void TzqYonxCacheRefresh::addScriptEntries(TzqConfigTools &config, const QStringList &scriptPath,
                                           const QString &node, bool replaceIncludes)
{
    QByteArray java;
    QByteArray script;
    TzqIncludeScripts includes;
    LoadScript(node, java, includes, script, 0);
    config.AddConfigParam(pathOf(scriptPath, QStringLiteral("Script")), Variant(script), false, false);
    config.AddConfigParam(pathOf(scriptPath, QStringLiteral("JavaScript")), Variant(java), false, false);
    // Each include is written in two places: a numbered reference below the including script,
    // starting with Include0, and its code below Scripts under its own node. Scripts that share an
    // include therefore point to the same place.
    for (qsizetype k = 0; k < includes.size(); ++k) {
        const TzqIncludeScript &inc = includes.at(k);
        config.AddConfigParam(pathOf(scriptPath, QStringLiteral("Includes/Include") + QString::number(k)),
                              Variant(inc.Node), false, replaceIncludes);
        config.AddConfigParam(QStringList{QStringLiteral("Scripts"), inc.Node, QStringLiteral("JavaScript")},
                              Variant(inc.Java), false, replaceIncludes);
    }
    // The resource entry has to be built before it is looked up, as the lookup searches what New
    // holds so far. A negative slot means there are no resources to add.
    BuildScriptResourceEntry(node);
    const qint32 slot = FindScriptResource(node);
    if (slot >= 0)
        for (const TzqScriptResource &r : std::as_const(New->ScriptResources.at(slot).Resources))
            config.AddConfigParam(pathOf(pathOf(scriptPath, QStringLiteral("Resources")), r.Name), r.Content,
                                  false, false);
}

// Appends one package to New for each active queue node. Any failure throws and ends the whole
// pass, leaving the packages appended so far in New.
void TzqYonxCacheRefresh::UpdateApplicationCache()
{
    log(zqLog_Debug, QStringLiteral("updating application cache"));
    TConfigNodes nodes;
    if (!m_config.GetRecursiveChildNodes(kYonxQueuesRoot, nodes, true, true, false))
        throw Exception(QStringLiteral("loading application structure failed (") + m_config.Message +
                        QStringLiteral(")!"));
    for (const TConfigNode &node : std::as_const(nodes)) {
        const QString key = TzqConfigManager::Convert2VisKey(node.Key);
        const QString id =
            m_config.GetConfigValue(key, QStringLiteral("Id"), Variant(QString()), false).toString();
        // The default is false, so a queue without an Active setting is left out.
        const bool active = YonxConfigBool(
            m_config.GetConfigValue(key, QStringLiteral("Active"), Variant(false), false), false);
        const QString parent = YonxTrimRight(
            m_config.GetConfigValue(key, QStringLiteral("Parent"), Variant(QString()), false).toString());
        // Skipping here, before the properties are loaded, keeps an inactive queue with missing
        // data from failing the refresh.
        if (!active)
            continue;
        // A queue with a parent takes its data from the parent's node. Just one level is followed:
        // a Parent setting on the parent itself is not looked up here, nor is the parent's Active
        // setting.
        const QString sourceKey = parent.isEmpty() ? key : YonxKeyBelow(kYonxQueuesRoot, parent);
        TProperties source;
        nodeProperties(sourceKey, source, false);
        // The empty list is the failure test here, not the return value of nodeProperties. The
        // message names the node that was really read, which is the parent's for a queue that has
        // one.
        if (source.isEmpty())
            throw Exception(QStringLiteral("loading application data failed for ") +
                            (parent.isEmpty() ? key : kYonxQueuesRoot + parent));

        TzqConfigTools config;
        config.AllowMultiParams = false;
        config.AddConfigParam(QStringLiteral("Name"), Variant(key), false, false);
        // Add-in properties are held back because they are regrouped below: "Addin0 Caption" ends
        // up as Addins/0/Caption instead of under Application.
        for (const TProperty &p : std::as_const(source))
            if (!p.Name.startsWith(u"Addin"))
                config.AddConfigParam(QStringList{QStringLiteral("Application"), p.Name}, p.Value,
                                      isBinary(p), false);
        // Id and Roles belong to the queue itself, so they are read from its own node and written
        // after the parent's values, at the same paths. If the queue has no Roles, an empty string
        // is passed, not the parent's roles.
        if (!parent.isEmpty()) {
            TProperties own;
            if (!nodeProperties(key, own, false))
                throw Exception(QStringLiteral("loading application data failed (") + m_config.Message +
                                QStringLiteral(")!"));
            for (const char *name : {"Id", "Roles"})
                config.AddConfigParam(QStringList{QStringLiteral("Application"), QString::fromLatin1(name)},
                                      cachedPropertyOf(own, QString::fromLatin1(name)), false, false);
        }

        // Add-ins, numbered from 0 while they have a caption.
        for (qint32 n = 0;; ++n) {
            const QString prefix = QStringLiteral("Addin") + QString::number(n);
            const Variant caption = cachedPropertyOf(source, prefix + QStringLiteral(" Caption"));
            // A gap ends the list: with captions for Addin0 and Addin2 but none for Addin1, the
            // loop stops at n = 1 and Addin2 is not reached.
            if (caption.toString().isEmpty())
                break;
            const QString scriptKey = TzqConfigManager::Convert2VisKey(
                cachedPropertyOf(source, prefix + QStringLiteral(" Script")).toString());
            const QStringList addin{QStringLiteral("Addins"), QString::number(n)};
            // The add-in holds a path to its script, not the code. The three parts must stay the
            // same as those given to addScriptEntries below, or the path would lead nowhere.
            config.AddConfigParam(
                pathOf(addin, QStringLiteral("ScriptNode")),
                Variant(TzqConfigTools::GetPathString(
                    {QStringLiteral("Scripts"), QStringLiteral("Addins"), scriptKey}, false)),
                false, false);
            for (const char *word : {"Caption", "Shortcut", "Position", "Icon", "WebIcon"})
                config.AddConfigParam(pathOf(addin, QString::fromLatin1(word)),
                                      cachedPropertyOf(source, prefix + u' ' + QString::fromLatin1(word)),
                                      false, false);
            // The store key is joined without a separator, so scriptKey has to bring its own
            // leading one.
            addScriptEntries(config, {QStringLiteral("Scripts"), QStringLiteral("Addins"), scriptKey},
                             QStringLiteral("/talvo/Scripts/Addins") + scriptKey, false);
        }

        // Recognition scheme with its process script, resources, zones and zone engines.
        const QString scheme = cachedPropertyOf(source, QStringLiteral("RecognitionScheme")).toString();
        if (!scheme.isEmpty()) {
            // The scheme is brought into New on demand and comes back as an index into
            // RecognitionForms. A negative index leaves the whole recognition section out without
            // an error.
            const qint32 f = UpdateRecognitionSchemeCache(scheme);
            if (f >= 0) {
                // A copy rather than a reference, so it stays valid even if the list of forms
                // grows or moves.
                const TzqRecognitionForm form = New->RecognitionForms.at(f);
                const QStringList base{QStringLiteral("Schemes"), QStringLiteral("Recognition")};
                config.AddConfigParam(pathOf(base, QStringLiteral("Name")), Variant(form.Scheme), false,
                                      false);
                config.AddConfigParam(pathOf(base, QStringLiteral("Unit")), Variant(form.ScaleUnit), false,
                                      false);
                config.AddConfigParam(
                    pathOf(base, QStringLiteral("ScriptNode")),
                    Variant(TzqConfigTools::GetPathString(
                        {QStringLiteral("Scripts"), QStringLiteral("Recognition"), form.ScriptNode}, false)),
                    false, false);
                // The script text is already in the form, so it is not loaded again through
                // addScriptEntries, and no include entries are written here.
                if (!form.ScriptNode.isEmpty()) {
                    const QStringList scriptPath{QStringLiteral("Scripts"), QStringLiteral("Recognition"),
                                                 form.ScriptNode};
                    config.AddConfigParam(pathOf(scriptPath, QStringLiteral("Script")),
                                          Variant(form.Script.Delphi), false, false);
                    config.AddConfigParam(pathOf(scriptPath, QStringLiteral("JavaScript")),
                                          Variant(form.Script.Java), false, false);
                    // Unlike addScriptEntries, this looks the resources up without building them
                    // first. They appear in the answer just when New already holds a slot for this
                    // script.
                    const qint32 slot =
                        FindScriptResource(QStringLiteral("/talvo/Scripts/Recognition") + form.ScriptNode);
                    if (slot >= 0)
                        for (const TzqScriptResource &r :
                             std::as_const(New->ScriptResources.at(slot).Resources))
                            config.AddConfigParam(
                                pathOf(pathOf(scriptPath, QStringLiteral("Resources")), r.Name), r.Content,
                                false, false);
                }
                for (qsizetype z = 0; z < form.Zones.size(); ++z) {
                    const TzqRecognitionFormZone &zone = form.Zones.at(z);
                    // Zones are numbered by their position from 0, so the first zone's name is at
                    // Schemes/Recognition/Zones/0/Name.
                    const QStringList zp = pathOf(pathOf(base, QStringLiteral("Zones")), QString::number(z));
                    config.AddConfigParam(pathOf(zp, QStringLiteral("Name")), Variant(zone.Name), false,
                                          false);
                    config.AddConfigParam(pathOf(zp, QStringLiteral("RecognitionEngine")),
                                          Variant(zone.Engine), false, false);
                    config.AddConfigParam(pathOf(zp, QStringLiteral("CompletePage")),
                                          Variant(zone.CompletePage), false, false);
                    config.AddConfigParam(pathOf(zp, QStringLiteral("Zone")),
                                          Variant(TzqTypes::RectToStr(zone.Zone)), false, false);
                    config.AddConfigParam(pathOf(zp, QStringLiteral("TargetField")),
                                          Variant(zone.TargetField), false, false);
                    // The engine's data travels in the same answer as the zone that names it. The
                    // prefix has to match the way package names start, since addEngineEntries
                    // compares the full name.
                    addEngineEntries(config, QStringLiteral("/Recognition") +
                                                 TzqConfigManager::Convert2VisKey(zone.Engine));
                }
            }
        }
        // This engine uses the same /Recognition prefix as the zone engines but stands outside the
        // scheme test, so it is added even when the application has no recognition scheme.
        const QString sco = cachedPropertyOf(source, QStringLiteral("SCOEngine")).toString();
        if (!sco.isEmpty())
            addEngineEntries(config, QStringLiteral("/Recognition") + TzqConfigManager::Convert2VisKey(sco));
        const QString sap = cachedPropertyOf(source, QStringLiteral("SAPExportservice")).toString();
        if (!sap.isEmpty())
            addEngineEntries(config, QStringLiteral("/Export") + TzqConfigManager::Convert2VisKey(sap));

        // Application and Id come from the queue's own node, while the scheme names come from
        // `source` and so from the parent if there is one. UpdateFieldSchemeCache later reads the
        // two field scheme names from here.
        TzqApplicationPackage package;
        package.Application = TzqConfigManager::Convert2VisKey(node.RelKey);
        package.Id = TIdType(id);
        package.HeaderFieldScheme = TzqConfigManager::Convert2VisKey(
            cachedPropertyOf(source, QStringLiteral("HeaderFieldScheme")).toString());
        package.TableFieldScheme = TzqConfigManager::Convert2VisKey(
            cachedPropertyOf(source, QStringLiteral("TableFieldScheme")).toString());
        package.RecognitionScheme = TzqConfigManager::Convert2VisKey(scheme);
        package.XML = config.BuiltConfigString(QStringLiteral("zqApplication"), false, true, false);
        New->ApplicationPackages.append(std::move(package));
    }
}

// Searches the set being built, not the one in use, so it tells whether this refresh has already
// made the scheme. Callers take a negative result as not found.
qint32 TzqYonxCacheRefresh::FindFieldSchemePackage(const QString &Scheme) const
{
    return New->GetFieldSchemeIntId(Scheme);
}

// Builds the header and table schemes named by the application packages; a scheme that no active
// application names gets no package. Run before UpdateApplicationCache, it would find no names and
// add nothing.
void TzqYonxCacheRefresh::UpdateFieldSchemeCache()
{
    log(zqLog_Debug, QStringLiteral("updating field scheme cache"));
    const TzqApplicationPackages applications = New->ApplicationPackages;
    for (const TzqApplicationPackage &app : applications)
        for (const QString &named : {app.HeaderFieldScheme, app.TableFieldScheme}) {
            const QString name = named.trimmed();
            // Schemes shared between applications are built once. If one application names A and B
            // and the next names A and nothing, the second A and the blank are both skipped. This
            // relies on the append at the end of the pass having put A into New.
            if (name.isEmpty() || FindFieldSchemePackage(name) >= 0)
                continue;
            const QString schemeNode = YonxKeyBelow(kFieldSchemes, name);
            TProperties props;
            nodeProperties(schemeNode, props, true);
            TzqConfigTools config;
            config.AllowMultiParams = true;
            config.AddConfigParam(QStringLiteral("Name"), Variant(name), false, false);
            for (const char *word : {"SubjectFields", "RQUser", "RQPassword", "Description"})
                config.AddConfigParam(QString::fromLatin1(word),
                                      cachedPropertyOf(props, QString::fromLatin1(word)), false, false);
            // The property Fields is renamed here because the path Fields holds the entries of the
            // single fields further down.
            config.AddConfigParam(QStringLiteral("FieldSequence"),
                                  cachedPropertyOf(props, QStringLiteral("Fields")), false, false);

            TConfigNodes fields;
            if (!m_config.GetChildNodes(schemeNode, fields, true))
                throw Exception(QStringLiteral("error loading field scheme nodes for ") + schemeNode);
            for (const TConfigNode &field : std::as_const(fields)) {
                const QString fieldKey = TzqConfigManager::Convert2VisKey(field.Key);
                TProperties fp;
                if (!nodeProperties(fieldKey, fp, false))
                    throw Exception(QStringLiteral("error loading field scheme field node for ") + fieldKey);
                // Script handling has to come before the loop over `fp` below: it changes
                // properties in that list, and the loop is what copies them into the answer.
                // Without a ScriptActive setting the field counts as having no active script.
                if (YonxConfigBool(cachedPropertyOf(fp, QStringLiteral("ScriptActive"), Variant(false)),
                                   false)) {
                    const QString scriptName = TzqConfigManager::Convert2VisKey(
                        cachedPropertyOf(fp, QStringLiteral("ScriptName")).toString());
                    if (scriptName.isEmpty()) {
                        if (!cachedPropertyOf(fp, QStringLiteral("Script")).toString().isEmpty())
                            m_config.SetPropertyValueByName(QStringLiteral("JavaScript"), Variant(QString()),
                                                            fp);
                    } else {
                        m_config.SetPropertyValueByName(QStringLiteral("ScriptNode"),
                                                        Variant(TzqConfigTools::GetPathString(
                                                            {QStringLiteral("Scripts"), scriptName}, false)),
                                                        fp);
                        // mid(1) drops the leading separator for the answer's path, while the
                        // store key needs it: "/Check" gives the part "Check" here and the key
                        // "/talvo/Scripts/Check".
                        addScriptEntries(config, {QStringLiteral("Scripts"), scriptName.mid(1)},
                                         QStringLiteral("/talvo/Scripts") + scriptName, true);
                    }
                }
                // The answer uses the decoded name, whereas the node was loaded by its key, so the
                // two can differ in spelling.
                const QString fieldName = TzqConfigManager::DecodeKeyPart(field.Name);
                for (const TProperty &p : std::as_const(fp)) {
                    config.AddConfigParam(QStringList{QStringLiteral("Fields"), fieldName, p.Name}, p.Value,
                                          isBinary(p), false);
                    // Applies whether or not the field's script is active. The engine name is the
                    // text before the first comma: "Foo,Bar" has its comma at 3, so left(3) gives
                    // "Foo"; a value without a comma is used whole.
                    if (p.Name.startsWith(u"Userexit")) {
                        const QString text = p.Value.toString();
                        const qsizetype comma = text.indexOf(u',');
                        addEngineEntries(config, QStringLiteral("/Userexits") +
                                                     TzqConfigManager::Convert2VisKey(
                                                         comma < 0 ? text : text.left(comma)));
                    }
                }
            }
            TzqFieldSchemePackage package;
            package.Scheme = name;
            package.XML = config.BuiltConfigString(QStringLiteral("zqFieldScheme"), false, true, false);
            // From here on FindFieldSchemePackage can find the scheme, which keeps later passes of
            // the loop from building it again.
            New->FieldSchemePackages.append(std::move(package));
        }
}

// --- the store's answers ---------------------------------------------------------------------------

qint32 TzqYonxManager::GetApplicationIntId(const QString &AppName) const
{
    // The index belongs to the set that was current at this call. It need not fit a set fetched by
    // a later call to Caches().
    return Caches()->GetApplicationIntId(AppName);
}

QByteArray TzqYonxManager::GetApplicationPropertiesXML(const QString &AppName) const
{
    // The set is fetched once and held, so the index and the list it is used on belong together
    // even if a refresh puts a new set in place meanwhile.
    const TzqYonxCachesPtr caches = Caches();
    const qint32 id = caches->GetApplicationIntId(AppName);
    if (id < 0)
        throw Exception(YonxNotFoundText(QStringLiteral("application ") + AppName));
    return caches->ApplicationPackages.at(id).XML;
}

qint32 TzqYonxManager::GetFieldSchemeIntId(const QString &FieldScheme) const
{
    return Caches()->GetFieldSchemeIntId(FieldScheme);
}

QByteArray TzqYonxManager::GetFieldSchemeXML(const QString &FieldScheme) const
{
    // One pointer serves both the search and the read, for the same reason as with the application
    // answer.
    const TzqYonxCachesPtr caches = Caches();
    const qint32 id = caches->GetFieldSchemeIntId(FieldScheme);
    if (id < 0)
        throw Exception(YonxNotFoundText(QStringLiteral("field scheme ") + FieldScheme));
    return caches->FieldSchemePackages.at(id).XML;
}

// Builds its answer from the work queue at each call, because the document and blob counts are
// status values and not part of the cached application package.
QByteArray TzqYonxManager::GetApplicationInfoXML(const QString &AppName)
{
    const auto [queues, id] = findWorkQueue(AppName);
    // The code below relies on `fail` not returning, since a negative index must not reach
    // queues->at.
    if (id < 0)
        fail(YonxNotFoundText(QStringLiteral("application ") + AppName));
    // This reference points into the list behind `queues`, so it may be used just as long as that
    // list is held.
    const TzqYonxWorkQueue &q = queues->at(id);
    TzqConfigTools config;
    config.AddConfigParam(QStringLiteral("Id"), Variant(q.Id.toString()), false, false);
    config.AddConfigParam(QStringLiteral("Name"), Variant(q.Name), false, false);
    config.AddConfigParam(QStringLiteral("Description"), Variant(q.Description), false, false);
    config.AddConfigParam(QStringLiteral("DocumentCount"), Variant(q.Status.DocumentCount), false, false);
    config.AddConfigParam(QStringLiteral("StackBlobCount"), Variant(q.Status.StackBlobCount), false, false);
    config.AddConfigParam(QStringLiteral("ReserveBlobCount"), Variant(q.Status.ReserveBlobCount), false,
                          false);
    return config.BuiltConfigString(QStringLiteral("zqQueueInfo"), false, false, false);
}

} // namespace zq
