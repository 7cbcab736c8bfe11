// Hosts one engine library for the engine manager (platform/engine/EngineHost): loads it, binds its
// entry and calls it with the buffers of each request. Faults inside the library are reported before
// the process dies of them; arithmetic faults end only the call, as they would in the caller itself.

#include "platform/engine/EngineProtocol.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zq::engine::protocol;
using EntryFunction = std::int32_t (*)(std::int32_t, void *, std::int32_t, void *);

const int channel = HostChannelFd;
void *library = nullptr;
EntryFunction entry = nullptr;
sigjmp_buf callReturn;
volatile sig_atomic_t inCall = 0;
volatile sig_atomic_t faultSignal = 0;
volatile sig_atomic_t faultCode = 0;
volatile std::uintptr_t faultAddress = 0;
alignas(16) char faultStack[256 * 1024];

bool writeAll(const void *data, size_t length)
{
    return SendAll(channel, data, length);
}

void onFault(int signal, siginfo_t *info, void *)
{
    if (inCall && signal == SIGFPE) {
        inCall = 0;
        faultSignal = signal;
        faultCode = info->si_code;
        faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
        siglongjmp(callReturn, 1);
    }
    Reply reply;
    reply.status = Status::Fatal;
    reply.signal = signal;
    reply.signalCode = info->si_code;
    reply.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    writeAll(&reply, sizeof reply);
    // Die of the signal itself, so the manager sees what happened even without the reply.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

void installFaultHandlers()
{
    stack_t stack = {};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The shared call area, when the manager gave one, and whether the call being served came through it.
SharedCall *shared = nullptr;
bool servingShared = false;

// The reply with what follows it: into the shared area for a call that came through it (the manager
// made room for the largest answer), else in one write to the channel.
bool reply(Status status, std::int32_t result, const char *data, size_t dataLength, const char *message,
           size_t messageLength)
{
    Reply frame;
    frame.status = status;
    frame.result = result;
    frame.dataLength = std::uint32_t(dataLength);
    frame.messageLength = std::uint32_t(messageLength);
    frame.signal = faultSignal;
    frame.signalCode = faultCode;
    frame.address = faultAddress;
    if (!servingShared)
        return SendAllParts(channel, {{&frame, sizeof frame}, {data, dataLength}, {message, messageLength}});
    if (dataLength + messageLength > SharedDataSize)
        return false;
    if (dataLength > 0)
        std::memcpy(SharedData(shared), data, dataLength);
    if (messageLength > 0)
        std::memcpy(SharedData(shared) + dataLength, message, messageLength);
    shared->reply = frame;
    shared->state.store(SharedState::Reply);
    if (shared->managerWaiting.load())
        Wake(ManagerWakeFd);
    return true;
}

// The area the manager shares, when it gave one.
SharedCall *mapShared()
{
    struct stat st
    {
    };
    if (fstat(SharedAreaFd, &st) != 0 || size_t(st.st_size) < SharedAreaSize)
        return nullptr;
    void *area = mmap(nullptr, SharedAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, SharedAreaFd, 0);
    return area == MAP_FAILED ? nullptr : static_cast<SharedCall *>(area);
}

bool replyText(Status status, std::int32_t result, const std::string &text)
{
    return reply(status, result, nullptr, 0, text.data(), text.size());
}

// The bytes of a terminated text inside a buffer: up to the terminator, or all of it when the library
// left none.
size_t textLength(const char *buffer, size_t size, bool wide)
{
    if (!wide) {
        const void *end = std::memchr(buffer, 0, size);
        return end ? size_t(static_cast<const char *>(end) - buffer) : size;
    }
    for (size_t i = 0; i + 1 < size; i += 2)
        if (buffer[i] == 0 && buffer[i + 1] == 0)
            return i;
    return size & ~size_t(1);
}

// The call buffer, kept from call to call: each call gets it cleared beyond its input, as new.
std::vector<char> callBuffer;
// How far the call and message buffers may hold bytes of the last call. A library answers with a
// terminated text, so its input and the texts the reply took (with their terminators) are all that
// needs clearing; clearing both whole buffers cost more than the rest of a call.
size_t callUsed = 0;
size_t messageUsed = 0;

bool serveCall(const Request &request, const char *input, size_t inputLength, std::vector<char> &message)
{
    if (!entry)
        return replyText(Status::Error, 0, "no engine entry is bound");
    const size_t size = std::max(size_t(std::max(request.size, 0)), inputLength);
    if (callBuffer.size() < size)
        callBuffer.resize(size);
    char *buffer = callBuffer.data();
    std::memcpy(buffer, input, inputLength);
    if (callUsed > inputLength)
        std::memset(buffer + inputLength, 0, callUsed - inputLength);
    std::memset(message.data(), 0, messageUsed);
    faultSignal = 0;
    faultCode = 0;
    faultAddress = 0;
    std::int32_t result = 0;
    // The fault handler runs with its signal unblocked (SA_NODEFER), so the signal mask needs no
    // saving: that would cost a system call on every call.
    if (sigsetjmp(callReturn, 0) == 0) {
        inCall = 1;
        result = entry(request.code, buffer, request.size, message.data());
        inCall = 0;
    }
    const bool wide = request.wide != 0;
    const size_t terminator = wide ? 2 : 1;
    const size_t messageLength = textLength(message.data(), message.size(), wide);
    messageUsed = std::min(messageLength + terminator, message.size());
    if (faultSignal != 0) {
        // Cut short anywhere: nothing is known of what the call wrote.
        callUsed = callBuffer.size();
        messageUsed = message.size();
        return reply(Status::Fault, 0, nullptr, 0, message.data(), messageLength);
    }
    const size_t dataSize = std::min(size, size_t(std::max(request.size, 0)));
    const size_t dataLength = textLength(buffer, dataSize, wide);
    callUsed = std::max(inputLength, std::min(dataLength + terminator, size));
    return reply(Status::Ok, result, buffer, dataLength, message.data(), messageLength);
}

// Serves the call waiting in the shared area.
bool serveShared(std::vector<char> &message)
{
    const Request request = shared->request;
    servingShared = true;
    const bool written = request.length > SharedDataSize
                             ? replyText(Status::Error, 0, "broken request")
                             : serveCall(request, SharedData(shared), request.length, message);
    servingShared = false;
    return written;
}

} // namespace

int main()
{
    installFaultHandlers();
    shared = mapShared();
    std::vector<char> message(static_cast<size_t>(MessageBufferSize));
    // A request with its payload; a call's input usually arrives in the same read as its request.
    std::vector<char> incoming(sizeof(Request) + 4096);
    size_t buffered = 0;
    const auto requested = [] {
        return shared->state.load(std::memory_order_acquire) == SharedState::Request;
    };
    for (;;) {
        // Between requests: a call through the shared area, or anything on the channel.
        if (buffered == 0) {
            if (shared && WaitActively(requested)) {
                if (!serveShared(message))
                    break;
                continue;
            }
            if (shared) {
                shared->hostWaiting.store(1);
                if (requested()) {
                    shared->hostWaiting.store(0);
                    if (!serveShared(message))
                        break;
                    continue;
                }
            }
            pollfd waiting[2] = {{channel, POLLIN, 0}, {HostWakeFd, POLLIN, 0}};
            const int ready = poll(waiting, shared ? 2 : 1, -1);
            if (shared)
                shared->hostWaiting.store(0);
            if (ready < 0 && errno != EINTR)
                break;
            if (shared && waiting[1].revents != 0)
                TakeWakes(HostWakeFd);
            if (ready <= 0 || waiting[0].revents == 0)
                continue;
        }
        if (buffered < sizeof(Request)) {
            const std::int64_t got = ReceiveAtLeast(channel, incoming.data() + buffered,
                                                    sizeof(Request) - buffered, incoming.size() - buffered);
            if (got < 0)
                break;
            buffered += size_t(got);
        }
        Request request;
        std::memcpy(&request, incoming.data(), sizeof request);
        if (request.length > MaxPayload)
            break;
        const size_t whole = sizeof request + request.length;
        if (incoming.size() < whole)
            incoming.resize(whole);
        if (buffered < whole) {
            const std::int64_t got = ReceiveAtLeast(channel, incoming.data() + buffered, whole - buffered,
                                                    incoming.size() - buffered);
            if (got < 0)
                break;
            buffered += size_t(got);
        }
        const char *payload = incoming.data() + sizeof request;
        bool written = true;
        switch (request.op) {
        case Op::Load:
            if (library) {
                written = replyText(Status::Error, 0, "a library is loaded already");
                break;
            }
            library = dlopen(std::string(payload, request.length).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library)
                written = replyText(Status::Ok, 0, std::string());
            else if (const char *reason = dlerror())
                written = replyText(Status::Error, 0, reason);
            else
                written = replyText(Status::Error, 0, "cannot load library");
            break;
        case Op::Bind: {
            void *found = library ? dlsym(library, std::string(payload, request.length).c_str()) : nullptr;
            if (found)
                entry = reinterpret_cast<EntryFunction>(found);
            written = replyText(Status::Ok, found ? 1 : 0, std::string());
            break;
        }
        case Op::Call:
            written = serveCall(request, payload, request.length, message);
            break;
        default:
            written = replyText(Status::Error, 0, "unknown request");
            break;
        }
        if (!written)
            break;
        // The manager waits for each reply, so nothing follows a request; what did stays for the
        // next round.
        buffered -= whole;
        if (buffered > 0)
            std::memmove(incoming.data(), incoming.data() + whole, buffered);
    }
    // The manager closed the channel: the library is released and the host ends without running the
    // process's exit handlers, which belong to no one here.
    if (library)
        dlclose(library);
    _exit(0);
}
