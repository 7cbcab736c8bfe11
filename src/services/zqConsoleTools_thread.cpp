// The log thread: daily files with size rotation, syslog, SNMP traps and the console.

#include "platform/net/SnmpTrap.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConsoleTools.h"
#include "services/zqConsoleTools_p.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace {

constexpr qint64 kMaxLogFileSize = 104857600; // 100 MiB
constexpr qsizetype kMaxConsoleLine = 149;
constexpr qsizetype kWriteChunk = 1 << 20;

thread_local bool t_onLogThread = false;

// Writes everything, retrying after signals and short writes; errno of the failure, or 0.
int writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

net::SysLogSeverity sysLogSeverity(TzqLogInfoType type)
{
    switch (type) {
    case zqLog_Critical:
        return net::SysLogSeverity::Critical;
    case zqLog_Error:
        return net::SysLogSeverity::Error;
    case zqLog_Warning:
        return net::SysLogSeverity::Warning;
    case zqLog_Note:
        return net::SysLogSeverity::Notice;
    case zqLog_Debug:
        return net::SysLogSeverity::Debug;
    default:
        return net::SysLogSeverity::Informational;
    }
}

// The terminal colour of a type: the log console's colour of each type as an ANSI sequence.
const char *consoleColour(TzqLogInfoType type)
{
    switch (type) {
    case zqLog_Info:
        return "\x1b[36m"; // green and blue
    case zqLog_Error:
        return "\x1b[91m"; // intense red
    case zqLog_Warning:
        return "\x1b[93m"; // intense red and green
    case zqLog_Success:
        return "\x1b[92m"; // intense green
    case zqLog_Debug:
        return "\x1b[37m"; // red, green and blue
    case zqLog_Trace:
        return "\x1b[90m"; // intensity alone
    case zqLog_Critical:
        return "\x1b[31m"; // red
    default:
        return "\x1b[97m"; // intense white
    }
}

// A console line shows no control character: an escape sequence inside a message could
// otherwise move the cursor and fake lines on the terminal.
QString consoleText(QStringView line)
{
    QString text =
        line.size() > kMaxConsoleLine ? line.left(146).toString() + QStringLiteral("...") : line.toString();
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            c = u' ';
    }
    return text;
}

} // namespace

namespace services_p {

bool onLogThread()
{
    return t_onLogThread;
}

} // namespace services_p

TzqConsoleTools::TzqLogThread::TzqLogThread(TzqConsoleTools *AOwner)
    : FOwner(AOwner), m_thread([this](std::stop_token stop) { Execute(stop); })
{}

TzqConsoleTools::TzqLogThread::~TzqLogThread()
{
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TzqConsoleTools::TzqLogThread::Execute(std::stop_token stop)
{
    t_onLogThread = true;
    while (!stop.stop_requested()) {
        Drain(false);
        std::unique_lock lock(m_wakeLock);
        m_wake.wait_for(lock, stop, std::chrono::milliseconds(100), [this] { return m_drainSoon; });
        m_drainSoon = false;
    }
    Drain(true);
    // Lines still waiting for their file have nowhere else to go now.
    writeAll(STDERR_FILENO, m_unwritten.constData(), m_unwritten.size());
    m_unwritten.clear();
    m_unwrittenLines = 0;
}

void TzqConsoleTools::TzqLogThread::DrainSoon()
{
    {
        std::lock_guard lock(m_wakeLock);
        if (m_drainSoon)
            return;
        m_drainSoon = true;
    }
    m_wake.notify_all();
}

void TzqConsoleTools::TzqLogThread::Drain(bool last)
{
    {
        std::unique_lock lock(FOwner->m_logLock);
        // Lines kept from a failed open are tried again with the next entries, not on every tick.
        if (FOwner->m_logQueue.empty() && (m_unwritten.isEmpty() || !last)) {
            // An idle logger gives back the room of all but a few spare blocks.
            auto &spares = FOwner->m_spareBlocks;
            if (spares.size() > QueuedBlock::IdleSpareBlocks) {
                std::vector<QueuedBlock> surplus(
                    std::make_move_iterator(spares.begin() + QueuedBlock::IdleSpareBlocks),
                    std::make_move_iterator(spares.end()));
                spares.resize(QueuedBlock::IdleSpareBlocks);
                lock.unlock(); // freed outside the lock
            }
            return;
        }
        m_entries.swap(FOwner->m_logQueue);
    }
    const bool toFile = FOwner->LogToFile;
    const TDateTime today = DateOf(FOwner->Now());
    QString fileName;
    {
        std::lock_guard lock(FOwner->m_fileLock);
        const QString base = FOwner->m_logFile;
        if (FLogCount == 0)
            FOwner->m_logFileNumber = StartLogFileNumber(base, today);
        if (FLogCount == 0 || FLogCount % 1000 == 0 || double(FOwner->m_logFileDate) != double(today))
            QDir().mkpath(QFileInfo(base).absolutePath());
        if (double(FOwner->m_logFileDate) != double(today)) {
            FOwner->m_logFileDate = today;
            FOwner->m_logFileNumber = 0;
        }
        FOwner->m_activeLogFile = LogFileName(base, today, FOwner->m_logFileNumber);
        if (FLogCount % 1000 == 0 && QFileInfo(FOwner->m_activeLogFile).size() >= kMaxLogFileSize) {
            ++FOwner->m_logFileNumber;
            FOwner->m_activeLogFile = LogFileName(base, today, FOwner->m_logFileNumber);
        }
        fileName = FOwner->m_activeLogFile;
    }

    // Colour only on a terminal; a redirected output gets the plain lines.
    const bool toConsole = !FOwner->AsService;
    const int consoleFd = FOwner->StdOutputHandle;
    const bool coloured = toConsole && ::isatty(consoleFd);
    // Lines a failed open kept, and lines shown with a shortened address, go through the kept
    // buffer; all others go to the file from their blocks.
    bool direct = toFile && m_unwritten.isEmpty();
    for (const QueuedBlock &block : m_entries)
        direct = direct && block.ShortenedAddresses == 0;
    const bool eachEntry = (toFile && !direct) || toConsole || FOwner->SysLogActive || FOwner->SNMPActive;
    for (const QueuedBlock &block : m_entries) {
        FLogCount += block.Entries.size();
        if (!eachEntry)
            continue;
        for (const QueuedEntry &entry : block.Entries) {
            const bool shortened = block.shortensAddress(entry);
            if (shortened) {
                m_shortened.clear();
                services_p::appendLogText(m_shortened, block.typeWord(entry), block.text(entry),
                                          entry.TimeStamp, block.address(entry), true);
            }
            if (toFile && !direct) {
                if (shortened)
                    appendFileLine(m_shortened);
                else
                    m_unwritten.append(block.fileLine(entry));
                ++m_unwrittenLines;
            }
            SendSysLog(block, entry);
            SendSnmp(block, entry);
            if (toConsole) {
                if (coloured)
                    m_console += consoleColour(entry.LogInfoType);
                m_console +=
                    consoleText(shortened ? m_shortened : QString::fromUtf8(block.line(entry))).toUtf8();
                if (coloured)
                    m_console += "\x1b[0m";
                m_console += '\n';
            }
        }
    }
    if (direct)
        WriteBlocks(fileName);
    else if (!m_unwritten.isEmpty())
        WriteFile(fileName);
    if (!m_console.isEmpty()) {
        writeAll(consoleFd, m_console.constData(), m_console.size());
        m_console.clear();
    }
    // The drained blocks go back empty for the callers to fill again; those beyond the spares
    // are freed outside the lock.
    for (QueuedBlock &block : m_entries)
        block.clear();
    {
        std::lock_guard lock(FOwner->m_logLock);
        auto &spares = FOwner->m_spareBlocks;
        for (QueuedBlock &block : m_entries) {
            if (spares.size() >= QueuedBlock::MaxSpareBlocks)
                break;
            spares.push_back(std::move(block));
        }
    }
    m_entries.clear();
}

void TzqConsoleTools::TzqLogThread::WriteFile(const QString &fileName)
{
    const int fd = openFile(fileName);
    if (fd < 0) {
        limitUnwritten();
        return;
    }
    dropUnwritten(writeLines(fd, m_unwritten));
    closeFile(fd);
}

// The drain's lines straight from their blocks, without a copy; what a failure leaves unwritten
// is kept as WriteFile keeps it.
void TzqConsoleTools::TzqLogThread::WriteBlocks(const QString &fileName)
{
    const int fd = openFile(fileName);
    size_t block = 0;
    qsizetype written = 0;
    if (fd >= 0) {
        for (; block < m_entries.size(); ++block) {
            const QByteArrayView bytes = m_entries[block].bytes();
            written = writeLines(fd, bytes);
            if (written < bytes.size())
                break;
            written = 0;
        }
        closeFile(fd);
    }
    for (; block < m_entries.size(); ++block, written = 0) {
        const QueuedBlock &rest = m_entries[block];
        m_unwritten.append(rest.bytes().sliced(written));
        m_unwrittenLines += std::count(rest.bytes().begin() + written, rest.bytes().end(), '\n');
    }
    if (fd < 0)
        limitUnwritten();
}

// The log file opened for appending, made with its folder when missing; -1 after a report.
int TzqConsoleTools::TzqLogThread::openFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        if (QFileInfo::exists(fileName)) {
            Report(QStringLiteral("could not append file for write operation (%1)").arg(errno));
        } else {
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                Report(QStringLiteral("rewrite file exception (%1)").arg(errno));
        }
    }
    return fd;
}

void TzqConsoleTools::TzqLogThread::closeFile(int fd)
{
    if (::close(fd) != 0)
        Report(QStringLiteral("EXCEPTION: closefile exception (ioresult %1)").arg(errno));
}

// Lines that could not be written are kept for the next drain; only what exceeds the bound goes
// to standard error.
void TzqConsoleTools::TzqLogThread::limitUnwritten()
{
    if (m_unwrittenLines > MaxUnwrittenLines) {
        const qsizetype end = endOfLines(0, m_unwrittenLines - MaxUnwrittenLines);
        writeAll(STDERR_FILENO, m_unwritten.constData(), end);
        dropUnwritten(end);
    }
}

// Whole lines per write, at most a chunk unless one line is longer: appends of other writers to
// the same file land between lines, never inside one. Answers the bytes written; less than all
// after a report.
qsizetype TzqConsoleTools::TzqLogThread::writeLines(int fd, QByteArrayView lines)
{
    qsizetype written = 0;
    while (written < lines.size()) {
        qsizetype end = lines.size();
        if (end - written > kWriteChunk) {
            end = lines.first(written + kWriteChunk).lastIndexOf('\n') + 1;
            if (end <= written)
                end = lines.indexOf('\n', written) + 1;
        }
        if (const int error = writeAll(fd, lines.data() + written, end - written)) {
            Report(QStringLiteral("EXCEPTION: writing logfile exception (%1)").arg(errorText(error)));
            break;
        }
        written = end;
    }
    return written;
}

// The line in UTF-8 with its CR LF, encoded straight into the kept buffer.
void TzqConsoleTools::TzqLogThread::appendFileLine(QStringView line)
{
    const qsizetype at = m_unwritten.size();
    m_unwritten.resize(at + m_utf8.requiredSpace(line.size()) + 2);
    char *end = m_utf8.appendToBuffer(m_unwritten.data() + at, line);
    *end++ = '\r';
    *end++ = '\n';
    m_unwritten.resize(end - m_unwritten.constData());
}

// The end of the count lines that start at byte from.
qsizetype TzqConsoleTools::TzqLogThread::endOfLines(qsizetype from, qsizetype count) const
{
    qsizetype end = from;
    for (qsizetype i = 0; i < count && end < m_unwritten.size(); ++i) {
        const qsizetype lineEnd = m_unwritten.indexOf('\n', end);
        end = lineEnd < 0 ? m_unwritten.size() : lineEnd + 1;
    }
    return end;
}

// Forgets the first bytes of the unwritten lines; the buffer keeps its room.
void TzqConsoleTools::TzqLogThread::dropUnwritten(qsizetype bytes)
{
    if (bytes >= m_unwritten.size()) {
        m_unwritten.resize(0);
        m_unwrittenLines = 0;
    } else {
        m_unwritten.remove(0, bytes);
        m_unwrittenLines = std::count(m_unwritten.cbegin(), m_unwritten.cend(), '\n');
    }
}

void TzqConsoleTools::TzqLogThread::SendSysLog(const QueuedBlock &block, const QueuedEntry &entry)
{
    if (!FOwner->SysLogActive || entry.LogInfoType == zqLog_Trace ||
        !PassesLogLevel(entry.LogInfoType, FOwner->SysLogLevel))
        return;
    try {
        if (!FSysLogClient.connected()) {
            FSysLogClient.setHost(FOwner->SysLogServer);
            FSysLogClient.setPort(FOwner->SysLogPort);
            FSysLogClient.setReceiveTimeout(FOwner->SysLogTimeOut);
            FSysLogClient.connectToHost();
        }
        FSysLogClient.send(FOwner->SysLogFacility, sysLogSeverity(entry.LogInfoType),
                           AnsiUpperCase(FOwner->ServerTechName), block.text(entry));
    } catch (const rtl::Exception &e) {
        Report(QStringLiteral("EXCEPTION: could not contact syslog server (%1)").arg(e.Message));
    } catch (const std::exception &e) {
        Report(QStringLiteral("EXCEPTION: could not contact syslog server (%1)")
                   .arg(QString::fromLocal8Bit(e.what())));
    }
}

void TzqConsoleTools::TzqLogThread::SendSnmp(const QueuedBlock &block, const QueuedEntry &entry)
{
    if (!FOwner->SNMPActive || (entry.LogInfoType != zqLog_Error && entry.LogInfoType != zqLog_Warning &&
                                entry.LogInfoType != zqLog_Critical))
        return;
    try {
        const QByteArray enterprise(SNMPEnterprise);
        const double upDays = double(FOwner->Now()) - double(FOwner->StartDate);
        const double upSeconds = std::max(0.0, upDays * SecsPerDay);
        net::SnmpTrap trap;
        trap.Host = FOwner->SNMPServer;
        trap.Port = FOwner->SNMPPort;
        trap.Community = FOwner->SNMPCommunity;
        trap.Enterprise = enterprise;
        trap.GenericTrap = 6;
        trap.SpecificTrap = 1;
        trap.UpTimeTicks = quint32(std::fmod(upSeconds * 100.0, 4294967296.0));
        const QString values[] = {FOwner->ServerName,
                                  FOwner->ServerTechName,
                                  FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), FOwner->StartDate),
                                  QString::number(qint64(std::llround(upSeconds))),
                                  block.typeWord(entry).toString(),
                                  block.text(entry)};
        for (int i = 0; i < 6; ++i)
            trap.VarBinds.append({enterprise + '.' + QByteArray::number(i), values[i]});
        net::SnmpTrapSender::send(trap);
    } catch (const rtl::Exception &e) {
        Report(QStringLiteral("EXCEPTION: could not contact snmp server (%1)").arg(e.Message));
    } catch (const std::exception &e) {
        Report(QStringLiteral("EXCEPTION: could not contact snmp server (%1)")
                   .arg(QString::fromLocal8Bit(e.what())));
    }
}

// Reports of the thread go to the owner's console as one line each; they are not logged
// again (a failing target would otherwise feed itself).
void TzqConsoleTools::TzqLogThread::Report(const QString &text)
{
    const QByteArray line = net::FlattenLineBreaks(text).toUtf8() + '\n';
    writeAll(FOwner->StdOutputHandle, line.constData(), line.size());
}

} // namespace zq
