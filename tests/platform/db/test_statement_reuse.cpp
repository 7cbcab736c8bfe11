// Statements run again and again on one connection: every run binds its own values and reads
// its own rows, a change of the tables is seen by the statements after it, and neither many
// different texts nor a connection opened anew gets in the way.
#include "platform/db/Database.h"
#include "platform/db/QtDatabase.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <functional>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

class StatementReuseTest : public ::testing::TestWithParam<DbBackend>
{
protected:
    void SetUp() override
    {
        QString missing;
        m_cs = test::freshDatabase(GetParam(), m_dir, QStringLiteral("zqdbreuse"), missing);
        ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
        m_con = std::make_unique<Connection>(m_cs);
        m_con->Open();
        m_con->Execute(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, NAME VARCHAR(100), DATA %1)")
                           .arg(maria() ? QStringLiteral("LONGBLOB") : QStringLiteral("BLOB")));
    }

    bool maria() const { return GetParam() == DbBackend::MariaDB; }

    // The rows of a query with one bound value, each row's columns joined by "|".
    QStringList rows(const QString &sql, const Variant &value)
    {
        DataSet q(m_con.get());
        q.SetCommandText(sql);
        q.GetParameters()[0].Value = value;
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList columns;
            for (int i = 0; i < q.FieldCount(); ++i)
                columns << q.Fields(i).AsString();
            out << columns.join(u'|');
        }
        return out;
    }

    test::TempDir m_dir;
    QString m_cs;
    std::unique_ptr<Connection> m_con;
};

INSTANTIATE_TEST_SUITE_P(Backends, StatementReuseTest, test::allDbBackends(), test::dbBackendName);

QByteArray bytesOf(int i)
{
    QByteArray b;
    for (int k = 0; k < i % 7 * 100; ++k)
        b.append(char((i * 31 + k) % 256));
    return b;
}

TEST_P(StatementReuseTest, SameTextRunManyTimesBindsAndReadsEachRunsOwnValues)
{
    const QString insert = QStringLiteral("INSERT INTO t (ID, NAME, DATA) VALUES (:ID, :NAME, :DATA)");
    const QString byId = QStringLiteral("SELECT NAME, DATA FROM t WHERE ID = :ID");
    const QString upTo = QStringLiteral("SELECT ID FROM t WHERE ID <= ? ORDER BY ID");
    for (int i = 1; i <= 60; ++i) {
        // A new command object each time, as the stores make them; every third value is NULL.
        Command cmd(m_con.get());
        cmd.SetCommandText(insert);
        cmd.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(i));
        cmd.GetParameters().ParamByName(QStringLiteral("NAME")).Value =
            i % 3 == 0 ? Variant::Null() : Variant(QStringLiteral("name %1").arg(i));
        cmd.GetParameters().ParamByName(QStringLiteral("DATA")).Value = Variant(bytesOf(i));
        ASSERT_EQ(cmd.Execute(), 1) << i;

        DataSet q(m_con.get());
        q.SetCommandText(byId);
        q.GetParameters()[0].Value = Variant(qint32(i));
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1) << i;
        EXPECT_EQ(q.FieldByName(QStringLiteral("NAME")).IsNull(), i % 3 == 0) << i;
        if (i % 3) {
            EXPECT_EQ(q.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("name %1").arg(i));
        }
        EXPECT_EQ(q.FieldByName(QStringLiteral("DATA")).AsBytes(), bytesOf(i)) << i;

        // A result of another length each run, from a statement whose last run read fewer rows.
        EXPECT_EQ(rows(upTo, Variant(qint32(i))).size(), i);
    }
    // Going back to an earlier value gives that value's rows again.
    EXPECT_EQ(rows(upTo, Variant(qint32(2))), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(rows(byId, Variant(qint32(1000))).isEmpty());
    // A failure leaves the text usable: the duplicate key first, then a new row.
    EXPECT_THROW(
        m_con->Execute(insert, {Variant(qint32(1)), Variant(QStringLiteral("x")), Variant(QByteArray())}),
        EOleException);
    EXPECT_EQ(
        m_con->Execute(insert, {Variant(qint32(61)), Variant(QStringLiteral("x")), Variant(QByteArray())}),
        1);
}

// A look-up by position reads every row of its run, or only the first, through the same kept
// statement as a data set of the text: each run's own rows, whatever the run before it left.
TEST_P(StatementReuseTest, RowQueriesReadEachRunsRowsByPosition)
{
    for (int i = 1; i <= 4; ++i)
        m_con->Execute(
            QStringLiteral("INSERT INTO t (ID, NAME) VALUES (?, ?)"),
            {Variant(qint32(i)), i == 2 ? Variant::Null() : Variant(QStringLiteral("n%1").arg(i))});
    const QString upTo = QStringLiteral("SELECT NAME, ID FROM t WHERE ID <= :ID ORDER BY ID");
    const auto all = [&](int id) {
        RowQuery q(*m_con, upTo);
        q.GetParameters()[0].Value = Variant(qint32(id));
        QStringList out;
        for (const QList<Variant> &row : q.FetchAll(2)) {
            EXPECT_EQ(row.size(), 2);
            out << (row[0].isNull() ? QStringLiteral("NULL") : row[0].toString()) + u'|' + row[1].toString();
        }
        return out;
    };
    EXPECT_EQ(all(3),
              (QStringList{QStringLiteral("n1|1"), QStringLiteral("NULL|2"), QStringLiteral("n3|3")}));
    {
        // Only the first row of a run, then every row of the next.
        RowQuery q(*m_con, upTo);
        q.GetParameters()[0].Value = Variant(qint32(4));
        QList<Variant> row;
        ASSERT_TRUE(q.Fetch(2, row));
        EXPECT_EQ(row[0].toString(), QStringLiteral("n1"));
    }
    EXPECT_EQ(all(4).size(), 4);
    EXPECT_TRUE(all(0).isEmpty());
    EXPECT_EQ(rows(upTo, Variant(qint32(1))), QStringList{QStringLiteral("n1|1")});
    EXPECT_EQ(all(1), QStringList{QStringLiteral("n1|1")});
    RowQuery bad(*m_con, QStringLiteral("SELECT NOSUCHCOLUMN FROM t"));
    EXPECT_THROW(bad.FetchAll(1), EOleException);
}

// Reads a second data set of the same text while its own result is still being read.
class NestedDataSet : public DataSet
{
public:
    using DataSet::DataSet;
    std::function<void()> whileReading;

protected:
    void InitFieldDefs() override
    {
        DataSet::InitFieldDefs();
        if (whileReading)
            whileReading();
    }
};

TEST_P(StatementReuseTest, TwoDataSetsOfOneTextReadingAtOnceKeepTheirOwnRows)
{
    for (int i = 1; i <= 5; ++i)
        m_con->Execute(QStringLiteral("INSERT INTO t (ID, NAME) VALUES (?, ?)"),
                       {Variant(qint32(i)), Variant(QStringLiteral("n%1").arg(i))});
    const QString sql = QStringLiteral("SELECT NAME FROM t WHERE ID >= :LOW ORDER BY ID");
    QStringList inner;
    NestedDataSet outer(m_con.get());
    outer.SetCommandText(sql);
    outer.GetParameters()[0].Value = Variant(qint32(4));
    outer.whileReading = [&] { inner = rows(sql, Variant(qint32(2))); };
    outer.Open();
    EXPECT_EQ(inner, (QStringList{QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("n4"),
                                  QStringLiteral("n5")}));
    QStringList read;
    for (; !outer.Eof(); outer.Next())
        read << outer.FieldByName(QStringLiteral("NAME")).AsString();
    EXPECT_EQ(read, (QStringList{QStringLiteral("n4"), QStringLiteral("n5")}));
    // Both statements went back; the text still runs.
    EXPECT_EQ(rows(sql, Variant(qint32(5))), QStringList{QStringLiteral("n5")});
}

TEST_P(StatementReuseTest, StatementsAfterASchemaChangeSeeTheNewTable)
{
    const QString all = QStringLiteral("SELECT * FROM t2 WHERE ID = :ID");
    const QString insert = QStringLiteral("INSERT INTO t2 (ID) VALUES (:ID)");
    m_con->Execute(QStringLiteral("CREATE TABLE t2 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
    // The new table's columns after each change, the rows of earlier steps gone with a DROP.
    // Another connection's change is seen as well. Not on SQLite: there Qt's driver itself fails
    // on a query whose "*" gains columns between its preparation and its first step.
    Connection other(m_cs);
    const struct
    {
        const char *change;
        QStringList columns;
        int rowsBefore;
        Connection *through = nullptr;
    } steps[] = {
        {nullptr, {QStringLiteral("ID"), QStringLiteral("NAME")}, 0},
        {"ALTER TABLE t2 ADD EXTRA VARCHAR(20)",
         {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("EXTRA")},
         1},
        {"ALTER TABLE t2 ADD LATER INTEGER",
         {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("EXTRA"), QStringLiteral("LATER")},
         1,
         &other},
        {"DROP TABLE t2; CREATE TABLE t2 (ID INTEGER PRIMARY KEY, OTHER INTEGER)",
         {QStringLiteral("ID"), QStringLiteral("OTHER")},
         0},
        {"  /* a comment first */ drop table t2;\n-- and a line comment\ncreate table t2 (ID INTEGER, A "
         "INTEGER, B INTEGER, C INTEGER)",
         {QStringLiteral("ID"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
         0},
    };
    int id = 0;
    for (const auto &step : steps) {
        if (step.through && !maria())
            continue;
        const std::string what = step.change ? step.change : "the first table";
        if (step.change) {
            // A statement of the table ran just before, its result read to the end.
            ASSERT_EQ(rows(all, Variant(qint32(id))).size(), 1) << what;
            (step.through ? step.through : m_con.get())->Execute(QString::fromLatin1(step.change));
        }
        EXPECT_EQ(rows(all, Variant(qint32(id))).size(), step.rowsBefore) << what;
        ++id;
        EXPECT_EQ(m_con->Execute(insert, {Variant(qint32(id))}), 1) << what;
        DataSet q(m_con.get());
        q.SetCommandText(all);
        q.GetParameters()[0].Value = Variant(qint32(id));
        q.Open();
        EXPECT_EQ(q.RecordCount(), 1) << what;
        QStringList columns;
        for (const FieldDef &f : q.FieldDefs())
            columns << f.Name;
        EXPECT_EQ(columns, step.columns) << what;
    }
}

TEST_P(StatementReuseTest, AKeptQueryOfNamedColumnsReadsTheSameAfterAnotherConnectionAddsColumns)
{
    const QString named = QStringLiteral("SELECT ID,NAME FROM t WHERE ID = :ID");
    ASSERT_EQ(m_con->Execute(QStringLiteral("INSERT INTO t (ID,NAME) VALUES (1,'one')")), 1);
    EXPECT_EQ(rows(named, Variant(qint32(1))), QStringList{QStringLiteral("1|one")});
    // The kept statement meets a table that another connection (another program, as far as this
    // one knows) changed after its preparation.
    Connection other(m_cs);
    other.Execute(QStringLiteral("ALTER TABLE t ADD EXTRA VARCHAR(20)"));
    other.Execute(QStringLiteral("UPDATE t SET EXTRA = 'x', NAME = 'uno' WHERE ID = 1"));
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(rows(named, Variant(qint32(1))), QStringList{QStringLiteral("1|uno")}) << run;
}

// The statements a connection keeps run, on MariaDB, through the client library itself: every
// type of column reads, and every type of bound value is stored, as through Qt's own driver. Each
// row is written twice, once through the connection and once through a plain Qt query of its own
// connection, and both rows are read both ways; a NULL row and a second run follow. Only BIT
// differs: Qt's driver reads its bytes as UTF-8 text (losing them), the statement as its number.
TEST_P(StatementReuseTest, KeptStatementsBindAndReadEachTypeAsQtsDriverDoes)
{
    const struct
    {
        const char *type;
        Variant value;
        bool mariaOnly = false;
    } columns[] = {
        {"TINYINT", Variant(qint8(-7))},
        {"TINYINT UNSIGNED", Variant(quint8(200))},
        {"SMALLINT", Variant(qint16(-30000))},
        {"SMALLINT UNSIGNED", Variant(quint16(60000))},
        {"MEDIUMINT", Variant(qint32(-8000000))},
        {"INT", Variant(qint32(-2000000000))},
        {"INT UNSIGNED", Variant(quint32(4000000000U))},
        {"BIGINT", Variant(-9000000000000000000LL)},
        {"BIGINT UNSIGNED", Variant(18000000000000000000ULL)},
        {"FLOAT", Variant(1.5F)},
        {"DOUBLE", Variant(3.14159265358979)},
        {"DOUBLE", Variant(QStringLiteral("2.5"))},
        {"DECIMAL(15,4)", Variant(12345.6789)},
        {"DATE", Variant(EncodeDate(2026, 12, 15))},
        {"DATETIME", Variant(EncodeDateTime(2026, 12, 15, 22, 41, 7, 0))},
        {"TIMESTAMP NULL", Variant(EncodeDateTime(2027, 1, 2, 3, 4, 5, 0))},
        {"TIME", Variant(QStringLiteral("12:34:56")), true},
        {"CHAR(4)", Variant(QStringLiteral("abcd"))},
        {"VARCHAR(40)", Variant(QStringLiteral("Gr\u00fc\u00dfe \u00fcn\u00efcode \U0001F642"))},
        {"VARCHAR(40)", Variant(true)},
        {"TEXT", Variant(QString(20000, u'\u00e9'))},
        {"LONGTEXT", Variant(QString(300000, u'x'))},
        {"BLOB", Variant(bytesOf(6))},
        {"VARBINARY(16)", Variant(QByteArray("\x00\x01\xfe\xff", 4))},
        {"BOOLEAN", Variant(true)},
        {"YEAR", Variant(qint32(2026)), true},
        {"ENUM('red','green')", Variant(QStringLiteral("green")), true},
        {"VARCHAR(10)", Variant::Null()},
        {"INT", Variant()},
        {"BIT(12)", Variant(qint32(0x5A5)), true}, // the last column: not compared with Qt's
    };
    QStringList defs, names, marks;
    QList<Variant> values;
    for (const auto &c : columns) {
        if (c.mariaOnly && !maria())
            continue;
        names << QStringLiteral("C%1").arg(names.size());
        defs << names.back() + u' ' + QLatin1String(c.type);
        marks << QStringLiteral("?");
        values << c.value;
    }
    m_con->Execute(QStringLiteral("CREATE TABLE typed (ID INTEGER PRIMARY KEY, %1)").arg(defs.join(u',')));
    const QString insert =
        QStringLiteral("INSERT INTO typed (ID, %1) VALUES (?, %2)").arg(names.join(u','), marks.join(u','));
    const QString select = QStringLiteral("SELECT %1 FROM typed WHERE ID = ?").arg(names.join(u','));
    QList<Variant> nulls(values.size(), Variant::Null());

    const DriverSettings d = MapConnectionString(m_cs);
    const QString plainName = QStringLiteral("plain-qt-driver");
    {
        QSqlDatabase plain = AddQtDatabase(d, plainName);
        ASSERT_TRUE(plain.open()) << plain.lastError().text().toStdString();
        const auto plainInsert = [&](qint32 id, const QList<Variant> &row) {
            QSqlQuery q(plain);
            ASSERT_TRUE(q.prepare(insert)) << q.lastError().text().toStdString();
            q.addBindValue(qint32(id));
            for (const Variant &v : row)
                q.addBindValue(toQt(v));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        };
        const auto plainRead = [&](qint32 id) {
            QSqlQuery q(plain);
            q.setForwardOnly(true);
            EXPECT_TRUE(q.prepare(select));
            q.addBindValue(id);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            QList<Variant> row;
            if (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    row << fromQt(q.value(i), q.isNull(i));
            return row;
        };
        const auto keptRead = [&](qint32 id) {
            DataSet q(m_con.get());
            q.SetCommandText(select);
            q.GetParameters()[0].Value = Variant(id);
            q.Open();
            QList<Variant> row;
            if (!q.Eof())
                for (int i = 0; i < q.FieldCount(); ++i)
                    row << q.Fields(i).Value();
            return row;
        };
        const auto expectSame = [&](const QList<Variant> &a, const QList<Variant> &b, const char *what) {
            ASSERT_EQ(a.size(), names.size()) << what;
            ASSERT_EQ(b.size(), names.size()) << what;
            for (qsizetype i = 0; i < a.size() - (maria() ? 1 : 0); ++i) {
                EXPECT_EQ(a[i].type(), b[i].type()) << what << ": " << defs[i].toStdString();
                EXPECT_EQ(a[i].toString(), b[i].toString()) << what << ": " << defs[i].toStdString();
            }
        };
        QList<Variant> withId = values;
        withId.prepend(Variant(qint32(1)));
        // Twice each: the second run is one of a kept statement.
        for (int run = 0; run < 2; ++run) {
            const qint32 base = 10 * run;
            withId[0] = Variant(base + 1);
            EXPECT_EQ(m_con->Execute(insert, withId), 1) << run;
            plainInsert(base + 2, values);
            QList<Variant> nullRow = nulls;
            nullRow.prepend(Variant(base + 3));
            EXPECT_EQ(m_con->Execute(insert, nullRow), 1) << run;
            for (qint32 id = base + 1; id <= base + 3; ++id)
                expectSame(keptRead(id), plainRead(id), id % 10 == 3 ? "NULL row" : "values row");
            expectSame(keptRead(base + 1), plainRead(base + 2), "bound by the connection / by Qt's driver");
            // Integers of every width arrive as numbers (8-bit ones once went as a character).
            const QList<Variant> read = keptRead(base + 1);
            // (SQLite keeps integers beyond 63 bits as floating point numbers.)
            for (qsizetype i = 0; i < (maria() ? 9 : 8); ++i)
                EXPECT_EQ(read.value(i).toString(), values[i].toString()) << defs[i].toStdString();
            if (maria()) {
                const qsizetype bit = names.size() - 1;
                EXPECT_EQ(read.value(bit).type(), varUInt64);
                EXPECT_EQ(read.value(bit).toString(), QStringLiteral("1445"));
            }
        }
    }
    QSqlDatabase::removeDatabase(plainName);
}

// A column without a declared type (an expression) has each run's first row's type, as Qt's
// SQLite driver gives it, and none when the run finds no rows: its kept statement remembers none.
TEST_P(StatementReuseTest, AnExpressionColumnHasEachRunsFirstRowType)
{
    if (maria())
        GTEST_SKIP() << "MariaDB names an expression's type when it prepares the statement";
    m_con->Execute(QStringLiteral("INSERT INTO t (ID, NAME) VALUES (1, 'one')"));
    const struct
    {
        qint32 kind, least;
        TFieldType type;
        const char *value; // null: no row
    } runs[] = {
        {1, 0, ftInteger, "7"},       {2, 0, ftFloat, "2.5"}, {3, 0, ftWideString, "x"},
        {1, 100, ftUnknown, nullptr}, {1, 0, ftInteger, "7"},
    };
    for (const auto &r : runs) {
        DataSet q(m_con.get());
        q.SetCommandText(QStringLiteral(
            "SELECT CASE :KIND WHEN 1 THEN 7 WHEN 2 THEN 2.5 ELSE 'x' END AS E FROM t WHERE ID >= :LEAST"));
        q.GetParameters()[0].Value = Variant(r.kind);
        q.GetParameters()[1].Value = Variant(r.least);
        q.Open();
        ASSERT_EQ(q.FieldDefs().size(), 1);
        EXPECT_EQ(q.FieldDefs()[0].DataType, r.type) << r.kind << ' ' << r.least;
        EXPECT_EQ(q.Eof(), r.value == nullptr) << r.kind << ' ' << r.least;
        if (r.value) {
            EXPECT_EQ(q.Fields(0).AsString(), QLatin1String(r.value)) << r.kind;
        }
    }
}

TEST_P(StatementReuseTest, ManyMoreTextsThanAConnectionKeepsAllStillRun)
{
    m_con->Execute(QStringLiteral("INSERT INTO t (ID, NAME) VALUES (1, 'one')"));
    // Far more texts than one connection keeps prepared, in three rounds, so that every text
    // runs again after it was pushed out by the others.
    const int texts = 300;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < texts; ++k) {
            const QString sql = QStringLiteral("SELECT ID + %1, NAME FROM t WHERE ID = :ID").arg(k);
            ASSERT_EQ(rows(sql, Variant(qint32(1))), QStringList{QStringLiteral("%1|one").arg(k + 1)})
                << round << " " << k;
        }
}

TEST_P(StatementReuseTest, TextsRunAgainAfterTheConnectionOpensAnew)
{
    const QString insert = QStringLiteral("INSERT INTO t (ID, NAME) VALUES (:ID, :NAME)");
    const QString byId = QStringLiteral("SELECT NAME FROM t WHERE ID = :ID");
    const std::pair<const char *, std::function<void()>> breaks[] = {
        {"close and open",
         [&] {
             m_con->Close();
             m_con->Open();
         }},
        {"close only: the statement opens it", [&] { m_con->Close(); }},
        {"server restart",
         [&] {
             if (maria()) {
                 ASSERT_TRUE(test::MariaDbServer::instance()->restart());
             }
         }},
        {"a new connection string", [&] { m_con->Open(m_cs); }},
    };
    int id = 0;
    for (const auto &[what, breakIt] : breaks) {
        ++id;
        m_con->Execute(insert, {Variant(qint32(id)), Variant(QStringLiteral("before"))});
        ASSERT_EQ(rows(byId, Variant(qint32(id))), QStringList{QStringLiteral("before")}) << what;
        breakIt();
        m_con->Execute(insert, {Variant(qint32(id + 100)), Variant(QStringLiteral("after"))});
        EXPECT_EQ(rows(byId, Variant(qint32(id + 100))), QStringList{QStringLiteral("after")}) << what;
        EXPECT_EQ(rows(byId, Variant(qint32(id))), QStringList{QStringLiteral("before")}) << what;
        EXPECT_EQ(m_con->Property(QStringLiteral("Connection Status")), QStringLiteral("1")) << what;
    }
}

TEST(StatementTexts, ParameterValuesFollowTheirNamesAcrossTextsSetAgain)
{
    const QString first = QStringLiteral("SELECT :A, :b, ? FROM t WHERE X = :A");
    const QString second = QStringLiteral("SELECT :B, :C, ? FROM t");
    Command cmd;
    // Each text twice over, so that the second time it comes from the texts parsed before.
    for (int round = 0; round < 2; ++round) {
        cmd.SetCommandText(first);
        Parameters &p = cmd.GetParameters();
        ASSERT_EQ(p.Count(), 3);
        EXPECT_EQ(p.Names(), (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
        p.ParamByName(QStringLiteral("a")).Value = Variant(QStringLiteral("a"));
        p.ParamByName(QStringLiteral("B")).Value = Variant(QStringLiteral("b"));
        p[2].Value = Variant(qint32(3));
        // The same text again leaves every value.
        cmd.SetCommandText(first);
        EXPECT_EQ(p.ParamByName(QStringLiteral("A")).Value.toString(), QStringLiteral("a"));
        EXPECT_EQ(p[2].Value.toInteger(), 3);

        cmd.SetCommandText(second);
        ASSERT_EQ(p.Count(), 3);
        EXPECT_EQ(p.Names(), (QStringList{QStringLiteral("b"), QStringLiteral("C")})) << round;
        EXPECT_EQ(p.ParamByName(QStringLiteral("B")).Value.toString(), QStringLiteral("b"));
        EXPECT_TRUE(p.ParamByName(QStringLiteral("C")).Value.isEmpty());
        EXPECT_EQ(p[2].Value.toInteger(), 3); // the first "?" keeps the first "?"'s value
        EXPECT_THROW(p.ParamByName(QStringLiteral("A")), EDatabaseError);

        cmd.SetCommandText(QStringLiteral("SELECT 1"));
        EXPECT_EQ(cmd.GetParameters().Count(), 0);
    }
}

} // namespace
} // namespace zq
