// Path texts, standard folders and free disk space.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"
#include "system/zqToolsAvu2.h"
#include "system/zqWin32.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace zq::rtl;

namespace zq {

namespace system_p {

bool IsSameFile(const QString &A, const QString &B)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    return !A.isEmpty() && !B.isEmpty() && ::stat(QFile::encodeName(A).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(B).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString FolderPart(const QString &Path)
{
    return Path.left(Path.lastIndexOf(u'/') + 1);
}

QString NamePart(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(u'/') + 1);
}

QString NameExtension(const QString &Path)
{
    const QString name = NamePart(Path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

bool EntryExists(const QString &Path)
{
    struct stat st
    {
    };
    return !Path.isEmpty() && ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

} // namespace system_p

using namespace system_p;

QString TzqFiles::CheckPathExt(const QString &Path)
{
    QString path = Trim(Path);
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString TzqFiles::ErasePathExt(const QString &Path)
{
    QString path = Trim(Path);
    if (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString TzqFiles::CheckFileExtension(const QString &Extension, bool ToLowercase)
{
    QString ext = Trim(Extension);
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    return ToLowercase ? LowerCaseStr(ext) : ext;
}

QString TzqFiles::ExtractPureFileName(const QString &Path)
{
    const QString name = NamePart(Path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString TzqFiles::GetFileExtention(const QString &FilePath)
{
    // A text without any "." comes back whole: callers pass bare patterns such
    // as "*" and match on that. A "." in a folder name is no extension.
    if (!FilePath.contains(u'.'))
        return FilePath;
    return NameExtension(FilePath);
}

QString TzqFiles::BuildPathStr(const QString &InPath, bool CheckPathSuffix, const QString &UserName,
                               const QString &HostName)
{
    const QString path = TzqStrings::CheckDefaultPlaceHolders(InPath, UserName, HostName, true);
    return CheckPathSuffix ? CheckPathExt(path) : path;
}

bool TzqFiles::EqualsFileName(const QString &PathWithoutMask, const QString &PathPossibleWithMask)
{
    return TzqStrings::EqualsExW(NamePart(PathWithoutMask), NamePart(PathPossibleWithMask), true, true,
                                 QStringLiteral("*"), QStringLiteral("?"));
}

QString TzqFiles::ShortPath(const QString &Path, qint32 Maxlen)
{
    if (Path.size() <= Maxlen)
        return Path;
    const QString name = NamePart(Path);
    const QString folder = FolderPart(Path);
    const qsizetype room = qsizetype(Maxlen) - name.size() - 4;
    QString kept;
    qsizetype from = 0;
    while (from < folder.size()) {
        // The root "/" first, then each folder with its "/".
        const qsizetype slash = folder.indexOf(u'/', from);
        const QString next = folder.mid(from, slash - from + 1);
        if (kept.size() + next.size() >= room)
            break;
        kept += next;
        from = slash + 1;
    }
    return kept + QStringLiteral(".../") + name;
}

QString TzqFiles::GetShortDOSPath(const QString &SLongName)
{
    if (SLongName.isEmpty() || !EntryExists(SLongName))
        throw Exception(QStringLiteral("unable to determine short path name from ") + SLongName);
    return SLongName;
}

QString TzqFiles::GetTempPath()
{
    return CheckPathExt(QDir::tempPath());
}

QString TzqFiles::GetUserTempPath()
{
    return TzqTools::GetSpecialFolderPath(0x1C) + QStringLiteral("Temp/");
}

QString TzqFiles::GetWinPath(bool UserSpecific)
{
    // A session has no Windows folder of its own here.
    Q_UNUSED(UserSpecific);
    return TzqWin32::GetWindowsDirectory();
}

QString TzqFiles::GetSpecialFolder(qint32 Folder)
{
    QString path = TzqTools::GetSpecialFolderPath(Folder);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

qint64 TzqFiles::GetFreeDiskSpace(const QString &Path, bool InMB)
{
    const QString path = Trim(Path);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return -1;
    // Asked of the file system itself: the mount table may not show the path's mount (a chroot's
    // root is none), and the free room is known all the same.
    struct statvfs fs = {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0) {
        qCWarning(lcSystem) << "free disk space unknown:" << path << qt_error_string(errno);
        return -1;
    }
    const qint64 bytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    return InMB ? bytes / 1048576 : bytes;
}

} // namespace zq
