#include "core/capture/BrokerSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#else
#error "the capture helper's system call filter needs this architecture's audit number"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtimes make calls of their own (the leak check stops the world with clone and
// ptrace at exit): in those builds a call outside the list is logged by the kernel, not fatal.
constexpr std::uint32_t kOutsideTheList = SECCOMP_RET_LOG;
#else
constexpr std::uint32_t kOutsideTheList = SECCOMP_RET_KILL_PROCESS;
#endif

std::string Failed(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// The relay's calls; SYS_* names that an architecture lacks (poll on arm64) are left out there.
const long kAllowed[] = {
    SYS_read,
    SYS_write,
    SYS_close,
    SYS_ppoll,
    SYS_recvmsg,
    SYS_sendmsg,
    SYS_recvmmsg,
    SYS_sendmmsg,
    SYS_recvfrom,
    SYS_sendto,
    SYS_getsockopt,
    SYS_clock_gettime,
    SYS_brk,
    SYS_mmap,
    SYS_munmap,
    SYS_mremap,
    SYS_madvise,
    SYS_futex,
    SYS_exit,
    SYS_exit_group,
    SYS_rt_sigreturn,
    SYS_restart_syscall,
    SYS_rt_sigprocmask,
    SYS_getpid,
    SYS_gettid,
    SYS_tgkill,
    SYS_writev,
    SYS_newfstatat,
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_fstat
    SYS_fstat,
#endif
};

}  // namespace

std::string DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0) {
        return Failed("cannot drop the capabilities");
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return Failed("cannot forbid new privileges");
    }
    return {};
}

std::string LeaveWithParent(int parent_at_start) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        return Failed("cannot follow the parent");
    }
    // The parent may have gone between the start and the request above.
    if (::getppid() != parent_at_start) {
        return "the program that started the capture helper has gone";
    }
    return {};
}

std::string ConfineToRelay() {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long call : kAllowed) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, kOutsideTheList));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
        return Failed("cannot install the system call filter");
    }
    return {};
}

}  // namespace provix
