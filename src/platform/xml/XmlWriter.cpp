#include "platform/xml/XmlWriter.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>

#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Indentation stops growing at this depth.
constexpr qsizetype kIndentLevels = 30;

// The replacement of each ASCII character in texts and in attribute values,
// or null when it stands as it is.
struct EscapeTable
{
    std::array<const char *, 128> text{}, attribute{};
    std::array<quint8, 128> textSize{}, attributeSize{};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 128; ++c)
            textSize[c] = attributeSize[c] = 1;
        set('<', "&lt;", true);
        set('>', "&gt;", true);
        set('&', "&amp;", true);
        set('\r', "&#13;", true);
        set('"', "&quot;", false);
        set('\n', "&#10;", false);
        set('\t', "&#9;", false);
    }
    constexpr void set(char c, const char *rep, bool inText)
    {
        quint8 n = 0;
        while (rep[n])
            ++n;
        attribute[c] = rep;
        attributeSize[c] = n;
        if (inText) {
            text[c] = rep;
            textSize[c] = n;
        }
    }
};
constexpr EscapeTable escapes;

qsizetype untilNul(const char *data, qsizetype size)
{
    const void *nul = std::memchr(data, 0, size_t(size));
    return nul ? static_cast<const char *>(nul) - data : size;
}

// The UTF-8 of a text up to its first NUL: the text itself when it is UTF-8
// already, else made in BUFFER.
QByteArrayView utf8Of(QAnyStringView text, QByteArray &buffer)
{
    return text.visit([&](auto view) -> QByteArrayView {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const auto *data = reinterpret_cast<const char *>(view.data());
            return QByteArrayView(data, untilNul(data, view.size()));
        } else {
            buffer = view.toString().toUtf8();
            return QByteArrayView(buffer.constData(), untilNul(buffer.constData(), buffer.size()));
        }
    });
}

// Writes the bytes of UTF-8 text with the escapes of TABLE at P; returns the end.
char *escapeUtf8(char *p, const char *data, qsizetype size, const std::array<const char *, 128> &table)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80 && table[c]) {
            for (const char *r = table[c]; *r;)
                *p++ = *r++;
        } else {
            *p++ = char(c);
        }
    }
    return p;
}

qsizetype escapedUtf8Size(const char *data, qsizetype size, const std::array<quint8, 128> &sizes)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        n += c < 0x80 ? sizes[c] : 1;
    }
    return n;
}

xmlCharEncodingHandlerPtr encoder(void *p)
{
    return static_cast<xmlCharEncodingHandlerPtr>(p);
}

int appendToByteArray(void *context, const char *data, int len)
{
    try {
        static_cast<QByteArray *>(context)->append(data, len);
        return len;
    } catch (...) {
        return -1; // no exception may pass through the library
    }
}

} // namespace

XmlWriter::XmlWriter(const Options &options)
    : m_format(options.indent), m_fragment(options.fragment), m_checkNames(options.checkNames),
      m_encoding(options.encoding.toUtf8())
{
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(m_encoding.constData());
    if (!handler)
        throw EXMLDocError(QStringLiteral("Unknown encoding \"%1\"").arg(options.encoding));
    // The library's own UTF-8 handler passes the bytes on unchanged.
    if (std::strcmp(handler->name, "UTF-8") == 0)
        xmlCharEncCloseFunc(handler);
    else
        m_encoder = handler;
}

XmlWriter::~XmlWriter()
{
    if (m_encoder)
        xmlCharEncCloseFunc(encoder(m_encoder));
}

char *XmlWriter::room(qsizetype bytes)
{
    if (m_out.size() - m_size < bytes)
        m_out.resize(qMax(m_size + bytes, qMax<qsizetype>(2 * m_out.size(), 256)));
    return m_out.data() + m_size;
}

void XmlWriter::reserve(qsizetype bytes)
{
    room(bytes);
}

void XmlWriter::append(const char *data, qsizetype size)
{
    std::memcpy(room(size), data, size_t(size));
    m_size += size;
}

void XmlWriter::appendName(QAnyStringView name)
{
    const bool done = name.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            // Names are nearly always ASCII: written unit by unit.
            char *p = room(view.size());
            for (const QChar ch : view) {
                if (ch.unicode() >= 0x80 || ch.unicode() == 0)
                    return false;
                *p++ = char(ch.unicode());
            }
            commit(p);
            return true;
        } else {
            return false;
        }
    });
    if (!done)
        appendRaw(name);
}

void XmlWriter::appendRaw(QAnyStringView text)
{
    QByteArray buffer;
    const QByteArrayView bytes = utf8Of(text, buffer);
    append(bytes.data(), bytes.size());
}

void XmlWriter::appendEscaped(QAnyStringView text, bool attribute)
{
    const auto &table = attribute ? escapes.attribute : escapes.text;
    const auto &sizes = attribute ? escapes.attributeSize : escapes.textSize;
    const bool done = text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            // ASCII is written unit by unit; from the first other character on
            // the rest goes through the UTF-8 encoder.
            qsizetype bound = 0;
            for (const QChar ch : view) {
                const char16_t u = ch.unicode();
                if (u == 0)
                    break;
                bound += u < 0x80 ? sizes[u] : 3;
            }
            char *p = room(bound);
            for (qsizetype i = 0; i < view.size(); ++i) {
                const char16_t u = view[i].unicode();
                if (u == 0)
                    break;
                if (u >= 0x80) {
                    const QByteArray rest = view.sliced(i).toUtf8();
                    p = escapeUtf8(p, rest.constData(), untilNul(rest.constData(), rest.size()), table);
                    break;
                }
                if (const char *rep = table[u]) {
                    while (*rep)
                        *p++ = *rep++;
                } else {
                    *p++ = char(u);
                }
            }
            commit(p);
            return true;
        } else {
            return false;
        }
    });
    if (done)
        return;
    QByteArray buffer;
    const QByteArrayView bytes = utf8Of(text, buffer);
    char *p = room(escapedUtf8Size(bytes.data(), bytes.size(), sizes));
    commit(escapeUtf8(p, bytes.data(), bytes.size(), table));
}

// A quoted literal as the library writes one: in double quotes, in single
// quotes when it holds a double quote, and with the double quotes as
// references when it holds both.
void XmlWriter::appendQuoted(QAnyStringView text)
{
    QByteArray buffer;
    const QByteArrayView bytes = utf8Of(text, buffer);
    if (!bytes.contains('"')) {
        append('"');
        append(bytes.constData(), bytes.size());
        append('"');
    } else if (!bytes.contains('\'')) {
        append('\'');
        append(bytes.constData(), bytes.size());
        append('\'');
    } else {
        append('"');
        for (const char c : bytes) {
            if (c == '"')
                append("&quot;", 6);
            else
                append(c);
        }
        append('"');
    }
}

void XmlWriter::indent(qsizetype level)
{
    const qsizetype n = 2 * qMin(level, kIndentLevels);
    std::memset(room(n), ' ', size_t(n));
    m_size += n;
}

// A child node starts: its parent's start tag is closed first.
void XmlWriter::beforeChild(bool indented)
{
    if (m_tagOpen) {
        append('>');
        if (m_format)
            append('\n');
        m_tagOpen = false;
    }
    if (indented && m_format && !m_open.empty())
        indent(qsizetype(m_open.size()));
}

void XmlWriter::afterChild()
{
    if (m_open.empty()) {
        if (!m_fragment)
            append('\n');
    } else if (m_format) {
        append('\n');
    }
}

void XmlWriter::declaration(QAnyStringView version, Standalone standalone)
{
    append("<?xml version=", 14);
    appendQuoted(version);
    append(" encoding=", 10);
    appendQuoted(QUtf8StringView(m_encoding));
    if (standalone == Standalone::No)
        append(" standalone=\"no\"", 16);
    else if (standalone == Standalone::Yes)
        append(" standalone=\"yes\"", 17);
    append("?>\n", 3);
}

void XmlWriter::startElement(QAnyStringView name, bool holdsText)
{
    if (m_checkNames)
        CheckXmlName(name);
    beforeChild(true);
    append('<');
    const qsizetype at = m_size;
    appendName(name);
    const bool unformatted = m_format && holdsText;
    if (unformatted)
        m_format = false;
    m_open.push_back({at, m_size - at, unformatted});
    m_tagOpen = true;
}

void XmlWriter::namespaceDeclaration(QAnyStringView prefix, QAnyStringView uri)
{
    if (!m_tagOpen)
        throw EXMLDocError(QStringLiteral("A namespace declaration needs a start tag"));
    if (prefix.isEmpty()) {
        append(" xmlns=", 7);
    } else {
        append(" xmlns:", 7);
        appendName(prefix);
        append('=');
    }
    appendQuoted(uri);
}

void XmlWriter::attribute(QAnyStringView name, QAnyStringView value)
{
    if (!m_tagOpen)
        throw EXMLDocError(QStringLiteral("An attribute needs a start tag"));
    if (m_checkNames)
        CheckXmlName(name);
    append(' ');
    appendName(name);
    append("=\"", 2);
    appendEscaped(value, true);
    append('"');
}

void XmlWriter::endElement()
{
    if (m_open.empty())
        throw EXMLDocError(QStringLiteral("No element is open"));
    const Open e = m_open.back();
    if (m_tagOpen) {
        append("/>", 2);
        m_tagOpen = false;
    } else {
        if (m_format)
            indent(qsizetype(m_open.size()) - 1);
        char *p = room(e.length + 3);
        *p++ = '<';
        *p++ = '/';
        std::memcpy(p, m_out.constData() + e.name, size_t(e.length));
        p += e.length;
        *p++ = '>';
        commit(p);
    }
    if (e.unformatted)
        m_format = true;
    m_open.pop_back();
    afterChild();
}

void XmlWriter::text(QAnyStringView text)
{
    beforeChild(false);
    appendEscaped(text, false);
    afterChild();
}

void XmlWriter::cdata(QAnyStringView text)
{
    beforeChild(false);
    QByteArray buffer;
    const QByteArrayView bytes = utf8Of(text, buffer);
    if (bytes.isEmpty()) {
        append("<![CDATA[]]>", 12);
    } else {
        // A section cannot hold "]]>": it ends after the "]]" and the next starts with ">".
        qsizetype start = 0;
        for (qsizetype end = bytes.indexOf("]]>"); end >= 0; end = bytes.indexOf("]]>", end + 2)) {
            append("<![CDATA[", 9);
            append(bytes.data() + start, end + 2 - start);
            append("]]>", 3);
            start = end + 2;
        }
        append("<![CDATA[", 9);
        append(bytes.data() + start, bytes.size() - start);
        append("]]>", 3);
    }
    afterChild();
}

void XmlWriter::comment(QAnyStringView text)
{
    beforeChild(true);
    append("<!--", 4);
    appendRaw(text);
    append("-->", 3);
    afterChild();
}

void XmlWriter::processingInstruction(QAnyStringView target, QAnyStringView data)
{
    beforeChild(true);
    append("<?", 2);
    appendRaw(target);
    if (!data.isNull()) {
        append(' ');
        appendRaw(data);
    }
    append("?>", 2);
    afterChild();
}

QByteArray XmlWriter::take()
{
    while (!m_open.empty())
        endElement();
    m_out.truncate(m_size);
    QByteArray out = std::exchange(m_out, QByteArray());
    m_size = 0;
    if (!m_encoder)
        return out;

    // The library's converter, as its own writer uses it: characters the
    // encoding lacks become character references.
    QByteArray converted;
    xmlCharEncodingHandlerPtr handler = encoder(std::exchange(m_encoder, nullptr));
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(appendToByteArray, nullptr, &converted, handler);
    if (!buffer) {
        xmlCharEncCloseFunc(handler);
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    }
    bool written = true;
    for (qsizetype at = 0; at < out.size() && written;) {
        const int chunk = int(qMin<qsizetype>(out.size() - at, INT_MAX / 2));
        written = xmlOutputBufferWrite(buffer, chunk, out.constData() + at) >= 0;
        at += chunk;
    }
    if (xmlOutputBufferClose(buffer) < 0 || !written)
        throw EXMLDocError(QStringLiteral("XML document could not be written"));
    return converted;
}
