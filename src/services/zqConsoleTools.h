#pragma once

#include "platform/net/SysLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zq {

// One queued log entry.
struct TzqLogRecord
{
    rtl::TDateTime TimeStamp;
    QString Address;
    TzqLogInfoType LogInfoType = zqLog_Unknown;
    QString LogType; // the type word as written (lower case)
    QString Text;
    QString DocId;
    QString StackId;
    QString User;
    QString Application;
    TzqMetaData MetaData;
};

// The last lines of a log kept in memory, the oldest first. A full list takes a new line in the
// place of its oldest, so a line costs the same however many are kept.
class TzqLogLines
{
public:
    qint32 Count() const { return qint32(m_lines.size()); }
    QString operator[](qint32 Index) const;
    // Adds Line; with Max or more lines already there, the oldest goes.
    void Add(const QString &Line, qint32 Max);
    void Clear();

private:
    std::vector<QString> m_lines;
    size_t m_first = 0; // the oldest line's place once the list is full
};

// The logger class of the system. Its class functions read the program's start
// parameters ("--Name=Value", names without regard to case), build parameter
// strings for programs the system starts, and poll and clear the console.
// The logger object itself (queue, log thread, targets) is declared with the
// object members of this class.
class TzqConsoleTools
{
public:
    // ---- The logger object ----

    // Starts the log thread at once. GMTDateTime: every time stamp of this object in UTC.
    explicit TzqConsoleTools(bool GMTDateTime = false);
    // Stops the log thread after its last drain, so every entry logged before reaches its targets.
    ~TzqConsoleTools();
    TzqConsoleTools(const TzqConsoleTools &) = delete;
    TzqConsoleTools &operator=(const TzqConsoleTools &) = delete;

    // The log line: "dd.mm.yy hh:nn:ss-zzz", the address padded to 15, the type word cut
    // to 10 and padded with dots, ": ", the message on one line. The 8-bit form is UTF-8.
    static QByteArray CreateLogText(const QString &Typ, const QString &Msg, rtl::TDateTime TimeStamp,
                                    const QString &Address, bool ShortenIPV6Address);
    static QString CreateLogTextW(const QString &Typ, const QString &Msg, rtl::TDateTime TimeStamp,
                                  const QString &Address, bool ShortenIPV6Address);
    static QByteArray CreateLogText(TzqLogInfoType Typ, const QString &Msg, rtl::TDateTime TimeStamp,
                                    const QString &Address, bool ShortenIPV6Address);
    static QString CreateLogTextW(TzqLogInfoType Typ, const QString &Msg, rtl::TDateTime TimeStamp,
                                  const QString &Address, bool ShortenIPV6Address);
    static QString GetLogTypeText(TzqLogInfoType Typ);
    static TzqLogInfoType GetLogTypeFromText(const QString &Typ);
    // The level filter shared by the text log, syslog and the document log: an entry passes
    // when Level reaches its type's minimum (5 passes everything, 0 nothing).
    static bool PassesLogLevel(TzqLogInfoType Typ, qint32 Level);

    // Logs one entry from any thread; the formatted line, or empty when the level filter
    // drops it. TimeStamp 0 means now; Origin does not change the entry.
    QString Log(const QString &Typ, const QString &Msg, const QString &Address = {},
                rtl::TDateTime TimeStamp = 0, TzqLogOriginType Origin = zqLOT_System);
    QString Log(TzqLogInfoType Typ, const QString &Msg, const QString &Address = {},
                rtl::TDateTime TimeStamp = 0, TzqLogOriginType Origin = zqLOT_System);

    quint32 SysErrors();
    quint32 SysWarnings();
    quint32 SysCriticals();
    quint32 SysErrorsToday();
    quint32 SysWarningsToday();
    quint32 SysCriticalsToday();
    // On a new day (of this object's clock) zeroes the day counters: True; else False.
    bool CheckErrWarnReset();
    // Empties IntLog and IntErrorLog; False on failure.
    bool ClearIntLog();

    // One log line back into an entry (the current and the older form). The 8-bit line is
    // UTF-8. A time that gives no valid numbers raises EConvertError.
    static TzqLogRecord ParseLogLine(const QByteArray &Line);
    static TzqLogRecord ParseLogLineW(const QString &Line);
    // Adds the messages of a log file's entries up to LogLevel's class to LogList, at most
    // MaxRecords (0: all). False when the file does not exist; a bad line raises.
    static bool ParseLogFile(const QString &LogFile, rtl::TStringList &LogList, qint32 MaxRecords,
                             qint32 LogLevel);
    static TzqLogInfoType SelectLogType(bool Selection, TzqLogInfoType LogTypeTrue,
                                        TzqLogInfoType LogTypeFalse);
    // ---- Document log (tables zq_log and zq_meta of the line's database) ----

    // Loads the settings, filters by DocLogLevel (a filtered entry gives True), then writes as
    // the text form does with the type's word.
    bool DocLog(TzqLogInfoType LogType, const QString &Msg, const TIdType &DocId, const TIdType &StackId,
                const QString &Address, const QString &User, const QString &Application,
                const TzqMetaData &MetaData);
    // Writes one zq_log row (and the document's zq_meta rows when configured) without a level
    // filter. True only when the zq_log row was written and nothing failed after it; never raises.
    bool DocLog(const QString &LogTypeStr, const QString &Msg, const TIdType &DocId, const TIdType &StackId,
                const QString &Address, const QString &User, const QString &Application,
                const TzqMetaData &MetaData, TzqLogInfoType LogType);
    // The entries of one event of a document (each with its LogInfoType, Text, DocId, StackId,
    // Address, User, Application and MetaData), filtered as the first form does: the settings
    // and the table's columns are read once, and every row is written in one transaction over
    // one connection. True when all of them were written; never raises.
    bool DocLogs(const QList<TzqLogRecord> &Entries);
    // One entry for DocLogs.
    static TzqLogRecord DocLogEntry(TzqLogInfoType LogType, const QString &Msg, const TIdType &DocId,
                                    const TIdType &StackId, const QString &Address, const QString &User,
                                    const QString &Application, const TzqMetaData &MetaData);

    // Progress callback of the configuration store: CurNode as a "status" entry.
    void WStringStatusCallbackProc(const QString &CurNode);
    // Log callback (Typ, Msg).
    void WStringLogCallbackProc(const QString &Typ, const QString &Msg);

    // The start parameter, else the value under [Parameters] of DefaultStartParamIni, else
    // Default; a failure leaves its text in Message.
    rtl::Variant GetStartParameter(const QString &Name, const rtl::Variant &Default,
                                   const QByteArray &ParamPrefix = "--",
                                   const QByteArray &ParamValueSeparator = "=");
    // The console title: ServerName, and the instance id when above 0.
    bool SetConsoleTitle();
    // Whole seconds since StartDate in this object's clock, at least 1.
    quint32 GetServiceUpTime();

    // Makes this logger the target of every Qt logging category of the process (the
    // libraries' warnings land in its files); undone by RemoveMessageHandler or destruction.
    void InstallMessageHandler();
    static void RemoveMessageHandler();

    // The base name of the log files; may change while entries are logged.
    QString LogFile() const;
    void SetLogFile(const QString &Value);
    // The file being written and its rotation number and day (set by the log thread).
    QString ActiveLogFile() const;
    qint32 LogFileNumber() const;
    rtl::TDateTime LogFileDate() const;
    // The log file of a day and rotation number for a base name.
    static QString LogFileName(const QString &BaseName, rtl::TDateTime Day, qint32 Number);
    // The number a logger starts with on that day: the highest of the day's files.
    static qint32 StartLogFileNumber(const QString &BaseName, rtl::TDateTime Day);

    // This object's "now": local time, or UTC. Tests replace the clock (before logging).
    rtl::TDateTime Now() const;
    void SetClock(std::function<rtl::TDateTime()> Clock);

    QString Version = QStringLiteral("4.4.0");
    // Counted from any thread without a lock, so they are atomic.
    std::atomic<quint32> isysErrors{0}, isysWarnings{0}, isysCriticals{0};
    std::atomic<quint32> isysErrorsToday{0}, isysWarningsToday{0}, isysCriticalsToday{0};
    // Last error text of the start-parameter reader.
    QString Message;
    qint32 LogLevel = 4;
    std::atomic<quint64> LogCount{0};
    std::atomic<quint64> DocLogCount{0};
    bool LogToFile = true;
    TzqLogLines IntLog;
    TzqLogLines IntErrorLog;
    qint32 MaxIntLog = 500;
    bool AsService = false;
    // The console of this object: a file descriptor (standard output).
    int StdOutputHandle = 1;
    qint32 InstanceId = 0;
    QByteArray InstanceToken;
    QString ServerName;
    QString ServerTechName;
    QString MutexName;
    rtl::TDateTime StartDate;
    QString DefaultStartParamIni;
    // The database of the document log and of its settings; empty: the installation's.
    QString ConnectionString;
    bool WriteDocLogDatabase = true;
    bool WriteDocMetaDatabase = false;
    QString DocLogMetaFields;
    qint32 DocLogRetention = 30;
    qint32 DocLogLevel = 4;
    bool SysLogActive = false;
    QString SysLogServer = QStringLiteral("localhost");
    quint16 SysLogPort = 514;
    net::SysLogFacility SysLogFacility = net::SysLogFacility::Local0;
    qint32 SysLogLevel = 2;
    qint32 SysLogTimeOut = 2000;
    bool SNMPActive = false;
    QString SNMPServer;
    quint16 SNMPPort = 0;
    // The community the traps carry; a setting, "public" unless configured.
    QByteArray SNMPCommunity = QByteArrayLiteral("public");
    // The enterprise of the traps; the variables are this + ".0" to ".5".
    static constexpr const char *SNMPEnterprise = "1.3.6.1.4.1.32473";

    class TzqLogThread;

    // ---- Start parameters and console (class functions, any thread) ----

    // Index 0: the full path of the running executable; 1..N: the parameters;
    // an empty text beyond the last one.
    static QString ParamStrW(qint32 Index);
    // The value of the first parameter Prefix + Name + "=" (as text), or Default.
    static rtl::Variant GetStartParam(const QString &Name, const rtl::Variant &Default,
                                      const QByteArray &Prefix = "--");
    // The value converted to ResultType by the storage-text reading; varNull (1)
    // means the type of Default. Default when no parameter matches.
    static rtl::Variant GetStartParamEx(const QString &Name, const rtl::Variant &Default,
                                        const QByteArray &Prefix, quint16 ResultType);
    // Values is emptied and receives every matching value in command-line order; True.
    static bool GetStartParams(const QString &Name, rtl::TStrings &Values, const QByteArray &Prefix = "--");
    // True when the only parameter is "/?", "-?" or "--?".
    static bool GetHelpStartParamState();
    // Each item as a double quote, Prefix, the item, a double quote, joined by blanks.
    static QString BuildParamString(const QStringList &Params, const QByteArray &Prefix = "--");
    // The executable's full path and the parameters, joined with single blanks.
    static QString GetOwnCommandLine();

    // ---- Ini parameters, console settings and named mutexes ----
    // They need no state of the logger object, so they are class functions: a caller may write
    // Console.IsMutexActive(Name) as well as TzqConsoleTools::IsMutexActive(Name).

    // As GetStartParams, but an exception is logged instead of raised; True.
    static bool GetStartParameters(const QString &Name, rtl::TStringList &Values,
                                   const QByteArray &Prefix = "--");
    // The console defaults of this program (font, UTF-8 code page, buffer and window size) under
    // HKCU "Console\" + the program's full path with every separator turned into "_". False on failure.
    static bool RegisterConsoleSettings();
    // Named mutexes are lock files in the user's runtime folder (os::CreateNamedMutex), held
    // until CloseMutex or the end of the process. Each gives False on any failure.
    static bool IsMutexActive(const QString &MutexName);
    // False when the mutex exists already; else whether it could be taken.
    static bool RegisterMutex(const QString &MutexName);
    // True when no such mutex exists or it came free within Wait milliseconds; a time-out is
    // False (and logged), as is a failed wait.
    static bool WaitForMutex(const QString &MutexName, qint32 Wait);
    // Gives back a mutex this process holds: True; False when it holds none of that name.
    static bool CloseMutex(const QString &MutexName);

    // The work of the object operations that read the logger's fields; each object form is a
    // one-line call (hook for the logger object):
    //   GetStartParameter(Name, Default, ParamPrefix = "--", ParamValueSeparator = "=")
    //     -> ReadStartParameter(..., DefaultStartParamIni, Message)
    //   SetConsoleTitle() -> WriteConsoleTitle(StdOutputHandle, ServerName, InstanceId)
    //   GetServiceUpTime() -> UpTimeSeconds(StartDate, Now())
    //
    // The first parameter whose name part (before the first separator, upper-cased) equals
    // ParamPrefix + Name upper-cased, converted to Default's type; else the value of Name in
    // section [Parameters] of IniFile (when it exists) read by Default's type; else Default. An
    // exception leaves its text in Message (emptied first) and gives what was found so far.
    static rtl::Variant ReadStartParameter(const QString &Name, const rtl::Variant &Default,
                                           const QByteArray &ParamPrefix,
                                           const QByteArray &ParamValueSeparator, const QString &IniFile,
                                           QString &Message);
    // Sets the title of the terminal on OutputHandle to ServerName, followed by
    // " (instance id " + InstanceId + ")" when InstanceId is above 0; control characters are
    // left out. False when the handle is no terminal or the write fails.
    static bool WriteConsoleTitle(int OutputHandle, const QString &ServerName, qint32 InstanceId);
    // Whole seconds between the two times, at least 1.
    static quint32 UpTimeSeconds(rtl::TDateTime StartDate, rtl::TDateTime Now);

    // Consumes one pending console input event; True when it was a key press.
    static bool KeyPressed();
    // Polls every 500 ms until a key is pressed or more than WaitSeconds have
    // passed (WaitSeconds <= 0: only a key ends it). Always True.
    static bool WaitForKeypressed(qint32 WaitSeconds);
    // Clears the console screen and puts the cursor top left; False on failure.
    static bool ClsConsole();

    // ---- The command line the functions above read ----

    // The process's arguments (program first), QCoreApplication::arguments()
    // unless replaced. Tests and embedding programs set their own.
    static QStringList StartArguments();
    static void SetStartArguments(const QStringList &Arguments);
    static void ResetStartArguments();
    // Splits a command line text into tokens: runs of characters with codes 32
    // and below outside double quotes separate; each double quote toggles the
    // quoted state and is removed.
    static QStringList SplitCommandLine(const QString &CommandLine);

private:
    friend class TzqLogThread;
    void loadDocLogSettings();
    bool writeDocLog(const QList<TzqLogRecord> &Entries);
    QString logEntry(TzqLogInfoType type, const QString &typeText, bool ownWord, const QString &Msg,
                     const QString &Address, rtl::TDateTime TimeStamp);
    bool checkDay(rtl::TDateTime now);

    bool m_gmt = false;
    std::function<rtl::TDateTime()> m_clock;
    std::atomic<qint32> m_checkDay{0}; // day of the day counters
    mutable std::mutex m_logLock;      // LogQueue, IntLog, IntErrorLog, Message
    // Queued entries in blocks of a fixed room (zqConsoleTools_p.h): the log thread hands the
    // blocks it drained back to be filled again, so a busy logger writes into memory it has.
    struct QueuedBlock;
    std::vector<QueuedBlock> m_logQueue;
    std::vector<QueuedBlock> m_spareBlocks;
    mutable std::mutex m_fileLock; // the file names below
    QString m_logFile;
    QString m_activeLogFile;
    qint32 m_logFileNumber = 0;
    rtl::TDateTime m_logFileDate;
    std::unique_ptr<TzqLogThread> m_logThread;
};

} // namespace zq
