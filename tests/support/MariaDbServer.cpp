/*
 * Runs a throwaway MariaDB daemon as a child process and hands out databases on it. Starting it
 * takes a data folder copied from a shared template, a port locked against other test processes,
 * and a poll that opens real connections until one succeeds. A positive m_pid is the sign of a
 * usable server; a start that fails leaves it at -1 with the reason in m_error. The functions in
 * the mariadb namespace know nothing of the server object, so other private servers can use them
 * too.
 */
#include "support/MariaDbServer.h"
#include "support/GaleraCluster.h"
#include "support/MariaDbServer_p.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestMain.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace zq::test {

// Completes the class that the header only declares. unique_ptr needs the full type to delete it,
// so the server's constructor and destructor have to stay in this file, below this definition.
class MariaDbServer::Folder : public QTemporaryDir
{
public:
    Folder() : QTemporaryDir(QDir::tempPath() + QStringLiteral("/zqmariadb-XXXXXX")) {}
};

namespace mariadb {

QString findProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // The sbin folders are often not on an ordinary user's PATH. The result is empty when the
    // program is in none of these either.
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/usr/libexec"), QStringLiteral("/sbin")});
}

namespace {

// The kernel's range for ephemeral ports: outgoing connections and binds to port 0 take theirs there.
std::pair<int, int> ephemeralRange()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        // The file holds two numbers separated by white space, such as "32768\t60999\n";
        // simplified() makes that "32768 60999", which splits into exactly two parts.
        const QList<QByteArray> parts = f.readAll().simplified().split(' ');
        bool lowOk = false;
        bool highOk = false;
        if (parts.size() == 2) {
            const int low = parts.at(0).toInt(&lowOk);
            const int high = parts.at(1).toInt(&highOk);
            if (lowOk && highOk && low <= high)
                return {low, high};
        }
    }
    return {32768, 60999}; // the kernel's default
}

bool bindable(int port)
{
    // Binding without listening is enough to learn whether the port is taken. The socket is closed
    // again at once, so the answer holds for this moment only.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// A server that is stopped and started again on its port (a cluster node's restart) must find the port
// still free. A port from the ephemeral range can be taken meanwhile by any outgoing connection of the
// machine (the cluster's own among them), so the ports come from outside that range. A lock file per
// port, held until this process ends, keeps test processes that run side by side on different ports.
int freePort()
{
    static std::mutex mutex;
    static std::vector<int> held; // the lock files' descriptors, kept open for the process's lifetime
    const std::lock_guard lock(mutex);

    const auto [ephemeralLow, ephemeralHigh] = ephemeralRange();
    // The ports below the ephemeral range are preferred: with 32768-60999 the candidates are
    // 10000-32767. If the range begins too low for that, those above it are used: with 1024-60999
    // they are 61000-65535. A range of 1024-65535 leaves neither, and the next check gives up.
    int first = 10000;
    int last = ephemeralLow - 1;
    if (last - first < 1000) {
        first = ephemeralHigh + 1;
        last = 65535;
    }
    if (last - first < 100) {
        qWarning("no loopback ports outside the ephemeral range %d-%d", ephemeralLow, ephemeralHigh);
        return -1;
    }
    const QByteArray folder = QByteArray("/tmp/zq-test-ports-") + QByteArray::number(uint(::getuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning("cannot make the port lock folder %s: %s", folder.constData(), std::strerror(errno));
        return -1;
    }
    const int span = last - first + 1;
    // A random start keeps parallel test processes from all trying the same ports first. The
    // search wraps around and tries each port at most once: with first 10000, span 22768 and start
    // 22767, the first port is 32767 and the second 10000.
    const int start = int(std::random_device{}() % unsigned(span));
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        const QByteArray file = folder + '/' + QByteArray::number(port);
        // O_CLOEXEC keeps the descriptor out of the programs started later; a daemon that
        // inherited it would keep the port locked after this process has ended.
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // A flock belongs to the opened file, not to the process, so a port this process already
        // holds is refused here as well and two calls never return the same one. The bind test
        // comes second, for programs that know nothing of the lock files.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
            ::close(fd);
            continue;
        }
        // Never closed on purpose: closing the descriptor would release the port to other test
        // processes.
        held.push_back(fd);
        return port;
    }
    qWarning("no free loopback port in %d-%d", first, last);
    return -1;
}

QString tail(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // Counts bytes, not lines, so the text may begin in the middle of a line.
    return QString::fromUtf8(all.right(600));
}

// An initialised data folder shared by every test program of this user and server build:
// initialising takes several seconds, copying it a fraction of one.
QString dataTemplate(const QString &installDb, const QString &daemon, QString &error)
{
    const QFileInfo bin(daemon);
    // The server program's modification time is part of the name, so an updated MariaDB gets a new
    // template instead of a data folder made by the old one.
    const QString dir = test::SharedTempPath() + QStringLiteral("/zqmariadb-template2-%1-%2")
                                                     .arg(::getuid())
                                                     .arg(bin.lastModified().toSecsSinceEpoch());
    if (QFileInfo::exists(dir + QStringLiteral("/mysql")))
        return dir;
    // One program initialises; the others wait on the lock and then find the result.
    const QByteArray lockPath = (dir + QStringLiteral(".lock")).toLocal8Bit();
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        error = QStringLiteral("cannot lock ") + QString::fromLocal8Bit(lockPath);
        if (lock >= 0)
            ::close(lock);
        return {};
    }
    QString result = dir;
    // Looked up again under the lock, because another program may have finished the template while
    // this one waited.
    if (!QFileInfo::exists(dir + QStringLiteral("/mysql"))) {
        // The work happens in a folder beside the final one, which gets its name only when
        // complete. The unlocked check at the top can therefore not meet a half-made template.
        // Remains of an interrupted run are removed first.
        const QString work = dir + QStringLiteral(".work");
        QDir(work).removeRecursively();
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(installDb,
                      {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + work,
                       QStringLiteral("--user=root"),
                       QStringLiteral("--auth-root-authentication-method=normal"),
                       QStringLiteral("--skip-test-db"), QStringLiteral("--innodb-log-file-size=4M"),
                       QStringLiteral("--innodb-buffer-pool-size=32M")});
        if (!install.waitForFinished(180000) || install.exitCode() != 0) {
            error = QStringLiteral("mariadb-install-db failed: ") +
                    QString::fromUtf8(install.readAll().right(600));
            QDir(work).removeRecursively();
            result.clear();
        } else {
            QDir(dir).removeRecursively();
            if (!QDir().rename(work, dir)) {
                error = QStringLiteral("cannot create the MariaDB data folder template");
                result.clear();
            }
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return result;
}

QList<QByteArray> daemonArgs(const QString &daemon, const QString &data, const QString &socket, int port,
                             const QString &log, const QString &pidFile)
{
    // The program itself comes first, as in argv, and --no-defaults must be the first option after
    // it. It keeps the machine's own MariaDB configuration out of the tests.
    return {daemon.toLocal8Bit(), QByteArrayLiteral("--no-defaults"), "--datadir=" + data.toLocal8Bit(),
            "--socket=" + socket.toLocal8Bit(), "--port=" + QByteArray::number(port),
            QByteArrayLiteral("--bind-address=127.0.0.1"), QByteArrayLiteral("--user=root"),
            QByteArrayLiteral("--skip-name-resolve"), QByteArrayLiteral("--innodb-flush-log-at-trx-commit=2"),
            // A small server: tests hold little data, and start and stop it often.
            QByteArrayLiteral("--innodb-log-file-size=4M"),
            QByteArrayLiteral("--innodb-buffer-pool-size=32M"), "--log-error=" + log.toLocal8Bit(),
            "--pid-file=" + pidFile.toLocal8Bit()};
}

Start waitUntilUp(qint64 pid, int port, std::chrono::seconds limit)
{
    // Ready when a connection succeeds; gone when the process ended.
    const QString name = QStringLiteral("zqtest-mariadb-probe");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A successful waitpid also reaps the process, so after Died the caller must neither wait
        // for the pid nor signal it: the number may already belong to another process.
        if (::waitpid(pid_t(pid), &status, WNOHANG) == pid_t(pid))
            return Start::Died;
        bool up = false;
        {
            // The inner block ends the life of db before removeDatabase(), which would otherwise
            // warn that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMARIADB"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port);
            db.setUserName(QStringLiteral("root"));
            db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2"));
            up = db.open();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (up)
            return Start::Up;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Start::TimedOut;
}

} // namespace mariadb

using namespace mariadb;

MariaDbServer *MariaDbServer::instance()
{
    // Destroyed at normal program exit, which stops the daemon and removes its folder.
    static std::unique_ptr<MariaDbServer> server(new MariaDbServer);
    return server.get();
}

MariaDbServer::MariaDbServer()
{
    start();
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

QString MariaDbServer::socketPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("mysqld.sock")) : QString();
}

void MariaDbServer::start()
{
    const QString installDb = findProgram(QStringLiteral("mariadb-install-db"));
    const QString daemon = findProgram(QStringLiteral("mariadbd"));
    if (installDb.isEmpty() || daemon.isEmpty()) {
        m_error = QStringLiteral("MariaDB server programs (mariadb-install-db, mariadbd) not found");
        return;
    }
    // Checked before anything is started, since waitUntilUp() connects through this driver and
    // could never succeed without it.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMARIADB"))) {
        m_error = QStringLiteral("Qt's QMARIADB driver is not installed");
        return;
    }
    m_dir = std::make_unique<Folder>();
    const QString data = m_dir->filePath(QStringLiteral("data"));
    const QString templ = dataTemplate(installDb, daemon, m_error);
    if (templ.isEmpty())
        return;
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), templ, data});
    if (!copy.waitForFinished(60000) || copy.exitCode() != 0) {
        m_error = QStringLiteral("cannot copy the MariaDB data folder template");
        return;
    }

    m_daemon = daemon;
    // Each attempt gets another port, as the one before stays locked by this process. The copied
    // data folder is used again.
    for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt)
        launch(freePort());
}

bool MariaDbServer::launch(int port)
{
    const QString data = m_dir->filePath(QStringLiteral("data"));
    const QString log = m_dir->filePath(QStringLiteral("server.log"));
    QList<QByteArray> args =
        daemonArgs(m_daemon, data, socketPath(), port, log, m_dir->filePath(QStringLiteral("server.pid")));
    // Added here and not in daemonArgs(), so that other users of that command line decide about
    // the binary log themselves.
    args.append(QByteArrayLiteral("--skip-log-bin"));
    const pid_t pid = pid_t(StartTestDaemon(args));
    if (pid < 0) {
        m_error = QStringLiteral("cannot start mariadbd");
        return false;
    }
    // Gone when the process ended (port taken: retry).
    const Start start = waitUntilUp(pid, port, std::chrono::seconds(60));
    const bool up = start == Start::Up, died = start == Start::Died;
    if (up) {
        m_pid = pid;
        m_port = port;
        m_error.clear();
        return true;
    }
    // Only a server that timed out is still running. It must be gone before a next attempt opens
    // the same data folder.
    if (!died) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    m_error = QStringLiteral("mariadbd did not come up: ") + tail(log);
    return false;
}

bool MariaDbServer::restart()
{
    if (!available())
        return false;
    // An orderly shutdown, so that the data survives; the clients' connections break.
    ::kill(pid_t(m_pid), SIGTERM);
    ::waitpid(pid_t(m_pid), nullptr, 0);
    // Cleared before the launch, so that available() is false if the server does not come back.
    m_pid = -1;
    // The port stays: the clients' connection strings name it.
    return launch(m_port);
}

void MariaDbServer::stop()
{
    // The data is thrown away, so no orderly shutdown is needed.
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        ::waitpid(pid_t(m_pid), nullptr, 0);
        m_pid = -1;
    }
    // Deletes the data folder, which is why the daemon is killed and waited for first.
    m_dir.reset();
}

bool MariaDbServer::runClient(const QString &sql, QString *output) const
{
    // Without a server, output is left as it was; otherwise it receives the error text, or an
    // empty string on success.
    if (!available())
        return false;
    const QString name = QStringLiteral("zqtest-mariadb-admin");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMARIADB"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("root"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (output)
                *output = ok ? QString() : q.lastError().text();
        } else if (output) {
            *output = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString MariaDbServer::createDatabase(const QString &name)
{
    runClient(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name));
    runClient(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name));
    return name;
}

QString MariaDbServer::connectionString(const QString &database) const
{
    // For port 12000 and database t1 this gives "...Port=12000;Initial Catalog=t1;...". It stays
    // valid across restart(), which keeps the port.
    return QStringLiteral(
               "Provider=MySQLProv;Data Source=127.0.0.1;Port=%1;Initial Catalog=%2;User ID=root;Password=")
        .arg(m_port)
        .arg(database);
}

QString freshDatabase(DbBackend backend, const TempDir &dir, const QString &name, QString &missing)
{
    // Returns before either instance() call, so tests that use only SQLite start no server.
    if (backend == DbBackend::SQLite)
        return QStringLiteral("Data Source=") + dir.file(name + QStringLiteral(".db"));
    if (backend == DbBackend::Cluster) {
        GaleraCluster *cluster = GaleraCluster::instance();
        if (!cluster->available()) {
            missing = cluster->error();
            return {};
        }
        return cluster->connectionString(cluster->createDatabase(name), 0);
    }
    MariaDbServer *server = MariaDbServer::instance();
    if (!server->available()) {
        missing = server->error();
        return {};
    }
    return server->connectionString(server->createDatabase(name));
}

} // namespace zq::test
