// Training samples for the extraction product, the hand-over to its external training program,
// hot-folder imports and the extraction cache path.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "services/zqConsoleTools.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QFileInfo>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Goes to CreateQueueRecord with every hot-folder import; SaveTraining does not use it, whatever
// the name suggests.
const QString kTrainingUploader = QStringLiteral("TALVO YONX DAEMON");

// Leading zeros and surrounding blanks go: "0042 " and "42" name the same key.
QString trainingKeyOf(const QString &keyValue)
{
    // The second trim is needed because removing zeros can expose a blank: " 00 42" is trimmed to
    // "00 42", loses its zeros to become " 42", and ends as "42". SaveTraining and GetTrainingXML
    // must both go through here, or samples stored under one spelling would not be found under the
    // other.
    return TzqStrings::ClearLeadingZerosW(keyValue.trimmed()).trimmed();
}

// A document id as part of a file name: nothing in it can leave the folder.
QString fileSafeId(const QString &id)
{
    // Shared by the cache path and the training file names, so a change here makes cache files
    // written earlier unreachable under their old names.
    return TzqFiles::ConvertToFileName(id.trimmed());
}

} // namespace

// Translates in both directions, so the same list serves names from either side. The first entry
// that matches on either side wins: with A-B listed before B-C, "B" gives A and the second entry
// is not reached. A name without an entry comes back unchanged.
QString TzqYonxManager::MapTrainingField(const TzqSimpleMappings &Mappings, const QString &Name)
{
    for (const TzqSimpleMapping &m : Mappings) {
        if (m.Source == Name)
            return m.Target;
        if (m.Target == Name)
            return m.Source;
    }
    return Name;
}

// Renames the fields of a sample document and keeps its root name. It expects XML that parses,
// since the result of the parse is not looked at here; SaveTraining calls it only after its own
// parse of the same bytes has succeeded.
QByteArray TzqYonxManager::MapTrainingXML(const TzqSimpleMappings &Mappings, const QByteArray &TrainingXML)
{
    TzqConfigTools config;
    QString root;
    config.ParseConfigString(TrainingXML, root, false);
    for (TzqConfigPart &part : config.ConfigList)
        if (part.Active) {
            part.Param = MapTrainingField(Mappings, part.Param);
            // SORTL is derived from Param and has to follow the rename, otherwise the entry would
            // still carry the upper-case form of the old name.
            part.SORTL = UpperCaseStr(part.Param);
        }
    return config.BuiltConfigString(root, false, false, true);
}

// Only builds the path and does not look whether the file exists. The first two characters of the
// id name a subfolder, so "AB123" gives "AB/AB123.xml" below the cache path. That path is joined
// without a separator and must therefore end with one.
QString TzqYonxManager::GetFelgarXMLCachePath(const QString &DocId) const
{
    const QString id = fileSafeId(DocId);
    return d->OCRCachePath + id.left(2) + u'/' + id + QStringLiteral(".xml");
}

// Works in two stages: first the samples of the key are replaced in the database, then, for a
// queue with external training, the files are written and the processor is started or a job is
// left for later. The stages are not one unit: when the second fails, the samples of the first are
// already committed. A normal return is always true; problems that stop the work leave through
// refuse or fail.
bool TzqYonxManager::SaveTraining(const QString &QueueName, const QString &UserName, const TIdType &DocId,
                                  const QString &KeyValue, const QByteArray &TrainingXML,
                                  const QByteArray &FelgarProjectId)
{
    Message.clear();
    // A negative index means an unknown queue, which is acceptable as long as the caller names a
    // project id.
    const auto [queues, index] = findWorkQueue(QueueName);
    const QString key = trainingKeyOf(KeyValue);
    // Samples without a key belong nowhere, as those of an unknown queue.
    if (key.isEmpty() || (index < 0 && FelgarProjectId.trimmed().isEmpty()))
        refuse(QStringLiteral("queue ") + QueueName + QStringLiteral(" not found"));
    // Points into the list held by queues, so it must not outlive that variable. It is null for an
    // unknown queue, and the next check relies on refuse not returning: without a project id,
    // queue is dereferenced there.
    const TzqYonxWorkQueue *queue = index < 0 ? nullptr : &queues->at(index);
    // A project id given by the caller skips this check, so samples can be stored even for a queue
    // whose training is not available.
    if (FelgarProjectId.trimmed().isEmpty() && !queue->Training.Available)
        refuse(QStringLiteral("training is not available for queue ") + QueueName);
    // The caller's project id takes precedence over the queue's own. GetTrainingXML looks only
    // under the queue's id, so samples saved here under a different one do not appear in its
    // answer.
    const QString projectId = FelgarProjectId.trimmed().isEmpty()
                                  ? queue->Training.FelgarProjectId.toString()
                                  : QString::fromLatin1(FelgarProjectId.trimmed());
    Log(zqLog_Process, QStringLiteral("saving training data for key ") + key);

    // Parsed before the database is touched, so malformed XML is refused while the earlier samples
    // of the key are still in place.
    TzqConfigTools samples;
    QString root;
    if (!samples.ParseConfigString(TrainingXML, root, false))
        refuse(QStringLiteral("invalid training xml (") + samples.Message + QStringLiteral(")!"));

    // The samples of a key replace the earlier ones as a whole: both statements in one
    // transaction, so a failure keeps the old samples.
    db::Connection &connection = CreateMyADOConnection();
    try {
        // Run again as a whole when a concurrent transaction (on another cluster node) defeats it.
        db::RetryTransactionScope([&] {
            // Everything made inside this block belongs to one attempt: a repeat begins with a new
            // transaction, deletes again and gives the rows new ids. The parsed samples, the key
            // and the project id stay outside and are only read, which is what makes repeating
            // harmless.
            yonx_p::Transaction transaction(connection);
            std::unique_ptr<db::Command> c = CreateMyADOCommand(connection);
            c->SetCommandText(QStringLiteral(
                "DELETE FROM zq_training WHERE PROJECTID = :PROJECTID AND KEYVALUE = :KEYVALUE"));
            c->GetParameters().ParamByName(QStringLiteral("PROJECTID")).Value = Variant(projectId);
            c->GetParameters().ParamByName(QStringLiteral("KEYVALUE")).Value = Variant(key);
            c->Execute();
            // Taken once per attempt so that all samples of one save carry the same creation date.
            const TDateTime now = Now();
            // XML that parses but has no active entry inserts nothing, and since the delete has
            // already run, such a save clears the samples of the key.
            for (qsizetype i = 0; i < samples.ConfigList.size(); ++i) {
                const TzqConfigPart &part = samples.ConfigList.at(i);
                if (!part.Active)
                    continue;
                // Reads an attribute of the current entry by its index and hands back the given
                // default as text when the attribute is missing, so the conversions below get
                // something they can read.
                auto attribute = [&](const char *name, const QString &def) {
                    return samples.GetAttribute(qint32(i), QString::fromLatin1(name), Variant(def), true)
                        .toString();
                };
                // A sample without a zone is stored with four zeros rather than being skipped.
                const TRect zone = TzqTypes::StrToRect(attribute("TwipsZone", QStringLiteral("0,0,0,0")));
                std::unique_ptr<db::Command> ins = CreateMyADOCommand(connection);
                ins->SetCommandText(QStringLiteral(
                    "INSERT INTO zq_training (ID,CREATIONDATE,USERNAME,PROJECTID,KEYNAME,KEYVALUE,TEMPLATEID,"
                    "TRAININGFIELD,TRAININGEXAMPLE,DATATYPE,EXPRESSION,ZONEPAGE,ZONELEFT,ZONETOP,ZONERIGHT,"
                    "ZONEBOTTOM) "
                    "VALUES "
                    "(:ID,:CREATIONDATE,:USERNAME,:PROJECTID,:KEYNAME,:KEYVALUE,:TEMPLATEID,:TRAININGFIELD,"
                    ":TRAININGEXAMPLE,:DATATYPE,:EXPRESSION,:ZONEPAGE,:ZONELEFT,:ZONETOP,:ZONERIGHT,:"
                    "ZONEBOTTOM)"));
                db::Parameters &p = ins->GetParameters();
                p.ParamByName(QStringLiteral("ID")).Value = Variant(TzqTools::CreateId().toString());
                p.ParamByName(QStringLiteral("CREATIONDATE")).Value = Variant(now);
                p.ParamByName(QStringLiteral("USERNAME")).Value = Variant(UserName);
                p.ParamByName(QStringLiteral("PROJECTID")).Value = Variant(projectId);
                // KEYNAME, TEMPLATEID and EXPRESSION have no source in the sample XML and are
                // written as empty strings.
                p.ParamByName(QStringLiteral("KEYNAME")).Value = Variant(QString());
                p.ParamByName(QStringLiteral("KEYVALUE")).Value = Variant(key);
                p.ParamByName(QStringLiteral("TEMPLATEID")).Value = Variant(QString());
                // The field name is stored as it arrived. The queue's mappings are applied only to
                // the XML file for the external processor, so GetTrainingXML returns the names the
                // client sent.
                p.ParamByName(QStringLiteral("TRAININGFIELD")).Value = Variant(part.Param);
                p.ParamByName(QStringLiteral("TRAININGEXAMPLE")).Value = Variant(part.Value.toString());
                p.ParamByName(QStringLiteral("DATATYPE")).Value =
                    Variant(attribute("DataType", QStringLiteral("STRING")));
                p.ParamByName(QStringLiteral("EXPRESSION")).Value = Variant(QString());
                p.ParamByName(QStringLiteral("ZONEPAGE")).Value =
                    Variant(qint32(TzqConversion::StrToInt(attribute("Page", QStringLiteral("0")), 0)));
                p.ParamByName(QStringLiteral("ZONELEFT")).Value = Variant(zone.Left);
                p.ParamByName(QStringLiteral("ZONETOP")).Value = Variant(zone.Top);
                p.ParamByName(QStringLiteral("ZONERIGHT")).Value = Variant(zone.Right);
                p.ParamByName(QStringLiteral("ZONEBOTTOM")).Value = Variant(zone.Bottom);
                ins->Execute();
            }
            // Reached only after every insert has run; an exception before this point leaves the
            // block without a commit.
            transaction.commit();
        });
    } catch (const Exception &e) {
        fail(QStringLiteral("saving training data failed (") + e.Message + u')');
    }
    Log(zqLog_Success, QStringLiteral("training data saved"));

    // External training needs the queue's settings: an unknown queue (named by its project id
    // only) gets its samples stored and nothing more.
    if (!queue || queue->Training.Internal)
        return true;
    const TzqTrainingOptions &training = queue->Training;
    // A missing processor does not end the call: the flag is switched off and the work continues
    // as a job file. The flag belongs to the manager and not to the queue, so later calls for
    // other queues write job files as well.
    if (!QFileInfo(training.Processor).isFile()) {
        Log(zqLog_Warning, QStringLiteral("external processor (") + training.Processor +
                               QStringLiteral(") not found for queue ") + QueueName +
                               QStringLiteral(" - set instant training offline"));
        d->InstantTraining = false;
    }
    // The TIFF, the XML and the job file share this stem and differ only in their ending, for
    // example "zqFelgarTraining-A1~~~.tif" and "zqFelgarTraining-A1~~~.xml". The names depend on
    // the document id alone, so training the same document again uses the same files.
    const QString stem = d->TrainingPath + QStringLiteral("zqFelgarTraining-") + fileSafeId(DocId.toString());
    const QString tiffFile = stem + QStringLiteral("~~~.tif");
    const QString xmlFile = stem + QStringLiteral("~~~.xml");
    TDocumentQueueRecord record;
    // The record is loaded for its blobs: their links, in the order of the record, become the
    // pages of the TIFF.
    GetQueueRecord(record, DocId, true, false, false);
    QStringList pages;
    for (const TzqBlob &b : std::as_const(record.Blobs))
        pages << b.BlobLink;
    // Stays false when no TIFFCreator is set, when it reports failure and when it throws, so all
    // three cases end in the one fail below. The exception text goes to the log only.
    bool merged = false;
    try {
        merged = TIFFCreator && TIFFCreator(pages, tiffFile);
    } catch (const Exception &e) {
        qCWarning(lcYonx) << "training tiff of" << DocId.toString() << "failed:" << e.Message;
    }
    if (!merged)
        fail(QStringLiteral("creating multipage tiff exception"));
    // The processor gets the XML with the mapped field names, built from the original input and
    // not from the rows just stored.
    if (!TzqFiles::SaveStringToFile(xmlFile, MapTrainingXML(training.Mappings, TrainingXML), false, false,
                                    {}))
        fail(QStringLiteral("saving training xml ") + xmlFile + QStringLiteral(" failed"));

    // One argument each, never a command line: no value can start a second command.
    const QStringList arguments{
        QStringLiteral("--task=TRAINING"),
        QStringLiteral("--projectid=") + training.ExtProjectId,
        QStringLiteral("--jobid=") + DocId.toString(),
        QStringLiteral("--instanceid=") + QString::number(ConsoleTools ? ConsoleTools->InstanceId : 0),
        QStringLiteral("--keyvalue=") + key,
        QStringLiteral("--trainingxml=") + xmlFile,
        QStringLiteral("--sourcefile=") + tiffFile,
    };
    // Both branches use the same argument list, so a job started later receives what an immediate
    // start would have received.
    if (d->InstantTraining) {
        Log(zqLog_Process, QStringLiteral("executing training with cmd ") + training.Processor + u' ' +
                               arguments.join(u' '));
        // A failed start is only a warning and the method still returns true: the samples are
        // stored and both input files are written by then.
        if (!os::StartDetached(os::StartInfo{training.Processor, arguments, QString(), 0}))
            Log(zqLog_Warning, QStringLiteral("starting external processor ") + training.Processor +
                                   QStringLiteral(" failed"));
    } else {
        // The job for a later start is written as data (program and arguments), never as a
        // script that a command processor would run.
        const QString jobFile = stem + QStringLiteral("~~~.job");
        Log(zqLog_Process, QStringLiteral("saving training job file ") + jobFile);
        TzqConfigTools job;
        // One Program entry comes first, followed by seven entries that all bear the name
        // Argument. Since the name does not tell them apart, a reader of the job has to take them
        // in order.
        TzqConfigTools::AddConfigParam(job.ConfigList, QStringLiteral("Program"), Variant(training.Processor),
                                       false);
        for (const QString &argument : arguments)
            TzqConfigTools::AddConfigParam(job.ConfigList, QStringLiteral("Argument"), Variant(argument),
                                           false);
        // Unlike a failed start, a job that cannot be written fails the call, because nothing else
        // would record that this training is still to be run.
        if (!TzqFiles::SaveStringToFile(
                jobFile, job.BuiltConfigString(QStringLiteral("zqTrainingJob"), false, false, false), false,
                false, {}))
            fail(QStringLiteral("saving training job ") + jobFile + QStringLiteral(" failed"));
    }
    return true;
}

// Answers with the stored samples of a key as XML, one entry per row. An unknown queue or an empty
// key gives an empty byte array, whereas a known queue without samples gives a document that has
// its root and no entries.
QByteArray TzqYonxManager::GetTrainingXML(const QString &QueueName, const QString &KeyValue)
{
    const QString key = trainingKeyOf(KeyValue);
    const auto [queues, index] = findWorkQueue(QueueName);
    if (index < 0 || key.isEmpty())
        return {};
    db::Connection &connection = CreateMyADOConnection();
    std::unique_ptr<db::DataSet> q = CreateMyADODataSet(connection);
    q->SetCommandText(QStringLiteral(
        "SELECT ID,CREATIONDATE,USERNAME,TRAININGFIELD,TRAININGEXAMPLE,DATATYPE,EXPRESSION,ZONEPAGE,"
        "ZONELEFT,ZONETOP,ZONERIGHT,ZONEBOTTOM FROM zq_training WHERE PROJECTID = :PROJECTID AND KEYVALUE = "
        ":KEYVALUE"));
    q->GetParameters().ParamByName(QStringLiteral("PROJECTID")).Value =
        Variant(queues->at(index).Training.FelgarProjectId.toString());
    q->GetParameters().ParamByName(QStringLiteral("KEYVALUE")).Value = Variant(key);
    q->Open();
    TzqConfigTools answer;
    for (; !q->Eof(); q->Next()) {
        // The returned slot addresses the entry just added; the attributes below are attached
        // through it and so belong to this row.
        const qint32 slot = TzqConfigTools::AddConfigParam(
            answer.ConfigList, q->FieldByName(QStringLiteral("TRAININGFIELD")).AsString(),
            Variant(q->FieldByName(QStringLiteral("TRAININGEXAMPLE")).AsString()), false);
        // The zone is stored as four integer columns and is put together again here to be sent as
        // one text attribute.
        TRect zone;
        zone.Left = q->FieldByName(QStringLiteral("ZONELEFT")).AsInteger();
        zone.Top = q->FieldByName(QStringLiteral("ZONETOP")).AsInteger();
        zone.Right = q->FieldByName(QStringLiteral("ZONERIGHT")).AsInteger();
        zone.Bottom = q->FieldByName(QStringLiteral("ZONEBOTTOM")).AsInteger();
        answer.AddAttribute(slot, QStringLiteral("Id"),
                            Variant(q->FieldByName(QStringLiteral("ID")).AsString()));
        answer.AddAttribute(slot, QStringLiteral("Date"),
                            Variant(TzqTypes::VarToStrExt(
                                Variant(q->FieldByName(QStringLiteral("CREATIONDATE")).AsDateTime()))));
        answer.AddAttribute(slot, QStringLiteral("User"),
                            Variant(q->FieldByName(QStringLiteral("USERNAME")).AsString()));
        answer.AddAttribute(slot, QStringLiteral("Expression"),
                            Variant(q->FieldByName(QStringLiteral("EXPRESSION")).AsString()));
        answer.AddAttribute(slot, QStringLiteral("Page"),
                            Variant(q->FieldByName(QStringLiteral("ZONEPAGE")).AsInteger()));
        answer.AddAttribute(slot, QStringLiteral("Zone"), Variant(TzqTypes::RectToStr(zone)));
        // The stored data type goes back too: clients read it, and without it every sample would
        // come back as text.
        answer.AddAttribute(slot, QStringLiteral("DataType"),
                            Variant(q->FieldByName(QStringLiteral("DATATYPE")).AsString()));
    }
    return answer.BuiltConfigString(QStringLiteral("zqTrainingData"), false, false, false);
}

// Goes through the hot folders of all active queues and turns each file into a queue record. A
// failure is caught per file, so one bad document does not hold up the rest. Two maps keyed by
// file name carry state from call to call: the failed tries, and the imported files that could not
// be deleted.
void TzqYonxManager::ImportHotFolders()
{
    // Holding the shared pointer keeps this list of queues alive for the whole run, however long
    // the imports take.
    const std::shared_ptr<const TzqYonxWorkQueues> queues = WorkQueues();
    for (const TzqYonxWorkQueue &queue : *queues) {
        if (!queue.Active || queue.HotFolderPath.trimmed().isEmpty())
            continue;
        TStringList files;
        TzqFiles::GetFileListByFileAgeInMinutes(queue.HotFolderPath, 0, files, faOlder, 511, 0);
        if (files.Count() == 0)
            continue;
        Log(zqLog_Process, QStringLiteral("importing ") + QString::number(files.Count()) +
                               QStringLiteral(" file") + QString::fromLatin1(TzqStrings::Sps(files.Count())) +
                               QStringLiteral(" to queue ") + queue.Name);
        for (qint32 i = 0; i < files.Count(); ++i) {
            const QString file = files[i];
            {
                // Held only for the lookup and released before loading, so that a slow import does
                // not block other users of the maps.
                std::lock_guard lock(d->HotFolderLock);
                const auto kept = d->HotFolderImported.constFind(file);
                if (kept != d->HotFolderImported.constEnd()) {
                    // Only an imported file that could not be deleted is remembered, together with
                    // its modification time. Remembered at 10:00 and still showing 10:00, it is
                    // skipped; showing 10:05, it has new content, so the entry is dropped and the
                    // file is imported again.
                    if (QFileInfo(file).lastModified() == *kept)
                        continue;
                    d->HotFolderImported.erase(kept);
                }
            }
            Log(zqLog_Process, QStringLiteral("importing ") + file);
            try {
                // The document's blobs are files beside it in the hot folder (and only there).
                TDocumentQueueRecord record;
                QByteArray path = file.toUtf8();
                {
                    // QueueTools is shared, so loading is serialized. The error text is read while
                    // the lock is still held, because another load could replace Message before it
                    // reaches the exception.
                    std::lock_guard lock(d->QueueToolsLock);
                    if (!d->QueueTools->LoadDocumentXML(record, path, true, true, false))
                        throw Exception(d->QueueTools->Message);
                }
                // A false result is turned into an exception so that a refused record is counted
                // as a failed try, like a file that could not be read.
                if (!CreateQueueRecord(record, queue.Id.toString(), false, zqTM_Move, kTrainingUploader))
                    throw Exception(Message.text());
                Log(zqLog_Success,
                    QStringLiteral("successfully imported with docid ") + record.Id.toString());
                // Must be read before the deletion: it is the time stored for a file that stays,
                // and a deleted file has none.
                const QDateTime changed = QFileInfo(file).lastModified();
                const bool removed = TzqFiles::ForceDeleteFile(file);
                std::lock_guard lock(d->HotFolderLock);
                // The document is in the queue by now, so its earlier failures no longer count,
                // even when the file itself could not be removed.
                d->HotFolderFailures.remove(file);
                // Imported again at every call it would make a tack each time.
                if (!removed) {
                    Log(zqLog_Error, QStringLiteral("imported file ") + file +
                                         QStringLiteral(" could not be removed - not imported again while "
                                                        "it stays unchanged"));
                    d->HotFolderImported.insert(file, changed);
                }
            } catch (const Exception &e) {
                Log(zqLog_Error, QStringLiteral("import exception (") + e.Message + u')');
                qint32 failures = 0;
                {
                    std::lock_guard lock(d->HotFolderLock);
                    // A file not yet in the map starts at zero, so its first failure gives 1. The
                    // count is copied out so that the move below runs without the lock.
                    failures = ++d->HotFolderFailures[file];
                }
                // A file that keeps failing would be read again on every call for ever: after
                // a few tries it goes to the hot folder's "error" folder.
                if (failures >= HotFolderRetries) {
                    // The folder is taken from the file's own location: "in/a.xml" goes to
                    // "in/error/a.xml".
                    const QString errorFolder =
                        TzqFiles::CheckPathExt(QFileInfo(file).absolutePath()) + QStringLiteral("error/");
                    TzqFiles::CreatePath(errorFolder, true);
                    // Asks for an unused name so that a file of the same name that failed earlier
                    // is not overwritten.
                    const QString target = TzqFiles::GetFreeFileName(errorFolder + QFileInfo(file).fileName(),
                                                                     1000, QStringLiteral("-"), false, false);
                    // The count is cleared only when the move succeeds. Otherwise it stays at or
                    // above the limit, and the next failed import tries the move again.
                    if (TzqFiles::MoveFile32(file, target)) {
                        Log(zqLog_Warning, QStringLiteral("import of ") + file + QStringLiteral(" failed ") +
                                               QString::number(failures) +
                                               QStringLiteral(" times - moved to ") + target);
                        std::lock_guard lock(d->HotFolderLock);
                        // A new file that later arrives under the same name starts with its full
                        // number of tries.
                        d->HotFolderFailures.remove(file);
                    }
                }
            }
        }
    }
}

} // namespace zq
