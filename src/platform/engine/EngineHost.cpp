/*
 * Runs an engine library in a child process and turns its answers, faults or death into a
 * CallResult. Load creates a socket channel and, if it can, a shared memory area with two event
 * counters, then spawns the host; Bind and Call need that host. Call tries the shared area first
 * and uses the channel when the area is absent or the call does not fit. When the host is lost,
 * reap releases the descriptors, the mapping and the process, which leaves the object ready for
 * another Load. The host program and the call time-out are shared by the whole process, while an
 * EngineHost has no lock of its own.
 */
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
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zq::engine {

using namespace protocol;

namespace {

// Guards g_hostProgram, as a string cannot be copied while another thread assigns it. The time-out
// is atomic and needs no lock.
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
    // Pads to 16 digits, so 0x1f becomes 000000000000001F.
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
        // Integer and floating point faults both arrive as SIGFPE; only the signal code tells them
        // apart.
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
    // Qt needs an application object to tell its folder; without one, the link to the running
    // executable gives it.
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

namespace {

// The result of a call whose reply, data and message arrived.
void finishCall(const Reply &reply, CallResult &result)
{
    // Returned becomes true only for Ok. A Fault keeps the Data and Message already stored in the
    // result.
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
        // The text was the host's explanation, not the engine's message, so it moves to FaultText
        // and is not left in both.
        result.Message.clear();
        break;
    }
}

} // namespace

// Starting a host and loading or binding a library are not engine calls: a short call time-out
// (set for engines that answer quickly) must not fail them on a busy machine.
static qint64 setUpDeadline()
{
    // A call time-out of 500 ms still allows 30000 ms here, while one of 600000 ms is used as it
    // is.
    constexpr int minimumSetUpMs = 30000;
    return MonotonicMs() + std::max(CallTimeout(), minimumSetUpMs);
}

int CallTimeout()
{
    return g_callTimeout.load();
}

void SetCallTimeout(int milliseconds)
{
    // Zero and negative values become 1 ms; they do not mean waiting without limit.
    g_callTimeout.store(milliseconds > 0 ? milliseconds : 1);
}

EngineHost::~EngineHost()
{
    Stop();
}

bool EngineHost::Load(const QString &libraryPath, QString &error)
{
    // An object holds at most one host, so loading again first ends the previous one.
    Stop();
    const QString program = HostProgram();
    // The first end stays here and the second goes to the host. Both are close-on-exec so that
    // other child processes do not inherit them, and this side closes the host's end after the
    // spawn. Otherwise a dead host might not show up as end of file.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = QStringLiteral("cannot create the engine host's channel: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The shared call area and its event counters; without them every call takes the channel.
    int area = ::memfd_create("zq-engine-calls", MFD_CLOEXEC);
    // A new memory file is empty, and touching mapped pages beyond its end would raise SIGBUS, so
    // it gets its size before it is mapped.
    if (area >= 0 && ::ftruncate(area, off_t(SharedAreaSize)) == 0) {
        void *mapped = ::mmap(nullptr, SharedAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, area, 0);
        m_shared = mapped == MAP_FAILED ? nullptr : mapped;
    }
    if (m_shared) {
        // Constructs the atomics in their starting state, idle with nobody waiting, before the
        // host exists to look at them.
        new (m_shared) SharedCall();
        // Non-blocking counters let TakeWakes return at once when there is no wake to take.
        m_hostWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_managerWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (!m_shared || m_hostWake < 0 || m_managerWake < 0) {
        qCWarning(lcEngine) << "engine calls go through the channel only:" << strerror(errno);
        // No process or channel is stored yet, so this only frees the mapping and the counters.
        reap(false);
        if (area >= 0)
            ::close(area);
        area = -1;
    }
    // Each of the host's descriptors goes to its fixed number; dup2 onto itself would keep
    // close-on-exec, so one that happens to have one of those numbers moves first.
    const auto clear = [](int &fd) {
        if (fd >= HostChannelFd && fd <= ManagerWakeFd) {
            // Takes the lowest free number from 7 up. If the area had number 3, placing the
            // channel there first would replace it in the child before it could be copied.
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, ManagerWakeFd + 1);
            ::close(fd);
            fd = moved;
        }
    };
    clear(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 is not close-on-exec, so it survives into the host while the original
    // closes.
    posix_spawn_file_actions_adddup2(&actions, pair[1], HostChannelFd);
    if (area >= 0) {
        clear(area);
        clear(m_hostWake);
        clear(m_managerWake);
        posix_spawn_file_actions_adddup2(&actions, area, SharedAreaFd);
        posix_spawn_file_actions_adddup2(&actions, m_hostWake, HostWakeFd);
        posix_spawn_file_actions_adddup2(&actions, m_managerWake, ManagerWakeFd);
    }
    const QByteArray programPath = QFile::encodeName(program);
    char *argv[] = {const_cast<char *>(programPath.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number, so the message below uses that value and not errno. It
    // takes the program as a path and does not search PATH.
    const int spawned = ::posix_spawn(&pid, programPath.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (area >= 0)
        ::close(area); // the mapping stays
    if (spawned != 0) {
        ::close(pair[0]);
        // The channel has not reached m_fd yet and was closed by hand; reap frees the shared area
        // and the counters, if there are any.
        reap(false);
        error = QStringLiteral("cannot start the engine host %1: %2")
                    .arg(program, QString::fromLocal8Bit(strerror(spawned)));
        return false;
    }
    m_pid = pid;
    m_fd = pair[0];

    // A relative path is resolved against this process's current directory before it is sent.
    const QByteArray path = QFile::encodeName(QFileInfo(libraryPath).absoluteFilePath());
    Request request;
    request.op = Op::Load;
    request.length = quint32(path.size());
    Reply reply;
    // One deadline covers both the reply and any error text after it, so a slow second part gets
    // no fresh allowance.
    const qint64 deadline = setUpDeadline();
    if (!send(&request, sizeof request) || !send(path.constData(), size_t(path.size())) ||
        !receive(&reply, sizeof reply, deadline)) {
        error = QStringLiteral("the engine host ended while loading %1 (%2)").arg(libraryPath, reap(true));
        return false;
    }
    if (reply.status == Status::Ok)
        return true;
    // The length comes from the other process, so it is capped before memory is set aside for it.
    QByteArray text(qsizetype(std::min<quint32>(reply.messageLength, MaxPayload)), Qt::Uninitialized);
    if (reply.status == Status::Error && receive(text.data(), size_t(text.size()), deadline))
        error = QString::fromLocal8Bit(text);
    else
        error = QStringLiteral("the engine host ended while loading %1 (%2)").arg(libraryPath, reap(true));
    // After an Error reply the host is still running and is ended here. If reap has already run,
    // this does nothing.
    Stop();
    return false;
}

// Binding uses the channel even when the shared area exists. An entry that is not found gives
// false but leaves the host running, while a broken channel ends it.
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
    // This shows only that a process is held, not that it is alive; a host that died meanwhile is
    // noticed when the exchange fails.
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
    // True means the result is final, even if it is a failure. False comes back before anything is
    // handed to the host, so the engine is not called twice.
    if (callShared(code, input, size, wide, deadline, result))
        return result;
    // The whole answer fits the call's buffer: the reply, the call buffer's text and the message. The
    // host sends it in one piece, so one read usually takes it all.
    const size_t most = sizeof(Reply) + size_t(std::max(size, 0)) + 2 + size_t(MessageBufferSize);
    if (m_answer.size() < most)
        m_answer.resize(most);
    qint64 got = -1;
    if (SendAllParts(m_fd, {{&request, sizeof request}, {input.constData(), size_t(input.size())}}))
        got = ReceiveAtLeast(m_fd, m_answer.data(), sizeof(Reply), most, deadline);
    if (got < 0) {
        // The clock is read before reap, which may itself wait about two seconds and could make a
        // host that died look like one that timed out.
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
    Reply reply;
    memcpy(&reply, m_answer.data(), sizeof reply);
    // This comes before the length checks because a fatal reply has nothing after it. The host is
    // already dying, so reap gives it time to end by itself.
    if (reply.status == Status::Fatal) {
        describeFault(reply, result);
        reap(false);
        return result;
    }
    // Both lengths come from the host and must be checked before they serve as sizes. After a bad
    // one the start of the next frame is unknown, so the host cannot be kept.
    if (reply.dataLength > quint32(std::max(size, 0)) + 2 ||
        reply.messageLength > quint32(MessageBufferSize)) {
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText = QStringLiteral("External exception: the engine host answered a broken frame");
        reap(true);
        return result;
    }
    const size_t whole = sizeof reply + reply.dataLength + reply.messageLength;
    // Reads the rest only if the first read fell short: with 10 data and 5 message bytes the whole
    // is 47, so 32 received leave exactly 15 to wait for.
    if (size_t(got) < whole &&
        ReceiveAtLeast(m_fd, m_answer.data() + got, whole - size_t(got), whole - size_t(got), deadline) < 0) {
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText = QStringLiteral("External exception: the engine host ended (%1)").arg(reap(true));
        return result;
    }
    // These are copies, so the next call may reuse m_answer.
    result.Data = QByteArray(m_answer.data() + sizeof reply, qsizetype(reply.dataLength));
    result.Message =
        QByteArray(m_answer.data() + sizeof reply + reply.dataLength, qsizetype(reply.messageLength));
    finishCall(reply, result);
    return result;
}

bool EngineHost::callShared(qint32 code, const QByteArray &input, qint32 size, bool wide, qint64 deadline,
                            CallResult &result)
{
    // The answer must fit as well as the input, since both use the same bytes in turn. The data
    // part holds 524032 bytes, so a call buffer of more than 424030 goes through the channel.
    const size_t answer = size_t(std::max(size, 0)) + 2 + size_t(MessageBufferSize);
    if (!m_shared || size_t(input.size()) > SharedDataSize || answer > SharedDataSize)
        return false;
    auto *call = static_cast<SharedCall *>(m_shared);
    char *data = SharedData(call);
    call->request.op = Op::Call;
    call->request.code = code;
    call->request.size = size;
    call->request.wide = wide ? 1 : 0;
    call->request.length = quint32(input.size());
    memcpy(data, input.constData(), size_t(input.size()));
    // Must come after the request and input are written, because it hands the area to the host.
    // The waiting mark is read only after this store; in the other order, a host going to sleep in
    // between could be missed.
    call->state.store(SharedState::Request);
    if (call->hostWaiting.load())
        Wake(m_hostWake);
    // The acquire load makes the reply and data written before the host's state change visible
    // here.
    const auto replied = [call] { return call->state.load(std::memory_order_acquire) == SharedState::Reply; };
    while (!WaitActively(replied)) {
        // The mark is set before the state is looked at once more. A host that replied just before
        // the mark saw nobody waiting and may have sent no wake, so sleeping without this second
        // look could last until the deadline.
        call->managerWaiting.store(1);
        if (call->state.load() == SharedState::Reply) {
            call->managerWaiting.store(0);
            break;
        }
        // The channel is watched too, since a host that dies reports its fault or closes there and
        // leaves the shared state unchanged.
        pollfd waiting[2] = {{m_managerWake, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const qint64 left = deadline - MonotonicMs();
        // A deadline already passed skips the poll and counts as no event. The cap keeps a long
        // wait within an int.
        const int ready = left > 0 ? ::poll(waiting, 2, int(std::min<qint64>(left, 1 << 30))) : 0;
        call->managerWaiting.store(0);
        // An interrupted wait starts over with the time left worked out again, so signals do not
        // extend the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            reap(true);
            result.FaultKind = QString::fromUtf16(ExternalKind);
            result.FaultText = QStringLiteral("External exception: the engine call %1 timed out after %2 ms")
                                   .arg(code)
                                   .arg(CallTimeout());
            return true;
        }
        // Empties the counter so that the next poll can sleep. A wake left from an earlier call is
        // harmless, as the loop tests the state again.
        if (waiting[0].revents != 0)
            TakeWakes(m_managerWake);
        // A reply that is already complete still counts even if the host ended right after it; the
        // loss then shows at the next call.
        if (waiting[1].revents != 0 && !replied()) {
            hostLeft(result, deadline);
            return true;
        }
    }
    // Copied out so that the lengths checked below are the very ones used, whatever happens to the
    // shared memory afterwards.
    const Reply reply = call->reply;
    call->state.store(SharedState::Idle, std::memory_order_release);
    if (reply.dataLength > quint32(std::max(size, 0)) + 2 ||
        reply.messageLength > quint32(MessageBufferSize)) {
        result.FaultKind = QString::fromUtf16(ExternalKind);
        result.FaultText = QStringLiteral("External exception: the engine host answered a broken frame");
        reap(true);
        return true;
    }
    result.Data = QByteArray(data, qsizetype(reply.dataLength));
    result.Message = QByteArray(data + reply.dataLength, qsizetype(reply.messageLength));
    finishCall(reply, result);
    return true;
}

// Expects something to read or end of file on the channel. A complete fatal reply names the fault;
// anything else is described by how the process ended.
void EngineHost::hostLeft(CallResult &result, qint64 deadline)
{
    Reply reply;
    if (receive(&reply, sizeof reply, deadline) && reply.status == Status::Fatal) {
        describeFault(reply, result);
        reap(false);
        return;
    }
    result.FaultKind = QString::fromUtf16(ExternalKind);
    result.FaultText = QStringLiteral("External exception: the engine host ended (%1)").arg(reap(true));
}

// Does nothing on an object that holds nothing, so Load and the destructor can call it at any
// time.
void EngineHost::Stop()
{
    if (m_pid > 0 || m_fd >= 0 || m_shared)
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

// Releases everything and resets each field, so a second call finds nothing to do. The channel
// closes before the wait because that is what tells the host to finish. With kill set, the host
// gets no time to end by itself.
QString EngineHost::reap(bool kill)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_shared) {
        ::munmap(m_shared, SharedAreaSize);
        m_shared = nullptr;
    }
    for (int *fd : {&m_hostWake, &m_managerWake})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    // Without a process the cleanup above is all there is, which is how Load uses this when
    // setting up fails.
    if (m_pid <= 0)
        return QString();
    // A closed channel ends a sound host at once; one that is stuck in the library is killed.
    if (kill)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t ended = 0;
    // Looks about once a millisecond, up to 2000 times, so a host that ends quickly costs little
    // delay. One still alive after some two seconds is killed, and the blocking wait then collects
    // it so that no zombie remains.
    for (int waited = 0; (ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended == 0) {
        ::kill(m_pid, SIGKILL);
        ended = ::waitpid(m_pid, &status, 0);
    }
    // Cleared because the system may give the number to another process, which a later kill must
    // not hit.
    m_pid = 0;
    // waitpid fails if the child was already collected elsewhere in the process, and then its
    // status is lost.
    if (ended < 0)
        return QStringLiteral("not found");
    // A host that crashed before the kill keeps its own cause, so this can say SIGSEGV even after
    // SIGKILL was sent.
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by %1").arg(signalName(WTERMSIG(status)));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

} // namespace zq::engine
