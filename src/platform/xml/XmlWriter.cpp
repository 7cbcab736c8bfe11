#include "platform/xml/XmlWriter.h"

#include "platform/xml/Logging.h"
#include "platform/xml/XmlParser_p.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

using namespace zq::rtl;

namespace zq::xml {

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
        } else if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
            // Numbers, dates and other ASCII texts are their own UTF-8: written without a copy.
            const char *data = view.data();
            const qsizetype size = untilNul(data, view.size());
            if (std::all_of(data, data + size, [](char c) { return uchar(c) < 0x80; }))
                return QByteArrayView(data, size);
            buffer = view.left(size).toString().toUtf8();
            return QByteArrayView(buffer);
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

// The text when it is UTF-16 (as every QString is), for the fast paths.
bool asUtf16(QAnyStringView text, QStringView &out)
{
    return text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            out = view;
            return true;
        } else {
            return false;
        }
    });
}

// The most bytes UTF-16 text takes escaped, up to its first NUL: exact for
// ASCII, three for any other unit. Short texts, the most, are not counted:
// none takes more than six bytes a unit.
qsizetype escapedBound(QStringView text, const std::array<quint8, 128> &sizes)
{
    if (text.size() <= 256)
        return 6 * text.size();
    qsizetype n = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == 0)
            break;
        n += u < 0x80 ? sizes[u] : 3;
    }
    return n;
}

// Writes UTF-16 text escaped at P, up to its first NUL; returns the end. ASCII
// is written unit by unit; from the first other character on the rest goes
// through the UTF-8 encoder.
char *escapeUtf16(char *p, QStringView text, const std::array<const char *, 128> &table)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0)
            break;
        if (u >= 0x80) {
            const QByteArray rest = text.sliced(i).toUtf8();
            return escapeUtf8(p, rest.constData(), untilNul(rest.constData(), rest.size()), table);
        }
        if (const char *rep = table[u]) {
            while (*rep)
                *p++ = *rep++;
        } else {
            *p++ = char(u);
        }
    }
    return p;
}

// Copies a name of ASCII units; null when it holds anything else.
char *copyAsciiName(char *p, QStringView name)
{
    for (const QChar ch : name) {
        const char16_t u = ch.unicode();
        if (u >= 0x80 || u == 0)
            return nullptr;
        *p++ = char(u);
    }
    return p;
}

xmlCharEncodingHandlerPtr encoder(void *p)
{
    return static_cast<xmlCharEncodingHandlerPtr>(p);
}

} // namespace

int detail::appendToByteArray(void *context, const char *data, int len)
{
    try {
        static_cast<QByteArray *>(context)->append(data, len);
        return len;
    } catch (...) { // no exception may pass through the library
        ZQ_LOG_CAUGHT(lcXml);
    }
    return -1;
}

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

char *XmlWriter::grow(qsizetype bytes)
{
    m_out.resize(qMax(m_size + bytes, qMax<qsizetype>(2 * m_out.size(), 256)));
    m_data = m_out.data();
    return m_data + m_size;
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
    QStringView units;
    if (asUtf16(name, units)) {
        if (char *end = copyAsciiName(room(units.size()), units)) {
            commit(end);
            return;
        }
    }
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
    QStringView units;
    if (asUtf16(text, units)) {
        commit(escapeUtf16(room(escapedBound(units, sizes)), units, table));
        return;
    }
    QByteArray buffer;
    const QByteArrayView bytes = utf8Of(text, buffer);
    commit(escapeUtf8(room(escapedUtf8Size(bytes.data(), bytes.size(), sizes)), bytes.data(), bytes.size(),
                      table));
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
    const qsizetype at = m_size + 1;
    QStringView units;
    char *end = asUtf16(name, units) ? copyAsciiName(room(units.size() + 1) + 1, units) : nullptr;
    if (end) {
        m_data[m_size] = '<';
        commit(end);
    } else {
        append('<');
        appendName(name);
    }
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
    QStringView name16, value16;
    if (asUtf16(name, name16) && asUtf16(value, value16)) {
        // The usual case, in one piece: an ASCII name and a UTF-16 value.
        char *p = room(name16.size() + 4 + escapedBound(value16, escapes.attributeSize));
        *p = ' ';
        if (char *q = copyAsciiName(p + 1, name16)) {
            *q++ = '=';
            *q++ = '"';
            q = escapeUtf16(q, value16, escapes.attribute);
            *q++ = '"';
            commit(q);
            return;
        }
    }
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
        std::memcpy(p, m_data + e.name, size_t(e.length));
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

void XmlWriter::escape(QByteArray &out, QStringView value, bool attribute)
{
    const qsizetype at = out.size();
    out.resize(at + escapedBound(value, attribute ? escapes.attributeSize : escapes.textSize));
    char *end = escapeUtf16(out.data() + at, value, attribute ? escapes.attribute : escapes.text);
    out.truncate(end - out.constData());
}

void XmlWriter::escapedText(QByteArrayView bytes)
{
    beforeChild(false);
    append(bytes.data(), bytes.size());
    afterChild();
}

void XmlWriter::escapedAttribute(QAnyStringView name, QByteArrayView value)
{
    if (!m_tagOpen)
        throw EXMLDocError(QStringLiteral("An attribute needs a start tag"));
    if (m_checkNames)
        CheckXmlName(name);
    append(' ');
    appendName(name);
    append("=\"", 2);
    append(value.data(), value.size());
    append('"');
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
    if (m_out.capacity() - m_size > m_size / 4)
        m_out.squeeze(); // room reserved and not used is handed back
    QByteArray out = std::exchange(m_out, QByteArray());
    m_data = nullptr;
    m_size = 0;
    if (!m_encoder)
        return out;

    // The library's converter, as its own writer uses it: characters the
    // encoding lacks become character references.
    QByteArray converted;
    xmlCharEncodingHandlerPtr handler = encoder(std::exchange(m_encoder, nullptr));
    xmlOutputBufferPtr buffer =
        xmlOutputBufferCreateIO(detail::appendToByteArray, nullptr, &converted, handler);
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

} // namespace zq::xml
