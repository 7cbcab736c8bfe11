#pragma once

#include "platform/net/SysLog.h"
#include "services/zqConsoleTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringEncoder>
#include <QtCore/QStringView>

#include <condition_variable>
#include <thread>
#include <vector>

namespace zq {

namespace services_p {

// What a new logger takes from the installation.
struct InstallationDefaults
{
    QString ProgramName;
    QString ProgramTechName;
    QString ExecutableBaseName;
    QString LogFolder;   // with a trailing "/"
    QString DebugFolder; // with a trailing "/"
    bool DevMode = false;
};
InstallationDefaults installationDefaults();
// The word of a known log type, made once.
const QString &logTypeWord(TzqLogInfoType type);

// The line of one entry appended to `line`: the stamp, the address (cut to 12 characters and
// "..." when `shortenAddress` and longer than 15), the type word and the message, each with its
// line ends as blanks. Answers where the message starts in `line`.
qsizetype appendLogText(QString &line, QStringView type, QStringView message, rtl::TDateTime stamp,
                        QStringView address, bool shortenAddress);

// A logger that goes away stops being the target of Qt's messages.
void forgetMessageTarget(TzqConsoleTools *logger);
// True on a log thread: its own warnings must not go back into a logger's queue.
bool onLogThread();

} // namespace services_p

// Queued entries of a fixed room. Each line is kept as the file takes it: in UTF-8 with its CR LF,
// in the block's one buffer, so a busy logger allocates nothing per entry, its callers' strings are
// freed where they were made, and the log thread hands the file the bytes as they are. Only what a
// line does not show as given is kept beside it: the caller's own type word, a message whose line
// ends became blanks, an address the file shows shortened.
struct TzqConsoleTools::QueuedBlock
{
    struct Entry
    {
        rtl::TDateTime TimeStamp;
        TzqLogInfoType LogInfoType = zqLog_Unknown;
        bool OwnWord = true;    // the type's own word, else the caller's word (in Raw)
        qsizetype LineAt = 0;   // in the block's lines
        qsizetype LineSize = 0; // without its CR LF
        qsizetype TextAt = 0;   // in the block's lines: where the message starts
        qsizetype RawAt = 0;    // in Raw: the type word, the message, the address, as far as kept
        qsizetype TypeSize = 0;
        qsizetype TextSize = -1;   // -1: the message is the line's
        qsizetype AddressSize = 0; // 0: not kept (the file shows the line's)
    };
    static constexpr size_t Room = 1024;
    // A caller that fills a block with this many queued wakes the log thread before its next tick.
    static constexpr size_t DrainSoonBlocks = 8;
    static constexpr size_t MaxSpareBlocks = 64;
    // Spare blocks an idle logger keeps.
    static constexpr size_t IdleSpareBlocks = 2;
    // A block of long lines is full before its room of entries is: lines of this many bytes.
    static constexpr qsizetype FullBytes = 256 * 1024;
    // Room a block keeps when it is emptied (a block that took one very long line gives it back).
    static constexpr qsizetype KeptBytes = 2 * FullBytes;
    // Addresses longer than this are shortened in the file.
    static constexpr qsizetype ShownAddress = 15;

    std::vector<Entry> Entries;
    std::vector<char16_t> Raw;
    qsizetype ShortenedAddresses = 0; // entries whose file line is made anew

    bool full() const { return Entries.size() >= Room || m_byteCount >= FullBytes; }
    // `line` as Log made it, its message starting at `textAt`.
    void add(rtl::TDateTime stamp, TzqLogInfoType type, bool ownWord, QStringView typeWord, QStringView text,
             QStringView address, QStringView line, qsizetype textAt);
    // The lines of all entries, each with its CR LF.
    QByteArrayView bytes() const { return {m_bytes.get(), m_byteCount}; }
    QByteArrayView line(const Entry &entry) const { return {m_bytes.get() + entry.LineAt, entry.LineSize}; }
    // The line with its CR LF.
    QByteArrayView fileLine(const Entry &entry) const
    {
        return {m_bytes.get() + entry.LineAt, entry.LineSize + 2};
    }
    QStringView typeWord(const Entry &entry) const;
    QString text(const Entry &entry) const;
    bool shortensAddress(const Entry &entry) const { return entry.AddressSize > ShownAddress; }
    QStringView address(const Entry &entry) const;
    void clear();

private:
    // The end of the lines, with room for `size` more bytes.
    char *roomFor(qsizetype size)
    {
        if (m_byteRoom - m_byteCount < size)
            grow(size);
        return m_bytes.get() + m_byteCount;
    }
    void grow(qsizetype size);

    // The lines: a plain buffer, as a growing one would fill each new byte first.
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_byteCount = 0;
    qsizetype m_byteRoom = 0;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// Drains its owner's queue every 100 ms, and once more when it is stopped, into the daily
// log file, syslog, SNMP traps and the console.
class TzqConsoleTools::TzqLogThread
{
public:
    explicit TzqLogThread(TzqConsoleTools *AOwner);
    ~TzqLogThread(); // stops the thread after its last drain
    TzqLogThread(const TzqLogThread &) = delete;
    TzqLogThread &operator=(const TzqLogThread &) = delete;

    // Lines this thread has handled.
    quint64 FLogCount = 0;

    // A busy logger asks for a drain before the next tick, so its queue stays short.
    void DrainSoon();

    // Lines kept while the log file cannot be opened, to be written by a later drain; past
    // this many the oldest go to standard error instead.
    static constexpr qsizetype MaxUnwrittenLines = 100000;

private:
    void Execute(std::stop_token stop);
    void Drain(bool last);
    void WriteFile(const QString &fileName);
    void WriteBlocks(const QString &fileName);
    int openFile(const QString &fileName);
    void closeFile(int fd);
    void limitUnwritten();
    qsizetype writeLines(int fd, QByteArrayView lines);
    void appendFileLine(QStringView line);
    qsizetype endOfLines(qsizetype from, qsizetype count) const;
    void dropUnwritten(qsizetype bytes);
    using QueuedEntry = QueuedBlock::Entry;
    void SendSysLog(const QueuedBlock &block, const QueuedEntry &entry);
    void SendSnmp(const QueuedBlock &block, const QueuedEntry &entry);
    void Report(const QString &text);

    TzqConsoleTools *FOwner;
    net::SysLogSender FSysLogClient;
    // The entries of one drain; their blocks go back to the logger empty, keeping their room.
    std::vector<QueuedBlock> m_entries;
    QString m_shortened; // a line whose address the file shows shortened
    // File lines not written yet, each with its CR LF, in one buffer kept from drain to drain.
    QByteArray m_unwritten;
    qsizetype m_unwrittenLines = 0;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray m_console;
    std::mutex m_wakeLock;
    std::condition_variable_any m_wake;
    bool m_drainSoon = false; // under m_wakeLock
    std::jthread m_thread;    // last: starts after the members above exist
};

} // namespace zq
