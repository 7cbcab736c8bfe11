// The connection layer on a multi-primary cluster of three nodes.
#include "platform/db/Database.h"
#include "support/GaleraCluster.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::db;

namespace zq {
namespace {

int valueOf(Connection &c, const QString &sql)
{
    DataSet q(&c);
    q.SetCommandText(sql);
    q.Open();
    return q.FieldByName(QStringLiteral("N")).AsInteger();
}

TEST(GaleraCluster, ARowWrittenOnOneNodeIsReadOnAnother)
{
    auto *cluster = test::GaleraCluster::instance();
    ZQ_REQUIRE_PEER(cluster->available(), cluster->error().toStdString());
    const QString db = cluster->createDatabase(QStringLiteral("zqgaleraone"));
    Connection writer(cluster->connectionString(db, 0));
    writer.Execute(QStringLiteral("CREATE TABLE t (ID INT PRIMARY KEY, V INT)"));
    writer.BeginTrans();
    writer.Execute(QStringLiteral("INSERT INTO t (ID, V) VALUES (1, 41), (2, 1)"));
    writer.CommitTrans();

    // Replication is synchronous at commit; a reader asking for causal reads sees the commit.
    Connection reader(cluster->connectionString(db, 2));
    reader.Execute(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    EXPECT_EQ(valueOf(reader, QStringLiteral("SELECT SUM(V) AS N FROM t")), 42);
}

// Two nodes change the same row at once: the one that commits second fails certification and,
// run again as a whole, applies its change on top of the other's.
TEST(GaleraCluster, ATransactionThatLosesCertificationRunsAgain)
{
    auto *cluster = test::GaleraCluster::instance();
    ZQ_REQUIRE_PEER(cluster->available(), cluster->error().toStdString());
    const QString db = cluster->createDatabase(QStringLiteral("zqgaleracert"));
    Connection a(cluster->connectionString(db, 0));
    Connection b(cluster->connectionString(db, 2));
    a.Execute(QStringLiteral("CREATE TABLE t (ID INT PRIMARY KEY, V INT)"));
    a.Execute(QStringLiteral("INSERT INTO t (ID, V) VALUES (1, 0)"));
    b.Execute(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    ASSERT_EQ(valueOf(b, QStringLiteral("SELECT COUNT(*) AS N FROM t")), 1);

    int attempts = 0;
    RunTransaction(a, [&] {
        ++attempts;
        a.Execute(QStringLiteral("UPDATE t SET V = V + 1 WHERE ID = 1"));
        if (attempts == 1)
            b.Execute(QStringLiteral("UPDATE t SET V = V + 10 WHERE ID = 1"));
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(valueOf(b, QStringLiteral("SELECT V AS N FROM t WHERE ID = 1")), 11);

    // The same for a transaction kept by a scope of the caller's, which rolls it back.
    struct Scope
    {
        Connection &c;
        explicit Scope(Connection &connection) : c(connection) { c.BeginTrans(); }
        ~Scope() { RollbackFailedTransaction(c); }
    };
    attempts = 0;
    RetryTransactionScope([&] {
        Scope scope(a);
        ++attempts;
        a.Execute(QStringLiteral("UPDATE t SET V = V + 1 WHERE ID = 1"));
        if (attempts == 1)
            b.Execute(QStringLiteral("UPDATE t SET V = V + 10 WHERE ID = 1"));
        a.CommitTrans();
    });
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(valueOf(b, QStringLiteral("SELECT V AS N FROM t WHERE ID = 1")), 22);

    // Other errors are not retried.
    attempts = 0;
    EXPECT_THROW(RunTransaction(a,
                                [&] {
                                    ++attempts;
                                    a.Execute(QStringLiteral("INSERT INTO t (ID, V) VALUES (1, 0)"));
                                }),
                 EOleException);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(a.InTransaction());
}

TEST(GaleraCluster, AConnectionWhoseNodeDiesMovesToTheNextNode)
{
    auto *cluster = test::GaleraCluster::instance();
    ZQ_REQUIRE_PEER(cluster->available(), cluster->error().toStdString());
    const QString db = cluster->createDatabase(QStringLiteral("zqgaleramove"));
    Connection c(cluster->clusterConnectionString(db, 1));
    c.Execute(QStringLiteral("CREATE TABLE t (ID INT PRIMARY KEY)"));
    c.Execute(QStringLiteral("INSERT INTO t (ID) VALUES (1)"));
    const int first = valueOf(c, QStringLiteral("SELECT @@port AS N"));
    EXPECT_EQ(first, cluster->port(1));

    cluster->kill(1);
    c.Execute(QStringLiteral("INSERT INTO t (ID) VALUES (2)"));
    EXPECT_EQ(valueOf(c, QStringLiteral("SELECT @@port AS N")), cluster->port(2));
    EXPECT_EQ(valueOf(c, QStringLiteral("SELECT COUNT(*) AS N FROM t")), 2);

    // A new connection skips the dead node too.
    Connection later(cluster->clusterConnectionString(db, 1));
    EXPECT_EQ(valueOf(later, QStringLiteral("SELECT COUNT(*) AS N FROM t")), 2);

    // The other tests of this program find three nodes again.
    EXPECT_TRUE(cluster->restart(1)) << cluster->error().toStdString();
}

} // namespace
} // namespace zq
