#pragma once

// The verification client's core: the session with the queue server, the branding, the open
// application with its pages (blobs) and documents (tacks), the local folders, the application
// list and the messages. It knows no window: dialogs and the window's views go through WindowHost
// (the window host), drawing into the mask and lists through the component pool's interfaces.
//
// Thread rule: everything runs on the GUI thread except the job callbacks of the compiler threads.
// Blobs and Tacks are guarded by BlobLock and TackLock (many readers or one writer; the holder may
// take them again). Where both are needed TackLock comes first and goes last; nobody takes TackLock
// while holding BlobLock. Worker threads hold a lock only while copying one record.
//
// Failure rule: queue-server operations raise; after an expired session (HTTP 401) they log on
// again through WindowHost and run once more (WithSession). A cancelled renewal raises
// ESessionExpired.

#include "client/zqApplicationList.h"
#include "client/zqBatchOperations.h"
#include "client/zqBlobStore.h"
#include "client/zqDovraList.h"
#include "client/zqDovraScanEngine.h"
#include "client/zqDovraZQT.h"
#include "client/zqFieldHistory.h"
#include "client/zqFieldTraining.h"
#include "client/zqIndexMask.h"
#include "client/zqJobHandOver.h"
#include "client/zqMaskHost.h"
#include "client/zqPageScan.h"
#include "client/zqPaths.h"
#include "client/zqProfileStore.h"
#include "client/zqSAPExport.h"
#include "client/zqSessionHost.h"
#include "client/zqStartSettings.h"
#include "client/zqStatusHost.h"
#include "client/zqTackLifeCycle.h"
#include "client/zqUserExits.h"
#include "client/zqWindowHost.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MREWSync.h"
#include "platform/rtl/Variant.h"
#include "services/zqDevLog.h"
#include "services/zqRemoteQuery.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QIODevice;
class QKeyEvent;
class QObject;
class QPainter;
class QPoint;
class QRect;

namespace zq {
class TzqCache;
class TzqScriptEngineHandler;
} // namespace zq

namespace zq::dovra {

class TCompilerThread;
class TzqDovraFieldScriptingHandler;
class TzqDovraTableScriptingHandler;

// One event script of one holder as the script engine is asked to run it.
struct TzqEventScriptCall
{
    TzqEventScripter *Holder = nullptr;
    QByteArray SubRoutine; // empty: the main block
    QList<rtl::Variant> InputValues;
    TzqScriptResources *Resources = nullptr;
    QString Origin;
};

// A renewed log-on was cancelled: the operation that needed it cannot run.
ZQ_DECLARE_EXCEPTION(ESessionExpired, rtl::Exception)
// The user lacks the right a command needs.
ZQ_DECLARE_EXCEPTION(EAccessDenied, rtl::Exception)

// A right of the user, as the queue server names it.
using TzqRight = bool TzqYonxPermissions::*;

class TzqDovraTools : public TzqSessionHost,
                      public TzqStatusHost,
                      private TzqMaskHost,
                      private TzqSAPHost,
                      private TzqTackHost,
                      private TzqUserExitHost
{
public:
    // What scripts reach as "zqApplication" and "zqRecognition" (zqDovraScriptEngine.h).
    class TzqDovraApplicationScriptingHandler;
    class TzqDovraRecognitionScriptingHandler;

    TzqDovraTools();
    ~TzqDovraTools() override;
    TzqDovraTools(const TzqDovraTools &) = delete;
    TzqDovraTools &operator=(const TzqDovraTools &) = delete;

    // ---- Fields ----

    bool WindowsThemeActive = false;
    std::unique_ptr<TzqWaitWindow> WaitForm; // made by SetWaitFormText, gone after CloseWaitForm
    QByteArray ClientVersion;                // part of every compiled-script hash
    TzqTaskbarView *AdvWinTaskbar = nullptr; // lent by the main window
    QString Message;
    std::unique_ptr<TzqDevLog> DevLog;
    TzqApplication ActiveApplication;
    // The local folders below the cache root (AppDataPath, which ends with "/").
    TzqPaths Paths{ActiveApplication.YonxApplication.Id, *this};
    QString &AppDataPath = Paths.AppDataPath;
    // The blob and tack store with its locks and lists (TzqBlobStore, which documents them); the
    // names below are its own. ComponentPool's StackListView, ReserveListView and BindingsListView
    // are its lists.
    TzqBlobStore BlobStore{*this, *this, ActiveApplication, Paths, DevMode};
    rtl::MREWSync &BlobLock = BlobStore.BlobLock;
    rtl::MREWSync &TackLock = BlobStore.TackLock;
    TzqBlobs &Blobs = BlobStore.Blobs;
    TzqTacks &Tacks = BlobStore.Tacks;
    TzqDovraList &StackList = BlobStore.StackList;
    TzqDovraList &ReserveList = BlobStore.ReserveList;
    TzqDovraList &BindingsList = BlobStore.BindingsList;
    // Scanner profiles and favorites (TzqProfileStore); the names below are its own.
    TzqProfileStore Profiles{*this, *this, ActiveApplication};
    TzqScannerProfiles &ScanProfiles = Profiles.ScanProfiles;
    TzqFavorites &Favorites = Profiles.Favorites;
    TzqComponentPool ComponentPool;
    // The owner of message boxes and the core's windows: the window host's; null without one.
    QWidget *MainWindowHandle() const { return WindowHost ? WindowHost->DialogOwner() : nullptr; }
    bool BatchOperationActive = false;
    std::atomic<bool> StopRecognition{false};
    TzqOEMInfos OEMInfos;
    QString Language;
    std::unique_ptr<TzqScanEngine> ScanEngine;   // its import threads are the client's own
    TzqClientTranslation *zqTransMan = nullptr;  // not owned; none: windows stay untranslated
    TzqClientTranslation *Translation = nullptr; // not owned; every status and message tag
    std::unique_ptr<TzqYonxClientTools> YonxClient;
    QString YonxServerURL;
    TIdType YonxSessionId;
    std::unique_ptr<TzqRemoteQuery> RemoteQuery;
    TzqApplicationMode ApplicationMode = zqAM_Default;
    bool DevMode = false;
    qint32 MaxThreads = 4;
    qint32 NumberOfProcessors = 1;
    qint32 ThreadPriority = 2; // 0 idle ... 6 time-critical
    quint32 RecognitionTimeout = 60000;
    // An event, field or add-in script that runs longer on the GUI thread gets the operator an
    // offer to stop it, again after each such time ("ScriptStopOfferSeconds"; 0: never).
    qint32 ScriptStopOfferMs = 10000;
    QString UserName;
    QString Password;
    TzqThumbOptions ThumbOptions;
    rtl::TFormatSettings FormatSettings;
    TzqStatistics Statistics{};
    std::shared_ptr<TzqEventScripter> RecoScripter;

    // The user's rights as the server sent them at the last log-on; before it, and for every right
    // the server left out, denied. Commands ask HasRight or CheckRight before they run.
    TzqYonxPermissions Permissions;
    // The window host: every dialog of the core, and the window's views the core drives (the shown
    // page, zones, previews, the scan view, command states, the desktop's lock, the pointer).
    // None: message boxes are logged and answered with mrNone, log-on is refused, the other windows
    // are answered as cancelled, and nothing is drawn.
    TzqWindowHost *WindowHost = nullptr;
    // The index mask: its controls, values, checks and events. It reaches the core only through the
    // mask host (zqMaskHost.h), which the core implements.
    TzqIndexMask IndexMask{*this};
    // The training of the header fields (TzqFieldTraining).
    TzqFieldTraining Training{*this, ActiveApplication};
    // The SAP export (TzqSAPExport); the names below are its own.
    TzqSAPExport SAP{*this, *this, *this, ActiveApplication, BlobStore, Paths};
    TzqSAPOptions &SAPOptions = SAP.SAPOptions;
    qint32 &SAPCacheWaitSteps = SAP.SAPCacheWaitSteps;
    qint32 &SAPCacheWaitMs = SAP.SAPCacheWaitMs;
    // The fields' histories and alternatives (TzqFieldHistory).
    TzqFieldHistory History{*this, ActiveApplication, IndexMask, Paths, Permissions};
    // The application list and the queue counts last seen (TzqApplicationList).
    TzqApplicationList Applications{*this, *this, ActiveApplication, BlobStore, YonxSessionId, Permissions};
    // The compiler threads and their jobs (TzqJobHandOver); the names below are its own.
    TzqJobHandOver Jobs{
        *this,
        *this,
        ActiveApplication,
        BlobStore,
        Paths,
        {MaxThreads, NumberOfProcessors, ThreadPriority, YonxSessionId, YonxServerURL, UserName}};
    TzqPriorityBlobId &PriorityBlobId = Jobs.PriorityBlobId;
    qint32 &GetBlobJobStartDelta = Jobs.GetBlobJobStartDelta;
    quint32 &ThreadProcCount = Jobs.ThreadProcCount;
    std::vector<std::unique_ptr<TCompilerThread>> &CompilerThreads = Jobs.CompilerThreads;
    std::function<void(std::function<void()> Call)> &QueueToGuiThread = Jobs.QueueToGuiThread;
    // The tacks' life cycle (TzqTackLifeCycle).
    TzqTackLifeCycle TackLifeCycle{*this,     *this, *this,         ActiveApplication, IndexMask,
                                   BlobStore, Paths, ComponentPool, UserName};
    // Import, deletion and change of pages (TzqBatchOperations).
    TzqBatchOperations Batches{*this, *this,      ActiveApplication,   BlobStore,
                               Paths, Statistics, BatchOperationActive};
    // Scanning from the client (TzqPageScan).
    TzqPageScan PageScan{*this,     *this,      ActiveApplication,   BlobStore,     Paths,
                         Profiles,  Jobs,       TackLifeCycle,       ComponentPool, ScanEngine,
                         IndexMask, Statistics, BatchOperationActive};
    // Set by the application's scripting handler; a script of "EventOnUserexit" clears it to keep
    // the user exit from running.
    bool AllowExecuteUserexit = true;
    // The user exits of index fields (TzqUserExits).
    TzqUserExits UserExits{*this, *this, ActiveApplication, IndexMask, AllowExecuteUserexit};
    // Compiled event scripts by script tag and source hash (capacity 1000); emptied on opening.
    std::unique_ptr<TzqCache> ScriptCache;
    // The objects scripts drive the client with; made by the first InitScriptEngine.
    std::unique_ptr<TzqDovraApplicationScriptingHandler> ApplScriptingHandler;
    std::unique_ptr<TzqDovraFieldScriptingHandler> FieldScriptingHandler;
    std::unique_ptr<TzqDovraTableScriptingHandler> TableScriptingHandler;
    std::unique_ptr<TzqScriptEngineHandler> ScriptEngineHandler;
    std::unique_ptr<TzqDovraRecognitionScriptingHandler> RecoScriptingHandler;

    // ---- Session and start-up ----

    // The log-on window through WindowHost. True once logged on; a cancelled window changes nothing.
    [[nodiscard]] bool Login();
    // After a failed queue-server request (TzqSessionHost, with WithSession): true when the session
    // had expired and a new log-on succeeded; raises ESessionExpired when the renewal is cancelled.
    [[nodiscard]] bool CheckLogin() override;
    // After the first log-on: the server's basics, the remote-query client, empty slot arrays.
    bool Initialize();
    // Raises "OEM XML parser exception (...)" for an unparsable answer.
    void LoadOEMInfos();
    static QString GetYonxServerUrl();
    static QString GetTechnicalAppName(const QString &AppName);
    static QString GetVisibleAppName(const QString &AppName);

    [[nodiscard]] bool HasRight(TzqRight Right) const;
    // Raises EAccessDenied naming the right.
    void CheckRight(TzqRight Right) const;

    // ---- Slots, thumbnails and the mask ----

    void InitBlob(qint32 i) { BlobStore.InitBlob(i); }
    void InitTack(qint32 i) { BlobStore.InitTack(i); }
    void InitBlobs() { BlobStore.InitBlobs(); }
    void InitTacks() { BlobStore.InitTacks(); }
    void SetThumbOptions(qint32 Height);
    static qint32 GetThumbHeight(TzqThumbSize Size);
    static void ListViewSetTopItem(TzqDovraList *ListView, qint32 ItemIndex);
    [[nodiscard]] qint32 GetHeaderFieldSchemeFId(const QString &TechName) const override;
    [[nodiscard]] qint32 GetTableFieldSchemeFId(const QString &TechName) const override;
    void ResetHeaderFields();
    void GridDeleteRow(qint32 RowNumber);
    void ExecuteFieldScripts(const QString &EventName) override;
    // The event over every active header and table field's holder: the mask is read first and
    // quickly checked afterwards (nothing of this without a script engine).
    void ExecuteFieldScripts(const QString &EventName, const QList<rtl::Variant> &InputValues) override;
    // One event of one holder through runEventScript; DoGetValuesFromIndexMask reads the mask
    // first, DoCheckIndexMask checks it quickly afterwards. False with ErrorMessage (and a message
    // box) when the script failed.
    bool ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                            const QList<rtl::Variant> &InputValues, QString &ErrorMessage,
                            TzqScriptResources &Resources, const QString &Origin, bool DoCheckIndexMask,
                            bool DoGetValuesFromIndexMask) override;
    bool ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                            QString &ErrorMessage, TzqScriptResources &Resources, const QString &Origin,
                            bool DoCheckIndexMask, bool DoGetValuesFromIndexMask);

    // ---- Script engine (GUI thread) ----

    // A holder of the script, its code compiled or taken from the caches; a blank script gets a
    // holder without engine (it declares nothing). Raises the script's compile error.
    std::shared_ptr<TzqEventScripter> InitScriptEngine(const QByteArray &ScriptTag, const QByteArray &Script);
    [[nodiscard]] static QByteArray GetScriptTag(TzqScriptType ScriptType, const QString &Name);
    // MD5 of ClientVersion and the script, 32 hexadecimal characters.
    [[nodiscard]] QByteArray GetScriptHash(const QByteArray &Script) const;
    // The in-memory code of the tag and hash into the tag's ".pcode" and ".hash" files; false when the
    // memory holds none or the files cannot be written.
    bool SaveScriptCache(const QByteArray &ScriptTag, const QByteArray &Hash);
    // The ".pcode" file's code when the ".hash" file names this source hash and the code's own hash.
    [[nodiscard]] bool LoadScriptCache(const QByteArray &ScriptTag, const QByteArray &Hash,
                                       QByteArray &PCode);

    // ---- Index mask (TzqIndexMask, which documents them): the names scripts know; everything
    // else calls IndexMask ----

    void PrepareTableRow(qint32 Row);
    void PrepareIndexMask(bool OnLoadApplication);

    // ---- Field history and alternatives (TzqFieldHistory, which documents them) ----

    void ExtendFieldHistory() { History.ExtendFieldHistory(); }
    void LoadFieldHistory() { History.LoadFieldHistory(); }
    void SaveFieldHistory() override { History.SaveFieldHistory(); }
    void ShowFieldHistory(qint32 FieldId) override { History.ShowFieldHistory(FieldId); }
    void ShowFieldAlternatives(qint32 FieldId) override { History.ShowFieldAlternatives(FieldId); }

    // ---- Recognition results and checks ----

    // BlobId: a whole number is the slot index, a text the blob's id. WaitForResults waits (the GUI
    // going on) until the compiler threads wrote the results, RecognitionTimeout at most, and then
    // raises; a closed application ends the wait with an empty list.
    TzqKeyValueList GetRecognitionResults(const rtl::Variant &BlobId, bool WaitForResults);
    void FillIndexMaskWithRecognitionResults(const TzqKeyValueList &KeyValueList, bool WithExitEvents);
    // The stored document of the tack against every active field of the schemes (a field the
    // document lacks counts as empty).
    [[nodiscard]] bool CheckTack(const TIdType &TackId, bool QuickCheck, bool CheckHeader,
                                 bool CheckTable) override;

    // ---- The document from the mask ----

    void GetDocumentFromIndexMask(TDocumentQueueRecord &ADocument) override;
    [[nodiscard]] QString GetSubject() const override;

    // ---- Tacks (TzqTackLifeCycle, which documents them) ----

    [[nodiscard]] bool CreateTack(TIdType &TackId, TDocumentQueueRecord &Document)
    {
        return TackLifeCycle.CreateTack(TackId, Document);
    }
    [[nodiscard]] bool CreateTack(TIdType &TackId) { return TackLifeCycle.CreateTack(TackId); }
    qint32 ToggleTack(TzqDovraList *ListView, const TIdType &TackId, bool ForceShow, bool AlignToTop)
    {
        return TackLifeCycle.ToggleTack(ListView, TackId, ForceShow, AlignToTop);
    }
    void LoadTack(const TIdType &TackId) { TackLifeCycle.LoadTack(TackId); }
    bool UpdateTack(const TIdType &TackId, bool GetIndexMaskData)
    {
        return TackLifeCycle.UpdateTack(TackId, GetIndexMaskData);
    }
    qint32 AskUpdateTack(const TIdType &TackId) { return TackLifeCycle.AskUpdateTack(TackId); }
    qint32 CloseTack(const TIdType &TackId, TzqDovraList *ListView, bool Lock)
    {
        return TackLifeCycle.CloseTack(TackId, ListView, Lock);
    }
    void CloseSelectedTack(TzqDovraList *ListView) { TackLifeCycle.CloseSelectedTack(ListView); }
    void UnSelectAllTacks() { TackLifeCycle.UnSelectAllTacks(); }
    [[nodiscard]] static qint32 GetTackListViewItem(const TIdType &TackId, TzqDovraList *ListView)
    {
        return TzqTackLifeCycle::GetTackListViewItem(TackId, ListView);
    }
    void RefreshTacks() { TackLifeCycle.RefreshTacks(); }
    void RefreshTacksIndex() { TackLifeCycle.RefreshTacksIndex(); }
    void SaveBlobChanges() { TackLifeCycle.SaveBlobChanges(); }
    void DeleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView)
    {
        TackLifeCycle.DeleteTack(TackId, UserAction, RemoveFromView);
    }
    void DeleteAllTacks(bool UserAction) { TackLifeCycle.DeleteAllTacks(UserAction); }
    void CancelTack(const TIdType &TackId, bool RemoveFromView)
    {
        TackLifeCycle.CancelTack(TackId, RemoveFromView);
    }
    void CancelAllTacks() { TackLifeCycle.CancelAllTacks(); }
    [[nodiscard]] qint32 GetTackCount() { return TackLifeCycle.GetTackCount(); }
    [[nodiscard]] qint32 GetBlobCount(TzqQueueState State) { return TackLifeCycle.GetBlobCount(State); }
    [[nodiscard]] qint32 GetTacksBlobCount() { return TackLifeCycle.GetTacksBlobCount(); }
    [[nodiscard]] qint32 GetTackBlobCount(const TIdType &TackId) const
    {
        return TackLifeCycle.GetTackBlobCount(TackId);
    }
    void ShowTack(const TIdType &TackId) { TackLifeCycle.ShowTack(TackId); }
    void SelectAllTackBlobs(const TIdType &TackId) { TackLifeCycle.SelectAllTackBlobs(TackId); }

    // ---- Import, deletion and change of pages (TzqBatchOperations), release of tacks
    // (TzqTackLifeCycle) and user exits (TzqUserExits), which document them ----

    void ImportBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource)
    {
        Batches.ImportBlobs(ListView, BlobList, DeleteSource);
    }
    void ImportTacks(const QStringList &DocList, bool DeleteSource)
    {
        Batches.ImportTacks(DocList, DeleteSource);
    }
    void DeleteSelectedBlobs() { Batches.DeleteSelectedBlobs(); }
    void ChangeSelectedBlobs(TzqQueueState State, const QByteArray &TackId)
    {
        Batches.ChangeSelectedBlobs(State, TackId);
    }
    qint32 ExportTacks() { return TackLifeCycle.ExportTacks(); }
    bool ExportOneTack(const TIdType &TackId, bool ShowStatus)
    {
        return TackLifeCycle.ExportOneTack(TackId, ShowStatus);
    }
    bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row, QString &CallingFieldResult) override
    {
        return UserExits.ExecuteUserexit(FId, WorkSpace, Row, CallingFieldResult);
    }
    bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row) override
    {
        return UserExits.ExecuteUserexit(FId, WorkSpace, Row);
    }

    // ---- Messages, wait window and status bar ----

    qint32 zqShowMessage(const QString &MessageText, const QString &MessageDetails, TzqMsgDlgType DlgType,
                         TzqMsgDlgButtons Buttons) override;
    qint32 zqShowMessage(const QString &MessageItem, const QList<rtl::Variant> &Args, TzqMsgDlgType DlgType,
                         TzqMsgDlgButtons Buttons);
    void ShowMessage(const QString &MessageText, const QString &MessageDetails, TzqMsgDlgType DlgType,
                     TzqMsgDlgButtons Buttons) override;
    void SetStatusbarText(qint32 Column, const QString &Text, qint32 ImageIndex, double Progress) override;
    void SetWaitFormText(const QString &Status, double Progress = -1, const QString &Operation = {},
                         const QString &BigStatus = {}) override;
    void CloseWaitForm() override;
    void YonxHTTPWorkEvent(double Progress, qint64 WorkCount, const QString &Info);
    // The text of a tag with its arguments through Translation.
    QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args = {}) const override;
    QString GetMetaTag(const QString &Tag, const QString &Default) const override;

    // ---- Local folders (TzqPaths, which documents them) ----

    QString GetBlobCachePath(const TIdType &Id) const { return Paths.GetBlobCachePath(Id); }
    QString GetDocCachePath() const { return Paths.GetDocCachePath(); }
    QString GetDocCacheFilePath(const TIdType &Id) const { return Paths.GetDocCacheFilePath(Id); }
    QString GetEnginesPath() const { return Paths.GetEnginesPath(); }
    QString GetHistoryPath() const { return Paths.GetHistoryPath(); }
    QString GetTempPath() const { return Paths.GetTempPath(); }
    QString GetImportPath() const { return Paths.GetImportPath(); }
    QString GetApplicationPath(const TIdType &AppId) const { return Paths.GetApplicationPath(AppId); }
    QString GetCompilerCachePath() const { return Paths.GetCompilerCachePath(); }
    QString GetFailedPagesPath() const { return Paths.GetFailedPagesPath(); }
    void CreateApplicationPaths() const { Paths.CreateApplicationPaths(); }
    qint32 ReorgPaths() { return Paths.ReorgPaths(); }
    [[nodiscard]] static bool IsValidId(const QString &Id) { return TzqPaths::IsValidId(Id); }

    // ---- Opening and closing an application ----

    void LoadApplication(const QString &AppName, const QString &StackId, bool AppChange);
    void CloseApplication(bool AppChange);
    [[nodiscard]] bool SaveCurrentTack();
    void InitActiveApplicationView();
    // The marks of the mask table's cells and rows (states, messages, zones) back to none.
    void DestroyTableObjects();
    void EnableDesktop();
    void DisableDesktop();
    void ExecuteAutoImport();
    // The root below which the automatic import may take files: the HKLM value "AutoImportRoot";
    // empty when none is set (then nothing is imported automatically).
    static QString AutoImportRoot();

    // ---- Blob store and blob lists (TzqBlobStore, which documents them) ----

    qint32 GetFreeBlobSlot(const QByteArray &Id) { return BlobStore.GetFreeBlobSlot(Id); }
    qint32 GetFreeTackSlot(const QByteArray &Id, bool GetLastAvail)
    {
        return BlobStore.GetFreeTackSlot(Id, GetLastAvail);
    }
    void AddBlob(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                 const QString &Extension, const QString &MimeType, qint32 Size, rtl::TDateTime Date,
                 TzqQueueState State, bool Upload)
    {
        BlobStore.AddBlob(BlobId, TackId, SortId, Name, Extension, MimeType, Size, Date, State, Upload);
    }
    void LoadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                             const QByteArray &TackId)
    {
        BlobStore.LoadApplicationData(BlobScopes, LoadBlobs, LoadTacks, TackId);
    }
    void DeleteTempBlob(qint32 i, bool UserAction) { BlobStore.DeleteTempBlob(i, UserAction); }
    void ResetRecognitionResults() { BlobStore.ResetRecognitionResults(); }
    qint32 AddBlobItemToListView(TzqDovraList *ListView, const TIdType &Id, qint32 AfterItem = -1)
    {
        return BlobStore.AddBlobItemToListView(ListView, Id, AfterItem);
    }
    void AddTackItemToListView(TzqDovraList *ListView, const TIdType &Id)
    {
        TzqBlobStore::AddTackItemToListView(ListView, Id);
    }
    [[nodiscard]] QList<TIdType> ListedBlobs(TzqQueueState State, const TIdType &TackId)
    {
        return BlobStore.ListedBlobs(State, TackId);
    }
    void LoadBlobListView(TzqDovraList *ListView, TzqQueueState State, bool Clear, bool Insert,
                          qint32 InsertIndex, const QByteArray &TackId)
    {
        BlobStore.LoadBlobListView(ListView, State, Clear, Insert, InsertIndex, TackId);
    }
    void LoadTackListView(TzqDovraList *ListView) { BlobStore.LoadTackListView(ListView); }
    void SelectBlobInListView(TzqDovraList *ListView, const TIdType &BlobId, bool MakeVisible)
    {
        TzqBlobStore::SelectBlobInListView(ListView, BlobId, MakeVisible);
    }
    qint32 GetBlobIntId(const TIdType &BlobId) { return BlobStore.GetBlobIntId(BlobId); }
    qint32 GetTackIntId(const TIdType &TackId) const { return BlobStore.GetTackIntId(TackId); }
    qint32 GetSelectedTackIntId() const { return BlobStore.GetSelectedTackIntId(); }
    bool GetBlobInfoStructure(const TIdType &BlobId, TzqBlob &Blob)
    {
        return BlobStore.GetBlobInfoStructure(BlobId, Blob);
    }
    bool GetTackInfoStructure(const TIdType &TackId, TzqTack &Tack)
    {
        return BlobStore.GetTackInfoStructure(TackId, Tack);
    }
    void SelectBlob(const TIdType &BlobId) { BlobStore.SelectBlob(BlobId); }
    void UnSelectAllBlobs() { BlobStore.UnSelectAllBlobs(); }
    static void UnSelectAllListViewItems(TzqDovraList *ListView)
    {
        TzqBlobStore::UnSelectAllListViewItems(ListView);
    }
    void GetBlobSelectionFromListView(TzqDovraList *ListView)
    {
        BlobStore.GetBlobSelectionFromListView(ListView);
    }
    void GetBlobSelectionFromTack(const TIdType &TackId) { BlobStore.GetBlobSelectionFromTack(TackId); }
    static qint32 GetBlobListIndexFromListView(const TIdType &BlobId, TzqDovraList *ListView)
    {
        return TzqBlobStore::GetBlobListIndexFromListView(BlobId, ListView);
    }
    qint32 GetBlobSelectionCount() { return BlobStore.GetBlobSelectionCount(); }
    qint32 GetMaxBlobSortId() { return BlobStore.GetMaxBlobSortId(); }
    qint32 GetMaxTackBlobSortId(const TIdType &TackId) { return BlobStore.GetMaxTackBlobSortId(TackId); }
    void UpdateBlobSortIdsFromListView(TzqDovraList *ListView, const TIdType &TackId, bool SelectBlobs)
    {
        BlobStore.UpdateBlobSortIdsFromListView(ListView, TackId, SelectBlobs);
    }
    void SyncBlobsAndListViewSortOrder(TzqDovraList *ListView)
    {
        BlobStore.SyncBlobsAndListViewSortOrder(ListView);
    }
    void SortTackBlobsListBySortOrder(const TIdType &TackId)
    {
        BlobStore.SortTackBlobsListBySortOrder(TackId);
    }

    // ---- Job hand-over to the compiler threads (TzqJobHandOver, which documents them) ----

    void GetBlobJobCallBack(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones,
                            bool CJob_FormRecognition, bool CJob_UpdateServerBlob, TzqBlob &Blob,
                            bool &HighPriority)
    {
        Jobs.GetBlobJobCallBack(ThreadId, CJob_Thumbnails, CJob_SCOZones, CJob_FormRecognition,
                                CJob_UpdateServerBlob, Blob, HighPriority);
    }
    void SetBlobJobCallBack(quint32 ThreadId, bool Completed, TzqBlob &Blob)
    {
        Jobs.SetBlobJobCallBack(ThreadId, Completed, Blob);
    }
    void GetTackJobCallBack(quint32 ThreadId, TzqTack &Tack) { Jobs.GetTackJobCallBack(ThreadId, Tack); }
    void SetTackJobCallBack(quint32 ThreadId, TzqTack &Tack) { Jobs.SetTackJobCallBack(ThreadId, Tack); }
    void StartCompilerThreads() { Jobs.StartCompilerThreads(); }
    void StopCompilerThreads() { Jobs.StopCompilerThreads(); }
    [[nodiscard]] bool FetchingBlobs() const { return Jobs.FetchingBlobs(); }
    static TzqThreadJob CompilerThreadJob(qint32 Slot, qint32 Count)
    {
        return TzqJobHandOver::CompilerThreadJob(Slot, Count);
    }

    // ---- Scanning from the client (TzqPageScan, which documents them) ----

    void LoadScanProfile(qint32 i) { PageScan.LoadScanProfile(i); }
    void PrepareScanProfile() { PageScan.PrepareScanProfile(); }
    [[nodiscard]] bool Scan(TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId)
    {
        return PageScan.Scan(ScanTask, ReplaceBlobId, TackId);
    }
    [[nodiscard]] static QSize ScanStripSpacing(qint32 Width, qint32 Height)
    {
        return TzqPageScan::ScanStripSpacing(Width, Height);
    }

    // ---- Scanner profiles and favorites (TzqProfileStore, which documents them) ----

    void LoadScannerProfiles() { Profiles.LoadScannerProfiles(); }
    void SaveScannerProfile(const TzqScannerProfile &ScanProfile, bool SaveOnServer)
    {
        Profiles.SaveScannerProfile(ScanProfile, SaveOnServer);
    }
    void DeleteScannerProfile(const QString &Name) { Profiles.DeleteScannerProfile(Name); }
    QByteArray GetScanProfileXML(qint32 i) const { return Profiles.GetScanProfileXML(i); }
    void LoadScanProfileXML(qint32 i, const QByteArray &XML) { Profiles.LoadScanProfileXML(i, XML); }
    static void LoadScanProfilesXML(const QByteArray &XML, rtl::TStringList &ProfileList)
    {
        TzqProfileStore::LoadScanProfilesXML(XML, ProfileList);
    }
    qint32 GetScannerProfileId(const QString &Name) const { return Profiles.GetScannerProfileId(Name); }
    qint32 GetScannerProfilesCount() const { return Profiles.GetScannerProfilesCount(); }
    qint32 DetermineDefaultScannerProfile() const { return Profiles.DetermineDefaultScannerProfile(); }
    static TzqScannerTechnology GetScannerTechnology(const QString &Str)
    {
        return TzqProfileStore::GetScannerTechnology(Str);
    }
    static TzqPixelType GetPixelType(const QString &Str) { return TzqProfileStore::GetPixelType(Str); }
    static TzqScanSource GetScanSource(const QString &Str) { return TzqProfileStore::GetScanSource(Str); }
    static QString GetScannerTechnologyStr(TzqScannerTechnology Tech)
    {
        return TzqProfileStore::GetScannerTechnologyStr(Tech);
    }
    static QString GetPixelTypeStr(TzqPixelType PType) { return TzqProfileStore::GetPixelTypeStr(PType); }
    static QString GetScanSourceStr(TzqScanSource Source)
    {
        return TzqProfileStore::GetScanSourceStr(Source);
    }
    static qint32 GetTwainPaperSize(const QString &Size) { return TzqProfileStore::GetTwainPaperSize(Size); }
    void LoadFavorites() { Profiles.LoadFavorites(); }
    void SaveFavorites() { Profiles.SaveFavorites(); }
    void AddFavorite(const QString &Name, const QString &YonxQueue) { Profiles.AddFavorite(Name, YonxQueue); }
    void ClearFavorites() { Profiles.ClearFavorites(); }
    void DeleteFavorite(const QString &QueueId) { Profiles.DeleteFavorite(QueueId); }
    qint32 GetFavoriteIntId(const QString &YonxQueue) const { return Profiles.GetFavoriteIntId(YonxQueue); }

    // ---- Application list (TzqApplicationList, which documents them) ----

    void LoadYonxQueues() { Applications.LoadYonxQueues(); }
    void SelectApplication(TzqAppTree &TreeView) { Applications.SelectApplication(TreeView); }
    void SaveYonxQueueStates(const QString &Queue) { Applications.SaveYonxQueueStates(Queue); }
    void SaveCurrentYonxQueueState() override { Applications.SaveCurrentYonxQueueState(); }
    static qint32 QueueImageIndex(TzqQueueClass QueueClass, qint32 Documents, qint32 StackBlobs,
                                  qint32 ReserveBlobs, qint32 LastDocuments, qint32 LastStackBlobs,
                                  qint32 LastReserveBlobs)
    {
        return TzqApplicationList::QueueImageIndex(QueueClass, Documents, StackBlobs, ReserveBlobs,
                                                   LastDocuments, LastStackBlobs, LastReserveBlobs);
    }

    // ---- Settings that safety bounds ----

    // Forwarders to TzqStartSettings, which documents them.
    static qint32 ThreadCount(const rtl::Variant &V, qint32 P) { return TzqStartSettings::ThreadCount(V, P); }
    static constexpr qint32 kMaxCompilerThreads = TzqStartSettings::kMaxCompilerThreads;
    static QString ReadStartPassword(QIODevice *Stdin = nullptr)
    {
        return TzqStartSettings::ReadStartPassword(Stdin);
    }
    [[nodiscard]] static bool RemoteQueryMayGetCredentials(const QString &Server, const QString &Target)
    {
        return TzqStartSettings::RemoteQueryMayGetCredentials(Server, Target);
    }
    static QString SecretTag(const QString &Secret) { return TzqStartSettings::SecretTag(Secret); }

    // ---- Field training (TzqFieldTraining, which documents them) ----

    bool CheckTrainingKeyFields(QString &WarnKeyField, QString &KeyValue)
    {
        return Training.CheckTrainingKeyFields(WarnKeyField, KeyValue);
    }
    QByteArray GetTrainingXML() { return Training.GetTrainingXML(); }
    void InitFieldTraining() override { Training.InitFieldTraining(); }
    bool FieldsTrained() const { return Training.FieldsTrained(); }
    bool LoadTraining(bool OverloadTraining) { return Training.LoadTraining(OverloadTraining); }
    bool SaveTraining(const TIdType &TackId) { return Training.SaveTraining(TackId); }

    // ---- SAP export (TzqSAPExport, which documents them) ----

    bool CreateSAPOLEResultXML(qint32 ReturnCode, const QString &DocId, const QString &Message)
    {
        return SAP.CreateSAPOLEResultXML(ReturnCode, DocId, Message);
    }
    bool SAPExport(qint32 &IntExportedTackId) { return SAP.SAPExport(IntExportedTackId); }

protected:
    // The steps of running scripts; a test's core overrides them to stand in for the engine.
    // Whether any field or column of the mask has a script engine; without one a field event reads
    // and checks nothing.
    [[nodiscard]] virtual bool hasFieldScripts() const;
    // Whether the holder runs SubRoutine: its script declares it (an empty name: the script itself).
    [[nodiscard]] virtual bool declaresRoutine(TzqEventScripter *EventScripter,
                                               const QByteArray &SubRoutine) const;
    // A field event, after the mask was read and before the fields' holders run it.
    virtual void fieldEventStarts(const QString &EventName) { (void)EventName; }
    // The holder's engine runs the event (a nested one in a fresh engine); false with the error.
    virtual bool runEventScript(const TzqEventScriptCall &Call, QString &ErrorMessage);

private:
    struct Private;
    std::unique_ptr<Private> d;

    // ---- The index mask's host (zqMaskHost.h) beside the public operations above ----

    TzqApplication &MaskApplication() override { return ActiveApplication; }
    const TzqApplication &MaskApplication() const override { return ActiveApplication; }
    TzqComponentPool &MaskComponents() override { return ComponentPool; }
    const TzqComponentPool &MaskComponents() const override { return ComponentPool; }
    QWidget *MaskCanvas() override { return WindowHost ? WindowHost->MaskCanvas() : nullptr; }
    void AddAddinButton(TzqWorkStack Bar, QWidget *Button) override
    {
        if (WindowHost)
            WindowHost->AddAddinButton(Bar, Button);
    }
    QPixmap SmallImage(qint32 Index) override
    {
        return WindowHost ? WindowHost->SmallImage(Index) : QPixmap();
    }
    void FocusMaskPanel() override
    {
        if (WindowHost)
            WindowHost->FocusMaskPanel();
    }
    QString MaskLanguage() const override { return Language; }
    QString SettingsLanguage() const override;
    QString ServerDateFormat() const override;
    QString LogonUserName() const override;
    const TzqScannerProfile &ScanProfileInUse() const override { return ScanEngine->ScanProfile; }
    bool ThemeActive() const override { return WindowsThemeActive; }
    bool BatchRunning() const override { return BatchOperationActive; }
    void CountKeyPress() override;
    TzqDevLog &MaskLog() override { return *DevLog; }
    TzqDevLog &TraceLog() override { return *DevLog; }
    TzqWindowHost *Window() const override { return WindowHost; }
    TzqYonxClientTools &SessionClient() override { return *YonxClient; }
    // An export reads a binding it does not show as the cache keeps it.
    void LoadTackIntoMask(const TIdType &TackId) override { TackLifeCycle.LoadTack(TackId, false); }
    void CacheBlobFirst(const TIdType &BlobId) override { PriorityBlobId = BlobId; }
    void ProcessMessages() override;
    void ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize) override;
    void RefreshWindow() override;
    void ResetFieldTraining() override;
    std::shared_ptr<TzqEventScripter> MaskScript(TzqScriptType Type, const QString &Name,
                                                 const QByteArray &Script) override;
    void ReleaseRecognitionScript() override { RecoScripter.reset(); }
    bool UserexitLibraryMatches(const QString &Path, const QByteArray &Hash) const override;
    TzqRemoteQuery *MaskRemoteQuery() override { return RemoteQuery.get(); }

    void loadApplication(const QString &AppName, const QString &StackId, bool AppChange);
    void closeApplication(bool AppChange);
    void freeApplication(bool WithMask); // the application's id and engines (and its mask)
    void openingStages(bool AppChange);
    void normaliseSchemeSizes();
    void openRemoteQuery(const QString &RQUser, const QString &RQPassword);
    void resetRemoteQueryCredentials();
    // Asks the operator whether to stop a script that runs long; true to stop it.
    bool OfferScriptStop(const TzqEventScriptCall &Call, qint64 ElapsedMs);
    // The application's recognition script prepared as the engine holder RecoScripter.
    void prepareRecognitionScripter();
    friend class TzqDovraFieldScriptingHandler;
    friend class TzqDovraTableScriptingHandler;
};

// ---- Unit procedures ----

// HKCU "Language" of the program, else the installation's language ("EN" by default).
QString GetUserLanguage();
// A twips zone in pixels at the given resolutions; the zone's Right and Bottom are not used.
void TwipsToPixelRect(const TRelRect &Zone, TAdvRect &Rect, float XRes, float YRes);

} // namespace zq::dovra
