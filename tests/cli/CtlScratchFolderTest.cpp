// The scratch folders of provixctl runs: made private, removed at the end, and those of runs killed
// outright swept by the next run without touching anyone else's.
#include "cli/CtlScratchFolder.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WriteFile;

// The PID of a process that has ended and been reaped.
pid_t GonePid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// A child that lives until the object goes.
class LiveProcess {
public:
    LiveProcess() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[1]);
            char byte;
            (void)!read(fds[0], &byte, 1);
            _exit(0);
        }
        close(fds[0]);
        keep_alive = fds[1];
    }
    ~LiveProcess() {
        close(keep_alive);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;

private:
    int keep_alive = -1;
};

std::string Name(pid_t pid, const char* suffix) {
    return "provixctl-" + std::to_string(pid) + "-" + suffix;
}

TEST(CtlScratchFolder, SweepRemovesOnlyTheFoldersOfRunsThatAreGone) {
    TempFolder parent;
    const pid_t gone = GonePid();
    LiveProcess live;
    ASSERT_GT(live.pid, 0);

    struct Entry {
        std::string name;
        bool swept;
    };
    std::vector<Entry> entries = {
        {Name(gone, "a1B2c3"), true},
        {Name(live.pid, "d4E5f6"), false},  // its owner still runs
        {Name(gone, "lockd1"), false},      // locked: an owner in another PID namespace
        {Name(gone, "abc"), false},         // not a name provixctl makes
        {"provixctl-x" + std::to_string(gone) + "-a1b2c3", false},
        {"other-" + std::to_string(gone) + "-a1b2c3", false},
        {"provixctl-a1b2c3", false},  // an older run's folder: nothing tells its owner
    };
    for (const Entry& entry : entries) {
        fs::create_directory(parent / entry.name);
        WriteFile(parent / entry.name + "/data.db", "x");
    }
    const int lock = open((parent / Name(gone, "lockd1")).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // A link to someone else's folder is never followed.
    fs::create_directory(parent / "target");
    WriteFile(parent / "target/keep", "x");
    fs::create_directory_symlink(parent / "target", parent / Name(gone, "link01"));
    entries.push_back({Name(gone, "link01"), false});
    if (geteuid() == 0) {
        fs::create_directory(parent / Name(gone, "nobody"));
        ASSERT_EQ(chown((parent / Name(gone, "nobody")).c_str(), 65534, 65534), 0);
        entries.push_back({Name(gone, "nobody"), false});  // another user's
    }

    EXPECT_EQ(SweepScratchFolders(parent.Path()), 1u);
    for (const Entry& entry : entries) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(parent / entry.name)), entry.swept) << entry.name;
    }
    EXPECT_TRUE(fs::exists(parent / "target/keep"));
    close(lock);
}

TEST(CtlScratchFolder, IsPrivateNamedAfterItsOwnerAndGoneAtTheEnd) {
    TempFolder parent;
    std::string path;
    {
        CtlScratchFolder folder;
        ASSERT_TRUE(folder.Create(parent.Path()).Passed());
        path = folder.Path();
        EXPECT_EQ(fs::path(path).filename().string().rfind("provixctl-" + std::to_string(getpid()) + "-", 0),
                  0u)
            << path;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        WriteFile(path + "/data.db", "x");
        // A sweep by another run leaves a folder whose owner holds it.
        EXPECT_EQ(SweepScratchFolders(parent.Path()), 0u);
        EXPECT_TRUE(fs::exists(path + "/data.db"));
    }
    EXPECT_FALSE(fs::exists(path));

    CtlScratchFolder nowhere;
    const Problem problem = nowhere.Create(parent / "missing");
    EXPECT_FALSE(problem.Passed());
    EXPECT_NE(problem.message.find("No such file or directory"), std::string::npos) << problem.message;
    EXPECT_NE(problem.fix.find("TMPDIR"), std::string::npos) << problem.fix;
    EXPECT_EQ(nowhere.Path(), "");
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name(name) {
        if (const char* old = std::getenv(name)) {
            saved = old;
        }
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~ScopedEnv() { saved ? setenv(name, saved->c_str(), 1) : unsetenv(name); }

private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(CtlScratchFolder, ParentIsTheRuntimeFolderWhenThereIsOne) {
    TempFolder runtime;
    TempFolder temporary;
    const std::string run = runtime.Path().substr(0, runtime.Path().size() - 1);
    const std::string tmp = temporary.Path().substr(0, temporary.Path().size() - 1);
    const struct {
        std::optional<std::string> xdg;
        std::optional<std::string> tmpdir;
        std::string parent;
    } cases[] = {
        {run, tmp, run},
        {std::nullopt, tmp, tmp},
        {"relative/run", tmp, tmp},
        {run + "/missing", tmp, tmp},
        {"", std::nullopt, "/tmp"},
        {std::nullopt, "relative", "/tmp"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(ScratchParentFolder(), c.parent)
            << c.xdg.value_or("(unset)") << " " << c.tmpdir.value_or("");
    }
}

}  // namespace
}  // namespace provix
