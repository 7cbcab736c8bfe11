#pragma once

#include "platform/net/SysLog.h"
#include "services/zqConsoleTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringEncoder>

#include <condition_variable>
#include <thread>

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

// A logger that goes away stops being the target of Qt's messages.
void forgetMessageTarget(TzqConsoleTools *logger);
// True on a log thread: its own warnings must not go back into a logger's queue.
bool onLogThread();

} // namespace services_p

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

    // Lines kept while the log file cannot be opened, to be written by a later drain; past
    // this many the oldest go to standard error instead.
    static constexpr qsizetype MaxUnwrittenLines = 100000;

private:
    void Execute(std::stop_token stop);
    void Drain(bool last);
    void WriteFile(const QString &fileName);
    void appendFileLine(const QString &line);
    qsizetype endOfLines(qsizetype from, qsizetype count) const;
    void dropUnwritten(qsizetype bytes);
    static const QString &typeText(const QueuedEntry &entry);
    void SendSysLog(const QueuedEntry &entry);
    void SendSnmp(const QueuedEntry &entry);
    void Report(const QString &text);

    TzqConsoleTools *FOwner;
    net::SysLogSender FSysLogClient;
    // The entries of one drain; their list goes back to the logger's queue empty, keeping its room.
    std::vector<QueuedBlock> m_entries;
    // File lines not written yet, each with its CR LF, in one buffer kept from drain to drain.
    QByteArray m_unwritten;
    qsizetype m_unwrittenLines = 0;
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray m_console;
    std::mutex m_wakeLock;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: starts after the members above exist
};

} // namespace zq
