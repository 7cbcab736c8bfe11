#pragma once

// The verification client's core: the session with the queue server, the branding, the open
// application with its pages (blobs) and documents (tacks), the local folders, the application
// list and the messages. It knows no window: dialogs go through Prompter, drawing through the
// component pool's interfaces and the callbacks the main window installs.
//
// Thread rule: everything runs on the GUI thread except the job callbacks of the compiler threads.
// Blobs and Tacks are guarded by BlobLock and TackLock (many readers or one writer; the holder may
// take them again). Where both are needed TackLock comes first and goes last; nobody takes TackLock
// while holding BlobLock. Worker threads hold a lock only while copying one record.
//
// Failure rule: queue-server operations raise; after an expired session (HTTP 401) they log on
// again through Prompter and run once more (WithSession). A cancelled renewal raises
// ESessionExpired.

#include "client/zqDovraViews.h"
#include "client/zqDovraZQT.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MREWSync.h"
#include "platform/rtl/Variant.h"
#include "services/zqDevLog.h"
#include "services/zqRemoteQuery.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QIODevice;

namespace zq::dovra {

class TCompilerThread;

// The blob the compiler threads take next: written by the GUI thread, read by the threads' job
// hand-over, so every access takes the blob lock (which its holder may take again).
class TzqPriorityBlobId
{
public:
    explicit TzqPriorityBlobId(rtl::MREWSync &Lock) : m_lock(Lock) {}
    TzqPriorityBlobId(const TzqPriorityBlobId &) = delete;
    TzqPriorityBlobId &operator=(const TzqPriorityBlobId &) = delete;
    TzqPriorityBlobId &operator=(const TIdType &Id)
    {
        rtl::WriteLock lock(m_lock);
        m_id = Id;
        return *this;
    }
    operator TIdType() const
    {
        rtl::ReadLock lock(m_lock);
        return m_id;
    }

private:
    rtl::MREWSync &m_lock;
    TIdType m_id;
};

// Steps of opening and closing an application that other parts of the core provide (the index
// mask, field histories, scripts, tack changes, imports). An empty step does nothing.
struct TzqApplicationSteps
{
    std::function<void()> BuildHeaderFields;
    std::function<void()> BuildTableFields;
    std::function<void()> BuildAddinButtons;
    std::function<void()> PrepareRecognitionScripter;
    std::function<void()> ClearScriptCache;
    std::function<void()> LoadFieldHistory;
    std::function<void()> SaveFieldHistory;
    std::function<void()> SaveBlobChanges;
    // A strict check of the whole mask, then the shown tack updated from it; false when either fails.
    std::function<bool()> CheckIndexMaskStrict;
    std::function<bool()> UpdateShownTack;
    // Placeholders of the mask in a text.
    std::function<QString(const QString &)> ResolvePlaceholders;
    std::function<void(const QStringList &Files, bool DeleteSource)> ImportBlobs;
    std::function<void(const QStringList &Files, bool DeleteSource)> ImportTacks;
};

// A renewed log-on was cancelled: the operation that needed it cannot run.
ZQ_DECLARE_EXCEPTION(ESessionExpired, rtl::Exception)
// The user lacks the right a command needs.
ZQ_DECLARE_EXCEPTION(EAccessDenied, rtl::Exception)

// A right of the user, as the queue server names it.
using TzqRight = bool TzqYonxPermissions::*;

class TzqDovraTools
{
public:
    TzqDovraTools();
    ~TzqDovraTools();
    TzqDovraTools(const TzqDovraTools &) = delete;
    TzqDovraTools &operator=(const TzqDovraTools &) = delete;

    // ---- Fields ----

    bool WindowsThemeActive = false;
    std::unique_ptr<TzqWaitWindow> WaitForm; // made by SetWaitFormText, gone after CloseWaitForm
    bool CheckMaskInProgress = false;
    QByteArray ClientVersion; // part of every compiled-script hash
    quint32 ThreadProcCount = 0;
    TzqTaskbarView *AdvWinTaskbar = nullptr; // lent by the main window
    rtl::MREWSync BlobLock;
    rtl::MREWSync TackLock;
    QString Message;
    std::unique_ptr<TzqDevLog> DevLog;
    QString AppDataPath; // ends with "/"
    TzqApplication ActiveApplication;
    TzqComponentPool ComponentPool;
    QPointer<QWidget> MainWindowHandle; // owner of message boxes
    bool BatchOperationActive = false;
    std::atomic<bool> StopRecognition{false};
    TzqOEMInfos OEMInfos;
    QString Language;
    TzqBlobs Blobs; // BlobLock
    TzqTacks Tacks; // TackLock
    TzqScannerProfiles ScanProfiles;
    TzqFavorites Favorites;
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
    QString UserName;
    QString Password;
    TzqThumbOptions ThumbOptions;
    TzqPriorityBlobId PriorityBlobId{BlobLock};
    qint32 GetBlobJobStartDelta = 0;
    // One slot per compiler thread (MaxThreads); empty while none runs.
    std::vector<std::unique_ptr<TCompilerThread>> CompilerThreads;
    TBlobRepaintCallBack BlobRepaintCallBackProc;
    TShowZoneCallBack ShowZoneCallBack;
    TGUIUpdateCallBack GUIUpdateCallBack;
    TDisplayImageFileCallBack PreviewCallBack;
    TzqSAPOptions SAPOptions;
    rtl::TFormatSettings FormatSettings;
    TzqStatistics Statistics{};
    std::shared_ptr<TzqEventScripter> RecoScripter;

    // The user's rights as the server sent them at the last log-on; before it, and for every right
    // the server left out, denied. Commands ask HasRight or CheckRight before they run.
    TzqYonxPermissions Permissions;
    // Every dialog of the core; none: message boxes are logged and answered with mrNone, log-on is
    // refused.
    TzqClientPrompter *Prompter = nullptr;
    // The script engine's entry for field events; empty (nothing runs) until the engine exists.
    std::function<void(const QString &EventName)> FieldScriptsHandler;
    TzqApplicationSteps Steps;

    // ---- Session and start-up ----

    // The log-on window through Prompter. True once logged on; a cancelled window changes nothing.
    [[nodiscard]] bool Login();
    // After a failed queue-server request: true when the session had expired and a new log-on
    // succeeded (the caller runs its operation once more); false for any other failure. Raises
    // ESessionExpired when the renewal is cancelled.
    [[nodiscard]] bool CheckLogin();
    // Runs Operation; after an expired session and a renewed log-on it runs it once more, and what
    // that second run raises (an expired session too) goes to the caller.
    template <typename F> decltype(auto) WithSession(F &&Operation)
    {
        try {
            return Operation();
        } catch (const rtl::Exception &) {
            if (!CheckLogin())
                throw;
        }
        return Operation();
    }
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

    void InitBlob(qint32 i);
    void InitTack(qint32 i);
    void InitBlobs(); // 5000 slots
    void InitTacks(); // 1000 slots
    void SetThumbOptions(qint32 Height);
    static qint32 GetThumbHeight(TzqThumbSize Size);
    static void ListViewSetTopItem(QAbstractItemView *ListView, qint32 ItemIndex);
    [[nodiscard]] qint32 GetHeaderFieldSchemeFId(const QString &TechName) const;
    [[nodiscard]] qint32 GetTableFieldSchemeFId(const QString &TechName) const;
    void ResetHeaderFields();
    void GridDeleteRow(qint32 RowNumber);
    void ExecuteFieldScripts(const QString &EventName);

    // ---- Messages, wait window and status bar ----

    qint32 zqShowMessage(const QString &MessageText, const QString &MessageDetails, TzqMsgDlgType DlgType,
                         TzqMsgDlgButtons Buttons);
    qint32 zqShowMessage(const QString &MessageItem, const QList<rtl::Variant> &Args, TzqMsgDlgType DlgType,
                         TzqMsgDlgButtons Buttons);
    void ShowMessage(const QString &MessageText, const QString &MessageDetails, TzqMsgDlgType DlgType,
                     TzqMsgDlgButtons Buttons);
    void SetStatusbarText(qint32 Column, const QString &Text, qint32 ImageIndex, double Progress);
    void SetWaitFormText(const QString &Status, double Progress = -1, const QString &Operation = {},
                         const QString &BigStatus = {});
    void CloseWaitForm();
    void YonxHTTPWorkEvent(double Progress, qint64 WorkCount, const QString &Info);
    // The text of a tag with its arguments through Translation.
    QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args = {}) const;
    QString GetMetaTag(const QString &Tag, const QString &Default) const;

    // ---- Local folders (the application folder: AppDataPath + the open application's id) ----
    // Ids become folder and file names only when they are 32 hexadecimal characters; others raise.

    QString GetBlobCachePath(const TIdType &Id) const;
    QString GetDocCachePath() const;
    QString GetDocCacheFilePath(const TIdType &Id) const;
    QString GetEnginesPath() const;
    QString GetHistoryPath() const;
    QString GetTempPath() const;
    QString GetImportPath() const;
    QString GetApplicationPath(const TIdType &AppId) const;
    QString GetCompilerCachePath() const;
    // Makes the open application's folders; existing ones stay as they are.
    void CreateApplicationPaths() const;
    // Deletes old cache, temporary and import files; the number deleted.
    qint32 ReorgPaths();
    [[nodiscard]] static bool IsValidId(const QString &Id);

    // ---- Opening and closing an application ----

    void LoadApplication(const QString &AppName, const QString &StackId, bool AppChange);
    void CloseApplication(bool AppChange);
    [[nodiscard]] bool SaveCurrentTack();
    void InitActiveApplicationView();
    void DestroyTableObjects();
    void EnableDesktop();
    void ExecuteAutoImport();
    // The main window's side of EnableDesktop; empty: nothing to enable.
    std::function<void()> EnableDesktopCallBack;
    // The root below which the automatic import may take files: the HKLM value "AutoImportRoot";
    // empty when none is set (then nothing is imported automatically).
    static QString AutoImportRoot();

    // ---- Blob store and blob lists ----
    // Ids arguments are cut to 32 characters; lookups compare them exactly.

    // The caller holds BlobLock for writing.
    [[nodiscard]] qint32 GetFreeBlobSlot(const QByteArray &Id);
    // The caller holds TackLock for writing.
    [[nodiscard]] qint32 GetFreeTackSlot(const QByteArray &Id, bool GetLastAvail);
    void AddBlob(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                 const QString &Extension, const QString &MimeType, qint32 Size, rtl::TDateTime Date,
                 TzqQueueState State, bool Upload);
    void LoadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                             const QByteArray &TackId);
    void DeleteTempBlob(qint32 i, bool UserAction);
    void ResetRecognitionResults();
    // The new item's row; AfterItem -1 appends, else the item goes in before that row.
    qint32 AddBlobItemToListView(QAbstractItemView *ListView, const TIdType &Id, qint32 AfterItem = -1);
    void InsertBlobItemToListView(QAbstractItemView *ListView, const TIdType &Id, qint32 Index);
    void AddTackItemToListView(QAbstractItemView *ListView, const TIdType &Id);
    void LoadBlobListView(QAbstractItemView *ListView, TzqQueueState State, bool Clear, bool Insert,
                          qint32 InsertIndex, const QByteArray &TackId);
    void LoadTackListView(QAbstractItemView *ListView);
    void SelectBlobInListView(QAbstractItemView *ListView, const TIdType &BlobId, bool MakeVisible);
    [[nodiscard]] qint32 GetBlobIntId(const TIdType &BlobId);
    // The caller holds TackLock.
    [[nodiscard]] qint32 GetTackIntId(const TIdType &TackId) const;
    [[nodiscard]] qint32 GetSelectedTackIntId() const;
    [[nodiscard]] bool GetBlobInfoStructure(const TIdType &BlobId, TzqBlob &Blob);
    [[nodiscard]] bool GetTackInfoStructure(const TIdType &TackId, TzqTack &Tack);
    void SelectBlob(const TIdType &BlobId);
    void UnSelectAllBlobs();
    static void UnSelectAllListViewItems(QAbstractItemView *ListView);
    void GetBlobSelectionFromListView(QAbstractItemView *ListView);
    void GetBlobSelectionFromTack(const TIdType &TackId);
    [[nodiscard]] static qint32 GetBlobListIndexFromListView(const TIdType &BlobId,
                                                             QAbstractItemView *ListView);
    [[nodiscard]] qint32 GetBlobSelectionCount();
    [[nodiscard]] qint32 GetMaxBlobSortId();
    [[nodiscard]] qint32 GetMaxTackBlobSortId(const TIdType &TackId);
    void UpdateBlobSortIdsFromListView(QAbstractItemView *ListView, const TIdType &TackId, bool SelectBlobs);
    void SyncBlobsAndListViewSortOrder(QAbstractItemView *ListView);
    void SortTackBlobsListBySortOrder(const TIdType &TackId);

    // ---- Job hand-over to the compiler threads (the callbacks run on the calling thread) ----

    void GetBlobJobCallBack(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones,
                            bool CJob_FormRecognition, bool CJob_UpdateServerBlob, TzqBlob &Blob,
                            bool &HighPriority);
    void SetBlobJobCallBack(quint32 ThreadId, bool Completed, TzqBlob &Blob);
    void GetTackJobCallBack(quint32 ThreadId, TzqTack &Tack);
    void SetTackJobCallBack(quint32 ThreadId, TzqTack &Tack);
    void StartCompilerThreads();
    void StopCompilerThreads();
    void CompilerThreadDone(TCompilerThread *Sender);
    // The job mask of thread slot Slot among Count threads.
    [[nodiscard]] static TzqThreadJob CompilerThreadJob(qint32 Slot, qint32 Count);
    // Where repaint requests of the compiler threads are delivered; by default queued to the GUI
    // thread's event loop (a test may run them at once).
    std::function<void(std::function<void()> Call)> QueueToGuiThread;

    // ---- Application list ----

    void LoadYonxQueues();
    void SelectApplication(TzqAppTree &TreeView);
    void SaveYonxQueueStates(const QString &Queue);
    void SaveCurrentYonxQueueState();
    // The image of a queue by its counts and the counts last seen.
    static qint32 QueueImageIndex(TzqQueueClass QueueClass, qint32 Documents, qint32 StackBlobs,
                                  qint32 ReserveBlobs, qint32 LastDocuments, qint32 LastStackBlobs,
                                  qint32 LastReserveBlobs);

    // ---- Settings that safety bounds ----

    // The compiler threads for a "MaxThreads" value (empty: absent) and a processor count: the value,
    // else processors + 3 but at most 7; at least 4 and at most kMaxCompilerThreads.
    static qint32 ThreadCount(const rtl::Variant &MaxThreadsValue, qint32 Processors);
    static constexpr qint32 kMaxCompilerThreads = 64;
    // The password the log-on starts with: standard input ("--Password=-"), a file only its owner
    // may read ("--PasswordFile=..."), or the environment variable ZQ_PASSWORD; a password written
    // on the command line is ignored. Empty when none is given. Stdin: the device to read for "-".
    static QString ReadStartPassword(QIODevice *Stdin = nullptr);
    // Whether the remote-query client may get the session's credentials for that address: only over
    // HTTPS to the host of the queue server.
    [[nodiscard]] static bool RemoteQueryMayGetCredentials(const QString &ServerUrl,
                                                           const QString &RemoteQueryUrl);
    // What the developer log shows for a secret: a short hash, never the value.
    static QString SecretTag(const QString &Secret);

private:
    struct Private;
    std::unique_ptr<Private> d;

    QString appFolder() const;
    void loadApplication(const QString &AppName, const QString &StackId, bool AppChange);
    void closeApplication(bool AppChange);
    void loadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                             const QByteArray &TackId);
    void addBlob(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                 const QString &Extension, const QString &MimeType, qint32 Size, rtl::TDateTime Date,
                 TzqQueueState State, bool Upload);
    void openingStages(bool AppChange);
    void normaliseSchemeSizes();
    void openRemoteQuery(const QString &RQUser, const QString &RQPassword);
    void resetRemoteQueryCredentials();
    void destroyIndexMask();
    void progressText(const QString &Text);
    void selectApplication(TzqAppTree &TreeView);
    void writeQueueState(const TzqYonxQueue &Queue);
};

// ---- Unit procedures ----

// HKCU "Language" of the program, else the installation's language ("EN" by default).
QString GetUserLanguage();
// A twips zone in pixels at the given resolutions; the zone's Right and Bottom are not used.
void TwipsToPixelRect(const TRelRect &Zone, TAdvRect &Rect, float XRes, float YRes);
// The column widths joined by ",".
QString GetGridColumnWidths(const TzqGridView &Grid);
// Applies comma-separated widths to columns 0, 1, ...; a part that is no number sets -1.
void SetGridColumnWidths(TzqGridView &Grid, const QString &Text);

} // namespace zq::dovra
