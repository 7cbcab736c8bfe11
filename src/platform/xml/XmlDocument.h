#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QAnyStringView>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace zq::xml {

// A small DOM over libxml2 that stands in for the document/node interface the
// system code was written against. Documents are parsed without network
// access, without DTD loading and without entity expansion; a document that
// carries a DOCTYPE is refused outright (nothing in the system writes one).
// Attribute order is kept as read or as set.
//
// Nodes are handles: copies refer to the same node, and every handle keeps its
// document alive. Nodes taken out of the tree (replaced text, removed
// children) and documents replaced by a reload stay while a handle reaches
// them and are freed with the last one. A document and its nodes belong to
// one thread at a time.
//
// Blank text (blanks, tabs, line feeds) between markup is layout and is not
// read, unless it is all the content of its element, text came before it in
// the same element, or xml:space="preserve" holds. The stream reader
// (XmlStream.h) applies the same rule.

ZQ_DECLARE_EXCEPTION(EXMLDocError, rtl::Exception)

class XmlDocument;

namespace detail {
struct DocData;
struct DocAccess;
} // namespace detail

enum class TNodeType {
    ntReserved,
    ntElement,
    ntAttribute,
    ntText,
    ntCData,
    ntEntityRef,
    ntEntity,
    ntProcessingInstr,
    ntComment,
    ntDocument,
    ntDocType,
    ntDocFragment,
    ntNotation
};

class XmlNode
{
public:
    XmlNode() = default;
    XmlNode(const XmlNode &other);
    XmlNode(XmlNode &&other) noexcept;
    XmlNode &operator=(const XmlNode &other);
    XmlNode &operator=(XmlNode &&other) noexcept;
    ~XmlNode();

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    friend bool operator==(const XmlNode &a, const XmlNode &b) { return a.m_node == b.m_node; }

    TNodeType nodeType() const;
    QString nodeName() const;               // element name with prefix; "#text", "#cdata-section", "#comment"
    bool isTextElement() const;             // an element whose only child is text or CDATA (or none)
    bool isElement(QStringView name) const; // an element of that (prefixed) name

    // Text and CDATA nodes, comments and processing instructions have a value;
    // elements and documents have none (std::nullopt).
    std::optional<QString> nodeValue() const;
    void setNodeValue(const QString &value);

    // The text content of the node and all its descendants; setText replaces
    // the children of an element by one text node.
    QString text() const;
    void setText(const QString &value);

    // Attributes, in document order.
    bool hasAttribute(QStringView name) const;
    QString attribute(QStringView name) const; // empty when missing
    std::optional<QString> attributeValue(QStringView name) const;
    void setAttribute(const QString &name, const QString &value); // keeps the place of an existing one
    bool removeAttribute(const QString &name);
    QList<QPair<QString, QString>> attributes() const;
    int attributeCount() const;

    // Children.
    bool hasChildNodes() const;
    QList<XmlNode> childNodes() const;
    QList<XmlNode> childElements() const; // the element children, in document order
    int childCount() const;
    XmlNode firstChild() const;
    XmlNode nextSibling() const;
    XmlNode parentNode() const;
    XmlNode findChild(QStringView name) const; // first element child of that name
    XmlNode addChild(const QString &name);     // appends a new element (name checked)
    XmlNode addText(const QString &value);
    XmlNode addCData(const QString &value);
    XmlNode addComment(const QString &value);
    void removeChild(const XmlNode &child);

    // The node and its content as UTF-8 markup (no declaration).
    QByteArray xml(bool indent = false) const;

private:
    friend class XmlDocument;
    friend struct detail::DocAccess;
    XmlNode(std::shared_ptr<detail::DocData> doc, void *node);

    std::shared_ptr<detail::DocData> m_doc;
    void *m_node = nullptr; // xmlNodePtr; kept opaque so users need no libxml2 headers
};

class XmlDocument
{
public:
    // Input larger than this is refused before it is handed to the parser.
    static constexpr qsizetype MaxDocumentSize = 256 * 1024 * 1024;
    // Elements nested up to this depth (the document element counts one) are
    // read; deeper ones may be refused.
    static constexpr int MaxDepth = 256;
    // What one element may carry: more attributes, or a longer element or attribute name, and
    // the input is refused before it is parsed (the parser's cost grows with the square of an
    // element's attributes).
    static constexpr int MaxAttributes = 512;
    static constexpr int MaxNameLength = 4096;
    // A text node the document reader joins from pieces (text around references, UTF-8)
    // longer than this refuses the whole input: the library cannot keep it whole.
    static constexpr qsizetype MaxTextLength = 10'000'000;

    XmlDocument();                              // empty document, version "1.0", encoding "UTF-8"
    XmlDocument(const XmlDocument &) = default; // copies share the document, as interface references do
    XmlDocument &operator=(const XmlDocument &) = default;
    ~XmlDocument();

    // Replaces the content by the parsed bytes; raises EXMLDocError (with the
    // parser's message and line) on malformed input, a DOCTYPE or oversize input.
    void loadFromXml(const QByteArray &bytes);
    void loadFromXml(const QString &text); // a UTF-16 text; a declared encoding is ignored
    void loadFromFile(const QString &fileName);

    bool isEmpty() const; // no document element
    void clear();

    QString version() const;
    QString encoding() const; // as declared ("UTF-8" when none was declared)
    void setEncoding(const QString &encoding);

    XmlNode documentElement() const;
    // Node view of the document itself: its children are the top-level nodes.
    XmlNode node() const;
    QList<XmlNode> childNodes() const;
    XmlNode findChild(const QString &name) const;
    // Adds the document element; raises EXMLDocError when there is one already.
    XmlNode addChild(const QString &name);

    struct SaveOptions
    {
        bool declaration = true;
        bool indent = false;
    };
    // The document in its encoding (UTF-8 by default).
    QByteArray saveToXml() const { return saveToXml(SaveOptions{}); }
    QByteArray saveToXml(const SaveOptions &options) const;
    void saveToFile(const QString &fileName, const SaveOptions &options) const;

private:
    friend struct detail::DocAccess;
    std::shared_ptr<detail::DocData> m_doc;
};

// Checks a name against the XML Name production; used before an element or
// attribute is created.
bool IsValidXmlName(const QString &name);
// Raises EXMLDocError ("Invalid XML name") for a name IsValidXmlName refuses.
void CheckXmlName(QAnyStringView name);

// A name of ASCII letters, digits, "_", "-" and "." not starting with a digit,
// "-" or ".": always valid, and written as it stands.
bool IsPlainAsciiXmlName(QStringView name);

namespace detail {
// The library's own text of DOC, which the layer's writer matches byte for
// byte; for tests that compare the two.
QByteArray SaveWithLibrary(const XmlDocument &doc, const XmlDocument::SaveOptions &options);
QByteArray NodeXmlWithLibrary(const XmlNode &node, bool indent);
} // namespace detail

} // namespace zq::xml
