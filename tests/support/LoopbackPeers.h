#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace zq::test {

// A UDP socket on 127.0.0.1 that receives datagrams (a syslog server's side).
class UdpReceiver
{
public:
    UdpReceiver();
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver &) = delete;
    UdpReceiver &operator=(const UdpReceiver &) = delete;

    // 0 when no socket could be bound.
    int port() const { return m_port; }
    // The next datagram, or an empty array after timeoutMs without one.
    QByteArray receive(int timeoutMs = 5000);

private:
    int m_socket = -1;
    int m_port = 0;
};

// A free UDP port on 127.0.0.1 at the time of asking (0 when none).
int freeUdpPort();

// snmptrapd started in a temporary folder with its own configuration on a loopback port,
// printing the traps it accepts on its standard output. Only traps with the given community
// are accepted.
class SnmpTrapReceiver
{
public:
    explicit SnmpTrapReceiver(const QByteArray &community);
    ~SnmpTrapReceiver();
    SnmpTrapReceiver(const SnmpTrapReceiver &) = delete;
    SnmpTrapReceiver &operator=(const SnmpTrapReceiver &) = delete;

    // False when snmptrapd is not installed or did not start; port() is then 0.
    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    // Waits until the output holds the text; the output so far either way.
    QByteArray waitForOutput(const QByteArray &text, int timeoutMs = 10000);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    int m_port = 0;
};

} // namespace zq::test
