#pragma once

// Internal: prepared statements on a SQLite connection run straight through its library.
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

namespace zq::db::detail {

// A query of the connection that runs its prepared statement through SQLite itself, binding and
// reading values as Qt's SQLite driver does, without the driver's description of every column
// made anew on each run and its copy of each row. Null when the connection is not one through
// Qt's SQLite driver. It must be gone before its connection closes.
std::unique_ptr<QSqlQuery> newSqliteQuery(const QSqlDatabase &db);

// Whether a prepared query of newSqliteQuery reads its columns the same way on every run: each has
// a declared type (the type of a column without one is its first row's).
bool sqliteColumnsStay(const QSqlQuery &query);

// Gives a query of newSqliteQuery the values of its next run, in the order of its placeholders,
// without Qt's binding by position; false for another query, whose values are then bound as usual.
bool setSqliteValues(QSqlQuery &query, const QVariantList &values);

} // namespace zq::db::detail
