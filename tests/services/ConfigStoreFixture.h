#pragma once

// A fresh configuration table (and document log tables) per test, on a SQLite file or on the
// MariaDB server of the tests, made from the table definitions the product ships. The registry
// and the system folder belong to the test alone.

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <memory>

namespace zq::test {

class ConfigStoreTest : public ::testing::TestWithParam<DbBackend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
        m_sys = m_dir.file(QStringLiteral("talvo")) + u'/';
        QDir().mkpath(m_sys);
        TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                              QStringLiteral("Path"), rtl::Variant(m_sys));
        QString missing;
        const QString name =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .section(u'/', 0, 0)
                .left(40)
                .toLower();
        m_cs = freshDatabase(GetParam(), m_dir, QStringLiteral("cfg_") + name, missing);
        ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
        createTables(m_cs);
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }

    void createTables(const QString &cs)
    {
        db::Connection c(cs);
        c.Open();
        TzqConfigManager::CreateTables(c);
    }

    std::unique_ptr<TzqConfigManager> store(bool harnInit = false)
    {
        auto s = std::make_unique<TzqConfigManager>(harnInit, m_cs, QStringLiteral("zq_configuration"));
        s->CacheCheckTime = 0;
        return s;
    }

    // Rows of the table with that KEYNAME.
    int rowsNamed(const QString &keyName)
    {
        db::Connection c(m_cs);
        db::DataSet q(&c);
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM zq_configuration WHERE KEYNAME = :K"));
        q.GetParameters().ParamByName(QStringLiteral("K")).Value = rtl::Variant(keyName);
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    }

    TempDir m_dir;
    QString m_sys;
    QString m_cs;
};

} // namespace zq::test
