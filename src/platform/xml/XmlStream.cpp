#include "platform/xml/XmlStream.h"

#include "platform/xml/XmlParser_p.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <deque>
#include <exception>
#include <string>
#include <vector>

using namespace zq::rtl;

namespace zq::xml {

namespace {

using zqxml_p::ParseGuard;

// One node of each kind. The parser's blank-text rule (the one the document
// reader applies) looks at the kinds of the current element's first and last
// child only; these stand in for those children.
xmlNode *kindNode(xmlElementType type)
{
    static std::array<xmlNode, 5> nodes = [] {
        std::array<xmlNode, 5> n{};
        const xmlElementType types[] = {XML_ELEMENT_NODE, XML_TEXT_NODE, XML_CDATA_SECTION_NODE,
                                        XML_COMMENT_NODE, XML_PI_NODE};
        for (std::size_t i = 0; i < n.size(); ++i)
            n[i].type = types[i];
        return n;
    }();
    for (xmlNode &n : nodes)
        if (n.type == type)
            return &n;
    return &nodes[0];
}

} // namespace

class XmlStreamReader
{
public:
    XmlStreamReader(xmlParserCtxtPtr ctxt, XmlStreamHandler &handler) : m_ctxt(ctxt), m_handler(handler) {}

    static void install(xmlSAXHandler *sax)
    {
        // Nothing builds a tree: the document callbacks stay unset.
        sax->startDocument = nullptr;
        sax->endDocument = nullptr;
        sax->reference = nullptr;
        sax->startElementNs = &XmlStreamReader::onStartElement;
        sax->endElementNs = &XmlStreamReader::onEndElement;
        sax->characters = &XmlStreamReader::onCharacters;
        // Blank text left out goes to a callback of its own that does nothing (the
        // parser options put the library's no-op there too): the blank-text rule
        // only runs while it differs from the one for characters.
        sax->ignorableWhitespace = &XmlStreamReader::onIgnorableWhitespace;
        sax->cdataBlock = &XmlStreamReader::onCData;
        sax->comment = &XmlStreamReader::onComment;
        sax->processingInstruction = &XmlStreamReader::onProcessingInstruction;
    }

    // A failure of the reader itself (out of memory) ends the parse at once.
    std::exception_ptr readerFailure() const { return m_readerFailure; }
    std::exception_ptr handlerFailure() const { return m_failure; }

private:
    friend class XmlStreamElement;

    // Runs a callback's work for the reader of the parse CTX. No exception may
    // pass through the library.
    template <class F> static void guarded(void *ctx, F &&work)
    {
        auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        auto &r = *static_cast<XmlStreamReader *>(static_cast<ParseGuard *>(ctxt->_private)->reader);
        if (r.m_readerFailure)
            return;
        try {
            work(r);
        } catch (...) {
            r.m_readerFailure = std::current_exception();
            xmlStopParser(ctxt);
        }
    }

    static void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *,
                               int, const xmlChar **, int nbAttributes, int, const xmlChar **attributes)
    {
        guarded(ctx, [&](XmlStreamReader &r) {
            r.closeCharacters();
            r.addChild(XML_ELEMENT_NODE);
            r.enter();
            r.deliver([&] {
                r.m_attributes.clear();
                r.m_decoded.clear();
                for (int i = 0; i < nbAttributes; ++i) {
                    const xmlChar **a = attributes + 5 * i;
                    r.m_attributes.push_back({r.nameOf(a[0], a[1]), r.attributeValue(a[3], a[4])});
                }
                r.m_handler.startElement(XmlStreamElement(r, localname, prefix, r.m_attributes));
            });
        });
    }

    static void onEndElement(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) {
            r.closeCharacters();
            r.leave();
            r.deliver([&] { r.m_handler.endElement(); });
        });
    }

    static void onCharacters(void *ctx, const xmlChar *ch, int len)
    {
        guarded(ctx, [&](XmlStreamReader &r) { r.addCharacters(XML_TEXT_NODE, ch, len); });
    }

    static void onIgnorableWhitespace(void *, const xmlChar *, int) {}

    static void onCData(void *ctx, const xmlChar *ch, int len)
    {
        guarded(ctx, [&](XmlStreamReader &r) { r.addCharacters(XML_CDATA_SECTION_NODE, ch, len); });
    }

    static void onComment(void *ctx, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) { r.addOther(XML_COMMENT_NODE, TNodeType::ntComment); });
    }

    static void onProcessingInstruction(void *ctx, const xmlChar *, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) { r.addOther(XML_PI_NODE, TNodeType::ntProcessingInstr); });
    }

    template <class F> void deliver(F &&call)
    {
        if (m_failure)
            return;
        try {
            call();
        } catch (...) {
            // The parse goes on without events, so that a fault in the rest of
            // the document is still reported.
            m_failure = std::current_exception();
        }
    }

    // The elements open at this point, each a node that records the kinds of
    // its first and last child for the parser's blank-text rule.
    void enter()
    {
        if (m_depth == m_open.size())
            m_open.emplace_back();
        xmlNode &n = m_open[m_depth++];
        n = xmlNode{};
        n.type = XML_ELEMENT_NODE;
        m_ctxt->node = &n;
    }

    void leave()
    {
        if (m_depth > 0)
            --m_depth;
        m_ctxt->node = m_depth > 0 ? &m_open[m_depth - 1] : nullptr;
    }

    void addChild(xmlElementType type)
    {
        if (m_depth == 0)
            return;
        xmlNode &n = m_open[m_depth - 1];
        if (!n.children)
            n.children = kindNode(type);
        n.last = kindNode(type);
    }

    void addCharacters(xmlElementType type, const xmlChar *ch, int len)
    {
        if (m_depth == 0)
            return; // the tree keeps no character data outside the document element
        if (m_textType != type) {
            closeCharacters();
            addChild(type);
            m_textType = type;
        }
        if (!m_failure)
            m_text.append(reinterpret_cast<const char *>(ch), std::size_t(len));
    }

    void closeCharacters()
    {
        if (m_textType == XML_ELEMENT_NODE) // none open
            return;
        const TNodeType type = m_textType == XML_TEXT_NODE ? TNodeType::ntText : TNodeType::ntCData;
        m_textType = XML_ELEMENT_NODE;
        deliver(
            [&] { m_handler.characterNode(type, QByteArrayView(m_text.data(), qsizetype(m_text.size()))); });
        m_text.clear(); // keeps its room for the next node
    }

    void addOther(xmlElementType type, TNodeType nodeType)
    {
        closeCharacters();
        addChild(type);
        deliver([&] { m_handler.otherNode(nodeType); });
    }

    // Names come from the parser's dictionary, one copy of each: a small cache
    // on their addresses converts a name that repeats only once.
    const QString &nameOf(const xmlChar *localname, const xmlChar *prefix)
    {
        const auto at = reinterpret_cast<quintptr>(localname);
        CachedName &c = m_names[((at >> 4) ^ (at >> 12)) % m_names.size()];
        if (c.localname != localname || c.prefix != prefix) {
            QString name = zqxml_p::fromXml(localname);
            if (prefix)
                name = zqxml_p::fromXml(prefix) + u':' + name;
            c = {localname, prefix, std::move(name)};
        }
        return c.name;
    }

    // With entities left unexpanded the parser hands on an "&" of a value as
    // "&#38;" (the tree decodes it again); every other reference is replaced.
    QByteArrayView attributeValue(const xmlChar *begin, const xmlChar *end)
    {
        const QByteArrayView raw(reinterpret_cast<const char *>(begin), end - begin);
        if (!raw.contains('&'))
            return raw;
        QByteArray decoded = raw.toByteArray();
        decoded.replace("&#38;", "&");
        m_decoded.push_back(std::move(decoded));
        return m_decoded.back();
    }

    xmlParserCtxtPtr m_ctxt;
    XmlStreamHandler &m_handler;
    std::exception_ptr m_failure, m_readerFailure;
    std::deque<xmlNode> m_open; // stable addresses: the parser keeps a pointer to the current one
    std::size_t m_depth = 0;
    xmlElementType m_textType = XML_ELEMENT_NODE; // the kind of the open character node
    std::string m_text;
    std::vector<XmlStreamAttribute> m_attributes;
    std::deque<QByteArray> m_decoded;
    struct CachedName
    {
        const xmlChar *localname = nullptr;
        const xmlChar *prefix = nullptr;
        QString name;
    };
    std::array<CachedName, 256> m_names;
};

const QString &XmlStreamElement::name() const
{
    return m_reader.nameOf(static_cast<const xmlChar *>(m_localname), static_cast<const xmlChar *>(m_prefix));
}

void XmlReadStream(const QByteArray &bytes, XmlStreamHandler &handler)
{
    zqxml_p::Parser parser(bytes);
    XmlStreamReader reader(parser.context(), handler);
    XmlStreamReader::install(parser.context()->sax);
    parser.guard().reader = &reader;
    xmlDocPtr doc = parser.read(nullptr);
    parser.context()->node = nullptr;
    if (doc) // nothing builds one; kept safe should a callback ever do
        xmlFreeDoc(doc);
    if (const std::exception_ptr failure = reader.readerFailure())
        std::rethrow_exception(failure);
    const QString message = parser.failure();
    if (!message.isEmpty())
        throw EXMLDocError(message);
    if (const std::exception_ptr failure = reader.handlerFailure())
        std::rethrow_exception(failure);
}

} // namespace zq::xml
