/*
 * Runs user-exit and export engines by sending their libraries numbered calls in a fixed sequence,
 * and turns field values into the text an export library receives. Within a run, one result string
 * takes the answers, so an answer has to be used before the next call replaces it. A failed call
 * ends in false with the reason in Message. An export also takes the write permission off the blob
 * files it hands over, gives permissions back on leaving, and deletes the files only when both the
 * caller and the library allow it.
 */
#include "yonx/zqClientEngineManager.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "yonx/Logging.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>

namespace zq {

using namespace rtl;

namespace {

// Cleared together while an export runs; the read and execute bits of a file stay as found.
constexpr QFileDevice::Permissions kWriteBits =
    QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// "#,##0.00" under the given separators, rounded half away from zero.
QString FormatGroupedTwoDecimals(Currency value, const TFormatSettings &settings)
{
    const qint64 raw = value.raw();
    // Negating as unsigned keeps the lowest qint64 from overflowing, which a signed minus would
    // do.
    const quint64 magnitude = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    // The raw value counts ten-thousandths, so adding 50 before the division rounds to hundredths:
    // 12345650 (1234.5650) gives 123457, which reads "1,234.57" with "," and "." as separators.
    const quint64 hundredths = (magnitude + 50) / 100;
    const QString whole = QString::number(hundredths / 100);
    QString text;
    for (qsizetype k = 0; k < whole.size(); ++k) {
        // A separator goes in where the digits still to come are a multiple of three: in "1234"
        // before the 2, with three left. A null separator means no grouping.
        if (k > 0 && (whole.size() - k) % 3 == 0 && !settings.ThousandSeparator.isNull())
            text += settings.ThousandSeparator;
        text += whole.at(k);
    }
    text += settings.DecimalSeparator;
    text += QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    // The sign depends on the rounded amount too: raw -49 rounds to 0 hundredths and reads "0.00",
    // not "-0.00".
    return raw < 0 && hundredths > 0 ? u'-' + text : text;
}

// A blob file made read-only for the export, with the permissions to give back.
struct MarkedFile
{
    QString FileName;
    QFileDevice::Permissions Restore;
};

void RestoreMarks(const QList<MarkedFile> &marked)
{
    // One file's failure is only logged, so the files after it still get their permissions back.
    for (const MarkedFile &file : marked)
        if (!QFile::setPermissions(file.FileName, file.Restore))
            qCWarning(lcYonx) << "cannot give back the permissions of" << file.FileName;
}

} // namespace

// Configuration, calling field and the current entries go in first; the answer left after call 410
// then decides whether the set is emptied or read back entry by entry with call 500. A failure
// during the read-back returns false with the earlier entries already overwritten, so ResultSet
// can then mix old and new values.
bool TzqClientEngineManager::ExecuteUserexit(qint32 i, const QString &CallingField,
                                             TzqUserexitResultSet &ResultSet)
{
    if (const QString refusal = EngineCallRefusal(i, zqET_UserExit); !refusal.isEmpty()) {
        Message = refusal;
        return false;
    }
    QString result;
    const auto call = [this, i, &result](qint32 code, const QString &value) {
        // Zero means success here, whereas ExecEngineFunc reports success as true. The text
        // already in Message becomes the tail of the new one.
        if (ExecEngineFuncExt(i, code, value, result) == 0)
            return true;
        Message = QStringLiteral("userexit library returned an error (%1) - %2").arg(code).arg(Message);
        return false;
    };
    if (!call(110, Engines.at(i).Config) || !call(200, CallingField))
        return false;
    for (const TzqUserexitResult &entry : std::as_const(ResultSet))
        if (!call(300, entry.Field + u'=' + entry.Value))
            return false;
    if (!call(400, CallingField) || !call(410, CallingField))
        return false;
    // An answer of 0 or less empties the set. The fallback is 1, so an answer that is no number
    // leads to the read-back instead.
    if (TzqConversion::StrToInt(result, 1) <= 0) {
        ResultSet.clear();
    } else {
        for (TzqUserexitResult &entry : ResultSet) {
            if (!call(500, entry.Field))
                return false;
            entry.Value = result;
        }
    }
    Message.clear();
    TzqTools::ClearKeyboardBuffer();
    return true;
}

// EngineBuffer goes in with call 170 and is replaced by that call's answer, even if the export
// itself failed. A failure before or in that call leaves it as it was.
bool TzqClientEngineManager::ExecuteExport(qint32 EngineId, TzqDocumentFields &IndexList,
                                           TzqDocumentBlobs &BlobList, const QString &Destination,
                                           const QString &Subject, bool DeleteFiles, bool DelOnError,
                                           QString &EngineBuffer)
{
    QElapsedTimer started;
    started.start();
    // Stays false until the library has answered call 550, so a failure before that deletes
    // nothing, whatever DelOnError says.
    bool deleteAllowed = false;
    QList<MarkedFile> marked;
    // Every way out gives the files their permissions back; the export holds them only while it runs.
    const auto fail = [&](const QString &text) {
        // Restoring comes before deleting because a platform can refuse to delete a read-only
        // file.
        RestoreMarks(marked);
        if (DelOnError && DeleteFiles && deleteAllowed)
            DeleteBlobFiles(BlobList);
        Message = text;
        return false;
    };
    try {
        if (EngineId < 0 || EngineId >= Engines.size())
            return fail(QStringLiteral("bad engineid selected"));
        if (Engines.at(EngineId).EngineType != zqET_ExportService)
            return fail(QStringLiteral("wrong engine type selected"));
        // An engine not yet initialized is set up on demand here, while ExecuteUserexit refuses
        // it. The flag is read again afterwards because it alone tells whether that worked.
        if (!Engines.at(EngineId).Initialized) {
            InitializeEngine(EngineId);
            if (!Engines.at(EngineId).Initialized)
                return fail(QStringLiteral("engine is not initialized (%1)").arg(Message));
        }
        QString result;
        QString failure;
        const auto call = [&](qint32 code, const QString &value) {
            if (ExecEngineFuncExt(EngineId, code, value, result) == 0)
                return true;
            failure = QStringLiteral("library returned an error (%1) - %2").arg(code).arg(Message);
            return false;
        };
        if (!call(110, Engines.at(EngineId).Config) || !call(550, QString()))
            return fail(failure);
        deleteAllowed = TzqConversion::StrToBool(result);
        if (!call(130, Destination) || !call(200, QString()) || !call(300, Subject))
            return fail(failure);
        // Interface version 2 receives "Name[type]=text" with values formatted in mode 2; other
        // versions receive "Name=text" in the local format.
        const bool typed = Engines.at(EngineId).InterfaceVersion == 2;
        for (const TzqDocumentField &field : std::as_const(IndexList)) {
            if (field.Name.isEmpty())
                continue;
            QString text;
            FormatExportValue(typed ? 2 : 1, field.Value, text, field.VarType);
            const QString line = typed ? field.Name + u'[' + TzqTypes::GetVarTypeStr(field.VarType) +
                                             QStringLiteral("]=") + text
                                       : field.Name + u'=' + text;
            if (!call(400, line))
                return fail(failure);
        }
        for (const TzqDocumentBlob &blob : std::as_const(BlobList)) {
            if (!blob.Active)
                continue;
            if (!QFileInfo::exists(blob.FileName))
                return fail(QStringLiteral("file %1 not found!").arg(blob.FileName));
            const QFileDevice::Permissions found = QFile::permissions(blob.FileName);
            if (!QFile::setPermissions(blob.FileName, found & ~kWriteBits))
                return fail(QStringLiteral("not enough rights on file %1 - please verify permissions!")
                                .arg(blob.FileName));
            // Recorded once the change has succeeded and before the next call can fail, so fail()
            // covers this file too. A blob flagged faReadOnly ends without write bits; another one
            // ends writable for its owner, even if it was found read-only.
            marked.append({blob.FileName, (blob.Attributes & faReadOnly) ? found & ~kWriteBits
                                                                         : found | QFileDevice::WriteOwner});
            if (!call(500, blob.FileName) || !call(510, blob.Name))
                return fail(failure);
        }
        // The engine buffer comes back even when the export itself failed.
        const bool exported = call(600, QString());
        // Call 170 writes its own text into failure when it fails, so the reason of the export is
        // kept aside. If both fail, the text of call 170 is the one reported.
        const QString exportFailure = failure;
        if (!call(170, EngineBuffer))
            return fail(failure);
        EngineBuffer = result;
        if (!exported)
            return fail(exportFailure);
        RestoreMarks(marked);
        if (DeleteFiles && deleteAllowed)
            DeleteBlobFiles(BlobList);
        Message = QStringLiteral("successfully exported: %1 (%2ms)").arg(result).arg(started.elapsed());
        return true;
    } catch (const Exception &error) {
        ZQ_LOG_CAUGHT(lcYonx);
        return fail(error.Message);
    }
}

void TzqClientEngineManager::DeleteBlobFiles(const TzqDocumentBlobs &BlobList)
{
    // Only the files that took part in the export are the export's to delete.
    for (const TzqDocumentBlob &blob : BlobList)
        if (blob.Active && !blob.FileName.isEmpty() && !TzqFiles::ForceDeleteFile(blob.FileName))
            qCWarning(lcYonx) << "cannot delete the exported file" << blob.FileName;
}

// Mode 2 formats numbers and dates without LocalFormatSettings, so both sides can agree on one
// form; other modes follow the local settings. Booleans and the remaining types ignore the mode.
void TzqClientEngineManager::FormatExportValue(qint32 Mode, const Variant &Value, QString &Text,
                                               quint16 VarType) const
{
    switch (VarType) {
    case varSingle:
    case varDouble:
    case varCurrency:
        if (Mode == 2)
            Text = QString::fromLatin1(TzqConversion::RealToStr(Value.toDouble(), -1));
        else if (VarType == varCurrency)
            Text = FormatGroupedTwoDecimals(Value.toCurrency(), LocalFormatSettings);
        else
            Text = FloatToStr(Value.toDouble(), LocalFormatSettings);
        break;
    case varDate: {
        // The fraction of a date value is its time of day and is dropped: 45000.75 becomes 45000.
        const TDateTime day(std::trunc(Value.toDouble()));
        Text = Mode == 2 ? FormatDateTime(QStringLiteral("yyyy-mm-dd"), day)
                         : DateToStr(day, LocalFormatSettings);
        break;
    }
    case varBoolean:
        Text = TzqConversion::BoolToStr(Value.toBoolean());
        break;
    default:
        Text = VarToStr(Value);
        break;
    }
}

} // namespace zq
