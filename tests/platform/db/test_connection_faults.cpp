// How connections behave when the server or another program gets in the way: a server that
// restarts (reached through its client library or its ODBC driver), a server that hangs while this program
// connects, a server that asks for local files, and two programs writing one SQLite file.
#include "platform/db/Database.h"
#include "support/LoopbackRelay.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

int countRows(Connection &c, const QString &table)
{
    DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table);
    q.Open();
    return q.FieldByName(QStringLiteral("N")).AsInteger();
}

// The server reached through its own client library, or through its ODBC driver: a lost
// connection is found and opened again the same way for every driver.
enum class Reach { Native, Odbc };

const char *const kOdbcDriver = "MariaDB Unicode";

bool odbcDriverInstalled()
{
    QFile registry(QStringLiteral("/etc/odbcinst.ini"));
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")) && registry.open(QIODevice::ReadOnly) &&
           registry.readAll().contains(QByteArray("[") + kOdbcDriver + "]");
}

class MariaDbFaults : public ::testing::Test
{
protected:
    void SetUp() override { open(Reach::Native); }

    void open(Reach reach)
    {
        m_server = test::MariaDbServer::instance();
        ZQ_REQUIRE_PEER(m_server->available(), m_server->error().toStdString());
        const QString database = m_server->createDatabase(QStringLiteral("zqdbfaults"));
        if (reach == Reach::Odbc) {
            ZQ_REQUIRE_PEER(odbcDriverInstalled(),
                            (QStringLiteral("Qt's QODBC driver and the ODBC driver \"") +
                             QLatin1String(kOdbcDriver) + u'"')
                                .toStdString());
            m_cs = QStringLiteral("Provider=MSDASQL;Extended Properties=\"DRIVER={%1};SERVER=127.0.0.1;"
                                  "PORT=%2;DATABASE=%3;UID=root\"")
                       .arg(QLatin1String(kOdbcDriver))
                       .arg(m_server->port())
                       .arg(database);
        } else {
            m_cs = m_server->connectionString(database);
        }
        m_con = std::make_unique<Connection>(m_cs);
        m_con->Open();
        m_con->Execute(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(100))"));
    }

    void insert(int id)
    {
        m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (?)"), {Variant(qint32(id))});
    }

    test::MariaDbServer *m_server = nullptr;
    QString m_cs;
    std::unique_ptr<Connection> m_con;
};

class MariaDbReachFaults : public MariaDbFaults, public ::testing::WithParamInterface<Reach>
{
protected:
    void SetUp() override { open(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Reaches, MariaDbReachFaults, ::testing::Values(Reach::Native, Reach::Odbc),
                         [](const ::testing::TestParamInfo<Reach> &info) {
                             return std::string(info.param == Reach::Odbc ? "Odbc" : "Native");
                         });

TEST_P(MariaDbReachFaults, EveryKindOfStatementAfterAServerRestartOpensTheConnectionAgain)
{
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"a statement", [&] { insert(1); }},
        {"a query", [&] { EXPECT_EQ(countRows(*m_con, QStringLiteral("t")), 1); }},
        {"a batch",
         [&] {
             m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (2); INSERT INTO t (ID) VALUES (3)"));
         }},
        {"a transaction",
         [&] {
             m_con->BeginTrans();
             insert(4);
             m_con->CommitTrans();
         }},
    };
    for (const auto &[what, step] : steps) {
        ASSERT_TRUE(m_server->restart()) << m_server->error().toStdString();
        try {
            step();
        } catch (const Exception &e) {
            ADD_FAILURE() << what << ": " << e.Message.toStdString();
        }
    }
    EXPECT_EQ(countRows(*m_con, QStringLiteral("t")), 4);
    EXPECT_EQ(m_con->Property(QStringLiteral("Connection Status")), QStringLiteral("1"));
}

TEST_P(MariaDbReachFaults, InsideAnOpenTransactionALostConnectionStillFails)
{
    const std::pair<const char *, std::function<void()>> ends[] = {
        {"a statement", [&] { insert(2); }},
        {"the commit", [&] { m_con->CommitTrans(); }},
    };
    for (const auto &[what, end] : ends) {
        m_con->BeginTrans();
        insert(1);
        ASSERT_TRUE(m_server->restart()) << m_server->error().toStdString();
        // Opening anew would lose the rows of the transaction without a word.
        EXPECT_THROW(end(), EOleException) << what;
        if (m_con->InTransaction()) {
            try {
                m_con->RollbackTrans();
            } catch (const EOleException &) {
                // The transaction went with the connection; nothing is left to roll back.
            }
        }
        EXPECT_EQ(countRows(*m_con, QStringLiteral("t")), 0) << what;
    }
}

TEST_F(MariaDbFaults, ServerCannotReadLocalFiles)
{
    test::TempDir dir;
    const QString file = dir.write(QStringLiteral("private.txt"), QByteArrayLiteral("1\tfirst\n2\tsecond\n"));
    // A plain query, not a prepared one: a server may answer any such query with a request for
    // a file of the client's.
    QSqlQuery load(m_con->Database());
    EXPECT_FALSE(load.exec(QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE t").arg(file)));
    load.finish();
    EXPECT_EQ(countRows(*m_con, QStringLiteral("t")), 0);
}

TEST_F(MariaDbFaults, OpeningOnOneThreadLeavesTheOtherThreadsCallsFree)
{
    test::LoopbackRelay relay(m_server->port());
    ASSERT_NE(relay.port(), 0);
    Connection c(QStringLiteral("Provider=MySQLProv;Data Source=127.0.0.1;Port=%1;Initial Catalog=zqdbfaults;"
                                "User ID=root;Password=;Connect Timeout=30")
                     .arg(relay.port()));
    c.Open(); // this thread's connection, relayed to the server
    relay.holdNewConnections();

    std::atomic<bool> otherDone{false};
    QString otherError;
    std::thread other([&] {
        try {
            c.Database();
        } catch (const EOleException &e) {
            otherError = e.Message;
        }
        otherDone = true;
    });
    relay.waitForHeld(1); // the other thread now waits for a server that never answers

    EXPECT_EQ(c.Property(QStringLiteral("Connection Status")), QStringLiteral("1"));
    EXPECT_EQ(countRows(c, QStringLiteral("t")), 0);
    EXPECT_FALSE(otherDone) << "this thread's calls waited for the other thread's connect";

    relay.closeHeld();
    other.join();
    EXPECT_FALSE(otherError.isEmpty());
}

// A server that has as many connections of an account as it allows says how many are left, and
// a connection beyond them is refused as such, not as any failure to connect.
TEST_F(MariaDbFaults, AnAccountsConnectionLimitIsCountedAndAConnectionBeyondItIsRefusedAsSuch)
{
    m_con->Execute(QStringLiteral("DROP USER IF EXISTS 'zqlimited'@'%'"));
    m_con->Execute(
        QStringLiteral("CREATE USER 'zqlimited'@'%' IDENTIFIED BY 'limited-pw' WITH MAX_USER_CONNECTIONS 3"));
    m_con->Execute(QStringLiteral("GRANT ALL ON zqdbfaults.* TO 'zqlimited'@'%'"));
    const QString cs =
        QStringLiteral("Provider=MySQLProv;Data Source=127.0.0.1;Port=%1;Initial Catalog=zqdbfaults;"
                       "User ID=zqlimited;Password=limited-pw")
            .arg(m_server->port());
    std::vector<std::unique_ptr<Connection>> held;
    for (const int left : {2, 1, 0}) {
        held.push_back(std::make_unique<Connection>(cs));
        held.back()->Open();
        EXPECT_EQ(held.back()->ConnectionsLeft(), left);
    }
    Connection beyond(cs);
    try {
        beyond.Open();
        ADD_FAILURE() << "a connection beyond the account's limit was opened";
    } catch (const ETooManyConnections &e) {
        EXPECT_FALSE(e.Message.contains(QLatin1String("limited-pw"))) << e.Message.toStdString();
    }
    held.clear();
    m_con->Execute(QStringLiteral("DROP USER 'zqlimited'@'%'"));
    EXPECT_EQ(Connection(QStringLiteral("Data Source=:memory:")).ConnectionsLeft(), -1);
}

TEST(SqliteContention, TwoProgramsReadingThenWritingWaitForEachOther)
{
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("shared.db"));
    {
        Connection c(QStringLiteral("Data Source=") + file);
        c.Execute(QStringLiteral("CREATE TABLE counter (ID INTEGER PRIMARY KEY, N INTEGER)"));
        c.Execute(QStringLiteral("INSERT INTO counter (ID, N) VALUES (1, 0)"));
    }
    const int rounds = 300;
    const QString gate = dir.file(QStringLiteral("go"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_SQLITE_CONTENTION"),
               QStringList{file, gate, QString::number(rounds)}.join(u'\n'));
    QProcess programs[2];
    for (QProcess &p : programs) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SqliteContentionChild.DISABLED_CounterRounds")});
        ASSERT_TRUE(p.waitForStarted());
    }
    dir.write(QStringLiteral("go"), {});
    for (QProcess &p : programs) {
        ASSERT_TRUE(p.waitForFinished(300000));
        const QByteArray output = p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    }
    Connection c(QStringLiteral("Data Source=") + file);
    DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT N FROM counter WHERE ID = 1"));
    q.Open();
    // No update was lost either.
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 2 * rounds);
}

// Runs only in the two programs that the test above starts: rounds of read-then-write
// transactions on the counter, begun when the gate file appears.
TEST(SqliteContentionChild, DISABLED_CounterRounds)
{
    const QStringList args = qEnvironmentVariable("ZQ_SQLITE_CONTENTION").split(u'\n');
    if (args.size() != 3)
        GTEST_SKIP() << "started by SqliteContention only";
    Connection c(QStringLiteral("Data Source=") + args[0]);
    c.Open();
    while (!QFileInfo::exists(args[1]))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int rounds = args[2].toInt();
    for (int i = 0; i < rounds; ++i) {
        try {
            c.BeginTrans();
            DataSet q(&c);
            q.SetCommandText(QStringLiteral("SELECT N FROM counter WHERE ID = 1"));
            q.Open();
            const qint32 n = q.FieldByName(QStringLiteral("N")).AsInteger();
            c.Execute(QStringLiteral("UPDATE counter SET N = ? WHERE ID = 1"), {Variant(qint32(n + 1))});
            c.CommitTrans();
        } catch (const Exception &e) {
            FAIL() << "round " << i << ": " << e.Message.toStdString();
        }
    }
}

} // namespace
} // namespace zq
