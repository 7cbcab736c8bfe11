// Blob transfer, and the document upload of the processing queue: blobs sent without an
// application wait in the session's staging folder until the document that names them arrives.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "system/zqBase64.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

using namespace wire;
using P = TzqYonxPermissions;

// An extension that may end a file name: empty, or "." and one to ten letters or digits.
QString requireExtension(const QString &extension)
{
    static const QRegularExpression plain(QStringLiteral("^(\\.[A-Za-z0-9]{1,10})?$"));
    if (!plain.match(extension).hasMatch())
        throw CommandError{400, QStringLiteral("extension ") + extension.left(20) +
                                    QStringLiteral(" is no valid extension")};
    return extension;
}

void checkAnnouncedHash(const Request &r, const QString &announced)
{
    if (!announced.isEmpty() && announced.compare(QString::fromLatin1(r.BodyHash), Qt::CaseInsensitive) != 0)
        throw CommandError{400, QStringLiteral("blob hash mismatch (") + announced + QStringLiteral(" / ") +
                                    QString::fromLatin1(r.BodyHash) + u')'};
}

} // namespace

QString QueueServer::Private::userStagingFolder(const QString &user) const
{
    // Named by a digest of the name: a name, however long or whatever it holds, never makes a path.
    return Store->BlobPath + QStringLiteral("upload/u") +
           QString::fromLatin1(
               QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)) +
           u'/';
}

QString QueueServer::Private::stagingFolder(const QString &user, const QString &sessionId) const
{
    return userStagingFolder(user) + requirePlainId(sessionId, "session") + u'/';
}

bool QueueServer::Private::isUserStagingFolderName(const QString &name)
{
    static const QRegularExpression userFolder(QStringLiteral("^u[0-9a-f]{32}$"));
    return userFolder.match(name).hasMatch();
}

QList<std::pair<QString, QString>> QueueServer::Private::stagingSessionFolders() const
{
    QList<std::pair<QString, QString>> folders;
    const QDir uploads(Store->BlobPath + QStringLiteral("upload"));
    for (const QString &name : uploads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A session's folder straight below, as servers before users' folders kept them.
        if (IsValidId(name))
            folders.append({uploads.filePath(name), name});
        if (!isUserStagingFolderName(name))
            continue;
        const QDir user(uploads.filePath(name));
        for (const QString &session : user.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (IsValidId(session))
                folders.append({user.filePath(session), session});
    }
    return folders;
}

qint64 QueueServer::Private::stagedBytes(const QString &folder)
{
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (!it.fileName().startsWith(QLatin1String("~upload-")))
            total += it.fileInfo().size();
    }
    return total;
}

std::pair<qint64, qint64> QueueServer::Private::keptStaging(const QString &user)
{
    if (StagingKept < 0)
        StagingKept = stagedBytes(Store->BlobPath + QStringLiteral("upload"));
    auto it = StagingKeptOf.find(user);
    if (it == StagingKeptOf.end())
        it = StagingKeptOf.insert(user, stagedBytes(userStagingFolder(user)));
    return {StagingKept, *it};
}

SharedBound::Room QueueServer::Private::reserveStaging(Request &r, qint64 bytes)
{
    std::lock_guard lock(StagingLock);
    const auto [kept, userKept] = keptStaging(r.Session.User);
    return r.Staging.take(bytes, kept, userKept);
}

SharedBound::Room QueueServer::Private::stagingFits(const QString &user, qint64 bytes)
{
    std::lock_guard lock(StagingLock);
    const auto [kept, userKept] = keptStaging(user);
    return StagingInFlight.fits(user, bytes, kept, userKept);
}

void QueueServer::Private::recountStaging()
{
    std::lock_guard lock(StagingLock);
    StagingKept = stagedBytes(Store->BlobPath + QStringLiteral("upload"));
    StagingKeptOf.clear();
}

void QueueServer::Private::removeStagingFolder(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        qCWarning(lcQueueServer) << "staged uploads of session" << sessionMark(dir.dirName())
                                 << "not removed";
    // The user's folder goes with its last session's (it stays while another one holds a file);
    // the staging folder itself, above a session's folder of the old layout, stays.
    const QFileInfo parent(QFileInfo(QDir::cleanPath(folder)).absolutePath());
    if (isUserStagingFolderName(parent.fileName()))
        (void)QDir().rmdir(parent.filePath()); // not logged: a folder still in use stays, as it should
}

void QueueServer::Private::dropStaging(const QString &folder)
{
    removeStagingFolder(folder);
    recountStaging();
}

void QueueServer::Private::sweepStaging()
{
    bool removed = false;
    for (const auto &[folder, id] : stagingSessionFolders())
        if (!Sessions->sessionExists(id)) {
            removeStagingFolder(folder);
            removed = true;
        }
    if (removed)
        recountStaging();
}

void QueueServer::Private::sweepUploadFiles()
{
    // A live upload waits at most a few seconds for more bytes: a file nobody wrote for this
    // long belongs to no upload of any server.
    constexpr qint64 kIdleSeconds = 300;
    static const QRegularExpression pattern(QStringLiteral("^~upload-[0-9A-Fa-f]{32}\\.tmp$"));
    QStringList folders = queueFolders();
    for (const auto &[folder, id] : stagingSessionFolders())
        folders << folder;
    const QDateTime idleSince = QDateTime::currentDateTimeUtc().addSecs(-kIdleSeconds);
    for (const QString &folder : std::as_const(folders))
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("~upload-*.tmp")},
                                                             QDir::Files | QDir::Hidden | QDir::System)) {
            const QString file = QDir::cleanPath(f.absoluteFilePath());
            if (!pattern.match(f.fileName()).hasMatch() || f.lastModified() > idleSince)
                continue;
            {
                std::lock_guard lock(UploadFilesLock);
                if (UploadFiles.contains(file))
                    continue;
            }
            if (QFile::remove(file))
                qCInfo(lcQueueServer) << "upload file of an upload that ended unfinished removed:" << file;
            else
                qCWarning(lcQueueServer)
                    << "upload file of an upload that ended unfinished not removed:" << file;
        }
}

QStringList QueueServer::Private::queueFolders() const
{
    QStringList folders;
    const QDir root(Store->BlobPath);
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (IsValidId(name))
            folders << root.filePath(name);
    return folders;
}

void QueueServer::Private::sweepPendingBlobFiles()
{
    // A blob file is written under its target's name with "~~~" and a mark added (and "~link"
    // while a link is made), and renamed onto the target once its row is stored: one that stayed
    // since long belongs to a write that ended with its server, unless a row names it.
    constexpr qint64 kIdleSeconds = 300;
    static const QRegularExpression pattern(QStringLiteral("^.+~~~([0-9A-Za-z]{8})?(~link)?$"));
    const QDateTime idleSince = QDateTime::currentDateTimeUtc().addSecs(-kIdleSeconds);
    for (const QString &folder : queueFolders()) {
        const QString queueId = QFileInfo(folder).fileName();
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*~~~*")},
                                                             QDir::Files | QDir::Hidden | QDir::System)) {
            if (!pattern.match(f.fileName()).hasMatch() || f.lastModified() > idleSince)
                continue;
            try {
                if (Store->blobFileNamed(queueId, f.fileName()))
                    continue;
            } catch (const Exception &e) {
                // Without the names nothing may go.
                qCWarning(lcQueueServer)
                    << "pending blob files not swept: the names could not be read:" << e.Message;
                return;
            }
            if (QFile::remove(f.absoluteFilePath()))
                qCInfo(lcQueueServer)
                    << "blob file of a write that ended unfinished removed:" << f.absoluteFilePath();
            else
                qCWarning(lcQueueServer)
                    << "blob file of a write that ended unfinished not removed:" << f.absoluteFilePath();
        }
    }
}

void QueueServer::Private::sweepProcessingQueueFiles()
{
    try {
        TzqQueueManager processing;
        // The store logs what it removed.
        processing.SweepBlobFiles(processing.OrphanBlobAge);
        LastProcessingSweepFailure.clear();
    } catch (const Exception &e) {
        // Every ten minutes the same reason would say nothing new.
        if (e.Message != LastProcessingSweepFailure)
            qCWarning(lcQueueServer) << "the processing queue's blob folder was not swept:" << e.Message;
        LastProcessingSweepFailure = e.Message;
    }
}

void QueueServer::Private::registerBlobCommands()
{
    // Lists are always those of the session's user, whatever user the request names.
    Commands.add({command::GetBlobList,
                  "GET",
                  true,
                  {{param::Queue, Ref::Application},
                   {param::TackId, Ref::TackOfApplication},
                   {param::State, Ref::Text},
                   {param::Tacked, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const TzqYonxWorkQueue &wq = r.application();
                      a.Body = Store->GetBlobListXML(wq.Id.toString(),
                                                     GetQueueState(r.param(param::State), zqQS_Unknown),
                                                     r.flag(param::Tacked), r.param(param::TackId).trimmed(),
                                                     r.Session.User, sessionStackId(r, wq.Id));
                  }});

    Commands.add({command::GetBlobList2,
                  "GET",
                  true,
                  {{param::Queue, Ref::Application}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const TzqYonxWorkQueue &wq = r.application();
                      a.Body =
                          Store->GetBlobListXML(wq.Id.toString(), r.Session.User, sessionStackId(r, wq.Id));
                  }});

    // With an application: a blob of its stack or of one of its tacks. Without: a blob of a
    // document upload, kept for the session until the document that names it arrives.
    Commands.add(
        {command::BlobUpload,
         "PUT",
         true,
         {{param::Queue, Ref::OptionalApplication},
          {param::TackId, Ref::TackOfApplication},
          {param::BlobId, Ref::NewBlob},
          {param::Extension, Ref::Text},
          {param::Name, Ref::Text},
          {param::SortId, Ref::Text},
          {param::Update, Ref::Text},
          {param::Hash, Ref::Text}},
         Body::BlobBytes,
         rightsBy([](Request &r) -> QList<RightChoice> {
             // Staged uploads go to the processing queue, into no application: the user's
             // share of the staging bound holds them. A page's new content is a page the
             // window turned (any operator may turn a shown page), sent when its changes are
             // saved: at a scan, at a release or export and at closing. It takes a right with
             // which the window brings, binds, moves or saves pages.
             if (!r.Application)
                 return {};
             if (r.Blob)
                 return {{&P::Documents_Scan, &P::Documents_Import, &P::Bindings_Create, &P::Bindings_Save,
                          &P::Bindings_PageReallocation, &P::Bindings_SingleExport, &P::Bindings_Export}};
             return {{&P::Documents_Scan, &P::Documents_Import}};
         }),
         [this](Request &r, http::ServerResponse &a) {
             checkAnnouncedHash(r, r.param(param::Hash).trimmed());
             const QString extension = requireExtension(r.param(param::Extension));
             QString id;
             if (!r.Application) {
                 id = TzqTools::CreateId().toString();
                 // Its bytes stay counted: from arriving to kept at once.
                 std::lock_guard lock(StagingLock);
                 (void)keptStaging(r.Session.User); // counted before the file is among them
                 if (!QFile::rename(r.BodyFile, stagingFolder(r.Session.User, r.Session.Id) + id + extension))
                     throw Exception(QStringLiteral("uploaded blob not kept"));
                 StagingKept += r.BodySize;
                 StagingKeptOf[r.Session.User] += r.BodySize;
                 r.Staging.release();
             } else {
                 const bool update = r.flag(param::Update);
                 if (update && !r.Blob)
                     throw CommandError{404,
                                        QStringLiteral("blob ") + r.BlobId + QStringLiteral(" not found")};
                 bool sortOk = false;
                 const qint32 sortId = r.param(param::SortId).toInt(&sortOk);
                 TzqBlob b;
                 b.BlobRefId = r.BlobId.toLatin1();
                 b.Extension = extension;
                 b.BlobName = r.param(param::Name);
                 b.BlobLink = r.BodyFile;
                 b.BlobSize = r.BodySize;
                 // Below -1 would leave the sort id without a value: such a blob goes to the
                 // end like -1.
                 b.SortId = sortOk && sortId >= 0 ? sortId : -1;
                 TzqBlobs blobs{b};
                 const TzqYonxWorkQueue &wq = r.application();
                 // New content changes the page's content only: it stays where it lies
                 // and whose it is (moving it is zqchangeblob's, with its rights).
                 if (r.Blob)
                     Store->ReplaceBlobContent(blobs, wq.Id.toString(), r.Session.User, zqTM_Move);
                 else
                     Store->CreateBlobRecord(blobs, wq.Id.toString(), r.Session.User,
                                             TIdType(r.param(param::TackId).trimmed()), zqTM_Move, zqQS_Idle,
                                             false, sessionStackId(r, wq.Id));
                 id = QString::fromLatin1(blobs.front().BlobRefId);
             }
             a.Code = 201;
             a.Headers.append({wireBytes(answer::BlobHash), r.BodyHash});
             a.Headers.append({wireBytes(answer::BlobIdHeader), id.toLatin1()});
             a.Body = answer({{QString(answer::BlobId), Variant(id)}});
         }});

    Commands.add({command::GetBlob,
                  "GET",
                  true,
                  {{param::Id, Ref::Blob}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString file = Store->GetBlobLink(TIdType(r.BlobId));
                      if (!QFileInfo(file).isFile())
                          throw CommandError{404, QStringLiteral("the file of blob ") + r.BlobId +
                                                      QStringLiteral(" is missing")};
                      // The body streams from the file; its digest lets the client check what arrived.
                      a.Headers.append({wireBytes(answer::BlobHash), TzqMD5::GetMD5FromFile(file)});
                      a.ContentType = r.Blob->MimeType.isEmpty()
                                          ? QByteArrayLiteral("application/octet-stream")
                                          : r.Blob->MimeType.toLatin1();
                      a.File = file;
                  }});

    Commands.add({command::DeleteBlob,
                  "GET",
                  true,
                  {{param::Id, Ref::Blob}},
                  Body::None,
                  rightsBy([](Request &r) -> QList<RightChoice> {
                      // A scan that is given up deletes the loose pages it brought.
                      if (r.Blob->TackId.isEmpty() &&
                          r.Blob->UserName == r.Session.User) // names match case and all
                          return {{&P::Documents_Delete, &P::Documents_Scan}};
                      return {{&P::Documents_Delete}};
                  }),
                  [this](Request &r, http::ServerResponse &a) {
                      Store->DeleteBlob(TIdType(r.BlobId));
                      a.Body = answer({});
                  }});

    Commands.add({command::DeleteBlobs,
                  "PUT",
                  true,
                  {},
                  Body::BlobList,
                  anyRight({&P::Documents_Delete}),
                  [this](Request &r, http::ServerResponse &a) {
                      for (const BlobEntry &e : std::as_const(r.BlobEntries))
                          Store->DeleteBlob(TIdType(e.BlobId));
                      a.Body = answer({});
                  }});

    Commands.add({command::ChangeBlob,
                  "GET",
                  true,
                  {{param::Id, Ref::Blob},
                   {param::TackId, Ref::TackOfApplication},
                   {param::SortId, Ref::Text},
                   {param::State, Ref::Text}},
                  Body::None,
                  rightsBy([](Request &r) {
                      return blobChangeRights(*r.Blob, r.param(param::TackId),
                                              GetQueueState(r.param(param::State), zqQS_Unknown));
                  }),
                  [this](Request &r, http::ServerResponse &a) {
                      // Without a state (a new order) the page keeps its own.
                      Store->ChangeBlob(
                          TIdType(r.BlobId), r.param(param::SortId).toInt(),
                          TIdType(r.param(param::TackId).trimmed()),
                          changedBlobState(*r.Blob, GetQueueState(r.param(param::State), zqQS_Unknown)));
                      a.Body = answer({});
                  }});

    Commands.add(
        {command::ChangeBlobs,
         "PUT",
         true,
         {},
         Body::BlobList,
         rightsBy(
             [](Request &r) {
                 QList<RightChoice> needed;
                 for (const BlobEntry &e : std::as_const(r.BlobEntries))
                     for (const RightChoice &choice : blobChangeRights(e.Place, e.TackId, e.State))
                         if (!needed.contains(choice))
                             needed << choice;
                 return needed;
             },
             true),
         [this](Request &r, http::ServerResponse &a) {
             // The entries as checked, each page without a state keeping its own.
             TzqYonxBlobs changes;
             for (const BlobEntry &e : std::as_const(r.BlobEntries))
                 changes.append(TzqYonxBlob{TIdType(e.BlobId), TIdType(e.TackId), e.SortId, e.State});
             Store->ChangeBlobs(changes);
             a.Body = answer({});
         }});

    Commands.add({command::GetDocContent,
                  "GET",
                  true,
                  {{param::DocId, Ref::Document}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString file = Store->GetFelgarXMLCachePath(r.TackId);
                      if (!QFileInfo(file).isFile())
                          throw CommandError{404, QStringLiteral("document ") + r.TackId +
                                                      QStringLiteral(" has no recognised content")};
                      a.File = file;
                  }});

    // The document of a document upload: its blobs name what the session staged, and it goes to
    // the processing queue with them.
    Commands.add({command::DocUpload,
                  "PUT",
                  true,
                  {{param::Repository, Ref::Text}},
                  Body::StagedDocument,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString folder = stagingFolder(r.Session.User, r.Session.Id);
                      TDocumentQueueRecord &doc = r.Document;
                      for (TzqBlob &b : doc.Blobs) {
                          const QString id = requirePlainId(QString::fromLatin1(b.BlobRefId), "blob");
                          const QString file = folder + id + requireExtension(b.Extension);
                          if (!QFileInfo(file).isFile())
                              throw CommandError{404, QStringLiteral("blob ") + id +
                                                          QStringLiteral(" was not uploaded")};
                          b.BlobLink = file;
                          b.BlobData.clear();
                      }
                      if (!r.param(param::Repository).isEmpty())
                          doc.Repository = r.param(param::Repository);
                      doc.UserName = r.Session.User;
                      TzqQueueManager processing;
                      // A document id that is taken, before or by a concurrent upload, is the
                      // client's conflict.
                      const auto taken = [&] {
                          return !doc.Id.isEmpty() && processing.QueueRecordExists(doc.Id.toByteArray());
                      };
                      const CommandError conflict{409, QStringLiteral("document ") + doc.Id.toString() +
                                                           QStringLiteral(" exists already")};
                      if (taken())
                          throw conflict;
                      const bool created =
                          processing.CreateQueueRecord(doc, zqBD_FileSystem, zqTM_Move, r.Session.User);
                      recountStaging();
                      if (!created)
                          throw taken() ? conflict : CommandError{500, processing.Message};
                      a.Code = 201;
                      a.Headers.append({wireBytes(answer::DocumentIdHeader), doc.Id.toByteArray()});
                      a.Body = answer({});
                  }});
}

} // namespace zq::qserver
