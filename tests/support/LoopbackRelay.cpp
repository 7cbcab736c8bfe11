/*
 * Passes TCP connections on loopback to a target port, with one accepting thread and one further
 * thread for each connection passed on. The accepting thread either parks a new connection in the
 * held list or starts a relay for it, and the mutex guards that choice together with the list. The
 * threads also poll the reading end of one pipe: nothing is written to it, closing its other end
 * is the signal to stop.
 */
#include "support/LoopbackRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zq::test {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
}

// Writes all of the bytes; false when the peer is gone.
bool sendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        // send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
        // lost peer into an error return instead of a SIGPIPE, which would end the test program.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

LoopbackRelay::LoopbackRelay(int targetPort) : m_targetPort(targetPort)
{
    if (::pipe(m_wake) != 0)
        return;
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;
    // Set only once the socket listens, so clients can connect to a nonzero port.
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackRelay::~LoopbackRelay()
{
    if (m_wake[1] >= 0)
        ::close(m_wake[1]); // every thread polls the reading end and ends
    // The acceptor goes first: after its end m_relays no longer grows and can be walked without
    // the lock.
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread &t : m_relays)
        t.join();
    closeHeld();
    for (int fd : {m_listener, m_wake[0]})
        if (fd >= 0)
            ::close(fd);
}

void LoopbackRelay::holdNewConnections()
{
    std::lock_guard lock(m_mutex);
    m_hold = true;
}

void LoopbackRelay::waitForHeld(int count)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return int(m_held.size()) >= count; });
}

void LoopbackRelay::closeHeld()
{
    std::lock_guard lock(m_mutex);
    for (int fd : m_held)
        ::close(fd);
    m_held.clear();
}

void LoopbackRelay::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // The flag is read after accept, so a connection still queued when holdNewConnections() is
        // called is held too.
        std::lock_guard lock(m_mutex);
        if (m_hold) {
            m_held.push_back(client);
            m_changed.notify_all();
        } else {
            m_relays.emplace_back([this, client] { relay(client); });
        }
    }
}

void LoopbackRelay::relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopback(m_targetPort);
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        char buffer[16384];
        for (;;) {
            pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || fds[2].revents)
                break;
            // A closed side counts as an event as well: recv then returns 0 and both sides are
            // closed, even if the other still had data to send.
            const int from = fds[0].revents ? client : server;
            const int to = from == client ? server : client;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(to, buffer, n))
                break;
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace zq::test
