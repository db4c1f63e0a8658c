/*
 * Opens paths read-only without blocking and checks with fstat that what was opened is a regular
 * file, turning any failure into an Unreadable problem that names the path.
 * CheckReadableRegularFile keeps only that problem, and ReadRegularFile reads the opened
 * descriptor in 64 KiB chunks up to a byte limit.
 */
#include "core/util/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {
namespace {

Problem Unreadable(const std::string& path, const std::string& reason) {
    return {path + ": " + reason, {}, path, {}, ProblemCause::Unreadable};
}

}  // namespace

Result<FileDescriptor> OpenRegularFile(const std::string& path) {
    Result<FileDescriptor> result;
    FileDescriptor& fd = result.value;
    fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
        result.problem = Unreadable(path, std::strerror(errno));
        return result;
    }
    struct stat info {};
    // The type is taken from the open descriptor rather than from the path, so the object checked
    // is the one that will be read.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd.Close();
        result.problem = Unreadable(path, "not a regular file");
        // Callers that look at errno after a refusal then see an error code instead of a stale
        // value.
        errno = EINVAL;
    }
    return result;
}

Problem CheckReadableRegularFile(const std::string& path) {
    return OpenRegularFile(path).problem;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
    Result<std::string> result;
    const Result<FileDescriptor> opened = OpenRegularFile(path);
    if (!opened.Passed()) {
        result.problem = opened.problem;
        return result;
    }
    const FileDescriptor& fd = opened.value;
    std::string& bytes = result.value;
    char chunk[64 * 1024];
    while (bytes.size() < max_bytes) {
        // Each read asks for no more than what is left below max_bytes, so the result never grows
        // past it; with max_bytes 100000 the first read asks 65536 and the second 34464.
        const ssize_t count = ::read(fd.Get(), chunk, std::min(sizeof chunk, max_bytes - bytes.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            result.problem = Unreadable(path, std::strerror(errno));
            // A failed read returns only the problem, never the bytes read before it.
            bytes.clear();
            break;
        }
        if (count == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return result;
}

}  // namespace provix
