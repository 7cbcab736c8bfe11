// The processing-queue table, as the library ships it.

#include "queue/zqQueueManager.h"

#include "platform/db/Database.h"
#include "services/zqSQL.h"

namespace zq {

void TzqQueueManager::CreateTables(db::Connection &Connection)
{
    RunSqlScript(Connection, QStringLiteral(":/zq/queue/sql/zq_queue.") + SqlScriptDialect(Connection) +
                                 QStringLiteral(".sql"));
}

} // namespace zq
