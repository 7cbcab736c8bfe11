#pragma once

#include <atomic>
#include <thread>

namespace zq::test {

// A port on 127.0.0.1 that takes each connection, reads the request's head and closes the
// connection without a word, like a server that crashes while serving.
class ClosingPeer
{
public:
    ClosingPeer();
    ~ClosingPeer();
    ClosingPeer(const ClosingPeer &) = delete;
    ClosingPeer &operator=(const ClosingPeer &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    void acceptLoop();

    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
};

} // namespace zq::test
