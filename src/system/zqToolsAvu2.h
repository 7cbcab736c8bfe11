#pragma once

// Stateless system tools: ids and passwords, computer and user names,
// environment, parameter lists, version texts and queries about the running
// system, and the language table they walk. Every operation may run on any
// thread.

#include "platform/rtl/StringList.h"
#include "text/zqLanguageTable.h"
#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

// --- TzqTools ----------------------------------------------------------------------

class TzqTools
{
public:
    TzqTools() = delete;

    // ---- Ids and passwords ----

    // A new random GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
    static QByteArray CreateGuidStr();
    // A new id: the 32 upper-case hexadecimal digits of a new GUID.
    static TIdType CreateId();
    // PWLen characters from digits and letters, with HighSec also from "!%#$+?*".
    // Drawn from the system's cryptographic source.
    static QByteArray GeneratePassword(qint32 PWLen, bool HighSec);

    // ---- Names ----

    // The host name without its domain; empty when it cannot be read.
    static QString GetComputerName();
    // 0 NetBIOS, 1 DNS host, 2 DNS domain, 3 fully qualified; 4..7 the same
    // (physical forms); 8 is rejected (empty). Raises "unknown format descriptor" above 8.
    static QString GetComputerNameEx(quint32 Format);
    // Logon name of the user the process runs as, trimmed; empty when unknown.
    static QString GetUserName();
    // The user's name in an extended name format, else the fallback
    // (user alone; computer + "\" + user; empty); raises "invalid format type"
    // for formats 4, 5 and above 11.
    static QString GetUserNameEx(quint32 Format);

    // ---- Environment and parameter lists ----

    // Value of the environment variable; empty when it is not set.
    static QString GetEnvironmentString(const QString &EnvironmentStr);
    // Typed value of the environment variable (storage-text conversion to
    // ResultType; 1 stands for the type of Default); Default when unset or empty.
    static rtl::Variant GetEnvironmentStringEx(const QString &EnvironmentStr, const rtl::Variant &Default,
                                               quint16 ResultType);
    // Value of Parameter in a "Name=Value;..." list (names compared with a..z
    // upper-cased, not trimmed); Default when no item has that name.
    static QString GetConfigStringParameter(const QString &ConfigString, const QString &Parameter,
                                            const QString &Default);
    // Appends to Values (kept as they are) the value of every item named
    // Parameter, or of every item when Parameter is empty. True.
    static bool GetConfigStringParameters(const QString &ConfigString, const QString &Parameter,
                                          rtl::TStringList &Values);
    // 0 equal, 1 Ver1 greater, 2 Ver1 smaller ("1.2.0" is greater than "1.2").
    static qint32 CompareVersions(const QString &Ver1, const QString &Ver2);
    // The system's text for the calling thread's last error (errno), trimmed.
    static QString GetLastErrorMessage();

    // ---- Desktop and version ----

    // Whether the stored theme switch (HKCU ThemeManager "ThemeActive") is a yes-word.
    static bool IsWindowsThemeActive();
    // This system is no Windows: always zqWV_Unknown.
    static TzqWindowsVersion GetWindowsVersion();

    // ---- Language ----

    // One item of the user's locale (the item numbers of the original's locale
    // queries; unknown items give an empty text), trimmed.
    static QString GetWindowsLanguage(quint32 LocaleType);
    // Two-letter upper-case code of the user's language from the language
    // table, else Default upper-cased.
    static QString GetShortWindowsLanguage(const QString &Default);

    // ---- Platform ----

    // Linux32 or Linux64 by the running kernel's machine word; Unknown otherwise.
    static TzqOSPlatform GetOSPlatform();
    // The platform the running program itself is built for.
    static TzqOSPlatform GetOSPlatformFromApplicationEnvironment();
    // Whether an executable (ELF) file is not a 32-bit x86 image; raises
    // "Invalid executable" for a file that is no executable, EFOpenError/EReadError
    // when it cannot be opened or read.
    static bool IsExecutablex64(const QString &ModuleFileName);
    // x64 / x86 by IsExecutablex64, Unknown when that raises.
    static TzqCPUPlatform GetExecutableCPUPlatform(const QString &ModuleFileName);

    // ---- Folders, drives, session ----

    // A user or system folder by its shell folder number (CSIDL), with a
    // trailing "/"; empty when this system has no such folder.
    static QString GetSpecialFolderPath(qint32 CSIDL);
    // The stored program-files folder (HKLM value "ProgramFilesDir"), with a
    // trailing "/"; empty when none is stored.
    static QString GetProgramFilesPath();
    // The user's local application-data folder, with a trailing "/".
    static QString GetAppDataPath();
    // Folder of the running program file, with a trailing "/" (local 8-bit encoding).
    static QByteArray GetModulePath();
    // Volume label of a drive letter: drive letters do not exist here, so always empty.
    static QString GetVolumeLabel(QChar DriveChar);
    // "Unknown", "Removable", "Fixed", "Network", "CD-ROM" or "RAM Disk" for the
    // file system that holds the path Drive; "Error" when the query fails.
    static QByteArray GetDriveTypeStr(const QByteArray &Drive);
    // Whether the program runs in a remote session (SSH or remote desktop).
    static bool IsRDPSession();
    static bool IsRemoteSession();

    // ---- Counters ----

    static qint32 GetNumberOfProcessors();
    // Milliseconds since an arbitrary start, wrapping after 2^32.
    static quint32 GetTickCount();
    // Resident set size of the own process in bytes; 0 on failure.
    static qint32 GetMemoryUsage();
    // Resident set size of the process with that id in bytes; 0 on failure.
    static quint32 GetProcessMemoryUsage(quint32 ProcessId);

    // ---- XML text ----

    // Data made safe to stand in an XML document: characters XML 1.0 does not
    // allow become blanks; with ApplyNotationReplacements the five predefined
    // entities are applied.
    static QString PrepareXMLStringW(const QString &Data, bool ApplyNotationReplacements);
};

} // namespace zq
