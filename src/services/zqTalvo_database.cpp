// The installation's database: its connection string, the connection test and the server's version.

#include "services/zqTalvo.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqSQL.h"
#include "system/zqADO.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

// IsTalvoInstalled tests for this same file under its own literal, so a new name must be set in
// both places.
const QString kDataLinkFile = QStringLiteral("zqsyscfg.udl");

} // namespace

QString TzqTalvo::GetConnectionString(bool FileLink)
{
    // The file is not checked here. With FileLink the caller gets just its name behind the prefix
    // and whoever opens the connection reads it; without it the file is read on this call.
    const QString file = GetConfigPath() + kDataLinkFile;
    return FileLink ? QStringLiteral("FILE NAME=") + file : TzqTools::GetConnectionstringFromUdlFile(file);
}

bool TzqTalvo::IsDatabaseAvailable()
{
    // Tested first so that a computer without an installation gets a plain false, with no
    // connection attempt and no warning in the log.
    if (!IsTalvoInstalled())
        return false;
    try {
        db::TADOConnection connection(GetConnectionString(false));
        connection.Open();
        connection.Close();
        return true;
    } catch (const Exception &e) {
        // The driver's text carries no password (the connection takes it out).
        qCWarning(lcServices) << "installation database not available:" << e.Message;
        return false;
    }
}

QString TzqTalvo::GetDatabaseVersion()
{
    // The family is asked for, so a stored "MSSQL2016" arrives as zqDBT_MSSQL and one statement
    // serves each server family.
    const TzqDatabaseType type = GetDatabaseType(true, zqDBT_MSSQL);
    const QString typeText = TzqTypes::GetDatabaseTypeStr(type);
    try {
        QString statement;
        switch (type) {
        case zqDBT_MSSQL:
            statement = QStringLiteral("SELECT SERVERPROPERTY(\"PRODUCTVERSION\"), SERVERPROPERTY "
                                       "(\"PRODUCTLEVEL\"), SERVERPROPERTY (\"EDITION\")");
            break;
        case zqDBT_MySQL:
            statement = QStringLiteral("SELECT VERSION()");
            break;
        case zqDBT_Oracle:
            statement = QStringLiteral("SELECT * FROM V$VERSION");
            break;
        case zqDBT_SQLite:
            statement = QStringLiteral("SELECT SQLITE_VERSION()");
            break;
        default:
            // Families without a statement, such as DB2 or Informix, land here. The catch below
            // turns the exception into the returned text.
            throw Exception(QStringLiteral("invalid database type (") + typeText + QStringLiteral(")!"));
        }
        // The query holds a pointer to the connection, so the connection is declared first and
        // destroyed last.
        db::TADOConnection connection(GetConnectionString(false));
        TzqADODataSet query(&connection);
        query.SetCommandText(TzqSQL::PrepareSQL(statement));
        query.Open();
        QString fields;
        // Only the first row is read. A single field "8.0.36" is collected as "8.0.36 ", trimmed,
        // and returned as the type text followed by " (8.0.36)"; with no row the brackets stay
        // empty.
        if (!query.Eof())
            for (int i = 0; i < query.FieldCount(); ++i)
                fields += query.Fields(i).AsString() + u' ';
        return typeText + QStringLiteral(" (") + Trim(TzqStrings::Breaks2BlanksW(fields)) + u')';
    } catch (const Exception &e) {
        qCWarning(lcServices) << "database version unreadable:" << e.Message;
        return QStringLiteral("Unable to get database version for ") + typeText + QStringLiteral(" (") +
               e.Message + u')';
    }
}

} // namespace zq
