#pragma once

// Internals shared by the configuration store's sources: statements with bound values, the
// failure pattern, LIKE patterns and the fixed names of the tree.

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "services/zqConfigManager.h"
#include "services/zqSQL.h"

#include <QtCore/QString>

#include <atomic>
#include <exception>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zq {

namespace services_p {

// A table name that may not stand in SQL text: no statement is tried, and nothing is retried.
ZQ_DECLARE_EXCEPTION(EInvalidTableName, rtl::Exception)

inline const QString kTree = QStringLiteral("TREE");
inline const QString kBinary = QStringLiteral("BINARY");
inline const QString kStatusesPath = QStringLiteral("/talvo/Classes/Statuses");
inline const QString kChangeTicksName = QStringLiteral("DatabaseChangeTicks");

using Binding = TzqSQLBinding;

// The helper thread's tick (one second); tests lengthen it to show that ending a store wakes the
// thread instead of waiting for its next tick.
inline std::atomic<qint64> helperTickMs{1000};

// Statement text with "%T" standing for the table name; raises for a table name that is not a
// plain name.
QString withTable(const QString &sql, const QString &table);
// Sql: a string literal (the text made from it is kept by its address).
QString withTable(const char *sql, const QString &table);

// Opens a query; every value travels as a bound parameter.
std::unique_ptr<db::DataSet> openQuery(db::Connection &connection, const QString &sql,
                                       std::initializer_list<Binding> bindings);
// The first row of a query, its first Columns columns (read as a data set's fields read them);
// false when there is none.
bool firstRow(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings,
              int columns, QList<rtl::Variant> &row);
// A column of such a row as text: empty for NULL.
inline QString textOf(const rtl::Variant &value)
{
    return value.isNull() || value.isEmpty() ? QString() : value.toString();
}
// Runs a statement without a result; the rows changed.
int execute(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings);

// A LIKE pattern that matches Text literally at its start ("!" escapes; the statement says
// ESCAPE '!').
QString likePrefix(const QString &text);
// Escapes "!", "%" and "_" of Text.
QString likeEscape(const QString &text);

// The text of a caught exception (its message, without class name).
QString exceptionText(std::exception_ptr error);

// The id as bound text; no id is the empty text, as first-level nodes store it.
inline rtl::Variant idValue(const TIdType &id)
{
    return rtl::Variant(id.toString());
}

// A name that may stand in SQL text as a table name.
bool isPlainTableName(const QString &name);

} // namespace services_p

} // namespace zq

namespace zq {

// Runs Body; an exception takes the failure pattern and gives FailValue (or leaves as an
// exception when RaiseExceptions is set).
template <typename R, typename F> R TzqConfigManager::guarded(R failValue, F &&body)
{
    try {
        return body();
    } catch (const services_p::EInvalidTableName &e) {
        failed(e.Message, false);
        return failValue;
    } catch (...) {
        failed(services_p::exceptionText(std::current_exception()));
        return failValue;
    }
}

// One transaction around writes that belong together; nested scopes join the outer one. The
// database lock is held for the whole transaction so that no statement of another thread of
// this object runs between its statements.
class TzqConfigManager::Transaction
{
public:
    explicit Transaction(TzqConfigManager &owner);
    ~Transaction();
    void commit();

    // Runs attempt, which opens a Transaction of its own, again as a whole when a concurrent
    // transaction (on another node of a cluster) defeats it. Nested in an outer transaction it
    // runs once: the outer one runs again.
    template <class Attempt> static decltype(auto) run(TzqConfigManager &owner, Attempt &&attempt)
    {
        std::unique_lock lock(owner.DatabaseLock);
        if (owner.m_txDepth > 0)
            return attempt();
        return db::RetryTransactionScope(attempt);
    }

private:
    TzqConfigManager &m_owner;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_done = false;
};

} // namespace zq
