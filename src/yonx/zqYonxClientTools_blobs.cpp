// Blob transfer: lists, upload, download with the server's hash, delete and placement changes,
// and the recognised zones of a document.

#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "queue/zqQueueManager.h"
#include "services/zqNet.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqDateTime.h"
#include "yonx/Logging.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringBuilder>

#include <filesystem>

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

// Flags travel in the request parameters as these words, not as 0 and 1.
QString blobBoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString stateText(TzqQueueState state)
{
    return QString::fromLatin1(GetQueueStateStr(state));
}

// A name of its own beside Target for content that is not complete yet.
QString pendingNameBeside(const QString &Target)
{
    // The name stays in Target's folder so that the later rename does not have to cross file
    // systems. For "/data/scan.tar.gz" the suffix is "gz" and the base "scan.tar", which gives
    // "/data/scan.tar~~~", eight characters of a new id, and ".gz". A target without a suffix gets
    // no trailing dot.
    const QFileInfo info(Target);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("~~~") +
           TzqTools::CreateId().toString().left(8) + suffix;
}

// Puts Source in Target's place in one step (an existing Target is replaced).
void replaceFile(const QString &Source, const QString &Target)
{
    // The overload with an error code does not throw for a failed rename, so the failure can be
    // reported as the Exception type used here, together with the target's name.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(Source).toStdString(), QFile::encodeName(Target).toStdString(),
                            ec);
    if (ec)
        throw Exception(QStringLiteral("blob file ") + Target + QStringLiteral(" could not be written: ") +
                        QString::fromStdString(ec.message()));
}

// "left,top,width,height" with numbers that may carry decimals; the empty rectangle when any of
// the four is missing or no number.
TRect areaRect(const QString &Area)
{
    // The added comma makes a complete area split into at least five parts: "0,0,10,5" becomes
    // "0,0,10,5," and gives four numbers and an empty end. "0,0,10" gives only four parts and is
    // turned away below. Parts after the fourth number are ignored.
    const QStringList parts = (Area + u',').split(u',');
    double v[4] = {};
    if (parts.size() < 5)
        return {};
    // The decimal point is fixed as a dot, so the result does not depend on the regional settings
    // of the machine.
    for (int i = 0; i < 4; ++i)
        if (!TryStrToFloat(parts[i].trimmed(), v[i], u'.'))
            return {};
    try {
        TRect r;
        r.Left = qint32(DelphiRound(v[0]));
        r.Top = qint32(DelphiRound(v[1]));
        // Position and width are rounded separately and then added, which keeps the width
        // independent of the position. For left 10.4 and width 30.4 the right edge is 10 + 30 =
        // 40, whereas rounding the sum 40.8 would give 41.
        r.Right = qint32(DelphiRound(v[0]) + DelphiRound(v[2]));
        r.Bottom = qint32(DelphiRound(v[1]) + DelphiRound(v[3]));
        return r;
    } catch (const Exception &e) {
        qCWarning(lcYonx) << "zone area" << Area << "out of range:" << e.Message;
        return {};
    }
}

} // namespace

// Returns the list as raw XML, which GetBlobsFromBlobListXML can read. Every filter is sent, even
// an empty TackId.
QByteArray TzqYonxClientTools::GetBlobListXML(const QString &Queue, TzqQueueState BlobState, bool Tacked,
                                              const QByteArray &TackId)
{
    return Get(QString(protocol::command::GetBlobList),
               {QString(protocol::param::Queue) + u'=' + Queue,
                QString(protocol::param::State) + u'=' + stateText(BlobState),
                QString(protocol::param::Tacked) + u'=' + blobBoolText(Tacked),
                QString(protocol::param::TackId) + u'=' + QString::fromLatin1(TackId), SessionParam(),
                QString(protocol::param::User) + u'=' + UserName});
}

QByteArray TzqYonxClientTools::GetBlobListXML(const QString &Queue)
{
    // The list of an application's blobs is asked for often: its parameters are put together each in
    // one piece.
    return Get(QString(protocol::command::GetBlobList2),
               {protocol::param::Queue % QLatin1Char('=') % Queue, SessionParam(),
                protocol::param::User % QLatin1Char('=') % UserName});
}

// Does not filter by tack: the TackId parameter goes out empty.
TzqBlobs TzqYonxClientTools::GetBlobList(const QString &Queue, TzqQueueState BlobState, bool Tacked)
{
    return GetBlobsFromBlobListXML(GetBlobListXML(Queue, BlobState, Tacked, QByteArray()));
}

// Reads each element directly below the root as one blob, with the name in its text and the rest
// in attributes. It uses no state of the object, so it can also be given a list that was fetched
// earlier.
TzqBlobs TzqYonxClientTools::GetBlobsFromBlobListXML(const QByteArray &Buffer)
{
    xml::XmlDocument doc;
    doc.loadFromXml(Buffer);
    TzqBlobs blobs;
    for (const xml::XmlNode &n : doc.documentElement().childNodes()) {
        // Text between the elements, such as line breaks and indentation, also shows up as child
        // nodes and must not become empty blobs.
        if (n.nodeType() != xml::TNodeType::ntElement)
            continue;
        TzqBlob b;
        b.BlobRefId = n.attribute(u"Id").toLatin1();
        b.TackId = n.attribute(u"TackId").toLatin1();
        b.SortId = TzqTypes::VarToInteger(Variant(n.attribute(u"SortId")));
        b.BlobName = n.text();
        b.Extension = n.attribute(u"Extension");
        b.MimeType = n.attribute(u"MimeType");
        // Read as a 64-bit number because a blob may exceed 2 GB. toLongLong gives 0 for a missing
        // or unreadable size, so 0 does not prove that the blob is empty.
        b.BlobSize = n.attribute(u"Size").toLongLong();
        b.BlobDate = TzqDateTime::TimeStampStrToDateTime(n.attribute(u"Date"));
        blobs << b;
    }
    return blobs;
}

// Streams the file as the request body and sends everything else as parameters, including an MD5
// of the content. An empty BlobName means that the name is derived from FileName.
void TzqYonxClientTools::UploadBlob(const QString &FileName, const QString &BlobName, const QString &Queue,
                                    const TIdType &TackId, const TIdType &BlobId, qint32 SortId, bool Temp,
                                    bool Update)
{
    const QString name = BlobName.isEmpty() ? TzqFiles::ExtractPureFileName(FileName) : BlobName;
    // Opened before the hash is taken, so an unreadable file is reported with its reason and
    // nothing is sent.
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("blob file ") + FileName + QStringLiteral(" cannot be opened: ") +
                        file.errorString());
    const QString suffix = QFileInfo(FileName).suffix();
    // The extension goes out with its dot and in lower case: "Scan.PDF" gives ".pdf", and a file
    // without a suffix gives an empty value.
    const QString extension = suffix.isEmpty() ? QString() : u'.' + AnsiLowerCase(suffix);
    const QString contentType = TzqFiles::GetMIMEType(FileName, QStringLiteral("text/plain"));
    // Works from the file name and not from the open file object, whose read position therefore
    // stays at the start for the upload. The file must not change between this point and the end
    // of Put, or hash and content no longer belong together.
    const QByteArray hash = TzqMD5::GetMD5FromFile(FileName);
    // The upload passes 201, the HTTP status for a created resource, where the batch calls further
    // down pass 200.
    Put(QString(protocol::command::BlobUpload),
        {QString(protocol::param::Extension) + u'=' + extension, QString(protocol::param::Name) + u'=' + name,
         QString(protocol::param::Temp) + u'=' + blobBoolText(Temp),
         QString(protocol::param::Queue) + u'=' + Queue,
         QString(protocol::param::TackId) + u'=' + TackId.toString().trimmed(),
         QString(protocol::param::BlobId) + u'=' + BlobId.toString().trimmed(),
         QString(protocol::param::SortId) + u'=' + QString::number(SortId),
         QString(protocol::param::Update) + u'=' + blobBoolText(Update),
         QString(protocol::param::Hash) + u'=' + QString::fromLatin1(hash), SessionParam(),
         QString(protocol::param::User) + u'=' + UserName},
        file, contentType, 201);
}

// Downloads into a temporary file in the target folder, compares the hash and only then renames it
// to FileName. An existing file of that name is thus kept intact until the new content is
// complete, and a failure on the way leaves it untouched.
void TzqYonxClientTools::GetBlob(const TIdType &BlobId, const QString &FileName)
{
    const QFileInfo target(FileName);
    // Creates missing parent folders too, and succeeds if the folder already exists. It has to
    // come before the temporary file is opened there.
    if (!QDir().mkpath(target.absolutePath()))
        throw Exception(QStringLiteral("folder ") + target.absolutePath() +
                        QStringLiteral(" cannot be created"));
    const QString pending = pendingNameBeside(target.absoluteFilePath());
    QFile file(pending);
    // The transfer hands over the answer in large pieces: each goes straight to the file, without a
    // copy into a buffer of the file object.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("blob file ") + pending + QStringLiteral(" cannot be created: ") +
                        file.errorString());
    try {
        // The digest is taken of the bytes as they arrive, so the file is not read back for it.
        QCryptographicHash digest(QCryptographicHash::Md5);
        Exchange(QString(protocol::command::GetBlob),
                 {QString(protocol::param::Id) + u'=' + BlobId.toString(), SessionParam()}, 200,
                 [&](const QByteArray &url) {
                     http::Request request;
                     // Called for each piece of the answer. It captures digest and file by
                     // reference, which works because both outlive the Exchange call. A short
                     // write, for instance on a full disk, returns false to the transfer.
                     request.BodyWriter = [&](const char *data, qint64 size) {
                         digest.addData(QByteArrayView(data, size));
                         return file.write(data, size) == size;
                     };
                     return Perform(url, std::move(request));
                 });
        if (!file.flush())
            throw Exception(QStringLiteral("blob file ") + pending +
                            QStringLiteral(" could not be written: ") + file.errorString());
        // Closed before the rename so that the file is moved only when nothing more will be
        // written to it.
        file.close();
        // Reads the header of the exchange that has just ended, so no other request may come
        // between the download and this line.
        const QByteArray expected =
            Trim(TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("BlobHash"), LastHTTPRawHeader));
        // A missing hash is tolerated with a warning and the file is still put in place; only a
        // hash that is there and differs ends the download. The digest is compared as upper-case
        // hexadecimal text.
        if (expected.isEmpty())
            qCWarning(lcYonx) << "blob" << BlobId.toString()
                              << "came without a hash; its content is unchecked";
        else if (digest.result().toHex().toUpper() != expected)
            throw Exception(QStringLiteral("blob hash mismatch - reload required"));
        replaceFile(pending, target.absoluteFilePath());
    } catch (...) {
        // Reached from any failure after the file was opened, including a failed rename. Closing a
        // file that is already closed does no harm, and an open one should be closed before it is
        // removed.
        file.close();
        // Only a file that is still there is worth a warning. A failed removal does not replace
        // the original exception, which is passed on below.
        if (!QFile::remove(pending) && QFileInfo::exists(pending))
            qCWarning(lcYonx) << "partial blob file" << pending << "could not be removed";
        throw;
    }
}

void TzqYonxClientTools::DeleteBlob(const TIdType &BlobId)
{
    Get(QString(protocol::command::DeleteBlob),
        {QString(protocol::param::Id) + u'=' + BlobId.toString(), SessionParam()});
}

// Sends all ids in one XML body, so a long list needs one request and does not lengthen the URL.
// An empty list is sent as well.
void TzqYonxClientTools::DeleteBlob(const TzqYonxBlobs &BlobList)
{
    TzqConfigTools cfg;
    // Every entry has the same name, "BId", so repeated names have to be allowed before the list
    // is built.
    cfg.AllowMultiParams = true;
    for (const TzqYonxBlob &b : BlobList)
        TzqConfigTools::AddConfigParam(cfg.ConfigList, QStringLiteral("BId"), Variant(b.Id.toString()),
                                       false);
    Put(QString(protocol::command::DeleteBlobs), {SessionParam()},
        cfg.BuiltConfigString(QStringLiteral("zqDeleteBlobs"), false, false, false),
        QStringLiteral("text/xml"), 200);
}

// Sends sort position, tack and state together, so a caller who wants to change one of them must
// pass the current values of the other two.
void TzqYonxClientTools::ChangeBlobProperties(const TIdType &BlobId, qint32 SortId, const TIdType &TackId,
                                              TzqQueueState State)
{
    Get(QString(protocol::command::ChangeBlob),
        {QString(protocol::param::Id) + u'=' + BlobId.toString(),
         QString(protocol::param::SortId) + u'=' + QString::number(SortId),
         QString(protocol::param::TackId) + u'=' + TackId.toString(),
         QString(protocol::param::State) + u'=' + stateText(State), SessionParam()});
}

// The batch form of the method above: one "BId" entry per blob, with tack, sort position and state
// as its attributes.
void TzqYonxClientTools::ChangeBlobProperties(const TzqYonxBlobs &BlobList)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    for (const TzqYonxBlob &b : BlobList) {
        // The returned number ties the attributes to the entry just added. The name could not do
        // that, as all entries share it.
        const qint32 id = TzqConfigTools::AddConfigParam(cfg.ConfigList, QStringLiteral("BId"),
                                                         Variant(b.Id.toString()), false);
        cfg.AddAttribute(id, QStringLiteral("TId"), Variant(b.TackId.toString()));
        cfg.AddAttribute(id, QStringLiteral("SId"), Variant(b.SortId));
        cfg.AddAttribute(id, QStringLiteral("State"), Variant(stateText(b.State)));
    }
    Put(QString(protocol::command::ChangeBlobs), {SessionParam()},
        cfg.BuiltConfigString(QStringLiteral("zqYonxBlobProperties"), false, false, false),
        QStringLiteral("text/xml"), 200);
}

// Returns an empty list both for a document without recognised content and for one whose content
// holds no zones; the former also leaves a warning in the log.
TzqSCOZones TzqYonxClientTools::GetDocumentOCRData(const QString &DocumentId)
{
    QByteArray body;
    try {
        body = Get(QString(protocol::command::GetDocContent),
                   {QString(protocol::param::DocId) + u'=' + DocumentId, SessionParam()});
    } catch (const Exception &e) {
        // The status code belongs to the request that just failed, so it is checked before
        // anything else is sent. Any failure other than 404 goes on to the caller as it is.
        if (HTTPResponseCode != 404)
            throw;
        // No recognised content is no failure.
        qCWarning(lcYonx) << "document" << DocumentId << "has no recognised content:" << e.Message;
        return {};
    }
    return GetSCOZonesFromXML(body);
}

// Flattens the pages into one list in document order. Each zone carries the number from its page's
// Id attribute, since the nesting is lost in the result.
TzqSCOZones TzqYonxClientTools::GetSCOZonesFromXML(const QByteArray &Buffer)
{
    xml::XmlDocument doc;
    doc.loadFromXml(Buffer);
    TzqSCOZones zones;
    for (const xml::XmlNode &page : doc.documentElement().childNodes()) {
        if (!page.isElement(u"Page"))
            continue;
        const qint32 number = TzqTypes::VarToInteger(Variant(page.attribute(u"Id")));
        for (const xml::XmlNode &zone : page.findChild(u"Zones").childNodes()) {
            if (zone.nodeType() != xml::TNodeType::ntElement)
                continue;
            TzqSCOZone z;
            z.Page = number;
            // A zone with an unreadable area is kept with an empty rectangle, so its text is not
            // lost. Code that places zones on a page has to expect such rectangles.
            z.Rect = areaRect(zone.attribute(u"Area"));
            z.Text = zone.text();
            zones << z;
        }
    }
    return zones;
}

} // namespace zq
