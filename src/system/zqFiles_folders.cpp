// The first-file search, existence tests and folder creation and removal.

#include "system/Logging.h"
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"
#include "text/zqStrings.h"

#include "platform/rtl/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace system_p {

bool HasWildcards(const QString &Name)
{
    return Name.contains(u'*') || Name.contains(u'?');
}

bool MaskMatches(const QString &Name, const QString &Mask)
{
    // Both masks take every entry, so "*.*" also matches a name without a dot, such as README.
    if (Mask == u"*" || Mask == u"*.*")
        return true;
    return TzqStrings::EqualsExW(Name, Mask, false, true, QStringLiteral("*"), QStringLiteral("?"));
}

// Splits the path into folder and mask and returns the matching entries, sorted by name. Wildcards
// count in the last part alone: one in the folder part, or a path ending in a slash, gives an
// empty list.
QFileInfoList FindEntries(const QString &Path)
{
    const QString folder = FolderPart(Path);
    const QString mask = NamePart(Path);
    if (mask.isEmpty() || HasWildcards(folder))
        return {};
    if (!HasWildcards(mask)) {
        if (mask == u"." || mask == u".." || !EntryExists(Path))
            return {};
        return {QFileInfo(Path)};
    }
    QFileInfoList found;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Hidden and System bring in dot files, broken links and special files such as sockets, which
    // QDir would otherwise leave out.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries)
        if (MaskMatches(info.fileName(), mask))
            found.append(info);
    return found;
}

// Links are left out, so a recursive walk built on this can't run in circles. Dot folders are left
// out too, as QDir::Hidden is not set.
QStringList SubFolderNames(const QString &Folder)
{
    const QDir dir(Folder.isEmpty() ? QStringLiteral(".") : Folder);
    return dir.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
}

bool IsHiddenEntry(const QFileInfo &Info)
{
    return Info.fileName().startsWith(u'.');
}

bool IsPlainFile(const QFileInfo &Info)
{
    return Info.isFile() && !IsHiddenEntry(Info);
}

qint32 AttributesOf(const QFileInfo &Info)
{
    qint32 attributes = 0;
    if (Info.isDir())
        attributes |= faDirectory;
    else if (Info.isFile())
        attributes |= faArchive;
    else
        attributes |= faSysFile;
    if (IsHiddenEntry(Info))
        attributes |= faHidden;
    // Looks at the owner's write bit, not at whether this process may write.
    if (!(Info.permissions() & QFileDevice::WriteOwner))
        attributes |= faReadOnly;
    return attributes ? attributes : faNormal;
}

} // namespace system_p

using namespace system_p;

namespace {

// The umask narrows the 0777 rights. A folder that already exists gives false.
bool makeFolder(const QString &path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
}

// rmdir refuses a folder that still has entries, so no file is ever deleted here.
bool removeFolder(const QString &path)
{
    return !path.isEmpty() && ::rmdir(QFile::encodeName(path).constData()) == 0;
}

} // namespace

bool TzqFiles::FileExists(const QString &Path)
{
    const QFileInfoList entries = FindEntries(Path);
    return std::any_of(entries.cbegin(), entries.cend(), IsPlainFile);
}

// A file that can't be opened for writing counts as in use, whatever the reason.
bool TzqFiles::FileIsInUse(const QString &FileName)
{
    if (!FileExists(FileName))
        return false;
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    // No share modes here: a holder's exclusive lock stands in for them.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Tests the folder part, not the last name: for "/a/b.txt" it asks whether "/a/" is a folder.
bool TzqFiles::PathExists(const QString &Path)
{
    const QString folder = CheckPathExt(FolderPart(Path));
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool TzqFiles::CreatePath(const QString &Path, bool CheckExistence)
{
    const QString folder = FolderPart(Path);
    if (CheckExistence && PathExists(Path))
        return true;
    bool created = false;
    // Creates one level per slash, because mkdir makes no parents: "/a/b/" tries "/", "/a/" and
    // "/a/b/". Failures on the upper levels are passed over since those often exist already; the
    // result is that of the deepest level.
    for (qsizetype slash = folder.indexOf(u'/'); slash >= 0; slash = folder.indexOf(u'/', slash + 1))
        created = makeFolder(folder.left(slash + 1));
    return created;
}

bool TzqFiles::DeletePath(const QString &Path, bool Recursive)
{
    const QString folder = FolderPart(Path);
    // Without a folder part a recursive walk would start in the current folder.
    if (folder.isEmpty())
        return false;
    if (!Recursive)
        return removeFolder(folder);
    TStringList folders;
    folders.Add(folder);
    GetPathList(folder, folders, false, true);
    bool ok = true;
    // GetPathList puts each parent before its subfolders, so going backwards removes the deepest
    // first, as rmdir requires. A failure doesn't stop the loop; the rest is still tried.
    for (qint32 i = folders.Count() - 1; i >= 0; --i)
        if (!removeFolder(folders.Strings(i)))
            ok = false;
    return ok;
}

bool TzqFiles::DirectoryIsEmpty(const QString &Path)
{
    const QFileInfo info(Path);
    // A missing folder has no entries to list either, so isDir must hold first. Without the Hidden
    // filter a folder holding nothing but dot files would pass as empty.
    return info.isDir() &&
           QDir(Path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool TzqFiles::DeleteDirectoryIsEmpty(const QString &Path)
{
    try {
        // If an entry appears between the test and the removal, rmdir fails and the entry
        // survives.
        return DirectoryIsEmpty(Path) && removeFolder(Path);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

} // namespace zq
