#pragma once

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/xml/XmlDocument.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

// Helpers over the XML document layer used by the configuration string, the
// package reader and the document readers. Stateless; the documents belong to
// the caller.
class TzqIXMLDocumentTools
{
public:
    TzqIXMLDocumentTools() = delete;

    // The attribute's value when the node has it (an empty value stays empty), else Default.
    static QString GetAttribute(const xml::XmlNode &XMLNode, const QString &Attribute,
                                const QString &Default);

    // Walks the element names from the document down, creating every missing
    // element (at the top it becomes the document element). An empty path gives
    // a null node; names the XML layer refuses raise its EXMLDocError.
    static xml::XmlNode GetNode(xml::XmlDocument &XMLDoc, const rtl::TStrings &Path);
    static xml::XmlNode GetNode(xml::XmlDocument &XMLDoc, const QStringList &Path);
    static xml::XmlNode GetNode(xml::XmlDocument &XMLDoc, const QString &Path); // names separated by "/"

    // The text of an element: its first child when that is text or CDATA,
    // Null for any other first child or an empty element. LF line ends come
    // back as CR LF unless the text already holds a CR LF.
    static rtl::Variant GetNodeValue(const xml::XmlNode &XMLNode);
    // GetNodeValue's text for an element whose first child holds TEXT, for readers of a stream.
    static QString NodeValueText(QString Text);
};

class TzqXMLTools
{
public:
    TzqXMLTools() = delete;

    // Characters outside XML 1.0's Char production (tested per UTF-16 code
    // unit, so surrogate halves count as forbidden) become a blank, or with
    // EncodeCtrlChars a reference "&#xHHHH;". With ApplyNotationReplacements the
    // five predefined entities are then applied ("&" first).
    static QString PrepareString(const QString &Data, bool ApplyNotationReplacements, bool EncodeCtrlChars);
};

} // namespace zq
