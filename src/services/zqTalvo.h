#pragma once

// The product line's installation on this computer: the system folder and the fixed folder
// scheme below it, the database the installation uses, the brand-wide registry settings, the
// running program's names and versions, and the default ports of the product family's services.
//
// Stateless: every call reads the registry, the environment, the file system or the program's
// version strings anew, so every operation may run on any thread.
//
// Settings that decide how far a program may go (developer mode, database type, system folder,
// proxy, cluster node, debug folder) are read from HKEY_LOCAL_MACHINE only, which only the
// administrator can write; a user's own hive cannot switch them. The start parameter "Debug"
// turns developer mode on only where the machine allows it (HKLM "AllowDebugParameter").
//
// Folders are returned with a trailing "/"; "\" in stored values counts as "/".

#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

class TzqTalvo
{
public:
    TzqTalvo() = delete;

    // The registry key of the brand-wide settings, under HKLM and HKCU.
    static const QString &SystemKey();

    // ---- Installation and settings ----

    // A stored system folder that exists, with the data-link file in its configuration folder and
    // the enterprise service's program in its binary folder.
    static bool IsTalvoInstalled();
    // HKLM "Development" is True, or the start parameter "Debug" holds a yes-word and HKLM
    // "AllowDebugParameter" is True.
    static bool IsDevModeActive();
    static bool IsDocuModeActive();
    // A test connection to the installation's database opens; never raises.
    static bool IsDatabaseAvailable();
    // Type text + " (" + the server's version fields + ")"; never raises.
    static QString GetDatabaseVersion();
    static bool StyleDefinitionExists();
    static QString GetStyleDefinitionPath();
    // Upper case: HKCU over HKLM "Language", with the user's language (else Default) as default.
    static QString GetLanguage(const QString &Default);
    // HKLM "ClusterNode"; below 0 gives 0.
    static qint32 GetClusterNode();
    static QString GetHarnClusterNodePath(qint32 ClusterNode);
    // With InstanceId 0 or more followed by "/Instance " + InstanceId.
    static QString GetHarnClusterNodeServicePath(const QString &Service, qint32 ClusterNode,
                                                 qint32 InstanceId);
    static TzqThemeOption IsTalvoThemeActive();
    static bool IsProxy();
    static bool IsProxy(QString &ProxyName);
    static QString ProxyName();
    // HKLM "DatabaseType" (default "MSSQL"): exact words, or with GetCommonType the family by
    // prefix; anything else gives Default.
    static TzqDatabaseType GetDatabaseType(bool GetCommonType, TzqDatabaseType Default);
    // FileLink: "FILE NAME=" + the data-link file; else the connection string that file holds.
    static QString GetConnectionString(bool FileLink);

    // ---- Folders ----

    // The stored system folder (HKLM "Path"), else TALVOSYS, else the program's folder.
    static QString GetSysPath();
    static QString GetConfigPath();
    static QString GetBinaryPath();
    static QString GetPubRootPath();
    static QString GetSupplyPath();
    // Version -1: the component folder itself, else its sub-folder of that number.
    static QString GetComponentPath(qint32 Version);
    static QString GetOCRDataPath(TzqOCREngine OCREngine);
    // Created on every call.
    static QString GetBackupPath();
    // Installed: the system's temporary folder, else the user's; ServiceSpecific appends
    // technical name + "-" + start parameter "instanceid" in three digits + "~~~/".
    static QString GetTempPath(bool CheckAndCreatePath, bool ServiceSpecific);
    // A new, created folder "work-" + id + "~~~/" in the temporary folder.
    static QString GetTempWorkPath();
    static QString GetPluginsPath();
    static QString GetPluginsUploadPath(TzqOSPlatform OSPlatform);
    static QString GetPluginsUpdatePath(TzqOSPlatform OSPlatform);
    static QString GetPluginsSupplyPath(TzqOSPlatform OSPlatform, TEngineType EngineType);
    static QString GetLogPath();
    static QString GetBatchLogPath();
    // Start parameter "DebugPath", else HKLM "DebugPath", else the log folder + "debug/".
    static QString GetDebugPath();
    static QString GetDataPath();
    static QString GetBlobPath();
    static QString GetDataBackupPath();
    static QString GetDocPath();
    static QString GetPackagesPath();
    // Common: the all-users application data, else the user's; + "talvo/".
    static QString GetAppDataPath(bool Common);
    // Created. An empty Service is the program's own name; zqOSP_Unknown is the running
    // program's platform (raises "unknown cpu platform for runtime application").
    static QString GetPluginsWorkPath(TzqOSPlatform OSPlatform, const QString &Service, qint32 InstanceId);
    static QString GetFineReaderEnginePath();

    // ---- The running program ----

    // File version + " (" + CPU + ") " + "development build" or "release " + product version.
    static QString GetProgramVersionString();
    static QString GetProgramName();
    // The program file's name without folder and extension, in lower case.
    static QString GetProgramTechName();
    // "unknown", "development build" or the product version.
    static QString GetProductVersion();
    static TzqVersion GetProductTzqVersion();
    static QString GetProductCopyright();

    // ---- Fixed tables ----

    static qint32 GetDefaultServicePort(TzqEnterpriseService Service);
    static QByteArray GetPriorityStr(qint32 Priority);
    static qint32 GetPriorityFromStr(const QByteArray &Priority);
};

} // namespace zq
