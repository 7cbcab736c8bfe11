/*
 * Builds and removes the per-test environment: a registry folder, a system folder, start arguments
 * and a program folder, all set before the test body runs. The two database helpers are called by
 * tests that need them, and both put their work under the same temporary folder.
 */
#include "UiFixture.h"

#include "platform/db/Database.h"
#include "platform/os/Arguments.h"
#include "services/zqConfigManager.h"
#include "services/zqSQL.h"
#include "support/DataLink.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"
#include "ui/zqTranslation.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq::test {

void UiTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Must come before the registry write below, which is meant for the hives in this test's
    // folder.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
    m_sys = m_dir.file(QStringLiteral("talvo")) + u'/';
    QDir().mkpath(m_sys + QStringLiteral("cfg"));
    QDir().mkpath(m_sys + QStringLiteral("sys"));
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                          QStringLiteral("Path"), rtl::Variant(m_sys));
    os::SetStartArguments({QStringLiteral("zqdovra")});
    // The program's folder of the test: nothing beside the test program in the build tree is read.
    QDir().mkpath(m_dir.file(QStringLiteral("program")));
    TzqTranslationTools::SetProgramFolder(m_dir.file(QStringLiteral("program")));
}

void UiTest::TearDown()
{
    // The program folder and the start arguments are process-wide settings, so they are put back
    // for the next test.
    TzqTranslationTools::SetProgramFolder({});
    os::ResetStartArguments();
    ::zq::test::UseCaseHives();
}

void UiTest::setUpConfigStore()
{
    const QString cs = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.file(QStringLiteral("cfg.db"));
    {
        // The connection lives in its own block and is gone before the data-link file starts
        // pointing at the database.
        db::Connection c(cs);
        c.Open();
        TzqConfigManager::CreateTables(c);
    }
    writeDataLink(m_sys, cs);
}

QString UiTest::translationDatabase(DbBackend backend, QString &missing)
{
    const QString cs = freshDatabase(backend, m_dir, QStringLiteral("lang"), missing);
    // An empty connection string means the backend is missing; it is handed on before a connection
    // is tried, with the reason in the caller's string.
    if (cs.isEmpty())
        return cs;
    db::Connection c(cs);
    c.Open();
    RunSqlScript(c, QStringLiteral(ZQ_UI_SQL_DIR "/zq_language.") + SqlScriptDialect(c) +
                        QStringLiteral(".sql"));
    return cs;
}

QString UiTest::artifactFolder()
{
    QDir().mkpath(QStringLiteral(ZQ_ARTIFACT_DIR));
    return QStringLiteral(ZQ_ARTIFACT_DIR);
}

} // namespace zq::test
