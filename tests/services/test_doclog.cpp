// The document log: zq_log rows with their meta columns, zq_meta rows, the level filter and the
// purge of old rows, with the settings read from the configuration store.
#include "ConfigStoreFixture.h"

#include "services/zqConsoleTools.h"

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Gives each test a logger bound to the fixture's database, with helpers to store a setting, read
// a column back and build meta data.
class DocLogTest : public ConfigStoreTest
{
protected:
    void SetUp() override
    {
        ConfigStoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the logger is built on m_cs.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_log = std::make_unique<TzqConsoleTools>();
        m_log->ConnectionString = m_cs;
        m_log->ServerTechName = QStringLiteral("ZQService");
    }
    // Tests that need a setting store it before their first DocLog. A failed ASSERT in here leaves
    // only this helper, and the test itself runs on.
    void setting(const char *name, const Variant &value)
    {
        ASSERT_TRUE(store()->SetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                                            QString::fromLatin1(name), value));
    }
    // Returns the first field of each row as text, or an empty list when the query finds nothing.
    // It reads through a connection of its own, not the logger's.
    QStringList column(const QString &sql)
    {
        db::Connection c(m_cs);
        db::DataSet q(&c);
        q.SetCommandText(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << q.Fields(0).AsString();
        return out;
    }
    // Builds fields the way DocLog takes them: "InvoiceNo" gives the internal name "invoiceno" and
    // keeps the external one as written. The value is set both as text and as a Variant, so the
    // two agree.
    static TzqMetaData meta(std::initializer_list<std::pair<const char *, const char *>> fields)
    {
        TzqMetaData data;
        for (const auto &[name, value] : fields) {
            TzqMetaField f;
            f.IntField = QString::fromLatin1(name).toLower();
            f.ExtField = QString::fromLatin1(name);
            f.Value = QString::fromLatin1(value);
            f.VarValue = Variant(QString::fromLatin1(value));
            data << f;
        }
        return data;
    }
    std::unique_ptr<TzqConsoleTools> m_log;
};

TEST_P(DocLogTest, RowsCarryTheEventAndTheMetaColumnsThatExist)
{
    {
        db::Connection c(m_cs);
        c.Open();
        // Only InvoiceNo gets a column. Total has none, and the call must still succeed without
        // it.
        c.Execute(QStringLiteral("ALTER TABLE zq_log ADD META_INVOICENO VARCHAR(50)"));
    }
    ASSERT_TRUE(m_log->DocLog(zqLog_Error, QStringLiteral("broken page"), TIdType("DOC1"), TIdType("STACK1"),
                              QString(), QString(), QStringLiteral("Invoices"),
                              meta({{"InvoiceNo", "4711"}, {"Total", "9"}})));
    EXPECT_EQ(column(QStringLiteral("SELECT META_INVOICENO FROM zq_log")),
              QStringList{QStringLiteral("4711")});
    // Neither "system" nor "localhost" appears in the call; they are what the row gets when the
    // caller leaves the user and host empty.
    EXPECT_EQ(column(QStringLiteral("SELECT USERNAME FROM zq_log")), QStringList{QStringLiteral("system")});
    EXPECT_EQ(column(QStringLiteral("SELECT HOST FROM zq_log")), QStringList{QStringLiteral("localhost")});
    // Service and application are stored in lower case: "ZQService" comes from ServerTechName,
    // "Invoices" from the call.
    EXPECT_EQ(column(QStringLiteral("SELECT SERVICE FROM zq_log")), QStringList{QStringLiteral("zqservice")});
    EXPECT_EQ(column(QStringLiteral("SELECT APPLICATION FROM zq_log")),
              QStringList{QStringLiteral("invoices")});
    // The defaults were written to the store at the first call.
    EXPECT_EQ(store()
                  ->GetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                                   QStringLiteral("DocLogLevel"), Variant(), false)
                  .toInteger(),
              4);
}

// A meta column whose value the table refuses (too long for it) stays empty; the row and the
// event's other values go in.
TEST_P(DocLogTest, ARefusedMetaColumnIsLeftEmptyAndTheRowWritten)
{
    // With meta rows switched on as well, the test can show that the long value survives in
    // zq_meta although zq_log refuses it.
    setting("DocMetaCreate", Variant(true));
    {
        db::Connection c(m_cs);
        c.Open();
        // On MariaDB the column's own length is relied on to refuse the text; elsewhere a CHECK
        // makes the refusal explicit. "far too long" has 12 characters against the 5 allowed.
        c.Execute(GetParam() == DbBackend::MariaDB
                      ? QStringLiteral("ALTER TABLE zq_log ADD META_CODE VARCHAR(5)")
                      : QStringLiteral("ALTER TABLE zq_log ADD META_CODE VARCHAR(5) "
                                       "CHECK (LENGTH(META_CODE) <= 5)"));
        c.Execute(QStringLiteral("ALTER TABLE zq_log ADD META_INVOICENO VARCHAR(50)"));
    }
    EXPECT_TRUE(m_log->DocLog(zqLog_Create, QStringLiteral("made"), TIdType("DOC1"), TIdType(), {}, {}, {},
                              meta({{"Code", "far too long"}, {"InvoiceNo", "4711"}})));
    EXPECT_EQ(column(QStringLiteral("SELECT DOCID FROM zq_log")), QStringList{QStringLiteral("DOC1")});
    EXPECT_EQ(column(QStringLiteral("SELECT META_INVOICENO FROM zq_log")),
              QStringList{QStringLiteral("4711")});
    // The refused column has to be NULL, not a shortened value such as "far t".
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_log WHERE META_CODE IS NULL")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(
        column(QStringLiteral("SELECT FIELDVALUE FROM zq_meta WHERE DOCID = 'DOC1' ORDER BY FIELDNAME")),
        (QStringList{QStringLiteral("far too long"), QStringLiteral("4711")}));
    // A value that fits goes into the same column.
    EXPECT_TRUE(m_log->DocLog(zqLog_Create, QStringLiteral("made"), TIdType("DOC2"), TIdType(), {}, {}, {},
                              meta({{"Code", "ok"}})));
    EXPECT_EQ(column(QStringLiteral("SELECT META_CODE FROM zq_log WHERE DOCID = 'DOC2'")),
              QStringList{QStringLiteral("ok")});
}

TEST_P(DocLogTest, LevelFilterSkipsQuietEntries)
{
    // Level 2 holds back a create entry and lets an error through. Being filtered is no failure:
    // DocLog returns true although it writes no row.
    setting("DocLogLevel", Variant(qint32(2)));
    EXPECT_TRUE(m_log->DocLog(zqLog_Create, QStringLiteral("made"), TIdType("D"), TIdType(), {}, {}, {}, {}));
    EXPECT_TRUE(column(QStringLiteral("SELECT DOCID FROM zq_log")).isEmpty());
    EXPECT_TRUE(m_log->DocLog(zqLog_Error, QStringLiteral("bad"), TIdType("D"), TIdType(), {}, {}, {}, {}));
    EXPECT_EQ(column(QStringLiteral("SELECT DOCID FROM zq_log")).size(), 1);
}

TEST_P(DocLogTest, MetaRowsFollowTheDocument)
{
    setting("DocMetaCreate", Variant(true));
    // Switching off the zq_log rows leaves zq_meta as the table to watch.
    setting("DocLogCreate", Variant(false));
    const QString sql = QStringLiteral("SELECT FIELDVALUE FROM zq_meta WHERE DOCID = 'D' ORDER BY FIELDNAME");
    // Without zq_log rows the text form reports False even though it wrote zq_meta.
    EXPECT_FALSE(m_log->DocLog(QStringLiteral("create"), {}, TIdType("D"), TIdType(), {}, {}, {},
                               meta({{"A", "1"}, {"B", "2"}}), zqLog_Create));
    EXPECT_EQ(column(sql), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // A modify replaces the document's whole set instead of merging into it: A becomes 3, and B,
    // which the new set lacks, is gone.
    m_log->DocLog(QStringLiteral("modify"), {}, TIdType("D"), TIdType(), {}, {}, {}, meta({{"A", "3"}}),
                  zqLog_Modify);
    EXPECT_EQ(column(sql), QStringList{QStringLiteral("3")});
    // A delete clears the document's rows, and the A = 4 that comes with it isn't stored either.
    m_log->DocLog(QStringLiteral("delete"), {}, TIdType("D"), TIdType(), {}, {}, {}, meta({{"A", "4"}}),
                  zqLog_Delete);
    EXPECT_TRUE(column(sql).isEmpty());
}

TEST_P(DocLogTest, EveryThousandthRowPurgesOldRows)
{
    {
        db::Connection c(m_cs);
        c.Open();
        // No retention setting is stored in this test, so 40 days must already lie beyond the
        // default.
        c.Execute(QStringLiteral("INSERT INTO zq_log (DOCID, CREATIONDATE) VALUES ('OLD', ?)"),
                  {Variant(TDateTime(double(Now()) - 40))});
    }
    // The first call brings the count to 999 and must leave the old row alone; the second brings
    // it to 1000 and purges.
    m_log->DocLogCount = 998;
    ASSERT_TRUE(m_log->DocLog(zqLog_Error, QStringLiteral("x"), TIdType("N"), TIdType(), {}, {}, {}, {}));
    EXPECT_TRUE(column(QStringLiteral("SELECT DOCID FROM zq_log")).contains(QStringLiteral("OLD")));
    ASSERT_TRUE(m_log->DocLog(zqLog_Error, QStringLiteral("x"), TIdType("N"), TIdType(), {}, {}, {}, {}));
    EXPECT_FALSE(column(QStringLiteral("SELECT DOCID FROM zq_log")).contains(QStringLiteral("OLD")));
}

TEST_P(DocLogTest, MissingTableIsAFailureNotAnException)
{
    {
        db::Connection c(m_cs);
        c.Open();
        // The table goes only after the fixture has finished its own setup, so the error arises
        // inside DocLog, which has to turn it into False.
        c.Execute(QStringLiteral("DROP TABLE zq_log"));
    }
    EXPECT_FALSE(m_log->DocLog(zqLog_Error, QStringLiteral("x"), TIdType("N"), TIdType(), {}, {}, {}, {}));
}

// The entries of one document's event go in as one batch over one connection: an account that
// may open only a few connections an hour still logs a document of a thousand fields whole, with
// its index values; a batch that fails leaves none of its rows.
TEST_P(DocLogTest, ADocumentsEntriesGoInOverOneConnection)
{
    if (GetParam() != DbBackend::MariaDB)
        GTEST_SKIP() << "connections are counted per account by MariaDB";
    setting("DocMetaCreate", Variant(true));
    const QString account = QStringLiteral("'zqdoclog'@'%'");
    // These statements run under the fixture's own account, so the connections they open don't
    // count against the limited one.
    const auto execute = [&](const QString &sql) {
        db::Connection c(m_cs);
        c.Open();
        c.Execute(sql);
    };
    // Accounts belong to the server, not to the test's database, so one left by an interrupted run
    // would make CREATE USER fail.
    execute(QStringLiteral("DROP USER IF EXISTS ") + account);
    // Eight connections are far fewer than the 1001 entries below, so a connection for each entry
    // would soon be refused.
    execute(QStringLiteral("CREATE USER ") + account +
            QStringLiteral(" IDENTIFIED BY 'doclog-pw' WITH MAX_CONNECTIONS_PER_HOUR 8"));
    execute(QStringLiteral("GRANT ALL ON ") + column(QStringLiteral("SELECT DATABASE()")).value(0) +
            QStringLiteral(".* TO ") + account);
    // Only the account changes; the server and database stay those of the fixture.
    db::ConnectionString cs = db::ConnectionString::Parse(m_cs);
    cs.SetValue(QStringLiteral("User ID"), QStringLiteral("zqdoclog"));
    cs.SetValue(QStringLiteral("Password"), QStringLiteral("doclog-pw"));
    m_log->ConnectionString = cs.ToString();

    TzqMetaData fields;
    QList<TzqLogRecord> entries;
    for (int i = 0; i < 1000; ++i) {
        TzqMetaField f;
        f.IntField = f.ExtField = QStringLiteral("f%1").arg(i);
        f.Value = QString::number(i);
        f.VarValue = Variant(f.Value);
        fields << f;
        // Each field also becomes an entry of its own, carrying no meta data.
        entries << TzqConsoleTools::DocLogEntry(zqLog_Meta, f.IntField, TIdType("D"), TIdType("S"), {}, {},
                                                {}, {});
    }
    // This is the one entry that carries the fields. zq_log therefore gets 1000 + 1 rows, and
    // zq_meta gets 1000.
    entries << TzqConsoleTools::DocLogEntry(zqLog_Create, QStringLiteral("created"), TIdType("D"),
                                            TIdType("S"), {}, QStringLiteral("Alice"), {}, fields);
    EXPECT_TRUE(m_log->DocLogs(entries));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_log WHERE DOCID = 'D'")).value(0), u"1001");
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_meta WHERE DOCID = 'D'")).value(0), u"1000");

    // One row the table refuses (a text longer than its column) takes the batch's others with it.
    m_log->ConnectionString = m_cs;
    // The first entry would be accepted by itself, so finding no row for E shows that it was taken
    // back along with the second.
    entries = {TzqConsoleTools::DocLogEntry(zqLog_Meta, QStringLiteral("fits"), TIdType("E"), TIdType(), {},
                                            {}, {}, {}),
               TzqConsoleTools::DocLogEntry(zqLog_Meta, QStringLiteral("x"), TIdType("E"), TIdType(),
                                            QString(100000, u'h'), {}, {}, {})};
    EXPECT_FALSE(m_log->DocLogs(entries));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_log WHERE DOCID = 'E'")).value(0), u"0");
    execute(QStringLiteral("DROP USER ") + account);
}

INSTANTIATE_TEST_SUITE_P(Backends, DocLogTest, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
