#include "platform/xml/XmlStream.h"

#include "platform/xml/Logging.h"
#include "platform/xml/XmlParser_p.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <string>
#include <vector>

using namespace zq::rtl;

namespace zq::xml {

class XmlStreamReader
{
public:
    XmlStreamReader(XmlStreamHandler &handler, xmlParserCtxtPtr context)
        : m_handler(handler), m_context(context)
    {}

    static void install(xmlSAXHandler &sax)
    {
        // Nothing builds a tree: the document callbacks stay unset.
        sax.startDocument = nullptr;
        sax.endDocument = nullptr;
        sax.reference = nullptr;
        detail::installCallbacks<XmlStreamReader>(sax);
    }

    // A failure of the reader itself (out of memory) ends the parse at once.
    std::exception_ptr readerFailure() const { return m_readerFailure; }
    std::exception_ptr handlerFailure() const { return m_failure; }

private:
    friend class XmlStreamElement;

    // Text that the text rule keeps joins the text node being read.
    auto keeper()
    {
        return [this](const char *data, std::size_t size) { addCharacters(XML_TEXT_NODE, data, size); };
    }

    // Runs a callback's work for the reader of the parse CTX. No exception may
    // pass through the library.
    template <class F> static void guarded(void *ctx, F &&work)
    {
        auto &r = detail::Parser::readerOf<XmlStreamReader>(ctx);
        if (r.m_readerFailure)
            return;
        try {
            work(r);
        } catch (...) {
            r.m_readerFailure = std::current_exception();
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        }
    }

public:
    static void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *,
                               int, const xmlChar **, int nbAttributes, int, const xmlChar **attributes)
    {
        guarded(ctx, [&](XmlStreamReader &r) {
            r.markup();
            r.m_text.startElement(detail::xmlSpaceOf(nbAttributes, attributes));
            r.deliver([&] {
                r.m_decoded.clear();
                // The entries stay from element to element, so a name that repeats is not
                // copied again.
                if (r.m_attributes.size() < std::size_t(nbAttributes))
                    r.m_attributes.resize(std::size_t(nbAttributes));
                for (int i = 0; i < nbAttributes; ++i) {
                    const xmlChar **a = attributes + 5 * i;
                    XmlStreamAttribute &attribute = r.m_attributes[std::size_t(i)];
                    const QString &name = r.nameOf(a[0], a[1]);
                    if (!attribute.name.isSharedWith(name))
                        attribute.name = name;
                    attribute.value = r.attributeValue(a[3], a[4]);
                }
                r.m_handler.startElement(XmlStreamElement(
                    r, localname, prefix, std::span(r.m_attributes.data(), std::size_t(nbAttributes))));
            });
        });
    }

    static void onEndElement(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) {
            r.m_text.endElement(r.keeper());
            r.closeCharacters();
            r.deliver([&] { r.m_handler.endElement(); });
        });
    }

    static void onCharacters(void *ctx, const xmlChar *ch, int len)
    {
        guarded(ctx, [&](XmlStreamReader &r) {
            r.m_text.characters(reinterpret_cast<const char *>(ch), std::size_t(len), r.keeper());
        });
    }

    static void onCData(void *ctx, const xmlChar *ch, int len)
    {
        guarded(ctx, [&](XmlStreamReader &r) {
            r.m_text.markup(r.keeper());
            r.addCharacters(XML_CDATA_SECTION_NODE, reinterpret_cast<const char *>(ch), std::size_t(len));
        });
    }

    static void onComment(void *ctx, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) { r.addOther(TNodeType::ntComment); });
    }

    static void onProcessingInstruction(void *ctx, const xmlChar *, const xmlChar *)
    {
        guarded(ctx, [](XmlStreamReader &r) { r.addOther(TNodeType::ntProcessingInstr); });
    }

private:
    template <class F> void deliver(F &&call)
    {
        if (m_failure)
            return;
        try {
            call();
        } catch (const EXmlStreamStop &) {
            m_readerFailure = std::current_exception();
            xmlStopParser(m_context);
        } catch (...) {
            // The parse goes on without events, so that a fault in the rest of
            // the document is still reported.
            m_failure = std::current_exception();
        }
    }

    // Markup other than an end tag or CDATA: the text before it is complete.
    void markup()
    {
        m_text.markup(keeper());
        closeCharacters();
    }

    // Adjacent text joins one text node, adjacent CDATA sections one CDATA node.
    void addCharacters(xmlElementType type, const char *data, std::size_t size)
    {
        if (m_textType != type) {
            closeCharacters();
            m_textType = type;
        }
        if (!m_failure) {
            m_characters.append(data, size);
            deliver([&] { m_handler.characterNodeGrows(m_characters.size()); });
        }
    }

    void closeCharacters()
    {
        if (m_textType == XML_ELEMENT_NODE) // none open
            return;
        const TNodeType type = m_textType == XML_TEXT_NODE ? TNodeType::ntText : TNodeType::ntCData;
        m_textType = XML_ELEMENT_NODE;
        deliver([&] {
            m_handler.characterNode(type,
                                    QByteArrayView(m_characters.data(), qsizetype(m_characters.size())));
        });
        m_characters.clear(); // keeps its room for the next node
    }

    void addOther(TNodeType nodeType)
    {
        markup();
        deliver([&] { m_handler.otherNode(nodeType); });
    }

    // Names come from the parser's dictionary, one copy of each: a small cache
    // on their addresses converts a name that repeats only once. The dictionary
    // packs its names, so every bit of the address goes into the slot.
    const QString &nameOf(const xmlChar *localname, const xmlChar *prefix)
    {
        const auto at = quint64(reinterpret_cast<quintptr>(localname));
        CachedName &c = m_names[(at * 0x9E3779B97F4A7C15ull) >> 56];
        if (c.localname != localname || c.prefix != prefix) {
            QString name = detail::fromXml(localname);
            if (prefix)
                name = detail::fromXml(prefix) + u':' + name;
            c = {localname, prefix, std::move(name)};
        }
        return c.name;
    }

    // With entities left unexpanded the parser hands on an "&" of a value as
    // "&#38;" (the tree decodes it again); every other reference is replaced.
    QByteArrayView attributeValue(const xmlChar *begin, const xmlChar *end)
    {
        const QByteArrayView raw(reinterpret_cast<const char *>(begin), end - begin);
        if (std::find(raw.begin(), raw.end(), '&') == raw.end())
            return raw;
        QByteArray decoded = raw.toByteArray();
        decoded.replace("&#38;", "&");
        m_decoded.push_back(std::move(decoded));
        return m_decoded.back();
    }

    XmlStreamHandler &m_handler;
    xmlParserCtxtPtr m_context;
    std::exception_ptr m_failure, m_readerFailure;
    detail::TextRule m_text;
    xmlElementType m_textType = XML_ELEMENT_NODE; // the kind of the open character node
    std::string m_characters;
    std::vector<XmlStreamAttribute> m_attributes;
    std::deque<QByteArray> m_decoded;
    struct CachedName
    {
        const xmlChar *localname = nullptr;
        const xmlChar *prefix = nullptr;
        QString name;
    };
    std::array<CachedName, 256> m_names; // indexed by the top 8 bits of a hash
};

const QString &XmlStreamElement::name() const
{
    return m_reader.nameOf(static_cast<const xmlChar *>(m_localname), static_cast<const xmlChar *>(m_prefix));
}

void XmlReadStream(const QByteArray &bytes, XmlStreamHandler &handler)
{
    detail::Parser parser(bytes);
    XmlStreamReader reader(handler, parser.context());
    XmlStreamReader::install(parser.callbacks());
    parser.guard().reader = &reader;
    xmlDocPtr doc = parser.read(nullptr);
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
