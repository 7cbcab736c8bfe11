#pragma once

// Internal: statement texts split into single statements with their parameters as "?".
#include "platform/db/Database.h"

#include <QtCore/QHash>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <chrono>
#include <list>
#include <memory>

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

namespace detail {

// Whether a bound value goes as SQL NULL (as Qt's drivers decide it).
bool isNullValue(const QVariant &v);

// Whether two names are the same but for letter case (code unit by code unit); allocates nothing.
bool sameName(const QString &a, const QString &b);

// The values of at most Capacity keys: a new key beyond that pushes out the least recently used.
template <typename V, qsizetype Capacity> class LruCache
{
public:
    // The key's value, now the most recently used one; null when the key is absent.
    V *find(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return nullptr;
        m_items.splice(m_items.begin(), m_items, it.value());
        return &m_items.front().second;
    }

    // Keeps the value as the most recently used one, unless the key already has one.
    void put(const QString &key, V value)
    {
        if (m_index.contains(key))
            return;
        m_items.emplace_front(key, std::move(value));
        m_index.insert(key, m_items.begin());
        if (qsizetype(m_items.size()) > Capacity) {
            m_index.remove(m_items.back().first);
            m_items.pop_back();
        }
    }

    void clear()
    {
        m_index.clear();
        m_items.clear();
    }

private:
    using Items = std::list<std::pair<QString, V>>;
    Items m_items; // the most recently used first
    QHash<QString, typename Items::iterator> m_index;
};

// A prepared statement of this thread's Qt connection, lent by the connection's cache: a text run
// again on the same connection is prepared once and only bound anew. Released, the statement goes
// back finished (no open result set, no lock held), unless it failed, returned rows (their column
// layout is fixed when prepared) or its connection is gone. A lease belongs to the thread that
// took it.
class LeasedQuery
{
public:
    LeasedQuery() = default;
    LeasedQuery(LeasedQuery &&other) noexcept = default;
    LeasedQuery &operator=(LeasedQuery &&other) noexcept;
    LeasedQuery(const LeasedQuery &) = delete;
    LeasedQuery &operator=(const LeasedQuery &) = delete;
    ~LeasedQuery();

    // The connection's statement of the text, else one prepared now (not kept when the
    // preparation fails). A text that changes the schema (CREATE, DROP, ALTER, RENAME) first
    // empties the connection's cache, whose statements may describe the old tables, and is
    // never kept itself.
    static LeasedQuery prepare(const QSqlDatabase &db, const QString &text);

    // Whether the text prepared (else lastError() tells why).
    bool prepared() const { return m_prepared; }
    explicit operator bool() const { return bool(m_query); }
    QSqlQuery *operator->() const { return m_query.get(); }
    QSqlQuery &operator*() const { return *m_query; }
    // The columns of the statement's rows as a data set reads them, kept with a statement whose
    // columns stay as prepared (a kept MariaDB statement's); null until a data set read them.
    const std::shared_ptr<const QList<FieldDef>> &keptFields() const { return m_fields; }
    void keepFields(const QList<FieldDef> &fields)
    {
        if (m_columnsStay)
            m_fields = std::make_shared<const QList<FieldDef>>(fields);
    }
    // Gives the statement back to its cache.
    void release();
    // Forgets the statement (after a failure: its state is unknown, its connection may go).
    void discard();

private:
    std::unique_ptr<QSqlQuery> m_query;
    QString m_connectionName; // empty: not to be kept
    QString m_text;
    bool m_prepared = false;
    bool m_columnsStay = false;
    std::shared_ptr<const QList<FieldDef>> m_fields;
};

// How many prepared statements a thread's Qt connection keeps; the least recently used goes.
inline constexpr qsizetype kPreparedStatementsKept = 64;

} // namespace detail

// Runs one statement on this thread's connection with its bound values; raises EOleException.
detail::LeasedQuery runStatement(Connection &connection, const Statement &statement,
                                 const Parameters &params);
// Runs every statement; more than one run inside a transaction unless one is active. The last
// statement's query stays with the caller when asked for.
int runStatements(Connection &connection, const QList<Statement> &statements, const Parameters &params,
                  detail::LeasedQuery *last = nullptr);

} // namespace zq::db
