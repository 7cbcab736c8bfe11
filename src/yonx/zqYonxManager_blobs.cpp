// Blob records: uploads, position changes, deletes, file paths and preview images.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Builds the log text of a blob, such as "/q/A1.pdf [scan] 2048 byte, application/pdf".
// writeBlobRecords logs it after the commit, when the link and the type are final.
QString blobLine(const TzqBlob &b)
{
    return b.BlobLink + QStringLiteral(" [") + b.BlobName + QStringLiteral("] ") +
           QString::number(b.BlobSize) + QStringLiteral(" byte, ") + b.MimeType;
}

// The parameters of a blob list of a request (several of one name), parsed into cfg.
QList<const TzqConfigPart *> blobListParts(const QByteArray &xml, TzqConfigTools &cfg)
{
    // Has to be set before ParseConfigString runs, as the entries of a blob list share one name
    // and the parser must keep them apart.
    cfg.AllowMultiParams = true;
    QString root;
    cfg.ParseConfigString(xml, root, true);
    // The list holds pointers into cfg.ConfigList, not copies. The caller must keep cfg alive and
    // leave it unchanged for as long as it uses the result, which is why cfg is passed in rather
    // than created here.
    QList<const TzqConfigPart *> parts;
    for (const TzqConfigPart &p : cfg.ConfigList)
        if (p.Active)
            parts << &p;
    return parts;
}

// The verb is joined to the number without a separator, so it has to end in a blank, as in
// "updating ".
QString blobCountText(const char *verb, qint32 n)
{
    return QString::fromLatin1(verb) + QString::number(n) + QStringLiteral(" blob") +
           TzqStrings::ShowPluralSW(n);
}

} // namespace

QString TzqYonxManager::GetMaxSortIdStatement(const TIdType &QueueId)
{
    // BlobTableName goes into the text of the statement and cannot be bound as a parameter, so the
    // table names are checked first.
    checkTableNames();
    // The id is joined into the SQL text below instead of being bound, so anything that is not a
    // valid id must be refused here.
    if (!IsValidId(QueueId))
        throw Exception(QStringLiteral("invalid work queue id ") + QueueId.toString());
    // MAXSORTID is the next free sort id, not the highest one in use: a queue whose highest is 7
    // gives 8, and a queue without rows gives 1 through COALESCE.
    return QStringLiteral("SELECT COALESCE(MAX(SORTID)+1,1) AS MAXSORTID FROM ") + BlobTableName +
           QStringLiteral(" WHERE QUEUEID = '") + QueueId.toString() + u'\'';
}

// Adds rows or, with Update, rewrites stored ones. Without Update an id that is already stored is
// still rewritten rather than inserted a second time; with Update a missing id fails the whole
// call.
void TzqYonxManager::CreateBlobRecord(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                                      const TIdType &TackId, TzqTransferMode TransferMode,
                                      TzqQueueState QueueState, bool Update, const QString &StackId)
{
    writeBlobRecords(Blobs, QueueName, UserName, TackId, TransferMode, QueueState, Update, StackId, false);
}

// Swaps the content of rows that must already lie in the named queue. The empty tack and stack ids
// and zqQS_Unknown do not reach the rows, because the content mode leaves those columns out of the
// UPDATE; UserName serves the document log alone.
void TzqYonxManager::ReplaceBlobContent(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                                        TzqTransferMode TransferMode)
{
    writeBlobRecords(Blobs, QueueName, UserName, TIdType(), TransferMode, zqQS_Unknown, true, QString(),
                     true);
}

// Works in three phases: check the blobs and prepare their files, write the rows in one
// transaction and put the files in place before its commit, then remove replaced files and moved
// sources and write the log. What cannot be undone, such as deleting files, comes after the
// commit.
void TzqYonxManager::writeBlobRecords(TzqBlobs &Blobs, const QString &QueueName, const QString &UserName,
                                      const TIdType &TackId, TzqTransferMode TransferMode,
                                      TzqQueueState QueueState, bool Update, const QString &StackId,
                                      bool ContentOnly)
{
    Message.clear();
    const TDateTime now = Now();
    const QString stamp = QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(now, false));
    QString application;
    // Ids, types and links are filled in on this copy. The caller's list is assigned at the very
    // end, so a failed call leaves it as it was.
    TzqBlobs blobs = Blobs;
    // New content is written beside its target and renamed over it once the rows are stored,
    // so a failed upload leaves the files of stored rows as they were.
    TzqBlobFiles files;
    QStringList sources; // moved away once everything is stored
    QStringList stale;   // files a rewritten row no longer names
    // The tack and stack each blob lies in, for the document log.
    QList<std::pair<TIdType, QString>> places;
    try {
        checkTableNames();
        const auto [list, index] = findWorkQueue(QueueName);
        if (blobs.isEmpty())
            throw Exception(QStringLiteral("bloblist is empty"));
        // A queue with a blank id counts as missing, since the id forms both the folder and the
        // QUEUEID of the rows.
        if (index < 0 || list->at(index).Id.toString().trimmed().isEmpty())
            throw Exception(QStringLiteral("yonx work queue ") + QueueName + QStringLiteral(" not found"));
        const TIdType queueId = list->at(index).Id;
        application = list->at(index).Name;
        const QString folder = queueFolder(queueId);
        TzqFiles::CreatePath(folder, true);

        for (TzqBlob &b : blobs) {
            // A blob without an id gets a new one, which the caller finds in Blobs afterwards.
            if (b.BlobRefId.isEmpty())
                b.BlobRefId = TzqTools::CreateId().toByteArray();
            // The id becomes part of a file name further down, so it is checked before any path is
            // built from it.
            if (!IsValidId(QString::fromLatin1(b.BlobRefId)))
                throw Exception(QStringLiteral("invalid blob id ") + QString::fromLatin1(b.BlobRefId));
            completeBlobType(b);
            // Checked after completeBlobType, so the test sees the extension as it is then joined
            // into the path.
            if (!isValidExtension(b.Extension))
                throw Exception(QStringLiteral("invalid blob extension ") + b.Extension);
            // No separator is added, so queueFolder has to return a path that ends in one. Id "A1"
            // with extension ".pdf" ends as "A1.pdf" in the folder of the queue.
            const QString target = folder + QString::fromLatin1(b.BlobRefId) + b.Extension;
            if (BlobDestination == zqBD_FileSystem) {
                placeBlobFile(b, target, false, files, sources, TransferMode == zqTM_Move);
            } else {
                // The sources are collected here whatever the transfer mode is; the removal at the
                // end asks for zqTM_Move itself.
                prepareTableBlob(b, &sources);
            }
            b.PageCount = -1;
        }

        db::Connection &c = CreateMyADOConnection();
        // An update rewrites stored rows only (a missing one fails), so it never appends.
        const bool appends = !Update && std::any_of(blobs.cbegin(), blobs.cend(),
                                                    [](const TzqBlob &b) { return b.SortId < 0; });
        // Declared outside the if so that the lock lasts to the end of the try block, over the
        // commit and any repeated run. On an exception it is released before the handler starts.
        std::unique_lock<std::mutex> appendTurn;
        // The queue id picks one of a fixed number of locks: with 16 of them, hash 35 would take
        // slot 3. Two queues may share a slot, which costs waiting but does no harm. The lock
        // works within this process; other nodes are held off by lockQueueBlobRows and the retry.
        if (appends)
            appendTurn = std::unique_lock(d->AppendLocks[qHash(queueId.toString()) % d->AppendLocks.size()]);
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        // A rewritten row keeps its sort id, state and creation date; new content keeps where the
        // blob lies and whose it is as well.
        QSet<QString> kept{QStringLiteral("ID"), QStringLiteral("SORTID"), QStringLiteral("STATE"),
                           QStringLiteral("CREATIONDATE")};
        if (ContentOnly)
            kept.unite({QStringLiteral("TACKID"), QStringLiteral("QUEUEID"), QStringLiteral("STACKID"),
                        QStringLiteral("USERNAME")});
        db::RetryTransactionScope([&] {
            // The lambda may run more than once. Without the reset, places would still hold the
            // entries of the defeated run and no longer match blobs by index.
            stale.clear();
            places.clear();
            // An exception thrown before tx.commit() leaves the scope with the transaction open,
            // which rolls back the rows of the whole batch.
            Transaction tx(c);
            // Collects "STACKID = :STACKID" and the like for the columns outside kept. The
            // bindings further down use the same filter; if the two differed, the statement would
            // have a parameter without a value or the reverse.
            QStringList assignments;
            for (const char *column : kBlobRowColumns)
                if (!kept.contains(QLatin1String(column)))
                    assignments << QLatin1String(column) + QStringLiteral(" = :") + QLatin1String(column);
            const QString updateSql = QStringLiteral("UPDATE ") + BlobTableName + QStringLiteral(" SET ") +
                                      assignments.join(QStringLiteral(", ")) +
                                      QStringLiteral(" WHERE ID = :ID");
            // Serves new blobs that bring their own sort id, 0 or higher. A negative one asks for
            // the next free id and takes appendSql instead.
            const QString insertSql = QStringLiteral("INSERT INTO ") + BlobTableName + blobRowColumnList() +
                                      QStringLiteral(" VALUES (") + blobRowParameters(QString()) + u')';
            // The next sort id of the queue is taken by the database in the same statement.
            const QString appendSql =
                QStringLiteral("INSERT INTO ") + BlobTableName + blobRowColumnList() +
                QStringLiteral(" SELECT ") +
                blobRowParameters(QString()).replace(QStringLiteral(":SORTID"),
                                                     QStringLiteral("COALESCE(MAX(SORTID)+1,1)")) +
                QStringLiteral(" FROM ") + BlobTableName + QStringLiteral(" WHERE QUEUEID = :MAXQID");
            // Appends of one queue take the next sort id in turn: the queue's rows are locked for
            // writing first, so that a concurrent append waits for this one instead of both holding
            // the range shared and each then waiting for the other (a deadlock).
            if (appends)
                lockQueueBlobRows(c, queueId);
            for (const TzqBlob &b : std::as_const(blobs)) {
                const QString id = QString::fromLatin1(b.BlobRefId);
                // Starts from the caller's wish and turns true as soon as the id is found in the
                // table, so adding a known id becomes an UPDATE instead of a duplicate key.
                bool rewrite = Update;
                // Exactly one entry per blob, so that places and blobs can be walked with the same
                // index after the commit.
                places.append({TackId, StackId});
                {
                    // The inner block ends the query before the next statement runs on the same
                    // connection.
                    auto q = OpenBoundQuery(
                        c,
                        QStringLiteral("SELECT ID,QUEUEID,TACKID,STACKID,EXTENSION,BLOBLINK FROM ") +
                            BlobTableName + QStringLiteral(" WHERE ID = :ID"),
                        {{"ID", Variant(id)}}, CommandTimeout);
                    // When content is replaced, a row of another queue counts as not stored and
                    // ends in the "not found" error below. Otherwise the queue does not matter:
                    // the row is rewritten and moves to this queue.
                    const bool stored =
                        !q->Eof() && (!ContentOnly || q->FieldByName(QStringLiteral("QUEUEID")).AsString() ==
                                                          queueId.toString());
                    if (stored) {
                        rewrite = true;
                        const QString old = blobFileOfRow(*q);
                        // A changed extension shows the case: the row named A1.tif, the new
                        // content is A1.pdf, and the old file would be left behind. It is just
                        // noted here, because a rollback would still need it.
                        if (old != b.BlobLink)
                            stale << old;
                        // The parameters are empty in this mode, so the log entries take the tack
                        // and stack from the row.
                        if (ContentOnly)
                            places.last() = {TIdType(q->FieldByName(QStringLiteral("TACKID")).AsString()),
                                             q->FieldByName(QStringLiteral("STACKID")).AsString()};
                    } else if (Update) {
                        throw Exception(QStringLiteral("blob record with id ") + id +
                                        QStringLiteral(" not found!"));
                    }
                }
                // The row stores a bare file name without its folder: "/data/q/A1.pdf" becomes
                // "A1.pdf". Blobs kept in the database, or a link without a file name, get the id
                // plus the extension.
                const Variant link(QFileInfo(b.BlobLink).fileName().isEmpty() ||
                                           BlobDestination == zqBD_Database
                                       ? id + b.Extension
                                       : QFileInfo(b.BlobLink).fileName());
                // The loop below pairs these values with kBlobRowColumns by position, so a new or
                // moved column has to change in both places.
                const QList<Variant> values = blobRowValues(b,
                                                            {b.SortId, TackId.toString(), queueId.toString(),
                                                             StackId, stateWord(QueueState), stamp, UserName},
                                                            link.toString());
                Bindings bindings;
                // A rewrite leaves out the columns in kept, except for the first one: the ID is
                // not assigned but is still needed by the WHERE clause.
                for (qsizetype k = 0; k < values.size(); ++k)
                    if (!rewrite || !kept.contains(QLatin1String(kBlobRowColumns[k])) || k == 0)
                        bindings.append({kBlobRowColumns[k], values.at(k)});
                if (rewrite) {
                    ExecuteBound(c, updateSql, bindings, CommandTimeout);
                } else if (b.SortId < 0) {
                    // In appendSql the :SORTID parameter was replaced by the MAX expression, so
                    // its binding has to go too. MAXQID carries the queue id a second time, for
                    // the WHERE clause of the SELECT. As that SELECT is a bare aggregate, it
                    // yields one row even for an empty queue.
                    bindings.removeIf([](const TzqSQLBinding &v) { return qstrcmp(v.first, "SORTID") == 0; });
                    ExecuteBound(c, appendSql, bindings + Bindings{{"MAXQID", Variant(queueId.toString())}},
                                 CommandTimeout);
                } else {
                    ExecuteBound(c, insertSql, bindings, CommandTimeout);
                }
            }
            // The files go in place before the rows become visible; a failed rename rolls the rows back.
            // A commit run again finds them in place.
            files.place();
            tx.commit();
        });
        // Reached after the commit. Until then an exception leads to files.discard() in the
        // handler.
        files.keep();
    } catch (...) {
        const QString reason = rtl::exceptionMessage(std::current_exception());
        files.discard();
        // Uses the parameters rather than places, which may be empty or half filled here. The
        // application is empty if the queue was not found.
        d->ConsoleTools->DocLog(zqLog_Error, QStringLiteral("adding blobs failed (") + reason + u')', TackId,
                                TIdType(StackId), QString(), UserName, application, {});
        fail(QStringLiteral("error creating yonx blob records (") + reason + u')');
    }
    for (const QString &file : std::as_const(stale))
        TzqFiles::ForceDeleteFile(file);
    // The rows are stored by now, so a source that cannot be removed is worth a warning but does
    // not fail the upload.
    if (TransferMode == zqTM_Move)
        for (const QString &file : std::as_const(sources))
            if (!TzqFiles::ForceDeleteFile(file))
                qCWarning(lcYonx) << "moved blob source" << file << "could not be removed";
    {
        // The block limits the lock to the append. Entries are added after the commit, so a failed
        // upload puts nothing in the work list.
        std::lock_guard lock(d->BlobListLock);
        d->BlobWorkList.append(blobs);
    }
    for (qsizetype i = 0; i < blobs.size(); ++i) {
        const auto &[tack, stack] = places.at(i);
        d->ConsoleTools->DocLog(zqLog_Modify,
                                ContentOnly ? QStringLiteral("replacing blob content")
                                            : QStringLiteral("adding blob"),
                                tack, TIdType(stack), QString(), UserName, application, {});
        d->ConsoleTools->DocLog(zqLog_Blob, blobLine(blobs.at(i)), tack, TIdType(stack), QString(), UserName,
                                application, {});
    }
    Blobs = blobs;
}

void TzqYonxManager::lockQueueBlobRows(db::Connection &c, const TIdType &queueId)
{
    // Does nothing for other drivers. The value read is thrown away: what counts is the FOR UPDATE
    // lock, which lasts until the transaction ends, so the call has to come from inside the
    // transaction that appends.
    if (c.Kind() == db::DriverKind::MariaDB)
        OpenBoundQuery(c,
                       QStringLiteral("SELECT MAX(SORTID) FROM ") + BlobTableName +
                           QStringLiteral(" WHERE QUEUEID = :MAXQID FOR UPDATE"),
                       {{"MAXQID", Variant(queueId.toString())}}, CommandTimeout);
}

// Writes the sort id, the tack and the state together, so a caller who wants to change one of them
// must pass the current values of the other two.
void TzqYonxManager::ChangeBlob(const TIdType &Id, qint32 SortId, const TIdType &TackId, TzqQueueState State)
{
    try {
        checkTableNames();
        const int n = ExecuteBound(
            CreateMyADOConnection(),
            QStringLiteral("UPDATE ") + BlobTableName +
                QStringLiteral(" SET SORTID=:SORTID, TACKID=:TACKID, STATE=:STATE WHERE ID = :ID"),
            {{"SORTID", Variant(SortId)},
             {"TACKID", Variant(TackId.toString())},
             {"STATE", Variant(stateWord(State))},
             {"ID", Variant(Id.toString())}},
            CommandTimeout);
        if (n != 1)
            throw Exception(QStringLiteral("blob record not found"));
    } catch (...) {
        fail(QStringLiteral("error updating blob with id ") + Id.toString() + u'(' +
             rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

// Updates the list as a unit: if the third of five ids is missing, the exception undoes the first
// two as well. An empty list just commits an empty transaction.
void TzqYonxManager::ChangeBlobs(TzqYonxBlobs &BlobList)
{
    Message.clear();
    try {
        checkTableNames();
        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            Transaction tx(c);
            const QString sql =
                QStringLiteral("UPDATE ") + BlobTableName +
                QStringLiteral(" SET SORTID = :SORTID, TACKID = :TACKID, STATE = :STATE WHERE ID = :ID");
            for (const TzqYonxBlob &b : std::as_const(BlobList)) {
                const int n = ExecuteBound(c, sql,
                                           {{"SORTID", Variant(b.SortId)},
                                            {"TACKID", Variant(b.TackId.toString())},
                                            {"STATE", Variant(stateWord(b.State))},
                                            {"ID", Variant(b.Id.toString())}},
                                           CommandTimeout);
                if (n != 1)
                    throw Exception(QStringLiteral("blob record with id ") + b.Id.toString() +
                                    QStringLiteral(" not found!"));
            }
            tx.commit();
        });
    } catch (...) {
        const QString text = QStringLiteral("blob update exception (") +
                             rtl::exceptionMessage(std::current_exception()) + u')';
        Message = text;
        Log(zqLog_Error, text);
        // Passes on the original exception with its own type; the wrapped text goes to Message and
        // the log.
        throw;
    }
}

void TzqYonxManager::ChangeBlobsXML(const QByteArray &XML)
{
    TzqConfigTools cfg;
    const auto parts = blobListParts(XML, cfg);
    Log(zqLog_Process, blobCountText("updating ", qint32(parts.size())));
    TzqYonxBlobs list;
    for (const TzqConfigPart *p : parts) {
        // ChangeBlobs writes the three values of a blob in any case, so an attribute missing from
        // the request stores the default of TzqYonxBlob and not what the row held.
        TzqYonxBlob b;
        b.Id = TIdType(TzqTypes::VarToStr(p->Value).left(32));
        for (const TzqAttribute &a : p->Attributes) {
            if (a.Name == QStringLiteral("TId"))
                b.TackId = TIdType(TzqTypes::VarToStr(a.Value));
            else if (a.Name == QStringLiteral("SId"))
                b.SortId = TzqTypes::VarToInteger(a.Value);
            else if (a.Name == QStringLiteral("State"))
                b.State = GetQueueState(TzqTypes::VarToStr(a.Value), zqQS_Unknown);
        }
        list << b;
    }
    ChangeBlobs(list);
}

// Deletes the row first and the files after the commit, so a rollback cannot leave a row whose
// file is gone. Problems with the files are logged as a warning at most, and the result is still
// true.
bool TzqYonxManager::DeleteBlob(const TIdType &Id)
{
    QString file;
    QString tackId;
    try {
        checkTableNames();
        if (!IsValidId(Id))
            throw Exception(QStringLiteral("invalid blob id"));
        const Variant id(Id.toString());
        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            Transaction tx(c);
            {
                // The tack and the file path are read before the DELETE, as nothing can tell them
                // once the row is gone.
                auto q = OpenBoundQuery(c,
                                        QStringLiteral("SELECT ID,QUEUEID,TACKID,EXTENSION,BLOBLINK FROM ") +
                                            BlobTableName + QStringLiteral(" WHERE ID = :ID"),
                                        {{"ID", id}}, CommandTimeout);
                if (q->Eof())
                    throw Exception(QStringLiteral("blob record not found"));
                tackId = q->FieldByName(QStringLiteral("TACKID")).AsString();
                file = blobFileOfRow(*q);
            }
            ExecuteBound(c,
                         QStringLiteral("DELETE FROM ") + BlobTableName + QStringLiteral(" WHERE ID = :ID"),
                         {{"ID", id}}, CommandTimeout);
            tx.commit();
        });
    } catch (...) {
        fail(QStringLiteral("error deleting blob with id ") + Id.toString() + QStringLiteral(" (") +
             rtl::exceptionMessage(std::current_exception()) + u')');
    }
    if (!TzqFiles::ForceDeleteFile(file))
        qCWarning(lcYonx) << "file" << file << "of a deleted blob could not be removed";
    // A negative page gives the bare prefix, so the pattern covers the preview images of the blob
    // whatever their number: cache/A1/A1...*.* matches the images of page 0, 1 and so on.
    TzqFiles::DeleteFile32(GetBlobAlternativeLink(Id, -1) + QStringLiteral("*.*"), 0, false, false);
    // A blob outside any tack has no document to log against.
    if (!tackId.trimmed().isEmpty())
        d->ConsoleTools->DocLog(
            zqLog_Delete, QStringLiteral("blob ") + Id.toString() + QStringLiteral(" deleted from document"),
            TIdType(tackId), TIdType(), QStringLiteral("localhost"), QStringLiteral("SYSTEM"), QString(), {});
    return true;
}

void TzqYonxManager::DeleteBlobsXML(const QByteArray &XML)
{
    TzqConfigTools cfg;
    const auto parts = blobListParts(XML, cfg);
    Log(zqLog_Debug, blobCountText("deleting ", qint32(parts.size())));
    // There is no common transaction as in ChangeBlobs. Blobs deleted before a failing entry stay
    // deleted.
    for (const TzqConfigPart *p : parts)
        DeleteBlob(TIdType(TzqTypes::VarToStr(p->Value)));
}

QString TzqYonxManager::GetBlobLink(const TIdType &BlobId)
{
    checkTableNames();
    if (!IsValidId(BlobId))
        fail(QStringLiteral("blob record with id ") + BlobId.toString() + QStringLiteral(" not found!"));
    // The ID, QUEUEID, BLOBLINK and EXTENSION columns are also selected by the other two queries
    // whose rows go to blobFileOfRow. If it comes to read a further column, the three queries have
    // to change together.
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT ID,QUEUEID,BLOBLINK,EXTENSION FROM ") + BlobTableName +
                                QStringLiteral(" WHERE ID = :ID"),
                            {{"ID", Variant(BlobId.toString())}}, CommandTimeout);
    if (q->Eof())
        fail(QStringLiteral("blob record with id ") + BlobId.toString() + QStringLiteral(" not found!"));
    return blobFileOfRow(*q);
}

QString TzqYonxManager::GetBlobAlternativeLink(const TIdType &BlobId, qint32 PageId)
{
    const QString id = BlobId.toString();
    if (!IsValidId(id))
        throw Exception(QStringLiteral("invalid blob id ") + id);
    // The first two characters of the id form a subfolder, which spreads the images over many
    // folders. An id starting with "A1" lies in cache/A1/.
    const QString prefix = BlobPath + QStringLiteral("cache/") + id.left(2) + u'/' + id;
    if (PageId < 0)
        return prefix;
    return prefix + u'_' + TzqStrings::FillIntNullW(PageId, 5) + QStringLiteral(".jpg");
}

// Returns true if preview images are there. PageCount tells how many images this call made, so it
// is 0 when existing ones are reused; a caller must not read that as a blob without pages.
bool TzqYonxManager::GenerateAlternativeBlob(const TIdType &BlobId, qint32 &PageCount,
                                             const QString &SourceFile, bool Force)
{
    PageCount = 0;
    if (!WebImageGenerate)
        return false;
    const QString first = GetBlobAlternativeLink(BlobId, 0);
    // The image of page 0 stands for the whole set; the other pages are not looked for.
    if (QFileInfo::exists(first) && !Force)
        return true;
    // A given file that exists saves the database query; otherwise GetBlobLink finds the stored
    // file, or fails for an unknown id.
    const QString source =
        !SourceFile.isEmpty() && QFileInfo::exists(SourceFile) ? SourceFile : GetBlobLink(BlobId);
    const QString folder = QFileInfo(first).absolutePath();
    TzqFiles::CreatePath(folder + u'/', true);
    QStringList made;
    // The generator gets the path without page number or extension. Its file names have to match
    // those of GetBlobAlternativeLink, or the check above and the clean-up in DeleteBlob would
    // miss them.
    const bool ok =
        WebImageGenerator(source, folder + u'/' + BlobId.toString(), made, WebImageCompression, WebImageDPI);
    PageCount = qint32(made.size());
    return ok;
}

} // namespace zq
