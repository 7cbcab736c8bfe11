// The document object's files, stores, upload and deletion.
#include "script/zqDocument.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "script/Logging.h"
#include "script/zqDocument_p.h"
#include "services/zqConfigManager.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

// --- stores, made on first use -------------------------------------------------------------------

TzqQueueManager &TzqDocument::Impl::queueManager()
{
    // Test and creation share one lock. Without it two first callers could both find no store, and
    // the second would replace, and so destroy, the one the first is already using.
    std::lock_guard lock(CheckLock);
    if (!QueueManager)
        QueueManager = std::make_unique<TzqQueueManager>();
    return *QueueManager;
}

TzqYonxManager &TzqDocument::Impl::yonxManager()
{
    // The same lock as in queueManager, and a std::mutex is not recursive: neither function may
    // call the other while holding it.
    std::lock_guard lock(CheckLock);
    if (!YonxManager)
        YonxManager = std::make_unique<TzqYonxManager>();
    return *YonxManager;
}

// Origin and file name change together because Delete relies on the pair. Saving a document loaded
// from a file to the queue clears the name, and Delete then removes the queue record and not the
// file.
void TzqDocument::Impl::settle(TzqDocumentOrigin Origin, const QString &FileName)
{
    FOrigin = Origin;
    FFileName = FileName;
}

// --- files ---------------------------------------------------------------------------------------

namespace {

bool isJsonFile(const QString &FileName)
{
    // Only the name part is searched, so a dot in a folder does not count. The last dot decides:
    // "a.json.xml" is XML, "REPORT.JSON" is JSON, and a name without a dot is XML.
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && LowerCase(name.mid(dot)) == u".json";
}

} // namespace

bool TzqDocument::LoadFromFile(const QString &FileName)
{
    // The readers take document text or a file name.
    QByteArray source = UnicodeToAnsi(FileName);
    // Unlike the two stores, the tools are not made on demand here, so they must exist before the
    // first file or upload call.
    TzqQueueTools &tools = *d->QueueTools;
    const bool ok = isJsonFile(FileName) ? tools.LoadDocumentJson(Document, source, false, true, false)
                                         : tools.LoadDocumentXML(Document, source, false, true, false);
    // Copied after success too, so that the text of an earlier failure does not linger. Origin and
    // file name, in contrast, change only on success.
    d->FMessage = tools.Message;
    if (ok)
        d->settle(TzqDocumentOrigin::zqDO_FileSystem, FileName);
    return ok;
}

bool TzqDocument::SaveToFile(const QString &FileName, bool CreateZip)
{
    // The tool works on this copy; the origin below records the name the caller gave.
    QString name = FileName;
    TzqQueueTools &tools = *d->QueueTools;
    const bool ok = isJsonFile(FileName)
                        ? tools.SaveDocumentJson(name, CreateZip, Document, d->FIncludeProcessOptions)
                        : tools.SaveDocumentXML(name, CreateZip, Document, d->FIncludeProcessOptions);
    d->FMessage = tools.Message;
    if (ok)
        d->settle(TzqDocumentOrigin::zqDO_FileSystem, FileName);
    return ok;
}

// --- processing queue ----------------------------------------------------------------------------

namespace {

// Whether the record's pages are those its stored rows hold (what the rows keep of a page).
bool samePages(const TzqBlobs &stored, const TzqBlobs &record)
{
    // Besides being a quick answer, this keeps the loop from reading past the end of the shorter
    // list.
    if (stored.size() != record.size())
        return false;
    // Pages are compared by position: the same two pages in swapped order count as different.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const TzqBlob &a = stored.at(i);
        const TzqBlob &b = record.at(i);
        // The contents are compared too, so both records must have been loaded with their blob
        // bytes. Members left out here, such as Encryption or DataSize, do not stop an update when
        // they differ. Links are compared after cleaning, so "a/./b" equals "a/b".
        if (a.Extension != b.Extension || a.MimeType != b.MimeType || a.BlobName != b.BlobName ||
            a.DocType != b.DocType || a.BlobSize != b.BlobSize || a.BlobPartId != b.BlobPartId ||
            a.Partitioned != b.Partitioned || a.Compressed != b.Compressed || a.BlobData != b.BlobData ||
            QDir::cleanPath(a.BlobLink) != QDir::cleanPath(b.BlobLink))
            return false;
    }
    return true;
}

} // namespace

bool TzqDocument::LoadFromQueue(const TIdType &DocId)
{
    // A failed load returns before settle, so origin and file name still describe the earlier
    // source.
    if (!d->queueManager().GetQueueRecord(Document, DocId, -1, true))
        return false;
    d->settle(TzqDocumentOrigin::zqDO_Queue, QString());
    return true;
}

bool TzqDocument::SaveToQueue(bool AllowUpdate, TzqTransferMode BlobTransferMode, const QString &Uploader)
{
    TzqQueueManager &store = d->queueManager();
    bool ok;
    // The id alone decides between updating and creating; where the document was loaded from plays
    // no part.
    if (store.QueueRecordExists(Document.Id.toByteArray())) {
        if (!AllowUpdate) {
            // The message is stored before raising, so a script that catches the error can still
            // read it from the document.
            d->FMessage =
                QStringLiteral("record ") + Document.Id.toString() + QStringLiteral(" already exists");
            throw Exception(d->FMessage);
        }
        // An update writes the document's values, never its page rows: pages the record added,
        // replaced or deleted would be lost, so such a record is refused and stays as it is.
        TDocumentQueueRecord stored;
        // Loaded with the same arguments as in LoadFromQueue, blob bytes included, so that
        // samePages compares like with like.
        if (!store.GetQueueRecord(stored, Document.Id, -1, true)) {
            d->FMessage = store.Message;
            return false;
        }
        if (!samePages(stored.Blobs, Document.Blobs)) {
            d->FMessage = QStringLiteral("record ") + Document.Id.toString() +
                          QStringLiteral(" exists with other pages - an update does not write pages");
            qCInfo(lcScript) << "document not saved to the processing queue:" << d->FMessage;
            return false;
        }
        // The update is made in the name of the record's UserName. Uploader and BlobTransferMode
        // count only when a record is created.
        ok = store.ModifyQueueRecord(Document, Document.UserName);
    } else {
        ok = store.CreateQueueRecord(Document, zqBD_FileSystem, BlobTransferMode, Uploader);
    }
    d->FMessage = store.Message;
    if (ok)
        d->settle(TzqDocumentOrigin::zqDO_Queue, QString());
    return ok;
}

// --- queue server --------------------------------------------------------------------------------

bool TzqDocument::LoadFromYonx(const TIdType &DocId, bool GetPageCount)
{
    // Success is judged by the absence of an exception. Whatever is thrown, of any type, ends as a
    // log entry and False, and the origin stays as it was.
    try {
        d->yonxManager().GetQueueRecord(Document, DocId, true, true, GetPageCount);
    } catch (...) {
        qCWarning(lcScript) << "document" << DocId.toString() << "not loaded from the queue server:"
                            << exceptionMessage(std::current_exception());
        return false;
    }
    d->settle(TzqDocumentOrigin::zqDO_Yonx, QString());
    return true;
}

bool TzqDocument::SaveToYonx(const QString &Queue, TzqTransferMode BlobTransferMode, const QString &Uploader,
                             bool Update)
{
    TzqYonxManager &store = d->yonxManager();
    // The caller chooses between updating and creating; existence is not checked here as it is in
    // SaveToQueue. An update uses neither Queue nor BlobTransferMode.
    const bool ok = Update ? store.UpdateQueueRecord(Document, Uploader)
                           : store.CreateQueueRecord(Document, Queue, false, BlobTransferMode, Uploader);
    d->FMessage = store.Message;
    if (ok)
        d->settle(TzqDocumentOrigin::zqDO_Yonx, QString());
    return ok;
}

// --- upload --------------------------------------------------------------------------------------

bool TzqDocument::Upload(const QString &Url)
{
    // For callers who do not need the server's id, which is dropped here.
    QByteArray docId;
    return Upload(docId, Url);
}

bool TzqDocument::Upload(QByteArray &DocId, const QString &Url)
{
    // The first address that is not empty wins: the argument, then BRASKUrl, then the
    // configuration, which is opened only when both others are empty.
    QString target = Url;
    if (target.isEmpty())
        target = BRASKUrl;
    if (target.isEmpty()) {
        TzqConfigManager config(false, QString(), QStringLiteral("zq_configuration"));
        target = config.GetServiceUrl(zqESVC_BRASK, 0, 0);
    }
    TzqQueueTools &tools = *d->QueueTools;
    const bool ok = tools.UploadDocumentXML(Document, target, false, DocId, QByteArray());
    // No settle follows, so a document loaded from a file and then uploaded is still deleted as
    // that file.
    d->FMessage = tools.Message;
    return ok;
}

// --- deleting ------------------------------------------------------------------------------------

bool TzqDocument::Delete(const QString &UserName)
{
    // The origin is the one set by the last successful load or save, and it does not change here,
    // so a second call goes to the same place again.
    switch (d->FOrigin) {
    case TzqDocumentOrigin::zqDO_Queue: {
        TzqQueueManager &store = d->queueManager();
        // The id is the record's present one. If a script has assigned another Id since loading,
        // the record with that id is the one addressed.
        const bool ok = store.DeleteQueueRecord(Document.Id.toByteArray(), UserName);
        d->FMessage = store.Message;
        return ok;
    }
    case TzqDocumentOrigin::zqDO_Yonx: {
        TzqYonxManager &store = d->yonxManager();
        const bool ok = store.DeleteQueueRecord(Document.Id, UserName);
        d->FMessage = store.Message;
        return ok;
    }
    case TzqDocumentOrigin::zqDO_FileSystem:
        // Its result is not used: a blob file that is kept does not stop the document file from
        // being deleted. UserName and ErrorMessage play no part in this case.
        DeleteBlobFiles();
        return TzqFiles::ForceDeleteFile(d->FFileName);
    case TzqDocumentOrigin::zqDO_Unknown:
        break;
    }
    // Reached only with an unknown origin, whose number is 0; the other cases have returned by
    // now.
    throw Exception(QStringLiteral("unknown data origin (") + QString::number(qint32(d->FOrigin)) + u')');
}

namespace {

// FILE (an absolute path) when it lies inside FOLDER; its canonical folder is compared, so
// neither ".." nor a linked folder leads out.
bool liesBelow(const QFileInfo &File, const QString &Folder)
{
    // A document without a file name passes an empty folder, and nothing lies below that.
    if (Folder.isEmpty())
        return false;
    const QString root = QFileInfo(Folder).canonicalFilePath();
    // Only the file's folder is resolved, not the file itself, so a link is judged by where it
    // lies and not by where it points. A path that does not exist resolves to an empty text and is
    // turned down below.
    const QString parent = QFileInfo(File.absolutePath()).canonicalFilePath();
    // The added slash keeps sibling folders apart: with the root /data/doc, /data/doc/sub matches
    // but /data/doc2 does not.
    return !root.isEmpty() && !parent.isEmpty() && (parent == root || parent.startsWith(root + u'/'));
}

} // namespace

// Blob links may come from a loaded document: only files of the document's own folder and of
// the installation's blob folders are the document's to delete, each by its exact name.
void TzqDocument::Impl::deleteBlobFile(const QString &Link) const
{
    // A blob without a file is normal and is passed over without a log entry.
    if (Link.isEmpty())
        return;
    const QFileInfo file(Link);
    // A relative link would depend on the process's current folder, so it is refused. The link
    // test is needed for a link whose target is gone: isFile follows the link and answers False
    // for it.
    if (!file.isAbsolute() || (!file.isFile() && !file.isSymLink())) {
        qCWarning(lcScript) << "blob file" << Link << "is no file here: not deleted";
        return;
    }
    // Stays empty for documents from a store, since settle cleared the name; then only the blob
    // folders count.
    const QString documentFolder = FFileName.isEmpty() ? QString() : QFileInfo(FFileName).absolutePath();
    // Without an installation the blob cache is the system's temporary folder, which is everyone's.
    const bool ownCache = QFileInfo(QueueTools->BlobTempPath).canonicalFilePath() !=
                          QFileInfo(QDir::tempPath()).canonicalFilePath();
    // One matching folder is enough, and BlobTempPath counts only when it is the installation's
    // own.
    if (!liesBelow(file, documentFolder) && !liesBelow(file, QueueTools->BlobPath) &&
        !(ownCache && liesBelow(file, QueueTools->BlobTempPath))) {
        qCWarning(lcScript) << "blob file" << Link
                            << "lies outside the document's folder and the blob folders: not deleted";
        return;
    }
    // A failure is only logged, so that one file that cannot be deleted does not stop the caller.
    if (!TzqFiles::ForceDeleteFile(file.absoluteFilePath()))
        qCWarning(lcScript) << "blob file" << Link << "could not be deleted";
}

} // namespace zq
