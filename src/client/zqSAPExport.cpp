// The export of a binding to SAP on a bridge process's request: index fields from the mask, the
// binding's page files (image pages optionally joined into one PDF), the application's export
// service, and the result file the bridge reads.

#include "client/zqSAPExport.h"
#include "client/Logging.h"
#include "client/zqBlobStore.h"
#include "client/zqIndexMask_p.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "imaging/zqImaging.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "services/zqDevLog.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>

using namespace zq::rtl;

namespace zq::dovra {

namespace {

const QString kSAPOperation = QStringLiteral("SAP Export");
// Joined to the temp path once per run. cleanUp deletes the file under that same path, so nothing
// may rely on the PDF after SAPExport returns.
const QString kSAPPdfName = QStringLiteral("zqSAPOLEExport~~~.pdf");

// The content repository goes to SAP as the last field of every index list.
void appendRepository(TzqDocumentFields &Fields, const QString &Repository)
{
    // The type is set by hand to match the string value. An empty repository is appended as well,
    // so an index list holds at least this one field even when the scheme yields none.
    TzqDocumentField contrep;
    contrep.Name = QStringLiteral("CONTREP");
    contrep.Value = Variant(Repository);
    contrep.VarType = varOleStr;
    Fields.append(contrep);
}

// The index list of the export from the field records as the mask was last read.
TzqDocumentFields sapIndexFields(const TzqApplication &App, const QString &Repository)
{
    TzqDocumentFields fields;
    // The two lists are parallel: position i in one belongs to position i in the other. Stopping
    // at the shorter one keeps both lookups in range when their lengths differ.
    for (qint32 i = 0; i < App.HeaderFields.size() && i < App.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &scheme = App.HeaderFieldScheme.at(i);
        if (!scheme.Active || scheme.FieldType == zqSFT_Separator)
            continue;
        const TzqHeaderIndexField &f = App.HeaderFields.at(i);
        const bool number = scheme.DataType == zqFDT_Float || scheme.DataType == zqFDT_Currency;
        // An empty number is left out of the list altogether, because sending 0 would state a
        // value nobody entered. sapStoredFields does the same for a number its document lacks.
        if (number && f.CompiledValue.isEmpty())
            continue;
        TzqDocumentField field;
        field.Name = scheme.ExternalField;
        // A typed text that is no date or no number goes as it was typed, as the binding's document
        // has it, never as day 0 or as 0.
        const bool wrongDate = scheme.FieldType == zqSFT_Datebox && !VarIsStr(f.Value) &&
                               !f.Value.isEmpty() && !f.Value.isNull() &&
                               f.Value.toDouble() == detail::kWrongDate;
        // The text replaces both value and type, so the switch below must not run for this field.
        // A float field holding text that does not read as a number goes out as that text with
        // varOleStr. The date test looks at the field being a date box, not at its data type.
        if (wrongDate || (number && !detail::readsAsNumber(f.CompiledValue))) {
            field.VarType = varOleStr;
            field.Value = Variant(f.CompiledValue);
            fields.append(field);
            continue;
        }
        // The scheme decides the type here, and the cases below convert the mask's value to suit
        // it.
        field.VarType = TzqTypes::GetVarTypeFromFieldDataType(scheme.DataType);
        switch (scheme.DataType) {
        case zqFDT_Date: {
            // A blank date box has no value: day 0.
            const double day = f.Value.isEmpty() || f.Value.isNull() ? 0 : std::trunc(f.Value.toDouble());
            // The truncation drops the time of day: a value of 45000.75 is sent as day 45000.
            field.Value = Variant(TDateTime(day));
            break;
        }
        case zqFDT_Float:
        case zqFDT_Currency:
            field.Value = Variant(f.Value.toDouble());
            break;
        case zqFDT_Boolean:
            field.Value = Variant(f.Value.toBoolean());
            break;
        default:
            // Data types without a case of their own go out as the mask's compiled text. A new
            // type that needs a real conversion must get its own case.
            field.Value = Variant(f.CompiledValue);
            break;
        }
        fields.append(field);
    }
    appendRepository(fields, Repository);
    return fields;
}

// The index list from a binding's stored document, for a binding the mask does not show: each
// field's value as the document holds it, a field it lacks as an empty mask field gives it.
TzqDocumentFields sapStoredFields(const TzqApplication &App, const TDocumentQueueRecord &Document,
                                  const QString &Repository)
{
    TzqDocumentFields fields;
    for (const TzqSchemeField &scheme : App.HeaderFieldScheme) {
        if (!scheme.Active || scheme.FieldType == zqSFT_Separator)
            continue;
        // The document is searched by the scheme's technical name, while the field goes out under
        // its external name. If the document holds the same name twice, the first entry wins.
        const auto stored =
            std::find_if(Document.MetaData.cbegin(), Document.MetaData.cend(),
                         [&](const TzqMetaField &m) { return m.IntField == scheme.TechnicalName; });
        const bool number = scheme.DataType == zqFDT_Float || scheme.DataType == zqFDT_Currency;
        TzqDocumentField field;
        field.Name = scheme.ExternalField;
        if (stored != Document.MetaData.cend()) {
            // Value and type are taken together from the document, without the conversion by
            // scheme that sapIndexFields makes, so the two always belong to each other.
            field.Value = stored->VarValue;
            field.VarType = stored->VarType;
        } else if (number) {
            // Reached only when the document has no such field. A stored number is passed on
            // whatever its value, even 0.
            continue;
        } else if (scheme.DataType == zqFDT_Date) {
            // Day 0 is also what sapIndexFields gives for a blank date box, so both lists treat an
            // empty date alike.
            field.Value = Variant(TDateTime(0));
            field.VarType = varDate;
        } else if (scheme.DataType == zqFDT_Boolean) {
            field.Value = Variant(false);
            field.VarType = varBoolean;
        } else {
            field.Value = Variant(QString());
            field.VarType = varOleStr;
        }
        fields.append(field);
    }
    appendRepository(fields, Repository);
    return fields;
}

} // namespace

// Shows a step either in the wait form or in the status bar, depending on the batch window option.
// The caller passes two texts because the status bar has no title to name the operation.
void TzqSAPExport::progress(const QString &Status, const QString &PanelText)
{
    if (m_app.Options.ShowBatchWindow)
        m_status.SetWaitFormText(Status, 10, kSAPOperation);
    else
        m_status.SetStatusbarText(6, PanelText, -1, -1);
}

// Writes the answer the bridge waits for and returns true only once the file is in place.
// SAPExport uses code 0 with a document id for success, 0 without one when there is no binding to
// export, and 2 with a message for a failure. An rtl Exception is logged and becomes false; other
// exception types pass to the caller.
bool TzqSAPExport::CreateSAPOLEResultXML(qint32 ReturnCode, const QString &DocId, const QString &Message)
{
    const QString path = SAPOptions.ResultXML;
    m_status.TraceLog().Add(Variant(QStringLiteral("creating SAP OLE result xml ") + path +
                                    QStringLiteral(" (returncode ") + QString::number(ReturnCode) +
                                    QStringLiteral(", DocId ") + DocId + QStringLiteral(" and Message ") +
                                    Message + u')'),
                            zqLog_Trace);
    // The caller names the file by its full path; a relative one would land wherever we stand.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        qCWarning(lcClient) << "SAP result file not written: no full path given:" << path;
        return false;
    }
    try {
        TzqConfigTools config;
        (void)config.AddConfigParam(QStringLiteral("ReturnCode"), Variant(ReturnCode), false, false);
        (void)config.AddConfigParam(QStringLiteral("Message"), Variant(Message), false, false);
        (void)config.AddConfigParam(QStringLiteral("DocId"), Variant(DocId), false, false);
        // The text is complete before the file is opened, so an error while building it leaves an
        // earlier result file untouched.
        const QByteArray text = config.BuiltConfigString(QStringLiteral("zqSAPResult"), false, false, false);
        // The bridge may read the file the moment it appears: it is replaced whole, never half written.
        QSaveFile file(path);
        // The order of the tests matters: commit is reached only after every byte was accepted. If
        // open or write fails, QSaveFile drops its temporary file and an existing target stays as
        // it was.
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
            return true;
        qCWarning(lcClient) << "SAP result file not written:" << path << file.errorString();
    } catch (const Exception &e) {
        qCWarning(lcClient) << "SAP result file not written:" << path << e.Message;
    }
    return false;
}

// Exports one binding and writes a result file for each outcome. IntExportedTackId is the
// binding's position in the store's list, set only when the export service returned a document id,
// and otherwise -1. Errors raised while compiling or exporting are reported to the bridge, cleaned
// up after and then thrown on, so callers must expect exceptions.
bool TzqSAPExport::SAPExport(qint32 &IntExportedTackId)
{
    IntExportedTackId = -1;
    m_status.TraceLog().Add(Variant(QStringLiteral("SAP export processing...")), zqLog_Trace);
    bool result = false;
    TzqApplication &app = m_app;
    const TzqYonxSAPOptions &sap = app.YonxApplication.SAP;
    const auto finish = [&](bool Result) {
        m_status.TraceLog().Add(Variant(QStringLiteral("SAP export done")), zqLog_Trace);
        return Result;
    };
    if (!app.Active || !sap.Active) {
        (void)CreateSAPOLEResultXML(2, QString(), QStringLiteral("No SAP application!"));
        return finish(false);
    }
    m_status.TraceLog().Add(Variant(QStringLiteral("SAP exportservice is ") + sap.Exportservice.Name),
                            zqLog_Trace);
    m_status.TraceLog().Add(Variant(QStringLiteral("SAP PDF Conversion = ") +
                                    (sap.PDFConversion ? QStringLiteral("True") : QStringLiteral("False"))),
                            zqLog_Trace);
    // No engine manager and an unknown service both end as -1 and take the same exit. The
    // ExecuteExport call further down relies on this, as it uses the pointer without testing it
    // again.
    const qint32 engineId = app.EngineManager ? app.EngineManager->GetEngineId(sap.Exportservice.Name) : -1;
    if (engineId < 0) {
        (void)CreateSAPOLEResultXML(2, QString(),
                                    QStringLiteral("Internal exportservice engine identifier not found!"));
        return finish(false);
    }

    // On the Stack and the Reserve the mask is that page's, and the id of the binding shown last
    // names none.
    const bool onBindings = app.View.ActiveWorkStack != TzqWorkStack::zqWS_Stack &&
                            app.View.ActiveWorkStack != TzqWorkStack::zqWS_Reserve;
    qint32 tackIndex = -1;
    TzqTack tack;
    {
        ReadLock lock(m_store.TackLock);
        tackIndex = onBindings ? m_store.GetSelectedTackIntId() : -1;
        // Without a selected binding the first active one in list order is taken. With an inactive
        // binding at 0 and active ones at 1 and 2, the result is 1.
        if (tackIndex < 0)
            for (qint32 i = 0; i < m_store.Tacks.size() && tackIndex < 0; ++i)
                if (m_store.Tacks.at(i).Active)
                    tackIndex = i;
        // The binding is copied while the lock is held, so the long work below needs neither the
        // lock nor a reference into the list.
        if (tackIndex >= 0)
            tack = m_store.Tacks.at(tackIndex);
    }
    // Nothing to export is reported with code 0 and no document id, yet the method returns false:
    // the caller has no exported binding to act on.
    if (tackIndex < 0) {
        (void)CreateSAPOLEResultXML(0, QString(), QString());
        return finish(false);
    }
    const bool shown = onBindings && tack.Id == app.View.TackId;

    const QString pdfTarget = m_paths.GetTempPath() + kSAPPdfName;
    // Declared before the try block so that the handlers can call it too. It may run at any stage:
    // the PDF is deleted only if it exists, which it does not before the conversion.
    const auto cleanUp = [&] {
        if (QFileInfo::exists(pdfTarget))
            (void)TzqFiles::ForceDeleteFile(pdfTarget);
        m_status.CloseWaitForm();
    };
    try {
        TStringList images;
        progress(QStringLiteral("Compiling data..."), QStringLiteral("SAP Export - compiling data..."));
        // The index fields must be this binding's own: one that is not in the mask is shown first,
        // except on the Stack and the Reserve, where its stored document gives them and the mask
        // stays as the operator left it.
        if (!shown && onBindings)
            m_host.LoadTackIntoMask(tack.Id);
        TDocumentQueueRecord stored;
        if (!onBindings)
            stored = m_session.WithSession([&] {
                return m_session.SessionClient().LoadTackDocument(tack.Id,
                                                                  m_paths.GetDocCacheFilePath(tack.Id), true);
            });
        // Must follow LoadTackIntoMask, since sapIndexFields reads whatever the mask's field
        // records hold at this moment.
        TzqDocumentFields indexList = onBindings ? sapIndexFields(app, SAPOptions.Repository)
                                                 : sapStoredFields(app, stored, SAPOptions.Repository);

        TzqDocumentBlobs fileList;
        // Pages are copied in store order, which also becomes the order of the images in the PDF.
        // The copy lets the caching below wait without holding the blob lock.
        QList<TzqBlob> pages;
        {
            ReadLock lock(m_store.BlobLock);
            for (const TzqBlob &b : std::as_const(m_store.Blobs))
                if (b.Active && b.TackId == tack.Id)
                    pages.append(b);
        }
        for (const TzqBlob &page : std::as_const(pages)) {
            const QString path =
                m_paths.GetBlobCachePath(page.Id) + page.Id.toString().trimmed() + page.Extension;
            // Looks the page up by id on each call, because its position may change while messages
            // are processed. A page no longer in the store counts as not cached. The lock is
            // released before each sleep.
            const auto cached = [&] {
                ReadLock lock(m_store.BlobLock);
                const qint32 i = m_store.GetBlobIntId(page.Id);
                return i >= 0 && m_store.Blobs.at(i).Cached;
            };
            if (!cached()) {
                m_host.CacheBlobFirst(page.Id);
                // Waits in short steps and ends as soon as the page is there or the steps are used
                // up. Processing messages in between keeps the window responding, if there is one.
                for (qint32 n = 0; n < SAPCacheWaitSteps && !cached(); ++n) {
                    QThread::msleep(SAPCacheWaitMs);
                    if (TzqWindowHost *window = m_status.Window())
                        window->ProcessMessages();
                }
            }
            // The store's flag alone is not enough: the file must be on disk as well. One page
            // that cannot be had ends the whole export, so SAP does not receive an incomplete
            // document.
            if (!cached() || !QFileInfo::exists(path)) {
                (void)CreateSAPOLEResultXML(2, QString(),
                                            QStringLiteral("Unable to cache blob ") + path + u'!');
                cleanUp();
                return false;
            }
            if (sap.PDFConversion && TzqImaging::IsImage(path)) {
                // Image pages are held back for the joined PDF, which is appended after the loop.
                // Pages image, text, image therefore give two files: the text page, then a PDF of
                // both images. Without conversion each image goes as its own file.
                images.Add(path);
                continue;
            }
            TzqDocumentBlob file;
            file.Active = true;
            file.Name = page.Name;
            file.FileName = path;
            file.Size = quint32(page.Size);
            file.Origin = TzqDataOrigin::zqDO_FileSystem;
            file.Extension = page.Extension;
            file.MimeType = page.MimeType;
            fileList.append(file);
        }
        if (sap.PDFConversion && images.Count() > 0) {
            progress(QStringLiteral("PDF Conversion..."), QStringLiteral("SAP Export - PDF Conversion..."));
            if (!TzqImaging::CreatePDF(images, pdfTarget, QString(), QStringLiteral("TALVO DOVRA"), QString(),
                                       QString(), QStringLiteral("TALVO ENTERPRISE"), true, false, 90, 16)) {
                (void)CreateSAPOLEResultXML(2, QString(), QStringLiteral("PDF Conversion failed!"));
                cleanUp();
                return false;
            }
            TzqDocumentBlob file;
            file.Active = true;
            file.Name = QStringLiteral("talvo SAP Document");
            file.FileName = pdfTarget;
            // The size can only be read now that the conversion has written the file; for single
            // pages it comes from the page's record.
            file.Size = quint32(QFileInfo(pdfTarget).size());
            file.Origin = TzqDataOrigin::zqDO_FileSystem;
            file.Extension = QStringLiteral(".pdf");
            file.MimeType = TzqFiles::GetMIMEType(pdfTarget, QStringLiteral("application/pdf"));
            fileList.append(file);
        }
        progress(QStringLiteral("Exporting..."), QStringLiteral("SAP Export - Exporting..."));
        // The subject follows the same source as the index list: the mask's side for bindings, the
        // stored document on the Stack and the Reserve.
        const QString subject = onBindings ? m_host.GetSubject() : stored.Subject;
        QString buffer;
        if (app.EngineManager->ExecuteExport(engineId, indexList, fileList, QString(), subject, false, false,
                                             buffer)) {
            // An id of blanks only counts as none and makes the export fail, even though the
            // service reported success.
            const QString docId = buffer.trimmed();
            if (!docId.isEmpty()) {
                (void)CreateSAPOLEResultXML(0, docId, QString());
                IntExportedTackId = tackIndex;
                result = true;
            } else {
                (void)CreateSAPOLEResultXML(2, QString(),
                                            QStringLiteral("No document id provided by exportservice!"));
            }
        } else {
            (void)CreateSAPOLEResultXML(2, QString(), app.EngineManager->Message);
        }
    } catch (const Exception &e) {
        // The bridge waits for its file: a raised error is a failure like any other.
        (void)CreateSAPOLEResultXML(2, QString(), e.Message);
        // The exception leaves the method here, so the cleanup at the end would not be reached.
        cleanUp();
        throw;
    } catch (const std::exception &e) {
        (void)CreateSAPOLEResultXML(2, QString(), QString::fromUtf8(e.what()));
        cleanUp();
        throw;
    }
    // Comes after ExecuteExport because the file list names the PDF by its path, and the file must
    // exist until the service is done with it.
    cleanUp();
    return finish(result);
}

} // namespace zq::dovra
