// Deleting documents of the processing queue and changing their states.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_store_p.h"
#include "system/zqFiles.h"
#include "text/zqDateTime.h"

#include <QtCore/QFileInfo>

#include <chrono>
#include <map>
#include <thread>

using namespace zq::rtl;
using namespace zq::queue_p;

namespace zq {

namespace {

// The one word used both for the comparison in collect and for the PROCSTATE parameter of the
// statements, so memory and database test the same state.
const QString kProcessing = QString::fromLatin1(GetQueueStateStr(zqQS_Processing));

// The rows of the documents a query found: ids in the order found, each with the files of
// its rows and whether its document row is being processed.
struct FoundDocument
{
    // Paths as deleteFiles needs them, not the bare names in BLOBLINK; unnamedFiles turns them
    // back into names for its query.
    QStringList files;
    // Tells a document row that was never found from one that a DELETE no longer matched;
    // deleteDocument treats the two differently.
    bool hasDocumentRow = false;
    bool processing = false;
};
struct FoundDocuments
{
    // Kept beside the map because the map sorts by id and would lose the order of the query.
    QStringList ids;
    std::map<QString, FoundDocument> byId;
};

FoundDocuments collect(db::DataSet &q, const QString &blobPath)
{
    FoundDocuments found;
    // The fields are looked up once and then read for each row the loop moves to.
    const db::Field id = q.FieldByName(QStringLiteral("ID"));
    const db::Field subId = q.FieldByName(QStringLiteral("SUBID"));
    const db::Field state = q.FieldByName(QStringLiteral("STATE"));
    const db::Field link = q.FieldByName(QStringLiteral("BLOBLINK"));
    for (; !q.Eof(); q.Next()) {
        const QString key = id.AsString();
        // The rows of a document need not be neighbours: a later row finds the entry of the first,
        // adds its file there, and the id is listed only once.
        auto [it, fresh] = found.byId.try_emplace(key);
        if (fresh)
            found.ids << key;
        // Only a file of the blob folder is ever deleted, whatever the row says.
        const QString name = linkFileName(link.AsString());
        // Without this test a row with no file would add the bare folder path to the files.
        if (!name.isEmpty())
            it->second.files << blobPath + name;
        // The row with SUBID 0 is the document row and alone decides the state. The other rows
        // contribute nothing but their files.
        if (subId.AsInteger() == 0) {
            it->second.hasDocumentRow = true;
            it->second.processing = state.AsString() == kProcessing;
        }
    }
    return found;
}

// Deletes the rows of a document unless its document row is being processed (also when a
// service claimed it after it was read). True when the document is gone.
bool deleteDocument(db::Connection &c, const QString &table, const QString &id, const FoundDocument &doc)
{
    // Saves the statements when the state read earlier already rules the document out. The
    // condition in the DELETE below covers a state that changed since.
    if (doc.processing)
        return false;
    // The document row goes first, and its state is tested in the same statement that deletes it,
    // so no service can claim it between test and delete. NULL needs its own test: in SQL, NOT
    // NULL = 'x' is neither true nor false, and such a row would never match.
    const int documentRows = execute(
        c,
        QStringLiteral("DELETE FROM ") + table +
            QStringLiteral(" WHERE ID = :ID AND SUBID = 0 AND (STATE IS NULL OR NOT STATE = :PROCSTATE)"),
        {{"ID", text(id)}, {"PROCSTATE", text(kProcessing)}});
    // A document row was known but none was deleted, so the document was claimed or is gone, and
    // its other rows are left untouched. A document found without a document row passes on, and
    // its leftover rows are deleted below.
    if (doc.hasDocumentRow && documentRows == 0)
        return false;
    execute(c, QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID = :ID"),
            {{"ID", text(id)}});
    return true;
}

// The files no row of the table names any more (a file that another document's row names is
// that document's page and stays).
QStringList unnamedFiles(db::Connection &c, const QString &table, const QStringList &files)
{
    // Has to run after the DELETE statements and in their transaction: before them, a document's
    // own rows would still count as naming its files.
    QStringList out;
    for (const QString &file : files) {
        // BLOBLINK is compared with the bare file name, so the folder is stripped first. A path
        // that yields no name is dropped from the result and its file is not deleted.
        const QString name = linkFileName(file);
        if (name.isEmpty())
            continue;
        const auto q = openQuery(c,
                                 QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
                                     QStringLiteral(" WHERE BLOBLINK = :BLOBLINK"),
                                 {{"BLOBLINK", text(name)}});
        if (q->FieldByName(QStringLiteral("N")).AsInteger() > 0)
            qCInfo(lcQueue) << "queue store: the blob file" << file
                            << "stays: another document's row names it";
        else
            out << file;
    }
    return out;
}

void deleteFiles(const QStringList &files)
{
    // A file that is already missing is passed over in silence, so a path listed twice does no
    // harm. A file that cannot be deleted is only logged, as the function reports nothing to its
    // callers.
    for (const QString &file : files)
        if (QFileInfo(file).isFile() && !TzqFiles::ForceDeleteFile(file))
            qCWarning(lcQueue) << "queue store: cannot delete the blob file" << file;
}

} // namespace

bool TzqQueueManager::DeleteQueueRecord(const QByteArray &Id, const QString &UserName)
{
    // The document is read before the loop because its blob links are needed to find the files. If
    // it cannot be read, the method ends here without retrying.
    TDocumentQueueRecord document;
    if (!GetQueueRecord(document, TIdType(Id), -1, false))
        return false;
    Message.clear();
    const QString id = QString::fromLatin1(Id);
    bool deleted = false;
    bool spared = false;
    QStringList files;
    // Tries until the document is deleted or turns out to be in process, at most 100 times. With
    // 250 ms before each attempt but the first, the waits add up to 99 * 0.25 = 24.75 seconds at
    // most, and the caller is blocked for that time.
    for (int attempt = 0; attempt < 100 && !deleted && !spared; ++attempt) {
        if (attempt > 0)
            // The wait holds no lock: other users of this store go on meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Taken anew in each pass and released at its end, so the sleep of the next pass runs
        // without it.
        std::lock_guard lock(DatabaseLock);
        try {
            // Inside the try block, so that a refused table name ends in Message like a database
            // error does.
            const QString table = checkedTable(QueueTableName);
            FoundDocument doc;
            // GetQueueRecord has found the document, so a DELETE that hits no document row must
            // mean it was spared. The processing flag stays false, which leaves the decision to
            // the state in the database at that moment.
            doc.hasDocumentRow = true;
            for (const TzqBlob &blob : std::as_const(document.Blobs))
                if (!blob.BlobLink.isEmpty())
                    doc.files << blob.BlobLink;
            // A document that is spared changed nothing: committing it costs nothing.
            db::RunTransaction(d->Connection, [&] {
                deleted = deleteDocument(d->Connection, table, id, doc);
                // Assigned and not appended, so a second run of the transaction starts from a
                // fresh list. The files are looked up after the rows are deleted, as unnamedFiles
                // requires.
                files = deleted ? unnamedFiles(d->Connection, table, doc.files) : QStringList();
            });
            if (!deleted) {
                // Being processed is an answer and not an error: it ends the loop at once instead
                // of waiting for the service to finish.
                spared = true;
                Message = QStringLiteral("queue record with id ") + id +
                          QStringLiteral(" is being processed and was not deleted");
            }
        } catch (...) {
            failed(*this, QStringLiteral("error deleting queue record with id ") + id + QStringLiteral(" (") +
                              rtl::exceptionMessage(std::current_exception()) + u')');
        }
    }
    if (!deleted) {
        // A spared document is reported through Message and the result only. The error log is for
        // attempts that failed, and carries the text of the last one.
        if (!spared)
            d->ConsoleTools->DocLog(
                zqLog_Error,
                QStringLiteral("cannot delete document from processing queue (") + Message + u')',
                TIdType(Id), TIdType(), QStringLiteral("localhost"), UserName, QString(), {});
        return false;
    }
    deleteFiles(files);
    d->ConsoleTools->DocLog(zqLog_Delete, QStringLiteral("document deleted from processing queue"),
                            TIdType(Id), TIdType(), QStringLiteral("localhost"), UserName, QString(), {});
    return true;
}

namespace {

// Deletes, in one transaction, the documents the query finds that are not being processed;
// their files go after the commit. The ids deleted.
QStringList deleteFound(TzqQueueManager &store, db::Connection &c, const QString &table,
                        const QString &select, std::initializer_list<Binding> bindings)
{
    QStringList deleted;
    QStringList files;
    // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
    db::RunTransaction(c, [&] {
        // Without clearing both lists, a repeated run would add to the ids and files of the run
        // that was rolled back.
        deleted.clear();
        files.clear();
        auto q = openQuery(c, select, bindings);
        const FoundDocuments found = collect(*q, store.BlobPath);
        // The query is released before the first DELETE uses the same connection. Its rows have
        // been copied into found, so nothing is read from it later.
        q.reset();
        for (const QString &id : found.ids) {
            const FoundDocument &doc = found.byId.at(id);
            // A document in process is skipped and the rest are still deleted, so one busy
            // document does not hold up the others.
            if (deleteDocument(c, table, id, doc)) {
                deleted << id;
                files << doc.files;
            }
        }
        // Done once after all documents are deleted. If two of them share a file, checking after
        // the first would still find the second one's row and keep the file for good.
        files = unnamedFiles(c, table, files);
    });
    // Reached only when the transaction went through: if it throws, the files stay, as do the rows
    // that name them. Both callers hold DatabaseLock during this call.
    deleteFiles(files);
    return deleted;
}

} // namespace

// Covers every document with this stack id and key hash. True means that the deletion ran without
// error: no match, or a match that is being processed, gives true as well and shows only in the
// missing log entry.
bool TzqQueueManager::DeleteQueueRecord(const QByteArray &StackId, const QByteArray &KeyHash,
                                        const QString &UserName)
{
    QStringList deleted;
    {
        std::lock_guard lock(DatabaseLock);
        Message.clear();
        try {
            const QString table = checkedTable(QueueTableName);
            // The inner SELECT finds the documents by their document rows, the outer one fetches
            // all rows of these ids. Filtering directly would miss the files named by rows with
            // another SUBID.
            deleted = deleteFound(
                *this, d->Connection, table,
                QStringLiteral("SELECT ID,SUBID,STATE,BLOBLINK FROM ") + table +
                    QStringLiteral(" WHERE ID IN (SELECT ID FROM ") + table +
                    QStringLiteral(" WHERE STACKID = :STACKID AND KEYHASH = :KEYHASH AND SUBID = 0)"),
                {{"STACKID", text(StackId)}, {"KEYHASH", text(KeyHash)}});
        } catch (...) {
            return failed(*this, QStringLiteral("error deleting queue records with stackid ") +
                                     QString::fromLatin1(StackId) + QStringLiteral(" and keyhash ") +
                                     QString::fromLatin1(KeyHash) + QStringLiteral(" (") +
                                     rtl::exceptionMessage(std::current_exception()) + u')');
        }
    }
    // Logged after the lock is released, one entry per document that was really deleted.
    for (const QString &id : std::as_const(deleted))
        d->ConsoleTools->DocLog(zqLog_Delete, QStringLiteral("document deleted from processing queue"),
                                TIdType(id), TIdType(), QStringLiteral("localhost"), UserName, QString(), {});
    return true;
}

// The query has no condition, yet documents in process survive, because deleteFound leaves the
// decision to deleteDocument.
bool TzqQueueManager::DeleteAllQueueRecords(const QString &UserName)
{
    QStringList deleted;
    {
        std::lock_guard lock(DatabaseLock);
        Message.clear();
        try {
            const QString table = checkedTable(QueueTableName);
            deleted = deleteFound(*this, d->Connection, table,
                                  QStringLiteral("SELECT ID,SUBID,STATE,BLOBLINK FROM ") + table, {});
        } catch (...) {
            return failed(*this, QStringLiteral("error deleting all queue records (") +
                                     rtl::exceptionMessage(std::current_exception()) + u')');
        }
    }
    for (const QString &id : std::as_const(deleted))
        d->ConsoleTools->DocLog(zqLog_Delete, QStringLiteral("document deleted from processing queue"),
                                TIdType(id), TIdType(), QStringLiteral("localhost"), UserName, QString(), {});
    return true;
}

bool TzqQueueManager::ResetAllQueueRecords(const QString &)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    try {
        // One stamp for both columns, so RETRYDATE and CHANGEDATE agree and the documents are due
        // at once.
        const QString now = stamp(Now());
        // One statement for the whole table, so the state is tested as the row is changed and a
        // document in process keeps its state. Rows with another SUBID are not touched.
        execute(d->Connection,
                QStringLiteral("UPDATE ") + checkedTable(QueueTableName) +
                    QStringLiteral(
                        " SET STATE = :STATE, RETRIES = :RETRIES, RETRYDATE = :RETRYDATE, CHANGEDATE = "
                        ":CHANGEDATE WHERE NOT STATE = :PROCSTATE AND SUBID = 0"),
                {{"STATE", text(GetQueueStateStr(zqQS_Idle))},
                 {"RETRIES", Variant(qint32(0))},
                 {"RETRYDATE", text(now)},
                 {"CHANGEDATE", text(now)},
                 {"PROCSTATE", text(kProcessing)}});
        return true;
    } catch (...) {
        return failed(*this, QStringLiteral("error resetting all queue records (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

bool TzqQueueManager::SuspendAllQueueRecords(const QString &)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    try {
        // Changes the state and the change date only. RETRIES and RETRYDATE keep their values,
        // unlike in SuspendQueueRecord, which sets both through restate.
        execute(d->Connection,
                QStringLiteral("UPDATE ") + checkedTable(QueueTableName) +
                    QStringLiteral(
                        " SET STATE = :STATE, CHANGEDATE = :CHANGEDATE WHERE NOT STATE = :PROCSTATE AND "
                        "SUBID = 0"),
                {{"STATE", text(GetQueueStateStr(zqQS_OnHold))},
                 {"CHANGEDATE", text(stamp(Now()))},
                 {"PROCSTATE", text(kProcessing)}});
        return true;
    } catch (...) {
        return failed(*this, QStringLiteral("error suspending all queue records (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

namespace {

// Sets a document row's state, retries and retry date.
void restate(db::Connection &c, const QString &table, const QString &id, TzqQueueState state,
             TDateTime retryDate)
{
    // There is no condition on the present state: a document that is being processed is changed as
    // well, unlike in the two methods for all records. The retry count always starts again at 0.
    execute(
        c,
        QStringLiteral("UPDATE ") + table +
            QStringLiteral(" SET STATE = :STATE, RETRIES = :RETRIES, RETRYDATE = :RETRYDATE, CHANGEDATE = "
                           ":CHANGEDATE WHERE ID = :KEYNAME AND SUBID = 0"),
        {{"STATE", text(GetQueueStateStr(state))},
         {"RETRIES", Variant(qint32(0))},
         {"RETRYDATE", text(stamp(retryDate))},
         {"CHANGEDATE", text(stamp(Now()))},
         {"KEYNAME", text(id)}});
}

} // namespace

// The result says that the statement ran, not that a row was found: an unknown id also gives true
// and a log entry.
bool TzqQueueManager::ResetQueueRecord(const QByteArray &Id, const QString &UserName)
{
    {
        std::lock_guard lock(DatabaseLock);
        Message.clear();
        try {
            // The current time as retry date makes the document due immediately.
            restate(d->Connection, checkedTable(QueueTableName), QString::fromLatin1(Id), zqQS_Idle, Now());
        } catch (...) {
            return failed(*this, QStringLiteral("error reseting queue record with id ") +
                                     QString::fromLatin1(Id) + QStringLiteral(" (") +
                                     rtl::exceptionMessage(std::current_exception()) + u')');
        }
    }
    d->ConsoleTools->DocLog(QStringLiteral("reset"), QStringLiteral("document state resetted"), TIdType(Id),
                            TIdType(), QStringLiteral("localhost"), UserName, QString(), {}, zqLog_Unknown);
    return true;
}

bool TzqQueueManager::SuspendQueueRecord(const QByteArray &Id, qint32 Days, const QString &UserName)
{
    {
        std::lock_guard lock(DatabaseLock);
        Message.clear();
        try {
            // A TDateTime counts in days with the time as fraction, so adding Days keeps the time
            // of day: 45000.5 plus 3 is 45003.5, noon three days later.
            restate(d->Connection, checkedTable(QueueTableName), QString::fromLatin1(Id), zqQS_OnHold,
                    TDateTime(double(Now()) + Days));
        } catch (...) {
            return failed(*this, QStringLiteral("error suspending queue record with id ") +
                                     QString::fromLatin1(Id) + QStringLiteral(" (") +
                                     rtl::exceptionMessage(std::current_exception()) + u')');
        }
    }
    d->ConsoleTools->DocLog(QStringLiteral("suspend"), QStringLiteral("document suspended"), TIdType(Id),
                            TIdType(), QStringLiteral("localhost"), UserName, QString(), {}, zqLog_Unknown);
    return true;
}

namespace {

// Sets the state of the document rows whose KEYCOLUMN holds KEY; the failure text names them
// with WHAT ("queue state" / "for record with id", ...).
bool setState(TzqQueueManager &store, db::Connection &c, const char *keyColumn, const QByteArray &key,
              TzqQueueState state, const QString &what, const QString &whose)
{
    // Taken here for both public setters, which must not hold it themselves unless the mutex
    // allows that.
    std::lock_guard lock(store.DatabaseLock);
    store.Message.clear();
    const QString word = QString::fromLatin1(GetQueueStateStr(state));
    try {
        // A column name cannot be bound as a parameter, so keyColumn goes into the statement text
        // and has to be a fixed name from the code, as in both callers. Only STATE changes:
        // retries, retry date and change date stay, unlike in restate.
        execute(c,
                QStringLiteral("UPDATE ") + checkedTable(store.QueueTableName) +
                    QStringLiteral(" SET STATE = :STATE WHERE ") + QLatin1String(keyColumn) +
                    QStringLiteral(" = :KEYNAME AND SUBID = 0"),
                {{"STATE", text(word)}, {"KEYNAME", text(key)}});
        return true;
    } catch (...) {
        return failed(store, QStringLiteral("error setting ") + what + QStringLiteral(" \"") + word +
                                 QStringLiteral("\" ") + whose + QString::fromLatin1(key) +
                                 QStringLiteral(" (") + rtl::exceptionMessage(std::current_exception()) +
                                 u')');
    }
}

} // namespace

bool TzqQueueManager::SetQueueRecordState(const QByteArray &Id, TzqQueueState State)
{
    return setState(*this, d->Connection, "ID", Id, State, QStringLiteral("queue state"),
                    QStringLiteral("for record with id "));
}

// One call can change many documents, since all document rows of the stack are matched whatever
// state they are in.
bool TzqQueueManager::SetStackRecordsState(const QByteArray &StackId, TzqQueueState State)
{
    return setState(*this, d->Connection, "STACKID", StackId, State, QStringLiteral("stack state"),
                    QStringLiteral("for records with stackid "));
}

} // namespace zq
