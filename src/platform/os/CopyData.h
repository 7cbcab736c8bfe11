#pragma once

// A record handed from another process of the same user to the running program, the way a window
// message with copied data was: a 32-bit kind (dwData) and a byte payload. The program listens on a
// local socket in the runtime folder ($XDG_RUNTIME_DIR, mode 0700 on the socket); a peer of another
// user is refused before anything is read. The sender stays blocked until the handler has returned
// and gets the handler's result back.
//
// Wire form (both ends include this header): request "ZQCD", dwData and cbData as little-endian
// 32-bit numbers, then cbData bytes; reply "ZQCR" and the result as a little-endian 64-bit number.
//
// A sender gets kRecordDeadlineMs to deliver its record; at most kMaxConnections are held at once
// and the records being received may declare kMaxPending bytes together: idle or stalled senders
// cannot pile up connections or memory.
//
// Threads: the server lives on the thread that made it (the GUI thread); the handler runs there and
// may run event loops of its own; records that arrive meanwhile wait their turn.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq::os {

namespace copydata {
inline constexpr char kRequestMagic[4] = {'Z', 'Q', 'C', 'D'};
inline constexpr char kReplyMagic[4] = {'Z', 'Q', 'C', 'R'};
inline constexpr qint32 kHeaderSize = 12;
inline constexpr qint32 kReplySize = 12;
// Larger payloads are refused before memory is reserved for them.
inline constexpr quint32 kMaxPayload = 16 * 1024 * 1024;
// Connections held at once; more are closed as they come. Senders hand over one record each.
inline constexpr qint32 kMaxConnections = 16;
// What records being received may declare together; a record past it is refused.
inline constexpr qint64 kMaxPending = qint64(64) * 1024 * 1024;
// From connecting to the last byte of its record; a sender that stalls is dropped then.
inline constexpr qint32 kRecordDeadlineMs = 10000;
} // namespace copydata

// The socket file of a channel name in the runtime folder; empty when there is no runtime folder.
QString CopyDataSocketPath(const QString &Name);

class CopyDataServer : public QObject
{
    Q_OBJECT
public:
    // The handler's result goes back to the sender.
    using Handler = std::function<qint64(quint32 DwData, const QByteArray &Data)>;

    explicit CopyDataServer(QObject *Parent = nullptr);
    ~CopyDataServer() override;

    // Listens on CopyDataSocketPath(Name). A stale socket file is replaced; one that a live server
    // answers on is not (false). False with a log line on failure.
    [[nodiscard]] bool Listen(const QString &Name, Handler OnData);
    void Close();
    QString SocketPath() const;
    // Peers of another user that were refused (for the log and the tests).
    qint32 RefusedPeers() const;
    // The bounds on senders (copydata's by default); taken by connections made afterwards.
    void SetLimits(qint32 MaxConnections, qint64 MaxPending, qint32 RecordDeadlineMs);
    // Connections closed for a bound: too many at once, too much declared, or a record late.
    qint32 DroppedConnections() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Sends one record and waits for the handler's result (TimeoutMs for each step; the handler's own
// time counts too, so callers that export give it minutes). False with Error on failure.
[[nodiscard]] bool SendCopyData(const QString &SocketPath, quint32 DwData, const QByteArray &Data,
                                qint32 TimeoutMs, qint64 &Result, QString &Error);

} // namespace zq::os
