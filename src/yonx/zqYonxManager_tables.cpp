// The store's tables, as the library ships them.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "services/zqSQL.h"

namespace zq {

void TzqYonxManager::CreateTables(db::Connection &Connection)
{
    RunSqlScript(Connection, QStringLiteral(":/zq/yonx/sql/zq_yonx_tables.") + SqlScriptDialect(Connection) +
                                 QStringLiteral(".sql"));
}

} // namespace zq
