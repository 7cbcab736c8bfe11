#include "platform/db/Database.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

namespace {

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

TEST(ConnectionString, ParsesPairsQuotesAndKeyCase)
{
    struct Case
    {
        const char *text;
        const char *key;
        const char *value;
    };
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

TEST(ConnectionString, RejectsMalformedText)
{
    for (const char *text : {"Password='open", "JustAWord", "=value", "A='x' y"})
        EXPECT_THROW(ConnectionString::Parse(QString::fromUtf8(text)), EDatabaseError) << text;
}

TEST(ConnectionString, MapsProvidersToDrivers)
{
    struct Case
    {
        const char *text;
        DriverKind kind;
        const char *driver;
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

TEST(ConnectionString, SqlServerGoesThroughFreeTdsWithQuotedSecrets)
{
    const DriverSettings s = MapConnectionString(
        QStringLiteral("Provider=SQLOLEDB;Data Source=sql1;Initial Catalog=cfg;User ID=sa;Password='p;w}d'"));
    EXPECT_TRUE(s.databaseName.startsWith(QStringLiteral("DRIVER={FreeTDS};SERVER=sql1")));
    EXPECT_TRUE(s.databaseName.contains(QStringLiteral("DATABASE=cfg;UID=sa;PWD={p;w}}d}")));
    EXPECT_EQ(s.secret, QStringLiteral("p;w}d"));
}

TEST(ConnectionString, RejectsUnknownProviderAndMissingFile)
{
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb")),
                 EDatabaseError);
    EXPECT_THROW(MapConnectionString(QStringLiteral("Provider=SQLite")), EDatabaseError);
}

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
    EXPECT_EQ(s.driverName, QStringLiteral("QMARIADB"));
    EXPECT_EQ(s.port, 3310);
    EXPECT_EQ(s.databaseName, QStringLiteral("other"));

    const QString empty =
        dir.write(QStringLiteral("d.udl"), utf16le(QStringLiteral("[oledb]\r\n; comment\r\n")));
    EXPECT_THROW(ReadUdlFile(empty), EDatabaseError);
    EXPECT_THROW(ReadUdlFile(dir.file(QStringLiteral("missing.udl"))), EDatabaseError);
}

} // namespace
} // namespace zq
