/*
 * Builds records in memory and sends them to the service as one insert or update. A caller fills
 * the list with InitRecords and SetFieldValueByName; Insert and Update then pass it to
 * sendRecords, which has BuildCommandXml turn it into a document, sends that and reads the verdict
 * from the answer. Values are encoded one by one on the way into the document, and one that fails
 * its check stops the whole batch before the document goes out. Session id and token belong to the
 * object, so sendRecords works under FWorkLock.
 */
#include "services/zqRemoteQuery.h"

#include "services/zqSQL.h"
#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqConfigTools.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlWriter.h"

using namespace zq::rtl;

namespace zq {

namespace {

// The value as the service reads it: time stamps for dates, raw bytes for binary columns, UTF-8
// text for the rest; checked for injection before it is encoded.
QByteArray encodeRecordValue(const TzqRQField &Field)
{
    QByteArray bytes;
    switch (Field.DataType) {
    case rqftDate:
    case rqftTime:
    case rqftDateTime:
        bytes = TzqDateTime::DateTimeToTimeStampStr(Field.Value.toDateTime(), false);
        break;
    case rqftBytes:
    case rqftVarBytes:
    case rqftBlob:
        bytes = Field.Value.toByteArray();
        break;
    default:
        bytes = VarToStr(Field.Value).toUtf8();
        break;
    }
    const bool binary =
        Field.DataType == rqftBytes || Field.DataType == rqftVarBytes || Field.DataType == rqftBlob;
    // Binary bytes are read as Latin-1, one character for each byte, because decoding them as
    // UTF-8 would replace invalid sequences. The check must see the value here; in base64 its
    // words could no longer be recognised.
    TzqSQL::SecureSQL(binary ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes), false, zqSQT_INSERT);
    return TzqBase64::StrToBase64(bytes, true);
}

} // namespace

void TzqRemoteQuery::InitRecords(TzqRQRecords &RQRecords, qint32 Count)
{
    // A negative count gives an empty list. Records already present below Count keep their fields,
    // since the list is resized and not cleared.
    RQRecords.resize(qMax(0, Count));
}

// Seeks the slot in three steps: a field of that name, else the first inactive one, else, with
// Extend, a new one. A second call with the same name therefore overwrites value, type and key
// mark.
void TzqRemoteQuery::SetFieldValueByName(TzqRQRecords &RQRecords, qint32 RecordId, const QString &Name,
                                         const Variant &Value, TFieldType DataType, bool Key, bool Extend)
{
    qsizetype record = RecordId;
    // An index outside the list adds a single record at the end and does not fill up to RecordId:
    // with 2 records, 7 becomes index 2. The new record has no fields yet, so it needs Extend.
    if (record < 0 || record >= RQRecords.size()) {
        RQRecords.append(TzqRQRecord());
        record = RQRecords.size() - 1;
    }
    // Taken after the append above, which may move the records in memory. The reference f below is
    // taken after its append for the same reason.
    TzqRQFields &fields = RQRecords[record].Fields;
    const QString key = UpperCaseStr(Name);
    qsizetype slot = -1;
    for (qsizetype i = 0; i < fields.size() && slot < 0; ++i)
        if (fields[i].SORTL == key)
            slot = i;
    for (qsizetype i = 0; i < fields.size() && slot < 0; ++i)
        if (!fields[i].Active)
            slot = i;
    if (slot < 0) {
        if (!Extend)
            throw Exception(QStringLiteral("field not found!"));
        fields.append(TzqRQField());
        slot = fields.size() - 1;
    }
    TzqRQField &f = fields[slot];
    f.Active = true;
    f.Name = Name;
    f.SORTL = key;
    f.DataSize = 0;
    f.DataType = DataType;
    f.Key = Key;
    f.Value = Value;
}

QByteArray TzqRemoteQuery::BuildCommandXml(const TzqRQRecords &RQRecords, const QByteArray &Table,
                                           const QString &Command) const
{
    xml::XmlWriter w;
    w.declaration();
    w.startElement(u"zqRemoteQuery");
    w.attribute(u"Connection", Connection);
    w.attribute(u"Table", AnsiToUnicode(Table));
    w.attribute(u"Command", Command);
    // Key columns are read from the first record only, so that record must carry the key marks for
    // the whole batch. The comparison is exact in letter case.
    if (Command == u"Update") {
        w.startElement(u"KeyFields");
        if (!RQRecords.isEmpty())
            for (const TzqRQField &f : RQRecords.first().Fields)
                if (f.Key) {
                    w.startElement(u"Field", true);
                    w.text(f.Name);
                    w.endElement();
                }
        w.endElement();
    }
    w.startElement(u"Records");
    for (const TzqRQRecord &r : RQRecords) {
        w.startElement(u"Record");
        for (const TzqRQField &f : r.Fields) {
            w.startElement(u"Value", true);
            w.attribute(u"Name", f.Name);
            w.attribute(u"DataType", QString::number(qint32(f.DataType)));
            // Base64 text is plain ASCII, so Latin-1 converts it unchanged, and it cannot hold the
            // "]]>" that would end the section.
            w.cdata(QString::fromLatin1(encodeRecordValue(f)));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
    w.endElement();
    return w.take();
}

void TzqRemoteQuery::Insert(const TzqRQRecords &RQRecords, const QByteArray &Table)
{
    sendRecords(RQRecords, Table, false);
}

void TzqRemoteQuery::Update(const TzqRQRecords &RQRecords, const QByteArray &Table)
{
    sendRecords(RQRecords, Table, true);
}

void TzqRemoteQuery::sendRecords(const TzqRQRecords &RQRecords, const QByteArray &Table, bool IsUpdate)
{
    // A std::mutex is not recursive, so nothing called from here may take FWorkLock again.
    std::lock_guard<std::mutex> lock(FWorkLock);
    // Declared after the lock and therefore destroyed before it: touchSession runs while the lock
    // is still held, also when an exception leaves the method.
    struct Touch
    {
        TzqRemoteQuery *q;
        ~Touch() { q->touchSession(); }
    } touch{this};

    const QString what = IsUpdate ? QStringLiteral("update") : QStringLiteral("insert");
    // Must come before SessionId is read for the request below.
    checkSession();
    const QByteArray xml =
        BuildCommandXml(RQRecords, Table, IsUpdate ? QStringLiteral("Update") : QStringLiteral("Insert"));
    // This token goes out with the request and deciphers the answer, so it must stay the same from
    // put to DecodeString.
    FSecuToken = TzqStrings::CreateId().toByteArray();
    qint32 code = 0;
    const QByteArray answer = put({QStringLiteral("sessionid=") + QString::fromLatin1(SessionId),
                                   QStringLiteral("secutoken=") + QString::fromLatin1(FSecuToken)},
                                  IsUpdate ? TzqCipher::EncodeString(xml, FSecuToken) : xml, code);
    // Only 200 is accepted, not the whole 2xx range; the body is then not looked at.
    if (code != 200)
        throw Exception(what + QStringLiteral(" exception!"));
    TzqConfigTools config;
    QString root;
    config.ParseConfigString(TzqCipher::DecodeString(answer, FSecuToken), root, true);
    // An answer without "Result" counts as refused, because the default is false. A Message of "no
    // such table" would give "insert exception (no such table)!".
    if (!config.GetConfigParam(QStringLiteral("Result"), Variant(false)).toBoolean())
        throw Exception(what + QStringLiteral(" exception (") +
                        config.GetConfigParam(QStringLiteral("Message"), Variant(QString())).toString() +
                        QStringLiteral(")!"));
}

} // namespace zq
