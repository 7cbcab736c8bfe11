#pragma once

// Stateless file and folder tools. Failures are reported by the result
// (False, 0, -1 or an empty text) unless an operation says it raises.
//
// Date-times are local TDateTime values. Two precisions occur: the full file
// time (milliseconds) and the packed form (whole seconds rounded down to an
// even second, years 1980 to 2107); each operation says which it uses.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "text/zqTypes_enums.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>

namespace zq {

// ==== Folders, copies, moves, deletes, whole files, paths; file lists and free names ====
//
// Paths use "/" as separator. The folder part of a path is its text up to and
// including the last "/". Windows file attributes map to this system as:
// hidden = the name starts with "."; system = neither a regular file nor a
// folder (devices, pipes, sockets); read-only = the owner may not write;
// archive = every regular file. A plain file is a regular file (or a link to
// one) that is not hidden. Folder walks never enter a linked folder, so no
// operation reaches outside the tree it was given.

// The rule for an existing target.
enum TzqEXISTS_MODE { IF_SAME_DO_NOTHING, OVERWRITE, UNIQE_FILENAME, IF_NOT_SAME_USE_UNIQUE_FILE_NAME };

// File attribute bits of the attribute filters.
inline constexpr qint32 faReadOnly = 0x01;
inline constexpr qint32 faHidden = 0x02;
inline constexpr qint32 faSysFile = 0x04;
inline constexpr qint32 faVolumeID = 0x08;
inline constexpr qint32 faDirectory = 0x10;
inline constexpr qint32 faArchive = 0x20;
inline constexpr qint32 faNormal = 0x80;
inline constexpr qint32 faAnyFile = 0x1FF;

// Copy flag of CopyFile32: fail when the target exists.
inline constexpr quint32 COPY_FILE_FAIL_IF_EXISTS = 0x1;

// ==== end of the folder and list declarations ====

class TzqFiles
{
public:
    TzqFiles() = delete;

    // ==== Existence and folders ====

    // True when a search for Path (wildcards * and ? in its last part) finds a plain file.
    static bool FileExists(const QString &Path);
    // True when the file exists and cannot be opened for reading and writing, or
    // another holder has locked it (CreateFileLock). A read-only file counts as in use.
    static bool FileIsInUse(const QString &FileName);
    // Whether the folder part of Path (trailing-slash rule applied) is an existing folder.
    static bool PathExists(const QString &Path);
    // Creates every level of the folder part of Path. The result is whether the
    // deepest folder was created; with CheckExistence an existing folder gives True at once.
    static bool CreatePath(const QString &Path, bool CheckExistence);
    // Removes the folder part of Path (with Recursive its sub-folders first); only
    // empty folders go, files are never deleted. True when no removal failed.
    static bool DeletePath(const QString &Path, bool Recursive);
    static bool DirectoryIsEmpty(const QString &Path);
    // Removes the folder when it exists and is empty; True when removed.
    static bool DeleteDirectoryIsEmpty(const QString &Path);

    // ==== Copy, move and delete ====

    // Copies keep the source's permissions and last-write time. A copy that
    // replaces a file writes a temporary file beside it and renames it over the
    // target, so a failed copy leaves the old file. Free names are claimed by
    // creating the file exclusively, never tested first and taken later.

    // Fails when Destination exists.
    static bool CopyFile32(const QString &Source, const QString &Destination);
    // CopyFlags 0 replaces an existing target; COPY_FILE_FAIL_IF_EXISTS does not.
    static bool CopyFile32(const QString &Source, const QString &Destination, quint32 CopyFlags);
    static bool CopyFile32(const QString &Source, const QString &Destination, TzqEXISTS_MODE ExistMode);
    // Copies every plain file matching Source's mask (with SubFolders from all
    // sub-folders too, keeping their layout) into Destination's folder, replacing
    // targets; the number copied.
    static qint32 CopyFile32(const QString &Source, const QString &Destination, bool SubFolders);
    // Raises the stream's error when the source cannot be read or the target not written.
    static bool StreamCopyFile(const QString &Source, const QString &Destination, TzqEXISTS_MODE ExistMode);
    // Copies below DestinationStartPath + the source's own folder path. A target
    // longer than 254 characters raises "destination path to long" with
    // ErrorWhenPathToLong.
    static bool StreamCopyFileKeepingPath(const QString &Source, const QString &DestinationStartPath,
                                          bool ErrorWhenPathToLong, TzqEXISTS_MODE ExistMode);
    static bool CopyFileKeepingPath32(const QString &Source, const QString &DestinationStartPath,
                                      bool ErrorWhenPathToLong, TzqEXISTS_MODE ExistMode);
    // Makes the Destination folder tree mirror Source's matching plain files: copies
    // new and changed files, deletes files and empty folders the source lacks.
    // ExclusionPaths (may be null) lists source folders to leave out; it is
    // upper-cased in place. The number copied.
    static qint32 SyncCopyFile32(const QString &Source, const QString &Destination, bool SubFolders,
                                 bool OverWrite, bool RaiseExceptions, rtl::TStringList *ExclusionPaths);
    // Moves one file; never replaces an existing target.
    static bool MoveFile32(const QString &Source, const QString &Destination);
    // Moves every plain file matching Source's mask (IgnoreFileAttributes: hidden
    // ones too) like the mask copy; DeleteSourcePaths then removes the emptied
    // source folders. The number moved.
    static qint32 MoveFile32(const QString &Source, const QString &Destination, bool SubFolders,
                             bool IgnoreFileAttributes, bool DeleteSourcePaths);
    // Moves a file to the free name of Destination.
    static bool ForceMoveFile32(const QString &Source, const QString &Destination);
    // Moves a file under an existing-target rule; the name used, empty when
    // nothing was moved or the move failed. Raises "FileTime Convert Error" for a
    // missing source.
    static QString ForceMoveFile32(const QString &Source, const QString &Destination,
                                   TzqEXISTS_MODE ExistMode);
    // Deletes the plain files matching Source's mask that are at least AgeInMin
    // minutes old (0: any age); RetainExecutables keeps programs and libraries
    // (.dll, .exe, .com, .sys, .so and versioned .so.N). The number deleted.
    static qint32 DeleteFile32(const QString &Source, quint32 AgeInMin, bool Subfolder,
                               bool RetainExecutables);
    // Deletes one file with up to 10 attempts 100 ms apart; True when it is gone.
    static bool ForceDeleteFile(const QString &Filename);
    // Moves a file to the user's trash.
    static bool MoveFileToRecycleBin(const QString &SFileName);
    // Overwrites the file's bytes (RewrittenTimes passes per chunk, at least 7 when
    // below 1), renames it RenameTimes times inside its folder, empties and deletes
    // it. A link is not followed: wiping one fails and changes nothing.
    static bool WipeFile(const QString &SzFilename, qint32 RewrittenTimes, qint32 RenameTimes);
    static void SecureDeleteFiles(const QString &APath, const QString &AFindMask, bool AWithSub,
                                  qint32 RewrittenTimes, qint32 RenameTimes);

    // ==== Content, comparison and locks ====

    // Writes Data as the whole file (temporary file renamed over the target) or
    // appends it. With MD5Check the file's digest must equal MD5, else the write
    // fails. A failed write or check leaves the former content.
    static bool SaveStringToFile(const QString &FileName, const QByteArray &Data, bool Append, bool MD5Check,
                                 const QByteArray &MD5);
    static bool LoadFileToString(const QString &FileName, QByteArray &Data);
    // AccessMode is an open and share mode of the callers; this system has no share modes.
    static bool LoadFileToString(const QString &FileName, QByteArray &Data, quint16 AccessMode);
    // Reads at most MaxSize bytes from the start; a negative MaxSize fails.
    static bool LoadFileToString(const QString &FileName, QByteArray &Data, qint32 MaxSize);
    // Appends the first file to the end of the second. False unless both exist;
    // raises EFOpenError or EWriteError when they cannot be opened or written.
    static bool MergeFiles(const QString &FirstFileName, const QString &SecondFileName);
    // Same content; a missing file raises "file <name> not found".
    static bool CompareFile(const QString &FileOne, const QString &FileTwo);
    // Same bare name (case ignored) and same content; raises "File 1 not exists" /
    // "File 2 not exists" when asked to check.
    static bool CompareFile(const QString &FileOne, const QString &FileTwo, bool CheckFileExistsOne,
                            bool CheckFileExistsTwo, bool CompareFileName);
    // Creates an empty file that does not exist yet.
    static bool CreateBlankFile(const QString &Filename);
    // Opens an existing file for writing and locks it exclusively; the handle or InvalidHandle.
    static quintptr CreateFileLock(const QString &FileName);
    static bool ReleaseFileLock(quintptr Handle);
    static constexpr quintptr InvalidHandle = ~quintptr(0);

    // ==== Path text, standard folders and disk ====

    // Trimmed, with one "/" appended unless empty or already ending in "/".
    static QString CheckPathExt(const QString &Path);
    // Trimmed, without one trailing "/".
    static QString ErasePathExt(const QString &Path);
    // An extension with exactly one leading ".".
    static QString CheckFileExtension(const QString &Extension, bool ToLowercase);
    // The file name without its folder and its last extension.
    static QString ExtractPureFileName(const QString &Path);
    // The file name's text from its last "." on; a file name without "." comes
    // back whole. Dots in folder names never count.
    static QString GetFileExtention(const QString &FilePath);
    // Expands the user and host placeholders; inserted values cannot add or leave a folder.
    static QString BuildPathStr(const QString &InPath, bool CheckPathSuffix, const QString &UserName,
                                const QString &HostName);
    // Whether the bare name of the first matches the bare-name pattern of the
    // second ("*" any run, "?" one character; trimmed, case ignored).
    static bool EqualsFileName(const QString &PathWithoutMask, const QString &PathPossibleWithMask);
    // "/first/folders/.../name" shortened to fit Maxlen for display.
    static QString ShortPath(const QString &Path, qint32 Maxlen);
    // This system has no short names: the path itself when it exists; raises
    // "unable to determine short path name from <path>" otherwise.
    static QString GetShortDOSPath(const QString &SLongName);
    // The temporary folder, with a trailing "/".
    static QString GetTempPath();
    // The user's local application-data folder + "Temp/".
    static QString GetUserTempPath();
    // The system's root folder "/" (where the Windows folder would be).
    static QString GetWinPath(bool UserSpecific);
    // A shell folder by its number, without a trailing "/"; empty when unknown.
    static QString GetSpecialFolder(qint32 Folder);
    // Free bytes (InMB: whole megabytes) of the file system holding Path; -1 when
    // Path names nothing that exists.
    static qint64 GetFreeDiskSpace(const QString &Path, bool InMB);

    // ==== File lists and free names ====

    // The age and date lists switch FileList to sorted without duplicates and add
    // full paths (folder part of Path + name); the result counts the entries taken.
    // Attributes: an entry is taken when it has any of these attribute bits.
    // MaxFiles > 0 stops once the list holds that many entries.
    static quint32 GetFileListByFileAgeInMinutes(const QString &Path, quint32 Minutes,
                                                 rtl::TStringList &FileList, TFileAge FileAge,
                                                 qint32 Attributes, qint32 MaxFiles);
    // Days count calendar days back from today 00:00.
    static quint32 GetFileListByFileAgeInDays(const QString &Path, quint32 Days, rtl::TStringList &FileList,
                                              TFileAge FileAge, qint32 Attributes, qint32 MaxFiles);
    // A limit of 0 is open.
    static quint32 GetFileListByFileAgeBetweenInMinutes(const QString &Path, quint32 FromMinutes,
                                                        quint32 ToMinutes, rtl::TStringList &FileList);
    static quint32 GetFileListBetweenFileAgeInDays(const QString &Path, quint32 FromDays, quint32 ToDays,
                                                   rtl::TStringList &FileList);
    static quint32 GetFileListByFileAgeBetweenDate(const QString &Path, rtl::TDateTime FromDate,
                                                   rtl::TDateTime ToDate, rtl::TStringList &FileList);
    // Adds the folder paths (ending in "/") below Root's folder part, depth first;
    // hidden and linked folders are left out.
    static bool GetPathList(const QString &Root, rtl::TStringList &PathList, bool AddRoot, bool Recursive);
    // Adds the bare names of the direct sub-folders.
    static bool GetFlatPathList(const QString &Root, rtl::TStringList &PathList);
    // Adds sub-folders of SSearchPath (ending in "/"), skipping every path that
    // contains an entry of IgnorePathes (may be null; case ignored). False at once
    // when SSearchPath itself contains one; else whether ResultList holds anything.
    static bool GetSubDirs(const QString &SSearchPath, rtl::TStrings &ResultList,
                           const rtl::TStrings *IgnorePathes, bool Recusive, bool AddRoot);
    // AFilePath with its extension pattern (such as ".*") replaced by each allowed type it matches.
    static bool GetFilePathesWithTypesInList(const QString &AFilePath, const rtl::TStringList &AllowedList,
                                             rtl::TStringList &FilePathesResult, bool IsStarReplacerAllowed);
    // Adds each path's extension; the number of entries in ResultList.
    static qint32 GetFileTypesFromPathList(const rtl::TStringList &PathList, rtl::TStringList &ResultList);
    // Whether any listed search pattern finds an entry.
    static bool FileTypeExists(const rtl::TStringList &FileList);
    // Whether any listed name (pattern) finds an entry in the folder Path.
    static bool FileTypeExists(const QString &Path, const rtl::TStringList &FileNameList);
    // Adds the allowed types (with their ".") equal to AFileName's extension, or all
    // of them for the name "*" with IsStarReplacerAllowed.
    static bool GetValidFileTypesInList(const QString &AFileName, const rtl::TStringList &AllowedList,
                                        rtl::TStringList &IncludedFileTypes, bool IsStarReplacerAllowed);
    // Destination when no entry of that name exists, else stem + Separator + n +
    // extension for n = 2, 3, ... (AlwaysAddId: from 1; WithLeadingZero: 6 digits);
    // past MaxRetry a time stamp. Only a test: the name may be taken before the
    // caller writes it; the copies and moves of this class claim it instead.
    static QString GetFreeFileName(const QString &Destination, quint32 MaxRetry, const QString &Separator,
                                   bool AlwaysAddId, bool WithLeadingZero);
    // A free name in Destination's folder built from the names of the listed files
    // whose extensions are valid, or "Document", with NewExtension.
    static QString DetermineNewFilename(const QString &Destination, rtl::TStringList &FileList,
                                        const QString &ValidExtensions, const QString &NewExtension,
                                        qint32 MaxFilenameLength, qint32 MaxFinalLength);
    // "~XXXX000." + Ext in TempDirectory; the reserving file "~XXXX.tmp" stays in
    // place. Raises the system's message when no name can be reserved.
    static QString CreateUniqueFilename(const QString &TempDirectory, const QString &Ext);
    // Copy or move to DestinationPath or its free name; never replaces a file.
    static bool CopyFileWithUniqueFileName(const QString &SourceFilepath, const QString &DestinationPath);
    static bool MoveFileWithUniqueFileName(const QString &SourceFilepath, const QString &DestinationPath);
    // The name used, empty when the move failed.
    static QString MoveAndGetFileWithUniqueFileName(const QString &SourceFilepath,
                                                    const QString &DestinationPath);
    // A file name made from any text; never empty, ".", or "..".
    static QString ConvertToFileName(const QString &Str);

    // ==== end of the folder and list operations ====

    // ---- Dates and times ----

    // Creation time, full precision; raises "FileTime Convert Error" when the
    // file is not found. Where the file system keeps no creation time, the
    // last-write time stands in.
    static rtl::TDateTime GetFileCreationDate(const QString &Fname);
    // Last-write time, full precision; raises "FileTime Convert Error" when not found.
    static rtl::TDateTime GetFileChangeDate(const QString &Fname);
    // Creation time, full precision; 0 when unknown.
    static rtl::TDateTime GetCreationTimeOfFile(const QString &AFileName);
    // Last-write time in the packed form; 0 when the file is not found.
    static rtl::TDateTime GetFileDateTime(const QString &FileName);
    // Minutes since the last write (packed form), rounded half to even; 0 on any error.
    static qint64 GetFileAgeInMinutes(const QString &FileName);

    // Sets one time of a file or folder, full precision. The creation time
    // cannot be set on this system: ftCreation gives False.
    static bool SetFileTimesHelper(const QString &FileName, rtl::TDateTime DateTime, TFileTimes Times);
    static bool SetFileLastWriteDate(const QString &FileName, rtl::TDateTime DateTime);
    static bool SetFileLastAccessDate(const QString &FileName, rtl::TDateTime DateTime);
    static bool SetFileCreationDate(const QString &FileName, rtl::TDateTime DateTime);
    // Sets the last-write time in the packed form (the file must be writable).
    static bool SetFileDate(const QString &FileName, rtl::TDateTime NewDate);
    // Sets the last-write time to now in the packed form.
    static bool TouchFile(const QString &FileName);
    // Target's last-write time := source's creation time (packed). True unless an exception occurs.
    static bool CopyFileDateAttribute(const QString &SourceFilePath, const QString &DestinationFilePath);
    // Copies creation and last-write time; False when the source is missing.
    static bool CopyFileAllDateAttribute(const QString &SourceFilePath, const QString &DestinationFilePath);

    // ---- Sizes ----

    // Size of the first entry a search for Name (wildcards * and ? in the last
    // part) finds; 0 when none (folders count 0).
    static qint64 GetSizeOfFile(const QString &Name);
    // Size of the first plain file (not a folder, not hidden) the search finds; 0 otherwise.
    static qint64 GetFileSize(const QString &SzFile);
    // Size of the first entry found; -1 when none.
    static qint64 GetFileSizeEx(const QString &SzFile);

    // B / 1024, / 1024², / 1024³ with two decimals, "." and no thousands separator.
    static QByteArray ByteToKb(qint64 B);
    static QByteArray ByteToMb(qint64 B);
    static QByteArray ByteToGb(qint64 B);
    // "1TB 0GB 0MB 0Bytes", "1GB 0MB 0Byte", "1MB 0Byte", "0Byte".
    static QString ByteToStr(qint64 B);

    // ---- Owner ----

    // The owner account of a file; Domain is this computer's name (local accounts).
    // False, leaving both unchanged, when the owner cannot be read.
    static bool GetFileOwner(const QString &FileName, QString &Domain, QString &Username);

    // ---- Zip entries ----
    // Every failure gives False and is logged. Entries are named with the bare
    // file name; an archive is saved by replacing it only once complete, so a
    // failed save leaves the old archive as it was. Extraction refuses archives
    // with links, absolute names or ".." names and entries larger than the zip
    // layer's limit, and writes nothing outside its target.

    // Adds one entry to ZipFile (made when missing) with Data, or with the
    // content of InFile when Data is empty; the archive comment is cleared.
    // False when InFile is missing and Data is empty or blank.
    static bool AddFileToZip(const QString &InFile, const QString &ZipFile, const QByteArray &Data);
    // Adds one entry per listed file (its content); the archive is saved once.
    static bool AddFilesToZip(const rtl::TStrings &InFiles, const QString &ZipFile);
    // Extracts the first entry of ZipFile to Outfile.
    static bool GetFileFromZip(const QString &Outfile, const QString &ZipFile);
    // Extracts every entry below TargetPath (created when missing), each file
    // under a free name ("a.txt" taken gives "a-2.txt"), and lists the files
    // written in ContentFiles (cleared first; on failure it keeps those written).
    static bool GetFilesFromZip(const QString &ZipFile, const QString &TargetPath,
                                rtl::TStringList &ContentFiles);

    // ---- MIME types ----

    // The type of the file name's extension (case ignored) from MimeTypeTable;
    // else the "Content Type" of the extension's key under HKEY_CLASSES_ROOT;
    // else Default. A name without extension gives "application/octet-stream".
    static QString GetMIMEType(const QString &FileName, const QString &Default);
    // The extension (without ".") of the first table row with the type (case
    // ignored); else the value named by the type under HKEY_LOCAL_MACHINE
    // "SOFTWARE\talvo\System\ContentTypes"; else empty.
    static QString GetExtensionFromMimeType(const QString &MimeType);

    // ---- Attributes ----

    // The attribute bits of the entry at FileName by the mapping above (faNormal when none
    // applies); -1 when nothing is there.
    static qint32 GetFileAttributes(const QString &FileName);
    // Applies what the mapping can carry back: faReadOnly takes every write permission away, its
    // absence gives the owner write permission; the other bits follow from the name and the kind
    // of entry and are left as they are. 0 on success, else the system's error number.
    static qint32 SetFileAttributes(const QString &FileName, qint32 Attributes);

    // ---- Further file and folder operations are added below ----
};

// Extensions (lower case, without ".") and their MIME types. Lookups walk the
// rows from the first, and the first match wins in both directions: several
// extensions share a type and a few extensions occur twice.
struct TMimeTypeRow
{
    const char *Ext;
    const char *MimeType;
};
extern const std::array<TMimeTypeRow, 206> MimeTypeTable;

} // namespace zq
