#pragma once

// What the layer's libcurl transfers share: the library's start, the handle that keeps the texts
// and lists it points to, and the TLS settings of a handle.

#include "platform/http/HttpClient.h"
#include "platform/http/Logging.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdint>

#include <mutex>

namespace zq::http::detail {

inline void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK)
            qCWarning(lcHttp) << "curl_global_init failed:" << curl_easy_strerror(rc);
    });
}

inline QByteArray fileArg(const QString &path)
{
    return QFile::encodeName(path);
}

// Holds the handle and the lists and strings it points to until the transfer ends.
class Easy
{
public:
    Easy() : m_curl(curl_easy_init()), m_owned(true) {}
    // A kept handle for another transfer: its connections stay, and so do the options of the last
    // transfer that kept them (else the last transfer's Easy reset them as it ended).
    explicit Easy(CURL *kept) : m_curl(kept), m_owned(false) {}
    ~Easy()
    {
        // A kept handle forgets this transfer's lists, texts and callbacks before they go, unless
        // the transfer keeps its options for the next one.
        if (!m_owned && m_curl && !m_keepOptions)
            curl_easy_reset(m_curl);
        curl_slist_free_all(m_headers);
        if (m_owned && m_curl)
            curl_easy_cleanup(m_curl);
    }
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;

    CURL *get() const { return m_curl; }
    // An option the library refuses is kept as the handle's failure: a transfer with an option
    // missing (a TLS check, a time-out, a protocol limit) must not run as if it were set.
    template <typename T> void set(CURLoption option, T value)
    {
        note(option, curl_easy_setopt(m_curl, option, value));
    }
    void setText(CURLoption option, const QByteArray &text)
    {
        m_texts.append(text);
        note(option, curl_easy_setopt(m_curl, option, m_texts.last().constData()));
    }
    void addHeader(const QByteArray &line)
    {
        curl_slist *longer = curl_slist_append(m_headers, line.constData());
        if (!longer && m_failure.isEmpty())
            m_failure = QStringLiteral("out of memory for a request header");
        m_headers = longer ? longer : m_headers;
    }
    void applyHeaders() { note(CURLOPT_HTTPHEADER, curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers)); }
    // Header lines the caller keeps for as long as the handle uses them.
    void useHeaders(curl_slist *kept)
    {
        if (!kept && m_failure.isEmpty())
            m_failure = QStringLiteral("out of memory for a request header");
        note(CURLOPT_HTTPHEADER, curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, kept));
    }
    // A kept handle keeps this transfer's options for the next transfer: allowed only when they name
    // nothing that ends with this one (the library copies texts; lists, buffers and callback data
    // must stay with the handle's owner).
    void keepOptions() { m_keepOptions = true; }
    // Why the transfer may not run: the first option the library refused (empty when none did).
    // Checked before every transfer.
    [[nodiscard]] QString failure() const
    {
        return m_curl ? m_failure : QStringLiteral("no transfer handle");
    }

private:
    void note(CURLoption option, CURLcode rc)
    {
        if (rc != CURLE_OK && m_failure.isEmpty())
            m_failure = QStringLiteral("transfer option %1 refused: %2")
                            .arg(int(option))
                            .arg(QString::fromLatin1(curl_easy_strerror(rc)));
    }

    CURL *m_curl;
    bool m_owned;
    bool m_keepOptions = false;
    curl_slist *m_headers = nullptr;
    QList<QByteArray> m_texts;
    QString m_failure;
};

// Sets the verify depth that the transfer's data carries on the TLS context the library made.
inline CURLcode setVerifyDepth(CURL *, void *tlsContext, void *depth)
{
    SSL_CTX_set_verify_depth(static_cast<SSL_CTX *>(tlsContext), int(reinterpret_cast<intptr_t>(depth)));
    return CURLE_OK;
}

inline void applyTls(Easy &easy, const TlsSettings &tls)
{
    easy.set(CURLOPT_SSLVERSION,
             long(tls.MinVersion == TlsVersion::Tls1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2));
    easy.set(CURLOPT_SSL_VERIFYPEER, long(tls.VerifyPeer ? 1 : 0));
    easy.set(CURLOPT_SSL_VERIFYHOST, long(tls.VerifyPeer ? 2 : 0));
    if (!tls.CaFile.isEmpty())
        easy.setText(CURLOPT_CAINFO, fileArg(tls.CaFile));
    if (!tls.CaPath.isEmpty())
        easy.setText(CURLOPT_CAPATH, fileArg(tls.CaPath));
    if (!tls.CertFile.isEmpty())
        easy.setText(CURLOPT_SSLCERT, fileArg(tls.CertFile));
    if (!tls.KeyFile.isEmpty())
        easy.setText(CURLOPT_SSLKEY, fileArg(tls.KeyFile));
    if (!tls.KeyPassword.isEmpty())
        easy.setText(CURLOPT_KEYPASSWD, tls.KeyPassword);
    if (!tls.CipherList.isEmpty())
        easy.setText(CURLOPT_SSL_CIPHER_LIST, tls.CipherList);
    if (tls.VerifyDepth >= 0) {
        easy.set(CURLOPT_SSL_CTX_FUNCTION, setVerifyDepth);
        easy.set(CURLOPT_SSL_CTX_DATA, reinterpret_cast<void *>(intptr_t(tls.VerifyDepth)));
    }
}

} // namespace zq::http::detail
