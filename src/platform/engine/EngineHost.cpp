#include "platform/engine/EngineHost.h"

#include "platform/engine/EngineProtocol.h"
#include "platform/engine/Logging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zq::engine {

using namespace protocol;

namespace {

std::mutex g_settingsLock;
QString g_hostProgram;
std::atomic<int> g_callTimeout{600000};

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    case SIGKILL:
        return QStringLiteral("SIGKILL");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGTRAP:
        return QStringLiteral("SIGTRAP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

QString hexAddress(quint64 address)
{
    return QStringLiteral("%1").arg(address, 16, 16, QLatin1Char('0')).toUpper();
}

// The kind and text of a fault the host reported, named as the callers' failure kinds go: a bad memory
// access is an access violation, arithmetic faults keep their own kinds, every other death is external.
void describeFault(const Reply &reply, CallResult &result)
{
    if (reply.signal == SIGSEGV || reply.signal == SIGBUS) {
        result.FaultKind = QString::fromUtf16(AccessViolationKind);
        result.FaultText = QStringLiteral("Access violation at address %1").arg(hexAddress(reply.address));
        return;
    }
    if (reply.signal == SIGFPE) {
        switch (reply.signalCode) {
        case FPE_INTDIV:
            result.FaultKind = QStringLiteral("EDivByZero");
            result.FaultText = QStringLiteral("Division by zero");
            return;
        case FPE_INTOVF:
            result.FaultKind = QStringLiteral("EIntOverflow");
            result.FaultText = QStringLiteral("Integer overflow");
            return;
        case FPE_FLTDIV:
            result.FaultKind = QStringLiteral("EZeroDivide");
            result.FaultText = QStringLiteral("Floating point division by zero");
            return;
        case FPE_FLTOVF:
            result.FaultKind = QStringLiteral("EOverflow");
            result.FaultText = QStringLiteral("Floating point overflow");
            return;
        case FPE_FLTUND:
            result.FaultKind = QStringLiteral("EUnderflow");
            result.FaultText = QStringLiteral("Floating point underflow");
            return;
        default:
            result.FaultKind = QStringLiteral("EInvalidOp");
            result.FaultText = QStringLiteral("Invalid floating point operation");
            return;
        }
    }
    result.FaultKind = QString::fromUtf16(ExternalKind);
    result.FaultText = QStringLiteral("External exception %1 at address %2")
                           .arg(signalName(reply.signal), hexAddress(reply.address));
}

} // namespace

QString HostProgram()
{
    {
        std::lock_guard lock(g_settingsLock);
        if (!g_hostProgram.isEmpty())
            return g_hostProgram;
    }
    const QString fromEnvironment = qEnvironmentVariable("ZQ_ENGINE_HOST");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString folder =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QDir(folder).filePath(QStringLiteral("zq_enginehost"));
}

void SetHostProgram(const QString &program)
{
    std::lock_guard lock(g_settingsLock);
    g_hostProgram = program;
}

// Starting a host and loading or binding a library are not engine calls: a short call time-out
// (set for engines that answer quickly) must not fail them on a busy machine.
static qint64 setUpDeadline()
{
    constexpr int minimumSetUpMs = 30000;
    return MonotonicMs() + std::max(CallTimeout(), minimumSetUpMs);
}

int CallTimeout()
{
    return g_callTimeout.load();
}

void SetCallTimeout(int milliseconds)
{
    g_callTimeout.store(milliseconds > 0 ? milliseconds : 1);
}

EngineHost::~EngineHost()
{
    Stop();
}

bool EngineHost::Load(const QString &libraryPath, QString &error)
{
    Stop();
    const QString program = HostProgram();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = QStringLiteral("cannot create the engine host's channel: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The host's end goes to its fixed descriptor; dup2 onto itself would keep close-on-exec, so an end
    // that happens to have that number moves first.
    if (pair[1] == HostChannelFd) {
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, HostChannelFd + 1);
        ::close(pair[1]);
        pair[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], HostChannelFd);
    const QByteArray programPath = QFile::encodeName(program);
    char *argv[] = {const_cast<char *>(programPath.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, programPath.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        error = QStringLiteral("cannot start the engine host %1: %2")
                    .arg(program, QString::fromLocal8Bit(strerror(spawned)));
        return false;
    }
    m_pid = pid;
    m_fd = pair[0];

    const QByteArray path = QFile::encodeName(QFileInfo(libraryPath).absoluteFilePath());
    Request request;
    request.op = Op::Load;
    request.length = quint32(path.size());
    Reply reply;
    const qint64 deadline = setUpDeadline();
    if (!send(&request, sizeof request) || !send(path.constData(), size_t(path.size())) ||
        !receive(&reply, sizeof reply, deadline)) {
        error = QStringLiteral("the engine host ended while loading %1 (%2)").arg(libraryPath, reap(true));
        return false;
    }
    if (reply.status == Status::Ok)
        return true;
    QByteArray text(qsizetype(std::min<quint32>(reply.messageLength, MaxPayload)), Qt::Uninitialized);
    if (reply.status == Status::Error && receive(text.data(), size_t(text.size()), deadline))
        error = QString::fromLocal8Bit(text);
    else
        error = QStringLiteral("the engine host ended while loading %1 (%2)").arg(libraryPath, reap(true));
    Stop();
    return false;
}

bool EngineHost::Bind(const QByteArray &entryName)
{
    if (!IsRunning())
        return false;
    Request request;
    request.op = Op::Bind;
    request.length = quint32(entryName.size());
    Reply reply;
    if (!send(&request, sizeof request) || !send(entryName.constData(), size_t(entryName.size())) ||
        !receive(&reply, sizeof reply, setUpDeadline())) {
        qCWarning(lcEngine) << "the engine host ended while binding" << entryName << reap(true);
        return false;
    }
    return reply.status == Status::Ok && reply.result == 1;
}

CallResult EngineHost::Call(qint32 code, const QByteArray &input, qint32 size, bool wide)
{
    CallResult result;
    if (!IsRunning()) {
        // What calling an entry that was never bound comes to.
        result.FaultKind = QString::fromUtf16(AccessViolationKind);
        result.FaultText = QStringLiteral("Access violation at address %1").arg(hexAddress(0));
        return result;
    }
    Request request;
    request.op = Op::Call;
    request.code = code;
    request.size = size;
    request.wide = wide ? 1 : 0;
    request.length = quint32(input.size());
    const int timeout = CallTimeout();
    const qint64 deadline = MonotonicMs() + timeout;
    Reply reply;
    if (!send(&request, sizeof request) || !send(input.constData(), size_t(input.size())) ||
        !receive(&reply, sizeof reply, deadline)) {
        const bool timedOut = MonotonicMs() >= deadline;
        const QString how = reap(true);
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText =
            timedOut ? QStringLiteral("External exception: the engine call %1 timed out after %2 ms")
                           .arg(code)
                           .arg(timeout)
                     : QStringLiteral("External exception: the engine host ended (%1)").arg(how);
        return result;
    }
    if (reply.status == Status::Fatal) {
        describeFault(reply, result);
        reap(false);
        return result;
    }
    if (reply.dataLength > quint32(std::max(size, 0)) + 2 ||
        reply.messageLength > quint32(MessageBufferSize)) {
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText = QStringLiteral("External exception: the engine host answered a broken frame");
        reap(true);
        return result;
    }
    result.Data.resize(qsizetype(reply.dataLength));
    result.Message.resize(qsizetype(reply.messageLength));
    if (!receive(result.Data.data(), size_t(result.Data.size()), deadline) ||
        !receive(result.Message.data(), size_t(result.Message.size()), deadline)) {
        result = CallResult();
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText = QStringLiteral("External exception: the engine host ended (%1)").arg(reap(true));
        return result;
    }
    switch (reply.status) {
    case Status::Ok:
        result.Returned = true;
        result.Result = reply.result;
        break;
    case Status::Fault:
        describeFault(reply, result);
        break;
    default:
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText =
            QStringLiteral("External exception: %1").arg(QString::fromLocal8Bit(result.Message));
        result.Message.clear();
        break;
    }
    return result;
}

void EngineHost::Stop()
{
    if (m_pid > 0)
        reap(false);
}

bool EngineHost::send(const void *data, size_t length)
{
    return SendAll(m_fd, data, length);
}

bool EngineHost::receive(void *data, size_t length, qint64 deadline)
{
    return ReceiveAll(m_fd, data, length, deadline);
}

QString EngineHost::reap(bool kill)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pid <= 0)
        return QString();
    // A closed channel ends a sound host at once; one that is stuck in the library is killed.
    if (kill)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; (ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended == 0) {
        ::kill(m_pid, SIGKILL);
        ended = ::waitpid(m_pid, &status, 0);
    }
    m_pid = 0;
    if (ended < 0)
        return QStringLiteral("not found");
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by %1").arg(signalName(WTERMSIG(status)));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

} // namespace zq::engine
