/*
 * Makes a per-run scratch folder named provixctl-PID-XXXXXX, holds an exclusive flock on it for
 * the life of the object, and removes it in Remove or on destruction. ScratchParentFolder chooses
 * where such folders go. SweepScratchFolders deletes folders left by earlier runs whose process is
 * gone and whose lock can be taken, so a folder still locked by a run is skipped.
 */
#include "cli/CtlScratchFolder.h"

#include "core/util/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provix {
namespace {

constexpr std::string_view kPrefix = "provixctl-";

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

bool IsAbsoluteFolder(const char* path) {
    struct stat info {};
    // The value must be an absolute path to an existing directory; otherwise the next variable is
    // tried, and finally /tmp.
    return path && path[0] == '/' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The PID in "provixctl-PID-XXXXXX"; 0 when the name is not one of ours.
pid_t OwnerOf(std::string_view name) {
    // "provixctl-1234-aB3xYz" gives 1234. "provixctl--abcdef" gives 0 because the PID is empty,
    // and "provixctl-12-abc" gives 0 because the suffix is not six characters.
    if (name.substr(0, kPrefix.size()) != kPrefix) {
        return 0;
    }
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) {
        return 0;
    }
    long long pid = 0;
    for (const char c : name.substr(0, dash)) {
        // The cap stops the running value before a long digit string could overflow it.
        if (c < '0' || c > '9' || pid > 1'000'000'000) {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) {
    // Signal 0 only probes for the process. EPERM means it exists under another user, so only
    // ESRCH counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

CtlScratchFolder::CtlScratchFolder() = default;

CtlScratchFolder::~CtlScratchFolder() {
    Remove();
}

Problem CtlScratchFolder::Create(const std::string& parent) {
    std::string pattern = parent + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so on success pattern holds the real path.
    if (!::mkdtemp(pattern.data())) {
        const int error = errno;
        return {"cannot create a scratch folder in " + parent + ": " + ErrnoText(error),
                "make " + parent + " writable, or point XDG_RUNTIME_DIR or TMPDIR at a folder that is"};
    }
    auto owned = std::make_unique<FileDescriptor>(
        ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // If the open or the non-blocking lock fails, the still-empty folder is removed so that
    // nothing is left behind.
    if (owned->Get() < 0 || ::flock(owned->Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        owned.reset();
        ::rmdir(pattern.c_str());
        return {"cannot lock the scratch folder " + pattern + ": " + ErrnoText(error),
                "use a local folder for XDG_RUNTIME_DIR or TMPDIR"};
    }
    // path and lock are set only on success, so a failed Create leaves the object with nothing to
    // remove.
    path = pattern;
    lock = std::move(owned);
    return {};
}

void CtlScratchFolder::Remove() {
    if (!path.empty()) {
        std::error_code ec;
        // The folder is deleted before the lock is released, so a sweeper's flock fails for as
        // long as the folder exists. Removal errors are ignored.
        std::filesystem::remove_all(path, ec);
        path.clear();
    }
    lock.reset();
}

std::string ScratchParentFolder() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (IsAbsoluteFolder(value)) {
            return value;
        }
    }
    return "/tmp";
}

std::size_t SweepScratchFolders(const std::string& parent) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(parent.c_str()), ::closedir);
    if (!folder) {
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        const pid_t owner = OwnerOf(entry->d_name);
        // The current process's own folder is in use and is never swept.
        if (owner <= 0 || owner == ::getpid()) {
            continue;
        }
        const FileDescriptor candidate(
            ::openat(::dirfd(folder.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // A run in another PID namespace may carry a number that is free here: its lock still holds.
        if (candidate.Get() < 0 || ::fstat(candidate.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
            !ProcessGone(owner) || ::flock(candidate.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        std::error_code ec;
        // remove_all returns how many entries it removed; the comparison counts each folder once.
        removed += std::filesystem::remove_all(std::filesystem::path(parent) / entry->d_name, ec) > 0;
    }
    return removed;
}

}  // namespace provix
