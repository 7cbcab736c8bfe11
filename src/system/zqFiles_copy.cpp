// Copies, moves, deletes and wiping.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Logging.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

using namespace system_p;

QByteArray osPath(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when it goes out of scope, keeping errno.
class FdGuard
{
public:
    // Takes ownership of the descriptor; a negative one is allowed and is not closed.
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0) {
            // close() may set errno, which would hide the cause of an earlier failure from the
            // code that reads it after the scope ends.
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    // Two guards for one descriptor would close it twice, the second time perhaps hitting a file
    // opened in between.
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;

private:
    int m_fd;
};

// Copies every byte from one descriptor to the other; false on a read or write error.
bool pumpBytes(int from, int to)
{
    std::vector<char> buffer(65536);
    for (;;) {
        // A signal can interrupt the call before any byte is read; that is no error, so the read
        // is repeated.
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the end of the source and thus success, a negative count a read error.
        if (got <= 0)
            return got == 0;
        // A write may take less than asked: of 65536 bytes read, 40000 may go out first and the
        // other 25536 in the next round.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, since going on without progress could loop for ever.
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// A copy takes over the source's permissions and last-write time, as a
// file copy of the system does; a file system that keeps neither still gets the bytes.
void takeOverMetadata(int fd, const struct stat &source)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // last-write time.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = source.st_mtim;
    (void)::fchmod(fd, source.st_mode & 0777);
    (void)::futimens(fd, times);
}

// A regular file opened for reading, closed with the object.
class SourceFile
{
public:
    explicit SourceFile(const QString &path)
    {
        m_fd = ::open(osPath(path).constData(), O_RDONLY | O_CLOEXEC);
        // The type is read from the open descriptor, not from the path, so the answer belongs to
        // the very file that will be copied, even if the name is given to another one meanwhile.
        if (m_fd >= 0 && (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            // fstat succeeds on a folder or device and sets no error, so one is supplied for
            // callers that build a message from errno.
            errno = EISDIR;
        }
    }
    ~SourceFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The descriptor has one owner; a copied object would close it a second time.
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const struct stat &status() const { return m_status; }

private:
    int m_fd = -1;
    // Filled by the constructor's fstat, so it describes the source only while isOpen() is true.
    struct stat m_status
    {
    };
};

// Tells where copyOver stopped, from which StreamCopyFile chooses the exception to raise.
enum class CopyStage { Done, Source, Target, Write };

// Copies Source over Destination through a temporary file beside it, so a failed
// copy leaves the former target as it was.
CopyStage copyOver(const QString &source, const QString &destination)
{
    // The source is opened first, so a missing one ends the copy before anything is created beside
    // the target.
    const SourceFile in(source);
    if (!in.isOpen())
        return CopyStage::Source;
    QSaveFile out(destination);
    // pumpBytes writes straight to the descriptor, past QSaveFile's own buffering, so the object
    // must not hold back data of its own.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return CopyStage::Target;
    if (!pumpBytes(in.fd(), out.handle())) {
        out.cancelWriting();
        return CopyStage::Write;
    }
    // Comes after the bytes, because each write would set the last-write time anew, and before
    // commit, so the file appears under its final name with its metadata in place.
    takeOverMetadata(out.handle(), in.status());
    return out.commit() ? CopyStage::Done : CopyStage::Write;
}

bool copyReplacing(const QString &source, const QString &destination)
{
    return copyOver(source, destination) == CopyStage::Done;
}

// A missing file or a failed hash counts as "not the same", so callers go on as for different
// files instead of getting an exception.
bool haveSameContent(const QString &one, const QString &two)
{
    if (!QFileInfo(one).isFile() || !QFileInfo(two).isFile())
        return false;
    try {
        return TzqMD5::GetMD5FromFile(one) == TzqMD5::GetMD5FromFile(two);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

QString copyToFreeName(const QString &source, const QString &destination)
{
    // Finding a name and taking it are one step: the callback creates the file exclusively, so no
    // other process can take the name between a test and the copy.
    return ClaimFreeName(destination, [&](const QString &name) { return CopyExclusive(source, name); });
}

QString moveToFreeName(const QString &source, const QString &destination)
{
    return ClaimFreeName(destination, [&](const QString &name) { return MoveExclusive(source, name); });
}

// The folders a mask operation visits: Source's folder part first, with
// SubFolders every folder below it, depth first.
QStringList maskFolders(const QString &source, bool subFolders)
{
    TStringList list;
    // The start folder must stay first in the list, because callers cut its length off every
    // folder to get the path relative to the start.
    list.Add(FolderPart(source));
    if (subFolders)
        TzqFiles::GetPathList(FolderPart(source), list, false, true);
    QStringList folders;
    for (qint32 i = 0; i < list.Count(); ++i)
        folders.append(list.Strings(i));
    return folders;
}

// Program files and libraries, which a clean-up with RetainExecutables keeps.
bool isProgramFile(const QString &name)
{
    static const QStringList kProgramExtensions = {QStringLiteral(".dll"), QStringLiteral(".exe"),
                                                   QStringLiteral(".com"), QStringLiteral(".sys"),
                                                   QStringLiteral(".so")};
    if (kProgramExtensions.contains(LowerCaseStr(NameExtension(name))))
        return true;
    // Versioned shared objects: "libname.so.1.2".
    const QString lower = LowerCaseStr(name);
    // For "libz.so.1.2" the match is at 4 and the version "1.2", so the file is kept.
    // "notes.so.bak" leaves "bak", which is no version.
    const qsizetype so = lower.lastIndexOf(QStringLiteral(".so."));
    if (so < 0)
        return false;
    const QString version = lower.mid(so + 4);
    return !version.isEmpty() &&
           std::all_of(version.cbegin(), version.cend(), [](QChar c) { return c.isDigit() || c == u'.'; });
}

bool removeEmptyFolder(const QString &path)
{
    // rmdir refuses a folder that still holds anything, so this can be called without looking
    // inside first.
    return !path.isEmpty() && ::rmdir(osPath(path).constData()) == 0;
}

// The target of a keeping-path copy: the start folder + the source's own path.
// Steps up ("..") in the source cannot leave the start folder.
QString keptPathTarget(const QString &source, const QString &startPath)
{
    // Whatever stands before the first slash is dropped: "c:/a/b.txt" gives "/a/b.txt". A name
    // without a slash just gets one in front.
    const qsizetype slash = source.indexOf(u'/');
    QString own = slash < 0 ? source : source.mid(slash);
    if (!own.startsWith(u'/'))
        own.prepend(u'/');
    own = QDir::cleanPath(own);
    // Each round takes one leading step up away: "/../../a" becomes "/../a" and then "/a". A lone
    // "/.." has no slash after it and is handled below.
    while (own.startsWith(QStringLiteral("/../")))
        own.remove(0, 3);
    if (own == u"/..")
        own = QStringLiteral("/");
    QString target = Trim(startPath + own);
    // Searching from index 1 leaves a double slash at the very start alone. Elsewhere "/base/" and
    // "/a" join to "/base//a", which becomes "/base/a".
    for (qsizetype i = target.indexOf(QStringLiteral("//"), 1); i >= 0;
         i = target.indexOf(QStringLiteral("//"), 1))
        target.remove(i, 1);
    return target;
}

// The keeping-path copies: creates the target's folders and lets `copy` copy to
// it; a target longer than 254 characters raises with errorWhenTooLong, else
// any error there gives False.
template <typename Copy>
bool copyKeepingPath(const QString &source, const QString &startPath, bool errorWhenTooLong, Copy &&copy)
{
    const QString target = keptPathTarget(source, startPath);
    // A target of 254 characters still takes this branch, where exceptions reach the caller; from
    // 255 on they are raised at once or turned into false. The second argument of `copy` tells it
    // which case it is in.
    if (target.size() <= 254) {
        TzqFiles::CreatePath(target, true);
        return copy(target, false);
    }
    if (errorWhenTooLong)
        throw Exception(QStringLiteral("destination path to long"));
    try {
        TzqFiles::CreatePath(target, true);
        return copy(target, true);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

} // namespace

namespace system_p {

ClaimResult CopyExclusive(const QString &Source, const QString &Destination)
{
    // Opened before the target is created, so a source that cannot be read leaves no empty file
    // behind.
    const SourceFile in(Source);
    if (!in.isOpen())
        return ClaimResult::Failed;
    // O_EXCL makes creation fail on a name in use. The umask may take bits from the mode given
    // here; takeOverMetadata sets them again afterwards.
    const int out = ::open(osPath(Destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           in.status().st_mode & 0777);
    // Taken is kept apart from Failed so that a caller can tell a name in use from an error that
    // another name would not cure.
    if (out < 0)
        return errno == EEXIST ? ClaimResult::Taken : ClaimResult::Failed;
    bool ok = pumpBytes(in.fd(), out);
    takeOverMetadata(out, in.status());
    // Some file systems report a failed write only on closing, so the copy does not count as
    // complete until this succeeds.
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        // The incomplete target is removed, and errno is kept across the unlink because callers
        // turn it into their message.
        const int saved = errno;
        ::unlink(osPath(Destination).constData());
        errno = saved;
        return ClaimResult::Failed;
    }
    return ClaimResult::Claimed;
}

// Tries three ways in turn, a no-replace rename, a hard link and a copy with deletion. Each of
// them fails on a name already in use, so an existing target is not overwritten.
ClaimResult MoveExclusive(const QString &Source, const QString &Destination)
{
    const QByteArray from = osPath(Source), to = osPath(Destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return ClaimResult::Claimed;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a new link fails on a taken name too.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return ClaimResult::Claimed;
        }
        // The link attempt has its own outcome, and the tests below must judge that one: it too
        // can meet a taken name or another file system.
        error = errno;
    }
    if (error == EEXIST)
        return ClaimResult::Taken;
    // Only a target on another file system can be reached by copying instead; for other errors the
    // move ends here.
    if (error != EXDEV)
        return ClaimResult::Failed;
    // Another file system: copy, then delete the source.
    const ClaimResult copied = CopyExclusive(Source, Destination);
    if (copied != ClaimResult::Claimed)
        return copied;
    // If the source cannot be deleted, the fresh copy is taken back, so a failed move leaves the
    // file in its old place alone and not in both.
    if (::unlink(from.constData()) != 0) {
        const int saved = errno;
        ::unlink(to.constData());
        errno = saved;
        return ClaimResult::Failed;
    }
    return ClaimResult::Claimed;
}

} // namespace system_p

// --- Single files --------------------------------------------------------------------------

bool TzqFiles::CopyFile32(const QString &Source, const QString &Destination)
{
    // Does not overwrite: a target that exists makes the copy fail and stays as it was.
    return CopyExclusive(Source, Destination) == ClaimResult::Claimed;
}

bool TzqFiles::CopyFile32(const QString &Source, const QString &Destination, quint32 CopyFlags)
{
    if (CopyFlags & COPY_FILE_FAIL_IF_EXISTS)
        return CopyFile32(Source, Destination);
    return copyReplacing(Source, Destination);
}

bool TzqFiles::CopyFile32(const QString &Source, const QString &Destination, TzqEXISTS_MODE ExistMode)
{
    switch (ExistMode) {
    case IF_SAME_DO_NOTHING:
        // Copies nothing in either case and just tells whether the contents match, whereas
        // StreamCopyFile goes on to copy in this mode when the files differ.
        return haveSameContent(Source, Destination);
    case OVERWRITE:
        return copyReplacing(Source, Destination);
    case UNIQE_FILENAME:
        return CopyFileWithUniqueFileName(Source, Destination);
    case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
        // Already equal content counts as success without a copy; anything else goes to a free
        // name, leaving a different target untouched.
        return haveSameContent(Source, Destination) || !copyToFreeName(Source, Destination).isEmpty();
    }
    // Reached only with a value outside the four modes.
    return false;
}

bool TzqFiles::StreamCopyFile(const QString &Source, const QString &Destination, TzqEXISTS_MODE ExistMode)
{
    bool toFreeName = false;
    try {
        // A missing source raises in here and ends as false through the catch below; a missing
        // target merely gives false for `same`. As file names are compared too, equal bytes under
        // another name do not count as the same.
        const bool same = CompareFile(Source, Destination, true, false, true);
        switch (ExistMode) {
        case IF_SAME_DO_NOTHING:
            if (same)
                return true;
            break;
        case OVERWRITE:
            // A file copied onto itself already holds what it would get.
            if (IsSameFile(Source, Destination))
                return true;
            // Must follow the same-file test above, since with one file behind both paths this
            // unlink could take the source away.
            if (same)
                ::unlink(osPath(Destination).constData());
            break;
        case UNIQE_FILENAME:
            // A different file at the target is never overwritten in this mode.
            toFreeName = true;
            break;
        case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
            // Uses the content alone, unlike `same`: copying "a.txt" to a "b.txt" with equal bytes
            // is already done.
            if (haveSameContent(Source, Destination))
                return true;
            toFreeName = true;
            break;
        default:
            return false;
        }
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
    // From here on failures raise, because this part stands outside the try block; problems while
    // comparing gave false.
    if (toFreeName) {
        if (copyToFreeName(Source, Destination).isEmpty())
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                    .arg(Destination, TzqTools::GetLastErrorMessage()));
        return true;
    }
    switch (copyOver(Source, Destination)) {
    case CopyStage::Done:
        return true;
    case CopyStage::Source:
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(Source, TzqTools::GetLastErrorMessage()));
    case CopyStage::Target:
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(Destination, TzqTools::GetLastErrorMessage()));
    case CopyStage::Write:
        break;
    }
    throw EWriteError(QStringLiteral("Stream write error"));
}

bool TzqFiles::StreamCopyFileKeepingPath(const QString &Source, const QString &DestinationStartPath,
                                         bool ErrorWhenPathToLong, TzqEXISTS_MODE ExistMode)
{
    // The errors StreamCopyFile raises pass through for a target of normal length, but become
    // false for one that is too long.
    return copyKeepingPath(
        Source, DestinationStartPath, ErrorWhenPathToLong,
        [&](const QString &target, bool) { return StreamCopyFile(Source, target, ExistMode); });
}

bool TzqFiles::CopyFileKeepingPath32(const QString &Source, const QString &DestinationStartPath,
                                     bool ErrorWhenPathToLong, TzqEXISTS_MODE ExistMode)
{
    // A long target is only ever copied to when it is free.
    return copyKeepingPath(
        Source, DestinationStartPath, ErrorWhenPathToLong, [&](const QString &target, bool isLong) {
            return isLong ? CopyFile32(Source, target) : CopyFile32(Source, target, ExistMode);
        });
}

bool TzqFiles::MoveFile32(const QString &Source, const QString &Destination)
{
    // A target that exists is not replaced; the result is then false and the source stays.
    return MoveExclusive(Source, Destination) == ClaimResult::Claimed;
}

bool TzqFiles::ForceMoveFile32(const QString &Source, const QString &Destination)
{
    // Attributes do not stand in the way of a move here.
    return !moveToFreeName(Source, Destination).isEmpty();
}

QString TzqFiles::ForceMoveFile32(const QString &Source, const QString &Destination, TzqEXISTS_MODE ExistMode)
{
    // Both times are read before the move, as nothing is left under the source's name afterwards.
    const TDateTime created = GetCreationTimeOfFile(Source);
    const TDateTime written = GetFileChangeDate(Source);
    QString used;
    switch (ExistMode) {
    case IF_SAME_DO_NOTHING:
        // An equal target means there is nothing to do: the source stays, and the empty result
        // says that no name was used.
        if (haveSameContent(Source, Destination))
            return QString();
        used = moveToFreeName(Source, Destination);
        if (!used.isEmpty()) {
            SetFileCreationDate(used, created);
            SetFileLastWriteDate(used, written);
        }
        return used;
    case OVERWRITE:
        if (!MoveFile32(Source, Destination))
            return QString();
        SetFileDate(Destination, created);
        SetFileLastWriteDate(Destination, written);
        return Destination;
    case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
        if (haveSameContent(Source, Destination)) {
            // A file moved onto itself is where it should be: deleting the source would delete it.
            if (!IsSameFile(Source, Destination))
                ForceDeleteFile(Source);
            return Destination;
        }
        // The contents differ, so the file moves to a free name just as in the next mode.
        [[fallthrough]];
    case UNIQE_FILENAME:
        used = moveToFreeName(Source, Destination);
        if (!used.isEmpty())
            SetFileLastWriteDate(used, written);
        return used;
    }
    return QString();
}

// --- By mask -----------------------------------------------------------------------------------

qint32 TzqFiles::CopyFile32(const QString &Source, const QString &Destination, bool SubFolders)
{
    // The folder list is complete before the first copy, so folders created below the source by
    // this call are not visited in turn.
    const QStringList folders = maskFolders(Source, SubFolders);
    const QString mask = NamePart(Source);
    qint32 copied = 0;
    for (const QString &folder : folders) {
        // With "/in/" as start folder and "/out/" as destination, "/in/a/" leaves "a/" and so goes
        // to "/out/a/".
        const QString target = FolderPart(Destination) + folder.mid(folders.first().size());
        CreatePath(target, true);
        for (const QFileInfo &info : FindEntries(folder + mask))
            if (IsPlainFile(info) && copyReplacing(folder + info.fileName(), target + info.fileName()))
                ++copied;
    }
    // Counts the files really copied; one that failed is passed over without an error.
    return copied;
}

qint32 TzqFiles::MoveFile32(const QString &Source, const QString &Destination, bool SubFolders,
                            bool IgnoreFileAttributes, bool DeleteSourcePaths)
{
    const QStringList folders = maskFolders(Source, SubFolders);
    const QString mask = NamePart(Source);
    qint32 moved = 0;
    for (const QString &folder : folders) {
        const QString target = FolderPart(Destination) + folder.mid(folders.first().size());
        CreatePath(target, true);
        for (const QFileInfo &info : FindEntries(folder + mask)) {
            // IgnoreFileAttributes widens the choice from plain files to whatever isFile()
            // accepts.
            const bool wanted = IsPlainFile(info) || (IgnoreFileAttributes && info.isFile());
            if (wanted && MoveFile32(folder + info.fileName(), target + info.fileName()))
                ++moved;
        }
    }
    // Backwards, because a parent stands before its subfolders in the list and can be removed only
    // once they are gone. Folders that still hold files stay.
    if (DeleteSourcePaths)
        for (qsizetype i = folders.size() - 1; i >= 0; --i)
            removeEmptyFolder(folders.at(i));
    return moved;
}

qint32 TzqFiles::SyncCopyFile32(const QString &Source, const QString &Destination, bool SubFolders,
                                bool OverWrite, bool RaiseExceptions, TStringList *ExclusionPaths)
{
    const QString destination = CheckPathExt(Destination);
    const QString mask = NamePart(Source);
    QStringList folders = maskFolders(Source, SubFolders);
    // Taken before exclusions are applied: the start folder may itself be excluded, and the
    // relative paths below still depend on its length.
    const QString sourceRoot = folders.first();
    if (ExclusionPaths) {
        // This changes the caller's own list, whose entries remain in upper case after the call.
        for (qint32 i = 0; i < ExclusionPaths->Count(); ++i)
            ExclusionPaths->SetStrings(i, UpperCaseStr(ExclusionPaths->Strings(i)));
        folders.removeIf([&](const QString &folder) {
            const QString upper = UpperCaseStr(folder);
            // The whole path must match, so excluding a folder does not exclude the folders below
            // it; they need entries of their own.
            for (qint32 i = 0; i < ExclusionPaths->Count(); ++i)
                if (ExclusionPaths->Strings(i) == upper)
                    return true;
            return false;
        });
    }
    qint32 copied = 0;
    for (const QString &folder : folders) {
        const QString target = destination + folder.mid(sourceRoot.size());
        CreatePath(target, true);
        for (const QFileInfo &info : FindEntries(folder + mask)) {
            if (!IsPlainFile(info))
                continue;
            const QString from = folder + info.fileName(), to = target + info.fileName();
            // Without OverWrite a file is skipped only when both times agree; an existing target
            // with another time is still replaced.
            if (!OverWrite && QFileInfo(to).isFile() && GetFileDateTime(to) == GetFileDateTime(from))
                continue;
            // Without RaiseExceptions a failed copy is just not counted. With it, the exception
            // also ends the call before anything is deleted from the destination.
            if (copyReplacing(from, to))
                ++copied;
            else if (RaiseExceptions)
                throw Exception(QStringLiteral("copy file ") + from + QStringLiteral(" to ") + to +
                                QStringLiteral(" failed (") + TzqTools::GetLastErrorMessage() + u')');
        }
    }
    // What the source no longer has goes from the destination.
    TStringList targets;
    targets.Add(destination);
    if (SubFolders)
        GetPathList(destination, targets, false, true);
    // From the deepest folder up, so that a parent emptied by the removal of its subfolders can be
    // removed in its turn.
    for (qint32 i = targets.Count() - 1; i >= 0; --i) {
        const QString folder = targets.Strings(i);
        // The way back from target to source: with roots "/out/" and "/in/", "/out/a/" is checked
        // against "/in/a/".
        const QString counterpart = sourceRoot + folder.mid(destination.size());
        for (const QFileInfo &info : FindEntries(folder + mask)) {
            // Read-only files stay even when the source lacks them, as do files the mask does not
            // match. Excluded folders are looked up in the source as well, so files present there
            // are kept.
            if (!IsPlainFile(info) || (AttributesOf(info) & faReadOnly) ||
                QFileInfo(counterpart + info.fileName()).isFile())
                continue;
            ::unlink(osPath(folder + info.fileName()).constData());
        }
        // Only a folder that the source does not have is removed; one that exists there stays even
        // if it is empty.
        if (!QFileInfo(counterpart).isDir())
            removeEmptyFolder(folder);
    }
    return copied;
}

// --- Deleting ----------------------------------------------------------------------------------

qint32 TzqFiles::DeleteFile32(const QString &Source, quint32 AgeInMin, bool Subfolder, bool RetainExecutables)
{
    const QString mask = NamePart(Source);
    qint32 deleted = 0;
    for (const QString &folder : maskFolders(Source, Subfolder)) {
        for (const QFileInfo &info : FindEntries(folder + mask)) {
            if (!IsPlainFile(info))
                continue;
            const QString path = folder + info.fileName();
            // An age of 0 switches the limit off. With 30, a file 29 minutes old stays and one of
            // 30 minutes goes.
            if (AgeInMin != 0 && GetFileAgeInMinutes(path) < qint64(AgeInMin))
                continue;
            if (RetainExecutables && isProgramFile(info.fileName()))
                continue;
            if (ForceDeleteFile(path))
                ++deleted;
        }
    }
    return deleted;
}

bool TzqFiles::ForceDeleteFile(const QString &Filename)
{
    // Read-only and hidden files go like any other here; retries cover a
    // holder that is about to let go. A link goes, never its target.
    const QByteArray path = osPath(Filename);
    // Ten failed attempts of 100 ms each block the caller for about a second. A name that does not
    // exist skips the loop and counts as deleted.
    for (int attempt = 0; attempt < 10 && EntryExists(Filename); ++attempt)
        if (::unlink(path.constData()) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !EntryExists(Filename);
}

bool TzqFiles::MoveFileToRecycleBin(const QString &SFileName)
{
    return !SFileName.isEmpty() && QFile::moveToTrash(SFileName);
}

bool TzqFiles::WipeFile(const QString &SzFilename, qint32 RewrittenTimes, qint32 RenameTimes)
{
    // A link is not followed: wiping must not reach a file outside the folder.
    int fd = ::open(osPath(SzFilename).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    {
        // The inner block closes this descriptor before the file is renamed and before `fd` is
        // used again for the truncating open.
        const FdGuard guard(fd);
        std::vector<char> chunk(65536);
        for (;;) {
            // The place of the chunk is noted before the read moves on. pwrite writes there
            // without moving the offset, so the next read continues behind the chunk.
            const off_t position = ::lseek(fd, 0, SEEK_CUR);
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got < 0)
                ok = false;
            if (got <= 0)
                break;
            // A count below 1 means 7 passes.
            if (RewrittenTimes < 1)
                RewrittenTimes = 7;
            bool shortWrite = false;
            for (qint32 pass = 1; pass <= RewrittenTimes && !shortWrite; ++pass) {
                char pattern;
                // Passes 1, 3 and 5 write 0x00, passes 2, 4 and 6 write 0xFF and pass 7 writes
                // 0xF6. From pass 8 on, one random capital letter fills the chunk in each pass.
                if (pass <= 6)
                    pattern = pass % 2 == 1 ? char(0x00) : char(0xFF);
                else if (pass == 7)
                    pattern = char(0xF6);
                else
                    pattern = char('A' + QRandomGenerator::global()->bounded(26));
                // Only the bytes just read are filled and written; using the whole buffer for the
                // last, shorter chunk would make the file grow.
                std::fill(chunk.begin(), chunk.begin() + got, pattern);
                shortWrite = ::pwrite(fd, chunk.data(), size_t(got), position) != got;
            }
            if (shortWrite) {
                ok = false;
                break;
            }
        }
        // Sends the overwritten data to the device now, because the truncation below would let the
        // system drop pages not yet written.
        if (::fdatasync(fd) != 0)
            ok = false;
    }
    // Renamed inside its own folder, so the name left behind tells nothing.
    QString current = SzFilename;
    const QString folder = FolderPart(SzFilename);
    for (qint32 i = 0; i < RenameTimes; ++i) {
        const QString next = folder + QString::fromLatin1(TzqStrings::CreateGuidStr());
        // A failed rename makes the result false but does not stop the deletion, which goes on
        // under the last name that worked.
        if (MoveExclusive(current, next) != ClaimResult::Claimed) {
            ok = false;
            break;
        }
        // The truncation and the unlink below go by name, so `current` must follow each rename.
        current = next;
    }
    fd = ::open(osPath(current).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::close(fd) != 0)
        ok = false;
    // Done even if an earlier step failed, so a false result does not mean that the file is still
    // there.
    if (::unlink(osPath(current).constData()) != 0)
        ok = false;
    return ok;
}

void TzqFiles::SecureDeleteFiles(const QString &APath, const QString &AFindMask, bool AWithSub,
                                 qint32 RewrittenTimes, qint32 RenameTimes)
{
    if (APath.isEmpty() || AFindMask.isEmpty())
        return;
    const QString path = APath.endsWith(u'/') ? APath : APath + u'/';
    // A folder that matches the mask is left alone, as WipeFile cannot open it for writing.
    // Results are not collected, so one failed file does not stop the rest.
    for (const QFileInfo &info : FindEntries(path + AFindMask))
        WipeFile(path + info.fileName(), RewrittenTimes, RenameTimes);
    if (!AWithSub)
        return;
    const QDir dir(path);
    // Links to folders are left out, which keeps the descent inside APath and free of loops.
    const QStringList subFolders =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : subFolders)
        SecureDeleteFiles(path + name + u'/', AFindMask, true, RewrittenTimes, RenameTimes);
}

} // namespace zq
