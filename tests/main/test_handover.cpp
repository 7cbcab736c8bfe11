// The hand-over socket: a calling process (the bridge stand-in) asks for the SAP export of the
// binding on view and reads its result file; and the status thread's announcement of new documents.
#include "EngineFixture.h"
#include "MainFixture.h"

#include "main/zqHandOver.h"
#include "main/zqStatusThread.h"
#include "platform/engine/EngineHost.h"
#include "platform/os/CopyData.h"
#include "platform/rtl/DateTime.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>

#include <unistd.h>

namespace zq::dovra::test {
namespace {

const TIdType kPage("b1000000000000000000000000000001");

// Tests the hand-over with a separate calling process, and the socket and the status thread on
// their own. For the hand-over tests, start() fills the configuration and database, logs a core on
// and registers an export engine. callingProcess then sends a request over the socket while the
// test's event loop answers it, and codeIn reads the return code out of what the process printed.
// The openSapQueue method plays the part of loading an application, so a second request finds a
// binding to export.
class HandOverTest : public MainTest
{
protected:
    void TearDown() override
    {
        // The engine manager hangs on the core's application, so its engines are finalized before
        // the core goes. Tests that do not call start() have no core, hence the null check.
        if (m_core && m_core->ActiveApplication.EngineManager)
            (void)m_core->ActiveApplication.EngineManager->FinalizeEngines();
        m_core.reset();
        // The timeout is set for the process, not for this fixture. start() lowers it to 20000,
        // and it is put back here so that later tests do not inherit the short one.
        engine::SetCallTimeout(600000);
        MainTest::TearDown();
    }

    // Invoices is the SAP work queue of SAPUSER on the logical system PRDCLNT100; the workstation
    // starts with another application open, holding one binding of one cached page.
    void start()
    {
        prepare(zq::test::DbBackend::SQLite, QStringLiteral("all"));
        // A fatal failure or a skip inside prepare() ends just that function, so it has to be
        // asked for here, and again by each test after start().
        if (HasFatalFailure() || IsSkipped())
            return;
        // The lookup goes from the request's user and logical system to this queue. The queue
        // names the system as /PRD, and the node Systems/PRD gives its logical name. The values
        // are in lower case here while the request sends SAPUSER and PRDCLNT100, so the match must
        // ignore case.
        const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");
        m_cfg->SetConfigValue(node, QStringLiteral("SAPOLEApplication"), rtl::Variant(true));
        m_cfg->SetConfigValue(node, QStringLiteral("SAPUser"), rtl::Variant(QStringLiteral("sapuser")));
        m_cfg->SetConfigValue(node, QStringLiteral("SAPSystem"), rtl::Variant(QStringLiteral("/PRD")));
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/Basics/SAP/Systems/PRD"),
                              QStringLiteral("LogicalSystemName"),
                              rtl::Variant(QStringLiteral("prdclnt100")));
        // The binding is a row in the queue's table as well as an entry in memory: openSapQueue
        // puts the same id into Tacks[0].
        execute(QStringLiteral("INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE) "
                               "VALUES ('%1', '%2', 'NEW', '20260101000000000', '20260101000000000')")
                    .arg(kTack.toString(), zq::test::kInvoicesQueueId));
        serve();
        if (HasFatalFailure())
            return;
        m_core = loggedOnCore();
        engine::SetHostProgram(zq::test::EngineHostProgram());
        engine::SetCallTimeout(20000);
        TzqApplication &app = m_core->ActiveApplication;
        app.Active = true;
        app.YonxApplication.Id = TIdType(kAppId.toLatin1());
        app.YonxApplication.SAP.Active = true;
        // This name must equal the one the engine is registered under below, as it links the
        // application to its export engine.
        app.YonxApplication.SAP.Exportservice.Name = QStringLiteral("SAPEXPORT");
        const QString copy = m_dir.file(QStringLiteral("zqtest_export1.so"));
        ASSERT_TRUE(QFile::copy(zq::test::BuiltSampleEngine(QStringLiteral("zqtest_export1")), copy));
        app.EngineManager = std::make_shared<TzqClientEngineManager>();
        (void)app.EngineManager->RegisterEngine(QStringLiteral("SAPEXPORT"), copy, QStringLiteral("delete=0"),
                                                QByteArray(), true, zqET_ExportService);
    }
    // What the application opening does for the hand-over: the SAP queue's application with the
    // binding and its page.
    void openSapQueue(const QString &QueueId)
    {
        // Recorded so that a test can check which queue the lookup arrived at.
        m_opened << QueueId;
        m_core->ActiveApplication.YonxApplication.Id = TIdType(QueueId.toLatin1());
        m_core->CreateApplicationPaths();
        m_core->InitBlobs();
        m_core->InitTacks();
        m_core->Tacks[0].Active = true;
        m_core->Tacks[0].Id = kTack;
        TzqBlob &b = m_core->Blobs[0];
        b.Active = true;
        b.Id = kPage;
        b.TackId = kTack;
        b.Name = QStringLiteral("Page 1");
        b.Extension = QStringLiteral(".doc");
        // The flag says that the page is in the cache, so the file is written below to match it.
        b.Cached = true;
        const QString path = m_core->GetBlobCachePath(kPage) + kPage.toString().trimmed() + b.Extension;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failure here returns from this method alone; the hook that called it carries on and
        // the binding is not put on view.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("page");
        // The second request exports the binding on view, so the view has to point at it by then.
        m_core->ActiveApplication.View.TackId = kTack;
    }
    QString payload(const QString &Task, const QString &ResultFile) const
    {
        // Builds the request as configuration XML with the root zqSAPOLE. ResultXML names the file
        // in which the caller expects its result; the other values end up in the core's
        // SAPOptions.
        TzqConfigTools cfg;
        (void)cfg.AddConfigParam(QStringLiteral("Task"), rtl::Variant(Task), false, false);
        (void)cfg.AddConfigParam(QStringLiteral("SAPUserId"), rtl::Variant(QStringLiteral("SAPUSER")), false,
                                 false);
        (void)cfg.AddConfigParam(QStringLiteral("LogicalSystemName"),
                                 rtl::Variant(QStringLiteral("PRDCLNT100")), false, false);
        (void)cfg.AddConfigParam(QStringLiteral("ContentRepository"), rtl::Variant(QStringLiteral("A1")),
                                 false, false);
        (void)cfg.AddConfigParam(QStringLiteral("SAPLanguage"), rtl::Variant(QStringLiteral("DE")), false,
                                 false);
        (void)cfg.AddConfigParam(QStringLiteral("WorkId"), rtl::Variant(QStringLiteral("W1")), false, false);
        (void)cfg.AddConfigParam(QStringLiteral("ResultXML"), rtl::Variant(ResultFile), false, false);
        return QString::fromUtf8(cfg.BuiltConfigString(QStringLiteral("zqSAPOLE"), false, false, false));
    }
    // The bridge stand-in hands Payload over and prints its answer and result file; the test's
    // event loop serves the socket meanwhile.
    QString callingProcess(const QString &Socket, const QString &Payload, const QString &ResultFile)
    {
        // The payload travels to the process in a file, so the command line carries just its path.
        const QString file = m_dir.write(QStringLiteral("payload.xml"), Payload.toUtf8());
        QProcess bridge;
        // The socket is served on this same thread. A blocking wait would keep the request from
        // being answered while the process waits for that answer, so an event loop runs until the
        // process ends.
        QEventLoop loop;
        QObject::connect(&bridge, &QProcess::finished, &loop, &QEventLoop::quit);
        // A process that fails to start reports an error but no finish; without this connection
        // the loop would not end.
        QObject::connect(&bridge, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        bridge.start(QStringLiteral(ZQ_HANDOVER_PROGRAM), {Socket, QStringLiteral("1"), file, ResultFile});
        loop.exec();
        (void)bridge.waitForFinished(10000);
        EXPECT_EQ(bridge.exitCode(), 0) << bridge.readAllStandardError().toStdString();
        return QString::fromUtf8(bridge.readAllStandardOutput());
    }
    // Finds the return code in the printed output by skipping the text before the first '<' and
    // parsing the rest. Output without XML, XML that does not parse and a missing ReturnCode give
    // -1, which differs from the codes 0, 1 and 2 expected by the tests.
    static qint32 codeIn(const QString &Output)
    {
        TzqConfigTools cfg;
        QString root;
        const qsizetype at = Output.indexOf(u'<');
        if (at < 0 || !cfg.ParseConfigString(cfg.ConfigList, Output.mid(at).toUtf8(), root, false))
            return -1;
        return cfg.GetConfigParam(QStringLiteral("ReturnCode"), rtl::Variant(-1)).toInteger();
    }

    std::unique_ptr<TzqDovraTools> m_core;
    QStringList m_opened;
};

TEST_F(HandOverTest, CallingProcessOpensTheSapQueueThenExportsTheBindingAndReadsEachResult)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    TzqHandOver handOver(*m_core);
    int states = 0;
    handOver.Hooks.LoadApplication = [this](const QString &QueueId) { openSapQueue(QueueId); };
    // Counts the refreshes of the buttons: one is expected per request, so 1 after the first and 2
    // after the second.
    handOver.Hooks.SetButtonStates = [&] { ++states; };
    QStringList errors;
    handOver.Hooks.ShowError = [&](const QString &Message) { errors << Message; };
    ASSERT_TRUE(handOver.Listen());
    ASSERT_TRUE(QFileInfo(handOver.SocketPath()).path() ==
                QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    const QString resultFile = m_dir.file(QStringLiteral("sapresult.xml"));
    const QString request = payload(QStringLiteral("ZQSAPOLEEXPORT"), resultFile);

    // Another application is open: the SAP queue is opened and the bridge told to send again.
    QString out = callingProcess(handOver.SocketPath(), request, resultFile);
    // Two results are told apart here: the socket's own answer is 0, while code 1 in the result
    // file asks the caller to send again.
    EXPECT_TRUE(out.startsWith(QStringLiteral("answer=0"))) << out.toStdString();
    EXPECT_EQ(codeIn(out), 1) << out.toStdString();
    // The request carries no queue id, so this one was found from its user and logical system.
    EXPECT_EQ(m_opened, QStringList{zq::test::kInvoicesQueueId});
    EXPECT_EQ(m_core->SAPOptions.User, u"SAPUSER");
    EXPECT_EQ(m_core->SAPOptions.Repository, u"A1");
    EXPECT_EQ(m_core->SAPOptions.WorkId, u"W1");
    EXPECT_EQ(states, 1);

    // The same request again: the binding on view is exported and removed locally.
    QFile::remove(resultFile);
    out = callingProcess(handOver.SocketPath(), request, resultFile);
    EXPECT_EQ(codeIn(out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("B[]"))) << out.toStdString();
    // The exported binding is gone from the list in memory.
    EXPECT_FALSE(m_core->Tacks[0].Active);
    EXPECT_EQ(states, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(HandOverTest, FailedLookupOfTheSapQueueStillAnswersWithAResultFile)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    TzqHandOver handOver(*m_core);
    QStringList errors;
    // LoadApplication stays unset, because a failed lookup has no queue to open.
    handOver.Hooks.ShowError = [&](const QString &Message) { errors << Message; };
    ASSERT_TRUE(handOver.Listen());
    const QString resultFile = m_dir.file(QStringLiteral("sapresult.xml"));
    QString request = payload(QStringLiteral("ZQSAPOLEEXPORT"), resultFile);
    // The user still matches but the logical system fits no queue, so the lookup fails on the
    // system alone.
    request.replace(QStringLiteral("PRDCLNT100"), QStringLiteral("NOSYSTEM"));
    const QString out = callingProcess(handOver.SocketPath(), request, resultFile);
    // Code 2 reports the failure to the caller, which gets its result file even so; the same
    // failure is also shown once through ShowError.
    EXPECT_EQ(codeIn(out), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("no suitable yonx queue found for user SAPUSER")))
        << out.toStdString();
    ASSERT_EQ(errors.size(), 1);
}

TEST_F(HandOverTest, RecordsAreReadToTheirSizeAndOtherTasksOnlyStoreTheOptions)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    TzqHandOver handOver(*m_core);
    const QString resultFile = m_dir.file(QStringLiteral("never.xml"));
    // The task is not the export, so the options are stored but the result file named in the
    // request is not written.
    const QString text = payload(QStringLiteral("OTHERTASK"), resultFile);
    // No terminating zero, and a tail behind the counted bytes that must not be read.
    QByteArray data(text.size() * 2, '\0');
    // Each character becomes two bytes, low byte first, whatever the byte order of the machine:
    // 'A' is stored as 41 00.
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text.at(i).unicode(), data.data() + 2 * i);
    // The record is passed in directly, without a socket or a second process.
    EXPECT_EQ(handOver.WMCopyData(TzqHandOver::kSendData, data), 0);
    EXPECT_EQ(m_core->SAPOptions.ResultXML, resultFile);
    EXPECT_EQ(m_core->SAPOptions.Language, u"DE");
    EXPECT_FALSE(QFile::exists(resultFile));

    // A payload that does not parse changes nothing.
    const QString before = m_core->SAPOptions.User;
    // Eight bytes make four characters: one '<' and three zeros, which is no complete XML.
    QByteArray bad(8, '\0');
    qToLittleEndian<char16_t>(u'<', bad.data());
    const QString raisedText =
        zq::test::raised([&] { (void)handOver.WMCopyData(TzqHandOver::kSendData, bad); });
    // Just the start of the message is compared, as the parser's own detail follows in the
    // brackets.
    EXPECT_TRUE(raisedText.startsWith(QStringLiteral("config xml parser exception (")))
        << raisedText.toStdString();
    // Parsing comes before storing, so the user from the earlier record is still there.
    EXPECT_EQ(m_core->SAPOptions.User, before);
    EXPECT_EQ(handOver.WMCopyData(TzqHandOver::kShowApp, QByteArray()), 0);
}

TEST_F(HandOverTest, SocketServesOnlyTheUsersOwnProcessesAndRefusesOversizedRecords)
{
    // This test uses the bare server with its own handler and does not call start(), so there is
    // no core or database behind it.
    os::CopyDataServer server;
    QList<quint32> seen;
    ASSERT_TRUE(server.Listen(QStringLiteral("probe"), [&](quint32 DwData, const QByteArray &) -> qint64 {
        seen << DwData;
        return 42;
    }));
    // The socket file gives other users neither read nor write permission.
    EXPECT_EQ(QFileInfo(server.SocketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    // A second server does not take over a live socket.
    os::CopyDataServer second;
    // The name is the same as that of the first server, which is still listening, so the second
    // Listen has to fail.
    EXPECT_FALSE(second.Listen(QStringLiteral("probe"), {}));
    EXPECT_EQ(server.RefusedPeers(), 0);

    // Another user's process can only be had as root; elsewhere the check stays untested here.
    if (::getuid() != 0)
        return;
    // Others need execute permission on each folder above the socket to reach it. The loop climbs
    // until the path is just "/", whose length is 1.
    for (QString folder = QFileInfo(server.SocketPath()).path(); folder.size() > 1;
         folder = QFileInfo(folder).path())
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther);
    // The file permissions are opened on purpose, so that the server's check of the calling user
    // is what remains to refuse the connection.
    QFile::setPermissions(server.SocketPath(),
                          QFile::permissions(server.SocketPath()) | QFile::ReadOther | QFile::WriteOther);
    // The script sends a complete record: the mark ZQCD, the numbers 1 and 2 as little-endian
    // 32-bit values, and two bytes of data. It prints "connected" at once, so that the word is
    // there even if the exchange fails later, and then how many bytes came back.
    const QString script = QStringLiteral("import socket,struct,sys\n"
                                          "s=socket.socket(socket.AF_UNIX)\n"
                                          "s.connect(sys.argv[1])\n"
                                          "print('connected',flush=True)\n"
                                          "s.sendall(b'ZQCD'+struct.pack('<II',1,2)+b'x\\0')\n"
                                          "print('answer',len(s.recv(12)))\n");
    QProcess other;
    // Switching to user and group 65534 needs root, which is why the test returned earlier for
    // other users.
    other.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                 script, server.SocketPath()});
    QEventLoop loop;
    QObject::connect(&other, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&other, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    loop.exec();
    (void)other.waitForFinished(10000);
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    // Without this word the process did not reach the socket, for example because a program is
    // missing. The checks below would then prove nothing, so the test skips.
    if (!out.contains(QStringLiteral("connected")))
        GTEST_SKIP() << "no other user could reach the socket: "
                     << other.readAllStandardError().toStdString();
    // A full answer has 12 bytes; a refused caller must not get one.
    EXPECT_FALSE(out.contains(QStringLiteral("answer 12"))) << out.toStdString();
    EXPECT_EQ(server.RefusedPeers(), 1);
    // The refusal comes before the handler, which has seen no record.
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(HandOverTest, StatusThreadAnnouncesFlaggedApplicationsAndMarksOnlyThoseItCounted)
{
    const QString root = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\");
    // Seven flagged applications are two more than the balloon lists by name, so the shortened
    // text is tested as well.
    for (int i = 1; i <= 7; ++i) {
        const QString key = root + QStringLiteral("app%1").arg(i);
        ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Notify"),
                                          rtl::Variant(true)));
        ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("DisplayName"),
                                          rtl::Variant(QStringLiteral("App %1").arg(i))));
    }
    // This application has no display name either, which decides the text of the second balloon.
    const QString quiet = root + QStringLiteral("quiet");
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, quiet, QStringLiteral("Notify"),
                                      rtl::Variant(false)));
    // The thread is not started. Pass is called directly with made-up times, so ten minutes go by
    // without waiting.
    TzqStatusThread thread;
    QStringList shown;
    thread.ShowNewDocumentBalloon = [&](const QString &Text) { shown << Text; };
    const rtl::TDateTime start = rtl::Now();
    // A TDateTime counts in days, so the last message lies a full day back. The waiting time is
    // over, and the first refusal is due to pass 0 alone.
    thread.LastStatusMessage = start - 1.0;
    const double minute = 1.0 / 24 / 60;

    EXPECT_FALSE(thread.Pass(0, start)) << "never at pass 0";
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(thread.Pass(60, start + minute));
    ASSERT_EQ(shown.size(), 1);
    // The bullet is the character with code 149 and not U+2022, so the expected texts are built
    // from the same code.
    const QString bullet = QChar(char16_t(149)) + u' ';
    // Five names stand on lines of their own, and "..." takes the place of App 6 and App 7.
    EXPECT_EQ(shown[0], bullet + QStringLiteral("App 1\r\n") + bullet + QStringLiteral("App 2\r\n") + bullet +
                            QStringLiteral("App 3\r\n") + bullet + QStringLiteral("App 4\r\n") + bullet +
                            QStringLiteral("App 5\r\n..."))
        << shown[0].toStdString();
    // A value that is missing reads as false, so "Notified" needs no entry beforehand.
    const auto flag = [&](const QString &key, const char *name) {
        return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key, QLatin1String(name),
                                     rtl::Variant(false))
            .toBoolean();
    };
    // App 7 was not named in the balloon but was counted, so its flag is cleared and it is marked
    // as notified like the others.
    EXPECT_FALSE(flag(root + QStringLiteral("app7"), "Notify"));
    EXPECT_TRUE(flag(root + QStringLiteral("app7"), "Notified"));
    EXPECT_FALSE(flag(quiet, "Notified")) << "an application that was not counted is left alone";

    // A new flag within ten minutes waits for the gate; then it is announced.
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, quiet, QStringLiteral("Notify"),
                                      rtl::Variant(true)));
    // The waiting time runs from the balloon at minute 1. Minute 2 is one minute later and minute
    // 10 is nine, so both are refused; minute 11.5 is ten and a half minutes later and passes.
    EXPECT_FALSE(thread.Pass(120, start + 2 * minute));
    EXPECT_FALSE(thread.Pass(121, start + 10 * minute));
    EXPECT_TRUE(thread.Pass(122, start + 11.5 * minute));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QString(QChar(char16_t(149)))) << "no display name: the bullet alone, trimmed";
}

} // namespace
} // namespace zq::dovra::test
