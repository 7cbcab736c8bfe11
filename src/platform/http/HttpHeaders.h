#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>

namespace zq::http {

// One header line taken apart: the name before the first ":" and the value after it, both
// without surrounding blanks and control characters.
struct HeaderField
{
    QByteArray Name;
    QByteArray Value;
};

// One line "Name: value": the name before the first ":" and the value after it, trimmed. No
// colon gives an empty field.
HeaderField splitHeaderLine(const QByteArray &line);

// The named lines of a raw header block, in order. Lines end in LF or CR LF; a status line
// ("HTTP/..."), a blank line and a line without a name are not header fields.
QList<HeaderField> parseHeaderLines(const QByteArray &block);

// The value of the first line whose name is Name (ASCII case ignored); empty when none. Only the
// name at the start of a line counts: text inside another header's value never matches.
QByteArray headerValue(const QByteArray &block, const QByteArray &name);

// Whether the text is a valid request method word (an HTTP token: letters, digits and
// "!#$%&'*+-.^_`|~", at least one).
bool isMethodToken(const QByteArray &method);

// A time in the form of HTTP's Date and Expires headers: "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray httpDate(const QDateTime &time);

} // namespace zq::http
