#pragma once

// The Qt connection behind a connection string's driver settings, for code that talks to the
// driver itself: Connection opens its own through it, tests and benchmarks the plain driver they
// compare with.

#include "platform/db/Database.h"

#include <QtSql/QSqlDatabase>

namespace zq::db {

// A Qt connection of that name with the settings' driver, database, host, account and options,
// not yet opened; invalid when the driver is not installed.
QSqlDatabase AddQtDatabase(const DriverSettings &settings, const QString &name);

} // namespace zq::db
