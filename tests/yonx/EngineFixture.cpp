/*
 * Supplies the engine tests with sample libraries, either published as configuration values or
 * loaded from a copy in the test's folder. SetUp names the host program and shortens the call
 * timeout before a test can load an engine. The id returned by load is then the handle for reading
 * an engine's call log and its host's process id.
 */
#include "EngineFixture.h"

#include "system/zqBase64.h"
#include "system/zqFiles.h"

#include <QtCore/QFile>

namespace zq::test {

QString EngineHostProgram()
{
    return QStringLiteral(ZQ_ENGINEHOST_PROGRAM);
}

QString BuiltSampleEngine(const QString &name)
{
    return QStringLiteral(ZQ_SAMPLE_ENGINES) + u'/' + name + QStringLiteral(".so");
}

void PublishSampleEngine(TzqConfigManager &cfg, const QString &node, const QString &sample, bool unicode)
{
    const QString library = BuiltSampleEngine(sample);
    QByteArray bytes;
    ASSERT_TRUE(TzqFiles::LoadFileToString(library, bytes));
    // A failed assertion leaves only this lambda: the test is marked as failed, but the remaining
    // values are still written.
    auto set = [&](const char *name, const rtl::Variant &value) {
        ASSERT_TRUE(cfg.SetConfigValue(node, QString::fromLatin1(name), value)) << cfg.Message.toStdString();
    };
    set("LibraryHash Linux64", rtl::Variant(QString::fromLatin1(TzqMD5::GetMD5FromFile(library))));
    set("LibraryData Linux64", rtl::Variant(QString::fromLatin1(TzqBase64::StrToBase64(bytes, false))));
    set("LibraryConfig", rtl::Variant(QStringLiteral("config of ") + sample));
    set("UnicodeSupport", rtl::Variant(unicode));
}

void EngineTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    engine::SetHostProgram(EngineHostProgram());
    engine::SetCallTimeout(20000);
}

void EngineTest::TearDown()
{
    // The timeout is set outside the fixture object and would outlast it, so the longer value is
    // put back for later tests.
    engine::SetCallTimeout(600000);
}

QString EngineTest::engineFile(const QString &name) const
{
    const QString copy = m_dir.file(name + QStringLiteral(".so"));
    // QFile::copy does not overwrite, so a second request for the same engine has to reuse the
    // first copy.
    if (!QFile::exists(copy)) {
        EXPECT_TRUE(QFile::copy(BuiltSampleEngine(name), copy)) << name.toStdString();
    }
    return copy;
}

qint32 EngineTest::load(TzqClientEngineManager &manager, const QString &name, TEngineType type, bool wide,
                        const QString &config) const
{
    const qint32 id = manager.RegisterEngine(name, engineFile(name), config, QByteArray(), wide, type);
    // A failed initialisation is recorded without ending the test, and the id is returned either
    // way.
    EXPECT_TRUE(manager.InitializeEngine(id)) << manager.Message.toStdString();
    return id;
}

QString EngineTest::callLog(TzqClientEngineManager &manager, qint32 id)
{
    QString log;
    EXPECT_EQ(manager.ExecEngineFuncExt(id, 999, QString(), log), 0) << manager.Message.toStdString();
    return log;
}

QString EngineTest::hostOf(TzqClientEngineManager &manager, qint32 id)
{
    QString pid;
    manager.ExecEngineFuncExt(id, 997, QString(), pid);
    return pid;
}

} // namespace zq::test
