#pragma once

// What the document XML and JSON forms share: reading a document's own file,
// resolving referenced blobs safely, saving a form to a file and zip, and the
// table cells both readers pad rows with.

#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlWriter.h"
#include "queue/zqQueueManager.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <exception>
#include <optional>

namespace zq::queue_p {

// This process's user ("COMPUTER\user") and computer names, asked of the system once: every new
// record and every document log entry names them.
const QString &processUserName();
const QString &processComputerName();

// Whether TEXT names an existing file of the form's own extension (".xml",
// ".json"; any case) by an absolute path; its folder, with a trailing "/", then
// holds the document's referenced blobs.
bool isDocumentFile(const QByteArray &Text, QStringView Extension, QString &FileName, QString &Folder);

// The writers' completion of a record: fields (and with Table the index table)
// from the buffers when empty, the default subject, the key hash.
void completeForWriting(TDocumentQueueRecord &Record, bool Table);
// The content of a blob that is written embedded: its data, else its file.
// Raises "blob stream exception of file <link>".
QByteArray blobContent(const TzqBlob &Blob);

// An empty extension from the MIME type, an empty MIME type from the extension.
void completeBlobTypes(TzqBlob &Blob);
// With LoadBlobRefs a blob without data but with a reference gets its file
// (the document folder first, then the temporary blob folder) and, with
// LoadBlobRefData, its bytes; the size falls back on the file's or the data's.
// The reference id and extension come from outside: they are checked, and the
// file must lie inside the folder it was found in.
void resolveBlobReference(TzqBlob &Blob, const QString &DocumentFolder, const QString &BlobTempPath,
                          bool LoadBlobRefs, bool LoadBlobRefData);

// Writes BYTES as FileName (folders created) and with CreateZip adds the file to
// FileName's ".zip". Raises with the failure's text.
void saveDocumentFile(const QString &FileName, const QByteArray &Bytes, bool CreateZip);

// An element holding TEXT; an empty text gives an empty element ("<a/>"), as documents write it.
void textElement(xml::XmlWriter &Writer, QAnyStringView Name, QAnyStringView Text);
// The text of an element being written, when there is one.
void elementText(xml::XmlWriter &Writer, QAnyStringView Text);

// The routing and script texts both forms carry under the same names, in their order.
struct RecordText
{
    const char *Name;
    QString TDocumentQueueRecord::*Field;
};
extern const std::array<RecordText, 14> kRecordTexts;

// A failed operation of the tools: Message := PREFIX + " (" + the reason + ")", logged; False.
bool failed(QString &Message, QStringView Prefix, const std::exception &e);

// A zone of its four parts as written (left, top, width, height), one convention for every
// form: Right = Left + Width, Bottom = Top + Height.
TRelRect zoneOf(const std::array<double, 4> &Parts);

// One column of an index table's header element: its text, "ExternalId" (default the
// text) and "DataType" (default text).
TzqMetaTableDataHeaderField headerColumn(const QString &Text, const std::optional<QString> &ExternalId,
                                         const QString &DataType);

// Element children of NODE (none for a null node).
QList<xml::XmlNode> childElements(const xml::XmlNode &Node);

// Rows of a read table hold one cell per column; a table from outside may not
// make more cells than this.
inline constexpr qint64 kMaxTableCells = 2'000'000;
void checkTableSize(qint64 Rows, qint64 Columns);
// Cells appended up to WIDTH: null, certain, no zone.
void padRow(TzqMetaTableDataRow &Row, qsizetype Width);

} // namespace zq::queue_p
