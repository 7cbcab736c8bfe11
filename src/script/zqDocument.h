#pragma once

// TzqDocument: one document of the processing line in memory, with the means to move it between
// a document file (XML or JSON), the processing-queue store, the queue-server store and an
// upload server, and to edit its fields, table and blobs.
//
// Threads: an object serves one thread at a time. Only the first creation of its two stores is
// guarded, so that a store is made once; each store keeps its own connection afterwards.
//
// Failures: the file, store and upload operations answer False and leave the tool's or store's
// text in ErrorMessage(); errors those raise pass on to the caller (LoadFromYonx alone turns
// every error into False). The document converts nothing itself: the forms and the stores do.

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"
#include "queue/zqQueueManager.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqYonxManager;

// Where a document was last loaded from or saved to. Shares its member prefix with
// TzqDataOrigin, so each is named through its type.
enum class TzqDocumentOrigin { zqDO_Unknown, zqDO_Queue, zqDO_Yonx, zqDO_FileSystem };

class TzqDocument : public rtl::TObject
{
public:
    // An all-empty record (no id); the stores are made on first use.
    TzqDocument();
    ~TzqDocument() override;
    TzqDocument(const TzqDocument &) = delete;
    TzqDocument &operator=(const TzqDocument &) = delete;

    // The document itself. The record-field properties of scripts read and write it directly.
    TDocumentQueueRecord Document;
    // The processing service's address for Upload; empty: the configured one.
    QString BRASKUrl;

    // ---- Properties that are not record fields ----

    QString ClassVersion() const;
    QString ErrorMessage() const;
    void SetErrorMessage(const QString &Value);
    // The XML and JSON forms carry the record's processing options; False after creation.
    bool IncludeProcessOptions() const;
    void SetIncludeProcessOptions(bool Value);
    // The JSON form carries blob data; True after creation.
    bool IncludeBlobData() const;
    void SetIncludeBlobData(bool Value);
    // The file of the last file load or save, else empty.
    QString FileName() const;
    TzqDocumentOrigin OriginLocation() const;

    // ---- Resetting ----

    // A fresh record with a new id; origin unknown, no file name.
    bool Clear();
    bool ClearFields();
    bool ClearTable();
    bool ClearBlobs();

    // ---- Files, stores and upload ----

    // ".json" (in any case) selects the JSON form, every other extension the XML form.
    [[nodiscard]] bool LoadFromFile(const QString &FileName);
    [[nodiscard]] bool SaveToFile(const QString &FileName, bool CreateZip);
    // The whole document with its blobs' bytes. Leaves ErrorMessage as it is.
    [[nodiscard]] bool LoadFromQueue(const TIdType &DocId);
    // An existing id without AllowUpdate raises "record <id> already exists" (also the message).
    [[nodiscard]] bool SaveToQueue(bool AllowUpdate, TzqTransferMode BlobTransferMode,
                                   const QString &Uploader);
    // Never raises: any error gives False with ErrorMessage as it was.
    [[nodiscard]] bool LoadFromYonx(const TIdType &DocId, bool GetPageCount);
    [[nodiscard]] bool SaveToYonx(const QString &Queue, TzqTransferMode BlobTransferMode,
                                  const QString &Uploader, bool Update);
    // Blobs first, then the document XML, to Url (empty: BRASKUrl, else the configured processing
    // service). DocId receives the server's id of the document. The origin stays.
    [[nodiscard]] bool Upload(const QString &Url);
    [[nodiscard]] bool Upload(QByteArray &DocId, const QString &Url);
    // Deletes the document where it came from. Origin unknown raises "unknown data origin (0)".
    [[nodiscard]] bool Delete(const QString &UserName);

    // ---- Blobs ----

    // Deletes the file of every blob that has one. Only a file that lies below the document's
    // folder or the installation's blob folders is deleted, exactly that file; others are kept
    // and logged.
    bool DeleteBlobFiles();
    // False for an index outside the list; DeleteFiles deletes the blob's file first (as above).
    bool DeleteBlob(qint32 BlobIndex, bool DeleteFiles);
    // The first blob whose Id is BlobId; False when none.
    bool DeleteBlob(const QByteArray &BlobId, bool DeleteFiles);
    // Appends a blob (the record's blob routine: its errors raise).
    bool AddBlob(const QString &FileName, const QString &BlobName, const QByteArray &BlobData,
                 const QString &MimeType, const QString &Extension, bool ByRef, const QString &RefPath,
                 const QString &DocType, const QByteArray &BlobId, qint64 DataSize,
                 TzqCryptingMethod Encryption);
    // Replaces the first blob whose Id is BlobId; False when none.
    bool UpdateBlob(const QString &FileName, const QString &BlobName, const QByteArray &BlobData,
                    const QString &MimeType, const QString &Extension, bool ByRef, const QString &RefPath,
                    const QString &DocType, const QByteArray &BlobId, qint64 DataSize,
                    TzqCryptingMethod Encryption);

    // ---- Fields and table ----

    // Changes the field named IntField, else appends one; its index, -1 for an empty name.
    qint32 SetField(const QString &IntField, const QString &ExtField, const rtl::Variant &Value,
                    double Confidence, const TRelRect &Zone, qint32 Page);
    // Confidence 100, no zone, page 0.
    qint32 SetField(const QString &IntField, const QString &ExtField, const rtl::Variant &Value);
    // Grows rows and header columns; shrinks them only with CanShrink. Every row keeps as many
    // cells as the header has columns. False for a negative count.
    bool ResizeTable(qint32 Columns, qint32 Rows, bool CanShrink);
    // An integer is the index itself (unchecked); any other value is looked for as the Name or
    // ExtName of a header column. -1 when none matches.
    qint32 GetTableColumnId(const rtl::Variant &Column) const;
    QString GetTableColumnName(qint32 Column) const;
    // The first header column without a name; the column count when every column has one.
    qint32 GetEmptyTableColumn() const;
    qint32 GetFieldCount() const;
    qint32 GetBlobCount() const;

    // ---- Document forms ----

    bool GetXML(QByteArray &XML);
    // Replaces the record by the parsed document; the outcome is not reported.
    void SetXML(const QByteArray &XML);
    bool GetJSON(QByteArray &Json);
    // As SetXML; errors the JSON reader raises pass on.
    void SetJSON(const QByteArray &Json);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The class TzqDocument for scripts. A blob index outside the list and a negative row are script
// errors; ExecuteFelgar is the extraction-service call of zqFelgarService.h.
class TzqDocumentScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqDocumentScriptLibrary"); }
    void Init(scripter::Definer &d) override;
};

} // namespace zq
