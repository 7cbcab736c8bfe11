#include "AppFixture.h"

#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq::dovra {
namespace {

using namespace test;
using zq::test::raised;

const TIdType kStaleSession(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));

class ClientOpenTest : public ClientAppTest
{
protected:
    // Every step of the other parts of the core, recorded in order.
    void recordSteps(TzqDovraTools &core)
    {
        core.Translation = &m_translation;
        core.DevLog->DevMode = true;
        core.DevLog->InstantLog = false;
        auto step = [this](const char *name) {
            return [this, name] { m_steps << QString::fromLatin1(name); };
        };
        core.Steps.BuildHeaderFields = step("header");
        core.Steps.BuildTableFields = step("table");
        core.Steps.BuildAddinButtons = step("addins");
        core.Steps.PrepareRecognitionScripter = step("recoscripter");
        core.Steps.ClearScriptCache = step("scriptcache");
        core.Steps.LoadFieldHistory = step("loadhistory");
        core.Steps.SaveFieldHistory = step("savehistory");
        core.Steps.SaveBlobChanges = step("saveblobs");
        core.FieldScriptsHandler = [this](const QString &event) { m_steps << event; };
    }
    // The wait texts of the developer log, in order.
    static QStringList waitTexts(TzqDovraTools &core)
    {
        QStringList texts;
        for (const QString &line : core.DevLog->Text().split(QStringLiteral("\r\n")))
            if (const qsizetype at = line.indexOf(QStringLiteral("USRINF: ")); at >= 0)
                texts << line.mid(at + 8);
        return texts;
    }
    // Logged on with the queues listed, its steps recorded.
    std::unique_ptr<TzqDovraTools> recordingCore()
    {
        auto core = loggedOnCore();
        recordSteps(*core);
        core->LoadYonxQueues();
        return core;
    }
    static QString sessionToken(TzqDovraTools &core)
    {
        const qint32 i = core.YonxClient->GetIntQueueId(kInvoices);
        return i < 0 ? QStringLiteral("<no queue>") : core.YonxClient->Queues[i].SessionToken.toString();
    }

    FakeTranslation m_translation;
    QStringList m_steps;
};

TEST_F(ClientOpenTest, OpeningLoadsTheApplicationInItsStagesAndClosingReleasesIt)
{
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    serveApplication([&] {
        set(head + QStringLiteral("/Note"), QStringLiteral("Height"), rtl::Variant(5));
        set(head + QStringLiteral("/Note"), QStringLiteral("Width"), rtl::Variant(0));
        set(head + QStringLiteral("/Amount"), QStringLiteral("Height"), rtl::Variant(30));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    core->Blobs[0].Active = true; // what an earlier application left
    // A temporary file from before is cleaned up when the application opens.
    const QString stale = dataRoot() + zq::test::kInvoicesQueueId + QStringLiteral("/Temp/old.tmp");
    QDir().mkpath(QFileInfo(stale).path());
    file(QStringLiteral("x"), "x");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("x")), stale));

    core->LoadApplication(kInvoices, QString(), true);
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
    EXPECT_EQ(m_steps,
              (QStringList{QStringLiteral("scriptcache"), QStringLiteral("header"), QStringLiteral("table"),
                           QStringLiteral("addins"), QStringLiteral("recoscripter"),
                           QStringLiteral("loadhistory"), QStringLiteral("EventOnLoad")}));
    const QStringList opening = waitTexts(*core);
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
        const qint32 next = qint32(opening.indexOf(stage, at));
        EXPECT_GE(next, at) << stage.toStdString();
        at = std::max(at, next);
    }
    EXPECT_TRUE(m_prompter.boxes.isEmpty()) << "an application without scripts opens without a note";

    m_steps.clear();
    core->CloseApplication(true);
    EXPECT_FALSE(app.Active);
    EXPECT_TRUE(app.YonxApplication.Id.isEmpty());
    EXPECT_FALSE(app.EngineManager);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_EQ(m_steps, (QStringList{QStringLiteral("EventOnClose"), QStringLiteral("savehistory"),
                                    QStringLiteral("saveblobs")}));
    EXPECT_EQ(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER,
                                    QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\") +
                                        zq::test::kInvoicesQueueId,
                                    QStringLiteral("StackBlobCount"), rtl::Variant(-1))
                  .toInt64(),
              0);

    // Closing what is not open does nothing, not even a wait text.
    const int windows = m_prompter.waitWindowsMade;
    m_steps.clear();
    core->CloseApplication(true);
    EXPECT_EQ(m_prompter.waitWindowsMade, windows);
    EXPECT_TRUE(m_steps.isEmpty());
}

TEST_F(ClientOpenTest, AnotherStackKeepsWhatBelongsToTheApplication)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    core->LoadApplication(kInvoices, QString(), true);
    const auto manager = core->ActiveApplication.EngineManager;
    m_steps.clear();
    core->DevLog->Clear();
    core->LoadApplication(kInvoices, QStringLiteral("zq-000002"), false);
    EXPECT_TRUE(core->ActiveApplication.Active);
    EXPECT_EQ(core->ActiveApplication.StackId, QStringLiteral("zq-000002"));
    EXPECT_EQ(core->ActiveApplication.EngineManager, manager);
    EXPECT_EQ(core->ActiveApplication.HeaderFieldScheme.size(), 2);
    EXPECT_EQ(m_steps, (QStringList{QStringLiteral("EventOnClose"), QStringLiteral("savehistory"),
                                    QStringLiteral("saveblobs"), QStringLiteral("scriptcache"),
                                    QStringLiteral("loadhistory"), QStringLiteral("EventOnLoad")}));
    const QStringList texts = waitTexts(*core);
    EXPECT_TRUE(texts.contains(QStringLiteral("STATUS_REGISTERING")));
    EXPECT_FALSE(texts.contains(QStringLiteral("STATUS_PROPERTIES")));
    EXPECT_FALSE(texts.contains(QStringLiteral("STATUS_DESTROYIDXMASK")));
    EXPECT_FALSE(sessionToken(*core).isEmpty());
    core->CloseApplication(true);
}

TEST_F(ClientOpenTest, FailedOpeningsLeaveTheCoreClosedAndTheServerSessionReleased)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = recordingCore();
    EXPECT_EQ(raised([&] { core->LoadApplication(QStringLiteral("/YONX/DOVRA/Nowhere"), QString(), true); }),
              QStringLiteral("REGISTERAPPERROR|application /YONX/DOVRA/Nowhere not found!"));
    EXPECT_FALSE(core->ActiveApplication.Active);

    // A step that fails after the registration: closed again, the server's session released.
    core->Steps.BuildTableFields = [] { throw rtl::Exception(QStringLiteral("no table")); };
    EXPECT_EQ(raised([&] { core->LoadApplication(kInvoices, QString(), true); }), QStringLiteral("no table"));
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_FALSE(core->ActiveApplication.Loading);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_FALSE(core->ActiveApplication.EngineManager);
}

TEST_F(ClientOpenTest, ExpiredSessionAtClosingIsRenewedAndTheServerStepsRunOnceMore)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = openedCore();
    recordSteps(*core);
    ASSERT_FALSE(sessionToken(*core).isEmpty());
    core->YonxClient->SessionId = kStaleSession;
    core->CloseApplication(true);
    ASSERT_EQ(m_prompter.requests.size(), 2);
    EXPECT_TRUE(m_prompter.requests[1].Renewal);
    EXPECT_TRUE(sessionToken(*core).isEmpty());
    EXPECT_EQ(m_steps.count(QStringLiteral("saveblobs")), 2);
    EXPECT_EQ(m_steps.count(QStringLiteral("EventOnClose")), 1);
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_FALSE(core->ActiveApplication.EngineManager);
}

TEST_F(ClientOpenTest, SchemeCredentialsOfTheRemoteQueryServeOneOpening)
{
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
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
    auto core = loggedOnCore();
    core->LoadYonxQueues();
    core->RemoteQuery->SetRootUrl(QStringLiteral("http://127.0.0.1:1/rq"));
    core->RemoteQuery->User = QStringLiteral("left over");
    core->RemoteQuery->Password = QStringLiteral("left over");
    core->LoadApplication(kInvoices, QString(), true);
    EXPECT_TRUE(core->ActiveApplication.Active);
    ASSERT_EQ(m_prompter.boxes.size(), 1);
    // No remote-query service answers: said, and the opening goes on.
    EXPECT_TRUE(m_prompter.boxes[0].Text.startsWith(
        QStringLiteral("Error creating remotequery session on http://127.0.0.1:1/rq for user rq!")))
        << m_prompter.boxes[0].Text.toStdString();
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("AMOUNT"), true).toString(),
              QStringLiteral("1"))
        << "the field's script ran on opening";
    EXPECT_EQ(core->RemoteQuery->User, QStringLiteral("rq"));
    core->CloseApplication(true);
    // Credentials go back to the session's, which this server's plain address does not get.
    EXPECT_TRUE(core->RemoteQuery->User.isEmpty());
    EXPECT_TRUE(core->RemoteQuery->Password.isEmpty());
}

TEST_F(ClientOpenTest, AutomaticImportTakesOnlyFilesBelowTheAllowedRoot)
{
    auto core = makeCore();
    QStringList blobs;
    QStringList tacks;
    QStringList order;
    core->Steps.ImportBlobs = [&](const QStringList &files, bool deleteSource) {
        blobs = files;
        order << QStringLiteral("blobs");
        EXPECT_TRUE(deleteSource);
    };
    core->Steps.ImportTacks = [&](const QStringList &files, bool deleteSource) {
        tacks = files;
        order << QStringLiteral("tacks");
        EXPECT_TRUE(deleteSource);
    };
    const QString root = m_dir.file(QStringLiteral("import"));
    const QString outside = m_dir.file(QStringLiteral("elsewhere"));
    QDir().mkpath(root + QStringLiteral("/in"));
    QDir().mkpath(outside);
    for (const char *name : {"in/a.xml", "in/b.pdf", "in/c.tif"})
        file(QStringLiteral("import/") + QLatin1String(name), "x");
    file(QStringLiteral("elsewhere/secret.pdf"), "x");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.pdf"), root + QStringLiteral("/in/d.pdf")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/out")));
    core->ActiveApplication.YonxApplication.AutoImportPath = root + QStringLiteral("/in/*.*");

    // Without the machine's setting nothing is taken.
    core->ExecuteAutoImport();
    EXPECT_TRUE(order.isEmpty());

    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\Dovra"),
                          QStringLiteral("AutoImportRoot"), rtl::Variant(root));
    core->ExecuteAutoImport();
    EXPECT_EQ(order, (QStringList{QStringLiteral("blobs"), QStringLiteral("tacks")}));
    EXPECT_EQ(blobs, (QStringList{root + QStringLiteral("/in/b.pdf"), root + QStringLiteral("/in/c.tif")}));
    EXPECT_EQ(tacks, QStringList{root + QStringLiteral("/in/a.xml")});

    // A folder outside the root, also through a link inside it, is refused.
    for (const QString &path : {outside + QStringLiteral("/*.pdf"), root + QStringLiteral("/out/*.pdf"),
                                root + QStringLiteral("/in/../../elsewhere/*.pdf")}) {
        order.clear();
        core->ActiveApplication.YonxApplication.AutoImportPath = path;
        core->ExecuteAutoImport();
        EXPECT_TRUE(order.isEmpty()) << path.toStdString();
    }
}

class RecordingGrid : public TzqGridView
{
public:
    qint32 RowCount() const override { return 2; }
    qint32 ColumnCount() const override { return 3; }
    qint32 CurrentColumn() const override { return 0; }
    qint32 ColumnWidth(qint32) const override { return 0; }
    void SetColumnWidth(qint32, qint32) override {}
    void DeleteRow(qint32) override {}
    void FocusCell(qint32, qint32) override {}
    void UpdateEditMode() override {}
    void FreeCellObject(qint32 Column, qint32 Row) override { freed << QPoint(Column, Row); }
    QList<QPoint> freed;
};

TEST_F(ClientOpenTest, SmallOperationsOfTheOpenApplication)
{
    auto core = makeCore();
    RecordingGrid grid;
    core->ComponentPool.PosStringGrid = &grid;
    core->DestroyTableObjects();
    EXPECT_EQ(grid.freed.size(), 6);
    EXPECT_EQ(grid.freed.last(), QPoint(2, 1));

    TzqView &view = core->ActiveApplication.View;
    view.BlobId = TIdType(kAppId);
    view.CellFocus = TPoint{3, 4};
    view.SCOActive = view.IndexChanged = true;
    view.SCOTicks = 9;
    view.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
    core->InitActiveApplicationView();
    EXPECT_TRUE(view.BlobId.isEmpty());
    EXPECT_EQ(view.CellFocus.X, -1);
    EXPECT_FALSE(view.SCOActive || view.IndexChanged);
    EXPECT_EQ(view.SCOTicks, 0u);
    EXPECT_EQ(view.ActiveWorkSpace, TzqWorkSpace::zqWS_Header);

    struct Case
    {
        bool check, update, result;
        int updates;
    };
    for (const Case c :
         {Case{false, true, false, 0}, Case{true, false, false, 1}, Case{true, true, true, 1}}) {
        int updates = 0;
        core->Steps.CheckIndexMaskStrict = [&] { return c.check; };
        core->Steps.UpdateShownTack = [&] {
            ++updates;
            return c.update;
        };
        EXPECT_EQ(core->SaveCurrentTack(), c.result);
        EXPECT_EQ(updates, c.updates);
    }
    const int enabled = m_prompter.desktopEnabled;
    core->EnableDesktop();
    EXPECT_EQ(m_prompter.desktopEnabled, enabled + 1);
}

} // namespace
} // namespace zq::dovra
