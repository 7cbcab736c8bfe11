#include "support/GaleraCluster.h"

#include "support/ChildProcess.h"
#include "support/MariaDbServer_p.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <csignal>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <thread>

namespace zq::test {

using namespace mariadb;

namespace {

// Where Debian's galera-4 puts the replication library.
const char *const kProvider = "/usr/lib/galera/libgalera_smm.so";

// A node takes a state transfer at its start; that takes tens of seconds on a loaded machine.
constexpr std::chrono::seconds kNodeStart{240};

// A node's answer to the last of the statements: that column of its first row; empty when the node
// does not answer or a statement fails.
QString answer(int port, const QStringList &statements, int column, int readTimeout)
{
    const QString name = QStringLiteral("zqtest-galera-status");
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMARIADB"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(
            QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=%1").arg(readTimeout));
        if (db.open()) {
            QSqlQuery q(db);
            bool done = true;
            for (const QString &sql : statements)
                done = done && q.exec(sql);
            if (done && q.next())
                value = q.value(column).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// A status value of a node; empty when it does not answer.
QString status(int port, const QString &variable)
{
    return answer(port, {QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(variable)}, 1, 5);
}

// The joiners' state transfer receives as another user: their folders must let it write, also
// those of the databases made since.
bool openToStateTransfer(const QString &data)
{
    QProcess open;
    open.start(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), data});
    return open.waitForFinished(60000) && open.exitCode() == 0;
}

} // namespace

struct GaleraCluster::Private
{
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/zqgalera-XXXXXX")};
    QString daemon;
    QString templ; // the data folder a node starts from
    struct Node
    {
        qint64 pid = -1;
        int port = -1;      // clients
        int groupPort = -1; // the cluster's own traffic
        int istPort = -1;   // incremental state transfer
        int sstPort = -1;   // full state transfer
    };
    std::array<Node, kNodes> nodes;

    QString file(int node, const char *name) const
    {
        return dir.filePath(QStringLiteral("n%1-").arg(node) + QLatin1String(name));
    }
};

GaleraCluster *GaleraCluster::instance()
{
    static std::unique_ptr<GaleraCluster> cluster(new GaleraCluster);
    return cluster.get();
}

GaleraCluster::GaleraCluster() : d(std::make_unique<Private>())
{
    start();
    if (!m_started)
        stop();
}

GaleraCluster::~GaleraCluster()
{
    stop();
}

int GaleraCluster::port(int node) const
{
    return d->nodes.at(std::size_t(node)).port;
}

void GaleraCluster::start()
{
    const QString installDb = findProgram(QStringLiteral("mariadb-install-db"));
    d->daemon = findProgram(QStringLiteral("mariadbd"));
    if (installDb.isEmpty() || d->daemon.isEmpty()) {
        m_error = QStringLiteral("MariaDB server programs (mariadb-install-db, mariadbd) not found");
        return;
    }
    if (!QFileInfo::exists(QString::fromLatin1(kProvider))) {
        m_error = QStringLiteral("the cluster's replication library (galera-4) is not installed");
        return;
    }
    if (findProgram(QStringLiteral("rsync")).isEmpty()) {
        m_error = QStringLiteral("rsync, which the nodes' state transfer uses, is not installed");
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMARIADB"))) {
        m_error = QStringLiteral("Qt's QMARIADB driver is not installed");
        return;
    }
    d->templ = dataTemplate(installDb, d->daemon, m_error);
    if (d->templ.isEmpty())
        return;

    for (auto &node : d->nodes) {
        node.port = freePort();
        node.groupPort = freePort();
        node.istPort = freePort();
        node.sstPort = freePort();
    }
    for (int i = 0; i < kNodes; ++i)
        if (!freshData(i))
            return;

    // One after the other: a node joins while the cluster stands still.
    for (int i = 0; i < kNodes; ++i)
        if (!startNode(i, i == 0))
            return;
    for (int i = 0; i < kNodes; ++i) {
        const QString size = status(port(i), QStringLiteral("wsrep_cluster_size"));
        if (size != QString::number(kNodes)) {
            m_error = QStringLiteral("cluster node %1 sees %2 nodes").arg(i).arg(size);
            return;
        }
    }
    m_started = true;
}

bool GaleraCluster::startNode(int i, bool bootstrap)
{
    QString members;
    for (const auto &n : d->nodes)
        members += (members.isEmpty() ? QString() : QStringLiteral(",")) +
                   QStringLiteral("127.0.0.1:%1").arg(n.groupPort);
    Private::Node &node = d->nodes[std::size_t(i)];
    const QString log = d->file(i, "server.log");
    QList<QByteArray> args{QByteArrayLiteral("/usr/bin/env"), QByteArrayLiteral("LD_PRELOAD=" ZQ_SCHED_SHIM)};
    args += daemonArgs(d->daemon, d->file(i, "data"), d->file(i, "mysqld.sock"), node.port, log,
                       d->file(i, "server.pid"));
    args +=
        {QByteArrayLiteral("--wsrep-on=ON"), QByteArrayLiteral("--wsrep-provider=") + kProvider,
         "--wsrep-cluster-address=gcomm://" + members.toLatin1(),
         "--wsrep-node-address=127.0.0.1:" + QByteArray::number(node.groupPort),
         "--wsrep-node-name=node" + QByteArray::number(i), QByteArrayLiteral("--wsrep-sst-method=rsync"),
         "--wsrep-sst-receive-address=127.0.0.1:" + QByteArray::number(node.sstPort),
         QByteArrayLiteral("--binlog-format=ROW"), QByteArrayLiteral("--innodb-autoinc-lock-mode=2"),
         // A node killed by a test leaves the cluster within seconds.
         "--wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:" + QByteArray::number(node.groupPort) +
             ";ist.recv_addr=127.0.0.1:" + QByteArray::number(node.istPort) +
             ";gcache.size=16M;evs.keepalive_period=PT0.5S;evs.suspect_timeout=PT2S;"
             "evs.inactive_timeout=PT3S;evs.inactive_check_period=PT0.5S"};
    if (bootstrap)
        args.append(QByteArrayLiteral("--wsrep-new-cluster"));
    node.pid = StartTestDaemon(args);
    if (node.pid < 0) {
        m_error = QStringLiteral("cannot start mariadbd");
        return false;
    }
    if (waitUntilUp(node.pid, node.port, kNodeStart) != Start::Up) {
        m_error = QStringLiteral("cluster node %1 did not come up: ").arg(i) + tail(log);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kNodeStart;
    while (status(node.port, QStringLiteral("wsrep_local_state_comment")) != QLatin1String("Synced")) {
        if (std::chrono::steady_clock::now() > deadline ||
            ::waitpid(pid_t(node.pid), nullptr, WNOHANG) != 0) {
            m_error = QStringLiteral("cluster node %1 did not join: ").arg(i) + tail(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return true;
}

bool GaleraCluster::freshData(int node)
{
    const QString data = d->file(node, "data");
    QDir(data).removeRecursively();
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), d->templ, data});
    if (!copy.waitForFinished(60000) || copy.exitCode() != 0 || !openToStateTransfer(data)) {
        m_error = QStringLiteral("cannot copy the MariaDB data folder template");
        return false;
    }
    return true;
}

bool GaleraCluster::restart(int node)
{
    if (running(node))
        return true;
    // A new joiner takes the whole state: the receiving side of the transfer cannot take over
    // folders the node made before.
    if (!freshData(node) || !startNode(node, false) || !wholeClusterSynced()) {
        qWarning("%s", qPrintable(m_error));
        return false;
    }
    return true;
}

bool GaleraCluster::wholeClusterSynced()
{
    // The donor of a rejoined node's state transfer is back to serving only after the joiner is.
    int members = 0;
    for (int i = 0; i < kNodes; ++i)
        members += running(i) ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + kNodeStart;
    for (int i = 0; i < kNodes; ++i) {
        while (running(i) &&
               (status(port(i), QStringLiteral("wsrep_local_state_comment")) != QLatin1String("Synced") ||
                status(port(i), QStringLiteral("wsrep_cluster_size")) != QString::number(members))) {
            if (std::chrono::steady_clock::now() > deadline) {
                m_error = QStringLiteral("cluster node %1 is not synced with the others").arg(i);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    return true;
}

void GaleraCluster::stop()
{
    // The data is thrown away, so no orderly shutdown is needed.
    for (int i = 0; i < kNodes; ++i)
        kill(i);
}

void GaleraCluster::kill(int node)
{
    Private::Node &n = d->nodes.at(std::size_t(node));
    if (n.pid > 0) {
        ::kill(pid_t(n.pid), SIGKILL);
        ::waitpid(pid_t(n.pid), nullptr, 0);
        n.pid = -1;
    }
}

bool GaleraCluster::running(int node) const
{
    return d->nodes.at(std::size_t(node)).pid > 0;
}

QString GaleraCluster::createDatabase(const QString &name)
{
    // Schema changes replicate: creating it through one node creates it on all.
    const QString conn = QStringLiteral("zqtest-galera-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMARIADB"), conn);
        db.setHostName(QStringLiteral("127.0.0.1"));
        for (int i = 0; i < kNodes && !db.isOpen(); ++i) {
            if (!running(i))
                continue;
            db.setPort(port(i));
            db.setUserName(QStringLiteral("root"));
            db.open();
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name));
        q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    // The other nodes apply the schema change a little after the node that made it: until then a
    // connection to one of them naming the database fails and goes to the next node. A read that
    // waits for the node to catch up with the cluster (wsrep_sync_wait) finds it on each.
    for (int i = 0; i < kNodes; ++i) {
        if (!running(i))
            continue;
        const QString seen = answer(port(i),
                                    {QStringLiteral("SET SESSION wsrep_sync_wait = 1"),
                                     QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                                                    "WHERE SCHEMA_NAME = '%1'")
                                         .arg(name)},
                                    0, 120);
        if (seen != QLatin1String("1")) {
            m_error = QStringLiteral("cluster node %1 does not have the database %2").arg(i).arg(name);
            qWarning("%s", qPrintable(m_error));
        }
    }
    return name;
}

QString GaleraCluster::connectionString(const QString &database, int node) const
{
    return QStringLiteral(
               "Provider=MySQLProv;Data Source=127.0.0.1;Port=%1;Initial Catalog=%2;User ID=root;Password=")
        .arg(port(node))
        .arg(database);
}

QString GaleraCluster::clusterConnectionString(const QString &database, int firstNode) const
{
    QString source;
    for (int i = 0; i < kNodes; ++i)
        source += (i ? QStringLiteral(",") : QString()) +
                  QStringLiteral("127.0.0.1:%1").arg(port((firstNode + i) % kNodes));
    return QStringLiteral("Provider=MySQLProv;Data Source=%1;Initial Catalog=%2;User ID=root;Password=")
        .arg(source, database);
}

} // namespace zq::test
