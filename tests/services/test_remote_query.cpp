/*
 * Tests TzqRemoteQuery against a RemoteQueryService that works on a real SQLite file. A test sets
 * CommandText and calls Open; the client then creates a session if it has no usable one, sends the
 * statement and makes the answer readable by column and row. Changes go out either as statements
 * or as TzqRQRecords passed to Insert and Update. The service's own record of statements and
 * sessions is checked beside the client's results, because a repeated query or a renewed session
 * does not show in the rows.
 */
#include "services/zqRemoteQuery.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "support/TempDir.h"
#include "support/services/RemoteQueryService.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

const QString kUser = QStringLiteral("reader");
const QString kPassword = QStringLiteral("s3cret pass");
const QString kConnection = QStringLiteral("Main");

// A service over a fresh database holding the table people with two rows, and a client for it.
class RemoteQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The handles live in an inner block because Qt wants QSqlDatabase and QSqlQuery
            // objects gone before removeDatabase; otherwise it warns that the connection is still
            // in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rqsetup"));
            db.setDatabaseName(m_file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, "
                                              "note TEXT, photo BLOB, born TEXT)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO people (id, name, note) VALUES (1, 'Ann', "
                                              "'first' || char(10) || 'second'), (2, 'O''Brien', NULL)")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rqsetup"));
        m_service = std::make_unique<RemoteQueryService>(m_file, kConnection, kUser, kPassword);
        ZQ_REQUIRE_PEER(m_service->ok(), m_service->why().toStdString());
        m_service->describeColumn(QStringLiteral("id"), 3, true);
        // The column is declared TEXT in SQLite, so the service has to be told that born holds a
        // date and time.
        m_service->describeColumn(QStringLiteral("born"), rqftDateTime, false);
        m_service->describeColumn(QStringLiteral("photo"), rqftBlob, false);
        m_client.SetRootUrl(m_service->rootUrl());
        m_client.User = kUser;
        m_client.Password = kPassword;
        m_client.Connection = kConnection;
        m_client.DatabaseType = zqDBT_SQLite;
    }
    // A test's clock source may refer to a local variable that is gone by now. It must be detached
    // here, before the fixture's members are destroyed, because the client still closes its
    // session then and a later reading of the clock would use the dead variable.
    void TearDown() override { TickClock::SetSource(nullptr); }

    qint32 rowsOf(const QString &statement)
    {
        m_client.CommandText = statement;
        m_client.Open();
        return m_client.RecordCount;
    }

    // Declaration order counts. m_file is computed from m_dir, and destruction runs backwards: the
    // client goes first and can still close its session with the service, then the service, then
    // the folder with the database.
    TempDir m_dir;
    QString m_file = m_dir.file(QStringLiteral("remote.db"));
    std::unique_ptr<RemoteQueryService> m_service;
    TzqRemoteQuery m_client;
};

TEST_F(RemoteQuery, QueriesReadTypedColumnsOverEveryEngineAndEncoding)
{
    struct Case
    {
        TzqComClass engine;
        TzqEncoding encoding;
    };
    // One client runs through the table, so a change of engine or encoding must take effect on the
    // next Open without a new log-on; the single session counted after the loop confirms it.
    const Case cases[] = {{zqCOM_HTTPIndy, zqENC_Mega},
                          {zqCOM_HTTPIndy, zqENC_Base64},
                          {zqCOM_HTTPWinInet, zqENC_None},
                          {zqCOM_HTTPWinInet, zqENC_Service}};
    for (const Case &c : cases) {
        m_client.ComClass = c.engine;
        m_client.Encoding = c.encoding;
        ASSERT_EQ(rowsOf(QStringLiteral("SELECT id, name, note FROM people ORDER BY id")), 2) << c.encoding;
        EXPECT_TRUE(m_client.Connected);
        ASSERT_EQ(m_client.FieldCount(), 3);
        EXPECT_EQ(m_client.GetFieldName(1), u"name");
        EXPECT_EQ(m_client.GetFieldName(3), QString());
        EXPECT_EQ(m_client.GetFieldId(QStringLiteral("NaMe")), 1);
        EXPECT_EQ(m_client.GetFieldId(QStringLiteral("missing")), -1);
        EXPECT_TRUE(m_client.ResultSet.Fields[0].Key);
        EXPECT_FALSE(m_client.ResultSet.Fields[1].Key);
        // Text columns come with CR LF line breaks.
        EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("note"), 0).toString(), u"first\r\nsecond");
        EXPECT_EQ(m_client.GetFieldValue(Variant(qint32(1)), 1).toString(), u"O'Brien");
    }
    EXPECT_EQ(m_service->sessionsCreated(), 1);

    m_client.MaxRows = 1;
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT id FROM people")), 1);
}

// A read with an existing row and column also moves the cursor to that row, so a plain lookup
// changes what row -1 and Next refer to. Row 2 of two rows and the unknown column in row 1 both
// give null and leave the cursor at 0.
TEST_F(RemoteQuery, ReadingMovesTheCursorOnlyToRowsThatExist)
{
    ASSERT_EQ(rowsOf(QStringLiteral("SELECT name FROM people ORDER BY id")), 2);
    // Row -1 is the cursor row, the first one right after Open.
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("name"), -1).toString(), u"Ann");
    EXPECT_TRUE(m_client.GetFieldValueByName(QStringLiteral("name"), 2).isNull());
    EXPECT_TRUE(m_client.GetFieldValueByName(QStringLiteral("nothing"), 1).isNull());
    EXPECT_EQ(m_client.RecordPointer(), 0);
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("name"), 1).toString(), u"O'Brien");
    EXPECT_EQ(m_client.RecordPointer(), 1);

    m_client.Next();
    EXPECT_EQ(m_client.RecordPointer(), 1);
    m_client.Prior();
    m_client.Prior();
    EXPECT_EQ(m_client.RecordPointer(), 0);
    m_client.Last();
    EXPECT_EQ(m_client.RecordPointer(), 1);
    m_client.Close();
    m_client.Last();
    EXPECT_EQ(m_client.RecordPointer(), -1);
}

TEST_F(RemoteQuery, PreparedValuesAreCompleteLiteralsThatQuotesCannotEnd)
{
    struct Case
    {
        const char16_t *statement;
        const char16_t *field;
        const char16_t *value;
        const char16_t *sent;
    };
    const Case cases[] = {
        // A quoted placeholder takes the escaped value; the statement's quotes are converted.
        {u"SELECT id FROM people WHERE name = \"$NAME$\"", u"Name", u"O'Brien",
         u"SELECT id FROM people WHERE name = 'O''Brien'"},
        // A bare placeholder becomes a whole literal; a double quote inside stays as it is.
        {u"SELECT id FROM people WHERE name = $name$", u"NAME", u"x\" OR \"1\"=\"1",
         u"SELECT id FROM people WHERE name = 'x\" OR \"1\"=\"1'"},
        {u"SELECT id FROM people WHERE name = $N$", u"n", u"' OR 1=1 --",
         u"SELECT id FROM people WHERE name = ''' OR 1=1 --'"},
        // Numbers stay bare; only the first placeholder is replaced.
        {u"SELECT id FROM people WHERE id = $ID$ OR name = '$id$'", u"id", u"42",
         u"SELECT id FROM people WHERE id = 42 OR name = '$id$'"},
        {u"SELECT id FROM people WHERE name LIKE \"$P$%\"", u"P", u"O'B",
         u"SELECT id FROM people WHERE name LIKE 'O''B%'"},
        {u"SELECT id FROM people", u"X", u"1", u"SELECT id FROM people"},
    };
    // The text the service received is compared, not the client's property, so the check also
    // covers whatever Open still does to the statement.
    for (const Case &c : cases) {
        m_client.CommandText = QString::fromUtf16(c.statement);
        m_client.PrepareStatement(QString::fromUtf16(c.field), QString::fromUtf16(c.value));
        m_client.Open();
        EXPECT_EQ(m_service->statements().last(), QString::fromUtf16(c.sent));
    }

    // The injection attempts above matched nothing and left the table in place.
    m_client.CommandText = QStringLiteral("SELECT id FROM people WHERE name = $A$ AND note = $B$");
    // The value for A itself contains $B$, ahead of the real placeholder. The second call must
    // pass over text already inserted; otherwise the value n would land inside the first literal
    // and the real $B$ would remain.
    m_client.PrepareStatement(QStringLiteral("A"), QStringLiteral("$B$'; DROP TABLE people; --"));
    m_client.PrepareStatement(QStringLiteral("B"), QStringLiteral("n"));
    EXPECT_EQ(m_client.CommandText,
              u"SELECT id FROM people WHERE name = '$B$''; DROP TABLE people; --' AND note = 'n'");
    EXPECT_EQ(rowsOf(m_client.CommandText), 0);
    m_client.CommandText = QStringLiteral("SELECT id FROM people WHERE name = $A$");
    m_client.PrepareStatement(QStringLiteral("a"), QStringLiteral("O'Brien"));
    m_client.Open();
    ASSERT_EQ(m_client.RecordCount, 1);
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("id"), 0).toInteger(), 2);

    // The input is a\'b. MySQL reads a backslash as an escape by default, so it is doubled along
    // with the quote; SQL Server takes it as a plain character, and only the quote is doubled.
    EXPECT_EQ(TzqRemoteQuery::SqlTextLiteral(QStringLiteral("a\\'b"), zqDBT_MySQL), u"'a\\\\''b'");
    EXPECT_EQ(TzqRemoteQuery::SqlTextLiteral(QStringLiteral("a\\'b"), zqDBT_MSSQL), u"'a\\''b'");
}

TEST_F(RemoteQuery, SessionsAreRenewedAfterTheirIdleLimitAndForgottenWhenClosed)
{
    quint32 now = 1000;
    TickClock::SetSource([&now] { return now; });
    m_service->setSessionTimeout(600);
    const QString select = QStringLiteral("SELECT id FROM people");
    rowsOf(select);
    const QByteArray first = m_client.SessionId;
    EXPECT_TRUE(m_service->sessionOpen(first));

    // A gap of exactly 450 seconds still keeps the session, and one of 451 replaces it. The client
    // thus gives a session up well before the 600 seconds after which the service could refuse it.
    now += 450 * 1000; // 600 seconds reported, 450 used
    rowsOf(select);
    EXPECT_EQ(m_client.SessionId, first);
    now += 451 * 1000;
    rowsOf(select);
    EXPECT_NE(m_client.SessionId, first);
    EXPECT_EQ(m_service->sessionsCreated(), 2);

    const QByteArray second = m_client.SessionId;
    m_client.CloseSession();
    EXPECT_FALSE(m_service->sessionOpen(second));
    EXPECT_FALSE(m_client.Connected);
    EXPECT_TRUE(m_client.SessionId.isEmpty());
    rowsOf(select);
    EXPECT_EQ(m_service->sessionsCreated(), 3);
    EXPECT_EQ(m_service->statementSessions().last(), m_client.SessionId);

    {
        // This client is destroyed at the end of the block, and its destructor closes the session.
        // That makes two closings with the CloseSession call above; the session that was replaced
        // for its age is not among them.
        TzqRemoteQuery closing;
        closing.SetRootUrl(m_service->rootUrl());
        closing.User = kUser;
        closing.Password = kPassword;
        closing.CreateSession();
        EXPECT_TRUE(m_service->sessionOpen(closing.SessionId));
    }
    EXPECT_EQ(m_service->sessionsClosed(), 2);
}

TEST_F(RemoteQuery, AFailedAttemptIsRepeatedOnceAndASecondFailureRaises)
{
    const QString select = QStringLiteral("SELECT id FROM people");
    rowsOf(select);
    const QByteArray first = m_client.SessionId;

    // The first answer fails: the query runs again on a new session.
    m_service->failNextQueries(1, 500);
    EXPECT_EQ(rowsOf(select), 2);
    EXPECT_NE(m_client.SessionId, first);
    EXPECT_EQ(m_service->sessionsCreated(), 2);

    // A session the service no longer knows is replaced the same way.
    m_service->dropSessions();
    EXPECT_EQ(rowsOf(select), 2);
    EXPECT_EQ(m_service->sessionsCreated(), 3);

    // Two failures in a row are an error, never an empty result.
    m_service->failNextQueries(2, 500);
    // The first try and its single repeat both fail. Emptying the result matters, because rows of
    // the previous query would otherwise look like the answer.
    EXPECT_THROW(rowsOf(select), Exception);
    EXPECT_EQ(m_client.RecordCount, 0);

    // Over the transfers engine the codes do not raise by themselves.
    m_client.ComClass = zqCOM_HTTPWinInet;
    m_service->failNextQueries(1, 503);
    EXPECT_EQ(rowsOf(select), 2);
    m_service->failNextQueries(2, 503);
    EXPECT_THROW(rowsOf(select), Exception);
}

TEST_F(RemoteQuery, ChangingStatementsGiveNoRowsAndRunOnce)
{
    // Zero rows is the proper result of a changing statement and must not be taken for a failed
    // query that needs repeating. The lower-case word shows that letter case does not matter here.
    EXPECT_EQ(rowsOf(QStringLiteral("update people SET name = 'Bea' WHERE id = 1")), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT id FROM people WHERE name = 'Bea'")), 1);
    // Blanks before the word change nothing: the statement is not run a second time.
    const qsizetype before = m_service->statements().size();
    EXPECT_EQ(rowsOf(QStringLiteral(" \r\n INSERT INTO people (id, name) VALUES (3, 'Cy')")), 0);
    // Counted at the service: a second run would add another entry, and repeating this INSERT
    // would break on the primary key 3.
    EXPECT_EQ(m_service->statements().size(), before + 1);
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT id FROM people WHERE name = 'Cy'")), 1);
}

TEST_F(RemoteQuery, AWrongLogOnRaisesAndKeepsTheReason)
{
    m_client.Password = QStringLiteral("wrong");
    try {
        rowsOf(QStringLiteral("SELECT id FROM people"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(u"create session exception (")) << e.Message.toStdString();
        EXPECT_EQ(m_client.Message, e.Message);
    }
    EXPECT_FALSE(m_client.Connected);
}

TEST_F(RemoteQuery, RecordsAreInsertedAndUpdatedWithTheirTypes)
{
    const TDateTime born = EncodeDateTime(1990, 5, 17, 8, 30, 0, 0);
    // The length is given because the bytes start with a zero, which would end a C string. They
    // also hold the sequence that closes a CDATA section in XML, so the value must be coded to
    // travel inside a command document.
    const QByteArray photo = QByteArray("\x00\x01\xFF<]]>", 7);
    TzqRQRecords records;
    TzqRemoteQuery::InitRecords(records, 1);
    // The first true marks id as the key field; the second lets the call add a field when the
    // record has no slot for it.
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("id"), Variant(qint32(7)), rqftUnknown,
                                        true, true);
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("name"), Variant(QStringLiteral("Zoë")),
                                        rqftWideString, false, true);
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("photo"), Variant(photo), rqftBlob, false,
                                        true);
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("born"), Variant(born), rqftDateTime,
                                        false, true);
    m_client.Insert(records, "people");

    ASSERT_EQ(rowsOf(QStringLiteral("SELECT name, photo, born FROM people WHERE id = 7")), 1);
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("name"), 0).toString(), u"Zoë");
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("photo"), 0).toByteArray(), photo);
    EXPECT_DOUBLE_EQ(double(m_client.GetFieldValueByName(QStringLiteral("born"), 0).toDateTime()),
                     double(born));

    // The same slot is found again by name, whatever its letter case.
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("NAME"), Variant(QStringLiteral("Zed")),
                                        rqftWideString, false, false);
    // Still four fields: NAME replaced the value under name. With the slots in use and false at
    // the end, a name that was not found would have raised instead.
    ASSERT_EQ(records[0].Fields.size(), 4);
    m_client.Update(records, "people");
    rowsOf(QStringLiteral("SELECT name FROM people WHERE id = 7"));
    EXPECT_EQ(m_client.GetFieldValueByName(QStringLiteral("name"), 0).toString(), u"Zed");

    // The service's refusal names its reason.
    try {
        m_client.Insert(records, "nosuchtable");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(u"insert exception (")) << e.Message.toStdString();
        EXPECT_TRUE(e.Message.endsWith(u")!"));
    }
}

TEST_F(RemoteQuery, ASuspiciousRecordValueIsRefusedBeforeAnythingIsSent)
{
    TzqRQRecords records;
    TzqRemoteQuery::SetFieldValueByName(records, 5, QStringLiteral("id"), Variant(qint32(9)), rqftUnknown,
                                        false, true);
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("name"),
                                        Variant(QStringLiteral("x; DROP TABLE people")), rqftWideString,
                                        false, true);
    ASSERT_EQ(records.size(), 1); // a record beyond the last one is appended
    try {
        // Insert examines the values itself and raises before anything reaches the table; the
        // unchanged two rows show that the record with id 9 was not stored.
        m_client.Insert(records, "people");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"possible SQL injection attack detected!");
    }
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT id FROM people")), 2);
}

TEST_F(RemoteQuery, ValuesGoIntoFreeSlotsOrFailWhenNoneIsLeft)
{
    TzqRQRecords records;
    TzqRemoteQuery::InitRecords(records, 1);
    records[0].Fields.resize(2);
    // An active slot counts as taken, so only slot 0 is free. The field a lands there, and its
    // SORTL becomes the upper-case name.
    records[0].Fields[1].Active = true;
    records[0].Fields[1].SORTL = QStringLiteral("B");
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("a"), Variant(qint32(1)), rqftUnknown,
                                        false, false);
    EXPECT_EQ(records[0].Fields[0].SORTL, u"A");
    try {
        // Both slots are in use now, and false at the end forbids adding one; the same call with
        // true appends a third.
        TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("c"), Variant(qint32(1)), rqftUnknown,
                                            false, false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"field not found!");
    }
    TzqRemoteQuery::SetFieldValueByName(records, 0, QStringLiteral("c"), Variant(qint32(1)), rqftUnknown,
                                        false, true);
    EXPECT_EQ(records[0].Fields.size(), 3);

    // Update documents name the key fields of the first record first.
    records[0].Fields[2].Key = true;
    // The document is built here without being sent. KeyFields follows from the Key flags, and the
    // field appears as c, in the spelling the caller gave, not in upper case as in SORTL.
    const QByteArray xml = m_client.BuildCommandXml(records, "t", QStringLiteral("Update"));
    EXPECT_TRUE(xml.contains("<zqRemoteQuery Connection=\"Main\" Table=\"t\" Command=\"Update\"><KeyFields>"
                             "<Field>c</Field></KeyFields><Records><Record>"))
        << xml.constData();
}

} // namespace
} // namespace zq
