// Application set-up and field schemes: the commands answered on the store's configuration cache.
// Engine packages come from the configuration tree: the store writes each configured library and
// its zip into its supply folder during a cache refresh and serves the zip of the asked platform.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// A cache refresh reads the whole tree: a name unknown to the cache starts one at most this often.
constexpr qint64 kMissRefreshSeconds = 5;

QString visibleName(const QString &name)
{
    return TzqConfigManager::Convert2VisKey(name.trimmed());
}

TzqConfigTools parsedAnswer(const QByteArray &xml)
{
    TzqConfigTools cfg;
    QString root;
    if (!cfg.ParseConfigString(xml, root, false))
        qCWarning(lcQueueServer) << "cached answer unreadable:" << cfg.Message;
    return cfg;
}

} // namespace

void QueueServer::registerAppCommands()
{
    refreshCaches(true);
    addCommand("zqgetappproperties", "GET", plain(&QueueServer::appProperties));
    addCommand("zqgetfieldscheme", "GET", plain(&QueueServer::fieldScheme));
    addCommand("zqgetrecoscheme", "GET", plain(&QueueServer::recoScheme));
    addCommand("zqgetengineconfig", "GET", plain(&QueueServer::engineConfig));
    addCommand("zqgetengine", "GET", plain(&QueueServer::enginePackage));
    addCommand("zqgetresources", "GET", plain(&QueueServer::resources));
}

bool QueueServer::refreshCaches(bool force)
{
    std::lock_guard lock(m_cacheRefreshLock);
    if (!force && now() - m_lastCacheRefresh < kMissRefreshSeconds)
        return false;
    m_lastCacheRefresh = now();
    try {
        m_store->UpdateCache(true);
        return true;
    } catch (const Exception &e) {
        // The previous caches stay in use; the configuration is read again on the next miss.
        qCWarning(lcQueueServer) << "configuration cache not refreshed:" << e.Message;
        return false;
    }
}

TzqYonxCachesPtr QueueServer::cachesWith(const std::function<bool(const TzqYonxCaches &)> &has)
{
    TzqYonxCachesPtr caches = m_store->Caches();
    if (!has(*caches) && refreshCaches(false))
        caches = m_store->Caches();
    return caches;
}

QList<qint32> QueueServer::openableApplications(const Session &session, const TzqYonxCaches &caches)
{
    const QStringList allowed = m_users.applications(session.User);
    const auto queues = m_store->WorkQueues();
    QList<qint32> result;
    for (qsizetype i = 0; i < caches.ApplicationPackages.size(); ++i) {
        const QString id = caches.ApplicationPackages.at(i).Id.toString();
        const qint32 queue = TzqYonxManager::GetWorkQueueListId(id, *queues);
        if (queue < 0)
            continue;
        for (const QString &a : allowed)
            if (a == u"*" || TzqYonxManager::GetWorkQueueListId(a, *queues) == queue) {
                result.append(qint32(i));
                break;
            }
    }
    return result;
}

bool QueueServer::usedByOpenableApplication(const Session &session, const TzqYonxCaches &caches,
                                            const std::function<bool(const TzqConfigTools &)> &uses)
{
    for (const qint32 i : openableApplications(session, caches)) {
        const TzqApplicationPackage &app = caches.ApplicationPackages.at(i);
        if (uses(parsedAnswer(app.XML)))
            return true;
        for (const QString &scheme : {app.HeaderFieldScheme, app.TableFieldScheme}) {
            const qint32 f = caches.GetFieldSchemeIntId(scheme.trimmed());
            if (f >= 0 && uses(parsedAnswer(caches.FieldSchemePackages.at(f).XML)))
                return true;
        }
    }
    return false;
}

QByteArray QueueServer::appProperties(const Params &p)
{
    const Session s = requireSession(p);
    const QString id = requireApplication(s, p.value(QStringLiteral("APPLICATION"))).Id.toString();
    const TzqYonxCachesPtr caches =
        cachesWith([&](const TzqYonxCaches &c) { return c.GetApplicationIntId(id) >= 0; });
    const qint32 i = caches->GetApplicationIntId(id);
    if (i < 0)
        throw CommandError{404, QStringLiteral("application ") + p.value(QStringLiteral("APPLICATION")) +
                                    QStringLiteral(" has no set-up")};
    return caches->ApplicationPackages.at(i).XML;
}

qint32 QueueServer::requireScheme(const Params &p, const QString &kind, const SchemeFinder &find,
                                  const SchemeUser &namedBy, TzqYonxCachesPtr &caches)
{
    const Session s = requireSession(p);
    const QString scheme = visibleName(p.value(QStringLiteral("SCHEME")));
    caches = cachesWith([&](const TzqYonxCaches &c) { return find(c, scheme) >= 0; });
    // Only the schemes of applications the user may open: field schemes carry the remote-query log-on.
    bool mayRead = false;
    for (const qint32 i : openableApplications(s, *caches))
        mayRead = mayRead || namedBy(caches->ApplicationPackages.at(i), scheme);
    const qint32 f = find(*caches, scheme);
    if (f < 0 || !mayRead)
        throw CommandError{404,
                           kind + u' ' + p.value(QStringLiteral("SCHEME")) + QStringLiteral(" not found")};
    return f;
}

QByteArray QueueServer::fieldScheme(const Params &p)
{
    TzqYonxCachesPtr caches;
    const qint32 f = requireScheme(
        p, QStringLiteral("field scheme"),
        [](const TzqYonxCaches &c, const QString &scheme) { return c.GetFieldSchemeIntId(scheme); },
        [](const TzqApplicationPackage &app, const QString &scheme) {
            return app.HeaderFieldScheme.trimmed() == scheme || app.TableFieldScheme.trimmed() == scheme;
        },
        caches);
    return caches->FieldSchemePackages.at(f).XML;
}

QByteArray QueueServer::recoScheme(const Params &p)
{
    TzqYonxCachesPtr caches;
    const qint32 f = requireScheme(
        p, QStringLiteral("recognition scheme"),
        [](const TzqYonxCaches &c, const QString &scheme) -> qint32 {
            for (qsizetype i = 0; i < c.RecognitionForms.size(); ++i)
                if (visibleName(c.RecognitionForms.at(i).Scheme) == scheme)
                    return qint32(i);
            return -1;
        },
        [](const TzqApplicationPackage &app, const QString &scheme) {
            return app.RecognitionScheme == scheme;
        },
        caches);
    const TzqRecognitionForm &form = caches->RecognitionForms.at(f);
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    cfg.AddConfigParam(QStringLiteral("Script"), Variant(form.Script.Delphi), false, false);
    cfg.AddConfigParam(
        QStringLiteral("ScriptNode"),
        Variant(
            form.ScriptNode.isEmpty()
                ? QString()
                : TzqConfigTools::GetPathString(
                      {QStringLiteral("Scripts"), QStringLiteral("Recognition"), form.ScriptNode}, false)),
        false, false);
    for (const TzqRecognitionFormZone &zone : form.Zones) {
        const qint32 slot =
            TzqConfigTools::AddConfigParam(cfg.ConfigList, QStringLiteral("Zone"), Variant(zone.Name), false);
        cfg.AddAttribute(slot, QStringLiteral("Id"), Variant(zone.Name));
        cfg.AddAttribute(slot, QStringLiteral("TargetField"), Variant(zone.TargetField));
        cfg.AddAttribute(slot, QStringLiteral("RecognitionEngine"), Variant(zone.Engine));
        cfg.AddAttribute(slot, QStringLiteral("CompletePage"), Variant(boolText(zone.CompletePage)));
        cfg.AddAttribute(slot, QStringLiteral("Zone"),
                         Variant(QString::fromLatin1(TzqTypes::RectToStr(zone.Zone))));
    }
    return cfg.BuiltConfigString(QStringLiteral("zqRecognitionScheme"), false, false, false);
}

qint32 QueueServer::requireEngine(const Params &p, TzqYonxCachesPtr &caches)
{
    const Session s = requireSession(p);
    const QString engine = p.value(QStringLiteral("ENGINE"));
    const TzqOSPlatform platform =
        TzqTypes::GetOSPlatformFromStr(p.value(QStringLiteral("OSPLATFORM")), zqOSP_Unknown);
    caches = cachesWith([&](const TzqYonxCaches &c) { return c.GetEngineIntId(engine, platform) >= 0; });
    const qint32 i = caches->GetEngineIntId(engine, platform);
    const bool used = i >= 0 && usedByOpenableApplication(s, *caches, [&](const TzqConfigTools &cfg) {
                          return cfg.ConfigParamExists(
                              QStringList{QStringLiteral("Engines"), engine, QStringLiteral("Hash")});
                      });
    if (!used)
        throw CommandError{404, QStringLiteral("engine ") + engine + QStringLiteral(" not found for ") +
                                    p.value(QStringLiteral("OSPLATFORM"))};
    return i;
}

QByteArray QueueServer::engineConfig(const Params &p)
{
    TzqYonxCachesPtr caches;
    const qint32 i = requireEngine(p, caches);
    return caches->EnginePackages.at(i).XML;
}

QByteArray QueueServer::enginePackage(const Params &p)
{
    TzqYonxCachesPtr caches;
    const qint32 i = requireEngine(p, caches);
    const TzqEnginePackage &package = caches->EnginePackages.at(i);
    const QByteArray zip = m_store->GetEngine(package.Engine, package.OSPlatform);
    if (zip.isEmpty())
        throw CommandError{500, QStringLiteral("engine package ") + package.Engine +
                                    QStringLiteral(" unreadable")};
    return zip;
}

QByteArray QueueServer::resources(const Params &p)
{
    const Session s = requireSession(p);
    const QString script = p.value(QStringLiteral("SCRIPT"));
    // The answers name script nodes below the tree root, the cache by their full key.
    const QString key =
        script.startsWith(u'/') ? QStringLiteral("/talvo") + script : QStringLiteral("/talvo/") + script;
    const TzqYonxCachesPtr caches =
        cachesWith([&](const TzqYonxCaches &c) { return c.GetResourceIntId(key) >= 0; });
    const qint32 i = caches->GetResourceIntId(key);
    const bool used = i >= 0 && usedByOpenableApplication(s, *caches, [&](const TzqConfigTools &cfg) {
                          return cfg.ConfigParamExists(QStringList{script, QStringLiteral("Script")});
                      });
    TzqConfigTools cfg;
    if (used) {
        // Each resource carries the name of its value's type, so numbers, dates and Booleans
        // arrive as such.
        for (const TzqScriptResource &r : caches->ScriptResources.at(i).Resources) {
            const Variant content =
                r.Content.type() == varDate
                    ? Variant(FormatDateTime(QStringLiteral("yyyy-mm-dd"), r.Content.toDateTime()))
                    : r.Content;
            const qint32 slot = TzqConfigTools::AddConfigParam(cfg.ConfigList, r.Name, content, false);
            cfg.AddAttribute(slot, QStringLiteral("DataType"),
                             Variant(TzqTypes::GetVarTypeStr(r.Content.type())));
        }
    }
    return cfg.BuiltConfigString(QStringLiteral("zqResources"), false, false, false);
}

} // namespace zq::qserver
