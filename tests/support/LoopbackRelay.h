#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::test {

// A port on 127.0.0.1 that passes every connection on to a target port on 127.0.0.1 until told
// to hold new ones: those are accepted and then never answered, like a server that hangs. A
// client connecting then waits until its time-out, or until closeHeld() ends its connection.
// With target port 0 every connection is closed at once, like a server that crashes on each
// request.
class LoopbackRelay
{
public:
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay &) = delete;
    LoopbackRelay &operator=(const LoopbackRelay &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }
    void holdNewConnections();
    // Blocks until this many connections are held.
    void waitForHeld(int count);
    // Closes the held connections: their clients see the peer go.
    void closeHeld();

private:
    void acceptLoop();
    void relay(int client);

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1}; // wakes the threads at destruction
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    std::vector<int> m_held;
    std::thread m_acceptor;
    std::vector<std::thread> m_relays; // added by the acceptor only
};

} // namespace zq::test
