// Tacks on the queue server: lists, whole tacks as document XML with a local cache file, changes,
// creation, deletion and the request to export them.

#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "services/zqNet.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

QString tackFlag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// An answer handed to the document reader must be XML text: a text that names a file of this
// computer would have the reader load that file instead.
void checkDocumentAnswer(const QByteArray &xml)
{
    const QByteArray text = xml.trimmed();
    if (!text.startsWith('<') && !text.startsWith("\xEF\xBB\xBF<"))
        throw Exception(QStringLiteral("error loading document xml (the answer is no document xml)"));
}

// A tack id of the server names a cache file: letters, digits, "-" and "_" only.
bool isPlainTackId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_')
            return false;
    return true;
}

// The cache gets the XML only after the operation succeeded, written beside the file and renamed
// over it. When that fails the old content would be stale: the file goes, so the next load
// fetches the tack again.
void keepTackCache(const QString &cacheFile, const QByteArray &xml)
{
    QDir().mkpath(QFileInfo(cacheFile).absolutePath());
    if (TzqFiles::SaveStringToFile(cacheFile, xml, false, false, QByteArray()))
        return;
    qCWarning(lcYonx) << "tack cache file" << cacheFile << "could not be written";
    if (QFileInfo::exists(cacheFile) && !TzqFiles::ForceDeleteFile(cacheFile))
        throw Exception(QStringLiteral("tack cache file ") + cacheFile +
                        QStringLiteral(" could neither be written nor removed"));
}

QByteArray tackVersionHeader()
{
    return QByteArray(protocol::answer::TackVersionHeader.data(), protocol::answer::TackVersionHeader.size());
}

} // namespace

QByteArray TzqYonxClientTools::GetTackListXML(const QString &Queue)
{
    return Get(QString(protocol::command::GetTackList),
               {QString(protocol::param::Queue) + u'=' + Queue, SessionParam(),
                QString(protocol::param::User) + u'=' + UserName});
}

QByteArray TzqYonxClientTools::GetTackXML(const TIdType &TackId)
{
    return Get(QString(protocol::command::GetTack),
               {QString(protocol::param::Id) + u'=' + TackId.toString(), SessionParam()});
}

TDocumentQueueRecord TzqYonxClientTools::OpenTackDocument(const TIdType &TackId, const QString &CacheFile)
{
    const QByteArray xml = Get(QString(protocol::command::GetTack),
                               {QString(protocol::param::Id) + u'=' + TackId.toString(),
                                QString(protocol::param::Open) + QStringLiteral("=True"), SessionParam()});
    const QString version =
        AnsiToUnicode(TzqNet::GetHttpRawHeaderValue(tackVersionHeader(), LastHTTPRawHeader)).trimmed();
    TDocumentQueueRecord record;
    TzqQueueTools tools;
    QByteArray text = xml;
    checkDocumentAnswer(text);
    if (!tools.LoadDocumentXML(record, text, false, false, false))
        throw Exception(tools.Message);
    // A server without versions sends none: saves then go without one, as before.
    if (version.isEmpty())
        FTackVersions.remove(TackId.toString());
    else
        FTackVersions.insert(TackId.toString(), version);
    if (!CacheFile.isEmpty())
        keepTackCache(CacheFile, xml);
    return record;
}

QString TzqYonxClientTools::TackVersion(const TIdType &TackId) const
{
    return FTackVersions.value(TackId.toString());
}

TDocumentQueueRecord TzqYonxClientTools::LoadTackDocument(const TIdType &TackId, const QString &CacheFile,
                                                          bool UseCache)
{
    const bool fromCache = UseCache && !CacheFile.isEmpty() && QFileInfo(CacheFile).isFile();
    QByteArray xml;
    if (fromCache) {
        if (!TzqFiles::LoadFileToString(CacheFile, xml))
            throw Exception(QStringLiteral("tack cache file ") + CacheFile + QStringLiteral(" not readable"));
    } else {
        xml = GetTackXML(TackId);
    }
    TDocumentQueueRecord record;
    TzqQueueTools tools;
    QByteArray text = xml;
    try {
        checkDocumentAnswer(text);
        if (!tools.LoadDocumentXML(record, text, false, false, false))
            throw Exception(tools.Message);
    } catch (const Exception &) {
        // A cache file that does not read is dropped, so the next call fetches the tack again.
        if (fromCache && !TzqFiles::ForceDeleteFile(CacheFile))
            qCWarning(lcYonx) << "unreadable tack cache file" << CacheFile << "could not be removed";
        throw;
    }
    if (!fromCache && UseCache && !CacheFile.isEmpty())
        keepTackCache(CacheFile, xml);
    return record;
}

void TzqYonxClientTools::UpdateTackDocument(const TIdType &TackId, const TDocumentQueueRecord &Document,
                                            const QString &CacheFile, bool UseCache)
{
    TDocumentQueueRecord copy = Document;
    copy.Id = TackId;
    TzqQueueTools tools;
    QByteArray xml;
    if (!tools.CreateDocumentXML(copy, xml, true))
        throw Exception(tools.Message);
    QStringList params{QString(protocol::param::Updater) + u'=' + UserName, SessionParam()};
    const QString version = FTackVersions.value(TackId.toString());
    if (!version.isEmpty())
        params.insert(1, QString(protocol::param::Version) + u'=' + version);
    Put(QString(protocol::command::DocumentUpdate), params, xml, QStringLiteral("text/xml"));
    // The stored version is the base of the next change.
    const QString stored =
        AnsiToUnicode(TzqNet::GetHttpRawHeaderValue(tackVersionHeader(), LastHTTPRawHeader)).trimmed();
    if (!stored.isEmpty())
        FTackVersions.insert(TackId.toString(), stored);
    // Only what the server took reaches the cache.
    if (UseCache && !CacheFile.isEmpty())
        keepTackCache(CacheFile, xml);
}

void TzqYonxClientTools::DeleteTack(const TIdType &TackId, bool KeepBlobs, TzqBlobs &Blobs)
{
    Blobs.clear();
    const QByteArray answer =
        Get(QString(protocol::command::DeleteTack),
            {QString(protocol::param::Id) + u'=' + TackId.toString(),
             QString(protocol::param::KeepBlobs) + u'=' + tackFlag(KeepBlobs), SessionParam()});
    Blobs = GetBlobsFromBlobListXML(answer);
}

void TzqYonxClientTools::UploadTack(const QString &FileName, const QString &Queue, const QString &NewId,
                                    const QString &NewStackId, bool JustLinkRefs)
{
    const QFileInfo file(FileName);
    if (!file.isFile())
        throw Exception(QStringLiteral("document file ") + FileName + QStringLiteral(" not found"));
    // The reader takes the absolute name of an existing ".xml" file as that file; the files the
    // document references are read from its folder.
    QByteArray source = UnicodeToAnsi(file.absoluteFilePath());
    TDocumentQueueRecord record;
    TzqQueueTools tools;
    if (!tools.LoadDocumentXML(record, source, false, true, true))
        throw Exception(tools.Message);
    if (!NewId.isEmpty())
        record.Id = TIdType(NewId);
    if (!NewStackId.isEmpty())
        record.StackId = TIdType(NewStackId);
    QByteArray xml;
    if (!tools.CreateDocumentXML(record, xml, true))
        throw Exception(tools.Message);
    Put(QString(protocol::command::DocumentUpload),
        {QString(protocol::param::Queue) + u'=' + Queue,
         QString(protocol::param::JustLinkRefs) + u'=' + tackFlag(JustLinkRefs),
         QString(protocol::param::Uploader) + u'=' + UserName, SessionParam()},
        xml, QStringLiteral("text/xml"));
}

void TzqYonxClientTools::CreateTack(const QString &Queue, const TDocumentQueueRecord &Document,
                                    const QString &CachePath, bool UseCache, TIdType &TackId)
{
    TackId = TIdType();
    TDocumentQueueRecord copy = Document;
    TzqQueueTools tools;
    QByteArray xml;
    if (!tools.CreateDocumentXML(copy, xml, true))
        throw Exception(tools.Message);
    Put(QString(protocol::command::DocumentUpload),
        {QString(protocol::param::Queue) + u'=' + Queue, QStringLiteral("justlinkrefs=true"),
         QString(protocol::param::Uploader) + u'=' + UserName, SessionParam()},
        xml, QStringLiteral("text/xml"));
    // Without the id the tack could be neither named nor cached: that is a failed creation.
    const QString docId =
        AnsiToUnicode(TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("DocId"), LastHTTPRawHeader))
            .trimmed()
            .left(32);
    if (docId.isEmpty())
        throw Exception(QStringLiteral("document upload exception (the server named no tack id)"));
    if (!isPlainTackId(docId))
        throw Exception(QStringLiteral("document upload exception (invalid tack id ") + docId + u')');
    TackId = TIdType(docId);
    if (!UseCache)
        return;
    // The cache holds the index data without the blob entries.
    copy.Blobs.clear();
    QByteArray cached;
    if (tools.CreateDocumentXML(copy, cached, true))
        keepTackCache(CachePath + docId + QStringLiteral("_doc.xml"), cached);
    else
        qCWarning(lcYonx) << "tack" << docId << "not cached:" << tools.Message;
}

QStringList TzqYonxClientTools::ExportTacks(const QStringList &TackList)
{
    TzqConfigTools request;
    for (const QString &id : TackList)
        TzqConfigTools::AddConfigParam(request.ConfigList, QStringLiteral("TId"), Variant(id), false);
    const QByteArray answer =
        Put(QString(protocol::command::Export), {SessionParam()},
            request.BuiltConfigString(QString(protocol::answer::ExportRoot), false, false, false),
            QStringLiteral("text/xml"), 200);
    // The tacks the server's export set aside, each with its reason.
    TzqConfigTools result;
    result.AllowMultiParams = true;
    result.MaxExpandedSize = qint64(1) << 20;
    QString root;
    if (answer.trimmed().isEmpty() || !result.ParseConfigString(answer, root, false))
        return {};
    QStringList failed;
    QStringList waiting;
    for (const TzqConfigPart &part : std::as_const(result.ConfigList)) {
        if (!part.Active)
            continue;
        if (part.Param.compare(protocol::answer::ExportWaiting, Qt::CaseInsensitive) == 0) {
            waiting << part.Value.toString();
            continue;
        }
        if (part.Param.compare(protocol::answer::ExportFailed, Qt::CaseInsensitive) != 0)
            continue;
        QString reason;
        for (const TzqAttribute &a : part.Attributes)
            if (a.Name.compare(protocol::answer::ExportFailedReason, Qt::CaseInsensitive) == 0)
                reason = TzqTypes::VarToStr(a.Value);
        failed << part.Value.toString() + QStringLiteral(" (") + reason + u')';
    }
    if (!failed.isEmpty())
        throw Exception(QStringLiteral("export failed for tack") +
                        (failed.size() > 1 ? QStringLiteral("s ") : QStringLiteral(" ")) +
                        failed.join(QStringLiteral(", ")));
    return waiting;
}

} // namespace zq
