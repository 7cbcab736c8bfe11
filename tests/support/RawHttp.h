#pragma once

// Clients that no well-behaved program is: a raw connection that sends what the test says (plain
// or over TLS), and clients that send a request head a byte at a time.

#include <QtCore/QByteArray>

#include <atomic>
#include <memory>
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
// the server's certificate.
class TlsConnection
{
public:
    explicit TlsConnection(qint32 port);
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

} // namespace zq::test
