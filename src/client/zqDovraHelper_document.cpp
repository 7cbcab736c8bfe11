// The document record from the index mask, its subject, and the recognition results that fill
// the mask.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraThreads.h"
#include "client/zqIndexMask_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "queue/zqQueueManager.h"
#include "text/zqConversion.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <cmath>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The whole day of a value that holds a date (a number, or a date text of the mask); 0 for none.
double wholeDayOf(const TzqDovraTools &Core, const Variant &Value)
{
    // Blank values leave before any conversion, so a warning in the log always means that a value
    // was there and could not be read.
    if (Value.isEmpty() || Value.isNull())
        return 0;
    try {
        // The integer part of the number is the day and the fraction the time of day, so 45000.75
        // becomes 45000. Blank, unreadable and day zero all come back as 0, and callers have to
        // treat 0 as no date.
        return std::trunc(VarIsStr(Value) ? double(Core.IndexMask.MaskTextToDate(Value.toString()))
                                          : Value.toDouble());
    } catch (const Exception &e) {
        qCWarning(lcClient) << "value is no date:" << e.Message;
        return 0;
    }
}

// Blank and unconvertible values count as false. Texts go through StrToBool, outside the try
// block; only the conversion of other types is caught and logged here.
bool asBoolean(const Variant &Value)
{
    if (Value.isEmpty() || Value.isNull())
        return false;
    if (VarIsStr(Value))
        return TzqConversion::StrToBool(Value.toString());
    try {
        return Value.toBoolean();
    } catch (const Exception &e) {
        qCWarning(lcClient) << "value is no Boolean:" << e.Message;
        return false;
    }
}

// These types describe the columns in the table header, while GetDocumentFromIndexMask picks the
// cell values in a switch of its own. A type added here needs a matching case there, or cells and
// header disagree. Types not named are written as text in both places.
quint16 columnVarType(TzqFieldDataType Type)
{
    switch (Type) {
    case zqFDT_Date:
        return varDate;
    case zqFDT_Float:
        return varDouble;
    case zqFDT_Currency:
        return varCurrency;
    case zqFDT_Boolean:
        return varBoolean;
    default:
        return varOleStr;
    }
}

} // namespace

// ---- The document ----

void TzqDovraTools::GetDocumentFromIndexMask(TDocumentQueueRecord &ADocument)
{
    // Runs before the field records are read, so that the document and its subject are built from
    // what the mask holds now.
    IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    ExtendFieldHistory();
    const TzqApplication &app = ActiveApplication;
    ADocument.Id = TIdType(app.View.TackId.toString().left(32));
    ADocument.UserName = UserName;
    ADocument.ChangeDate = Now();
    // The caller may pass a record that was filled before. Everything below appends or sets single
    // entries, so fields and rows of the earlier content would survive without these calls.
    ADocument.MetaDataBuffer.clear();
    ADocument.MetaTableDataBuffer.clear();
    ADocument.MetaData.clear();
    ADocument.MetaTableData.Header.clear();
    ADocument.MetaTableData.Rows.clear();

    // Scheme and values are parallel lists that share the index. Stopping at the shorter one keeps
    // both at() calls in range.
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        const TzqHeaderIndexField &f = app.HeaderFields.at(i);
        if (!field.Active || field.FieldType == zqSFT_Separator)
            continue;
        const bool number = field.DataType == zqFDT_Float || field.DataType == zqFDT_Currency;
        // An empty number is left out of the document instead of being stored as 0. Empty texts do
        // go in.
        if (number && f.CompiledValue.isEmpty())
            continue;
        Variant value;
        quint16 varType = varOleStr;
        // A typed text that is no date or number goes in as it was typed, never as another value
        // (only the strict check keeps it out of stored documents).
        const bool wrongDate = field.FieldType == zqSFT_Datebox && !VarIsStr(f.Value) && !f.Value.isEmpty() &&
                               !f.Value.isNull() && f.Value.toDouble() == kWrongDate;
        // Either case sends the field to the default branch below, where its CompiledValue is
        // stored as a string. A float field holding a text that readsAsNumber refuses is therefore
        // written as varOleStr and not as varDouble.
        const bool asTyped = wrongDate || (number && !readsAsNumber(f.CompiledValue));
        switch (asTyped ? zqFDT_Text : field.DataType) {
        case zqFDT_Date: {
            // A day of 0 means blank or unreadable. The continue inside the switch moves on to the
            // next field, so no entry is written for this one.
            const double day = wholeDayOf(*this, f.Value);
            if (day == 0)
                continue;
            value = Variant(TDateTime(day));
            varType = varDate;
            break;
        }
        case zqFDT_Float:
        case zqFDT_Currency:
            // A value that is numeric already is passed on unchanged; only a text is converted by
            // the locale rules.
            value = f.Value;
            if (VarIsStr(f.Value))
                value = Variant(double(TzqConversion::LocaleStrToFloat(f.Value.toString(), false, 0, true)));
            varType = field.DataType == zqFDT_Float ? varDouble : varCurrency;
            break;
        case zqFDT_Boolean:
            // A checkbox without texts of its own is stored as a real Boolean. As soon as one of
            // the two texts is set, the compiled text is stored instead and varType stays
            // varOleStr.
            if (field.CheckboxTrue.isEmpty() && field.CheckboxFalse.isEmpty()) {
                value = Variant(asBoolean(f.Value));
                varType = varBoolean;
            } else {
                value = Variant(f.CompiledValue);
            }
            break;
        default:
            value = Variant(f.CompiledValue);
        }
        // The result is the entry's index in ADocument.MetaData, used below to reach it again; a
        // negative one means there is no entry to complete.
        const qint32 at = SetQueueMetaField(ADocument, field.TechnicalName, field.ExternalField, value,
                                            varType, true, 100, f.Zone, f.ZonePage);
        if (at < 0)
            continue;
        // The alternatives are taken from the loaded document by technical name, and the first
        // match ends the search. ADocument must not be that same document, since its MetaData was
        // emptied above.
        for (const TzqMetaField &loaded : app.Document.MetaData)
            if (loaded.IntField == field.TechnicalName) {
                ADocument.MetaData[at].Alternatives = loaded.Alternatives;
                break;
            }
    }

    // Only active columns: the rows' cells follow the header entry by entry.
    QList<qint32> columns;
    for (qint32 c = 0; c < app.TableFieldScheme.size() && c < app.TableFields.Fields.size(); ++c) {
        const TzqSchemeField &field = app.TableFieldScheme.at(c);
        if (!field.Active)
            continue;
        // Keeps the scheme index of each active column. With columns 0, 1 and 2 and column 1
        // inactive, the list holds 0 and 2, the header gets two entries and every row below gets
        // two cells in the same order.
        columns << c;
        ADocument.MetaTableData.Header.append(TzqMetaTableDataHeaderField{
            field.TechnicalName, field.ExternalField, columnVarType(field.DataType)});
    }
    for (const TzqTableIndexRows &row : app.TableFields.Rows) {
        TzqMetaTableDataRow out;
        out.Confidence = row.Confidence;
        out.Page = row.Page;
        out.Zone = row.Zone;
        for (const qint32 c : std::as_const(columns)) {
            // A row can be shorter than the scheme. The default cell fills the gap, so that the
            // number of cells still equals the number of header entries.
            const TzqTableIndexField cell = c < row.Columns.size() ? row.Columns.at(c) : TzqTableIndexField();
            TzqMetaTableDataColumnField column;
            switch (app.TableFieldScheme.at(c).DataType) {
            case zqFDT_Date: {
                const double day = wholeDayOf(*this, cell.Value);
                // A blank date cannot be skipped here as it is for header fields: the following
                // cells would move one column to the left. Null keeps the place.
                column.Value = day == 0 ? Null() : Variant(TDateTime(day));
                break;
            }
            case zqFDT_Float:
            case zqFDT_Currency:
            case zqFDT_Boolean:
                column.Value = cell.Value;
                break;
            default:
                column.Value = Variant(cell.CompiledValue);
            }
            column.Confidence = cell.Confidence;
            column.Page = cell.ZonePage;
            column.Zone = cell.Zone;
            out.Columns.append(column);
        }
        ADocument.MetaTableData.Rows.append(out);
    }
    // Reads the compiled values of the header fields, so it has to stay behind the call that takes
    // them over from the mask.
    ADocument.Subject = GetSubject();
}

// Without configured subject fields, all active header fields that have a value are joined in
// scheme order. Otherwise the configured entries decide both choice and order. Each value brings a
// trailing space, and the last one is trimmed at the end.
QString TzqDovraTools::GetSubject() const
{
    const TzqApplication &app = ActiveApplication;
    QString subject;
    const QStringList &names = app.YonxApplication.SubjectFields;
    // Gives the value with one space behind it. An unknown, inactive or empty field gives nothing
    // at all, so it leaves no double space in the subject.
    auto fieldText = [&app](const QString &name) {
        for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i)
            if (app.HeaderFieldScheme.at(i).Active && app.HeaderFieldScheme.at(i).TechnicalName == name &&
                !app.HeaderFields.at(i).CompiledValue.isEmpty())
                return Trim(app.HeaderFields.at(i).CompiledValue) + u' ';
        return QString();
    };
    if (names.isEmpty()) {
        for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i)
            if (app.HeaderFieldScheme.at(i).Active && !app.HeaderFields.at(i).CompiledValue.isEmpty())
                subject += Trim(app.HeaderFields.at(i).CompiledValue) + u' ';
    } else {
        for (const QString &entry : names) {
            // An entry that starts with a quotation mark is literal text. Its first and last
            // characters are cut off and no space is added, so "No. " followed by a field with the
            // value 4711 gives No. 4711.
            if (entry.startsWith(u'"'))
                subject += entry.mid(1, entry.size() - 2);
            else
                subject += fieldText(entry);
        }
    }
    return Trim(subject);
}

// ---- Recognition results ----

TzqKeyValueList TzqDovraTools::GetRecognitionResults(const Variant &BlobId, bool WaitForResults)
{
    TzqKeyValueList results;
    TzqApplication &app = ActiveApplication;
    // Without zones in the recognition scheme the caller gets an empty list at once, even when it
    // asked to wait.
    if (app.RecognitionScheme.Zones.isEmpty())
        return results;
    TIdType id;
    // An ordinal is a slot number in Blobs, anything else is read as the page id. Booleans are
    // excluded because they count as ordinal too, and true would otherwise mean slot 1.
    if (VarIsOrdinal(BlobId) && !VarIsType(BlobId, varBoolean)) {
        const qint64 slot = BlobId.toInt64();
        // The lock covers the range test and the copy of the id together, and ends with this
        // block, long before the wait below runs other events.
        ReadLock lock(BlobLock);
        if (slot < 0 || slot >= Blobs.size() || !Blobs.at(slot).Active)
            return results;
        id = Blobs.at(slot).Id;
    } else {
        id = TIdType(VarToStr(BlobId));
        if (GetBlobIntId(id) < 0)
            return results;
    }
    DevLog->Add(Variant(QStringLiteral("requesting recognition results for blob with id ") + id.toString()),
                zqLog_Trace);
    const QString file = GetBlobCachePath(id) + id.toString().trimmed() + QStringLiteral("_reco.xml");
    DevLog->Add(Variant(QStringLiteral("loading recognition results from ") + file), zqLog_Trace);
    if (!QFileInfo::exists(file)) {
        if (!WaitForResults)
            return results;
        // One wait at a time: a call from inside the wait's own event handling only looks.
        if (d->recognitionWait) {
            qCInfo(lcClient) << "recognition results of" << id.toString() << "asked for during another wait";
            return results;
        }
        DevLog->Add(Variant(QStringLiteral("waiting for recognition results...")), zqLog_Trace);
        d->recognitionWait = true;
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer started;
        started.start();
        // Ends the wait when the file is there, the time is up or the application was closed. Each
        // call also sets PriorityBlobId again, so another value written in between lasts only
        // until the next tick.
        auto look = [&] {
            PriorityBlobId = id;
            if (QFileInfo::exists(file) || started.elapsed() > qint64(RecognitionTimeout) || !app.Active)
                loop.quit();
        };
        QObject::connect(&poll, &QTimer::timeout, &loop, look);
        // The file is looked for every 500 ms, so the time limit is only met to the next tick:
        // with a RecognitionTimeout of 1200 the wait ends at about 1500 ms.
        poll.start(500);
        look();
        // The direct call above may already have asked the loop to quit, but quit() has no effect
        // before exec(). The conditions are therefore tested once more, or a finished wait would
        // still run until the next tick.
        if (poll.isActive() && !QFileInfo::exists(file) && app.Active &&
            started.elapsed() <= qint64(RecognitionTimeout))
            loop.exec();
        d->recognitionWait = false;
        // Closing the application during the wait is no error, so this test has to come before the
        // one that throws.
        if (!app.Active)
            return results;
        // The file itself decides, not the reason why the loop ended; results that arrive at the
        // last moment still count.
        if (!QFileInfo::exists(file))
            throw Exception(QStringLiteral("unable to receive recognition results for blob with id ") +
                            VarToStr(BlobId));
    }
    DevLog->Add(Variant(QStringLiteral("loading recognition results")), zqLog_Trace);
    // An unreadable file is only logged. The caller gets whatever the list holds then, without an
    // exception.
    if (!ReadRecognitionFile(file, results))
        qCWarning(lcClient) << "recognition results of" << id.toString() << "unreadable";
    for (const TzqKeyValue &r : std::as_const(results))
        DevLog->Add(Variant(QStringLiteral("recognition result [") + r.Key + u'=' + r.Value + u']'),
                    zqLog_Trace);
    DevLog->Add(Variant(QStringLiteral("blob recognition request done")), zqLog_Trace);
    return results;
}

void TzqDovraTools::FillIndexMaskWithRecognitionResults(const TzqKeyValueList &KeyValueList,
                                                        bool WithExitEvents)
{
    DevLog->Add(Variant(QStringLiteral("filling index mask with recognition results")), zqLog_Trace);
    TzqApplication &app = ActiveApplication;
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i) {
        const QString recoField = app.HeaderFieldScheme.at(i).RecoSchemeField;
        if (recoField.isEmpty())
            continue;
        // Cleared first, so that a field without a matching result ends up empty instead of
        // keeping its earlier value. Fields without a RecoSchemeField were skipped above and keep
        // theirs.
        IndexMask.SetHeaderFieldValue(i, QString());
        for (const TzqKeyValue &entry : KeyValueList) {
            // The break at the end of the match makes the first entry of a key count: with No=1
            // and No=2 in the list the field gets 1.
            if (entry.Key != recoField)
                continue;
            IndexMask.SetHeaderFieldValue(i, entry.Value);
            TzqSchemeField &field = app.HeaderFieldScheme[i];
            QString error;
            // Scripts run only for fields that found a result, and after the value is set, so they
            // can work on it. Fields are handled in scheme order: a value that a script gives to a
            // later recognition field is replaced when that field has its turn.
            if (WithExitEvents)
                (void)ExecuteEventScript(app.HeaderFields.at(i).Scripter.get(),
                                         QByteArrayLiteral("EventOnExit"), {}, error, field.ScriptResources,
                                         field.TechnicalName, true,
                                         true); // a failing script showed its message
            (void)ExecuteEventScript(app.HeaderFields.at(i).Scripter.get(),
                                     QByteArrayLiteral("EventAfterRecognition"), {}, error,
                                     field.ScriptResources, field.TechnicalName, true, true); // as above
            break;
        }
    }
}

} // namespace zq::dovra
