#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace zq::net {

// Syslog facilities and severities (the numbers of the wire format).
enum class SysLogFacility : int {
    Kernel = 0,
    User = 1,
    Mail = 2,
    Daemon = 3,
    Auth = 4,
    SysLog = 5,
    Local0 = 16,
    Local1 = 17,
    Local2 = 18,
    Local3 = 19,
    Local4 = 20,
    Local5 = 21,
    Local6 = 22,
    Local7 = 23
};

enum class SysLogSeverity : int {
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Informational = 6,
    Debug = 7
};

// Sends syslog messages as UDP datagrams in the classic BSD form
// "<PRI>Mmm dd hh:mm:ss host PROCESS: text", one message per datagram.
// Not thread-safe: one sender belongs to one thread.
class SysLogSender
{
public:
    SysLogSender();
    ~SysLogSender();
    SysLogSender(const SysLogSender &) = delete;
    SysLogSender &operator=(const SysLogSender &) = delete;

    void setHost(const QString &host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setReceiveTimeout(int milliseconds) { m_receiveTimeout = milliseconds; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    bool connected() const { return m_socket >= 0; }
    // Resolves the host and connects the UDP socket; raises rtl::Exception with the reason.
    void connectToHost();
    void disconnectFromHost();

    // Sends one message (connecting first when needed); raises rtl::Exception on failure.
    void send(SysLogFacility facility, SysLogSeverity severity, const QString &process, const QString &text);

    // The datagram for one message: the text is UTF-8; every character that a reader
    // could take as a line end is sent as a blank, so one message stays one line.
    static QByteArray formatMessage(SysLogFacility facility, SysLogSeverity severity, const QDateTime &stamp,
                                    const QString &hostName, const QString &process, const QString &text);

private:
    QString m_host = QStringLiteral("localhost");
    quint16 m_port = 514;
    int m_receiveTimeout = 2000;
    int m_socket = -1;
};

// The text with CR, LF, VT, FF, NEL and the Unicode line and paragraph separators as blanks;
// CR LF counts as one line end.
QString FlattenLineBreaks(const QString &text);
// The same, appended to `out`.
void AppendFlattenedLineBreaks(QString &out, QStringView text);

} // namespace zq::net
