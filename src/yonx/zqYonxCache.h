#pragma once

// What the queue-server store keeps from the configuration tree, already in the form the server
// sends: engine packages (with their library and zip files in the supply folder), script
// resources, recognition schemes, applications and field schemes. One refresh reads the tree and
// builds a complete new set; readers always see one whole set, old or new.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq {

class TzqConfigManager;
class TzqConfigTools;
struct TProperty;
using TProperties = QList<TProperty>;

// The script texts of an engine, an add-in or a scheme.
struct TzqClientScript
{
    QByteArray Delphi; // Pascal-dialect script text
    QByteArray Java;   // JavaScript text
};

struct TzqIncludeScript
{
    QString Node; // the include name as configured
    QByteArray Delphi;
    QByteArray Java;
};
using TzqIncludeScripts = QList<TzqIncludeScript>;

// One engine library for one platform.
struct TzqEnginePackage
{
    QString Engine; // "/Userexits", "/Recognition" or "/Export" + the node's key below its kind
    TIdType DllHash;
    TIdType ZipHash;
    rtl::TDateTime ChangeDate;
    QString Config;
    bool UnicodeSupport = true;
    TzqClientScript Script;
    QString Filename; // the library in the supply folder
    QString Zip;      // the zip beside it
    QByteArray XML;   // the "zqEngine" answer
    TzqOSPlatform OSPlatform = zqOSP_Win32;
};
using TzqEnginePackages = QList<TzqEnginePackage>;

// The cache entry of one script node (the types unit's TzqScriptResource is one resource of it).
struct TzqScriptResourceEntry
{
    bool Active = false;
    bool Init = false;
    QString ScriptNode; // full key below "/talvo/Scripts"
    TzqScriptResources Resources;
    QByteArray XML; // the "zqResources" answer
};
using TzqScriptResourceList = QList<TzqScriptResourceEntry>;

struct TzqRecognitionFormZone
{
    QString Name;
    QString Engine; // relative to "/Recognition"
    bool CompletePage = false;
    TRect Zone;
    QString TargetField;
};
using TzqRecognitionFormZones = QList<TzqRecognitionFormZone>;

struct TzqRecognitionForm
{
    QString Scheme;
    TzqClientScript Script;
    QByteArray ScaleUnit; // "Twips" or "Pixel"
    QString ScriptNode;   // below "/talvo/Scripts/Recognition"; empty without a process script
    TzqRecognitionFormZones Zones;
};
using TzqRecognitionForms = QList<TzqRecognitionForm>;

struct TzqApplicationPackage
{
    TIdType Id;
    QString Application; // key below the queues root, visible form
    QString HeaderFieldScheme;
    QString TableFieldScheme;
    QString RecognitionScheme;
    QByteArray XML; // the "zqApplication" answer
};
using TzqApplicationPackages = QList<TzqApplicationPackage>;

struct TzqFieldSchemePackage
{
    QString Scheme;
    QByteArray XML; // the "zqFieldScheme" answer
};
using TzqFieldSchemePackages = QList<TzqFieldSchemePackage>;

// One complete set of caches. A set is never changed once published; lookups on it are exact
// (case-sensitive) and give -1 when nothing matches.
struct TzqYonxCaches
{
    TzqFieldSchemePackages FieldSchemePackages;
    TzqEnginePackages EnginePackages;
    TzqApplicationPackages ApplicationPackages;
    TzqRecognitionForms RecognitionForms;
    TzqScriptResourceList ScriptResources;

    qint32 GetEngineIntId(const QString &Engine, TzqOSPlatform OSPlatform) const;
    qint32 GetResourceIntId(const QString &ScriptNode) const;
    qint32 GetRecognitionFormIntId(const QString &Form) const;
    qint32 GetApplicationIntId(const QString &AppName) const;
    qint32 GetFieldSchemeIntId(const QString &FieldScheme) const;
};
using TzqYonxCachesPtr = std::shared_ptr<const TzqYonxCaches>;

// The platforms whose packages the supply holds, with the word of their configuration
// properties and folders, in the order they are read.
struct TzqEnginePlatformPass
{
    TzqOSPlatform Platform;
    QString Word; // "" reads the properties without a platform word (a 32-bit Windows library)
};
QList<TzqEnginePlatformPass> EnginePlatformPasses();
// The library file of a platform in the supply folder: shared objects for Linux, DLLs otherwise.
QString EngineLibraryFile(const QString &SupplyFolder, TzqOSPlatform Platform, const QString &Engine);

// One refresh of the caches. The steps work on the set being built (New), never on a published
// one; the previous set is only read (its zip hashes are reused).
class TzqYonxCacheRefresh
{
public:
    using LogProc = std::function<void(TzqLogInfoType, const QString &)>;

    TzqYonxCacheRefresh(TzqConfigManager &Config, const QString &SupplyFolder, TzqYonxCachesPtr Previous,
                        LogProc Log);

    // The whole refresh: engines, applications (with schemes and resources), field schemes.
    // Raises on the first failing step.
    std::shared_ptr<TzqYonxCaches> Run();

    void UpdateEngineCache();
    void UpdateApplicationCache();
    void UpdateFieldSchemeCache();
    qint32 FindFieldSchemePackage(const QString &Scheme) const;

    void LoadScript(const QString &Node, QByteArray &Java, TzqIncludeScripts &Includes, QByteArray &Script,
                    qint32 Depth);
    void BuildScriptResourceEntry(const QString &Node);
    void LoadScriptResources(qint32 Slot, const QString &Node);
    void SetScriptResourceValue(const QString &Name, const rtl::Variant &Content, qint32 Slot);
    qint32 FindScriptResource(const QString &Node) const;
    qint32 UpdateRecognitionSchemeCache(const QString &Scheme);
    qint32 FindRecognitionForm(const QString &Scheme) const;

    std::shared_ptr<TzqYonxCaches> New;

private:
    void log(TzqLogInfoType type, const QString &text) const;
    // LoadScriptResources with the scripts on the way to Node (to find include cycles).
    void loadScriptResources(qint32 Slot, const QString &Node, QStringList &Chain);
    bool nodeProperties(const QString &key, TProperties &list, bool canCreate);
    void writeEngineFiles(TzqEnginePackage &package, const QString &node, const QString &word);
    void addEngineEntries(TzqConfigTools &config, const QString &engine) const;
    void addScriptEntries(TzqConfigTools &config, const QStringList &scriptPath, const QString &node,
                          bool replaceIncludes);

    TzqConfigManager &m_config;
    QString m_supplyFolder;
    TzqYonxCachesPtr m_previous;
    LogProc m_log;
};

} // namespace zq
