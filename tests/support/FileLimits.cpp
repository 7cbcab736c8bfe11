/*
 * Two scope guards that save a limit of the running test, tighten it and put it back when
 * destroyed. RespectPermissions works on the calling thread's capabilities, so it must be
 * destroyed on the thread that made it; FileSizeLimit acts on the whole process.
 */
#include "support/FileLimits.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zq::test {

namespace {

constexpr std::uint32_t kOverrideCaps =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool readCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool writeCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

RespectPermissions::RespectPermissions()
{
    __user_cap_data_struct data[2] = {};
    // Without such a capability in effect m_changed stays false, and the destructor restores
    // nothing.
    if (!readCaps(data) || !(data[0].effective & kOverrideCaps))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // The permitted set is left alone, which is what lets the destructor raise these bits again.
    data[0].effective &= ~kOverrideCaps;
    m_changed = writeCaps(data);
}

RespectPermissions::~RespectPermissions()
{
    __user_cap_data_struct data[2] = {};
    if (!m_changed || !readCaps(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    writeCaps(data);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Without this the kernel ends the process instead of failing the write.
    m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limit = m_saved;
    // The hard limit stays, so the old soft limit can be restored without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_savedHandler);
}

} // namespace zq::test
