/*
 * Passes a number and a block of bytes to another process over a local socket and brings back a
 * 64-bit result. Listen claims the socket path and hangs the receiving on lambdas for each
 * connection: peer check, connection count, deadline, then buffering until the declared size is
 * in. Complete records join one queue, which is drained through the handler one at a time, and
 * each result is written back before its connection closes. SendCopyData is the blocking other
 * end. The connections share the counters in Private without a lock, so they must stay on the
 * server's thread.
 */
#include "platform/os/CopyData.h"

#include "platform/os/Logging.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace zq::os {

namespace {

// The user of the process at the other end of a connected local socket; -1 when unknown.
qint64 peerUid(const QLocalSocket &Socket)
{
    const qintptr fd = Socket.socketDescriptor();
    if (fd < 0)
        return -1;
    struct ucred cred
    {
    };
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot choose them by what it sends.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    return qint64(cred.uid);
}

} // namespace

QString CopyDataSocketPath(const QString &Name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    // Encoding turns "/" into "%2F", so a name cannot lead out of the folder. Names that agree in
    // their first 64 characters share one socket.
    const QByteArray encoded = QUrl::toPercentEncoding(Name.left(64), QByteArrayLiteral("-_."));
    return folder + QStringLiteral("/zq-copydata-") + QString::fromLatin1(encoded) + QStringLiteral(".sock");
}

struct CopyDataServer::Private
{
    QLocalServer server;
    Handler handler;
    QString path;
    qint32 refused = 0;
    qint32 dropped = 0;
    qint32 maxConnections = copydata::kMaxConnections;
    qint64 maxPending = copydata::kMaxPending;
    qint32 deadlineMs = copydata::kRecordDeadlineMs;
    qint32 connections = 0; // accepted and not yet destroyed
    qint64 pending = 0;     // declared by the records being received
    bool busy = false;

    // Closes a connection for a bound; the first and then every hundredth is logged.
    void drop(QLocalSocket *socket, const char *why)
    {
        // The test sees the old count and the message the new one, so lines appear at 1, 101, 201
        // and so on.
        if (dropped++ % 100 == 0)
            qCWarning(lcOs) << "hand-over connection closed:" << why << "(" << dropped << "so far)";
        socket->abort();
        // Deletion is deferred because drop is also called from slots running on this socket's own
        // signals.
        socket->deleteLater();
    }
    struct Pending
    {
        // Becomes null when the sender's socket is deleted while its record waits or is being
        // handled.
        QPointer<QLocalSocket> socket;
        quint32 dwData = 0;
        QByteArray data;
    };
    QQueue<Pending> queue;
};

CopyDataServer::CopyDataServer(QObject *Parent) : QObject(Parent), d(std::make_unique<Private>()) {}

CopyDataServer::~CopyDataServer()
{
    Close();
}

QString CopyDataServer::SocketPath() const
{
    return d->path;
}

qint32 CopyDataServer::RefusedPeers() const
{
    return d->refused;
}

// The byte bound is read when a header arrives, so it also applies to connections already open; a
// deadline timer already started keeps its time.
void CopyDataServer::SetLimits(qint32 MaxConnections, qint64 MaxPending, qint32 RecordDeadlineMs)
{
    d->maxConnections = MaxConnections;
    d->maxPending = MaxPending;
    d->deadlineMs = RecordDeadlineMs;
}

qint32 CopyDataServer::DroppedConnections() const
{
    return d->dropped;
}

// Stops accepting only; connections taken earlier go on and their records still reach the handler.
void CopyDataServer::Close()
{
    if (d->server.isListening())
        d->server.close();
}

bool CopyDataServer::Listen(const QString &Name, Handler OnData)
{
    Close();
    d->handler = std::move(OnData);
    d->path = CopyDataSocketPath(Name);
    if (d->path.isEmpty()) {
        qCWarning(lcOs) << "no runtime folder for the hand-over socket" << Name;
        return false;
    }
    {
        // A socket file another live server answers on belongs to that server.
        QLocalSocket probe;
        probe.connectToServer(d->path);
        if (probe.waitForConnected(200)) {
            qCWarning(lcOs) << "the hand-over socket is served by another process:" << d->path;
            return false;
        }
    }
    // Only reached when nobody answered the probe; a leftover file would make listen fail.
    QLocalServer::removeServer(d->path);
    // Must be set before listen, which creates the socket file with these access rights.
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server.listen(d->path)) {
        qCWarning(lcOs) << "cannot listen on the hand-over socket" << d->path << d->server.errorString();
        return false;
    }
    connect(&d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = d->server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // An unknown peer yields -1, which no user id widened to 64 bits can equal, so it is
            // refused as well.
            if (peerUid(*socket) != qint64(::getuid())) {
                ++d->refused;
                qCWarning(lcOs) << "hand-over refused: the peer is another user";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (d->connections >= d->maxConnections) {
                // Dropped before it is counted and before the destroyed handler is attached, so
                // the connection count is not lowered for it.
                d->drop(socket, "too many connections at once");
                continue;
            }
            ++d->connections;
            // The record's state lives with the socket: its declared size is given back however it ends.
            struct Receiving
            {
                QByteArray buffer;
                qint64 reserved = 0;
            };
            auto state = std::make_shared<Receiving>();
            // The exchange leaves 0 behind, so the size is given back once even though the
            // timeout, the completed record and the socket's destruction may each call this.
            const auto release = [this, state] { d->pending -= std::exchange(state->reserved, 0); };
            // The server as context: its sockets go with it, after it has let go of this connection.
            connect(socket, &QObject::destroyed, &d->server, [this, release] {
                --d->connections;
                release();
            });
            auto *deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [this, socket, release] {
                // Given back at once, since the socket itself is destroyed only later.
                release();
                d->drop(socket, "the record did not arrive in time");
            });
            // Runs from the accept and is not restarted by arriving data, so a sender that
            // trickles bytes gains no time.
            deadline->start(d->deadlineMs);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, state, release, deadline] {
                QByteArray &buffer = state->buffer;
                // Never more than the header and the payload it declares.
                const qint64 wanted = buffer.size() < copydata::kHeaderSize
                                          ? copydata::kHeaderSize - buffer.size()
                                          : copydata::kHeaderSize + state->reserved - buffer.size();
                // With a payload of 5 bytes, the first read asks for 12; if 2 payload bytes have
                // come by the next signal, it asks for 12 + 5 - 14 = 3.
                buffer.append(socket->read(wanted));
                if (buffer.size() < copydata::kHeaderSize)
                    return;
                if (std::memcmp(buffer.constData(), copydata::kRequestMagic, 4) != 0) {
                    qCWarning(lcOs) << "hand-over refused: not a hand-over record";
                    socket->abort();
                    return;
                }
                const quint32 dwData = qFromLittleEndian<quint32>(buffer.constData() + 4);
                const quint32 size = qFromLittleEndian<quint32>(buffer.constData() + 8);
                if (size > copydata::kMaxPayload) {
                    qCWarning(lcOs) << "hand-over refused: payload of" << size << "bytes";
                    socket->abort();
                    return;
                }
                // True once per record, when the header has just been completed. An empty payload
                // reserves nothing and falls through as complete.
                if (buffer.size() == copydata::kHeaderSize && state->reserved == 0 && size > 0) {
                    // With 60 MiB pending of 64, a record of 5 MiB is dropped and one of exactly 4
                    // MiB still fits.
                    if (size > d->maxPending - d->pending) {
                        d->drop(socket, "records being received declare too much together");
                        return;
                    }
                    state->reserved = size;
                    d->pending += size;
                    buffer.reserve(copydata::kHeaderSize + qsizetype(size));
                    // The payload often arrives with the header, and readyRead is not raised again
                    // for bytes already buffered, so they are read in the same pass.
                    buffer.append(socket->read(size));
                }
                if (quint32(buffer.size() - copydata::kHeaderSize) < size)
                    return;
                // The deadline covers delivery only; waiting in the queue and the handler's own
                // time must not trip it.
                deadline->stop();
                release();
                // One record per connection: whatever follows the payload is not read.
                disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                d->queue.enqueue({socket, dwData, buffer.mid(copydata::kHeaderSize, qsizetype(size))});
                buffer.clear();
                // A handler with its own event loop can bring control back here; the record then
                // stays queued for the outer loop below.
                if (d->busy)
                    return;
                // One record at a time, even when a handler runs an event loop of its own.
                d->busy = true;
                while (!d->queue.isEmpty()) {
                    // Taken out as a copy first, because the queue may grow while the handler
                    // runs.
                    const Private::Pending next = d->queue.dequeue();
                    qint64 result = 0;
                    if (d->handler)
                        result = d->handler(next.dwData, next.data);
                    // The sender went away meanwhile. Its record has been handled all the same;
                    // only the reply is left out.
                    if (!next.socket)
                        continue;
                    // The magic has no terminating NUL, so its length is given. Four bytes plus
                    // the 64-bit result make the 12 of kReplySize.
                    QByteArray reply(copydata::kReplyMagic, 4);
                    reply.resize(copydata::kReplySize);
                    qToLittleEndian<qint64>(result, reply.data() + 4);
                    next.socket->write(reply);
                    next.socket->flush();
                    // Closes once pending bytes are written; the disconnected signal then deletes
                    // the socket.
                    next.socket->disconnectFromServer();
                }
                d->busy = false;
            });
        }
    });
    return true;
}

bool SendCopyData(const QString &SocketPath, quint32 DwData, const QByteArray &Data, qint32 TimeoutMs,
                  qint64 &Result, QString &Error)
{
    // Stays 0 on failure, so the return value alone tells a failure from a handler that returned
    // 0.
    Result = 0;
    // Checked before connecting, as the receiver would close such a connection without a reply.
    if (quint32(Data.size()) > copydata::kMaxPayload) {
        Error = QStringLiteral("payload too large");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(SocketPath);
    if (!socket.waitForConnected(TimeoutMs)) {
        Error = socket.errorString();
        return false;
    }
    QByteArray request(copydata::kRequestMagic, 4);
    request.resize(copydata::kHeaderSize);
    qToLittleEndian<quint32>(DwData, request.data() + 4);
    qToLittleEndian<quint32>(quint32(Data.size()), request.data() + 8);
    request.append(Data);
    socket.write(request);
    // The wait also returns false when nothing is left to write, so only bytes still pending count
    // as a failure.
    if (!socket.waitForBytesWritten(TimeoutMs) && socket.bytesToWrite() > 0) {
        Error = socket.errorString();
        return false;
    }
    QByteArray reply;
    while (reply.size() < copydata::kReplySize) {
        // The timeout applies to each wait, and the first one includes the handler's run and any
        // records queued ahead.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(TimeoutMs)) {
            // The receiver closes right after replying, so a failed wait may still leave the reply
            // in the buffer.
            reply.append(socket.readAll());
            if (reply.size() >= copydata::kReplySize)
                break;
            Error = QStringLiteral("no answer from the receiver: ") + socket.errorString();
            return false;
        }
        reply.append(socket.readAll());
    }
    // At least 12 bytes are present here, which keeps this comparison and the 8 bytes read at
    // offset 4 within the reply.
    if (std::memcmp(reply.constData(), copydata::kReplyMagic, 4) != 0) {
        Error = QStringLiteral("not a hand-over reply");
        return false;
    }
    Result = qFromLittleEndian<qint64>(reply.constData() + 4);
    return true;
}

} // namespace zq::os
