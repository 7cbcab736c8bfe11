#pragma once

// Helpers shared by the queue-server store's source files.

#include "platform/db/Database.h"
#include "platform/rtl/Variant.h"
#include "queue/zqBlobFiles.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqSQL.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace zq {

// The state of a store: what its operations share, guarded as the comments say.
struct TzqYonxManager::Private
{
    QString ConnectionString;
    std::mutex JobLock;
    // Guards the swap of WorkQueues (and of the caches).
    mutable std::mutex ConfigLock;
    std::shared_ptr<const TzqYonxWorkQueues> WorkQueues;
    std::unique_ptr<TzqConfigManager> ConfigManager;
    std::unique_ptr<TzqConsoleTools> ConsoleTools;
    std::unique_ptr<TzqQueueTools> QueueTools;
    std::mutex QueueToolsLock; // the queue tools serve one thread at a time
    QString TempPath;
    QString PubTempPath;
    QString PubSupplyFolder;
    std::atomic<bool> InstantTraining{true};
    QString TrainingPath;
    QString OCRCachePath;
    TzqTackLocks TackLocks;
    mutable std::shared_mutex TackLock;
    qint32 StackIdCounter = 0;
    QString StackIdTemplate;
    qint32 StackIdNumLength = 6;
    // The configuration caches: one immutable set, swapped under ConfigLock.
    TzqYonxCachesPtr Caches = std::make_shared<const TzqYonxCaches>();
    // Failed imports per hot-folder file.
    QHash<QString, qint32> HotFolderFailures;
    // Hot-folder files imported that could not be removed, with their change time: not imported
    // again while they stay unchanged.
    QHash<QString, QDateTime> HotFolderImported;
    // Tacks whose export failed on the last runs in a row, by id: the reason, how many runs and
    // since when (seconds since the epoch). Kept by the runs of one store, one at a time.
    struct ExportFailure
    {
        QString Reason;
        qint32 Runs = 0;
        qint64 Since = 0;
    };
    QHash<QString, ExportFailure> ExportFailures;
    std::mutex ExportFailuresLock;
    std::mutex HotFolderLock;
    // Blobs waiting for preview images: filled by CreateBlobRecord, drained by the worker.
    TzqBlobs BlobWorkList;
    std::mutex BlobListLock;
    // Appends to one queue take their sort ids one after the other within this process, and the
    // tacks made in it of its blobs take their turn with them (each queue has one of these by its
    // id's hash); across processes the database's row locks and the transaction's retries order them.
    std::array<std::mutex, 16> AppendLocks;

    std::unique_ptr<db::Connection> Connection;
    std::mutex ReloadLock; // one reload for unknown names at a time
    quint32 LastUnknownReload = 0;
    bool ReloadedOnce = false;

    // Last member: stopped first when the store goes.
    std::unique_ptr<TzqYonxWorkerThread> WorkerThread;
};

} // namespace zq

namespace zq::yonx_p {

// An extension that may end a file name: empty, or "." and one to ten letters or digits.
bool isValidExtension(const QString &extension);
// A table name that may be written into a statement.
bool isPlainTableName(const QString &name);
// Path lies inside root (both absolute; no "..", no link out of it).
bool isBelow(const QString &path, const QString &root);

// The stored state word, as text.
QString stateWord(TzqQueueState state);

using Bindings = TzqSQLBindings;

// A transaction on the calling thread's connection, rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(db::Connection &c);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    db::Connection &m_connection;
    bool m_open = false;
};

} // namespace zq::yonx_p

namespace zq::yonx_p {

// The columns of a blob row as the store reads it (its stored bytes apart), always by name: a
// column another program adds meanwhile changes no statement of the store.
inline constexpr char kBlobColumns[] =
    "ID,SORTID,TACKID,QUEUEID,STACKID,STATE,CREATIONDATE,USERNAME,EXTENSION,"
    "MIMETYPE,BLOBNAME,BLOBSIZE,BLOBLINK,PAGECOUNT,COMPRESSED";
// The columns a blob row is written with, in one order: the creates of tacks and of blobs alike.
inline constexpr const char *kBlobRowColumns[] = {
    "ID",        "SORTID",   "TACKID",   "QUEUEID",  "STACKID",  "STATE",    "CREATIONDATE", "USERNAME",
    "EXTENSION", "MIMETYPE", "BLOBNAME", "BLOBSIZE", "BLOBDATA", "BLOBLINK", "PAGECOUNT",    "COMPRESSED"};
// " (ID,SORTID,...)" of kBlobRowColumns.
QString blobRowColumnList();
// ":ID<suffix>,:SORTID<suffix>,..." of kBlobRowColumns.
QString blobRowParameters(const QString &suffix);
// A blob row's values in the order of kBlobRowColumns; the link as the row stores it.
struct TzqBlobRow
{
    qint32 SortId = 0;
    QString TackId;
    QString QueueId;
    QString StackId;
    QString State;
    QString Stamp;
    QString UserName;
};
QList<rtl::Variant> blobRowValues(const TzqBlob &blob, const TzqBlobRow &row, const QString &link);
// The columns of a tack row, its index data included.
inline constexpr char kTackColumns[] =
    "ID,QUEUEID,STACKID,STATE,KEYHASH,CREATIONDATE,CHANGEDATE,PRIORITY,USERNAME,"
    "CLIENT,APPLICATION,SUBJECT,METADATA,METATABLEDATA,PROCESSLOG,MESSAGES";

// Completes a blob's MIME type, extension and name from each other, as uploads expect.
void completeBlobType(TzqBlob &blob);
// A blob kept in the table: its bytes read from its link when it has none (the link then noted in
// sources), its size set, and compressed above the size limit.
void prepareTableBlob(TzqBlob &blob, QStringList *sources);
// A blob kept in the file system placed through files: its bytes (decompressed) or the file it
// links, for target (with freeName the first free name beside it). A linked file that is not the
// target itself enters sources (removed after a move; takeSource links it where it can instead
// of copying). Link and size set, data cleared.
void placeBlobFile(TzqBlob &blob, const QString &target, bool freeName, TzqBlobFiles &files,
                   QStringList &sources, bool takeSource);
// The subject built from index values: trimmed values joined by blanks, cut to maxLength + "...".
QString subjectFromValues(const TzqMetaData &metaData, bool singleBlanks, qint32 maxLength);

} // namespace zq::yonx_p
