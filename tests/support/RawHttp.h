#pragma once

// Clients that no well-behaved program is: a raw connection that sends what the test says (plain
// or over TLS), and clients that send a request head a byte at a time; and a server that sends its
// answer so.

#include <QtCore/QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::test {

// A TCP connection to 127.0.0.1.
class RawConnection
{
public:
    explicit RawConnection(qint32 port);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    bool connected() const { return m_connected; }
    bool send(const QByteArray &bytes);
    // Everything until the peer closes, or what came before a wait of waitMs without more.
    QByteArray receiveAll(int waitMs = 10000);

private:
    int m_sock;
    bool m_connected = false;
};

// A TLS connection to 127.0.0.1 whose handshake is done (within ten seconds), without a check of
// the server's certificate. With tls12Ciphers, over TLS 1.2 offering only those ciphers.
class TlsConnection
{
public:
    explicit TlsConnection(qint32 port, const QByteArray &tls12Ciphers = {});
    ~TlsConnection();
    TlsConnection(const TlsConnection &) = delete;
    TlsConnection &operator=(const TlsConnection &) = delete;
    bool connected() const { return m_tls != nullptr; }
    bool send(const QByteArray &bytes);
    // Everything until the peer closes, or what came before a wait of waitMs without more.
    QByteArray receiveAll(int waitMs = 10000);

private:
    struct Tls; // the library's connection
    int m_sock;
    std::unique_ptr<Tls> m_tls;
};

// Clients that each send a request head one byte every intervalMs, until they are stopped or
// the server ends their connection.
class SlowClients
{
public:
    SlowClients(qint32 port, int count, int intervalMs);
    ~SlowClients();
    SlowClients(const SlowClients &) = delete;
    SlowClients &operator=(const SlowClients &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Connections to 127.0.0.1 from another loopback address (127.0.0.2) that each send a recorded TLS
// client hello and close at once, about perSecond of them a second, until stopped: a flood that costs
// its sender no cryptography and the server a handshake each.
class HelloFlood
{
public:
    // With addresses above 1, from that many addresses (127.0.1.1 and on) in turn.
    HelloFlood(qint32 port, int perSecond, int addresses = 1);
    ~HelloFlood();
    HelloFlood(const HelloFlood &) = delete;
    HelloFlood &operator=(const HelloFlood &) = delete;

    // Hellos sent so far.
    qint64 sent() const { return m_sent; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::vector<std::thread> m_threads;
};

// An HTTP peer on 127.0.0.1 that answers every request with a body of `bytes` bytes sent one byte
// every intervalMs, as a slow or stuck server does, until it is stopped or the client goes.
class DrippingHttpPeer
{
public:
    DrippingHttpPeer(int intervalMs, int bytes);
    ~DrippingHttpPeer();
    DrippingHttpPeer(const DrippingHttpPeer &) = delete;
    DrippingHttpPeer &operator=(const DrippingHttpPeer &) = delete;

    // 0 when no socket could be bound.
    qint32 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    QByteArray url(const char *path = "/") const;
    // Body bytes sent so far on all connections.
    qint64 sent() const { return m_sent; }

private:
    void serve(int connection);

    int m_listener = -1;
    qint32 m_port = 0;
    int m_intervalMs;
    int m_bytes;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

} // namespace zq::test
