#pragma once

#include <QtCore/QString>

namespace zq::imagingkit {

// The kinds of office and mail documents the converter reads.
enum class DocumentFormat { Docx, Doc, Xlsx, Xls, Pptx, Ppt, Odt, Rtf, Msg, Eml, Html, Text };

// Converts a document to PDF (PDF/A, images at quality 90) in a converter process of its own
// (LibreOffice without a user interface, a throw-away profile, macros off); Outlook messages go
// through msgconvert first, and mail is decoded into HTML (mailToHtml) before it is converted. The target is
// complete when Ok is returned; nothing is left there otherwise. TimedOut when the converter takes longer
// than timeoutMs (it is then ended).
[[nodiscard]] int convertDocumentToPdf(const QString &source, DocumentFormat format, const QString &target,
                                       int timeoutMs = 180000);

} // namespace zq::imagingkit
