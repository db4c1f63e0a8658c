#include "core/util/FileBytes.h"

#include "core/util/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {
namespace {

std::string Reason(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::size_t max_bytes, std::string& bytes, std::string& why) {
    bytes.clear();
    // A FIFO or device named as a configuration or sheet must not block or feed endless bytes.
    const FileDescriptor fd = OpenRegularFile(path, &why);
    if (fd.Get() < 0)
        return false;
    struct stat info {};
    ::fstat(fd.Get(), &info);
    // The size is only a hint: the file may grow while it is read, so the limit is kept while reading.
    if (static_cast<std::size_t>(info.st_size) <= max_bytes)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            why = Reason(path);
            bytes.clear();
            return false;
        }
        if (got == 0)
            return true;
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
            why = path + ": larger than " + std::to_string(max_bytes) + " bytes";
            bytes.clear();
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, Durability durability,
                        std::string& why) {
    std::string temp_path = path + ".tmp-XXXXXX";
    FileDescriptor fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        why = Reason(path);
        return false;
    }
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes);
    if (ok && durability == Durability::Flushed)
        ok = ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temp_path.c_str(), path.c_str()) == 0;
    if (!ok) {
        why = Reason(path);
        ::unlink(temp_path.c_str());
    }
    return ok;
}

}  // namespace provix
