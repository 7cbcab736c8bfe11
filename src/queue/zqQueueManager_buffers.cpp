// The two stored forms of the index data: the "zqMetaData" configuration string
// of the fields and the "zqMetaTableData" XML of the table.
#include "queue/zqQueueManager.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlWriter.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqConfigTools.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"

#include <optional>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

namespace {

// Confidence and page attributes of a field, an alternative or a cell.
struct Placement
{
    // An entry that stores no confidence counts as fully certain, so the default is 100 and
    // entryPlacement overwrites it only when the attribute is there.
    double Confidence = 100;
    qint32 Page = 0;
    TRelRect Zone;
};

// Compares names exactly and returns the first match. A missing attribute gives nullopt while an
// empty one gives an empty text, so the value_or defaults of the callers apply to missing
// attributes only.
std::optional<QString> entryAttribute(const TzqConfigPart &part, QStringView name)
{
    for (const TzqAttribute &a : part.Attributes)
        if (a.Name == name)
            return VarToStr(a.Value);
    return std::nullopt;
}

Placement entryPlacement(const TzqConfigPart &part)
{
    Placement p;
    // Confidence is capped at 100 from above only: a stored 120 is read as 100.
    if (const auto c = entryAttribute(part, u"Confidence"))
        p.Confidence = std::min(TzqTypes::VarToFloat(Variant(*c)), 100.0);
    if (const auto page = entryAttribute(part, u"Page"))
        p.Page = qint32(TzqConversion::StrToInt(*page, 0));
    // A missing zone is read as four zeros, the counterpart of addPlacement, which leaves empty
    // zones out.
    StrToRelRect(entryAttribute(part, u"Zone").value_or(QStringLiteral("0,0,0,0")), p.Zone);
    return p;
}

quint16 entryType(const TzqConfigPart &part)
{
    return TzqTypes::GetVarTypeFromStr(entryAttribute(part, u"DataType").value_or(QString()), varOleStr);
}

// Value, type and placement of a field or an alternative.
template <typename T> void readEntry(const TzqConfigPart &part, T &target)
{
    // The order matters: VarValue is converted from the text in Value under the type in VarType,
    // so both have to be set first.
    target.Value = VarToStr(part.Value);
    target.VarType = entryType(part);
    target.VarValue = TzqTypes::StrToVarExt(target.Value, target.VarType);
    const Placement p = entryPlacement(part);
    target.Confidence = p.Confidence;
    target.Page = p.Page;
    target.Zone = p.Zone;
}

void addPlacement(TzqConfigTools &cfg, qint32 id, double Confidence, qint32 Page, const TRelRect &Zone)
{
    // Written with "." whatever the locale says; readers take "," as well.
    cfg.AddAttribute(id, QStringLiteral("Confidence"),
                     Variant(FloatToStr(Confidence, TFormatSettings::Invariant())));
    // Only pages above 0 are stored. A page of 0 needs no attribute, as entryPlacement starts from
    // 0.
    if (Page > 0)
        cfg.AddAttribute(id, QStringLiteral("Page"), Variant(qint32(Page)));
    if (!TzqTypes::IsRectEmpty(Zone))
        cfg.AddAttribute(id, QStringLiteral("Zone"), Variant(QString::fromLatin1(RelRectToStr(Zone))));
}

// Row and cell confidences of the table: "." and at least two decimals.
QString tableConfidenceText(double Confidence)
{
    return QString::fromLatin1(TzqConversion::FloatToStr(Variant(Confidence)));
}

double tableConfidence(const XmlNode &node)
{
    // A missing attribute has to mean 100, because MetaTableDataToXML writes a cell's confidence
    // only when it is below 100.
    const auto text = node.attributeValue(QStringLiteral("Confidence"));
    if (!text)
        return 100;
    return std::min(TzqConversion::StrToReal(*text, false, -1), 100.0);
}

// Used for rows and cells alike. All three targets are set on every call, so nothing of an earlier
// value survives; a missing page becomes 0, which is how the writer stores a cell without a page.
void readTablePlacement(const XmlNode &node, double &Confidence, qint32 &Page, TRelRect &Zone)
{
    Confidence = tableConfidence(node);
    const auto page = node.attributeValue(QStringLiteral("Page"));
    Page = page ? qint32(TzqConversion::StrToInt(*page, -1)) : 0;
    StrToRelRect(node.attributeValue(QStringLiteral("Zone")).value_or(QStringLiteral("0,0,0,0")), Zone);
}

} // namespace

// --- zqMetaData ---------------------------------------------------------------

void MetaDataToBuffer(const TzqMetaData &MetaData, QByteArray &Buffer)
{
    // Each field entry is followed directly by the entries of its alternatives. BufferToMetaData
    // relies on that order to tell which alternatives belong to which field.
    TzqConfigTools cfg;
    for (const TzqMetaField &field : MetaData) {
        // The typed value wins over the text: Value is stored only while VarValue is still
        // initial. Changing Value alone on a field with a VarValue therefore does not reach the
        // buffer.
        const QString text =
            TzqTypes::VarIsInitial(field.VarValue) ? field.Value : TzqTypes::VarToStrExt(field.VarValue);
        const qint32 id = cfg.AddConfigParam(field.IntField, Variant(text), false, false);
        // Left out when both names agree, since the reader falls back to IntField. An empty
        // ExtField beside a filled IntField counts as different and is written too;
        // GetMetaDataKeyHash skips fields whose ExtField is empty, so the difference matters.
        if (field.ExtField != field.IntField)
            cfg.AddAttribute(id, QStringLiteral("ExternalId"), Variant(field.ExtField));
        cfg.AddAttribute(id, QStringLiteral("DataType"), Variant(TzqTypes::GetVarTypeStr(field.VarType)));
        addPlacement(cfg, id, field.Confidence, field.Page, field.Zone);
        // The reader loops up to this count instead of discovering the entries, so alternatives
        // without it would be ignored.
        if (!field.Alternatives.isEmpty())
            cfg.AddAttribute(id, QStringLiteral("Alternatives"), Variant(qint32(field.Alternatives.size())));
        for (qsizetype j = 0; j < field.Alternatives.size(); ++j) {
            const TzqAlternativeValue &alt = field.Alternatives.at(j);
            // The second alternative of a field "Total" is stored as "Total/Alternatives/A1". The
            // slash is what tells the reader that the entry is no field of its own.
            const qint32 altId =
                cfg.AddConfigParam(field.IntField + QStringLiteral("/Alternatives/A") + QString::number(j),
                                   Variant(TzqTypes::VarToStrExt(alt.VarValue)), false, false);
            cfg.AddAttribute(altId, QStringLiteral("DataType"),
                             Variant(TzqTypes::GetVarTypeStr(alt.VarType)));
            addPlacement(cfg, altId, alt.Confidence, alt.Page, alt.Zone);
        }
    }
    Buffer = cfg.BuiltConfigString(QStringLiteral("zqMetaData"), false, false, false);
}

void BufferToMetaData(const QByteArray &Buffer, TzqMetaData &MetaData)
{
    // Cleared before anything can fail: a blank buffer gives an empty list, and a parser failure
    // throws with the list already empty.
    MetaData.clear();
    if (Trim(Buffer).isEmpty())
        return;
    TzqConfigTools cfg;
    if (!cfg.ParseConfigString(Buffer))
        throw Exception(QStringLiteral("metadata xml parser exception (") + cfg.Message + u')');

    // Every top-level entry is a field, in stored order: repeated names stay
    // fields of their own. Its alternatives are the entries that follow it.
    const TzqConfigList &list = cfg.ConfigList;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TzqConfigPart &part = list.at(i);
        // Inactive entries are no fields, and neither are entries with a slash; one of those that
        // stands before the first field is dropped here.
        if (!part.Active || part.Param.contains(u'/'))
            continue;
        TzqMetaField field;
        field.IntField = part.Param;
        field.ExtField = entryAttribute(part, u"ExternalId").value_or(field.IntField);
        readEntry(part, field);

        // Finds the end of this field's block. With the entries Total, Total/Alternatives/A0,
        // Total/Alternatives/A1 and Date, i = 0 leads to next = 3.
        qsizetype next = i + 1;
        while (next < list.size() && (!list.at(next).Active || list.at(next).Param.contains(u'/')))
            ++next;
        // No more alternatives than the buffer has entries: the count is outside input.
        const qint64 count =
            std::min<qint64>(StrToInt64(entryAttribute(part, u"Alternatives").value_or(QStringLiteral("0"))),
                             qint64(list.size()));
        const QString prefix = part.Param + QStringLiteral("/Alternatives/A");
        // Every index up to the count gets an alternative, found or not, so positions are kept:
        // with a count of 2 and only A1 stored, the first one stays at its defaults. A negative
        // count adds none.
        for (qint64 j = 0; j < count; ++j) {
            TzqAlternativeValue alt;
            const QString path = prefix + QString::number(j);
            // Searching only the field's own block keeps two fields of the same name from sharing
            // the alternatives of the first.
            for (qsizetype k = i + 1; k < next; ++k) {
                const TzqConfigPart &entry = list.at(k);
                if (entry.Param != path)
                    continue;
                readEntry(entry, alt);
                break;
            }
            field.Alternatives.append(alt);
        }
        MetaData.append(field);
        // The loop's own increment then lands on next, the following field.
        i = next - 1;
    }
}

// --- zqMetaTableData ----------------------------------------------------------

void MetaTableDataToXML(const TzqMetaTableData &TableData, QByteArray &XML)
{
    XmlWriter w;
    w.declaration();
    w.startElement(u"zqMetaTableData");
    w.startElement(u"Header");
    for (qsizetype c = 0; c < TableData.Header.size(); ++c) {
        const TzqMetaTableDataHeaderField &column = TableData.Header.at(c);
        w.startElement(u"Field", true);
        // Informative for the header: the reader takes the columns in document order and does not
        // look at this Id.
        w.attribute(u"Id", QString::number(c));
        w.attribute(u"ExternalId", column.ExtName);
        w.attribute(u"DataType", TzqTypes::GetVarTypeStr(column.VarType));
        queue_p::elementText(w, TzqTools::PrepareXMLStringW(column.Name, false));
        w.endElement();
    }
    w.endElement();
    w.startElement(u"Rows");
    for (qsizetype r = 0; r < TableData.Rows.size(); ++r) {
        const TzqMetaTableDataRow &row = TableData.Rows.at(r);
        w.startElement(u"Row");
        w.attribute(u"Id", QString::number(r));
        w.attribute(u"Confidence", tableConfidenceText(row.Confidence));
        w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(row.Zone)));
        w.attribute(u"Page", QString::number(row.Page));
        for (qsizetype c = 0; c < row.Columns.size(); ++c) {
            const TzqMetaTableDataColumnField &cell = row.Columns.at(c);
            // An initial cell is left out together with its placement, and the reader's padded row
            // supplies an empty one. The Id keeps the gap visible: values in columns 0 and 2 are
            // written with the Ids 0 and 2.
            if (TzqTypes::VarIsInitial(cell.Value))
                continue;
            w.startElement(u"Column", true);
            w.attribute(u"Id", QString::number(c));
            if (cell.Confidence < 100)
                w.attribute(u"Confidence", tableConfidenceText(cell.Confidence));
            if (!TzqTypes::IsRectEmpty(cell.Zone))
                w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(cell.Zone)));
            if (cell.Page > 0)
                w.attribute(u"Page", QString::number(cell.Page));
            // The cell's own type is not stored. The reader converts this text with the type of
            // the column.
            queue_p::elementText(w, TzqTools::PrepareXMLStringW(TzqTypes::VarToStrExt(cell.Value), false));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
    w.endElement();
    XML = w.take();
}

void XMLToMetaTableData(const QByteArray &XML, TzqMetaTableData &TableData)
{
    // Reset first, so empty input or a document without a root element leaves an empty table and
    // not the previous one.
    TableData = TzqMetaTableData();
    if (XML.isEmpty())
        return;
    XmlDocument doc;
    doc.loadFromXml(XML);
    const XmlNode root = doc.documentElement();
    if (root.isNull())
        return;
    for (const XmlNode &node : queue_p::childElements(root.findChild(QStringLiteral("Header")))) {
        TzqMetaTableDataHeaderField column;
        column.Name = node.text();
        column.ExtName = node.attributeValue(QStringLiteral("ExternalId")).value_or(column.Name);
        column.VarType = TzqTypes::GetVarTypeFromStr(node.attribute(QStringLiteral("DataType")), varOleStr);
        TableData.Header.append(column);
    }
    const qsizetype width = TableData.Header.size();
    const QList<XmlNode> rows = queue_p::childElements(root.findChild(QStringLiteral("Rows")));
    // Checked before the loop, because every row is padded to the full header width however few
    // cells it stores.
    queue_p::checkTableSize(rows.size(), width);
    for (const XmlNode &node : rows) {
        TzqMetaTableDataRow row;
        queue_p::padRow(row, width);
        readTablePlacement(node, row.Confidence, row.Page, row.Zone);
        for (const XmlNode &cellNode : queue_p::childElements(node)) {
            const qint32 c = StrToInt(cellNode.attribute(QStringLiteral("Id")));
            // A cell without a header column is skipped: with a width of 3 only the Ids 0 to 2 are
            // taken. This also keeps the index below within the padded row.
            if (c < 0 || c >= width)
                continue;
            TzqMetaTableDataColumnField &cell = row.Columns[c];
            cell.Value = TzqTypes::StrToVarExt(cellNode.text(), TableData.Header.at(c).VarType);
            readTablePlacement(cellNode, cell.Confidence, cell.Page, cell.Zone);
        }
        TableData.Rows.append(row);
    }
}

} // namespace zq
