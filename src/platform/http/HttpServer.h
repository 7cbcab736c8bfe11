#pragma once

// The embedded HTTP server of the system over cpp-httplib: one listener per binding, every
// request of any path and method handed to one handler on the server's worker threads.

#include "platform/http/HttpHeaders.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace zq::http {

struct ServerRequest
{
    QByteArray Method;
    QByteArray Target;     // path and query as received
    QByteArray Path;       // Target up to "?"
    QByteArray Query;      // Target after "?", empty when none
    QByteArray RawHeaders; // "Name: value" lines, each ended by CR LF
    QByteArray Body;       // empty with BodyOnDemand: see ReadBody
    // With BodyOnDemand: hands the body to the sink in pieces, inflated when the request came
    // compressed, until it ends or the sink answers false; false when it did not arrive whole or
    // the sink stopped it. A body the handler leaves unread ends the connection after the answer.
    std::function<bool(const std::function<bool(const char *data, size_t size)> &sink)> ReadBody;
    QByteArray RemoteAddress;
    qint32 RemotePort = 0;
    // With AutoStartSession: the session the request belongs to (see ServerSettings).
    QByteArray SessionId;
};

struct ServerResponse
{
    qint32 Code = 200;
    // The reason text of the status line, as it stands (blanks included); empty: the standard
    // phrase for Code. A text with control characters is not sent: the standard phrase goes instead.
    QByteArray Reason;
    QList<HeaderField> Headers;
    QByteArray ContentType;
    QByteArray Body;
    // A file sent as the body instead of Body, read while it goes out; one that cannot be
    // opened gives 404.
    QString File;
};

struct ServerBinding
{
    QByteArray Address;
    bool IPv6 = false;
};

struct ServerSettings
{
    QByteArray ServerName;         // "Server" header of every answer; empty: none
    qint32 Port = 0;               // 0: any free port (see Server::port)
    QList<ServerBinding> Bindings; // none: every IPv4 interface
    qint32 MaxConnections = 0;     // worker threads; 0: the library's default
    qint32 MaxHeaderLines = 1024;  // a request with more header lines is refused
    // The request line and headers must have arrived within this time, or the connection ends:
    // a client that sends them slowly holds a worker no longer. 0: no limit.
    qint32 HeadTimeoutMs = 20000;
    qint32 MaxHeadBytes = 65536;
    // A body must bring at least this many bytes a second, counted over each span of
    // HeadTimeoutMs (10 s without one), or the connection ends: a client that sends its body
    // slowly holds a worker no longer. 0: no limit.
    qint32 MinBodyBytesPerSecond = 0;
    // Bodies the server reads before the handler runs (without BodyOnDemand); a longer one is
    // answered 413 unread.
    qint64 MaxBodySize = qint64(1) << 30;
    // The handler sees the head first and reads the body itself through ServerRequest::ReadBody,
    // so it can refuse a request before its body is read.
    bool BodyOnDemand = false;
    quint32 TerminateWaitMs = 5000;
    // Every request belongs to a session: the one its cookie names while that lives, else a new one
    // that the answer's cookie names. A session ends after SessionTimeoutMs without a request
    // (0: ten minutes); the least recently used go first when there are very many.
    bool AutoStartSession = false;
    quint32 SessionTimeoutMs = 0;
    // TLS: certificate and key (PEM); with CaFile or CaPath clients must show a certificate from it.
    bool Tls = false;
    QString CertFile;
    QString KeyFile;
    QByteArray KeyPassword;
    QString CaFile;
    QString CaPath;
    // OpenSSL cipher list of TLS 1.2 (TLS 1.3 keeps its suites); empty keeps the library's default.
    // A list that names no cipher the library has keeps the server from starting.
    QByteArray CipherList;
    // Longest chain of intermediate authorities a client certificate may come with; -1: the
    // library's default.
    qint32 VerifyDepth = -1;
};

// The regular file that relativePath names inside folder, or empty when there is none or the
// name would lead outside it: absolute paths, drive letters, ".." segments, NUL characters and
// links resolving to a place outside folder are refused. A backslash counts as a separator.
QString resolveInFolder(const QString &folder, const QString &relativePath);

class Server
{
public:
    using Handler = std::function<void(const ServerRequest &, ServerResponse &)>;

    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    const ServerSettings &settings() const { return m_settings; }
    // Set before activating; a request without a handler gets 404.
    void setHandler(Handler handler);
    // Starts or stops listening; false when a binding could not be made (the reason is logged).
    bool setActive(bool active);
    bool isActive() const;
    // The port of the first binding once active (the chosen one when Port was 0).
    qint32 port() const;

private:
    struct Private;
    ServerSettings m_settings;
    std::unique_ptr<Private> d;
};

} // namespace zq::http
