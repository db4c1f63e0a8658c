/*
 * Checks that a folder belongs to the current user and cannot be written by others, creating it
 * first when needed, or makes a fresh temporary folder with mkdtemp and checks it the same way.
 */
#include "core/util/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace provix {

Problem CheckPrivateFolder(const std::string& folder) {
    struct stat info {};
    // lstat does not follow links, so a symlink fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &info) != 0)
        return {"cannot inspect " + folder + ": " + std::strerror(errno)};
    // Any one of these fails the check: not a directory, owned by another user, or writable by the
    // group or by others.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {folder + " is not a private folder of this user"};
    return {};
}

Problem PreparePrivateFolder(const std::string& folder) {
    // EEXIST is accepted because the check that follows rejects a folder that already exists but
    // belongs to someone else.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {"cannot create " + folder + ": " + std::strerror(errno)};
    return CheckPrivateFolder(folder);
}

Result<std::string> MakePrivateTempFolder(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent;
    // A parent of "/tmp" with prefix "p" gives the pattern "/tmp/pXXXXXX".
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "XXXXXX";
    // mkdtemp rewrites the Xs in place, so it needs a writable buffer ending in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return {{}, {"cannot create a private folder in " + parent + ": " + std::strerror(errno)}};
    std::string made(name.data());
    Problem checked = CheckPrivateFolder(made);
    if (!checked.Passed())
        return {{}, std::move(checked)};
    return {std::move(made), {}};
}

}  // namespace provix
