// TzqQueueTools' set-up and the steps its document forms share.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/StrUtils.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

// Prepares the two blob folders and supplies the steps that reading and writing a document share.
// On reading, a blob that is only referenced is looked up in the document's folder and then in the
// temporary one, and its bytes may stay on disk behind BlobLink. On writing, completeForWriting
// derives the missing fields, blobContent fetches bytes from memory or from the link, and
// saveDocumentFile puts the result on disk. Steps that cannot go on raise an exception, which
// failed can turn into a message text, a log line and false.
TzqQueueTools::TzqQueueTools()
{
    BlobPath = TzqTalvo::GetBlobPath();
    BlobTempPath = TzqTalvo::GetTempPath(true, false);
    TzqFiles::CreatePath(BlobPath, true);
    TzqFiles::CreatePath(BlobTempPath, true);
}

TzqQueueTools::~TzqQueueTools() = default;

bool TzqQueueTools::ConvertToInplaceBlobs(TDocumentQueueRecord &QueueItem)
{
    // Blobs that already hold bytes are passed over with their reference and link untouched. The
    // first missing or unreadable file raises, and the blobs before it stay converted.
    for (TzqBlob &blob : QueueItem.Blobs) {
        if (!blob.BlobData.isEmpty())
            continue;
        if (blob.BlobLink.isEmpty() || !QFileInfo(blob.BlobLink).isFile())
            throw Exception(QStringLiteral("blob reference ") + blob.BlobLink + QStringLiteral(" not found"));
        if (!TzqFiles::LoadFileToString(blob.BlobLink, blob.BlobData))
            throw Exception(QStringLiteral("unable to load blob data from ") + blob.BlobLink);
        // Cleared only after the load has succeeded, so a failed load leaves the blob still
        // pointing to its file.
        blob.BlobRefId.clear();
        blob.BlobLink.clear();
    }
    return true;
}

namespace queue_p {

// Pairs a name with a member pointer, so the text fields of a record can be handled in one loop.
// The string counts, not the member's spelling: "Exportservice" stands for ExportService. The
// array size must follow the entries, as too few would leave blank ones at the end.
const std::array<RecordText, 14> kRecordTexts = {{
    {"UserName", &TDocumentQueueRecord::UserName},
    {"Client", &TDocumentQueueRecord::Client},
    {"Application", &TDocumentQueueRecord::Application},
    {"Origin", &TDocumentQueueRecord::Origin},
    {"Project", &TDocumentQueueRecord::Project},
    {"Destination", &TDocumentQueueRecord::Destination},
    {"ExportTitle", &TDocumentQueueRecord::ExportTitle},
    {"Exportservice", &TDocumentQueueRecord::ExportService},
    {"EngineBuffer", &TDocumentQueueRecord::EngineBuffer},
    {"ScriptBuffer", &TDocumentQueueRecord::ScriptBuffer},
    {"ConvertScheme", &TDocumentQueueRecord::ConvertScheme},
    {"ScriptScheme", &TDocumentQueueRecord::ScriptScheme},
    {"PostScriptScheme", &TDocumentQueueRecord::PostScriptScheme},
    {"ExportScheme", &TDocumentQueueRecord::ExportScheme},
}};

// Returns false so that a catch block can report and leave in one statement. Prefix "load failed"
// and reason "no file" give "load failed (no file)".
bool failed(QString &Message, QStringView Prefix, const std::exception &e)
{
    Message = Prefix.toString() + QStringLiteral(" (") + rtl::exceptionMessage(e) + u')';
    qCWarning(lcQueue) << Message;
    return false;
}

TzqMetaTableDataHeaderField headerColumn(const QString &Text, const std::optional<QString> &ExternalId,
                                         const QString &DataType)
{
    TzqMetaTableDataHeaderField column;
    column.Name = Text;
    // Only an absent external id falls back to the column's name; one that is present but empty
    // stays empty.
    column.ExtName = ExternalId.value_or(column.Name);
    column.VarType = TzqTypes::GetVarTypeFromStr(DataType, varOleStr);
    return column;
}

// FileName and Folder are written only when the result is true.
bool isDocumentFile(const QByteArray &Text, QStringView Extension, QString &FileName, QString &Folder)
{
    // A document's own text starts with "<", which no absolute name does: it is not converted.
    const qsizetype start =
        std::find_if(Text.cbegin(), Text.cend(), [](char c) { return uchar(c) > ' '; }) - Text.cbegin();
    // The search skips bytes up to the space character; the uchar cast keeps bytes from 0x80 on
    // from comparing as negative and being skipped too. A "<" followed by ":" has the shape of a
    // drive prefix and is left to the path test.
    if (start < Text.size() && Text.at(start) == '<' &&
        (start + 1 == Text.size() || Text.at(start + 1) != ':'))
        return false;
    const QString name = AnsiToUnicode(Trim(Text));
    // Tested by hand because QDir accepts drive and share names as absolute only on Windows.
    // "C:\in\a.xml" passes, "C:a.xml" does not; the size test guards the access to index 2.
    const bool windowsForm = (name.size() > 2 && name.at(1) == u':' && name.at(2) == u'\\') ||
                             name.startsWith(QLatin1StringView("\\\\"));
    if (!windowsForm && !QDir::isAbsolutePath(name))
        return false;
    const QFileInfo info(name);
    // Extension comes with its dot, which mid(1) drops: ".xml" matches "a.b.XML", since suffix()
    // is the part after the last dot and case is ignored.
    if (!info.isFile() || QStringView(info.suffix()).compare(Extension.mid(1), Qt::CaseInsensitive) != 0)
        return false;
    FileName = info.absoluteFilePath();
    // The closing slash is needed because referencedFile simply appends the blob's name to the
    // folder.
    Folder = info.absolutePath() + u'/';
    return true;
}

void completeForWriting(TDocumentQueueRecord &Record, bool Table)
{
    // Must come before the key hash, which is made from MetaData and would otherwise describe an
    // empty list.
    if (Record.MetaData.isEmpty())
        BufferToMetaData(Record.MetaDataBuffer, Record.MetaData);
    if (Table && Record.MetaTableData.Rows.isEmpty())
        XMLToMetaTableData(Record.MetaTableDataBuffer, Record.MetaTableData);
    if (Record.Subject.isEmpty())
        Record.Subject = GetDefaultSubject(Record);
    // Made anew on each call, unlike the subject, which is kept when the record already has one.
    Record.KeyHash = GetMetaDataKeyHash(Record.MetaData);
}

// Bytes in memory win over the linked file. A loaded file is not stored in the blob, so another
// call reads it again.
QByteArray blobContent(const TzqBlob &Blob)
{
    if (!Blob.BlobData.isEmpty())
        return Blob.BlobData;
    QByteArray data;
    if (!TzqFiles::LoadFileToString(Blob.BlobLink, data))
        throw Exception(QStringLiteral("blob stream exception of file ") + Blob.BlobLink);
    return data;
}

void completeBlobTypes(TzqBlob &Blob)
{
    // With both fields empty this step runs first, and the MIME type below is then derived from
    // the extension it made.
    if (Blob.Extension.isEmpty())
        Blob.Extension = u'.' + TzqFiles::GetExtensionFromMimeType(Blob.MimeType);
    // The extension is passed as the end of a file name: ".pdf" goes in as "~~~.pdf".
    if (Blob.MimeType.isEmpty())
        Blob.MimeType = TzqFiles::GetMIMEType(QStringLiteral("~~~") + Blob.Extension, QString());
}

namespace {

// The file of a reference in FOLDER, when it exists; raises when it lies outside FOLDER.
QString referencedFile(const QString &Folder, const QString &Name)
{
    // Without this test an empty folder would make the name relative to the current directory.
    if (Folder.isEmpty())
        return QString();
    const QFileInfo file(Folder + Name);
    // A missing file is no error here: the empty result lets the caller try its next folder.
    if (!file.isFile())
        return QString();
    // Canonical paths have symbolic links resolved, so a link inside the folder that leads
    // elsewhere is caught. The added slash keeps "/data/blob" from accepting "/data/blob2/x.pdf".
    const QString root = QFileInfo(Folder).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    if (root.isEmpty() || !real.startsWith(root + u'/'))
        throw Exception(QStringLiteral("referenced blob file ") + file.filePath() +
                        QStringLiteral(" lies outside its folder ") + Folder);
    return file.filePath();
}

} // namespace

void resolveBlobReference(TzqBlob &Blob, const QString &DocumentFolder, const QString &BlobTempPath,
                          bool LoadBlobRefs, bool LoadBlobRefData)
{
    // Nothing to resolve: references are not wanted, the bytes are present or the id is blank. A
    // size of 0 becomes the number of bytes in memory, which may be 0 as well.
    if (!LoadBlobRefs || !Blob.BlobData.isEmpty() || Trim(Blob.BlobRefId).isEmpty()) {
        if (Blob.BlobSize == 0)
            Blob.BlobSize = Blob.BlobData.size();
        return;
    }
    // Both parts become a file name: nothing in them may leave the folder.
    static const QRegularExpression idForm(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The dot is required but the characters after it are not: "." passes, while an empty
    // extension is refused.
    static const QRegularExpression extensionForm(QStringLiteral("^\\.[A-Za-z0-9]{0,10}$"));
    const QString refId = AnsiToUnicode(Blob.BlobRefId);
    if (!idForm.match(refId).hasMatch())
        throw Exception(QStringLiteral("invalid blob reference id ") + refId);
    if (!extensionForm.match(Blob.Extension).hasMatch())
        throw Exception(QStringLiteral("invalid blob extension ") + Blob.Extension +
                        QStringLiteral(" of reference ") + refId);
    const QString name = refId + Blob.Extension;
    // The document's own folder goes first, so a file delivered with the document wins over one of
    // the same name in the temporary folder.
    QString file = referencedFile(DocumentFolder, name);
    if (file.isEmpty())
        file = referencedFile(TzqFiles::CheckPathExt(BlobTempPath), name);
    if (file.isEmpty())
        throw Exception(QStringLiteral("referenced blob with id ") + refId + QStringLiteral(" not found (") +
                        name + u')');
    Blob.BlobLink = file;
    Blob.OrgLink = file;
    // Without LoadBlobRefData the blob stays a link and its bytes are left on disk.
    if (LoadBlobRefData && !TzqFiles::LoadFileToString(file, Blob.BlobData))
        throw Exception(QStringLiteral("unable to load blob data from ") + file);
    // A size stated by the document is kept, even when the file's differs.
    if (Blob.BlobSize == 0)
        Blob.BlobSize = TzqFiles::GetSizeOfFile(file);
}

void saveDocumentFile(const QString &FileName, const QByteArray &Bytes, bool CreateZip)
{
    TzqFiles::CreatePath(FileName, true);
    if (!TzqFiles::SaveStringToFile(FileName, Bytes, false, false, QByteArray()))
        throw Exception(QStringLiteral("streaming to file ") + FileName + QStringLiteral(" failed"));
    if (!QFileInfo(FileName).isFile())
        throw Exception(QStringLiteral("created file ") + FileName + QStringLiteral(" does not exists"));
    if (!CreateZip)
        return;
    const QFileInfo info(FileName);
    // The archive is placed in the document's folder, and the plain file stays beside it.
    const QString zipName =
        info.path() + u'/' + TzqFiles::ExtractPureFileName(FileName) + QStringLiteral(".zip");
    if (!TzqFiles::AddFileToZip(FileName, zipName, QByteArray()))
        throw Exception(QStringLiteral("streaming to zip file ") + zipName + QStringLiteral(" failed"));
    if (!QFileInfo(zipName).isFile())
        throw Exception(QStringLiteral("created zip file ") + zipName + QStringLiteral(" does not exists"));
}

void textElement(XmlWriter &Writer, QAnyStringView Name, QAnyStringView Text)
{
    Writer.startElement(Name, true);
    elementText(Writer, Text);
    Writer.endElement();
}

// Empty text writes nothing, so textElement then produces an element without a text node.
void elementText(XmlWriter &Writer, QAnyStringView Text)
{
    if (!Text.isEmpty())
        Writer.text(Text);
}

QList<XmlNode> childElements(const XmlNode &Node)
{
    QList<XmlNode> result;
    // A null node gives an empty list, so callers can loop over the result without a test.
    if (Node.isNull())
        return result;
    for (XmlNode child = Node.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.nodeType() == TNodeType::ntElement)
            result.append(child);
    return result;
}

// Exactly kMaxTableCells cells still pass, as does a table without rows or columns. 3 rows of 4
// columns count as 12 cells.
void checkTableSize(qint64 Rows, qint64 Columns)
{
    if (Rows > 0 && Columns > 0 && Rows * Columns > kMaxTableCells)
        throw Exception(
            QStringLiteral("index table with %1 rows of %2 columns is too large").arg(Rows).arg(Columns));
}

// Only lengthens: at Width 5 a row of 2 cells gets 3 more, and a longer row is not cut. The added
// cells hold Null, which sets them apart from cells with empty text.
void padRow(TzqMetaTableDataRow &Row, qsizetype Width)
{
    TzqMetaTableDataColumnField empty;
    empty.Value = Variant::Null();
    empty.Confidence = 100;
    while (Row.Columns.size() < Width)
        Row.Columns.append(empty);
}

} // namespace queue_p

} // namespace zq
