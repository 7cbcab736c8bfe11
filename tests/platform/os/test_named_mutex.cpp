/*
 * Exercises mutexes known by a name and backed by lock files: creating, waiting, releasing, and
 * turning a name into a path. The fixture points XDG_RUNTIME_DIR at a temporary folder, so the
 * lock files stay apart from those of the real session. A foreign holder is either a second
 * descriptor in this process or the flock program in a child process, and both lock the path that
 * NamedMutexFile gives. The tests expect a mutex to exist for as long as somebody holds that lock.
 */
#include "platform/os/NamedMutex.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace zq::os;

namespace zq {
namespace {

// A runtime folder of the test's own.
class NamedMutex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    // Holds the mutex the way another holder does: an exclusive lock on its own descriptor.
    static int holdAsAnother(const QString &name)
    {
        const int fd = ::open(QFile::encodeName(NamedMutexFile(name)).constData(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        // A flock lock belongs to the open file description, so a descriptor opened separately
        // conflicts even within one process. LOCK_NB makes a lock already taken fail here at once
        // instead of hanging the test. The caller owns the descriptor, and closing it gives the
        // lock back.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
};

TEST_F(NamedMutex, CreateHoldReleaseInOneProcess)
{
    const QString name = QStringLiteral("TALVO DOVRA AVU3");
    EXPECT_FALSE(NamedMutexExists(name));
    EXPECT_EQ(WaitForNamedMutex(name, 10), MutexWaitResult::NoSuchMutex);
    EXPECT_FALSE(ReleaseNamedMutex(name));

    ASSERT_TRUE(CreateNamedMutex(name));
    EXPECT_TRUE(NamedMutexExists(name));
    EXPECT_FALSE(CreateNamedMutex(name)); // a second instance finds it taken
    // Waiting for a mutex this process holds itself succeeds, and the next check shows that the
    // wait leaves it held.
    EXPECT_EQ(WaitForNamedMutex(name, 10), MutexWaitResult::Acquired);
    EXPECT_TRUE(NamedMutexExists(name));

    EXPECT_TRUE(ReleaseNamedMutex(name));
    EXPECT_FALSE(NamedMutexExists(name));
    EXPECT_FALSE(ReleaseNamedMutex(name));
    EXPECT_TRUE(CreateNamedMutex(name));
    EXPECT_TRUE(ReleaseNamedMutex(name));
}

TEST_F(NamedMutex, AnotherHoldersMutexTimesOutOrComesFree)
{
    const QString name = QStringLiteral("service-mutex");
    const int fd = holdAsAnother(name);
    EXPECT_TRUE(NamedMutexExists(name));
    EXPECT_FALSE(CreateNamedMutex(name));
    EXPECT_FALSE(ReleaseNamedMutex(name)); // not ours to give back
    EXPECT_EQ(WaitForNamedMutex(name, 30), MutexWaitResult::TimedOut);

    // Closes the only descriptor of the lock about 100 ms into the wait below, so that wait has to
    // notice a release while it is already running.
    std::thread releaser([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(fd);
    });
    EXPECT_EQ(WaitForNamedMutex(name, 10000), MutexWaitResult::Acquired);
    releaser.join();
    EXPECT_FALSE(NamedMutexExists(name)); // waiting does not keep it
}

TEST_F(NamedMutex, AHolderInAnotherProcessIsSeen)
{
    const QString name = QStringLiteral("cross process");
    QProcess holder;
    // flock(1) takes the lock file's lock, then runs the program while holding it.
    holder.start(QStringLiteral("flock"),
                 {NamedMutexFile(name), QStringLiteral("sleep"), QStringLiteral("0.5")});
    ASSERT_TRUE(holder.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // A started process need not have the lock yet, so this polls for up to 5 seconds before the
    // checks that rely on a foreign holder.
    while (!NamedMutexExists(name) && waited.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(NamedMutexExists(name));
    EXPECT_FALSE(CreateNamedMutex(name));
    EXPECT_EQ(WaitForNamedMutex(name, 10000), MutexWaitResult::Acquired);
    EXPECT_TRUE(holder.waitForFinished());
    EXPECT_TRUE(CreateNamedMutex(name));
    EXPECT_TRUE(ReleaseNamedMutex(name));
}

TEST_F(NamedMutex, NamesBecomeFileNamesInsideTheRuntimeFolder)
{
    const QString folder = m_dir.path() + QStringLiteral("/zq-mutex-");
    struct Case
    {
        QString name;
        QString file; // below the folder's prefix
    };
    // Percent escapes work on UTF-8 bytes, so U+00E4 becomes %C3%A4. The slash is escaped and
    // cannot lead out of the folder. The percent sign is escaped too, which keeps "a%20" (a%2520)
    // apart from "a " (a%20).
    const Case cases[] = {
        {QStringLiteral("TALVO DOVRA AVU3"), QStringLiteral("TALVO%20DOVRA%20AVU3.lock")},
        {QStringLiteral("../up\\Global"), QStringLiteral("..%2Fup%5CGlobal.lock")},
        {QStringLiteral("a%20"), QStringLiteral("a%2520.lock")},
        {QStringLiteral("\u00e4-_."), QStringLiteral("%C3%A4-_..lock")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NamedMutexFile(c.name), folder + c.file);
    const QString longName(300, u'x');
    const QString hashed = NamedMutexFile(longName);
    // 9 characters for "zq-mutex-", 64 for the shortened name and 5 for ".lock" make 78, where 300
    // plain characters would exceed the usual limit of 255 bytes.
    EXPECT_EQ(QFileInfo(hashed).fileName().size(), 9 + 64 + 5);
    // One more character at the end must change the file, which merely cutting the name off would
    // not do.
    EXPECT_NE(hashed, NamedMutexFile(longName + u'y'));
    EXPECT_NE(NamedMutexFile(QStringLiteral("Name")), NamedMutexFile(QStringLiteral("name")));
}

} // namespace
} // namespace zq
