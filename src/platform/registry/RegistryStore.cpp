#include "platform/registry/RegistryStore_p.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq::registry {

namespace zqreg {

namespace {

// A hive larger than this is not a registry we wrote; refuse it rather than
// reserving memory for outside input.
constexpr qint64 kMaxHiveBytes = 64 * 1024 * 1024;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString foldName(const QString &name)
{
    return AnsiUpperCase(name);
}

Value *Key::findValue(const QString &n)
{
    const QString f = foldName(n);
    for (Value &v : values)
        if (foldName(v.name) == f)
            return &v;
    return nullptr;
}

const Value *Key::findValue(const QString &n) const
{
    return const_cast<Key *>(this)->findValue(n);
}

Key *Key::child(const QString &n) const
{
    const auto it = subKeys.find(foldName(n));
    return it == subKeys.end() ? nullptr : it->second.get();
}

Key *Key::find(const QString &path) const
{
    Key *k = const_cast<Key *>(this);
    if (path.isEmpty())
        return k;
    for (const QString &seg : path.split(u'\\')) {
        k = k->child(seg);
        if (!k)
            return nullptr;
    }
    return k;
}

Key *Key::create(const QString &path)
{
    Key *k = this;
    if (path.isEmpty())
        return k;
    for (const QString &seg : path.split(u'\\')) {
        auto &slot = k->subKeys[foldName(seg)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = seg;
        }
        k = slot.get();
    }
    return k;
}

std::unique_ptr<Key> Key::clone() const
{
    auto k = std::make_unique<Key>();
    k->name = name;
    k->values = values;
    for (const auto &[f, c] : subKeys)
        k->subKeys.emplace(f, c->clone());
    return k;
}

Hive::Hive(QString filePath, QString rootName, bool privateFile)
    : m_path(std::move(filePath)), m_rootName(std::move(rootName)), m_private(privateFile)
{}

Hive::Signature Hive::statFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Signature();
    return signatureOf(st);
}

Hive::Signature Hive::signatureOf(const struct stat &st)
{
    Signature s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool Hive::loadLocked(Signature sig)
{
    if (!sig.exists) {
        // No file yet: an empty hive (the caller has checked that nothing is in the way).
        m_root.values.clear();
        m_root.subKeys.clear();
        m_bytes.clear();
        m_sig = sig;
        m_loaded = true;
        return true;
    }
    m_loaded = false;
    if (sig.size > kMaxHiveBytes)
        return false;
    Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes)
        return false;
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    if (bytes != m_bytes) {
        parseHive(bytes, m_rootName, m_root);
        m_bytes = bytes;
    }
    // The signature of what was read (the name may point elsewhere by now).
    m_sig = signatureOf(st);
    m_loaded = true;
    return true;
}

bool Hive::refreshLocked(bool force)
{
    errno = 0;
    const Signature sig = statFile(m_path);
    if (!force && m_loaded && sig == m_sig) {
        // File times move in coarse steps: a file replaced within the last
        // moments may carry the same times, size and even a reused inode.
        // Only then are the bytes compared (as racy-clean checks do).
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        if (!sig.exists || nowNs - std::max(sig.mtimeNs, sig.ctimeNs) > 2000000000)
            return true;
    }
    if (!sig.exists && errno != ENOENT) {
        m_loaded = false;
        return false;
    }
    return loadLocked(sig);
}

bool Hive::read(const std::function<void(const Key &)> &f)
{
    std::lock_guard lock(m_mutex);
    if (!refreshLocked(false))
        return false;
    f(m_root);
    return true;
}

bool Hive::saveLocked(QString *error)
{
    const QFileInfo fi(m_path);
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    const QByteArray tmp =
        QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tmp"));
    const mode_t mode = m_private ? 0600 : 0644;
    // Only the holder of the lock uses this name; a leftover is from a writer that died.
    ::unlink(tmp.constData());
    Fd fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        if (error)
            *error = errnoText("cannot create temporary file");
        return false;
    }
    const QByteArray bytes = serializeHive(m_root, m_rootName);
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    if (ok)
        ok = ::close(fd.release()) == 0;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        if (error)
            *error = errnoText("cannot write registry file");
        ::unlink(tmp.constData());
        return false;
    }
    Fd dfd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0)
        ::fsync(dfd.get());
    m_sig = statFile(m_path);
    m_bytes = bytes;
    return true;
}

bool Hive::modify(const std::function<bool(Key &)> &f, QString *error)
{
    std::lock_guard lock(m_mutex);
    const QFileInfo fi(m_path);
    const QString dir = fi.absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("cannot create folder ") + dir;
            return false;
        }
        if (m_private)
            ::chmod(QFile::encodeName(dir).constData(), 0700);
    }
    const QByteArray lockName =
        QFile::encodeName(dir + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock"));
    Fd lockFd(
        ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, m_private ? 0600 : 0644));
    if (lockFd.get() < 0) {
        if (error)
            *error = errnoText("cannot open lock file");
        return false;
    }
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            if (error)
                *error = errnoText("cannot lock registry file");
            return false;
        }
    }
    // Under the lock, the file on disk is the truth: another process may have
    // written it a moment ago with the same size and time stamp granule.
    if (!refreshLocked(true)) {
        if (error)
            *error = QStringLiteral("cannot read registry file ") + m_path;
        return false;
    }
    if (!f(m_root))
        return true;
    if (!saveLocked(error)) {
        // The tree in memory holds a change that is not on disk: read it again next time.
        m_root.values.clear();
        m_root.subKeys.clear();
        m_bytes.clear();
        m_loaded = false;
        return false;
    }
    return true;
    // The lock goes with lockFd.
}

QString hiveFilePath(quint32 root)
{
    QString name;
    bool user = false;
    switch (root) {
    case HKEY_LOCAL_MACHINE:
        name = QStringLiteral("hklm.reg");
        break;
    case HKEY_CLASSES_ROOT:
        name = QStringLiteral("hkcr.reg");
        break;
    case HKEY_CURRENT_USER:
        name = QStringLiteral("hkcu.reg");
        user = true;
        break;
    default:
        return QString();
    }
    QString dir = qEnvironmentVariable("ZQ_REGISTRY_DIR");
    if (dir.isEmpty()) {
        if (user) {
            const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            dir = (config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) +
                  QStringLiteral("/talvo");
        } else {
            dir = QStringLiteral("/etc/talvo");
        }
    }
    return QDir::cleanPath(dir) + u'/' + name;
}

Hive *hiveFor(quint32 root)
{
    const QString path = hiveFilePath(root);
    if (path.isEmpty())
        return nullptr;
    static std::mutex mapMutex;
    static std::map<QString, std::unique_ptr<Hive>> hives;
    std::lock_guard lock(mapMutex);
    auto &slot = hives[path];
    if (!slot) {
        const QString rootName = root == HKEY_LOCAL_MACHINE  ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                 : root == HKEY_CLASSES_ROOT ? QStringLiteral("HKEY_CLASSES_ROOT")
                                                             : QStringLiteral("HKEY_CURRENT_USER");
        slot = std::make_unique<Hive>(path, rootName, root == HKEY_CURRENT_USER);
    }
    return slot.get();
}

} // namespace zqreg

} // namespace zq::registry
