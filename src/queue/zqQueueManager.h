#pragma once

// The document record that travels between the workstation, the queue server
// and the processing queue, the procedures that build and fill it, its stored
// index-data buffers, its key hash and checksum, TzqQueueTools, which writes
// and reads it as document XML, JSON and lists, and TzqQueueManager, the store
// of the processing-queue table.
//
// Records are values: copies share nothing a later change to one would alter
// in the other. The free procedures keep no state; a TzqQueueTools keeps only
// its Message between calls and belongs to one thread at a time.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

namespace zq {

namespace db {
class Connection;
} // namespace db

struct TDocumentQueueRecord
{
    TIdType Id;
    TIdType StackId;
    quint32 Version = 0;
    TzqQueueState State = zqQS_Unknown;
    QByteArray StateStr;
    TzqQueueTask Task = TzqQueueTask::zqQT_Unknown;
    QByteArray TaskStr;
    qint32 Retries = 0;
    rtl::TDateTime CreationDate;
    rtl::TDateTime ChangeDate;
    rtl::TDateTime RetryDate;
    TIdType CheckSum;
    TIdType KeyHash;
    qint32 Priority = 0;
    QString UserName;
    QString Client;
    QString Application;
    QString Origin;
    QString Project;
    QString Destination;
    QString ExportTitle;
    QString ExportService;
    QString EngineBuffer;
    QString ScriptBuffer;
    QString ConvertScheme;
    QString ScriptScheme;
    QString PostScriptScheme;
    QString ExportScheme;
    QString Repository;
    QString ProcessLog;
    QByteArray Language;
    QByteArray MetaDataBuffer;      // the "zqMetaData" configuration string
    QByteArray MetaTableDataBuffer; // the "zqMetaTableData" XML
    TzqMetaData MetaData;
    TzqMetaTableData MetaTableData;
    TzqBlobs Blobs;
    // As a header listing counted the blobs; not kept in step with Blobs.
    qint32 BlobCount = 0;
    QString Subject;
    QString Messages;
};
using TDocumentQueueRecords = QList<TDocumentQueueRecord>;

// --- State and task words -----------------------------------------------------

QByteArray GetQueueStateStr(TzqQueueState State);
// Trimmed and upper-cased, then one of the stored words; Default for any other text.
TzqQueueState GetQueueState(const QString &Text, TzqQueueState Default);
QByteArray GetQueueTaskStr(TzqQueueTask Task);
TzqQueueTask GetQueueTask(const QString &Text, TzqQueueTask Default);

// --- Zone texts ---------------------------------------------------------------

// "Left,Top,Width,Height" as integers, halves to even; "0,0,0,0" when a value cannot be converted.
QByteArray RelRectToStr(const TRelRect &Rect);
// Reads that form ("." or "," inside a part); Right = Left + Width, Bottom = Top + Height.
// Any part that is no number gives the zero rectangle.
void StrToRelRect(const QString &Text, TRelRect &Rect);

// --- Document URI, repository path, default subject ---------------------------

// "doc://" + Repository + "/" + Id + "/" + Version.
QString BuildDocumentURI(const QString &Repository, const TDocumentQueueRecord &Document, qint32 Version);
// The version and the id are the last two segments, so a repository may hold "/" (also
// at its start). A version that is no number gives 1, a missing one 0. Always True.
bool ParseDocumentURI(const QString &URI, QString &Repository, TIdType &Id, quint32 &Version);
// "/" + upper-cased Prefix + "/" + Path, without trailing "/"; empty for an empty Prefix.
QString BuildRepositoryPath(const QString &Prefix, const QString &Path);
// The field values joined by blanks (at most 100 characters and "..."), else the
// name of the first of at least two blobs.
QString GetDefaultSubject(const TDocumentQueueRecord &Document);

// --- Building a record (failures raise) ---------------------------------------

// A new document: fresh id, version 1, unknown state and task, dates now, the
// current user and computer; BlobCount keeps its value. Always True.
bool InitQueueRecord(TDocumentQueueRecord &Document);
// Appends (Index < 0) or replaces the blob at Index, its content taken from
// BlobData or from the file FileName. ByRef first copies the content into
// RefPath as "<document id>-<BlobId or position>" + extension, and the blob
// then lives there. A negative DataSize stands for the blob's size. The record
// changes only when every step succeeded.
bool SetQueueBlob(TDocumentQueueRecord &Document, const QString &FileName, const QString &BlobName,
                  const QByteArray &BlobData, const QString &MimeType, const QString &Extension, bool ByRef,
                  const QString &RefPath, const QString &DocType, const QByteArray &BlobId, qint32 Index,
                  qint64 DataSize, TzqCryptingMethod Encryption);
// Sets one index value (Update: the first field of that name, case-sensitive; else a new
// one). The field's index; -1 for an empty name.
qint32 SetQueueMetaField(TDocumentQueueRecord &Document, const QString &IntField, const QString &ExtField,
                         const rtl::Variant &Value, quint16 VarType, bool Update, double Confidence,
                         const TRelRect &Zone, qint32 Page);

// --- Index-data buffers -------------------------------------------------------

// The "zqMetaData" configuration string (UTF-8) of the fields and their alternatives.
void MetaDataToBuffer(const TzqMetaData &MetaData, QByteArray &Buffer);
// Every field of the buffer in stored order, repeated names included. Raises
// "metadata xml parser exception (...)" for a buffer that does not parse.
void BufferToMetaData(const QByteArray &Buffer, TzqMetaData &MetaData);
// The "zqMetaTableData" XML (UTF-8) of the table.
void MetaTableDataToXML(const TzqMetaTableData &TableData, QByteArray &XML);
// An empty text gives an empty table; malformed XML or a cell without an
// integer "Id" raises.
void XMLToMetaTableData(const QByteArray &XML, TzqMetaTableData &TableData);

// --- Key hash and checksum ----------------------------------------------------

// MD5 (upper-case hex) of the Values of the fields that have an external name,
// joined without separator, in the windows-1252 code page.
TIdType GetMetaDataKeyHash(const TzqMetaData &MetaData);
// MD5 (upper-case hex) of the id, a fixed infix and the "zqMetaData" buffer.
TIdType GetDocumentCheckSum(const TIdType &Id, const QByteArray &MetaDataBuffer);

// --- Document XML, lists, JSON and upload -------------------------------------

// Told of each step of an upload on the uploading thread: Progress is -1, Info names the step.
using THttpProgressCallBackProc = std::function<void(double Progress, const QString &Info)>;

class TzqQueueTools : public rtl::TObject
{
public:
    // Takes the installation's blob and temporary folders and creates them when missing.
    TzqQueueTools();
    ~TzqQueueTools() override;

    QString Message;
    QByteArray Version = QByteArrayLiteral("4.0.0");
    QString BlobPath;
    // The second place where referenced blobs are looked for.
    QString BlobTempPath;
    // Optional; told the name of each blob before it is sent and "Index data" before the document.
    THttpProgressCallBackProc HttpProgressCallBackProc;
    // Bounds of a document LoadDocumentXML reads, checked as it is read, so that a document past
    // one costs no more of its text: index fields, and the bytes of one value of a field, an
    // alternative or a table cell. 0: none.
    qint64 MaxFields = 0;
    qint64 MaxValueBytes = 0;

    // Document XML. Failures give False with Message; the writer completes the
    // record in place (fields from the buffers, default subject, key hash).
    bool CreateDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML, bool IncludeOptions);
    // DocumentXML is XML text, or the absolute path of an existing ".xml" file whose
    // folder then holds referenced blobs. A failure empties DocumentXML.
    bool LoadDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML, bool NewId,
                         bool LoadBlobRefs, bool LoadBlobRefData);
    // The XML with embedded blobs in FileName (folders created), with CreateZip also
    // in FileName's ".zip" beside it.
    bool SaveDocumentXML(QString &FileName, bool CreateZip, TDocumentQueueRecord &QueueItem,
                         bool IncludeOptions);
    // Loads every blob that lives in a file into memory. Raises "blob reference <file> not found".
    bool ConvertToInplaceBlobs(TDocumentQueueRecord &QueueItem);

    // Lists of documents (their headers) and of queue-form blobs.
    bool CreateDocumentListXML(const TDocumentQueueRecords &QueueItems, QByteArray &XML);
    bool CreateBlobListXML(const TzqBlobs &Blobs, QByteArray &XML);
    // The same with the failure's text in Message: they read nothing of a tools object, so
    // threads of a server write their lists at once without sharing one.
    static bool CreateDocumentListXML(const TDocumentQueueRecords &QueueItems, QByteArray &XML,
                                      QString &Message);
    static bool CreateBlobListXML(const TzqBlobs &Blobs, QByteArray &XML, QString &Message);

    // Document JSON. Create and Load raise their failures (Message set too).
    bool CreateDocumentJson(TDocumentQueueRecord &QueueItem, QByteArray &DocumentJson, bool IncludeOptions,
                            bool IncludeBlobData);
    bool LoadDocumentJson(TDocumentQueueRecord &QueueItem, QByteArray &DocumentJson, bool NewId,
                          bool LoadBlobRefs, bool LoadBlobRefData);
    bool SaveDocumentJson(QString &FileName, bool CreateZip, TDocumentQueueRecord &QueueItem,
                          bool IncludeOptions);

    // Sends every blob to ServerUrl's "zqblobupload" (checked against the MD5 the server
    // echoes; the server's id becomes the blob's BlobRefId and data sent from memory is
    // dropped), then the document XML with those references to "zqdocupload"; DocId gets the
    // new document's id. With DeleteSourceBlobs the blobs' files go once the document is
    // stored. False with Message on failure; blobs already sent stay on the server and keep
    // their references in the record.
    bool UploadDocumentXML(TDocumentQueueRecord &QueueItem, const QString &ServerUrl, bool DeleteSourceBlobs,
                           QByteArray &DocId, const QByteArray &SessionId);

private:
    void NotifyUploadProgress(const QString &Info) const;
};

// --- The processing-queue store -------------------------------------------------

// The generations of the queue table: V3 has every column, V2 lacks ORIGIN, V1
// also lacks DOCTYPE, MESSAGES or SUBJECT.
enum TzqQueueTableType { zqQTT_V1, zqQTT_V2, zqQTT_V3 };

// A filter of header reads and counts; a field takes part when it is not empty.
struct TzqQueueFilter
{
    QByteArray State; // stored word
    QByteArray Task;  // stored word
    QByteArray Priority;
    QByteArray Retries;
    QString Application;
    QString Origin;
    QString Project;
    QString Host; // compared with CLIENT
    QString Username;
    // Free search of the header read ("*" and "?" are wildcards); the count ignores it.
    QString SearchValue;
};

// The store over the processing-queue table (one row per document and one per
// further blob) and the blob folder. One instance owns one database connection;
// DatabaseLock serialises its database work, so an instance may be shared by
// threads. Operations return False (a count -1) and leave the reason in
// Message; only the constructor raises. Separate instances, in one process or
// several, share the table and the blob folder safely: a document is written in
// one transaction, and the processing pick claims every document it returns.
class TzqQueueManager : public rtl::TObject
{
public:
    // Opens the installation's database and the blob folder ("BlobPath" of the
    // daemon's basics in the configuration store, else the installation's).
    // Raises when the configuration store or the database cannot be reached.
    TzqQueueManager();
    // Stops and joins the connection watchdog before anything is freed.
    ~TzqQueueManager() override;
    TzqQueueManager(const TzqQueueManager &) = delete;
    TzqQueueManager &operator=(const TzqQueueManager &) = delete;

    // Creates the processing-queue table when it is missing (zq_queue), in the connection's
    // dialect. Raises with the reason.
    static void CreateTables(db::Connection &Connection);

    QString Message;
    QByteArray Version = QByteArrayLiteral("4.0.2");
    // Re-entrant: an operation that holds it may check the connection.
    std::recursive_mutex DatabaseLock;
    QString QueueTableName = QStringLiteral("zq_queue");
    // With a trailing "/".
    QString BlobPath;
    TzqQueueTableType QueueTableType = zqQTT_V1;

    // ---- Connection and layout ----

    TzqQueueTableType GetTableStructureType();
    bool IsConnected();
    // Rebuilds a broken connection; True when it is (again) usable.
    bool CheckADOConnection();
    // The watchdog's check; it also sweeps the blob folder (see SweepBlobFiles).
    void WStringCheckCallBackProc();
    // Removes the pending files of the blob folder (a writer's files before it places them:
    // "~~~" after the name, with an optional 8-digit mark and "~link") that no row names and that
    // are older than MinAgeSeconds: what a writer killed before its commit left behind. A younger
    // one may belong to a create still under way; any other file may be another store's, whose
    // row comes later, and stays. The count removed.
    qint32 SweepBlobFiles(qint32 MinAgeSeconds);
    // Pending files older than this, named by no row, go with the watchdog's sweep.
    qint32 OrphanBlobAge = 3600;
    // Called in a create after its rows and files are written and before they are committed;
    // tests stop a writer there.
    std::function<void(const QString &Step)> WriteStepHook;

    // ---- Writing ----

    // Writes the document with its blobs (kept as files in the blob folder or in
    // the table) and completes the record in place. All rows and the final state
    // commit together or not at all; files made for a failed create are removed.
    // A taken id fails with "duplicate document id (<id>) detected - upload cancelled".
    bool CreateQueueRecord(TDocumentQueueRecord &DocQueueRecord, TzqBlobDestination BlobDestination,
                           TzqTransferMode TransferMode, const QString &Uploader);
    bool QueueRecordExists(const QByteArray &Id);
    // Rewrites the document columns from the record's fields (buffers rebuilt
    // from them); blob rows stay.
    bool ModifyQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &UserName);
    bool SetScriptBuffer(const QByteArray &Id, const QString &BufferData);

    // ---- Reading ----

    // SubId below 0: the whole document; else only the blob of that row. BlobData
    // loads the blobs' bytes (as stored, compressed or not).
    bool GetQueueRecord(TDocumentQueueRecord &QueueItem, const TIdType &Id, qint32 SubId, bool BlobData);
    // Matching documents; -1 on failure.
    qint32 GetQueueRecordCount(const TzqQueueFilter &Filter);
    // Up to RecordCount headers after skipping Start matches, highest priority
    // first, then oldest.
    bool GetQueueRecordHeader(TDocumentQueueRecords &QueueList, qint32 Start, qint32 RecordCount,
                              const TzqQueueFilter &Filter);
    // The processing pick: up to RecordCount idle documents of the tasks, best priority first,
    // then oldest. It only reads: the caller sets the state of the documents it takes on.
    bool GetQueueRecordHeader(TDocumentQueueRecords &QueueList, qint32 RecordCount,
                              const TzqQueueTasks &QueueTasks);

    // ---- Deleting and restating ----

    // One document, its rows in one transaction, then its files.
    bool DeleteQueueRecord(const QByteArray &Id, const QString &UserName);
    // Every document of the stack with that key hash that is not being processed.
    bool DeleteQueueRecord(const QByteArray &StackId, const QByteArray &KeyHash, const QString &UserName);
    // Every document that is not being processed.
    bool DeleteAllQueueRecords(const QString &UserName);
    bool ResetAllQueueRecords(const QString &UserName);
    bool SuspendAllQueueRecords(const QString &UserName);
    bool ResetQueueRecord(const QByteArray &Id, const QString &UserName);
    bool SuspendQueueRecord(const QByteArray &Id, qint32 Days, const QString &UserName);
    bool SetQueueRecordState(const QByteArray &Id, TzqQueueState State);
    bool SetStackRecordsState(const QByteArray &StackId, TzqQueueState State);

    // ---- Status web page ----

    // The HTML table (UTF-8) of a header list: per document a state icon, a link to
    // RootFolder + "queuedetail?id=" + its id, and its state, task, priority, retries, change
    // time, origin, host, user and subject. Images come from StyleFolder. Every value is
    // escaped for the page. Reads no database and takes no lock.
    static QByteArray CreateWebQueueTable(const TDocumentQueueRecords &QueueList,
                                          const QByteArray &RootFolder, const QByteArray &StyleFolder);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
