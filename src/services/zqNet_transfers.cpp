/*
 * Moves whole bodies over HTTP for TzqNet: a download into memory, an upload streamed from a file
 * and an upload from a buffer. Each call builds its own request and its own engine, performs the
 * request once and hands back status code and header block through the caller's references. Those
 * references are filled before a failed transfer is raised, so a caller that catches the exception
 * can still read them. An HTTP error status such as 404 does not raise by itself; callers judge
 * the code.
 */
#include "services/zqNet.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "services/Logging.h"

#include <QtCore/QFile>

using namespace zq::rtl;

namespace zq {

namespace {

// Upper bound of one read in HTTPPutFile, and so the largest step between two progress reports.
constexpr qint64 kTransferBlock = 4096;

// The engine of these transfers: the system's proxy, its own user agent and the global
// factory's time-outs.
http::Client transferClient()
{
    // Read anew for each transfer, so changed time-outs count from the next transfer on.
    const TzqHttpClientOptions &options = GlobalClassFactory().HttpClientOptions;
    http::ClientProfile profile = http::ClientProfile::systemProxyEngine();
    profile.ConnectTimeoutMs = options.ConnectTimeout;
    profile.ReadTimeoutMs = options.ReadTimeout;
    return http::Client(std::move(profile));
}

// Nothing is cached on the way: every request asks the server itself.
http::Request transferRequest(const QString &url, const QByteArray &method, const QByteArray &extraHeaders)
{
    http::Request request;
    request.Method = method;
    request.Url = UnicodeToAnsi(url);
    request.Headers.append("Pragma: no-cache");
    if (method == "GET")
        request.Headers.append("Cache-Control: no-cache");
    // Splitting at the line feed and trimming also takes off the carriage return of CRLF lines.
    // Two headers that each end in CRLF give two entries, and the empty rest after the last break
    // is dropped.
    for (const QByteArray &line : extraHeaders.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            request.Headers.append(trimmed);
    }
    return request;
}

// The phrase must end in its own blank, as the error number follows at once: "... code " with
// error 5 and text "x" gives "... code 5 (x)".
Exception transferFailure(const char *phrase, const http::Response &response)
{
    return Exception(QLatin1String(phrase) + QString::number(response.ErrorCode) + QStringLiteral(" (") +
                     response.Error + QLatin1Char(')'));
}

} // namespace

QByteArray TzqNet::HTTPGet(const QString &AUrl, qint32 &AResponseCode, const QByteArray &ARequestHeader,
                           QByteArray &AResponseHeader)
{
    // Zero stands for "no status", should an exception leave before a code is known.
    AResponseCode = 0;
    const http::Client client = transferClient();
    http::Response response = client.perform(transferRequest(AUrl, "GET", ARequestHeader));
    AResponseHeader = response.headerBlock();
    AResponseCode = response.Code;
    if (!response.Completed)
        throw transferFailure("internet open url exception code ", response);
    return std::move(response.Body);
}

QByteArray TzqNet::HTTPGet(const QString &AUrl, qint32 &AResponseCode)
{
    QByteArray headers;
    return HTTPGet(AUrl, AResponseCode, QByteArray(), headers);
}

// Streams AFile as the request body. True means that the exchange completed and the whole file was
// read out, whatever the status: a 500 after a full upload is still true, so AResponseCode must be
// checked as well. False means a stop by Progress or an incomplete transfer. A file that cannot be
// opened raises.
bool TzqNet::HTTPPutFile(const QString &AUrl, const QString &AFile, qint32 &AResponseCode,
                         QByteArray &AResponseHeader, const TzqHTTPProgressProc &Progress, bool DelFile)
{
    AResponseCode = 0;
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("file handle exception code %1 (%2)")
                            .arg(int(file.error()))
                            .arg(file.errorString()));
    // Fixed before sending and compared with sent afterwards, so a file that shrinks meanwhile is
    // not reported as complete.
    const qint64 total = file.size();

    http::Request request = transferRequest(AUrl, "PUT", QByteArray());
    request.HasBody = true;
    request.BodySize = total;
    quint64 sent = 0;
    bool abort = false;
    // Holds references to file, sent and abort, so the request must not be used beyond this scope.
    // It returns the number of bytes, 0 at the end of the file and -1 to break off. With a file of
    // 10000 bytes and a large enough buffer it delivers 4096, 4096 and 1808, and Progress sees
    // 4096, 8192 and 10000.
    request.BodyReader = [&](char *data, qint64 max) -> qint64 {
        if (abort)
            return -1;
        const qint64 got = file.read(data, qMin(max, kTransferBlock));
        if (got <= 0)
            return got < 0 ? -1 : 0;
        sent += quint64(got);
        // Progress may set abort; the block just read still goes back to the engine, and the next
        // call answers -1.
        if (Progress)
            Progress(AFile, sent, quint64(total), abort);
        return got;
    };
    const http::Client client = transferClient();
    const http::Response response = client.perform(request);
    // Closed before the removal below, because Windows does not delete a file that is still held
    // open here.
    file.close();
    AResponseHeader = response.headerBlock();
    AResponseCode = response.Code;
    // Tested before the status: a stop by the caller is a plain false and no exception, even when
    // no status came.
    if (abort)
        return false;
    // No answer at all: the upload never reached a server, which is no success.
    if (response.Code == 0)
        throw Exception(
            QStringLiteral("http response code %1 (%2)").arg(response.ErrorCode).arg(response.Error));
    const bool complete = response.Completed && sent == quint64(total);
    // Only a file that went out whole is deleted, so an early answer never loses it.
    if (complete && DelFile && CheckHTTPResponseCode(response.Code) && !QFile::remove(AFile))
        qCWarning(lcServices) << "uploaded file could not be deleted:" << AFile;
    return complete;
}

bool TzqNet::HTTPPutFile(const QString &AUrl, const QString &AFile, qint32 &AResponseCode,
                         const TzqHTTPProgressProc &Progress, bool DelFile)
{
    QByteArray headers;
    return HTTPPutFile(AUrl, AFile, AResponseCode, headers, Progress, DelFile);
}

QByteArray TzqNet::HTTPPutBuffer(const QString &AUrl, const QByteArray &ABuffer, qint32 &AResponseCode,
                                 const QByteArray &ARequestHeader, QByteArray &AResponseHeader,
                                 const QByteArray &ACommand)
{
    AResponseCode = 0;
    // Checked before anything is sent, since ACommand is the caller's text and becomes the method
    // of the request.
    if (!http::isMethodToken(ACommand))
        throw Exception(QStringLiteral("unknown http command"));
    http::Request request = transferRequest(AUrl, ACommand, ARequestHeader);
    request.HasBody = true;
    request.Body = ABuffer;
    const http::Client client = transferClient();
    http::Response response = client.perform(request);
    AResponseCode = response.Code;
    AResponseHeader = response.headerBlock();
    if (!response.Completed)
        throw transferFailure("http send request exception code ", response);
    return std::move(response.Body);
}

QByteArray TzqNet::HTTPPutBuffer(const QString &AUrl, const QByteArray &ABuffer, qint32 &AResponseCode)
{
    QByteArray headers;
    // Sends as PUT without extra headers; the header block of the answer is dropped.
    return HTTPPutBuffer(AUrl, ABuffer, AResponseCode, QByteArray(), headers, "PUT");
}

} // namespace zq
