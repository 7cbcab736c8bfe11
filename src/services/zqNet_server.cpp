/*
 * Translates between the HTTP server's own records and the request and response objects used by
 * the services. Answers are filled by the SetHTTPResponse overloads: those taking header lines or
 * a response object append their headers and then pass on to the one that sets status, type and
 * body, while the file overload works alone. An answer carries either a Body or a File, and each
 * path clears the one it does not use. Headers are appended to those already present, so a reused
 * answer object keeps its old ones. In the other direction, GetHTTPRequestObject unpacks a server
 * request into a new object.
 */
#include "services/zqNet.h"

#include "platform/http/HttpGzip.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"

#include <QtCore/QDateTime>

using namespace zq::rtl;

namespace zq {

namespace {

QByteArray reasonText(qint32 code)
{
    static const std::pair<qint32, const char *> reasons[] = {{200, "OK"},
                                                              {201, "Created"},
                                                              {202, "Accepted"},
                                                              {203, "Non-authoritative Information "},
                                                              {204, "No Content"},
                                                              {205, "Reset Content "},
                                                              {206, "Partial Content"},
                                                              {301, "Moved Permanently"},
                                                              {302, "Moved Temporarily"},
                                                              {303, "See Other"},
                                                              {304, "Not Modified"},
                                                              {305, "Use Proxy"},
                                                              {400, "Bad Request"},
                                                              {401, "Unauthorized"},
                                                              {402, "Payment Required"},
                                                              {403, "Forbidden"},
                                                              {404, "Not Found"},
                                                              {405, "Method not allowed"},
                                                              {406, "Not Acceptable"},
                                                              {407, "Proxy Authentication Required"},
                                                              {408, "Request Timeout"},
                                                              {409, "Conflict"},
                                                              {410, "Gone"},
                                                              {411, "Length Required"},
                                                              {412, "Precondition Failed"},
                                                              {413, "Request Entity Too Long"},
                                                              {414, "Request-URI Too Long. 256 Chars max"},
                                                              {415, "Unsupported Media Type"},
                                                              {500, "Internal Server Error"},
                                                              {501, "Not Implemented"},
                                                              {502, "Bad Gateway"},
                                                              {503, "Service Unavailable"},
                                                              {504, "Gateway timeout"},
                                                              {505, "HTTP version not supported"}};
    // A code without an entry, such as 307, falls through to "Unknown", so the reason is never
    // empty.
    for (const auto &[number, text] : reasons)
        if (number == code)
            return QByteArray(text);
    return QByteArrayLiteral("Unknown");
}

// Maps the four steps of the callers to zlib levels: 0 stores without compressing, 1 is the
// fastest, 2 gives level 6. Any other number, negative ones included, gives 9, the strongest.
int zlibLevelOf(qint32 CompressionLevel)
{
    switch (CompressionLevel) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 6; // zlib's default
    default:
        return 9;
    }
}

} // namespace

bool TzqIndy::SetHTTPResponse(http::ServerResponse &AResponseInfo, qint32 HTTPCode, const QByteArray &Content,
                              const QString &ContentType, const QString &Charset, bool Compress,
                              qint32 CompressionLevel)
{
    AResponseInfo.Code = HTTPCode;
    AResponseInfo.Reason = reasonText(HTTPCode);
    AResponseInfo.ContentType = UnicodeToAnsi(ContentType);
    // "text/html" with "utf-8" becomes "text/html; charset=utf-8"; an empty Charset leaves the
    // type without a parameter.
    if (!Charset.isEmpty())
        AResponseInfo.ContentType += "; charset=" + UnicodeToAnsi(Charset);
    AResponseInfo.File.clear();
    if (Compress) {
        // An encoding header left from before would stand beside the new one, so each is removed
        // first. The loop runs backwards because removeAt shifts the entries behind the removed
        // one.
        for (qsizetype i = AResponseInfo.Headers.size() - 1; i >= 0; --i)
            if (SameText(AResponseInfo.Headers.at(i).Name, QByteArray("Content-Encoding")))
                AResponseInfo.Headers.removeAt(i);
        AResponseInfo.Body = http::gzipCompress(Content, zlibLevelOf(CompressionLevel));
        AResponseInfo.Headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip")});
    } else {
        AResponseInfo.Body = Content;
    }
    return true;
}

bool TzqIndy::SetHTTPResponse(http::ServerResponse &AResponseInfo, qint32 HTTPCode, const QByteArray &Content,
                              const QList<QByteArray> &CustomHeaders, const QString &ContentType,
                              const QString &Charset)
{
    for (const QByteArray &line : CustomHeaders) {
        // A line that begins with a blank continues the header before it.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !AResponseInfo.Headers.isEmpty()) {
            // "X-Note: a" followed by "  b" yields the value "a b". A blank-led line with no
            // header before it is parsed as an ordinary line instead.
            AResponseInfo.Headers.last().Value += ' ' + Trim(line);
            continue;
        }
        const http::HeaderField field = http::splitHeaderLine(line);
        if (field.Name.isEmpty()) {
            qCWarning(lcServices) << "http answer: header line without a name left out:" << line;
            continue;
        }
        // Appended without looking for the same name, so several Set-Cookie lines all reach the
        // client.
        AResponseInfo.Headers.append(field);
    }
    // Compression is off, so the level passed last has no effect.
    return SetHTTPResponse(AResponseInfo, HTTPCode, Content, ContentType, Charset, false, 3);
}

bool TzqIndy::SetHTTPResponse(const http::ServerRequest &ARequestInfo, http::ServerResponse &AResponseInfo,
                              const QString &FileName, qint32 Expires)
{
    // A name given by the caller is used as it stands, apart from question marks; resolveInFolder
    // is applied only to a name taken from the request path. The caller therefore answers for
    // which file it passes.
    QString file = FileName;
    file.remove(QLatin1Char('?'));
    if (file.isEmpty()) {
        // The document path is decoded once and may name nothing outside the public folder.
        const QString document = TzqNet::PercentDecode(ARequestInfo.Path);
        // Drops the first five characters of the decoded path: "/abc/x.css" leaves "x.css". A path
        // of five characters or fewer leaves an empty name.
        QString relative = document.mid(5);
        relative.remove(QLatin1Char('?'));
        file = http::resolveInFolder(TzqTalvo::GetPubRootPath(), relative);
        // Decoding has to come before this step, so that the folder check sees the same characters
        // that will name the file. An empty result means there is nothing to serve.
        if (file.isEmpty()) {
            qCWarning(lcServices) << "http answer: no public file for" << ARequestInfo.Path;
            AResponseInfo.Code = 404;
            AResponseInfo.Reason = reasonText(404);
            AResponseInfo.ContentType = "text/plain";
            AResponseInfo.Body.clear();
            AResponseInfo.File.clear();
            // The 404 is a complete answer, hence true; a caller that wants to tell it from a
            // served file has to read Code.
            return true;
        }
    }
    AResponseInfo.ContentType = UnicodeToAnsi(TzqFiles::GetMIMEType(file, QStringLiteral("text/plain")));
    // Expires counts days from now: 0 makes the answer expire at once, a negative number puts the
    // date in the past.
    AResponseInfo.Headers.append(
        {QByteArrayLiteral("Expires"), http::httpDate(QDateTime::currentDateTimeUtc().addDays(Expires))});
    AResponseInfo.Code = 200;
    AResponseInfo.Reason = reasonText(200);
    AResponseInfo.Body.clear();
    // Only the path is stored; the content is not read here, and the emptied Body leaves File as
    // the one source.
    AResponseInfo.File = file;
    return true;
}

bool TzqIndy::SetHTTPResponse(http::ServerResponse &AResponseInfo, const TzqHTTPResponse &AResponse)
{
    // The stored name is sent, not the upper-cased dictionary key.
    for (const auto &[key, header] : AResponse.Header())
        AResponseInfo.Headers.append({header.Name, header.Value});
    return SetHTTPResponse(AResponseInfo, AResponse.Code, AResponse.ContentText, AResponse.ContentType,
                           AnsiToUnicode(AResponse.CharSet), false, 3);
}

QByteArray TzqIndy::GetPostStreamString(const http::ServerRequest &ARequestInfo)
{
    return ARequestInfo.Body;
}

QString TzqIndy::GetRequestURI(const http::ServerRequest &ARequestInfo)
{
    // No percent-decoding takes place. Path "/a" with query "x=1" gives "/a?x=1", and an empty
    // query adds no question mark.
    QByteArray uri = ARequestInfo.Path;
    if (!ARequestInfo.Query.isEmpty())
        uri += '?' + ARequestInfo.Query;
    return AnsiToUnicode(uri);
}

// The caller owns the returned object. Body and headers are copied into it, so it does not depend
// on the server's request afterwards.
std::unique_ptr<TzqHTTPRequest> TzqIndy::GetHTTPRequestObject(const http::ServerRequest &ARequestInfo)
{
    auto request = std::make_unique<TzqHTTPRequest>();
    request->SetCommandStr(ARequestInfo.Method);
    request->URIPath = ARequestInfo.Path;
    request->URIQueryUnparsed = ARequestInfo.Query;
    request->URIQueryEncoding = zqENC_None;
    request->ContentType = AnsiToUnicode(http::headerValue(ARequestInfo.RawHeaders, "Content-Type"));
    request->ContentEncoding = AnsiToUnicode(http::headerValue(ARequestInfo.RawHeaders, "Content-Encoding"));
    request->Host = AnsiToUnicode(http::headerValue(ARequestInfo.RawHeaders, "Host"));
    request->IP = AnsiToUnicode(ARequestInfo.RemoteAddress);
    request->URI = request->URIPath;
    if (!request->URIQueryUnparsed.isEmpty())
        request->URI += '?' + request->URIQueryUnparsed;

    // A reference to the list inside the request, so the segments appended below land there
    // directly.
    QStringList &segments = request->URIPathSegments();
    segments.clear();
    // The root path "/" ends up with no segments at all, rather than with one empty segment.
    if (request->URIPath.size() > 1) {
        QByteArray path = request->URIPath;
        if (path.startsWith('/'))
            path.remove(0, 1);
        if (path.endsWith('/'))
            path.chop(1);
        // Split first, decode afterwards, so that an encoded slash stays inside its segment:
        // "/a%2Fb/c/" gives "a/b" and "c". Only one slash is taken off at each end, so a doubled
        // slash inside the path produces an empty segment.
        for (const QByteArray &part : path.split('/'))
            segments.append(TzqNet::PercentDecode(part));
    }
    request->ContentText = ARequestInfo.Body;
    for (const http::HeaderField &field : http::parseHeaderLines(ARequestInfo.RawHeaders))
        request->SetHeader(AnsiToUnicode(field.Name), field.Value);

    // Starts as zqENC_None, is handed to the parser together with the query, and is stored in the
    // request once parsing is done.
    TzqEncoding encoding = zqENC_None;
    const TzqUrlParams params = TzqNet::ParseUrlParams(request->URIQueryUnparsed, encoding);
    request->URIQueryEncoding = encoding;
    // Names are stored in lower case, so of two parameters that differ only in case the later one
    // wins: "x=1&X=2" leaves x with 2.
    for (const TzqUrlParam &p : params)
        request->SetURIQueryItem(p.Param, p.Value);
    return request;
}

} // namespace zq
