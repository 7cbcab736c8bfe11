#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>

namespace zq::test {

// While it lives, the calling thread obeys file permissions even as root (its
// rights to override them are dropped from the effective set), so a read-only
// folder refuses writes in a test run as root.
class RespectPermissions
{
public:
    RespectPermissions();
    ~RespectPermissions();
    RespectPermissions(const RespectPermissions &) = delete;
    RespectPermissions &operator=(const RespectPermissions &) = delete;

private:
    bool m_changed = false;
    std::uint32_t m_effective[2] = {0, 0};
};

// While it lives, the process cannot make a file larger than Bytes: a write past
// it fails (EFBIG) the way a write to a full disk does.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace zq::test
