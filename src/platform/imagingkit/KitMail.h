#pragma once

#include <QtCore/QString>

namespace zq::imagingkit {

// A mail file (RFC 822 with MIME parts) written to target as a small UTF-8 HTML document: From,
// To, Cc, Date and Subject, the body decoded from its transfer encoding and charset (an HTML body
// kept to its text structure, with nothing that names outside content), and the names of the
// attachments. UnknownImageFormat when the file is no mail.
[[nodiscard]] int mailToHtml(const QString &source, const QString &target);
// HTML kept to a short list of harmless tags with their table layout: scripts, styles, pictures,
// links' targets and every other reference to outside content are dropped.
QString safeMailHtml(const QString &html);

} // namespace zq::imagingkit
