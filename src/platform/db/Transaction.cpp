#include "platform/db/Database.h"
#include "platform/db/Logging.h"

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
    qCWarning(lcDb) << "transaction failed, running it again (attempt" << attempt + 1 << "of" << attempts
                    << "):" << error.Message;
    return true;
}

} // namespace zq::db
