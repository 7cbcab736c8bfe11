// Writing the processing queue: creating documents with their blobs, modifying them,
// the existence test and the script buffer.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "queue/Logging.h"
#include "queue/zqBlobFiles.h"
#include "queue/zqQueueManager_p.h"
#include "queue/zqQueueManager_store_p.h"
#include "services/zqConsoleTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <functional>

using namespace zq::rtl;
using namespace zq::queue_p;

namespace zq {

namespace {

// Blobs kept in the table above this size are stored compressed.
constexpr qsizetype kCompressAbove = 5 * 1024 * 1024;
// Rows sent to the database in one execution.
constexpr qsizetype kRowsPerExecution = 100;

// Every row's columns: the row's place, the document columns (row 0 only), the blob columns.
const char *const kRowColumns[] = {"ID",
                                   "SUBID",
                                   "CREATIONDATE",
                                   "CHANGEDATE",
                                   "STACKID",
                                   "STATE",
                                   "TASK",
                                   "RETRIES",
                                   "RETRYDATE",
                                   "CHECKSUM",
                                   "KEYHASH",
                                   "PRIORITY",
                                   "USERNAME",
                                   "CLIENT",
                                   "APPLICATION",
                                   "ORIGIN",
                                   "PROJECT",
                                   "DESTINATION",
                                   "EXPORTTITLE",
                                   "METADATA",
                                   "METATABLEDATA",
                                   "PROCESSLOG",
                                   "EXPORTSERVICE",
                                   "ENGINEBUFFER",
                                   "CONVERTSCHEME",
                                   "SCRIPTSCHEME",
                                   "POSTSCRIPTSCHEME",
                                   "EXPORTSCHEME",
                                   "SCRIPTBUFFER",
                                   "SUBJECT",
                                   "MESSAGES",
                                   "EXTENSION",
                                   "MIMETYPE",
                                   "BLOBNAME",
                                   "BLOBPARTID",
                                   "PARTITIONED",
                                   "COMPRESSED",
                                   "BLOBSIZE",
                                   "BLOBDATA",
                                   "BLOBLINK",
                                   "DOCTYPE"};
// STACKID to MESSAGES.
constexpr int kDocumentOnlyColumns = 27;
static_assert(std::size(kRowColumns) == 4 + kDocumentOnlyColumns + 10);

// A failure whose text is the whole reason (no database text inside).
ZQ_DECLARE_EXCEPTION(EDuplicateDocument, rtl::Exception)

template <std::size_t N> QString columnList(const char *const (&columns)[N])
{
    QString out = QStringLiteral("(");
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            out += u',';
        out += QLatin1String(columns[i]);
    }
    return out + u')';
}

template <std::size_t N> QString valueList(const char *const (&columns)[N], qsizetype row)
{
    const QString suffix = QString::number(row);
    QString out = QStringLiteral("(");
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            out += u',';
        out += u':';
        out += QLatin1String(columns[i]);
        out += suffix;
    }
    return out + u')';
}

bool sameFolder(const QString &a, const QString &b)
{
    auto norm = [](const QString &p) {
        const QString c = QFileInfo(p).canonicalFilePath();
        return TzqFiles::CheckPathExt(c.isEmpty() ? QDir::cleanPath(p) : c);
    };
    return AnsiSameText(norm(a), norm(b));
}

// The blob's fields completed and its bytes placed as the destination asks; every file made
// enters Created, every source copied enters Sources. A source that is moved (TakeSource) is
// linked where it can be, not copied. A file of the blob folder that a row of another document
// names is that document's: it is copied, never taken over (namedByRow answers for a file name).
void prepareBlob(TzqBlob &blob, TzqBlobDestination destination, const QString &blobPath, TzqBlobFiles &files,
                 QStringList &sources, bool takeSource,
                 const std::function<bool(const QString &)> &namedByRow)
{
    const bool noExt = Trim(blob.Extension).isEmpty();
    const bool noMime = Trim(blob.MimeType).isEmpty();
    if (noExt != noMime)
        queue_p::completeBlobTypes(blob);
    if (blob.BlobName.isEmpty())
        blob.BlobName = TzqTools::CreateId().toString();
    const qsizetype dot = blob.BlobName.lastIndexOf(u'.');
    if (!blob.Extension.isEmpty() && dot >= 0 && AnsiSameText(blob.BlobName.mid(dot), blob.Extension))
        blob.BlobName.chop(blob.Extension.size());

    if (destination == zqBD_FileSystem) {
        if (!blob.BlobLink.isEmpty() && blob.BlobData.isEmpty()) {
            const QFileInfo source(blob.BlobLink);
            if (!source.isFile())
                throw Exception(QStringLiteral("sourcefile ") + blob.BlobLink +
                                QStringLiteral(" does not exists!"));
            if (blob.BlobSize <= 0)
                blob.BlobSize = source.size();
            if (!sameFolder(source.path(), blobPath)) {
                const QString wanted = blobPath + source.fileName();
                const QString name = takeSource ? files.take(blob.BlobLink, wanted, true)
                                                : files.copy(blob.BlobLink, wanted, true);
                sources << blob.BlobLink;
                blob.BlobLink = name;
            } else if (namedByRow(source.fileName())) {
                blob.BlobLink = files.copy(blob.BlobLink, blobPath + source.fileName(), true);
            }
        } else {
            QByteArray data = blob.BlobData;
            if (blob.Compressed) {
                data = TzqStrings::DecompressString(data);
                blob.Compressed = false;
            }
            if (blob.BlobSize <= 0)
                blob.BlobSize = data.size();
            blob.BlobLink = files.write(
                blobPath + TzqFiles::ConvertToFileName(blob.BlobName) + blob.Extension, data, true);
        }
        blob.BlobData.clear();
        blob.Compressed = false;
        return;
    }
    if (blob.BlobData.isEmpty()) {
        if (!TzqFiles::LoadFileToString(blob.BlobLink, blob.BlobData))
            throw Exception(QStringLiteral("error streaming blob ") + blob.BlobLink +
                            QStringLiteral(" to memory"));
        blob.BlobLink.clear();
    }
    if (blob.BlobSize <= 0)
        blob.BlobSize =
            blob.Compressed ? TzqStrings::DecompressString(blob.BlobData).size() : blob.BlobData.size();
    if (blob.BlobData.size() > kCompressAbove && !blob.Compressed) {
        blob.BlobData = TzqStrings::CompressString(blob.BlobData);
        blob.Compressed = true;
    }
}

// The values of a row's blob columns in the order of the column lists.
void bindBlob(db::Parameters &p, qsizetype &k, const TzqBlob *blob)
{
    p[k++].Value = text(blob ? blob->Extension : QString());
    p[k++].Value = text(blob ? blob->MimeType : QString());
    p[k++].Value = text(blob ? blob->BlobName : QString());
    p[k++].Value = Variant(blob ? blob->BlobPartId : 0);
    p[k++].Value = blob ? text(TzqConversion::BoolToSingleByteStr(blob->Partitioned)) : text(QString());
    p[k++].Value = blob ? text(TzqConversion::BoolToSingleByteStr(blob->Compressed)) : text(QString());
    p[k++].Value = Variant(qint64(blob ? blob->BlobSize : 0));
    p[k++].Value = bytes(blob ? blob->BlobData : QByteArray());
    p[k++].Value = text(blob ? linkFileName(blob->BlobLink) : QString());
    p[k++].Value = text(blob ? blob->DocType : QString());
}

QString appendLogLine(const QString &log, const QString &type, const QString &message)
{
    const QString line =
        TzqConsoleTools::CreateLogTextW(type, message, Now(), QStringLiteral("localhost"), false);
    return log.isEmpty() ? line : Trim(log) + QStringLiteral("\r\n") + line;
}

TzqLogRecord systemEntry(const TDocumentQueueRecord &r, TzqLogInfoType type, const QString &text)
{
    return TzqConsoleTools::DocLogEntry(type, text, r.Id, r.StackId, QStringLiteral("localhost"),
                                        QStringLiteral("SYSTEM"), QString(), {});
}

// The document-log entries of the index values. A document's entries are written as one batch.
QList<TzqLogRecord> fieldEntries(const TDocumentQueueRecord &r)
{
    QList<TzqLogRecord> entries;
    for (const TzqMetaField &field : r.MetaData)
        entries << systemEntry(r, zqLog_Meta,
                               field.IntField + QStringLiteral(" [") + field.Value + QStringLiteral("] ") +
                                   UpperCaseStr(TzqTypes::GetVarTypeStr(field.VarType)));
    return entries;
}

// The key hash of the values a buffer holds; empty when there are none or it cannot be read.
TIdType keyHashOfBuffer(const QByteArray &buffer)
{
    if (Trim(QString::fromLatin1(buffer)).isEmpty())
        return {};
    TzqMetaData fields;
    try {
        BufferToMetaData(buffer, fields);
    } catch (const Exception &e) {
        // not an error: an unreadable buffer describes no values, so no key hash is made of them
        qCDebug(lcQueue) << "queue store: a record's buffer is not readable:" << e.Message;
        return {};
    }
    return GetMetaDataKeyHash(fields);
}

} // namespace

bool TzqQueueManager::CreateQueueRecord(TDocumentQueueRecord &DocQueueRecord,
                                        TzqBlobDestination BlobDestination, TzqTransferMode TransferMode,
                                        const QString &Uploader)
{
    if (!IsConnected())
        CheckADOConnection();
    QStringList sources;
    TzqBlobFiles files;
    std::unique_lock lock(DatabaseLock);
    Message.clear();
    // The caller's record changes only when the document is stored: after a failure it is as it
    // was (its pages in memory, its links to their files), so it can be saved again.
    TDocumentQueueRecord r = DocQueueRecord;
    const TDateTime start = Now();
    try {
        if (Trim(r.StackId.toString()).isEmpty())
            r.StackId = TzqTools::CreateId();
        if (Trim(r.Id.toString()).isEmpty())
            r.Id = TzqTools::CreateId();
        // The buffers are made from the fields as they stand (they may have been changed after a
        // buffer was made); a record that brings only buffers keeps them.
        if (!r.MetaData.isEmpty() || Trim(QString::fromLatin1(r.MetaDataBuffer)).isEmpty()) {
            // A key hash made of the old buffer's values follows the fields; any other stays.
            if (!Trim(r.KeyHash.toString()).isEmpty() && keyHashOfBuffer(r.MetaDataBuffer) == r.KeyHash)
                r.KeyHash = TIdType();
            MetaDataToBuffer(r.MetaData, r.MetaDataBuffer);
        }
        if (!r.MetaTableData.Rows.isEmpty() || !r.MetaTableData.Header.isEmpty() ||
            Trim(QString::fromLatin1(r.MetaTableDataBuffer)).isEmpty())
            MetaTableDataToXML(r.MetaTableData, r.MetaTableDataBuffer);
        if (r.MetaData.isEmpty() && !r.MetaDataBuffer.isEmpty())
            BufferToMetaData(r.MetaDataBuffer, r.MetaData);
        if (r.Subject.isEmpty())
            r.Subject = GetDefaultSubject(r);
        if (Trim(r.KeyHash.toString()).isEmpty())
            r.KeyHash = GetMetaDataKeyHash(r.MetaData);
        r.CheckSum = GetDocumentCheckSum(r.Id, r.MetaDataBuffer);
        const QString table = checkedTable(QueueTableName);
        const QString id = r.Id.toString();

        // The early test spares the files a document kept in the file system would make; a second
        // writer of the id meets the unique key at the latest.
        if (BlobDestination == zqBD_FileSystem && !r.Blobs.isEmpty() &&
            !openQuery(d->Connection,
                       QStringLiteral("SELECT ID FROM ") + table + QStringLiteral(" WHERE ID = :KEYNAME"),
                       {{"KEYNAME", text(id)}})
                 ->Eof())
            throw EDuplicateDocument(QStringLiteral("duplicate document id (") + id +
                                     QStringLiteral(") detected - upload cancelled"));
        r.ProcessLog =
            appendLogLine(r.ProcessLog, QStringLiteral("upload"),
                          QStringLiteral("document uploaded to processing queue (") + Uploader + u')');

        const auto namedByRow = [&](const QString &name) {
            return openQuery(d->Connection,
                             QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
                                 QStringLiteral(" WHERE BLOBLINK = :BLOBLINK"),
                             {{"BLOBLINK", text(name)}})
                       ->FieldByName(QStringLiteral("N"))
                       .AsInteger() > 0;
        };
        for (TzqBlob &blob : r.Blobs)
            prepareBlob(blob, BlobDestination, BlobPath, files, sources, TransferMode == zqTM_Move,
                        namedByRow);

        const QString stampNow = stamp(start);
        const Variant finalState = text(GetQueueStateStr(r.State));
        // An importing document keeps its further rows without a state.
        const Variant rowState = r.State == zqQS_Import ? Variant::Null() : finalState;
        const qsizetype last = qMax<qsizetype>(0, r.Blobs.size() - 1);
        // Every row with its final state commits at once, so no reader meets a half-written
        // document; run again as a whole when a concurrent transaction defeats it.
        db::RunTransaction(d->Connection, [&] {
            for (qsizetype first = 0; first <= last; first += kRowsPerExecution) {
                const qsizetype end = qMin(last + 1, first + kRowsPerExecution);
                // One statement per execution, a value list per row; the parameters carry the row
                // number. Further rows leave the document columns NULL.
                QString sql = QStringLiteral("INSERT INTO ") + table + u' ' + columnList(kRowColumns) +
                              QStringLiteral(" VALUES ");
                for (qsizetype i = first; i < end; ++i) {
                    if (i > first)
                        sql += u',';
                    sql += valueList(kRowColumns, i);
                }
                db::Command insert(&d->Connection);
                insert.CommandTimeout = kCommandTimeout;
                insert.SetCommandText(sql);
                // The parameters stand in the order of their first use: row by row, column by column.
                db::Parameters &p = insert.GetParameters();
                qsizetype k = 0;
                for (qsizetype i = first; i < end; ++i) {
                    const TzqBlob *blob = i < r.Blobs.size() ? &r.Blobs[i] : nullptr;
                    p[k++].Value = text(id);
                    p[k++].Value = Variant(qint32(i));
                    p[k++].Value = text(stampNow);
                    p[k++].Value = text(stampNow);
                    if (i == 0) {
                        p[k++].Value = text(r.StackId.toString());
                        p[k++].Value = finalState;
                        p[k++].Value = text(GetQueueTaskStr(r.Task));
                        p[k++].Value = Variant(qint32(0));
                        p[k++].Value = text(stamp(TDateTime(double(start) - 1.0)));
                        p[k++].Value = text(r.CheckSum.toString());
                        p[k++].Value = text(r.KeyHash.toString());
                        p[k++].Value = Variant(r.Priority);
                        for (const QString *s : {&r.UserName, &r.Client, &r.Application, &r.Origin,
                                                 &r.Project, &r.Destination, &r.ExportTitle})
                            p[k++].Value = text(*s);
                        p[k++].Value = bytes(r.MetaDataBuffer);
                        p[k++].Value = bytes(r.MetaTableDataBuffer);
                        for (const QString *s : {&r.ProcessLog, &r.ExportService, &r.EngineBuffer,
                                                 &r.ConvertScheme, &r.ScriptScheme, &r.PostScriptScheme,
                                                 &r.ExportScheme, &r.ScriptBuffer, &r.Subject, &r.Messages})
                            p[k++].Value = text(*s);
                    } else {
                        p[k++].Value = Variant::Null(); // STACKID
                        p[k++].Value = rowState;
                        for (int n = 0; n < kDocumentOnlyColumns - 2; ++n)
                            p[k++].Value = Variant::Null();
                    }
                    bindBlob(p, k, blob);
                }
                if (k != p.Count())
                    throw Exception(
                        QStringLiteral("internal error: %1 of %2 parameters bound").arg(k).arg(p.Count()));
                insert.Execute();
            }
            if (WriteStepHook)
                WriteStepHook(QStringLiteral("rows written"));
            // A commit run again finds the files in place.
            files.place();
        });
        files.keep();
    } catch (...) {
        QString why = rtl::exceptionMessage(std::current_exception());
        bool database = false;
        try {
            throw;
        } catch (const db::EOleException &) {
            // not logged here: the reason (why) is reported below with the database's part in it
            database = true;
        } catch (...) {
            qCWarning(lcQueue) << "queue store: create failed before the database:" << why;
        }
        files.discard();
        // Another writer that took the id meanwhile fails this one at the unique key.
        if (database) {
            try {
                if (!openQuery(d->Connection,
                               QStringLiteral("SELECT ID FROM ") + checkedTable(QueueTableName) +
                                   QStringLiteral(" WHERE ID = :KEYNAME AND SUBID = 0"),
                               {{"KEYNAME", text(r.Id.toString())}})
                         ->Eof())
                    why = QStringLiteral("duplicate document id (") + r.Id.toString() +
                          QStringLiteral(") detected - upload cancelled");
            } catch (const Exception &e) {
                qCWarning(lcQueue) << "queue store: existence check after a failed create:" << e.Message;
            }
        }
        return failed(*this, QStringLiteral("error creating queue record (") + why + u')');
    }
    lock.unlock();
    DocQueueRecord = r;

    if (TransferMode == zqTM_Move)
        for (const QString &file : std::as_const(sources))
            if (!TzqFiles::ForceDeleteFile(file))
                qCWarning(lcQueue) << "queue store: cannot remove the moved source" << file;

    // The document log writes through connections of its own, after the document is visible.
    QList<TzqLogRecord> entries = fieldEntries(r);
    for (const TzqBlob &blob : std::as_const(r.Blobs))
        entries << systemEntry(r, zqLog_Blob,
                               blob.BlobLink + QStringLiteral(" [") + blob.BlobName + QStringLiteral("] [") +
                                   blob.DocType + QStringLiteral("] ") + QString::number(blob.BlobSize) +
                                   QStringLiteral(" byte, ") + blob.MimeType);
    entries << systemEntry(r, zqLog_Subject, r.Subject);
    // The entry names the user of this process; the user the record claims stands in its text.
    entries << TzqConsoleTools::DocLogEntry(
        zqLog_Create, QStringLiteral("document created in processing queue (user ") + r.UserName + u')', r.Id,
        r.StackId, r.Client, queue_p::processUserName(), r.Application, r.MetaData);
    d->ConsoleTools->DocLogs(entries);
    Message.clear();
    return true;
}

bool TzqQueueManager::QueueRecordExists(const QByteArray &Id)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    try {
        auto q = openQuery(d->Connection,
                           QStringLiteral("SELECT COUNT(*) AS RECORDCOUNT FROM ") +
                               checkedTable(QueueTableName) + QStringLiteral(" WHERE ID = :ID AND SUBID = 0"),
                           {{"ID", text(Id)}});
        return q->FieldByName(QStringLiteral("RECORDCOUNT")).AsInteger() > 0;
    } catch (...) {
        return failed(*this, QStringLiteral("error checking record existence (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

bool TzqQueueManager::ModifyQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &UserName)
{
    if (!IsConnected())
        CheckADOConnection();
    Message.clear();
    TDocumentQueueRecord &r = DocQueueRecord;
    if (r.Id.isEmpty()) {
        Message = QStringLiteral("empty record id detected");
        return false;
    }
    std::unique_lock lock(DatabaseLock);
    try {
        const QString table = checkedTable(QueueTableName);
        const QString id = r.Id.toString();
        if (openQuery(d->Connection,
                      QStringLiteral("SELECT ID FROM ") + table +
                          QStringLiteral(" WHERE ID = :KEYNAME AND SUBID = 0"),
                      {{"KEYNAME", text(id)}})
                ->Eof())
            throw Exception(QStringLiteral("record with id ") + id +
                            QStringLiteral(" not found in database!"));
        // The stored buffers are made from the fields as edited, so that the key hash and the
        // checksum describe what is stored; a record that brings only buffers keeps them.
        if (!r.MetaData.isEmpty())
            MetaDataToBuffer(r.MetaData, r.MetaDataBuffer);
        else if (!r.MetaDataBuffer.isEmpty())
            BufferToMetaData(r.MetaDataBuffer, r.MetaData);
        if (!r.MetaTableData.Rows.isEmpty() || !r.MetaTableData.Header.isEmpty())
            MetaTableDataToXML(r.MetaTableData, r.MetaTableDataBuffer);
        r.KeyHash = GetMetaDataKeyHash(r.MetaData);
        r.CheckSum = GetDocumentCheckSum(r.Id, r.MetaDataBuffer);
        r.ProcessLog = appendLogLine(r.ProcessLog, QStringLiteral("modify"),
                                     QStringLiteral("document modified (") + UserName + u')');
        execute(d->Connection,
                QStringLiteral("UPDATE ") + table +
                    QStringLiteral(
                        " SET STATE = :STATE, TASK = :TASK, RETRIES = :RETRIES, CHANGEDATE = :CHANGEDATE, "
                        "RETRYDATE = :RETRYDATE, CHECKSUM = :CHECKSUM, KEYHASH = :KEYHASH, PRIORITY = "
                        ":PRIORITY, USERNAME = :USERNAME, CLIENT = :CLIENT, APPLICATION = :APPLICATION, "
                        "ORIGIN = :ORIGIN, PROJECT = :PROJECT, DESTINATION = :DESTINATION, EXPORTTITLE = "
                        ":EXPORTTITLE, METADATA = :METADATA, METATABLEDATA = :METATABLEDATA, PROCESSLOG = "
                        ":PROCESSLOG, EXPORTSERVICE = :EXPORTSERVICE, ENGINEBUFFER = :ENGINEBUFFER, "
                        "CONVERTSCHEME = :CONVERTSCHEME, SCRIPTSCHEME = :SCRIPTSCHEME, POSTSCRIPTSCHEME = "
                        ":POSTSCRIPTSCHEME, EXPORTSCHEME = :EXPORTSCHEME, SCRIPTBUFFER = :SCRIPTBUFFER, "
                        "SUBJECT = :SUBJECT, MESSAGES = :MESSAGES WHERE ID = :ID AND SUBID = :SUBID"),
                {{"STATE", text(GetQueueStateStr(r.State))},
                 {"TASK", text(GetQueueTaskStr(r.Task))},
                 {"RETRIES", Variant(r.Retries)},
                 {"CHANGEDATE", text(stamp(Now()))},
                 {"RETRYDATE", text(stamp(r.RetryDate))},
                 {"CHECKSUM", text(r.CheckSum.toString())},
                 {"KEYHASH", text(r.KeyHash.toString())},
                 {"PRIORITY", Variant(r.Priority)},
                 {"USERNAME", text(r.UserName)},
                 {"CLIENT", text(r.Client)},
                 {"APPLICATION", text(r.Application)},
                 {"ORIGIN", text(r.Origin)},
                 {"PROJECT", text(r.Project)},
                 {"DESTINATION", text(r.Destination)},
                 {"EXPORTTITLE", text(r.ExportTitle)},
                 {"METADATA", bytes(r.MetaDataBuffer)},
                 {"METATABLEDATA", bytes(r.MetaTableDataBuffer)},
                 {"PROCESSLOG", text(r.ProcessLog)},
                 {"EXPORTSERVICE", text(r.ExportService)},
                 {"ENGINEBUFFER", text(r.EngineBuffer)},
                 {"CONVERTSCHEME", text(r.ConvertScheme)},
                 {"SCRIPTSCHEME", text(r.ScriptScheme)},
                 {"POSTSCRIPTSCHEME", text(r.PostScriptScheme)},
                 {"EXPORTSCHEME", text(r.ExportScheme)},
                 {"SCRIPTBUFFER", text(r.ScriptBuffer)},
                 {"SUBJECT", text(r.Subject)},
                 {"MESSAGES", text(r.Messages)},
                 {"ID", text(id)},
                 {"SUBID", Variant(qint32(0))}});
    } catch (...) {
        return failed(*this, QStringLiteral("error modifying queue record (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
    lock.unlock();
    QList<TzqLogRecord> entries = fieldEntries(r);
    entries << systemEntry(r, zqLog_Subject, r.Subject);
    entries << TzqConsoleTools::DocLogEntry(
        zqLog_Modify, QStringLiteral("document modified in processing queue"), r.Id, r.StackId,
        QStringLiteral("localhost"), UserName, r.Application, r.MetaData);
    d->ConsoleTools->DocLogs(entries);
    Message.clear();
    return true;
}

bool TzqQueueManager::SetScriptBuffer(const QByteArray &Id, const QString &BufferData)
{
    std::lock_guard lock(DatabaseLock);
    Message.clear();
    try {
        execute(d->Connection,
                QStringLiteral("UPDATE ") + checkedTable(QueueTableName) +
                    QStringLiteral(" SET SCRIPTBUFFER = :BUFFERDATA WHERE ID = :KEYNAME"),
                {{"BUFFERDATA", text(BufferData)}, {"KEYNAME", text(Id)}});
        return true;
    } catch (...) {
        return failed(*this, QStringLiteral("error setting scriptbuffer data (") +
                                 rtl::exceptionMessage(std::current_exception()) + u')');
    }
}

} // namespace zq
