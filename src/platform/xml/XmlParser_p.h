#pragma once

// The parser settings and the text rule shared by the document reader and the
// stream reader.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <libxml/parser.h>

#include <optional>
#include <string>
#include <vector>

namespace zq::xml {

namespace detail {

// Kept in the parser context's private pointer while a parse runs.
struct ParseGuard
{
    bool sawDoctype = false;
    QString refused;        // why a reader stopped the parse
    void *reader = nullptr; // the reader whose callbacks run
};

QString fromXml(const xmlChar *s);

// An output callback of the library that appends to the QByteArray CONTEXT.
int appendToByteArray(void *context, const char *data, int len);

// Points the parser's callbacks for elements, character data, CDATA, comments
// and processing instructions at those of READER. Blank text arrives with the
// rest of the character data; the reader applies TextRule.
template <class Reader> void installCallbacks(xmlSAXHandler &sax)
{
    sax.startElementNs = &Reader::onStartElement;
    sax.endElementNs = &Reader::onEndElement;
    sax.characters = &Reader::onCharacters;
    sax.ignorableWhitespace = &Reader::onCharacters;
    sax.cdataBlock = &Reader::onCData;
    sax.comment = &Reader::onComment;
    sax.processingInstruction = &Reader::onProcessingInstruction;
}

// A parser context that refuses a DOCTYPE and never loads anything from
// outside. Raises for input over the size limit. The parser hands on all
// character data; the readers decide what to keep with TextRule.
class Parser
{
public:
    explicit Parser(const QByteArray &bytes);
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    xmlParserCtxtPtr context() const { return m_ctxt; }
    xmlSAXHandler &callbacks() const { return *m_ctxt->sax; }
    ParseGuard &guard() { return m_guard; }
    // Parses the bytes with the layer's options; the document the callbacks
    // built, if any (the caller owns it).
    xmlDocPtr read(const char *encoding);
    // The error text when the document was refused or is not well-formed, else empty.
    QString failure() const;
    // Stops the parse CTX: the document is refused for WHY.
    static void refuse(void *ctx, const QString &why);

    // The reader registered for the callbacks of the parse CTX.
    template <class Reader> static Reader &readerOf(void *ctx)
    {
        auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        return *static_cast<Reader *>(static_cast<ParseGuard *>(ctxt->_private)->reader);
    }

private:
    const QByteArray &m_bytes;
    xmlParserCtxtPtr m_ctxt = nullptr;
    ParseGuard m_guard;
};

// The length of the text node the tree builder is joining from pieces (text
// around references): the builder cuts such a node at the library's limit
// without an error, so the document is refused instead.
class NodeLength
{
public:
    // False when SIZE more bytes joined to the node make it longer than the
    // limit; the parse of CTX is then refused. A node in one piece is not limited.
    bool add(void *ctx, std::size_t size);
    void end() { m_size = 0; }

private:
    std::size_t m_size = 0;
};

// Which character data the readers keep. Blank text (blanks, tabs and line
// feeds only) that stands between markup is layout, not content, and is left
// out, unless
//  - it is all the content of its element ("<a> </a>"),
//  - text was kept before it in the same element (mixed content), or
//  - xml:space="preserve" holds for the element.
// Line ends reach the reader as line feeds, so a CR can only come from a
// character reference: text holding one was meant and is kept. Character data
// outside the document element is left out. Comments, processing
// instructions and CDATA sections are markup here: they end a text.
class TextRule
{
public:
    // Character data of the parse; KEEP(data, size) receives what stays, as
    // soon as it is known to stay.
    template <class Keep> void characters(const char *data, std::size_t size, Keep &&keep)
    {
        if (m_open.empty())
            return;
        if (!m_keeping) {
            const Open &e = m_open.back();
            if (!e.preserve && !e.hadText && blank(data, size)) {
                m_blanks.append(data, size);
                return;
            }
            m_keeping = true;
            if (!m_blanks.empty()) {
                keep(m_blanks.data(), m_blanks.size());
                m_blanks.clear();
            }
        }
        keep(data, size);
    }

    // Markup other than an end tag follows: the text before it is complete.
    template <class Keep> void markup(Keep &&keep)
    {
        if (m_open.empty())
            return;
        endText(false, keep);
        m_open.back().hadChild = true;
    }

    // An element starts (after markup()); SPACE is its xml:space attribute.
    void startElement(std::optional<QByteArrayView> space)
    {
        bool preserve = !m_open.empty() && m_open.back().preserve;
        if (space == QByteArrayView("preserve"))
            preserve = true;
        else if (space == QByteArrayView("default"))
            preserve = false;
        m_open.push_back({preserve, false, false});
    }

    template <class Keep> void endElement(Keep &&keep)
    {
        if (m_open.empty())
            return;
        endText(true, keep);
        m_open.pop_back();
    }

private:
    struct Open
    {
        bool preserve;
        bool hadChild; // markup came before in this element
        bool hadText;  // text was kept in this element
    };

    static bool blank(const char *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            if (data[i] != ' ' && data[i] != '\t' && data[i] != '\n')
                return false;
        return true;
    }

    template <class Keep> void endText(bool endTag, Keep &&keep)
    {
        Open &e = m_open.back();
        if (!m_blanks.empty()) {
            if (endTag && !e.hadChild) {
                keep(m_blanks.data(), m_blanks.size());
                e.hadText = true;
            }
            m_blanks.clear();
        }
        if (m_keeping)
            e.hadText = true;
        m_keeping = false;
    }

    std::vector<Open> m_open;
    std::string m_blanks;   // blank text held back until it is known whether it stays
    bool m_keeping = false; // the text being read stays
};

// The xml:space attribute among the attributes a SAX2 start-element callback
// receives (localname, prefix, URI, value, end for each).
inline std::optional<QByteArrayView> xmlSpaceOf(int count, const xmlChar **attributes)
{
    for (int i = 0; i < count; ++i) {
        const xmlChar **a = attributes + 5 * i;
        if (a[1] && xmlStrEqual(a[1], BAD_CAST "xml") && xmlStrEqual(a[0], BAD_CAST "space"))
            return QByteArrayView(reinterpret_cast<const char *>(a[3]), a[4] - a[3]);
    }
    return std::nullopt;
}

} // namespace detail

} // namespace zq::xml
