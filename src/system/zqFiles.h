#pragma once

// Stateless file and folder tools. Failures are reported by the result
// (False, 0, -1 or an empty text) unless an operation says it raises.
//
// Date-times are local TDateTime values. Two precisions occur: the full file
// time (milliseconds) and the packed form (whole seconds rounded down to an
// even second, years 1980 to 2107); each operation says which it uses.

#include "platform/rtl/DateTime.h"
#include "text/zqTypes_enums.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

class TzqFiles
{
public:
    TzqFiles() = delete;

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

    // ---- Further file and folder operations are added below ----
};

} // namespace zq
