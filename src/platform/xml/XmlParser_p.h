#pragma once

// The parser settings shared by the document reader and the stream reader.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <libxml/parser.h>

namespace zq::xml {

namespace zqxml_p {

// Kept in the parser context's private pointer while a parse runs.
struct ParseGuard
{
    bool sawDoctype = false;
    void *reader = nullptr; // the stream reader, when one runs
};

QString fromXml(const xmlChar *s);

// A parser context that refuses a DOCTYPE and never loads anything from
// outside. Raises for input over the size limit.
class Parser
{
public:
    explicit Parser(const QByteArray &bytes);
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    xmlParserCtxtPtr context() const { return m_ctxt; }
    ParseGuard &guard() { return m_guard; }
    // Parses the bytes with the layer's options; the document the callbacks
    // built, if any (the caller owns it).
    xmlDocPtr read(const char *encoding);
    // The error text when the document was refused or is not well-formed, else empty.
    QString failure() const;

private:
    const QByteArray &m_bytes;
    xmlParserCtxtPtr m_ctxt = nullptr;
    ParseGuard m_guard;
};

} // namespace zqxml_p

} // namespace zq::xml
