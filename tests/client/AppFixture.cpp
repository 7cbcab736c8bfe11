/*
 * Prepares client tests that need an application with recognition: short thread timings and engine
 * time-outs around each test, a configuration of engines, schemes and fields, and a queue server
 * started on it. serveApplication has to come first, since openedCore and upload both talk to the
 * server it starts. waitFor then lets a test follow work done elsewhere while its own thread's
 * events keep running.
 */
#include "AppFixture.h"

#include "EngineFixture.h"

#include "client/zqDovraThreads.h"
#include "platform/engine/EngineHost.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

namespace zq::dovra::test {

void ClientAppTest::SetUp()
{
    ClientTest::SetUp();
    engine::SetHostProgram(zq::test::EngineHostProgram());
    engine::SetCallTimeout(20000);
    CompilerTiming() = TzqCompilerTiming{10, 20, 100, 50};
}

void ClientAppTest::TearDown()
{
    // Both settings outlive the test object. They go back to fixed values, a default-constructed
    // timing and 600000, not to whatever was set before SetUp.
    CompilerTiming() = TzqCompilerTiming{};
    engine::SetCallTimeout(600000);
    ClientTest::TearDown();
}

void ClientAppTest::set(const QString &node, const QString &name, const rtl::Variant &value)
{
    ASSERT_TRUE(m_cfg->SetConfigValue(node, name, value)) << m_cfg->Message.toStdString();
}

void ClientAppTest::serveApplication(const std::function<void()> &More)
{
    prepare(zq::test::DbBackend::SQLite, QStringLiteral("all"));
    // A failed assertion or a skip inside prepare returns only from prepare, so it is checked here
    // before m_cfg is used.
    if (HasFatalFailure() || IsSkipped())
        return;
    zq::test::PublishSampleEngine(*m_cfg, QStringLiteral("/talvo/Engines/Recognition/OCR"),
                                  QStringLiteral("zqtest_reco8"), false);
    zq::test::PublishSampleEngine(*m_cfg, QStringLiteral("/talvo/Engines/Recognition/SCO"),
                                  QStringLiteral("zqtest_sco"), true);
    const QString scheme = QStringLiteral("/talvo/Schemes/Recognition/Inv");
    set(scheme, QStringLiteral("Unit"), rtl::Variant(QStringLiteral("mm")));
    set(scheme + QStringLiteral("/A"), QStringLiteral("RecognitionEngine"),
        rtl::Variant(QStringLiteral("OCR")));
    set(scheme + QStringLiteral("/A"), QStringLiteral("Zone"), rtl::Variant(QStringLiteral("10,20,300,40")));
    set(scheme + QStringLiteral("/A"), QStringLiteral("TargetField"), rtl::Variant(QStringLiteral("AMOUNT")));
    set(scheme + QStringLiteral("/NoEngine"), QStringLiteral("TargetField"),
        rtl::Variant(QStringLiteral("NOTE")));
    set(kInvoicesNode, QStringLiteral("RecognitionScheme"), rtl::Variant(QStringLiteral("Inv")));
    set(kInvoicesNode, QStringLiteral("SCOEngine"), rtl::Variant(QStringLiteral("SCO")));
    set(kInvoicesNode, QStringLiteral("HeaderFieldScheme"), rtl::Variant(QStringLiteral("Head")));
    // Fields names the child nodes, Amount and Note, while SubjectFields lists their TechnicalName
    // values, AMOUNT and NOTE. AMOUNT is also what zone A's TargetField holds.
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    set(head, QStringLiteral("Fields"), rtl::Variant(QStringLiteral("Amount,Note")));
    set(head, QStringLiteral("SubjectFields"), rtl::Variant(QStringLiteral("AMOUNT,NOTE")));
    set(head + QStringLiteral("/Amount"), QStringLiteral("TechnicalName"),
        rtl::Variant(QStringLiteral("AMOUNT")));
    set(head + QStringLiteral("/Note"), QStringLiteral("TechnicalName"),
        rtl::Variant(QStringLiteral("NOTE")));
    set(head + QStringLiteral("/Note"), QStringLiteral("FieldType"), rtl::Variant(qint32(3)));
    // Runs after the defaults, so it can overwrite any of them.
    if (More)
        More();
    // m_cfg is set by now, so serve skips its own prepare and these rights go unused; those passed
    // to prepare above count.
    serve(QStringLiteral("all"));
}

std::unique_ptr<ScriptedCore> ClientAppTest::openedCore()
{
    auto core = loggedOnCore();
    core->LoadYonxQueues();
    core->LoadApplication(kInvoices, QString(), true);
    return core;
}

QString ClientAppTest::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.file(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

QString ClientAppTest::upload(const QString &file, qint32 SortId)
{
    TzqYonxClientTools c(m_server->url());
    c.UserName = QStringLiteral("alice");
    c.Password = QStringLiteral("secret-a");
    EXPECT_TRUE(c.CreateSession());
    c.UploadBlob(file, QString(), kInvoices, TIdType(), TIdType(), SortId, false, false);
    // The first page with this sort id wins, so a SortId already used in the queue can give the
    // earlier page's id. Without a match the result is empty.
    for (const zq::TzqBlob &b : TzqYonxClientTools::GetBlobsFromBlobListXML(c.GetBlobListXML(kInvoices)))
        if (b.SortId == SortId)
            return QString::fromLatin1(b.BlobRefId);
    return {};
}

bool ClientAppTest::waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(180000);
    while (!done()) {
        // The condition may have turned true since the loop tested it, so it is asked once more at
        // the deadline. done() therefore has to bear repeated calls.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

} // namespace zq::dovra::test
