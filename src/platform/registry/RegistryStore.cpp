/*
 * Keeps each hive as a tree of keys in memory and as a text file on disk. A Hive checks the file's
 * signature, loads the file again where needed and lends the tree to the callback of read or
 * modify while it holds its mutex. After a change the whole tree goes to a temporary file that is
 * renamed over the old one. Writers in other processes are held off by a lock file; readers do
 * without it because the rename swaps the file in one step. hiveFor gives out one Hive per file
 * path, so threads share its tree. Methods whose names end in Locked expect the mutex to be held.
 */
#include "platform/registry/RegistryStore_p.h"

#include "platform/registry/Logging.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/StrUtils.h"
#include "zqBuildInfo.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringTokenizer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zq::rtl;

namespace zq::registry {

namespace zqreg {

namespace {

// Owns a file descriptor and closes it on every way out of a function; a negative number means
// none. Copying is off because two owners would close the same number twice.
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
    // Hands the descriptor over without closing it, so that saveLocked can call close itself and
    // see its result.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// One write may take just a part, say 4096 of 10000 bytes, so the loop goes on with the rest.
// After false, errno still holds the reason.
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

// "what path: reason" for the current errno.
QString errnoText(const char *what, const QString &path = QString())
{
    // The reason is fetched before the string work below, which might change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromLatin1(what) + (path.isEmpty() ? QString() : u' ' + path) + QStringLiteral(": ") +
           reason;
}

} // namespace

// Keys and values are indexed by this folded form, so "Run" and "RUN" name the same entry. A
// lookup in subKeys or m_index has to fold its name first.
QString foldName(const QString &name)
{
    return AnsiUpperCase(name);
}

// Control characters are refused, line breaks among them, as are unpaired surrogates. An empty
// name passes.
bool isLineText(QStringView name)
{
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return name.isValidUtf16();
}

// m_index holds positions in m_values, so the two have to move together.
Key::Key(Key &&other) noexcept
    : name(std::move(other.name)), subKeys(std::move(other.subKeys)), trailing(std::move(other.trailing)),
      m_values(std::move(other.m_values)), m_index(std::move(other.m_index))
{}

Key &Key::operator=(Key &&other) noexcept
{
    // clear would empty the source as well if a key were assigned to itself.
    if (this != &other) {
        clear();
        name = std::move(other.name);
        subKeys = std::move(other.subKeys);
        trailing = std::move(other.trailing);
        m_values = std::move(other.m_values);
        m_index = std::move(other.m_index);
    }
    return *this;
}

Key::~Key()
{
    clear();
}

void Key::clear()
{
    // Sub-keys are taken off into a list before they go, so that no key is
    // destroyed while it still holds its own sub-keys.
    std::vector<std::unique_ptr<Key>> pending;
    for (auto &[f, c] : subKeys)
        pending.push_back(std::move(c));
    subKeys.clear();
    // Each round takes one key off the list and puts its children on it. When k goes out of scope
    // it has no sub-keys left, so its destructor does not go deeper, however deep the tree is.
    while (!pending.empty()) {
        std::unique_ptr<Key> k = std::move(pending.back());
        pending.pop_back();
        for (auto &[f, c] : k->subKeys)
            pending.push_back(std::move(c));
        k->subKeys.clear();
    }
    // The name is left as it is; forgetLocked empties the root this way and the hive goes on using
    // it.
    m_values.clear();
    m_index.clear();
    trailing.clear();
}

// The pointer leads into m_values and must not be kept across adding or removing a value.
Value *Key::findValue(const QString &n)
{
    const auto it = m_index.constFind(foldName(n));
    return it == m_index.cend() ? nullptr : &m_values[*it];
}

const Value *Key::findValue(const QString &n) const
{
    return const_cast<Key *>(this)->findValue(n);
}

// An existing value keeps its place, the spelling of its name and the text kept before it; only
// type and data are replaced.
Value &Key::setValue(const QString &n, quint32 type, const QByteArray &data)
{
    const QString f = foldName(n);
    const auto it = m_index.constFind(f);
    if (it != m_index.cend()) {
        Value &v = m_values[*it];
        v.type = type;
        v.data = data;
        return v;
    }
    // The size before push_back is the position the new value will get.
    m_index.insert(f, qsizetype(m_values.size()));
    m_values.push_back(Value{n, type, data, {}});
    return m_values.back();
}

bool Key::removeValue(const QString &n)
{
    const auto it = m_index.constFind(foldName(n));
    if (it == m_index.cend())
        return false;
    const qsizetype at = *it;
    // File text kept in front of the removed value must not be lost. With the values a, b and c,
    // removing b hands its text to c, and removing c hands it to the key's trailing text.
    const QByteArray kept = std::move(m_values[at].before);
    m_values.erase(m_values.begin() + at);
    QByteArray &next = at < qsizetype(m_values.size()) ? m_values[at].before : trailing;
    next = joinKept(kept, next);
    // The values behind the removed one have moved up by one, so the positions are built anew.
    m_index.clear();
    for (size_t i = 0; i < m_values.size(); ++i)
        m_index.insert(foldName(m_values[i].name), qsizetype(i));
    return true;
}

Key *Key::child(const QString &n) const
{
    const auto it = subKeys.find(foldName(n));
    return it == subKeys.end() ? nullptr : it->second.get();
}

Key *Key::find(const QString &path) const
{
    Key *k = const_cast<Key *>(this);
    // Splitting an empty path would yield one empty segment and look for a key without a name, so
    // this case is handled first.
    if (path.isEmpty())
        return k;
    for (const QStringView seg : QStringTokenizer(path, u'\\')) {
        const auto it = k->subKeys.find(foldName(seg.toString()));
        if (it == k->subKeys.end())
            return nullptr;
        k = it->second.get();
    }
    return k;
}

// Makes only the segments that are missing: with "A" present, "A\B\C" adds B and C, and "A" keeps
// its spelling and content. The depth is not checked here; createKey and MoveKey do that
// beforehand.
Key *Key::create(const QString &path)
{
    Key *k = this;
    if (path.isEmpty())
        return k;
    for (const QStringView seg : QStringTokenizer(path, u'\\')) {
        const QString name = seg.toString();
        auto &slot = k->subKeys[foldName(name)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = name;
        }
        k = slot.get();
    }
    return k;
}

// Works through a list of source and target pairs instead of recursion, so a deep tree takes no
// extra stack.
std::unique_ptr<Key> Key::clone() const
{
    auto top = std::make_unique<Key>();
    std::vector<std::pair<const Key *, Key *>> pending{{this, top.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->name = from->name;
        to->trailing = from->trailing;
        to->m_values = from->m_values;
        // The positions stay right because m_values was copied in the same order.
        to->m_index = from->m_index;
        for (const auto &[f, c] : from->subKeys) {
            auto &slot = to->subKeys[f];
            slot = std::make_unique<Key>();
            pending.emplace_back(c.get(), slot.get());
        }
    }
    return top;
}

// Counts the levels below this key: 0 without sub-keys, 2 when the longest branch is "A\B".
// MoveKey adds it to the target's depth.
int Key::height() const
{
    int most = 0;
    std::vector<std::pair<const Key *, int>> pending{{this, 0}};
    while (!pending.empty()) {
        const auto [k, depth] = pending.back();
        pending.pop_back();
        most = std::max(most, depth);
        for (const auto &[f, c] : k->subKeys)
            pending.emplace_back(c.get(), depth + 1);
    }
    return most;
}

namespace {

// Change stamps come from one counter, so that two hives never hand out the same number.
quint64 nextStamp()
{
    // The counter is atomic because hives call this under their own mutexes, which do not exclude
    // one another. The first number is 1, which leaves 0 to mean "no store".
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

// The file is not touched here; loading waits for the first use.
Hive::Hive(QString filePath, QString rootName, bool privateFile)
    : m_path(std::move(filePath)), m_rootName(std::move(rootName)), m_private(privateFile),
      m_stamp(nextStamp())
{}

void Hive::changedLocked()
{
    m_stamp = nextStamp();
}

quint64 Hive::changeStamp()
{
    std::lock_guard lock(m_mutex);
    QString error;
    // A failed read gives readers defaults; whatever comes back afterwards is news to them.
    if (!refreshLocked(false, error))
        changedLocked();
    return m_stamp;
}

// Any failure gives a signature that says the file does not exist; refreshLocked looks at errno to
// tell a missing file from one that cannot be reached.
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
    // A file renamed into place normally brings another inode, so device and inode reveal a
    // replacement even when size and times agree.
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

void Hive::forgetLocked()
{
    changedLocked();
    m_tree.root.clear();
    m_tree.outside.clear();
    // The bytes have to go together with the tree: loadLocked parses only when the bytes differ
    // from m_bytes, so it would otherwise take the emptied tree for the file's content.
    m_bytes.clear();
    m_loaded = false;
}

bool Hive::loadLocked(Signature sig, QString &error)
{
    if (!sig.exists) {
        // No file yet: an empty hive (the caller has checked that nothing is in the way).
        forgetLocked();
        m_sig = sig;
        m_loaded = true;
        return true;
    }
    // Stays false until the end is reached, so after a failure the next refreshLocked tries again.
    m_loaded = false;
    if (sig.size > kMaxHiveBytes) {
        error = QStringLiteral("registry file %1 is larger than %2 bytes").arg(m_path).arg(kMaxHiveBytes);
        return false;
    }
    // Without blocking: a pipe or device put in place of the file would
    // otherwise hold this thread, and the hive's lock, for ever.
    Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errnoText("cannot open registry file", m_path);
        return false;
    }
    // fstat asks the opened file itself. The name may have been given to another file since the
    // stat, so kind and size are tested on what will really be read.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        error = errnoText("cannot read registry file", m_path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("registry file %1 is not a regular file").arg(m_path);
        return false;
    }
    if (st.st_size > kMaxHiveBytes) {
        error = QStringLiteral("registry file %1 is larger than %2 bytes").arg(m_path).arg(kMaxHiveBytes);
        return false;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errnoText("cannot read registry file", m_path);
            return false;
        }
        // The file became shorter after fstat; truncate below drops the part that was not filled.
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // Equal bytes mean the tree still holds, so a file that was merely touched costs no parsing
    // and leaves the change stamp alone.
    if (bytes != m_bytes) {
        parseHive(bytes, m_rootName, m_tree);
        m_bytes = bytes;
        changedLocked();
    }
    // The signature of what was read (the name may point elsewhere by now).
    m_sig = signatureOf(st);
    m_loaded = true;
    return true;
}

// With force the signature is not relied on and the file is read again; modify asks for this once
// it holds the lock.
bool Hive::refreshLocked(bool force, QString &error)
{
    // statFile does not pass its error on, so errno is read after it; an earlier failure must not
    // be mistaken for this one.
    errno = 0;
    const Signature sig = statFile(m_path);
    if (!force && m_loaded && sig == m_sig) {
        // File times move in coarse steps: a file replaced within the last
        // moments may carry the same times, size and even a reused inode.
        // Only then are the bytes compared (as racy-clean checks do).
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        // A file changed 1.5 seconds ago is read and compared again, while for one changed 3
        // seconds ago the equal signature is enough. A file that is still missing needs no look at
        // the times.
        if (!sig.exists || nowNs - std::max(sig.mtimeNs, sig.ctimeNs) > 2000000000)
            return true;
    }
    // Only ENOENT stands for an empty hive. If another error did too, a write would start from an
    // empty tree and could replace the file's real content.
    if (!sig.exists && errno != ENOENT) {
        error = errnoText("cannot read registry file", m_path);
        m_loaded = false;
        return false;
    }
    return loadLocked(sig, error);
}

// f runs with the mutex held, so other users of this hive wait for it, and it must not keep
// pointers into the tree, which a later reload may destroy.
bool Hive::read(const std::function<void(const Key &)> &f)
{
    std::lock_guard lock(m_mutex);
    QString error;
    if (!refreshLocked(false, error)) {
        // Readers report a missing key or value; the reason is logged once.
        if (error != m_readError)
            qCWarning(lcRegistry) << error;
        m_readError = error;
        return false;
    }
    // Forgetting the text lets the same failure be logged again if it returns after a good read.
    m_readError.clear();
    f(m_tree.root);
    return true;
}

bool Hive::saveLocked(QString &error)
{
    QByteArray bytes;
    if (!serializeHive(m_tree, m_rootName, bytes)) {
        error = QStringLiteral("the registry file would be larger than %1 bytes; nothing was written")
                    .arg(kMaxHiveBytes);
        return false;
    }
    const QFileInfo fi(m_path);
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    // The temporary file lies in the hive's own folder because rename works only within one file
    // system.
    const QByteArray tmp =
        QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".tmp"));
    const mode_t mode = m_private ? 0600 : 0644;
    // Only the holder of the lock uses this name; a leftover is from a writer that died.
    ::unlink(tmp.constData());
    // With O_EXCL the file has to be new, so nothing that already stands under this name is opened
    // or followed.
    Fd fd(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        error = errnoText("cannot create temporary file", QFile::decodeName(tmp));
        return false;
    }
    // fchmod is needed because the umask may have taken bits from the mode given to open. fsync
    // comes before the rename, or a crash could leave the new name with incomplete content.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // close can still report a write error. release comes first so that Fd does not close the
    // number a second time.
    if (ok)
        ok = ::close(fd.release()) == 0;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        // The text is made before unlink, which could overwrite errno.
        error = errnoText("cannot write registry file", m_path);
        ::unlink(tmp.constData());
        return false;
    }
    // Syncing the folder makes the rename itself survive a power failure. An error here is not
    // reported, as the new file is already in place.
    Fd dfd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0)
        ::fsync(dfd.get());
    // With its own write noted here, the next read finds the same bytes and has nothing to parse.
    m_sig = statFile(m_path);
    m_bytes = bytes;
    changedLocked();
    return true;
}

// f returns whether it changed the tree. On false nothing is saved and modify still returns true,
// so f must then leave the tree as it was and report a refusal of its own by other means, as
// createKey does.
bool Hive::modify(const std::function<bool(Key &)> &f, QString *error)
{
    std::lock_guard lock(m_mutex);
    QString reason;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo fi(m_path);
    const QString dir = fi.absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return fail(QStringLiteral("cannot create folder ") + dir);
        // The rights are set just for a folder made here; one that existed keeps its own.
        if (m_private)
            ::chmod(QFile::encodeName(dir).constData(), 0700);
    }
    // The lock needs a file of its own: saveLocked puts a new file under the hive's name, and a
    // lock on the old one would not stop a process that opens the new one.
    const QByteArray lockName =
        QFile::encodeName(dir + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock"));
    Fd lockFd(::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     m_private ? 0600 : 0644));
    if (lockFd.get() < 0)
        return fail(errnoText("cannot open lock file", QFile::decodeName(lockName)));
    struct stat st;
    if (::fstat(lockFd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("lock file %1 is not a regular file").arg(QFile::decodeName(lockName)));
    // Waits until the present holder lets go; a signal merely starts the wait again.
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(errnoText("cannot lock registry file", m_path));
    }
    // Under the lock, the file on disk is the truth: another process may have
    // written it a moment ago with the same size and time stamp granule.
    if (!refreshLocked(true, reason))
        return fail(reason);
    if (!f(m_tree.root))
        return true;
    if (!saveLocked(reason)) {
        // The tree in memory holds a change that is not on disk: read it again next time.
        forgetLocked();
        return fail(reason);
    }
    return true;
    // The lock goes with lockFd.
}

QString hiveFilePath(quint32 root, const QString &movedTo, bool machineScopeMoves)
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
    // Other roots have no file; the empty path makes hiveFor return null.
    default:
        return QString();
    }
    // A user may keep their own hive anywhere; the machine's rules (developer mode, the system
    // folder...) stay where only the administrator writes, unless this build is made for tests.
    QString dir = user || machineScopeMoves ? movedTo : QString();
    if (dir.isEmpty()) {
        if (user) {
            const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            dir = (config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config) +
                  QStringLiteral("/talvo");
        } else {
            dir = QStringLiteral("/etc/talvo");
        }
    }
    // cleanPath makes "/tmp/r/" and "/tmp/r" the same path, so hiveFor finds one Hive for both.
    return QDir::cleanPath(dir) + u'/' + name;
}

// The environment is read on each call, so a changed variable leads the next hiveFor to another
// Hive.
QString hiveFilePath(quint32 root)
{
    return hiveFilePath(root, qEnvironmentVariable("ZQ_REGISTRY_DIR"), ZQ_TEST_HIVES != 0);
}

Hive *hiveFor(quint32 root)
{
    const QString path = hiveFilePath(root);
    if (path.isEmpty())
        return nullptr;
    static std::mutex mapMutex;
    // Entries are not removed, so the pointer handed out stays valid after the map's lock is
    // released.
    static std::map<QString, std::unique_ptr<Hive>> hives;
    std::lock_guard lock(mapMutex);
    // Lookup and creation share one lock, so two threads cannot make two hives for the same file.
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
