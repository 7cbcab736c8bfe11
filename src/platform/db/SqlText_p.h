#pragma once

// Internal: statement texts split into single statements with their parameters as "?".
#include "platform/db/Database.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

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

// Runs one statement on the given connection with its bound values; raises EOleException.
std::unique_ptr<QSqlQuery> runStatement(Connection &connection, const QSqlDatabase &db,
                                        const Statement &statement, const Parameters &params);
// Runs every statement; more than one run inside a transaction unless one is active. The last
// statement's query stays with the caller when asked for.
int runStatements(Connection &connection, const QList<Statement> &statements, const Parameters &params,
                  std::unique_ptr<QSqlQuery> *last = nullptr);

} // namespace zq::db
