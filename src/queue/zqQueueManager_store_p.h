#pragma once

// Internals of the processing-queue store shared by its sources: the object's
// private state, statements with bound values, and the texts of the statements
// that depend on the database's dialect.

#include "platform/db/Database.h"
#include "platform/rtl/Variant.h"
#include "queue/zqQueueManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqSQL.h"

#include <QtCore/QString>

#include <condition_variable>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zq {

struct TzqQueueManager::Impl
{
    QString ConnectionString;
    TzqDatabaseType DatabaseType = zqDBT_MSSQL;
    db::Connection Connection;
    // Taken by IsConnected only, so that it answers while an operation runs.
    std::mutex CheckLock;
    std::unique_ptr<TzqConsoleTools> ConsoleTools;

    // The connection watchdog: a check every CheckInterval one-second ticks.
    std::jthread Watchdog;
    qint32 CheckInterval = 1800;
};

namespace queue_p {

using Binding = TzqSQLBinding;

// Seconds a statement of the store may take.
inline constexpr int kCommandTimeout = 120;

// Opens a query; every value travels as a bound parameter.
std::unique_ptr<db::DataSet> openQuery(db::Connection &connection, const QString &sql,
                                       std::initializer_list<Binding> bindings);
// Runs a statement without a result; the rows changed.
int execute(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings);

// A text as bound (never NULL); bytes as their Latin-1 text.
inline rtl::Variant text(const QString &value)
{
    return BoundText(value);
}
inline rtl::Variant text(const QByteArray &value)
{
    return BoundText(QString::fromLatin1(value));
}
// Bytes bound as a byte string (never NULL).
inline rtl::Variant bytes(const QByteArray &value)
{
    return rtl::Variant(value.isNull() ? QByteArray("") : value);
}

// The time-stamp text of a moment, as the table stores dates.
QString stamp(rtl::TDateTime moment);

// The queue table's name, checked to be a plain name before it enters a statement.
QString checkedTable(const QString &name);

// The file-name part of a stored link (either kind of slash), so that a stored
// value never names a file outside the blob folder.
QString linkFileName(const QString &link);

// The LIKE pattern of a free search value: the value's own "%", "_" and "!"
// stand for themselves ("!" escapes, the statement says ESCAPE '!'); "*" and
// "?" are the wildcards; the pattern matches anywhere in the column.
QString searchPattern(const QString &value);

// A failed operation: Message := Text, logged, then the connection checked; when the
// check rebuilt the connection or found it offline, its text follows the reason. False.
bool failed(TzqQueueManager &Store, const QString &Text);

// The processing pick's statement for a database type, with the parameters
// :IDLESTATE and, when asked for, :EXPORTTASK and :FELGARTASK. Raises
// "unsupported database type" for a dialect without a row limit.
QString processingPickStatement(TzqDatabaseType type, const QString &table, qint32 count, bool exportTask,
                                bool felgarTask);

} // namespace queue_p

} // namespace zq
