#include "core/antitheft/TemplateFileLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace provix {

namespace {

// Short enough that a lock released meanwhile is taken without a noticeable delay.
constexpr std::chrono::milliseconds kRetryStep{20};

int OpenLockFile(const std::string& path) {
    // Only its owner may open it: anyone who can open a lock file can hold it against every writer.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    struct stat status {};
    // One left open to others by an earlier version is closed to them from now on.
    if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

bool Sleep(const TemplateLockWait& wait, std::chrono::milliseconds duration) {
    if (wait.sleep)
        return wait.sleep(duration);
    std::this_thread::sleep_for(duration);
    return true;
}

}  // namespace

std::string TemplateFileLock::LockPathOf(const std::string& template_path) {
    const std::filesystem::path path(template_path);
    return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

TemplateFileLock::TemplateFileLock(const std::string& template_path, const TemplateLockWait& wait)
    : fd(OpenLockFile(LockPathOf(template_path))) {
    if (fd.Get() < 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait.deadline;
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            held = true;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Sleep(wait, std::min(left, kRetryStep))) {
            in_use = true;
            return;
        }
    }
}

}  // namespace provix
