#pragma once

// The document record that travels between the workstation, the queue server
// and the processing queue, the procedures that build and fill it, its stored
// index-data buffers, its key hash and checksum, and TzqQueueTools, which
// writes and reads it as document XML, JSON and lists.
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

namespace zq {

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

} // namespace zq
