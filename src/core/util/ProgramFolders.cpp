/*
 * Decides where Provix finds its resources, its settings and its work files. DecideProgramFolders
 * works only from a FolderFacts value, whose exists callback can be replaced, so the decision can
 * be tested without the real disk. ProbeFolderFacts gathers the real facts, and Folders() decides
 * once and keeps the result for the rest of the run. PrepareProgramFolders creates the user's data
 * folder, its subfolders and an empty template file, but only for the installed layout.
 */
#include "core/util/ProgramFolders.h"

#include "core/util/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace provix {

namespace {

// The work folders a user's data folder gets on first start, with its template folder.
constexpr const char* kMadeFolders[] = {"IniTemplate/", "Log/", "ModifyXml/", "ModifyExcel/",
                                        "ModifyPicture/"};

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// "/usr/bin/" gives "/usr/share/provix/".
std::string InstalledResources(const std::string& executable_folder) {
    // lexically_normal resolves the "..", so the result carries no dot segments.
    const std::filesystem::path share = std::filesystem::path(executable_folder) / ".." / "share" / "provix";
    return WithSlash(share.lexically_normal().string());
}

// XDG_DATA_HOME must be absolute to count; a relative value is ignored, as the XDG base directory rules say.
std::string UserDataFolder(const FolderFacts& facts) {
    // XDG_DATA_HOME="/x" gives "/x/provix/". Failing that, HOME="/h" gives
    // "/h/.local/share/provix/". With neither set to an absolute path, the result is empty.
    if (!facts.xdg_data_home.empty() && facts.xdg_data_home.front() == '/')
        return WithSlash(facts.xdg_data_home) + "provix/";
    if (!facts.home.empty() && facts.home.front() == '/')
        return WithSlash(facts.home) + ".local/share/provix/";
    return {};
}

bool Exists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // A path ending in '/' must be a directory; any other path must be a regular file.
    return path.back() == '/' ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

std::string ExecutableFolderOrEmpty() {
    const std::string& folder = ExecutableFolder();
    // "./" is what ExecutableFolder returns when the real folder is unknown; turning it into an
    // empty string makes the writability probe fail.
    return folder == "./" ? std::string() : folder;
}

}  // namespace

std::string UserHomeFolder() {
    // HOME wins when it is set and not empty; otherwise the home folder is taken from the password
    // database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

const std::string& ExecutableFolder() {
    // A function-local static is initialised once, and that initialisation is thread-safe.
    static const std::string folder = [] {
        std::vector<char> buffer(4096);
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0)
                return std::string("./");
            // When n equals the buffer size, the link may have been cut short, so the buffer
            // doubles until it reaches 1 MiB and the read is tried again.
            if (static_cast<std::size_t>(n) < buffer.size()) {
                std::string path(buffer.data(), static_cast<std::size_t>(n));
                const std::size_t slash = path.rfind('/');
                return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
            }
            if (buffer.size() >= (1u << 20))
                return std::string("./");
            buffer.resize(buffer.size() * 2);
        }
    }();
    return folder;
}

std::string ProgramFolders::SheetTemplate() const {
    return resources + kSheetTemplatePath;
}

FolderDecision DecideProgramFolders(const FolderFacts& facts) {
    FolderDecision decision;
    ProgramFolders& f = decision.folders;
    const std::string beside = WithSlash(facts.executable_folder);
    // With no exists callback, every path counts as missing.
    const auto exists = [&](const std::string& path) { return facts.exists && facts.exists(path); };

    // The portable layout needs a writable folder beside the executable that holds Skin/.
    // Resources, settings and work then all live there.
    if (facts.executable_folder_writable && exists(beside + "Skin/")) {
        // The work folders stay relative, so a portable folder behaves as it always did.
        f = {ProgramFolders::Layout::Portable, beside, beside, beside, std::string()};
        return decision;
    }
    const std::string installed = InstalledResources(beside);
    // Without an installed share folder, the executable is taken to be running from a build tree.
    if (!exists(installed)) {
        f = {ProgramFolders::Layout::BuildTree, beside, beside, beside, std::string()};
        return decision;
    }

    f.layout = ProgramFolders::Layout::Installed;
    f.resources = installed;
    f.data = UserDataFolder(facts);
    f.work = f.data;
    // The settings come from the data folder only when the user already has a Setting.ini there;
    // otherwise the installed one is used.
    f.settings = !f.data.empty() && exists(f.data + "Setting.ini") ? f.data : installed;
    if (f.data.empty())
        decision.message =
            "Provix has no folder for your files: HOME is not set to an absolute path. Set HOME, or "
            "XDG_DATA_HOME, to a folder of yours and start Provix again.";
    return decision;
}

FolderFacts ProbeFolderFacts() {
    FolderFacts facts;
    facts.executable_folder = ExecutableFolderOrEmpty();
    facts.executable_folder_writable =
        !facts.executable_folder.empty() && ::access(facts.executable_folder.c_str(), W_OK) == 0;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"))
        facts.xdg_data_home = xdg;
    facts.home = UserHomeFolder();
    facts.exists = Exists;
    return facts;
}

const ProgramFolders& Folders() {
    static const ProgramFolders folders = DecideProgramFolders(ProbeFolderFacts()).folders;
    return folders;
}

FolderPreparation PrepareProgramFolders(const FolderDecision& decision) {
    if (!decision.Decided())
        return {decision.message};
    const ProgramFolders& f = decision.folders;
    if (f.layout != ProgramFolders::Layout::Installed)
        return {};
    // Operation logs name devices and the templates hold AC names: the user's own business.
    std::error_code ec;
    // Permissions are set only when create_directories made something, so an existing folder keeps
    // its mode.
    if (std::filesystem::create_directories(f.data, ec))
        std::filesystem::permissions(f.data, std::filesystem::perms::owner_all, ec);
    for (const char* sub : kMadeFolders) {
        // The loop stops at the first failure, and ec then carries that failure to the message
        // below.
        if (ec)
            break;
        std::filesystem::create_directories(f.data + sub, ec);
    }
    // The template store edits this file in place and will not create it, as in a portable folder.
    if (!ec) {
        // O_CREAT with O_EXCL creates an empty file with mode 0600 only when none exists; EEXIST
        // is accepted, so an existing template is never truncated.
        const FileDescriptor made(
            ::open(f.TemplateFile().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!made.IsOpen() && errno != EEXIST)
            ec = std::error_code(errno, std::generic_category());
    }
    if (ec)
        return {"Provix cannot make its folder " + f.data + ": " + ec.message() +
                ". Check that your home folder is yours and writable, or set XDG_DATA_HOME to one that is."};
    return {};
}

FolderPreparation PrepareProgramFolders() {
    // Each call probes the facts again rather than reusing the cached Folders() result.
    return PrepareProgramFolders(DecideProgramFolders(ProbeFolderFacts()));
}

}  // namespace provix
