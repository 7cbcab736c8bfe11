/*
 * Builds and runs SQL for several kinds of database server. The TzqSQL methods work on text or on
 * a connection string: they give the transaction statements, rewrite quotes, test values, and find
 * out the server type, which in turn selects the catalogue query for tables and columns. Those
 * that need a server open a connection of their own for the call. The free functions work on a
 * connection that the caller holds open, and pass values as named parameters through bindAll.
 */
#include "services/zqSQL.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "text/zqStrings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTime>

using namespace zq::rtl;
using namespace zq::db;

namespace zq {

namespace {

// Qt knows the program's path only once an application object exists; before that the link that
// Linux keeps for the running process gives it.
QString programName()
{
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).completeBaseName();
}

QString replaceAll(QString text, const QString &from, const QString &to)
{
    return text.replace(from, to);
}

} // namespace

QString TzqSQL::CreateTransactionId()
{
    const QString id = TzqStrings::CreateId().toString();
    // The parts before the program's name take 4 + 9 + 1 + 5 + 1 = 20 characters, so 12 are left
    // for the name and a longer one is cut.
    const QString text = QStringLiteral("ZQTA") + QTime::currentTime().toString(QStringLiteral("HHmmsszzz")) +
                         u'_' + id.left(5) + u'_' + AnsiUpperCase(programName());
    return text.left(32);
}

// MySQL and SQLite ignore TransactionId. On Oracle the start is a savepoint, so a rollback must be
// given the same id as its start. The other types share the named form at the end.
QString TzqSQL::GetTransactionStatement(const QString &TransactionId, TzqDatabaseType DatabaseType,
                                        TzqTransactionType TransactionType)
{
    switch (DatabaseType) {
    case zqDBT_MySQL:
        switch (TransactionType) {
        case zqTT_Begin:
            return QStringLiteral("START TRANSACTION");
        case zqTT_Commit:
            return QStringLiteral("COMMIT");
        case zqTT_RollBack:
            return QStringLiteral("ROLLBACK");
        }
        break;
    case zqDBT_Oracle:
        switch (TransactionType) {
        case zqTT_Begin:
            return QStringLiteral("SAVEPOINT ") + TransactionId;
        case zqTT_Commit:
            return QStringLiteral("COMMIT WORK RELEASE");
        case zqTT_RollBack:
            return QStringLiteral("ROLLBACK TO SAVEPOINT ") + TransactionId;
        }
        break;
    case zqDBT_SQLite:
        // SQLite's transactions carry no name.
        switch (TransactionType) {
        case zqTT_Begin:
            return QStringLiteral("BEGIN TRANSACTION");
        case zqTT_Commit:
            return QStringLiteral("COMMIT TRANSACTION");
        case zqTT_RollBack:
            return QStringLiteral("ROLLBACK TRANSACTION");
        }
        break;
    default:
        break;
    }
    switch (TransactionType) {
    case zqTT_Begin:
        return QStringLiteral("BEGIN TRANSACTION ") + TransactionId;
    case zqTT_Commit:
        return QStringLiteral("COMMIT TRANSACTION ") + TransactionId;
    case zqTT_RollBack:
        return QStringLiteral("ROLLBACK TRANSACTION ") + TransactionId;
    }
    // Reached only with a value outside the three transaction types.
    return {};
}

bool TzqSQL::PrepareSQL(TStrings &SQL)
{
    for (qint32 i = 0; i < SQL.Count(); ++i)
        SQL.SetStrings(i, PrepareSQL(SQL.Strings(i)));
    return true;
}

// Replaces by character, without regard to where a literal starts or ends, so it belongs on the
// statement text before values are put in.
QString TzqSQL::PrepareSQL(const QString &Statement)
{
    return replaceAll(Statement, QStringLiteral("\""), QStringLiteral("'"));
}

// Works on two texts: value, which is returned, and test, an upper-cased copy with blanks reduced
// that serves only the search. The caller never sees the changes made to the copy.
QString TzqSQL::SecureSQL(const QString &InStr, bool Convert, TzqSQLQueryType SQLQueryType)
{
    QString value = InStr;
    // None of these replacements puts in a character that a later one looks for, so nothing is
    // escaped twice. "f(x)" becomes "f[(]x[)]".
    if (Convert && SQLQueryType == zqSQT_SELECT) {
        value.replace(QStringLiteral("'"), QStringLiteral("''"));
        value.replace(QStringLiteral("("), QStringLiteral("[(]"));
        value.replace(QStringLiteral(")"), QStringLiteral("[)]"));
        value.replace(QStringLiteral("^"), QStringLiteral("[^]"));
        value.replace(QStringLiteral("\""), QStringLiteral("[\"]"));
        value.replace(QStringLiteral(";"), QStringLiteral("[;]"));
    }

    QString test = AnsiUpperCase(value);
    // One pass is not enough for long runs: four blanks become two, then one. The loop ends when a
    // pass no longer shortens the text. Removing the blank after a semicolon lets the test below
    // look just one character back.
    for (bool changed = true; changed;) {
        const qsizetype before = test.size();
        test.replace(QStringLiteral("  "), QStringLiteral(" "));
        test.replace(QStringLiteral("; "), QStringLiteral(";"));
        changed = test.size() != before;
    }

    // The blank at the end of a word keeps longer words out: "UPDATED" does not match "UPDATE ".
    static const char16_t *const statementWords[] = {u"SELECT ", u"INSERT ", u"UPDATE ", u"DELETE ",
                                                     u"ALTER ",  u"CREATE ", u"EXEC ",   u"DROP ",
                                                     u"MODIFY ", u"DUMP ",   u"--"};
    static const char16_t *const objectWords[] = {u"FROM ",    u"TABLE ", u"DATABASE ", u"SET ",
                                                  u"WHERE ",   u"INTO ",  u"INDEX ",    u"VIEW ",
                                                  u"PRIMARY ", u"KEY ",   u"(",         u";"};
    for (const char16_t *w : statementWords) {
        const QString word = QString::fromUtf16(w);
        const qsizetype at = test.indexOf(word);
        if (at < 0)
            continue;
        // A statement word counts when a semicolon stands right before it or an object word lies
        // within the next 10 characters. "x; drop table t" is searched as "X;DROP TABLE T" and
        // raises on the semicolon; "select a from t" raises because "A FROM T" follows; "please
        // select one" passes.
        bool suspicious = at > 0 && test[at - 1] == u';';
        const QString following = test.mid(at + word.size(), 10);
        for (const char16_t *o : objectWords)
            suspicious = suspicious || following.contains(QString::fromUtf16(o));
        if (suspicious)
            throw Exception(QStringLiteral("possible SQL injection attack detected!"));
    }
    return value;
}

// Sends each server's own version query in turn and takes the first that opens as the answer. If
// none does, or the connection fails, the result is zqDBT_Unknown and the version stays "Unknown".
TzqDatabaseType TzqSQL::GetDatabaseType(const QString &ConnectionString, QString &DatabaseVersion)
{
    DatabaseVersion = QStringLiteral("Unknown");
    struct Probe
    {
        const char16_t *sql;
        TzqDatabaseType type;
        const char16_t *word;
    };
    static const Probe probes[] = {
        {u"SELECT SERVERPROPERTY(\"PRODUCTVERSION\"), SERVERPROPERTY (\"PRODUCTLEVEL\"), SERVERPROPERTY "
         u"(\"EDITION\")",
         zqDBT_MSSQL, u"MSSQL"},
        {u"SELECT VERSION()", zqDBT_MySQL, u"MYSQL"},
        {u"SELECT * FROM V$VERSION", zqDBT_Oracle, u"ORACLE"},
        {u"SELECT SERVICE_LEVEL, FIXPACK_NUM, BLD_LEVEL FROM TABLE (SYSPROC.ENV_GET_INST_INFO()) AS A",
         zqDBT_DB2, u"DB2"},
        // The embedded store; asked last so that the servers above are found as before.
        {u"SELECT SQLITE_VERSION()", zqDBT_SQLite, u"SQLITE"},
    };
    try {
        TADOConnection connection(ConnectionString);
        connection.Open();
        TADODataSet query(&connection);
        for (const Probe &probe : probes) {
            try {
                // The SQL Server probe is written with double quotes and needs PrepareSQL to turn
                // its arguments into text literals.
                query.SetCommandText(PrepareSQL(QString::fromUtf16(probe.sql)));
                query.Open();
            } catch (const Exception &) {
                // not logged: a server of another kind refuses the probe; the next one is tried
                continue;
            }
            // The version is the server's word followed by each column of the answer, separated by
            // blanks.
            QString version = QString::fromUtf16(probe.word);
            for (int i = 0; i < query.FieldCount(); ++i)
                version += u' ' + query.Fields(i).AsString();
            DatabaseVersion = version;
            return probe.type;
        }
    } catch (const Exception &e) {
        // Without a connection every statement fails alike.
        qCWarning(lcServices) << "database type not found: the connection failed:" << e.Message;
    }
    return zqDBT_Unknown;
}

TzqDatabaseType TzqSQL::GetDatabaseType(const QString &ConnectionString)
{
    QString version;
    return GetDatabaseType(ConnectionString, version);
}

namespace {

enum class Catalogue { Tables, Columns };

// Whatever the server calls its columns, the result column is TABLE_NAME or COLUMN_NAME, by alias
// where needed, and the table is the parameter :TABLE_NAME. readCatalogue relies on these names,
// so a new server type has to keep to them.
QString catalogueStatement(TzqDatabaseType type, Catalogue what)
{
    const bool tables = what == Catalogue::Tables;
    switch (type) {
    case zqDBT_MSSQL:
        return tables
                   ? QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY TABLE_NAME")
                   : QStringLiteral(
                         "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = :TABLE_NAME");
    case zqDBT_MySQL:
        // The catalogue of a MySQL-dialect server spans every database; keep to the connected one.
        return tables
                   ? QStringLiteral(
                         "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                         "ORDER BY TABLE_NAME")
                   : QStringLiteral(
                         "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = :TABLE_NAME "
                         "AND TABLE_SCHEMA = DATABASE() ORDER BY ORDINAL_POSITION");
    case zqDBT_Oracle:
        return tables ? QStringLiteral("SELECT TABLE_NAME FROM DBA_TABLES ORDER BY TABLE_NAME")
                      : QStringLiteral("SELECT COLUMN_NAME FROM COLS WHERE TABLE_NAME = :TABLE_NAME");
    case zqDBT_DB2:
        return tables ? QStringLiteral("SELECT TABNAME AS TABLE_NAME FROM SYSCAT.TABLES ORDER BY TABLE_NAME")
                      : QStringLiteral(
                            "SELECT COLNAME AS COLUMN_NAME FROM SYSCAT.COLUMNS WHERE TABNAME = :TABLE_NAME");
    case zqDBT_SQLite:
        // An underscore in LIKE matches any character, so it is escaped: SQLite's own tables such
        // as sqlite_sequence are left out, while a table named sqliteX is still listed.
        return tables ? QStringLiteral("SELECT name AS TABLE_NAME FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name")
                      : QStringLiteral(
                            "SELECT name AS COLUMN_NAME FROM pragma_table_info(:TABLE_NAME) ORDER BY cid");
    default:
        throw Exception(QStringLiteral("unsupported database type"));
    }
}

bool readCatalogue(const QString &connectionString, TzqDatabaseType type, Catalogue what,
                   const QString &table, TStringList &out)
{
    // Comes first so that an unsupported type raises before a connection is opened.
    const QString sql = catalogueStatement(type, what);
    TADOConnection connection(connectionString);
    connection.Open();
    TADODataSet query(&connection);
    query.SetCommandText(sql);
    if (what == Catalogue::Columns)
        query.GetParameters().ParamByName(QStringLiteral("TABLE_NAME")).Value = Variant(table);
    query.Open();
    const QString column =
        what == Catalogue::Tables ? QStringLiteral("TABLE_NAME") : QStringLiteral("COLUMN_NAME");
    // Rows go straight into the caller's list; if reading fails midway, those already added stay
    // there. Failures arrive as exceptions, so the return value is true whenever there is one.
    for (; !query.Eof(); query.Next())
        out.Add(query.FieldByName(column).AsString());
    return true;
}

} // namespace

bool TzqSQL::GetTables(const QString &ConnectionString, TzqDatabaseType DatabaseType, TStringList &Tables)
{
    return readCatalogue(ConnectionString, DatabaseType, Catalogue::Tables, QString(), Tables);
}

bool TzqSQL::GetColumns(const QString &ConnectionString, TzqDatabaseType DatabaseType, const QString &Table,
                        TStringList &Columns)
{
    return readCatalogue(ConnectionString, DatabaseType, Catalogue::Columns, Table, Columns);
}

namespace {

// Names are given without the colon, as "TABLE_NAME" for :TABLE_NAME. A binding holds only a
// pointer to its name, so use string literals or text that outlives the call. Callers set the
// statement before they bind.
void bindAll(db::Parameters &params, const TzqSQLBindings &bindings)
{
    for (const auto &[name, value] : bindings)
        params.ParamByName(QString::fromLatin1(name)).Value = value;
}

} // namespace

// The caller owns the returned data set, which was built on a pointer to Connection: keep the
// connection alive as long as the set is in use. If opening fails, the set is freed and the
// exception goes on to the caller.
std::unique_ptr<db::DataSet> OpenBoundQuery(db::Connection &Connection, const QString &SQL,
                                            const TzqSQLBindings &Bindings, int CommandTimeout)
{
    auto query = std::make_unique<db::DataSet>(&Connection);
    query->CommandTimeout = CommandTimeout;
    query->SetCommandText(SQL);
    bindAll(query->GetParameters(), Bindings);
    query->Open();
    return query;
}

bool SelectBoundRow(db::Connection &Connection, const QString &SQL, const TzqSQLBindings &Bindings,
                    int Columns, QList<rtl::Variant> &Row)
{
    db::RowQuery query(Connection, SQL);
    bindAll(query.GetParameters(), Bindings);
    return query.Fetch(Columns, Row);
}

QList<QList<rtl::Variant>> SelectBoundRows(db::Connection &Connection, const QString &SQL,
                                           const TzqSQLBindings &Bindings, int Columns)
{
    db::RowQuery query(Connection, SQL);
    bindAll(query.GetParameters(), Bindings);
    return query.FetchAll(Columns);
}

// NULL and an empty text look the same afterwards; test the Variant itself where the difference
// matters.
QString FieldText(const rtl::Variant &Value)
{
    return Value.isNull() || Value.isEmpty() ? QString() : Value.toString();
}

int ExecuteBound(db::Connection &Connection, const QString &SQL, const TzqSQLBindings &Bindings,
                 int CommandTimeout)
{
    db::Command command(&Connection);
    command.CommandTimeout = CommandTimeout;
    command.SetCommandText(SQL);
    bindAll(command.GetParameters(), Bindings);
    return command.Execute();
}

QString EscapeLikeText(const QString &Text)
{
    QString out;
    out.reserve(Text.size() + 4);
    for (const QChar c : Text) {
        // The escape character has to be escaped as well, or a "!" in the text would act on the
        // character after it: "50%_a!" becomes "50!%!_a!!".
        if (c == u'!' || c == u'%' || c == u'_')
            out += u'!';
        out += c;
    }
    return out;
}

// A table name cannot travel as a bound parameter, so this test is for names that go into the text
// itself. "jobs" and "main.jobs" pass; "a.b.c", "1a", a quoted name and an empty one do not.
bool IsPlainTableName(const QString &Name)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return re.match(Name).hasMatch();
}

// Any driver other than SQLite gets the MySQL scripts.
QString SqlScriptDialect(db::Connection &Connection)
{
    return Connection.Kind() == db::DriverKind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("mysql");
}

void RunSqlScript(db::Connection &Connection, const QString &Resource)
{
    QFile f(Resource);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("table definitions not found: ") + Resource);
    QStringList lines;
    // Only a line that starts with "--", leading blanks aside, is dropped; a comment behind a
    // statement stays in. The remaining lines go to the connection in one call, with their line
    // breaks, so that words on neighbouring lines stay apart.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().startsWith("--"))
            lines << QString::fromUtf8(line);
    Connection.Execute(lines.join(u'\n'));
}

} // namespace zq
