#pragma once

#include <QtCore/QString>

namespace zq::xml {

// The visible text of an HTML document in reading order, as plain text. The
// document is read by libxml2's HTML parser without network access; nothing in
// it is run or loaded (scripts, styles, frames and objects are left out, and so
// is the head). Runs of white space become one blank outside preformatted
// elements; block elements start new lines, paragraphs and headings stand
// apart by an empty line, table cells are separated by a tab, and <br> breaks
// the line. Lines end with CR LF; there is no line break at the end.
// Raises EXMLDocError for a document over the XML layer's size limit.
QString HtmlToPlainText(const QString &html);

} // namespace zq::xml
