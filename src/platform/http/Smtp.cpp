/*
 * Hands one message to an SMTP server through a libcurl easy handle. sendSmtpMessage checks its
 * input, sets the options and runs the transfer, during which libcurl calls onSmtpRead for the
 * message text. Upload carries the read position from one of those calls to the next. A failed
 * transfer is raised as ESmtpError.
 */
#include "platform/http/Smtp.h"

#include "platform/http/Curl_p.h"

namespace zq::http {

using namespace detail;

namespace {

struct Upload
{
    const QByteArray *data = nullptr;
    qsizetype offset = 0;
};

size_t onSmtpRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    // Returns what is left or what fits, whichever is smaller. With a 16384-byte buffer, 40000
    // bytes go as 16384, 16384 and 7232; the next call returns 0, which ends the upload.
    const qsizetype n = qMin(qsizetype(size * count), u->data->size() - u->offset);
    memcpy(buffer, u->data->constData() + u->offset, size_t(n));
    u->offset += n;
    return size_t(n);
}

// Addresses go into the envelope in angle brackets; one that could break the command line is refused.
QByteArray envelopeAddress(const QByteArray &address)
{
    for (const char c : address)
        if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0')
            throw ESmtpError(QStringLiteral("invalid mail address: ") + QString::fromUtf8(address));
    return '<' + address + '>';
}

} // namespace

void sendSmtpMessage(const SmtpSettings &settings, const QByteArray &sender,
                     const QList<QByteArray> &recipients, const QByteArray &message)
{
    // Checked before a handle exists, so a refused call sends nothing.
    if (!settings.User.isEmpty() && !settings.StartTls && !settings.AllowCredentialsOverPlain)
        throw ESmtpError(QStringLiteral("credentials are not sent over a connection without TLS"));
    if (recipients.isEmpty())
        throw ESmtpError(QStringLiteral("no recipient"));
    initialiseCurl();
    Easy easy;
    if (!easy.get())
        throw ESmtpError(QStringLiteral("out of memory for an smtp handle"));

    QByteArray host = settings.Host;
    if (host.contains(':') && !host.startsWith('['))
        host = '[' + host + ']';
    easy.setText(CURLOPT_URL, "smtp://" + host + ':' + QByteArray::number(settings.Port));
    easy.set(CURLOPT_PROTOCOLS_STR, "smtp");
    easy.set(CURLOPT_NOSIGNAL, 1L);
    easy.set(CURLOPT_PROXY, "");
    char errorText[CURL_ERROR_SIZE] = {};
    easy.set(CURLOPT_ERRORBUFFER, errorText);
    if (settings.ConnectTimeoutMs > 0)
        easy.set(CURLOPT_CONNECTTIMEOUT_MS, long(settings.ConnectTimeoutMs));
    if (settings.TimeoutMs > 0)
        easy.set(CURLOPT_TIMEOUT_MS, long(settings.TimeoutMs));
    if (settings.StartTls) {
        // Makes TLS mandatory: the transfer fails rather than going on in plain text.
        easy.set(CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        applyTls(easy, settings.Tls);
    }
    if (!settings.User.isEmpty()) {
        easy.setText(CURLOPT_USERNAME, settings.User);
        easy.setText(CURLOPT_PASSWORD, settings.Password);
    }
    easy.setText(CURLOPT_MAIL_FROM, envelopeAddress(sender));
    curl_slist *rcpt = nullptr;
    // curl_slist_append copies the string, so the temporary address may go at once. The list
    // itself is not copied by the handle and must last until the transfer is over.
    for (const QByteArray &r : recipients)
        rcpt = curl_slist_append(rcpt, envelopeAddress(r).constData());
    easy.set(CURLOPT_MAIL_RCPT, rcpt);

    // libcurl keeps only a pointer to this, so it must outlive curl_easy_perform.
    Upload upload{&message, 0};
    easy.set(CURLOPT_UPLOAD, 1L);
    easy.set(CURLOPT_READFUNCTION, onSmtpRead);
    easy.set(CURLOPT_READDATA, &upload);
    easy.set(CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));

    if (const QString why = easy.failure(); !why.isEmpty()) {
        curl_slist_free_all(rcpt);
        throw ESmtpError(why);
    }
    const CURLcode rc = curl_easy_perform(easy.get());
    curl_slist_free_all(rcpt);
    if (rc != CURLE_OK) {
        // The buffer starts zeroed, so an empty text means libcurl left no detail and its general
        // text for the code is used.
        const QByteArray detail = errorText[0] ? QByteArray(errorText) : QByteArray(curl_easy_strerror(rc));
        throw ESmtpError(QString::fromUtf8(detail));
    }
}

} // namespace zq::http
