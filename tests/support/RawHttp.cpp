#include "support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace zq::test {

RawConnection::RawConnection(qint32 port) : m_sock(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = m_sock >= 0 && ::connect(m_sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

RawConnection::~RawConnection()
{
    if (m_sock >= 0)
        ::close(m_sock);
}

bool RawConnection::send(const QByteArray &bytes)
{
    return ::send(m_sock, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray RawConnection::receiveAll(int waitMs)
{
    QByteArray got;
    char buf[4096];
    for (;;) {
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return got;
        const ssize_t n = ::recv(m_sock, buf, sizeof buf, 0);
        if (n <= 0)
            return got;
        got.append(buf, n);
    }
}

SlowClients::SlowClients(qint32 port, int count, int intervalMs)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, port, intervalMs] {
            RawConnection raw(port);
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

} // namespace zq::test
