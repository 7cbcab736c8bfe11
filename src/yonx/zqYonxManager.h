#pragma once

// The queue server's store: tacks (documents) and blobs (page files) of the work queues in the
// tables zq_yonx_tacks and zq_yonx_blobs and in a blob folder, the list of work queues read
// from the configuration tree, tack locks held by client sessions and the stack-id counter.
//
// Threads: one store serves many threads at once. Each thread reaches the database through its
// own connection of the store (opened on first use, closed when the thread ends). The work-queue
// list is an immutable snapshot: a reload builds a new list and swaps it in under FConfigLock, so
// readers never wait for a reload and a reader that reloads cannot deadlock. Tack locks live in
// memory under FTackLock.
//
// Failures: the operations set Message (the calling thread's text) and raise, unless stated
// otherwise. Rows and files change together: a create, update or delete runs in one transaction
// and removes or restores the files it touched when that fails.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "queue/zqQueueManager.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxCache.h"
#include "yonx/zqYonxClientTools.h" // TzqYonxBlob

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

namespace zq {

namespace db {
class Command;
class Connection;
class DataSet;
} // namespace db

class TzqConfigManager;
class TzqConsoleTools;

enum class TzqQueueType { zqQT_Kestrov, zqQT_Dovra, zqQT_DovraBatch, zqQT_Okrel, zqQT_Unknown };

struct TzqDisplayName
{
    QString Language;
    QString Name;
};
using TzqDisplayNames = QList<TzqDisplayName>;

// Training of a queue's documents for the extraction product.
struct TzqTrainingOptions
{
    bool Available = false;
    bool Internal = true;
    QString Processor;
    QString FelgarProject;
    TIdType FelgarProjectId;
    QString ExtProjectId;
    QString ExtFMScheme;
    TzqSimpleMappings Mappings;
};

// SAP options of a work queue.
struct TzqSAPOptions
{
    bool Active = false;
    QString UserName;
    QString System;
    QString LogicalSysName;
    QString ExportService;
    bool PDFConversion = false;
};

struct TzqQueueStatus
{
    qint32 StackBlobCount = 0;
    qint32 ReserveBlobCount = 0;
    qint32 DocumentCount = 0;
};

// One work queue (an application of the verification client).
struct TzqYonxWorkQueue
{
    bool Active = false;
    QString Name;
    QString TopName;
    TzqDisplayNames DisplayName;
    TIdType Id;
    QString Description;
    TzqQueueType QueueType = TzqQueueType::zqQT_Unknown;
    TzqQueueTask Task = TzqQueueTask::zqQT_Export;
    qint32 Priority = 0;
    QString ExportService;
    QString ExportScheme;
    QString ExportDestination;
    QString ExportSubject;
    QString ConversionScheme;
    QString PreScriptScheme;
    QString PostScriptScheme;
    QString Project;
    QString DestinationQueue;
    QString DestinationUser;
    bool CheckAppAccess = true;
    TzqTrainingOptions Training;
    QString HotFolderPath;
    TzqSAPOptions SAP;
    TzqQueueStatus Status;
    bool SingleInstance = true;
    bool SingleDocValidation = false;
    bool StackProcessing = false;
    QString Color;
};
using TzqYonxWorkQueues = QList<TzqYonxWorkQueue>;

// One lock of one tack by one client session.
struct TzqTackLock
{
    bool Active = false;
    TIdType QueueId;
    TIdType TackId;
    TIdType SessionId;
    quint32 HeartBeat = 0;
};
using TzqTackLocks = QList<TzqTackLock>;

// A text kept per calling thread: the store's Message, which many threads set at once. Each
// thread reads back the text of its own last failure.
class TzqThreadText
{
public:
    TzqThreadText &operator=(const QString &text);
    operator QString() const { return text(); }
    QString text() const;
    bool isEmpty() const { return text().isEmpty(); }
    void clear() { *this = QString(); }

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::thread::id, QString> m_texts;
};

// Raised where what the caller sent is at fault (an empty key, unreadable samples, a document
// that is already stored), so that a server answers it as the client's mistake.
ZQ_DECLARE_EXCEPTION(EzqYonxRefused, rtl::Exception)

class TzqYonxManager : public rtl::TObject
{
public:
    // Makes the preview images of a source file: one JPEG per page named TargetPath + "_" +
    // five-digit page index + ".jpg", listed in TargetFiles.
    using TWebImageGenerator =
        std::function<bool(const QString &SourceFile, const QString &TargetPath, QStringList &TargetFiles,
                           qint32 JPEGQuality, qint32 TargetDPI)>;

    // The installation's database (its data-link file).
    TzqYonxManager();
    // Another database, for tools and tests; the configuration tree is read from it as well.
    explicit TzqYonxManager(const QString &ConnectionString);
    ~TzqYonxManager() override;
    TzqYonxManager(const TzqYonxManager &) = delete;
    TzqYonxManager &operator=(const TzqYonxManager &) = delete;

    // Creates the store's tables that are missing (tacks, blobs, training samples, and the queue
    // server's sessions and tack locks), in the connection's dialect. Raises with the reason.
    static void CreateTables(db::Connection &Connection);
    // Throws, naming the databases the store works on, when the connection leads to another one.
    static void CheckDatabase(const db::Connection &Connection);

    // ---- Database access ----

    // The calling thread's connection of this store (opened on first use). Not to be freed.
    db::Connection &CreateMyADOConnection();
    std::unique_ptr<db::DataSet> CreateMyADODataSet(db::Connection &Connection);
    std::unique_ptr<db::Command> CreateMyADOCommand(db::Connection &Connection);

    // Operational log line through ConsoleTools; without one, into the process's log.
    void Log(TzqLogInfoType Typ, const QString &Msg);

    // ---- Tack locks and stack ids ----

    // False when the tack is locked already (by any session).
    bool LockTack(const TIdType &QueueId, const TIdType &TackId, const TIdType &SessionId);
    void UnlockTack(const TIdType &TackId);
    // Releases every lock the session holds.
    void UnlockSessionTacks(const TIdType &SessionId);
    // Refreshes every lock the session holds.
    void UpdateTackLock(const TIdType &SessionId);
    // Releases every lock not refreshed for more than TackLockTimeout ms.
    void CheckTackLocks();
    // Active locks now (a copy).
    TzqTackLocks TackLocks() const;
    qint32 TackLockSlots() const;
    // A new stack id; the counter lives in the configuration table and is raised there
    // atomically, so two stores on one database never hand out the same number.
    QString GetStackId();

    // ---- Work queues, stacks and permission objects ----

    void RefreshWorkQueueList();
    // The current list (an immutable snapshot).
    std::shared_ptr<const TzqYonxWorkQueues> WorkQueues() const;
    // Index in the current snapshot of the active queue named QueueName (by Name or Id, exact;
    // a leading "/YONX" ignored), -1 otherwise. An unknown name reloads the list, at most once
    // per QueueReloadInterval.
    qint32 GetWorkQueueListId(const QString &QueueName);
    static qint32 GetWorkQueueListId(const QString &QueueName, const TzqYonxWorkQueues &WorkQueues);
    TIdType GetWorkQueueId(const QString &QueueName);
    qint32 GetSAPWorkQueueListId(const QString &User, const QString &LogicalSystem);
    TIdType GetSAPWorkQueueId(const QString &User, const QString &LogicalSystem);
    void GetWorkQueueSizes(const QString &User, TzqYonxWorkQueues &WorkQueues);
    QByteArray GetActiveStacksXML(const QString &QueueName);
    QByteArray ExtendVekPermObjectsXML(const QByteArray &XML, const QString &User, const QString &LangCode);

    // ---- Tack records ----

    bool CreateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &QueueName, bool JustLinkRefs,
                           TzqTransferMode TransferMode, const QString &Uploader);
    // From a received document: its blobs carry data, or (JustLinkRefs) ids of loose blobs of
    // the same queue; links to files are refused.
    bool CreateQueueRecord(QByteArray &XML, const QString &QueueName, TIdType &DocId, bool JustLinkRefs,
                           TzqTransferMode TransferMode, const QString &Uploader);
    // The same for a received document that was read already.
    bool createReceivedRecord(TDocumentQueueRecord &Document, const QString &QueueName, bool JustLinkRefs,
                              TzqTransferMode TransferMode, const QString &Uploader);
    bool UpdateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &Updater);
    bool UpdateQueueRecord(QByteArray &XML, const QString &Updater, TIdType &DocId);
    // The same based on a version of the tack (tackVersion; empty: none): false with Message,
    // nothing written, when the stored tack changed since that version. NewVersion: the version
    // written.
    bool UpdateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &Updater,
                           const QString &BaseVersion, QString *NewVersion);
    // A tack's note alone, changed by Updater: its index data, owner and the rest stay. Raises.
    void UpdateQueueRecordNote(const TIdType &Id, const QString &Messages, const QString &Updater);
    // Never raises: False with Message.
    bool SetQueueRecordState(const TIdType &Id, TzqQueueState State);
    bool DeleteQueueRecord(const TIdType &TackId, bool KeepBlobs, TzqBlobs &Blobs, const QString &UserName);
    bool DeleteQueueRecord(const TIdType &TackId, const QString &UserName);
    QByteArray GetDeleteQueueRecordXML(const TIdType &TackId, bool KeepBlobs, const QString &UserName);
    qint32 GetMaxSortId(const QString &QueueName);

    // ---- Blob records, files and previews ----

    void CreateBlobRecord(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                          const TIdType &TackId, TzqTransferMode TransferMode, TzqQueueState QueueState,
                          bool Update, const QString &StackId);
    // New content for blobs stored in the queue, sent by UserName: their files and what describes
    // the content (extension, type, name, size, page count) change; where they lie (tack, stack,
    // sort id, state) and who stored them stay. A blob the queue does not hold fails.
    void ReplaceBlobContent(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                            TzqTransferMode TransferMode);
    QString GetMaxSortIdStatement(const TIdType &QueueId);
    void ChangeBlob(const TIdType &Id, qint32 SortId, const TIdType &TackId, TzqQueueState State);
    void ChangeBlobs(TzqYonxBlobs &BlobList);
    void ChangeBlobsXML(const QByteArray &XML);
    bool DeleteBlob(const TIdType &Id);
    void DeleteBlobsXML(const QByteArray &XML);
    QString GetBlobLink(const TIdType &BlobId);
    QString GetBlobAlternativeLink(const TIdType &BlobId, qint32 PageId);
    bool GenerateAlternativeBlob(const TIdType &BlobId, qint32 &PageCount, const QString &SourceFile,
                                 bool Force);

    // ---- Lists ----

    void GetQueueRecordHeaders(const QString &QueueName, TDocumentQueueRecords &QueueList,
                               const QString &UserName, const QString &StackId, const TIdType &SessionId,
                               qint32 RecordCount, const QString &Filter);
    QByteArray GetQueueRecordHeadersXML(const QString &QueueName, const QString &UserName,
                                        const QString &StackId, const TIdType &SessionId, qint32 RecordCount,
                                        const QString &Filter);
    void GetQueueRecord(TDocumentQueueRecord &QueueItem, const TIdType &Id, bool IncludeBlobs,
                        bool ParseMetaData, bool GetPageCount);
    QByteArray GetQueueRecordXML(const TIdType &Id, bool IncludeBlobs, bool GetPageCount);
    void GetBlobList(const QString &QueueName, TzqQueueState BlobState, bool Tacked, const QString &TackId,
                     const QString &UserName, const QString &StackId, TzqBlobs &Blobs);
    void GetBlobList(const QString &QueueName, const QString &UserName, const QString &StackId,
                     TzqBlobs &Blobs);
    QByteArray GetBlobListXML(const QString &QueueName, TzqQueueState BlobState, bool Tacked,
                              const QString &TackId, const QString &UserName, const QString &StackId);
    QByteArray GetBlobListXML(const QString &QueueName, const QString &UserName, const QString &StackId);

    // ---- Where tacks and blobs are ----

    // The queue id of a tack; empty when there is no such tack.
    QString queueOfTack(const QString &TackId);
    // The version of a tack (its change stamp, which every write renews); empty when there is
    // no such tack.
    QString tackVersion(const QString &TackId);
    // The note of a tack; none when there is no such tack.
    std::optional<QString> noteOfTack(const QString &TackId);
    struct TzqBlobPlace
    {
        QString QueueId;
        QString TackId; // empty for a loose blob
        QString MimeType;
        TzqQueueState State = zqQS_Unknown;
        QString UserName; // who stored it
    };
    // Where a blob lies; none when there is no such blob.
    std::optional<TzqBlobPlace> placeOfBlob(const QString &BlobId);
    // The blobs of a tack.
    qint32 blobCountOfTack(const QString &TackId);
    // Whether a blob row of the queue names that file of the queue's folder.
    bool blobFileNamed(const QString &QueueId, const QString &FileName);
    // The state of each listed tack that exists.
    QHash<QString, TzqQueueState> tackStates(const QStringList &TackIds);

    // ---- Configuration cache and its answers ----
    // Lookups read one published set of caches; a refresh builds a new set from the tree and
    // replaces the old one as a whole. The answers raise "... not found - please check your
    // configuration!" for unknown names.

    // With ForceUpdate: rebuilds every cache (raises, keeping the old caches, on a failure).
    void UpdateCache(bool ForceUpdate);
    // The current set of caches (never null).
    TzqYonxCachesPtr Caches() const;
    qint32 GetEngineIntId(const QString &Engine, TzqOSPlatform OSPlatform) const;
    QByteArray GetEngineHash(const QString &Engine, TzqOSPlatform OSPlatform) const;
    QByteArray GetEngineConfigXML(const QString &Engine, TzqOSPlatform OSPlatform) const;
    // The zip package of the engine's library; empty when it cannot be read.
    QByteArray GetEngine(const QString &Engine, TzqOSPlatform OSPlatform) const;
    qint32 GetResourceIntId(const QString &ScriptNode) const;
    // Empty for an unknown script node.
    QByteArray GetResourceXML(const QString &ScriptNode) const;
    qint32 GetRecognitionFormIntId(const QString &Form) const;
    qint32 GetApplicationIntId(const QString &AppName) const;
    QByteArray GetApplicationPropertiesXML(const QString &AppName) const;
    qint32 GetFieldSchemeIntId(const QString &FieldScheme) const;
    QByteArray GetFieldSchemeXML(const QString &FieldScheme) const;
    // The "zqQueueInfo" answer of a work queue (from the work-queue list, not the caches).
    QByteArray GetApplicationInfoXML(const QString &AppName);

    // ---- Export processing ----

    // Marks the tacks listed in XML ("zqYonxExport", entries "TId") of the queue for export.
    void TagQueueRecordsForExport(const QString &Queue, const QString &UserName, const QByteArray &XML);
    // The same for a list of tack ids.
    void TagQueueRecordsForExport(const QString &Queue, const QString &UserName, const QStringList &TackIds);
    qint32 ExportRecordsAvailable();
    // One export run over every active work queue. Each tack is handled on its own: a failing
    // tack is logged and stays marked for export, so the next run writes it again, and the run
    // goes on; one that failed with the same reason on ExportRetries runs in a row, the first at
    // least ExportRetrySeconds ago, is set to the error state with its reason logged. A database
    // that cannot be reached ends the run (raises). The count of tacks processed.
    qint32 ProcessExportRecords();
    // The same; the tacks that failed in this run are added to Failed with their reasons, which
    // say whether the tack waits for the next run or was set aside.
    qint32 ProcessExportRecords(QList<std::pair<QString, QString>> &Failed);
    qint32 ExportRetries = 10;
    qint32 ExportRetrySeconds = 3600;
    bool IsDestinationQueueFree(const TzqYonxWorkQueue &Source, const QString &DestQueue);
    // Called between the steps of an export run with the step's name; tests stop a run there.
    std::function<void(const QString &Step)> ExportStepHook;

    // ---- Training data, hot folders, extraction cache ----

    bool SaveTraining(const QString &QueueName, const QString &UserName, const TIdType &DocId,
                      const QString &KeyValue, const QByteArray &TrainingXML,
                      const QByteArray &FelgarProjectId);
    QByteArray GetTrainingXML(const QString &QueueName, const QString &KeyValue);
    void ImportHotFolders();
    QString GetFelgarXMLCachePath(const QString &DocId) const;
    static QString MapTrainingField(const TzqSimpleMappings &Mappings, const QString &Name);
    static QByteArray MapTrainingXML(const TzqSimpleMappings &Mappings, const QByteArray &TrainingXML);
    // Merges page files into one multi-page TIFF (the imaging facade's TIFF creation).
    std::function<bool(const QStringList &Files, const QString &TargetFile)> TIFFCreator;
    // Failed imports of one hot-folder file before it is moved to the folder's "error" folder.
    qint32 HotFolderRetries = 3;
    bool InstantTraining() const;

    // ---- Worker thread ----

    // Moves the blobs waiting for preview images into AList.
    void GetBlobWorkList(TzqBlobs &AList);

    // Makes preview images and page counts in rounds of ten 100 ms pauses.
    class TzqYonxWorkerThread
    {
    public:
        explicit TzqYonxWorkerThread(TzqYonxManager *AOwner);
        ~TzqYonxWorkerThread();
        TzqYonxWorkerThread(const TzqYonxWorkerThread &) = delete;
        TzqYonxWorkerThread &operator=(const TzqYonxWorkerThread &) = delete;
        void Start();
        void Terminate();
        void WaitFor();
        bool Terminated() const;
        // Rounds completed so far.
        quint64 Rounds() const;

    private:
        void Execute(std::stop_token stop);
        void TakeBlobWorkList(TzqBlobs &List);
        void CollectBlobsWithoutPageCount(TzqBlobs &List);
        void GenerateAlternativeBlobs(TzqBlobs &List);
        void SetBlobPageCount(const TzqBlob &Blob, qint32 PageCount);

        TzqYonxManager *m_owner;
        std::stop_source m_stop;
        std::mutex m_lock;
        std::condition_variable_any m_wake;
        std::atomic<quint64> m_rounds{0};
        std::jthread m_thread;
    };
    TzqYonxWorkerThread &WorkerThread();

    // ---- Public fields ----

    TzqThreadText Message;
    QByteArray Version = QByteArrayLiteral("3.0.0");
    // The host's logger for operational lines; not owned.
    TzqConsoleTools *ConsoleTools = nullptr;
    QString MetaTableName = QStringLiteral("zq_yonx_tacks");
    QString BlobTableName = QStringLiteral("zq_yonx_blobs");
    QString BlobPath;
    TzqBlobDestination BlobDestination = zqBD_FileSystem;
    qint32 SubjectLength = 100;
    bool StackIdAuto = true;
    QString StackIdRegEx;
    qint32 WebImageDPI = 200;
    qint32 WebImageCompression = 75;
    bool WebImageGenerate = false;
    QByteArray OEMXML;

    // Milliseconds after which an unrefreshed tack lock is released.
    quint32 TackLockTimeout = 1200000;
    // Least milliseconds between two reloads of the queue list for unknown names.
    quint32 QueueReloadInterval = 2000;
    // Seconds a statement or a lock wait may take.
    qint32 CommandTimeout = 60;
    // The millisecond tick count of the tack locks (32 bits, wrapping).
    std::function<quint32()> TickCount;
    // Makes preview images: the imaging facade's web-image conversion unless replaced.
    TWebImageGenerator WebImageGenerator;

private:
    void construct(const QString &connectionString);
    // The current snapshot and the index of the active queue named QueueName, or -1.
    std::pair<std::shared_ptr<const TzqYonxWorkQueues>, qint32> findWorkQueue(const QString &QueueName);
    // The queue's blob folder (checked to lie below BlobPath), with a trailing separator.
    QString queueFolder(const TIdType &QueueId) const;
    // The file of a blob row: its stored link inside the queue folder, else id + extension.
    QString blobFile(const QString &QueueId, const QString &Id, const QString &Extension,
                     const QString &Link) const;
    // The same from a row that holds QUEUEID, ID, EXTENSION and BLOBLINK.
    QString blobFileOfRow(db::DataSet &row) const;
    void checkTableNames() const;
    qint32 maxSortIdOf(db::Connection &c, const TIdType &queueId);
    // On MariaDB, locks the queue's blob rows for writing, in the transaction on c: every
    // transaction that adds blob rows to a queue or links its blobs into a tack takes them first, so
    // that none waits for another while holding a row that one needs.
    void lockQueueBlobRows(db::Connection &c, const TIdType &queueId);
    // Writes the rows and files of uploaded blobs: new ones, or (ContentOnly) new content for
    // stored ones, which keep their place and owner.
    void writeBlobRecords(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                          const TIdType &TackId, TzqTransferMode TransferMode, TzqQueueState QueueState,
                          bool Update, const QString &StackId, bool ContentOnly);
    // The active queue named QueueName for a list (table names checked first), null when there is
    // none; raises when the queue keeps its work per user and no user is named.
    std::shared_ptr<const TzqYonxWorkQueue> queueToList(const QString &QueueName, const QString &UserName);
    // Both blob lists: with a state, the state and tack conditions as well.
    void listBlobs(const QString &QueueName, const TzqQueueState *BlobState, bool Tacked,
                   const QString &TackId, const QString &UserName, const QString &StackId, TzqBlobs &Blobs);
    QByteArray blobListXML(const TzqBlobs &blobs);
    // Writes the document log lines of a new or changed tack.
    void logTack(const TDocumentQueueRecord &record, bool created, const QString &updater);
    [[noreturn]] void fail(const QString &text);
    [[noreturn]] void refuse(const QString &text);
    // Steps of an export run.
    void removeUnfinishedImports(TzqQueueManager &ProcessingQueue, const QString &StackId);
    void exportTack(TzqQueueManager &ProcessingQueue, const TzqYonxWorkQueue &Queue, const QString &TackId,
                    QStringList &BlobFiles, QStringList &Previews,
                    const std::function<void(TDocumentQueueRecord &)> &FillFromTack);
    void moveTack(const TzqYonxWorkQueue &Queue, const QString &TackId, const QString &UserName,
                  const QString &Client, const QByteArray &MetaData);
    // After a tack failed: whether the database still answers.
    bool databaseAnswers(db::Connection &Connection);
    // Counts the tack's failure, sets it aside at the bound (on Connection); the reason for the caller.
    QString exportFailed(db::Connection &Connection, const QString &QueueId, const QString &TackId,
                         const QString &Reason);

    // The store's own state (zqYonxManager_p.h).
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
