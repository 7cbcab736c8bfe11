#include "platform/os/Process.h"

#include "platform/os/Logging.h"
#include "platform/rtl/Interruption.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zq::os {

namespace {

constexpr qint64 kMaxCapture = 1 << 20;
// How long a program that is asked to end may take before it is killed.
constexpr int kEndGraceMs = 3000;

void prepare(QProcess &process, const StartInfo &info, bool captureOutput)
{
    process.setProgram(info.program);
    process.setArguments(info.arguments);
    if (!info.workingDirectory.isEmpty())
        process.setWorkingDirectory(info.workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!captureOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

void applyNiceness(qint64 pid, int niceness)
{
    if (niceness == 0 || pid <= 0)
        return;
    // Raising the priority needs a privilege; the program then simply runs normally.
    if (::setpriority(PRIO_PROCESS, id_t(pid), niceness) != 0)
        qCWarning(lcOs) << "cannot set the priority of process" << pid << "to" << niceness << ":"
                        << qt_error_string(errno);
}

// Sends a signal to the program's process group: the program and whatever it started.
void signalGroup(qint64 group, int signal)
{
    const pid_t pid = pid_t(group);
    if (pid > 0 && ::kill(-pid, signal) != 0 && errno != ESRCH)
        qCWarning(lcOs) << "cannot signal the process group" << pid << ":" << qt_error_string(errno);
}

// Ends a program whose caller gave up waiting for it, with what it started: asked to end first,
// then killed, so that nothing keeps running that nobody waits for.
void endProgram(QProcess &process, const StartInfo &info)
{
    const qint64 pid = process.processId();
    qCInfo(lcOs) << "no longer waiting for" << info.program << "(process" << pid << "): it is ended";
    // The program leads its group (waitForEnd), so the group's signals reach it as well.
    signalGroup(pid, SIGTERM);
    const bool ended = process.waitForFinished(kEndGraceMs);
    // What the program started and left running goes with it (the group outlives its leader).
    signalGroup(pid, SIGKILL);
    if (!ended && !process.waitForFinished(kEndGraceMs))
        qCWarning(lcOs) << "process" << pid << "of" << info.program << "did not end when killed";
}

std::optional<quint32> waitForEnd(QProcess &process, const StartInfo &info, const std::function<void()> &idle)
{
    // A group of its own, so that a wait given up ends what the program started too.
    process.setChildProcessModifier([] { (void)::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1)) {
        qCWarning(lcOs) << "cannot start" << info.program << ":" << process.errorString();
        return std::nullopt;
    }
    applyNiceness(process.processId(), info.niceness);
    while (process.state() != QProcess::NotRunning) {
        if (process.waitForFinished(50))
            break;
        if (idle && process.state() != QProcess::NotRunning)
            idle();
        if (process.state() != QProcess::NotRunning && rtl::InterruptionRequested()) {
            endProgram(process, info);
            return std::nullopt;
        }
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return quint32(128 + process.exitCode()); // the signal that ended it
    return quint32(process.exitCode());
}

// One "Key:\tvalue" line of /proc/<pid>/status.
QByteArray statusField(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(key) && line.size() > key.size() && line[key.size()] == ':')
            return line.mid(key.size() + 1).trimmed();
    return QByteArray();
}

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(64 * 1024);
}

// The real user id: the first of the "Uid:" line's four ids.
std::optional<quint32> realUidIn(const QByteArray &status)
{
    const QList<QByteArray> uids = statusField(status, "Uid").simplified().split(' ');
    bool ok = false;
    const quint32 uid = uids.isEmpty() ? 0 : uids[0].toUInt(&ok);
    return ok ? std::optional<quint32>(uid) : std::nullopt;
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList tokens;
    QString current;
    bool quoted = false;
    bool inToken = false;
    for (QChar c : commandLine) {
        if (c == u'"') {
            quoted = !quoted;
            inToken = true;
        } else if (c.unicode() <= 32 && !quoted) {
            if (inToken)
                tokens.append(current);
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        tokens.append(current);
    return tokens;
}

bool StartDetached(const StartInfo &info, qint64 *pid)
{
    if (pid)
        *pid = 0;
    if (info.program.isEmpty())
        return false;
    QProcess process;
    prepare(process, info, false);
    qint64 id = 0;
    if (!process.startDetached(&id)) {
        qCWarning(lcOs) << "cannot start" << info.program << ":" << process.errorString();
        return false;
    }
    applyNiceness(id, info.niceness);
    if (pid)
        *pid = id;
    return true;
}

std::optional<quint32> RunAndWait(const StartInfo &info, const std::function<void()> &idle)
{
    if (info.program.isEmpty())
        return std::nullopt;
    QProcess process;
    prepare(process, info, false);
    return waitForEnd(process, info, idle);
}

std::optional<quint32> RunAndCapture(const StartInfo &info, QByteArray *output)
{
    if (info.program.isEmpty())
        return std::nullopt;
    QProcess process;
    prepare(process, info, true);
    const std::optional<quint32> code = waitForEnd(process, info, {});
    if (output)
        *output = code ? process.readAllStandardOutput().left(kMaxCapture) : QByteArray();
    return code;
}

QString RunningProgramPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool IsRunningProgram(const QString &fileName)
{
    const QString file = QFileInfo(fileName).canonicalFilePath();
    return !file.isEmpty() && file == RunningProgramPath();
}

std::optional<ProcessInfo> FindProcess(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray status = readProcFile(pid, "status");
    bool ok = false;
    // /proc answers for thread ids too; only a thread group's leader is a process.
    if (statusField(status, "Tgid").toLongLong(&ok) != pid || !ok)
        return std::nullopt;
    const QByteArray state = statusField(status, "State");
    if (state.startsWith('Z') || state.startsWith('X'))
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    const std::optional<quint32> uid = realUidIn(status);
    if (!uid)
        return std::nullopt;
    info.uid = *uid;
    info.programPath = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (info.programPath.endsWith(QLatin1String(" (deleted)")))
        info.programPath.chop(10);
    if (info.programPath.isEmpty()) {
        const QByteArray cmdline = readProcFile(pid, "cmdline");
        info.programPath = QFile::decodeName(cmdline.left(cmdline.indexOf('\0')));
    }
    if (info.programPath.isEmpty())
        info.programPath = QFile::decodeName(statusField(status, "Name"));
    return info;
}

QList<ProcessInfo> RunningProcesses()
{
    QList<ProcessInfo> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        // A process may end while the table is read; it is then simply left out.
        if (const std::optional<ProcessInfo> info = FindProcess(pid))
            result.append(*info);
    }
    return result;
}

quint32 OwnUserId()
{
    return quint32(::getuid());
}

bool KillOwnProcess(qint64 pid)
{
    if (pid <= 0)
        return false;
    // A descriptor of the process keeps the id from naming another process between the owner
    // check and the signal.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0 && errno != ENOSYS) {
        qCWarning(lcOs) << "cannot open process" << pid << ":" << qt_error_string(errno);
        return false;
    }
    const std::optional<quint32> uid = realUidIn(readProcFile(pid, "status"));
    bool ok = false;
    if (!uid || *uid != OwnUserId()) {
        qCWarning(lcOs) << "process" << pid << "belongs to another user; not ended";
    } else if (fd >= 0) {
        ok = ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    } else {
        ok = ::kill(pid_t(pid), SIGKILL) == 0;
    }
    if (!ok && uid && *uid == OwnUserId())
        qCWarning(lcOs) << "cannot end process" << pid << ":" << qt_error_string(errno);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace zq::os
