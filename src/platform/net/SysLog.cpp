// Our own syslog sender: one UDP datagram per message.

#include "platform/net/SysLog.h"

#include "platform/net/Logging.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zq::net {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace {

// Every break is below U+000E, U+0085 or U+2028/U+2029: the blanks, letters and digits of most
// texts are told apart by their first comparison.
bool isLineBreak(char16_t u)
{
    // Below U+000E only LF, VT, FF and CR (U+000A to U+000D) are breaks; a tab (U+0009) is not.
    if (u < 0x0e)
        return u >= u'\n';
    // Setting the lowest bit turns U+2028 into U+2029, so one comparison covers both.
    return u >= 0x85 && (u == 0x85 || (u | 1) == 0x2029);
}

// Returns the index of the first break, or the text's size when there is none, which callers take
// as nothing to flatten.
qsizetype firstLineBreak(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Eight characters at a time without a branch each: only those below U+000E or from U+0085
    // on are looked at one by one.
    for (; i + 8 <= n; i += 8) {
        // Subtracting 0x0e in 16 bits wraps smaller characters round to large values, so one
        // comparison catches both ends: LF gives 0xfffc and U+0085 gives 0x77, both at least 0x77,
        // while 'A' gives 0x33 and is skipped.
        unsigned maybe = 0;
        for (int k = 0; k < 8; ++k)
            maybe |= unsigned(char16_t(p[i + k] - 0x0e) >= 0x85 - 0x0e);
        // A candidate need not be a break: a tab or a Chinese character gets here too, and the
        // scan then goes on with the next eight.
        if (maybe) {
            for (int k = 0; k < 8; ++k)
                if (isLineBreak(p[i + k]))
                    return i + k;
        }
    }
    for (; i < n; ++i)
        if (isLineBreak(p[i]))
            return i;
    return n;
}

// The text from its first break on, flattened.
void appendFlattenedFrom(QString &out, QStringView text, qsizetype first)
{
    out.append(text.first(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!isLineBreak(u)) {
            out.append(QChar(u));
            continue;
        }
        // CR LF is one break.
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        // CR LF followed by another LF leaves two blanks, one for each break.
        out.append(u' ');
    }
}

} // namespace

QString FlattenLineBreaks(const QString &text)
{
    // Most texts hold no line break: they are handed back as they are, without a copy.
    const qsizetype first = firstLineBreak(text);
    if (first == text.size())
        return text;
    QString out;
    // Flattening never lengthens the text, so this room suffices.
    out.reserve(text.size());
    appendFlattenedFrom(out, text, first);
    return out;
}

void AppendFlattenedLineBreaks(QString &out, QStringView text)
{
    const qsizetype first = firstLineBreak(text);
    if (first == text.size())
        out.append(text);
    else
        appendFlattenedFrom(out, text, first);
}

SysLogSender::SysLogSender() = default;

SysLogSender::~SysLogSender()
{
    disconnectFromHost();
}

void SysLogSender::connectToHost()
{
    // Also leaves m_socket at -1, which the check after the loop relies on to tell that no address
    // worked.
    disconnectFromHost();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray port = QByteArray::number(m_port);
    const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (rc != 0)
        throw rtl::Exception(
            QStringLiteral("cannot resolve %1: %2").arg(m_host, QString::fromLocal8Bit(gai_strerror(rc))));
    QString lastError = QStringLiteral("no address");
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = systemError(errno);
            continue;
        }
        // Connecting a UDP socket sends nothing, it only fixes the peer; success does not show
        // that a server is listening.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            // A timeout of 2500 ms becomes 2 seconds and 500000 microseconds.
            timeval tv{m_receiveTimeout / 1000, (m_receiveTimeout % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            m_socket = fd;
            break;
        }
        // Taken before close, which may overwrite errno.
        lastError = systemError(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    if (m_socket < 0)
        throw rtl::Exception(
            QStringLiteral("cannot connect to %1:%2: %3").arg(m_host).arg(m_port).arg(lastError));
}

void SysLogSender::disconnectFromHost()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // The system may reuse a closed descriptor's number, so a second call must not find the old
    // one and close it again.
    m_socket = -1;
}

void SysLogSender::send(SysLogFacility facility, SysLogSeverity severity, const QString &process,
                        const QString &text)
{
    // An open socket is kept: a host or port set meanwhile takes effect only with the next
    // connectToHost.
    if (!connected())
        connectToHost();
    const QByteArray datagram = formatMessage(facility, severity, QDateTime::currentDateTime(),
                                              QSysInfo::machineHostName(), process, text);
    // On a connected UDP socket the error may be the refusal of an earlier datagram, not of this
    // one. The socket stays open after a failure.
    if (::send(m_socket, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL) < 0)
        throw rtl::Exception(
            QStringLiteral("sending to %1:%2 failed: %3").arg(m_host).arg(m_port).arg(systemError(errno)));
}

QByteArray SysLogSender::formatMessage(SysLogFacility facility, SysLogSeverity severity,
                                       const QDateTime &stamp, const QString &hostName,
                                       const QString &process, const QString &text)
{
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = stamp.date();
    const QTime time = stamp.time();
    QByteArray out;
    // One UTF-16 unit takes at most three bytes in UTF-8; the 64 is an estimate for the header.
    out.reserve(64 + text.size() * 3);
    out += '<';
    // Local0 (16) with Informational (6) gives 16 * 8 + 6 = 134, sent as "<134>".
    out += QByteArray::number(int(facility) * 8 + int(severity));
    out += '>';
    // The fixed table keeps the names English in any locale. An invalid date has month 0, which is
    // clamped to 1 so that the index stays in range.
    out += months[qBound(1, date.month(), 12) - 1];
    out += ' ';
    // The day is padded with a blank (" 5"), the time fields with zeros ("09:05:03").
    out += QByteArray::number(date.day()).rightJustified(2, ' ');
    out += ' ';
    out += QByteArray::number(time.hour()).rightJustified(2, '0');
    out += ':';
    out += QByteArray::number(time.minute()).rightJustified(2, '0');
    out += ':';
    out += QByteArray::number(time.second()).rightJustified(2, '0');
    out += ' ';
    // Host and tag are single words in the wire format.
    QString host = hostName.isEmpty() ? QStringLiteral("localhost") : hostName;
    host.replace(u' ', u'_');
    out += host.toUtf8();
    out += ' ';
    // Breaks become blanks first, then blanks become underscores: "my", LF, "app" ends as
    // "my_app". The other order would leave a blank in the tag.
    QString tag = FlattenLineBreaks(process);
    tag.replace(u' ', u'_');
    out += tag.toUtf8();
    out += ": ";
    out += FlattenLineBreaks(text).toUtf8();
    return out;
}

} // namespace zq::net
