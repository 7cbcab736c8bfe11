#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>

// What the private MariaDB servers of the tests share: the single server and the cluster's nodes.
namespace zq::test::mariadb {

QString findProgram(const QString &name);
// A loopback port outside the ephemeral range, free now and kept from other test processes while
// this one runs.
int freePort();
// The last lines of a server's log.
QString tail(const QString &file);
// An initialised data folder shared by every test program of this user and server build.
QString dataTemplate(const QString &installDb, const QString &daemon, QString &error);
// The daemon's command line for a small private server on a loopback port.
QList<QByteArray> daemonArgs(const QString &daemon, const QString &data, const QString &socket, int port,
                             const QString &log, const QString &pidFile);

enum class Start { Up, Died, TimedOut };
// Waits until the server of that process answers on the port.
Start waitUntilUp(qint64 pid, int port, std::chrono::seconds limit);

} // namespace zq::test::mariadb
