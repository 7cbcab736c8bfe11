/*
 * Drives a server under test over loopback sockets, from ordinary exchanges to stalled requests
 * and floods of handshakes, and plays a slow HTTP server for clients under test. The two
 * connection classes work on the caller's thread and report failure through connected() and the
 * result of send(), without throwing. The other classes start their threads in the constructor and
 * run until the destructor sets m_stop and joins them, so an object's lifetime is the length of
 * the load. Their threads look at m_stop between short steps, which keeps that join brief.
 */
#include "support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace zq::test {

namespace {

// Takes the result of socket() unchecked: a descriptor of -1 gives false here, so callers need
// only one test for both failures.
bool connectLoopback(int sock, qint32 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// A client hello as a TLS client sends it first, made once.
QByteArray recordedClientHello()
{
    // The handshake runs against two memory buffers instead of a socket: OpenSSL writes its hello
    // to one, finds the other empty and stops there, which leaves exactly the first flight to
    // copy.
    QByteArray hello;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    if (ssl && in && out) {
        // After the hand-over both pointers are cleared, so the BIO_free calls below do nothing.
        // If SSL_new failed they still hold the buffers and free them.
        SSL_set_bio(ssl, in, out); // the connection owns both now
        in = out = nullptr;
        SSL_set_connect_state(ssl);
        (void)SSL_do_handshake(ssl); // waits for the server's answer, with the hello written
        char *data = nullptr;
        const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &data);
        // Copies the bytes, since data points into a buffer that SSL_free releases.
        hello = QByteArray(data, qsizetype(size));
    }
    BIO_free(in);
    BIO_free(out);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // The unfinished handshake may leave entries in OpenSSL's error queue, which belongs to the
    // thread and would otherwise be seen by its next TLS call.
    ERR_clear_error();
    return hello;
}

} // namespace

RawConnection::RawConnection(qint32 port) : m_sock(::socket(AF_INET, SOCK_STREAM, 0))
{
    m_connected = connectLoopback(m_sock, port);
}

RawConnection::~RawConnection()
{
    if (m_sock >= 0)
        ::close(m_sock);
}

bool RawConnection::send(const QByteArray &bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into a false result; without it SIGPIPE
    // would end the test program.
    return ::send(m_sock, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray RawConnection::receiveAll(int waitMs)
{
    QByteArray got;
    char buf[4096];
    for (;;) {
        // The wait starts anew for each chunk, so waitMs limits the silence between chunks and not
        // the whole call. A peer that sends something every second keeps a call with 10000 going.
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return got;
        const ssize_t n = ::recv(m_sock, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative value an error such as a reset; both return what
        // arrived before.
        if (n <= 0)
            return got;
        got.append(buf, n);
    }
}

// Keeps OpenSSL's types out of the header and lets the unique_ptr free the connection.
struct TlsConnection::Tls
{
    SSL *Ssl;
    ~Tls() { SSL_free(Ssl); }
};

TlsConnection::TlsConnection(qint32 port, const QByteArray &tls12Ciphers)
    : m_sock(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (!connectLoopback(m_sock, port))
        return;
    // A server that never answers the handshake fails it instead of hanging the test.
    const timeval limit{10, 0};
    ::setsockopt(m_sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    // The cipher list covers TLS 1.2 and below only, so the version is capped as well; otherwise
    // TLS 1.3 could be agreed with a suite outside the list. If either call fails, the null
    // context carries through to a connection that reports itself as not connected.
    if (ctx && !tls12Ciphers.isEmpty() &&
        (SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 ||
         SSL_CTX_set_cipher_list(ctx, tls12Ciphers.constData()) != 1)) {
        SSL_CTX_free(ctx);
        ctx = nullptr;
    }
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    SSL_CTX_free(ctx); // the connection keeps its own reference
    if (ssl && SSL_set_fd(ssl, m_sock) == 1 && SSL_connect(ssl) == 1) {
        m_tls.reset(new Tls{ssl});
        return;
    }
    // The socket stays open after a failed handshake; the destructor closes it, as SSL_set_fd
    // leaves the descriptor to its caller.
    ERR_clear_error();
    SSL_free(ssl);
}

TlsConnection::~TlsConnection()
{
    // The TLS object goes first because it still refers to the descriptor closed next.
    m_tls.reset();
    if (m_sock >= 0)
        ::close(m_sock);
}

bool TlsConnection::send(const QByteArray &bytes)
{
    return m_tls && SSL_write(m_tls->Ssl, bytes.constData(), int(bytes.size())) == bytes.size();
}

QByteArray TlsConnection::receiveAll(int waitMs)
{
    QByteArray got;
    char buf[4096];
    while (m_tls) {
        pollfd p{m_sock, POLLIN, 0};
        // poll sees only the socket, not bytes OpenSSL has already decrypted. Of a 16384-byte
        // record the first read takes 4096; the other 12288 wait inside the library, and polling
        // for them could sit out waitMs for nothing.
        if (SSL_pending(m_tls->Ssl) == 0 && ::poll(&p, 1, waitMs) <= 0)
            return got;
        const int n = SSL_read(m_tls->Ssl, buf, int(sizeof buf));
        if (n <= 0) {
            ERR_clear_error();
            return got;
        }
        got.append(buf, n);
    }
    return got;
}

SlowClients::SlowClients(qint32 port, int count, int intervalMs)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, port, intervalMs] {
            RawConnection raw(port);
            // The head has no closing blank line, so the request is never complete. Its roughly
            // 100,000 bytes last about 1000 seconds at 10 ms each.
            const QByteArray head = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(100000, 'p');
            for (qsizetype at = 0; at < head.size() && !m_stop && raw.send(head.mid(at, 1)); ++at)
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        });
}

SlowClients::~SlowClients()
{
    m_stop = true;
    for (std::thread &t : m_threads)
        t.join();
}

HelloFlood::HelloFlood(qint32 port, int perSecond, int addresses)
{
    static const QByteArray hello = recordedClientHello();
    constexpr int kThreads = 2;
    // Each thread carries half the rate: for 100 a second the interval is 20,000 microseconds, 50
    // hellos per thread. qMax keeps a rate of zero from dividing by zero.
    const auto every = std::chrono::microseconds(1000000LL * kThreads / qMax(1, perSecond));
    for (int i = 0; i < kThreads; ++i)
        m_threads.emplace_back([this, port, every, addresses, i] {
            auto next = std::chrono::steady_clock::now();
            int turn = i;
            while (!m_stop) {
                const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr =
                    htonl(addresses > 1 ? (127U << 24) + (1U << 8) + 1 + uint32_t(turn++ % addresses)
                                        : INADDR_LOOPBACK + 1);
                if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
                    connectLoopback(sock, port) &&
                    ::send(sock, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == hello.size())
                    ++m_sent;
                if (sock >= 0)
                    ::close(sock);
                // Counting from the previous due time, not from now, keeps the time spent
                // connecting from lowering the rate.
                next += every;
                std::this_thread::sleep_until(next); // the pace of the flood, not a wait for anything
            }
        });
}

HelloFlood::~HelloFlood()
{
    m_stop = true;
    for (std::thread &t : m_threads)
        t.join();
}

DrippingHttpPeer::DrippingHttpPeer(int intervalMs, int bytes) : m_intervalMs(intervalMs), m_bytes(bytes)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // Binding to port zero lets the system choose; getsockname then reads the choice back. Any
    // failure leaves m_port at 0 and no thread started.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::lock_guard lock(m_lock);
            m_connections.emplace_back([this, connection] { serve(connection); });
        }
    });
}

DrippingHttpPeer::~DrippingHttpPeer()
{
    {
        // The flag changes under the lock so that a serve thread cannot test it, miss the
        // notification and then sleep a full interval.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The acceptor is joined first because it adds to m_connections; afterwards the list can be
    // walked without the lock.
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread &t : m_connections)
        t.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray DrippingHttpPeer::url(const char *path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

void DrippingHttpPeer::serve(int connection)
{
    QByteArray head;
    char buf[4096];
    while (!head.contains("\r\n\r\n") && !m_stop) {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, 50) < 0)
            break;
        // No events means the 50 ms ran out: go round to look at m_stop again.
        if (p.revents == 0)
            continue;
        const ssize_t n = ::recv(connection, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, n);
    }
    const QByteArray answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(m_bytes) +
        "\r\n\r\n";
    bool open = head.contains("\r\n\r\n") &&
                ::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) == answer.size();
    for (int i = 0; open && i < m_bytes; ++i) {
        open = ::send(connection, "x", 1, MSG_NOSIGNAL) == 1;
        if (open)
            ++m_sent;
        std::unique_lock lock(m_lock);
        // The wait releases m_lock, so other connections and the acceptor carry on meanwhile. It
        // also follows the last byte: 5 bytes at 100 ms hold the connection for about half a
        // second.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop.load(); }))
            break;
    }
    ::close(connection);
}

} // namespace zq::test
