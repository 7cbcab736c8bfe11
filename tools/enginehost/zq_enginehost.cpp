// Hosts one engine library for the engine manager (platform/engine/EngineHost): loads it, binds its
// entry and calls it with the buffers of each request. Faults inside the library are reported before
// the process dies of them; arithmetic faults end only the call, as they would in the caller itself.

#include "platform/engine/EngineProtocol.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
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

bool readAll(void *data, size_t length)
{
    return ReceiveAll(channel, data, length);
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
    return writeAll(&frame, sizeof frame) && writeAll(data, dataLength) && writeAll(message, messageLength);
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

bool serveCall(const Request &request, std::vector<char> &input, std::vector<char> &message)
{
    if (!entry)
        return replyText(Status::Error, 0, "no engine entry is bound");
    const size_t size = std::max(size_t(std::max(request.size, 0)), input.size());
    std::vector<char> buffer(size);
    std::memcpy(buffer.data(), input.data(), input.size());
    std::memset(message.data(), 0, message.size());
    faultSignal = 0;
    faultCode = 0;
    faultAddress = 0;
    std::int32_t result = 0;
    if (sigsetjmp(callReturn, 1) == 0) {
        inCall = 1;
        result = entry(request.code, buffer.data(), request.size, message.data());
        inCall = 0;
    }
    const bool wide = request.wide != 0;
    const size_t messageLength = textLength(message.data(), message.size(), wide);
    if (faultSignal != 0)
        return reply(Status::Fault, 0, nullptr, 0, message.data(), messageLength);
    const size_t dataSize = std::min(size, size_t(std::max(request.size, 0)));
    return reply(Status::Ok, result, buffer.data(), textLength(buffer.data(), dataSize, wide), message.data(),
                 messageLength);
}

} // namespace

int main()
{
    installFaultHandlers();
    std::vector<char> message(static_cast<size_t>(MessageBufferSize));
    for (;;) {
        Request request;
        if (!readAll(&request, sizeof request) || request.length > MaxPayload)
            break;
        std::vector<char> payload(request.length);
        if (!readAll(payload.data(), payload.size()))
            break;
        bool written = true;
        switch (request.op) {
        case Op::Load:
            if (library) {
                written = replyText(Status::Error, 0, "a library is loaded already");
                break;
            }
            library = dlopen(std::string(payload.begin(), payload.end()).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library)
                written = replyText(Status::Ok, 0, std::string());
            else if (const char *reason = dlerror())
                written = replyText(Status::Error, 0, reason);
            else
                written = replyText(Status::Error, 0, "cannot load library");
            break;
        case Op::Bind: {
            void *found =
                library ? dlsym(library, std::string(payload.begin(), payload.end()).c_str()) : nullptr;
            if (found)
                entry = reinterpret_cast<EntryFunction>(found);
            written = replyText(Status::Ok, found ? 1 : 0, std::string());
            break;
        }
        case Op::Call:
            written = serveCall(request, payload, message);
            break;
        default:
            written = replyText(Status::Error, 0, "unknown request");
            break;
        }
        if (!written)
            break;
    }
    // The manager closed the channel: the library is released and the host ends without running the
    // process's exit handlers, which belong to no one here.
    if (library)
        dlclose(library);
    _exit(0);
}
