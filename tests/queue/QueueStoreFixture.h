#pragma once

// A processing-queue store per test over a fresh database (a SQLite file or a database of the
// tests' MariaDB server) whose tables come from the definitions the product ships, reached
// through the installation's data-link file as the store reaches it.

#include "platform/db/Database.h"
#include "queue/zqQueueManager.h"
#include "services/ConfigStoreFixture.h"
#include "support/DataLink.h"

#include <QtCore/QFile>

#include <memory>

namespace zq::test {

class QueueStoreTest : public ConfigStoreTest
{
protected:
    void SetUp() override
    {
        ConfigStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeDataLink(m_sys, m_cs);
        {
            db::Connection c(m_cs);
            c.Open();
            TzqQueueManager::CreateTables(c);
        }
        m_store = std::make_unique<TzqQueueManager>();
    }
    void TearDown() override
    {
        m_store.reset();
        ConfigStoreTest::TearDown();
    }

    QString dialect() const
    {
        return GetParam() == DbBackend::SQLite ? QStringLiteral("sqlite") : QStringLiteral("mysql");
    }

    void exec(const QString &sql)
    {
        db::Connection c(m_cs);
        c.Open();
        c.Execute(sql);
    }

    // The rows of a query, every value as text (NULL as "<null>").
    QList<QStringList> rows(const QString &sql)
    {
        db::Connection c(m_cs);
        // On a cluster the reads wait for what the other nodes committed before.
        if (GetParam() == DbBackend::Cluster)
            c.Execute(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        db::DataSet q(&c);
        q.SetCommandText(sql);
        q.Open();
        QList<QStringList> out;
        for (; !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << (q.Fields(i).Value().isNull() ? QStringLiteral("<null>") : q.Fields(i).AsString());
            out << row;
        }
        return out;
    }
    QStringList column(const QString &sql)
    {
        QStringList out;
        for (const QStringList &row : rows(sql))
            out << row.value(0);
        return out;
    }

    QString blobPath() const { return m_store->BlobPath; }

    std::unique_ptr<TzqQueueManager> m_store;
};

} // namespace zq::test
