#include "core/antitheft/TemplateFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>

namespace provix {

namespace {

int OpenLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    // A lock file left by another user may be read-only for this one; flock works on it all the same.
    if (fd < 0 && errno == EACCES)
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    return fd;
}

}  // namespace

std::string TemplateFileLock::LockPathOf(const std::string& template_path) {
    const std::filesystem::path path(template_path);
    return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

TemplateFileLock::TemplateFileLock(const std::string& template_path)
    : fd(OpenLockFile(LockPathOf(template_path))) {
    if (fd.Get() < 0)
        return;
    int result;
    do {
        result = ::flock(fd.Get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    held = result == 0;
}

}  // namespace provix
