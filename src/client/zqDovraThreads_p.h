#pragma once

// Not interface: what the compiler threads and the import threads share.

#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace zq {
class TzqConfigTools;
class TzqDevLog;
} // namespace zq

namespace zq::dovra::detail {

// A thread that runs one body, can be asked to end and dozes until then. Its owner asks it to end
// and waits for it before the owner's members go.
class WorkerThread
{
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void start(std::function<void()> Body);
    [[nodiscard]] bool started() const { return m_thread.joinable(); }
    void terminate();
    [[nodiscard]] bool terminated() const;
    // Started, not asked to end, and its body has not returned.
    [[nodiscard]] bool running() const { return started() && !terminated() && !m_ended.load(); }
    // On the GUI thread, shows the boxes the thread's scripts ask for meanwhile.
    void waitFor();
    // Sleeps, or less when asked to end.
    void doze(quint32 Ms);
    // The operating-system id of the running thread; 0 before it runs.
    [[nodiscard]] quint32 osId() const { return m_osId.load(); }
    // Called first on the thread: records its id and lowers its priority (0 idle ... 3 normal ... 6
    // time-critical; an unprivileged process cannot raise its own).
    void begin(qint32 Priority, qint32 ThreadNum);

private:
    std::jthread m_thread;
    std::atomic<bool> m_ended{false};
    std::atomic<quint32> m_osId{0};
    std::mutex m_wakeLock;
    std::condition_variable_any m_wake;
};

// Written beside its place and renamed over it, so a reader never sees half a file. Raises.
void writeFileAtomically(const QString &FileName, const QByteArray &Data);
void saveConfigAtomically(TzqConfigTools &Cfg, const QString &Root, const QString &FileName);
// Prefix + class name + " - " + message + Suffix, for the threads' error lines.
QString exceptionLine(const char *Prefix, const std::exception &Error, const char *Suffix);
// Whether the process is at its memory limit: then the note line is written and the thread
// dozes. Exempt threads always go on.
[[nodiscard]] bool memoryGuard(bool Exempt, TzqDevLog &Log, WorkerThread &Thread);
// Writes a blob's page-count file.
void writePageCountFile(const QString &FileName, qint32 PageCount);

} // namespace zq::dovra::detail
