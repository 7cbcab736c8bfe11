// Whole files as byte strings, comparison, blank files and locks.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Logging.h"
#include "system/Logging.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

using namespace system_p;

namespace {

// A buffered device may accept all bytes here and still fail to store them later, so callers must
// also check flush() or commit().
void writeWholeData(QIODevice &device, const QByteArray &data)
{
    if (device.write(data) != data.size())
        throw EWriteError(QStringLiteral("stream write exception - data size mismatch"));
}

// Appends, and on any failure cuts the file back to its former length.
void appendToFile(const QString &fileName, const QByteArray &data, bool md5Check, const QByteArray &md5)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // Taken before the first write, as the catch block needs it to undo the append: a 100-byte
    // file that got 20 bytes and then failed is cut back to 100.
    const qint64 former = file.size();
    try {
        writeWholeData(file, data);
        // The check below reads the file again by name, so bytes still held in this object's
        // buffer would be missing from the hash.
        if (!file.flush())
            throw EWriteError(QStringLiteral("stream write exception - data size mismatch"));
        // The expected hash covers the whole file after appending, former content included, not
        // just the new data.
        if (md5Check && TzqMD5::GetMD5FromFile(fileName) != md5)
            throw Exception(QStringLiteral("MD5 check failed"));
    } catch (...) {
        // A failed restore is merely logged, so that the caller still gets the exception that
        // started it.
        if (!file.resize(former))
            qCWarning(lcSystem) << "could not restore the length of" << fileName;
        throw;
    }
}

// The whole file through a temporary file that replaces it only once complete and checked.
void replaceFile(const QString &fileName, const QByteArray &data, bool md5Check, const QByteArray &md5)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    // An exception from here on leaves the QSaveFile uncommitted; its destructor then drops the
    // temporary file and the former target stays.
    writeWholeData(file, data);
    if (md5Check && TzqMD5::GetMD5FromString(data) != md5) {
        file.cancelWriting();
        throw Exception(QStringLiteral("MD5 check failed"));
    }
    if (!file.commit())
        throw EWriteError(QStringLiteral("stream write exception - data size mismatch"));
}

// Reads up to maxSize bytes (all with a negative maxSize) from the start.
bool loadFile(const QString &fileName, QByteArray &data, qint64 maxSize)
{
    try {
        QFile file(fileName);
        if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
            return false;
        // A limit above the file's length is no error: 10 bytes asked of a 4-byte file gives 4. A
        // limit of 0 succeeds with empty data.
        const qint64 size = maxSize < 0 ? file.size() : qMin(maxSize, file.size());
        QByteArray bytes = file.read(size);
        if (bytes.size() != size)
            return false;
        // Assigned only after a complete read, so the caller's data keeps its former value
        // whenever the result is false.
        data = std::move(bytes);
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

} // namespace

bool TzqFiles::SaveStringToFile(const QString &FileName, const QByteArray &Data, bool Append, bool MD5Check,
                                const QByteArray &MD5)
{
    try {
        // Appending to a file that does not exist yet is the same as writing it anew, so that case
        // takes the route through the temporary file.
        if (Append && QFileInfo(FileName).isFile())
            appendToFile(FileName, Data, MD5Check, MD5);
        else
            replaceFile(FileName, Data, MD5Check, MD5);
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqFiles::LoadFileToString(const QString &FileName, QByteArray &Data)
{
    return loadFile(FileName, Data, -1);
}

bool TzqFiles::LoadFileToString(const QString &FileName, QByteArray &Data, quint16 AccessMode)
{
    // There are no share modes to apply; reading is all this needs.
    Q_UNUSED(AccessMode);
    return loadFile(FileName, Data, -1);
}

bool TzqFiles::LoadFileToString(const QString &FileName, QByteArray &Data, qint32 MaxSize)
{
    // Negative sizes are refused here because loadFile would take them as "no limit".
    return MaxSize >= 0 && loadFile(FileName, Data, MaxSize);
}

// Adds the first file to the end of the second. A missing file gives false, while failures to
// open, read or write raise; chunks written before a failure stay in the second file.
bool TzqFiles::MergeFiles(const QString &FirstFileName, const QString &SecondFileName)
{
    if (!QFileInfo(FirstFileName).isFile() || !QFileInfo(SecondFileName).isFile())
        return false;
    QFile first(FirstFileName);
    if (!first.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(FirstFileName, first.errorString()));
    QFile second(SecondFileName);
    if (!second.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(SecondFileName, second.errorString()));
    // The first file's content as it was when the merge began, once: a file merged onto itself
    // would otherwise grow while it is read.
    for (qint64 left = first.size(); left > 0;) {
        // A first file of 150000 bytes goes over in chunks of 65536, 65536 and 18928.
        const QByteArray chunk = first.read(qMin<qint64>(left, 65536));
        if (chunk.isEmpty()) {
            if (first.error() != QFileDevice::NoError)
                throw EReadError(QStringLiteral("Stream read error"));
            break; // the file became shorter meanwhile
        }
        left -= chunk.size();
        if (second.write(chunk) != chunk.size())
            throw EWriteError(QStringLiteral("Stream write error"));
    }
    // Write errors may show up only when the buffer is emptied, and the destructor could not
    // report them.
    if (!second.flush())
        throw EWriteError(QStringLiteral("Stream write error"));
    return true;
}

bool TzqFiles::CompareFile(const QString &FileOne, const QString &FileTwo)
{
    // Compares content hashes without testing for existence or catching exceptions; callers that
    // need either do so themselves.
    return TzqMD5::GetMD5FromFile(FileOne) == TzqMD5::GetMD5FromFile(FileTwo);
}

bool TzqFiles::CompareFile(const QString &FileOne, const QString &FileTwo, bool CheckFileExistsOne,
                           bool CheckFileExistsTwo, bool CompareFileName)
{
    // The names are compared whatever CompareFileName says, as they always were.
    Q_UNUSED(CompareFileName);
    const bool oneExists = QFileInfo(FileOne).isFile();
    const bool twoExists = QFileInfo(FileTwo).isFile();
    // The two flags decide how a missing file is told: by an exception when set, otherwise by the
    // plain false further down.
    if (CheckFileExistsOne && !oneExists)
        throw Exception(QStringLiteral("File 1 not exists"));
    if (CheckFileExistsTwo && !twoExists)
        throw Exception(QStringLiteral("File 2 not exists"));
    // Files with different names count as different even when their bytes match. Case is ignored,
    // so "a/Doc.txt" and "b/doc.TXT" go on to the content.
    if (UpperCaseStr(NamePart(FileOne)) != UpperCaseStr(NamePart(FileTwo)) || !oneExists || !twoExists)
        return false;
    return CompareFile(FileOne, FileTwo);
}

bool TzqFiles::CreateBlankFile(const QString &Filename)
{
    // Created exclusively: an existing entry is never truncated.
    const int fd =
        ::open(QFile::encodeName(Filename).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0 && ::close(fd) == 0;
}

quintptr TzqFiles::CreateFileLock(const QString &FileName)
{
    // Without O_CREAT the file must already exist, and it must be writable for the caller.
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return InvalidHandle;
    // LOCK_NB gives up at once when another holder has the lock. The lock is advisory: it stops
    // other users of flock, not ordinary reads and writes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return InvalidHandle;
    }
    // The descriptor itself is the handle and must stay open, as closing it ends the lock.
    return quintptr(fd);
}

bool TzqFiles::ReleaseFileLock(quintptr Handle)
{
    // The range test comes before the cast, which could otherwise turn a large handle into some
    // other valid descriptor. Release a handle once only, because the system may give its number
    // to the next file opened.
    return Handle != InvalidHandle && Handle <= quintptr(INT_MAX) && ::close(int(Handle)) == 0;
}

} // namespace zq
