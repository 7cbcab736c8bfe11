// One connection of the embedded server, from accept to close.

#include "platform/http/HttpServer_p.h"

#include "platform/http/Logging.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zq::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

qint64 msUntil(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

void addressOf(const sockaddr_storage &addr, std::string &ip, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), sizeof addr, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A TLS call whose outcome is read with SSL_get_error. That outcome comes from the calling thread's
// error queue, which must therefore start empty: what an earlier connection left there (a peer that
// went without a close notification, as most clients do) would make a read or write that only waits
// for the socket look like a failure of this one.
template <class Call> int tlsCall(Call call)
{
    ERR_clear_error();
    return call();
}

bool headComplete(const QByteArray &head, qint32 maxHeadBytes)
{
    return head.contains("\r\n\r\n") || head.contains("\n\n") || head.size() > maxHeadBytes;
}

// The refusal of a request head (whose beginning head holds) that is longer than maxHeadBytes or has
// a header line longer than the server library reads: 414 when its request line alone is too long,
// 431 when its header lines are; 0 for a head within the limits.
int headRefusal(const QByteArray &head, qint32 maxHeadBytes)
{
    const qsizetype crlf = head.indexOf("\r\n\r\n"), lf = head.indexOf("\n\n");
    qsizetype end = crlf < 0 ? -1 : crlf + 4;
    if (lf >= 0 && (end < 0 || lf + 2 < end))
        end = lf + 2;
    const qsizetype requestLine = head.indexOf('\n');
    if (end < 0 || end > maxHeadBytes)
        return requestLine < 0 || requestLine >= maxHeadBytes ? 414 : 431;
    // No line of a head this short can be longer than the library reads.
    if (end <= CPPHTTPLIB_HEADER_MAX_LENGTH)
        return 0;
    for (qsizetype at = requestLine + 1; at < end;) {
        const qsizetype next = head.indexOf('\n', at) + 1; // found: the head ends with one
        if (next <= at || next - at > CPPHTTPLIB_HEADER_MAX_LENGTH)
            return 431;
        at = next;
    }
    return 0;
}

// The stream whose answer the current thread is writing: the handler's reason text reaches the status
// line through it.
thread_local class ConnectionStream *t_answering = nullptr;

// The socket as cpp-httplib's stream: buffered reads that keep to the request head's deadline and
// the body's least pace, writes that keep to the write time-out, over TLS when the connection has it.
// Small writes gather until the answer is done or the stream waits for the peer, so that an answer's
// head and a short body leave in one packet.
class ConnectionStream final : public httplib::Stream
{
public:
    // preread: bytes of the connection that arrived before it came to a worker.
    ConnectionStream(int sock, SSL *ssl, const ConnectionLimits &limits, QByteArray preread = {})
        : m_sock(sock), m_ssl(ssl), m_limits(limits), m_pre(std::move(preread))
    {}

    // Waits up to ms for the next request's head to come whole; false when it has not by then, or
    // the peer closed or failed. What came stays to be read (or taken with takeUnread).
    bool awaitHead(qint64 ms)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (!headComplete(unread(), m_limits.MaxHeadBytes)) {
            if (!(m_ssl && SSL_pending(m_ssl) > 0) && !waitFor(POLLIN, msUntil(end)))
                return false;
            char buffer[4096];
            if (m_ssl) {
                const int r = tlsCall([&] { return SSL_read(m_ssl, buffer, int(sizeof buffer)); });
                if (r > 0) {
                    m_pre.append(buffer, r);
                    continue;
                }
                if (SSL_get_error(m_ssl, r) != SSL_ERROR_WANT_READ)
                    return false;
            } else {
                const ssize_t r = ::recv(m_sock, buffer, sizeof buffer, 0);
                if (r > 0) {
                    m_pre.append(buffer, qsizetype(r));
                    continue;
                }
                if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    return false;
            }
            if (msUntil(end) <= 0)
                return false;
        }
        return true;
    }

    // Sends what the small writes gathered; false when the connection failed.
    bool flush()
    {
        if (m_out.isEmpty())
            return true;
        const bool sent = sendAll(m_out.constData(), size_t(m_out.size())) == ssize_t(m_out.size());
        m_out.clear();
        return sent;
    }

    // Whether bytes of the connection wait here to be read.
    bool hasPending() const
    {
        return m_begin < m_end || !m_pre.isEmpty() || (m_ssl && SSL_pending(m_ssl) > 0);
    }

    // The bytes that arrived and were not read yet (not those TLS still holds aside).
    QByteArray unread() const { return QByteArray(m_buffer + m_begin, qsizetype(m_end - m_begin)) + m_pre; }
    QByteArray takeUnread()
    {
        QByteArray bytes = unread();
        m_begin = m_end = 0;
        m_pre.clear();
        return bytes;
    }

    void beginRequest()
    {
        m_answerBegun = false;
        m_statusAt = -1;
        m_reason.clear();
        m_inHead = true;
        m_head.clear();
        m_chunked = false;
        m_expectContinue = false;
        m_contentLength = 0;
        m_bodyRead = 0;
        m_bodyBegun = false;
        m_headDeadline = m_limits.HeadTimeoutMs > 0
                             ? Clock::now() + std::chrono::milliseconds(m_limits.HeadTimeoutMs)
                             : Clock::time_point::max();
    }

    // After the answer: whether the request left bytes of its body on the connection.
    bool bodyLeftUnread() const
    {
        if (m_inHead)
            return true; // the head never ended: nothing after it can be trusted
        if (m_chunked)
            return true; // where a chunked body ends is not tracked: end the connection
        return m_bodyRead < m_contentLength;
    }

    bool is_readable() const override { return hasPending(); }

    bool is_writable() const override { return waitFor(POLLOUT, m_limits.WriteTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (size == 0)
            return 0;
        if (!continueBeforeBody())
            return -1;
        if (!m_inHead && !m_bodyBegun) {
            m_bodyBegun = true;
            m_spanStart = Clock::now();
            m_spanBytes = m_bodyRead;
        }
        if (m_begin == m_end && !fill())
            return -1;
        size_t n = std::min(size, m_end - m_begin);
        if (m_inHead) {
            // Byte by byte while in the head: the first byte after it belongs to the body.
            size_t i = 0;
            while (i < n && m_inHead) {
                if (!noteHeadByte(m_buffer[m_begin + i]))
                    return -1;
                ++i;
            }
            n = i;
        } else {
            m_bodyRead += qint64(n);
        }
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return ssize_t(n);
    }

    // The client waits for leave to send its body: it is given when the body is first read, so
    // a request refused on its head never has its body sent.
    bool continueBeforeBody()
    {
        if (m_inHead || !m_expectContinue)
            return true;
        m_expectContinue = false;
        m_out.append("HTTP/1.1 100 Continue\r\n\r\n");
        return flush();
    }

    // The reason text of the status line of this request's answer; empty leaves the server
    // library's standard phrase.
    void setReason(const QByteArray &reason)
    {
        // A line end or another control character would end the status line early or break it.
        const bool clean = std::none_of(reason.begin(), reason.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\t') || u == 0x7f;
        });
        if (!clean)
            qCWarning(lcHttp)
                << "http server: a reason text with control characters; the standard phrase goes out";
        m_reason = clean ? reason : QByteArray();
    }

    // Answers a request head that is too long (see headRefusal) without reading it further.
    bool refuseHead(int code)
    {
        m_out.append(code == 414 ? "HTTP/1.1 414 URI Too Long\r\n"
                                 : "HTTP/1.1 431 Request Header Fields Too Large\r\n");
        m_out.append("Content-Length: 0\r\nConnection: close\r\n\r\n");
        return flush();
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!m_answerBegun) {
            m_answerBegun = true;
            if (!m_reason.isEmpty())
                m_statusAt = m_out.size();
        }
        if (m_statusAt >= 0) {
            // The status line is held back until it is whole, then carries the reason text.
            m_out.append(ptr, qsizetype(size));
            if (!putReason())
                return ssize_t(size);
            return m_out.size() > qsizetype(kGatheredBytes) && !flush() ? -1 : ssize_t(size);
        }
        if (size_t(m_out.size()) + size > kGatheredBytes && !flush())
            return -1;
        if (size > kGatheredBytes)
            return sendAll(ptr, size);
        m_out.append(ptr, qsizetype(size));
        return ssize_t(size);
    }

    // The library asks both addresses for every request; a connection's never change.
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        addressOnce(m_remote, getpeername);
        ip = m_remote.ip;
        port = m_remote.port;
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        addressOnce(m_local, getsockname);
        ip = m_local.ip;
        port = m_local.port;
    }

    socket_t socket() const override { return m_sock; }

private:
    // Answers gather up to this much before they go out.
    static constexpr size_t kGatheredBytes = 16384;

    // Once the status line held back at m_statusAt is whole: its text after the code becomes the
    // reason text. False while it is not whole yet.
    bool putReason()
    {
        const qsizetype end = m_out.indexOf("\r\n", m_statusAt);
        if (end < 0)
            return false;
        // "HTTP/1.1 200 OK": the reason text follows the second blank.
        const qsizetype first = m_out.indexOf(' ', m_statusAt);
        const qsizetype second = first < 0 || first > end ? -1 : m_out.indexOf(' ', first + 1);
        if (second >= 0 && second < end)
            m_out.replace(second + 1, end - second - 1, m_reason);
        m_statusAt = -1;
        return true;
    }

    ssize_t sendAll(const char *ptr, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            ssize_t r = -1;
            if (m_ssl) {
                const int w = tlsCall([&] {
                    return SSL_write(m_ssl, ptr + done, int(std::min<size_t>(size - done, 1 << 30)));
                });
                if (w > 0) {
                    r = w;
                } else {
                    const int e = SSL_get_error(m_ssl, w);
                    if ((e == SSL_ERROR_WANT_WRITE && waitFor(POLLOUT, m_limits.WriteTimeoutMs)) ||
                        (e == SSL_ERROR_WANT_READ && waitFor(POLLIN, m_limits.WriteTimeoutMs)))
                        continue;
                    return -1;
                }
            } else {
                r = ::send(m_sock, ptr + done, size - done, MSG_NOSIGNAL);
                if (r < 0) {
                    if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                           waitFor(POLLOUT, m_limits.WriteTimeoutMs)))
                        continue;
                    return -1;
                }
            }
            done += size_t(r);
        }
        return ssize_t(done);
    }

    bool pacedBody() const { return !m_inHead && m_bodyBegun && m_limits.MinBodyBytes > 0; }

    Clock::time_point spanEnd() const { return m_spanStart + std::chrono::milliseconds(m_limits.BodySpanMs); }

    // A body brings its least bytes in each span, or it ends: one that trickles in would hold the
    // worker for as long as its client likes.
    bool bodyKeepsPace()
    {
        if (!pacedBody() || msUntil(spanEnd()) > 0)
            return true;
        if (m_bodyRead - m_spanBytes < m_limits.MinBodyBytes) {
            qCInfo(lcHttp) << "http server: a request body arrived too slowly; connection ended";
            return false;
        }
        m_spanStart = Clock::now();
        m_spanBytes = m_bodyRead;
        return true;
    }

    bool waitFor(short events, qint64 ms) const
    {
        for (;;) {
            pollfd p{m_sock, events, 0};
            const int r = ::poll(&p, 1, int(std::max<qint64>(0, ms)));
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    // How long the next wait for bytes may take: the read time-out, within the head's deadline or
    // the body's span.
    qint64 readWaitMs() const
    {
        qint64 wait = m_limits.ReadTimeoutMs;
        if (m_inHead && m_headDeadline != Clock::time_point::max())
            wait = std::min(wait, msUntil(m_headDeadline));
        if (pacedBody())
            wait = std::min(wait, msUntil(spanEnd()));
        return wait;
    }

    bool fill()
    {
        // The peer may wait for what was written before it sends more.
        if (!flush())
            return false;
        m_begin = m_end = 0;
        if (!m_pre.isEmpty()) {
            m_end = std::min(sizeof m_buffer, size_t(m_pre.size()));
            std::memcpy(m_buffer, m_pre.constData(), m_end);
            m_pre.remove(0, qsizetype(m_end));
            return true;
        }
        for (;;) {
            if (!bodyKeepsPace())
                return false;
            const qint64 wait = readWaitMs();
            if (wait <= 0) {
                // A body's span that ended since its pace was looked at: the next round looks again
                // and begins the next span (a healthy upload was cut here now and then).
                if (pacedBody() && m_limits.ReadTimeoutMs > 0)
                    continue;
                qCInfo(lcHttp) << "http server: a request head took too long; connection ended";
                return false;
            }
            int want = POLLIN;
            if (m_ssl) {
                const int r = tlsCall([&] { return SSL_read(m_ssl, m_buffer, int(sizeof m_buffer)); });
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                const int e = SSL_get_error(m_ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    return false;
                want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            } else {
                const ssize_t r = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    return false;
                if (errno == EINTR)
                    continue;
            }
            // A read time-out ends here; the head's deadline and the body's span are looked at by
            // the next round.
            if (!waitFor(short(want), wait) && wait >= m_limits.ReadTimeoutMs)
                return false;
        }
    }

    // Keeps the head's bytes until its blank line; false when the head grows past its limit.
    // (The library reads the head a byte at a time: this runs for each of them, without a call.)
    bool noteHeadByte(char c)
    {
        m_head.push_back(c);
        const size_t n = m_head.size();
        if (n > size_t(m_limits.MaxHeadBytes))
            return false;
        if (c == '\n' && n >= 2 &&
            (m_head[n - 2] == '\n' ||
             (n >= 4 && m_head[n - 2] == '\r' && m_head[n - 3] == '\n' && m_head[n - 4] == '\r'))) {
            m_inHead = false;
            readBodyFraming();
        }
        return true;
    }

    void readBodyFraming()
    {
        const QByteArray head = QByteArray::fromRawData(m_head.data(), qsizetype(m_head.size()));
        for (const QByteArray &raw : head.split('\n')) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                m_contentLength = ok && n >= 0 ? n : std::numeric_limits<qint64>::max();
            } else if (name == "transfer-encoding" && !value.isEmpty()) {
                m_chunked = true;
            } else if (name == "expect" && value.toLower() == "100-continue") {
                m_expectContinue = true;
            }
        }
    }

    struct Address
    {
        bool known = false;
        std::string ip;
        int port = 0;
    };

    void addressOnce(Address &a, int (*ask)(int, sockaddr *, socklen_t *)) const
    {
        if (a.known)
            return;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (ask(m_sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
            addressOf(addr, a.ip, a.port);
            a.known = true;
        }
    }

    int m_sock;
    SSL *m_ssl;
    mutable Address m_remote, m_local;
    const ConnectionLimits &m_limits;
    QByteArray m_pre;
    QByteArray m_out; // small writes not sent yet
    char m_buffer[16384];
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_inHead = true;
    std::string m_head;
    bool m_chunked = false;
    bool m_expectContinue = false;
    qint64 m_contentLength = 0;
    qint64 m_bodyRead = 0;
    bool m_bodyBegun = false;
    Clock::time_point m_spanStart;
    qint64 m_spanBytes = 0; // m_bodyRead when the span began
    Clock::time_point m_headDeadline = Clock::time_point::max();
    bool m_answerBegun = false; // the answer to the current request has begun to be written
    qsizetype m_statusAt = -1;  // where in m_out its status line begins while it is held back
    QByteArray m_reason;
};

// Ends a connection whose peer may still be sending: the answer is out, so stop writing, take
// what is still arriving for a short while, then close (an abrupt close could reset the
// connection before the peer has read the answer).
void lingeringClose(int sock)
{
    ::shutdown(sock, SHUT_WR);
    char sink[16384];
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
    qint64 taken = 0;
    while (taken < (qint64(4) << 20)) {
        const qint64 left = msUntil(end);
        if (left <= 0)
            break;
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            break;
        const ssize_t r = ::recv(sock, sink, sizeof sink, 0);
        if (r <= 0)
            break;
        taken += r;
    }
}

// A connection that waits for its next request without a worker.
struct Parked
{
    int Sock = -1;
    SSL *Ssl = nullptr;     // TLS: made by the lobby's handshake threads, which run the handshake
    bool WantWrite = false; // TLS: the handshake waits until it can write
    // The lobby looks at it as it arrives, without waiting for its socket: its bytes may have come
    // already, or TLS may hold them aside where no poll sees them. Not when it comes back from a
    // handshake step that read all there was.
    bool LookAtOnce = true;
    qint32 Served = 0;          // requests answered on it
    Clock::time_point Deadline; // it ends when its whole request head has not come by then
    QByteArray Head;            // what of the request head has arrived (decrypted)
};

void closeParked(Parked &p)
{
    if (p.Ssl)
        SSL_free(p.Ssl);
    ::shutdown(p.Sock, SHUT_RDWR);
    ::close(p.Sock);
}

// IPv4 addresses, and IPv6 ones by their /64 (the block one host is given), as raw bytes; empty
// when the peer's address cannot be read.
std::string peerKey(int sock)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {};
    if (addr.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(addr).sin_addr;
        return std::string(reinterpret_cast<const char *>(&a), 4);
    }
    if (addr.ss_family != AF_INET6)
        return {};
    const auto &a = reinterpret_cast<const sockaddr_in6 &>(addr).sin6_addr;
    const auto *bytes = reinterpret_cast<const char *>(&a);
    return IN6_IS_ADDR_V4MAPPED(&a) ? std::string(bytes + 12, 4) : std::string(bytes, 8);
}

QByteArray peerKeyText(const std::string &key)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (key.size() == 4) {
        in_addr a{};
        std::memcpy(&a, key.data(), 4);
        return inet_ntop(AF_INET, &a, text, sizeof text) ? QByteArray(text) : QByteArray();
    }
    in6_addr a{};
    std::memcpy(&a, key.data(), std::min(key.size(), sizeof a));
    return inet_ntop(AF_INET6, &a, text, sizeof text) ? QByteArray(text) + "/64" : QByteArray();
}

// A refusal that a flood makes thousands of times a second: logged once a minute, with how many
// connections it ended since the line before.
class RefusalNote
{
public:
    explicit RefusalNote(const char *what, bool warning = false) : m_what(what), m_warning(warning) {}
    void happened(const QByteArray &peer = {})
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_lock);
        ++m_count;
        if (m_told && now - m_last < std::chrono::minutes(1))
            return;
        const QByteArray line =
            "http server: " + QByteArray(m_what) +
            " - connections ended since the last such line: " + QByteArray::number(m_count) +
            (peer.isEmpty() ? QByteArray() : " (the last from " + peer + ')');
        if (m_warning)
            qCWarning(lcHttp).noquote() << line;
        else
            qCInfo(lcHttp).noquote() << line;
        m_told = true;
        m_last = now;
        m_count = 0;
    }

private:
    const char *m_what;
    bool m_warning;
    std::mutex m_lock;
    qint64 m_count = 0;
    bool m_told = false;
    Clock::time_point m_last;
};

// The new TLS handshakes each address may start: a burst, then a steady rate. Client hellos cost
// their sender nothing and the server a handshake each; a flood of them from one address gets no
// more than this, and its surplus connections end before any cryptography, leaving the handshake
// threads to everyone else.
class HandshakeBudget
{
public:
    // Whether the peer of a new connection may start a handshake (and is charged for it).
    bool admit(int sock)
    {
        const std::string key = peerKey(sock);
        if (key.empty())
            return true;
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_lock);
        if (now - m_lastSweep > std::chrono::seconds(10)) {
            m_lastSweep = now;
            std::erase_if(m_accounts, [&](const auto &entry) { return tokens(entry.second, now) >= kBurst; });
        }
        auto it = m_accounts.find(key);
        if (it == m_accounts.end()) {
            if (m_accounts.size() >= kMaxAccounts)
                return true; // more addresses than are kept: those not kept go unbounded
            it = m_accounts.emplace(key, Account{kBurst, now}).first;
        }
        Account &a = it->second;
        a.Tokens = tokens(a, now);
        a.Last = now;
        if (a.Tokens >= 1) {
            a.Tokens -= 1;
            return true;
        }
        m_refused.happened(peerKeyText(key));
        return false;
    }

private:
    static constexpr double kBurst = 256;
    static constexpr double kPerSecond = 64;
    static constexpr size_t kMaxAccounts = 65536;

    struct Account
    {
        double Tokens;
        Clock::time_point Last;
    };

    static double tokens(const Account &a, Clock::time_point now)
    {
        return std::min(kBurst, a.Tokens + std::chrono::duration<double>(now - a.Last).count() * kPerSecond);
    }

    std::mutex m_lock;
    std::unordered_map<std::string, Account> m_accounts;
    Clock::time_point m_lastSweep = Clock::now();
    RefusalNote m_refused{"more new TLS connections from an address than it may start; the surplus ends "
                          "unanswered",
                          true};
};

// Handshakes waiting for a thread, taken per address in turn: however many connections one
// address, or a flood from many, brings, each other address's next handshake waits for one of each
// address at most. When the queue is full, a newcomer takes the place of the oldest handshake of
// the address with the most waiting.
class HandshakeQueue
{
public:
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    // False when the queue is full and the peer's address has as many waiting as any: p stays the
    // caller's. Otherwise it is taken, and a handshake it displaced is handed to `displaced`.
    bool push(Parked &p, size_t bound, const std::function<void(Parked &)> &displaced)
    {
        std::string key = peerKey(p.Sock);
        if (m_size >= bound) {
            auto most = m_by.end();
            for (auto it = m_by.begin(); it != m_by.end(); ++it)
                if (most == m_by.end() || it->second.size() > most->second.size())
                    most = it;
            const auto mine = m_by.find(key);
            const size_t own = mine == m_by.end() ? 0 : mine->second.size();
            if (most == m_by.end() || most->second.size() <= own + 1)
                return false;
            Parked old = std::move(most->second.front());
            most->second.pop_front();
            --m_size;
            if (most->second.empty()) {
                std::erase(m_turns, most->first);
                m_by.erase(most);
            }
            displaced(old);
        }
        auto &line = m_by[key];
        if (line.empty())
            m_turns.push_back(key);
        line.push_back(std::move(p));
        p.Sock = -1;
        ++m_size;
        return true;
    }
    Parked pop()
    {
        const std::string key = std::move(m_turns.front());
        m_turns.pop_front();
        auto it = m_by.find(key);
        Parked p = std::move(it->second.front());
        it->second.pop_front();
        --m_size;
        if (it->second.empty())
            m_by.erase(it);
        else
            m_turns.push_back(key);
        return p;
    }
    template <class Each> void clear(Each each)
    {
        for (auto &[key, line] : m_by)
            for (Parked &p : line)
                each(p);
        m_by.clear();
        m_turns.clear();
        m_size = 0;
    }

private:
    std::unordered_map<std::string, std::deque<Parked>> m_by;
    std::deque<std::string> m_turns; // addresses with handshakes waiting, the next first
    size_t m_size = 0;
};

// Whether the peer has gone (closed its side or reset the connection): a handshake for it would be
// for nobody.
bool peerLeft(int sock)
{
    pollfd p{sock, short(POLLIN | POLLRDHUP), 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The connections that wait for a request, watched by one thread instead of a worker each: the
// lobby takes the request head, and a connection goes to a worker once its whole head has arrived,
// so silent or slow clients, however many, keep no worker from the others. TLS handshakes, by far the
// dearest part of that wait, run on a few threads of the lobby's own, with a queue and a budget per
// address: many at once stall neither the lobby nor the workers, and one address's flood leaves the
// others their handshakes.
class Lobby
{
public:
    // tls: the context of the connections' TLS, none for plain ones.
    Lobby(const ConnectionLimits &limits, httplib::TaskQueue &workers, SSL_CTX *tls,
          std::function<void(Parked)> serve)
        : m_limits(limits), m_workers(workers), m_tls(tls), m_serve(std::move(serve))
    {
        if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
        if (m_tls) {
            const unsigned shakers = std::clamp(std::thread::hardware_concurrency() / 2, 2U, 8U);
            for (unsigned i = 0; i < shakers; ++i)
                m_shakers.emplace_back([this] { shake(); });
        }
    }
    ~Lobby()
    {
        stop();
        for (const int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    // Ends the connection instead when the lobby is closed or full, or when it is a new TLS
    // connection beyond its address's budget.
    void park(Parked p)
    {
        if (m_tls && !p.Ssl && p.Served == 0 && !m_budget.admit(p.Sock)) {
            // Reset, so that the server keeps nothing of it (no time-wait state either).
            const linger reset{1, 0};
            (void)::setsockopt(p.Sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(p.Sock);
            return;
        }
        bool stopped = false;
        {
            std::lock_guard lock(m_lock);
            stopped = m_stopped;
            if (!m_stopped && m_count < kMaxParked) {
                ++m_count;
                m_arrived.push_back(std::move(p));
                p.Sock = -1;
            }
        }
        if (p.Sock >= 0) {
            if (!stopped)
                m_noRoom.happened();
            closeParked(p);
            return;
        }
        wake();
    }

    // Ends every waiting connection; later ones end at once.
    void stop()
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopped)
                return;
            m_stopped = true;
        }
        wake();
        m_shakeWake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &t : m_shakers)
            t.join();
        // What came after the server began to stop, once the threads had ended.
        std::lock_guard lock(m_lock);
        for (Parked &p : m_arrived)
            closeParked(p);
        m_arrived.clear();
        m_shaking.clear([](Parked &p) { closeParked(p); });
    }

private:
    static constexpr qsizetype kMaxParked = 20000;
    static constexpr size_t kMaxShaking = 1024; // handshakes waiting for a thread

    void wake()
    {
        const char c = 0;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], &c, 1);
    }

    bool stopping()
    {
        std::lock_guard lock(m_lock);
        return m_stopped || (m_limits.Stopping && m_limits.Stopping->load());
    }

    void run()
    {
        std::vector<Parked> waiting;
        // Whether a connection is looked at without waiting for its socket: one that just came may
        // have its bytes already, or TLS may hold them aside, where no poll sees them.
        std::vector<char> lookNow;
        std::vector<pollfd> fds;
        while (!stopping()) {
            lookNow.assign(waiting.size(), 0);
            {
                std::lock_guard lock(m_lock);
                for (Parked &p : m_arrived) {
                    lookNow.push_back(p.LookAtOnce ? 1 : 0);
                    p.LookAtOnce = true;
                    waiting.push_back(std::move(p));
                }
                m_arrived.clear();
            }
            fds.assign(1, pollfd{m_wake[0], POLLIN, 0});
            // Short, so that a stopping server ends its waiting connections at once.
            qint64 wait = std::find(lookNow.begin(), lookNow.end(), 1) != lookNow.end() ? 0 : 100;
            for (const Parked &p : waiting) {
                fds.push_back(pollfd{p.Sock, short(p.WantWrite ? POLLOUT : POLLIN), 0});
                wait = std::min(wait, std::max<qint64>(0, msUntil(p.Deadline)));
            }
            if (::poll(fds.data(), nfds_t(fds.size()), int(wait)) < 0 && errno != EINTR)
                qCWarning(lcHttp) << "http server: waiting connections not watched:" << strerror(errno);
            char sink[64];
            while (m_wake[0] >= 0 && ::read(m_wake[0], sink, sizeof sink) > 0) {
            }
            std::vector<Parked> still;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                Parked &p = waiting[i];
                const bool ready =
                    lookNow[i] || (fds[i + 1].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0;
                if (ready && m_tls && !(p.Ssl && SSL_is_init_finished(p.Ssl))) {
                    toHandshake(p);
                    continue;
                }
                const bool ended = ready && !(m_tls ? advanceTls(p) : readHead(p));
                if (settle(p, ready, ended))
                    still.push_back(std::move(p));
            }
            waiting = std::move(still);
        }
        std::lock_guard lock(m_lock);
        for (Parked &p : m_arrived)
            waiting.push_back(std::move(p));
        m_arrived.clear();
        for (Parked &p : waiting)
            closeParked(p);
        m_count = 0;
    }

    // After a look at a connection (looked: its bytes were taken; ended: it closed or failed): it
    // ends, goes to a worker once its whole head is there, or waits on (true: it stays the caller's).
    bool settle(Parked &p, bool looked, bool ended)
    {
        const bool begun = looked && !ended && (!m_tls || SSL_is_init_finished(p.Ssl)) &&
                           headComplete(p.Head, m_limits.MaxHeadBytes);
        if (ended || (!begun && msUntil(p.Deadline) <= 0)) {
            // A kept connection that ends idle between its requests is no fault: only one that
            // began a request, or a new one that never brought its first, is told of.
            if (!ended && (p.Served == 0 || !p.Head.isEmpty()))
                qCInfo(lcHttp) << "http server: a connection sent no whole request in time; connection ended";
            closeParked(p);
            leave();
            return false;
        }
        if (begun) {
            leave();
            m_workers.enqueue([this, p = std::move(p)]() mutable { m_serve(std::move(p)); });
            return false;
        }
        return true;
    }

    // Hands a connection whose handshake can go on to the handshake threads; ends it when too many
    // wait for them already.
    void toHandshake(Parked &p)
    {
        std::vector<Parked> displaced;
        {
            std::lock_guard lock(m_lock);
            if (!m_stopped)
                (void)m_shaking.push(p, kMaxShaking,
                                     [&](Parked &old) { displaced.push_back(std::move(old)); });
        }
        for (Parked &old : displaced) {
            m_tooManyShaking.happened();
            closeParked(old);
            leave();
        }
        if (p.Sock < 0) {
            m_shakeWake.notify_one();
            return;
        }
        m_tooManyShaking.happened();
        closeParked(p);
        leave();
    }

    // A handshake thread: takes the next step of a connection's handshake, and of its head once the
    // handshake is done; then the connection waits in the lobby again, or goes on as settle says.
    void shake()
    {
        for (;;) {
            Parked p;
            {
                std::unique_lock lock(m_lock);
                m_shakeWake.wait(lock, [this] { return m_stopped || !m_shaking.empty(); });
                if (m_stopped)
                    return;
                p = m_shaking.pop();
            }
            // One whose time ran out while it waited for a thread, or whose peer left meanwhile,
            // costs no handshake.
            const bool late = msUntil(p.Deadline) <= 0;
            const bool gone = !late && !(p.Ssl && SSL_is_init_finished(p.Ssl)) && peerLeft(p.Sock);
            const bool ended = gone || (!late && !advanceTls(p));
            if (!settle(p, !late, ended))
                continue;
            p.LookAtOnce = false; // all that had come was read: it waits for its socket
            {
                std::lock_guard lock(m_lock);
                if (!m_stopped) {
                    m_arrived.push_back(std::move(p));
                    p.Sock = -1;
                }
            }
            if (p.Sock >= 0)
                closeParked(p);
            else
                wake();
        }
    }

    // Takes what arrived of the head; false when the peer closed or failed.
    bool readHead(Parked &p) const
    {
        char buffer[4096];
        while (!headComplete(p.Head, m_limits.MaxHeadBytes)) {
            const ssize_t r = ::recv(p.Sock, buffer, sizeof buffer, 0);
            if (r > 0) {
                p.Head.append(buffer, qsizetype(r));
                continue;
            }
            return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
        return true;
    }

    // Runs the TLS handshake as far as the bytes that came allow, then takes what arrived of the
    // head; false when the peer closed or failed.
    bool advanceTls(Parked &p) const
    {
        if (!p.Ssl) {
            ERR_clear_error(); // a failure to make the connection is reported from the queue
            p.Ssl = SSL_new(m_tls);
            if (!p.Ssl || SSL_set_fd(p.Ssl, p.Sock) != 1) {
                qCWarning(lcHttp) << "http server: no TLS for a connection:"
                                  << ERR_error_string(ERR_get_error(), nullptr);
                return false;
            }
            SSL_set_accept_state(p.Ssl);
        }
        p.WantWrite = false;
        if (!SSL_is_init_finished(p.Ssl)) {
            const int r = tlsCall([&] { return SSL_do_handshake(p.Ssl); });
            if (r != 1)
                return tlsWaits(p, r);
        }
        char buffer[16384];
        while (!headComplete(p.Head, m_limits.MaxHeadBytes)) {
            const int r = tlsCall([&] { return SSL_read(p.Ssl, buffer, int(sizeof buffer)); });
            if (r <= 0)
                return tlsWaits(p, r);
            p.Head.append(buffer, qsizetype(r));
        }
        return true;
    }

    // After a TLS call that did not complete: whether it only waits for the socket.
    static bool tlsWaits(Parked &p, int result)
    {
        switch (SSL_get_error(p.Ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return true;
        case SSL_ERROR_WANT_WRITE:
            p.WantWrite = true;
            return true;
        default:
            ERR_clear_error(); // a failed handshake or a closed peer: nothing to report
            return false;
        }
    }

    void leave()
    {
        std::lock_guard lock(m_lock);
        --m_count;
    }

    const ConnectionLimits &m_limits;
    httplib::TaskQueue &m_workers;
    SSL_CTX *m_tls;
    std::function<void(Parked)> m_serve;
    HandshakeBudget m_budget;
    RefusalNote m_noRoom{"no room for another waiting connection"};
    RefusalNote m_tooManyShaking{"too many TLS handshakes waiting"};
    std::mutex m_lock;
    std::vector<Parked> m_arrived;
    HandshakeQueue m_shaking; // handshakes waiting for a thread
    std::condition_variable m_shakeWake;
    std::vector<std::thread> m_shakers;
    qsizetype m_count = 0;
    bool m_stopped = false;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Workers that take the next task in the order they became idle, the last first: a few requests
// at a time keep to a few threads, whose database connections, caches and stacks stay warm,
// instead of passing through every worker in turn. Tasks no idle worker takes wait in order.
class RecentFirstPool final : public httplib::TaskQueue
{
public:
    explicit RecentFirstPool(size_t workers)
    {
        m_slots.reserve(workers);
        for (size_t i = 0; i < workers; ++i)
            m_slots.push_back(std::make_unique<Slot>());
        for (size_t i = 0; i < workers; ++i)
            m_threads.emplace_back([this, slot = m_slots[i].get()] { work(*slot); });
    }
    ~RecentFirstPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock lock(m_lock);
        if (m_idle.empty()) {
            m_tasks.push_back(std::move(fn));
            return;
        }
        Slot *slot = m_idle.back();
        m_idle.pop_back();
        slot->Task = std::move(fn);
        lock.unlock();
        slot->Wake.notify_one();
    }

    // Whether tasks wait for a worker to become idle.
    bool tasksWaiting()
    {
        std::lock_guard lock(m_lock);
        return !m_tasks.empty();
    }

    // Runs the tasks still waiting, then ends the workers.
    void shutdown() override
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        for (const auto &slot : m_slots)
            slot->Wake.notify_one();
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    struct Slot
    {
        std::condition_variable Wake;
        std::function<void()> Task; // handed over by enqueue, under the pool's lock
    };

    void work(Slot &slot)
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_lock);
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                } else if (m_stopping) {
                    return;
                } else {
                    m_idle.push_back(&slot);
                    slot.Wake.wait(lock, [&] { return bool(slot.Task) || m_stopping; });
                    if (!slot.Task) {
                        // Stopping: no task was handed over, so this slot left the idle list
                        // only if enqueue took it, which it did not.
                        m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), &slot), m_idle.end());
                        continue;
                    }
                    task = std::move(slot.Task);
                    slot.Task = nullptr;
                }
            }
            task();
        }
    }

    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    std::vector<Slot *> m_idle; // the most recently idle last
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// The server's workers and its lobby: connections come from the listener to a worker, which
// hands them to the lobby whenever they have no request to serve.
class LobbyQueue final : public httplib::TaskQueue
{
public:
    LobbyQueue(size_t workers, const ConnectionLimits &limits, SSL_CTX *tls,
               std::function<void(Parked)> serve)
        : m_workers(workers), m_lobby(limits, m_workers, tls, std::move(serve))
    {}
    void enqueue(std::function<void()> fn) override { m_workers.enqueue(std::move(fn)); }
    void shutdown() override
    {
        m_lobby.stop();
        m_workers.shutdown();
    }
    Lobby &lobby() { return m_lobby; }
    bool tasksWaiting() { return m_workers.tasksWaiting(); }

private:
    RecentFirstPool m_workers;
    Lobby m_lobby;
};

template <class Base> class LimitedServer final : public Base
{
public:
    template <class... Args>
    explicit LimitedServer(ConnectionLimits limits, Args &&...args)
        : Base(std::forward<Args>(args)...), m_limits(std::move(limits))
    {
        const size_t workers =
            m_limits.Workers > 0 ? size_t(m_limits.Workers) : size_t(CPPHTTPLIB_THREAD_POOL_COUNT);
        this->new_task_queue = [this, workers] {
            SSL_CTX *tls = nullptr;
            if constexpr (std::is_same_v<Base, httplib::SSLServer>)
                tls = this->ssl_context();
            m_queue = new LobbyQueue(workers, m_limits, tls, [this](Parked p) { serve(std::move(p)); });
            return m_queue;
        };
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        const int flags = fcntl(sock, F_GETFL, 0);
        if (flags >= 0)
            (void)fcntl(sock, F_SETFL, flags | O_NONBLOCK); // a failure leaves waits to the read time-out
        Parked p;
        p.Sock = sock;
        p.Deadline =
            Clock::now() + std::chrono::milliseconds(m_limits.HeadTimeoutMs > 0 ? m_limits.HeadTimeoutMs
                                                                                : m_limits.KeepAliveMs);
        serve(std::move(p));
        return true;
    }

    // Serves the connection's requests while their heads come whole; without one it waits in the
    // lobby, and comes back here when its next request's head has come. A head that is on its way
    // is waited for briefly first, unless requests wait for a worker.
    void serve(Parked p)
    {
        // A new TLS connection's handshake is the lobby's.
        if (!headComplete(p.Head, m_limits.MaxHeadBytes) && !p.Ssl && m_tls) {
            m_queue->lobby().park(std::move(p));
            return;
        }
        const int sock = p.Sock;
        SSL *ssl = p.Ssl;
        bool unread = false;
        ConnectionStream stream(sock, ssl, m_limits, std::move(p.Head));
        for (qint32 served = p.Served; served < m_limits.KeepAliveRequests; ++served) {
            // Not the whole head of the next request yet: the connection waits without its worker.
            if (!headComplete(stream.unread(), m_limits.MaxHeadBytes) && !awaitNext(stream)) {
                Parked next;
                next.Sock = sock;
                next.Ssl = ssl;
                next.Served = served;
                // A new connection keeps the deadline it came with.
                next.Deadline =
                    served == p.Served
                        ? p.Deadline
                        : Clock::now() + std::chrono::milliseconds(
                                             m_limits.HeadTimeoutMs > 0
                                                 ? std::min(m_limits.KeepAliveMs, m_limits.HeadTimeoutMs)
                                                 : m_limits.KeepAliveMs);
                next.Head = stream.takeUnread();
                m_queue->lobby().park(std::move(next));
                return;
            }
            if (const int refusal = headRefusal(stream.unread(), m_limits.MaxHeadBytes)) {
                // Answered, so that the client learns why; its head is not read further.
                qCDebug(lcHttp) << "http server: a request head was too long; answered" << refusal;
                unread = stream.refuseHead(refusal);
                break;
            }
            stream.beginRequest();
            bool closed = false;
            const bool last = served + 1 == m_limits.KeepAliveRequests;
            // The stream gives leave to send the body when it is first read (see above).
            t_answering = &stream;
            const bool answered = this->process_request(stream, last, closed, [ssl](httplib::Request &req) {
                req.ssl = ssl;
                req.headers.erase("Expect");
            }) && stream.flush();
            t_answering = nullptr;
            if (answered && stream.bodyLeftUnread()) {
                unread = true;
                break;
            }
            if (!answered || closed)
                break;
        }
        if (ssl) {
            (void)SSL_shutdown(ssl); // the peer's close notification is not waited for
            SSL_free(ssl);
            ERR_clear_error(); // a peer already gone: nothing to report, nothing to leave behind
        }
        if (unread)
            lingeringClose(sock);
        else
            ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }

    // The brief wait for the next request's head, which a stopping server and requests waiting for
    // a worker do without.
    bool awaitNext(ConnectionStream &stream)
    {
        if (m_limits.NextRequestWaitMs <= 0 || (m_limits.Stopping && m_limits.Stopping->load()) ||
            m_queue->tasksWaiting())
            return false;
        return stream.awaitHead(m_limits.NextRequestWaitMs);
    }

    ConnectionLimits m_limits;
    bool m_tls = std::is_same_v<Base, httplib::SSLServer>;
    LobbyQueue *m_queue = nullptr; // the listener's task queue, made when it starts listening
};

} // namespace

void setAnswerReason(const QByteArray &reason)
{
    if (t_answering)
        t_answering->setReason(reason);
}

std::unique_ptr<httplib::Server> makeLimitedServer(const ServerSettings &s, ConnectionLimits limits)
{
    if (!s.Tls)
        return std::make_unique<LimitedServer<httplib::Server>>(std::move(limits));
    const QByteArray cert = QFile::encodeName(s.CertFile), key = QFile::encodeName(s.KeyFile),
                     ca = QFile::encodeName(s.CaFile), caPath = QFile::encodeName(s.CaPath);
    auto server = std::make_unique<LimitedServer<httplib::SSLServer>>(
        std::move(limits), cert.constData(), key.constData(), ca.isEmpty() ? nullptr : ca.constData(),
        caPath.isEmpty() ? nullptr : caPath.constData(),
        s.KeyPassword.isEmpty() ? nullptr : s.KeyPassword.constData());
    SSL_CTX *tls = server->is_valid() ? server->ssl_context() : nullptr;
    if (!tls)
        return server;
    ERR_clear_error(); // the failures below are read from the queue
    if (!s.CipherList.isEmpty() && SSL_CTX_set_cipher_list(tls, s.CipherList.constData()) != 1) {
        qCWarning(lcHttp) << "http server: the TLS cipher list names no cipher:" << s.CipherList
                          << ERR_error_string(ERR_get_error(), nullptr);
        return nullptr;
    }
    if (s.VerifyDepth >= 0)
        SSL_CTX_set_verify_depth(tls, s.VerifyDepth);
    return server;
}

} // namespace zq::http::detail
