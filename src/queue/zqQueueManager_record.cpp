// The record's words, zone and URI texts, and the procedures that build and fill a record.
#include "queue/zqQueueManager.h"

#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringTokenizer>

#include <array>
#include <charconv>
#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace {

// The position of a word is the numeric value of its state, since GetQueueState casts the found
// index back to TzqQueueState. Moving a word without the matching change in the enum makes texts
// read as another state.
constexpr std::array<const char *, 10> kStateWords = {"IMPORT",    "IDLE",       "EXPORT", "ERROR",
                                                      "WARNING",   "PROCESSING", "ONHOLD", "POSTSCRIPT",
                                                      "PRESCRIPT", "UNKNOWN"};

// The word as the readers compare it: blanks and control characters cut, upper case.
QString normalisedWord(const QString &Text)
{
    return UpperCaseStr(Trim(Text));
}

// Four integers of a zone; false when one cannot be converted.
bool roundedZone(const TRelRect &Rect, std::array<qint64, 4> &out)
{
    const double parts[4] = {Rect.Left, Rect.Top, Rect.Width, Rect.Height};
    for (int i = 0; i < 4; ++i) {
        // NaN and the infinities have no integer form, and 9.2e18 lies just below the qint64 limit
        // of about 9.223e18, so a value that passes still fits after rounding. On false, out may
        // already hold the leading values.
        if (!std::isfinite(parts[i]) || std::fabs(parts[i]) >= 9.2e18)
            return false;
        out[size_t(i)] = DelphiRound(parts[i]);
    }
    return true;
}

} // namespace

// --- Words --------------------------------------------------------------------

QByteArray GetQueueStateStr(TzqQueueState State)
{
    const int i = int(State);
    // A number outside 0 to 8 yields the word UNKNOWN and never reaches the table.
    if (i < 0 || i > 8)
        return QByteArrayLiteral("UNKNOWN");
    return QByteArray(kStateWords[size_t(i)]);
}

// " idle " is trimmed and raised to IDLE, found at index 1 and returned as state 1. Default
// answers only for words missing from the table; the text UNKNOWN gives index 9, whatever Default
// is.
TzqQueueState GetQueueState(const QString &Text, TzqQueueState Default)
{
    const QString word = normalisedWord(Text);
    for (size_t i = 0; i < kStateWords.size(); ++i)
        if (word == QLatin1StringView(kStateWords[i]))
            return TzqQueueState(i);
    return Default;
}

QByteArray GetQueueTaskStr(TzqQueueTask Task)
{
    switch (Task) {
    case TzqQueueTask::zqQT_Export:
        return QByteArrayLiteral("EXPORT");
    case TzqQueueTask::zqQT_Felgar:
        return QByteArrayLiteral("FELGAR");
    case TzqQueueTask::zqQT_Move:
        return QByteArrayLiteral("MOVE");
    case TzqQueueTask::zqQT_Unknown:
        break;
    }
    return QByteArrayLiteral("UNKNOWN");
}

TzqQueueTask GetQueueTask(const QString &Text, TzqQueueTask Default)
{
    const QString word = normalisedWord(Text);
    if (word == u"EXPORT")
        return TzqQueueTask::zqQT_Export;
    if (word == u"FELGAR")
        return TzqQueueTask::zqQT_Felgar;
    if (word == u"MOVE")
        return TzqQueueTask::zqQT_Move;
    // UNKNOWN is matched as a word of its own, so a caller may pass another Default for foreign
    // texts and still get zqQT_Unknown for this one.
    if (word == u"UNKNOWN")
        return TzqQueueTask::zqQT_Unknown;
    return Default;
}

// --- Zones --------------------------------------------------------------------

QByteArray RelRectToStr(const TRelRect &Rect)
{
    std::array<qint64, 4> v{};
    if (!roundedZone(Rect, v))
        return QByteArrayLiteral("0,0,0,0");
    // Written for every zone of a document: one buffer, no intermediate texts.
    char text[4 * 21];
    // A qint64 needs at most 20 characters with its sign, so four numbers and three commas take 83
    // of the 84 bytes. That is why the error result of to_chars is not tested.
    char *end = text;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0)
            *end++ = ',';
        end = std::to_chars(end, text + sizeof(text), v[i]).ptr;
    }
    return QByteArray(text, end - text);
}

// "10,20,300,40" gives Right 310 and Bottom 60 through zoneOf. Missing trailing fields count as 0
// and fields after the fourth are ignored. Rect is reset before parsing, so a conversion that
// throws leaves it in its default state.
void StrToRelRect(const QString &Text, TRelRect &Rect)
{
    Rect = TRelRect();
    std::array<double, 4> v{};
    try {
        // Every field carries a zone: its parts are read in place, not copied.
        int i = 0;
        for (const QStringView part : QStringTokenizer(Text, u',')) {
            if (i == 4)
                break;
            // fromRawData borrows the characters of Text, which outlives the loop; the temporary
            // string must not be kept beyond this call.
            v[std::size_t(i++)] =
                TzqConversion::StrToReal(QString::fromRawData(part.data(), part.size()), true, 0);
        }
    } catch (const Exception &e) {
        qCWarning(lcQueue) << "zone text" << Text << "is no zone:" << e.Message;
        return;
    }
    Rect = queue_p::zoneOf(v);
}

TRelRect queue_p::zoneOf(const std::array<double, 4> &Parts)
{
    TRelRect zone;
    zone.Left = Parts[0];
    zone.Top = Parts[1];
    zone.Width = Parts[2];
    zone.Height = Parts[3];
    zone.Right = zone.Left + zone.Width;
    zone.Bottom = zone.Top + zone.Height;
    return zone;
}

// --- URI, repository path, subject -------------------------------------------

QString BuildDocumentURI(const QString &Repository, const TDocumentQueueRecord &Document, qint32 Version)
{
    return QStringLiteral("doc://") + Repository + u'/' + Document.Id.toString() + u'/' +
           QString::number(Version);
}

bool ParseDocumentURI(const QString &URI, QString &Repository, TIdType &Id, quint32 &Version)
{
    const qsizetype scheme = URI.indexOf(QLatin1StringView("://"));
    QString rest = scheme >= 0 ? URI.mid(scheme + 3) : URI.mid(2);
    // The version and the id are taken from the right: a repository path holds "/" itself.
    if (rest.endsWith(u'/'))
        rest.chop(1);
    QStringList parts = rest.split(u'/');
    QString idPart, versionPart;
    if (parts.size() >= 3) {
        versionPart = parts.takeLast();
        idPart = parts.takeLast();
    } else if (parts.size() == 2) {
        // With two parts, "A/7" is repository A and id 7, and the version becomes 0. A single part
        // stays in Repository and the id is built from an empty text.
        idPart = parts.takeLast();
    }
    Repository = parts.join(u'/');
    Id = TIdType(idPart);
    Version = versionPart.isEmpty() ? 0 : quint32(TzqConversion::StrToInt(versionPart, 1));
    return true;
}

// "docs/" and "In/2024/" give "/DOCS/In/2024": the prefix is raised to upper case, the path keeps
// its case. An empty Prefix gives an empty result even when Path is filled.
QString BuildRepositoryPath(const QString &Prefix, const QString &Path)
{
    if (Prefix.isEmpty())
        return QString();
    QString prefix = UpperCaseStr(Prefix);
    if (!prefix.startsWith(u'/'))
        prefix.prepend(u'/');
    if (prefix.endsWith(u'/'))
        prefix.chop(1);
    QString path = Path;
    if (!path.isEmpty()) {
        if (!path.startsWith(u'/'))
            path.prepend(u'/');
        if (path.endsWith(u'/'))
            path.chop(1);
    }
    return prefix + path;
}

QString GetDefaultSubject(const TDocumentQueueRecord &Document)
{
    QString text;
    for (const TzqMetaField &field : Document.MetaData) {
        const QString part =
            TzqTypes::VarIsInitial(field.VarValue) ? field.Value : TzqTypes::VarToStrExt(field.VarValue);
        // Trimming the joined text before adding the blank keeps empty values from leaving gaps:
        // "A " followed by an empty value is "A " again.
        text = Trim(text + Trim(part)) + u' ';
    }
    // Fields without text leave a single blank behind, so the test must look at the trimmed text.
    if (Trim(text).isEmpty() && Document.Blobs.size() >= 2)
        text = Document.Blobs.first().BlobName;
    // One pass from the left: four blanks become two.
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    if (text.size() > 100)
        text = text.left(100) + QStringLiteral("...");
    return Trim(text);
}

const QString &queue_p::processUserName()
{
    // The name is fetched on the first call only. Initialisation of a local static is thread-safe,
    // and the returned reference stays valid for later callers.
    static const QString name = TzqTools::GetUserNameEx(8);
    return name;
}

const QString &queue_p::processComputerName()
{
    static const QString name = TzqTools::GetComputerName();
    return name;
}

// --- Building a record --------------------------------------------------------

bool InitQueueRecord(TDocumentQueueRecord &Document)
{
    // The reset below wipes the whole record, so BlobCount is saved around it; the former id,
    // blobs and metadata are lost.
    const qint32 blobCount = Document.BlobCount;
    Document = TDocumentQueueRecord();
    Document.BlobCount = blobCount;
    Document.Id = TzqTools::CreateId();
    Document.Version = 1;
    Document.State = zqQS_Unknown;
    Document.Task = TzqQueueTask::zqQT_Unknown;
    Document.CreationDate = Now();
    Document.ChangeDate = Now();
    // TDateTime counts in days, so this is yesterday: the retry date of a new record has already
    // passed.
    Document.RetryDate = TDateTime(Now() - 1.0);
    Document.UserName = queue_p::processUserName();
    Document.Client = queue_p::processComputerName();
    return true;
}

bool SetQueueBlob(TDocumentQueueRecord &Document, const QString &FileName, const QString &BlobName,
                  const QByteArray &BlobData, const QString &MimeType, const QString &Extension, bool ByRef,
                  const QString &RefPath, const QString &DocType, const QByteArray &BlobId, qint32 Index,
                  qint64 DataSize, TzqCryptingMethod Encryption)
{
    // One source is enough. Where both are given, BlobData supplies the content and size, and
    // FileName only the name, type, extension and link that were not set otherwise.
    if (FileName.isEmpty() && BlobData.isEmpty())
        throw Exception(QStringLiteral("invalid file information - empty data and filename"));
    // The blob is built aside and enters the record only once its content was taken.
    const bool append = Index < 0;
    // A negative Index appends and 0 to size - 1 replaces. With two blobs, index 2 is refused, so
    // an append has to be asked for with a negative value.
    if (!append && Index >= Document.Blobs.size())
        throw Exception(QStringLiteral("invalid blob index ") + QString::number(Index));
    const qint32 position = append ? qint32(Document.Blobs.size()) : Index;

    const QString name = BlobName.isEmpty() ? QFileInfo(FileName).fileName() : BlobName;
    const QString mimeType = MimeType.isEmpty() ? TzqFiles::GetMIMEType(FileName, QString()) : MimeType;
    QString extension = Extension;
    // "scan.TIF" yields ".TIF", lowered further down to ".tif". An Extension passed by the caller
    // must bring its own dot, because it is joined to the reference id as it stands.
    if (extension.isEmpty()) {
        const QString fileName = QFileInfo(FileName).fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        if (dot >= 0)
            extension = fileName.mid(dot);
    }
    if (extension.isEmpty())
        extension = u'.' + TzqFiles::GetExtensionFromMimeType(mimeType);
    // The reference copy is named with the extension the blob keeps, so that it is found by it again.
    extension = LowerCaseStr(extension);
    const qint64 size = !BlobData.isEmpty() ? BlobData.size() : TzqFiles::GetSizeOfFile(FileName);

    QString link = FileName;
    QByteArray data = BlobData;
    QByteArray refId;
    // Without ByRef the record carries BlobData itself and links to FileName. With it the content
    // goes to a file under RefPath, and the record keeps only the link and the reference id.
    if (ByRef) {
        // The file is named after the document id and either BlobId or the one-based position:
        // index 2 without a BlobId ends in "-3". Replacing that blob again with the same extension
        // therefore arrives at the same file name.
        if (!Trim(Document.Id.toString()).isEmpty())
            refId = Document.Id.toByteArray() + '-' +
                    (BlobId.isEmpty() ? TzqConversion::IntToStr(qint64(position) + 1) : BlobId);
        else
            refId = TzqTools::CreateId().toByteArray();
        const QString target = TzqFiles::CheckPathExt(RefPath) + AnsiToUnicode(refId) + extension;
        TzqFiles::CreatePath(target, true);
        if (data.isEmpty()) {
            if (!TzqFiles::CopyFile32(FileName, target, quint32(0)))
                throw Exception(QStringLiteral("unable to copy ") + FileName + QStringLiteral(" to blob ") +
                                target);
            // Archive alone: the copy of a read-only source must not stay read-only.
            if (!QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner))
                throw Exception(QStringLiteral("unable to set faarchive attribute on ") + target);
        } else if (!TzqFiles::SaveStringToFile(target, data, false, false, QByteArray())) {
            throw Exception(QStringLiteral("unable to stream blob data to ") + target);
        }
        link = target;
        data.clear();
    }

    // A replacement starts from the blob in place, so fields not assigned below keep their former
    // values.
    TzqBlob blob = append ? TzqBlob() : Document.Blobs.at(position);
    blob.Id = BlobId;
    blob.BlobName = name;
    blob.BlobData = data;
    blob.BlobLink = link;
    blob.OrgLink = link;
    blob.BlobPartId = 0;
    blob.BlobRefId = refId;
    blob.Extension = extension;
    blob.MimeType = mimeType;
    blob.DocType = DocType;
    blob.Compressed = false;
    blob.Partitioned = false;
    blob.BlobSize = size;
    blob.Encryption = Encryption;
    blob.PageCount = -1;
    // A negative DataSize means that the caller has no separate figure, and the measured size is
    // taken.
    blob.DataSize = DataSize < 0 ? size : DataSize;
    if (append)
        Document.Blobs.append(blob);
    else
        Document.Blobs[position] = blob;
    return true;
}

// Returns the index of the field written, or -1 with the record untouched when IntField is empty.
// With Update the first entry of exactly that name, case included, is overwritten; without it a
// second entry of the same name is appended.
qint32 SetQueueMetaField(TDocumentQueueRecord &Document, const QString &IntField, const QString &ExtField,
                         const Variant &Value, quint16 VarType, bool Update, double Confidence,
                         const TRelRect &Zone, qint32 Page)
{
    if (IntField.isEmpty())
        return -1;
    qint32 index = -1;
    if (Update)
        for (qint32 i = 0; i < Document.MetaData.size(); ++i)
            if (Document.MetaData.at(i).IntField == IntField) {
                index = i;
                break;
            }
    if (index < 0) {
        Document.MetaData.append(TzqMetaField());
        index = qint32(Document.MetaData.size() - 1);
    }
    TzqMetaField &field = Document.MetaData[index];
    field.IntField = IntField;
    field.ExtField = ExtField;
    // The text and the typed value come from the same Value and must change together, since
    // GetDefaultSubject reads one or the other.
    field.Value = TzqTypes::VarToStrExt(Value);
    field.VarValue = Value;
    field.VarType = VarType;
    field.Confidence = Confidence;
    field.Zone = Zone;
    field.Page = Page;
    return index;
}

} // namespace zq
