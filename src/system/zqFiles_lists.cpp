// File lists by age and date, folder lists, file types and free names.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Logging.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace system_p {

// Offers one candidate name after another to `Attempt`, which tries to take it and reports back.
// Leaving the taking to the callback lets a caller test and create in one step. Taken moves on to
// the next name; Failed ends the search with an empty string.
QString ClaimFreeName(const QString &Destination, quint32 MaxRetry, const QString &Separator,
                      bool AlwaysAddId, bool WithLeadingZero, const ClaimAttempt &Attempt)
{
    const qsizetype extensionLength = NameExtension(Destination).size();
    const QString stem = Destination.left(Destination.size() - extensionLength);
    const QString extension = Destination.right(extensionLength);
    // A MaxRetry of 0 is raised to 1, so at least the first candidate comes before the time
    // stamps. The 64-bit counter can't wrap at the largest quint32 limit.
    const quint64 numbered = qMax<quint64>(MaxRetry, 1);
    for (quint64 n = 1;; ++n) {
        QString candidate;
        // The plain name stands for number 1, so "doc.txt" with separator "-" is followed by
        // "doc-2.txt". With AlwaysAddId the series starts at "doc-1.txt".
        if (n == 1 && !AlwaysAddId) {
            candidate = Destination;
        } else if (n <= numbered) {
            const QString number = QString::number(n);
            candidate = stem + Separator + (WithLeadingZero ? TzqStrings::FillStrNullW(number, 6) : number) +
                        extension;
        } else {
            // Every numbered name is taken: a time stamp, until one is free.
            candidate =
                stem + Separator + FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), Now()) + extension;
        }
        // The loop has no upper bound of its own. It ends when the callback answers Claimed or
        // Failed, so a callback must report a lasting error as Failed, never as Taken.
        switch (Attempt(candidate)) {
        case ClaimResult::Claimed:
            return candidate;
        case ClaimResult::Failed:
            return QString();
        case ClaimResult::Taken:
            break;
        }
    }
}

// The usual numbering: the plain name first, then "-2", "-3" and so on without leading zeros.
QString ClaimFreeName(const QString &Destination, const ClaimAttempt &Attempt)
{
    return ClaimFreeName(Destination, 99999999, QStringLiteral("-"), false, false, Attempt);
}

} // namespace system_p

using namespace system_p;

namespace {

// The walk of the age and date lists: every entry of the search that is no
// folder, has one of the attribute bits and passes `take`.
template <typename Take>
quint32 collectFiles(const QString &path, TStringList &fileList, qint32 attributes, qint32 maxFiles,
                     Take &&take)
{
    // TStringList drops duplicates only while it is sorted, so both settings are needed. They stay
    // set on the caller's list afterwards.
    fileList.SetSorted(true);
    fileList.SetDuplicates(dupIgnore);
    const QString folder = FolderPart(path);
    quint32 count = 0;
    try {
        for (const QFileInfo &info : FindEntries(path)) {
            if (info.isDir() || !(AttributesOf(info) & attributes))
                continue;
            // The path is built from the caller's own folder part, so a relative search gives
            // relative names.
            const QString file = folder + info.fileName();
            if (take(file, info)) {
                fileList.Add(file);
                // Counts the entries taken, including those the list already held and dropped as
                // duplicates.
                ++count;
            }
            // The limit applies to the whole list, with entries it held before the call. Zero or
            // less means no limit.
            if (maxFiles > 0 && fileList.Count() >= maxFiles)
                break;
        }
    } catch (...) {
        // An error ends the walk but not the call: what was collected so far stays in the list and
        // is counted.
        ZQ_LOG_CAUGHT(lcSystem);
    }
    return count;
}

// Calendar days back from today 00:00, as minutes of age.
quint32 daysToMinutes(quint32 days)
{
    // Zero stays zero, because the minute lists read it as "no limit".
    if (days == 0)
        return 0;
    const TDateTime now = Now();
    // Day 1 is today since midnight, day 2 starts yesterday at midnight. At 10:30, 3 days give
    // 4320 + 630 - 1440 = 3510 minutes, which is 00:00 two days ago.
    return days * 1440 + quint32(HourOf(now) * 60 + MinuteOf(now)) - 1440;
}

// True when the path contains one of the entries. A null list ignores nothing.
bool containsIgnored(const QString &path, const TStrings *ignored)
{
    if (!ignored)
        return false;
    for (qint32 i = 0; i < ignored->Count(); ++i) {
        const QString entry = ignored->Strings(i);
        // Empty entries are skipped, so a blank line in the list doesn't rule out folders.
        if (!entry.isEmpty() && TzqStrings::Contains(path, entry, true))
            return true;
    }
    return false;
}

// The stand-in for the system's temporary names: "~" and four hexadecimal digits.
QString tempServiceName(quint32 number)
{
    // For example, 26 gives "~001A".
    return QStringLiteral("~") + QString::number(number, 16).toUpper().rightJustified(4, u'0');
}

} // namespace

// --- Age and date lists ------------------------------------------------------------------------

quint32 TzqFiles::GetFileListByFileAgeInMinutes(const QString &Path, quint32 Minutes, TStringList &FileList,
                                                TFileAge FileAge, qint32 Attributes, qint32 MaxFiles)
{
    return collectFiles(Path, FileList, Attributes, MaxFiles, [&](const QString &file, const QFileInfo &) {
        // Zero minutes switches the age test off and takes each file that passed the attribute
        // test.
        if (Minutes == 0)
            return true;
        const qint64 age = GetFileAgeInMinutes(file);
        // The limit itself counts on both sides: a file exactly `Minutes` old is in the younger
        // list and in the older one. An age that could not be read arrives as 0 and so counts as
        // young.
        return FileAge == faYounger ? age <= qint64(Minutes) : age >= qint64(Minutes);
    });
}

quint32 TzqFiles::GetFileListByFileAgeInDays(const QString &Path, quint32 Days, TStringList &FileList,
                                             TFileAge FileAge, qint32 Attributes, qint32 MaxFiles)
{
    try {
        // With faYounger and 1 day at 10:30 the limit is 630 minutes, which means files written
        // today.
        return GetFileListByFileAgeInMinutes(Path, daysToMinutes(Days), FileList, FileAge, Attributes,
                                             MaxFiles);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return 0;
    }
}

quint32 TzqFiles::GetFileListByFileAgeBetweenInMinutes(const QString &Path, quint32 FromMinutes,
                                                       quint32 ToMinutes, TStringList &FileList)
{
    return collectFiles(Path, FileList, faAnyFile, 0, [&](const QString &file, const QFileInfo &) {
        const qint64 age = GetFileAgeInMinutes(file);
        // FromMinutes is the smaller age and ToMinutes the larger, both inclusive. A zero leaves
        // its side open.
        return (FromMinutes == 0 || age >= qint64(FromMinutes)) &&
               (ToMinutes == 0 || age <= qint64(ToMinutes));
    });
}

quint32 TzqFiles::GetFileListBetweenFileAgeInDays(const QString &Path, quint32 FromDays, quint32 ToDays,
                                                  TStringList &FileList)
{
    try {
        // The lower day number is the more recent end: at 10:30, days 2 to 4 become ages from 2070
        // to 4950 minutes.
        return GetFileListByFileAgeBetweenInMinutes(Path, daysToMinutes(FromDays), daysToMinutes(ToDays),
                                                    FileList);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return 0;
    }
}

quint32 TzqFiles::GetFileListByFileAgeBetweenDate(const QString &Path, TDateTime FromDate, TDateTime ToDate,
                                                  TStringList &FileList)
{
    return collectFiles(Path, FileList, faAnyFile, 0, [&](const QString &file, const QFileInfo &info) {
        // This is the packed time, so a file written at 12:00:01 is compared as 12:00:00. A file
        // without a usable time is compared as 0.
        const TDateTime written = GetFileDateTime(file);
        return FromDate <= written && written <= ToDate && EqualsFileName(info.fileName(), Path);
    });
}

// --- Folder lists ------------------------------------------------------------------------------

namespace {

// Adds the subfolders of `root` depth first, each parent before its children; DeletePath depends
// on this order. `root` must be empty or end in a slash, since names are appended directly.
void addSubFolders(const QString &root, TStringList &list, QSet<QString> &known, bool recursive)
{
    for (const QString &name : SubFolderNames(root)) {
        const QString path = root + name + u'/';
        // Names differ by case on this system: the lookup is exact.
        if (known.contains(path))
            continue;
        known.insert(path);
        list.Add(path);
        if (recursive)
            addSubFolders(path, list, known, true);
    }
}

} // namespace

bool TzqFiles::GetPathList(const QString &Root, TStringList &PathList, bool AddRoot, bool Recursive)
{
    const QString root = FolderPart(Root);
    if (AddRoot)
        PathList.Add(root);
    // The set starts with what the list already holds, so several calls can fill one list without
    // repeating subfolders. It also spares a search through the list for each folder.
    QSet<QString> known;
    for (qint32 i = 0; i < PathList.Count(); ++i)
        known.insert(PathList.Strings(i));
    addSubFolders(root, PathList, known, Recursive);
    return true;
}

// Adds bare folder names of one level, not paths, and doesn't look for duplicates.
bool TzqFiles::GetFlatPathList(const QString &Root, TStringList &PathList)
{
    for (const QString &name : SubFolderNames(CheckPathExt(Root)))
        PathList.Add(name);
    return true;
}

// Adds the subfolders of SSearchPath, which must end in a slash because names are appended
// directly. A folder matching IgnorePathes is left out with everything below it.
bool TzqFiles::GetSubDirs(const QString &SSearchPath, TStrings &ResultList, const TStrings *IgnorePathes,
                          bool Recusive, bool AddRoot)
{
    if (containsIgnored(SSearchPath, IgnorePathes))
        return false;
    ResultList.BeginUpdate();
    try {
        if (AddRoot)
            ResultList.Add(SSearchPath);
        // The whole level is added before the walk goes down, so the order is a/, b/, a/x/, unlike
        // the depth-first order of GetPathList.
        QStringList level;
        for (const QString &name : SubFolderNames(SSearchPath)) {
            const QString path = SSearchPath + name + u'/';
            if (containsIgnored(path, IgnorePathes))
                continue;
            ResultList.Add(path);
            level.append(path);
        }
        if (Recusive)
            for (const QString &path : level)
                GetSubDirs(path, ResultList, IgnorePathes, true, false);
    } catch (...) {
        // BeginUpdate and EndUpdate must stay paired, also on an error; otherwise the list would
        // remain in its updating state. The recursion nests the pairs.
        ResultList.EndUpdate();
        throw;
    }
    ResultList.EndUpdate();
    // Counts the whole list, so entries from before the call make the result true as well.
    return ResultList.Count() > 0;
}

// --- File types --------------------------------------------------------------------------------

bool TzqFiles::GetFilePathesWithTypesInList(const QString &AFilePath, const TStringList &AllowedList,
                                            TStringList &FilePathesResult, bool IsStarReplacerAllowed)
{
    // "*" in the extension is a wildcard either way.
    Q_UNUSED(IsStarReplacerAllowed);
    const QString extension = GetFileExtention(AFilePath);
    bool ok = true;
    qint32 added = 0;
    for (qint32 i = 0; i < AllowedList.Count(); ++i) {
        const QString type = u'.' + AllowedList.Strings(i);
        // The path's own extension serves as the pattern and the allowed type as the text, so one
        // path with a wildcard extension can match several types.
        if (!TzqStrings::EqualsExW(type, extension, true, true, true, false))
            continue;
        const QString path = TzqStrings::ReplaceW(AFilePath, extension, type);
        // Guards the replacement: a path that does not end in the new type is not added and turns
        // the final result to false, though paths added before or after it stay in the list.
        if (TzqStrings::EndsWith(path, type, true)) {
            FilePathesResult.Add(path);
            ++added;
        } else {
            ok = false;
        }
    }
    return ok && added > 0;
}

qint32 TzqFiles::GetFileTypesFromPathList(const TStringList &PathList, TStringList &ResultList)
{
    ResultList.SetDuplicates(dupIgnore);
    for (qint32 i = 0; i < PathList.Count(); ++i)
        ResultList.Add(GetFileExtention(PathList.Strings(i)));
    return ResultList.Count();
}

// True as soon as one entry of the list finds something. Entries may be masks, and folders and
// hidden files count as hits.
bool TzqFiles::FileTypeExists(const TStringList &FileList)
{
    for (qint32 i = 0; i < FileList.Count(); ++i)
        if (!FindEntries(FileList.Strings(i)).isEmpty())
            return true;
    return false;
}

// `Path` is put before each name unchanged, so it must bring its own trailing slash.
bool TzqFiles::FileTypeExists(const QString &Path, const TStringList &FileNameList)
{
    for (qint32 i = 0; i < FileNameList.Count(); ++i)
        if (!FindEntries(Path + FileNameList.Strings(i)).isEmpty())
            return true;
    return false;
}

bool TzqFiles::GetValidFileTypesInList(const QString &AFileName, const TStringList &AllowedList,
                                       TStringList &IncludedFileTypes, bool IsStarReplacerAllowed)
{
    const QString extension = Trim(GetFileExtention(AFileName));
    const bool all = IsStarReplacerAllowed && extension == u"*";
    qint32 added = 0;
    for (qint32 i = 0; i < AllowedList.Count(); ++i) {
        const QString type = AllowedList.Strings(i);
        // Compares without regard to case and outer spaces, but adds the type just as it is
        // written in AllowedList.
        if (all || UpperCaseStr(Trim(type)) == UpperCaseStr(extension)) {
            IncludedFileTypes.Add(type);
            ++added;
        }
    }
    return added > 0;
}

// --- Free names --------------------------------------------------------------------------------

QString TzqFiles::GetFreeFileName(const QString &Destination, quint32 MaxRetry, const QString &Separator,
                                  bool AlwaysAddId, bool WithLeadingZero)
{
    // Any entry takes a name, hidden files and folders included.
    return ClaimFreeName(
        Destination, MaxRetry, Separator, AlwaysAddId, WithLeadingZero,
        [](const QString &name) { return EntryExists(name) ? ClaimResult::Taken : ClaimResult::Claimed; });
}

// Builds a free name for a new file from the names of the files going into it. One file gives its
// own name, several give a list joined by commas, and none gives "Document". Files whose extension
// is not in ValidExtensions don't count.
QString TzqFiles::DetermineNewFilename(const QString &Destination, TStringList &FileList,
                                       const QString &ValidExtensions, const QString &NewExtension,
                                       qint32 MaxFilenameLength, qint32 MaxFinalLength)
{
    const QString folder = FolderPart(Destination);
    const QString extension = CheckFileExtension(NewExtension, true);
    // The added comma closes the last extension like the others. "pdf, .doc" becomes "PDF,DOC,",
    // so a file ending in .do looks for "DO," and is not taken for a .doc.
    QString valid = UpperCaseStr(ValidExtensions) + u',';
    valid.remove(u' ');
    valid.remove(u'.');
    QStringList candidates;
    for (qint32 i = 0; i < FileList.Count(); ++i) {
        const QString file = FileList.Strings(i);
        if (valid == u"*," || valid.contains(UpperCaseStr(NameExtension(file).mid(1)) + u','))
            candidates.append(file);
    }
    const auto pureName = [](const QString &file) {
        return TzqStrings::ReplaceW(ExtractPureFileName(file), QStringLiteral("  "), QStringLiteral(" "));
    };
    QString name;
    if (candidates.isEmpty()) {
        name = QStringLiteral("Document");
    } else if (candidates.size() == 1) {
        name = pureName(candidates.first());
    } else {
        QStringList names;
        for (const QString &file : candidates) {
            QString part = pureName(file);
            // Applies to several files only, and the dots come on top of the limit: with 5,
            // "Contract" becomes "Contr...".
            if (part.size() > MaxFilenameLength)
                part = part.left(qMax(MaxFilenameLength, 0)) + QStringLiteral("...");
            names.append(part);
        }
        name = names.join(QStringLiteral(", "));
    }
    if (!candidates.isEmpty()) {
        // Limits the name alone; folder, extension, the dots and a number added later are not
        // counted.
        if (name.size() > MaxFinalLength)
            name = name.left(qMax(MaxFinalLength, 0)) + QStringLiteral("...");
        // A cut right behind a dot would leave four dots in a row; this brings them back to three.
        name = TzqStrings::ReplaceW(name, QStringLiteral("...."), QStringLiteral("..."));
    }
    // The name is free at this moment but not reserved, so a second call before the file is
    // created can return the same one.
    return GetFreeFileName(folder + name + extension, 99999999, QStringLiteral("-"), false, false);
}

// Finds a name in TempDirectory and reserves it through a small companion file. For number 26 and
// "pdf" the result is "~001A000.pdf" and the companion "~001A.tmp". The result file itself is not
// created. `Ext` comes without a dot.
QString TzqFiles::CreateUniqueFilename(const QString &TempDirectory, const QString &Ext)
{
    const QString folder = CheckPathExt(TempDirectory);
    const quint32 start = QRandomGenerator::global()->bounded(0xFFFFu);
    for (quint32 i = 0; i < 0xFFFF; ++i) {
        // Runs through 1 to 65535 once each from a random start, so that callers seldom collide.
        // With start 65534 the first number is 65535 and the next wraps to 1. Zero never occurs.
        const QString stem = folder + tempServiceName((start + i) % 0xFFFF + 1);
        const QString result = stem + QStringLiteral("000.") + Ext;
        // Tested before the companion is created, so a number that can't be used leaves no stray
        // file behind.
        if (EntryExists(result))
            continue;
        // The reserving file stays, so no later call hands out the same name.
        const int fd = ::open(QFile::encodeName(stem + QStringLiteral(".tmp")).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return result;
        }
        // EEXIST means just this number is taken, so the next is tried. Other errors, such as a
        // missing folder, would hit the remaining numbers too and are thrown at once.
        if (errno != EEXIST)
            throw EOSError(TzqTools::GetLastErrorMessage());
    }
    // With all numbers used up, errno is set again because calls since the last failed open may
    // have changed it.
    errno = EEXIST;
    throw EOSError(TzqTools::GetLastErrorMessage());
}

// The copy itself claims the name, so the search goes on when a name turns out to be taken. The
// name finally used is not reported; an empty one means failure.
bool TzqFiles::CopyFileWithUniqueFileName(const QString &SourceFilepath, const QString &DestinationPath)
{
    return !ClaimFreeName(DestinationPath, [&](const QString &name) {
                return CopyExclusive(SourceFilepath, name);
            }).isEmpty();
}

bool TzqFiles::MoveFileWithUniqueFileName(const QString &SourceFilepath, const QString &DestinationPath)
{
    return !MoveAndGetFileWithUniqueFileName(SourceFilepath, DestinationPath).isEmpty();
}

// Returns the path the file ended up at, which can differ from DestinationPath by an added number,
// or an empty string on failure.
QString TzqFiles::MoveAndGetFileWithUniqueFileName(const QString &SourceFilepath,
                                                   const QString &DestinationPath)
{
    return ClaimFreeName(DestinationPath,
                         [&](const QString &name) { return MoveExclusive(SourceFilepath, name); });
}

// --- Names from text ---------------------------------------------------------------------------

QString TzqFiles::ConvertToFileName(const QString &Str)
{
    static const QString kAllowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                       "\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00DF.,;~-_+^(){}[]!\u00A7$%&#@\u20AC ");
    QString name = TzqStrings::DeleteControlChars(Str);
    // The slash, "*" and "?" are not in the allowed set, so the result is one name without a
    // folder part and never acts as a search mask.
    for (QChar &c : name)
        if (!kAllowed.contains(c))
            c = u'_';
    while (name.contains(QStringLiteral("__")))
        name.replace(QStringLiteral("__"), QStringLiteral("_"));
    while (name.contains(QStringLiteral("  ")))
        name.replace(QStringLiteral("  "), QStringLiteral(" "));
    // After the collapsing there is at most one leading underscore. As a space it falls to the
    // Trim below: "/etc/x" becomes "_etc_x" and then "etc_x".
    if (name.startsWith(u'_'))
        name[0] = u' ';
    name = Trim(name);
    // "." and ".." name folders, never a file.
    if (name.isEmpty() || name == u"." || name == u"..")
        return TzqStrings::CreateId().toString();
    return name;
}

} // namespace zq
