#pragma once

// Pieces every command file of the queue server shares.

#include "platform/db/Database.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <utility>

namespace zq::qserver {

Q_DECLARE_LOGGING_CATEGORY(lcQueueServer)

// Seconds since the epoch.
qint64 now();
QString newId();
QString boolText(bool value);

// An answer of name/value pairs as a configuration string.
QByteArray answer(const QList<std::pair<QString, rtl::Variant>> &values,
                  const QString &root = QStringLiteral("zqAnswer"));

// One statement with its named values; the rows it changed.
int execSql(db::Connection &c, const QString &sql, const QList<std::pair<QString, rtl::Variant>> &values);

} // namespace zq::qserver
