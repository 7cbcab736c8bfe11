// Export processing: tacks marked for export leave the store for the processing queue, or move
// into another work queue.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxCache_p.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Goes into the Application field of each document written here, and is also the name passed to
// CreateQueueRecord and DeleteQueueRecord.
const QString kExportUploader = QStringLiteral("TALVO YONX DAEMON");

// One tack row as the run reads it before it changes anything.
struct ExportTack
{
    QString Id;
    // May be blank. ProcessExportRecords then uses the tack's own id as the stack id, so code that
    // needs a stack must take that local value and not this field.
    QString StackId;
    QString UserName;
    QString Client;
    // Kept as the column's timestamp text. The conversion to a date happens when the document
    // record is filled, inside the per-tack try block, so an Exception raised there would fail
    // this one tack and not the reading of the whole list.
    QString CreationDate;
    QString ChangeDate;
    QString KeyHash;
    QString Subject;
    QString Messages;
    QString ProcessLog;
    QByteArray MetaData;
    QByteArray MetaTableData;
};

// Reads a binary column whatever type the driver gives it: a byte string is taken unchanged, other
// types go through their text form as UTF-8. Null and empty both come back as an empty array,
// which exportTack and moveTack take as the sign that the blob lies in a file.
QByteArray bytesOf(db::DataSet &q, const char *column)
{
    const Variant v = q.FieldByName(QString::fromLatin1(column)).Value();
    if (v.isNull() || v.isEmpty())
        return {};
    return v.type() == varString ? v.toByteArray() : v.toString().toUtf8();
}

// Whether two files hold the same bytes (false when either cannot be read).
bool sameFileContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // Reads in pieces of 1 MiB (1 << 20 = 1048576 bytes), so large blob files are compared without
    // loading them whole. The size check above has already ruled out files of different length.
    constexpr qint64 kChunk = 1 << 20;
    while (!fa.atEnd()) {
        // An empty read before the end of the file means a read error. It counts as a difference,
        // which also keeps the loop from running on without progress.
        const QByteArray ca = fa.read(kChunk);
        if (ca.isEmpty() || ca != fb.read(kChunk))
            return false;
    }
    return fb.atEnd();
}

} // namespace

// Takes the tack ids out of the XML request and hands them to the overload with the id list, which
// does the marking. Only active entries named TId count, in upper or lower case; a request without
// them ends up as an empty list and changes nothing.
void TzqYonxManager::TagQueueRecordsForExport(const QString &Queue, const QString &UserName,
                                              const QByteArray &XML)
{
    Message.clear();
    TzqConfigTools request;
    // Set before parsing because a request may carry several TId entries, one for each tack.
    request.AllowMultiParams = true;
    QString root;
    if (!request.ParseConfigString(XML, root, false))
        fail(request.Message);
    QStringList ids;
    for (const TzqConfigPart &part : std::as_const(request.ConfigList))
        if (part.Active && part.Param.compare(u"TId", Qt::CaseInsensitive) == 0)
            ids << part.Value.toString().trimmed();
    TagQueueRecordsForExport(Queue, UserName, ids);
}

// Puts the listed tacks into the export state under the given user, which is what
// ProcessExportRecords later searches for. All updates run in one transaction, so a request is
// marked as a whole or not at all. An id that is not in the named queue matches no row and is
// passed over without an error.
void TzqYonxManager::TagQueueRecordsForExport(const QString &Queue, const QString &UserName,
                                              const QStringList &TackIds)
{
    Message.clear();
    // Table names are joined into the SQL text and cannot be bound like the values, so this call
    // comes before any statement is built.
    checkTableNames();
    const QStringList &ids = TackIds;
    if (ids.isEmpty())
        return;
    const auto [queues, index] = findWorkQueue(Queue);
    // Only tacks of the request's own queue are touched.
    if (index < 0)
        fail(QStringLiteral("queue ") + Queue + QStringLiteral(" not found"));
    // Relies on fail not returning above, since a negative index must not reach at(). The
    // reference stays valid because queues is held until the method ends.
    const TzqYonxWorkQueue &queue = queues->at(index);
    db::Connection &c = CreateMyADOConnection();
    {
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            // Created inside the retried function, so each attempt works in a transaction of its
            // own.
            Transaction transaction(c);
            if (!queue.StackProcessing) {
                // The tacks of one export request form a stack of their own.
                const QString stack = TzqTools::CreateId().toString();
                // The stack id was created once before this loop, so all tacks of the request
                // share it. A retry creates a new one, which does no harm because the ids of the
                // defeated attempt were not committed.
                for (const QString &id : std::as_const(ids))
                    ExecuteBound(
                        c,
                        QStringLiteral("UPDATE ") + MetaTableName +
                            QStringLiteral(" SET STATE = :STATE, USERNAME = :USERNAME, STACKID = :STACKID "
                                           "WHERE ID = :ID AND QUEUEID = :QUEUEID"),
                        {{"STATE", Variant(stateWord(zqQS_Export))},
                         {"USERNAME", Variant(UserName)},
                         {"STACKID", Variant(stack)},
                         {"ID", Variant(id)},
                         {"QUEUEID", Variant(queue.Id.toString())}},
                        CommandTimeout);
            } else {
                // Stack processing: every tack of a listed tack's stack is marked and keeps its stack.
                for (const QString &id : std::as_const(ids)) {
                    // The same ID and QUEUEID conditions guard this read and the update after it.
                    // A tack outside the queue gives an empty stack here and then falls into the
                    // single-tack update, which matches nothing.
                    auto q = OpenBoundQuery(c,
                                            QStringLiteral("SELECT STACKID FROM ") + MetaTableName +
                                                QStringLiteral(" WHERE ID = :ID AND QUEUEID = :QUEUEID"),
                                            {{"ID", Variant(id)}, {"QUEUEID", Variant(queue.Id.toString())}},
                                            CommandTimeout);
                    const QString stack =
                        q->Eof() ? QString() : q->FieldByName(QStringLiteral("STACKID")).AsString();
                    // A blank stack id must not be used as a key: the update by STACKID could then
                    // mark other unrelated tacks of the queue that have a blank one too. Such a
                    // tack is marked alone, by its id.
                    if (stack.trimmed().isEmpty())
                        ExecuteBound(
                            c,
                            QStringLiteral("UPDATE ") + MetaTableName +
                                QStringLiteral(" SET STATE = :STATE, USERNAME = :USERNAME WHERE ID = :ID AND "
                                               "QUEUEID = :QUEUEID"),
                            {{"STATE", Variant(stateWord(zqQS_Export))},
                             {"USERNAME", Variant(UserName)},
                             {"ID", Variant(id)},
                             {"QUEUEID", Variant(queue.Id.toString())}},
                            CommandTimeout);
                    else
                        ExecuteBound(
                            c,
                            QStringLiteral("UPDATE ") + MetaTableName +
                                QStringLiteral(
                                    " SET STATE = :STATE, USERNAME = :USERNAME WHERE STACKID = :STACKID "
                                    "AND QUEUEID = :QUEUEID"),
                            {{"STATE", Variant(stateWord(zqQS_Export))},
                             {"USERNAME", Variant(UserName)},
                             {"STACKID", Variant(stack)},
                             {"QUEUEID", Variant(queue.Id.toString())}},
                            CommandTimeout);
                }
            }
            // Reached after every listed id has been handled. If two ids belong to the same stack,
            // the second update writes the same values again.
            transaction.commit();
        });
    }
    // Runs after the commit, so the tacks are already in the export state when they are unlocked.
    // In stack processing this covers the listed ids, not the other tacks marked through their
    // stack.
    for (const QString &id : std::as_const(ids))
        UnlockTack(TIdType(id));
}

// Counts marked tacks across all queues, inactive ones included. ProcessExportRecords skips
// inactive queues, so a number above zero can remain after a run that went well.
qint32 TzqYonxManager::ExportRecordsAvailable()
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT COUNT(*) AS N FROM ") + MetaTableName +
                                QStringLiteral(" WHERE STATE = :STATE"),
                            {{"STATE", Variant(stateWord(zqQS_Export))}}, CommandTimeout);
    return q->FieldByName(QStringLiteral("N")).AsInteger();
}

// Decides whether moveTack may put a tack into the destination. Two signs of use are checked in
// turn: a session token in the queue's configuration, and an open application entry in the
// database. A source queue without CheckAppAccess skips both and counts the destination as free.
bool TzqYonxManager::IsDestinationQueueFree(const TzqYonxWorkQueue &Source, const QString &DestQueue)
{
    if (!Source.CheckAppAccess)
        return true;
    const QString token =
        d->ConfigManager
            ->GetConfigValue(yonx_p::kYonxQueuesRoot + TzqConfigManager::Convert2VisKey(DestQueue),
                             QStringLiteral("SessionToken"), Variant(QString()), false)
            .toString()
            .trimmed();
    // A token that is blank after trimming counts as none, and the check goes on to the database.
    if (!token.isEmpty())
        return false;
    // The queue server keeps the applications its operators have open in the store's database:
    // one that a live session holds is in use as well.
    const TIdType destination = GetWorkQueueId(DestQueue);
    if (destination.toString().trimmed().isEmpty())
        return true;
    // The inner join counts an application entry only when its session row still exists, so an
    // entry left behind by a session that is gone does not block the queue.
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_appsessions A INNER JOIN "
                                           "zq_yonx_sessions S ON S.SESSIONID = A.SESSIONID WHERE "
                                           "A.OBJECTNAME = :QUEUEID"),
                            {{"QUEUEID", Variant(destination.toString())}}, CommandTimeout);
    return q->FieldByName(QStringLiteral("N")).AsInteger() == 0;
}

// For callers that need just the number of processed tacks. The list of failures is dropped here,
// though each one has been logged.
qint32 TzqYonxManager::ProcessExportRecords()
{
    QList<std::pair<QString, QString>> failed;
    return ProcessExportRecords(failed);
}

// Works through the active queues one by one. For export tasks each tack becomes a document in the
// import state, and one transaction per queue then releases the documents and deletes the tacks;
// for move tasks moveTack commits each tack itself. Returns the number of tacks processed without
// an exception. Failed receives id and reason of the others and is appended to, not cleared.
qint32 TzqYonxManager::ProcessExportRecords(QList<std::pair<QString, QString>> &Failed)
{
    Message.clear();
    checkTableNames();
    // Announces fixed points of the run to ExportStepHook when one is set: after each written
    // document, before the release transaction and after it.
    const auto step = [this](const QString &name) {
        if (ExportStepHook)
            ExportStepHook(name);
    };
    // Holds one queue list for the whole run. The references taken from it in the loop depend on
    // this pointer staying alive.
    const std::shared_ptr<const TzqYonxWorkQueues> queues = WorkQueues();
    db::Connection &c = CreateMyADOConnection();
    std::unique_ptr<TzqQueueManager> processingQueue;
    qint32 count = 0;
    QSet<QString> failedNow;

    for (const TzqYonxWorkQueue &queue : *queues) {
        if (!queue.Active)
            continue;
        const QString queueId = queue.Id.toString();
        // These lists belong to one queue, because the release below covers the queue just
        // finished. Declaring them inside the loop keeps an earlier queue's tacks and files out of
        // the next release.
        QStringList stacks;
        QStringList exported;
        QStringList blobFiles;
        QStringList previews;
        qint32 i = 0;

        // The rows are read first: the run changes the table while it works through them.
        QList<ExportTack> tacks;
        {
            // The order puts tacks of equal priority and the same stack next to each other, oldest
            // first. The query lives in its own block, so it is closed before the run writes to
            // the table.
            auto q = OpenBoundQuery(
                c,
                QStringLiteral("SELECT ") + QLatin1String(kTackColumns) + QStringLiteral(" FROM ") +
                    MetaTableName +
                    QStringLiteral(" WHERE STATE = :STATE AND QUEUEID = :QUEUEID ORDER BY PRIORITY "
                                   "DESC,STACKID,CREATIONDATE"),
                {{"STATE", Variant(stateWord(zqQS_Export))}, {"QUEUEID", Variant(queueId)}}, CommandTimeout);
            for (; !q->Eof(); q->Next()) {
                ExportTack t;
                t.Id = q->FieldByName(QStringLiteral("ID")).AsString();
                t.StackId = q->FieldByName(QStringLiteral("STACKID")).AsString();
                t.UserName = q->FieldByName(QStringLiteral("USERNAME")).AsString();
                t.Client = q->FieldByName(QStringLiteral("CLIENT")).AsString();
                t.CreationDate = q->FieldByName(QStringLiteral("CREATIONDATE")).AsString();
                t.ChangeDate = q->FieldByName(QStringLiteral("CHANGEDATE")).AsString();
                t.KeyHash = q->FieldByName(QStringLiteral("KEYHASH")).AsString();
                t.Subject = q->FieldByName(QStringLiteral("SUBJECT")).AsString();
                t.Messages = q->FieldByName(QStringLiteral("MESSAGES")).AsString();
                t.ProcessLog = q->FieldByName(QStringLiteral("PROCESSLOG")).AsString();
                t.MetaData = bytesOf(*q, "METADATA");
                t.MetaTableData = bytesOf(*q, "METATABLEDATA");
                tacks.append(std::move(t));
            }
        }
        // Chooses the path for every tack of the queue. Both export tasks go through exportTack
        // and the release; zqQT_Move goes to moveTack; with any other task each tack fails with
        // its own entry in Failed.
        const bool toProcessingQueue =
            queue.Task == TzqQueueTask::zqQT_Export || queue.Task == TzqQueueTask::zqQT_Felgar;
        // Created for the first queue that has documents to write and then reused by later queues,
        // so a run without such tacks does not create one.
        if (toProcessingQueue && !tacks.isEmpty() && !processingQueue)
            processingQueue = std::make_unique<TzqQueueManager>();

        for (const ExportTack &tack : std::as_const(tacks)) {
            const quint32 started = GetTickCount();
            Log(zqLog_Process, QStringLiteral("processing record with id ") + tack.Id);
            // Each tack on its own: a failing tack stays marked for the next run, and the run
            // goes on with the next one.
            // A tack without a stack forms a stack of its own, named by the tack: its document is
            // released by that id, and found again after a run stopped before its release.
            const QString stackId = tack.StackId.trimmed().isEmpty() ? tack.Id : tack.StackId;
            try {
                // Leftovers are cleared once per stack, before this run writes its first document
                // for it. With tacks A and B in stack S, A clears S and writes its document; B
                // must not clear again, or it would delete the document of A, which is still in
                // the import state.
                if (!stacks.contains(stackId)) {
                    stacks << stackId;
                    if (toProcessingQueue)
                        removeUnfinishedImports(*processingQueue, stackId);
                }
                if (toProcessingQueue) {
                    exportTack(*processingQueue, queue, tack.Id, blobFiles, previews,
                               [&](TDocumentQueueRecord &r) {
                                   // Uses the local stack id, not the field of the tack. The
                                   // release finds documents by this value, so a tack with a blank
                                   // stack needs its own id here.
                                   r.StackId = TIdType(stackId);
                                   r.UserName = tack.UserName;
                                   r.Client = tack.Client;
                                   r.CreationDate = TzqDateTime::TimeStampStrToDateTime(tack.CreationDate);
                                   r.ChangeDate = TzqDateTime::TimeStampStrToDateTime(tack.ChangeDate);
                                   r.KeyHash = TIdType(tack.KeyHash);
                                   r.Subject = tack.Subject;
                                   r.Messages = tack.Messages;
                                   r.ProcessLog = tack.ProcessLog;
                                   r.MetaDataBuffer = tack.MetaData;
                                   r.MetaTableDataBuffer = tack.MetaTableData;
                               });
                    // Noted only after exportTack has returned, because the release deletes every
                    // tack in this list together with its blob rows.
                    exported << tack.Id;
                    step(QStringLiteral("document written"));
                } else if (queue.Task == TzqQueueTask::zqQT_Move) {
                    // Needs no entry in exported: moveTack commits the row changes and removes the
                    // source files itself.
                    moveTack(queue, tack.Id, tack.UserName, tack.Client, tack.MetaData);
                } else {
                    throw Exception(QStringLiteral("unknown record processing task"));
                }
                // Numbers the log lines within the queue, while count runs on over all queues and
                // is the return value.
                ++i;
                ++count;
                Log(zqLog_Success, QStringLiteral("record ") + QString::number(i) +
                                       QStringLiteral(" successfully processed (") +
                                       QString::number(GetTickCount() - started) + QStringLiteral("ms)"));
            } catch (const Exception &e) {
                Log(zqLog_Error, QStringLiteral("processing record with id ") + tack.Id +
                                     QStringLiteral(" failed (") + e.Message + u')');
                // Logged before the database is probed, so the reason is on record even when the
                // run ends here. Documents already written for this queue then stay in the import
                // state, and the next run removes them through removeUnfinishedImports.
                qCWarning(lcYonx) << "export of tack" << tack.Id << "failed:" << e.Message;
                // Without the database no tack is at fault: the run ends, every tack stays
                // marked, and the next run begins again.
                if (!databaseAnswers(c))
                    throw;
                // Protects the tack's failure count from the clean-up at the end of the run, which
                // drops the entries of tacks not in this set.
                failedNow << tack.Id;
                Failed.append({tack.Id, exportFailed(c, queueId, tack.Id, e.Message)});
            }
        }

        if (toProcessingQueue && !exported.isEmpty()) {
            // The new documents become visible and the tacks leave the store together: after a
            // stop before this point the next run writes the documents again, after it none.
            step(QStringLiteral("release"));
            {
                // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
                db::RetryTransactionScope([&] {
                    // State changes and deletions share this transaction. If they were split, a
                    // stop in between could leave a released document whose tack is still marked
                    // and would be exported a second time.
                    Transaction transaction(c);
                    // Covers each stack met in the queue, also those whose tacks all failed. The
                    // condition on the import state leaves documents of the stack that have
                    // already moved on untouched.
                    for (const QString &stack : std::as_const(stacks))
                        ExecuteBound(
                            c,
                            QStringLiteral("UPDATE zq_queue SET STATE = :IDLE WHERE STACKID = :STACKID AND "
                                           "STATE = :IMPORT AND SUBID = 0"),
                            {{"IDLE", Variant(stateWord(zqQS_Idle))},
                             {"STACKID", Variant(stack)},
                             {"IMPORT", Variant(stateWord(zqQS_Import))}},
                            CommandTimeout);
                    // Goes by the tacks written in this run, not by stack: a failed tack of a
                    // released stack keeps its row and blobs for the next attempt.
                    for (const QString &id : std::as_const(exported)) {
                        ExecuteBound(c,
                                     QStringLiteral("DELETE FROM ") + MetaTableName +
                                         QStringLiteral(" WHERE ID = :ID"),
                                     {{"ID", Variant(id)}}, CommandTimeout);
                        ExecuteBound(c,
                                     QStringLiteral("DELETE FROM ") + BlobTableName +
                                         QStringLiteral(" WHERE TACKID = :ID"),
                                     {{"ID", Variant(id)}}, CommandTimeout);
                    }
                    transaction.commit();
                });
            }
            step(QStringLiteral("released"));
            // Files go after the commit because they cannot be rolled back. Deleted earlier, they
            // would be missing for the next run if the transaction failed.
            for (const QString &file : std::as_const(blobFiles))
                TzqFiles::ForceDeleteFile(file);
            // The prefix comes from GetBlobAlternativeLink without an extension, so the pattern
            // removes every matching file that begins with it.
            for (const QString &prefix : std::as_const(previews))
                TzqFiles::DeleteFile32(prefix + QStringLiteral("*.*"), 0, false, false);
        }
    }
    {
        // A tack counts its failures on runs in a row: one that this run did not fail starts anew.
        std::lock_guard lock(d->ExportFailuresLock);
        // Both branches yield the next entry, since erase returns the one after the removed.
        // Example: a tack that failed in two runs and gets through the third loses its entry, and
        // a later failure counts as the first again. A run that ends early by an exception does
        // not get here and leaves the counts as they are.
        for (auto it = d->ExportFailures.begin(); it != d->ExportFailures.end();)
            it = failedNow.contains(it.key()) ? std::next(it) : d->ExportFailures.erase(it);
    }
    Log(zqLog_Info, QString::number(count) + QStringLiteral(" queue record") +
                        QString::fromLatin1(TzqStrings::Sps(count)) + QStringLiteral(" processed"));
    return count;
}

// Tells a fault of the database from a fault of the tack after an export failed. Only whether the
// query throws matters, not its result. It uses the run's own connection and the tack table, so
// trouble with either counts as no answer.
bool TzqYonxManager::databaseAnswers(db::Connection &Connection)
{
    try {
        OpenBoundQuery(Connection,
                       QStringLiteral("SELECT COUNT(*) AS N FROM ") + MetaTableName +
                           QStringLiteral(" WHERE ID = :ID"),
                       {{"ID", Variant(QString())}}, CommandTimeout);
        return true;
    } catch (const Exception &e) {
        qCWarning(lcYonx) << "export run ends: the database does not answer:" << e.Message;
        return false;
    }
}

// Records one more failure of a tack and decides whether it stays marked or goes to the error
// state. Returns the reason extended by that decision, which the caller puts into Failed. The
// counts live in memory under ExportFailuresLock.
QString TzqYonxManager::exportFailed(db::Connection &Connection, const QString &QueueId,
                                     const QString &TackId, const QString &Reason)
{
    qint32 runs = 0;
    qint64 since = 0;
    {
        std::lock_guard lock(d->ExportFailuresLock);
        // Adds an entry when the tack has none yet; a run count of 0 marks it as new just below.
        Private::ExportFailure &f = d->ExportFailures[TackId];
        // A different reason text starts the count and the clock again. Three runs failing with
        // the same text count 1, 2, 3; a fourth with another text is back at 1, with a new start
        // time.
        if (f.Runs == 0 || f.Reason != Reason) {
            f.Reason = Reason;
            f.Runs = 0;
            f.Since = QDateTime::currentSecsSinceEpoch();
        }
        // The values are copied out under the lock, so the decision and the database update below
        // do not hold it.
        runs = ++f.Runs;
        since = f.Since;
    }
    // A failure that can pass (the database, the disk, a destination in use) is tried again by
    // the next run; one that met the tack the same way on every run for long is set aside.
    if (runs < ExportRetries || QDateTime::currentSecsSinceEpoch() - since < ExportRetrySeconds)
        return Reason + QStringLiteral(" - the tack stays marked for export and the next run tries it again");
    // Reached when both limits are met. If, say, ExportRetries were 3 and ExportRetrySeconds 600,
    // a third equal failure after 120 seconds would still be retried, and one after 700 seconds
    // set aside. The condition on the export state leaves a tack alone whose state has changed in
    // the meantime.
    ExecuteBound(Connection,
                 QStringLiteral("UPDATE ") + MetaTableName +
                     QStringLiteral(" SET STATE = :NEWSTATE WHERE ID = :ID AND QUEUEID = :QUEUEID AND "
                                    "STATE = :STATE"),
                 {{"NEWSTATE", Variant(stateWord(zqQS_Error))},
                  {"ID", Variant(TackId)},
                  {"QUEUEID", Variant(QueueId)},
                  {"STATE", Variant(stateWord(zqQS_Export))}},
                 CommandTimeout);
    {
        std::lock_guard lock(d->ExportFailuresLock);
        // Forgets the count, so a tack that is marked for export again later gets the full number
        // of attempts.
        d->ExportFailures.remove(TackId);
    }
    const QString text = Reason + QStringLiteral(" - set aside in the error state after ") +
                         QString::number(runs) + QStringLiteral(" export runs that failed the same way");
    Log(zqLog_Error, QStringLiteral("tack ") + TackId + QStringLiteral(": ") + text);
    return text;
}

// Deletes documents of the stack that are still in the import state, which an earlier run wrote
// but did not release. Without this the new run would write the same tacks beside them, and the
// release by stack would make the old ones visible too.
void TzqYonxManager::removeUnfinishedImports(TzqQueueManager &ProcessingQueue, const QString &StackId)
{
    db::Connection &c = CreateMyADOConnection();
    QStringList ids;
    {
        // Uses the same conditions on state, stack and SUBID as the release, so it finds what a
        // release would have set to idle. The ids are collected first because the deletions change
        // the table being read.
        auto q = OpenBoundQuery(
            c,
            QStringLiteral("SELECT ID FROM zq_queue WHERE STATE = :STATE AND STACKID = :STACKID AND "
                           "SUBID = 0"),
            {{"STATE", Variant(stateWord(zqQS_Import))}, {"STACKID", Variant(StackId)}}, CommandTimeout);
        for (; !q->Eof(); q->Next())
            ids << q->FieldByName(QStringLiteral("ID")).AsString();
    }
    if (ids.isEmpty())
        return;
    Log(zqLog_Warning, QStringLiteral("found unfinished import task for stack with id ") + StackId +
                           QStringLiteral(" - deleting bad records"));
    qint32 deleted = 0;
    for (const QString &id : std::as_const(ids)) {
        // The processing-queue store removes the document's rows and its files together.
        if (!ProcessingQueue.DeleteQueueRecord(id.toLatin1(), kExportUploader))
            throw Exception(ProcessingQueue.Message);
        // Counts for the log. A deletion that fails has already thrown, so the tack being
        // processed fails before a new document is written for it.
        ++deleted;
    }
    Log(zqLog_Warning, QString::number(deleted) + QStringLiteral(" record") +
                           QString::fromLatin1(TzqStrings::Sps(deleted)) + QStringLiteral(" deleted"));
}

// Writes one tack as a document to the processing queue: settings of the work queue first, then
// the tack's own values through FillFromTack, then its blobs, and last the call that stores it
// all. Throws when a blob file is missing or the store refuses; BlobFiles and Previews are then
// unchanged, so the release does not delete files of a tack that was not written.
void TzqYonxManager::exportTack(TzqQueueManager &ProcessingQueue, const TzqYonxWorkQueue &Queue,
                                const QString &TackId, QStringList &BlobFiles, QStringList &Previews,
                                const std::function<void(TDocumentQueueRecord &)> &FillFromTack)
{
    TDocumentQueueRecord r;
    InitQueueRecord(r);
    // The document takes over the id of the tack, and its blobs keep theirs further down.
    r.Id = TIdType(TackId);
    // Keeps the document out of sight until the release sets it to idle, and lets a later run
    // recognise it as unfinished.
    r.State = zqQS_Import;
    r.Task = Queue.Task;
    r.Application = kExportUploader;
    r.Priority = Queue.Priority;
    r.Destination = Queue.ExportDestination;
    r.ExportTitle = Queue.ExportSubject;
    r.ExportService = Queue.ExportService;
    r.ExportScheme = Queue.ExportScheme;
    r.ConvertScheme = Queue.ConversionScheme;
    r.ScriptScheme = Queue.PreScriptScheme;
    r.PostScriptScheme = Queue.PostScriptScheme;
    r.Project = Queue.Project;
    r.Origin = BuildRepositoryPath(QStringLiteral("ZQYONX"), Queue.Name);
    FillFromTack(r);

    // Collected locally and handed to the caller only after the document is stored.
    QStringList files;
    QStringList prefixes;
    // The order by SORTID and CREATIONDATE sets the order in which the blobs are added to the
    // document.
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT ") + QLatin1String(kBlobColumns) +
                                QStringLiteral(",BLOBDATA FROM ") + BlobTableName +
                                QStringLiteral(" WHERE TACKID = :TACKID ORDER BY SORTID,CREATIONDATE"),
                            {{"TACKID", Variant(TackId)}}, CommandTimeout);
    for (; !q->Eof(); q->Next()) {
        const QString id = q->FieldByName(QStringLiteral("ID")).AsString();
        const QString name = q->FieldByName(QStringLiteral("BLOBNAME")).AsString();
        const QString extension = q->FieldByName(QStringLiteral("EXTENSION")).AsString();
        const QString mimeType = q->FieldByName(QStringLiteral("MIMETYPE")).AsString();
        const QByteArray stored = bytesOf(*q, "BLOBDATA");
        if (!stored.isEmpty()) {
            // A blob kept in the table travels with its bytes.
            const bool compressed =
                TzqConversion::SingleByteStrToBool(q->FieldByName(QStringLiteral("COMPRESSED")).AsString());
            const QByteArray data = compressed ? TzqStrings::DecompressString(stored) : stored;
            SetQueueBlob(r, QString(), name, data, mimeType, extension, false, QString(), QString(),
                         id.toLatin1(), -1, -1, zqCM_None);
        } else {
            // A row without stored bytes has its content in a file. A missing file stops the tack
            // here, before anything is stored, so no document with a gap is created.
            const QString file = blobFileOfRow(*q);
            if (!QFileInfo(file).isFile())
                throw Exception(QStringLiteral("blob file ") + file + QStringLiteral(" not found"));
            SetQueueBlob(r, file, name, QByteArray(), mimeType, extension, false, QString(), QString(),
                         id.toLatin1(), -1, -1, zqCM_None);
            // Remembered for deletion after the release. The store is asked to copy, not to move,
            // so the original is still there if the run stops first.
            files << file;
        }
        // Collected for table blobs as well as for files, as the preview files are found by blob
        // id in both cases.
        prefixes << GetBlobAlternativeLink(TIdType(id), -1);
    }
    if (!ProcessingQueue.CreateQueueRecord(r, zqBD_FileSystem, zqTM_Copy, kExportUploader))
        throw Exception(ProcessingQueue.Message);
    // From here on the caller owns the clean-up of these files.
    BlobFiles << files;
    Previews << prefixes;
}

// Moves one tack into another work queue in a fixed order: copy the files, change the rows in one
// transaction, delete the source files. A stop at any step leaves the rows pointing at a queue
// whose files exist. It returns without an exception when the destination is unknown or in use, so
// neither case counts as a failed export.
void TzqYonxManager::moveTack(const TzqYonxWorkQueue &Queue, const QString &TackId, const QString &UserName,
                              const QString &Client, const QByteArray &MetaData)
{
    QString destination = Queue.DestinationQueue;
    QString user = Queue.DestinationUser;
    // The tack's fields are unpacked only when a placeholder is present.
    if (destination.contains(u'%') || user.contains(u'%')) {
        TzqMetaData fields;
        BufferToMetaData(MetaData, fields);
        // Puts field values in place of a percent sign followed by the field's internal name. With
        // a field F1 holding North, the destination IN_%F1 becomes IN_North. The general
        // placeholders are resolved after the fields.
        for (const TzqMetaField &f : std::as_const(fields)) {
            destination.replace(u'%' + f.IntField, f.Value);
            user.replace(u'%' + f.IntField, f.Value);
        }
        destination = TzqStrings::CheckDefaultPlaceHolders(destination, UserName, Client);
        user = TzqStrings::CheckDefaultPlaceHolders(user, UserName, Client);
    }
    destination = destination.trimmed();
    user = user.trimmed();
    // Index values choose only among the queues that exist (an unknown name is not created, and
    // never names a folder of its own).
    const auto [queues, index] = findWorkQueue(destination);
    db::Connection &c = CreateMyADOConnection();
    if (index < 0) {
        Log(zqLog_Warning, QStringLiteral("destination queue ") + destination +
                               QStringLiteral(" not found - removing export state on tack ") + TackId);
        // Back to idle, since later runs would otherwise meet the same unknown name again and
        // again. The tack stays in its present queue.
        ExecuteBound(c,
                     QStringLiteral("UPDATE ") + MetaTableName +
                         QStringLiteral(" SET STATE = :NEWSTATE WHERE QUEUEID = :QUEUEID AND ID = :TACKID"),
                     {{"NEWSTATE", Variant(stateWord(zqQS_Idle))},
                      {"QUEUEID", Variant(Queue.Id.toString())},
                      {"TACKID", Variant(TackId)}},
                     CommandTimeout);
        return;
    }
    const TzqYonxWorkQueue &target = queues->at(index);
    // The tack keeps its export state here, so the next run tries the move again.
    if (!IsDestinationQueueFree(Queue, target.Name)) {
        Log(zqLog_Note, QStringLiteral("queue ") + destination + QStringLiteral(" is in use"));
        return;
    }
    Log(zqLog_Debug,
        QStringLiteral("moving record to queue ") + destination + QStringLiteral(" (") + user + u')');
    // Without a configured destination user the tack stays with its present one.
    const QString newUser = user.isEmpty() ? UserName : user;

    QList<std::pair<QString, QString>> files; // (source, target)
    QSet<QString> ownNamed;                   // targets named by their blob's id
    {
        auto q = OpenBoundQuery(
            c,
            QStringLiteral("SELECT ID,QUEUEID,TACKID,EXTENSION,BLOBLINK,BLOBDATA FROM ") + BlobTableName +
                QStringLiteral(" WHERE QUEUEID = :QUEUEID AND TACKID = :TACKID"),
            {{"QUEUEID", Variant(Queue.Id.toString())}, {"TACKID", Variant(TackId)}}, CommandTimeout);
        for (; !q->Eof(); q->Next()) {
            if (!bytesOf(*q, "BLOBDATA").isEmpty())
                continue; // kept in the table: nothing to move on disk
            const QString source = blobFileOfRow(*q);
            // The copy keeps the file name and changes just the folder.
            const QString copy = queueFolder(target.Id) + QFileInfo(source).fileName();
            // A name made of blob id and extension belongs to this blob alone, so a file of that
            // name in the target folder can be an earlier copy of it. Under another name an
            // existing file may belong to something else and is not reused.
            if (QFileInfo(source).fileName() == q->FieldByName(QStringLiteral("ID")).AsString() +
                                                    q->FieldByName(QStringLiteral("EXTENSION")).AsString())
                ownNamed << copy;
            files.append({source, copy});
        }
    }
    QStringList created; // only what this move wrote is taken back
    try {
        for (const auto &[source, copy] : std::as_const(files)) {
            TzqFiles::CreatePath(TzqFiles::CheckPathExt(QFileInfo(copy).absolutePath()), true);
            // A run killed between its copies and its commit left them behind: a file named by
            // this blob's id with the same bytes is that copy, and is taken as it is (and left
            // alone when this move is taken back). Any other file there is never overwritten.
            if (ownNamed.contains(copy) && sameFileContent(source, copy))
                continue;
            // An existing file that was not accepted as an earlier copy makes the move fail
            // instead of being overwritten.
            if (QFileInfo::exists(copy) || !TzqFiles::CopyFile32(source, copy))
                throw Exception(QStringLiteral("copy blob file from ") + source + QStringLiteral(" to ") +
                                copy + QStringLiteral(" failed"));
            // Entered after a successful copy, so the rollback cannot delete a file that was there
            // before.
            created << copy;
        }
        {
            // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
            db::RetryTransactionScope([&] {
                // Blob rows and tack row change queue together, so no reader sees a tack in one
                // queue and its blobs in another.
                Transaction transaction(c);
                ExecuteBound(
                    c,
                    QStringLiteral("UPDATE ") + BlobTableName +
                        QStringLiteral(" SET QUEUEID = :NEWQUEUEID, USERNAME = :NEWUSERNAME WHERE QUEUEID = "
                                       ":QUEUEID AND TACKID = :TACKID"),
                    {{"NEWQUEUEID", Variant(target.Id.toString())},
                     {"NEWUSERNAME", Variant(newUser)},
                     {"QUEUEID", Variant(Queue.Id.toString())},
                     {"TACKID", Variant(TackId)}},
                    CommandTimeout);
                // Setting the state to idle along with the new queue ends the export mark, so the
                // tack is not picked up again in its new place.
                ExecuteBound(c,
                             QStringLiteral("UPDATE ") + MetaTableName +
                                 QStringLiteral(
                                     " SET QUEUEID = :NEWQUEUEID, STATE = :NEWSTATE, USERNAME = :NEWUSERNAME "
                                     "WHERE QUEUEID = :QUEUEID AND ID = :TACKID"),
                             {{"NEWQUEUEID", Variant(target.Id.toString())},
                              {"NEWSTATE", Variant(stateWord(zqQS_Idle))},
                              {"NEWUSERNAME", Variant(newUser)},
                              {"QUEUEID", Variant(Queue.Id.toString())},
                              {"TACKID", Variant(TackId)}},
                             CommandTimeout);
                transaction.commit();
            });
        }
    } catch (...) {
        // Catches every kind of exception, because the copies have to go whatever the cause. The
        // source files have not been touched yet.
        Log(zqLog_Warning, QStringLiteral("transaction and file rollback"));
        for (const QString &copy : std::as_const(created))
            if (!TzqFiles::ForceDeleteFile(copy))
                Log(zqLog_Warning, QStringLiteral("deleting blob file ") + copy + QStringLiteral(" failed"));
        // Passed on so that ProcessExportRecords records the failure and the tack stays marked for
        // another attempt.
        throw;
    }
    // The rows already name the new queue, so a source file that cannot be deleted is a leftover
    // and no reason to fail the move; it is logged and the loop goes on.
    for (const auto &[source, copy] : std::as_const(files))
        if (!TzqFiles::ForceDeleteFile(source))
            Log(zqLog_Warning, QStringLiteral("deleting blob file ") + source + QStringLiteral(" failed"));
}

} // namespace zq
