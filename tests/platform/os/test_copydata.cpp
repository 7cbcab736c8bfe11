// The hand-over socket's bounds: idle and stalled senders are closed, records declaring too much
// together are refused, and a sender that delivers its record is served all the while.
#include "platform/os/CopyData.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zq {
namespace {

bool spinUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer limit(30000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray header(quint32 size)
{
    QByteArray bytes(os::copydata::kRequestMagic, 4);
    bytes.resize(os::copydata::kHeaderSize);
    qToLittleEndian<quint32>(1, bytes.data() + 4);
    qToLittleEndian<quint32>(size, bytes.data() + 8);
    return bytes;
}

using Sockets = std::vector<std::unique_ptr<QLocalSocket>>;

Sockets connectMany(const QString &path, int count)
{
    Sockets sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QLocalSocket>());
        sockets.back()->connectToServer(path);
    }
    return sockets;
}

bool allClosed(const Sockets &sockets)
{
    for (const auto &socket : sockets)
        if (socket->state() != QLocalSocket::UnconnectedState)
            return false;
    return true;
}

TEST(CopyDataBounds, IdleAndStalledSendersAreClosedWhileARealSenderIsServed)
{
    os::CopyDataServer server;
    server.SetLimits(4, 1 << 20, 300);
    QList<QByteArray> seen;
    ASSERT_TRUE(server.Listen(QStringLiteral("bounds-%1").arg(::getpid()),
                              [&](quint32 DwData, const QByteArray &Data) -> qint64 {
                                  seen << Data;
                                  return DwData;
                              }));
    const QString path = server.SocketPath();

    // Ten idle connections: four are held until their deadline, the others closed at once.
    const Sockets idle = connectMany(path, 10);
    ASSERT_TRUE(spinUntil([&] { return allClosed(idle); }));
    EXPECT_EQ(server.DroppedConnections(), 10);

    // Two records that stall after part of their payload: each holds its declared size until its
    // deadline, so the one read second, which would take them past the bound together, is closed
    // at once and the other at its deadline.
    server.SetLimits(4, 1 << 20, 5000);
    const Sockets stalled = connectMany(path, 2);
    for (const auto &socket : stalled)
        socket->write(header(600 * 1024) + QByteArray(100, 'x'));
    ASSERT_TRUE(spinUntil([&] { return server.DroppedConnections() > 10; }));
    EXPECT_EQ(server.DroppedConnections(), 11);
    EXPECT_FALSE(allClosed(stalled));
    ASSERT_TRUE(spinUntil([&] { return allClosed(stalled); }));
    EXPECT_EQ(server.DroppedConnections(), 12);
    EXPECT_TRUE(seen.isEmpty());

    // A sender that delivers its record gets the handler's answer (it blocks: its own thread).
    std::atomic<bool> done{false};
    bool sent = false;
    qint64 result = 0;
    QString error;
    std::thread sender([&] {
        sent = os::SendCopyData(path, 7, QByteArray(700 * 1024, 'p'), 30000, result, error);
        done = true;
    });
    const bool finished = spinUntil([&] { return done.load(); });
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(sent) << error.toStdString();
    EXPECT_EQ(result, 7);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().size(), 700 * 1024);
}

} // namespace
} // namespace zq
