// The document object: its state, the editing of fields, table and blobs, and the document forms.
#include "script/zqDocument.h"

#include "script/Logging.h"
#include "script/zqDocument_p.h"
#include "yonx/zqYonxManager.h"

using namespace zq::rtl;

namespace zq {

TzqDocument::TzqDocument() : d(std::make_unique<Impl>())
{
    // The tools live inside the private data, so that has to exist first, which the initializer
    // ensures. The document forms below go through them.
    d->QueueTools = std::make_unique<TzqQueueTools>();
}

// The stores stop their own threads as they go.
TzqDocument::~TzqDocument() = default;

// --- properties ----------------------------------------------------------------------------------

QString TzqDocument::ClassVersion() const
{
    return d->FClassVersion;
}

QString TzqDocument::ErrorMessage() const
{
    return d->FMessage;
}

void TzqDocument::SetErrorMessage(const QString &Value)
{
    d->FMessage = Value;
}

bool TzqDocument::IncludeProcessOptions() const
{
    return d->FIncludeProcessOptions;
}

void TzqDocument::SetIncludeProcessOptions(bool Value)
{
    d->FIncludeProcessOptions = Value;
}

bool TzqDocument::IncludeBlobData() const
{
    return d->FIncludeBlobData;
}

void TzqDocument::SetIncludeBlobData(bool Value)
{
    d->FIncludeBlobData = Value;
}

QString TzqDocument::FileName() const
{
    return d->FFileName;
}

TzqDocumentOrigin TzqDocument::OriginLocation() const
{
    return d->FOrigin;
}

// --- resetting -----------------------------------------------------------------------------------

bool TzqDocument::Clear()
{
    // Origin and file name are kept beside the record, not in it, so they are reset separately.
    // The result is that of resetting the record.
    d->FOrigin = TzqDocumentOrigin::zqDO_Unknown;
    d->FFileName.clear();
    return InitQueueRecord(Document);
}

bool TzqDocument::ClearFields()
{
    // The list and its buffer are emptied together, so no old field data stays behind in either.
    // Table and blobs are not touched.
    Document.MetaData.clear();
    Document.MetaDataBuffer.clear();
    return true;
}

bool TzqDocument::ClearTable()
{
    // Header and rows go together, since rows are kept as wide as the header.
    Document.MetaTableData.Header.clear();
    Document.MetaTableData.Rows.clear();
    Document.MetaTableDataBuffer.clear();
    return true;
}

bool TzqDocument::ClearBlobs()
{
    // The record carries a count beside the list, so both are reset.
    Document.Blobs.clear();
    Document.BlobCount = 0;
    return true;
}

// --- blobs ---------------------------------------------------------------------------------------

bool TzqDocument::DeleteBlobFiles()
{
    // Only the files are deleted; the blob entries stay in the list with their links. An empty
    // list gives true as well.
    for (const TzqBlob &blob : std::as_const(Document.Blobs))
        d->deleteBlobFile(blob.BlobLink);
    return true;
}

bool TzqDocument::DeleteBlob(qint32 BlobIndex, bool DeleteFiles)
{
    if (BlobIndex < 0 || BlobIndex >= Document.Blobs.size())
        return false;
    // The file goes first because its link is stored in the entry removed next.
    if (DeleteFiles)
        d->deleteBlobFile(Document.Blobs.at(BlobIndex).BlobLink);
    // Later blobs move down by one, so indexes taken before this call are stale; a loop deleting
    // several should run from the end.
    Document.Blobs.removeAt(BlobIndex);
    return true;
}

namespace {

qint32 blobIndexOf(const TzqBlobs &Blobs, const QByteArray &BlobId)
{
    // The first match wins if an id occurs twice, and an empty id finds the first blob without
    // one.
    for (qint32 i = 0; i < Blobs.size(); ++i)
        if (Blobs.at(i).Id == BlobId)
            return i;
    return -1;
}

} // namespace

bool TzqDocument::DeleteBlob(const QByteArray &BlobId, bool DeleteFiles)
{
    const qint32 index = blobIndexOf(Document.Blobs, BlobId);
    // An unknown id gives false here, before the index overload is called.
    return index >= 0 && DeleteBlob(index, DeleteFiles);
}

bool TzqDocument::AddBlob(const QString &FileName, const QString &BlobName, const QByteArray &BlobData,
                          const QString &MimeType, const QString &Extension, bool ByRef,
                          const QString &RefPath, const QString &DocType, const QByteArray &BlobId,
                          qint64 DataSize, TzqCryptingMethod Encryption)
{
    // The -1 stands where UpdateBlob passes the index of an existing blob. BlobId is not searched
    // for among the present blobs first.
    return SetQueueBlob(Document, FileName, BlobName, BlobData, MimeType, Extension, ByRef, RefPath, DocType,
                        BlobId, -1, DataSize, Encryption);
}

bool TzqDocument::UpdateBlob(const QString &FileName, const QString &BlobName, const QByteArray &BlobData,
                             const QString &MimeType, const QString &Extension, bool ByRef,
                             const QString &RefPath, const QString &DocType, const QByteArray &BlobId,
                             qint64 DataSize, TzqCryptingMethod Encryption)
{
    const qint32 index = blobIndexOf(Document.Blobs, BlobId);
    // An unknown id ends the call with the document unchanged, so an update never turns into an
    // addition.
    if (index < 0)
        return false;
    return SetQueueBlob(Document, FileName, BlobName, BlobData, MimeType, Extension, ByRef, RefPath, DocType,
                        BlobId, index, DataSize, Encryption);
}

// --- fields and table ----------------------------------------------------------------------------

qint32 TzqDocument::SetField(const QString &IntField, const QString &ExtField, const Variant &Value,
                             double Confidence, const TRelRect &Zone, qint32 Page)
{
    // Value and type are both taken from the dereferenced variant, so that the type passed on
    // describes the value and not a reference to it.
    const Variant &value = Value.deref();
    return SetQueueMetaField(Document, IntField, ExtField, value, value.type(), true, Confidence, Zone, Page);
}

qint32 TzqDocument::SetField(const QString &IntField, const QString &ExtField, const Variant &Value)
{
    // Confidence 100, an empty zone and page 0 are the defaults for a field set without a
    // position.
    return SetField(IntField, ExtField, Value, 100, TRelRect(), 0);
}

namespace {

// Every row gets exactly as many cells as the header has columns.
void fitCells(TzqMetaTableData &Table)
{
    // Surplus cells are cut from the end of a row and missing ones are added there empty.
    for (TzqMetaTableDataRow &row : Table.Rows)
        row.Columns.resize(Table.Header.size());
}

} // namespace

// Rows and columns are judged separately, and a refused shrink still returns true. With 3 columns
// and 5 rows, ResizeTable(4, 2, false) keeps the 5 rows and widens them to 4 cells.
bool TzqDocument::ResizeTable(qint32 Columns, qint32 Rows, bool CanShrink)
{
    if (Columns < 0 || Rows < 0)
        return false;
    TzqMetaTableData &table = Document.MetaTableData;
    if (Rows >= table.Rows.size() || CanShrink) {
        table.Rows.resize(Rows);
        // New rows start without cells, so they are fitted to the present header at once; the
        // column step below may be skipped.
        fitCells(table);
    }
    if (Columns >= table.Header.size() || CanShrink) {
        table.Header.resize(Columns);
        fitCells(table);
    }
    return true;
}

qint32 TzqDocument::GetTableColumnId(const Variant &Column) const
{
    const Variant &column = Column.deref();
    // A number is taken as the index itself and not checked against the header: 7 comes back as 7
    // from a table of three columns. Callers must check the range.
    if (TzqTypes::IsNumericVariant(column))
        return qint32(column.toInt64());
    // Names are texts: the value is compared as its text, so a number never fails to convert.
    const QString name = VarToStr(column);
    const TzqMetaTableDataHeader &header = Document.MetaTableData.Header;
    // Either name of a column may match, compared with case, and the leftmost column wins.
    for (qint32 i = 0; i < header.size(); ++i)
        if (header.at(i).Name == name || header.at(i).ExtName == name)
            return i;
    return -1;
}

QString TzqDocument::GetTableColumnName(qint32 Column) const
{
    const TzqMetaTableDataHeader &header = Document.MetaTableData.Header;
    // An index out of range gives an empty text, the same answer as for a column without a name.
    return Column >= 0 && Column < header.size() ? header.at(Column).Name : QString();
}

qint32 TzqDocument::GetEmptyTableColumn() const
{
    const TzqMetaTableDataHeader &header = Document.MetaTableData.Header;
    for (qint32 i = 0; i < header.size(); ++i)
        if (header.at(i).Name.isEmpty())
            return i;
    // With no unnamed column the answer is one past the last, such as 3 for three named columns.
    // The table must be widened before that index can be used.
    return qint32(header.size());
}

qint32 TzqDocument::GetFieldCount() const
{
    return qint32(Document.MetaData.size());
}

qint32 TzqDocument::GetBlobCount() const
{
    // Counts the list itself, not the count stored in the record.
    return qint32(Document.Blobs.size());
}

// --- document forms ------------------------------------------------------------------------------

bool TzqDocument::GetXML(QByteArray &XML)
{
    // The option is read at the time of the call, so it must be set beforehand. IncludeBlobData is
    // passed on only for JSON.
    return d->QueueTools->CreateDocumentXML(Document, XML, d->FIncludeProcessOptions);
}

void TzqDocument::SetXML(const QByteArray &XML)
{
    // The loader works on a copy, so the caller's bytes stay as they are.
    QByteArray text = XML;
    // A setter returns nothing, so a failed load shows only in the log. The text comes from the
    // tools' own message; ErrorMessage is not set here.
    if (!d->QueueTools->LoadDocumentXML(Document, text, false, true, false))
        qCWarning(lcScript) << "document XML not loaded:" << d->QueueTools->Message;
}

bool TzqDocument::GetJSON(QByteArray &Json)
{
    return d->QueueTools->CreateDocumentJson(Document, Json, d->FIncludeProcessOptions, d->FIncludeBlobData);
}

void TzqDocument::SetJSON(const QByteArray &Json)
{
    QByteArray text = Json;
    // As with XML, callers who need to know whether loading succeeded get no answer from this
    // call.
    if (!d->QueueTools->LoadDocumentJson(Document, text, false, true, false))
        qCWarning(lcScript) << "document JSON not loaded:" << d->QueueTools->Message;
}

} // namespace zq
