#pragma once

#include "platform/xml/XmlDocument.h"

#include <QtCore/QAnyStringView>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

namespace zq::xml {

// Writes XML text as it goes, without a tree: the one writer of the layer.
// XmlDocument saves through it, and code that has its content at hand (the
// configuration string) writes with it directly. The bytes are those every
// document of the layer is written with:
//  - attributes in double quotes; "&", "<", ">" as references in text, and
//    also CR; in attribute values also '"', TAB, LF and CR;
//  - an element without content as "<a/>";
//  - in a document, a line break after the declaration and after every node
//    outside the document element;
//  - with indentation, two blanks per level, at most 30 levels deep; the
//    content of an element that holds text is written as it stands.
// Texts end at their first NUL character, as they do in a document. Names are
// checked like names given to a document (EXMLDocError "Invalid XML name").
// Texts in other encodings than UTF-8 are converted at the end; a character
// the encoding lacks becomes a decimal character reference.
class XmlWriter
{
public:
    struct Options
    {
        QString encoding = QStringLiteral("UTF-8");
        bool indent = false;
        // One node's markup rather than a document: no line break after it.
        bool fragment = false;
        // Off for names taken from a document, which checked them when they came in.
        bool checkNames = true;
    };
    enum class Standalone { Unspecified, No, Yes };

    XmlWriter() : XmlWriter(Options{}) {}
    // Raises EXMLDocError for an encoding the layer does not know.
    explicit XmlWriter(const Options &options);
    ~XmlWriter();
    XmlWriter(const XmlWriter &) = delete;
    XmlWriter &operator=(const XmlWriter &) = delete;

    // Room for about this many more bytes, so that a text written in one go
    // is not moved while it grows.
    void reserve(qsizetype bytes);

    // <?xml version="1.0" encoding="..."?> and a line break.
    void declaration(QAnyStringView version = u"1.0", Standalone standalone = Standalone::Unspecified);

    // HOLDS_TEXT tells an indenting writer to leave the element's content as it
    // stands (it has text, CDATA or references among its children).
    void startElement(QAnyStringView name, bool holdsText = false);
    // An xmlns declaration (PREFIX empty for the default namespace); the URI
    // is written as the document holds it.
    void namespaceDeclaration(QAnyStringView prefix, QAnyStringView uri);
    // Attributes follow their element's start and namespace declarations.
    void attribute(QAnyStringView name, QAnyStringView value);
    void endElement();

    void text(QAnyStringView text);
    // For a caller that holds many texts before it writes them (a small tree of
    // its own): ESCAPE appends to OUT the UTF-8 bytes that text() (ATTRIBUTE
    // false) or attribute() would write for VALUE, and the two calls below
    // write such bytes as they stand.
    static void escape(QByteArray &out, QStringView value, bool attribute);
    void escapedText(QByteArrayView bytes);
    void escapedAttribute(QAnyStringView name, QByteArrayView value);
    void cdata(QAnyStringView text);
    void comment(QAnyStringView text);
    // A null DATA writes the target alone.
    void processingInstruction(QAnyStringView target, QAnyStringView data = {});

    // The bytes written, in the writer's encoding, once; open elements are closed first.
    QByteArray take();

private:
    struct Open
    {
        qsizetype name;   // where its name stands in the output
        qsizetype length; // bytes of its name
        bool unformatted; // it turned indentation off for its content
    };

    // Where BYTES more bytes can be written; commit() takes what was.
    char *room(qsizetype bytes) { return m_out.size() - m_size >= bytes ? m_data + m_size : grow(bytes); }
    char *grow(qsizetype bytes);
    void commit(char *end) { m_size = end - m_data; }
    void append(const char *data, qsizetype size);
    void append(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void appendName(QAnyStringView name);
    void appendEscaped(QAnyStringView text, bool attribute);
    void appendRaw(QAnyStringView text);
    void appendQuoted(QAnyStringView text);
    void indent(qsizetype level);
    void beforeChild(bool indented);
    void afterChild();

    QByteArray m_out; // its size is its capacity; m_size bytes are written
    char *m_data = nullptr;
    qsizetype m_size = 0;
    std::vector<Open> m_open;
    bool m_tagOpen = false; // the last start tag still takes attributes
    bool m_format = false;  // indentation is on where the writer stands
    bool m_fragment = false;
    bool m_checkNames = true;
    QByteArray m_encoding;     // as the declaration names it
    void *m_encoder = nullptr; // the library's converter, when the encoding is not UTF-8
};

} // namespace zq::xml
