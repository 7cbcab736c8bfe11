#pragma once

// Internal: prepared statements on a MariaDB connection run straight through its client library.
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>

#include <mysql.h>

#include <memory>

namespace zq::db::detail {

// The client handle of a connection through Qt's MariaDB driver; null for another driver or a
// closed connection.
MYSQL *mariaDbClientOf(const QSqlDriver *driver);

// A query of the connection whose prepared statement is run again without first being reset on
// the server (Qt's driver resets it before every run: one more round trip per statement). It
// binds and reads values as Qt's MariaDB driver does. Null when the connection is not one
// through Qt's MariaDB driver.
std::unique_ptr<QSqlQuery> newMariaDbQuery(const QSqlDatabase &db);

// Gives a query of newMariaDbQuery the values of its next run, in the order of its placeholders,
// without Qt's binding by position (which names each position anew on every call); false for
// another query, whose values are then bound as usual.
bool setMariaDbValues(QSqlQuery &query, QVariantList values);

} // namespace zq::db::detail
