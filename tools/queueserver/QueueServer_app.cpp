// Application set-up and field schemes: the commands answered on the store's configuration cache.
// Engine packages come from the configuration tree: the store writes each configured library and
// its zip into its supply folder during a cache refresh and serves the zip of the asked platform.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq::qserver {

namespace {

using namespace wire;

// A cache refresh reads the whole tree: a name unknown to the cache starts one at most this often.
constexpr qint64 kMissRefreshSeconds = 5;

// Turns a cached recognition form into the answer's XML: the script text, the path of its script
// node, then one "Zone" entry per zone with its settings as attributes. Nothing is kept between
// calls.
QByteArray recognitionSchemeXML(const TzqRecognitionForm &form)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    cfg.AddConfigParam(QStringLiteral("Script"), Variant(form.Script.Delphi), false, false);
    // A form without a script node still sends the entry, with an empty value. Otherwise the node
    // "A" becomes the path built from "Scripts", "Recognition" and "A".
    cfg.AddConfigParam(
        QStringLiteral("ScriptNode"),
        Variant(
            form.ScriptNode.isEmpty()
                ? QString()
                : TzqConfigTools::GetPathString(
                      {QStringLiteral("Scripts"), QStringLiteral("Recognition"), form.ScriptNode}, false)),
        false, false);
    for (const TzqRecognitionFormZone &zone : form.Zones) {
        // All zones share the entry name "Zone", so only the slot returned here tells which of
        // them the attributes below belong to.
        const qint32 slot =
            TzqConfigTools::AddConfigParam(cfg.ConfigList, QStringLiteral("Zone"), Variant(zone.Name), false);
        cfg.AddAttribute(slot, QStringLiteral("Id"), Variant(zone.Name));
        cfg.AddAttribute(slot, QStringLiteral("TargetField"), Variant(zone.TargetField));
        cfg.AddAttribute(slot, QStringLiteral("RecognitionEngine"), Variant(zone.Engine));
        cfg.AddAttribute(slot, QStringLiteral("CompletePage"), Variant(boolText(zone.CompletePage)));
        cfg.AddAttribute(slot, QStringLiteral("Zone"),
                         Variant(QString::fromLatin1(TzqTypes::RectToStr(zone.Zone))));
    }
    return cfg.BuiltConfigString(QString(answer::RecognitionSchemeRoot), false, false, false);
}

} // namespace

// True only when the store has read the configuration anew. False covers both a refresh refused as
// too early and one that failed, so callers cannot tell these apart.
bool QueueServer::Private::refreshCaches(bool force)
{
    // Held through the whole refresh: a second caller waits, and is then measured against the time
    // the first one set.
    std::lock_guard lock(CacheRefreshLock);
    // With a last refresh at second 100, a miss at 104 is turned away and one at 105 goes through.
    // A forced call skips this test.
    if (!force && now() - LastCacheRefresh < kMissRefreshSeconds)
        return false;
    // Set before the read, so a failed refresh uses up the interval too and an unreadable tree is
    // not read again on every miss.
    LastCacheRefresh = now();
    try {
        Store->UpdateCache(true);
        return true;
    } catch (const Exception &e) {
        // The previous caches stay in use; the configuration is read again on the next miss.
        qCWarning(lcQueueServer) << "configuration cache not refreshed:" << e.Message;
        return false;
    }
}

// Looks in the current caches first and fetches them again only after a successful refresh. The
// result may still lack what was asked for, so the caller has to check it.
TzqYonxCachesPtr QueueServer::Private::cachesWith(const std::function<bool(const TzqYonxCaches &)> &has)
{
    TzqYonxCachesPtr caches = Store->Caches();
    if (!has(*caches) && refreshCaches(false))
        caches = Store->Caches();
    return caches;
}

void QueueServer::Private::registerAppCommands()
{
    // Forced, so the interval does not apply. The result is ignored: a configuration that cannot
    // be read does not keep the commands from being registered.
    refreshCaches(true);

    Commands.add({command::GetAppProperties,
                  "GET",
                  true,
                  {{param::Application, Ref::Application}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString id = r.application().Id.toString();
                      const TzqYonxCachesPtr caches =
                          cachesWith([&](const TzqYonxCaches &c) { return c.GetApplicationIntId(id) >= 0; });
                      // Looked up again in the caches returned: a refresh may have replaced those
                      // the test saw, and an index holds only for the caches it was found in.
                      const qint32 i = caches->GetApplicationIntId(id);
                      if (i < 0)
                          throw CommandError{404, notFoundText(QStringLiteral("application ") +
                                                               r.param(param::Application))};
                      a.Body = caches->ApplicationPackages.at(i).XML;
                  }});

    Commands.add({command::GetFieldScheme,
                  "GET",
                  true,
                  {{param::Scheme, Ref::FieldScheme}},
                  Body::None,
                  noRight(),
                  [](Request &r, http::ServerResponse &a) {
                      // The index must be read against the request's own caches. Taking the
                      // store's current ones here could hit another entry after a refresh.
                      a.Body = r.Caches->FieldSchemePackages.at(r.CacheIndex).XML;
                  }});

    Commands.add({command::GetRecoScheme,
                  "GET",
                  true,
                  {{param::Scheme, Ref::RecognitionScheme}},
                  Body::None,
                  noRight(),
                  [](Request &r, http::ServerResponse &a) {
                      // Built anew for each request, while field schemes are sent as the cache
                      // holds them.
                      a.Body = recognitionSchemeXML(r.Caches->RecognitionForms.at(r.CacheIndex));
                  }});

    Commands.add({command::GetEngineConfig,
                  "GET",
                  true,
                  {{param::Engine, Ref::Engine}, {param::OSPlatform, Ref::Text}},
                  Body::None,
                  noRight(),
                  [](Request &r, http::ServerResponse &a) {
                      // The platform parameter is not read here; the index alone picks the
                      // package.
                      a.Body = r.Caches->EnginePackages.at(r.CacheIndex).XML;
                  }});

    Commands.add({command::GetEngine,
                  "GET",
                  true,
                  {{param::Engine, Ref::Engine}, {param::OSPlatform, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const TzqEnginePackage &package = r.Caches->EnginePackages.at(r.CacheIndex);
                      // Asks by the cached package's engine and platform, not by the request's
                      // text.
                      a.Body = Store->GetEngine(package.Engine, package.OSPlatform);
                      // The package is in the configuration at this point, so an empty zip is the
                      // server's failure (500), not an unknown name (404).
                      if (a.Body.isEmpty())
                          throw CommandError{500, QStringLiteral("engine package ") + package.Engine +
                                                      QStringLiteral(" unreadable")};
                  }});

    Commands.add(
        {command::GetResources,
         "GET",
         true,
         {{param::Script, Ref::ScriptResource}},
         Body::None,
         noRight(),
         [](Request &r, http::ServerResponse &a) {
             TzqConfigTools cfg;
             // A negative index is no error here: the client gets the root element without
             // resources.
             if (r.CacheIndex >= 0) {
                 // Each resource carries the name of its value's type, so numbers, dates
                 // and Booleans arrive as such.
                 for (const TzqScriptResource &res : r.Caches->ScriptResources.at(r.CacheIndex).Resources) {
                     // Dates are sent in one fixed form without their time: 5 March 2024, 14:30
                     // becomes "2024-03-05".
                     const Variant content =
                         res.Content.type() == varDate
                             ? Variant(FormatDateTime(QStringLiteral("yyyy-mm-dd"), res.Content.toDateTime()))
                             : res.Content;
                     const qint32 slot =
                         TzqConfigTools::AddConfigParam(cfg.ConfigList, res.Name, content, false);
                     // Taken from the original value, since a date's content is already text here
                     // and would lose its type.
                     cfg.AddAttribute(slot, QStringLiteral("DataType"),
                                      Variant(TzqTypes::GetVarTypeStr(res.Content.type())));
                 }
             }
             a.Body = cfg.BuiltConfigString(QString(answer::ResourcesRoot), false, false, false);
         }});
}

} // namespace zq::qserver
