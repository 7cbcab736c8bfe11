/*
 * Runs a listener and one acceptor thread that serves connections one after another. The
 * constructor makes the wake pipe, then the listener, and starts the thread last, so the loop
 * finds both descriptors ready. The destructor wakes and joins the thread before it closes the
 * descriptors that the thread polls.
 */
#include "support/ClosingPeer.h"

#include "support/LoopbackSocket.h"

#include <QtCore/QByteArray>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zq::test {

ClosingPeer::ClosingPeer()
{
    if (::pipe(m_wake) != 0)
        return;
    m_listener = listenOnLoopback(m_port);
    if (m_listener < 0)
        return;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

ClosingPeer::~ClosingPeer()
{
    if (m_wake[1] >= 0)
        ::close(m_wake[1]); // the acceptor polls the reading end and ends
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (int fd : {m_listener, m_wake[0]})
        if (fd >= 0)
            ::close(fd);
}

void ClosingPeer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        ++m_connections;
        // Read until the head of the request is in (or a second passes), then hang up.
        QByteArray head;
        char buffer[4096];
        pollfd in = {client, POLLIN, 0};
        // The head may arrive in pieces, and the one-second wait starts anew for each of them.
        while (!head.contains("\r\n\r\n") && ::poll(&in, 1, 1000) > 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, n);
        }
        ::close(client);
    }
}

} // namespace zq::test
