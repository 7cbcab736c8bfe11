#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>

#include <vector>

namespace zq::engine {

// The program that hosts engine libraries: the value given to SetHostProgram, else the environment
// variable ZQ_ENGINE_HOST, else "zq_enginehost" beside the running program.
QString HostProgram();
void SetHostProgram(const QString &program); // empty: back to the default
// How long one call into an engine may take before its host is ended (milliseconds; 10 minutes by
// default, since a recognition of a large page is slow but never that slow).
int CallTimeout();
void SetCallTimeout(int milliseconds);

// The kind names of faults inside an engine, as callers compare them.
inline constexpr char16_t AccessViolationKind[] = u"EAccessViolation";
inline constexpr char16_t ExternalKind[] = u"EExternal";

// What one call into an engine gave.
struct CallResult
{
    bool Returned = false; // the entry returned: Result, Data and Message are its own
    qint32 Result = 0;
    QByteArray Data;    // the call buffer's text up to its terminator (UTF-16 or 8-bit bytes)
    QByteArray Message; // the message buffer's text up to its terminator
    QString FaultKind;  // when it did not return: "EAccessViolation", "EExternal", "EDivByZero", ...
    QString FaultText;
};

// One loaded engine library in a host process of its own, so that a crash, abort or hang inside the
// library ends that process and not the caller's. A host serves one thread at a time.
class EngineHost
{
public:
    EngineHost() = default;
    ~EngineHost();
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // Starts a host and loads the library into it; false with the reason in error.
    bool Load(const QString &libraryPath, QString &error);
    // Looks the entry up in the loaded library and makes it the one Call uses.
    bool Bind(const QByteArray &entryName);
    // Calls the bound entry with a call buffer of size bytes that starts with input (which carries its
    // own terminator) and a cleared message buffer. A fault or time-out ends the host unless the host
    // survived it (arithmetic faults).
    CallResult Call(qint32 code, const QByteArray &input, qint32 size, bool wide);
    bool IsRunning() const { return m_pid > 0; }
    pid_t ProcessId() const { return m_pid; }
    // Ends the host, which releases the library.
    void Stop();

private:
    bool send(const void *data, size_t length);
    bool receive(void *data, size_t length, qint64 deadline);
    // The host is gone or must go: reaps it and says how it ended.
    QString reap(bool kill);

    // A call through the shared area; false when the area is not there or the call does not fit.
    bool callShared(qint32 code, const QByteArray &input, qint32 size, bool wide, qint64 deadline,
                    CallResult &result);
    // Ends a call whose host wrote on the channel or ended: the fatal fault it reported, or how it
    // ended.
    void hostLeft(CallResult &result, qint64 deadline);

    pid_t m_pid = 0;
    int m_fd = -1;
    std::vector<char> m_answer; // kept from call to call
    // The shared call area and the two event counters (the host's wake-up and this side's).
    void *m_shared = nullptr;
    int m_hostWake = -1;
    int m_managerWake = -1;
};

} // namespace zq::engine
