#include "platform/os/NamedMutex.h"

#include "platform/os/Logging.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace zq::os {

namespace {

std::mutex g_heldLock;
QHash<QString, int> g_held; // name -> descriptor holding the lock

// Opens (creating) the lock file; -1 on failure, with a log line unless the file is just missing.
int openLockFile(const QString &name, bool create, bool *missing = nullptr)
{
    if (missing)
        *missing = false;
    const QString file = NamedMutexFile(name);
    if (file.isEmpty()) {
        qCWarning(lcOs) << "no runtime folder for the named mutex" << name;
        return -1;
    }
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    const bool absent = fd < 0 && errno == ENOENT && !create;
    if (missing)
        *missing = absent;
    if (fd < 0 && !absent)
        qCWarning(lcOs) << "cannot open the lock file" << file << ":" << std::strerror(errno);
    return fd;
}

// 1 locked, 0 held by another, -1 failed.
int tryLock(int fd, int operation)
{
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return 0;
        qCWarning(lcOs) << "cannot lock a named mutex:" << std::strerror(errno);
        return -1;
    }
    return 1;
}

} // namespace

QString NamedMutexFile(const QString &name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    QByteArray encoded = QUrl::toPercentEncoding(name, QByteArrayLiteral("-_."));
    // File names end at 255 bytes; longer names are told apart by their hash.
    if (encoded.size() > 200)
        encoded = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QStringLiteral("/zq-mutex-") + QString::fromLatin1(encoded) + QStringLiteral(".lock");
}

bool NamedMutexExists(const QString &name)
{
    {
        std::lock_guard lock(g_heldLock);
        if (g_held.contains(name))
            return true;
    }
    const int fd = openLockFile(name, false);
    if (fd < 0)
        return false;
    // A shared lock is refused only while someone holds the exclusive one.
    const int locked = tryLock(fd, LOCK_SH);
    ::close(fd); // also drops the shared lock
    return locked == 0;
}

bool CreateNamedMutex(const QString &name)
{
    std::lock_guard lock(g_heldLock);
    if (g_held.contains(name))
        return false;
    const int fd = openLockFile(name, true);
    if (fd < 0)
        return false;
    if (tryLock(fd, LOCK_EX) != 1) {
        ::close(fd);
        return false;
    }
    g_held.insert(name, fd);
    return true;
}

MutexWaitResult WaitForNamedMutex(const QString &name, int timeoutMs)
{
    {
        std::lock_guard lock(g_heldLock);
        // The holder may wait for its own mutex and has it at once.
        if (g_held.contains(name))
            return MutexWaitResult::Acquired;
    }
    bool missing = false;
    const int fd = openLockFile(name, false, &missing);
    if (fd < 0)
        return missing ? MutexWaitResult::NoSuchMutex : MutexWaitResult::Failed;
    int locked = tryLock(fd, LOCK_EX);
    if (locked == 1) {
        ::close(fd);
        return MutexWaitResult::NoSuchMutex;
    }
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    // flock has no time-out of its own: poll, briefly at first.
    unsigned long pause = 1;
    while (locked == 0 && !deadline.hasExpired()) {
        QThread::msleep(qMin<qint64>(pause, qMax<qint64>(deadline.remainingTime(), 1)));
        pause = qMin(pause * 2, 50UL);
        locked = tryLock(fd, LOCK_EX);
    }
    ::close(fd);
    if (locked == 1)
        return MutexWaitResult::Acquired;
    return locked == 0 ? MutexWaitResult::TimedOut : MutexWaitResult::Failed;
}

bool ReleaseNamedMutex(const QString &name)
{
    std::lock_guard lock(g_heldLock);
    const auto it = g_held.find(name);
    if (it == g_held.end())
        return false;
    ::close(it.value()); // drops the lock
    g_held.erase(it);
    return true;
}

} // namespace zq::os
