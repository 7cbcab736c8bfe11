// The store's tables, as the library ships them.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqSQL.h"

namespace zq {

void TzqYonxManager::CreateTables(db::Connection &Connection)
{
    CheckDatabase(Connection);
    RunSqlScript(Connection, QStringLiteral(":/zq/yonx/sql/zq_yonx_tables.") + SqlScriptDialect(Connection) +
                                 QStringLiteral(".sql"));
}

// The store's tables and statements (row limits among them) are written for these two only.
void TzqYonxManager::CheckDatabase(const db::Connection &Connection)
{
    const db::DriverKind kind = Connection.Kind();
    if (kind == db::DriverKind::SQLite || kind == db::DriverKind::MariaDB)
        return;
    throw rtl::Exception(
        QStringLiteral("the queue-server store works on SQLite and MariaDB/MySQL databases only; "
                       "the connection leads to \"%1\"")
            .arg(Connection.Provider()));
}

} // namespace zq
