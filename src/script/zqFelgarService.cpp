// The extraction-service call: process instance, upload of the file, and the reply's fields and
// table written into the document.
#include "script/zqFelgarService.h"

#include "felgar/zqFelgarTools.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "script/Logging.h"
#include "script/zqDocument.h"
#include "services/zqConfigManager.h"
#include "services/zqNet.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

using namespace zq::rtl;

namespace zq {

namespace {

constexpr quint16 kTextType = 8;

QString urlText(const QByteArray &Url)
{
    return AnsiToUnicode(Url);
}

// The token of the configured service goes only to that service's host.
bool sameHost(const QString &Url, const QString &ServiceUrl)
{
    // The first test matters when neither string has a host: two empty hosts would otherwise
    // compare as equal.
    const QString host = QUrl(Url).host();
    return !host.isEmpty() && host.compare(QUrl(ServiceUrl).host(), Qt::CaseInsensitive) == 0;
}

// The instance the configured service hands out; the service's own address when its answer
// names none (or is no configuration string, which the service may answer with).
QString processInstance(const QString &ServiceUrl, const QString &Project, const QString &Token)
{
    const QByteArray url = TzqNet::BuildUrl(
        ServiceUrl, QStringLiteral("zqgetprocessinstance"),
        {QStringLiteral("project=") + Project, QStringLiteral("authcode=") + Token}, zqENC_Mega);
    qint32 code = 0;
    const QByteArray body = TzqIndy::HTTPGet(urlText(url), code);
    // An HTTP failure ends the call, while a readable answer that merely names no instance falls
    // back to the service address below.
    if (code != 200)
        throw Exception(QStringLiteral("http result exception (zqgetprocessinstance)"));
    TzqConfigTools answer;
    QString root;
    if (!answer.ParseConfigString(body, root, false))
        return ServiceUrl;
    const QString instance = TzqTypes::VarToStr(answer.GetConfigParam(QStringLiteral("InstanceUrl")));
    if (instance.isEmpty())
        return ServiceUrl;
    // ExecuteFelgar sends the file and the token to whatever address is returned here, so an
    // instance on a different host is logged and replaced by the service itself.
    if (!sameHost(instance, ServiceUrl)) {
        qCWarning(lcScript) << "extraction service named an instance on another host:"
                            << QUrl(instance).host() << "- the file goes to the service itself";
        return ServiceUrl;
    }
    return instance;
}

QList<xml::XmlNode> elementsOf(const xml::XmlNode &Node)
{
    QList<xml::XmlNode> result;
    // Text nodes, such as the white space between indented tags, are skipped. readTable relies on
    // this, since it matches cells to header columns by position in the list.
    for (xml::XmlNode child = Node.firstChild(); child; child = child.nextSibling())
        if (child.nodeType() == xml::TNodeType::ntElement)
            result.append(child);
    return result;
}

// Trimmed; single LF line ends become CR LF unless the text already has CR LF.
QString valueText(const QString &Text)
{
    QString result = Trim(Text);
    // Replacing in a text that already has CR LF would turn those pairs into CR CR LF, so mixed
    // text is left as it is: only LF throughout, as in "a\nb", becomes "a\r\nb".
    if (!result.contains(QStringLiteral("\r\n")))
        result.replace(u'\n', QStringLiteral("\r\n"));
    return result;
}

double confidenceOf(const xml::XmlNode &Node)
{
    return TzqConversion::StrToReal(Node.attribute(u"Confidence"), false, 0);
}

// A missing page is no number either: both fail the call.
qint32 pageOf(const xml::XmlNode &Node)
{
    return StrToInt(Node.attribute(u"Page"));
}

quint16 typeOf(const xml::XmlNode &Node)
{
    return TzqTypes::GetVarTypeFromStr(Node.attribute(u"DataType"), kTextType);
}

// Without a zone the result is all zero, as for an unreadable one.
TRelRect zoneOf(const TzqFelgarTools &Tools, const xml::XmlNode &Node)
{
    // The optional tells a missing attribute from an empty one; only a zone that is present goes
    // to the parser.
    const std::optional<QString> zone = Node.attributeValue(u"Zone");
    return zone ? Tools.ParseFelgarZoneStr(*zone) : TRelRect{};
}

void readField(TzqDocument &Document, const TzqFelgarTools &Tools, const xml::XmlNode &Field)
{
    const QString name = Field.attribute(u"Name");
    const xml::XmlNode value = Field.findChild(u"Value");
    if (!value)
        throw Exception(QStringLiteral("field ") + name + QStringLiteral(" has no value"));
    // Zone, page, value and confidence are all worked out before SetField is entered, so a field
    // whose page is no number raises without being stored. Fields read before it stay in the
    // document.
    const TRelRect zone = zoneOf(Tools, Field);
    const qint32 page = pageOf(Field);
    Document.SetField(name, name, TzqTypes::StrToVarExt(valueText(value.text()), typeOf(Field)),
                      confidenceOf(Field), zone, page);
}

void readTable(TzqDocument &Document, const TzqFelgarTools &Tools, const xml::XmlNode &Table)
{
    TzqMetaTableData &data = Document.Document.MetaTableData;
    const QList<xml::XmlNode> rows = elementsOf(Table);
    data.Rows.resize(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const xml::XmlNode &rowNode = rows.at(r);
        const QList<xml::XmlNode> cells = elementsOf(rowNode);
        // The first row does double duty: its cells name and type the columns, and it is then read
        // as a data row like the others.
        if (r == 0) {
            data.Header.resize(cells.size());
            for (qsizetype j = 0; j < cells.size(); ++j) {
                data.Header[j].Name = cells.at(j).attribute(u"Name");
                data.Header[j].VarType = typeOf(cells.at(j));
            }
            // Every row is widened now, before the later ones are reached, so that row.Columns[j]
            // is valid for each j below the header size.
            for (TzqMetaTableDataRow &row : data.Rows)
                row.Columns.resize(data.Header.size());
        }
        TzqMetaTableDataRow &row = data.Rows[r];
        row.Confidence = confidenceOf(rowNode);
        row.Page = pageOf(rowNode);
        row.Zone = zoneOf(Tools, rowNode);
        // Cells beyond the header have no column to go to.
        const qsizetype count = qMin(cells.size(), data.Header.size());
        for (qsizetype j = 0; j < count; ++j) {
            TzqMetaTableDataColumnField &cell = row.Columns[j];
            // The type comes from the header column, so a DataType on a cell of a later row has no
            // effect.
            cell.Value = TzqTypes::StrToVarExt(valueText(cells.at(j).text()), data.Header.at(j).VarType);
            cell.Confidence = confidenceOf(cells.at(j));
            cell.Zone = zoneOf(Tools, cells.at(j));
        }
    }
}

} // namespace

// Only the first element under Results is used. Its accuracy is checked before the fields and
// tables are read, so a reply without one fails with the document unchanged; after that, items are
// written one by one in reply order.
void ReadFelgarReply(TzqDocument &Document, const TzqFelgarTools &Tools, const QByteArray &Reply,
                     QString &Form, double &Accuracy)
{
    xml::XmlDocument xml;
    xml.loadFromXml(Reply);
    const xml::XmlNode results = xml.documentElement().findChild(u"Results");
    if (!results)
        throw Exception(QStringLiteral("reply holds no results"));
    const QList<xml::XmlNode> found = elementsOf(results);
    // Results without elements is a valid answer, not a failure: the form is empty, the accuracy 0
    // and the document is not touched.
    if (found.isEmpty()) {
        Form.clear();
        Accuracy = 0;
        return;
    }
    const xml::XmlNode &result = found.first();
    const std::optional<QString> accuracy = result.attributeValue(u"Accuracy");
    if (!accuracy)
        throw EConvertError(QStringLiteral("reply holds no accuracy"));
    Accuracy = Variant(*accuracy).toDouble();
    Form = result.attribute(u"Form");
    // FIELD and TABLE are matched without regard to case, and elements with other names are passed
    // over.
    for (const xml::XmlNode &item : elementsOf(result)) {
        const QString name = item.nodeName();
        if (SameText(name, QStringLiteral("FIELD")))
            readField(Document, Tools, item);
        else if (SameText(name, QStringLiteral("TABLE")))
            readTable(Document, Tools, item);
    }
}

bool ExecuteFelgar(TzqDocument &Document, const QString &FileName, const QString &Project, QString &Form,
                   double &Accuracy, const QString &ServiceUrl, const QString &ServiceToken)
{
    QString instanceUrl = ServiceUrl;
    QString token = ServiceToken;
    // A ServiceUrl from the caller is used as the instance itself, with the caller's token and no
    // lookup. Without one, address and token both come from the configuration and the token passed
    // in is replaced.
    if (instanceUrl.isEmpty()) {
        QString serviceUrl;
        {
            // The inner block ends the configuration object's life before the HTTP requests begin.
            TzqConfigManager config(false, QString(), QStringLiteral("zq_configuration"));
            serviceUrl = config.GetServiceUrl(zqESVC_FELGAR, 0, 0);
            token = config.GetServiceToken(zqESVC_FELGAR, 0, 0);
        }
        // This runs outside the try below, so a failed lookup reaches the caller with its own
        // message and without the "felgar processing exception" prefix.
        instanceUrl = processInstance(serviceUrl, Project, token);
    }

    // Results are collected in locals and copied out at the end, so the caller's Form and Accuracy
    // keep their values when something raises.
    QString form;
    double accuracy = 0;
    try {
        const TzqFelgarTools tools;
        // The open file is itself the body of the PUT, so it has to stay open until HTTPPut
        // returns.
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") +
                              file.errorString());
        const QString contentType = TzqFiles::GetMIMEType(FileName, QStringLiteral("text/plain"));
        // Only the last part of the path is sent as blobname: "in/scan.pdf" gives "scan.pdf".
        const QByteArray url =
            TzqNet::BuildUrl(instanceUrl, QStringLiteral("zqprocessdocument"),
                             {QStringLiteral("project=") + Project, QStringLiteral("debugmessages=false"),
                              QStringLiteral("designtime=false"), QStringLiteral("authcode=") + token,
                              QStringLiteral("blobname=") + QFileInfo(FileName).fileName()},
                             zqENC_Mega);
        qint32 code = 0;
        const QByteArray reply = TzqIndy::HTTPPut(urlText(url), file, contentType, code);
        // A PUT may be answered with 201 when it creates something, so both codes count as
        // success.
        if (code != 200 && code != 201)
            throw Exception(QStringLiteral("http result exception (zqprocessdocument)"));
        ReadFelgarReply(Document, tools, reply, form, accuracy);
    } catch (const Exception &e) {
        // The message is kept but the type is not: an EFOpenError or EConvertError leaves here as
        // a plain Exception, so callers cannot tell them apart by class.
        throw Exception(QStringLiteral("felgar processing exception (") + e.Message + u')');
    }
    Form = form;
    Accuracy = accuracy;
    // The result is true whenever the function returns at all; failures arrive as exceptions.
    return true;
}

} // namespace zq
