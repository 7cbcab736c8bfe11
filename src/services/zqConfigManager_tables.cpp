// The tables of the configuration tree and the document log, as the library ships them.

#include "services/zqConfigManager.h"

#include "platform/db/Database.h"
#include "services/zqSQL.h"

namespace zq {

void TzqConfigManager::CreateTables(db::Connection &Connection)
{
    RunSqlScript(Connection, QStringLiteral(":/zq/services/sql/zq_tables.") + SqlScriptDialect(Connection) +
                                 QStringLiteral(".sql"));
}

} // namespace zq
