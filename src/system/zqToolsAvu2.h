#pragma once

// Stateless system tools: ids and passwords, computer and user names,
// environment, parameter lists, version texts and queries about the running
// system, and the language table they walk; program information, data-link
// files, the quick debug log and the desktop; processes, services, the
// services and hosts files. Every operation may run on any thread unless it
// says it belongs on the thread of the application's windows.
//
// Programs start with argument lists, never through a shell: a parameter text
// is split into arguments (blanks separate outside double quotes, a double
// quote switches quoting), so nothing in it can run a second command. Window
// states have no counterpart for the programs started here and are ignored.

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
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

    // One item of the user's locale (the locale item numbers that scripts pass to locale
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
    // Volume label of a drive letter. The system drive "C" is the file system at "/" (the Windows
    // folder's); other letters name no volume here. Empty when the volume has no label.
    static QString GetVolumeLabel(QChar DriveChar);
    // The folder of the system's native libraries (the Windows folder's "System32"), with a
    // trailing "/".
    static QString GetNativeWindowsSystem32Folder();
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

    // ---- Program information ----

    // The ten version strings of a file's version resource (trimmed; empty when
    // absent). False with every field "Unknown" for a file without one. The
    // running program (an ELF file) answers with the build's name and version.
    static bool GetFileInfo(const QString &FileName, TzqFileInfo &FileInfo);
    // ProductVersion + " (build " + the binary file version + ")"; "Unknown"
    // without version strings. Without a file name: the running program.
    static QString GetProgramVersion();
    static QString GetProgramVersion(const QString &FileName);
    // The four numbers of the binary file version; False (all 0) without one.
    static bool GetProgramVersion(const QString &FileName, quint16 &Major, quint16 &Minor, quint16 &Revision,
                                  quint16 &Build);
    // The binary file version as "1.2.3.4", or "Unknown".
    static QString GetFileBuild(const QString &FileName);
    // Version strings of the running program; "Unknown" when it has none.
    static QString GetProgramCopyright();
    static QString GetProgramCopyrightString();
    static QString GetProgramProductString();
    static QString GetProgramDescription();
    // Full path of the running program's file.
    static QString GetModuleFileName();
    static QString GetModuleFileNameInfo();
    // The program's embedded resource (Qt resource ":/" + DType + "/" + Name),
    // its bytes read in the ANSI code page. Raises EResNotFound when missing.
    static QString GetResource(const QString &Name, const QString &DType);

    // ---- Data-link files ----

    // Writes a data-link file (UTF-16 LE with byte-order mark: "[oledb]", the
    // comment line, ConStr). A connection string that holds a password (or
    // cannot be read as one) makes a file of mode 0600. Raises EFCreateError
    // when the file cannot be written; True.
    static bool CreateUDLFile(const QString &FileName, const QString &ConStr);
    // "Provider=" + the value of key Provider in section [oledb]; empty when
    // the file cannot be read.
    static QString GetConnectionstringFromUdlFile(const QString &FileName);
    // Lets the user edit the file's connection string in a dialog (the desktop's
    // EditConnectionString; a confirmed edit is written back), then returns what
    // the file holds, also after a cancel. With Temp the file is deleted after.
    // Belongs on the thread of the application's windows.
    static QString EditUDLFile(const QString &FileName, bool Temp);
    // The same for a connection string, through a temporary data-link file.
    static QString EditConnectionString(const QString &ConnectionString);

    // ---- Quick debug log ----

    // Appends "[dd.mm.yyyy hh:nn:ss-zzz] " + Data as text + CR LF (ANSI code
    // page) to OtherLogFile, or to "qdl.log" in the system folder (registry
    // value HKLM "SOFTWARE\talvo\System\" Path, else TALVOSYS, else the
    // program's folder). False on any failure. Calls are not serialised.
    static bool qdl(const rtl::Variant &Data, const QString &OtherLogFile = QString());

    // ---- Desktop (the thread of the application's windows) ----
    // Dialogs, clipboard, pictures and windows go through os::CurrentDesktop(),
    // which tests replace; without a desktop application these fail.

    static bool ShowMessage(const rtl::Variant &MessageText);
    // UserName (up to 1023 characters) and Password (up to 511) pre-fill the
    // dialog and always receive its fields; True when the user confirmed.
    static bool PromptForCredentials(const QString &Caption, const QString &MessageText, QString &UserName,
                                     QString &Password);
    static bool PushApplicationToFront();
    // A desktop entry file (LinkFile) that starts FileName with the parameters
    // (split as a command line) in FileName's folder; IconFile is its icon (the
    // index has no counterpart here). True when the file was written.
    static bool CreateLinkFile(const QString &FileName, const QString &Parameter, const QString &Description,
                               const QString &LinkFile, const QString &IconFile = QString(),
                               qint32 IconId = 0);
    // Setup information files are a facility of another system: always False.
    static bool InstallINF(const QString &PathName, quintptr hParent = 0);
    // Files with the extension (1 to 10 letters or digits, no dot) open in
    // ExeFile: a MIME type and a desktop entry in the user's data folder. The
    // icon index and the "new file" template have no counterpart here.
    static bool RegisterFileType(const QString &ExeFile, const QString &FileType, const QString &Extension,
                                 const QString &IconFile, qint32 IconId = -1, bool EnableNewFile = false);
    // The file manager with the file selected (or its folder opened).
    static bool ShowFileInExplorer(const QString &FileName);
    // HTML (text/html) and its plain text (text/plain) on the clipboard.
    static bool CopyHTMLToClipBoard(const QString &PlainStr, const QString &HtmlStr);
    // The application's active window, or the primary screen, as a JPEG file.
    static bool TakeScreenShot(const QString &JpegFileName, bool ActiveWindow, qint32 JpegQuality = 90);
    // Key events waiting for the calling thread are discarded; their number.
    static qint32 ClearKeyboardBuffer();
    // Title of the application's active window; empty otherwise.
    static QString GetActiveWindowTitle();

    // ---- Start parameters ----

    // The value of the first start argument (after the program) whose name,
    // upper-cased as a whole, equals Prefix + Name upper-cased, converted to
    // ResultType by the storage-text reading (1: the type of Default); Default
    // when none matches.
    static rtl::Variant GetStartParam(const QString &Name, const rtl::Variant &Default,
                                      const QByteArray &Prefix = "--", quint16 ResultType = 1);

    // ---- Starting programs ----

    // Starts Filename with Params (split as a command line) in WorkDirectory
    // (empty: the current folder) and waits for its end, handling the calling
    // thread's events meanwhile. ExitCode: the program's exit code (128 + the
    // signal for one ended by a signal), 0 when it could not start. True when it started.
    static bool ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState,
                            quint32 &ExitCode, const QString &WorkDirectory = QString());
    static bool ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState,
                            const QString &WorkDirectory = QString());
    // Starts without waiting; True when it started.
    static bool ExecProcess(const QString &Filename, const QString &Params, quint16 WindowState,
                            const QString &WorkDirectory = QString());
    // The same with a priority class of the values callers pass (idle 0x40,
    // below normal 0x4000, normal 0x20, above normal 0x8000, high 0x80, real
    // time 0x100), mapped to a nice value (raising needs a privilege; the
    // program then runs normally). ProcessHandle receives the process id (0
    // when it did not start), which KillProcess takes.
    static bool ExecProcess(const QString &Filename, const QString &Params, quint32 Priority,
                            quint16 WindowState, quint64 &ProcessHandle,
                            const QString &WorkDirectory = QString());
    // A whole command line: its first argument is the program.
    static bool ExecProcess(const QString &CmdLine, quint16 WindowState);
    // "Opens" a command: a program is started with the parameters, a file,
    // folder or address goes to the desktop's program for it (which takes no
    // parameters: a document with parameters gives False). With Check the
    // command is split at its first blank into file and parameters. With IsUrl
    // the file must begin with "http://" or "https://" (any case), else it
    // raises "invalid url"; the parameters are dropped. False for an empty command.
    static bool ShellExecute(const QString &ShellCommand, quint16 ShowCmd = 5, bool IsUrl = false,
                             bool Check = true);

    // ---- Processes ----

    // Whether a process (of any user) runs that program file: its file name is
    // compared without letter case, also against the process's whole path.
    static bool ProcessExists(const QString &ExeFileName);
    static bool ProcessExists(quint32 PID);
    static bool ProcessExists(quint32 PID, const QString &ExeFileName);
    // Ends at once every process of that program file that belongs to the
    // calling user; processes of other users are never touched. The result of
    // the last attempt; False when none matched.
    static bool KillProcess(const QString &ExeFileName);
    // Ends the process (an id from ExecProcess) when it belongs to the calling user.
    static bool KillProcess(quint64 ProcessHandle);
    // Asks the top-level window with that caption to quit (the desktop's
    // CloseWindowByCaption: any program's window on an X display).
    static bool RemoteCloseApplication(const QString &WindowCaption);

    // ---- Services ----

    // State code of a service of the service manager (1 stopped .. 7 paused);
    // 0 when unknown or unreadable. Only this computer can be asked: another
    // Machine gives 0.
    static quint32 GetServiceStatus(const QString &Machine, const QString &Service);
    // Asks the service manager, then polls the state up to 120 times, 500 ms
    // apart, until the service runs (stopped); False at once for an unknown service.
    static bool StartService(const QString &Service);
    static bool StopService(const QString &Service);

    // ---- The services and hosts files (os::ServicesFilePath, os::HostsFilePath) ----

    // The port of the first line whose first word is Typ (a..z case ignored):
    // the number before "/" with "%" removed; 0 when empty, -1 when no number;
    // -1 when no line names it. Raises EInOutError when the file cannot be read.
    static qint32 GetServicesPort(const QString &Typ);
    // Replaces the first line for Name (first word before a blank, case
    // ignored) or appends one: Name padded to 18, Port "/" ConnectionType
    // padded to 27, "#" Comment. Other lines are kept byte for byte; the file
    // is replaced atomically. False for a value with a line break, or on failure.
    static bool SetServiceSettings(const QString &Name, const QString &Port, const QString &ConnectionType,
                                   const QString &Comment);
    // Address of the first line (not empty, not a "#" comment) that contains
    // Host (case ignored): the text before its first blank. Raises EInOutError
    // when the file cannot be read.
    static bool GetHostSettings(const QString &Host, QString &Address);
    // Appends Address + two blanks + Host as a line of its own to the existing
    // file; False for a value with a line break, or on failure.
    static bool SetHostSettings(const QString &Address, const QString &Host);

    // ---- Ending the session ----

    // Halts, powers off (PowerOff) or restarts (Reboot) the system, or with
    // LogOff ends the session; QuickShutDown ignores what holds it back. True
    // when the request was accepted.
    static bool SystemShutDown(bool QuickShutDown, bool Reboot, bool PowerOff, bool LogOff);
};

} // namespace zq
