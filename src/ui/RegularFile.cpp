/*
 * Opens, checks and reads files only when they are regular files, so FIFOs, devices and folders
 * are refused instead of blocking a read. OpenRegularFile is the gate that IsReadableRegularFile
 * and ReadRegularFile both pass through, and each puts its error text in the optional `why`.
 * WriteAll writes a whole buffer, and FileDescriptor closes the descriptor it holds.
 */
#include "ui/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {

int OpenRegularFile(const std::string& path, std::string* why) {
    // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // The check uses fstat on the open descriptor, so the file checked is the file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (why)
            *why = path + ": not a regular file";
        // errno is set after close, so the caller sees EINVAL and not whatever close left.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool IsReadableRegularFile(const std::string& path, std::string* why) {
    const int fd = OpenRegularFile(path, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ReadRegularFile(const std::string& path, std::size_t max_bytes, std::string& bytes, std::string* why) {
    bytes.clear();
    const int fd = OpenRegularFile(path, why);
    if (fd < 0)
        return false;
    char chunk[64 * 1024];
    bool ok = true;
    while (bytes.size() < max_bytes) {
        // Each read is capped so that `bytes` never passes max_bytes. With a limit of 100000, the
        // reads are 65536 and then 34464. A longer file is cut off at the limit and still reports
        // success.
        const ssize_t count = ::read(fd, chunk, std::min(sizeof chunk, max_bytes - bytes.size()));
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
    ::close(fd);
    // On a read error, the part already read is dropped.
    if (!ok)
        bytes.clear();
    return ok;
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

bool FileDescriptor::Close() {
    const int result = ::close(fd);
    // fd becomes -1 even when close fails, so the destructor never closes it a second time.
    fd = -1;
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
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace provix
