// Application set-up: the application's properties, its recognition scheme, the engine packages
// they name (kept in the application's local engine folder) and script resources.

#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/zip/ZipArchive.h"
#include "services/zqDevLog.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "yonx/Logging.h"
#include "yonx/zqClientEngineManager.h"
#include "yonx/zqYonxCache_p.h"
#include "yonx/zqYonxClientApp_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

// Temporary name of the downloaded package in the folder of its library. InstallEnginePackage
// streams the zip here, unpacks it from here and removes it on success and on failure. One fixed
// name is enough because engines are installed one after another.
const QString kPackageFile = QStringLiteral("EnginePackage~~~.zip");

// A unit written "mm", "[mm]" or "zqLU_mm" (any letter case, blanks around ignored). An unknown
// unit fails the load: zones measured in a unit nobody knows would be placed wrongly on every page.
TzqLengthUnit appLengthUnit(const QString &text)
{
    // Brackets go before the blanks are trimmed, so "[ mm ]" becomes " mm ", then "mm", and
    // finally "zqLU_mm". A name that already has the prefix, in whatever letter case, is left as
    // it is.
    QString name = text;
    name.remove(u'[').remove(u']');
    name = name.trimmed();
    if (!name.startsWith(u"zqLU_", Qt::CaseInsensitive))
        name.prepend(QStringLiteral("zqLU_"));
    bool ok = false;
    const TzqLengthUnit unit = StrToLengthUnit(name, QString(), &ok);
    if (!ok)
        throw Exception(QStringLiteral("unknown length unit ") + text +
                        QStringLiteral(" in the recognition scheme"));
    return unit;
}

QByteArray appInstalledHash(const QString &library)
{
    // A missing hash file is normal before the first installation and gives an empty hash without
    // a warning. An empty hash differs from any hash the application names, so the engine is then
    // fetched.
    QByteArray hash;
    if (QFile::exists(yonx_p::YonxEngineHashFile(library)) &&
        !TzqFiles::LoadFileToString(yonx_p::YonxEngineHashFile(library), hash))
        qCWarning(lcYonx) << "hash file of" << library << "unreadable; the engine is fetched again";
    return hash;
}

// The element names below PATH (none empty) in the order the server wrote them: it numbers add-ins
// and zones 0, 1, ..., so whole numbers come first by their value ("2" before "10"), then other
// names without regard to case.
QStringList appElementsInOrder(const TzqConfigTools &cfg, const QStringList &path)
{
    const auto elements = cfg.GetNodeElements(path);
    QStringList names;
    for (qint32 i = 0; i < elements->Count(); ++i)
        if (!elements->Strings(i).isEmpty()) // the element of the path itself
            names << elements->Strings(i);
    // Eighteen digits always fit into 64 bits; a longer name is ranked as text instead of
    // overflowing. The loop over the characters turns away what toULongLong would accept besides
    // digits, such as a sign or blanks, so "+5" is sorted as text.
    const auto number = [](const QString &name) {
        bool ok = false;
        const qulonglong n = name.size() <= 18 ? name.toULongLong(&ok) : 0;
        for (const QChar c : name)
            ok = ok && c >= u'0' && c <= u'9';
        return std::pair{ok, n};
    };
    // The names "10", "b", "2", "A" come out as "2", "10", "A", "b". Names that compare equal,
    // such as "2" and "02", keep their configured order because the sort is stable.
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const auto [aNumber, aValue] = number(a);
        const auto [bNumber, bValue] = number(b);
        if (aNumber != bNumber)
            return aNumber;
        return aNumber ? aValue < bValue : a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// Letter case and surrounding blanks or line ends make no difference, so "AB12" and "ab12" with a
// line end match. An empty first hash matches nothing, not even another empty one, so a missing
// hash can't pass for agreement.
bool appSameHash(const QByteArray &a, const QByteArray &b)
{
    return !a.isEmpty() && a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The library still has the bytes that were checked when it was installed.
bool appLibraryIntact(const QString &library)
{
    QByteArray digest;
    // The digest file is written by InstallEnginePackage from the MD5 of the unpacked library.
    // Without it nothing can be compared, and the library counts as changed, which makes the
    // caller install it again.
    if (!QFile::exists(yonx_p::YonxEngineDigestFile(library)) ||
        !TzqFiles::LoadFileToString(yonx_p::YonxEngineDigestFile(library), digest))
        return false;
    if (appSameHash(digest, TzqMD5::GetMD5FromFile(library)))
        return true;
    qCWarning(lcYonx) << "engine library" << library
                      << "was changed since its installation; it is fetched again";
    return false;
}

// A file that refuses to grow beyond its limit (unbuffered, so the refusal reaches the writer).
class AppCappedFile : public QFile
{
public:
    AppCappedFile(const QString &name, qint64 cap) : QFile(name), m_cap(cap) {}
    bool exceeded() const { return m_exceeded; }
    // A write within the limit failed (a full disk).
    bool failed() const { return m_failed; }

protected:
    // The limit is tested before the write, so a chunk that would cross it is refused whole. With
    // a cap of 100 and 90 bytes written, 10 more are accepted but 20 are not. Only bytes really
    // written are counted.
    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_written + len > m_cap) {
            m_exceeded = true;
            return -1;
        }
        const qint64 n = QFile::writeData(data, len);
        if (n > 0)
            m_written += n;
        // A short write and an error result both count as failed. A refusal at the limit returns
        // earlier and leaves this flag alone, which lets the caller tell a package that is too
        // large from a disk that can't take it.
        if (n != len)
            m_failed = true;
        return n;
    }

private:
    qint64 m_cap;
    qint64 m_written = 0;
    bool m_exceeded = false;
    bool m_failed = false;
};

} // namespace

// ---- Names and folders ----

QString yonx_p::YonxEngineFileName(const QString &Name)
{
    // Library names and application folders both go through this conversion. Changing it changes
    // the paths, and engines installed under the old names would no longer be found.
    return TzqStrings::BlanksToUnderScore(TzqFiles::ConvertToFileName(Name));
}

// Folder is joined without a separator and must therefore end in "/", as the result of
// EngineFolder does. Prefix and Name are converted together, so the conversion sees the whole base
// name.
QString yonx_p::YonxEngineLibrary(const QString &Folder, const QString &Prefix, const QString &Name)
{
#ifdef Q_OS_WIN
    const QString extension = QStringLiteral(".dll");
#else
    const QString extension = QStringLiteral(".so");
#endif
    const QString path = Folder + YonxEngineFileName(Prefix + Name) + extension;
    // Names from the server never lead out of the engine folder.
    const QString root = QDir::cleanPath(Folder) + u'/';
    if (!QDir::cleanPath(path).startsWith(root) || QFileInfo(path).fileName().startsWith(u'.'))
        throw Exception(QStringLiteral("engine name ") + Name + QStringLiteral(" makes no library name"));
    return path;
}

// Kind "/Recognition" with the name "/abc" or "abc" gives "/Recognition/abc" both times. This is
// the form in which an engine is named in requests to the server.
QString yonx_p::YonxEngineName(const QString &Kind, const QString &Name)
{
    // Engine names are configured with or without their leading "/".
    return Name.startsWith(u'/') ? Kind + Name : Kind + u'/' + Name;
}

// Holds the hash the application named when the library was installed, as the mark of its version.
// completeBaseName cuts only the last extension, so libraries "a.1.dll" and "a.2.dll" get
// "a.1.hash" and "a.2.hash" instead of sharing one file.
QString yonx_p::YonxEngineHashFile(const QString &Library)
{
    const QFileInfo info(Library);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".hash");
}

// Holds the MD5 of the library's own bytes, whereas the hash file holds what the server said about
// the version. The two are kept apart because the application's hash need not be the MD5 of this
// platform's library.
QString yonx_p::YonxEngineDigestFile(const QString &Library)
{
    const QFileInfo info(Library);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".md5");
}

// Each application has its own engine folder; without an id the common one directly below the data
// path is used. The result ends in "/" because callers append file names to it directly.
QString TzqYonxClientTools::EngineFolder(const QString &AppId) const
{
    const QString id = AppId.trimmed();
    if (id.isEmpty())
        return AppDataPath + QStringLiteral("Engines/");
    // These two ids would lead to the data folder itself or to its parent instead of a folder of
    // the application's own.
    if (id == u"." || id == u"..")
        throw Exception(QStringLiteral("application id ") + AppId + QStringLiteral(" makes no folder name"));
    return AppDataPath + yonx_p::YonxEngineFileName(id) + QStringLiteral("/Engines/");
}

// The same text is sent as the platform parameter and appended to "Hash" to find the platform's
// own entry in an answer. Both uses depend on the spelling the server knows.
QString TzqYonxClientTools::OSPlatformText()
{
    return TzqTypes::GetOSPlatformStr(TzqTools::GetOSPlatformFromApplicationEnvironment());
}

// ---- Application properties ----

bool TzqYonxClientTools::LoadApplicationProperties(const QString &Queue, TzqYonxAppProperties &AppProperties,
                                                   TzqRecognitionScheme &RecoScheme, TzqSCOEngine &SCOEngine)
{
    // One answer carries everything this method reads: properties, add-ins, scheme and the
    // description of each engine. It is parsed into CfgTools and read from there to the end.
    // Failures leave the method as exceptions, so a return always means true.
    GetConfig(QString(protocol::command::GetAppProperties),
              {QString(protocol::param::Application) + u'=' + Queue, SessionParam()});
    const TzqConfigTools &cfg = *CfgTools;
    auto app = [&](const char *name, const Variant &def) {
        return cfg.GetConfigParam(QStringList{QStringLiteral("Application"), QString::fromLatin1(name)}, def);
    };
    auto appText = [&](const char *name) { return app(name, Variant(QString())).toString(); };
    auto appBool = [&](const char *name) { return TzqTypes::VarToBoolean(app(name, Variant(false))); };

    TzqYonxAppProperties &p = AppProperties;
    p.Id = TIdType(appText("Id"));
    // The active queue is the id from the server's answer, not the Queue argument that was sent.
    ActiveQueueId = p.Id;
    p.Description = appText("Description");
    p.HeaderFieldScheme = appText("HeaderFieldScheme");
    p.TableFieldScheme = appText("TableFieldScheme");
    p.RecognitionScheme = appText("RecognitionScheme");
    p.BGColorBegin = TzqTypes::VarToInteger(app("BGColorBegin", Variant(qint32(15066597))));
    p.BGColorEnd = TzqTypes::VarToInteger(app("BGColorEnd", Variant(qint32(13224393))));
    // Images travel as Base64 text and are kept as decoded bytes; the icons of the add-ins are
    // treated the same way.
    p.ImageData = TzqBase64::Base64ToStr(app("AppInfoImage", Variant(QString())).toByteArray());
    p.SCOEngine = appText("SCOEngine");
    p.AutoImportPath = appText("AutoImportPath");
    p.ScanProfile = appText("DefaultScanProfile");
    p.TrainingAvailable = appBool("TrainingAvailable");
    p.SingleDocValidation = appBool("SingleDocValidation");
    p.StackProcessing = appBool("StackProcessing");
    p.SAP.Active = appBool("SAPOLEApplication");
    p.SAP.System = appText("SAPSystem");
    p.SAP.User = appText("SAPUser");
    p.SAP.PDFConversion = appBool("SAPPDFConversion");
    p.SAP.Exportservice.Name = appText("SAPExportservice");

    // Add-ins in the order the server numbered them.
    p.Addins.clear();
    for (const QString &n : appElementsInOrder(cfg, QStringList{QStringLiteral("Addins")})) {
        auto value = [&](const char *name, const Variant &def) {
            return cfg.GetConfigParam(QStringList{QStringLiteral("Addins"), n, QString::fromLatin1(name)},
                                      def);
        };
        TzqYonxAddin a;
        a.Name = value("Caption", Variant(QString())).toString();
        a.ScriptNode = value("ScriptNode", Variant(QString())).toString();
        a.Icon = TzqBase64::Base64ToStr(value("Icon", Variant(QString())).toByteArray());
        a.Position = value("Position", Variant(QStringLiteral("S"))).toString();
        a.Shortcut = TzqTypes::VarToInteger(value("Shortcut", Variant(qint32(0))));
        // An add-in only names its script node. The script and its resources are read from that
        // node elsewhere in the same answer, so ScriptNode must be filled before these two steps.
        a.Script = cfg.GetConfigParam(QStringList{a.ScriptNode, QStringLiteral("Script")}, Variant(QString()))
                       .toByteArray();
        LoadResources(cfg, TzqConfigTools::GetPathString({a.ScriptNode, QStringLiteral("Resources")}, true),
                      a.Resources);
        p.Addins.append(std::move(a));
    }

    // The folder follows the id just read from the answer, so this has to come after the
    // properties. The engine paths below are built on it.
    const QString folder = EngineFolder(p.Id.toString());
    TzqFiles::CreatePath(folder, true);

    // Recognition scheme.
    const QStringList scheme{QStringLiteral("Schemes"), QStringLiteral("Recognition")};
    auto schemeValue = [&](const char *name, const Variant &def) {
        return cfg.GetConfigParam(scheme + QStringList{QString::fromLatin1(name)}, def);
    };
    RecoScheme.Scheme = schemeValue("Name", Variant(QString())).toString();
    RecoScheme.ScriptNode = schemeValue("ScriptNode", Variant(QString())).toString();
    // A scheme without a unit is measured in "Pixel", which appLengthUnit looks up as
    // "zqLU_Pixel". A unit that is given but unknown ends the whole load with an exception.
    RecoScheme.LengthUnit = appLengthUnit(schemeValue("Unit", Variant(QStringLiteral("Pixel"))).toString());
    // No field scheme is read here, so one left from an earlier load is dropped.
    // LoadRecognitionScheme takes it from its own answer.
    RecoScheme.FieldScheme.clear();
    if (!RecoScheme.ScriptNode.isEmpty()) {
        RecoScheme.Script = cfg.GetConfigParam(QStringList{RecoScheme.ScriptNode, QStringLiteral("Script")},
                                               Variant(QString()))
                                .toByteArray();
        LoadResources(
            cfg, TzqConfigTools::GetPathString({RecoScheme.ScriptNode, QStringLiteral("Resources")}, true),
            RecoScheme.Resources);
    }

    // Zones in the order the server numbered them; the library of a zone is named after the zone.
    RecoScheme.Zones.clear();
    const QStringList zonesPath = scheme + QStringList{QStringLiteral("Zones")};
    // The installer's own requests leave this answer in place (raw GETs and a parser of its own).
    const TzqConfigList &answer = cfg.ConfigList;
    for (const QString &z : appElementsInOrder(cfg, zonesPath)) {
        auto value = [&](const char *name, const Variant &def) {
            return cfg.GetConfigParam(zonesPath + QStringList{z, QString::fromLatin1(name)}, def);
        };
        TzqRecognitionSchemeZone zone;
        zone.Name = value("Name", Variant(QString())).toString();
        zone.TargetField = value("TargetField", Variant(QString())).toString();
        zone.Engine.Name = value("RecognitionEngine", Variant(QString())).toString();
        // A zone without this entry covers the complete page. Its rectangle then stays empty and a
        // "Zone" value in the answer is not even parsed.
        zone.CompletePage = TzqTypes::VarToBoolean(value("CompletePage", Variant(true)));
        zone.Zone = zone.CompletePage
                        ? TRect{}
                        : TzqTypes::StrToRect(value("Zone", Variant(QStringLiteral("0,0,0,0"))).toString());
        if (!zone.Engine.Name.isEmpty()) {
            // The file is named after the zone, the request after the engine. Zone "Z1" with
            // engine "abc" is kept as "zqRECEngine_Z1" plus the extension and requested as
            // "/Recognition/abc", so two differently named zones with one engine each have their
            // own library.
            zone.Engine.Path = yonx_p::YonxEngineLibrary(folder, QStringLiteral("zqRECEngine_"), zone.Name);
            LoadEngine(
                answer, yonx_p::YonxEngineName(QStringLiteral("/Recognition"), zone.Engine.Name),
                TzqConfigTools::GetPathString(
                    {QStringLiteral("Engines"), QStringLiteral("Recognition"), zone.Engine.Name}, true),
                zone.Engine.Path, zone.Engine.Hash, zone.Engine.Config, zone.Engine.Script,
                zone.Engine.UCSupport);
        }
        RecoScheme.Zones.append(std::move(zone));
    }

    if (!p.SCOEngine.isEmpty()) {
        SCOEngine.Path = yonx_p::YonxEngineLibrary(folder, QString(), QStringLiteral("zqSCOEngine"));
        // The engine name is not empty here, so LoadEngine either returns true or throws;
        // Available is never set to false by this call.
        SCOEngine.Available = LoadEngine(
            answer, yonx_p::YonxEngineName(QStringLiteral("/Recognition"), p.SCOEngine),
            TzqConfigTools::GetPathString(
                {QStringLiteral("Engines"), QStringLiteral("Recognition"), p.SCOEngine}, true),
            SCOEngine.Path, SCOEngine.Hash, SCOEngine.Config, SCOEngine.Script, SCOEngine.UCSupport);
    }

    TzqExportservice &service = p.SAP.Exportservice;
    // The export engine is fetched only when SAP is active and a service is named. Otherwise its
    // path and hash are left as they are.
    if (p.SAP.Active && !service.Name.isEmpty()) {
        service.Path = yonx_p::YonxEngineLibrary(folder, QStringLiteral("zqEXPEngine_"), service.Name);
        LoadEngine(answer, yonx_p::YonxEngineName(QStringLiteral("/Export"), service.Name),
                   TzqConfigTools::GetPathString(
                       {QStringLiteral("Engines"), QStringLiteral("Export"), service.Name}, true),
                   service.Path, service.Hash, service.Config, service.Script, service.UCSupport);
    }
    return true;
}

// ---- Recognition scheme on its own ----

TzqRecognitionScheme TzqYonxClientTools::LoadRecognitionScheme(const QString &Scheme, const QString &AppId)
{
    TzqRecognitionScheme result;
    const QString folder = EngineFolder(AppId);
    TzqFiles::CreatePath(folder, true);
    if (Scheme.isEmpty())
        return result;
    QByteArray body;
    try {
        body = Get(QString(protocol::command::GetRecoScheme),
                   {QString(protocol::param::Scheme) + u'=' + Scheme, SessionParam()});
    } catch (const Exception &e) {
        // Another success status loads nothing; failures propagate.
        if (HTTPResponseCode < 200 || HTTPResponseCode > 299)
            throw;
        qCWarning(lcYonx) << "recognition scheme" << Scheme << "not loaded:" << e.Message;
        return result;
    }
    TzqConfigTools cfg;
    QString root;
    if (!cfg.ParseConfigString(body, root, false)) {
        qCWarning(lcYonx) << "recognition scheme" << Scheme << "unreadable:" << cfg.Message;
        return result;
    }
    // The name is set only after the answer could be parsed. A result with an empty Scheme
    // therefore means that nothing was loaded.
    result.Scheme = Scheme;
    result.Script = cfg.GetConfigParam(QStringLiteral("Script"), Variant(QString())).toByteArray();
    result.ScriptNode = cfg.GetConfigParam(QStringLiteral("ScriptNode"), Variant(QString())).toString();
    result.FieldScheme = cfg.GetConfigParam(QStringLiteral("FieldScheme"), Variant(QString())).toString();
    // Zones are separate entries here whose names begin with "Zone", and their values are
    // attributes instead of child elements. They keep the order of the list; the sorting by number
    // used for the application's answer is not applied.
    for (qsizetype i = 0; i < cfg.ConfigList.size(); ++i) {
        const TzqConfigPart &part = cfg.ConfigList.at(i);
        if (!part.Active || !part.Param.startsWith(u"Zone", Qt::CaseInsensitive))
            continue;
        auto attribute = [&](const char *name, const Variant &def) {
            return cfg.GetAttribute(qint32(i), QString::fromLatin1(name), def, false);
        };
        TzqRecognitionSchemeZone zone;
        zone.Name = attribute("Id", Variant(QString())).toString();
        zone.TargetField = attribute("TargetField", Variant(QString())).toString();
        zone.Engine.Name = attribute("RecognitionEngine", Variant(QString())).toString();
        zone.CompletePage = TzqTypes::VarToBoolean(attribute("CompletePage", Variant(true)));
        zone.Zone =
            zone.CompletePage
                ? TRect{}
                : TzqTypes::StrToRect(attribute("Zone", Variant(QStringLiteral("0,0,0,0"))).toString());
        result.Zones.append(std::move(zone));
    }
    // Engines are handled once all zones have been read. The overload called here asks the server
    // about each engine itself, so a zone costs a request even when its library is already up to
    // date.
    for (TzqRecognitionSchemeZone &zone : result.Zones) {
        if (zone.Engine.Name.isEmpty())
            continue;
        zone.Engine.Path = yonx_p::YonxEngineLibrary(folder, QStringLiteral("zqRECEngine_"), zone.Name);
        LoadEngine(yonx_p::YonxEngineName(QStringLiteral("/Recognition"), zone.Engine.Name), zone.Engine.Path,
                   zone.Engine.Config, zone.Engine.Script, zone.Engine.UCSupport);
    }
    return result;
}

// ---- Engines ----

bool TzqYonxClientTools::LoadEngine(const TzqConfigList &CfgList, const QString &Engine,
                                    const QString &XMLPath, const QString &FilePath, QByteArray &Hash,
                                    QString &Config, QByteArray &Script, bool &UCSupport)
{
    // No engine means nothing to install, which counts as success here. The overload without a
    // configuration list returns false in the same case.
    if (Engine.isEmpty())
        return true;
    TzqFiles::CreatePath(yonx_p::YonxFolderOf(FilePath), true);
    auto value = [&](const char *name, const Variant &def) {
        return TzqConfigTools::GetConfigParam(CfgList, QStringList{XMLPath, QString::fromLatin1(name)}, def);
    };
    // The application names the hash of each platform's package; "Hash" alone is another
    // platform's when the engine has packages for several.
    Hash = TzqConfigTools::GetConfigParam(
               CfgList, QStringList{XMLPath, QStringLiteral("Hash") + OSPlatformText()}, Variant(QString()))
               .toByteArray();
    // Hash is now the platform's own entry if there is one. The general entry is only the
    // fallback, and with neither the hash stays empty.
    if (Hash.isEmpty())
        Hash = value("Hash", Variant(QString())).toByteArray();
    // These values are taken before the check of the installed library, so a library that is kept
    // still gets the current configuration and script. Config is decoded from UTF-8 to text, while
    // Script stays as raw bytes.
    Config = QString::fromUtf8(value("Config", Variant(QString())).toByteArray());
    Script = value("Script", Variant(QString())).toByteArray();
    UCSupport = TzqTypes::VarToBoolean(value("UnicodeSupport", Variant(true)));
    // All three must hold: the version mark is the one the application names, the library is
    // there, and its bytes still match the digest taken at installation. If one fails, the package
    // is fetched again.
    if (Hash == appInstalledHash(FilePath) && QFile::exists(FilePath) && appLibraryIntact(FilePath))
        return true;
    // The application names one hash per engine as the mark of the installed version; the
    // package itself is checked against the hash the server gives for this platform.
    TzqConfigTools platform;
    InstallEnginePackage(Engine, FilePath, AdvertisedEngineHash(Engine, platform));
    // The mark is written only after the installation succeeded. If that throws, the old mark
    // stays in place, differs from the new hash and makes the next load try again.
    if (!TzqFiles::SaveStringToFile(yonx_p::YonxEngineHashFile(FilePath), Hash, false, false, QByteArray()))
        throw Exception(QStringLiteral("unable to write the hash file of ") + FilePath);
    return true;
}

// Works without the application's answer: the engine's own configuration gives the hash, and this
// is compared with the MD5 of the library on disk. The hash and digest files play no part in the
// decision.
bool TzqYonxClientTools::LoadEngine(const QString &Engine, const QString &Path, QString &Config,
                                    QByteArray &Script, bool &UCSupport)
{
    if (Engine.isEmpty())
        return false;
    TzqFiles::CreatePath(yonx_p::YonxFolderOf(Path), true);
    TzqConfigTools answer;
    const QByteArray hash = AdvertisedEngineHash(Engine, answer);
    const QFileInfo info(Path);
    // The answer is kept as an .xml file beside the library. The result of the write is not used,
    // so loading goes on without that file.
    TzqFiles::SaveStringToFile(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".xml"),
                               answer.BuiltConfigString(QStringLiteral("zqEngine"), false, true, false),
                               false, false, QByteArray());
    Config =
        QString::fromUtf8(answer.GetConfigParam(QStringLiteral("Config"), Variant(QString())).toByteArray());
    Script = answer.GetConfigParam(QStringLiteral("Script"), Variant(QString())).toByteArray();
    UCSupport =
        TzqTypes::VarToBoolean(answer.GetConfigParam(QStringLiteral("UnicodeSupport"), Variant(true)));
    // Without a library the MD5 stays empty and can't match, so the package is installed. If the
    // server gives no hash, the comparison fails as well and InstallEnginePackage throws, even
    // when a library is present.
    QByteArray installed;
    if (QFile::exists(Path))
        installed = TzqMD5::GetMD5FromFile(Path);
    if (!appSameHash(hash, installed))
        InstallEnginePackage(Engine, Path, hash);
    return true;
}

// Answer is handed back filled, so the caller can read the configuration and script without a
// second request. The hash itself may be empty; rejecting that is left to InstallEnginePackage.
QByteArray TzqYonxClientTools::AdvertisedEngineHash(const QString &Engine, TzqConfigTools &Answer)
{
    const QStringList params{QString(protocol::param::Engine) + u'=' + Engine, SessionParam(),
                             QString(protocol::param::OSPlatform) + u'=' + OSPlatformText()};
    QByteArray body;
    try {
        body = Get(QString(protocol::command::GetEngineConfig), params);
    } catch (const Exception &e) {
        // Code 0 means there is no HTTP status to report, so the original exception goes on
        // unchanged. Otherwise the caller gets a message with the status, and the details go to
        // the log only.
        if (HTTPResponseCode == 0)
            throw;
        qCWarning(lcYonx) << "engine configuration of" << Engine << "refused:" << e.Message;
        throw Exception(QStringLiteral("yonx server returned an error (http code ") +
                        QString::number(HTTPResponseCode) + u')');
    }
    QString root;
    if (!Answer.ParseConfigString(body, root, false))
        throw Exception(QStringLiteral("engine config xml parser exception (") + Answer.Message + u')');
    return Answer.GetConfigParam(QStringLiteral("Hash"), Variant(QString())).toByteArray().trimmed();
}

void TzqYonxClientTools::InstallEnginePackage(const QString &Engine, const QString &FilePath,
                                              const QByteArray &ExpectedHash)
{
    // Checked before anything is downloaded or written, because a package without a hash could not
    // be verified afterwards.
    if (ExpectedHash.isEmpty())
        throw Exception(QStringLiteral("no hash advertised for engine ") + Engine);
    const QString folder = yonx_p::YonxFolderOf(FilePath);
    const QString package = folder + kPackageFile;
    // The library is unpacked in its final folder, so the later rename stays on one volume and
    // needs no copying.
    const QString unpacked = FilePath + QStringLiteral(".part");
    // Removing a file that doesn't exist does no harm, so this can be called at every stage of the
    // installation.
    auto cleanUp = [&] {
        QFile::remove(package);
        QFile::remove(unpacked);
    };
    {
        // The enclosing block ends the life of this file object, which closes the package before
        // the archive opens it. Truncate discards what an interrupted installation may have left.
        AppCappedFile file(package, MaxEnginePackageSize);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw Exception(QStringLiteral("unable to stream engine package to file"));
        try {
            GetToDevice(QString(protocol::command::GetEngine),
                        {QString(protocol::param::Engine) + u'=' + Engine, SessionParam(),
                         QString(protocol::param::OSPlatform) + u'=' + OSPlatformText()},
                        file);
        } catch (const Exception &e) {
            // The causes are noted and the file is closed before the clean-up, since Windows
            // doesn't remove a file that is still open. Local causes are reported before the HTTP
            // status: if the disk is full the status may well be 200, and naming it would mislead.
            const bool tooLarge = file.exceeded();
            const bool unwritten = file.failed();
            file.close();
            cleanUp();
            if (tooLarge)
                throw Exception(QStringLiteral("engine package ") + Engine +
                                QStringLiteral(" exceeds the size limit of ") +
                                QString::number(MaxEnginePackageSize) + QStringLiteral(" bytes"));
            if (unwritten) {
                qCWarning(lcYonx) << "engine package" << Engine << "not written to" << package << ":"
                                  << e.Message;
                throw Exception(QStringLiteral("unable to stream engine package to file"));
            }
            if (HTTPResponseCode == 0)
                throw;
            qCWarning(lcYonx) << "engine package" << Engine << "refused:" << e.Message;
            throw Exception(QStringLiteral("yonx server returned an error (http code ") +
                            QString::number(HTTPResponseCode) + u')');
        }
        // A short write need not have raised an exception in the transfer, so the flag is checked
        // once more after an apparently successful download.
        if (file.failed()) {
            file.close();
            cleanUp();
            qCWarning(lcYonx) << "engine package" << Engine << "not written whole to" << package;
            throw Exception(QStringLiteral("unable to stream engine package to file"));
        }
    }
    // The library is taken out beside its place and put there only when it carries the hash.
    try {
        zip::ZipArchive archive;
        archive.open(package, zip::ZipArchive::Mode::ReadOnly);
        // The limit for the download also bounds the unpacked entry, so a small package can't
        // expand into a file of unlimited size.
        archive.setMaxEntrySize(MaxEnginePackageSize);
        archive.setBaseFolder(folder);
        // Only the first entry is used, and it is unpacked under the name given here. What the
        // entry is called inside the package doesn't decide where the library goes.
        if (archive.count() < 1 || archive.entry(0).isFolder)
            throw Exception(QStringLiteral("no library in the package"));
        archive.extract(0, unpacked);
    } catch (const Exception &e) {
        qCWarning(lcYonx) << "engine package" << Engine << "not unpacked:" << e.Message;
        // The archive object was destroyed when the try block was left, so the package is no
        // longer open and can be removed.
        cleanUp();
        throw Exception(QStringLiteral("unable to unzip engine to specified path ") + FilePath);
    }
    // The hash is that of the unpacked library, not of the zip file. This is why the package must
    // be unpacked before it can be checked.
    const QByteArray actual = TzqMD5::GetMD5FromFile(unpacked);
    if (!appSameHash(ExpectedHash, actual)) {
        cleanUp();
        throw Exception(QStringLiteral("engine package hash mismatch (") + Engine + QStringLiteral(")"));
    }
    // QFile::rename doesn't replace an existing file, so the old library has to go first. Up to
    // this point it is untouched, and a failed download or a hash mismatch leaves the previous
    // version in place.
    QFile::remove(FilePath);
    if (!QFile::rename(unpacked, FilePath)) {
        cleanUp();
        throw Exception(QStringLiteral("unable to unzip engine to specified path ") + FilePath);
    }
    QFile::remove(package);
    // A lost digest is only logged because the library itself is complete and checked.
    // appLibraryIntact will then find no matching digest, and the next load from an application's
    // answer installs the package again.
    if (!TzqFiles::SaveStringToFile(yonx_p::YonxEngineDigestFile(FilePath), actual, false, false,
                                    QByteArray()))
        qCWarning(lcYonx) << "digest of" << FilePath << "not kept; the library is fetched again next time";
}

// ---- Resources ----

void TzqYonxClientTools::LoadResources(const QString &ScriptNode, TzqScriptResources &Resources)
{
    // Cleared before the request, so that after a failure the list is empty and doesn't hold the
    // resources of another script node.
    Resources.clear();
    if (ScriptNode.isEmpty())
        return;
    auto trace = [this](const QString &text) {
        if (DevLog)
            DevLog->Add(Variant(text), zqLog_Trace);
    };
    trace(QStringLiteral("get resource ") + ScriptNode);
    QByteArray body;
    try {
        body = Get(QString(protocol::command::GetResources),
                   {QString(protocol::param::Script) + u'=' + ScriptNode, SessionParam()});
    } catch (const Exception &e) {
        // Another success status means no resources; failures propagate.
        if (HTTPResponseCode < 200 || HTTPResponseCode > 299)
            throw;
        qCWarning(lcYonx) << "resources of" << ScriptNode << "not read:" << e.Message;
        trace(QStringLiteral("get resource done"));
        trace(QStringLiteral("get resource completed"));
        return;
    }
    trace(QStringLiteral("get resource done"));
    TzqConfigTools cfg;
    QString root;
    if (cfg.ParseConfigString(body, root, false)) {
        for (qsizetype i = 0; i < cfg.ConfigList.size(); ++i) {
            const TzqConfigPart &part = cfg.ConfigList.at(i);
            if (!part.Active)
                continue;
            const QString type =
                cfg.GetAttribute(qint32(i), QStringLiteral("DataType"), Variant(QString()), false).toString();
            const QString text = TzqTypes::VarToStr(part.Value);
            TzqScriptResource r;
            r.Name = part.Param;
            // The attribute "DataType" decides how the text is stored, with string as the default.
            // Integers of every width become a 64-bit value, so "12" gives 12 whether it is
            // declared as a byte or a long word; 0 is the fallback for text that is no number.
            switch (TzqTypes::GetVarTypeFromStr(type, varString)) {
            case varSmallint:
            case varInteger:
            case varShortInt:
            case varByte:
            case varWord:
            case varLongWord:
            case varInt64:
                r.Content = Variant(qint64(TzqConversion::StrToInt(text, 0)));
                break;
            case varSingle:
            case varDouble:
            case varCurrency:
                r.Content = Variant(TzqConversion::StrToReal(text, false, 0));
                break;
            case varDate:
                // Dates are read in the form "2024-03-05". Text that doesn't fit is given the zero
                // date as its fallback.
                r.Content = Variant(TzqDateTime::StrToDateExt(
                    text, QList<QString>{QStringLiteral("yyyy-mm-dd")}, TDateTime(0)));
                break;
            case varBoolean:
                r.Content = Variant(TzqConversion::StrToBool(text));
                break;
            // Types not handled above keep their text unchanged, so no resource is lost because of
            // its type.
            default:
                r.Content = Variant(text);
            }
            Resources.append(std::move(r));
        }
    } else {
        qCWarning(lcYonx) << "resources of" << ScriptNode << "unreadable:" << cfg.Message;
    }
    trace(QStringLiteral("get resource completed"));
}

// Reads from an answer that is already parsed and sends no request; add-ins and the application's
// recognition scheme use it. Values are taken over as the parser stored them, without a look at
// "DataType", and inactive or nameless entries are left out.
void TzqYonxClientTools::LoadResources(const TzqConfigTools &Cfg, const QString &XMLPath,
                                       TzqScriptResources &Resources)
{
    Resources.clear();
    TzqConfigList entries;
    Cfg.GetConfigList(XMLPath, entries, false);
    for (const TzqConfigPart &part : std::as_const(entries)) {
        if (!part.Active || part.Param.isEmpty())
            continue;
        TzqScriptResource r;
        r.Name = part.Param;
        r.Content = part.Value;
        Resources.append(std::move(r));
    }
}

} // namespace zq
