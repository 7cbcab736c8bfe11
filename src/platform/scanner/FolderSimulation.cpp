/*
 * Plays a scanner from image files: a device name is a file mask, and each matching file is handed
 * over as one page. matchingFiles lists and sorts the candidates, scan passes them to the page
 * handler, and takePage later moves a page to its target. All three go through openPage, which
 * checks the opened file and not just its name. Unless the object is unrestricted, pages must lie
 * below the root folder and must not be links.
 */
#include "platform/scanner/FolderSimulation.h"

#include "platform/scanner/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::scanner {

namespace {

// Compares text only, so both paths must be canonical already. The slash added to the root keeps
// "/scans2" from counting as below "/scans". An empty root contains nothing.
bool isBelow(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    return path == root || path.startsWith(base);
}

// Owns a file descriptor and closes it at the end of the scope. A negative one stands for a failed
// open and is left alone.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The path the system gives an open file: where it is, whatever name led to it.
QString pathOfOpenFile(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink adds no terminating zero, hence the explicit length. A result that fills the buffer
    // may be cut off and counts as unknown; the empty path then fails the check against the root.
    return length > 0 && size_t(length) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, length))
                                                        : QString();
}

// Opens a page for reading relative to its folder. Restricted (canonicalRoot set), links are not
// followed and the file opened must lie below the root. The page must be a regular file. Returns
// the descriptor, or -1 with the reason.
int openPage(const QString &page, const QString &canonicalRoot, struct stat &info, QString &reason)
{
    const QFileInfo name(page);
    const Descriptor folder(
        ::open(QFile::encodeName(name.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        reason = QStringLiteral("its folder cannot be opened: ") + qt_error_string(errno);
        return -1;
    }
    const bool restricted = !canonicalRoot.isEmpty();
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. O_NOFOLLOW covers the
    // last name only; links in the folder part are caught by the path check on the open file.
    const int fd = ::openat(folder.get(), QFile::encodeName(name.fileName()).constData(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (restricted ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP is how the system reports that the name is a link.
        reason = errno == ELOOP ? QStringLiteral("it is a link") : qt_error_string(errno);
        return -1;
    }
    // Both checks ask the descriptor, so renaming or swapping the file after the open cannot
    // change what they judge.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        reason = QStringLiteral("it is not a regular file");
    else if (restricted && !isBelow(pathOfOpenFile(fd), canonicalRoot))
        reason = QStringLiteral("it leads outside the folder");
    else
        return fd;
    ::close(fd);
    return -1;
}

void skipped(const QString &page, const QString &reason)
{
    qCWarning(lcScanner) << "simulation skips" << page << "as" << reason;
}

// Sets the access and modification times of an open page to now.
void touch(int fd, const QString &page)
{
    // The null argument sets both times to the present.
    if (::futimens(fd, nullptr) != 0)
        qCWarning(lcScanner) << "simulated page" << page
                             << "keeps its old file times:" << qt_error_string(errno);
}

// Copies what the open source holds into a new target file.
void copyOpenFile(int source, const QString &target)
{
    const QByteArray name = QFile::encodeName(target);
    // O_EXCL makes the open fail when the target exists, so a copy does not overwrite a file.
    const Descriptor out(
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // The copy starts at the beginning wherever the shared read position stands.
    bool ok = out.get() >= 0 && ::lseek(source, 0, SEEK_SET) == 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        // Zero is the end of the file, a negative count an error.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take less than it was given: after 40000 of 65536 bytes, the next turn writes
        // the remaining 25536.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, size_t(got - done));
            ok = put > 0;
            done += put;
        }
    }
    if (!ok) {
        // The reason is saved first, since unlink may change errno. A target that could not be
        // opened is not removed, as it may be someone else's file.
        const QString reason = qt_error_string(errno);
        if (out.get() >= 0)
            ::unlink(name.constData());
        throw EScannerError(QStringLiteral("simulation page cannot be copied to %1: %2").arg(target, reason));
    }
    touch(out.get(), target);
}

} // namespace

FolderSimulation::FolderSimulation(QString root, bool unrestricted)
    : m_root(std::move(root)), m_unrestricted(unrestricted)
{}

QString FolderSimulation::technology() const
{
    return QStringLiteral("Simulation");
}

QList<Device> FolderSimulation::listDevices()
{
    // Pages are addressed by mask, so there are no devices to list.
    return {};
}

Capabilities FolderSimulation::capabilities(const QString &)
{
    Capabilities caps;
    caps.borderDetect = true;
    caps.deskew = true;
    caps.despeckle = true;
    caps.blankPages = true;
    return caps;
}

QStringList FolderSimulation::matchingFiles(const QString &mask) const
{
    QString normalised = QDir::fromNativeSeparators(mask);
    const QFileInfo maskInfo(normalised);
    const QString folder = maskInfo.path();
    const QString pattern = maskInfo.fileName().isEmpty() ? QStringLiteral("*") : maskInfo.fileName();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalRoot = m_unrestricted ? QString() : QFileInfo(m_root).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist. Restricted, that is refused
    // like a folder outside the root; unrestricted, it just yields no files.
    if (!m_unrestricted && (canonicalFolder.isEmpty() || !isBelow(canonicalFolder, canonicalRoot)))
        throw EScannerError(QStringLiteral("simulation folder %1 is outside the allowed folder %2")
                                .arg(folder, QDir::toNativeSeparators(m_root)));
    if (canonicalFolder.isEmpty())
        return {};

    DIR *listing = ::opendir(QFile::encodeName(canonicalFolder).constData());
    if (!listing) {
        qCWarning(lcScanner) << "simulation cannot read the folder" << canonicalFolder
                             << qt_error_string(errno);
        return {};
    }
    // Names are matched without regard to case, as the file masks of profiles always were.
    const QRegularExpression wildcard = QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
    QStringList names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray raw(entry->d_name);
        // Some file systems report no entry type, and links have a type of their own, so
        // directories can still get past here; openPage rejects them.
        if (raw == "." || raw == ".." || entry->d_type == DT_DIR)
            continue;
        // A name that does not decode cleanly could not be encoded back to the same file, so it is
        // skipped.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = utf8.decode(raw);
        if (utf8.hasError()) {
            qCWarning(lcScanner) << "simulation skips a name in" << canonicalFolder
                                 << "that is not valid UTF-8:" << raw.toPercentEncoding();
            continue;
        }
        if (wildcard.match(name).hasMatch())
            names << name;
    }
    ::closedir(listing);
    // readdir gives no particular order, and page numbers follow this one. It compares characters:
    // "B.tif" comes before "a.tif", and "p10.tif" before "p2.tif".
    std::sort(names.begin(), names.end());

    QStringList files;
    for (const QString &name : std::as_const(names)) {
        const QString page = canonicalFolder + u'/' + name;
        struct stat info;
        QString reason;
        const Descriptor opened(openPage(page, canonicalRoot, info, reason));
        if (opened.get() < 0)
            skipped(page, reason);
        else
            files << page;
    }
    return files;
}

int FolderSimulation::scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
                           std::stop_token stop)
{
    const QStringList files = matchingFiles(device);
    const QString canonicalRoot = m_unrestricted ? QString() : QFileInfo(m_root).canonicalFilePath();
    int pages = 0;
    for (const QString &file : files) {
        // A stop takes effect between pages; those already handed over stay counted.
        if (stop.stop_requested())
            break;
        // Checked again as it is handed over: the file may have changed since the listing.
        struct stat info;
        QString reason;
        // The descriptor lives for this if statement only, so the page is closed again before the
        // handler gets it.
        if (const Descriptor opened(openPage(file, canonicalRoot, info, reason)); opened.get() < 0) {
            skipped(file, reason);
            continue;
        }
        ScannedPage page;
        // Counted from the pages delivered, so a skipped file leaves no gap: if the second of
        // three is skipped, the third becomes page 2.
        page.number = pages + 1;
        page.file = file;
        onPage(page);
        ++pages;
        // Without batch, one delivered page ends the scan; skipped files do not count as that
        // page.
        if (!settings.batch)
            break;
    }
    return pages;
}

// Moves a page to the target and sets its times to now. Returns false when the page is skipped by
// a check, and throws when the move or copy itself fails.
bool FolderSimulation::takePage(const QString &page, const QString &target) const
{
    const QString canonicalRoot = m_unrestricted ? QString() : QFileInfo(m_root).canonicalFilePath();
    struct stat before;
    QString reason;
    // Stays open to the end: its device and inode identify the checked file, and the copy reads
    // from it.
    const Descriptor source(openPage(page, canonicalRoot, before, reason));
    if (source.get() < 0) {
        skipped(page, reason);
        return false;
    }
    const QByteArray from = QFile::encodeName(page);
    const QByteArray to = QFile::encodeName(target);
    struct stat name;
    // Developer mode may take a page through a link: its content is copied, the link removed.
    const bool link = m_unrestricted && ::lstat(from.constData(), &name) == 0 && S_ISLNK(name.st_mode);
    // rename would move a link itself and not its content, so links go on to the copy. Unlike the
    // copy, rename replaces an existing target.
    if (!link && ::rename(from.constData(), to.constData()) == 0) {
        // The name moved; what it named must still be the file checked.
        const Descriptor moved(::open(to.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat after;
        // rename works on names, so another file may have taken the name since the check. Device
        // and inode together identify a file and survive the rename.
        if (moved.get() < 0 || ::fstat(moved.get(), &after) != 0 || after.st_dev != before.st_dev ||
            after.st_ino != before.st_ino) {
            ::unlink(to.constData());
            skipped(page, QStringLiteral("it changed while it was taken"));
            return false;
        }
        touch(moved.get(), target);
        return true;
    }
    // EXDEV means the target is on another file system, where rename cannot work but a copy can.
    // Other errors end here.
    if (!link && errno != EXDEV)
        throw EScannerError(
            QStringLiteral("simulation page %1 cannot be moved: %2").arg(page, qt_error_string(errno)));
    // Another file system: the copy stands in for the move only once the page is gone.
    copyOpenFile(source.get(), target);
    // If the page cannot be removed, the copy is deleted again, so the page does not exist twice.
    if (::unlink(from.constData()) != 0) {
        const QString why = qt_error_string(errno);
        ::unlink(to.constData());
        throw EScannerError(QStringLiteral("simulation page %1 cannot be removed: %2").arg(page, why));
    }
    return true;
}

} // namespace zq::scanner
