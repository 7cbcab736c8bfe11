/*
 * Answers questions about the machine and the running process on Linux: platform, folders, drive
 * kinds, remote sessions, processors and memory. The answers are fetched when asked, from sources
 * such as uname, sysconf, the environment, /proc and /sys, and this code caches none of them. The
 * program's platform combines two of these: the kernel's machine name and the ELF header of the
 * running executable, merged by CombinePlatforms. IsExecutablex64 reports failure by exception,
 * which GetExecutableCPUPlatform logs and turns into zqCPU_Unknown.
 */
#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include "platform/os/SystemFiles.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "system/Logging.h"
#include "system/zqRegistry.h"
#include "system/zqWin32.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>

#include <limits>
#include <sys/utsname.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

namespace {

constexpr quint16 kMachineI386 = 3; // ELF e_machine of 32-bit x86

// An empty path stays empty, so a folder that was not found does not turn into the root "/".
QString withTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

// Resident set size of a process from /proc/<pid>/statm, in bytes; -1 when unreadable.
qint64 residentBytes(const QString &statmPath)
{
    QFile statm(statmPath);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field is the resident size in pages. simplified() removes the line end and joins
    // runs of blanks, so the split gives clean numbers: "5000 1200 300" with pages of 4096 bytes
    // results in 1200 * 4096 = 4915200.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    if (!ok || pages < 0)
        return -1;
    return pages * qint64(sysconf(_SC_PAGESIZE));
}

// A variable that exists but is empty counts as not set.
bool envSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

} // namespace

namespace system_p {

// Gives the platform the program runs as, not the one installed: an x86 program on a 64-bit system
// yields the 32-bit platform. Pairs that cannot occur, such as an x64 program on a 32-bit system,
// and an unknown processor yield zqOSP_Unknown.
TzqOSPlatform CombinePlatforms(TzqOSPlatform System, TzqCPUPlatform Program)
{
    switch (System) {
    case zqOSP_Win32:
    case zqOSP_Linux32:
        return Program == zqCPU_x86 ? System : zqOSP_Unknown;
    case zqOSP_Win64:
        return Program == zqCPU_x86 ? zqOSP_Win32 : (Program == zqCPU_x64 ? zqOSP_Win64 : zqOSP_Unknown);
    case zqOSP_Linux64:
        return Program == zqCPU_x86 ? zqOSP_Linux32 : (Program == zqCPU_x64 ? zqOSP_Linux64 : zqOSP_Unknown);
    default:
        return zqOSP_Unknown;
    }
}

} // namespace system_p

// --- Platform ----------------------------------------------------------------------

TzqOSPlatform TzqTools::GetOSPlatform()
{
    // uname describes the kernel, so a 32-bit program on a 64-bit kernel normally still sees the
    // 64-bit machine here.
    utsname name{};
    if (uname(&name) != 0)
        return zqOSP_Unknown;
    const QByteArray machine(name.machine);
    // The digits cover names such as x86_64, aarch64 and ppc64le; s390x is 64-bit too but lacks
    // them, so it is listed by name.
    if (machine.contains("64") || machine == "s390x")
        return zqOSP_Linux64;
    // The first test accepts i386 to i686.
    if ((machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86")) ||
        machine.startsWith("arm") || machine == "mips" || machine == "ppc")
        return zqOSP_Linux32;
    return zqOSP_Unknown;
}

TzqOSPlatform TzqTools::GetOSPlatformFromApplicationEnvironment()
{
    return system_p::CombinePlatforms(GetOSPlatform(),
                                      GetExecutableCPUPlatform(QStringLiteral("/proc/self/exe")));
}

bool TzqTools::IsExecutablex64(const QString &ModuleFileName)
{
    QFile file(ModuleFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(ModuleFileName, file.errorString()));
    // 64 bytes is the size of a 64-bit ELF header. A shorter file is not a read error; the check
    // below needs just the first 20 bytes.
    const QByteArray header = file.read(64);
    if (file.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Stream read error"));
    // ELF identification, then the 16-bit machine field at offset 18 in the
    // file's own byte order.
    if (header.size() < 20 || !header.startsWith("\x7f"
                                                 "ELF"))
        throw Exception(QStringLiteral("Invalid executable"));
    const auto lo = quint8(header[18]), hi = quint8(header[19]);
    quint16 machine;
    // Byte 5 of the identification gives the byte order, 1 for little and 2 for big endian. The
    // bytes 3E 00 in a little-endian file make 0x003E, the number of x86-64.
    switch (header[5]) {
    case 1:
        machine = quint16(lo | (hi << 8));
        break;
    case 2:
        machine = quint16((lo << 8) | hi);
        break;
    default:
        throw Exception(QStringLiteral("Invalid executable"));
    }
    // Only 32-bit x86 gives False; every other machine number counts as x64 here.
    return machine != kMachineI386;
}

TzqCPUPlatform TzqTools::GetExecutableCPUPlatform(const QString &ModuleFileName)
{
    try {
        return IsExecutablex64(ModuleFileName) ? zqCPU_x64 : zqCPU_x86;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return zqCPU_Unknown;
    }
}

// --- Folders, drives, session ------------------------------------------------------

QString TzqTools::GetProgramFilesPath()
{
    const Variant value = TzqRegistry::GetValue(
        HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
        QStringLiteral("ProgramFilesDir"), Variant(QString()));
    // A missing registry value arrives as the empty default and stays empty.
    return withTrailingSlash(VarToStr(value));
}

QString TzqTools::GetSpecialFolderPath(qint32 CSIDL)
{
    return withTrailingSlash(os::SpecialFolderPath(CSIDL));
}

QString TzqTools::GetAppDataPath()
{
    return GetSpecialFolderPath(0x1C);
}

QByteArray TzqTools::GetModulePath()
{
    // Follows the link to the real location of the binary. An empty path means that it could not
    // be resolved, and the method then returns an empty result.
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    if (exe.filePath().isEmpty())
        return QByteArray();
    return QFile::encodeName(withTrailingSlash(exe.absolutePath()));
}

QString TzqTools::GetVolumeLabel(QChar DriveChar)
{
    // Drive C, in either case, is the one letter with a label; it stands for the volume that holds
    // the Windows directory.
    if (DriveChar.toUpper() != u'C')
        return QString();
    return os::VolumeLabel(TzqWin32::GetWindowsDirectory());
}

QString TzqTools::GetNativeWindowsSystem32Folder()
{
    // One native word size only: there is no 32-bit view to step around.
    return os::NativeLibraryFolder();
}

QByteArray TzqTools::GetDriveTypeStr(const QByteArray &Drive)
{
    try {
        const QStorageInfo storage(QFile::decodeName(Drive));
        if (Drive.isEmpty() || !storage.isValid())
            return QByteArrayLiteral("Unknown");
        const QByteArray fs = storage.fileSystemType();
        // The file system type is judged before the device. A network type missing from this list
        // falls through to the checks below and can end as "Fixed".
        static const char *const kNetwork[] = {"nfs",   "nfs4",       "cifs", "smb3",
                                               "smbfs", "fuse.sshfs", "9p",   "afs"};
        for (const char *type : kNetwork)
            if (fs == type)
                return QByteArrayLiteral("Network");
        if (fs == "iso9660" || fs == "udf")
            return QByteArrayLiteral("CD-ROM");
        if (fs == "tmpfs" || fs == "ramfs")
            return QByteArrayLiteral("RAM Disk");
        // A block device says itself whether it is removable (partitions: their disk).
        const QByteArray device = storage.device();
        if (device.startsWith("/dev/")) {
            // Cuts "/dev/" off and resolves the link into the device tree. A name without an entry
            // there, such as "mapper/x", gives an empty path, skips the loop and ends as "Fixed".
            QString sysPath =
                QFileInfo(QStringLiteral("/sys/class/block/") + QFile::decodeName(device.mid(5)))
                    .canonicalFilePath();
            // Two levels, because a partition's folder has no "removable" file: for sdb1 the first
            // pass looks in .../sdb/sdb1 and the second in .../sdb, the disk itself.
            for (int level = 0; level < 2 && !sysPath.isEmpty(); ++level) {
                QFile removable(sysPath + QStringLiteral("/removable"));
                if (removable.open(QIODevice::ReadOnly))
                    return removable.readAll().trimmed() == "1" ? QByteArrayLiteral("Removable")
                                                                : QByteArrayLiteral("Fixed");
                sysPath = QFileInfo(sysPath).path();
            }
        }
        return QByteArrayLiteral("Fixed");
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return QByteArrayLiteral("Error");
    }
}

bool TzqTools::IsRDPSession()
{
    // Any one of these variables is enough, so a program started from an SSH login counts as
    // remote as well.
    return envSet("XRDP_SESSION") || envSet("SSH_CONNECTION") || envSet("SSH_CLIENT") || envSet("SSH_TTY");
}

bool TzqTools::IsRemoteSession()
{
    return IsRDPSession();
}

// --- Counters ----------------------------------------------------------------------

qint32 TzqTools::GetNumberOfProcessors()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the result is at least 1, so callers can divide by it.
    return n > 0 ? qint32(n) : 1;
}

quint32 TzqTools::GetTickCount()
{
    return TickClock::GetTickCount();
}

qint32 TzqTools::GetMemoryUsage()
{
    const qint64 bytes = residentBytes(QStringLiteral("/proc/self/statm"));
    if (bytes < 0)
        return 0;
    // Capped so that a large process does not wrap to a negative number: 3 GiB is reported as
    // 2147483647.
    return qint32(std::min<qint64>(bytes, std::numeric_limits<qint32>::max()));
}

quint32 TzqTools::GetProcessMemoryUsage(quint32 ProcessId)
{
    // 0 is also the answer for a process that has ended or cannot be read, so callers cannot tell
    // these cases apart.
    if (ProcessId == 0)
        return 0;
    const qint64 bytes = residentBytes(QStringLiteral("/proc/%1/statm").arg(ProcessId));
    if (bytes < 0)
        return 0;
    return quint32(std::min<qint64>(bytes, std::numeric_limits<quint32>::max()));
}

} // namespace zq
