/*
 * Gives each document test an installation of its own in a temporary folder, and each store test
 * also a new database with its tables, a data-link file and one configured queue. The store
 * fixture runs the base SetUp first because the link file goes into the system folder made there.
 * The tables must exist before the first configuration value is written.
 */
#include "DocumentFixture.h"

#include "platform/db/Database.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq::test {

void DocumentTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Must come before the first registry write below, so that the write lands in the temporary
    // folder.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
    m_sys = m_dir.file(QStringLiteral("talvo")) + u'/';
    QDir().mkpath(m_sys + QStringLiteral("cfg"));
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                          QStringLiteral("Path"), rtl::Variant(m_sys));
}

void DocumentTest::TearDown()
{
    ::zq::test::UseCaseHives();
}

void DocumentStoreTest::SetUp()
{
    DocumentTest::SetUp();
    // A fatal assertion leaves just the function it stands in, so a failure in the base SetUp has
    // to be checked for here.
    if (HasFatalFailure())
        return;
    // The name of a parameterized test has the parameter after a slash, so "Reads/SQLite" becomes
    // "reads". The cut at 40 characters keeps the database name short.
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                             .section(u'/', 0, 0)
                             .left(40)
                             .toLower();
    QString missing;
    m_cs = freshDatabase(GetParam(), m_dir, QStringLiteral("doc_") + name, missing);
    ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
    {
        db::Connection c(m_cs);
        c.Open();
        TzqConfigManager::CreateTables(c);
        TzqQueueManager::CreateTables(c);
        TzqYonxManager::CreateTables(c);
    }
    // The installation's data-link file names the database.
    const QString link = GetParam() == DbBackend::SQLite ? QStringLiteral("Provider=SQLite;") + m_cs : m_cs;
    // SQLite's connection string needs the provider put in front; the other backend's is written
    // unchanged.
    ASSERT_TRUE(TzqTools::CreateUDLFile(m_sys + QStringLiteral("cfg/zqsyscfg.udl"), link));

    const QString queue = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues") + kInvoicesQueue;
    setConfig(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"), QStringLiteral("BlobPath"),
              m_dir.file(QStringLiteral("yonxblobs")) + u'/');
    setConfig(queue, QStringLiteral("Id"), QStringLiteral("11111111111111111111111111111111"));
    // These two values are stored as booleans, which setConfig, taking text, cannot do.
    TzqConfigManager cfg(false, m_cs, QStringLiteral("zq_configuration"));
    cfg.SetConfigValue(queue, QStringLiteral("Active"), rtl::Variant(true));
    cfg.SetConfigValue(queue, QStringLiteral("SingleInstance"), rtl::Variant(false));
}

void DocumentStoreTest::setConfig(const QString &key, const QString &name, const QString &value)
{
    TzqConfigManager cfg(false, m_cs, QStringLiteral("zq_configuration"));
    // A failure here ends this helper, not the caller, which goes on with its next statement.
    ASSERT_TRUE(cfg.SetConfigValue(key, name, rtl::Variant(value))) << cfg.Message.toStdString();
}

} // namespace zq::test
