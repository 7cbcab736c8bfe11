#pragma once

// SQL dialect helpers: quoting convention, the injection guard for values, transaction
// statements per server, the server probe and the catalogue lists.
#include "platform/db/Database.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes_enums.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace zq {

class TzqSQL
{
public:
    // "ZQTA" + hhnnsszzz + "_" + 5 characters of a new id + "_" + the program's name in upper
    // case; never longer than 32 characters.
    static QString CreateTransactionId();
    static QString GetTransactionStatement(const QString &TransactionId, TzqDatabaseType DatabaseType,
                                           TzqTransactionType TransactionType);
    // Statements are written with double quotes as string delimiters; these turn every double
    // quote into a single quote.
    static bool PrepareSQL(rtl::TStrings &SQL);
    static QString PrepareSQL(const QString &Statement);
    // The value (escaped for a SELECT when Convert is set) after the injection test; raises
    // "possible SQL injection attack detected!". Values still travel as bound parameters.
    static QString SecureSQL(const QString &InStr, bool Convert, TzqSQLQueryType SQLQueryType);
    // Finds the server behind a connection string by probing it; never raises.
    static TzqDatabaseType GetDatabaseType(const QString &ConnectionString, QString &DatabaseVersion);
    static TzqDatabaseType GetDatabaseType(const QString &ConnectionString);
    // Append to the list (which is not emptied); raise "unsupported database type" for a type
    // without a catalogue, and pass connection and query errors on.
    static bool GetTables(const QString &ConnectionString, TzqDatabaseType DatabaseType,
                          rtl::TStringList &Tables);
    static bool GetColumns(const QString &ConnectionString, TzqDatabaseType DatabaseType,
                           const QString &Table, rtl::TStringList &Columns);
};

// A named parameter and its value.
using TzqSQLBinding = std::pair<const char *, rtl::Variant>;
using TzqSQLBindings = QList<TzqSQLBinding>;

// Statements of the stores and the queue server: every value travels as a bound parameter.
// A query, opened; CommandTimeout in seconds, 0 for none.
std::unique_ptr<db::DataSet> OpenBoundQuery(db::Connection &Connection, const QString &SQL,
                                            const TzqSQLBindings &Bindings = {}, int CommandTimeout = 0);
// The first row of a query, its first Columns columns by position, read without a data set; false
// when the query returns no row.
bool SelectBoundRow(db::Connection &Connection, const QString &SQL, const TzqSQLBindings &Bindings,
                    int Columns, QList<rtl::Variant> &Row);
// Every row of a query, its first Columns columns by position, read without a data set.
QList<QList<rtl::Variant>> SelectBoundRows(db::Connection &Connection, const QString &SQL,
                                           const TzqSQLBindings &Bindings, int Columns);
// A value read by position as a field's text gives it: empty for NULL.
QString FieldText(const rtl::Variant &Value);
// A statement without a result; the rows changed.
int ExecuteBound(db::Connection &Connection, const QString &SQL, const TzqSQLBindings &Bindings = {},
                 int CommandTimeout = 0);
// Runs a table-definition script of the program's resources (":/..."; comment lines dropped,
// statements separated by ";") on the connection. Raises with the script's name when it is missing.
void RunSqlScript(db::Connection &Connection, const QString &Resource);
// The dialect word of a connection's table-definition scripts: "sqlite" or "mysql".
QString SqlScriptDialect(db::Connection &Connection);
// The text with '!', '%' and '_' escaped by '!', to match literally in LIKE ... ESCAPE '!'.
QString EscapeLikeText(const QString &Text);
// A name that may stand in SQL text as a table name ("name" or "schema.name").
bool IsPlainTableName(const QString &Name);

} // namespace zq
