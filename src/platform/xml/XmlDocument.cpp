/*
 * Wraps a libxml2 tree in counted handles, and reads and writes it. Parser checks the size and the
 * start tags over the raw bytes; TreeReader's callbacks then pass character data through the text
 * rule before libxml2's tree builder gets it, and parse() returns a complete tree or throws. An
 * XmlDocument and the XmlNode handles made from it share one DocData, so nodes stay usable after
 * they are removed or the document is reloaded. Children are taken out through takeOut, which
 * keeps the handle counts right. Saving walks the tree with writeNode into an XmlWriter.
 */
#include "platform/xml/XmlDocument.h"
#include "platform/xml/Logging.h"
#include "platform/xml/XmlParser_p.h"
#include "platform/xml/XmlStream.h"
#include "platform/xml/XmlWriter.h"

#include <QtCore/QFile>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace zq::rtl;

namespace zq::xml {

namespace detail {

// Owns the libxml2 document. Every handle (XmlNode) is counted on its node
// (the node's private field) and on the node's document (the document's
// private field). Nodes taken out of the tree and documents replaced by a
// reload are kept while handles reach them, so a handle never points into
// freed memory, and are freed when the last one goes.
struct DocData
{
    xmlDocPtr doc = nullptr;
    // Holds replaced documents with a count above zero: replace() adds only those, and release()
    // removes one as its count reaches zero.
    std::vector<xmlDocPtr> retired;
    // Subtrees out of the tree, with the number of handles into each.
    std::unordered_map<xmlNodePtr, qintptr> orphans;

    DocData() { doc = newDoc(); }
    ~DocData()
    {
        // Orphans go before the documents because xmlFreeNode asks the node's document whether its
        // strings belong to that document's dictionary. No handle can be left at this point, since
        // each one shares ownership of this object.
        for (const auto &[n, handles] : orphans)
            xmlFreeNode(n);
        for (xmlDocPtr d : retired)
            xmlFreeDoc(d);
        xmlFreeDoc(doc);
    }
    DocData(const DocData &) = delete;
    DocData &operator=(const DocData &) = delete;

    static xmlDocPtr newDoc()
    {
        xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
        if (!d)
            throw EOutOfMemory(QStringLiteral("Out of memory"));
        // Should this copy fail, the encoding stays null, which encoding() and saveDocument read
        // as UTF-8.
        d->encoding = xmlStrdup(BAD_CAST "UTF-8");
        return d;
    }

    // The private pointer itself serves as the counter: qintptr has the size of a pointer, and
    // libxml2 starts the field as null, which reads as 0. Nothing may therefore store a real
    // pointer in the private field of a node or document of this layer.
    static qintptr &count(void *&field) { return reinterpret_cast<qintptr &>(field); }

    // For a node in the tree the chain ends at the document, which is never a key of orphans. For
    // a node taken out it ends at the root of its subtree, which is the key.
    static xmlNodePtr topOf(xmlNodePtr n)
    {
        while (n->parent)
            n = n->parent;
        return n;
    }

    // Visits the whole subtree, one level of recursion for each level of nesting. Attributes are
    // left out, as no handle is made to them here.
    static qintptr handlesIn(xmlNodePtr n)
    {
        qintptr total = count(n->_private);
        for (xmlNodePtr c = n->children; c; c = c->next)
            total += handlesIn(c);
        return total;
    }

    void retain(xmlNodePtr n)
    {
        // A document's doc field points to itself, so a handle to the document node is counted
        // once, by the last line; counting it here as well would raise the same field twice.
        if (n->type != XML_DOCUMENT_NODE) {
            ++count(n->_private);
            // With no orphans, the usual case, the walk up to the top is saved.
            if (!orphans.empty())
                if (const auto it = orphans.find(topOf(n)); it != orphans.end())
                    ++it->second;
        }
        ++count(n->doc->_private);
    }

    void release(xmlNodePtr n) noexcept
    {
        // Read first, because N may be freed together with its orphan subtree before the
        // document's count is lowered.
        xmlDocPtr d = n->doc;
        if (n->type != XML_DOCUMENT_NODE) {
            --count(n->_private);
            if (!orphans.empty()) {
                const auto it = orphans.find(topOf(n));
                if (it != orphans.end() && --it->second == 0) {
                    // Copied out because erasing the entry invalidates the iterator.
                    xmlNodePtr top = it->first;
                    orphans.erase(it);
                    xmlFreeNode(top);
                }
            }
        }
        // A handle into an orphan also counts on its document, so a retired document cannot go
        // before an orphan that still refers to it. The current document stays even with a count
        // of 0, as this object owns it.
        if (--count(d->_private) == 0 && d != doc) {
            retired.erase(std::find(retired.begin(), retired.end(), d));
            xmlFreeDoc(d);
        }
    }

    // Takes N out of its tree: freed at once when no handle reaches into it.
    void takeOut(xmlNodePtr n)
    {
        // The count and the lookup of the old top must precede the unlinking, which cuts the way
        // up. Example: from an orphan with 3 handles a child with 2 of them is taken out; the old
        // entry drops to 1 and the child gets its own entry with 2. The callers hold a handle to
        // the parent, so the old entry does not fall to 0 here.
        const qintptr handles = handlesIn(n);
        if (handles > 0 && !orphans.empty())
            if (const auto it = orphans.find(topOf(n)); it != orphans.end())
                it->second -= handles; // an orphan itself: its part leaves with it
        xmlUnlinkNode(n);
        if (handles == 0)
            xmlFreeNode(n);
        else
            orphans.emplace(n, handles);
    }

    // Takes ownership of D. The old document's count tells whether any handle still reaches it or
    // its orphans.
    void replace(xmlDocPtr d)
    {
        xmlDocPtr old = std::exchange(doc, d);
        if (count(old->_private) == 0)
            xmlFreeDoc(old);
        else
            retired.push_back(old);
    }
};

// The layer's friend inside XmlDocument.
struct DocAccess
{
    static xmlDocPtr docOf(const XmlDocument &d) { return d.m_doc->doc; }
    static xmlNodePtr nodeOf(const XmlNode &n) { return static_cast<xmlNodePtr>(n.m_node); }
};

} // namespace detail

namespace detail {

// A null pointer gives a null string, an empty text one that is empty but not null.
QString fromXml(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

namespace {

// The bytes that end a name or a run of blanks in a start tag, as one table.
enum TagByte : quint8 { Blank = 1, Close = 2, Slash = 4, Equals = 8 };
// Bytes that are not listed have kind 0. The index goes through quint8 because a plain char from
// 0x80 up may be negative.
constexpr std::array<quint8, 256> tagBytes = [] {
    std::array<quint8, 256> t{};
    for (const char c : {' ', '\t', '\r', '\n', '\0'})
        t[quint8(c)] = Blank;
    t['>'] = Close;
    t['/'] = Slash;
    t['='] = Equals;
    return t;
}();

// What a start tag carries, checked over the raw input in one pass before the parser sees it:
// the text of the first element over the limits, empty when none is.
QString overLimit(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    // Passes over the bytes whose kinds are all in KINDS (kind 0: any other byte).
    const auto skipWhile = [&](quint8 kinds, bool others) {
        while (p < end) {
            const quint8 kind = tagBytes[quint8(*p)];
            if (kind ? !(kind & kinds) : !others)
                break;
            ++p;
        }
    };
    // Text and values are passed over with the C library's vectorised search, after a look
    // at the next few bytes, where most short values and the next tag end.
    const auto find = [&](const char *from, char c) {
        const char *quick = from + std::min<std::ptrdiff_t>(end - from, 16);
        for (; from < quick; ++from)
            if (*from == c)
                return from;
        const void *at = std::memchr(from, c, std::size_t(end - from));
        return at ? static_cast<const char *>(at) : end;
    };
    // Gives the place after MARK, or the end of the input when MARK is missing, which ends the
    // scan. A failed match resumes one byte further, so in "--->" the mark "-->" is found at the
    // second dash.
    const auto skipPast = [&](const char *from, std::string_view mark) {
        for (const char *at = find(from, mark[0]); at != end; at = find(at + 1, mark[0]))
            if (std::size_t(end - at) >= mark.size() && std::memcmp(at, mark.data(), mark.size()) == 0)
                return at + mark.size();
        return end;
    };
    while (p < end) {
        p = find(p, '<');
        if (p == end)
            break;
        ++p;
        if (p < end && (*p == '!' || *p == '?' || *p == '/')) {
            // Comments and CDATA sections are tested first because they may contain "<" and ">" as
            // plain characters; anything else after "!" or "/" is taken to end at the next ">".
            if (end - p >= 3 && std::memcmp(p, "!--", 3) == 0)
                p = skipPast(p, "-->");
            else if (end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0)
                p = skipPast(p, "]]>");
            else if (*p == '?')
                p = skipPast(p, "?>");
            else
                p = skipPast(p, ">");
            continue;
        }
        // A start tag: its name, then attributes up to ">".
        const char *name = p;
        skipWhile(Equals, true);
        if (p - name > XmlDocument::MaxNameLength)
            return QStringLiteral("element name too long");
        int attributes = 0;
        // For <a b="1" c='2'> the name is "a"; the first round reads "b", passes the equals sign
        // and the quoted value and counts 1, the second does the same for "c" and counts 2, and
        // the third stops at ">".
        for (;;) {
            skipWhile(Blank, false);
            if (p >= end || *p == '>' || *p == '/')
                break;
            const char *attribute = p;
            // The name runs up to a blank, "=" or ">". A slash inside it is passed over, while one
            // at its start has already ended the tag above.
            skipWhile(Slash, true);
            if (p - attribute > XmlDocument::MaxNameLength)
                return QStringLiteral("attribute name too long");
            // Exactly MaxAttributes are still accepted. Namespace declarations count as well,
            // since the scan does not tell them from other attributes.
            if (++attributes > XmlDocument::MaxAttributes)
                return QStringLiteral("too many attributes in one element (more than %1)")
                    .arg(XmlDocument::MaxAttributes);
            skipWhile(Blank | Equals, false);
            if (p < end && (*p == '"' || *p == '\'')) {
                // The value is skipped as a whole up to the same kind of quote, so a ">" or "/"
                // inside it does not end the tag.
                const char quote = *p++;
                p = find(p, quote);
                if (p < end)
                    ++p;
            } else {
                break; // not well-formed: the parser says so
            }
        }
    }
    return {};
}

// Whether a start tag over the limits may stand in the input. Neither the parser nor
// the scan above reads a well-formed tag past a "<", and a tag over a limit is longer
// than this ("=\"\"" is the shortest attribute the scan counts): input whose "<" all
// stand closer together needs no scan.
bool mayBeOverLimit(const QByteArray &bytes)
{
    // With a limit of 100 attributes, for instance, a tag over it has at least 101 of them and
    // thus 303 bytes, more than 3 * 100. The smaller of both limits is used so that one comparison
    // covers names and attributes.
    constexpr std::ptrdiff_t shortest =
        std::min<std::ptrdiff_t>(3 * XmlDocument::MaxAttributes, XmlDocument::MaxNameLength);
    const char *end = bytes.constData() + bytes.size();
    const auto next = [&](const char *from) {
        const void *at = std::memchr(from, '<', std::size_t(end - from));
        return at ? static_cast<const char *>(at) : end;
    };
    for (const char *p = next(bytes.constData()); p != end;) {
        // For the last "<" the distance runs to the end of the input, so a tag there is measured
        // too. Long text after a tag also gives true, which costs a scan but refuses nothing.
        const char *after = next(p + 1);
        if (after - p > shortest)
            return true;
        p = after;
    }
    return false;
}

// The parser stops at a DOCTYPE: a DTD could declare entities or point outside.
void refuseInternalSubset(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // Lets failure() name the DTD as the reason instead of whatever the stopped parser reports.
    static_cast<ParseGuard *>(ctxt->_private)->sawDoctype = true;
    xmlStopParser(ctxt);
}

} // namespace

Parser::Parser(const QByteArray &bytes) : m_bytes(bytes)
{
    // The library's global tables must be set up once before threads parse.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // The checks stand before the context is created: a constructor that throws does not run its
    // destructor, so the context would leak.
    if (bytes.size() > XmlDocument::MaxDocumentSize)
        throw EXMLDocError(QStringLiteral("XML document too large"));
    if (const QString why = mayBeOverLimit(bytes) ? overLimit(bytes) : QString(); !why.isEmpty())
        throw EXMLDocError(QStringLiteral("XML document refused: ") + why);
    m_ctxt = xmlNewParserCtxt();
    if (!m_ctxt)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    // The callbacks are handed only the context and find the guard through this field, so it must
    // be set before read().
    m_ctxt->_private = &m_guard;
    m_ctxt->sax->internalSubset = refuseInternalSubset;
    m_ctxt->sax->externalSubset = nullptr;
    m_ctxt->sax->resolveEntity = nullptr;
}

Parser::~Parser()
{
    xmlFreeParserCtxt(m_ctxt);
}

// The caller owns the returned document and must ask failure() whether it counts. A null ENCODING
// leaves the detection to libxml2, from the byte order mark or the declaration; a given one
// overrides the declaration.
xmlDocPtr Parser::read(const char *encoding)
{
    // Blank text is kept by the parser: the readers apply the layer's own rule.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    return xmlCtxtReadMemory(m_ctxt, m_bytes.constData(), int(m_bytes.size()), nullptr, encoding, options);
}

void Parser::refuse(void *ctx, const QString &why)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    QString &refused = static_cast<ParseGuard *>(ctxt->_private)->refused;
    // The first reason is kept; a later refusal does not replace it.
    if (refused.isEmpty())
        refused = why;
    xmlStopParser(ctxt);
}

// Adds up the pieces in which the parser delivers one text node. The first piece passes whatever
// its size, and the limit applies once another joins it: with a limit of 10, pieces of 6 and 5
// bytes are refused at the second, as 11 is over 10. False means that the parser has been stopped
// and the piece must not be used.
bool NodeLength::add(void *ctx, std::size_t size)
{
    const bool joined = m_size > 0;
    m_size += size;
    if (!joined || m_size <= std::size_t(XmlDocument::MaxTextLength))
        return true;
    Parser::refuse(
        ctx, QStringLiteral("text node too large (more than %1 bytes)").arg(XmlDocument::MaxTextLength));
    return false;
}

// An empty result means success. The layer's own reasons are asked first, because the error a
// stopped parser holds would not explain why it was stopped.
QString Parser::failure() const
{
    if (!m_guard.refused.isEmpty())
        return QStringLiteral("XML document refused: ") + m_guard.refused;
    if (m_guard.sawDoctype)
        return QStringLiteral("DTD is prohibited");
    if (m_ctxt->wellFormed)
        return {};
    const xmlError *err = xmlCtxtGetLastError(m_ctxt);
    // libxml2 ends its messages with a line feed, hence the trimming.
    QString message = err && err->message ? fromXml(BAD_CAST err->message).trimmed()
                                          : QStringLiteral("XML document could not be read");
    if (err && err->line > 0)
        message += QStringLiteral(" (line %1)").arg(err->line);
    return message;
}

} // namespace detail

using detail::DocData;
using detail::fromXml;

namespace {

xmlNodePtr N(void *p)
{
    return static_cast<xmlNodePtr>(p);
}

// A text in the library's UTF-8 form. Short ASCII texts (most names and many
// values) are copied into a buffer on the stack instead of a heap allocation.
struct XmlChars
{
    explicit XmlChars(const QString &s)
    {
        // Up to 127 units fit, leaving room for the closing NUL. The first unit from 0x80 up ends
        // the copying, and the whole text is then converted below.
        if (s.size() < qsizetype(sizeof small)) {
            const QChar *src = s.constData();
            qsizetype i = 0;
            for (; i < s.size() && src[i].unicode() < 0x80; ++i)
                small[i] = char(src[i].unicode());
            if (i == s.size()) {
                small[i] = 0;
                data = small;
                return;
            }
        }
        bytes = s.toUtf8();
        data = bytes.constData();
    }
    // The data pointer may point into this object's own buffer, so a member-wise copy would refer
    // to the buffer of the other object.
    XmlChars(const XmlChars &) = delete;
    XmlChars &operator=(const XmlChars &) = delete;
    const xmlChar *get() const { return reinterpret_cast<const xmlChar *>(data); }

private:
    char small[128];
    QByteArray bytes;
    const char *data = nullptr;
};

QString qualifiedName(const xmlChar *name, xmlNsPtr ns)
{
    QString result = fromXml(name);
    if (ns && ns->prefix)
        result = fromXml(ns->prefix) + QLatin1Char(':') + result;
    return result;
}

// UTF-8 text of the library against a UTF-16 name, without converting either.
bool sameText(const xmlChar *s, QStringView name)
{
    // A missing text equals only an empty name.
    if (!s)
        return name.isEmpty();
    const char *p = reinterpret_cast<const char *>(s);
    // Names are nearly always ASCII: compare unit by unit and stop early.
    qsizetype i = 0;
    // As long as both sides are ASCII, one byte stands for one UTF-16 unit, so the same index
    // serves both. The loop stops at the closing NUL and cannot run past the library's string.
    for (; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == 0 || c >= 0x80)
            break;
        if (name[i].unicode() != c)
            return false;
    }
    if (i == name.size() && p[i] == 0)
        return true;
    // One side ended before the other, or the name ended where the text goes on in ASCII: not
    // equal. What remains is a byte of a longer UTF-8 sequence.
    if (p[i] == 0 || static_cast<unsigned char>(p[i]) < 0x80)
        return false;
    // For "größe" the loop matches "gr" and stops at index 2, and only "öße" is compared here by
    // characters.
    return QAnyStringView::equal(QUtf8StringView(p + i), name.mid(i));
}

// The qualified name (prefix:name) of a node or attribute equals NAME.
bool sameName(const xmlChar *name, xmlNsPtr ns, QStringView qname)
{
    // An element made by addChild("a:b") has no namespace record and carries the whole "a:b" as
    // its name, so it is found here. One that was read with a declared prefix is compared in two
    // parts below.
    if (!ns || !ns->prefix)
        return sameText(name, qname);
    const qsizetype colon = qname.indexOf(u':');
    return colon >= 0 && sameText(ns->prefix, qname.left(colon)) && sameText(name, qname.mid(colon + 1));
}

// The value of an attribute; a single text child is read in place.
QString attrValue(xmlAttrPtr a)
{
    xmlNodePtr c = a->children;
    if (!c)
        return fromXml(BAD_CAST "");
    if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
        return fromXml(c->content);
    // With several children the library joins their text into a new string, which has to be given
    // back with xmlFree.
    xmlChar *content = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    QString v = fromXml(content);
    xmlFree(content);
    return v;
}

xmlAttrPtr findAttr(xmlNodePtr node, QStringView name)
{
    // Null and nodes other than elements simply have no attribute, so callers may pass the pointer
    // of an empty handle.
    if (!node || node->type != XML_ELEMENT_NODE)
        return nullptr;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (sameName(a->name, a->ns, name))
            return a;
    return nullptr;
}

// Checks a name already converted to the library's form.
void checkName(const QString &name, const XmlChars &n)
{
    // The quick test settles most names. One it does not accept may still be valid: "a:b" goes on
    // to the library, which allows the colon.
    if (IsPlainAsciiXmlName(name))
        return;
    if (name.isEmpty() || xmlValidateName(n.get(), 0) != 0)
        throw EXMLDocError(QStringLiteral("Invalid XML name: \"%1\"").arg(name));
}

xmlNodePtr checked(xmlNodePtr n)
{
    if (!n)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    return n;
}

void requireElement(xmlNodePtr n, const char *what)
{
    if (!n)
        throw EXMLDocError(QStringLiteral("%1 on an empty node").arg(QLatin1String(what)));
    // The document node passes as well, since it can hold children; WHAT names the calling method
    // in the message.
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE)
        throw EXMLDocError(QStringLiteral("%1 needs an element").arg(QLatin1String(what)));
}

// The node now in the tree: text added after text is merged into it by the
// library, and the new node freed.
xmlNodePtr appendTo(xmlNodePtr parent, xmlNodePtr child)
{
    // CHILD is taken over in either case: on failure it is freed here, and after a merge it no
    // longer exists. Callers must go on with the result only.
    xmlNodePtr added = xmlAddChild(parent, child);
    if (!added) {
        xmlFreeNode(child);
        throw EXMLDocError(QStringLiteral("Node could not be added"));
    }
    return added;
}

// The library's tree builder behind the layer's text rule: character data
// reaches the tree only when the rule keeps it.
class TreeReader
{
    static TreeReader &reader(void *ctx) { return detail::Parser::readerOf<TreeReader>(ctx); }
    // Text the rule keeps goes to the library's tree builder, within the length of a node.
    static auto keeper(void *ctx)
    {
        return [ctx](const char *data, std::size_t size) {
            // The length is checked before the text is stored; after a refusal the piece is
            // dropped, the parser having been stopped by add().
            if (reader(ctx).m_length.add(ctx, size))
                xmlSAX2Characters(ctx, reinterpret_cast<const xmlChar *>(data), int(size));
        };
    }
    // Markup other than an end tag or CDATA follows: the node before it is complete.
    static detail::TextRule &markup(void *ctx)
    {
        TreeReader &r = reader(ctx);
        // The rule comes before end(), because it may still pass text of the finished node to the
        // keeper; the other way round that text would count toward the next node.
        r.m_rule.markup(keeper(ctx));
        r.m_length.end();
        return r.m_rule;
    }

public:
    static void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                               int nbNamespaces, const xmlChar **namespaces, int nbAttributes,
                               int nbDefaulted, const xmlChar **attributes)
    {
        // Text before the tag has to reach the tree before the library opens the element, or it
        // would become a child of the new element.
        markup(ctx).startElement(detail::xmlSpaceOf(nbAttributes, attributes));
        xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                              nbDefaulted, attributes);
    }
    static void onEndElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri)
    {
        // For the same reason the text is settled before the library closes the element:
        // afterwards it would land in the parent.
        reader(ctx).m_rule.endElement(keeper(ctx));
        reader(ctx).m_length.end();
        xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    }
    static void onCharacters(void *ctx, const xmlChar *ch, int len)
    {
        reader(ctx).m_rule.characters(reinterpret_cast<const char *>(ch), std::size_t(len), keeper(ctx));
    }
    static void onCData(void *ctx, const xmlChar *value, int len)
    {
        // The text before the section is settled first to keep the order. The section's own
        // content goes to the tree unfiltered.
        markup(ctx);
        xmlSAX2CDataBlock(ctx, value, len);
    }
    static void onComment(void *ctx, const xmlChar *value)
    {
        markup(ctx);
        xmlSAX2Comment(ctx, value);
    }
    static void onProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data)
    {
        markup(ctx);
        xmlSAX2ProcessingInstruction(ctx, target, data);
    }

private:
    detail::TextRule m_rule;
    detail::NodeLength m_length;
};

xmlDocPtr parse(const QByteArray &bytes, const char *encoding)
{
    detail::Parser parser(bytes);
    TreeReader reader;
    detail::installCallbacks<TreeReader>(parser.callbacks());
    // The callbacks reach the reader through the guard, so this must be set before read(). Reader
    // and parser both live until the function returns.
    parser.guard().reader = &reader;
    xmlDocPtr doc = parser.read(encoding);
    QString message = parser.failure();
    // Covers a null document without a reported reason, so that a returned pointer is never null.
    if (message.isEmpty() && !doc)
        message = QStringLiteral("XML document could not be read");
    if (!message.isEmpty()) {
        // A document may exist although the input was refused; it belongs to this function until
        // it is returned.
        if (doc)
            xmlFreeDoc(doc);
        throw EXMLDocError(message);
    }
    if (!doc->encoding)
        doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    return doc;
}

QUtf8StringView utf8(const xmlChar *s)
{
    return QUtf8StringView(s ? reinterpret_cast<const char *>(s) : "");
}

// The prefixed name of an element or attribute; made in BUFFER when it has a prefix.
QUtf8StringView qualifiedUtf8(const xmlChar *name, xmlNsPtr ns, QByteArray &buffer)
{
    // The view points into the tree or into BUFFER and is valid only while both stay unchanged, so
    // the caller keeps BUFFER alive.
    if (!ns || !ns->prefix)
        return utf8(name);
    buffer =
        QByteArray(reinterpret_cast<const char *>(ns->prefix)) + ':' + reinterpret_cast<const char *>(name);
    return QUtf8StringView(buffer);
}

// The text of an attribute: its text children one after the other.
QUtf8StringView attributeUtf8(xmlAttrPtr a, QByteArray &buffer)
{
    xmlNodePtr c = a->children;
    if (!c)
        return utf8(nullptr);
    // A single child, the usual case, is read in place without copying.
    if (!c->next)
        return utf8(c->content);
    buffer.clear();
    for (; c; c = c->next)
        if (c->content)
            buffer += reinterpret_cast<const char *>(c->content);
    return QUtf8StringView(buffer);
}

// The node and its content through the layer's writer.
void writeNode(XmlWriter &writer, xmlNodePtr n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE: {
        // The writer is told with the start tag whether character data follows among the direct
        // children, because blanks added for indenting would become part of that text.
        bool holdsText = false;
        for (xmlNodePtr c = n->children; c && !holdsText; c = c->next)
            holdsText = c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
                        c->type == XML_ENTITY_REF_NODE;
        QByteArray name, value;
        writer.startElement(qualifiedUtf8(n->name, n->ns, name), holdsText);
        // libxml2 keeps namespace declarations apart from the attributes, so they need a loop of
        // their own. The prefix "xml" is bound by the standard and needs no declaration.
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
            if (ns->type == XML_LOCAL_NAMESPACE && ns->href && !xmlStrEqual(ns->prefix, BAD_CAST "xml"))
                writer.namespaceDeclaration(utf8(ns->prefix), utf8(ns->href));
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            writer.attribute(qualifiedUtf8(a->name, a->ns, name), attributeUtf8(a, value));
        for (xmlNodePtr c = n->children; c; c = c->next)
            writeNode(writer, c);
        writer.endElement();
        break;
    }
    case XML_TEXT_NODE:
        writer.text(utf8(n->content));
        break;
    case XML_CDATA_SECTION_NODE:
        writer.cdata(utf8(n->content));
        break;
    case XML_COMMENT_NODE:
        if (n->content)
            writer.comment(utf8(n->content));
        break;
    case XML_PI_NODE:
        writer.processingInstruction(utf8(n->name),
                                     n->content ? QAnyStringView(utf8(n->content)) : QAnyStringView());
        break;
    default:
        break; // no other kinds are made or read
    }
}

// The document in ENCODING, by default its own.
QByteArray saveDocument(xmlDocPtr doc, const XmlDocument::SaveOptions &options, QString encoding = {})
{
    // Only a null argument selects the document's own encoding.
    if (encoding.isNull())
        encoding = doc->encoding ? fromXml(doc->encoding) : QStringLiteral("UTF-8");
    // Names are not checked again: those in the tree came from the parser or passed checkName when
    // they were added.
    XmlWriter writer(
        {.encoding = encoding, .indent = options.indent, .fragment = false, .checkNames = false});
    if (options.declaration) {
        // libxml2 stores 1 for yes, 0 for no and a negative number when the declaration says
        // nothing about it or is absent.
        const auto standalone = doc->standalone == 1   ? XmlWriter::Standalone::Yes
                                : doc->standalone == 0 ? XmlWriter::Standalone::No
                                                       : XmlWriter::Standalone::Unspecified;
        writer.declaration(doc->version ? utf8(doc->version) : QUtf8StringView("1.0"), standalone);
    }
    // Comments and processing instructions beside the root element are children of the document
    // too and are written in their places.
    for (xmlNodePtr c = doc->children; c; c = c->next)
        writeNode(writer, c);
    return writer.take();
}

} // namespace

void CheckXmlName(QAnyStringView name)
{
    // Plain ASCII names are settled without a conversion. A false result does not yet mean
    // invalid, only that the library has to decide.
    const bool plain = name.visit([](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return IsPlainAsciiXmlName(view);
        } else {
            for (qsizetype i = 0; i < view.size(); ++i) {
                const auto c = static_cast<unsigned char>(view.data()[i]);
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
                    continue;
                // Digits, "-" and "." are allowed anywhere but first: "a1" is plain, while "1a"
                // goes on to the library, which refuses it.
                if (i == 0 || !((c >= '0' && c <= '9') || c == '-' || c == '.'))
                    return false;
            }
            return !view.isEmpty();
        }
    });
    if (plain)
        return;
    // As in the document, the name ends at its first NUL.
    const QByteArray bytes = name.toString().toUtf8();
    if (qstrlen(bytes.constData()) == 0 || xmlValidateName(BAD_CAST bytes.constData(), 0) != 0)
        throw EXMLDocError(QStringLiteral("Invalid XML name: \"%1\"").arg(name.toString()));
}

bool IsValidXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    XmlChars n(name);
    return xmlValidateName(n.get(), 0) == 0;
}

// ---- XmlNode ----

XmlNode::XmlNode(std::shared_ptr<DocData> doc, void *node) : m_doc(std::move(doc)), m_node(node)
{
    // NODE must not be null, since retain() reads it; the methods below test their pointer before
    // they make a handle.
    m_doc->retain(N(m_node));
}

XmlNode::XmlNode(const XmlNode &other) : m_doc(other.m_doc), m_node(other.m_node)
{
    if (m_node)
        m_doc->retain(N(m_node));
}

// The count moves along unchanged. The source is left without a node, so its destructor releases
// nothing.
XmlNode::XmlNode(XmlNode &&other) noexcept
    : m_doc(std::move(other.m_doc)), m_node(std::exchange(other.m_node, nullptr))
{}

XmlNode &XmlNode::operator=(const XmlNode &other)
{
    // The copy is counted before the old node is released. In the opposite order, assigning a
    // handle to itself could free the node if it was the last handle into an orphan.
    XmlNode copy(other);
    return *this = std::move(copy);
}

XmlNode &XmlNode::operator=(XmlNode &&other) noexcept
{
    if (this != &other) {
        // Must happen before m_doc is replaced: the count is kept in the old DocData, which the
        // assignment may destroy.
        if (m_node)
            m_doc->release(N(m_node));
        m_doc = std::move(other.m_doc);
        m_node = std::exchange(other.m_node, nullptr);
    }
    return *this;
}

XmlNode::~XmlNode()
{
    // The members are destroyed after this body, so the DocData still exists while the count is
    // lowered.
    if (m_node)
        m_doc->release(N(m_node));
}

TNodeType XmlNode::nodeType() const
{
    if (!m_node)
        return TNodeType::ntReserved;
    switch (N(m_node)->type) {
    case XML_ELEMENT_NODE:
        return TNodeType::ntElement;
    case XML_ATTRIBUTE_NODE:
        return TNodeType::ntAttribute;
    case XML_TEXT_NODE:
        return TNodeType::ntText;
    case XML_CDATA_SECTION_NODE:
        return TNodeType::ntCData;
    case XML_ENTITY_REF_NODE:
        return TNodeType::ntEntityRef;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
        return TNodeType::ntEntity;
    case XML_PI_NODE:
        return TNodeType::ntProcessingInstr;
    case XML_COMMENT_NODE:
        return TNodeType::ntComment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return TNodeType::ntDocument;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
        return TNodeType::ntDocType;
    case XML_DOCUMENT_FRAG_NODE:
        return TNodeType::ntDocFragment;
    case XML_NOTATION_NODE:
        return TNodeType::ntNotation;
    default:
        return TNodeType::ntReserved;
    }
}

QString XmlNode::nodeName() const
{
    if (!m_node)
        return {};
    xmlNodePtr n = N(m_node);
    switch (n->type) {
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    case XML_ELEMENT_NODE:
        return qualifiedName(n->name, n->ns);
    // Serves processing instructions, for example, whose name is their target.
    default:
        return fromXml(n->name);
    }
}

bool XmlNode::isTextElement() const
{
    if (!m_node || N(m_node)->type != XML_ELEMENT_NODE)
        return false;
    xmlNodePtr c = N(m_node)->children;
    // An element without children counts as well: <a/> and <a>x</a> give true, <a>x<b/></a> gives
    // false.
    return !c || (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE));
}

bool XmlNode::isElement(QStringView name) const
{
    return m_node && N(m_node)->type == XML_ELEMENT_NODE && sameName(N(m_node)->name, N(m_node)->ns, name);
}

// No value and an empty value are different answers: an element or the document gives nullopt, an
// empty comment an empty string.
std::optional<QString> XmlNode::nodeValue() const
{
    if (!m_node)
        return std::nullopt;
    xmlNodePtr n = N(m_node);
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return fromXml(n->content);
    case XML_ATTRIBUTE_NODE: {
        xmlChar *c = xmlNodeGetContent(n);
        QString v = fromXml(c);
        xmlFree(c);
        return v;
    }
    default:
        return std::nullopt;
    }
}

void XmlNode::setNodeValue(const QString &value)
{
    if (!m_node)
        throw EXMLDocError(QStringLiteral("setNodeValue on an empty node"));
    xmlNodePtr n = N(m_node);
    XmlChars v(value);
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // Emptied first, because xmlNodeAddContent appends to what is there.
        xmlNodeSetContent(n, nullptr);
        xmlNodeAddContent(n, v.get());
        break;
    case XML_ELEMENT_NODE:
        setText(value);
        break;
    default:
        throw EXMLDocError(QStringLiteral("Node has no value"));
    }
}

QString XmlNode::text() const
{
    if (!m_node)
        return {};
    xmlNodePtr n = N(m_node);
    // The usual cases, read in place: a text node, or an element holding one.
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
        return fromXml(n->content);
    if (n->type == XML_ELEMENT_NODE && n->children && !n->children->next &&
        (n->children->type == XML_TEXT_NODE || n->children->type == XML_CDATA_SECTION_NODE))
        return fromXml(n->children->content ? n->children->content : BAD_CAST "");
    // Joins the text of all descendants in document order: <a>x<b>y</b></a> gives "xy".
    xmlChar *c = xmlNodeGetContent(n);
    QString v = fromXml(c);
    xmlFree(c);
    return v;
}

void XmlNode::setText(const QString &value)
{
    requireElement(N(m_node), "setText");
    xmlNodePtr n = N(m_node);
    // Each round unlinks the first child, so the loop ends. Children go through takeOut instead of
    // being freed, as handles may still point to them or below them.
    while (xmlNodePtr c = n->children)
        m_doc->takeOut(c);
    // An empty value leaves the element without any child, not with an empty text node.
    if (!value.isEmpty()) {
        XmlChars v(value);
        appendTo(n, checked(xmlNewDocText(n->doc, v.get())));
    }
}

bool XmlNode::hasAttribute(QStringView name) const
{
    return findAttr(N(m_node), name) != nullptr;
}

QString XmlNode::attribute(QStringView name) const
{
    return attributeValue(name).value_or(QString());
}

std::optional<QString> XmlNode::attributeValue(QStringView name) const
{
    xmlAttrPtr a = findAttr(N(m_node), name);
    if (!a)
        return std::nullopt;
    return attrValue(a);
}

void XmlNode::setAttribute(const QString &name, const QString &value)
{
    if (!m_node || N(m_node)->type != XML_ELEMENT_NODE)
        throw EXMLDocError(QStringLiteral("Attributes need an element"));
    XmlChars v(value);
    if (xmlAttrPtr a = findAttr(N(m_node), name)) {
        // Replace the value in place so the attribute keeps its position.
        xmlNodePtr an = reinterpret_cast<xmlNodePtr>(a);
        // No handle is made here to an attribute or its text, so the old text is freed outright,
        // without takeOut.
        while (xmlNodePtr c = an->children) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        an->last = nullptr;
        if (!value.isEmpty())
            xmlAddChild(an, checked(xmlNewDocText(an->doc, v.get())));
        return;
    }
    // Only a new name needs checking; one that was found is already in the tree.
    const XmlChars n(name);
    checkName(name, n);
    if (!xmlNewProp(N(m_node), n.get(), v.get()))
        throw EOutOfMemory(QStringLiteral("Out of memory"));
}

bool XmlNode::removeAttribute(const QString &name)
{
    xmlAttrPtr a = findAttr(N(m_node), name);
    if (!a)
        return false;
    // Unlinks the attribute and frees it, so the pointer must not be used afterwards.
    xmlRemoveProp(a);
    return true;
}

QList<QPair<QString, QString>> XmlNode::attributes() const
{
    QList<QPair<QString, QString>> result;
    if (!m_node || N(m_node)->type != XML_ELEMENT_NODE)
        return result;
    result.reserve(attributeCount());
    // Namespace declarations do not show up here, as libxml2 does not keep them among the
    // properties.
    for (xmlAttrPtr a = N(m_node)->properties; a; a = a->next)
        result.append({qualifiedName(a->name, a->ns), attrValue(a)});
    return result;
}

int XmlNode::attributeCount() const
{
    int count = 0;
    if (m_node && N(m_node)->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = N(m_node)->properties; a; a = a->next)
            ++count;
    return count;
}

bool XmlNode::hasChildNodes() const
{
    return m_node && N(m_node)->children;
}

QList<XmlNode> XmlNode::childNodes() const
{
    // The list is a snapshot of counted handles, so a caller may remove children while going
    // through it.
    QList<XmlNode> result;
    if (m_node)
        for (xmlNodePtr c = N(m_node)->children; c; c = c->next)
            if (c->type != XML_DTD_NODE)
                result.append(XmlNode(m_doc, c));
    return result;
}

QList<XmlNode> XmlNode::childElements() const
{
    QList<XmlNode> result;
    if (m_node)
        for (xmlNodePtr c = N(m_node)->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                result.append(XmlNode(m_doc, c));
    return result;
}

int XmlNode::childCount() const
{
    int count = 0;
    if (m_node)
        for (xmlNodePtr c = N(m_node)->children; c; c = c->next)
            if (c->type != XML_DTD_NODE)
                ++count;
    return count;
}

XmlNode XmlNode::firstChild() const
{
    if (!m_node)
        return {};
    xmlNodePtr c = N(m_node)->children;
    while (c && c->type == XML_DTD_NODE)
        c = c->next;
    return c ? XmlNode(m_doc, c) : XmlNode();
}

XmlNode XmlNode::nextSibling() const
{
    if (!m_node)
        return {};
    xmlNodePtr c = N(m_node)->next;
    return c ? XmlNode(m_doc, c) : XmlNode();
}

XmlNode XmlNode::parentNode() const
{
    // The root element gives a handle to the document; the document itself and the top of a
    // subtree taken out give an empty one.
    if (!m_node || !N(m_node)->parent)
        return {};
    return XmlNode(m_doc, N(m_node)->parent);
}

XmlNode XmlNode::findChild(QStringView name) const
{
    if (!m_node)
        return {};
    // Looks at direct children only and takes the first match in document order.
    for (xmlNodePtr c = N(m_node)->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && sameName(c->name, c->ns, name))
            return XmlNode(m_doc, c);
    return {};
}

XmlNode XmlNode::addChild(const QString &name)
{
    requireElement(N(m_node), "addChild");
    const XmlChars nm(name);
    checkName(name, nm);
    xmlNodePtr n = N(m_node);
    // Only the document node is limited to one child element; comments beside the root do not
    // count.
    if (n->type == XML_DOCUMENT_NODE && xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(n)))
        throw EXMLDocError(QStringLiteral("Only one top level element is allowed in an XML document"));
    return XmlNode(m_doc, appendTo(n, checked(xmlNewDocNode(n->doc, nullptr, nm.get(), nullptr))));
}

XmlNode XmlNode::addText(const QString &value)
{
    requireElement(N(m_node), "addText");
    XmlChars v(value);
    // After a text "a", adding "b" gives a handle to the one merged node "ab", not to a node of
    // its own.
    return XmlNode(m_doc, appendTo(N(m_node), checked(xmlNewDocText(N(m_node)->doc, v.get()))));
}

XmlNode XmlNode::addCData(const QString &value)
{
    requireElement(N(m_node), "addCData");
    QByteArray v = value.toUtf8();
    return XmlNode(m_doc, appendTo(N(m_node), checked(xmlNewCDataBlock(N(m_node)->doc, BAD_CAST v.constData(),
                                                                       int(v.size())))));
}

XmlNode XmlNode::addComment(const QString &value)
{
    requireElement(N(m_node), "addComment");
    XmlChars v(value);
    return XmlNode(m_doc, appendTo(N(m_node), checked(xmlNewDocComment(N(m_node)->doc, v.get()))));
}

void XmlNode::removeChild(const XmlNode &child)
{
    // The comparison also guarantees that the child belongs to this document's data, whose counts
    // takeOut is about to change.
    if (!m_node || !child.m_node || N(child.m_node)->parent != N(m_node))
        throw EXMLDocError(QStringLiteral("Node is not a child of this node"));
    // The caller's handle counts as one into the subtree, so it is kept as an orphan and stays
    // usable until the last handle goes.
    m_doc->takeOut(N(child.m_node));
}

QByteArray XmlNode::xml(bool indent) const
{
    if (!m_node)
        return {};
    // Markup is UTF-8, also that of a whole document.
    if (N(m_node)->type == XML_DOCUMENT_NODE)
        return saveDocument(reinterpret_cast<xmlDocPtr>(m_node), {.declaration = true, .indent = indent},
                            QStringLiteral("UTF-8"));
    XmlWriter writer(
        {.encoding = QStringLiteral("UTF-8"), .indent = indent, .fragment = true, .checkNames = false});
    writeNode(writer, N(m_node));
    return writer.take();
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : m_doc(std::make_shared<DocData>()) {}

XmlDocument::~XmlDocument() = default;

void XmlDocument::loadFromXml(const QByteArray &bytes)
{
    // Parsing finishes or throws before anything is replaced, so a failed load leaves the previous
    // document in place.
    m_doc->replace(parse(bytes, nullptr));
}

void XmlDocument::loadFromXml(const QString &text)
{
    // The encoding is fixed because the text has just been converted; a declaration inside it may
    // still name the encoding it once had.
    m_doc->replace(parse(text.toUtf8(), "UTF-8"));
}

QByteArray ReadXmlFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EXMLDocError(QStringLiteral("File \"%1\" could not be opened").arg(fileName));
    // Checked before reading, so that an oversized file is not brought into memory first.
    if (f.size() > XmlDocument::MaxDocumentSize)
        throw EXMLDocError(QStringLiteral("XML document too large"));
    return f.readAll();
}

void XmlDocument::loadFromFile(const QString &fileName)
{
    loadFromXml(ReadXmlFile(fileName));
}

bool XmlDocument::isEmpty() const
{
    // A document that holds only comments or processing instructions counts as empty too.
    return xmlDocGetRootElement(m_doc->doc) == nullptr;
}

void XmlDocument::clear()
{
    // Handles into the old content stay valid, and if no new document can be made the old one
    // remains.
    m_doc->replace(DocData::newDoc());
}

QString XmlDocument::version() const
{
    return fromXml(m_doc->doc->version);
}

QString XmlDocument::encoding() const
{
    return m_doc->doc->encoding ? fromXml(m_doc->doc->encoding) : QStringLiteral("UTF-8");
}

void XmlDocument::setEncoding(const QString &encoding)
{
    // The name is looked up before anything changes, so an unknown one leaves the document as it
    // was. Only the name is stored: the tree stays UTF-8, and the encoding takes effect in
    // saveToXml.
    XmlChars e(encoding);
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(reinterpret_cast<const char *>(e.get()));
    if (!handler)
        throw EXMLDocError(QStringLiteral("Unknown encoding \"%1\"").arg(encoding));
    xmlCharEncCloseFunc(handler); // only asked whether there is one
    xmlFree(const_cast<xmlChar *>(m_doc->doc->encoding));
    m_doc->doc->encoding = xmlStrdup(e.get());
}

XmlNode XmlDocument::documentElement() const
{
    xmlNodePtr root = xmlDocGetRootElement(m_doc->doc);
    return root ? XmlNode(m_doc, root) : XmlNode();
}

XmlNode XmlDocument::node() const
{
    // The handle is tied to the present document: after a reload it still shows the old content,
    // which it keeps alive.
    return XmlNode(m_doc, reinterpret_cast<xmlNodePtr>(m_doc->doc));
}

QList<XmlNode> XmlDocument::childNodes() const
{
    return node().childNodes();
}

XmlNode XmlDocument::findChild(const QString &name) const
{
    return node().findChild(name);
}

XmlNode XmlDocument::addChild(const QString &name)
{
    return node().addChild(name);
}

QByteArray XmlDocument::saveToXml(const SaveOptions &options) const
{
    return saveDocument(m_doc->doc, options);
}

void XmlDocument::saveToFile(const QString &fileName, const SaveOptions &options) const
{
    // The bytes are complete before the file is opened, so an error while producing them does not
    // truncate an existing file.
    const QByteArray bytes = saveToXml(options);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw EXMLDocError(QStringLiteral("File \"%1\" could not be written").arg(fileName));
}

bool IsPlainAsciiXmlName(QStringView name)
{
    // "a-1" is plain, "-a" and an empty name are not. False leaves open whether the name is valid,
    // so callers then turn to xmlValidateName.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_')
            continue;
        if (i == 0 || !((c >= u'0' && c <= u'9') || c == u'-' || c == u'.'))
            return false;
    }
    return !name.isEmpty();
}

QByteArray detail::SaveWithLibrary(const XmlDocument &document, const XmlDocument::SaveOptions &options)
{
    // Goes through libxml2's own serialiser instead of XmlWriter, with the same options turned
    // into its flags.
    xmlDocPtr doc = DocAccess::docOf(document);
    int flags = 0;
    if (!options.declaration)
        flags |= XML_SAVE_NO_DECL;
    if (options.indent)
        flags |= XML_SAVE_FORMAT;
    const QByteArray enc = document.encoding().toUtf8();
    QByteArray result;
    xmlSaveCtxtPtr save = xmlSaveToIO(detail::appendToByteArray, nullptr, &result, enc.constData(), flags);
    if (!save)
        throw EXMLDocError(QStringLiteral("Unknown encoding \"%1\"").arg(document.encoding()));
    const long rc = xmlSaveDoc(save, doc);
    // Closing flushes what is still buffered, so RESULT is complete only from here on. It is done
    // even after a failed save, because it also frees the context.
    const int closed = xmlSaveClose(save);
    if (rc < 0 || closed < 0)
        throw EXMLDocError(QStringLiteral("XML document could not be written"));
    return result;
}

QByteArray detail::NodeXmlWithLibrary(const XmlNode &node, bool indent)
{
    // NODE must not be empty, as its document is read below.
    xmlNodePtr n = DocAccess::nodeOf(node);
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    xmlNodeDump(buf, n->doc, n, 0, indent ? 1 : 0);
    // Copies the bytes, since the buffer is freed before the function returns.
    QByteArray result(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return result;
}

} // namespace zq::xml
