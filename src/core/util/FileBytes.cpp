#include "core/util/FileBytes.h"

#include "core/util/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {
namespace {

Problem Reason(const std::string& path, ProblemCause cause) {
    return {path + ": " + std::strerror(errno), {}, path, {}, cause};
}

// The rename is an entry of the folder: until the folder is flushed too, a crash may bring back the
// old file. A file system that cannot flush a folder this way (EINVAL) keeps its entries by itself.
bool FlushFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.IsOpen() && (::fsync(fd.Get()) == 0 || errno == EINVAL);
}

}  // namespace

Result<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes) {
    Result<std::string> result;
    // A FIFO or device named as a configuration or sheet must not block or feed endless bytes.
    const Result<FileDescriptor> opened = OpenRegularFile(path);
    if (!opened.Passed()) {
        result.problem = opened.problem;
        return result;
    }
    const FileDescriptor& fd = opened.value;
    std::string& bytes = result.value;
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
            result.problem = Reason(path, ProblemCause::Unreadable);
            bytes.clear();
            return result;
        }
        if (got == 0)
            return result;
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
            result.problem = {path + ": larger than " + std::to_string(max_bytes) + " bytes",
                              {},
                              path,
                              {},
                              ProblemCause::Limit};
            bytes.clear();
            return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Problem WriteFileReplacing(const std::string& path, std::string_view bytes, Durability durability,
                           std::optional<mode_t> wanted_mode) {
    std::string temp_path = path + ".tmp-XXXXXX";
    FileDescriptor fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return Reason(path, ProblemCause::Other);
    struct stat info {};
    const mode_t mode = wanted_mode                        ? *wanted_mode
                        : ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777)
                                                           : 0644;
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes);
    if (ok && durability == Durability::Flushed)
        ok = ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temp_path.c_str(), path.c_str()) == 0;
    if (ok && durability == Durability::Flushed)
        ok = FlushFolderOf(path);
    if (ok)
        return {};
    // Taken before the unlink can change errno.
    Problem problem = Reason(path, ProblemCause::Other);
    ::unlink(temp_path.c_str());
    return problem;
}

}  // namespace provix
