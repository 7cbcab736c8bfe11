#pragma once

// The HTTP client of the system over libcurl: one easy handle per request, configured by a
// profile. The system's three engines each have a profile of their own; callers may adjust it
// (time-outs, TLS files, local binding) before building a client.

#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>

namespace zq::http {

// Raised by the layer's callers for a request that failed before an answer was complete
// (refused connection, time-out, TLS failure, a request the layer refuses to send).
ZQ_DECLARE_EXCEPTION(EHttpError, rtl::Exception)

enum class TlsVersion { Tls1_2, Tls1_3 };

struct TlsSettings
{
    // Peer certificate and host name are checked unless a setting turns this off.
    bool VerifyPeer = true;
    // Trust anchors (PEM file, hashed folder); both empty: the system's store.
    QString CaFile;
    QString CaPath;
    // Client certificate and key (PEM) with the key's password.
    QString CertFile;
    QString KeyFile;
    QByteArray KeyPassword;
    // OpenSSL cipher list; empty keeps the library's default.
    QByteArray CipherList;
    // Older protocol versions are never offered.
    TlsVersion MinVersion = TlsVersion::Tls1_2;
    // Longest chain of intermediate authorities a peer certificate may come with; -1: the library's
    // default.
    qint32 VerifyDepth = -1;

    bool operator==(const TlsSettings &) const = default;
};

enum class ProxyMode {
    None,       // always straight to the server, whatever the environment says
    Environment // http_proxy, https_proxy, all_proxy and no_proxy of the environment
};

struct ClientProfile
{
    QByteArray UserAgent; // empty: no User-Agent header
    ProxyMode Proxy = ProxyMode::None;
    qint32 ConnectTimeoutMs = 5000; // 0: no limit
    // Longest time without a byte moving in either direction; 0: no limit.
    qint32 ReadTimeoutMs = 300000;
    bool FollowRedirects = false;
    qint32 MaxRedirects = 2;
    bool Cookies = false;
    QByteArray LocalInterface; // local address or interface to bind; empty: any
    qint32 LocalPort = 0;      // first local port; 0: any
    qint32 LocalPortRange = 0; // further ports tried after LocalPort
    TlsSettings Tls;
    // Credentials of the URL ("user:password@") answer a server's request for them (a 401 that asks
    // for Basic or Digest), once: the first request goes without them. 0: they are never sent, and
    // such a 401 is the answer.
    qint32 MaxAuthRetries = 1;
    // Authorization headers and user names in URLs go over plain http only when this is set.
    bool AllowCredentialsOverPlainHttp = false;

    bool operator==(const ClientProfile &) const = default;

    // The engines of the system: the service client (no user agent, no proxy), the transfers
    // that use the system's proxy ("TALVO 5.2") and the request objects' own client
    // ("TALVO ENTERPRISE", fixed time-outs).
    static ClientProfile serviceEngine();
    static ClientProfile systemProxyEngine();
    static ClientProfile requestObjectEngine();
};

struct Request
{
    QByteArray Method = "GET";
    QByteArray Url;
    // Extra header lines "Name: value" (no line end); a line "Name:" removes a header the
    // client would send by itself.
    QList<QByteArray> Headers;
    // The body: Body, unless BodyReader is set. HasBody sends Body even when it is empty.
    bool HasBody = false;
    QByteArray Body;
    // Fills up to max bytes; returns the count, 0 at the end, -1 to abort the request.
    std::function<qint64(char *data, qint64 max)> BodyReader;
    qint64 BodySize = -1; // length announced with BodyReader; -1 sends chunked
    // Takes the answer's body instead of Response::Body; false aborts the request.
    std::function<bool(const char *data, qint64 size)> BodyWriter;
    // Called whenever body bytes moved: sent and received so far, with the totals when known
    // (else 0).
    std::function<void(qint64 sent, qint64 sendTotal, qint64 received, qint64 receiveTotal)> Progress;
    // When set and true, the exchange is abandoned at the transfer library's next progress call
    // (at least once a second, also while connecting or waiting for an answer). So is it when the
    // calling thread's work asks its waits to give up (rtl::InterruptionRequested).
    const std::atomic<bool> *Abort = nullptr;
};

struct Response
{
    qint32 Code = 0;       // status code; 0 when no answer came
    QByteArray StatusLine; // "HTTP/1.1 200 OK", without line end
    QByteArray Reason;     // text after the code in the status line
    QByteArray RawHeaders; // the header lines of the final answer, each ended by CR LF
    QByteArray Body;       // unless the request had a BodyWriter
    qint64 BytesSent = 0;  // body bytes handed to the connection
    qint64 BytesReceived = 0;
    bool Completed = false; // the exchange ran to its end
    bool TimedOut = false;
    bool Aborted = false; // ended by Request::Abort or the calling thread's interruption
    QString Error;        // why it did not complete; empty when it did
    qint32 ErrorCode = 0; // the transfer library's number for Error; 0 when none

    // The status line followed by the header lines, as a server sent them.
    QByteArray headerBlock() const;
};

class Client
{
public:
    // KeepConnection: the client keeps one handle, and with it its connections, from one exchange to
    // the next (a server that closed one meanwhile is reached on a new one); its exchanges then run
    // one at a time. Otherwise every exchange runs on a fresh handle.
    explicit Client(ClientProfile profile, bool KeepConnection = false);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const ClientProfile &profile() const { return m_profile; }
    ClientProfile &profile() { return m_profile; }

    // Runs one exchange. Never raises: a failure leaves Completed false and names its reason in
    // Error, with the code and headers of whatever answer had arrived.
    Response perform(const Request &request) const;

    // Whether TLS can be used (the library was built with it).
    static bool tlsAvailable();

private:
    struct Kept;
    ClientProfile m_profile;
    std::unique_ptr<Kept> m_kept;
};

} // namespace zq::http
