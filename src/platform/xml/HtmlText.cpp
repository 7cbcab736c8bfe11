/*
 * Turns HTML into plain text in one pass. libxml2's HTML parser calls the static callbacks, which
 * find the TextCollector through the context's private pointer, and the collector appends to a
 * single string. Blanks and line breaks are not written when met but noted as pending, and only
 * later visible text or a cell's tab brings the breaks out. This is how runs collapse and why the
 * text neither starts nor ends with a break. Depth counters for hidden and preformatted elements
 * make nesting work without a stack.
 */
#include "platform/xml/HtmlText.h"

#include "platform/xml/XmlDocument.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace zq::rtl;

namespace zq::xml {

namespace {

// The comparison is exact, which suffices because libxml2's HTML parser reports element names in
// lower case.
bool isOneOf(const char *name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const char *n) { return std::strcmp(name, n) == 0; });
}

// Elements whose content no reader sees.
bool isHidden(const char *name)
{
    return isOneOf(name, {"head", "script", "style", "title", "template", "noscript", "iframe", "object"});
}

bool isPreformatted(const char *name)
{
    return isOneOf(name, {"pre", "textarea", "listing", "xmp", "plaintext"});
}

// Line breaks an element puts before and after itself: 2 leaves an empty line.
int blockBreaks(const char *name)
{
    if (isOneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6"}))
        return 2;
    if (isOneOf(name, {"address",    "article",   "aside",  "blockquote", "caption", "center", "dd",
                       "details",    "dialog",    "dir",    "div",        "dl",      "dt",     "fieldset",
                       "figcaption", "figure",    "footer", "form",       "header",  "hgroup", "hr",
                       "legend",     "li",        "main",   "menu",       "nav",     "ol",     "pre",
                       "section",    "summary",   "table",  "textarea",   "tr",      "ul",     "listing",
                       "xmp",        "plaintext", "body"}))
        return 1;
    return 0;
}

bool isCollapsibleSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Collects the text while the parser reports the document; no tree is built.
class TextCollector
{
public:
    void startElement(const char *name)
    {
        if (isHidden(name)) {
            ++m_hiddenDepth;
            return;
        }
        if (m_hiddenDepth > 0)
            return;
        // Adds to the pending breaks where blocks take the maximum, so repeated ones count:
        // "a<br><br>b" gives two breaks, that is one empty line. Before the first text it leaves
        // nothing.
        if (std::strcmp(name, "br") == 0) {
            if (!m_out.isEmpty())
                m_pendingBreaks += 1;
            m_pendingSpace = false;
            return;
        }
        if (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) {
            // A tab before every cell but the row's first keeps the columns, also of empty cells.
            if (m_cellsInRow++ > 0) {
                flushBreaks();
                m_out += u'\t';
                m_atLineStart = false;
                m_pendingSpace = false;
            }
            return;
        }
        if (std::strcmp(name, "tr") == 0)
            m_cellsInRow = 0;
        if (isPreformatted(name))
            ++m_preDepth;
        requestBreaks(blockBreaks(name));
    }

    void endElement(const char *name)
    {
        if (isHidden(name)) {
            // Held at zero because a surplus end tag would otherwise leave -1, and the next hidden
            // element would only raise that to 0 and so have its content shown.
            m_hiddenDepth = std::max(0, m_hiddenDepth - 1);
            return;
        }
        if (m_hiddenDepth > 0)
            return;
        if (isPreformatted(name))
            m_preDepth = std::max(0, m_preDepth - 1);
        requestBreaks(blockBreaks(name));
    }

    void characters(const xmlChar *ch, int len)
    {
        if (m_hiddenDepth > 0 || len <= 0)
            return;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(ch), len);
        if (m_preDepth > 0) {
            appendPreformatted(text);
            return;
        }
        for (const QChar c : text) {
            // White space is only noted here: "a", blank, line feed, "b" becomes "a b", and a
            // blank before a block edge disappears.
            if (isCollapsibleSpace(c.unicode())) {
                m_pendingSpace = true;
                continue;
            }
            // Must come before the test below, since writing the breaks is what sets m_atLineStart
            // and so drops the blank.
            flushBreaks();
            if (m_pendingSpace && !m_atLineStart)
                m_out += u' ';
            m_pendingSpace = false;
            // A no-break space is a blank that does not collapse.
            m_out += c.unicode() == 0xA0 ? QChar(u' ') : c;
            m_atLineStart = false;
        }
    }

    QString result() const { return m_out; }

private:
    // Adjoining block edges share their breaks: in "a</p><p>b" the end and the start both ask for
    // 2 and the result is 2, not 4. A pending blank is dropped because it would stand at the end
    // of a line. With no text yet nothing is noted, so the output cannot begin with an empty line.
    void requestBreaks(int count)
    {
        if (count == 0)
            return;
        m_pendingSpace = false;
        if (!m_out.isEmpty())
            m_pendingBreaks = std::max(m_pendingBreaks, count);
    }

    // Called just before something visible is appended; breaks still pending when the document
    // ends are therefore never written.
    void flushBreaks()
    {
        for (; m_pendingBreaks > 0; --m_pendingBreaks)
            m_out += QStringLiteral("\r\n");
        if (m_out.endsWith(u'\n'))
            m_atLineStart = true;
    }

    void appendPreformatted(const QString &text)
    {
        m_pendingSpace = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A CR LF pair counts as one break, as does either character alone.
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
                // Kept as pending breaks, so that the text still never ends with one.
                if (!m_out.isEmpty())
                    ++m_pendingBreaks;
                continue;
            }
            flushBreaks();
            m_out += c.unicode() == 0xA0 ? QChar(u' ') : c;
            m_atLineStart = false;
        }
    }

    QString m_out;
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
    bool m_atLineStart = true;
    int m_hiddenDepth = 0;
    int m_preDepth = 0;
    int m_cellsInRow = 0;
};

TextCollector &collector(void *ctx)
{
    return *static_cast<TextCollector *>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

void onStartElement(void *ctx, const xmlChar *name, const xmlChar **)
{
    collector(ctx).startElement(reinterpret_cast<const char *>(name));
}

void onEndElement(void *ctx, const xmlChar *name)
{
    collector(ctx).endElement(reinterpret_cast<const char *>(name));
}

void onCharacters(void *ctx, const xmlChar *ch, int len)
{
    collector(ctx).characters(ch, len);
}

// Script and style bodies arrive here; they are never text.
void onRawText(void *, const xmlChar *, int) {}

} // namespace

QString HtmlToPlainText(const QString &html)
{
    const QByteArray bytes = html.toUtf8();
    // The limit applies to the UTF-8 bytes, not to the UTF-16 units of the argument, and is
    // checked before the size is narrowed to int below.
    if (bytes.size() > XmlDocument::MaxDocumentSize)
        throw EXMLDocError(QStringLiteral("HTML document too large"));
    if (bytes.isEmpty())
        return {};
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    if (!ctxt)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    TextCollector text;
    // The callbacks receive only the context, so the collector has to be attached before parsing
    // starts.
    ctxt->_private = &text;
    // Only the reporting callbacks: no document tree, no DTD, no entity or external loading.
    htmlSAXHandler *sax = ctxt->sax;
    sax->startDocument = nullptr;
    sax->endDocument = nullptr;
    sax->internalSubset = nullptr;
    sax->externalSubset = nullptr;
    sax->resolveEntity = nullptr;
    sax->reference = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->startElementNs = nullptr;
    sax->endElementNs = nullptr;
    sax->startElement = onStartElement;
    sax->endElement = onEndElement;
    sax->characters = onCharacters;
    // White space the parser considers ignorable still separates words: "<b>a</b> <i>b</i>" must
    // give "a b".
    sax->ignorableWhitespace = onCharacters;
    sax->cdataBlock = onRawText;

    // The text is UTF-8 here whatever a <meta> element claims.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_IGNORE_ENC;
    // The returned document is not the result and a null one is no error: whatever text was
    // reported up to the end of parsing is returned.
    htmlDocPtr doc =
        htmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options);
    if (doc)
        xmlFreeDoc(doc);
    htmlFreeParserCtxt(ctxt);
    return text.result();
}

} // namespace zq::xml
