// The checks a command declares, run by the dispatcher before the command: parameters first,
// then the body, which is read only once the session and the parameters passed.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStorageInfo>

#include <cerrno>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// The application a reference is checked against: a request without one names nothing in it.
const TzqYonxWorkQueue &requireNamedApplication(const Request &r)
{
    if (!r.Application)
        throw CommandError{400, QStringLiteral("no application given")};
    return *r.Application;
}

QString visibleName(const QString &name)
{
    return TzqConfigManager::Convert2VisKey(name.trimmed());
}

TzqConfigTools parsedAnswer(const QByteArray &xml)
{
    TzqConfigTools cfg;
    QString root;
    if (!cfg.ParseConfigString(xml, root, false))
        qCWarning(lcQueueServer) << "cached answer unreadable:" << cfg.Message;
    return cfg;
}

QString entryAttributeText(const TzqConfigPart &part, const QString &name)
{
    for (const TzqAttribute &a : part.Attributes)
        if (a.Name == name)
            return TzqTypes::VarToStr(a.Value);
    return {};
}

qint32 findRecognitionScheme(const TzqYonxCaches &c, const QString &scheme)
{
    for (qsizetype i = 0; i < c.RecognitionForms.size(); ++i)
        if (visibleName(c.RecognitionForms.at(i).Scheme) == scheme)
            return qint32(i);
    return -1;
}

// The resources' cache key of a script node as the answers name it (below the tree root).
QString resourceKey(const QString &script)
{
    return script.startsWith(u'/') ? QStringLiteral("/talvo") + script : QStringLiteral("/talvo/") + script;
}

} // namespace

// ---- Applications, tacks and blobs ----

bool QueueServer::Private::mayOpen(Request &r, const TzqYonxWorkQueues &list, qint32 index)
{
    if (!r.User)
        r.User = Users.account(r.Session.User);
    for (const QString &allowed : std::as_const(r.User->Applications))
        if (allowed == u"*" || TzqYonxManager::GetWorkQueueListId(allowed, list) == index)
            return true;
    return false;
}

TzqYonxWorkQueue QueueServer::Private::requireApplication(Request &r, const QString &queue)
{
    // The answers of an application's set-up and information tell the client where to look.
    const bool setUp =
        r.Cmd.Name == wire::command::GetAppProperties || r.Cmd.Name == wire::command::GetAppInfos;
    const QString application = QStringLiteral("application ") + queue;
    const QString notFound = setUp ? notFoundText(application) : application + QStringLiteral(" not found");
    // Looked up through the store first: an unknown name reloads its list.
    if (Store->GetWorkQueueListId(queue) < 0)
        throw CommandError{404, notFound};
    const auto list = Store->WorkQueues();
    const qint32 index = TzqYonxManager::GetWorkQueueListId(queue, *list);
    if (index < 0)
        throw CommandError{404, notFound};
    if (!mayOpen(r, *list, index))
        throw CommandError{403, QStringLiteral("no access to application ") + queue};
    return list->at(index);
}

void QueueServer::Private::requireNotHeld(const Request &r, const QString &tackId)
{
    if (Sessions->heldByOther(r.Session.Id, TIdType(tackId)))
        throw CommandError{423, QStringLiteral("tack ") + tackId +
                                    QStringLiteral(" is locked by another session")};
}

TzqYonxWorkQueue QueueServer::Private::requireTack(Request &r, const QString &tackId)
{
    const QString id = tackId.trimmed().left(32);
    if (id.isEmpty())
        throw CommandError{400, QStringLiteral("no tack id given")};
    const QString queue = Store->queueOfTack(id);
    if (queue.isEmpty())
        throw CommandError{404, QStringLiteral("tack ") + id + QStringLiteral(" not found")};
    return requireApplication(r, queue);
}

void QueueServer::Private::requireTackOfApplication(Request &r, const TzqYonxWorkQueue &queue,
                                                    const QString &tackId)
{
    const QString id = requirePlainId(tackId, "tack");
    const QString owner = Store->queueOfTack(id);
    if (owner.isEmpty())
        throw CommandError{404, QStringLiteral("tack ") + id + QStringLiteral(" not found")};
    if (owner != queue.Id.toString())
        throw CommandError{403,
                           QStringLiteral("tack ") + id + QStringLiteral(" belongs to another application")};
    requireNotHeld(r, id);
}

TzqYonxManager::TzqBlobPlace QueueServer::Private::requireBlob(Request &r, const QString &blobId)
{
    const QString id = requirePlainId(blobId, "blob");
    const std::optional<TzqYonxManager::TzqBlobPlace> place = Store->placeOfBlob(id);
    if (!place)
        throw CommandError{404, QStringLiteral("blob ") + id + QStringLiteral(" not found")};
    const TzqYonxWorkQueue queue = requireApplication(r, place->QueueId);
    if (!place->TackId.isEmpty())
        requireNotHeld(r, place->TackId);
    if (!r.Application)
        r.Application = queue;
    return *place;
}

QList<qint32> QueueServer::Private::openableApplications(Request &r, const TzqYonxCaches &caches)
{
    const auto queues = Store->WorkQueues();
    QList<qint32> result;
    for (qsizetype i = 0; i < caches.ApplicationPackages.size(); ++i) {
        const qint32 queue =
            TzqYonxManager::GetWorkQueueListId(caches.ApplicationPackages.at(i).Id.toString(), *queues);
        if (queue >= 0 && mayOpen(r, *queues, queue))
            result.append(qint32(i));
    }
    return result;
}

std::shared_ptr<const TzqConfigTools> QueueServer::Private::parsedPackage(const TzqYonxCachesPtr &caches,
                                                                          bool fieldScheme, qint32 index)
{
    const qint64 key = (qint64(fieldScheme) << 32) | quint32(index);
    {
        std::lock_guard lock(ParsedLock);
        if (ParsedSet == caches) {
            const auto it = Parsed.constFind(key);
            if (it != Parsed.constEnd())
                return *it;
        }
    }
    auto parsed = std::make_shared<const TzqConfigTools>(parsedAnswer(
        fieldScheme ? caches->FieldSchemePackages.at(index).XML : caches->ApplicationPackages.at(index).XML));
    std::lock_guard lock(ParsedLock);
    if (ParsedSet != caches) {
        // Kept only for the set in use: a request still holding an older one parses for itself.
        if (caches != Store->Caches())
            return parsed;
        ParsedSet = caches;
        Parsed.clear();
    }
    Parsed.insert(key, parsed);
    return parsed;
}

bool QueueServer::Private::usedByOpenableApplication(Request &r, const TzqYonxCachesPtr &caches,
                                                     const std::function<bool(const TzqConfigTools &)> &uses)
{
    for (const qint32 i : openableApplications(r, *caches)) {
        const TzqApplicationPackage &app = caches->ApplicationPackages.at(i);
        if (uses(*parsedPackage(caches, false, i)))
            return true;
        for (const QString &scheme : {app.HeaderFieldScheme, app.TableFieldScheme}) {
            const qint32 f = caches->GetFieldSchemeIntId(scheme.trimmed());
            if (f >= 0 && uses(*parsedPackage(caches, true, f)))
                return true;
        }
    }
    return false;
}

// ---- One parameter ----

void QueueServer::Private::checkParam(Request &r, const ParamRule &rule, const QString &value)
{
    const QString trimmed = value.trimmed();
    switch (rule.Kind) {
    case Ref::Text:
    case Ref::AppSession:
    case Ref::PreviousSession:
        return;
    case Ref::Application:
    case Ref::OptionalApplication:
        if (!trimmed.isEmpty())
            r.Application = requireApplication(r, value);
        else if (rule.Kind == Ref::Application)
            throw CommandError{400, QString(rule.Name) + QStringLiteral(" is missing")};
        return;
    case Ref::Tack:
    case Ref::HeldTack:
        r.TackId = trimmed.left(32);
        r.Application = requireTack(r, r.TackId);
        if (rule.Kind == Ref::HeldTack)
            requireNotHeld(r, r.TackId);
        return;
    case Ref::Document: {
        const QString id = requirePlainId(trimmed, "document");
        const QString queue = Store->queueOfTack(id);
        if (queue.isEmpty())
            throw CommandError{404, QStringLiteral("document ") + id + QStringLiteral(" not found")};
        r.TackId = id;
        r.Application = requireApplication(r, queue);
        return;
    }
    case Ref::TackOfApplication:
        if (!trimmed.isEmpty())
            requireTackOfApplication(r, requireNamedApplication(r), trimmed);
        return;
    case Ref::Blob:
        r.BlobId = trimmed;
        r.Blob = requireBlob(r, trimmed);
        return;
    case Ref::NewBlob: {
        if (trimmed.isEmpty())
            return;
        r.BlobId = requirePlainId(trimmed, "blob");
        if (const auto place = Store->placeOfBlob(r.BlobId)) {
            // Content of an existing blob is replaced only where the user may reach that blob.
            const TzqYonxWorkQueue &queue = requireNamedApplication(r);
            if (requireBlob(r, r.BlobId).QueueId != queue.Id.toString())
                throw CommandError{403, QStringLiteral("blob ") + r.BlobId +
                                            QStringLiteral(" belongs to another application")};
            r.Blob = place;
        }
        return;
    }
    case Ref::TrainingTack:
    case Ref::HeldTrainingTack: {
        const QString id = trimmed.left(32);
        if (id.isEmpty())
            return;
        const QString queue = Store->queueOfTack(id);
        // A tack that was released and exported meanwhile is gone: its samples still count.
        if (queue.isEmpty())
            return;
        if (queue != requireNamedApplication(r).Id.toString())
            throw CommandError{403, QStringLiteral("tack ") + id +
                                        QStringLiteral(" does not belong to application ") +
                                        requireNamedApplication(r).Name};
        if (rule.Kind == Ref::HeldTrainingTack)
            requireNotHeld(r, id);
        return;
    }
    case Ref::TrainingProject: {
        // A project named by the client must not be the training set of an application the user
        // may not open: its samples would be replaced through this one.
        if (trimmed.isEmpty() ||
            trimmed.compare(requireNamedApplication(r).Training.FelgarProjectId.toString(),
                            Qt::CaseInsensitive) == 0)
            return;
        const auto list = Store->WorkQueues();
        for (const TzqYonxWorkQueue &other : *list)
            if (other.Active &&
                other.Training.FelgarProjectId.toString().compare(trimmed, Qt::CaseInsensitive) == 0)
                requireApplication(r, other.Id.toString());
        return;
    }
    case Ref::SessionUser:
        if (!value.isEmpty() && value.compare(r.Session.User, Qt::CaseInsensitive) != 0)
            throw CommandError{403, QStringLiteral("the rights of another user are not shown")};
        return;
    case Ref::FieldScheme:
    case Ref::RecognitionScheme: {
        // Only the schemes of applications the user may open: field schemes carry the
        // remote-query log-on.
        const bool field = rule.Kind == Ref::FieldScheme;
        const QString scheme = visibleName(value);
        const auto find = [&](const TzqYonxCaches &c) {
            return field ? c.GetFieldSchemeIntId(scheme) : findRecognitionScheme(c, scheme);
        };
        r.Caches = cachesWith([&](const TzqYonxCaches &c) { return find(c) >= 0; });
        bool named = false;
        for (const qint32 i : openableApplications(r, *r.Caches)) {
            const TzqApplicationPackage &app = r.Caches->ApplicationPackages.at(i);
            named = named || (field ? app.HeaderFieldScheme.trimmed() == scheme ||
                                          app.TableFieldScheme.trimmed() == scheme
                                    : app.RecognitionScheme == scheme);
        }
        r.CacheIndex = find(*r.Caches);
        if (r.CacheIndex < 0 || !named)
            throw CommandError{404, notFoundText((field ? QStringLiteral("field scheme ")
                                                        : QStringLiteral("recognition scheme ")) +
                                                 value)};
        return;
    }
    case Ref::Engine: {
        const TzqOSPlatform platform =
            TzqTypes::GetOSPlatformFromStr(r.param(wire::param::OSPlatform), zqOSP_Unknown);
        r.Caches = cachesWith([&](const TzqYonxCaches &c) { return c.GetEngineIntId(value, platform) >= 0; });
        r.CacheIndex = r.Caches->GetEngineIntId(value, platform);
        const bool used =
            r.CacheIndex >= 0 && usedByOpenableApplication(r, r.Caches, [&](const TzqConfigTools &cfg) {
                return cfg.ConfigParamExists(
                    QStringList{QStringLiteral("Engines"), value, QStringLiteral("Hash")});
            });
        if (!used)
            throw CommandError{404, notFoundText(QStringLiteral("engine ") + value)};
        return;
    }
    case Ref::ScriptResource: {
        const QString key = resourceKey(value);
        r.Caches = cachesWith([&](const TzqYonxCaches &c) { return c.GetResourceIntId(key) >= 0; });
        const qint32 i = r.Caches->GetResourceIntId(key);
        // An unknown or unreachable script node has no resources: the empty answer.
        const bool used = i >= 0 && usedByOpenableApplication(r, r.Caches, [&](const TzqConfigTools &cfg) {
                              return cfg.ConfigParamExists(QStringList{value, QStringLiteral("Script")});
                          });
        r.CacheIndex = used ? i : -1;
        return;
    }
    }
}

// ---- The body ----

namespace {

// The length a request declares for its body; -1 when it declares none.
qint64 declaredLength(const http::ServerRequest &request)
{
    bool ok = false;
    const qint64 n = http::headerValue(request.RawHeaders, "Content-Length").trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

qint64 QueueServer::Private::memoryBodyLimit(Body kind) const
{
    qint64 limit = Opts.MaxDataBody;
    if (kind == Body::TackList || kind == Body::BlobList)
        limit = Opts.MaxListBody;
    else if (kind == Body::Document || kind == Body::NewDocument || kind == Body::StagedDocument)
        limit = Opts.MaxDocumentBody;
    // A body held in memory is bounded by the memory a user's bodies may take.
    return qMin(limit, qMin(BodyMemory.Limit, BodyMemory.UserLimit));
}

QByteArray QueueServer::Private::readWholeBody(Request &r, qint64 limit)
{
    // The memory a body takes is taken from the server's bound, and from the user's share of it,
    // as its bytes arrive: what a body only declares holds nothing, so that bodies trickling in
    // keep no more than they brought.
    r.BodyMemory.attach(BodyMemory, r.Session.User);
    SharedBound::Room room = SharedBound::Room::Taken;
    bool tooLong = false;
    QByteArray body;
    const bool whole = r.Http.ReadBody && r.Http.ReadBody([&](const char *data, size_t size) {
        tooLong = body.size() + qint64(size) > limit;
        if (tooLong)
            return false;
        room = r.BodyMemory.take(qint64(size));
        if (room != SharedBound::Room::Taken)
            return false;
        body.append(data, qsizetype(size));
        return true;
    });
    if (tooLong)
        throw CommandError{413, QStringLiteral("the request body is larger than ") + QString::number(limit) +
                                    QStringLiteral(" bytes")};
    if (room == SharedBound::Room::WholeFull)
        throw CommandError{503,
                           QStringLiteral("the request bodies being read take all the memory this server "
                                          "keeps for them; try again shortly")};
    if (room == SharedBound::Room::UserFull)
        throw CommandError{503,
                           QStringLiteral("the request bodies of user ") + r.Session.User +
                               QStringLiteral(" being read take all the memory one user's may; try again "
                                              "when one has ended")};
    if (!whole)
        throw CommandError{400, QStringLiteral("the request body did not arrive whole")};
    return body;
}

namespace {

// A received document is XML text: a body naming a file would have the reader open a file of
// this computer.
void requireXmlText(const QByteArray &body)
{
    const QByteArray start = body.left(64).trimmed();
    if (!start.startsWith('<') && !start.startsWith("\xEF\xBB\xBF<"))
        throw CommandError{400, QStringLiteral("the body is no document xml")};
}

// The entries of a list body, parsed with a small budget for compressed values.
QList<TzqConfigPart> listEntries(const QByteArray &body)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    cfg.MaxExpandedSize = qint64(1) << 20;
    QString root;
    if (!cfg.ParseConfigString(body, root, false))
        throw CommandError{400, QStringLiteral("unreadable list: ") + cfg.Message};
    QList<TzqConfigPart> entries;
    for (const TzqConfigPart &part : std::as_const(cfg.ConfigList))
        if (part.Active)
            entries << part;
    return entries;
}

} // namespace

void QueueServer::Private::readBody(Request &r)
{
    if (r.Cmd.Kind == Body::None)
        return;
    // Nothing the server takes comes compressed: an inflated body could be any size.
    if (!http::headerValue(r.Http.RawHeaders, "Content-Encoding").trimmed().isEmpty())
        throw CommandError{415, QStringLiteral("compressed request bodies are not accepted")};
    const qint64 limit = r.Cmd.Kind == Body::BlobBytes ? Opts.MaxBlobBody : memoryBodyLimit(r.Cmd.Kind);
    const qint64 declared = declaredLength(r.Http);
    if (declared > limit)
        throw CommandError{413, QStringLiteral("the request body is larger than ") + QString::number(limit) +
                                    QStringLiteral(" bytes")};
    // Bodies being read leave workers for the commands without one, and one user's leave them to
    // the other users.
    BoundPart reading;
    reading.attach(BodyReaders, r.Session.User);
    const SharedBound::Room slot = reading.take(1);
    if (slot == SharedBound::Room::WholeFull)
        throw CommandError{503, QStringLiteral("this server reads as many request bodies as it may at once; "
                                               "try again shortly")};
    if (slot == SharedBound::Room::UserFull)
        throw CommandError{
            503, QStringLiteral("this server reads as many request bodies of user ") + r.Session.User +
                     QStringLiteral(" as it reads of one user at once; try again when one has ended")};

    switch (r.Cmd.Kind) {
    case Body::None:
        return;
    case Body::Data:
        r.Body = readWholeBody(r, limit);
        return;
    case Body::BlobBytes: {
        // Streamed to a file beside its final place, and hashed on the way.
        const QString folder = r.Application ? Store->BlobPath + r.Application->Id.toString() + u'/'
                                             : stagingFolder(r.Session.User, r.Session.Id);
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("blob folder not writable: ") + folder);
        const QString file = QDir::cleanPath(folder + QStringLiteral("~upload-") +
                                             TzqTools::CreateId().toString() + QStringLiteral(".tmp"));
        {
            std::lock_guard lock(UploadFilesLock);
            UploadFiles.insert(file);
        }
        r.UploadFileSlot = std::shared_ptr<void>(this, [this, file](void *) {
            std::lock_guard lock(UploadFilesLock);
            UploadFiles.remove(file);
        });
        // Unbuffered: a write that fails says why at once (a full disk is no failure of the server's).
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            throw Exception(QStringLiteral("upload file not writable: ") + out.errorString());
        r.BodyFile = file;
        // Uploads waiting for their document share one bound, and each user a share of it: those
        // kept, and those arriving, counted as they arrive. One that declares more than is left now
        // is refused at once, taking nothing.
        const bool staging = !r.Application;
        const auto stagingFull = [&](SharedBound::Room room) {
            return room == SharedBound::Room::WholeFull
                       ? CommandError{507, QStringLiteral(
                                               "the uploads waiting for their document take all of the ") +
                                               QString::number(StagingInFlight.Limit) +
                                               QStringLiteral(" bytes this server keeps for them; send their "
                                                              "documents first")}
                       : CommandError{
                             507, QStringLiteral("the uploads of user ") + r.Session.User +
                                      QStringLiteral(" waiting for their document take all of the ") +
                                      QString::number(StagingInFlight.UserLimit) +
                                      QStringLiteral(" bytes one user's may; send their documents first")};
        };
        if (staging) {
            r.Staging.attach(StagingInFlight, r.Session.User);
            const SharedBound::Room room = stagingFits(r.Session.User, qMax<qint64>(0, declared));
            if (room != SharedBound::Room::Taken)
                throw stagingFull(room);
        }
        SharedBound::Room room = SharedBound::Room::Taken;
        QCryptographicHash hash(QCryptographicHash::Md5);
        qint64 size = 0;
        bool written = true;
        int writeError = 0;
        const bool whole = r.Http.ReadBody && r.Http.ReadBody([&](const char *data, size_t n) {
            size += qint64(n);
            if (size > limit)
                return false;
            // An upload takes what arrives before it is written.
            if (staging) {
                room = reserveStaging(r, qint64(n));
                if (room != SharedBound::Room::Taken)
                    return false;
            }
            hash.addData(QByteArrayView(data, qsizetype(n)));
            written = out.write(data, qint64(n)) == qint64(n);
            if (!written)
                writeError = errno;
            return written;
        });
        out.close();
        if (size > limit)
            throw CommandError{413, QStringLiteral("the blob is larger than ") + QString::number(limit) +
                                        QStringLiteral(" bytes")};
        if (room != SharedBound::Room::Taken)
            throw stagingFull(room);
        // A disk that has no room for what came is no failure of the server's: the client may try later.
        if (!written && (writeError == ENOSPC || writeError == EDQUOT ||
                         QStorageInfo(folder).bytesAvailable() < (qint64(1) << 20)))
            throw CommandError{507,
                               QStringLiteral("the server's disk has no room for the blob now; try again "
                                              "later")};
        if (!written || out.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("upload file not written: ") + out.errorString());
        if (!whole)
            throw CommandError{400, QStringLiteral("the blob did not arrive whole")};
        r.BodySize = size;
        r.BodyHash = hash.result().toHex().toUpper();
        return;
    }
    case Body::Document:
    case Body::NewDocument:
    case Body::StagedDocument: {
        r.Body = readWholeBody(r, limit);
        requireXmlText(r.Body);
        // Read here, outside any lock of the server or the store, by tools of this request, which
        // stop at the first field or value past the server's bounds.
        TzqQueueTools tools;
        tools.MaxFields = Opts.MaxDocumentFields;
        tools.MaxValueBytes = Opts.MaxFieldValue;
        const bool loaded = tools.LoadDocumentXML(r.Document, r.Body, false, false, false);
        r.Body = QByteArray(); // the record holds what the command needs
        if (!loaded)
            throw CommandError{400, tools.Message};
        if (r.Cmd.Kind == Body::Document) {
            r.TackId = r.Document.Id.toString();
            r.Application = requireTack(r, r.TackId);
            requireNotHeld(r, r.TackId);
        }
        return;
    }
    case Body::TackList: {
        // Every tack is checked before any is marked: a refused one leaves all as they were.
        QHash<QString, qsizetype> slotOf;
        for (const TzqConfigPart &part : listEntries(readWholeBody(r, limit))) {
            if (part.Param.compare(wire::answer::ExportTack, Qt::CaseInsensitive) != 0)
                continue;
            const QString id = part.Value.toString().trimmed().left(32);
            const TIdType queue = requireTack(r, id).Id;
            requireNotHeld(r, id);
            const auto at = slotOf.constFind(queue.toString());
            if (at == slotOf.constEnd()) {
                slotOf.insert(queue.toString(), r.ExportTacks.size());
                r.ExportTacks.append({queue, {id}});
            } else {
                r.ExportTacks[*at].second << id;
            }
        }
        return;
    }
    case Body::BlobList:
        // Every blob and every tack it moves to is checked before the first changes.
        r.Body = readWholeBody(r, limit);
        for (const TzqConfigPart &entry : listEntries(r.Body)) {
            BlobEntry e{TzqTypes::VarToStr(entry.Value).trimmed(),
                        entryAttributeText(entry, QString(wire::answer::ExportTack)).trimmed(),
                        GetQueueState(entryAttributeText(entry, QStringLiteral("State")), zqQS_Unknown),
                        {},
                        entryAttributeText(entry, QStringLiteral("SId")).trimmed().toInt()};
            const TzqYonxManager::TzqBlobPlace place = requireBlob(r, e.BlobId);
            e.Place = place;
            e.State = changedBlobState(place, e.State);
            if (!e.TackId.isEmpty()) {
                const auto list = Store->WorkQueues();
                const qint32 index = TzqYonxManager::GetWorkQueueListId(place.QueueId, *list);
                if (index < 0)
                    throw CommandError{404, QStringLiteral("application ") + place.QueueId +
                                                QStringLiteral(" not found")};
                requireTackOfApplication(r, list->at(index), e.TackId);
            }
            r.BlobEntries << e;
        }
        return;
    }
}

} // namespace zq::qserver
