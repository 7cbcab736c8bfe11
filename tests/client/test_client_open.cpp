/*
 * Opens, switches and closes applications against a served test application and checks what each
 * step leaves in the core, on disk, in the registry and in the server session. Most tests first
 * serve the application, then take a core that is logged on and knows the queues, and then load or
 * close. Two trails show what happened: the field events collected in m_events and the wait texts
 * read back from the developer log. Failures are provoked at different stages, since the cleanup
 * owed depends on how far the opening got. The last test needs no served application and works on
 * the core's data directly.
 */
#include "AppFixture.h"

#include "script/zqCache.h"
#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace zq::dovra {
namespace {

using namespace test;
using zq::test::raised;

// Put in place of the client's real session id to make the server treat the session as expired.
const TIdType kStaleSession(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));

class ClientOpenTest : public ClientAppTest
{
protected:
    // The field events, recorded in order, and the wait texts in the developer log.
    void recordEvents(ScriptedCore &core)
    {
        // The tests look for tags such as STATUS_REGISTERING, so the core has to translate through
        // the fake and not through real texts.
        core.Translation = &m_translation;
        core.DevLog->DevMode = true;
        core.DevLog->InstantLog = false;
        // The handler captures the fixture, so the core must not run events after the fixture is
        // gone. A test that assigns its own handler ends the recording in m_events.
        core.FieldScriptsHandler = [this](const QString &event) { m_events << event; };
    }
    // The wait texts of the developer log, in order.
    static QStringList waitTexts(TzqDovraTools &core)
    {
        QStringList texts;
        // The mark is 8 characters long, hence the offset: a line ending in "USRINF:
        // STATUS_SCHEMES" gives "STATUS_SCHEMES", whatever stands before the mark. Lines without
        // it are skipped.
        for (const QString &line : core.DevLog->Text().split(QStringLiteral("\r\n")))
            if (const qsizetype at = line.indexOf(QStringLiteral("USRINF: ")); at >= 0)
                texts << line.mid(at + 8);
        return texts;
    }
    // Logged on with the queues listed, its events recorded.
    std::unique_ptr<ScriptedCore> recordingCore()
    {
        // Recording begins after the log-on, so m_events holds no event from before it. The queues
        // are listed last; sessionToken needs the list to find the application's queue.
        auto core = loggedOnCore();
        recordEvents(*core);
        core->LoadYonxQueues();
        return core;
    }
    static QString sessionToken(TzqDovraTools &core)
    {
        const qint32 i = core.YonxClient->GetIntQueueId(kInvoices);
        // A missing queue gives a text that is not empty, so a check that the session was released
        // cannot pass merely because the queue is gone from the list.
        return i < 0 ? QStringLiteral("<no queue>") : core.YonxClient->Queues[i].SessionToken.toString();
    }

    // The first of Stages that the wait texts lack or show out of order; empty when all are there
    // in order.
    static QString outOfOrder(const QStringList &texts, const QStringList &Stages)
    {
        qsizetype at = 0;
        for (const QString &stage : Stages) {
            // Each search starts at the previous hit, and other texts may lie between. With the
            // texts A, X, B the stages A, B are found at 0 and 2; the stages B, A stop at A, which
            // does not occur from 2 on. As the search starts at the hit itself, a stage listed
            // twice would match one single text.
            at = texts.indexOf(stage, at);
            if (at < 0)
                return stage;
        }
        return QString();
    }

    FakeTranslation m_translation;
    QStringList m_events;
};

TEST_F(ClientOpenTest, OpeningLoadsTheApplicationInItsStagesAndClosingReleasesIt)
{
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    // Values changed before the application is served. Further down, Note's height of 5 comes out
    // as 22, while Amount's 30 is kept as it is.
    serveApplication([&] {
        set(head + QStringLiteral("/Note"), QStringLiteral("Height"), rtl::Variant(5));
        set(head + QStringLiteral("/Note"), QStringLiteral("Width"), rtl::Variant(0));
        set(head + QStringLiteral("/Amount"), QStringLiteral("Height"), rtl::Variant(30));
    });
    // A fatal failure or a skip inside a helper leaves just that helper, so the test has to ask
    // for it and return itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    core->Blobs[0].Active = true; // what an earlier application left
    // A temporary file from before is cleaned up when the application opens.
    const QString stale = dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/Temp/old.tmp");
    QDir().mkpath(QFileInfo(stale).path());
    file(QStringLiteral("x"), "x");
    // QFile::copy neither creates folders nor overwrites a file, so the path is made first and the
    // result is asserted.
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("x")), stale));
    // The first field's history from an earlier session, and a compiled script of an earlier
    // application.
    const QString history = dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/History/AMOUNT.txt");
    QDir().mkpath(QFileInfo(history).path());
    file(QStringLiteral("history"), "12\r\n34\r\n");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("history")), history));
    // Put in the cache ahead of the opening, so its absence afterwards shows that the opening
    // emptied the cache.
    ASSERT_TRUE(core->ScriptCache->Add(QStringLiteral("REC.Earlier"), rtl::Variant(1), 0));

    core->LoadApplication(kInvoices, QString(), true);
    // A reference into the core, not a copy: after CloseApplication the same name shows the closed
    // state.
    const TzqApplication &app = core->ActiveApplication;
    EXPECT_TRUE(app.Active);
    EXPECT_FALSE(app.Loading);
    EXPECT_EQ(app.AppType, zqAT_Dovra);
    EXPECT_EQ(app.Name, kInvoices);
    EXPECT_EQ(app.YonxQueue, kInvoices);
    EXPECT_EQ(app.YonxApplication.Id.toString(), zq::test::kInvoicesQueueId);
    EXPECT_EQ(app.YonxApplication.SubjectFields,
              (QStringList{QStringLiteral("AMOUNT"), QStringLiteral("NOTE")}));
    ASSERT_EQ(app.HeaderFieldScheme.size(), 2);
    EXPECT_EQ(app.HeaderFieldScheme[0].RecoSchemeField, QStringLiteral("A"));
    EXPECT_EQ(app.HeaderFieldScheme[0].Width, 200);
    EXPECT_EQ(app.HeaderFieldScheme[0].Height, 30);
    EXPECT_EQ(app.HeaderFieldScheme[1].FieldType, zqSFT_Memobox);
    EXPECT_EQ(app.HeaderFieldScheme[1].Height, 22);
    EXPECT_TRUE(app.EngineManager);
    EXPECT_FALSE(core->Blobs[0].Active);
    EXPECT_FALSE(sessionToken(*core).isEmpty());
    EXPECT_TRUE(QDir(core->GetBlobCachePath(TIdType()) + QStringLiteral("F")).exists());
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(app.View.PageId, -1);
    EXPECT_EQ(app.View.ZoneCount, 0);
    // The stages' own work: the script cache emptied, the mask's fields built, the recognition
    // script prepared, the history loaded into the built fields, the load event run.
    EXPECT_FALSE(core->ScriptCache->Exists(QStringLiteral("REC.Earlier")));
    ASSERT_EQ(app.HeaderFields.size(), 2);
    // The history file is named after AMOUNT, so the first field has to be that one before its
    // value list is compared with the file.
    ASSERT_EQ(app.HeaderFieldScheme[0].TechnicalName, QStringLiteral("AMOUNT"));
    EXPECT_EQ(app.HeaderFields[0].ValueList->Text(), QStringLiteral("12\r\n34\r\n"));
    ASSERT_TRUE(core->RecoScripter);
    EXPECT_EQ(core->RecoScripter->ScriptTag, QByteArray("REC.Default"));
    EXPECT_EQ(m_events, QStringList{QStringLiteral("EventOnLoad")});
    const QStringList opening = waitTexts(*core);
    // The order matters: the session is registered before anything is requested with it, and the
    // header fields are built before the field history is loaded into them.
    const QStringList stages{QStringLiteral("STATUS_REGISTERING"),
                             QStringLiteral("STATUS_PROPERTIES"),
                             QStringLiteral("STATUS_CACHEREORG"),
                             QStringLiteral("STATUS_SCHEMES"),
                             QStringLiteral("STATUS_INITIALIZING (Subject)"),
                             QStringLiteral("STATUS_INITIALIZING (SAP functions)"),
                             QStringLiteral("STATUS_INITIALIZING (Field scheme)"),
                             QStringLiteral("STATUS_INITIALIZING (RemoteQuery)"),
                             QStringLiteral("STATUS_INITIALIZING (Header fields)"),
                             QStringLiteral("STATUS_INITIALIZING (Table fields)"),
                             QStringLiteral("STATUS_INITIALIZING (App image)"),
                             QStringLiteral("STATUS_INITIALIZING (Addin Buttons)"),
                             QStringLiteral("STATUS_INITIALIZING (Recognition Scripter)"),
                             QStringLiteral("STATUS_INITIALIZING (Field history)"),
                             QStringLiteral("STATUS_INITIALIZING (Field scripts)"),
                             QStringLiteral("STATUS_INITIALIZING (View)")};
    qint32 at = 0;
    for (const QString &stage : stages) {
        // A missing stage gives -1, which fails the comparison because at is never negative. The
        // maximum then keeps the last good position, so one missing stage does not hide the result
        // of the later ones.
        const qint32 next = qint32(opening.indexOf(stage, at));
        EXPECT_GE(next, at) << stage.toStdString();
        at = std::max(at, next);
    }
    EXPECT_TRUE(m_host.boxes.isEmpty()) << "an application without scripts opens without a note";

    m_events.clear();
    core->DevLog->Clear();
    // Added after the opening, so it can get into the file just by way of the save at closing.
    app.HeaderFields[0].ValueList->Add(QStringLiteral("56"));
    core->CloseApplication(true);
    EXPECT_FALSE(app.Active);
    EXPECT_TRUE(app.YonxApplication.Id.isEmpty());
    EXPECT_FALSE(app.EngineManager);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_EQ(m_events, QStringList{QStringLiteral("EventOnClose")});
    // The history saved after the close event, the pages' changes saved before the session ends.
    EXPECT_EQ(
        outOfOrder(waitTexts(*core),
                   {QStringLiteral("STATUS_EXECSCRIPTEVENTS"), QStringLiteral("STATUS_SAVEFIELDHISTORY"),
                    QStringLiteral("STATUS_SAVEDOCCHANGES"), QStringLiteral("STATUS_RELEASEAPPSESSION")}),
        QString());
    QFile saved(history);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("12\r\n34\r\n56\r\n"));
    // The default of -1 stands for a missing value, so reading 0 shows that the value was really
    // written.
    EXPECT_EQ(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER,
                                    QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\") +
                                        zq::test::kInvoicesQueueId,
                                    QStringLiteral("StackBlobCount"), rtl::Variant(-1))
                  .toInt64(),
              0);

    // Closing what is not open does nothing, not even a wait text.
    const int windows = m_host.waitWindowsMade;
    m_events.clear();
    core->CloseApplication(true);
    // Compared with the count before, as the opening and the first closing have already made
    // windows of their own.
    EXPECT_EQ(m_host.waitWindowsMade, windows);
    EXPECT_TRUE(m_events.isEmpty());
}

// Switching to another stack of the same application runs the close and load events and registers
// again, but the engine manager, the field scheme and the built mask carry over.
TEST_F(ClientOpenTest, AnotherStackKeepsWhatBelongsToTheApplication)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    core->LoadApplication(kInvoices, QString(), true);
    const auto manager = core->ActiveApplication.EngineManager;
    // Events and log start empty here. Otherwise STATUS_PROPERTIES from the first opening would
    // still be found, and the checks for texts that must not occur would fail.
    m_events.clear();
    core->DevLog->Clear();
    ASSERT_TRUE(core->ScriptCache->Add(QStringLiteral("REC.Earlier"), rtl::Variant(1), 0));
    core->ActiveApplication.HeaderFields[0].ValueList->Add(QStringLiteral("78"));
    core->LoadApplication(kInvoices, QStringLiteral("zq-000002"), false);
    EXPECT_TRUE(core->ActiveApplication.Active);
    EXPECT_EQ(core->ActiveApplication.StackId, QStringLiteral("zq-000002"));
    // Equal to the manager taken before the switch, so it was carried over and not built anew.
    EXPECT_EQ(core->ActiveApplication.EngineManager, manager);
    EXPECT_EQ(core->ActiveApplication.HeaderFieldScheme.size(), 2);
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("EventOnClose"), QStringLiteral("EventOnLoad")}));
    const QStringList texts = waitTexts(*core);
    // The fields stay; their history went to its file at closing and came back from it.
    EXPECT_TRUE(texts.contains(QStringLiteral("STATUS_SAVEFIELDHISTORY")));
    EXPECT_TRUE(texts.contains(QStringLiteral("STATUS_SAVEDOCCHANGES")));
    EXPECT_TRUE(texts.contains(QStringLiteral("STATUS_INITIALIZING (Field history)")));
    // The value stands here once. The fields were kept with their lists, so loading the file must
    // replace the entries; appending would give 78 twice.
    EXPECT_EQ(core->ActiveApplication.HeaderFields[0].ValueList->Text(), QStringLiteral("78\r\n"));
    QFile history(dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/History/AMOUNT.txt"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), QByteArray("78\r\n"));
    EXPECT_FALSE(core->ScriptCache->Exists(QStringLiteral("REC.Earlier")));
    EXPECT_TRUE(texts.contains(QStringLiteral("STATUS_REGISTERING")));
    // Neither the properties are requested again nor the mask destroyed, which is the work that
    // staying in the same application saves.
    EXPECT_FALSE(texts.contains(QStringLiteral("STATUS_PROPERTIES")));
    EXPECT_FALSE(texts.contains(QStringLiteral("STATUS_DESTROYIDXMASK")));
    EXPECT_FALSE(sessionToken(*core).isEmpty());
    core->CloseApplication(true);
}

// Two failures at different depths: an unknown application is refused at registration, while the
// throwing load event comes when session, engine manager and fields already exist and have to be
// undone.
TEST_F(ClientOpenTest, FailedOpeningsLeaveTheCoreClosedAndTheServerSessionReleased)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    // The message is the tag and the server's text, joined with a bar by the fake translation.
    EXPECT_EQ(raised([&] { core->LoadApplication(QStringLiteral("/YONX/DOVRA/Nowhere"), QString(), true); }),
              QStringLiteral("REGISTERAPPERROR|application /YONX/DOVRA/Nowhere not found!"));
    EXPECT_FALSE(core->ActiveApplication.Active);

    // A step that fails after the registration: closed again, the server's session released.
    core->FieldScriptsHandler = [](const QString &event) {
        if (event == u"EventOnLoad")
            throw rtl::Exception(QStringLiteral("no load"));
    };
    EXPECT_EQ(raised([&] { core->LoadApplication(kInvoices, QString(), true); }), QStringLiteral("no load"));
    EXPECT_FALSE(core->ActiveApplication.Active);
    // A Loading flag left set by the exception would make the core look as if the opening were
    // still under way.
    EXPECT_FALSE(core->ActiveApplication.Loading);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_FALSE(core->ActiveApplication.EngineManager);
}

TEST_F(ClientOpenTest, AFailedOpeningLeavesTheHistoriesAndNoMaskOrSessionBehind)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    const QString history = dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/History/AMOUNT.txt");
    QDir().mkpath(QFileInfo(history).path());
    file(QStringLiteral("history"), "12\r\n34\r\n");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("history")), history));
    auto historyText = [&] {
        QFile f(history);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };

    // Another stack whose opening fails after its registration: the mask kept from the stack
    // before goes with it, so the next opening builds its own; the history stays as saved.
    core->LoadApplication(kInvoices, QString(), true);
    ASSERT_EQ(core->ActiveApplication.HeaderFields.size(), 2);
    // A QPointer turns null when its widget is destroyed, which lets the test see the end of the
    // control without touching freed memory. It is asserted to be set first, or being null later
    // would prove nothing.
    const QPointer<QWidget> control = core->ActiveApplication.HeaderFields[0].EditBox;
    ASSERT_TRUE(control);
    core->FieldScriptsHandler = [](const QString &event) {
        if (event == u"EventOnLoad")
            throw rtl::Exception(QStringLiteral("no load"));
    };
    // By now the first stack is closed and its mask was kept for the new one. When the new one
    // fails, nobody is left to use the mask, so it has to go as well.
    EXPECT_EQ(raised([&] { core->LoadApplication(kInvoices, QStringLiteral("zq-000002"), false); }),
              QStringLiteral("no load"));
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_FALSE(control) << "the failed stack's mask controls are gone";
    EXPECT_TRUE(core->ActiveApplication.HeaderFields.isEmpty());
    EXPECT_TRUE(core->ActiveApplication.YonxApplication.Id.isEmpty());
    EXPECT_FALSE(core->ActiveApplication.EngineManager);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_EQ(historyText(), QByteArray("12\r\n34\r\n"));

    // The same when the server refuses the other stack's registration.
    core->FieldScriptsHandler = nullptr;
    core->LoadApplication(kInvoices, QString(), true);
    const QPointer<QWidget> again = core->ActiveApplication.HeaderFields[0].EditBox;
    ASSERT_TRUE(again);
    // An empty result means that nothing was thrown. Here it matters that the opening fails, not
    // with which text.
    EXPECT_FALSE(raised([&] {
                     core->LoadApplication(QStringLiteral("/YONX/DOVRA/Nowhere"), QString(), false);
                 }).isEmpty());
    // This time the refusal comes at registration, before any new stack exists, and the kept mask
    // must still be destroyed.
    EXPECT_FALSE(again);
    EXPECT_TRUE(core->ActiveApplication.HeaderFields.isEmpty());
    EXPECT_EQ(historyText(), QByteArray("12\r\n34\r\n"));
}

// A value list that was never loaded is empty. Were it saved while the failed opening is cleaned
// up, the entries 12 and 34 in the file would be lost.
TEST_F(ClientOpenTest, AScriptThatDoesNotCompileKeepsTheHistoriesItNeverLoaded)
{
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    // Note gets an active script with unclosed brackets, so the opening fails when the field
    // scripts are compiled.
    serveApplication([&] {
        set(head + QStringLiteral("/Note"), QStringLiteral("ScriptActive"), rtl::Variant(true));
        set(head + QStringLiteral("/Note"), QStringLiteral("Script"),
            rtl::Variant(QStringLiteral("procedure EventOnLoad; begin ((( end;")));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    const QString history = dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/History/AMOUNT.txt");
    QDir().mkpath(QFileInfo(history).path());
    file(QStringLiteral("history"), "12\r\n34\r\n");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("history")), history));
    // Just part of the message is compared, so the compiler's own wording may change.
    EXPECT_TRUE(
        raised([&] { core->LoadApplication(kInvoices, QString(), true); }).contains(u"does not compile"));
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    QFile saved(history);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("12\r\n34\r\n"));
}

TEST_F(ClientOpenTest, AFailedPropertiesRequestReleasesTheRegisteredSession)
{
    // The application now names an engine called Missing, which makes the opening fail after its
    // registration.
    serveApplication(
        [&] { set(kInvoicesNode, QStringLiteral("SCOEngine"), rtl::Variant(QStringLiteral("Missing"))); });
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    EXPECT_FALSE(raised([&] { core->LoadApplication(kInvoices, QString(), true); }).isEmpty());
    EXPECT_FALSE(core->ActiveApplication.Active);
    // This text shows that the opening got beyond registering, so there was a session to release;
    // the next one shows that the release was attempted.
    EXPECT_TRUE(waitTexts(*core).contains(QStringLiteral("STATUS_PROPERTIES")));
    EXPECT_TRUE(waitTexts(*core).contains(QStringLiteral("STATUS_RELEASEAPPSESSION")));
    EXPECT_TRUE(sessionToken(*core).isEmpty());
}

// The session token is kept in the queue list. If a failed reload emptied the list, the token
// would be lost and closing could no longer release the session.
TEST_F(ClientOpenTest, AFailedReloadOfTheQueueListKeepsTheListAndClosingSavesAndReleases)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = openedCore();
    // The core comes with its application already open, so the events of that opening are not
    // recorded.
    recordEvents(*core);
    const qsizetype queues = core->YonxClient->Queues.size();
    ASSERT_GE(core->YonxClient->GetIntQueueId(kInvoices), 0);
    const QString url = core->YonxClient->ServerURL;
    // Port 1 of the local machine stands for a server that does not answer. The real address is
    // put back before the closing, which needs the server.
    core->YonxClient->ServerURL = QStringLiteral("http://127.0.0.1:1/");
    EXPECT_FALSE(raised([&] { core->LoadYonxQueues(); }).isEmpty());
    core->YonxClient->ServerURL = url;
    EXPECT_EQ(core->YonxClient->Queues.size(), queues);
    EXPECT_GE(core->YonxClient->GetIntQueueId(kInvoices), 0);
    EXPECT_FALSE(sessionToken(*core).isEmpty());

    core->DevLog->Clear();
    core->CloseApplication(true);
    EXPECT_EQ(outOfOrder(waitTexts(*core), {QStringLiteral("STATUS_SAVEDOCCHANGES"),
                                            QStringLiteral("STATUS_RELEASEAPPSESSION")}),
              QString());
    EXPECT_TRUE(sessionToken(*core).isEmpty());
}

// An expired session must not cost the user the page changes: the client logs on again and repeats
// the server's part of the closing, but not the scripts' part.
TEST_F(ClientOpenTest, ExpiredSessionAtClosingIsRenewedAndTheServerStepsRunOnceMore)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = openedCore();
    recordEvents(*core);
    core->DevLog->Clear();
    ASSERT_FALSE(sessionToken(*core).isEmpty());
    // Changed on the client alone, after the opening, so the closing is the first to meet the
    // expired session.
    core->YonxClient->SessionId = kStaleSession;
    core->CloseApplication(true);
    // The first request is the log-on and the second the renewal. The count is asserted because
    // the next line reads the second entry.
    ASSERT_EQ(m_host.requests.size(), 2);
    EXPECT_TRUE(m_host.requests[1].Renewal);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    // Saved twice, first with the stale session and again after the renewal. The close event runs
    // once, as a script's effects must not happen twice.
    EXPECT_EQ(waitTexts(*core).count(QStringLiteral("STATUS_SAVEDOCCHANGES")), 2);
    EXPECT_EQ(m_events.count(QStringLiteral("EventOnClose")), 1);
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_FALSE(core->ActiveApplication.EngineManager);
}

TEST_F(ClientOpenTest, SchemeCredentialsOfTheRemoteQueryServeOneOpening)
{
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    // The scheme names the user rq and makes Note a field with a remote query, so the opening
    // tries to start a remote-query session. Amount gets a script whose effect shows whether the
    // opening went on after that.
    serveApplication([&] {
        set(head, QStringLiteral("RQUser"), rtl::Variant(QStringLiteral("rq")));
        set(head + QStringLiteral("/Note"), QStringLiteral("FieldType"), rtl::Variant(qint32(2)));
        set(head + QStringLiteral("/Note"), QStringLiteral("RQActive"), rtl::Variant(true));
        set(head + QStringLiteral("/Note"), QStringLiteral("RQConnection"),
            rtl::Variant(QStringLiteral("crm")));
        set(head + QStringLiteral("/Note"), QStringLiteral("RQStatement"),
            rtl::Variant(QStringLiteral("select 1")));
        set(head + QStringLiteral("/Note"), QStringLiteral("RQBehaviour"),
            rtl::Variant(QStringLiteral("static")));
        set(head + QStringLiteral("/Amount"), QStringLiteral("ScriptActive"), rtl::Variant(true));
        set(head + QStringLiteral("/Amount"), QStringLiteral("Script"),
            rtl::Variant(
                QStringLiteral("procedure EventOnLoad; begin zqFields.SetValue('AMOUNT', '1'); end;\n"
                               "begin end.")));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    // No recording handler is set here; the test reads the effect of the script from the mask.
    auto core = loggedOnCore();
    core->LoadYonxQueues();
    // Nothing is expected to answer at this address, so creating the session fails and the message
    // box is the outcome to check.
    core->RemoteQuery->SetRootUrl(QStringLiteral("http://127.0.0.1:1/rq"));
    // Values from before the opening, so that rq further down must come from the scheme, and the
    // empty fields after closing show that these are not brought back.
    core->RemoteQuery->User = QStringLiteral("left over");
    core->RemoteQuery->Password = QStringLiteral("left over");
    core->LoadApplication(kInvoices, QString(), true);
    EXPECT_TRUE(core->ActiveApplication.Active);
    // One box and no more: the failed remote query is reported a single time and does not end the
    // opening.
    ASSERT_EQ(m_host.boxes.size(), 1);
    // No remote-query service answers: said, and the opening goes on.
    EXPECT_TRUE(m_host.boxes[0].Text.startsWith(
        QStringLiteral("Error creating remotequery session on http://127.0.0.1:1/rq for user rq!")))
        << m_host.boxes[0].Text.toStdString();
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("AMOUNT"), true).toString(),
              QStringLiteral("1"))
        << "the field's script ran on opening";
    EXPECT_EQ(core->RemoteQuery->User, QStringLiteral("rq"));
    core->CloseApplication(true);
    // Credentials go back to the session's, which this server's plain address does not get.
    EXPECT_TRUE(core->RemoteQuery->User.isEmpty());
    EXPECT_TRUE(core->RemoteQuery->Password.isEmpty());
}

TEST_F(ClientOpenTest, SmallOperationsOfTheOpenApplication)
{
    // Neither served nor logged on: the operations below work on data set by hand.
    auto core = makeCore();
    // The table's marks go; what its cells hold stays.
    TzqApplication &table = core->ActiveApplication;
    table.TableFieldScheme.resize(1);
    table.TableFieldScheme[0].Active = true;
    table.TableFields.Fields.resize(1);
    // Ties the entry at index 0 to column 1, the column of the cell that is checked.
    table.TableFields.Fields[0].ColumnId = 1;
    core->IndexMask.Table.Reset(2, 2);
    // The pointer is used again after DestroyTableObjects, so the marks have to be cleared in
    // place and the cell itself must stay.
    TzqTableIndexField *cell = core->IndexMask.Table.Cell(1, 1);
    ASSERT_NE(cell, nullptr);
    core->IndexMask.Table.SetCellText(1, 1, QStringLiteral("kept"));
    // Each mark gets a value other than its cleared one; a mark that was skipped would show up
    // below.
    cell->State = zqFS_Warning;
    cell->Errors = true;
    cell->Message = QStringLiteral("look");
    cell->Zone.Width = 5;
    cell->ZonePage = 2;
    core->IndexMask.Table.Row(1)->Confidence = 80;
    core->DestroyTableObjects();
    EXPECT_EQ(cell->State, zqFS_None);
    EXPECT_FALSE(cell->Errors);
    EXPECT_TRUE(cell->Message.isEmpty());
    EXPECT_EQ(cell->Zone.Width, 0);
    EXPECT_EQ(cell->ZonePage, 0);
    EXPECT_EQ(core->IndexMask.Table.Row(1)->Confidence, 100) << "read from nowhere: the operator's";
    EXPECT_EQ(cell->Text, u"kept");
    EXPECT_EQ(cell->CompiledValue, u"kept");

    TzqView &view = core->ActiveApplication.View;
    view.BlobId = TIdType(kAppId);
    core->IndexMask.Table.FocusCell(1, 1);
    // Set away from their initial values, like the ticks and the workspace below, so the reset of
    // each one can be seen.
    view.SCOActive = view.IndexChanged = true;
    view.SCOTicks = 9;
    view.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
    core->InitActiveApplicationView();
    EXPECT_TRUE(view.BlobId.isEmpty());
    // The position (-1, -1) means that no cell has the focus; the focus belongs to the table, yet
    // resetting the view has to clear it too.
    EXPECT_EQ(core->IndexMask.Table.CurrentCell(), QPoint(-1, -1));
    EXPECT_FALSE(view.SCOActive || view.IndexChanged);
    EXPECT_EQ(view.SCOTicks, 0u);
    EXPECT_EQ(view.ActiveWorkSpace, TzqWorkSpace::zqWS_Header);

    // Nothing shown: the mask passes its check, and there is no tack to save it to.
    EXPECT_FALSE(core->SaveCurrentTack());
    // The counter is compared with its value just before the call, so earlier calls to the host do
    // not matter.
    const int enabled = m_host.desktopEnabled;
    core->EnableDesktop();
    EXPECT_EQ(m_host.desktopEnabled, enabled + 1);
}

} // namespace
} // namespace zq::dovra
