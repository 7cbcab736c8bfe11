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
// line ends as blanks.
void appendLogText(QString &line, QStringView type, QStringView message, rtl::TDateTime stamp,
                   QStringView address, bool shortenAddress);

// A logger that goes away stops being the target of Qt's messages.
void forgetMessageTarget(TzqConsoleTools *logger);
// True on a log thread: its own warnings must not go back into a logger's queue.
bool onLogThread();

} // namespace services_p

// Queued entries of a fixed room. An entry holds only what the log thread's targets read; its
// texts are copied into the block's one buffer, so a caller's strings are freed where they were
// made as soon as it is done with them, and a busy logger allocates nothing per entry for them.
struct TzqConsoleTools::QueuedBlock
{
    struct Entry
    {
        rtl::TDateTime TimeStamp;
        TzqLogInfoType LogInfoType = zqLog_Unknown;
        bool OwnWord = true; // the type's own word, else the caller's word (in Chars)
        qsizetype At = 0;    // in Chars: the type word, the message, the address, the line as Log made it
        qsizetype TypeSize = 0;
        qsizetype TextSize = 0;
        qsizetype AddressSize = 0;
        qsizetype LineSize = 0;
    };
    static constexpr size_t Room = 1024;
    // A caller that fills a block with this many queued wakes the log thread before its next tick.
    static constexpr size_t DrainSoonBlocks = 8;
    static constexpr size_t MaxSpareBlocks = 16;
    // Spare blocks an idle logger keeps.
    static constexpr size_t IdleSpareBlocks = 2;
    // Room for characters a block keeps when it is emptied (a block of long texts gives its room back).
    static constexpr size_t KeptChars = 256 * 1024;

    std::vector<Entry> Entries;
    std::vector<char16_t> Chars;

    bool full() const { return Entries.size() >= Room; }
    void add(rtl::TDateTime stamp, TzqLogInfoType type, QStringView typeWord, bool ownWord, QStringView text,
             QStringView address, QStringView line);
    QStringView typeWord(const Entry &entry) const;
    QStringView text(const Entry &entry) const { return view(entry.At + entry.TypeSize, entry.TextSize); }
    QStringView address(const Entry &entry) const
    {
        return view(entry.At + entry.TypeSize + entry.TextSize, entry.AddressSize);
    }
    QStringView line(const Entry &entry) const
    {
        return view(entry.At + entry.TypeSize + entry.TextSize + entry.AddressSize, entry.LineSize);
    }
    void clear();

private:
    QStringView view(qsizetype at, qsizetype size) const { return QStringView(Chars.data() + at, size); }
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
