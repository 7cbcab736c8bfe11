#include "support/LoopbackPeers.h"

#include "support/ChildProcess.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zq::test {

namespace {

int bindLoopbackUdp(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The port stays 0 in the zeroed address, which makes the kernel choose a free one;
    // getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

UdpReceiver::UdpReceiver()
{
    m_socket = bindLoopbackUdp(m_port);
}

UdpReceiver::~UdpReceiver()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QByteArray UdpReceiver::receive(int timeoutMs)
{
    if (m_socket < 0)
        return {};
    pollfd p{m_socket, POLLIN, 0};
    // A timeout and a failed poll both give an empty result.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    // Larger than the biggest UDP payload, so no datagram is cut short.
    QByteArray buffer(65536, Qt::Uninitialized);
    const ssize_t n = ::recv(m_socket, buffer.data(), size_t(buffer.size()), 0);
    return n > 0 ? buffer.left(n) : QByteArray();
}

int freeUdpPort()
{
    int port = 0;
    const int fd = bindLoopbackUdp(port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

SnmpTrapReceiver::SnmpTrapReceiver(const QByteArray &community)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("snmptrapd"));
    // The second search covers a PATH that lacks the system program folder, as is common for
    // ordinary users.
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("snmptrapd"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty() || !m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("snmptrapd.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArrayLiteral("authCommunity log ") + community + '\n');
    // Closing flushes the configuration to disk before the program starts and reads it.
    file.close();

    // freeUdpPort releases the port before the program binds it, so another process can take it in
    // between. Each attempt therefore picks a new port, up to five times.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
        const int port = freeUdpPort();
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), m_dir.path());
        env.insert(QStringLiteral("MIBS"), QString());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        EndWithTheTest(*process);
        // The program stays in the foreground, so QProcess watches the receiver itself, and it
        // logs to standard output, where the traps are read. It reads no configuration but the one
        // given.
        process->start(program, {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-n"),
                                 QStringLiteral("-On"), QStringLiteral("-C"), QStringLiteral("-c"), config,
                                 QStringLiteral("-p"), m_dir.filePath(QStringLiteral("snmptrapd.pid")),
                                 QStringLiteral("udp:127.0.0.1:%1").arg(port)});
        if (!process->waitForStarted(5000))
            continue;
        // Ready once it says so; a taken port ends the process instead.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && process->state() == QProcess::Running &&
               !m_output.contains("NET-SNMP version")) {
            process->waitForReadyRead(100);
            m_output += process->readAll();
        }
        if (process->state() == QProcess::Running && m_output.contains("NET-SNMP version")) {
            m_port = port;
            m_process = std::move(process);
        } else {
            process->kill();
            process->waitForFinished(2000);
            // Text of a failed attempt must not count as the ready message of the next one.
            m_output.clear();
        }
    }
}

SnmpTrapReceiver::~SnmpTrapReceiver()
{
    // The program gets three seconds to end in order before it is killed.
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QByteArray SnmpTrapReceiver::waitForOutput(const QByteArray &text, int timeoutMs)
{
    if (!m_process)
        return m_output;
    QDeadlineTimer deadline(timeoutMs);
    // The output gathers from the start of the program and is not cleared between calls, so text
    // that came earlier matches at once. On a timeout the caller gets what has arrived so far and
    // must check it for the text.
    while (!m_output.contains(text) && !deadline.hasExpired()) {
        m_process->waitForReadyRead(100);
        m_output += m_process->readAll();
    }
    return m_output;
}

} // namespace zq::test
