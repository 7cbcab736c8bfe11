/*
 * Opens zip archives through libzip, reports on their entries, stages new ones and saves them. The
 * shared state sits in Impl: the libzip handle, the bytes that handle reads from and the running
 * extraction figures. open() or openFromBytes() comes first, because methods that use the handle
 * fetch it through require(), which raises EZipError without one. Added entries and a new comment
 * stay in memory until save(), which also gives up the handle, so further work needs another
 * open().
 */
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipArchive_p.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <limits>
#include <sys/stat.h>

namespace zq::zip {

namespace detail {

// Copies the text out of the handle's error state, so it has to run before the handle is
// discarded.
QString zipErrorText(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace detail

namespace {

// libzip sizes are unsigned. A plain cast would turn 2^63 into a negative number that passes the
// limit checks as small; clamped to the largest qint64, it fails them.
qint64 clampedSize(zip_uint64_t size)
{
    constexpr auto top = zip_uint64_t(std::numeric_limits<qint64>::max());
    return size > top ? std::numeric_limits<qint64>::max() : qint64(size);
}

} // namespace

zip_t *ZipArchive::Impl::require() const
{
    if (!archive)
        throw EZipError(QStringLiteral("no zip archive is open"));
    return archive;
}

ZipArchive::ZipArchive() : d(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive()
{
    close();
}

void ZipArchive::open(const QString &fileName, Mode mode)
{
    // The previous archive goes first, so a failed open leaves no archive open rather than the old
    // one.
    close();
    const int flags = mode == Mode::ReadOnly ? ZIP_RDONLY : ZIP_CREATE;
    int code = ZIP_ER_OK;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), flags, &code);
    if (!archive) {
        // Without a handle there is nothing to ask for the error text, so a separate error object
        // translates the code. The text is copied before zip_error_fini() releases it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EZipError(QStringLiteral("cannot open zip archive ") + detail::quoted(fileName) +
                        QStringLiteral(": ") + reason);
    }
    d->archive = archive;
    d->fileName = fileName;
    d->readOnly = mode == Mode::ReadOnly;
}

void ZipArchive::openFromBytes(const QByteArray &bytes)
{
    // Has to precede the assignment below: an archive opened from memory earlier still reads from
    // the old bytes.
    close();
    d->memory = bytes;
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads the bytes in place; d->memory keeps them until close().
    zip_source_t *source =
        zip_source_buffer_create(d->memory.constData(), zip_uint64_t(d->memory.size()), 0, &error);
    // On success the archive takes over the source. On failure it stays with this method, which
    // frees it before clearing the bytes it points to.
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        d->memory.clear();
        throw EZipError(QStringLiteral("cannot read zip archive from memory: ") + reason);
    }
    zip_error_fini(&error);
    d->archive = archive;
    d->fileName.clear();
    d->readOnly = true;
}

bool ZipArchive::isOpen() const
{
    return d->archive != nullptr;
}

QString ZipArchive::fileName() const
{
    return d->fileName;
}

QByteArray ZipArchive::comment() const
{
    int length = 0;
    // The raw flag returns the stored bytes without conversion. The length comes separately, so
    // the comment is not cut at a NUL byte.
    const char *text = zip_get_archive_comment(d->require(), &length, ZIP_FL_ENC_RAW);
    return text && length > 0 ? QByteArray(text, length) : QByteArray();
}

void ZipArchive::setComment(const QByteArray &comment)
{
    zip_t *archive = d->require();
    // The length is passed to libzip in 16 bits; without this check 65536 bytes would be cast to a
    // length of 0.
    if (comment.size() > 0xFFFF)
        throw EZipError(QStringLiteral("zip archive comment longer than 65535 bytes"));
    if (zip_set_archive_comment(archive, comment.constData(), zip_uint16_t(comment.size())) != 0)
        throw EZipError(QStringLiteral("cannot set the comment of ") + detail::quoted(d->fileName) +
                        QStringLiteral(": ") + detail::zipErrorText(archive));
}

void ZipArchive::addFromStream(const QString &entryName, QIODevice &stream)
{
    zip_t *archive = d->require();
    if (d->readOnly)
        throw EZipError(QStringLiteral("zip archive opened read-only: ") + detail::quoted(d->fileName));
    // A trailing separator marks a folder: "docs/" passes isSafeEntryName() but cannot name an
    // entry that carries data.
    if (!isSafeEntryName(entryName) || entryName.endsWith(QLatin1Char('/')) ||
        entryName.endsWith(QLatin1Char('\\')))
        throw EZipError(QStringLiteral("not a valid zip entry name: ") + detail::quoted(entryName));
    if (!stream.isReadable())
        throw EZipError(QStringLiteral("the stream for zip entry ") + detail::quoted(entryName) +
                        QStringLiteral(" is not readable"));
    // libzip does not copy the buffer and reads it only when save() runs, so the bytes are parked
    // in d->pending until the handle is gone.
    const QByteArray &data = d->pending.emplace_back(stream.readAll());
    zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source || zip_file_add(archive, entryName.toUtf8().constData(), source,
                                ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        const QString reason = detail::zipErrorText(archive);
        // zip_file_add() takes over the source only when it succeeds. After a failure the source
        // is freed first, then the bytes it refers to.
        if (source)
            zip_source_free(source);
        d->pending.pop_back();
        throw EZipError(QStringLiteral("cannot add ") + detail::quoted(entryName) + QStringLiteral(" to ") +
                        detail::quoted(d->fileName) + QStringLiteral(": ") + reason);
    }
}

void ZipArchive::save()
{
    zip_t *archive = d->require();
    if (d->readOnly)
        throw EZipError(QStringLiteral("zip archive opened read-only: ") + detail::quoted(d->fileName));
    // libzip writes a temporary file beside the archive and renames it at the end; on failure
    // it removes the temporary file and the old archive stays.
    if (zip_close(archive) != 0) {
        // A failed zip_close() leaves the handle alive, so it is discarded here. The reason is
        // read first, as discarding frees the error state with it.
        const QString reason = detail::zipErrorText(archive);
        zip_discard(archive);
        d->archive = nullptr;
        d->pending.clear();
        throw EZipError(QStringLiteral("cannot save zip archive ") + detail::quoted(d->fileName) +
                        QStringLiteral(": ") + reason);
    }
    // A successful zip_close() has freed the handle; clearing the pointer keeps close() from
    // discarding it again.
    d->archive = nullptr;
    d->pending.clear();
}

void ZipArchive::close()
{
    // Discarded before the buffers below are cleared, because the handle's sources point into
    // them. With no archive open the method merely resets the state, so repeated calls do no harm.
    if (d->archive)
        zip_discard(d->archive);
    d->archive = nullptr;
    d->pending.clear();
    d->memory.clear();
    // The extracted total and the overlap findings belong to one archive; kept, they would be
    // applied to the next one opened.
    d->extracted = 0;
    d->overlapsKnown = false;
    d->overlapping.clear();
}

qint64 ZipArchive::maxTotalSize() const
{
    return d->maxTotalSize;
}

void ZipArchive::setMaxTotalSize(qint64 bytes)
{
    // The new limit is measured against what was already extracted: after 300 bytes, a limit of
    // 500 leaves 200.
    d->maxTotalSize = bytes;
}

qint64 ZipArchive::count() const
{
    // Without flags the count includes entries added since the archive was opened.
    return qint64(zip_get_num_entries(d->require(), 0));
}

ZipEntry ZipArchive::entry(qint64 index) const
{
    zip_t *archive = d->require();
    // Tested while still signed; cast to unsigned, -1 would become a huge index.
    if (index < 0 || index >= count())
        throw EZipError(QStringLiteral("no zip entry with index %1 in ").arg(index) +
                        detail::quoted(d->fileName));
    const auto at = zip_uint64_t(index);
    const char *name = zip_get_name(archive, at, ZIP_FL_ENC_GUESS);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!name || zip_stat_index(archive, at, 0, &stat) != 0)
        throw EZipError(QStringLiteral("cannot read zip entry %1 of ").arg(index) +
                        detail::quoted(d->fileName) + QStringLiteral(": ") + detail::zipErrorText(archive));
    ZipEntry result;
    // Backslashes are turned before the folder test, so a stored "a\b\" becomes "a/b/" and counts
    // as a folder.
    result.name = QString::fromUtf8(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    result.isFolder = result.name.endsWith(QLatin1Char('/'));
    // libzip flags which fields it could fill in; a size without its flag stays 0.
    if (stat.valid & ZIP_STAT_SIZE)
        result.size = clampedSize(stat.size);
    if (stat.valid & ZIP_STAT_COMP_SIZE)
        result.packed = clampedSize(stat.comp_size);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Unix tools keep the file mode in the upper 16 bits. For 0xA1FF0000 the shift gives 0xA1FF
    // and the mask 0xA000, which is S_IFLNK. On other systems those bits have no such meaning,
    // hence the test of the system.
    if (zip_file_get_external_attributes(archive, at, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX)
        result.isLink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    return result;
}

QString ZipArchive::baseFolder() const
{
    return d->baseFolder;
}

void ZipArchive::setBaseFolder(const QString &folder)
{
    d->baseFolder = folder;
}

qint64 ZipArchive::maxEntrySize() const
{
    return d->maxEntrySize;
}

void ZipArchive::setMaxEntrySize(qint64 bytes)
{
    // A negative limit becomes 0, which still admits folders and empty files.
    d->maxEntrySize = bytes < 0 ? 0 : bytes;
}

bool ZipArchive::isSafeEntryName(const QString &name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    // "C:..." is absolute where the archive was made.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return false;
    // Whole parts are compared, so "a..b/c" is accepted while "a/../c" is refused.
    const auto parts = QStringView(path).split(QLatin1Char('/'));
    for (const QStringView part : parts) {
        if (part == u"..")
            return false;
    }
    return true;
}

} // namespace zq::zip
