/*
 * Checks the SQL helpers of TzqSQL in two groups. The plain tests need no running server: they
 * compare checked or generated text with tables of expected results and cover unsupported types
 * and failed probes. The parameterized group creates a fresh database for each backend, then runs
 * the server probe, the transaction statements and the table and column lists against it. There
 * the fixture's connection creates the tables, while the probe and list calls receive only the
 * connection string.
 */
#include "platform/db/Database.h"
#include "services/zqSQL.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

namespace {

// Each row is either returned, changed or unchanged, or refused by an exception. The check ignores
// extra blanks and case, but an accepted text keeps both as they were given.
TEST(ZqSQL, SecureSQLRefusesStatementsAndKeepsValues)
{
    struct Case
    {
        const char *in;
        bool convert;
        TzqSQLQueryType type;
        const char *out; // nullptr: refused
    };
    // With conversion on, a SELECT value gets its single quotes doubled and each of ( ) ^ ; and
    // the double quote put in brackets, so "(x)" becomes "[(]x[)]". The refusal check runs whether
    // or not conversion is on.
    const Case cases[] = {
        {"O'Brien", true, zqSQT_SELECT, "O''Brien"},
        {"O'Brien", false, zqSQT_SELECT, "O'Brien"},
        {"O'Brien", true, zqSQT_INSERT, "O'Brien"}, // only SELECT values are escaped
        {"f(x)^2;\"q\"", true, zqSQT_SELECT, "f[(]x[)][^]2[;][\"]q[\"]"},
        {"x; DROP TABLE y", false, zqSQT_SELECT, nullptr}, // DROP right after ";"
        {"x;   drop   it", false, zqSQT_SELECT, nullptr},  // blanks shrink first
        {"x; DROP TABLE y", true, zqSQT_SELECT, nullptr},  // TABLE within 10 after DROP
        {"Drop the box", false, zqSQT_SELECT, "Drop the box"},
        {"select name from t", false, zqSQT_SELECT, nullptr},
        {"Select  the   best", false, zqSQT_SELECT, "Select  the   best"},
        {"a -- into b", false, zqSQT_INSERT, nullptr},
        {"a --(b", false, zqSQT_INSERT, nullptr},
        {"a -- b", false, zqSQT_INSERT, "a -- b"},
        {"update set x", false, zqSQT_UPDATE, nullptr},
        {"update set", false, zqSQT_UPDATE, "update set"}, // object words end in a blank
    };
    for (const Case &c : cases) {
        const QString in = QString::fromUtf8(c.in);
        if (c.out) {
            EXPECT_EQ(TzqSQL::SecureSQL(in, c.convert, c.type), QString::fromUtf8(c.out)) << c.in;
        } else {
            try {
                TzqSQL::SecureSQL(in, c.convert, c.type);
                // Reached only when no exception came. The failure is recorded and the loop goes
                // on to the next row.
                ADD_FAILURE() << "accepted: " << c.in;
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message, QStringLiteral("possible SQL injection attack detected!"));
            }
        }
    }
}

// The id appears only where the statement can name a transaction or savepoint; MySQL and SQLite
// leave it out. An unknown type gets the same statements as MSSQL.
TEST(ZqSQL, TransactionStatementsPerServer)
{
    struct Case
    {
        TzqDatabaseType type;
        const char *begin, *commit, *rollback;
    };
    const Case cases[] = {
        {zqDBT_MySQL, "START TRANSACTION", "COMMIT", "ROLLBACK"},
        {zqDBT_Oracle, "SAVEPOINT T1", "COMMIT WORK RELEASE", "ROLLBACK TO SAVEPOINT T1"},
        {zqDBT_MSSQL, "BEGIN TRANSACTION T1", "COMMIT TRANSACTION T1", "ROLLBACK TRANSACTION T1"},
        {zqDBT_MSSQL2014, "BEGIN TRANSACTION T1", "COMMIT TRANSACTION T1", "ROLLBACK TRANSACTION T1"},
        {zqDBT_Unknown, "BEGIN TRANSACTION T1", "COMMIT TRANSACTION T1", "ROLLBACK TRANSACTION T1"},
        {zqDBT_SQLite, "BEGIN TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION"},
    };
    const QString id = QStringLiteral("T1");
    for (const Case &c : cases) {
        EXPECT_EQ(TzqSQL::GetTransactionStatement(id, c.type, zqTT_Begin), QString::fromUtf8(c.begin));
        EXPECT_EQ(TzqSQL::GetTransactionStatement(id, c.type, zqTT_Commit), QString::fromUtf8(c.commit));
        EXPECT_EQ(TzqSQL::GetTransactionStatement(id, c.type, zqTT_RollBack), QString::fromUtf8(c.rollback));
    }
}

// Fixes the layout of the id by position: the prefix at 0, underscores at 13 and 19, a changing
// part of five characters between them, and the program name from 20 on.
TEST(ZqSQL, TransactionIdAndPrepareSQL)
{
    const QString id = TzqSQL::CreateTransactionId();
    EXPECT_LE(id.size(), 32);
    EXPECT_TRUE(id.startsWith(QStringLiteral("ZQTA"))) << id.toStdString();
    EXPECT_EQ(id.mid(13, 1), QStringLiteral("_"));
    EXPECT_EQ(id.mid(19, 1), QStringLiteral("_"));
    // At most 12 characters fit, since 20 + 12 gives the limit of 32. "TEST_SERVICES" has 13 and
    // loses its last letter.
    EXPECT_EQ(id.mid(20), QStringLiteral("TEST_SERVICES").left(12)); // the program name, cut
    // Compares only the five characters at 14 to 18, which must differ even between two calls made
    // directly after each other.
    EXPECT_NE(id.mid(14, 5), TzqSQL::CreateTransactionId().mid(14, 5));

    EXPECT_EQ(TzqSQL::PrepareSQL(QStringLiteral("SELECT * FROM t WHERE A = \"x\"")),
              QStringLiteral("SELECT * FROM t WHERE A = 'x'"));
    TStringList lines;
    lines.Add(QStringLiteral("\"a\""));
    lines.Add(QStringLiteral("b \"\""));
    // The list overload changes the lines in place. Each double quote is replaced on its own, so
    // an empty pair becomes two single quotes.
    EXPECT_TRUE(TzqSQL::PrepareSQL(lines));
    EXPECT_EQ(lines[0], QStringLiteral("'a'"));
    EXPECT_EQ(lines[1], QStringLiteral("b ''"));
}

// The connection string is a usable SQLite one, so the exception comes from the type. MSSQL2014
// has transaction statements above but no catalogue.
TEST(ZqSQL, CatalogueOfAnUnsupportedTypeRaises)
{
    TStringList out;
    for (TzqDatabaseType t : {zqDBT_Unknown, zqDBT_MSSQL2014, zqDBT_Informix}) {
        try {
            TzqSQL::GetTables(QStringLiteral("Data Source=:memory:"), t, out);
            ADD_FAILURE() << int(t);
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("unsupported database type"));
        }
        EXPECT_THROW(TzqSQL::GetColumns(QStringLiteral("Data Source=:memory:"), t, QStringLiteral("x"), out),
                     Exception);
    }
}

// A failed probe gives an unknown type and does not raise. The version starts as "x" to prove that
// it is overwritten on failure as well.
TEST(ZqSQL, ProbeOfAnUnreachableServerIsUnknown)
{
    QString version = QStringLiteral("x");
    EXPECT_EQ(
        TzqSQL::GetDatabaseType(
            QStringLiteral("Provider=MySQLProv;Data Source=127.0.0.1;Port=1;Connect Timeout=2"), version),
        zqDBT_Unknown);
    EXPECT_EQ(version, QStringLiteral("Unknown"));
    // An unknown provider name is handled in the same way, here through the overload without a
    // version.
    EXPECT_EQ(TzqSQL::GetDatabaseType(QStringLiteral("Provider=Nonsense")), zqDBT_Unknown);
}

// Provides a fresh database with two empty tables, an open connection to it and the database type
// expected for the backend.
class ZqSQLServerTest : public ::testing::TestWithParam<test::DbBackend>
{
protected:
    void SetUp() override
    {
        QString missing;
        // An empty connection string means that the backend is not available; the reason is then
        // in missing.
        m_cs = test::freshDatabase(GetParam(), m_dir, QStringLiteral("zqsqltest"), missing);
        ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
        // MariaDB has no type of its own here and is treated as MySQL.
        m_type = GetParam() == test::DbBackend::MariaDB ? zqDBT_MySQL : zqDBT_SQLite;
        m_con = std::make_unique<TADOConnection>(m_cs);
        // zq_b is created before zq_a, so that the listing test can tell sorted names from
        // creation order.
        m_con->Execute(QStringLiteral(
            "CREATE TABLE zq_b (ID INTEGER, NAME VARCHAR(20)); CREATE TABLE zq_a (X INTEGER)"));
    }

    test::TempDir m_dir;
    QString m_cs;
    TzqDatabaseType m_type = zqDBT_Unknown;
    // Declared last and therefore destroyed first, so the connection is closed before the
    // temporary folder goes away.
    std::unique_ptr<TADOConnection> m_con;
};

INSTANTIATE_TEST_SUITE_P(Backends, ZqSQLServerTest, test::allDbBackends(), test::dbBackendName);

TEST_P(ZqSQLServerTest, ProbeFindsTheServerAndItsVersion)
{
    QString version;
    EXPECT_EQ(TzqSQL::GetDatabaseType(m_cs, version), m_type);
    const QString word = m_type == zqDBT_MySQL ? QStringLiteral("MYSQL ") : QStringLiteral("SQLITE ");
    EXPECT_TRUE(version.startsWith(word)) << version.toStdString();
    // Asks for at least three characters after the server word, so that the word alone does not
    // pass as a version.
    EXPECT_GT(version.size(), word.size() + 2);
    if (m_type == zqDBT_MySQL) {
        // The type and the leading word say MySQL, but the real product must remain visible in the
        // text.
        EXPECT_TRUE(version.contains(QStringLiteral("MariaDB"))) << version.toStdString();
    }
}

// Inserts 1 and rolls back, then inserts 2 and commits. Everything runs on the same connection,
// because a transaction belongs to the connection that began it.
TEST_P(ZqSQLServerTest, TransactionStatementsRunOnTheServer)
{
    const QString id = TzqSQL::CreateTransactionId();
    m_con->Execute(TzqSQL::GetTransactionStatement(id, m_type, zqTT_Begin));
    m_con->Execute(QStringLiteral("INSERT INTO zq_a (X) VALUES (1)"));
    m_con->Execute(TzqSQL::GetTransactionStatement(id, m_type, zqTT_RollBack));
    m_con->Execute(TzqSQL::GetTransactionStatement(id, m_type, zqTT_Begin));
    m_con->Execute(QStringLiteral("INSERT INTO zq_a (X) VALUES (2)"));
    m_con->Execute(TzqSQL::GetTransactionStatement(id, m_type, zqTT_Commit));
    TADODataSet q(m_con.get());
    q.SetCommandText(QStringLiteral("SELECT X FROM zq_a"));
    q.Open();
    // A rollback without effect would leave two rows, and a commit without effect none.
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("X")).AsInteger(), 2);
}

// The lists are appended to, not cleared: "kept" stays at index 0 and the two tables follow by
// name. The count of 3 also shows that no system tables are listed.
TEST_P(ZqSQLServerTest, ListsTablesAndColumnsAppending)
{
    TStringList tables;
    tables.Add(QStringLiteral("kept"));
    EXPECT_TRUE(TzqSQL::GetTables(m_cs, m_type, tables));
    EXPECT_EQ(tables.Count(), 3);
    EXPECT_EQ(tables[0], QStringLiteral("kept"));
    EXPECT_EQ(tables[1], QStringLiteral("zq_a"));
    EXPECT_EQ(tables[2], QStringLiteral("zq_b"));
    TStringList columns;
    EXPECT_TRUE(TzqSQL::GetColumns(m_cs, m_type, QStringLiteral("zq_b"), columns));
    ASSERT_EQ(columns.Count(), 2);
    EXPECT_EQ(columns[0], QStringLiteral("ID"));
    EXPECT_EQ(columns[1], QStringLiteral("NAME"));
}

} // namespace

} // namespace
} // namespace zq
