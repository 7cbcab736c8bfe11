#pragma once

// Document tests: an installation of the test's own (system folder, registry) and, for the store
// tests, one fresh database (a SQLite file or a database of the tests' MariaDB server) that holds
// the configuration, processing-queue and queue-server tables, reached through the installation's
// data-link file as the stores reach it, with one work queue of the queue server.

#include "script/zqDocument.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace zq::test {

class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir m_dir;
    QString m_sys;
};

class DocumentStoreTest : public DocumentTest, public ::testing::WithParamInterface<DbBackend>
{
protected:
    void SetUp() override;

    // A configuration value of the test's database.
    void setConfig(const QString &key, const QString &name, const QString &value);

    QString m_cs;
};

inline const QString kInvoicesQueue = QStringLiteral("/DOVRA/Invoices");

} // namespace zq::test
