#pragma once

// The call protocol between an engine manager and its host process (tools/enginehost). Both ends are
// built from this tree and run on one machine, so the frames are plain structs in native byte order.
// Kept free of Qt: the host is a small program that loads outside code and nothing else.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <poll.h>
#include <sys/socket.h>

namespace zq::engine::protocol {

// The host reads its requests from this descriptor and writes its replies to it.
inline constexpr int HostChannelFd = 3;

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

// Milliseconds of the monotonic clock: the time base of ReceiveAll's deadlines.
inline std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline that never comes: ReceiveAll waits as long as the peer lives.
inline constexpr std::int64_t NoDeadline = std::numeric_limits<std::int64_t>::max();

// Reads exactly length bytes from the channel; false when the peer is gone or the deadline (on the
// MonotonicMs clock) passes first.
inline bool ReceiveAll(int fd, void *data, std::size_t length, std::int64_t deadline = NoDeadline)
{
    auto *bytes = static_cast<char *>(data);
    while (length > 0) {
        if (deadline != NoDeadline) {
            const std::int64_t left = deadline - MonotonicMs();
            if (left <= 0)
                return false;
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, int(std::min<std::int64_t>(left, 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        const ssize_t got = ::recv(fd, bytes, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= std::size_t(got);
    }
    return true;
}

} // namespace zq::engine::protocol
