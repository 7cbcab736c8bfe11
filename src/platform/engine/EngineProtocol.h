#pragma once

// The call protocol between an engine manager and its host process (tools/enginehost). Both ends are
// built from this tree and run on one machine, so the frames are plain structs in native byte order.
// Kept free of Qt: the host is a small program that loads outside code and nothing else.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <initializer_list>

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zq::engine::protocol {

// The host reads its requests from this descriptor and writes its replies to it.
inline constexpr int HostChannelFd = 3;
// Calls whose buffers fit go through a memory area both ends map instead (the host finds it here),
// with an event counter each way to wake a side that stopped waiting actively.
inline constexpr int SharedAreaFd = 4;
inline constexpr int HostWakeFd = 5;
inline constexpr int ManagerWakeFd = 6;

// The size of an engine's message buffer, in bytes, for both text widths.
inline constexpr std::int32_t MessageBufferSize = 100000;

// Nothing the protocol carries comes near this; a frame that claims more is broken.
inline constexpr std::uint32_t MaxPayload = 1u << 30;

enum class Op : std::uint32_t {
    Load = 1, // payload: the library's path (local 8-bit file name); Ok or Error with the loader's text
    Bind = 2, // payload: the entry name; Ok with result 1 when found, 0 when not
    Call = 3, // code, size, wide; payload: the call buffer's input (terminated)
};

struct Request
{
    Op op = Op::Call;
    std::int32_t code = 0;
    std::int32_t size = 0;  // the call buffer's size in bytes
    std::uint32_t wide = 0; // texts are UTF-16 (1) or 8-bit (0)
    std::uint32_t length = 0;
};

enum class Status : std::uint32_t {
    Ok = 0,    // result holds the entry's result; data and message follow
    Error = 1, // the request could not be served; the message says why
    Fault = 2, // the call ended in a fault the host survived (arithmetic faults); message follows
    Fatal = 3, // the host is about to die of this fault; nothing follows
};

struct Reply
{
    Status status = Status::Ok;
    std::int32_t result = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t messageLength = 0;
    std::int32_t signal = 0;
    std::int32_t signalCode = 0;
    std::uint64_t address = 0;
};

// The call area: a call's request and input, then its reply, data and message, each side taking
// its turn. A side that finds nothing waits actively for a short time (a call or the next one
// usually follows within microseconds), then marks itself waiting and sleeps until woken.
enum class SharedState : std::uint32_t { Idle = 0, Request = 1, Reply = 2 };

struct SharedCall
{
    std::atomic<SharedState> state{SharedState::Idle};
    std::atomic<std::uint32_t> hostWaiting{0};
    std::atomic<std::uint32_t> managerWaiting{0};
    Request request;
    Reply reply;
};

inline constexpr std::size_t SharedAreaSize = 512 * 1024;
inline constexpr std::size_t SharedDataOffset = 256;
inline constexpr std::size_t SharedDataSize = SharedAreaSize - SharedDataOffset;
static_assert(sizeof(SharedCall) <= SharedDataOffset);
static_assert(std::atomic<SharedState>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

inline char *SharedData(SharedCall *area)
{
    return reinterpret_cast<char *>(area) + SharedDataOffset;
}

// How long a side waits actively for the other before it sleeps.
inline constexpr std::int64_t ActiveWaitNs = 100000;

// Rounds of the active wait that only pause the core; after them each round yields it, so that on a
// machine with more runnable threads than cores the other side (or any other work) gets to run.
inline constexpr unsigned SpinRounds = 512;

// Waits actively until ready() or the time is up; whether ready() came true.
template <typename Ready> bool WaitActively(Ready &&ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ActiveWaitNs);
    for (unsigned round = 0;; ++round) {
        if (ready())
            return true;
        if (round < SpinRounds) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        ::sched_yield();
        if ((round & 7) == 7 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// Wakes the side that sleeps on this event counter; a wake it does not need costs one more look.
inline void Wake(int eventFd)
{
    const std::uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Takes the wakes of an event counter (opened non-blocking).
inline void TakeWakes(int eventFd)
{
    std::uint64_t count = 0;
    while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Writes all bytes to the channel; false when the peer is gone (never a SIGPIPE).
inline bool SendAll(int fd, const void *data, std::size_t length)
{
    const auto *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= std::size_t(sent);
    }
    return true;
}

// One piece of a frame.
struct Part
{
    const void *data;
    std::size_t length;
};

// Writes the pieces in order with as few system calls as the channel allows (one when it takes them
// at once); false when the peer is gone.
inline bool SendAllParts(int fd, std::initializer_list<Part> parts)
{
    constexpr std::size_t maxParts = 4;
    iovec vectors[maxParts];
    std::size_t count = 0;
    for (const Part &p : parts)
        if (p.length > 0 && count < maxParts)
            vectors[count++] = iovec{const_cast<void *>(p.data), p.length};
    iovec *next = vectors;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = count;
        ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        while (count > 0 && std::size_t(sent) >= next->iov_len) {
            sent -= ssize_t(next->iov_len);
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char *>(next->iov_base) + sent;
            next->iov_len -= std::size_t(sent);
        }
    }
    return true;
}

// Milliseconds of the monotonic clock: the time base of ReceiveAll's deadlines.
inline std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline that never comes: ReceiveAll waits as long as the peer lives.
inline constexpr std::int64_t NoDeadline = std::numeric_limits<std::int64_t>::max();

// Reads at least least and at most most bytes from the channel, as many as have arrived: the count,
// or -1 when the peer is gone or the deadline (on the MonotonicMs clock) passes first. Reading more
// than is needed now saves a system call for what the peer sent in the same frame.
inline std::int64_t ReceiveAtLeast(int fd, void *data, std::size_t least, std::size_t most,
                                   std::int64_t deadline = NoDeadline)
{
    auto *bytes = static_cast<char *>(data);
    std::size_t got = 0;
    while (got < least) {
        if (deadline != NoDeadline) {
            const std::int64_t left = deadline - MonotonicMs();
            if (left <= 0)
                return -1;
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, int(std::min<std::int64_t>(left, 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -1;
        }
        const ssize_t n = ::recv(fd, bytes + got, most - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        got += std::size_t(n);
    }
    return std::int64_t(got);
}

// Reads exactly length bytes from the channel; false when the peer is gone or the deadline passes.
inline bool ReceiveAll(int fd, void *data, std::size_t length, std::int64_t deadline = NoDeadline)
{
    return ReceiveAtLeast(fd, data, length, length, deadline) >= 0;
}

} // namespace zq::engine::protocol
