/*
 * Finds, creates and reads nodes of an XML document, and turns text into a form XML can hold. The
 * GetNode forms lead into one another: a path text is split into a list, the list is copied into a
 * QStringList, and that form does the walk. GetNodeValue picks the text of a node and passes it
 * through NodeValueText, so readers of a stream get the same line ends. PrepareString goes the
 * other way and shares its character test with isXmlText.
 */
#include "system/zqXML.h"
#include "system/zqXML_p.h"

#include "text/zqStrings.h"

#include <algorithm>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

namespace {

bool isXmlChar(char16_t c)
{
    return (c >= 0x20 && c <= 0xD7FF) || c == 0x0A || c == 0x0D || c == 0x09 || (c >= 0xE000 && c <= 0xFFFD);
}

} // namespace

bool system_p::isXmlText(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return isXmlChar(ch.unicode()); });
}

QString system_p::withCrLfLineEnds(QString text)
{
    // Without the second test an existing CR LF would turn into CR CR LF.
    if (text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("\r\n")))
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

QString TzqIXMLDocumentTools::GetAttribute(const XmlNode &XMLNode, const QString &Attribute,
                                           const QString &Default)
{
    if (const std::optional<QString> value = XMLNode.attributeValue(Attribute))
        return *value;
    return Default;
}

XmlNode TzqIXMLDocumentTools::GetNode(XmlDocument &XMLDoc, const QStringList &Path)
{
    XmlNode result;
    for (qsizetype i = 0; i < Path.size(); ++i) {
        const QString &name = Path[i];
        // The first name is searched in the document, each later one in the node found just
        // before. For "a/b" with only a present, a is reused and b is added below it.
        XmlNode found = i == 0 ? XMLDoc.findChild(name) : result.findChild(name);
        if (found.isNull())
            found = i == 0 ? XMLDoc.addChild(name) : result.addChild(name);
        result = found;
    }
    return result;
}

XmlNode TzqIXMLDocumentTools::GetNode(XmlDocument &XMLDoc, const TStrings &Path)
{
    QStringList names;
    for (qint32 i = 0; i < Path.GetCount(); ++i)
        names.append(Path.Get(i));
    return GetNode(XMLDoc, names);
}

XmlNode TzqIXMLDocumentTools::GetNode(XmlDocument &XMLDoc, const QString &Path)
{
    TStringList names;
    TzqStrings::SplitStringW(Path, QStringLiteral("/"), names);
    return GetNode(XMLDoc, static_cast<const TStrings &>(names));
}

Variant TzqIXMLDocumentTools::GetNodeValue(const XmlNode &XMLNode)
{
    std::optional<QString> text;
    if (XMLNode.hasChildNodes()) {
        const XmlNode first = XMLNode.firstChild();
        if (first.nodeType() == TNodeType::ntText || first.nodeType() == TNodeType::ntCData)
            text = first.nodeValue();
    } else {
        text = XMLNode.nodeValue();
    }
    if (!text)
        return Variant::Null();
    return Variant(NodeValueText(std::move(*text)));
}

QString TzqIXMLDocumentTools::NodeValueText(QString Text)
{
    return system_p::withCrLfLineEnds(std::move(Text));
}

QString TzqXMLTools::PrepareString(const QString &Data, bool ApplyNotationReplacements, bool EncodeCtrlChars)
{
    // Most texts need no change: hand back the shared text without copying it.
    if (!ApplyNotationReplacements && !Data.isEmpty() && system_p::isXmlText(Data))
        return Data;
    QString result;
    result.reserve(Data.size());
    for (const QChar ch : Data) {
        const char16_t c = ch.unicode();
        // Both halves of a surrogate pair fail this test, so U+1F600 ends up as two blanks, or as
        // two references.
        if (isXmlChar(c))
            result.append(ch);
        else if (EncodeCtrlChars)
            result.append(QLatin1String("&#x") +
                          QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
                          QLatin1Char(';'));
        else
            result.append(QLatin1Char(' '));
    }
    if (ApplyNotationReplacements) {
        // The ampersand has to go first, or the "&" of a fresh "&lt;" would itself be replaced and
        // give "&amp;lt;".
        result.replace(QLatin1String("&"), QLatin1String("&amp;"));
        result.replace(QLatin1String("<"), QLatin1String("&lt;"));
        result.replace(QLatin1String(">"), QLatin1String("&gt;"));
        result.replace(QLatin1String("\""), QLatin1String("&quot;"));
        result.replace(QLatin1String("'"), QLatin1String("&apos;"));
    }
    return result;
}

} // namespace zq
