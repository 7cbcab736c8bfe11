#pragma once

#include "platform/http/Smtp.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq::services_p {

// The connection settings of one SMTP exchange; TLS trust as the system's HTTP clients have it.
http::SmtpSettings smtpSettings(const QString &Server, qint32 Port, bool StartTls, bool Authentication,
                                const QString &User, const QString &Password, bool AllowPlainAuthentication);

// The header lines of a message (up to its first empty line) with folded lines joined to the
// line they continue, and the offset where the body starts.
struct MailHeader
{
    QList<QByteArray> Lines;
    qsizetype BodyStart = 0;
};
MailHeader unfoldedHeader(const QByteArray &Mail);

// The addresses of a header value ("Name <a@b>, c@d"); commas inside quotes or brackets
// separate nothing.
QList<QByteArray> mailboxAddresses(const QByteArray &Value);

// Line ends made CR LF, as SMTP wants them.
QByteArray withCrLf(const QByteArray &Text);

} // namespace zq::services_p
