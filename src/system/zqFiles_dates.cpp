/*
 * Reads and sets file times, reports sizes as numbers or text, and looks up a file's owner. The
 * time and size readers run their name through the FindEntries search, so its last part may hold
 * wildcards, and take the first fitting entry; the setters hand the name to the system as it
 * stands. Times travel from QFileInfo as QDateTime to TDateTime, and back through toTimespec into
 * the system call. Some paths also pass through toPacked, which drops odd seconds, so two readers
 * can give slightly different times for one file. No state is kept between calls.
 */
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "system/Logging.h"
#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace {

// The first-file search: the first entry a search for `name` finds that `accept` takes.
template <typename Accept> bool findFirst(const QString &name, QFileInfo &found, Accept &&accept)
{
    // Wildcard hits come sorted by name, so the first in name order wins. A link whose target is
    // gone fails exists() and is passed over. When nothing fits, `found` keeps its old value.
    for (const QFileInfo &info : system_p::FindEntries(name))
        if (info.exists() && accept(info)) {
            found = info;
            return true;
        }
    return false;
}

bool findAny(const QString &name, QFileInfo &found)
{
    return findFirst(name, found, [](const QFileInfo &) { return true; });
}

// A folder counts as 0, because the size the system reports for one is that of its directory
// entry, not of its contents.
qint64 entrySize(const QFileInfo &info)
{
    return info.isDir() ? 0 : info.size();
}

// Creation time where the file system keeps one; else the last-write time.
QDateTime creationTime(const QFileInfo &info)
{
    const QDateTime birth = info.birthTime();
    // A birth time at or before the start of 1970 is treated as not recorded.
    if (birth.isValid() && birth.toMSecsSinceEpoch() > 0)
        return birth;
    return info.lastModified();
}

// The packed form: local time, whole seconds rounded down to even, years 1980..2107.
bool toPacked(const QDateTime &local, TDateTime &result)
{
    if (!local.isValid())
        return false;
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return false;
    // Clearing the lowest bit makes the seconds even: 12:30:59 becomes 12:30:58. The milliseconds
    // are dropped as well.
    return TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() & ~1, 0, result);
}

timespec toTimespec(TDateTime value)
{
    const qint64 ms = DateTimeToQDateTime(value).toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    // Division rounds towards zero, so times before 1970 leave a negative remainder, while the
    // system wants nanoseconds from 0 to 999999999. For -1500 ms the first step gives -1 s and
    // -500000000 ns; borrowing one second turns that into -2 s and 500000000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    return ts;
}

// Sets the access time, the write time or both; a null pointer leaves that time as it is.
bool setTimes(const QString &fileName, const timespec *access, const timespec *write)
{
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT tells utimensat to keep the stored time and ignore tv_sec. Without it the zero
    // seconds would be written as 1970.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    if (access)
        times[0] = *access;
    if (write)
        times[1] = *write;
    return utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, 0) == 0;
}

// Rounds a time through the packed form before it is written, and leaves `ts` unset when the year
// is outside the packed range.
bool packedTimespec(TDateTime value, timespec &ts)
{
    TDateTime packed;
    if (!toPacked(DateTimeToQDateTime(value), packed))
        return false;
    ts = toTimespec(packed);
    return true;
}

// to_chars ignores the locale, so the separator is a point everywhere. The result is empty if the
// number does not fit the buffer.
QByteArray fixed2(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
    return QByteArray(buffer, r.ec == std::errc() ? qsizetype(r.ptr - buffer) : 0);
}

} // namespace

// --- Dates and times ----------------------------------------------------------------

TDateTime TzqFiles::GetFileCreationDate(const QString &Fname)
{
    QFileInfo info;
    if (!findAny(Fname, info))
        throw Exception(QStringLiteral("FileTime Convert Error"));
    return QDateTimeToDateTime(creationTime(info));
}

// Gives the unrounded last-write time and throws when nothing is found, where GetFileDateTime
// gives the packed time and returns 0.
TDateTime TzqFiles::GetFileChangeDate(const QString &Fname)
{
    QFileInfo info;
    if (!findAny(Fname, info))
        throw Exception(QStringLiteral("FileTime Convert Error"));
    return QDateTimeToDateTime(info.lastModified());
}

// Same value as GetFileCreationDate, but a missing file gives 0 instead of an exception.
TDateTime TzqFiles::GetCreationTimeOfFile(const QString &AFileName)
{
    QFileInfo info;
    if (!findAny(AFileName, info))
        return 0;
    return QDateTimeToDateTime(creationTime(info));
}

TDateTime TzqFiles::GetFileDateTime(const QString &FileName)
{
    QFileInfo info;
    TDateTime packed;
    if (!findAny(FileName, info) || !toPacked(info.lastModified(), packed))
        return 0;
    return packed;
}

// Whole minutes since the last write, rounded: half a day is 0.5 * 1440 = 720. A missing file or
// an error also gives 0, which callers can't tell from a file just written. A write time in the
// future gives a negative age.
qint64 TzqFiles::GetFileAgeInMinutes(const QString &FileName)
{
    try {
        const TDateTime written = GetFileDateTime(FileName);
        if (written == 0)
            return 0;
        return DelphiRound((Now() - written) * 1440.0);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return 0;
    }
}

bool TzqFiles::SetFileTimesHelper(const QString &FileName, TDateTime DateTime, TFileTimes Times)
{
    if (FileName.isEmpty())
        return false;
    const timespec ts = toTimespec(DateTime);
    switch (Times) {
    case ftLastAccess:
        return setTimes(FileName, &ts, nullptr);
    case ftLastWrite:
        return setTimes(FileName, nullptr, &ts);
    default:
        // No call of this system sets a file's creation time.
        return false;
    }
}

bool TzqFiles::SetFileLastWriteDate(const QString &FileName, TDateTime DateTime)
{
    return SetFileTimesHelper(FileName, DateTime, ftLastWrite);
}

bool TzqFiles::SetFileLastAccessDate(const QString &FileName, TDateTime DateTime)
{
    return SetFileTimesHelper(FileName, DateTime, ftLastAccess);
}

bool TzqFiles::SetFileCreationDate(const QString &FileName, TDateTime DateTime)
{
    return SetFileTimesHelper(FileName, DateTime, ftCreation);
}

// Sets the last-write time in its packed form and keeps the access time. A folder can't be opened
// for writing, so it gives false.
bool TzqFiles::SetFileDate(const QString &FileName, TDateTime NewDate)
{
    // Opened for reading and writing first, as setting requires.
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // When packing fails, times[1] is not filled in; the short circuit keeps futimens from reading
    // it. The descriptor is closed either way.
    const bool ok = packedTimespec(NewDate, times[1]) && futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

// Sets the last-write time to now in packed form, so it can lie up to two seconds back. A missing
// file is not created; the call returns false.
bool TzqFiles::TouchFile(const QString &FileName)
{
    timespec ts;
    return !FileName.isEmpty() && packedTimespec(Now(), ts) && setTimes(FileName, nullptr, &ts);
}

bool TzqFiles::CopyFileDateAttribute(const QString &SourceFilePath, const QString &DestinationFilePath)
{
    try {
        SetFileDate(DestinationFilePath, GetCreationTimeOfFile(SourceFilePath));
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqFiles::CopyFileAllDateAttribute(const QString &SourceFilePath, const QString &DestinationFilePath)
{
    try {
        SetFileCreationDate(DestinationFilePath, GetCreationTimeOfFile(SourceFilePath));
        SetFileLastWriteDate(DestinationFilePath, GetFileChangeDate(SourceFilePath));
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

// --- Sizes ----------------------------------------------------------------------------

qint64 TzqFiles::GetSizeOfFile(const QString &Name)
{
    QFileInfo info;
    return findAny(Name, info) ? entrySize(info) : 0;
}

// Skips folders and hidden entries and goes on to the next hit, where GetSizeOfFile takes the
// first entry of whatever kind.
qint64 TzqFiles::GetFileSize(const QString &SzFile)
{
    QFileInfo info;
    const bool found = findFirst(SzFile, info, [](const QFileInfo &i) { return system_p::IsPlainFile(i); });
    return found ? info.size() : 0;
}

// Returns -1 when nothing is found, so a missing file can be told from an empty one.
qint64 TzqFiles::GetFileSizeEx(const QString &SzFile)
{
    QFileInfo info;
    return findAny(SzFile, info) ? entrySize(info) : -1;
}

// For example, 1536 bytes give 1.50.
QByteArray TzqFiles::ByteToKb(qint64 B)
{
    return fixed2(double(B) / 1024.0);
}

QByteArray TzqFiles::ByteToMb(qint64 B)
{
    return fixed2(double(B) / 1024.0 / 1024.0);
}

QByteArray TzqFiles::ByteToGb(qint64 B)
{
    return fixed2(double(B) / 1024.0 / 1024.0 / 1024.0);
}

QString TzqFiles::ByteToStr(qint64 B)
{
    constexpr qint64 KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    // Each part is what the next larger unit leaves over. There is no KB part, so the last figure
    // runs up to 1048575. For 1078984711 bytes this gives "1GB 5MB 7Byte".
    const qint64 t = B / TB, g = (B % TB) / GB, m = (B % GB) / MB, r = B % MB;
    auto n = [](qint64 v) { return QString::number(v); };
    if (t > 0)
        return QStringLiteral("%1TB %2GB %3MB %4Bytes").arg(n(t), n(g), n(m), n(r));
    if (g > 0)
        return QStringLiteral("%1GB %2MB %3Byte").arg(n(g), n(m), n(r));
    if (m > 0)
        return QStringLiteral("%1MB %2Byte").arg(n(m), n(r));
    return n(r) + QStringLiteral("Byte");
}

// --- Owner ----------------------------------------------------------------------------

bool TzqFiles::GetFileOwner(const QString &FileName, QString &Domain, QString &Username)
{
    struct stat st
    {
    };
    // stat follows links, so the owner is that of the link's target.
    if (FileName.isEmpty() || ::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return false;
    QString name, fullName;
    if (!system_p::AccountOfUid(st.st_uid, name, fullName))
        return false;
    // The outputs are written after both lookups have succeeded; on failure they keep their old
    // values.
    Username = name;
    Domain = TzqTools::GetComputerName();
    return true;
}

} // namespace zq
