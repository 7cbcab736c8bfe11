// Reading the processing queue: one document, counts, header pages and the processing pick.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_store_p.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"

using namespace zq::rtl;
using namespace zq::queue_p;

namespace zq {

namespace {

// Reads rows of the queue table into records: one document with its blobs, a count of documents,
// or a list of headers. A document is a group of rows with the same ID, and its row with SUBID 0
// stands for it in counts and pages. The public methods hold DatabaseLock, clear Message first and
// turn an exception into a message with false or -1. Both header lists end in readHeaders, so
// their statements must deliver the columns that HeaderFields looks up. Filter values travel
// through filterConditions into the statement as parameters and are bound by bindConditions before
// the query opens.
const QString kHeaderColumns =
    QStringLiteral("ID,SUBID,STACKID,STATE,TASK,RETRIES,CREATIONDATE,CHANGEDATE,RETRYDATE,PRIORITY,USERNAME,"
                   "CLIENT,APPLICATION,ORIGIN,BLOBNAME,SUBJECT,MESSAGES");
// Higher priority first, then the older document. With priorities 5 and 1, a document of priority
// 5 created at 11:00 comes before one of priority 1 created at 09:00, but after one of priority 5
// created at 10:00.
const QString kHeaderOrder = QStringLiteral(" ORDER BY PRIORITY DESC, CREATIONDATE");

// Dates are stored as time stamp text. An empty column gives the value 0.0 and is not handed to
// the parser.
TDateTime stampValue(const db::Field &field)
{
    const QString text = field.AsString();
    return text.isEmpty() ? TDateTime(0.0) : TzqDateTime::TimeStampStrToDateTime(text);
}

// The header columns of an open query, looked up once for all its rows.
struct HeaderFields
{
    // The fields are taken from the query once and then read again for each row, so they follow
    // the query's current position. The query must stay alive and open as long as this object is
    // used.
    explicit HeaderFields(db::DataSet &q)
        : id(q.FieldByName(QStringLiteral("ID"))), stackId(q.FieldByName(QStringLiteral("STACKID"))),
          state(q.FieldByName(QStringLiteral("STATE"))), task(q.FieldByName(QStringLiteral("TASK"))),
          retries(q.FieldByName(QStringLiteral("RETRIES"))),
          creationDate(q.FieldByName(QStringLiteral("CREATIONDATE"))),
          changeDate(q.FieldByName(QStringLiteral("CHANGEDATE"))),
          retryDate(q.FieldByName(QStringLiteral("RETRYDATE"))),
          priority(q.FieldByName(QStringLiteral("PRIORITY"))),
          userName(q.FieldByName(QStringLiteral("USERNAME"))),
          client(q.FieldByName(QStringLiteral("CLIENT"))),
          application(q.FieldByName(QStringLiteral("APPLICATION"))),
          origin(q.FieldByName(QStringLiteral("ORIGIN"))),
          blobName(q.FieldByName(QStringLiteral("BLOBNAME"))),
          subject(q.FieldByName(QStringLiteral("SUBJECT"))),
          messages(q.FieldByName(QStringLiteral("MESSAGES")))
    {}
    // Sets only what the header columns deliver. The other members, such as Project, StateStr and
    // the metadata buffers, keep what the record had before. State or task text that is not
    // recognised becomes the unknown value.
    void fill(TDocumentQueueRecord &r) const
    {
        r.Id = TIdType(id.AsString());
        r.StackId = TIdType(stackId.AsString());
        r.State = GetQueueState(state.AsString(), zqQS_Unknown);
        r.Task = GetQueueTask(task.AsString(), TzqQueueTask::zqQT_Unknown);
        r.Retries = retries.AsInteger();
        r.Priority = priority.AsInteger();
        r.CreationDate = stampValue(creationDate);
        r.ChangeDate = stampValue(changeDate);
        r.RetryDate = stampValue(retryDate);
        r.UserName = userName.AsString();
        r.Client = client.AsString();
        r.Application = application.AsString();
        r.Origin = origin.AsString();
        r.Subject = subject.AsString();
        r.Messages = messages.AsString();
        // The name travels in a single blob entry that has no size, link or data. Blobs therefore
        // holds one entry for every header, even for a document without blobs, and its length says
        // nothing about how many there are.
        TzqBlob blob;
        blob.BlobName = blobName.AsString();
        r.Blobs = {blob};
    }
    db::Field id, stackId, state, task, retries, creationDate, changeDate, retryDate, priority, userName,
        client, application, origin, blobName, subject, messages;
};

// Reads up to Count header rows; a failure keeps the entries read before it.
void readHeaders(db::DataSet &q, TDocumentQueueRecords &list, qint32 count)
{
    // Reading starts at the query's current row, so rows the caller has already stepped over stay
    // skipped.
    const HeaderFields fields(q);
    list.reserve(qMin(count, q.RecordCount()));
    // The limit is compared with the list's own size, which is why both callers clear the list
    // first. With a count of 20 and 500 rows the loop ends after the twentieth, even if the
    // statement itself has no limit.
    for (; !q.Eof() && list.size() < count; q.Next()) {
        TDocumentQueueRecord r;
        fields.fill(r);
        list.append(std::move(r));
    }
}

// One equality test of a statement. The column and parameter names become part of the SQL text and
// must be constants from this code; only the value may come from a caller, since it is bound.
struct FilterCondition
{
    const char *column;
    const char *param;
    rtl::Variant value;
};

// The filter fields that take part, in the order the statements name them.
QList<FilterCondition> filterConditions(const TzqQueueFilter &f)
{
    QList<FilterCondition> out;
    // An empty filter field means no restriction and adds nothing. With only State and Host set,
    // the result is two entries, which become STATE = :STATE and CLIENT = :CLIENT.
    auto add = [&](bool active, const char *column, const char *param, const rtl::Variant &value) {
        if (active)
            out.append({column, param, value});
    };
    add(!f.State.isEmpty(), "STATE", "STATE", text(f.State));
    add(!f.Task.isEmpty(), "TASK", "TASK", text(f.Task));
    // Retries and Priority are tested as text, so a filter of "0" is a real condition and selects
    // the documents with zero retries.
    add(!f.Retries.isEmpty(), "RETRIES", "RETRIES", text(f.Retries));
    add(!f.Priority.isEmpty(), "PRIORITY", "PRIORITY", text(f.Priority));
    add(!f.Application.isEmpty(), "APPLICATION", "APPLICATION", text(f.Application));
    add(!f.Origin.isEmpty(), "ORIGIN", "ORIGIN", text(f.Origin));
    add(!f.Project.isEmpty(), "PROJECT", "PROJECT", text(f.Project));
    add(!f.Username.isEmpty(), "USERNAME", "USERNAME", text(f.Username));
    add(!f.Host.isEmpty(), "CLIENT", "CLIENT", text(f.Host));
    return out;
}

void bindConditions(db::DataSet &q, const QList<FilterCondition> &conditions)
{
    // Needs the same list the statement was built from, and has to run after the command text is
    // set and before the query opens, because the parameters belong to that text.
    for (const FilterCondition &c : conditions)
        q.GetParameters().ParamByName(QString::fromLatin1(c.param)).Value = c.value;
}

// The columns the free search compares by LIKE, after ID, STATE and TASK by equality.
constexpr const char *kSearchColumns[] = {
    "APPLICATION",  "ORIGIN",        "PROJECT",      "USERNAME",         "CLIENT",       "DESTINATION",
    "EXPORTTITLE",  "EXTENSION",     "MIMETYPE",     "BLOBNAME",         "PROCESSLOG",   "EXPORTSERVICE",
    "ENGINEBUFFER", "CONVERTSCHEME", "SCRIPTSCHEME", "POSTSCRIPTSCHEME", "EXPORTSCHEME", "METADATA"};

} // namespace

// A negative SubId loads the whole document: the header from its first row and a blob from each
// row with content. Otherwise only the blob of that one row is loaded, and the header fields keep
// their initial values. For rows 0, 1 and 2 with sizes 0, 1200 and 300, a SubId of -1 gives the
// header and two blobs, while 1 gives the single blob of 1200 bytes.
bool TzqQueueManager::GetQueueRecord(TDocumentQueueRecord &QueueItem, const TIdType &Id, qint32 SubId,
                                     bool BlobData)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    QueueItem = TDocumentQueueRecord();
    InitQueueRecord(QueueItem);
    // Set before the query runs, so the record names the requested document even when it is not
    // found or the read fails.
    QueueItem.Id = Id;
    try {
        // A table name cannot be a bound parameter and has to be written into the statement, hence
        // the check before it is used.
        const QString table = checkedTable(QueueTableName);
        // Every column by name: a column another program adds meanwhile changes nothing here.
        const QString columns =
            QStringLiteral("SELECT %1%2 FROM ")
                .arg(QStringLiteral("ID,SUBID,STACKID,STATE,TASK,RETRIES,CREATIONDATE,CHANGEDATE,RETRYDATE,"
                                    "PRIORITY,USERNAME,CLIENT,APPLICATION,ORIGIN,SUBJECT,MESSAGES,PROJECT,"
                                    "CHECKSUM,KEYHASH,DESTINATION,EXPORTTITLE,METADATA,METATABLEDATA,"
                                    "PROCESSLOG,EXPORTSERVICE,ENGINEBUFFER,SCRIPTBUFFER,CONVERTSCHEME,"
                                    "SCRIPTSCHEME,POSTSCRIPTSCHEME,EXPORTSCHEME,EXTENSION,MIMETYPE,BLOBNAME,"
                                    "DOCTYPE,BLOBLINK,BLOBSIZE,BLOBPARTID,PARTITIONED,COMPRESSED"),
                     BlobData ? QStringLiteral(",BLOBDATA") : QString());
        std::unique_ptr<db::DataSet> q;
        // The order by SUBID matters: the loop below takes the header from the first row it meets
        // and appends the blobs in row order.
        if (SubId < 0)
            q = openQuery(d->Connection,
                          columns + table + QStringLiteral(" WHERE ID = :JOBID ORDER BY SUBID"),
                          {{"JOBID", text(Id.toByteArray())}});
        else
            q = openQuery(d->Connection,
                          columns + table + QStringLiteral(" WHERE ID = :JOBID AND SUBID = :SUBID"),
                          {{"JOBID", text(Id.toByteArray())}, {"SUBID", Variant(SubId)}});
        if (q->Eof()) {
            Message = QStringLiteral("queue item with id ") + Id.toString() + QStringLiteral(" not found!");
            return false;
        }
        auto f = [&q](const char *name) { return q->FieldByName(QString::fromLatin1(name)); };
        bool first = true;
        for (; !q->Eof(); q->Next()) {
            if (first && SubId < 0) {
                TDocumentQueueRecord &r = QueueItem;
                r.Id = TIdType(f("ID").AsString());
                r.StackId = TIdType(f("STACKID").AsString());
                // The stored text is kept beside the enum value, so a state that reads as
                // zqQS_Unknown can still be told from StateStr. The task is treated the same way.
                r.StateStr = f("STATE").AsString().toLatin1();
                r.State = GetQueueState(f("STATE").AsString(), zqQS_Unknown);
                r.TaskStr = f("TASK").AsString().toLatin1();
                r.Task = GetQueueTask(f("TASK").AsString(), TzqQueueTask::zqQT_Unknown);
                r.Retries = f("RETRIES").AsInteger();
                r.CreationDate = stampValue(f("CREATIONDATE"));
                r.ChangeDate = stampValue(f("CHANGEDATE"));
                r.RetryDate = stampValue(f("RETRYDATE"));
                r.Priority = f("PRIORITY").AsInteger();
                r.UserName = f("USERNAME").AsString();
                r.Client = f("CLIENT").AsString();
                r.Application = f("APPLICATION").AsString();
                r.Origin = f("ORIGIN").AsString();
                r.Subject = f("SUBJECT").AsString();
                r.Messages = f("MESSAGES").AsString();
                r.Project = f("PROJECT").AsString();
                r.CheckSum = TIdType(f("CHECKSUM").AsString());
                r.KeyHash = TIdType(f("KEYHASH").AsString());
                r.Destination = f("DESTINATION").AsString();
                r.ExportTitle = f("EXPORTTITLE").AsString();
                r.MetaDataBuffer = f("METADATA").AsBytes();
                r.MetaTableDataBuffer = f("METATABLEDATA").AsBytes();
                r.ProcessLog = f("PROCESSLOG").AsString();
                r.ExportService = f("EXPORTSERVICE").AsString();
                r.EngineBuffer = f("ENGINEBUFFER").AsString();
                r.ScriptBuffer = f("SCRIPTBUFFER").AsString();
                r.ConvertScheme = f("CONVERTSCHEME").AsString();
                r.ScriptScheme = f("SCRIPTSCHEME").AsString();
                r.PostScriptScheme = f("POSTSCRIPTSCHEME").AsString();
                r.ExportScheme = f("EXPORTSCHEME").AsString();
                // The raw buffers stay in the record next to their parsed forms. MetaData is
                // emptied first so that it holds nothing from the record's initialisation, and an
                // empty buffer is not parsed at all.
                r.MetaData.clear();
                if (!r.MetaDataBuffer.isEmpty())
                    BufferToMetaData(r.MetaDataBuffer, r.MetaData);
                if (!r.MetaTableDataBuffer.isEmpty())
                    XMLToMetaTableData(r.MetaTableDataBuffer, r.MetaTableData);
            }
            // Cleared before the size test, so a first row without a blob still counts as the
            // header row and the next row cannot overwrite the header.
            first = false;
            // A row without content adds no blob; the loop still moves on to the next row.
            if (f("BLOBSIZE").AsLargeInt() <= 0)
                continue;
            TzqBlob blob;
            blob.Extension = f("EXTENSION").AsString();
            blob.MimeType = f("MIMETYPE").AsString();
            blob.BlobName = f("BLOBNAME").AsString();
            blob.DocType = f("DOCTYPE").AsString();
            // A blob kept in the table has no file: its link stays empty.
            const QString file = linkFileName(f("BLOBLINK").AsString());
            // Path and file name are joined as they are, so BlobPath has to end with its own
            // separator.
            blob.BlobLink = file.isEmpty() ? QString() : BlobPath + file;
            blob.BlobSize = f("BLOBSIZE").AsLargeInt();
            blob.BlobPartId = f("BLOBPARTID").AsInteger();
            blob.Partitioned = TzqConversion::SingleByteStrToBool(f("PARTITIONED").AsString());
            blob.Compressed = TzqConversion::SingleByteStrToBool(f("COMPRESSED").AsString());
            // The column is selected only when BlobData is set, so it may be read only under the
            // same condition. Without it the blob still carries its size, name and link.
            if (BlobData)
                blob.BlobData = f("BLOBDATA").AsBytes();
            QueueItem.Blobs.append(std::move(blob));
        }
        return true;
    } catch (...) {
        // Whatever was read before the exception stays in QueueItem, so the return value alone
        // tells whether the record is complete.
        return failed(*this, QStringLiteral("loading queue record exception (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

// Gives the number of matching documents, or -1 on failure, so that 0 remains a true count of
// none. With State and Task set, the condition reads SUBID = 0 AND STATE = :STATE AND TASK =
// :TASK.
qint32 TzqQueueManager::GetQueueRecordCount(const TzqQueueFilter &Filter)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    try {
        const QList<FilterCondition> conditions = filterConditions(Filter);
        // Restricting to SUBID 0 counts documents and not rows: one stored as rows 0, 1 and 2
        // counts once.
        QString sql = QStringLiteral("SELECT COUNT(*) AS RECORDCOUNT FROM ") + checkedTable(QueueTableName) +
                      QStringLiteral(" WHERE SUBID = 0");
        for (const FilterCondition &c : conditions)
            sql += QStringLiteral(" AND ") + QString::fromLatin1(c.column) + QStringLiteral(" = :") +
                   QString::fromLatin1(c.param);
        db::DataSet q(&d->Connection);
        q.CommandTimeout = kCommandTimeout;
        q.SetCommandText(sql);
        bindConditions(q, conditions);
        q.Open();
        const qint32 count = q.FieldByName(QStringLiteral("RECORDCOUNT")).AsInteger();
        Message.clear();
        return count;
    } catch (...) {
        failed(*this, QStringLiteral("error reading queue size (") +
                          rtl::exceptionMessage(std::current_exception()) + u')');
        return -1;
    }
}

// Start is the number of matching documents to skip, and a negative one counts as 0. With Start 40
// and RecordCount 20 the list gets documents 41 to 60 of the order. A Start beyond the last
// document gives an empty list and still returns true.
bool TzqQueueManager::GetQueueRecordHeader(TDocumentQueueRecords &QueueList, qint32 Start, qint32 RecordCount,
                                           const TzqQueueFilter &Filter)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    QueueList.clear();
    try {
        if (RecordCount <= 0)
            return true;
        const QList<FilterCondition> conditions = filterConditions(Filter);
        QStringList where{QStringLiteral("SUBID = 0")};
        for (const FilterCondition &c : conditions)
            where << QString::fromLatin1(c.column) + QStringLiteral(" = :") + QString::fromLatin1(c.param);
        if (!Filter.SearchValue.isEmpty()) {
            // The search value is bound, never written into the statement.
            QString group =
                QStringLiteral("(ID = :SEARCHVALUE OR STATE = :SEARCHVALUE OR TASK = :SEARCHVALUE");
            // The ESCAPE clause makes a percent sign or underscore that follows an exclamation
            // mark in the pattern match as an ordinary character.
            for (const char *column : kSearchColumns)
                group += QStringLiteral(" OR ") + QString::fromLatin1(column) +
                         QStringLiteral(" LIKE :SEARCHPATTERN ESCAPE '!'");
            // The parentheses are required: AND binds tighter than OR, so without them a search
            // hit would bypass the SUBID test and the other filters.
            group += u')';
            where << group;
        }
        QString sql = QStringLiteral("SELECT ") + kHeaderColumns + QStringLiteral(" FROM ") +
                      checkedTable(QueueTableName) + QStringLiteral(" WHERE ") +
                      where.join(QStringLiteral(" AND ")) + kHeaderOrder;
        const qint32 start = qMax(0, Start);
        // Where the dialect can, the database skips and limits the rows.
        const bool limited = d->DatabaseType == zqDBT_SQLite || d->DatabaseType == zqDBT_MySQL;
        if (limited)
            sql += QStringLiteral(" LIMIT ") + QString::number(RecordCount) + QStringLiteral(" OFFSET ") +
                   QString::number(start);
        db::DataSet q(&d->Connection);
        q.CommandTimeout = kCommandTimeout;
        q.SetCommandText(sql);
        bindConditions(q, conditions);
        // These two parameters exist only when the search group was added above, so the same test
        // guards their binding.
        if (!Filter.SearchValue.isEmpty()) {
            q.GetParameters().ParamByName(QStringLiteral("SEARCHVALUE")).Value = text(Filter.SearchValue);
            q.GetParameters().ParamByName(QStringLiteral("SEARCHPATTERN")).Value =
                text(searchPattern(Filter.SearchValue));
        }
        q.Open();
        // For the other dialects the statement returns all matching rows. The skipped ones are
        // stepped over here, and readHeaders ends the page at RecordCount.
        if (!limited)
            for (qint32 i = 0; i < start && !q.Eof(); ++i)
                q.Next();
        readHeaders(q, QueueList, RecordCount);
        Message.clear();
        return true;
    } catch (...) {
        return failed(*this, QStringLiteral("error reading queue records (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

// Picks idle documents for processing, at most RecordCount of them. An empty QueueTasks goes on
// with both task flags false, so only the idle state is bound. With just the export task,
// IDLESTATE and EXPORTTASK are bound; with both tasks, FELGARTASK as well.
bool TzqQueueManager::GetQueueRecordHeader(TDocumentQueueRecords &QueueList, qint32 RecordCount,
                                           const TzqQueueTasks &QueueTasks)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    QueueList.clear();
    try {
        const bool exportTask = QueueTasks.contains(TzqQueueTask::zqQT_Export);
        const bool felgarTask = QueueTasks.contains(TzqQueueTask::zqQT_Felgar);
        // Tasks that name neither kind select no document (an empty IN list is no statement).
        if (RecordCount <= 0 || (!QueueTasks.empty() && !exportTask && !felgarTask))
            return true;
        // The pick only reads: the caller sets the state of what it takes (a caller that only
        // looks leaves the documents idle for the next one).
        db::DataSet q(&d->Connection);
        q.CommandTimeout = kCommandTimeout;
        // The flags given here decide which task parameters the bindings below set, so statement
        // and bindings must keep using the same two values.
        q.SetCommandText(processingPickStatement(d->DatabaseType, checkedTable(QueueTableName), RecordCount,
                                                 exportTask, felgarTask));
        db::Parameters &p = q.GetParameters();
        p.ParamByName(QStringLiteral("IDLESTATE")).Value = text(GetQueueStateStr(zqQS_Idle));
        if (exportTask)
            p.ParamByName(QStringLiteral("EXPORTTASK")).Value =
                text(GetQueueTaskStr(TzqQueueTask::zqQT_Export));
        if (felgarTask)
            p.ParamByName(QStringLiteral("FELGARTASK")).Value =
                text(GetQueueTaskStr(TzqQueueTask::zqQT_Felgar));
        q.Open();
        // Stops at RecordCount by itself, so the list stays within the limit however the statement
        // restricts its rows.
        readHeaders(q, QueueList, RecordCount);
        Message.clear();
        return true;
    } catch (...) {
        return failed(*this, QStringLiteral("error reading queue records (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

} // namespace zq
