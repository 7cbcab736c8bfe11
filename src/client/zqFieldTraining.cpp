// Field training: the training key of a document kind, the training records of the header fields,
// and the two configuration-string forms in which the server sends and takes them.

#include "client/zqFieldTraining.h"
#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqSessionHost.h"

#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StringList.h"
#include "system/zqConfigTools.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxClientTools.h"

using namespace zq::rtl;

namespace zq::dovra {

namespace {

// Root element of the upload form that GetTrainingXML builds. LoadTraining reads the answer's root
// into a local string and does not compare it with this name.
const QString kTrainingRoot = QStringLiteral("zqTrainingData");

// The upload form's word for a data type; both text kinds and anything unknown are "STRING".
QString trainingDataTypeWord(TzqFieldDataType DataType)
{
    switch (DataType) {
    case zqFDT_Date:
        return QStringLiteral("DATE");
    case zqFDT_Numeric:
        return QStringLiteral("NUMERIC");
    case zqFDT_Float:
        return QStringLiteral("FLOAT");
    case zqFDT_Currency:
        return QStringLiteral("CURRENCY");
    case zqFDT_Boolean:
        return QStringLiteral("BOOLEAN");
    case zqFDT_Text:
    case zqFDT_VarChar:
        break;
    }
    return QStringLiteral("STRING");
}

} // namespace

// Collects name=value pairs from the key fields, sorts them and joins only the values, so the key
// does not depend on the order of the fields in the mask. With B compiled to 7 and A to X1 the
// pairs sort as A=X1, B=7 and the key is X1_7. WarnKeyField is written only when a key field is
// empty.
bool TzqFieldTraining::CheckTrainingKeyFields(QString &WarnKeyField, QString &KeyValue)
{
    KeyValue.clear();
    const TzqApplication &app = m_app;
    TStringList pairs;
    bool complete = true;
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &scheme = app.HeaderFieldScheme.at(i);
        if (!scheme.TrainingKeyField)
            continue;
        const QString &compiled = app.HeaderFields.at(i).CompiledValue;
        // Only a compiled value without a single character stops the key. One that becomes empty
        // through the trimming and ClearLeadingZerosW below passes this test and just adds no
        // pair.
        if (compiled.isEmpty()) {
            WarnKeyField = scheme.DisplayText;
            complete = false;
            break;
        }
        const QString value = TzqStrings::ClearLeadingZerosW(compiled.trimmed()).trimmed();
        if (!value.isEmpty())
            pairs.Add(scheme.TechnicalName + u'=' + value);
    }
    pairs.Sort();
    QStringList values;
    for (qint32 i = 0; i < pairs.Count(); ++i) {
        const QString &text = pairs.Get(i);
        // The cut is at the first equals sign, so a value that contains one itself stays whole:
        // A=x=y gives x=y.
        values << text.mid(text.indexOf(u'=') + 1);
    }
    KeyValue = values.join(u'_');
    return complete;
}

QByteArray TzqFieldTraining::GetTrainingXML()
{
    const TzqApplication &app = m_app;
    TzqConfigTools config;
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqHeaderIndexField &field = app.HeaderFields.at(i);
        const TzqTrainingField &t = field.Training;
        if (!t.Trained)
            continue;
        const TzqSchemeField &scheme = app.HeaderFieldScheme.at(i);
        // With Update set the field's current content is sent instead of the value in the training
        // record. LoadTraining clears Update, so a freshly loaded record goes back with the value
        // it came with.
        const QString value = t.Update ? field.CompiledValue : t.Value;
        // Every trained field is its own element, even where two share a technical name.
        const qint32 id =
            TzqConfigTools::AddConfigParam(config.ConfigList, scheme.TechnicalName, Variant(value), false);
        if (id < 0)
            continue;
        TRect zone;
        // The edges are rounded one by one into the integer rectangle handed to RectToStr; the
        // training record keeps its own zone unrounded.
        zone.Left = qint32(DelphiRound(t.TwipsZone.Left));
        zone.Top = qint32(DelphiRound(t.TwipsZone.Top));
        zone.Right = qint32(DelphiRound(t.TwipsZone.Right));
        zone.Bottom = qint32(DelphiRound(t.TwipsZone.Bottom));
        (void)config.AddAttribute(id, QStringLiteral("DataType"),
                                  Variant(trainingDataTypeWord(scheme.DataType)));
        (void)config.AddAttribute(id, QStringLiteral("Page"), Variant(t.Page));
        (void)config.AddAttribute(id, QStringLiteral("TwipsZone"),
                                  Variant(QString::fromLatin1(TzqTypes::RectToStr(zone))));
    }
    return config.BuiltConfigString(kTrainingRoot, false, false, true);
}

void TzqFieldTraining::InitFieldTraining()
{
    for (TzqHeaderIndexField &field : m_app.HeaderFields)
        field.Training = TzqTrainingField{};
}

bool TzqFieldTraining::FieldsTrained() const
{
    for (const TzqHeaderIndexField &field : m_app.HeaderFields)
        if (field.Training.Trained)
            return true;
    return false;
}

bool TzqFieldTraining::LoadTraining(bool OverloadTraining)
{
    QString warn;
    QString key;
    // The key is checked before anything is cleared, so an empty key field leaves the existing
    // training as it was, even with OverloadTraining.
    if (!CheckTrainingKeyFields(warn, key))
        return false;
    if (OverloadTraining)
        InitFieldTraining();
    TzqApplication &app = m_app;
    // SessionClient is called inside the lambda, so a repeat after the session's renewal asks the
    // host for the client again.
    const QByteArray answer = m_session.WithSession(
        [&] { return m_session.SessionClient().GetTrainingXML(app.YonxQueue, app.View.TackId, key); });
    TzqConfigTools config;
    QString root;
    (void)config.ParseConfigString(config.ConfigList, answer, root, true);
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        TzqTrainingField &t = app.HeaderFields[i].Training;
        // Training already held wins over the server's. With OverloadTraining the records were
        // reset above, so every field is open to the answer.
        if (t.Trained && !OverloadTraining)
            continue;
        const QString &name = app.HeaderFieldScheme.at(i).TechnicalName;
        const qint32 id = config.GetConfigParamListId(name);
        // A field the answer does not name keeps its record. Two fields with the same technical
        // name look up the same id and so receive the same training.
        if (id < 0)
            continue;
        t.Trained = true;
        t.Update = false;
        t.Page = config.GetAttribute(id, QStringLiteral("Page"), Variant(0), false).toInteger();
        t.TwipsZone = TzqTypes::StrToFloatRect(
            config.GetAttribute(id, QStringLiteral("Zone"), Variant(QStringLiteral("0,0,0,0")), false)
                .toString());
        t.Value = config.ConfigList.at(id).Value.toString();
        t.User = config.GetAttribute(id, QStringLiteral("User"), Variant(QString()), false).toString();
        const Variant date = TzqTypes::StrToVarExt(
            config.GetAttribute(id, QStringLiteral("Date"), Variant(QString()), false).toString(), varDate);
        // A Null or empty date becomes TDateTime 0 and never reaches toDateTime.
        t.Date = date.isNull() || date.isEmpty() ? TDateTime(0) : date.toDateTime();
        t.Expression =
            config.GetAttribute(id, QStringLiteral("Expression"), Variant(QString()), false).toString();
    }
    return true;
}

bool TzqFieldTraining::SaveTraining(const TIdType &TackId)
{
    QString warn;
    QString key;
    if (!CheckTrainingKeyFields(warn, key))
        return false;
    // Built before the try block, so only a failure of the upload gets the HTTP error text
    // appended.
    const QByteArray xml = GetTrainingXML();
    try {
        m_session.SessionClient().UploadTrainingData(m_app.YonxQueue, TackId, key, xml, QByteArray());
    } catch (const Exception &e) {
        throw Exception(e.Message + QStringLiteral("\r\n") +
                        m_session.SessionClient().GetLastHTTPErrorMessage());
    }
    return true;
}

} // namespace zq::dovra
