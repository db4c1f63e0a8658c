#include "core/util/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {

FileDescriptor OpenRegularFile(const std::string& path, std::string* why) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd.Close();
        if (why)
            *why = path + ": not a regular file";
        errno = EINVAL;
    }
    return fd;
}

bool IsReadableRegularFile(const std::string& path, std::string* why) {
    return OpenRegularFile(path, why).IsOpen();
}

bool ReadRegularFile(const std::string& path, std::size_t max_bytes, std::string& bytes, std::string* why) {
    bytes.clear();
    const FileDescriptor fd = OpenRegularFile(path, why);
    if (!fd.IsOpen())
        return false;
    char chunk[64 * 1024];
    bool ok = true;
    while (bytes.size() < max_bytes) {
        const ssize_t count = ::read(fd.Get(), chunk, std::min(sizeof chunk, max_bytes - bytes.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            if (why)
                *why = path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (count == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    if (!ok)
        bytes.clear();
    return ok;
}

}  // namespace provix
