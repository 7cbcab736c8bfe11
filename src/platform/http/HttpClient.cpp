#include "platform/http/HttpClient.h"

#include "platform/http/Curl_p.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/Logging.h"
#include "platform/rtl/Interruption.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <curl/curl.h>

#include <mutex>

namespace zq::http {

using namespace detail;

namespace detail {

// What the callbacks of one exchange work on; a kept handle keeps one for all of its exchanges.
struct ClientExchange
{
    const ClientProfile *profile = nullptr;
    const Request *request = nullptr;
    Response *response = nullptr;
    qint64 bodyOffset = 0;      // read position in Request::Body
    bool readerAborted = false; // BodyReader asked to stop
    bool writerAborted = false; // BodyWriter asked to stop
    bool inHeaderBlock = false; // between a status line and its blank line
    curl_off_t lastUp = 0, lastDown = 0;
    QElapsedTimer idle; // since a byte last moved
};

} // namespace detail

namespace {

using Exchange = ClientExchange;

// Room for the header lines of most answers, so that they are collected without growing.
constexpr qsizetype kHeaderBlockBytes = 512;

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    const size_t n = size * count;
    QByteArrayView line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    Response &r = *x->response;
    if (line.startsWith("HTTP/")) {
        // A new answer (after 100 Continue or a redirect): only the last one's headers count.
        r.StatusLine = line.toByteArray();
        r.RawHeaders.clear();
        r.RawHeaders.reserve(kHeaderBlockBytes);
        const qsizetype sp1 = line.indexOf(' ');
        const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
        r.Reason = sp2 < 0 ? QByteArray() : line.sliced(sp2 + 1).toByteArray();
        x->inHeaderBlock = true;
    } else if (line.isEmpty()) {
        x->inHeaderBlock = false;
    } else if (x->inHeaderBlock) {
        // A line that came with CR LF goes in as it came.
        if (qsizetype(n) == line.size() + 2 && data[n - 2] == '\r' && data[n - 1] == '\n') {
            r.RawHeaders.append(data, qsizetype(n));
        } else {
            r.RawHeaders += line;
            r.RawHeaders += "\r\n";
        }
    }
    return n;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    const size_t n = size * count;
    x->response->BytesReceived += qint64(n);
    if (x->request->BodyWriter) {
        if (!x->request->BodyWriter(data, qint64(n))) {
            x->writerAborted = true;
            return 0;
        }
    } else {
        x->response->Body.append(data, qsizetype(n));
    }
    return n;
}

size_t onRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *x = static_cast<Exchange *>(user);
    const qint64 max = qint64(size * count);
    qint64 got = 0;
    if (x->request->BodyReader) {
        got = x->request->BodyReader(buffer, max);
        if (got < 0) {
            x->readerAborted = true;
            return CURL_READFUNC_ABORT;
        }
        got = qMin(got, max);
    } else {
        const QByteArray &body = x->request->Body;
        got = qMin(max, qint64(body.size()) - x->bodyOffset);
        memcpy(buffer, body.constData() + x->bodyOffset, size_t(got));
        x->bodyOffset += got;
    }
    x->response->BytesSent += got;
    return size_t(got);
}

// Serves the read time-out and a caller's request to give up: libcurl calls it at least once a second
// and whenever data moves.
int onProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *x = static_cast<Exchange *>(user);
    if ((x->request->Abort && x->request->Abort->load()) || rtl::InterruptionRequested()) {
        x->response->Aborted = true;
        return 1;
    }
    if (dlnow != x->lastDown || ulnow != x->lastUp) {
        x->lastDown = dlnow;
        x->lastUp = ulnow;
        x->idle.restart();
        if (x->request->Progress)
            x->request->Progress(qint64(ulnow), qint64(ultotal), qint64(dlnow), qint64(dltotal));
        return 0;
    }
    if (x->profile->ReadTimeoutMs > 0 && x->idle.elapsed() > x->profile->ReadTimeoutMs) {
        x->response->TimedOut = true;
        return 1;
    }
    return 0;
}

// Rewinds a body held in memory, for a request that goes again (with the credentials a server asked
// for); a body that a reader hands over cannot be.
int onSeek(void *user, curl_off_t offset, int origin)
{
    auto *x = static_cast<Exchange *>(user);
    if (origin != SEEK_SET || x->request->BodyReader || offset < 0 || offset > x->request->Body.size())
        return CURL_SEEKFUNC_CANTSEEK;
    x->bodyOffset = qint64(offset);
    x->response->BytesSent = qint64(offset);
    return CURL_SEEKFUNC_OK;
}

bool hasAuthorizationHeader(const Request &request)
{
    for (const QByteArray &line : request.Headers) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && rtl::SameText(rtl::Trim(line.left(colon)), QByteArray("Authorization")) &&
            !rtl::Trim(line.mid(colon + 1)).isEmpty())
            return true;
    }
    return false;
}

// Whether the URL names a user, whose credentials libcurl would send; with stripped, also the URL
// without them (left empty when it cannot be made). A URL without "@" names none and needs no parsing
// on every request.
bool urlNamesUser(const QByteArray &url, QByteArray *stripped = nullptr)
{
    if (!url.contains('@'))
        return false;
    bool user = false;
    if (CURLU *u = curl_url()) {
        if (curl_url_set(u, CURLUPART_URL, url.constData(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char *part = nullptr;
            user = curl_url_get(u, CURLUPART_USER, &part, 0) == CURLUE_OK && part && *part;
            curl_free(part);
            part = nullptr;
            if (user && stripped) {
                // The caller may have filled it with the URL itself, which must not go out.
                stripped->clear();
                if (curl_url_set(u, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
                    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_URL, &part, 0) == CURLUE_OK && part)
                    *stripped = QByteArray(part);
            }
            curl_free(part);
        }
        curl_url_cleanup(u);
    }
    return user;
}

constexpr long kReceiveBufferBytes = 256L * 1024;

// Without copies of the address: every request asks.
bool isHttpsUrl(const QByteArray &url)
{
    QByteArrayView rest(url);
    while (!rest.isEmpty() && static_cast<unsigned char>(rest.front()) <= ' ')
        rest = rest.sliced(1);
    return rest.size() >= 8 && qstrnicmp(rest.data(), "https://", 8) == 0;
}

// Every option of an exchange but its address. With keptHeaders (an exchange without header lines of
// its own), the handle is pointed to the caller's list of the lines every exchange sends, made once.
void setOptions(Easy &easy, const ClientProfile &profile, const Request &request, Exchange &x,
                char *errorText, bool credentials, bool urlUser, bool sendsBody, curl_slist **keptHeaders)
{
    easy.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Credentials never follow a redirect down to plain http.
    easy.set(CURLOPT_REDIR_PROTOCOLS_STR,
             credentials && !profile.AllowCredentialsOverPlainHttp ? "https" : "http,https");
    easy.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    easy.set(CURLOPT_NOSIGNAL, 1L);
    // Large answers (pages, packages) reach the body writer in pieces of up to 256 KiB instead of
    // libcurl's 16 KiB: fewer reads from the socket, writes to a file and steps of a digest.
    easy.set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    easy.set(CURLOPT_ERRORBUFFER, errorText);
    easy.set(CURLOPT_HEADERFUNCTION, onHeader);
    easy.set(CURLOPT_HEADERDATA, &x);
    easy.set(CURLOPT_WRITEFUNCTION, onBody);
    easy.set(CURLOPT_WRITEDATA, &x);
    easy.set(CURLOPT_NOPROGRESS, 0L);
    easy.set(CURLOPT_XFERINFOFUNCTION, onProgress);
    easy.set(CURLOPT_XFERINFODATA, &x);
    if (profile.ConnectTimeoutMs > 0)
        easy.set(CURLOPT_CONNECTTIMEOUT_MS, long(profile.ConnectTimeoutMs));
    if (profile.Proxy == ProxyMode::None)
        easy.set(CURLOPT_PROXY, "");
    if (!profile.UserAgent.isEmpty())
        easy.setText(CURLOPT_USERAGENT, profile.UserAgent);
    easy.set(CURLOPT_FOLLOWLOCATION, long(profile.FollowRedirects ? 1 : 0));
    easy.set(CURLOPT_MAXREDIRS, long(profile.MaxRedirects));
    if (profile.Cookies)
        easy.set(CURLOPT_COOKIEFILE, "");
    if (!profile.LocalInterface.isEmpty())
        easy.setText(CURLOPT_INTERFACE, profile.LocalInterface);
    if (profile.LocalPort > 0) {
        easy.set(CURLOPT_LOCALPORT, long(profile.LocalPort));
        if (profile.LocalPortRange > 0)
            easy.set(CURLOPT_LOCALPORTRANGE, long(profile.LocalPortRange));
    }
    applyTls(easy, profile.Tls);
    if (urlUser) {
        // The first request goes without the URL's credentials; a server's 401 names its scheme, and
        // the request goes again with them, its body from the start.
        easy.set(CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        easy.set(CURLOPT_SEEKFUNCTION, onSeek);
        easy.set(CURLOPT_SEEKDATA, &x);
    }

    if (request.Method == "HEAD") {
        easy.set(CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        easy.set(CURLOPT_UPLOAD, 1L);
        easy.set(CURLOPT_READFUNCTION, onRead);
        easy.set(CURLOPT_READDATA, &x);
        const qint64 size = request.BodyReader ? request.BodySize : qint64(request.Body.size());
        easy.set(CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    }
    if (request.Method != "GET" && request.Method != "HEAD" && !(sendsBody && request.Method == "PUT"))
        easy.setText(CURLOPT_CUSTOMREQUEST, request.Method);
    // No "Expect: 100-continue" round trip before a body: the servers answer at once.
    if (keptHeaders) {
        if (!*keptHeaders)
            *keptHeaders = curl_slist_append(nullptr, "Expect:");
        easy.useHeaders(*keptHeaders);
        return;
    }
    easy.addHeader("Expect:");
    for (const QByteArray &line : request.Headers)
        easy.addHeader(line);
    easy.applyHeaders();
}

} // namespace

QByteArray Response::headerBlock() const
{
    return StatusLine.isEmpty() ? RawHeaders : StatusLine + "\r\n" + RawHeaders;
}

ClientProfile ClientProfile::serviceEngine()
{
    return ClientProfile();
}

ClientProfile ClientProfile::systemProxyEngine()
{
    ClientProfile p;
    p.UserAgent = "TALVO 5.2";
    p.Proxy = ProxyMode::Environment;
    return p;
}

ClientProfile ClientProfile::requestObjectEngine()
{
    ClientProfile p;
    p.UserAgent = "TALVO ENTERPRISE";
    return p;
}

struct Client::Kept
{
    std::mutex mutex; // one exchange at a time on the kept handle
    CURL *curl = nullptr;
    // The handle holds the options of a plain exchange under this profile: the next plain exchange
    // only names its address.
    bool ready = false;
    ClientProfile applied;
    curl_slist *plainHeaders = nullptr; // the header lines of every plain exchange
    // What the handle's callbacks and error text are pointed to, for as long as it keeps them.
    Exchange exchange;
    char errorText[CURL_ERROR_SIZE] = {};
    ~Kept()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl_slist_free_all(plainHeaders);
    }
};

Client::Client(ClientProfile profile, bool KeepConnection) : m_profile(std::move(profile))
{
    initialiseCurl();
    if (KeepConnection) {
        m_kept = std::make_unique<Kept>();
        m_kept->curl = curl_easy_init();
    }
}

Client::~Client() = default;

bool Client::tlsAvailable()
{
    initialiseCurl();
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_SSL);
}

Response Client::perform(const Request &request) const
{
    Response response;
    if (!isMethodToken(request.Method)) {
        response.Error = QStringLiteral("unknown http command");
        response.ErrorCode = CURLE_BAD_FUNCTION_ARGUMENT;
        return response;
    }
    const bool https = isHttpsUrl(request.Url);
    // A URL's credentials answer a server's request for them, unless they never may: then they are
    // left out of the URL.
    QByteArray url = request.Url;
    bool urlUser = false;
    if (m_profile.MaxAuthRetries > 0) {
        urlUser = urlNamesUser(request.Url);
    } else if (urlNamesUser(request.Url, &url) && url.isEmpty()) {
        response.Error = QStringLiteral("the address cannot be read");
        response.ErrorCode = CURLE_URL_MALFORMAT;
        return response;
    }
    const bool credentials = urlUser || hasAuthorizationHeader(request);
    if (credentials && !https && !m_profile.AllowCredentialsOverPlainHttp) {
        response.Error = QStringLiteral("credentials are not sent over plain http");
        response.ErrorCode = CURLE_LOGIN_DENIED;
        return response;
    }

    const bool sendsBody = request.HasBody || !request.Body.isEmpty() || bool(request.BodyReader);
    // A GET without body, extra header lines or credentials: on a kept handle it leaves its options
    // in place for the next such exchange under the same profile.
    const bool plain =
        m_kept && request.Method == "GET" && !sendsBody && request.Headers.isEmpty() && !credentials;

    std::unique_lock<std::mutex> keptLock;
    if (m_kept)
        keptLock = std::unique_lock(m_kept->mutex);
    Easy easy = m_kept ? Easy(m_kept->curl) : Easy();
    if (!easy.get()) {
        response.Error = QStringLiteral("out of memory for an http handle");
        response.ErrorCode = CURLE_OUT_OF_MEMORY;
        return response;
    }
    Exchange ownExchange;
    char ownErrorText[CURL_ERROR_SIZE];
    Exchange &x = m_kept ? m_kept->exchange : ownExchange;
    char *const errorText = m_kept ? m_kept->errorText : ownErrorText;
    x = Exchange();
    x.profile = &m_profile;
    x.request = &request;
    x.response = &response;
    errorText[0] = 0;

    const bool reuse = plain && m_kept->ready && m_kept->applied == m_profile;
    if (m_kept) {
        // Another exchange sets every option anew, from the library's defaults.
        if (m_kept->ready && !reuse)
            curl_easy_reset(m_kept->curl);
        m_kept->ready = false;
    }
    easy.setText(CURLOPT_URL, url);
    if (!reuse)
        setOptions(easy, m_profile, request, x, errorText, credentials, urlUser, sendsBody,
                   plain ? &m_kept->plainHeaders : nullptr);
    if (const QString why = easy.failure(); !why.isEmpty()) {
        qCWarning(lcHttp) << "http request not sent:" << why;
        response.Error = why;
        response.ErrorCode = CURLE_BAD_FUNCTION_ARGUMENT;
        return response;
    }
    if (plain) {
        easy.keepOptions();
        m_kept->ready = true;
        if (!reuse)
            m_kept->applied = m_profile;
    }

    x.idle.start();
    const CURLcode rc = curl_easy_perform(easy.get());
    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    response.Code = qint32(code);
    response.ErrorCode = qint32(rc);
    if (rc == CURLE_OK) {
        response.Completed = true;
    } else if (response.Aborted) {
        response.Error = QStringLiteral("cancelled");
    } else if (response.TimedOut || rc == CURLE_OPERATION_TIMEDOUT) {
        response.TimedOut = true;
        response.Error = QStringLiteral("read timed out");
    } else if (x.readerAborted) {
        response.Error = QStringLiteral("upload aborted");
    } else if (x.writerAborted) {
        response.Error = QStringLiteral("download aborted");
    } else {
        const QByteArray detail = errorText[0] ? QByteArray(errorText) : QByteArray(curl_easy_strerror(rc));
        response.Error = QString::fromLatin1(detail);
    }
    return response;
}

} // namespace zq::http
