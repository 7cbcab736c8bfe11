#pragma once

#include <QtCore/QString>
#include <memory>

namespace zq::test {

// A private three-node multi-primary cluster for the tests of one executable: mariadbd processes
// on loopback ports, each with its own data folder, the first node bootstrapping the cluster and
// the others joining it by state transfer. Started on first use, stopped and removed at exit.
//
//   auto *cluster = test::GaleraCluster::instance();
//   ZQ_REQUIRE_PEER(cluster->available(), cluster->error().toStdString());
//   QString cs = cluster->connectionString(cluster->createDatabase("t1"), 1);
class GaleraCluster
{
public:
    static constexpr int kNodes = 3;

    static GaleraCluster *instance();
    ~GaleraCluster();

    // True when every node is up and synced with the others.
    bool available() const { return m_started; }
    // Why the cluster is not available.
    QString error() const { return m_error; }
    int port(int node) const;

    // A fresh, empty database of that name on every node.
    QString createDatabase(const QString &name);
    // An ADO connection string to a database through one node.
    QString connectionString(const QString &database, int node) const;
    // An ADO connection string naming every node, the given one first.
    QString clusterConnectionString(const QString &database, int firstNode) const;

    // Kills a node as a crash would (SIGKILL); the others go on as a cluster of the rest.
    void kill(int node);
    bool running(int node) const;
    // Starts a killed node again; it rejoins the cluster by state transfer. True once it is synced.
    bool restart(int node);

private:
    GaleraCluster();
    void start();
    bool freshData(int node);
    bool startNode(int node, bool bootstrap);
    // Waits until every running node is synced and sees the others.
    bool wholeClusterSynced();
    void stop();

    struct Private;
    std::unique_ptr<Private> d;
    bool m_started = false;
    QString m_error;
};

} // namespace zq::test
