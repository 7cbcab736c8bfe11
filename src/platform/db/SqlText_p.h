#pragma once

// Internal: statement texts split into single statements with their parameters as "?".
#include "platform/db/Database.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <chrono>

namespace zq::db {

struct Statement
{
    QString text;          // parameters replaced by "?"
    QList<qsizetype> refs; // for each "?": index into the Parameters list
};

class SqlText
{
public:
    // Splits at ";" outside quotes and comments; collects ":NAME" and "?" parameters. The list
    // is rebuilt in order of first use; parameters that keep their name keep their value.
    static QList<Statement> Parse(const QString &sql, Parameters &params);
};

// Tells whether a failed step on this thread's connection is worth running again:
// - the server connection was lost (the server restarted, say) and no transaction is open: the
//   thread's connection is dropped, so that the next step opens a new one; once per step;
// - SQLite found the file busy and no transaction is open: again after a short pause while the
//   busy time-out, counted from the step's start, lasts.
class Retry
{
public:
    explicit Retry(Connection &connection);
    // After a failed attempt; true when the step is to run again on Connection::Database().
    bool again(const QSqlError &error);

private:
    Connection &m_connection;
    std::chrono::steady_clock::time_point m_started;
    bool m_reopened = false;
};

// Runs one statement on this thread's connection with its bound values; raises EOleException.
std::unique_ptr<QSqlQuery> runStatement(Connection &connection, const Statement &statement,
                                        const Parameters &params);
// Runs every statement; more than one run inside a transaction unless one is active. The last
// statement's query stays with the caller when asked for.
int runStatements(Connection &connection, const QList<Statement> &statements, const Parameters &params,
                  std::unique_ptr<QSqlQuery> *last = nullptr);

} // namespace zq::db
