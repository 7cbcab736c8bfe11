// The system folder, the fixed folder scheme below it and the installation test.

#include "services/zqTalvo.h"

#include "platform/os/Process.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo_p.h"
#include "system/zqFiles.h"
#include "system/zqRegistry.h"
#include "system/zqSystemFolder.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace services_p {

// Backslashes are replaced before CheckPathExt sees the text, so the ending is judged on "/"
// alone: "D:\talvo" becomes "D:/talvo/". An empty text stays empty, which GetDebugPath and
// GetFineReaderEnginePath use to recognise a missing setting.
QString NormalizeFolder(const QString &Folder)
{
    QString folder = Folder;
    folder.replace(u'\\', u'/');
    return TzqFiles::CheckPathExt(folder);
}

// Taken from the program file and not from the current directory, which can differ when a service
// or a shortcut starts the program.
QString ProgramFolder()
{
    return TzqFiles::CheckPathExt(QFileInfo(os::RunningProgramPath()).absolutePath());
}

} // namespace services_p

using namespace services_p;

namespace {

// Tells a stored value from a default, which MachineValue alone cannot do because it answers with
// the default when the value is absent.
bool machineHasValue(const QString &name)
{
    return TzqRegistry::ValueExists(registry::HKEY_LOCAL_MACHINE, TzqTalvo::SystemKey(), name);
}

QString platformFolder(TzqOSPlatform platform)
{
    return TzqTypes::GetOSPlatformStr(platform) + u'/';
}

// Creates the folder chain; a failure leaves the path as the answer and says why in the log.
QString createdFolder(const QString &folder, bool checkExistence)
{
    // The result is not reported to the caller, so a returned path is no proof that the folder
    // exists; the first write into it may still fail.
    if (!TzqFiles::CreatePath(folder, checkExistence))
        qCWarning(lcServices) << "cannot create the folder" << folder;
    return folder;
}

} // namespace

// The root of most folders below. Because it is asked again on each call, a changed setting takes
// effect without a restart, and two calls may then differ.
QString TzqTalvo::GetSysPath()
{
    return InstalledSystemFolder();
}

bool TzqTalvo::IsTalvoInstalled()
{
    // Only a stored value counts. GetSysPath also answers from its fallbacks, so a usable system
    // folder alone does not make an installation.
    if (!machineHasValue(QStringLiteral("Path")))
        return false;
    QString stored = TzqTypes::VarToStr(MachineValue(QStringLiteral("Path"), Variant(QString())));
    stored.replace(u'\\', u'/');
    // The stored folder itself is tested first; the two files are then looked for through
    // GetConfigPath and GetBinaryPath, so they follow the same folder rule as the rest of the
    // program.
    return !stored.isEmpty() && QFileInfo(stored).isDir() &&
           TzqFiles::FileExists(GetConfigPath() + QStringLiteral("zqsyscfg.udl")) &&
           TzqFiles::FileExists(GetBinaryPath() + QStringLiteral("zqenterprisesrv.exe"));
}

QString TzqTalvo::GetConfigPath()
{
    return GetSysPath() + QStringLiteral("cfg/");
}

QString TzqTalvo::GetBinaryPath()
{
    return GetSysPath() + QStringLiteral("sys/");
}

QString TzqTalvo::GetPubRootPath()
{
    return GetBinaryPath() + QStringLiteral("pub/");
}

QString TzqTalvo::GetSupplyPath()
{
    return GetPubRootPath() + QStringLiteral("supply/");
}

// The number is appended as it is, without leading zeros: Version 3 gives "sys/com/3/" below the
// system folder, -1 gives "sys/com/". The folder is not created or checked.
QString TzqTalvo::GetComponentPath(qint32 Version)
{
    const QString folder = GetBinaryPath() + QStringLiteral("com/");
    return Version == -1 ? folder : folder + IntToStr(Version) + u'/';
}

QString TzqTalvo::GetOCRDataPath(TzqOCREngine OCREngine)
{
    QString engine;
    switch (OCREngine) {
    case zqOCR_FineReader:
        engine = QStringLiteral("finereader/data/");
        break;
    case zqOCR_Transym:
        engine = QStringLiteral("transym/");
        break;
    case zqOCR_Tesseract:
        engine = QStringLiteral("tesseract/");
        break;
    case zqOCR_Nicomsoft:
        engine = QStringLiteral("nicomsoft/");
        break;
    // An engine without a case leaves the name empty, so the answer is the common "ocr/" folder.
    default:
        break;
    }
    // Without an installation the data is expected beside the program, so a program copied on its
    // own can still bring its OCR data along.
    const QString base = IsTalvoInstalled() ? GetComponentPath(-1) : ProgramFolder();
    return base + QStringLiteral("ocr/") + engine;
}

// Lies below the binary folder and is created here; GetDataBackupPath names a different "backup/"
// directly below the system folder and creates nothing.
QString TzqTalvo::GetBackupPath()
{
    return createdFolder(GetBinaryPath() + QStringLiteral("backup/"), true);
}

QString TzqTalvo::GetTempPath(bool CheckAndCreatePath, bool ServiceSpecific)
{
    QString folder;
    // The installation test reads the registry and may raise. A temporary folder is needed even
    // then, so the failure is logged and the user's folder is taken.
    try {
        folder = IsTalvoInstalled() ? GetBinaryPath() + QStringLiteral("temp/") : TzqFiles::GetTempPath();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "installation test failed, using the temporary folder:" << e.Message;
        folder = TzqFiles::GetTempPath();
    }
    if (ServiceSpecific) {
        // A missing, blank or non-numeric instance counts as 0, so such a start shares the folder
        // of instance 0.
        const qint32 instance = StrToIntDef(Trim(TzqTypes::VarToStr(TzqConsoleTools::GetStartParam(
                                                QStringLiteral("instanceid"), Variant(QString())))),
                                            0);
        // Program "zqveksrv" with instance 7 gives "zqveksrv-007~~~/". The name and the number
        // together keep services, and several instances of one service, out of each other's files.
        folder +=
            GetProgramTechName() + u'-' + TzqStrings::FillIntNullW(instance, 3) + QStringLiteral("~~~/");
    }
    // Done last, so that the service's own sub-folder is created along with its parents.
    if (CheckAndCreatePath)
        createdFolder(folder, true);
    return folder;
}

// The fresh id gives each call its own folder, hence no existence check is asked for. The parent
// is not created separately, since the whole chain is created here. Nothing in this method removes
// the folder; that is left to the caller.
QString TzqTalvo::GetTempWorkPath()
{
    return createdFolder(GetTempPath(false, false) + QStringLiteral("work-") +
                             TzqTools::CreateId().toString() + QStringLiteral("~~~/"),
                         false);
}

QString TzqTalvo::GetPluginsPath()
{
    return GetBinaryPath() + QStringLiteral("plugins/");
}

// Upload, update and supply folders each end in the platform's name, so packages of the same name
// for different platforms do not overwrite one another.
QString TzqTalvo::GetPluginsUploadPath(TzqOSPlatform OSPlatform)
{
    return GetPluginsPath() + QStringLiteral("upload/") + platformFolder(OSPlatform);
}

QString TzqTalvo::GetPluginsUpdatePath(TzqOSPlatform OSPlatform)
{
    return GetPluginsPath() + QStringLiteral("updates/") + platformFolder(OSPlatform);
}

// Unlike the upload and update folders, supply is split by kind of engine first and by platform
// second: an export service lies in "supply/export/" plus the platform folder.
QString TzqTalvo::GetPluginsSupplyPath(TzqOSPlatform OSPlatform, TEngineType EngineType)
{
    QString kind;
    switch (EngineType) {
    case zqET_ExportService:
        kind = QStringLiteral("export");
        break;
    case zqET_ConversionEngine:
        kind = QStringLiteral("conversion");
        break;
    case zqET_UserExit:
        kind = QStringLiteral("userexit");
        break;
    case zqET_RecognitionEngine:
        kind = QStringLiteral("recognition");
        break;
    default:
        break;
    }
    return GetPluginsPath() + QStringLiteral("supply/") + kind + u'/' + platformFolder(OSPlatform);
}

QString TzqTalvo::GetLogPath()
{
    return GetSysPath() + QStringLiteral("log/");
}

QString TzqTalvo::GetBatchLogPath()
{
    return GetLogPath() + QStringLiteral("batch/");
}

QString TzqTalvo::GetDebugPath()
{
    const QString parameter = NormalizeFolder(
        TzqTypes::VarToStr(TzqConsoleTools::GetStartParam(QStringLiteral("DebugPath"), Variant(QString()))));
    // A missing and a blank parameter both normalise to an empty text, so one test covers them and
    // the machine's setting is asked next.
    if (!parameter.isEmpty())
        return parameter;
    const QString standard = GetLogPath() + QStringLiteral("debug/");
    // Without a stored value the standard folder is returned directly. It is also passed as the
    // default below, in case the value exists but cannot be read.
    if (!machineHasValue(QStringLiteral("DebugPath")))
        return standard;
    return NormalizeFolder(TzqTypes::VarToStr(MachineValue(QStringLiteral("DebugPath"), Variant(standard))));
}

QString TzqTalvo::GetDataPath()
{
    return GetSysPath() + QStringLiteral("data/");
}

QString TzqTalvo::GetBlobPath()
{
    return GetDataPath() + QStringLiteral("blobs/");
}

QString TzqTalvo::GetDataBackupPath()
{
    return GetSysPath() + QStringLiteral("backup/");
}

QString TzqTalvo::GetDocPath()
{
    return GetSysPath() + QStringLiteral("doc/");
}

QString TzqTalvo::GetPackagesPath()
{
    return GetSysPath() + QStringLiteral("packages/");
}

// Appends without a separator, so both base folders must arrive with a trailing "/".
QString TzqTalvo::GetAppDataPath(bool Common)
{
    // 0x23: the application data of all users.
    const QString base = Common ? TzqTools::GetSpecialFolderPath(0x23) : TzqTools::GetAppDataPath();
    return base + QStringLiteral("talvo/");
}

QString TzqTalvo::GetPluginsWorkPath(TzqOSPlatform OSPlatform, const QString &Service, qint32 InstanceId)
{
    // Only an unknown platform is replaced; a caller that names one gets that folder even if the
    // running program is built for another.
    if (OSPlatform == zqOSP_Unknown) {
        // Engine packages are published per platform under the server's names for them.
        switch (TzqTools::GetExecutableCPUPlatform(os::RunningProgramPath())) {
        case zqCPU_x86:
            OSPlatform = zqOSP_Win32;
            break;
        case zqCPU_x64:
            OSPlatform = zqOSP_Win64;
            break;
        default:
            throw Exception(QStringLiteral("unknown cpu platform for runtime application"));
        }
    }
    // The program's name loses only its last extension, so "a.b.exe" counts as "a.b".
    const QString service =
        Service.isEmpty() ? QFileInfo(os::RunningProgramPath()).completeBaseName() : Service;
    // Service "Export" with instance 2 gives "plugins/work/export-002~~~/" plus the platform
    // folder, below the user's application data. Lower case makes different spellings of one
    // service share a folder.
    return createdFolder(GetAppDataPath(false) + QStringLiteral("plugins/work/") + LowerCase(service) + u'-' +
                             TzqStrings::FillIntNullW(InstanceId, 3) + QStringLiteral("~~~/") +
                             platformFolder(OSPlatform),
                         true);
}

// Returns the library file's full name, not a folder. The component folder is searched first, then
// a separate DOVRA installation, then the program's own folder.
QString TzqTalvo::GetFineReaderEnginePath()
{
    const QString library = QStringLiteral("FREngine.dll");
    const QString component = GetComponentPath(-1) + QStringLiteral("fr10/") + library;
    if (TzqFiles::FileExists(component))
        return component;
    const QString dovra = NormalizeFolder(TzqTypes::VarToStr(
        TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
                              QStringLiteral("Path"), Variant(QString()))));
    const QString installed = dovra + QStringLiteral("ocr/finereader/10/") + library;
    // The emptiness test matters: without a stored folder the name would be relative and would be
    // looked up in the current directory.
    if (!dovra.isEmpty() && TzqFiles::FileExists(installed))
        return installed;
    // The last resort is returned without a check, so the file may not be there and loading it can
    // fail.
    return ProgramFolder() + library;
}

// A file beside the program wins over the installation's. When neither exists the configuration
// folder's name is still returned, which is why StyleDefinitionExists tests the result.
QString TzqTalvo::GetStyleDefinitionPath()
{
    const QString beside = ProgramFolder() + QStringLiteral("zqStyle.xml");
    return TzqFiles::FileExists(beside) ? beside : GetConfigPath() + QStringLiteral("zqStyle.xml");
}

bool TzqTalvo::StyleDefinitionExists()
{
    return TzqFiles::FileExists(GetStyleDefinitionPath());
}

} // namespace zq
