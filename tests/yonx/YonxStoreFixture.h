#pragma once

// Queue-server store tests: a fresh database per test (a SQLite file or a database on the MariaDB
// server of the tests) with the shipped table definitions, a configuration tree with work queues,
// a blob folder and a registry of the test's own.

#include "platform/rtl/Variant.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "yonx/zqYonxManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace zq::test {

// Prepares a database for stores: tables created; the connection string, empty when missing.
QString freshYonxDatabase(DbBackend backend, const TempDir &dir, const QString &name, QString &missing);

inline const QString kQueuesNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues");
inline const QString kBasicsNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");

class YonxStoreTest : public ::testing::TestWithParam<DbBackend>
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A work queue below the Queues node ("DOVRA/Invoices"), active unless the properties say so.
    void addQueue(const QString &path, const QString &id,
                  const QList<std::pair<QString, rtl::Variant>> &props = {});
    std::unique_ptr<TzqYonxManager> store();
    // The single value of a query (first column of the first row), as text.
    QString scalar(const QString &sql);
    // A loose blob of a queue, uploaded with CreateBlobRecord; its id.
    QByteArray upload(TzqYonxManager &s, const QString &queue, const QString &user, const QByteArray &data,
                      qint32 sortId = -1, const QString &stack = QString());
    // A tack of two data blobs with index values; the record as stored.
    TDocumentQueueRecord makeTack(TzqYonxManager &s, const QString &queue, const QString &user,
                                  const QString &stack = QString(), qint32 priority = 0);

    TempDir m_dir;
    QString m_sys;
    QString m_cs;
    QString m_blobs;
    std::unique_ptr<TzqConfigManager> m_cfg;
};

inline TzqMetaField metaField(const QString &name, const QString &external, const QString &value)
{
    TzqMetaField f;
    f.IntField = name;
    f.ExtField = external;
    f.Value = value;
    return f;
}

// A small one-page PNG image.
QByteArray pngBytes();
// Every line a logger has kept, one text.
QString loggedText(const TzqConsoleTools &log);

// Ids of the test queues.
inline const QString kInvoicesId = QStringLiteral("11111111111111111111111111111111");
inline const QString kOrdersId = QStringLiteral("22222222222222222222222222222222");
inline const QString kSharedId = QStringLiteral("33333333333333333333333333333333");
inline const QString kSingleId = QStringLiteral("44444444444444444444444444444444");

} // namespace zq::test
