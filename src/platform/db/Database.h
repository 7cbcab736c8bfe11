#pragma once

// ADO-like database access over QtSql.
//
// A connection string in ADO form ("Provider=...;Data Source=...;...", or "File Name=" and a
// data-link file) is mapped to a Qt driver: QSQLITE (embedded default), QMARIADB (MySQL dialect)
// or QODBC (SQL Server through FreeTDS, other servers through their ODBC drivers).
//
// Threads: a Connection may be shared by several threads. Every thread gets a connection of its
// own, opened on first use and closed when the thread ends (or the Connection is destroyed from
// it). A Query or Command belongs to the thread that runs it.
//
// Values always travel as bound parameters; the SQL text never carries them. Each thread's
// connection keeps the statements it prepared (the most recently used ones; no query of "*"), so
// that a text run again is only bound anew; a statement that changes tables through it empties
// that store.

#include "platform/db/DbValue.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <algorithm>
#include <limits>
#include <memory>

class QIODevice;
class QSqlDatabase;
class QSqlQuery;

namespace zq::db {

// Errors of the data access layer itself (unknown field or parameter, wrong state).
ZQ_DECLARE_EXCEPTION(EDatabaseError, rtl::Exception)
// Errors reported by the driver or the server (connection refused, bad statement).
ZQ_DECLARE_EXCEPTION(EOleException, rtl::Exception)
// The server refused a new connection because it, or the account, has as many as it allows.
ZQ_DECLARE_EXCEPTION(ETooManyConnections, EOleException)

enum class DriverKind { SQLite, MariaDB, ODBC };

// Field types, named as stored field definitions and scripts name them.
enum TFieldType {
    ftUnknown,
    ftString,
    ftWideString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
    ftMemo,
    ftWideMemo,
    ftBytes
};

// An ADO connection string: "key=value" pairs separated by ";". Keys compare without letter case
// and keep their spelling; a value may be quoted with ' or " (the quote doubled inside it), which
// lets it hold ";" and leading or trailing blanks. A later key replaces an earlier one.
class ConnectionString
{
public:
    ConnectionString() = default;
    // Raises EDatabaseError on an unterminated quote or a pair without "=".
    static ConnectionString Parse(const QString &text);

    bool Contains(const QString &key) const;
    QString Value(const QString &key, const QString &defaultValue = {}) const;
    void SetValue(const QString &key, const QString &value);
    void Remove(const QString &key);
    QStringList Keys() const;
    // The pairs again, values quoted where they need it.
    QString ToString() const;

private:
    qsizetype indexOf(const QString &key) const;
    QList<std::pair<QString, QString>> m_items;
    // Folded key -> position in m_items, so that a long string parses in linear time.
    QHash<QString, qsizetype> m_index;
};

// The connection string line of a data-link (.udl) file (UTF-16LE text: a "[oledb]" section,
// comment lines beginning with ";", then the connection string). Raises EDatabaseError when the
// file cannot be read or holds no connection string.
QString ReadUdlFile(const QString &fileName);

// How a connection string reaches a Qt driver.
struct DriverSettings
{
    DriverKind kind = DriverKind::SQLite;
    QString driverName;   // "QSQLITE", "QMARIADB", "QODBC"
    QString provider;     // as named in the connection string ("" for the embedded default)
    QString server;       // what error texts name: file, host[:port] or ODBC source
    QString databaseName; // file (SQLite), schema (MariaDB) or ODBC connection text
    QString hostName;
    int port = -1;
    // MariaDB: every server the source names, in order, when it names several (the nodes of a
    // cluster); a lost node's connection reopens on the next one.
    struct Host
    {
        QString name;
        int port = -1;
    };
    QList<Host> hosts;
    QString userName;
    QString password;
    QString connectOptions; // Qt driver options ("QSQLITE_BUSY_TIMEOUT=...;...")
    int busyTimeoutMs = 0;  // SQLite: how long a statement waits for another program's lock
    QString secret;         // the password as given, only to take it out of error texts
};

// The longest connection time-out, in seconds: every driver's time-out (SQLite's busy time-out is
// in milliseconds) still fits its int. Longer ones are cut to it, negative ones raised to 0.
constexpr int kMaxConnectTimeout = std::numeric_limits<int>::max() / 1000;
constexpr int ClampConnectTimeout(qint64 seconds)
{
    return int(std::clamp<qint64>(seconds, 0, kMaxConnectTimeout));
}

// Maps an ADO connection string ("File Name=x.udl" reads the data-link file; keys given beside it
// win) to driver settings. Raises EDatabaseError for a provider this layer cannot reach.
DriverSettings MapConnectionString(const QString &connectionString, int connectTimeoutSeconds = 15);

class Connection;

namespace detail {
class LeasedQuery;
}

// One named (":NAME") or positional ("?") parameter of a statement.
class Parameter
{
public:
    QString Name; // empty for a positional parameter
    DbValue Value;
    TFieldType DataType = ftUnknown;

    // Loads the whole rest of the stream as the value (bytes unchanged); ftBlob/ftBytes/ftString
    // keep bytes, ftMemo/ftWideString/ftWideMemo read UTF-8 text.
    void LoadFromStream(QIODevice &stream, TFieldType type);
};

class Parameters
{
public:
    qsizetype Count() const { return m_items.size(); }
    Parameter &operator[](qsizetype i);
    const Parameter &operator[](qsizetype i) const;
    Parameter *FindParam(const QString &name);
    // Raises EDatabaseError "Parameter 'X' not found" for an unknown name.
    Parameter &ParamByName(const QString &name);
    // Parameter names in first-use order, each name once.
    QStringList Names() const;

private:
    friend class SqlText;
    QList<Parameter> m_items;
};

// Field description of an open data set.
struct FieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
};

class DataSet;

// A column of the current row of a data set (a light handle; valid while the data set is open).
class Field
{
public:
    QString FieldName() const;
    TFieldType DataType() const;
    DbValue Value() const;
    // Only while the data set is appending or editing (EDatabaseError otherwise).
    void SetValue(const DbValue &value);
    bool IsNull() const;
    QString AsString() const;
    qint64 AsLargeInt() const;
    qint32 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    // Also reads the ISO text in which SQLite keeps bound dates.
    rtl::TDateTime AsDateTime() const;

private:
    friend class DataSet;
    Field(DataSet *set, int index) : m_set(set), m_index(index) {}
    DataSet *m_set;
    int m_index;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A query with a client-side cursor: Open reads every row; Append/Edit/Post write back to the one
// table named after FROM, locating rows by primary key (else by all the values it read).
class DataSet
{
public:
    explicit DataSet(Connection *connection = nullptr);
    virtual ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    Connection *GetConnection() const { return m_connection; }
    void SetConnection(Connection *connection);

    // Setting the text re-reads its parameters; a parameter that keeps its name keeps its value.
    QString CommandText() const { return m_commandText; }
    void SetCommandText(const QString &sql);
    Parameters &GetParameters() { return m_params; }
    // Seconds; 0 = none.
    int CommandTimeout = 30;

    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    DataSetState State() const { return m_state; }
    // Runs the text as a statement; the number of rows changed. Several statements (";"
    // separated) run one by one inside one transaction.
    int ExecSQL();

    bool Eof() const;
    bool Bof() const;
    void First();
    void Next();
    void Prior();
    void Last();
    int RecordCount() const;
    int RecNo() const; // 1-based, 0 without a row

    int FieldCount() const { return int(m_fieldDefs.size()); }
    const QList<FieldDef> &FieldDefs() const { return m_fieldDefs; }
    Field Fields(int index);
    bool HasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // Raises EDatabaseError "Field 'X' not found" for an unknown name.
    Field FieldByName(const QString &name);
    DbValue FieldValues(const QString &name) { return FieldByName(name).Value(); }

    void Append();
    void Insert() { Append(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();

protected:
    // Reads the field descriptions of the open result; sub-classes may refine them.
    virtual void InitFieldDefs();

private:
    friend class Field;
    int fieldIndex(const QString &name) const;
    void refineSqliteTypes();
    void requireActive() const;
    void requireRow() const;
    QString baseTable() const;
    QStringList keyColumns(const QString &table);
    void appendWhere(QString &sql, QList<DbValue> &binds, const QList<DbValue> &row);

    Connection *m_connection = nullptr;
    QString m_commandText;
    Parameters m_params;
    DataSetState m_state = DataSetState::Inactive;
    QList<FieldDef> m_fieldDefs;
    QList<QList<DbValue>> m_rows;
    QList<DbValue> m_editRow;
    QList<bool> m_changed;
    int m_pos = 0; // 0-based current row
    bool m_bof = true;
    bool m_eof = true;
    std::unique_ptr<detail::LeasedQuery> m_result; // the executed query while InitFieldDefs runs
};

using Query = DataSet;

// A look-up of rows read by position: the first columns of the first row a query returns, or of
// every row, without a data set (no field descriptions, no copy of the rows kept). Values and
// errors as a data set gives them.
class RowQuery
{
public:
    RowQuery(Connection &connection, const QString &sql);
    Parameters &GetParameters() { return m_params; }
    // Runs the query; false when it returns no row, else row holds the first row's columns.
    [[nodiscard]] bool Fetch(int columns, QList<DbValue> &row);
    // Runs the query; the first columns of each row it returns, in its order.
    QList<QList<DbValue>> FetchAll(int columns);

private:
    // Runs the query: the statement that holds its result.
    detail::LeasedQuery run();
    // The error the result set ended with, if any, raised.
    void raiseError(detail::LeasedQuery &result);
    Connection &m_connection;
    QString m_commandText;
    Parameters m_params;
};

// A statement without a result (Delphi's command object).
class Command
{
public:
    explicit Command(Connection *connection = nullptr) : m_connection(connection) {}
    Connection *GetConnection() const { return m_connection; }
    void SetConnection(Connection *connection) { m_connection = connection; }
    QString CommandText() const { return m_commandText; }
    void SetCommandText(const QString &sql);
    Parameters &GetParameters() { return m_params; }
    int CommandTimeout = 30;
    // Rows changed; several statements run one by one inside one transaction.
    int Execute();

private:
    Connection *m_connection;
    QString m_commandText;
    Parameters m_params;
};

class Connection
{
public:
    Connection();
    explicit Connection(const QString &connectionString);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QString GetConnectionString() const;
    // Only while closed.
    void SetConnectionString(const QString &connectionString);
    int ConnectionTimeout() const;
    void SetConnectionTimeout(int seconds);

    // Opens this thread's connection. Raises EOleException naming the server, the driver and
    // the driver's text (never the password), or EDatabaseError for an unusable string.
    void Open();
    void Open(const QString &connectionString);
    // Closes every thread's connection of this object that is not in use.
    void Close();
    // Opened (by any thread) and not closed since.
    bool Connected() const;

    // How many more connections the server accepts now, from this account and in all, counting
    // this thread's (opened if needed); -1 when it sets no limit (SQLite, ODBC). Raises like Open.
    [[nodiscard]] int ConnectionsLeft();

    DriverKind Kind() const;
    QString DriverName() const;
    QString Provider() const;
    // "Connection Status": "1" when this thread's connection answers, "2" when it is broken,
    // "0" when closed. "Provider Name", "DBMS Name" and "DBMS Version" also answer.
    QString Property(const QString &name);

    // Runs a statement text (several ";"-separated statements run one by one inside one
    // transaction); the rows changed.
    int Execute(const QString &sql, const QList<DbValue> &positional = {});

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    // This thread's Qt connection, opened on first use. Raises like Open.
    QSqlDatabase Database();
    // A driver's text with this connection's password taken out, fit for an error message.
    QString ScrubSecrets(QString text) const;

    struct State; // shared with the threads that hold a connection of this object

private:
    friend class Retry;
    void endTransaction(bool commit);
    // Closes and forgets this thread's connection; the next use opens a new one.
    void dropThreadConnection();

    std::shared_ptr<State> m_state;
};

using TADOConnection = Connection;
using TADODataSet = DataSet;
using TADOQuery = DataSet;
using TADOCommand = Command;
using TField = Field;
using TParameter = Parameter;

// Transactions that a concurrent one defeated: a deadlock, a cluster node's failed certification
// at commit, a node outside the cluster's primary component. Run again as a whole they may pass.
[[nodiscard]] bool TransactionMayBeRetried(const rtl::Exception &error);
// After a transaction's attempt failed with error: rolls it back; true, with a log line, when it
// is to run again (attempt counts from 1).
[[nodiscard]] bool RetryTransaction(Connection &connection, const rtl::Exception &error, int attempt,
                                    int attempts);
// Rolls back what is left of a failed transaction, logging a rollback that fails.
void RollbackFailedTransaction(Connection &connection);
// True, with a log line, when an attempt (counted from 1) that failed with error is to run again;
// it returns after a pause that grows with the attempts and varies at random, so that the
// transactions that defeated each other do not meet again at once.
[[nodiscard]] bool RunTransactionAgain(const rtl::Exception &error, int attempt, int attempts);
constexpr int kTransactionAttempts = 8;
// Whether a statement failed because a row with that key exists already.
[[nodiscard]] bool IsDuplicateKey(const rtl::Exception &error);

// Runs body inside a transaction of its own, committed at the end, run again as a whole a few
// times when a concurrent transaction defeats it. body must not keep effects outside the
// database from an attempt that fails; its other errors roll back and pass on.
template <class Body>
void RunTransaction(Connection &connection, Body &&body, int attempts = kTransactionAttempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            connection.BeginTrans();
            body();
            connection.CommitTrans();
            return;
        } catch (const rtl::Exception &e) {
            if (!RetryTransaction(connection, e, attempt, attempts))
                throw;
        } catch (...) {
            RollbackFailedTransaction(connection);
            throw;
        }
    }
}

// Runs attempt again as a whole a few times when a concurrent transaction defeats it; attempt opens,
// commits and (by its scope, on an error) rolls back a transaction of its own. For callers whose
// transactions are scopes; the others use RunTransaction.
template <class Attempt>
decltype(auto) RetryTransactionScope(Attempt &&attempt, int attempts = kTransactionAttempts)
{
    for (int n = 1;; ++n) {
        try {
            return attempt();
        } catch (const rtl::Exception &e) {
            if (!RunTransactionAgain(e, n, attempts))
                throw;
        }
    }
}

} // namespace zq::db
