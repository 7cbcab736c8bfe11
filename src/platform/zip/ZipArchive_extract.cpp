/*
 * Checks zip entries against the extraction rules and writes them below the base folder. extract()
 * runs checkEntry(), works out the target path, creates its folders level by level, then streams
 * the data into a temporary file that is renamed into place at the end. Two small owner classes
 * release the libzip reader and the temporary file on each way out, exceptions included. The
 * extracted total and the overlap findings live in Impl, so the checks depend on what earlier
 * calls did.
 */
#include "platform/zip/ZipArchive.h"

#include "platform/zip/Logging.h"
#include "platform/zip/ZipArchive_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::zip {

using detail::quoted;

namespace {

// Compares text only, so both paths must be cleaned or canonical beforehand. The added slash keeps
// "/data/out2" from counting as inside "/data/out".
bool isInside(const QString &path, const QString &folder)
{
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Creates the folders of `relative` below `base` one level at a time and checks at every level
// that the folder, links resolved, is still below the base: nothing is created through a link
// that leads elsewhere. Returns the last folder.
QString makeFoldersBelow(const QString &base, const QString &canonicalBase, const QString &relative)
{
    QString current = base;
    const auto parts = QStringView(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QStringView part : parts) {
        if (part == u".")
            continue;
        current += QLatin1Char('/') + part.toString();
        struct stat info;
        // lstat() looks at a link itself, so a dangling link counts as present and no mkdir() is
        // tried. Its canonical path is then empty, which fails the inside test below.
        if (::lstat(QFile::encodeName(current).constData(), &info) != 0) {
            if (errno != ENOENT || ::mkdir(QFile::encodeName(current).constData(), 0777) != 0)
                throw EZipError(QStringLiteral("cannot create folder ") + quoted(current) +
                                QStringLiteral(": ") + qt_error_string(errno));
        }
        // Tested for folders found and folders just made alike, before the next level is created
        // in them. A link to another folder inside the base passes.
        const QFileInfo made(current);
        if (!isInside(made.canonicalFilePath(), canonicalBase))
            throw EZipError(QStringLiteral("folder ") + quoted(current) +
                            QStringLiteral(" leads outside the extraction folder"));
        if (!made.isDir())
            throw EZipError(QStringLiteral("cannot create folder ") + quoted(current) +
                            QStringLiteral(": a file of that name exists"));
    }
    return current;
}

// A new file beside `target` under a random name, made with the usual permissions.
int createTemporaryBeside(const QString &target, QString &temporary)
{
    // The temporary file shares the target's folder, so the final rename stays within one file
    // system. O_EXCL makes open() fail on a name already taken, a link included; that case alone
    // is retried with a new random name, up to 100 times, while other errors return at once with
    // errno set.
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part-") +
                    QString::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(QFile::encodeName(temporary).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file of an extraction that did not finish.
class PartialFile
{
public:
    // Takes over the descriptor and the file at the path. Unless keep() is called, the destructor
    // deletes the file, whichever step failed.
    PartialFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    ~PartialFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty() && ::unlink(QFile::encodeName(m_path).constData()) != 0)
            qCWarning(lcZip) << "cannot remove the unfinished file" << m_path << qt_error_string(errno);
    }
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // Closes the file; false (errno set) when the system reports a late write error.
    bool closeFile()
    {
        // The descriptor is forgotten before closing, even if close() fails, so the destructor
        // cannot close a number the system may have given to another file since.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    // To be called once the rename has succeeded; the empty path tells the destructor there is
    // nothing to delete.
    void keep() { m_path.clear(); }

private:
    int m_fd;
    QString m_path;
};

// Owns an open libzip entry and closes it on leaving the scope. It may hold null, so the caller
// can test the result of opening after construction.
class EntryReader
{
public:
    explicit EntryReader(zip_file_t *file) : m_file(file) {}
    ~EntryReader()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;
    zip_file_t *get() const { return m_file; }

private:
    zip_file_t *m_file;
};

// The tests that need the entry alone, without the archive's running totals. A size equal to the
// limit passes, and folders have no size test.
void refuseUnsafeEntry(const ZipEntry &item, qint64 maxEntrySize)
{
    if (item.isLink)
        throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                        QStringLiteral(" is a symbolic link; links are not extracted"));
    if (!ZipArchive::isSafeEntryName(item.name))
        throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                        QStringLiteral(" leads outside the extraction folder"));
    // Checked before anything is written or reserved for the entry.
    if (!item.isFolder && item.size > maxEntrySize)
        throw EZipError(
            QStringLiteral("zip entry ") + quoted(item.name) +
            QStringLiteral(" declares %1 bytes, more than the limit of %2").arg(item.size).arg(maxEntrySize));
}

} // namespace

void ZipArchive::checkEntry(qint64 index) const
{
    const ZipEntry item = entry(index);
    refuseUnsafeEntry(item, d->maxEntrySize);
    // Compares with what is left instead of adding to the total, which could overflow. With a
    // limit of 100 and 70 bytes extracted, 30 passes and 31 is refused.
    if (!item.isFolder && item.size > d->maxTotalSize - d->extracted)
        throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                        QStringLiteral(" would take the archive's extraction past its limit of %1 bytes")
                            .arg(d->maxTotalSize));
    // The scan covers the whole archive, so its result is kept for later calls until close()
    // resets it. Filling it from a const method works because the state sits behind the d pointer.
    if (!d->overlapsKnown) {
        // Read once per archive from its own bytes, beside libzip's view of them.
        if (!d->memory.isEmpty()) {
            QBuffer bytes(&d->memory);
            if (bytes.open(QIODevice::ReadOnly))
                d->overlapping = detail::overlappingEntries(bytes);
        } else if (!d->fileName.isEmpty()) {
            QFile file(d->fileName);
            if (file.open(QIODevice::ReadOnly))
                d->overlapping = detail::overlappingEntries(file);
        }
        d->overlapsKnown = true;
    }
    // The bound is tested first, as the list may be shorter than the index.
    if (!item.isFolder && size_t(index) < d->overlapping.size() && d->overlapping[size_t(index)])
        throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                        QStringLiteral(" shares its stored data with another entry"));
}

void ZipArchive::checkAllEntries() const
{
    const qint64 entries = count();
    // checkEntry() sees each entry alone, and nothing is extracted here, so the sum is kept
    // separately. With a limit of 100, entries of 60 and 50 each pass alone, but the second
    // exceeds the 40 left.
    qint64 declared = 0;
    for (qint64 i = 0; i < entries; ++i) {
        checkEntry(i);
        const ZipEntry item = entry(i);
        if (item.isFolder)
            continue;
        // Compared before adding, so sizes near the largest number cannot overflow the sum.
        if (item.size > d->maxTotalSize - d->extracted - declared)
            throw EZipError(QStringLiteral("the entries of zip archive ") + quoted(d->fileName) +
                            QStringLiteral(" declare more than the extraction limit of %1 bytes together")
                                .arg(d->maxTotalSize));
        declared += item.size;
    }
}

QString ZipArchive::extract(qint64 index, const QString &targetName)
{
    zip_t *archive = d->require();
    const ZipEntry item = entry(index);
    // Runs before the first change on disk, so a refused entry leaves no folders behind.
    checkEntry(index);
    if (d->baseFolder.isEmpty())
        throw EZipError(QStringLiteral("no folder to extract zip entries to"));

    // Made absolute and clean because isInside() compares text.
    const QString base = QDir::cleanPath(QDir(d->baseFolder).absolutePath());
    const QString wanted = targetName.isEmpty() ? item.name : targetName;
    // Cleaning resolves ".." before the inside test: with base "/out", a target name of
    // "a/../../x" becomes "/x" and is refused. This matters for targetName, which checkEntry()
    // does not see.
    const QString target =
        QDir::cleanPath(QDir::isAbsolutePath(wanted) ? wanted : base + QLatin1Char('/') + wanted);
    // The base itself is a valid target for a folder entry, but a file cannot take its place.
    if (!isInside(target, base) || (target == base && !item.isFolder))
        throw EZipError(QStringLiteral("extraction target ") + quoted(target) +
                        QStringLiteral(" is not inside ") + quoted(base));

    // The base has to exist before the next step, since canonicalFilePath() returns an empty
    // string for a missing path.
    if (!QDir().mkpath(base))
        throw EZipError(QStringLiteral("cannot create folder ") + quoted(base));
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QString relative = target.mid(base.size());
    if (item.isFolder)
        return makeFoldersBelow(base, canonicalBase, relative);

    // For base "/out" and target "/out/a/b.txt", relative is "/a/b.txt" and the part before the
    // last slash, "/a", names the folders to create.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    makeFoldersBelow(base, canonicalBase, relative.left(slash));

    // Opened before the temporary file is made, so an entry that libzip cannot open creates no
    // file.
    EntryReader reader(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!reader.get())
        throw EZipError(QStringLiteral("cannot read zip entry ") + quoted(item.name) + QStringLiteral(": ") +
                        detail::zipErrorText(archive));
    QString temporary;
    const int fd = createTemporaryBeside(target, temporary);
    if (fd < 0)
        throw EZipError(QStringLiteral("cannot write ") + quoted(target) + QStringLiteral(": ") +
                        qt_error_string(errno));
    // Takes charge of the descriptor at once, so each later throw closes and deletes the temporary
    // file.
    PartialFile output(fd, temporary);
    QFile file;
    // QFile only borrows the descriptor; output closes it and can report a late error. Unbuffered
    // writing leaves no data waiting in QFile at that point.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        throw EZipError(QStringLiteral("cannot write ") + quoted(target) + QStringLiteral(": ") +
                        file.errorString());

    // A fixed buffer: the declared size reserves nothing, and counting what arrives stops an
    // entry that yields more than it declares.
    char buffer[64 * 1024];
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(reader.get(), buffer, sizeof buffer);
        if (got < 0)
            throw EZipError(QStringLiteral("cannot read zip entry ") + quoted(item.name) +
                            QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(reader.get())));
        if (got == 0)
            break;
        written += got;
        // Tested before the write, so the surplus block never reaches the disk.
        if (written > item.size)
            throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                            QStringLiteral(" holds more data than the %1 bytes it declares").arg(item.size));
        if (file.write(buffer, got) != got)
            throw EZipError(QStringLiteral("cannot write ") + quoted(target) + QStringLiteral(": ") +
                            file.errorString());
    }
    // Data that ends early is refused too, so a truncated file does not replace the target.
    if (written != item.size)
        throw EZipError(QStringLiteral("zip entry ") + quoted(item.name) +
                        QStringLiteral(" ends after %1 of its %2 bytes").arg(written).arg(item.size));
    // Counts toward maxTotalSize() for later checks; an entry that failed in the loop above adds
    // nothing.
    d->extracted += written;
    // Closed before the rename, so a write error reported this late still leaves the old target in
    // place.
    if (!output.closeFile())
        throw EZipError(QStringLiteral("cannot write ") + quoted(target) + QStringLiteral(": ") +
                        qt_error_string(errno));
    // The rename replaces whatever stands at the target, a link included, without following it.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        throw EZipError(QStringLiteral("cannot write ") + quoted(target) + QStringLiteral(": ") +
                        qt_error_string(errno));
    // The temporary name is gone after the rename; without this call the destructor would try to
    // delete it and log a warning.
    output.keep();
    return target;
}

} // namespace zq::zip
