/*
 * Turns connection text into keys and values, and from those into what a Qt driver is given:
 * driver name, database name, host, port and option text. Nearly all of it is text work: a string
 * goes through ConnectionString::Parse or MapConnectionString, the result is compared field by
 * field, and no server is contacted. The data link test writes small files to a temporary
 * directory and reads them back, directly and through a "File Name" key. Text that is malformed or
 * can't be mapped has to end in EDatabaseError, not in a setting.
 */
#include "platform/db/Database.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

namespace {

// Writes the low byte of each UTF-16 unit first, whatever the byte order of the host: '[' becomes
// 5B 00. A character beyond U+FFFF goes out as its two surrogates in order.
QByteArray utf16le(const QString &text, bool bom = true)
{
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

// Blanks around an unquoted key or value are dropped, while quotes keep blanks and semicolons.
// Inside quotes, the same quote doubled stands for one, and the other kind of quote needs no
// doubling.
TEST(ConnectionString, ParsesPairsQuotesAndKeyCase)
{
    struct Case
    {
        const char *text;
        const char *key;
        const char *value;
    };
    // In "Key==Name=v" the doubled sign belongs to the key, so the single one after it starts the
    // value. A key given twice keeps its last value, an empty value is accepted, and stray
    // semicolons add nothing.
    const Case cases[] = {
        {"Provider=SQLOLEDB.1;Data Source=srv", "data source", "srv"},
        {" Provider = SQLOLEDB ; Data Source =  srv  ", "DATA SOURCE", "srv"},
        {"Password='a;b';User ID=x", "Password", "a;b"},
        {"Password=\"it's\"", "password", "it's"},
        {"Password='it''s'", "password", "it's"},
        {"Password=\"say \"\"hi\"\"\"", "password", "say \"hi\""},
        {"Password=' padded '", "password", " padded "},
        {"Key==Name=v", "Key=Name", "v"},
        {"A=1;A=2", "A", "2"},
        {"Empty=;B=1", "Empty", ""},
        {";;A=1;;", "A", "1"},
    };
    for (const Case &c : cases) {
        const ConnectionString cs = ConnectionString::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(cs.Value(QString::fromUtf8(c.key)), QString::fromUtf8(c.value)) << c.text;
        // What ToString writes parses back to the same value.
        EXPECT_EQ(ConnectionString::Parse(cs.ToString()).Value(QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value))
            << c.text;
    }
}

// The texts fail for different reasons: a quote that is never closed, a word without an equals
// sign, an empty key, and text left over after a closing quote.
TEST(ConnectionString, RejectsMalformedText)
{
    for (const char *text : {"Password='open", "JustAWord", "=value", "A='x' y"})
        EXPECT_THROW(ConnectionString::Parse(QString::fromUtf8(text)), EDatabaseError) << text;
}

// The provider picks the driver, and text without a provider means SQLite. MSDASQL needs a second
// look at what it wraps: a MySQL driver named in braces leads to QMARIADB, a DSN stays with QODBC.
TEST(ConnectionString, MapsProvidersToDrivers)
{
    struct Case
    {
        const char *text;
        DriverKind kind;
        const char *driver;
        // For MariaDB this is host and port joined by a colon, so db1 with Port=3307 gives
        // db1:3307. An ODBC source stays as written, with its comma, and SQLite has its file path
        // here.
        const char *server;
    };
    const Case cases[] = {
        {"Data Source=/tmp/x.db", DriverKind::SQLite, "QSQLITE", "/tmp/x.db"},
        {"Provider=SQLite;Data Source=/tmp/x.db", DriverKind::SQLite, "QSQLITE", "/tmp/x.db"},
        {"Provider=MySQLProv;Data Source=db1;Port=3307;Initial Catalog=c", DriverKind::MariaDB, "QMARIADB",
         "db1:3307"},
        {"Provider=MSDASQL;Driver={MySQL ODBC 8.0 Driver};Server=db2:3308;Database=c", DriverKind::MariaDB,
         "QMARIADB", "db2:3308"},
        {"Provider=SQLOLEDB.1;Data Source=sql1,1444;Initial Catalog=c", DriverKind::ODBC, "QODBC",
         "sql1,1444"},
        {"Provider=SQLNCLI11;Data Source=sql1", DriverKind::ODBC, "QODBC", "sql1"},
        {"Provider=MSDASQL;DSN=myodbc", DriverKind::ODBC, "QODBC", "myodbc"},
        {"Provider=OraOLEDB.Oracle;Data Source=ORCL", DriverKind::ODBC, "QODBC", "ORCL"},
    };
    for (const Case &c : cases) {
        const DriverSettings s = MapConnectionString(QString::fromUtf8(c.text));
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.driverName, QString::fromUtf8(c.driver)) << c.text;
        EXPECT_EQ(s.server, QString::fromUtf8(c.server)) << c.text;
    }
}

// In ODBC text a semicolon ends an attribute and a closing brace ends a braced value. The password
// p;w}d is therefore wrapped in braces with its own brace doubled, giving {p;w}}d}; pasted in
// bare, it would be cut off after the p.
TEST(ConnectionString, SqlServerGoesThroughFreeTdsWithQuotedSecrets)
{
    const DriverSettings s = MapConnectionString(
        QStringLiteral("Provider=SQLOLEDB;Data Source=sql1;Initial Catalog=cfg;User ID=sa;Password='p;w}d'"));
    EXPECT_TRUE(s.databaseName.startsWith(QStringLiteral("DRIVER={FreeTDS};SERVER=sql1")));
    EXPECT_TRUE(s.databaseName.contains(QStringLiteral("DATABASE=cfg;UID=sa;PWD={p;w}}d}")));
    // The secret keeps the spelling the user gave, without the braces and doubling of the copy in
    // databaseName.
    EXPECT_EQ(s.secret, QStringLiteral("p;w}d"));

    // A key is written into the ODBC text unquoted: one that would end its attribute early or
    // open a quoted value is refused instead of passed on.
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=MSDASQL;DSN=d;{x}=1;Password=p")),
                 EDatabaseError);
    // a==b=c parses to the key a=b, whose equals sign would end the attribute's name after the a.
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=MSDASQL;DSN=d;a==b=c;Password=p")),
                 EDatabaseError);
    // An ordinary extra key passes through, and a password without special characters is written
    // without braces.
    const DriverSettings odbc =
        MapConnectionString(QStringLiteral("Provider=MSDASQL;DSN=d;App=x;Password=p"));
    EXPECT_EQ(odbc.databaseName, QStringLiteral("DSN=d;App=x;PWD=p"));
}

// Both are refused while mapping, before a connection is tried: an unknown provider doesn't fall
// back to a default driver, and SQLite without a Data Source has no file to open.
TEST(ConnectionString, RejectsUnknownProviderAndMissingFile)
{
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb")),
                 EDatabaseError);
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=SQLite")), EDatabaseError);
}

// One body in three encodings must give the same line. Without a byte order mark, the reader has
// to tell UTF-16 from UTF-8 by the bytes of the text itself.
TEST(DataLinkFile, ReadsConnectionLineInUtf16AndUtf8)
{
    test::TempDir dir;
    const QString body = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=MySQLProv;Data Source=h;Port=3310;Initial Catalog=cfg\r\n");
    const QString withBom = dir.write(QStringLiteral("a.udl"), utf16le(body));
    const QString noBom = dir.write(QStringLiteral("b.udl"), utf16le(body, false));
    const QString utf8 = dir.write(QStringLiteral("c.udl"), body.toUtf8());
    for (const QString &file : {withBom, noBom, utf8})
        EXPECT_EQ(ReadUdlFile(file),
                  QStringLiteral("Provider=MySQLProv;Data Source=h;Port=3310;Initial Catalog=cfg"));

    // "File Name=" reads the file; keys given beside it win.
    const DriverSettings s =
        MapConnectionString(QStringLiteral("File Name=%1;Initial Catalog=other").arg(withBom));
    // Driver and port come from the file, while its catalog cfg gives way to the one in the text.
    EXPECT_EQ(s.driverName, QStringLiteral("QMARIADB"));
    EXPECT_EQ(s.port, 3310);
    EXPECT_EQ(s.databaseName, QStringLiteral("other"));

    // A file without a connection line fails just as a missing file does, so a caller needn't
    // check for an empty result.
    const QString empty =
        dir.write(QStringLiteral("d.udl"), utf16le(QStringLiteral("[oledb]\r\n; comment\r\n")));
    EXPECT_THROW(ReadUdlFile(empty), EDatabaseError);
    EXPECT_THROW(ReadUdlFile(dir.file(QStringLiteral("missing.udl"))), EDatabaseError);
}

// Keeps what stands before the first equals sign of each item. A flag without a value, such as
// CLIENT_FOUND_ROWS, yields its whole text, and empty items are skipped.
QStringList optionNames(const QString &options)
{
    QStringList names;
    for (const QString &item : options.split(u';', Qt::SkipEmptyParts))
        names << item.section(u'=', 0, 0);
    return names;
}

TEST(ConnectionString, DriverOptionsComeFromAFixedListAndValuesCannotAddOthers)
{
    // An equals sign in the socket path is passed on as it stands. CLIENT_FOUND_ROWS makes the
    // server count the rows an UPDATE matched rather than those it changed.
    const DriverSettings socket = MapConnectionString(
        QStringLiteral("Provider=MySQLProv;Data Source=h;Socket=/run/mysqld/a=b.sock;Connect Timeout=7"));
    EXPECT_EQ(socket.connectOptions.toStdString(),
              "MYSQL_OPT_CONNECT_TIMEOUT=7;CLIENT_FOUND_ROWS;UNIX_SOCKET=/run/mysqld/a=b.sock");
    // Command Timeout sets the read and the write limit alike. The connect timeout is 15 because
    // the text gives none.
    const DriverSettings timed =
        MapConnectionString(QStringLiteral("Provider=MySQLProv;Data Source=h;Command Timeout=60"));
    EXPECT_EQ(timed.connectOptions.toStdString(), "MYSQL_OPT_CONNECT_TIMEOUT=15;CLIENT_FOUND_ROWS;MYSQL_OPT_"
                                                  "READ_TIMEOUT=60;MYSQL_OPT_WRITE_TIMEOUT=60");

    // Keys the driver would take as options stay out of the option text.
    const DriverSettings sqlite = MapConnectionString(
        QStringLiteral("Data Source=/tmp/x.db;QSQLITE_OPEN_URI=1;QSQLITE_ENABLE_REGEXP=1"));
    EXPECT_EQ(optionNames(sqlite.connectOptions).join(u',').toStdString(), "QSQLITE_BUSY_TIMEOUT");

    // A value that holds the separator would add options of its own choice.
    for (const char *text : {"Provider=MySQLProv;Data Source=h;Socket='/tmp/s;MYSQL_OPT_RECONNECT=1'",
                             "Provider=MySQLProv;Data Source=h;Socket=\"x;CLIENT_COMPRESS\""})
        EXPECT_THROW(MapConnectionString(QString::fromUtf8(text)), EDatabaseError) << text;
}

// 2147483 is the largest number of whole seconds whose milliseconds still fit a signed 32-bit
// integer. Anything above it is cut to that, so 3000000 seconds become 2147483000 ms.
TEST(ConnectionString, ConnectTimeoutStaysWithinWhatTheDriversTake)
{
    struct Case
    {
        const char *text;
        // Seconds to use when the text has no usable Connect Timeout: 30 in the text beats the 15
        // given here, while -3 is ignored and the given 20 applies.
        int given;
        const char *busyTimeout; // milliseconds
    };
    // 99999999999 is too large for a 32-bit integer, yet it is cut to the limit and not dropped as
    // unreadable. A given 0 becomes 5000 ms, since with a busy timeout of 0 SQLite reports a
    // locked file at once.
    const Case cases[] = {
        {"Data Source=/tmp/x.db", 3000000, "2147483000"},
        {"Data Source=/tmp/x.db;Connect Timeout=3000000", 15, "2147483000"},
        {"Data Source=/tmp/x.db;Connect Timeout=99999999999", 15, "2147483000"},
        {"Data Source=/tmp/x.db;Connect Timeout=-3", 20, "20000"},
        {"Data Source=/tmp/x.db;Connect Timeout=30", 15, "30000"},
        {"Data Source=/tmp/x.db", 0, "5000"},
    };
    for (const Case &c : cases) {
        const DriverSettings s = MapConnectionString(QString::fromUtf8(c.text), c.given);
        EXPECT_EQ(s.connectOptions.toStdString(), std::string("QSQLITE_BUSY_TIMEOUT=") + c.busyTimeout)
            << c.text << " / " << c.given;
    }
    // MariaDB takes its timeout in seconds, so the same limit appears without the three zeros.
    const DriverSettings maria =
        MapConnectionString(QStringLiteral("Provider=MySQLProv;Data Source=h;Connect Timeout=3000000"));
    EXPECT_TRUE(maria.connectOptions.startsWith(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2147483;")))
        << maria.connectOptions.toStdString();

    // The connection is never opened; the timeout read back is already the limited one.
    Connection c(QStringLiteral("Data Source=/tmp/x.db"));
    c.SetConnectionTimeout(3000000);
    EXPECT_EQ(c.ConnectionTimeout(), 2147483);
}

TEST(ConnectionString, ManyKeysKeepOrderCaseAndTheLastValue)
{
    // Long strings parse in linear time (bench_connection_string); the index behind that must
    // answer as the list did.
    const int n = 40000;
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("Key%1=v%1;").arg(i);
    // Both keys exist already in another case, so the count stays at n. Key7 keeps its place and
    // first spelling and takes just the new value.
    text += QStringLiteral("KEY7=late;kEy39999=last");
    ConnectionString cs = ConnectionString::Parse(text);
    const QStringList keys = cs.Keys();
    ASSERT_EQ(keys.size(), n);
    EXPECT_EQ(keys[7], QStringLiteral("Key7"));
    EXPECT_EQ(cs.Value(QStringLiteral("key7")), QStringLiteral("late"));
    EXPECT_EQ(cs.Value(QStringLiteral(" KEY39999 ")), QStringLiteral("last"));
    EXPECT_EQ(cs.Value(QStringLiteral("Key20000")), QStringLiteral("v20000"));

    // Removing shifts the keys behind it; values stay with their keys.
    cs.Remove(QStringLiteral("KEY0"));
    // After both removals Key20001 has moved from position 20001 to 19999. An index still holding
    // the old positions would return a neighbour's value.
    cs.Remove(QStringLiteral("Key20000"));
    EXPECT_FALSE(cs.Contains(QStringLiteral("Key0")));
    EXPECT_EQ(cs.Keys().size(), n - 2);
    EXPECT_EQ(cs.Value(QStringLiteral("Key20001")), QStringLiteral("v20001"));
    EXPECT_EQ(cs.Value(QStringLiteral("Key39999")), QStringLiteral("last"));
    // A key that is present changes in place, so Key1 stays first. Key0 was removed, so setting it
    // again adds it at the end.
    cs.SetValue(QStringLiteral("Key1"), QStringLiteral("changed"));
    cs.SetValue(QStringLiteral("Key0"), QStringLiteral("again"));
    EXPECT_EQ(cs.Keys().first(), QStringLiteral("Key1"));
    EXPECT_EQ(cs.Keys().last(), QStringLiteral("Key0"));
    EXPECT_EQ(ConnectionString::Parse(cs.ToString()).Value(QStringLiteral("key1")),
              QStringLiteral("changed"));
}

// A source naming several servers is a cluster's nodes, tried in order; "host,port" stays one server.
TEST(ConnectionString, MariaDbSourceNamesTheNodesOfACluster)
{
    // A node without a port of its own takes the Port key, so n2 becomes n2:3306, while n1 and n3
    // keep theirs.
    const DriverSettings s = MapConnectionString(
        QStringLiteral("Provider=MySQLProv;Data Source=n1:3307,n2,n3:3309;Port=3306;Initial Catalog=c"));
    ASSERT_EQ(s.hosts.size(), 3);
    EXPECT_EQ(s.hosts[0].name, QStringLiteral("n1"));
    EXPECT_EQ(s.hosts[0].port, 3307);
    EXPECT_EQ(s.hosts[1].name, QStringLiteral("n2"));
    EXPECT_EQ(s.hosts[1].port, 3306);
    EXPECT_EQ(s.hosts[2].port, 3309);
    EXPECT_EQ(s.hostName, QStringLiteral("n1"));
    EXPECT_EQ(s.server, QStringLiteral("n1:3307,n2:3306,n3:3309"));

    // A number after the comma is a port and not a second node. For a single server hosts stays
    // empty, so its address has to be read from hostName and port.
    const DriverSettings one =
        MapConnectionString(QStringLiteral("Provider=MySQLProv;Data Source=db1,3310;Initial Catalog=c"));
    EXPECT_TRUE(one.hosts.isEmpty());
    EXPECT_EQ(one.hostName, QStringLiteral("db1"));
    EXPECT_EQ(one.port, 3310);
}

} // namespace
} // namespace zq
