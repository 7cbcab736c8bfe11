#pragma once

// The local queue server as a peer: its executable started on a free loopback port over a fresh
// database (a SQLite file, or a database on the tests' MariaDB server), with work queues in the
// configuration tree, users added through the server's own command, and a registry of the test's
// own for the client's application sessions.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "services/zqConfigManager.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace zq::test {

// One running server process; ended when the object goes.
class QueueServerProcess
{
public:
    QueueServerProcess(const QString &connectionString, const QStringList &extraArgs);
    ~QueueServerProcess();
    bool ok() const { return m_port > 0; }
    QString why() const { return m_why; }
    int port() const { return m_port; }
    QString url() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_why;
};

// The text of what a call raised; empty when it did not raise.
template <typename F> QString raised(F &&f)
{
    try {
        f();
    } catch (const rtl::Exception &e) {
        return e.Message.isEmpty() ? QStringLiteral("<raised>") : e.Message;
    }
    return {};
}

// The server program run once to its end: its exit code, with what it wrote.
int runQueueServer(const QStringList &args, const QByteArray &input, QByteArray *output = nullptr);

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
    void addQueue(const QString &path, const QString &id);
    // One statement on the database beside the server.
    void execute(const QString &sql);
    QString scalar(const QString &sql);

    TempDir m_dir;
    QString m_cs;
    std::unique_ptr<TzqConfigManager> m_cfg;
};

inline const QString kInvoicesQueueId = QStringLiteral("11111111111111111111111111111111");
inline const QString kOrdersQueueId = QStringLiteral("22222222222222222222222222222222");
inline const QString kSharedQueueId = QStringLiteral("33333333333333333333333333333333");

} // namespace zq::test
