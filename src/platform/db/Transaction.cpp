#include "platform/db/Database.h"
#include "platform/db/Logging.h"

#include <QtCore/QRandomGenerator>

#include <chrono>
#include <thread>

namespace zq::db {

bool TransactionMayBeRetried(const rtl::Exception &error)
{
    // A deadlock, which is also how a cluster node reports a transaction that lost certification
    // to a concurrent one on another node; and a node that is not (or no longer) part of the
    // cluster's primary component.
    return error.Message.contains(QLatin1String("Deadlock found"), Qt::CaseInsensitive) ||
           error.Message.contains(QLatin1String("WSREP has not yet prepared node"), Qt::CaseInsensitive);
}

void RollbackFailedTransaction(Connection &connection)
{
    if (!connection.InTransaction())
        return;
    try {
        connection.RollbackTrans();
    } catch (const rtl::Exception &e) {
        qCWarning(lcDb) << "rollback of a failed transaction failed:" << e.Message;
    }
}

bool RetryTransaction(Connection &connection, const rtl::Exception &error, int attempt, int attempts)
{
    RollbackFailedTransaction(connection);
    return RunTransactionAgain(error, attempt, attempts);
}

bool RunTransactionAgain(const rtl::Exception &error, int attempt, int attempts)
{
    if (attempt >= attempts || !TransactionMayBeRetried(error))
        return false;
    // 5 ms doubled with each attempt up to half a second, each between half and one and a half
    // times that.
    const qint64 base = qMin<qint64>(qint64(5) << qMin(attempt - 1, 20), 500);
    const qint64 pause = base / 2 + qint64(QRandomGenerator::global()->bounded(quint32(base) + 1));
    qCWarning(lcDb) << "transaction failed, running it again in" << pause << "ms (attempt" << attempt + 1
                    << "of" << attempts << "):" << error.Message;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return true;
}

bool IsDuplicateKey(const rtl::Exception &error)
{
    return error.Message.contains(QLatin1String("Duplicate entry"), Qt::CaseInsensitive) ||
           error.Message.contains(QLatin1String("UNIQUE constraint failed"), Qt::CaseInsensitive);
}

} // namespace zq::db
