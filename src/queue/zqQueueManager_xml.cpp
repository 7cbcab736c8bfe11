// The document XML ("zqDocument"): writer, reader and its file and zip form.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlWriter.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqBase64.h"
#include "system/zqToolsAvu2.h"
#include "system/zqXML.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"

#include <QtCore/QVarLengthArray>

#include <cmath>
#include <utility>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

namespace {

QString safe(const QString &text)
{
    return TzqTools::PrepareXMLStringW(text, false);
}

QString stamp(TDateTime value)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(value, false));
}

// Confidences of fields and alternatives, with "." whatever the locale says.
QString fieldConfidence(double value)
{
    static const TFormatSettings invariant = TFormatSettings::Invariant();
    return FloatToStr(value, invariant);
}

QString xmlTableConfidence(double value)
{
    return QString::fromLatin1(TzqConversion::FloatToStr(Variant(value)));
}

void writeOptions(XmlWriter &w, const TDocumentQueueRecord &r, bool IncludeOptions)
{
    w.startElement(u"Options");
    if (IncludeOptions) {
        queue_p::textElement(w, u"State", QString::fromLatin1(GetQueueStateStr(r.State)));
        queue_p::textElement(w, u"Task", QString::fromLatin1(GetQueueTaskStr(r.Task)));
    }
    queue_p::textElement(w, u"CreationDate", stamp(r.CreationDate));
    queue_p::textElement(w, u"ChangeDate", stamp(r.ChangeDate));
    if (IncludeOptions)
        queue_p::textElement(w, u"RetryDate", stamp(r.RetryDate));
    queue_p::textElement(w, u"Language", safe(AnsiToUnicode(r.Language)));
    if (IncludeOptions) {
        queue_p::textElement(w, u"CheckSum", safe(r.CheckSum.toString()));
        queue_p::textElement(w, u"KeyHash", safe(r.KeyHash.toString()));
        queue_p::textElement(w, u"Priority", QString::number(r.Priority));
    }
    queue_p::textElement(w, u"Subject", safe(r.Subject));
    if (IncludeOptions)
        for (const queue_p::RecordText &text : queue_p::kRecordTexts)
            queue_p::textElement(w, QLatin1StringView(text.Name), safe(r.*text.Field));
    queue_p::textElement(w, u"Messages", safe(r.Messages));
    w.endElement();
}

void writePlacement(XmlWriter &w, double Confidence, qint32 Page, const TRelRect &Zone)
{
    if (Confidence < 100)
        w.attribute(u"Confidence", fieldConfidence(Confidence));
    if (Page > 0)
        w.attribute(u"Page", QString::number(Page));
    if (Zone.Width > 0)
        w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(Zone)));
}

void writeFields(XmlWriter &w, TzqMetaData &MetaData)
{
    for (TzqMetaField &field : MetaData) {
        field.IntField = Trim(field.IntField);
        field.ExtField = Trim(field.ExtField);
        if (field.IntField.isEmpty())
            continue;
        w.startElement(u"Field", true);
        w.attribute(u"Name", safe(field.IntField));
        if (field.ExtField != field.IntField)
            w.attribute(u"ExternalId", safe(field.ExtField));
        w.attribute(u"DataType", TzqTypes::GetVarTypeStr(field.VarType));
        writePlacement(w, field.Confidence, field.Page, field.Zone);
        // Made safe like every other text: one control character would make the whole document unreadable.
        queue_p::elementText(w, safe(TzqTypes::VarToStrExt(field.VarValue)));
        if (!field.Alternatives.isEmpty()) {
            w.startElement(u"Alternatives");
            for (const TzqAlternativeValue &alt : field.Alternatives) {
                w.startElement(u"Alternative", true);
                if (alt.VarType != field.VarType)
                    w.attribute(u"DataType", TzqTypes::GetVarTypeStr(alt.VarType));
                writePlacement(w, alt.Confidence, alt.Page, alt.Zone);
                queue_p::elementText(w, safe(TzqTypes::VarToStrExt(alt.VarValue)));
                w.endElement();
            }
            w.endElement();
        }
        w.endElement();
    }
}

void writeTable(XmlWriter &w, const TzqMetaTableData &table)
{
    if (table.Header.isEmpty() || table.Rows.isEmpty())
        return;
    w.startElement(u"Table");
    w.startElement(u"Header");
    w.startElement(u"Fields");
    for (qsizetype c = 0; c < table.Header.size(); ++c) {
        const TzqMetaTableDataHeaderField &column = table.Header.at(c);
        w.startElement(u"Field", true);
        w.attribute(u"Id", QString::number(c));
        w.attribute(u"ExternalId", safe(column.ExtName));
        w.attribute(u"DataType", TzqTypes::GetVarTypeStr(column.VarType));
        queue_p::elementText(w, safe(column.Name));
        w.endElement();
    }
    w.endElement();
    w.endElement();
    w.startElement(u"Rows");
    for (const TzqMetaTableDataRow &row : table.Rows) {
        w.startElement(u"Row");
        if (row.Confidence < 100)
            w.attribute(u"Confidence", xmlTableConfidence(row.Confidence));
        if (row.Page > 0)
            w.attribute(u"Page", QString::number(row.Page));
        if (row.Zone.Width > 0)
            w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(row.Zone)));
        for (qsizetype c = 0; c < row.Columns.size(); ++c) {
            const TzqMetaTableDataColumnField &cell = row.Columns.at(c);
            if (TzqTypes::VarIsInitial(cell.Value))
                continue;
            w.startElement(u"Col", true);
            w.attribute(u"Id", QString::number(c));
            if (cell.Confidence < 100)
                w.attribute(u"Confidence", xmlTableConfidence(cell.Confidence));
            if (cell.Zone.Width > 0)
                w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(cell.Zone)));
            if (cell.Page > 0)
                w.attribute(u"Page", QString::number(cell.Page));
            queue_p::elementText(w, safe(TzqTypes::VarToStrExt(cell.Value)));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
    w.endElement();
}

void writeBlobs(XmlWriter &w, const TzqBlobs &Blobs)
{
    w.startElement(u"Blobs");
    for (const TzqBlob &blob : Blobs) {
        w.startElement(u"Blob");
        if (!blob.Id.isEmpty())
            queue_p::textElement(w, u"Id", safe(AnsiToUnicode(blob.Id)));
        queue_p::textElement(w, u"Name", safe(blob.BlobName));
        if (!blob.DocType.isEmpty())
            queue_p::textElement(w, u"DocType", safe(blob.DocType));
        queue_p::textElement(w, u"MimeType", safe(blob.MimeType));
        queue_p::textElement(w, u"Extension", safe(blob.Extension));
        queue_p::textElement(w, u"Size", QString::number(blob.BlobSize));
        queue_p::textElement(w, u"Date", stamp(blob.BlobDate));
        queue_p::textElement(w, u"Pages", QString::number(blob.PageCount));
        if (blob.Encryption != zqCM_None) {
            queue_p::textElement(w, u"DataSize", QString::number(blob.DataSize));
            queue_p::textElement(w, u"Encryption", TzqTypes::GetEncryptionTypeStr(blob.Encryption));
        }
        if (!blob.BlobRefId.isEmpty() && blob.BlobData.isEmpty()) {
            queue_p::textElement(w, u"Reference", safe(AnsiToUnicode(blob.BlobRefId)));
        } else {
            w.startElement(u"Data", true);
            w.cdata(QLatin1StringView(TzqBase64::StrToBase64(queue_p::blobContent(blob), true)));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
}

// --- Reading ------------------------------------------------------------------

// A date of the options: a time stamp or a date text within the calendar's range; a
// date that could not be written back is refused.
TDateTime documentDate(const QString &text)
{
    const Variant value = TzqTypes::StrToVarExt(text, varDate);
    const double day = VarIsNull(value) ? std::nan("") : double(value.toDateTime());
    if (!(day >= MinDateTime && day <= MaxDateTime))
        throw EConvertError(QStringLiteral("'") + text + QStringLiteral("' is no valid date"));
    return TDateTime(day);
}

// The element children of a node, gathered in one pass; names are compared in
// the document's own form, so no child's name is converted.
class ChildIndex
{
public:
    explicit ChildIndex(const XmlNode &node)
    {
        for (XmlNode child = node.isNull() ? XmlNode() : node.firstChild(); !child.isNull();
             child = child.nextSibling())
            if (child.nodeType() == TNodeType::ntElement)
                m_children.append(child);
    }
    // The first child of that name.
    XmlNode child(QStringView name) const
    {
        for (const XmlNode &c : m_children)
            if (c.isElement(name))
                return c;
        return XmlNode();
    }
    // The child's text, empty when there is none.
    QString text(QStringView name) const
    {
        const XmlNode c = child(name);
        return c.isNull() ? QString() : c.text();
    }
    // The child's text when it holds text only; nullopt otherwise.
    std::optional<QString> textOnly(QStringView name) const
    {
        const XmlNode c = child(name);
        if (c.isNull() || !c.isTextElement())
            return std::nullopt;
        return c.text();
    }

private:
    QVarLengthArray<XmlNode, 32> m_children;
};

// The attributes of an element, each converted only when it is asked for.
class Attributes
{
public:
    explicit Attributes(const XmlNode &node) : m_node(node) {}
    std::optional<QString> value(QStringView name) const { return m_node.attributeValue(name); }
    QString text(QStringView name) const { return m_node.attribute(name); }

private:
    const XmlNode &m_node;
};

QString nodeValueText(const XmlNode &node)
{
    return VarToStr(TzqIXMLDocumentTools::GetNodeValue(node));
}

// Confidence, page and zone of a field or an alternative. One zone convention
// for every form: Right = Left + Width, Bottom = Top + Height.
void readFieldPlacement(const Attributes &a, double &Confidence, qint32 &Page, TRelRect &Zone)
{
    Confidence = TzqConversion::StrToReal(a.text(u"Confidence"), false, 100);
    Page = qint32(TzqConversion::StrToInt(a.text(u"Page"), 0));
    Zone = TRelRect();
    if (const auto zone = a.value(u"Zone"))
        StrToRelRect(*zone, Zone);
}

void readXmlOptions(const XmlNode &optionsNode, TDocumentQueueRecord &r)
{
    const ChildIndex options(optionsNode);
    const auto read = [&](const QString &name, const QString &def, const auto &apply) {
        try {
            apply(options.textOnly(name).value_or(def));
        } catch (const std::exception &e) {
            throw Exception(QStringLiteral("error parsing xml options (") + name + QStringLiteral(") (") +
                            rtl::exceptionMessage(e) + u')');
        }
    };
    const auto date = [](const QString &text) { return documentDate(text); };
    const QString now = stamp(Now());
    read(QStringLiteral("State"), QStringLiteral("IDLE"),
         [&](const QString &t) { r.State = GetQueueState(t, zqQS_Unknown); });
    read(QStringLiteral("Task"), QStringLiteral("EXPORT"),
         [&](const QString &t) { r.Task = GetQueueTask(t, TzqQueueTask::zqQT_Unknown); });
    read(QStringLiteral("Retries"), QStringLiteral("0"),
         [&](const QString &t) { r.Retries = qint32(TzqConversion::StrToInt(t, 0)); });
    read(QStringLiteral("CreationDate"), now, [&](const QString &t) { r.CreationDate = date(t); });
    read(QStringLiteral("ChangeDate"), now, [&](const QString &t) { r.ChangeDate = date(t); });
    read(QStringLiteral("RetryDate"), stamp(TDateTime(Now() - 1.0)),
         [&](const QString &t) { r.RetryDate = date(t); });
    read(QStringLiteral("Language"), QString(), [&](const QString &t) { r.Language = UnicodeToAnsi(t); });
    read(QStringLiteral("CheckSum"), QString(), [&](const QString &t) { r.CheckSum = TIdType(t); });
    read(QStringLiteral("KeyHash"), QString(), [&](const QString &t) { r.KeyHash = TIdType(t); });
    read(QStringLiteral("Priority"), QStringLiteral("0"),
         [&](const QString &t) { r.Priority = qint32(TzqConversion::StrToInt(t, 0)); });
    for (const queue_p::RecordText &text : queue_p::kRecordTexts)
        read(QLatin1StringView(text.Name), QString(), [&](const QString &t) { r.*text.Field = t; });
    read(QStringLiteral("Subject"), QString(), [&](const QString &t) { r.Subject = t; });
    read(QStringLiteral("Messages"), QString(), [&](const QString &t) { r.Messages = t; });
}

void readXmlFields(const XmlNode &index, TzqMetaData &MetaData)
{
    for (const XmlNode &node : queue_p::childElements(index)) {
        if (!node.isElement(u"Field"))
            continue;
        TzqMetaField field;
        const Attributes attributes(node);
        field.IntField = attributes.text(u"Name");
        if (field.IntField.isEmpty())
            field.IntField = node.nodeName();
        field.ExtField = attributes.value(u"ExternalId").value_or(field.IntField);
        field.VarType = TzqTypes::GetVarTypeFromStr(attributes.text(u"DataType"), varOleStr);
        readFieldPlacement(attributes, field.Confidence, field.Page, field.Zone);
        field.Value = nodeValueText(node);
        field.VarValue = TzqTypes::StrToVarExt(field.Value, field.VarType);
        for (const XmlNode &altNode :
             queue_p::childElements(node.findChild(QStringLiteral("Alternatives")))) {
            TzqAlternativeValue alt;
            const Attributes altAttributes(altNode);
            alt.VarType = TzqTypes::GetVarTypeFromStr(altAttributes.text(u"DataType"), field.VarType);
            readFieldPlacement(altAttributes, alt.Confidence, alt.Page, alt.Zone);
            alt.Value = nodeValueText(altNode);
            alt.VarValue = TzqTypes::StrToVarExt(alt.Value, alt.VarType);
            field.Alternatives.append(std::move(alt));
        }
        MetaData.append(std::move(field));
    }
}

void readXmlTablePlacement(const XmlNode &node, double Unreadable, double &Confidence, qint32 &Page,
                           TRelRect &Zone)
{
    Confidence = TzqConversion::StrToReal(
        node.attributeValue(QStringLiteral("Confidence")).value_or(QStringLiteral("100")), false, Unreadable);
    Page = qint32(TzqConversion::StrToInt(
        node.attributeValue(QStringLiteral("Page")).value_or(QStringLiteral("0")), 0));
    StrToRelRect(node.attributeValue(QStringLiteral("Zone")).value_or(QStringLiteral("0,0,0,0")), Zone);
}

void readXmlTable(const XmlNode &tableNode, TzqMetaTableData &table)
{
    table = TzqMetaTableData();
    if (tableNode.isNull())
        return;
    const XmlNode header = tableNode.findChild(QStringLiteral("Header"));
    for (const XmlNode &node :
         queue_p::childElements(header.isNull() ? XmlNode() : header.findChild(QStringLiteral("Fields")))) {
        table.Header.append(queue_p::headerColumn(node));
    }
    const qsizetype width = table.Header.size();
    const QList<XmlNode> rows = queue_p::childElements(tableNode.findChild(QStringLiteral("Rows")));
    // Refused before any cell is made.
    queue_p::checkTableSize(rows.size(), width);
    for (const XmlNode &rowNode : rows) {
        const qsizetype r = table.Rows.size();
        TzqMetaTableDataRow row;
        queue_p::padRow(row, width);
        readXmlTablePlacement(rowNode, 100, row.Confidence, row.Page, row.Zone);
        for (const XmlNode &cellNode : queue_p::childElements(rowNode)) {
            const QString id = cellNode.attribute(QStringLiteral("Id"));
            const qint32 c = StrToInt(id);
            if (c < 0 || c >= width)
                throw Exception(QStringLiteral("invalid table column id ") + id + QStringLiteral(" in row ") +
                                QString::number(r));
            TzqMetaTableDataColumnField &cell = row.Columns[c];
            cell.Value = TzqTypes::StrToVarExt(cellNode.text(), table.Header.at(c).VarType);
            readXmlTablePlacement(cellNode, 0, cell.Confidence, cell.Page, cell.Zone);
        }
        table.Rows.append(std::move(row));
    }
}

void readXmlBlobs(const XmlNode &blobsNode, TDocumentQueueRecord &r, const QString &folder,
                  const QString &tempPath, bool LoadBlobRefs, bool LoadBlobRefData)
{
    for (const XmlNode &blobNode : queue_p::childElements(blobsNode)) {
        const ChildIndex node(blobNode);
        TzqBlob blob;
        QString id = node.text(QStringLiteral("Id"));
        if (Trim(id).isEmpty())
            id = node.text(QStringLiteral("BlobId"));
        blob.Id = Trim(id).isEmpty() ? TzqTools::CreateId().toByteArray() : UnicodeToAnsi(id);
        blob.BlobName = node.text(QStringLiteral("Name"));
        blob.DocType = node.text(QStringLiteral("DocType"));
        blob.MimeType = node.text(QStringLiteral("MimeType"));
        blob.Extension = LowerCaseStr(node.text(QStringLiteral("Extension")));
        // Sizes as peers write them: empty is 0, "12.0" is 12, anything unreadable is the error value.
        blob.BlobSize = TzqConversion::StrToInt(node.text(QStringLiteral("Size")), -1);
        const QString dataSize = node.text(QStringLiteral("DataSize"));
        blob.DataSize = TzqConversion::StrToInt(dataSize, 0);
        if (blob.DataSize != TzqConversion::StrToInt(dataSize, 1)) // unreadable: the blob's size
            blob.DataSize = blob.BlobSize;
        blob.Encryption = TzqTypes::GetEncryptionType(node.text(QStringLiteral("Encryption")));
        blob.BlobRefId = UnicodeToAnsi(node.text(QStringLiteral("Reference")));
        blob.BlobData = TzqBase64::Base64ToStr(node.text(QStringLiteral("Data")).toLatin1());
        const QString date = node.text(QStringLiteral("Date"));
        if (!date.isEmpty()) {
            try {
                blob.BlobDate = documentDate(date);
            } catch (const Exception &e) {
                qCWarning(lcQueue) << "blob date" << date << "not read:" << e.Message;
            }
        }
        const QString pages = node.text(QStringLiteral("Pages"));
        if (!pages.isEmpty())
            blob.PageCount = qint32(TzqConversion::StrToInt(pages, 0));
        queue_p::completeBlobTypes(blob);
        queue_p::resolveBlobReference(blob, folder, tempPath, LoadBlobRefs, LoadBlobRefData);
        r.Blobs.append(std::move(blob));
    }
}

// Runs one step of the reader and names it in a failure's text.
template <typename F> void step(const char *what, F &&run)
{
    try {
        run();
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("error parsing xml ") + QLatin1StringView(what) +
                        QStringLiteral(" (") + rtl::exceptionMessage(e) + u')');
    }
}

} // namespace

bool TzqQueueTools::CreateDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML,
                                      bool IncludeOptions)
{
    try {
        queue_p::completeForWriting(QueueItem, true);
        XmlWriter w;
        w.declaration();
        w.startElement(u"zqDocument");
        w.attribute(u"Id", safe(QueueItem.Id.toString()));
        w.attribute(u"StackId", safe(QueueItem.StackId.toString()));
        if (!QueueItem.Repository.isEmpty())
            w.attribute(u"URIDocId",
                        safe(BuildDocumentURI(QueueItem.Repository, QueueItem, qint32(QueueItem.Version))));
        writeOptions(w, QueueItem, IncludeOptions);
        w.startElement(u"Content");
        w.startElement(u"Index");
        writeFields(w, QueueItem.MetaData);
        writeTable(w, QueueItem.MetaTableData);
        w.endElement();
        writeBlobs(w, QueueItem.Blobs);
        w.endElement();
        w.endElement();
        DocumentXML = w.take();
        return true;
    } catch (const std::exception &e) {
        DocumentXML.clear();
        return queue_p::failed(Message, u"error creating document xml", e);
    }
}

bool TzqQueueTools::LoadDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML, bool NewId,
                                    bool LoadBlobRefs, bool LoadBlobRefData)
{
    try {
        if (Trim(DocumentXML).isEmpty())
            throw Exception(QStringLiteral("empty xml buffer - processing aborted"));
        XmlDocument doc;
        QString fileName, folder;
        if (queue_p::isDocumentFile(DocumentXML, u".xml", fileName, folder))
            doc.loadFromFile(fileName);
        else
            doc.loadFromXml(DocumentXML);
        InitQueueRecord(QueueItem);
        const XmlNode root = doc.documentElement();
        if (NewId) {
            QueueItem.StackId = TIdType();
        } else {
            QueueItem.Id = TIdType(root.attribute(QStringLiteral("Id")));
            QueueItem.StackId = TIdType(root.attribute(QStringLiteral("StackId")));
            const QString uri = root.attribute(QStringLiteral("URIDocId"));
            if (!uri.isEmpty())
                ParseDocumentURI(uri, QueueItem.Repository, QueueItem.Id, QueueItem.Version);
            if (Trim(QueueItem.Id.toString()).isEmpty())
                QueueItem.Id = TzqTools::CreateId();
        }
        readXmlOptions(root.findChild(QStringLiteral("Options")), QueueItem);
        const XmlNode content = root.findChild(QStringLiteral("Content"));
        const XmlNode index = content.isNull() ? XmlNode() : content.findChild(QStringLiteral("Index"));
        step("field data", [&] { readXmlFields(index, QueueItem.MetaData); });
        if (Trim(QueueItem.KeyHash.toString()).isEmpty())
            QueueItem.KeyHash = GetMetaDataKeyHash(QueueItem.MetaData);
        step("table data", [&] {
            readXmlTable(index.isNull() ? XmlNode() : index.findChild(QStringLiteral("Table")),
                         QueueItem.MetaTableData);
        });
        step("blob data", [&] {
            readXmlBlobs(content.isNull() ? XmlNode() : content.findChild(QStringLiteral("Blobs")), QueueItem,
                         folder, BlobTempPath, LoadBlobRefs, LoadBlobRefData);
        });
        return true;
    } catch (const std::exception &e) {
        DocumentXML.clear();
        return queue_p::failed(Message, u"error loading document xml", e);
    }
}

bool TzqQueueTools::SaveDocumentXML(QString &FileName, bool CreateZip, TDocumentQueueRecord &QueueItem,
                                    bool IncludeOptions)
{
    QByteArray xml;
    if (!CreateDocumentXML(QueueItem, xml, IncludeOptions))
        return false;
    try {
        queue_p::saveDocumentFile(FileName, xml, CreateZip);
    } catch (const std::exception &e) {
        return queue_p::failed(Message, u"error creating document xml file", e);
    }
    Message.clear();
    return true;
}

} // namespace zq
