/*
 * Implements the owning descriptor wrapper, the raise of the descriptor limit, and a write loop
 * that retries until all bytes are out.
 */
#include "core/util/FileDescriptor.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace provix {

void RaiseDescriptorLimit() {
    rlimit limit{};
    // The soft limit is raised only when it is below the hard limit; a failure of setrlimit is
    // ignored.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // The self-check matters: without it, moving an object onto itself would close its own
    // descriptor.
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

bool FileDescriptor::Close() {
    if (fd < 0) {
        return true;
    }
    // Linux frees the descriptor even when close reports an error, so it is never retried.
    const int result = ::close(std::exchange(fd, -1));
    return result == 0;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a partial write, the loop writes the rest of the data from where the last write
        // stopped.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace provix
