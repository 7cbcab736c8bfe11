// Opening and closing an application, its view, the table objects and the automatic import.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraThreads.h"

#include "script/zqCache.h"
#include "system/zqFiles.h"
#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>

#include <algorithm>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The text width the check-box caption needs, in the program's font.
qint32 textWidth(const QString &text)
{
    // Font metrics need a running QGuiApplication. Without one the width counts as 0, and a check
    // box without a set width then becomes 20 wide in normaliseSchemeSizes.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    return QFontMetrics(QGuiApplication::font()).horizontalAdvance(text);
}

} // namespace

// ---- Opening ----

void TzqDovraTools::LoadApplication(const QString &AppName, const QString &StackId, bool AppChange)
{
    // Cleans up after a failed opening. CloseApplication returns at once for an inactive
    // application, so a session already registered is marked active first; otherwise the server
    // would go on holding it. With nothing active, an opening without AppChange still has the old
    // mask and engines, and these are freed here.
    auto closeAfterFailure = [this](bool appChange) {
        ActiveApplication.Loading = false;
        if (d->appRegistered)
            ActiveApplication.Active = true;
        if (ActiveApplication.Active)
            CloseApplication(true);
        else if (!appChange)
            freeApplication(true);
    };
    try {
        loadApplication(AppName, StackId, AppChange);
        return;
    } catch (const Exception &e) {
        ActiveApplication.Loading = false;
        // A failed log-on check ends the attempt: clean up and pass the message on. Otherwise the
        // opening is repeated below with AppChange true, so that properties and schemes are loaded
        // anew whatever the caller asked for.
        if (!CheckLogin()) {
            closeAfterFailure(AppChange);
            throw Exception(e.Message);
        }
    }
    // Logged on again: one more full opening; what it raises goes to the caller.
    try {
        loadApplication(AppName, StackId, true);
    } catch (const Exception &e) {
        closeAfterFailure(true);
        throw Exception(e.Message);
    }
}

// Closes the old application, registers the new one with the server, loads it and resets the view.
// With AppChange false the properties, schemes, engines and mask fields are kept, and only the
// session, lists, view, history and scripts start afresh. Any step may raise; LoadApplication does
// the cleaning up.
void TzqDovraTools::loadApplication(const QString &AppName, const QString &StackId, bool AppChange)
{
    CloseApplication(AppChange);
    DevLog->Add(Variant(QStringLiteral("loading application ") + AppName), zqLog_Trace);
    HourGlass hourGlass(WindowHost);
    TzqApplication &app = ActiveApplication;
    LoadingScope loading(app);

    InitBlobs();
    InitTacks();
    ScriptCache->Clear();
    resetRemoteQueryCredentials();

    app.PermissionObject = TzqYonxClientTools::GetPermObjectName(AppName);
    // Only the beginning of the name counts, in upper or lower case: "/yonx/dovra/invoices" is
    // zqAT_Dovra, and a name that begins otherwise is zqAT_Kestrov.
    app.AppType = app.PermissionObject.toUpper().startsWith(u"/YONX/DOVRA") ? zqAT_Dovra : zqAT_Kestrov;

    SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_REGISTERING")));
    DevLog->Add(Variant(QStringLiteral("registering session")), zqLog_Trace);
    if (!YonxClient->RegisterApplicationSession(app.PermissionObject, StackId))
        throw Exception(GetFormattedTag(QStringLiteral("REGISTERAPPERROR"), {Variant(YonxClient->Message)}));
    // From here on the server holds a session that closing must release.
    d->appRegistered = true;
    // Set directly after registering, because closeApplication derives the session to release from
    // this name.
    app.Name = AppName;

    if (AppChange) {
        DevLog->Add(Variant(QStringLiteral("loading application properties")), zqLog_Trace);
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_PROPERTIES")));
        (void)YonxClient->LoadApplicationProperties(app.PermissionObject, app.YonxApplication,
                                                    app.RecognitionScheme,
                                                    app.SCOEngine); // raises on failure
    }
    CreateApplicationPaths();
    (void)ReorgPaths(); // the count is for the log of the clean-up itself

    QString subject;
    QString rqUser;
    QString rqPassword;
    if (AppChange) {
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_SCHEMES")));
        const QByteArray appId = app.YonxApplication.Id.toByteArray();
        DevLog->Add(Variant(QStringLiteral("loading field scheme ") + app.YonxApplication.HeaderFieldScheme),
                    zqLog_Trace);
        app.HeaderFieldScheme = YonxClient->LoadFieldScheme(app.YonxApplication.HeaderFieldScheme, appId,
                                                            subject, rqUser, rqPassword);
        DevLog->Add(Variant(QStringLiteral("loading field scheme ") + app.YonxApplication.TableFieldScheme),
                    zqLog_Trace);
        // The subject, user and password used further down come from the header scheme. The table
        // scheme's subject is read into this variable and not used.
        QString tableSubject;
        app.TableFieldScheme =
            YonxClient->LoadFieldScheme(app.YonxApplication.TableFieldScheme, appId, tableSubject);
        // Links each header field to the first recognition zone that targets it. A field without
        // such a zone keeps the value it was loaded with.
        for (TzqSchemeField &field : app.HeaderFieldScheme)
            for (const TzqRecognitionSchemeZone &zone : std::as_const(app.RecognitionScheme.Zones))
                if (zone.TargetField == field.TechnicalName) {
                    field.RecoSchemeField = zone.Name;
                    break;
                }
    }

    app.YonxQueue = AppName;
    app.TrainingMode = false;
    app.StackId = StackId;
    app.View.IndexChanged = false;
    app.View.BlobId = TIdType();
    app.View.TackId = TIdType();
    app.View.PageId = -1;
    app.View.ZoneId = -1;
    app.View.ZoneCount = -1;
    app.View.FieldFocus = -1;
    app.View.SCOZones.clear();
    app.View.ActiveWorkStack = TzqWorkStack::zqWS_None;
    app.View.BlobsDisplayed = 0;
    if (AppChange) {
        app.EngineManager = std::make_shared<TzqClientEngineManager>();
        app.EngineManager->ThreadId = 0;
    }
    // Set before the stages below, so that a failure in one of them goes through the full close,
    // with threads, scripts and server session.
    app.Active = true;

    auto stage = [this](const char *suffix) {
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_INITIALIZING")) + QString::fromLatin1(suffix));
    };
    if (AppChange) {
        stage(" (Subject)");
        // The test for empty matters: splitting an empty string gives a list with one empty name,
        // not an empty list. "A,B" gives the two names A and B.
        app.YonxApplication.SubjectFields = subject.isEmpty() ? QStringList() : subject.split(u',');
        stage(" (SAP functions)");
        if (app.YonxApplication.SAP.Active) {
            const TzqExportservice &service = app.YonxApplication.SAP.Exportservice;
            // The library is registered only if its hash matches the one the application names. A
            // mismatch is logged and the opening goes on without the export service.
            if (EngineLibraryMatches(service.Path, service.Hash))
                (void)app.EngineManager->RegisterEngine(service.Name, service.Path, service.Config,
                                                        service.Script, service.UCSupport,
                                                        zqET_ExportService); // found by name later
            else
                qCWarning(lcClient) << "export service" << service.Name << "not registered: its library"
                                    << service.Path << "does not carry the application's hash";
        }
        stage(" (Field scheme)");
        // This call and openRemoteQuery change the schemes in place, sizes first and selection
        // lists second, so both run before the mask builds its fields.
        normaliseSchemeSizes();
        stage(" (RemoteQuery)");
        openRemoteQuery(rqUser, rqPassword);
        stage(" (Header fields)");
        IndexMask.BuildHeaderFields();
        stage(" (Table fields)");
        IndexMask.BuildTableFields();
        stage(" (App image)");
        // Emptied first, so that an application without an image does not keep the picture of the
        // one before. An unreadable image is logged and does not stop the opening.
        app.Picture = QPixmap();
        if (!app.YonxApplication.ImageData.isEmpty() &&
            !app.Picture.loadFromData(app.YonxApplication.ImageData, "JPEG"))
            qCInfo(lcClient) << "application picture not shown (not readable)";
        stage(" (Addin Buttons)");
        IndexMask.BuildAddinButtons();
        stage(" (Recognition Scripter)");
        prepareRecognitionScripter();
    }
    // From here on the stages run on each opening, with or without AppChange.
    stage(" (Field history)");
    LoadFieldHistory();
    stage(" (Field scripts)");
    ExecuteFieldScripts(QStringLiteral("EventOnLoad"));
    stage(" (View)");
    // Comes after the EventOnLoad scripts, so a change mark they set in the view is cleared again
    // and the application starts without edits.
    InitActiveApplicationView();
}

// Brings the sizes of both schemes into usable ranges. Header fields are treated by type and
// separators stay as they are; table fields share one rule.
void TzqDovraTools::normaliseSchemeSizes()
{
    for (TzqSchemeField &f : ActiveApplication.HeaderFieldScheme) {
        switch (f.FieldType) {
        case zqSFT_Checkbox:
            // A caption 80 wide gives a box 100 wide. A width of 1 or more is kept, without an
            // upper limit.
            if (f.Width < 1)
                f.Width = textWidth(f.DisplayText) + 20;
            break;
        case zqSFT_Editbox:
        case zqSFT_Combobox:
        case zqSFT_Memobox:
        case zqSFT_Datebox:
            // A height of 10 becomes 22 and one of 3000 becomes 1000. A width of 1500 becomes
            // 1000, while 0 or a negative one becomes 200.
            f.Height = std::min(std::max(f.Height, 22), 1000);
            f.Width = std::min(f.Width, 1000);
            if (f.Width < 1)
                f.Width = 200;
            break;
        case zqSFT_Separator:
            break;
        }
    }
    for (TzqSchemeField &f : ActiveApplication.TableFieldScheme) {
        // Table fields have a tighter height limit, 22 to 100, and a default width of 100 instead
        // of 200.
        f.Height = std::min(std::max(f.Height, 22), 100);
        f.Width = std::min(f.Width, 1000);
        if (f.Width < 1)
            f.Width = 100;
    }
}

void TzqDovraTools::resetRemoteQueryCredentials()
{
    // Credentials of one application's field scheme never serve another: its session ends, and the
    // session's own credentials come back where they may go.
    if (RemoteQuery->Connected)
        RemoteQuery->CloseSession();
    if (RemoteQueryMayGetCredentials(YonxServerURL, RemoteQuery->RootUrl())) {
        RemoteQuery->User = UserName;
        RemoteQuery->Password = Password;
    } else {
        // Cleared and not just left alone, since the user and password of the last field scheme
        // may still be set here.
        RemoteQuery->User.clear();
        RemoteQuery->Password.clear();
    }
}

void TzqDovraTools::openRemoteQuery(const QString &RQUser, const QString &RQPassword)
{
    TzqApplication &app = ActiveApplication;
    auto rqActive = [](const TzqSchemeFields &fields) {
        return std::any_of(fields.cbegin(), fields.cend(),
                           [](const TzqSchemeField &f) { return f.RQActive; });
    };
    // No session is opened for an application in which no field uses a remote query.
    if (!rqActive(app.HeaderFieldScheme) && !rqActive(app.TableFieldScheme))
        return;
    // The scheme's own user takes the place of what resetRemoteQueryCredentials set. Without one,
    // those values stay in force.
    if (!RQUser.isEmpty()) {
        RemoteQuery->User = RQUser;
        RemoteQuery->Password = RQPassword;
    }
    // A failure here is shown but not raised: the application opens all the same, and its
    // selection lists stay as they were loaded.
    try {
        RemoteQuery->CreateSession();
    } catch (const Exception &e) {
        (void)zqShowMessage(QStringLiteral("Error creating remotequery session on ") +
                                RemoteQuery->RootUrl() + QStringLiteral(" for user ") + RemoteQuery->User +
                                u'!',
                            e.Message, mtError, {mbOK}); // one button
    }
    if (!RemoteQuery->Connected)
        return;
    auto fill = [this](TzqSchemeFields &fields) {
        for (TzqSchemeField &f : fields) {
            // Only combo boxes with static behaviour are filled in advance; other remote query
            // fields are left alone here.
            if (!f.RQActive || f.RQBehaviour != zqRQB_Static || f.FieldType != zqSFT_Combobox)
                continue;
            // Caught field by field, so that one failing connection costs only its own field and
            // the loop goes on.
            try {
                RemoteQuery->Connection = f.RQConnection;
                RemoteQuery->CommandText = f.RQStatement;
                RemoteQuery->Open();
                TzqSelectionListItems items;
                for (qint32 row = 0; row < RemoteQuery->ResultSet.Rows.size(); ++row)
                    items.append(TzqSelectionListItem{
                        Language, VarToStr(RemoteQuery->GetFieldValueByName(f.TechnicalName, row)),
                        QString()});
                // Assigned only after all rows were read; a failure half-way leaves the field's
                // earlier list whole.
                f.SelectionList = items;
            } catch (const Exception &e) {
                (void)zqShowMessage(QStringLiteral("Loading remotequery data for connection ") +
                                        f.RQConnection + QStringLiteral(" on field ") + f.TechnicalName +
                                        QStringLiteral(" failed!"),
                                    e.Message, mtError, {mbOK}); // one button
            }
        }
    };
    fill(app.HeaderFieldScheme);
    fill(app.TableFieldScheme);
}

// ---- Closing ----

void TzqDovraTools::CloseApplication(bool AppChange)
{
    // Nothing to do for an inactive application, which is why loadApplication can call this each
    // time without asking.
    if (!ActiveApplication.Active)
        return;
    HourGlass hourGlass(WindowHost);
    // The destructor runs on a normal return and also when closeApplication raises, so the
    // application's remote query credentials are dropped either way.
    struct Finally
    {
        TzqDovraTools &core;
        ~Finally()
        {
            if (core.YonxServerURL.trimmed().startsWith(u"https:", Qt::CaseInsensitive))
                // libcurl sets TLS up per transfer: there is nothing to set up again.
                core.DevLog->Add(Variant(QStringLiteral("reinit SSL")), zqLog_Trace);
            core.resetRemoteQueryCredentials();
        }
    } finally{*this};
    try {
        closeApplication(AppChange);
    } catch (const Exception &e) {
        DevLog->Add(Variant(QStringLiteral("close application exception (") + e.Message + u')'), zqLog_Error);
        throw;
    }
}

void TzqDovraTools::closeApplication(bool AppChange)
{
    TzqApplication &app = ActiveApplication;
    DevLog->Add(Variant(QStringLiteral("closing application ") + app.Name), zqLog_Trace);
    // Cleared at the start: should a script or message handler ask for a close while this one
    // runs, CloseApplication returns at once.
    app.Active = false;
    // Kept in a local variable because the member is cleared right here, before any step that can
    // raise.
    const bool registered = d->appRegistered; // released even when no queue list names it
    d->appRegistered = false;

    SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_WAITBGPROCESS")));
    // The threads must be gone before the lists are saved and emptied, as they take jobs from them
    // and write results back.
    StopCompilerThreads();
    SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_EXECSCRIPTEVENTS")));
    // The scripts run while the mask still has its controls; these are destroyed a few lines
    // below.
    ExecuteFieldScripts(QStringLiteral("EventOnClose"));
    SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_SAVEFIELDHISTORY")));
    History.CloseFieldHistory();
    if (AppChange)
        IndexMask.DestroyControls();

    // Page changes the server does not take (a turned page of a user without a right that saves
    // pages) do not stop the close half-way: the application is released and freed all the same,
    // and their reason is raised once it is.
    QString unsaved;
    // The server is asked only if there is something to release: a session registered by this
    // program, or a queue it knows for the application's id.
    if (registered || YonxClient->GetIntQueueId(app.YonxApplication.Id.toString()) >= 0) {
        // After an expired session the server steps run once more, after the new log-on.
        WithSession([&] {
            SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")));
            // This block may run twice. A reason noted in the first run must not outlive a second
            // run that saved everything.
            unsaved.clear();
            try {
                SaveBlobChanges();
            } catch (const Exception &e) {
                if (YonxClient->HTTPResponseCode == 401)
                    throw; // an expired session: renewed, and all of it runs once more
                unsaved = (e.Message + u' ' + YonxClient->GetLastHTTPErrorMessage()).trimmed();
                DevLog->Add(Variant(QStringLiteral("page changes not saved (") + unsaved + u')'),
                            zqLog_Error);
            }
            // Reached even when the page changes were refused, so the queue state is still saved
            // and the session released.
            SaveCurrentYonxQueueState();
            SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_RELEASEAPPSESSION")));
            if (!YonxClient->ReleaseApplicationSession(TzqYonxClientTools::GetPermObjectName(app.Name)))
                qCWarning(lcClient) << "application session of" << app.Name
                                    << "not released:" << YonxClient->Message;
        });
        (void)ReorgPaths(); // the count is for the log of the clean-up itself
    }

    SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_FREEINGAPPLICATION")));
    // Emptied only now, because SaveBlobChanges above still needs the changed pages.
    InitBlobs();
    InitTacks();
    InitActiveApplicationView();
    app.Loading = false;
    app.StackId.clear();
    // Called without the mask, whose controls were destroyed above under the same condition.
    if (AppChange)
        freeApplication(false);
    if (!unsaved.isEmpty())
        throw Exception(QStringLiteral("page changes not saved: ") + unsaved);
}

// Clears what the program holds of the application and does not talk to the server. The id and
// queue name go here, so closeApplication calls it after its server steps, which need the id.
void TzqDovraTools::freeApplication(bool WithMask)
{
    if (WithMask)
        IndexMask.DestroyControls();
    TzqApplication &app = ActiveApplication;
    app.YonxApplication.Id = TIdType();
    app.YonxQueue.clear();
    app.SCOEngine.Path.clear();
    app.SCOEngine.Config.clear();
    app.SCOEngine.UCSupport = false;
    app.SCOEngine.Available = false;
    if (app.EngineManager) {
        DevLog->Add(Variant(QStringLiteral("freeing engine manager")), zqLog_Trace);
        app.EngineManager.reset();
    }
}

// ---- Small operations ----

bool TzqDovraTools::SaveCurrentTack()
{
    // The mask is checked before anything is written. The result is false if the check fails, if
    // no tack is shown or if the update fails.
    if (!IndexMask.CheckIndexMask(false, true, true, -1))
        return false;
    const TIdType shown = ActiveApplication.View.TackId;
    return !blankId(shown) && UpdateTack(shown, true);
}

// Puts the view back to showing nothing: blank ids, and -1 for page, zone and field. Opening and
// closing both end with it. BlobsDisplayed is not touched here; loadApplication resets that
// itself.
void TzqDovraTools::InitActiveApplicationView()
{
    TzqView &v = ActiveApplication.View;
    v.BlobId = TIdType();
    v.TackId = TIdType();
    v.FieldFocus = -1;
    v.ActiveWorkSpace = TzqWorkSpace::zqWS_Header;
    IndexMask.Table.ClearFocus();
    v.SCOZones.clear();
    v.ActiveWorkStack = TzqWorkStack::zqWS_None;
    v.PageId = -1;
    v.ZoneId = -1;
    v.ZoneCount = 0;
    v.SCODisplayed = false;
    v.SCOActive = false;
    v.ZonesDisplayed = false;
    v.IndexChanged = false;
    v.SCOTicks = 0;
}

// Removes the marks in the mask's table; the table itself stays.
void TzqDovraTools::DestroyTableObjects()
{
    IndexMask.Table.ClearMarks();
}

void TzqDovraTools::DisableDesktop()
{
    if (WindowHost)
        WindowHost->DisableDesktop();
}

void TzqDovraTools::EnableDesktop()
{
    if (WindowHost)
        WindowHost->EnableDesktop();
}

QString TzqDovraTools::AutoImportRoot()
{
    // Read from the machine's part of the registry and not the user's. A missing value gives an
    // empty string, and ExecuteAutoImport then refuses to import.
    return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kSettingsKey, QStringLiteral("AutoImportRoot"),
                                 Variant(QString()))
        .toString()
        .trimmed();
}

void TzqDovraTools::ExecuteAutoImport()
{
    QString path = ActiveApplication.YonxApplication.AutoImportPath;
    if (path.trimmed().isEmpty())
        return;
    // Place holders are filled in before the folder is checked, so the check sees the path that
    // will really be read.
    path = IndexMask.CheckDefaultPlaceHoldersAdv(path);
    path.replace(u'\\', u'/');
    // The server names the folder, and the import deletes what it takes: only a folder below the
    // root this computer allows, and no file whose real place lies outside it.
    const QString root = AutoImportRoot();
    // The canonical path has links and ".." resolved, and it is empty if the folder does not
    // exist. A root that is set but missing therefore counts as no root.
    const QString realRoot = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
    const QFileInfo mask(path);
    const QString realFolder = QFileInfo(mask.path()).canonicalFilePath();
    auto inside = [&realRoot](const QString &real) {
        // The added slash keeps neighbours out: with the root "/data/in", "/data/in/a" passes and
        // "/data/in2" does not.
        return !real.isEmpty() && (real == realRoot || real.startsWith(realRoot + u'/'));
    };
    // The empty root is tested by itself, because with it the comparison above would accept any
    // path that begins with a slash.
    if (realRoot.isEmpty() || !inside(realFolder)) {
        qCWarning(lcClient) << "automatic import from" << mask.path()
                            << "refused: not below the root the setting AutoImportRoot allows";
        return;
    }
    SetWaitFormText(
        GetFormattedTag(QStringLiteral("STATUS_COMPILINGPATH"), {Variant(TzqFiles::ShortPath(path, 40))}), 10,
        GetFormattedTag(QStringLiteral("STATUS_IMPORTDOCUMENTS")));
    QStringList documents;
    QStringList blobs;
    // A pattern ending in ".*" takes names without an extension too ("*.*" every file), as a file
    // search mask always has.
    QStringList patterns{mask.fileName()};
    // For "scan.*" the second pattern is "scan", which finds the file without an extension; for
    // "*.*" it is "*".
    if (patterns.constFirst().endsWith(QStringLiteral(".*")))
        patterns << patterns.constFirst().chopped(2);
    // Subfolders are not searched. QDir::System can also list links whose target is gone; their
    // canonical path is empty, so the loop below leaves them alone.
    const QFileInfoList found =
        QDir(mask.path()).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : found) {
        if (!inside(file.canonicalFilePath())) {
            qCWarning(lcClient) << "automatic import leaves" << file.filePath()
                                << "alone: it leads out of its folder";
            continue;
        }
        (file.suffix().toLower() == u"xml" ? documents : blobs).append(file.filePath());
    }
    documents.removeDuplicates();
    blobs.removeDuplicates();
    documents.sort();
    blobs.sort();
    // Blobs are imported before the xml documents, each group sorted by path, and an empty group
    // is skipped.
    if (!blobs.isEmpty())
        ImportBlobs(ComponentPool.StackListView, blobs, true);
    if (!documents.isEmpty())
        ImportTacks(documents, true);
}

} // namespace zq::dovra
