// The same behaviour against the embedded SQLite file and the MariaDB server of the tests.
#include "platform/db/Database.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtSql/QSqlDatabase>
#include <gtest/gtest.h>

#include <thread>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

namespace {

using test::DbBackend;

// Each test runs once per backend, on a fresh database that holds just the empty table t. A test
// must therefore insert the rows it needs and can expect exact counts.
class DatabaseTest : public ::testing::TestWithParam<DbBackend>
{
protected:
    void SetUp() override
    {
        // An empty connection string means the backend can't be had, and missing then says what is
        // lacking. This is checked before a connection is made from the string.
        QString missing;
        m_cs = test::freshDatabase(GetParam(), m_dir, QStringLiteral("zqdbtest"), missing);
        ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
        m_con = std::make_unique<Connection>(m_cs);
        m_con->Open();
        // The blob column is the one part of the table that differs: a BLOB in MariaDB ends at
        // 65535 bytes, while SQLite sets no such limit for the type.
        const bool maria = GetParam() == DbBackend::MariaDB;
        m_con->Execute(
            QStringLiteral(
                "CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(200), AMOUNT DOUBLE PRECISION, "
                "STAMP DATETIME, DATA %1)")
                .arg(maria ? QStringLiteral("LONGBLOB") : QStringLiteral("BLOB")));
    }

    // Runs on the calling thread's connection, so it sees that thread's uncommitted rows and opens
    // the connection again if it was closed. The condition is pasted into the statement, so pass
    // constant text; the default counts the whole table.
    int count(const QString &where = QStringLiteral("1=1"))
    {
        DataSet q(m_con.get());
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM t WHERE ") + where);
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    }

    // Declared before m_con and so destroyed after it: the connection is gone before the directory
    // that holds the SQLite file.
    test::TempDir m_dir;
    QString m_cs;
    std::unique_ptr<Connection> m_con;
};

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, test::allDbBackends(), test::dbBackendName);

TEST_P(DatabaseTest, BoundValuesArriveUnchangedAndReadBackInOrder)
{
    // Values that would break a statement if they were pasted into its text.
    const QStringList names{QStringLiteral("O'Brien"), QStringLiteral("x; DROP TABLE t"),
                            QStringLiteral("\"quoted\" :NOTAPARAM ?"), QStringLiteral("Grüße ünd 日本"),
                            QString()};
    DataSet ins(m_con.get());
    ins.SetCommandText(QStringLiteral("INSERT INTO t (ID, NAME, AMOUNT) VALUES (:ID, :NAME, :AMOUNT)"));
    // Names come in the order of the text, without their colon.
    ASSERT_EQ(ins.GetParameters().Names(),
              (QStringList{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("AMOUNT")}));
    for (int i = 0; i < names.size(); ++i) {
        // The text says :ID; the lookup ignores case.
        ins.GetParameters().ParamByName(QStringLiteral("id")).Value = Variant(qint32(i + 1));
        // The last name is a null QString, which would be stored as ''. It takes an explicit Null
        // to store NULL.
        ins.GetParameters().ParamByName(QStringLiteral("NAME")).Value =
            i == names.size() - 1 ? Variant::Null() : Variant(names[i]);
        ins.GetParameters().ParamByName(QStringLiteral("AMOUNT")).Value = Variant(i * 1.5);
        // The same data set runs again with new values each round; the result is the number of
        // rows written.
        EXPECT_EQ(ins.ExecSQL(), 1);
    }

    DataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT ID, NAME, AMOUNT FROM t WHERE ID >= ? ORDER BY ID"));
    // A question mark has no name, so its parameter is reached by position.
    q.GetParameters()[0].Value = Variant(qint32(1));
    q.Open();
    ASSERT_EQ(q.RecordCount(), names.size());
    ASSERT_EQ(q.FieldCount(), 3);
    EXPECT_EQ(q.FieldDefs()[1].Name, QStringLiteral("NAME"));
    EXPECT_EQ(q.FieldDefs()[2].DataType, ftFloat);
    int i = 0;
    for (; !q.Eof(); q.Next(), ++i) {
        EXPECT_EQ(q.FieldByName(QStringLiteral("id")).AsInteger(), i + 1);
        // NULL reads as an empty text, and Qt treats a null QString as equal to an empty one, so
        // the last row passes here too. The IsNull checks after the loop tell the two apart.
        EXPECT_EQ(q.FieldByName(QStringLiteral("NAME")).AsString(), names[i]);
        EXPECT_DOUBLE_EQ(q.FieldValues(QStringLiteral("AMOUNT")).toDouble(), i * 1.5);
    }
    EXPECT_EQ(i, names.size());
    q.Last();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("NAME")).IsNull());
    EXPECT_TRUE(q.FieldByName(QStringLiteral("NAME")).Value().isNull());
    EXPECT_EQ(count(), names.size()); // the table survived its hostile names
}

// Rows 1 and 2 get the two kinds of empty text, rows 3 and 4 the two kinds of no value. They are
// counted with "=" and with IS NULL because in SQL a comparison with NULL is never true, so no row
// can match both.
TEST_P(DatabaseTest, AnEmptyTextIsStoredAsTextAndOnlyNullOrEmptyAsNull)
{
    // A default-built QString is a null text; it must still arrive as '' so "=" finds it again.
    const QList<Variant> values{Variant(QString()), Variant(QStringLiteral("")), Variant::Null(), Variant()};
    DataSet ins(m_con.get());
    ins.SetCommandText(QStringLiteral("INSERT INTO t (ID, NAME) VALUES (:ID, :NAME)"));
    for (int i = 0; i < values.size(); ++i) {
        ins.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(i + 1));
        ins.GetParameters().ParamByName(QStringLiteral("NAME")).Value = values[i];
        EXPECT_EQ(ins.ExecSQL(), 1);
    }
    // Rows written by Post bind the same way.
    DataSet q(m_con.get());
    // No row has ID 0, so the data set opens empty and just supplies the columns for Append.
    q.SetCommandText(QStringLiteral("SELECT * FROM t WHERE ID = 0"));
    q.Open();
    q.Append();
    q.FieldByName(QStringLiteral("ID")).SetValue(Variant(qint32(9)));
    q.FieldByName(QStringLiteral("NAME")).SetValue(Variant(QString()));
    q.Post();

    EXPECT_EQ(count(QStringLiteral("NAME = '' AND ID IN (1, 2, 9)")), 3);
    EXPECT_EQ(count(QStringLiteral("NAME IS NULL AND ID IN (3, 4)")), 2);
}

// The first value holds each byte from 0 to 255 and then 1000 zeros, 1256 bytes in all. Code that
// stopped at a zero byte or converted the bytes as text would return something else.
TEST_P(DatabaseTest, BytesFromAStreamRoundTripUnchanged)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    all.append(QByteArray(1000, '\0'));
    const QByteArray values[] = {all, QByteArray()};
    DataSet ins(m_con.get());
    ins.SetCommandText(QStringLiteral("INSERT INTO t (ID, DATA) VALUES (:ID, :DATA)"));
    for (int i = 0; i < 2; ++i) {
        // The buffer lives to the end of the round, so it outlasts both the load and the ExecSQL
        // that stores its bytes.
        QBuffer stream;
        stream.setData(values[i]);
        stream.open(QIODevice::ReadOnly);
        ins.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(i));
        ins.GetParameters().ParamByName(QStringLiteral("DATA")).LoadFromStream(stream, ftBlob);
        ins.ExecSQL();
    }
    DataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT DATA FROM t ORDER BY ID"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("DATA")).AsBytes(), values[0]);
    q.Next();
    // A null QByteArray equals an empty one, so this asks just that no bytes come back.
    EXPECT_EQ(q.FieldByName(QStringLiteral("DATA")).AsBytes(), QByteArray());
}

TEST_P(DatabaseTest, BoundDatesCompareAndReadBack)
{
    // Whole seconds, because a plain DATETIME column in MariaDB keeps no fractions.
    const TDateTime stamps[] = {EncodeDateTime(2025, 1, 31, 23, 59, 58, 0),
                                EncodeDateTime(2026, 12, 14, 5, 6, 7, 0)};
    // The date bound in the DELETE lies between the two stamps, so exactly one row goes. SQLite
    // has no date type and compares the stored values as they are, so stamps and limit must be
    // bound in the same form.
    for (int i = 0; i < 2; ++i)
        m_con->Execute(QStringLiteral("INSERT INTO t (ID, STAMP) VALUES (?, ?)"),
                       {Variant(qint32(i)), Variant(stamps[i])});
    // The retention statement of the document log: older than a bound date.
    EXPECT_EQ(m_con->Execute(QStringLiteral("DELETE FROM t WHERE STAMP < ?"),
                             {Variant(EncodeDateTime(2026, 1, 1, 0, 0, 0, 0))}),
              1);
    DataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT STAMP FROM t"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("STAMP")).AsDateTime().value(), stamps[1].value());
}

// The batch is split at its semicolons, but not at the one inside 'a;b', and the line break after
// the last one doesn't count as a statement. Each named parameter has to reach the statement it
// stands in.
TEST_P(DatabaseTest, BatchRunsAsOneTransaction)
{
    Command cmd(m_con.get());
    cmd.SetCommandText(QStringLiteral("INSERT INTO t (ID, NAME) VALUES (:ID0, :NAME0);\r\n"
                                      "INSERT INTO t (ID, NAME) VALUES (:ID1, 'a;b');\r\n"));
    cmd.GetParameters().ParamByName(QStringLiteral("ID0")).Value = Variant(qint32(1));
    cmd.GetParameters().ParamByName(QStringLiteral("NAME0")).Value = Variant(QStringLiteral("first"));
    cmd.GetParameters().ParamByName(QStringLiteral("ID1")).Value = Variant(qint32(2));
    // Extending the text keeps the values already bound.
    cmd.SetCommandText(cmd.CommandText() + QStringLiteral("INSERT INTO t (ID) VALUES (:ID2);"));
    EXPECT_EQ(cmd.GetParameters().ParamByName(QStringLiteral("NAME0")).Value.toString(),
              QStringLiteral("first"));
    cmd.GetParameters().ParamByName(QStringLiteral("ID2")).Value = Variant(qint32(3));
    // The result is the sum over the batch: three inserts of one row each.
    EXPECT_EQ(cmd.Execute(), 3);
    EXPECT_EQ(count(QStringLiteral("NAME = 'a;b'")), 1);

    // A failing statement in the middle undoes the ones before it.
    cmd.SetCommandText(QStringLiteral(
        "INSERT INTO t (ID) VALUES (10); INSERT INTO t (ID) VALUES (1); INSERT INTO t (ID) VALUES (11)"));
    // ID 1 is taken, so the second insert fails: row 10 must be undone and row 11 is never
    // reached. The three rows of the first batch stay, and the transaction has to be closed as
    // well, or later statements would run inside it.
    EXPECT_THROW(cmd.Execute(), EOleException);
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(m_con->InTransaction());
}

// The rollback must end its transaction completely, because the same connection begins another one
// right after the count.
TEST_P(DatabaseTest, TransactionsCommitAndRollBack)
{
    m_con->BeginTrans();
    EXPECT_TRUE(m_con->InTransaction());
    m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (?)"), {Variant(qint32(1))});
    m_con->RollbackTrans();
    EXPECT_EQ(count(), 0);
    m_con->BeginTrans();
    m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (?)"), {Variant(qint32(2))});
    m_con->CommitTrans();
    EXPECT_EQ(count(), 1);
}

// Closing the connection takes the open transaction with it. A commit must then throw, because its
// row is lost, while a rollback succeeds, because what it asks for has already happened.
TEST_P(DatabaseTest, ATransactionWhoseConnectionAnotherThreadClosedNeverCommits)
{
    const std::pair<const char *, bool> ends[] = {{"commit", true}, {"rollback", false}};
    for (const auto &[what, commit] : ends) {
        m_con->BeginTrans();
        m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (?)"), {Variant(qint32(1))});
        // Joining at once makes the order certain: the connection is closed before this thread
        // tries to end its transaction.
        std::thread([&] { m_con->Close(); }).join();
        if (commit)
            EXPECT_THROW(m_con->CommitTrans(), EOleException) << what;
        else
            EXPECT_NO_THROW(m_con->RollbackTrans()) << what;
        EXPECT_FALSE(m_con->InTransaction()) << what;
        // Nothing arrived, and the closed transaction holds no lock against the next writer.
        EXPECT_EQ(count(), 0) << what;
        m_con->Execute(QStringLiteral("INSERT INTO t (ID) VALUES (?)"), {Variant(qint32(2))});
        // The second round inserts ID 1 again and expects a count of 0, so the table has to be
        // empty.
        m_con->Execute(QStringLiteral("DELETE FROM t"));
    }
}

TEST_P(DatabaseTest, AppendEditPostAndDeleteWriteBackRows)
{
    DataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT * FROM t WHERE ID = :ID"));
    q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(7));
    q.Open();
    EXPECT_TRUE(q.Eof());
    // Without a current row, and before Append or Edit, there is no record that could take the
    // value.
    EXPECT_THROW(q.FieldByName(QStringLiteral("NAME")).SetValue(Variant(QStringLiteral("x"))),
                 EDatabaseError);
    q.Append();
    q.FieldByName(QStringLiteral("ID")).SetValue(Variant(qint32(7)));
    q.FieldByName(QStringLiteral("NAME")).SetValue(Variant(QStringLiteral("new")));
    q.Post();
    // The new row is in the data set without another Open, and the count, a query of its own,
    // shows that it is in the table too.
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(count(QStringLiteral("NAME = 'new'")), 1);

    q.Edit();
    q.FieldByName(QStringLiteral("NAME")).SetValue(Variant(QStringLiteral("changed")));
    q.Post();
    q.Open(); // read again from the server
    EXPECT_EQ(q.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("changed"));

    // Posting the same values again still finds the row.
    q.Edit();
    q.FieldByName(QStringLiteral("NAME")).SetValue(Variant(QStringLiteral("changed")));
    // By default MariaDB reports 0 rows for an UPDATE that changes nothing. With CLIENT_FOUND_ROWS
    // it reports the 1 row it matched, so an unchanged row isn't taken for a vanished one.
    EXPECT_NO_THROW(q.Post());

    // The row leaves the open data set and the table together.
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_EQ(count(), 0);
}

// An unknown parameter or field name, or a statement without a result set, raises EDatabaseError.
// A statement that the database itself rejects raises EOleException.
TEST_P(DatabaseTest, UnknownNamesAndBadStatementsRaise)
{
    DataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT ID FROM t WHERE ID = :ID"));
    EXPECT_THROW(q.GetParameters().ParamByName(QStringLiteral("NOPE")), EDatabaseError);
    q.Open();
    EXPECT_THROW(q.FieldByName(QStringLiteral("NOPE")), EDatabaseError);
    q.SetCommandText(QStringLiteral("SELECT * FROM no_such_table"));
    EXPECT_THROW(q.Open(), EOleException);
    q.SetCommandText(QStringLiteral("DELETE FROM t"));
    EXPECT_THROW(q.Open(), EDatabaseError); // no result set
}

TEST_P(DatabaseTest, EveryThreadGetsItsOwnConnectionClosedAtThreadEnd)
{
    // Given its full size before the threads start, so each thread assigns its own element and the
    // list doesn't grow meanwhile.
    QStringList names(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Returns the calling thread's own connection, opened when it is first needed. Qt ties
            // a database connection to the thread that created it, so the four threads can't share
            // one.
            names[i] = m_con->Database().connectionName();
            Command cmd(m_con.get());
            cmd.SetCommandText(QStringLiteral("INSERT INTO t (ID) VALUES (:ID)"));
            for (int r = 0; r < 5; ++r) {
                // Thread 0 writes 0 to 4 and thread 3 writes 300 to 304, so no two threads insert
                // the same key.
                cmd.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(i * 100 + r));
                cmd.Execute();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(count(), 20);
    // If two threads had shared a connection, fewer than four names would be left.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4);
    // Read after the joins, because a thread's connection leaves Qt's list when that thread ends.
    // This thread's own connection must not be one of the four.
    const QStringList open = QSqlDatabase::connectionNames();
    for (const QString &n : names) {
        EXPECT_NE(n, m_con->Database().connectionName());
        EXPECT_FALSE(open.contains(n)) << n.toStdString();
    }
}

// A thread keeps its connection from statement to statement, and leaves it once it is closed, by
// another thread, by the driver or with the connection object itself.
TEST_P(DatabaseTest, AThreadsConnectionServesUntilItIsClosedInAnyWay)
{
    // The name tells connections apart: an unchanged name means the connection was kept, a new one
    // means another was opened.
    const QString first = m_con->Database().connectionName();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(m_con->Database().connectionName(), first);

    // The close comes from another thread, and this thread meets it at its next statement: count()
    // works, but on a connection with a new name, and the old name is gone from Qt's list.
    std::thread([&] { m_con->Close(); }).join();
    EXPECT_EQ(count(), 0);
    const QString second = m_con->Database().connectionName();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(first));

    // A connection the driver closed (a lost server) is opened anew. Only a server's connection
    // is closed that way: SQLite's stays open until its kept statements are finalized, which
    // closing it under them would not do.
    QString third = second;
    if (GetParam() == DbBackend::MariaDB) {
        // This closes the driver's connection underneath m_con, which isn't told; the next
        // statement has to find out by itself.
        m_con->Database().close();
        EXPECT_EQ(count(), 0);
        third = m_con->Database().connectionName();
        EXPECT_NE(third, second);
        EXPECT_TRUE(m_con->Database().isOpen());
    }

    // Another connection object (which may take the same place in memory) opens its own.
    m_con = std::make_unique<Connection>(m_cs);
    EXPECT_EQ(count(), 0);
    // On SQLite the step above is skipped and third is still the second name, so the comparison is
    // with the last connection used on either backend.
    EXPECT_NE(m_con->Database().connectionName(), third);
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(third));
}

TEST_P(DatabaseTest, StatusReflectsOpenAndClosed)
{
    // Property names ignore case, as the other spelling further down shows.
    EXPECT_EQ(m_con->Property(QStringLiteral("connection status")), QStringLiteral("1"));
    EXPECT_FALSE(m_con->Property(QStringLiteral("DBMS Version")).isEmpty());
    // Close isn't final: the object keeps its settings, and the next statement opens it again
    // without a call to Open.
    m_con->Close();
    EXPECT_FALSE(m_con->Connected());
    EXPECT_EQ(m_con->Property(QStringLiteral("Connection Status")), QStringLiteral("0"));
    // A statement opens the connection again, as a data set does.
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(m_con->Connected());
}

TEST_P(DatabaseTest, FailedOpenNamesServerAndDriverButNotThePassword)
{
    // Holds the server as the message must spell it: host and port for MariaDB, the full path for
    // SQLite.
    QString cs;
    QString server;
    if (GetParam() == DbBackend::MariaDB) {
        auto *s = test::MariaDbServer::instance();
        cs = QStringLiteral(
                 "Provider=MySQLProv;Data Source=127.0.0.1;Port=%1;User ID=nobody;Password=Sup3rS3cretPw")
                 .arg(s->port());
        server = QStringLiteral("127.0.0.1:%1").arg(s->port());
    } else {
        // SQLite creates a missing file but not the folders above it, so this path can't be
        // opened.
        server = m_dir.file(QStringLiteral("no/such/folder/x.db"));
        cs = QStringLiteral("Data Source=") + server;
    }
    Connection c(cs);
    try {
        c.Open();
        // FAIL leaves the test at once, so the check after the try block is reached just when Open
        // has thrown.
        FAIL() << "opened";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message.contains(server)) << e.Message.toStdString();
        EXPECT_TRUE(e.Message.contains(c.DriverName())) << e.Message.toStdString();
        // The SQLite text has no password, so this tells something for MariaDB alone.
        EXPECT_FALSE(e.Message.contains(QStringLiteral("Sup3rS3cretPw"))) << e.Message.toStdString();
    }
    // A failed Open must leave the object closed, not half open.
    EXPECT_FALSE(c.Connected());
}

} // namespace

namespace {

// Needs no SQL Server, since the open is meant to fail, and the timeout of 3 seconds keeps a
// silent address from holding up the run. The message must spell the server as it was given, with
// a comma before the port, and name the Qt driver.
TEST(OdbcConnection, FailedOpenThroughFreeTdsNamesServerButNotThePassword)
{
    ZQ_REQUIRE_PEER(QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")), "Qt's QODBC driver");
    // Nothing listens on port 1 of the loopback address.
    Connection c(QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=x;User ID=sa;"
                                "Password=Sup3rS3cretPw;Connect Timeout=3"));
    try {
        c.Open();
        FAIL() << "opened";
    } catch (const EOleException &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("127.0.0.1,1"))) << e.Message.toStdString();
        EXPECT_TRUE(e.Message.contains(QStringLiteral("QODBC"))) << e.Message.toStdString();
        EXPECT_FALSE(e.Message.contains(QStringLiteral("Sup3rS3cretPw"))) << e.Message.toStdString();
    }
}

} // namespace

} // namespace
} // namespace zq
