#pragma once

#include "platform/xml/XmlDocument.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstddef>
#include <span>

namespace zq::xml {

// Reads a document as a stream of node events instead of a tree, for readers
// that look at every node once. The parser runs with the document reader's
// settings and checks (no network, no DTD, no entity expansion, the same size
// limit and errors), and the events describe exactly the nodes that
// XmlDocument::loadFromXml would build:
//  - adjacent character data (text and references) arrives as one text node,
//    adjacent CDATA sections as one CDATA node;
//  - blank text that the document reader leaves out between markup (indentation)
//    is left out here too;
//  - namespace declarations are no attributes; names carry their prefix;
//  - a text node is not limited in length (stored binary values run past ten
//    megabytes), where the document reader refuses one it cannot keep whole.

struct XmlStreamAttribute
{
    QString name;         // qualified name
    QByteArrayView value; // UTF-8, references replaced; valid during the call only
};

class XmlStreamReader;

// Raised by a handler to end the parse at once: it is raised again without the rest of the
// document being read, so that a bound the document passes costs no more of it.
ZQ_DECLARE_EXCEPTION(EXmlStreamStop, rtl::Exception)

// An element as it starts; valid during the call only.
class XmlStreamElement
{
public:
    // The qualified name, made on first use; a shared text, so keeping it costs no copy.
    const QString &name() const;
    std::span<const XmlStreamAttribute> attributes() const { return m_attributes; }

private:
    friend class XmlStreamReader;
    XmlStreamElement(XmlStreamReader &reader, const void *localname, const void *prefix,
                     std::span<const XmlStreamAttribute> attributes)
        : m_reader(reader), m_localname(localname), m_prefix(prefix), m_attributes(attributes)
    {}
    XmlStreamReader &m_reader;
    const void *m_localname;
    const void *m_prefix;
    std::span<const XmlStreamAttribute> m_attributes;
};

class XmlStreamHandler
{
public:
    virtual ~XmlStreamHandler() = default;
    virtual void startElement(const XmlStreamElement &element) = 0;
    virtual void endElement() = 0;
    // A whole text or CDATA node (UTF-8; valid during the call only).
    virtual void characterNode(TNodeType type, QByteArrayView utf8) = 0;
    // A comment or processing instruction.
    virtual void otherNode(TNodeType type) = 0;
    // The text or CDATA node being read has grown to SIZE bytes (UTF-8): a handler may refuse
    // it before it is whole.
    virtual void characterNodeGrows(std::size_t size) { Q_UNUSED(size); }
};

// Parses BYTES and reports its nodes to HANDLER. A document that is not
// well-formed (or carries a DOCTYPE, or is too large) raises EXMLDocError, also
// when events were reported before the fault was found. An exception of the
// handler ends the events; it is raised again once the rest of the document
// has been checked, unless the document turns out not to be well-formed;
// EXmlStreamStop is raised again at once.
void XmlReadStream(const QByteArray &bytes, XmlStreamHandler &handler);

// The bytes of an XML file, as XmlDocument::loadFromFile reads them; raises
// EXMLDocError when it cannot be opened or is larger than MaxDocumentSize.
QByteArray ReadXmlFile(const QString &fileName);

} // namespace zq::xml
