#pragma once

#include <QtCore/QString>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace zq::test {

// A private MariaDB server for the tests of one executable: started on first use in a temporary
// folder on a free loopback port (root without a password), stopped and removed at exit.
//
//   auto *server = test::MariaDbServer::instance();
//   ZQ_REQUIRE_PEER(server->available(), server->error());
//   QString cs = server->connectionString(server->createDatabase("t1"));
class MariaDbServer
{
public:
    static MariaDbServer *instance();
    ~MariaDbServer();

    bool available() const { return m_pid > 0; }
    // Why the server is not available.
    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString socketPath() const;

    // Stops the server and starts it again on the same port with the same data: the clients'
    // connections break as they do when a real server restarts. False when it did not come up.
    bool restart();

    // A fresh, empty database of that name (an older one of the same name is dropped first).
    QString createDatabase(const QString &name);
    // An ADO connection string to a database of the server.
    QString connectionString(const QString &database) const;

private:
    MariaDbServer();
    void start();
    bool launch(int port);
    void stop();
    bool runClient(const QString &sql, QString *output = nullptr) const;

    class Folder;
    std::unique_ptr<Folder> m_dir;
    qint64 m_pid = -1;
    int m_port = -1;
    QString m_daemon;
    QString m_error;
};

// The backends every data test runs against: the embedded SQLite file and the MariaDB server;
// and the tests' three-node cluster (GaleraCluster), for the tests and benchmarks that name it.
enum class DbBackend { SQLite, MariaDB, Cluster };

class TempDir;

// A connection string to a fresh, empty database: a SQLite file in dir, or a new database of
// that name on the tests' server (through the cluster's first node for Cluster). Empty when the
// server is missing; missing then says why.
QString freshDatabase(DbBackend backend, const TempDir &dir, const QString &name, QString &missing);

inline auto allDbBackends()
{
    return ::testing::Values(DbBackend::SQLite, DbBackend::MariaDB);
}
inline std::string dbBackendName(const ::testing::TestParamInfo<DbBackend> &info)
{
    return info.param == DbBackend::SQLite    ? "SQLite"
           : info.param == DbBackend::MariaDB ? "MariaDB"
                                              : "Cluster";
}

} // namespace zq::test
