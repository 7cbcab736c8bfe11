/*
 * Sends HTTP GET, PUT and POST requests and translates TLS option texts into enum values. The verb
 * overloads lead through indyRequest, which makes a client for each request, to Perform, where the
 * request runs and its answer is judged. Once the client returns, Perform hands back the response
 * code and headers before it throws, so a caller can read both after a failed request. Stream
 * variants only borrow the caller's device, which must stay alive until the request is done. The
 * option parsers keep no state and do not report unknown texts.
 */
#include "services/zqNet.h"

#include "platform/http/HttpHeaders.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

// Header lines the client reads itself; the others form the answer's custom-header list.
bool isClientHandledHeader(const QByteArray &name)
{
    // A name added here disappears from the zqHHT_Custom list that handBackHeaders builds;
    // zqHHT_Raw is not affected.
    static const char *const handled[] = {"Accept-Ranges",
                                          "Cache-Control",
                                          "Connection",
                                          "Content-Disposition",
                                          "Content-Encoding",
                                          "Content-Language",
                                          "Content-Length",
                                          "Content-Range",
                                          "Content-Type",
                                          "Content-Version",
                                          "Date",
                                          "ETag",
                                          "Expires",
                                          "Keep-Alive",
                                          "Last-Modified",
                                          "Location",
                                          "Pragma",
                                          "Proxy-Authenticate",
                                          "Server",
                                          "Set-Cookie",
                                          "Transfer-Encoding",
                                          "WWW-Authenticate"};
    for (const char *h : handled)
        if (SameText(name, QByteArray(h)))
            return true;
    return false;
}

// Whether the code's decimal text starts with "2" (every success code does), without the text.
bool leadingDigitIsTwo(qint32 code)
{
    // Zero and negative codes have no leading digit to test, so they count as failure.
    if (code <= 0)
        return false;
    // Dividing by ten strips digits from the right: 204 becomes 20, then 2, and passes; 404 ends
    // at 4 and fails. The number of digits is not checked.
    while (code >= 10)
        code /= 10;
    return code == 2;
}

// A HeaderType other than raw or custom leaves RawHeader as the caller passed it.
void handBackHeaders(const http::Response &response, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    if (HeaderType == zqHHT_Raw) {
        RawHeader = response.RawHeaders;
    } else if (HeaderType == zqHHT_Custom) {
        // The list is rebuilt from the parsed fields, so each line has the form "Name: value" with
        // its own line break, and the result is empty when the client handles every header.
        RawHeader.clear();
        for (const http::HeaderField &f : http::parseHeaderLines(response.RawHeaders))
            if (!isClientHandledHeader(f.Name))
                RawHeader += f.Name + ": " + f.Value + "\r\n";
    }
}

// One request on a fresh client of the global factory; the code and headers go back on every path.
QByteArray indyRequest(const QString &AUrl, http::Request request, qint32 &ResponseCode,
                       QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    // The client lives only for this call, so nothing it holds carries over to the next request.
    const std::unique_ptr<http::Client> client = GlobalClassFactory().CreateHttpClient(AUrl);
    return TzqIndy::Perform(*client, AUrl, std::move(request), ResponseCode, RawHeader, HeaderType);
}

// Common start of both body variants. It marks that a body follows but leaves the source open: the
// caller then sets either Body or BodyReader.
http::Request bodyRequest(const QByteArray &method, const QString &ContentType)
{
    http::Request request;
    request.Method = method;
    request.HasBody = true;
    request.Headers.append("Content-Type: " + UnicodeToAnsi(ContentType));
    return request;
}

// The device is read while the request runs, inside this call, so the borrowed pointer in the
// request does not outlive the caller's stream.
QByteArray sendWithBody(const QByteArray &method, const QString &AUrl, QIODevice &ContentStream,
                        const QString &ContentType, qint32 &ResponseCode, QByteArray &RawHeader,
                        TzqHTTPHeaderType HeaderType)
{
    return indyRequest(AUrl, TzqIndy::StreamRequest(method, ContentStream, ContentType), ResponseCode,
                       RawHeader, HeaderType);
}

QByteArray sendWithBody(const QByteArray &method, const QString &AUrl, const QByteArray &ContentStr,
                        const QString &ContentType, qint32 &ResponseCode, QByteArray &RawHeader,
                        TzqHTTPHeaderType HeaderType)
{
    http::Request request = bodyRequest(method, ContentType);
    request.Body = ContentStr; // shared, not copied
    return indyRequest(AUrl, std::move(request), ResponseCode, RawHeader, HeaderType);
}

} // namespace

QByteArray TzqIndy::Perform(const http::Client &Client, const QString &AUrl, http::Request Request,
                            qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    // This overload only fills in the URL; the other one expects a request whose Url is already
    // set.
    Request.Url = UnicodeToAnsi(AUrl);
    return Perform(Client, std::move(Request), ResponseCode, RawHeader, HeaderType);
}

QByteArray TzqIndy::Perform(const http::Client &Client, http::Request Request, qint32 &ResponseCode,
                            QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    // The order of the next steps matters. Code and headers go into the caller's references first,
    // because both throws below skip the return and would otherwise leave the caller without them.
    http::Response response = Client.perform(Request);
    ResponseCode = response.Code;
    handBackHeaders(response, RawHeader, HeaderType);
    // An answer that did not complete is reported as EHttpError with the client's own error text,
    // whatever its code. This test comes first, so a transfer that breaks off after a 200 still
    // fails.
    if (!response.Completed)
        throw http::EHttpError(response.Error);
    // Statuses outside the 2xx group throw too, including 304 or a redirect that reaches this
    // point. The message carries code and reason, for example "HTTP response code 404 - Not
    // Found".
    if (!leadingDigitIsTwo(ResponseCode))
        throw Exception(QStringLiteral("HTTP response code %1 - %2")
                            .arg(ResponseCode)
                            .arg(AnsiToUnicode(response.Reason)));
    // Body is a member of a local object, so without the explicit move it would be returned as a
    // copy.
    return std::move(response.Body);
}

http::Request TzqIndy::StreamRequest(const QByteArray &Method, QIODevice &ContentStream,
                                     const QString &ContentType)
{
    http::Request request = bodyRequest(Method, ContentType);
    // A random-access device is rewound so that the whole content is sent, wherever the caller
    // left its position, and its size is known in advance. A sequential device can do neither: it
    // is read from where it stands, and BodySize keeps its default.
    if (!ContentStream.isSequential()) {
        ContentStream.seek(0);
        request.BodySize = ContentStream.size();
    }
    // The lambda holds a plain pointer and does not own the device, so the stream must outlive the
    // returned request and its copies.
    QIODevice *device = &ContentStream;
    request.BodyReader = [device](char *data, qint64 max) { return device->read(data, max); };
    return request;
}

// The request has no URL or method set here; the caller supplies the URL through Perform. Target
// is borrowed and must outlive the request.
http::Request TzqIndy::DownloadRequest(QIODevice &Target)
{
    http::Request request;
    QIODevice *device = &Target;
    // A short write, as on a full disk, counts as failure: if 4096 bytes arrive and only 1000 are
    // written, the writer returns false.
    request.BodyWriter = [device](const char *data, qint64 size) {
        return device->write(data, size) == size;
    };
    return request;
}

QByteArray TzqIndy::HTTPGet(const QString &AUrl, qint32 &ResponseCode, QByteArray &RawHeader,
                            TzqHTTPHeaderType HeaderType)
{
    return indyRequest(AUrl, http::Request(), ResponseCode, RawHeader, HeaderType);
}

bool TzqIndy::HTTPGet(const QString &AUrl, QIODevice &FileStream, qint32 &ResponseCode, QByteArray &RawHeader,
                      TzqHTTPHeaderType HeaderType)
{
    // The returned body is dropped, as the content goes to FileStream through the writer. Failures
    // leave by exception, so false is never returned.
    indyRequest(AUrl, DownloadRequest(FileStream), ResponseCode, RawHeader, HeaderType);
    return true;
}

QByteArray TzqIndy::HTTPGet(const QString &AUrl, qint32 &ResponseCode)
{
    // The headers are fetched into a local and discarded; only the code goes back to the caller.
    QByteArray headers;
    return HTTPGet(AUrl, ResponseCode, headers, zqHHT_Raw);
}

QByteArray TzqIndy::HTTPGet(const QString &AUrl)
{
    // The code is not handed back here, but a failing status still shows in the exception text
    // from Perform.
    qint32 code = 0;
    return HTTPGet(AUrl, code);
}

QByteArray TzqIndy::HTTPPut(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                            qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    // The device argument selects the streaming overload of sendWithBody; the QByteArray variants
    // below select the one that sends from memory.
    return sendWithBody("PUT", AUrl, ContentStream, ContentType, ResponseCode, RawHeader, HeaderType);
}

QByteArray TzqIndy::HTTPPut(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                            qint32 &ResponseCode)
{
    QByteArray headers;
    return HTTPPut(AUrl, ContentStream, ContentType, ResponseCode, headers, zqHHT_Raw);
}

QByteArray TzqIndy::HTTPPut(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                            qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    return sendWithBody("PUT", AUrl, ContentStr, ContentType, ResponseCode, RawHeader, HeaderType);
}

QByteArray TzqIndy::HTTPPut(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                            qint32 &ResponseCode)
{
    QByteArray headers;
    return HTTPPut(AUrl, ContentStr, ContentType, ResponseCode, headers, zqHHT_Raw);
}

QByteArray TzqIndy::HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                             qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    return sendWithBody("POST", AUrl, ContentStream, ContentType, ResponseCode, RawHeader, HeaderType);
}

QByteArray TzqIndy::HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                             qint32 &ResponseCode)
{
    QByteArray headers;
    return HTTPPost(AUrl, ContentStream, ContentType, ResponseCode, headers, zqHHT_Raw);
}

QByteArray TzqIndy::HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                             qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType)
{
    return sendWithBody("POST", AUrl, ContentStr, ContentType, ResponseCode, RawHeader, HeaderType);
}

QByteArray TzqIndy::HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                             qint32 &ResponseCode)
{
    QByteArray headers;
    return HTTPPost(AUrl, ContentStr, ContentType, ResponseCode, headers, zqHHT_Raw);
}

bool TzqIndy::ReInitializeSSL()
{
    // Nothing is loaded or reset here; the call only reports whether the client can use TLS.
    return http::Client::tlsAvailable();
}

TzqSSLVersion TzqIndy::GetSSLMethod(const QString &Method)
{
    static const std::pair<const char16_t *, TzqSSLVersion> methods[] = {
        {u"SSLV2", zqSSLV_SSLv2}, {u"SSLV23", zqSSLV_SSLv23},   {u"SSLV3", zqSSLV_SSLv3},
        {u"TLSV1", zqSSLV_TLSv1}, {u"TLSV1_1", zqSSLV_TLSv1_1}, {u"TLSV1_2", zqSSLV_TLSv1_2}};
    // Upper-casing makes the names case-insensitive, but the match is otherwise exact: "tlsv1_2"
    // is found, while an empty or unknown name falls through to zqSSLV_TLSv1_1.
    const QString upper = UpperCaseStr(Method);
    for (const auto &[text, version] : methods)
        if (upper == QStringView(text))
            return version;
    return zqSSLV_TLSv1_1;
}

TzqSSLVersions TzqIndy::GetSSLVersions(const QString &Versions)
{
    QString list = UpperCaseStr(Versions);
    // Brackets are optional: "[TLSv1,TLSv1_2]" and "TLSv1,TLSv1_2" give the same set.
    list.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    TzqSSLVersions set;
    // Splitting an empty text still yields one empty item, so the set is never empty: it then
    // holds the fallback of GetSSLMethod.
    for (const QString &item : list.split(QLatin1Char(',')))
        set.include(GetSSLMethod(item));
    return set;
}

TzqSSLMode TzqIndy::GetSSLMode(const QString &Mode)
{
    const QString upper = UpperCaseStr(Mode);
    if (upper == u"UNASSIGNED")
        return zqSSLM_Unassigned;
    if (upper == u"CLIENT")
        return zqSSLM_Client;
    if (upper == u"BOTH")
        return zqSSLM_Both;
    // Any other text, including an empty one, means server mode.
    return zqSSLM_Server;
}

TzqSSLVerifyMode TzqIndy::GetSSLVerifyMode(const QString &Mode)
{
    // The names are searched for anywhere in the text, so separators and brackets do not matter.
    // No name contains another, so each flag is set only by its own name; a text with none of them
    // gives an empty set.
    const QString upper = UpperCaseStr(Mode);
    TzqSSLVerifyMode set;
    if (upper.contains(u"VRFPEER"))
        set.include(zqSSLVM_Peer);
    if (upper.contains(u"VRFFAILIFNOPEERCERT"))
        set.include(zqSSLVM_FailIfNoPeerCert);
    if (upper.contains(u"VRFCLIENTONCE"))
        set.include(zqSSLVM_ClientOnce);
    return set;
}

TzqIPVersion TzqIndy::GetIPVersion(const QByteArray &IP)
{
    // A colon occurs in every IPv6 address and in no plain IPv4 one. The text is not validated, so
    // anything without a colon, even an empty text, counts as IPv4. An IPv4 address with a port
    // appended would count as IPv6.
    return IP.contains(':') ? zqIPV_IPv6 : zqIPV_IPv4;
}

} // namespace zq
