#pragma once

// A local queue server for the benchmarks: its own registry and system folder in a temporary
// folder, a SQLite store there (or a database of the tests' MariaDB server) with the user "bench" (password
// "bench-pw", every right), the blob folder and the queues given.

#include "services/zqConfigManager.h"

#include "QueueServerFixture.h"
#include "support/MariaDbServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <utility>

namespace zq::bench {

struct BenchQueueServer
{
    QTemporaryDir dir;
    QString cs;
    std::unique_ptr<test::QueueServerProcess> server;
    QString why;

    // Queues: their paths below "Queues" ("BENCH/Pages") with their ids. With mariadb, the store
    // is a database of the tests' MariaDB server named after the benchmark.
    bool startServer(const QList<std::pair<QString, QString>> &queues, const QString &mariadbName = QString())
    {
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("hives"))));
        const QString sys = dir.filePath(QStringLiteral("talvo")) + u'/';
        QDir().mkpath(sys);
        // Outside the test tree the machine's hive stays where it is: the system folder comes
        // from the environment.
        qputenv("TALVOSYS", QFile::encodeName(sys));
        if (!mariadbName.isEmpty()) {
            test::MariaDbServer *maria = test::MariaDbServer::instance();
            if (!maria->available()) {
                why = maria->error();
                return false;
            }
            cs = maria->connectionString(maria->createDatabase(mariadbName));
        } else {
            cs = QStringLiteral("Data Source=") + dir.filePath(QStringLiteral("bench.db"));
        }
        QByteArray out;
        if (test::runQueueServer({QStringLiteral("--database"), cs, QStringLiteral("--add-user"),
                                  QStringLiteral("bench"), QStringLiteral("--rights"), QStringLiteral("all"),
                                  QStringLiteral("--applications"), QStringLiteral("*")},
                                 "bench-pw\n", &out) != 0) {
            why = QStringLiteral("adding the user failed: ") + QString::fromLocal8Bit(out);
            return false;
        }
        {
            TzqConfigManager cfg(false, cs, QStringLiteral("zq_configuration"));
            cfg.SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                               QStringLiteral("BlobPath"),
                               rtl::Variant(dir.filePath(QStringLiteral("blobs")) + u'/'));
            for (const auto &[path, id] : queues) {
                const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/") + path;
                cfg.SetConfigValue(node, QStringLiteral("Id"), rtl::Variant(id));
                cfg.SetConfigValue(node, QStringLiteral("Active"), rtl::Variant(true));
            }
        }
        // ZQ_BENCH_QUEUESERVER runs another build's server (a copy kept for before/after runs).
        // One user runs every client of a benchmark: the bound of one user's requests served at
        // once (taken and given back by each request as always) admits as many as the workers.
        server = std::make_unique<test::QueueServerProcess>(
            cs, QStringList{QStringLiteral("--max-user-requests"), QStringLiteral("64")},
            qEnvironmentVariable("ZQ_BENCH_QUEUESERVER"));
        if (!server->ok()) {
            why = server->why();
            return false;
        }
        return true;
    }
};

} // namespace zq::bench
