// The extraction tools object: settings, message lines, zone and point texts, rectangles,
// the classification learning folders and the document blob list.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqFelgarTools_p.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace {

// The next item of a comma list; the rest loses the item and its comma. No comma: empty.
QString takeItem(QString &rest)
{
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0) {
        rest.clear();
        return QString();
    }
    const QString item = rest.left(comma);
    rest.remove(0, comma + 1);
    return item;
}

// Count reals of a comma text, read strictly; an unreadable one raises.
template <std::size_t Count> std::array<double, Count> readReals(const QString &text)
{
    // takeItem returns an item only when a comma follows it, so the added comma makes the last
    // number readable: "1,2" is read as "1,2,". Items beyond Count are ignored.
    QString rest = text + u',';
    std::array<double, Count> values{};
    for (double &v : values)
        v = TzqConversion::StrToReal(takeItem(rest), true, 0.0);
    return values;
}

QString writeReals(std::initializer_list<double> values)
{
    QByteArray joined;
    for (double v : values) {
        if (!joined.isEmpty())
            joined += ',';
        joined += TzqConversion::RealToStr(v, 3);
    }
    // Whole numbers lose their decimals, other values keep all three: "10.000,2.500" becomes
    // "10,2.500".
    return QString::fromLatin1(joined.replace(".000", ""));
}

// Ids that become folder names: 32 hexadecimal digits, nothing that could leave the folder.
bool isRecordId(const TIdType &id)
{
    // The exact length also turns away an empty id. Digits of either case pass.
    if (id.size() != 32)
        return false;
    for (std::size_t i = 0; i < id.length(); ++i) {
        const char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

namespace zqfelgar_detail {

bool IsFileNameId(const QString &Id, qsizetype MinLength)
{
    if (Id.size() < MinLength || Id.size() > 64)
        return false;
    // isLetterOrNumber alone would accept letters such as "ä"; the limit of 128 keeps ASCII only.
    // Dots and slashes fail, so the text can't form a path. With a MinLength of 0 an empty Id
    // passes.
    for (QChar c : Id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

} // namespace zqfelgar_detail

TzqFelgarTools::TzqFelgarTools()
    : Version(QStringLiteral("3.2.0")), TempPath(TzqTalvo::GetTempPath(false, true))
{}

bool TzqFelgarTools::AddMessage(TzqLogInfoType Typ, const QString &Msg)
{
    // Dropped messages also return true, so the result doesn't tell whether a line was stored.
    // Debug lines need zqXO_DebugMessages; every line needs both ConsoleTools and Messages.
    if (Typ == zqLog_Debug && !ProcessOptions.contains(zqXO_DebugMessages))
        return true;
    if (!ConsoleTools || !Messages)
        return true;
    Messages->Add(TzqConsoleTools::CreateLogTextW(Typ, Msg, Now(), QStringLiteral("localhost"), false));
    return true;
}

TRelRect TzqFelgarTools::ParseFelgarZoneStr(const QString &ZStr) const
{
    try {
        const auto v = readReals<4>(ZStr);
        // The text holds left, top, width and height, and the far edges are computed:
        // "10,20,30,40" gives Right 40 and Bottom 60. An unreadable number gives the same empty
        // rectangle as a text of zeros, so callers can't tell the two apart.
        return TRelRect{v[0], v[1], v[0] + v[2], v[1] + v[3], v[2], v[3]};
    } catch (const Exception &) {
        ZQ_LOG_CAUGHT(lcFelgar);
        return TRelRect{};
    }
}

QString TzqFelgarTools::GetFelgarZoneStr(const TRelRect &Zone) const
{
    // Writes Width and Height as stored and never looks at Right and Bottom. Code that moves an
    // edge must update the size first, or the change is lost in the text.
    return writeReals({Zone.Left, Zone.Top, Zone.Width, Zone.Height});
}

TFloatPoint TzqFelgarTools::ParseFelgarPointStr(const QString &PStr) const
{
    try {
        const auto v = readReals<2>(PStr);
        return TFloatPoint{v[0], v[1]};
    } catch (const Exception &) {
        ZQ_LOG_CAUGHT(lcFelgar);
        return TFloatPoint{};
    }
}

QString TzqFelgarTools::GetFelgarPointStr(const TFloatPoint &Point) const
{
    return writeReals({Point.Left, Point.Top});
}

TStringArray TzqFelgarTools::GetStringArrayFromStringList(const TStringList &List) const
{
    TStringArray result;
    result.reserve(List.Count());
    for (qint32 i = 0; i < List.Count(); ++i)
        result.append(List[i]);
    return result;
}

QString TzqFelgarTools::GetClassifyLearnFolder(const TIdType &ProjectId, const TIdType &FormId,
                                               TzqClassifyLearnFolderType FolderType) const
{
    // Checked before the path is built, because both ids become folder names below. Callers must
    // expect an empty result.
    if (!isRecordId(ProjectId) || !isRecordId(FormId)) {
        qCWarning(lcFelgar) << "classification folder refused for ids that are no record ids";
        return QString();
    }
    QString path = TzqTalvo::GetSysPath() + QStringLiteral("data/classify/") + ProjectId.toString() + u'/' +
                   FormId.toString() + u'/';
    // Any other folder type gets the form's own folder, the parent of these two.
    if (FolderType == zqCLF_Samples)
        path += QStringLiteral("samples/");
    else if (FolderType == zqCLF_Templates)
        path += QStringLiteral("templates/");
    // A failed creation is only logged and the path is still returned, so a result that isn't
    // empty doesn't prove that the folder exists.
    if (!TzqFiles::CreatePath(path, true))
        qCWarning(lcFelgar) << "classification folder not created:" << path;
    return path;
}

bool TzqFelgarTools::AddBlob(const QString &FileName, const QString &Name, const QByteArray &Data,
                             TzqDataOrigin Origin, TzqDocumentBlobs &BlobList) const
{
    try {
        // Takes the first inactive slot and grows the list only when there is none. With slots 0
        // and 2 active and 1 removed, the new blob goes to 1 and the others keep their index.
        qsizetype slot = 0;
        while (slot < BlobList.size() && BlobList.at(slot).Active)
            ++slot;
        if (slot == BlobList.size())
            BlobList.append(TzqDocumentBlob{});
        // Taken after the append, which may move the list's elements and would leave an earlier
        // reference dangling.
        TzqDocumentBlob &blob = BlobList[slot];
        blob.FileName = FileName;
        blob.Name = Name.isEmpty() && !FileName.isEmpty() ? TzqFiles::ExtractPureFileName(FileName) : Name;
        blob.Data = Data;
        blob.Origin = Origin;
        const QString suffix = QFileInfo(FileName).suffix();
        // Only the part after the last dot counts: "scan.tar.gz" gives ".GZ".
        blob.Extension = suffix.isEmpty() ? QString() : UpperCaseStr(u'.' + suffix);
        blob.MimeType = UpperCaseStr(TzqFiles::GetMIMEType(FileName, QString()));
        // Without data the blob stands for a file on disk, so size and attributes are read from
        // there; otherwise the bytes passed in decide the size.
        if (Data.isEmpty()) {
            blob.Size = quint32(TzqFiles::GetSizeOfFile(FileName));
            // A missing file reads as all bits set.
            blob.Attributes = quint16(TzqFiles::GetFileAttributes(FileName));
        } else {
            blob.Size = quint32(Data.size());
            blob.Attributes = 0;
        }
        // Set last: if a step above throws, a reused slot is still inactive and the next call can
        // take it again.
        blob.Active = true;
        return true;
    } catch (const std::exception &) {
        ZQ_LOG_CAUGHT(lcFelgar);
        return false;
    }
}

bool TzqFelgarTools::RemoveBlob(qint32 BlobId, TzqDocumentBlobs &BlobList) const
{
    if (BlobId < 0 || BlobId >= BlobList.size()) {
        qCWarning(lcFelgar) << "no blob" << BlobId << "to remove among" << BlobList.size();
        return false;
    }
    // The slot is emptied but not erased, since blobs are addressed by index and erasing would
    // shift the later ones. AddBlob fills it again.
    TzqDocumentBlob &blob = BlobList[BlobId];
    blob.Active = false;
    blob.Name.clear();
    blob.FileName.clear();
    blob.Data.clear();
    blob.Extension.clear();
    blob.MimeType.clear();
    blob.Size = 0;
    blob.Origin = TzqDataOrigin::zqDO_Unknown;
    return true;
}

TRelRect TzqFelgarTools::InflateRect(const TRelRect &Rect, qint32 x)
{
    TRelRect r = Rect;
    r.Left -= x;
    r.Top -= x;
    r.Right += x;
    r.Bottom += x;
    // The size comes from the moved edges, not from the old Width: Left 10 and Right 30 with x = 5
    // give 5, 35 and Width 30.
    r.Width = r.Right - r.Left;
    r.Height = r.Bottom - r.Top;
    return r;
}

TRelRect TzqFelgarTools::DeflateRect(const TRelRect &Rect, qint32 x)
{
    TRelRect r = Rect;
    r.Left += x;
    r.Top += x;
    r.Right -= x;
    r.Bottom -= x;
    // When x exceeds half the size the edges cross, yet the size stays positive: Left 10 and Right
    // 20 with x = 8 give 18, 12 and Width 6. Compare the edges, not Width, to notice this.
    r.Width = std::fabs(r.Right - r.Left);
    r.Height = std::fabs(r.Bottom - r.Top);
    return r;
}

TRelRect TzqFelgarTools::MergeRects(const TRelRect &Rect1, const TRelRect &Rect2)
{
    TRelRect r = Rect1;
    // The smallest rectangle around both. An all-zero rectangle isn't skipped but counts as a
    // point at the origin, so merging it with one that starts at 100,100 pulls Left and Top to 0.
    r.Left = std::min(Rect1.Left, Rect2.Left);
    r.Top = std::min(Rect1.Top, Rect2.Top);
    r.Right = std::max(Rect1.Right, Rect2.Right);
    r.Bottom = std::max(Rect1.Bottom, Rect2.Bottom);
    r.Height = r.Bottom - r.Top;
    r.Width = r.Right - r.Left;
    return r;
}

} // namespace zq
