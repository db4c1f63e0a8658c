#include "core/protocol/AdapterLock.h"

#include "core/language/Translation.h"
#include "core/util/DiagnosticLog.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace provix {
namespace {

// Two lookups race with a holder that ends or starts between them; a few tries settle it.
constexpr int kAttempts = 5;

struct LockAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The abstract name (a leading NUL byte, no file) for the adapter in this network namespace. Abstract
// names are already kept apart by namespace; the namespace's inode in the name keeps the lock
// readable in /proc/net/unix. Empty when the adapter is not there.
std::optional<LockAddress> AddressOf(const std::string& adapter_name) {
    const unsigned index = ::if_nametoindex(adapter_name.c_str());
    struct stat namespace_info {};
    if (index == 0 || ::stat("/proc/self/ns/net", &namespace_info) != 0) {
        return std::nullopt;
    }
    const std::string name =
        "provix-adapter/" + std::to_string(namespace_info.st_ino) + "/" + std::to_string(index);
    LockAddress lock;
    lock.address.sun_family = AF_UNIX;
    std::memcpy(lock.address.sun_path + 1, name.data(), name.size());
    lock.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return lock;
}

std::string ProgramNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The program listening on the lock's name; nullopt when nobody listens there (any more). Never
// waits: a holder whose queue of such questions is full is still a holder, only unnamed.
std::optional<AdapterHolder> AskHolder(const LockAddress& lock) {
    const FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.IsOpen()) {
        return AdapterHolder{};
    }
    if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&lock.address), lock.length) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) {
            return std::nullopt;
        }
        return AdapterHolder{};
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(probe.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.pid <= 0) {
        return AdapterHolder{};
    }
    return AdapterHolder{ProgramNameOf(credentials.pid), credentials.pid};
}

}  // namespace

Result<AdapterLock> AdapterLock::Take(const std::string& adapter_name) {
    const std::optional<LockAddress> lock = AddressOf(adapter_name);
    if (!lock) {
        return {};
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener.IsOpen()) {
            PROVIX_LOG_ERROR("no lock for adapter %s: %s", adapter_name.c_str(), std::strerror(errno));
            return {};
        }
        if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&lock->address), lock->length) == 0) {
            // Only a listening socket tells a second program who holds it.
            if (::listen(listener.Get(), SOMAXCONN) != 0) {
                PROVIX_LOG_ERROR("lock for adapter %s not announced: %s", adapter_name.c_str(),
                                 std::strerror(errno));
            }
            return {AdapterLock(std::move(listener))};
        }
        if (errno != EADDRINUSE) {
            PROVIX_LOG_ERROR("no lock for adapter %s: %s", adapter_name.c_str(), std::strerror(errno));
            return {};
        }
        if (const std::optional<AdapterHolder> holder = AskHolder(*lock)) {
            return {{},
                    {AdapterInUseText(adapter_name, *holder), TranslateText("Try again once it has ended.")}};
        }
    }
    return {{}, {AdapterInUseText(adapter_name, {}), TranslateText("Try again once it has ended.")}};
}

std::string AdapterInUseText(const std::string& adapter_name, const AdapterHolder& holder) {
    if (holder.pid <= 0) {
        return FillText(TranslateText("The adapter %s is in use by another program"), {adapter_name});
    }
    const std::string program = holder.program.empty() ? std::string("?") : holder.program;
    return FillText(TranslateText("The adapter %s is in use by %s (PID %s)"),
                    {adapter_name, program, std::to_string(holder.pid)});
}

}  // namespace provix
