// Training samples of a document key and the workstation's scan profiles, kept on the queue server.

#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/RtlMath.h"
#include "text/zqConversion.h"

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

// Shared by the training upload and SetScanProfileXML, so a change here alters the content type of
// both requests.
const QString kTrainingContentType = QStringLiteral("text/xml");

// The upload form of training records: one "Field" element per record, its name in the attribute
// "Name", the zone in whole twips.
QByteArray trainingUploadXML(const TzqTrainingData &TrainingData)
{
    // Records are written in list order and whatever their Active flag says, so a caller that
    // wants some left out must remove them first. An empty list still yields a document, one
    // without entries.
    TzqConfigTools cfg;
    for (const TzqTrainingRecord &r : TrainingData) {
        // The slot returned here ties the attributes below to this record's entry. Looking the
        // entry up by field name instead would be ambiguous when a field has several samples.
        const qint32 slot = TzqConfigTools::AddConfigParam(cfg.ConfigList, r.Field, r.Value, false);
        // Rounds each edge on its own before narrowing it to an integer; a bare cast would cut the
        // fraction off, turning 1439.6 into 1439 instead of 1440.
        const TRect zone{qint32(DelphiRound(r.TwipsZone.Left)), qint32(DelphiRound(r.TwipsZone.Top)),
                         qint32(DelphiRound(r.TwipsZone.Right)), qint32(DelphiRound(r.TwipsZone.Bottom))};
        cfg.AddAttribute(slot, QStringLiteral("DataType"),
                         Variant(TzqTypes::GetFieldDataTypeStr(r.DataType)));
        cfg.AddAttribute(slot, QStringLiteral("Page"), Variant(r.Page));
        cfg.AddAttribute(slot, QStringLiteral("TwipsZone"),
                         Variant(QString::fromLatin1(TzqTypes::RectToStr(zone))));
    }
    return cfg.BuiltConfigString(QString(protocol::answer::TrainingDataRoot), false, false, true);
}

} // namespace

// Sends the XML as the request body unchanged and unchecked, while queue, document, key and
// project travel as parameters. The document id is cut to 32 characters, as in GetTrainingXML, so
// both requests name a document alike.
void TzqYonxClientTools::UploadTrainingData(const QString &Queue, const TIdType &DocId,
                                            const QString &KeyValue, const QByteArray &XML,
                                            const QByteArray &FelgarProjectId)
{
    Put(QString(protocol::command::SetTrainingData),
        {QString(protocol::param::Queue) + u'=' + Queue,
         QString(protocol::param::DocId) + u'=' + DocId.toString().left(32),
         QString(protocol::param::KeyValue) + u'=' + KeyValue,
         QString(protocol::param::FelgarProjectId) + u'=' + AnsiToUnicode(FelgarProjectId), SessionParam()},
        XML, kTrainingContentType);
}

// Turns the records into XML and hands them to the overload above, which keeps the request's
// parameters and the id limit in one place.
void TzqYonxClientTools::UploadTrainingData(const QString &Queue, const TIdType &DocId,
                                            const QString &KeyValue, const TzqTrainingData &TrainingData,
                                            const QByteArray &FelgarProjectId)
{
    UploadTrainingData(Queue, DocId, KeyValue, trainingUploadXML(TrainingData), FelgarProjectId);
}

QByteArray TzqYonxClientTools::GetTrainingXML(const QString &Queue, const TIdType &DocId,
                                              const QString &KeyValue)
{
    return Get(QString(protocol::command::GetTraining),
               {QString(protocol::param::Queue) + u'=' + Queue,
                QString(protocol::param::DocId) + u'=' + DocId.toString().left(32),
                QString(protocol::param::KeyValue) + u'=' + KeyValue, SessionParam()});
}

// Fetches the answer through GetTrainingXML and turns each of its entries into one record, in the
// same order.
TzqTrainingData TzqYonxClientTools::GetTrainingData(const QString &Queue, const TIdType &DocId,
                                                    const QString &KeyValue)
{
    const QByteArray answer = GetTrainingXML(Queue, DocId, KeyValue);
    // An answer that does not parse gives no samples, as an empty one does.
    TzqConfigTools cfg;
    // Filled by the parser but not compared with an expected name, so the root element does not
    // decide whether entries are read.
    QString root;
    cfg.ParseConfigString(answer, root, false);
    TzqTrainingData result;
    for (qsizetype i = 0; i < cfg.ConfigList.size(); ++i) {
        const TzqConfigPart &part = cfg.ConfigList.at(i);
        // Appended before the Active check, so the result keeps the positions of the parsed list.
        // With three entries of which the second is inactive, three records come back and the one
        // at index 1 holds only its defaults. Callers should therefore test Active before using a
        // record.
        TzqTrainingRecord &r = result.emplace_back();
        if (!part.Active)
            continue;
        // Reads an attribute of the current entry as text, with the given default for a missing
        // one.
        const auto attribute = [&](const char *name, const QString &Default) {
            return TzqTypes::VarToStr(
                cfg.GetAttribute(qint32(i), QString::fromLatin1(name), Variant(Default), false));
        };
        r.Active = true;
        r.Field = part.Param;
        // A missing page number counts as page 0.
        r.Page = TzqConversion::StrToInt(attribute("Page", QStringLiteral("0")), 0);
        r.TwipsZone = TzqTypes::StrToFloatRect(attribute("Zone", QStringLiteral("0,0,0,0")));
        r.Value = part.Value;
        r.DataType = TzqTypes::GetFieldDataTypeFromStr(attribute("DataType", QString()));
        r.User = attribute("User", QString());
        // The text passes through a date variant on its way to the record's date type.
        r.Date = TzqTypes::VarToDateTime(TzqTypes::StrToVarExt(attribute("Date", QString()), varDate));
        r.RegEx = attribute("Expression", QString());
    }
    return result;
}

// Returns the server's answer as received, without parsing it.
QByteArray TzqYonxClientTools::GetScanProfilesXML(const QString &Host)
{
    return Get(QString(protocol::command::GetScanProfiles),
               {QString(protocol::param::Host) + u'=' + Host, SessionParam()});
}

QByteArray TzqYonxClientTools::GetScanProfileXML(const QString &Host, const QString &Profile)
{
    return Get(QString(protocol::command::GetScanProfile),
               {QString(protocol::param::Host) + u'=' + Host,
                QString(protocol::param::Profile) + u'=' + Profile, SessionParam()});
}

// Runs as a Get without a body, and its answer is dropped.
void TzqYonxClientTools::DeleteScanProfile(const QString &Host, const QString &Profile)
{
    Get(QString(protocol::command::DeleteScanProfile),
        {QString(protocol::param::Host) + u'=' + Host, QString(protocol::param::Profile) + u'=' + Profile,
         SessionParam()});
}

// The profile is addressed by host and name together, so equal names on two hosts stay distinct in
// the request; the XML is passed on as given.
void TzqYonxClientTools::SetScanProfileXML(const QString &Host, const QString &Profile, const QByteArray &XML)
{
    Put(QString(protocol::command::SetScanProfile),
        {QString(protocol::param::Host) + u'=' + Host, QString(protocol::param::Profile) + u'=' + Profile,
         SessionParam()},
        XML, kTrainingContentType);
}

} // namespace zq
