// Tack records: create, update, change of state and delete, with their blob rows and files.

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

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace yonx_p {

// Derives the missing one of MIME type and extension from the other; when both are given or both
// are blank, they stay as they are. CreateQueueRecord calls it before the file is placed, because
// the extension goes into the file name and the link still names the source.
void completeBlobType(TzqBlob &blob)
{
    // The type is looked up by file name, so the extension is hung on a made-up one; no such file
    // is read from the record.
    if (blob.MimeType.trimmed().isEmpty() && !blob.Extension.trimmed().isEmpty())
        blob.MimeType = TzqFiles::GetMIMEType(QStringLiteral("dummy") + blob.Extension, QString());
    else if (blob.Extension.trimmed().isEmpty() && !blob.MimeType.trimmed().isEmpty()) {
        QString ext = TzqFiles::GetExtensionFromMimeType(blob.MimeType).toLower();
        // The dot is taken off if present and put back once, so "tif" and ".tif" both end as
        // ".tif", and an unknown type leaves the extension empty instead of a lone dot.
        if (ext.startsWith(u'.'))
            ext.remove(0, 1);
        blob.Extension = ext.isEmpty() ? QString() : u'.' + ext;
    }
    // Without a name, the blob takes its source file's name up to the last dot: "/in/scan.v2.tif"
    // gives "scan.v2". A blob that brings only bytes and no link keeps an empty name.
    if (blob.BlobName.isEmpty())
        blob.BlobName = QFileInfo(blob.BlobLink).completeBaseName();
}

// Brings one blob into the queue folder, from its source file or from its bytes, and points
// BlobLink at the result. Bytes win when both are present. The work goes through the TzqBlobFiles
// object, so the caller can discard it if the rows cannot be written.
void placeBlobFile(TzqBlob &blob, const QString &target, bool freeName, TzqBlobFiles &files,
                   QStringList &sources, bool takeSource)
{
    qint64 size = 0;
    if (!blob.BlobLink.isEmpty() && blob.BlobData.isEmpty()) {
        const QFileInfo source(blob.BlobLink);
        if (!source.isFile())
            throw Exception(QStringLiteral("sourcefile ") + blob.BlobLink +
                            QStringLiteral(" does not exists!"));
        // Read before the file is placed, because taking the source may leave nothing under its
        // old name.
        size = source.size();
        const QString placed = takeSource ? files.take(blob.BlobLink, target, freeName)
                                          : files.copy(blob.BlobLink, target, freeName);
        // A source that is the placed file itself is not listed: CreateQueueRecord deletes the
        // listed files after a move and would otherwise remove the stored blob.
        if (source.absoluteFilePath() != QFileInfo(placed).absoluteFilePath())
            sources << blob.BlobLink;
        blob.BlobLink = placed;
    } else {
        // Files hold the plain bytes, so compressed data is unpacked before writing and the flag
        // is cleared at the end.
        const QByteArray bytes =
            blob.Compressed ? TzqStrings::DecompressString(blob.BlobData) : blob.BlobData;
        size = bytes.size();
        blob.BlobLink = files.write(target, bytes, freeName);
    }
    // A size the caller gave is kept; zero or a negative number means unknown and is replaced by
    // the measured one.
    if (blob.BlobSize <= 0)
        blob.BlobSize = size;
    // The content is now in the file; the emptied data keeps it from also being written into the
    // table row.
    blob.BlobData.clear();
    blob.Compressed = false;
}

// Column list, parameter list and value list are all laid out in the order of kBlobRowColumns, so
// a new column needs a matching value in blobRowValues.
QString blobRowColumnList()
{
    QStringList names;
    for (const char *column : kBlobRowColumns)
        names << QLatin1String(column);
    return QStringLiteral(" (") + names.join(u',') + u')';
}

// The suffix keeps parameter names apart when one statement inserts several rows: column ID with
// suffix "7" becomes ":ID7".
QString blobRowParameters(const QString &suffix)
{
    QStringList names;
    for (const char *column : kBlobRowColumns)
        names << u':' + QLatin1String(column) + suffix;
    return names.join(u',');
}

QList<Variant> blobRowValues(const TzqBlob &blob, const TzqBlobRow &row, const QString &link)
{
    // The order here must follow kBlobRowColumns, since CreateQueueRecord pairs value k with
    // column k. A value inserted in the wrong place would go into its neighbour's column.
    return {Variant(QString::fromLatin1(blob.BlobRefId)),
            Variant(row.SortId),
            Variant(row.TackId),
            Variant(row.QueueId),
            Variant(row.StackId),
            Variant(row.State),
            Variant(row.Stamp),
            Variant(row.UserName),
            Variant(blob.Extension),
            Variant(blob.MimeType),
            Variant(blob.BlobName),
            Variant(qint64(blob.BlobSize)),
            Variant(blob.BlobData),
            Variant(link),
            Variant(blob.PageCount),
            Variant(QString::fromLatin1(TzqConversion::BoolToSingleByteStr(blob.Compressed)))};
}

// Makes a blob ready to be stored inside its table row: loads the file if there are no bytes yet,
// fixes the size and compresses large content. The optional list collects the files that were
// read.
void prepareTableBlob(TzqBlob &blob, QStringList *sources)
{
    if (blob.BlobData.isEmpty()) {
        QFile f(blob.BlobLink);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("error streaming blob ") + blob.BlobLink +
                            QStringLiteral(" to memory"));
        blob.BlobData = f.readAll();
        if (sources)
            *sources << blob.BlobLink;
        // The content now travels in the row, so the link to the source file is dropped.
        blob.BlobLink.clear();
    }
    // BlobSize is the size of the unpacked content, hence the decompression for data that arrives
    // compressed. It must be settled before the block below replaces the data by its compressed
    // form.
    if (blob.BlobSize <= 0)
        blob.BlobSize =
            blob.Compressed ? TzqStrings::DecompressString(blob.BlobData).size() : blob.BlobData.size();
    // Large blobs are kept compressed in the table.
    if (!blob.Compressed && blob.BlobData.size() > 0x500000) {
        // The limit is 5242880 bytes; a blob of exactly that size is still stored as it is. Data
        // that arrived compressed is not compressed again.
        blob.BlobData = TzqStrings::CompressString(blob.BlobData);
        blob.Compressed = true;
    }
}

// Joins the trimmed field values with blanks. The values "A", "" and "B" give "A  B", and with
// singleBlanks "A B", because the empty value leaves two blanks side by side.
QString subjectFromValues(const TzqMetaData &metaData, bool singleBlanks, qint32 maxLength)
{
    QString s;
    for (const TzqMetaField &f : metaData)
        s += f.Value.trimmed() + u' ';
    if (singleBlanks)
        s.replace(QStringLiteral("  "), QStringLiteral(" "));
    s = s.trimmed();
    // The limit applies to the text before the dots: with a maxLength of 10 a longer subject ends
    // up 13 characters long.
    if (s.size() > maxLength)
        s = s.left(maxLength) + QStringLiteral("...");
    return s;
}

} // namespace yonx_p

namespace {

const QString kConsoleAddress = QStringLiteral("localhost");
const QString kSystemUser = QStringLiteral("SYSTEM");

// Change stamps are stored and compared as this text. UpdateQueueRecord matches a version by
// equality, so every place that writes CHANGEDATE has to format it here.
QString stampOf(TDateTime time)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(time, false));
}

// Appends one line to the record's log in memory; the caller writes it to the table. The old log
// is trimmed first, so that exactly one line break separates the entries.
void addProcessLog(TDocumentQueueRecord &r, const QString &type, const QString &message, TDateTime now)
{
    const QString line = TzqConsoleTools::CreateLogTextW(type, message, now, kConsoleAddress, false);
    r.ProcessLog = r.ProcessLog.isEmpty() ? line : r.ProcessLog.trimmed() + QStringLiteral("\r\n") + line;
}

QString blobLogLine(const TzqBlob &b)
{
    return b.BlobLink + QStringLiteral(" [") + b.BlobName + QStringLiteral("] ") +
           QString::number(b.BlobSize) + QStringLiteral(" byte, ") + b.MimeType;
}

// The key hash of the values a buffer holds; empty when there are none or it cannot be read.
TIdType keyHashOfBuffer(const QByteArray &buffer)
{
    // A blank buffer counts as holding no values, the same as an unreadable one.
    if (buffer.trimmed().isEmpty())
        return {};
    TzqMetaData fields;
    try {
        BufferToMetaData(buffer, fields);
    } catch (const Exception &e) {
        // not an error: an unreadable buffer describes no values, so no key hash is made of them
        qCDebug(lcYonx) << "a record's buffer is not readable:" << e.Message;
        return {};
    }
    // Made with the same function as the hash of the fields, so an equal result tells
    // CreateQueueRecord that a record's hash came from its buffer.
    return GetMetaDataKeyHash(fields);
}

// Its 16 parameters are bound from two sources: 12 by changeableColumns and the remaining QUEUEID,
// STACKID, STATE and CREATIONDATE by CreateQueueRecord.
const char *const kInsertTack =
    " (ID,QUEUEID,STACKID,STATE,KEYHASH,CREATIONDATE,CHANGEDATE,PRIORITY,USERNAME,CLIENT,APPLICATION,SUBJECT,"
    "METADATA,METATABLEDATA,PROCESSLOG,MESSAGES) VALUES (:ID,:QUEUEID,:STACKID,:STATE,:KEYHASH,:CREATIONDATE,"
    ":CHANGEDATE,:PRIORITY,:USERNAME,:CLIENT,:APPLICATION,:SUBJECT,:METADATA,:METATABLEDATA,:PROCESSLOG,:"
    "MESSAGES)";

// The columns a create and an update both write.
Bindings changeableColumns(const TDocumentQueueRecord &r, TDateTime now)
{
    // ID is bound here too, although an update does not change it: there it serves the WHERE
    // clause. A name added here must appear in both the insert and the update statement.
    return {{"ID", Variant(r.Id.toString())},        {"CHANGEDATE", Variant(stampOf(now))},
            {"PRIORITY", Variant(r.Priority)},       {"KEYHASH", Variant(r.KeyHash.toString())},
            {"USERNAME", Variant(r.UserName)},       {"CLIENT", Variant(r.Client)},
            {"APPLICATION", Variant(r.Application)}, {"SUBJECT", Variant(r.Subject)},
            {"METADATA", Variant(r.MetaDataBuffer)}, {"METATABLEDATA", Variant(r.MetaTableDataBuffer)},
            {"PROCESSLOG", Variant(r.ProcessLog)},   {"MESSAGES", Variant(r.Messages)}};
}

} // namespace

void TzqYonxManager::logTack(const TDocumentQueueRecord &r, bool created, const QString &updater)
{
    // One batch: the settings and the table are read once, and the rows go in one transaction.
    QList<TzqLogRecord> entries;
    // Fills in the tack and stack id of this record, so the calls below differ only in type, text
    // and origin.
    const auto add = [&](TzqLogInfoType type, const QString &text, const QString &address,
                         const QString &user, const QString &application, const TzqMetaData &meta) {
        entries << TzqConsoleTools::DocLogEntry(type, text, r.Id, r.StackId, address, user, application,
                                                meta);
    };
    // Each field becomes an entry of its own. A create with 3 fields and 2 blobs logs 7 entries: 3
    // fields, 2 blobs, the subject and the closing create entry.
    for (const TzqMetaField &f : r.MetaData)
        add(zqLog_Meta,
            f.IntField + QStringLiteral(" [") + f.Value + QStringLiteral("] ") +
                TzqTypes::GetVarTypeStr(f.VarType),
            kConsoleAddress, kSystemUser, QString(), {});
    // An update writes no blob rows, so blobs are listed for a create only.
    if (created)
        for (const TzqBlob &b : r.Blobs)
            add(zqLog_Blob, blobLogLine(b), kConsoleAddress, kSystemUser, QString(), {});
    add(zqLog_Subject, r.Subject, kConsoleAddress, kSystemUser, QString(), {});
    if (created)
        add(zqLog_Create, QStringLiteral("document created in yonx queue"), r.Client, r.UserName,
            r.Application, r.MetaData);
    else
        add(zqLog_Modify, QStringLiteral("document updated"), kConsoleAddress, updater, QString(),
            r.MetaData);
    d->ConsoleTools->DocLogs(entries);
}

// Stores a document as a new tack in three stages: complete the record, place its blob files, then
// write the rows in one transaction. It works on a copy, and the caller's record is replaced only
// after the commit, so a failure leaves it untouched. Failures leave as exceptions with Message
// set; false is not returned.
bool TzqYonxManager::CreateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &QueueName,
                                       bool JustLinkRefs, TzqTransferMode TransferMode,
                                       const QString &Uploader)
{
    Message.clear();
    // Taken once, so creation stamp, change stamp, blob stamps and log line of this tack agree.
    const TDateTime now = Now();
    TDocumentQueueRecord r = DocQueueRecord;
    // The new tack gets a fresh id whatever the caller's record carried; callers read it from the
    // record afterwards.
    r.Id = TzqTools::CreateId();
    TzqBlobFiles files;
    QStringList sources; // removed once a moving create is stored
    try {
        checkTableNames();
        const TIdType queueId = GetWorkQueueId(QueueName);
        if (queueId.toString().trimmed().isEmpty())
            throw Exception(QStringLiteral("yonx work queue ") + QueueName + QStringLiteral(" not found"));
        const QString folder = queueFolder(queueId);
        // The folder has to exist before blob files are placed in it, and a new queue may not have
        // one yet.
        TzqFiles::CreatePath(folder, true);
        Log(zqLog_Debug, QStringLiteral("creating tack with id ") + r.Id.toString());

        // The buffers are made from the fields as they stand (they may have been changed after a
        // buffer was made); a record that brings only buffers keeps them.
        if (!r.MetaData.isEmpty() || r.MetaDataBuffer.trimmed().isEmpty()) {
            // A key hash made of the old buffer's values follows the fields; any other stays.
            if (!r.KeyHash.toString().trimmed().isEmpty() && keyHashOfBuffer(r.MetaDataBuffer) == r.KeyHash)
                r.KeyHash = TIdType();
            // The inner catch names the step that failed and the outer one wraps it, so Message
            // reads "error creating queue record (build metadata exception (...))".
            try {
                MetaDataToBuffer(r.MetaData, r.MetaDataBuffer);
            } catch (...) {
                throw Exception(QStringLiteral("build metadata exception (") +
                                rtl::exceptionMessage(std::current_exception()) + u')');
            }
        }
        if (!r.MetaTableData.Rows.isEmpty() ||
            (!r.MetaTableDataBuffer.trimmed().isEmpty() && !r.MetaTableData.Header.isEmpty())) {
            // Also reached when the rows are gone but a header and an old buffer remain;
            // rebuilding then keeps the removed rows from surviving in the buffer.
            try {
                MetaTableDataToXML(r.MetaTableData, r.MetaTableDataBuffer);
            } catch (...) {
                throw Exception(QStringLiteral("build metatabledata exception (") +
                                rtl::exceptionMessage(std::current_exception()) + u')');
            }
        }
        // A subject given by the caller stays. A record that brings only buffers has no fields
        // here and so gets neither a subject nor a key hash from them.
        if (r.Subject.isEmpty() && !r.MetaData.isEmpty())
            r.Subject = subjectFromValues(r.MetaData, true, SubjectLength);
        // Comes after the check above, which empties a hash that was made from the old buffer, so
        // that such a hash is made anew from the current fields.
        if (r.KeyHash.toString().trimmed().isEmpty() && !r.MetaData.isEmpty())
            r.KeyHash = GetMetaDataKeyHash(r.MetaData);
        addProcessLog(r, QStringLiteral("upload"),
                      QStringLiteral("document uploaded to yonx queue (") + Uploader + u')', now);

        // Files first: the rows that name them are written afterwards in one transaction.
        if (!JustLinkRefs) {
            QSet<QString> keptNames; // files of the queue folder this document keeps under their names
            for (TzqBlob &b : r.Blobs) {
                // Ids from the caller are replaced. The new one is the key of the row and, for a
                // placed file, also the file's name.
                b.BlobRefId = TzqTools::CreateId().toByteArray();
                b.Id = b.BlobRefId;
                completeBlobType(b);
                // Checked after completeBlobType, since the extension may just have been derived
                // from the MIME type, and before it is joined to a path. The message quotes at
                // most 20 characters of it.
                if (!isValidExtension(b.Extension))
                    throw EzqYonxRefused(QStringLiteral("invalid blob extension ") + b.Extension.left(20));
                if (BlobDestination == zqBD_FileSystem) {
                    if (!b.BlobLink.isEmpty() && b.BlobData.isEmpty() && !QFileInfo::exists(b.BlobLink))
                        throw Exception(QStringLiteral("sourcefile ") + b.BlobLink +
                                        QStringLiteral(" does not exists!"));
                    // A file already in the queue's folder stays where it is, unless a stored row or
                    // another page of this document names it: that one keeps it, this page gets a copy
                    // (also when moving), so that deleting either leaves the other its file.
                    bool inQueueFolder = !b.BlobLink.isEmpty() && b.BlobData.isEmpty() &&
                                         isBelow(b.BlobLink, folder) &&
                                         QFileInfo(b.BlobLink).absolutePath() + u'/' == folder;
                    bool named = false;
                    if (inQueueFolder) {
                        // The row stores the bare file name and blobFile joins it to the queue
                        // folder. A file in a subfolder could not be found again that way, so only
                        // one lying directly in the folder may stay.
                        const QString name = QFileInfo(b.BlobLink).fileName();
                        // Both sources are needed, as the pages of this document have no rows yet.
                        // If pages 1 and 2 both link scan.tif, page 1 keeps it and enters the
                        // name, and page 2 finds it there and gets a copy.
                        named = keptNames.contains(name) || blobFileNamed(queueId.toString(), name);
                        if (named)
                            inQueueFolder = false;
                        else
                            keptNames.insert(name);
                    }
                    QStringList namedSources; // a named file is never taken away
                    if (!inQueueFolder)
                        placeBlobFile(b, folder + QString::fromLatin1(b.BlobRefId) + b.Extension, true, files,
                                      named ? namedSources : sources, TransferMode == zqTM_Move && !named);
                    // A file that stayed in place did not pass through placeBlobFile, so its size
                    // may still be unknown here.
                    if (b.BlobSize <= 0)
                        b.BlobSize = QFileInfo(b.BlobLink).size();
                    b.BlobData.clear();
                    b.Compressed = false;
                } else {
                    // Stored in the table, the blob keeps its bytes; no file is placed for it.
                    prepareTableBlob(b, nullptr);
                }
            }
        }

        db::Connection &c = CreateMyADOConnection();
        // The blob rows this writes (and their index entries) are the queue's: taken in turn with the
        // uploads of the queue, and first, as they take them, so that an upload and a tack never
        // wait for each other.
        const std::lock_guard queueTurn(d->AppendLocks[qHash(queueId.toString()) % d->AppendLocks.size()]);
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            // Created inside the repeated part: an attempt that throws is rolled back here before
            // the next one begins its own transaction. The lambda leaves the record unchanged, so
            // a repeat writes the same rows.
            Transaction tx(c);
            lockQueueBlobRows(c, queueId);
            const Variant tackId(r.Id.toString());
            if (JustLinkRefs) {
                // Each linked blob must be a loose blob of this queue; one that is not fails the whole
                // create.
                for (qsizetype i = 0; i < r.Blobs.size(); ++i) {
                    const QString ref = QString::fromLatin1(r.Blobs.at(i).BlobRefId);
                    // Test and claim are one statement, so a blob cannot be taken by someone else
                    // in between. The sort id is the blob's place in the document, starting at 0.
                    // A reference listed twice fails at its second turn, because the first update
                    // has already given the blob a tack.
                    const int n = ExecuteBound(
                        c,
                        QStringLiteral("UPDATE ") + BlobTableName +
                            QStringLiteral(" SET TACKID = :TACKID, SORTID = :SORTID WHERE ID = :ID AND "
                                           "QUEUEID = :QID AND (TACKID = :NOTACK OR TACKID IS NULL)"),
                        {{"TACKID", tackId},
                         {"SORTID", Variant(qint32(i))},
                         {"ID", Variant(ref)},
                         {"QID", Variant(queueId.toString())},
                         {"NOTACK", Variant(QString())}},
                        CommandTimeout);
                    if (n != 1)
                        throw EzqYonxRefused(QStringLiteral("blob ") + ref.left(32) +
                                             QStringLiteral(" is no loose blob of queue ") + QueueName);
                }
            } else {
                // The blob rows go in multi-row statements of at most 100 rows.
                const QString stamp = stampOf(now);
                const qsizetype count = r.Blobs.size();
                // With 250 blobs the statements cover 0 to 99, 100 to 199 and 200 to 249. With
                // none the loop is not entered, which avoids an INSERT without a row.
                for (qsizetype from = 0; from < count; from += 100) {
                    const qsizetype to = qMin(count, from + 100);
                    QString sql = QStringLiteral("INSERT INTO ") + BlobTableName + blobRowColumnList() +
                                  QStringLiteral(" VALUES ");
                    // The parameter suffix is the blob's index in the whole document, and the loop
                    // that binds the values below must use the same index.
                    for (qsizetype i = from; i < to; ++i)
                        sql += (i > from ? QStringLiteral(",(") : QStringLiteral("(")) +
                               blobRowParameters(QString::number(i)) + u')';
                    auto command = CreateMyADOCommand(c);
                    command->SetCommandText(sql);
                    db::Parameters &params = command->GetParameters();
                    for (qsizetype i = from; i < to; ++i) {
                        const TzqBlob &b = r.Blobs.at(i);
                        // The link is a bare name without a folder, as blobFile expects; a blob
                        // held in the table gets its id plus extension instead.
                        const QString link = BlobDestination == zqBD_FileSystem
                                                 ? QFileInfo(b.BlobLink).fileName()
                                                 : QString::fromLatin1(b.BlobRefId) + b.Extension;
                        const QList<Variant> values =
                            blobRowValues(b,
                                          {qint32(i), r.Id.toString(), queueId.toString(),
                                           r.StackId.toString(), stateWord(r.State), stamp, r.UserName},
                                          link);
                        for (qsizetype k = 0; k < values.size(); ++k)
                            params.ParamByName(QLatin1String(kBlobRowColumns[k]) + QString::number(i)).Value =
                                values.at(k);
                        // Logged within the repeated part, so a second attempt writes these lines
                        // again.
                        Log(zqLog_Debug, QStringLiteral("assigning blob ") +
                                             QString::fromLatin1(b.BlobRefId) + QStringLiteral(" to tack ") +
                                             r.Id.toString());
                    }
                    command->Execute();
                }
            }
            ExecuteBound(c, QStringLiteral("INSERT INTO ") + MetaTableName + QString::fromLatin1(kInsertTack),
                         changeableColumns(r, now) + Bindings{{"QUEUEID", Variant(queueId.toString())},
                                                              {"STACKID", Variant(r.StackId.toString())},
                                                              {"STATE", Variant(stateWord(r.State))},
                                                              {"CREATIONDATE", Variant(stampOf(now))}},
                         CommandTimeout);
            // Called while the transaction is still open: if it throws, the rows that name the
            // files are rolled back with it.
            files.place();
            tx.commit();
        });
        // Reached only after the commit. The failure paths go through discard() in the handlers
        // below, so files and rows stand or fall together.
        files.keep();
    } catch (const EzqYonxRefused &e) {
        // What the document asks for is at fault, not the store.
        files.discard();
        // Keeps the exception type of the refusal while adding the same frame to the text that
        // fail() gets below.
        refuse(QStringLiteral("error creating queue record (") + e.Message + u')');
    } catch (...) {
        // Files are discarded before fail() throws, since nothing after that call runs.
        files.discard();
        fail(QStringLiteral("error creating queue record (") +
             rtl::exceptionMessage(std::current_exception()) + u')');
    }
    // The originals of a move go last, when the document is stored. One that cannot be removed
    // causes a warning and no failure, because the tack already exists.
    if (TransferMode == zqTM_Move)
        for (const QString &file : std::as_const(sources))
            if (!TzqFiles::ForceDeleteFile(file))
                qCWarning(lcYonx) << "moved blob source" << file << "could not be removed";
    // Hands the caller the completed record with its new ids, links, subject and hash.
    DocQueueRecord = r;
    logTack(r, true, QString());
    Message.clear();
    return true;
}

// Reads the document from XML and stores it under the rules of createReceivedRecord. DocId is set
// only on success, as the failures leave by exception.
bool TzqYonxManager::CreateQueueRecord(QByteArray &XML, const QString &QueueName, TIdType &DocId,
                                       bool JustLinkRefs, TzqTransferMode TransferMode,
                                       const QString &Uploader)
{
    TDocumentQueueRecord r;
    {
        // A received document is read by tools of its own, outside every lock of the store, so
        // a costly one delays nobody else. References are never resolved to files of this computer.
        TzqQueueTools tools;
        if (!tools.LoadDocumentXML(r, XML, false, false, false))
            fail(tools.Message);
    }
    const bool ok = createReceivedRecord(r, QueueName, JustLinkRefs, TransferMode, Uploader);
    DocId = r.Id;
    return ok;
}

// Checks what a received document may bring before the general create sees it, which would accept
// links to local files.
bool TzqYonxManager::createReceivedRecord(TDocumentQueueRecord &r, const QString &QueueName,
                                          bool JustLinkRefs, TzqTransferMode TransferMode,
                                          const QString &Uploader)
{
    // A received document names no files of this computer: its blobs carry their bytes, or
    // are blobs of the queue already stored.
    for (TzqBlob &b : r.Blobs) {
        // With references the bytes are already stored, and whether the blob is a loose one of
        // this queue is tested when it is claimed. Without them each blob has to bring its
        // content.
        if (JustLinkRefs) {
            if (b.BlobRefId.isEmpty())
                refuse(QStringLiteral("error creating queue record (blob reference without id)"));
        } else if (b.BlobData.isEmpty()) {
            refuse(QStringLiteral("error creating queue record (blob ") + b.BlobName +
                   QStringLiteral(" carries no data)"));
        }
        // Without a link the create can take the content from nowhere but the bytes.
        b.BlobLink.clear();
    }
    // The user named in the document is replaced by the one who uploads it.
    r.UserName = Uploader;
    return CreateQueueRecord(r, QueueName, JustLinkRefs, TransferMode, Uploader);
}

// An empty base version means the record is written whatever its stored stamp is.
bool TzqYonxManager::UpdateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &Updater)
{
    return UpdateQueueRecord(DocQueueRecord, Updater, QString(), nullptr);
}

// The version is the stored change stamp. An empty result means there is no such record; handed on
// as BaseVersion it would ask for an update without a version check.
QString TzqYonxManager::tackVersion(const QString &TackId)
{
    checkTableNames();
    auto q = OpenBoundQuery(CreateMyADOConnection(),
                            QStringLiteral("SELECT CHANGEDATE FROM ") + MetaTableName +
                                QStringLiteral(" WHERE ID = :ID"),
                            {{"ID", Variant(TackId)}}, CommandTimeout);
    return q->Eof() ? QString() : q->FieldByName(QStringLiteral("CHANGEDATE")).AsString();
}

// Has three outcomes: true when written, false when the record was changed after BaseVersion, and
// an exception for other failures. Queue, stack, state, creation date and blobs are not written.
// As in the create, the caller's record is replaced only on success.
bool TzqYonxManager::UpdateQueueRecord(TDocumentQueueRecord &DocQueueRecord, const QString &Updater,
                                       const QString &BaseVersion, QString *NewVersion)
{
    Message.clear();
    TDateTime now = Now();
    // A version is the stored change stamp: a save within the millisecond of the one it is based
    // on still gets a stamp of its own.
    if (!BaseVersion.isEmpty() && stampOf(now) == BaseVersion)
        now += 1.0 / MSecsPerDay;
    // Lives outside the lambda to carry its finding out, since giving up on an outdated record is
    // no error and raises no exception.
    bool outdated = false;
    TDocumentQueueRecord r = DocQueueRecord;
    try {
        checkTableNames();
        // Unlike in the create, a buffer that is present wins over the fields. A caller who
        // changed fields has to empty MetaDataBuffer for the change to be stored.
        if (r.MetaDataBuffer.trimmed().isEmpty()) {
            TzqConfigTools cfg;
            cfg.DefaultNodeName = QStringLiteral("Field");
            for (const TzqMetaField &f : std::as_const(r.MetaData)) {
                const qint32 slot =
                    TzqConfigTools::AddConfigParam(cfg.ConfigList, f.IntField, Variant(f.Value), false);
                // The external id is written only where it differs from the internal one.
                if (f.ExtField != f.IntField)
                    cfg.AddAttribute(slot, QStringLiteral("ExternalId"), Variant(f.ExtField));
                cfg.AddAttribute(slot, QStringLiteral("DataType"),
                                 Variant(TzqTypes::GetVarTypeStr(f.VarType)));
                cfg.AddAttribute(slot, QStringLiteral("Confidence"), Variant(f.Confidence));
                cfg.AddAttribute(slot, QStringLiteral("Zone"), Variant(RelRectToStr(f.Zone)));
                cfg.AddAttribute(slot, QStringLiteral("Page"), Variant(f.Page));
            }
            r.MetaDataBuffer = cfg.BuiltConfigString(QStringLiteral("zqMetaData"), false, false, true);
        }
        // The same rule as for the fields: the table rows are turned into a buffer only when the
        // record brings none.
        if (r.MetaTableDataBuffer.trimmed().isEmpty() && !r.MetaTableData.Rows.isEmpty())
            MetaTableDataToXML(r.MetaTableData, r.MetaTableDataBuffer);
        // Called without singleBlanks, so an empty value between two others leaves two blanks in
        // the subject here, where a create leaves one.
        if (r.Subject.isEmpty() && !r.MetaData.isEmpty())
            r.Subject = subjectFromValues(r.MetaData, false, SubjectLength);
        // An existing hash is kept, even when the fields have changed; a caller who wants a new
        // one empties KeyHash.
        if (r.KeyHash.toString().trimmed().isEmpty() && !r.MetaData.isEmpty())
            r.KeyHash = GetMetaDataKeyHash(r.MetaData);
        // The line is added to the log the caller's record carries, and the result replaces the
        // stored log. UpdateQueueRecordNote reads the stored log instead.
        addProcessLog(r, QStringLiteral("update"), QStringLiteral("document updated (") + Updater + u')',
                      now);

        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            Transaction tx(c);
            // Set back for each attempt, so a finding from one that was repeated does not stick.
            outdated = false;
            // Based on a version: written only over that version, in the same statement.
            Bindings columns = changeableColumns(r, now);
            // BASE is bound only when the statement below also contains it; the two conditions
            // must stay alike.
            if (!BaseVersion.isEmpty())
                columns += Bindings{{"BASE", Variant(BaseVersion)}};
            const int n = ExecuteBound(
                c,
                QStringLiteral("UPDATE ") + MetaTableName +
                    QStringLiteral(
                        " SET CHANGEDATE = :CHANGEDATE, PRIORITY = :PRIORITY, KEYHASH = :KEYHASH, USERNAME = "
                        ":USERNAME, "
                        "CLIENT = :CLIENT, APPLICATION = :APPLICATION, SUBJECT = :SUBJECT, METADATA = "
                        ":METADATA, "
                        "METATABLEDATA = :METATABLEDATA, PROCESSLOG = :PROCESSLOG, MESSAGES = :MESSAGES "
                        "WHERE ID "
                        "= :ID") +
                    (BaseVersion.isEmpty() ? QString() : QStringLiteral(" AND CHANGEDATE = :BASE")),
                columns, CommandTimeout);
            // No row written can mean two things: the record is gone, or it carries another stamp.
            // Reading it within the same transaction tells them apart.
            if (n != 1) {
                auto q = OpenBoundQuery(c,
                                        QStringLiteral("SELECT CHANGEDATE FROM ") + MetaTableName +
                                            QStringLiteral(" WHERE ID = :ID"),
                                        {{"ID", Variant(r.Id.toString())}}, CommandTimeout);
                // Without a base version the id was the only condition, so a miss means the record
                // does not exist.
                if (BaseVersion.isEmpty() || q->Eof())
                    throw Exception(QStringLiteral("queue record not found"));
                outdated = true;
                // Leaves without a commit, so the transaction is rolled back, and without an
                // exception, so the attempt ends normally.
                return;
            }
            tx.commit();
        });
    } catch (...) {
        fail(QStringLiteral("error updating yonx queue record with id ") + r.Id.toString() +
             QStringLiteral(" (") + rtl::exceptionMessage(std::current_exception()) + u')');
    }
    // The caller's record and NewVersion stay untouched; Message tells why the save was refused.
    if (outdated) {
        Message = QStringLiteral("queue record with id ") + r.Id.toString() +
                  QStringLiteral(" was changed after version ") + BaseVersion;
        qCInfo(lcYonx) << "update of tack" << r.Id.toString() << "refused:" << Message;
        return false;
    }
    // The same stamp that was written to CHANGEDATE, so the caller can pass it as BaseVersion of
    // the next save.
    if (NewVersion)
        *NewVersion = stampOf(now);
    DocQueueRecord = r;
    logTack(r, false, Updater);
    Message.clear();
    return true;
}

// Changes the note alone, without the caller having to bring the whole record. The log line and
// the new change stamp go with it, so a later save based on the earlier version is refused as
// outdated.
void TzqYonxManager::UpdateQueueRecordNote(const TIdType &Id, const QString &Messages, const QString &Updater)
{
    Message.clear();
    const TDateTime now = Now();
    try {
        checkTableNames();
        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            Transaction tx(c);
            // A scratch record that serves only to carry the log through addProcessLog. It is made
            // anew in each attempt, so a repeat starts from the stored log and does not add the
            // line twice.
            TDocumentQueueRecord r;
            {
                // The log is read for writing on MariaDB: a note changed at the same time waits
                // for this one and then appends to its line, instead of writing over it.
                auto q = OpenBoundQuery(
                    c,
                    QStringLiteral("SELECT PROCESSLOG FROM ") + MetaTableName +
                        QStringLiteral(" WHERE ID = :ID") +
                        (c.Kind() == db::DriverKind::MariaDB ? QStringLiteral(" FOR UPDATE") : QString()),
                    {{"ID", Variant(Id.toString())}}, CommandTimeout);
                if (q->Eof())
                    throw Exception(QStringLiteral("queue record not found"));
                r.ProcessLog = q->FieldByName(QStringLiteral("PROCESSLOG")).AsString();
            }
            addProcessLog(r, QStringLiteral("update"),
                          QStringLiteral("document note changed (") + Updater + u')', now);
            // The number of rows needs no check here, since the query above has found the record
            // within the same transaction.
            ExecuteBound(
                c,
                QStringLiteral("UPDATE ") + MetaTableName +
                    QStringLiteral(" SET CHANGEDATE = :CHANGEDATE, PROCESSLOG = :PROCESSLOG, MESSAGES = "
                                   ":MESSAGES WHERE ID = :ID"),
                {{"CHANGEDATE", Variant(stampOf(now))},
                 {"PROCESSLOG", Variant(r.ProcessLog)},
                 {"MESSAGES", Variant(Messages)},
                 {"ID", Variant(Id.toString())}},
                CommandTimeout);
            tx.commit();
        });
    } catch (...) {
        fail(QStringLiteral("error updating yonx queue record with id ") + Id.toString() +
             QStringLiteral(" (") + rtl::exceptionMessage(std::current_exception()) + u')');
    }
    // Only the log column was read, so the stack id of this entry is left empty.
    d->ConsoleTools->DocLog(zqLog_Modify, QStringLiteral("document note changed"), Id, TIdType(),
                            kConsoleAddress, Updater, QString(), {});
}

// Reads the record from XML and updates it without a version check. DocId is set before the
// update, so it names the record even when the update throws.
bool TzqYonxManager::UpdateQueueRecord(QByteArray &XML, const QString &Updater, TIdType &DocId)
{
    TDocumentQueueRecord r;
    {
        TzqQueueTools tools; // outside every lock of the store, as above
        if (!tools.LoadDocumentXML(r, XML, false, false, false))
            fail(tools.Message);
    }
    // The document's own user name gives way to that of the updater, as in createReceivedRecord.
    r.UserName = Updater;
    DocId = r.Id;
    return UpdateQueueRecord(r, Updater);
}

// Reports failure by returning false with Message set, where the create, update and delete methods
// throw. The change stamp is not touched, so a save based on an earlier version still goes through
// after a change of state.
bool TzqYonxManager::SetQueueRecordState(const TIdType &Id, TzqQueueState State)
{
    Message.clear();
    const QString word = stateWord(State);
    try {
        checkTableNames();
        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            Transaction tx(c);
            // Blob rows carry a copy of their tack's state and must change with it. Their number
            // is not checked, as a tack may have no blobs.
            ExecuteBound(c,
                         QStringLiteral("UPDATE ") + BlobTableName +
                             QStringLiteral(" SET STATE = :STATE WHERE TACKID = :ID"),
                         {{"STATE", Variant(word)}, {"ID", Variant(Id.toString())}}, CommandTimeout);
            const int n =
                ExecuteBound(c,
                             QStringLiteral("UPDATE ") + MetaTableName +
                                 QStringLiteral(" SET STATE = :STATE WHERE ID = :ID"),
                             {{"STATE", Variant(word)}, {"ID", Variant(Id.toString())}}, CommandTimeout);
            // Throwing before the commit also takes back the change to the blob rows above.
            if (n != 1)
                throw Exception(QStringLiteral("queue record not found"));
            tx.commit();
        });
    } catch (...) {
        Message = QStringLiteral("error setting yonx queue state \"") + word +
                  QStringLiteral("\" for record with id ") + Id.toString() + QStringLiteral(" (") +
                  rtl::exceptionMessage(std::current_exception()) + u')';
        qCWarning(lcYonx) << Message.text();
        return false;
    }
    d->ConsoleTools->DocLog(zqLog_Modify, QStringLiteral("document state changed to ") + word, Id, TIdType(),
                            kConsoleAddress, kSystemUser, QString(), {});
    return true;
}

// Highest sort id among all blob rows of the queue, loose or belonging to a tack. A queue without
// blobs yields 1, because MAX over no rows is NULL and COALESCE replaces it.
qint32 TzqYonxManager::maxSortIdOf(db::Connection &c, const TIdType &queueId)
{
    auto q = OpenBoundQuery(c,
                            QStringLiteral("SELECT COALESCE(MAX(SORTID),1) AS MAXSORTID FROM ") +
                                BlobTableName + QStringLiteral(" WHERE QUEUEID = :QID"),
                            {{"QID", Variant(queueId.toString())}}, CommandTimeout);
    return q->Eof() ? 0 : q->FieldByName(QStringLiteral("MAXSORTID")).AsInteger();
}

qint32 TzqYonxManager::GetMaxSortId(const QString &QueueName)
{
    checkTableNames();
    return maxSortIdOf(CreateMyADOConnection(), GetWorkQueueId(QueueName));
}

// Deletes a tack and either frees its blobs or deletes them with their files. Blobs returns the
// ones concerned: with their new sort ids when kept, with their ids alone when deleted. Files go
// only after the commit, so a deletion that is rolled back loses none.
bool TzqYonxManager::DeleteQueueRecord(const TIdType &TackId, bool KeepBlobs, TzqBlobs &Blobs,
                                       const QString &UserName)
{
    Message.clear();
    Blobs.clear();
    QStringList doomed; // files of deleted rows, removed once the rows are gone
    QStringList previews;
    try {
        checkTableNames();
        // Loose blobs are stored with an empty TACKID, so an empty id would match those of every
        // queue in the statements below.
        if (TackId.toString().trimmed().isEmpty())
            throw Exception(QStringLiteral("empty queue record id not allowed"));
        const Variant id(TackId.toString());
        db::Connection &c = CreateMyADOConnection();
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            // All three lists are filled inside the repeated part; without clearing them a second
            // attempt would list the blobs twice.
            Blobs.clear();
            doomed.clear();
            previews.clear();
            Transaction tx(c);
            if (KeepBlobs) {
                auto q =
                    OpenBoundQuery(c,
                                   QStringLiteral("SELECT ID,QUEUEID,TACKID,SORTID FROM ") + BlobTableName +
                                       QStringLiteral(" WHERE TACKID = :ID ORDER BY SORTID,CREATIONDATE"),
                                   {{"ID", id}}, CommandTimeout);
                qint32 maxSort = 0;
                for (qint32 i = 0; !q->Eof(); q->Next(), ++i) {
                    // Read once, before the first update: the rows moved below raise the maximum
                    // themselves. With a maximum of 9, three blobs get 10, 11 and 12; reading it
                    // again for each row would leave gaps.
                    if (i == 0)
                        maxSort =
                            maxSortIdOf(c, TIdType(q->FieldByName(QStringLiteral("QUEUEID")).AsString()));
                    TzqBlob b;
                    b.BlobRefId = q->FieldByName(QStringLiteral("ID")).AsString().toLatin1();
                    b.Id = b.BlobRefId;
                    // The answer names the sort id on the stack, which the client shows it by.
                    b.SortId = i + maxSort + 1;
                    // The empty TACKID is what marks a blob as loose, and a later create with
                    // JustLinkRefs looks for it. Counting on from the maximum puts the freed blobs
                    // behind the queue's others, in their old order.
                    ExecuteBound(c,
                                 QStringLiteral("UPDATE ") + BlobTableName +
                                     QStringLiteral(" SET SORTID = :SORTID, TACKID = :NOTACK WHERE ID = :ID"),
                                 {{"SORTID", Variant(b.SortId)},
                                  {"NOTACK", Variant(QString())},
                                  {"ID", Variant(QString::fromLatin1(b.BlobRefId))}},
                                 CommandTimeout);
                    Blobs << b;
                }
            } else {
                auto q = OpenBoundQuery(c,
                                        QStringLiteral("SELECT ID,QUEUEID,BLOBLINK,EXTENSION FROM ") +
                                            BlobTableName + QStringLiteral(" WHERE TACKID = :ID"),
                                        {{"ID", id}}, CommandTimeout);
                for (; !q->Eof(); q->Next()) {
                    TzqBlob b;
                    b.BlobRefId = q->FieldByName(QStringLiteral("ID")).AsString().toLatin1();
                    b.Id = b.BlobRefId;
                    Blobs << b;
                    // The path is worked out from the row while it still exists. A row with an
                    // invalid id or extension throws here, and the whole deletion is rolled back.
                    doomed << blobFileOfRow(*q);
                    previews << GetBlobAlternativeLink(TIdType(b.BlobRefId), -1);
                }
                ExecuteBound(
                    c, QStringLiteral("DELETE FROM ") + BlobTableName + QStringLiteral(" WHERE TACKID = :ID"),
                    {{"ID", id}}, CommandTimeout);
            }
            const int n = ExecuteBound(
                c, QStringLiteral("DELETE FROM ") + MetaTableName + QStringLiteral(" WHERE ID = :ID"),
                {{"ID", id}}, CommandTimeout);
            // A missing tack also undoes what was done to blob rows under its id.
            if (n != 1)
                throw Exception(QStringLiteral("queue record not found"));
            tx.commit();
        });
    } catch (...) {
        // The changes were rolled back, so the caller must not be handed a list of blobs that were
        // neither freed nor deleted.
        Blobs.clear();
        fail(QStringLiteral("error deleting queue record with id ") + TackId.toString() +
             QStringLiteral(" (") + rtl::exceptionMessage(std::current_exception()) + u')');
    }
    // The rows are gone for good by now, so a file that cannot be removed is logged and the
    // deletion still counts as done.
    for (const QString &file : std::as_const(doomed))
        if (!TzqFiles::ForceDeleteFile(file))
            qCWarning(lcYonx) << "blob file" << file << "of a deleted tack could not be removed";
    // Each entry is a path prefix, and the pattern removes the files whose names begin with it.
    for (const QString &prefix : std::as_const(previews))
        TzqFiles::DeleteFile32(prefix + QStringLiteral("*.*"), 0, false, false);
    d->ConsoleTools->DocLog(zqLog_Delete, QStringLiteral("document deleted from yonx queue"), TackId,
                            TIdType(), kConsoleAddress, UserName, QString(), {});
    return true;
}

bool TzqYonxManager::DeleteQueueRecord(const TIdType &TackId, const QString &UserName)
{
    // The list is required by the call and dropped here; this form deletes the blobs together with
    // the tack.
    TzqBlobs blobs;
    return DeleteQueueRecord(TackId, false, blobs, UserName);
}

QByteArray TzqYonxManager::GetDeleteQueueRecordXML(const TIdType &TackId, bool KeepBlobs,
                                                   const QString &UserName)
{
    TzqBlobs blobs;
    // The result needs no check, because a failed deletion throws and no list is then returned.
    DeleteQueueRecord(TackId, KeepBlobs, blobs, UserName);
    return blobListXML(blobs);
}

} // namespace zq
