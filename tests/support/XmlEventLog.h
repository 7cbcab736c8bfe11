/*
 * Both routes build their lines with the same three helpers, so a difference between the two lists
 * comes from the parsers and not from the formatting. treeEvents walks a loaded document
 * recursively, while streamEvents lets EventLog collect the reader's callbacks. An element gives
 * an opening line, the lines of its content and a closing ">".
 */
#pragma once

// A document's nodes as one line each, once from the tree of XmlDocument and
// once from the stream reader, so the two can be compared.

#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"

#include <QtCore/QStringList>

namespace zq::test {

// An element a with x="1" and y="2" gives "<a x=[1] y=[2]". Attributes keep the order they are
// passed in, so a different order shows up as a difference.
inline QString attributeLine(const QString &name, const QList<QPair<QString, QString>> &attributes)
{
    QString line = QStringLiteral("<") + name;
    for (const auto &[n, v] : attributes)
        line += u' ' + n + QStringLiteral("=[") + v + u']';
    return line;
}

// The brackets keep empty or blank text visible, as in "text[ ]".
inline QString characterLine(xml::TNodeType type, const QString &text)
{
    return (type == xml::TNodeType::ntCData ? QStringLiteral("cdata[") : QStringLiteral("text[")) + text +
           u']';
}

// Only the kind is recorded, not the content; whatever is not a comment counts as "pi".
inline QString otherLine(xml::TNodeType type)
{
    return type == xml::TNodeType::ntComment ? QStringLiteral("comment") : QStringLiteral("pi");
}

// The parent itself gets no line. Below a document node, <a>hi<b/></a> gives "<a", "text[hi]",
// "<b", ">", ">".
inline void treeEvents(const xml::XmlNode &parent, QStringList &out)
{
    for (xml::XmlNode n = parent.firstChild(); n; n = n.nextSibling()) {
        switch (n.nodeType()) {
        case xml::TNodeType::ntElement:
            out.append(attributeLine(n.nodeName(), n.attributes()));
            treeEvents(n, out);
            out.append(QStringLiteral(">"));
            break;
        case xml::TNodeType::ntText:
        case xml::TNodeType::ntCData:
            out.append(characterLine(n.nodeType(), n.nodeValue().value_or(QString())));
            break;
        default:
            out.append(otherLine(n.nodeType()));
            break;
        }
    }
}

inline QStringList treeEvents(const QByteArray &xml)
{
    xml::XmlDocument doc;
    doc.loadFromXml(xml);
    QStringList out;
    treeEvents(doc.node(), out);
    return out;
}

class EventLog : public xml::XmlStreamHandler
{
public:
    QStringList lines;
    void startElement(const xml::XmlStreamElement &element) override
    {
        QList<QPair<QString, QString>> list;
        // Values arrive as UTF-8 and are converted, so that both routes format QStrings.
        for (const xml::XmlStreamAttribute &a : element.attributes())
            list.append({a.name, QString::fromUtf8(a.value)});
        lines.append(attributeLine(element.name(), list));
    }
    void endElement() override { lines.append(QStringLiteral(">")); }
    void characterNode(xml::TNodeType type, QByteArrayView utf8) override
    {
        lines.append(characterLine(type, QString::fromUtf8(utf8)));
    }
    void otherNode(xml::TNodeType type) override { lines.append(otherLine(type)); }
};

inline QStringList streamEvents(const QByteArray &xml)
{
    EventLog log;
    XmlReadStream(xml, log);
    return log.lines;
}

} // namespace zq::test
