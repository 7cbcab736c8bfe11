#pragma once

// The local queue server as a peer: its executable started on a free loopback port over a fresh
// database (a SQLite file, or a database on the tests' MariaDB server), with work queues in the
// configuration tree, users added through the server's own command, and a registry of the test's
// own for the client's application sessions.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "services/zqConfigManager.h"
#include "support/MariaDbServer.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QLatin1StringView>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryFile>
#include <gtest/gtest.h>

#include <memory>

namespace zq {
class TzqYonxClientTools;
} // namespace zq

namespace zq::test {

// One running server process; ended when the object goes.
class QueueServerProcess
{
public:
    // The server program of the build unless another is given.
    QueueServerProcess(const QString &connectionString, const QStringList &extraArgs,
                       const QString &program = QString());
    ~QueueServerProcess();
    bool ok() const { return m_port > 0; }
    QString why() const { return m_why; }
    int port() const { return m_port; }
    QString url() const;
    // Ends the process at once, as kill -9 does.
    void kill();
    // Asks the process to stop, as an administrator does, and waits for its end; true when it ended
    // by itself with code 0.
    bool stop();
    // What the server logged: kept in a file, which a busy server never fills as it would a pipe
    // nobody reads, and shown when the test that ran it failed.
    QString logText() const;

private:
    std::unique_ptr<QTemporaryFile> m_log;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_why;
};

// The PBKDF2 rounds of every server and added user of the tests.
constexpr int kTestPasswordRounds = 1000;
// The server program of the build.
QString queueServerProgram();
// The server program run once to its end: its exit code, with what it wrote.
int runQueueServer(const QStringList &args, const QByteArray &input, QByteArray *output = nullptr,
                   const QString &program = QString(), const QString &workingDirectory = QString());

// A server's answer: its status and body.
struct ServerAnswer
{
    qint32 Code = 0;
    QByteArray Body;
    QByteArray RawHeaders;
};

class QueueServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The database, its work queues and the users "alice" (password "secret-a", the rights given
    // here, every application) and "bob" (no rights, only OKREL/Shared).
    void prepare(DbBackend backend, const QString &aliceRights);
    // A server on the prepared database.
    std::unique_ptr<QueueServerProcess> startServer(const QStringList &extraArgs = {});
    // A client of a server (m_server unless another is given) with a user's log-on data, alice's
    // unless others are given; and the same logged on.
    std::unique_ptr<TzqYonxClientTools> client(const QString &user = QStringLiteral("alice"),
                                               const QString &password = QStringLiteral("secret-a"),
                                               const QueueServerProcess *server = nullptr) const;
    std::unique_ptr<TzqYonxClientTools> loggedOn(const QString &user = QStringLiteral("alice"),
                                                 const QString &password = QStringLiteral("secret-a"),
                                                 const QueueServerProcess *server = nullptr) const;
    void addQueue(const QString &path, const QString &id);
    // Replaces a user's rights ("all" or names separated by ","): the server reads them per request.
    void setRights(const QString &user, const QString &rights);
    // The queue's application trains into an extraction project of that name and id.
    void trainInto(const QString &queue, const QString &project, const QString &projectId);
    // One request to m_server as the test makes it, headers and all.
    ServerAnswer send(QLatin1StringView command, const QString &query, const QByteArray &method = "GET",
                      const QByteArray &body = {}, const QList<QByteArray> &headers = {}) const;
    // One statement on the database beside the server.
    void execute(const QString &sql);
    // The processing queue's table, for the server's exports.
    void createQueueTables();
    QString scalar(const QString &sql);
    // The folder of what a session staged for its document, wherever below the staging folder it
    // lies; empty when there is none.
    QString stagedFolderOf(const QString &sessionId) const;

    TempDir m_dir;
    QString m_cs;
    std::unique_ptr<TzqConfigManager> m_cfg;
    std::unique_ptr<QueueServerProcess> m_server;
};

inline const QString kInvoicesQueueId = QStringLiteral("11111111111111111111111111111111");
inline const QString kOrdersQueueId = QStringLiteral("22222222222222222222222222222222");
inline const QString kSharedQueueId = QStringLiteral("33333333333333333333333333333333");
// The paths of the invoices queue and the shared one.
inline const QString kInvoices = QStringLiteral("/YONX/DOVRA/Invoices");
inline const QString kShared = QStringLiteral("/YONX/OKREL/Shared");

} // namespace zq::test
