// The printing tests' scheduler is taken for ready only once it answers requests, and it takes its
// queue before any test prints.
#include "support/MariaDbServer_p.h"
#include "support/PrintServer.h"
#include "support/TempDir.h" // ZQ_REQUIRE_PEER

#include <QtCore/QProcess>
#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(PrintServer, IsReadyOnlyOnceItAnswersAndHasItsQueue)
{
    // Nothing listens on a fresh port: no scheduler is ready there.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(test::mariadb::freePort());
    QString said;
    EXPECT_FALSE(test::PrintServer::answers(nobody, &said)) << said.toStdString();

    test::PrintServer *server = test::PrintServer::instance();
    ZQ_REQUIRE_PEER(server->available(), server->error().toStdString());
    const QString address = qEnvironmentVariable("CUPS_SERVER");
    ASSERT_FALSE(address.isEmpty()) << "the process's clients ask the private scheduler";
    EXPECT_TRUE(test::PrintServer::answers(address, &said)) << said.toStdString();
    QProcess accepting;
    accepting.start(QStringLiteral("lpstat"),
                    {QStringLiteral("-h"), address, QStringLiteral("-a"), server->queue()});
    ASSERT_TRUE(accepting.waitForFinished(-1));
    EXPECT_EQ(accepting.exitCode(), 0) << accepting.readAllStandardError().constData();
    EXPECT_TRUE(accepting.readAllStandardOutput().contains("accepting requests"));
}

} // namespace
} // namespace zq
