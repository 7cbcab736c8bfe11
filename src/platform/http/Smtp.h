#pragma once

// Mail handed to an SMTP server over libcurl: one connection per message, EHLO, STARTTLS when
// asked (the server's certificate checked as for HTTPS), log-on, MAIL FROM, RCPT TO and DATA.

#include "platform/http/HttpClient.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace zq::http {

// A message that could not be handed over; the text names the step and the server's answer.
ZQ_DECLARE_EXCEPTION(ESmtpError, rtl::Exception)

struct SmtpSettings
{
    QByteArray Host = "localhost";
    qint32 Port = 25;
    // STARTTLS after EHLO; a server that does not offer it fails the message.
    bool StartTls = false;
    // Log-on with these when User is not empty.
    QByteArray User;
    QByteArray Password;
    // Credentials go over a connection without TLS only when this is set.
    bool AllowCredentialsOverPlain = false;
    TlsSettings Tls;
    qint32 ConnectTimeoutMs = 10000;
    qint32 TimeoutMs = 120000; // the whole exchange; 0: no limit
};

// Sends Message (header and body, lines ended by CR LF) from Sender to every recipient. Raises
// ESmtpError when the server refuses a step or cannot be reached.
void sendSmtpMessage(const SmtpSettings &settings, const QByteArray &sender,
                     const QList<QByteArray> &recipients, const QByteArray &message);

} // namespace zq::http
