// The template rules that the dialogs and provixctl share, on real files.
#include "core/antitheft/TemplateActions.h"
#include "core/antitheft/TemplateFileLock.h"
#include "core/antitheft/TemplateStore.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(TemplateActions, SavedValuesFollowTheSwitch) {
    AntiTheftInput input;
    input.lock_code = "never stored";
    input.ac_name = "ac";
    input.primary_dns = "e.g. 8.8.8.8";
    input.secondary_dns = "1.1.1.1";
    EXPECT_EQ(TemplateValuesOf(input), (TemplateValues{"1", "ac", "e.g. 8.8.8.8", "1.1.1.1"}));
    input.switch_on = false;
    EXPECT_EQ(TemplateValuesOf(input), (TemplateValues{"0", "", "", ""}));

    const AntiTheftInput loaded = ApplyTemplateValues(input, {"1", "x", "", "2.2.2.2"});
    EXPECT_TRUE(loaded.switch_on);
    EXPECT_TRUE(loaded.lock_code.empty());
    EXPECT_TRUE(loaded.confirm_lock_code.empty());
    EXPECT_EQ(loaded.ac_name, "x");
    // Only "1" switches on.
    EXPECT_FALSE(ApplyTemplateValues(input, {"yes", "", "", ""}).switch_on);
}

TEST(TemplateActions, SaveRefusesWhatTheFileCouldNotKeep) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "");
    struct Case {
        std::string name;
        TemplateSaveError error;
        std::string message;
    };
    const Case cases[] = {
        {"Shop", TemplateSaveError::None, ""},
        {"Shop", TemplateSaveError::DuplicateName, "The name Shop has already exists.Please re-enter!"},
        {"", TemplateSaveError::EmptyName, "Please enter the Template Name!"},
        {"two\nlines", TemplateSaveError::UnusableName, "The template cannot be saved under this name!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemplateSaveOutcome outcome = SaveTemplate(path, c.name, {"1", "ac", "", ""});
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_EQ(ReadFile(path), "[Shop]\r\nACName=ac\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=1\r\n\r\n");

    const TemplateSaveOutcome missing = SaveTemplate(folder / "none/Config.ini", "x", {});
    EXPECT_EQ(missing.error, TemplateSaveError::CannotLoad);
    EXPECT_EQ(missing.message, "Cannot open file: " + folder / "none/Config.ini");
}

TEST(TemplateActions, DeleteTrimsTheNameAndReportsAnUnreadableFile) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "[a]\nSwitchOn=1\n[b]\nSwitchOn=0\n");
    EXPECT_EQ(DeleteTemplate(path, "  a\t").error, TemplateDeleteError::None);
    EXPECT_EQ(ReadFile(path), "[b]\r\nSwitchOn=0\r\n\r\n");
    const TemplateDeleteOutcome gone = DeleteTemplate(folder / "gone.ini", "b");
    EXPECT_EQ(gone.error, TemplateDeleteError::CannotLoad);
    EXPECT_EQ(gone.message, "Cannot open file: " + folder / "gone.ini");
}

// Writers in separate processes (the desktop and provixctl, or two shells) save and delete at the same
// time; every change of each must survive the others.
TEST(TemplateActions, ConcurrentWritersKeepEveryChange) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "");
    constexpr int kWriters = 4;
    constexpr int kSaves = 25;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            const std::string scratch = "scratch-" + std::to_string(writer);
            for (int save = 0; save < kSaves; ++save) {
                ok = SaveTemplate(path, scratch, {"0", "", "", ""}).error == TemplateSaveError::None && ok;
                ok = SaveTemplate(path, std::to_string(writer) + "-" + std::to_string(save),
                                  {"1", "ac", "", ""})
                             .error == TemplateSaveError::None &&
                     ok;
                ok = DeleteTemplate(path, scratch).error == TemplateDeleteError::None && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }
    TemplateStore store;
    ASSERT_TRUE(store.Load(path).Passed());
    std::vector<std::string> expected;
    for (int writer = 0; writer < kWriters; ++writer)
        for (int save = 0; save < kSaves; ++save)
            expected.push_back(std::to_string(writer) + "-" + std::to_string(save));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(store.SectionNames(), expected);
}

// While another writer holds the lock, a save neither reads nor replaces the file; it goes on once the
// lock is released, on the file as the holder left it.
TEST(TemplateActions, SaveWaitsForTheLockHolder) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "");
    auto holder = std::make_unique<TemplateFileLock>(path);
    ASSERT_TRUE(holder->Held());
    EXPECT_TRUE(std::filesystem::exists(folder / ".Config.ini.lock"));
    std::atomic<bool> saved{false};
    std::thread writer([&] {
        saved = SaveTemplate(path, "Late", {"1", "late", "", ""}).error == TemplateSaveError::None;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(saved);
    // The holder's own change, made while it holds the lock, is what the waiting save must build on.
    WriteFile(path, "[Early]\r\nSwitchOn=0\r\n\r\n");
    holder.reset();
    writer.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(ReadFile(path),
              "[Early]\r\nSwitchOn=0\r\n\r\n[Late]\r\nACName=late\r\nPrimaryDns=\r\nSecondaryDns="
              "\r\nSwitchOn=1\r\n\r\n");
}

// A save or a delete run against a lock another descriptor holds: whether it was refused as in use,
// and with what message.
struct LockedChange {
    const char* name;
    std::function<std::pair<bool, std::string>(const std::string& path, const TemplateLockWait&)> run;
};

const LockedChange kLockedChanges[] = {
    {"save",
     [](const std::string& path, const TemplateLockWait& wait) {
         const TemplateSaveOutcome outcome = SaveTemplate(path, "New", {"1", "ac", "", ""}, wait);
         return std::pair{outcome.error == TemplateSaveError::InUse, outcome.message};
     }},
    {"delete",
     [](const std::string& path, const TemplateLockWait& wait) {
         const TemplateDeleteOutcome outcome = DeleteTemplate(path, "Kept", wait);
         return std::pair{outcome.error == TemplateDeleteError::InUse, outcome.message};
     }},
};

constexpr const char* kKeptFile = "[Kept]\r\nSwitchOn=0\r\n\r\n";

// Another user's program may hold the lock for as long as it likes; a change keeps trying until its
// deadline and then gives up without touching the file.
TEST(TemplateActions, ChangeGivesUpOnAHeldLockAtTheDeadline) {
    for (const LockedChange& change : kLockedChanges) {
        SCOPED_TRACE(change.name);
        TempFolder folder;
        const std::string path = folder / "Config.ini";
        WriteFile(path, kKeptFile);
        const TemplateFileLock holder(path);
        ASSERT_TRUE(holder.Held());
        const auto start = std::chrono::steady_clock::now();
        const auto [in_use, message] = change.run(path, {std::chrono::milliseconds(300), {}});
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_TRUE(in_use);
        EXPECT_EQ(message, "The template file is in use; try again.");
        EXPECT_EQ(ReadFile(path), kKeptFile);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".Config.ini.lock", "Config.ini"}));
    }
}

// Ctrl-C in provixctl: the first sleep that sees the stop request ends the wait, however far the
// deadline is.
TEST(TemplateActions, StopRequestEndsTheWaitForTheLockAtOnce) {
    for (const LockedChange& change : kLockedChanges) {
        SCOPED_TRACE(change.name);
        TempFolder folder;
        const std::string path = folder / "Config.ini";
        WriteFile(path, kKeptFile);
        const TemplateFileLock holder(path);
        ASSERT_TRUE(holder.Held());
        int sleeps = 0;
        std::chrono::milliseconds asked{0};
        const TemplateLockWait stopped{std::chrono::seconds(10), [&](std::chrono::milliseconds duration) {
                                           ++sleeps;
                                           asked = duration;
                                           return false;
                                       }};
        const auto [in_use, message] = change.run(path, stopped);
        EXPECT_TRUE(in_use);
        EXPECT_EQ(message, "The template file is in use; try again.");
        EXPECT_EQ(sleeps, 1);
        // Short steps, so that a released lock is seen soon and a stop is not held up.
        EXPECT_GT(asked.count(), 0);
        EXPECT_LE(asked, std::chrono::milliseconds(100));
        EXPECT_EQ(ReadFile(path), kKeptFile);
    }
}

// Whoever can open the lock file can hold every writer off: only its owner may, whatever the umask,
// and a file left open to others by an earlier version is closed to them.
TEST(TemplateActions, LockFileIsOpenOnlyToItsOwner) {
    const mode_t old_umask = ::umask(0);
    for (const bool left_open : {false, true}) {
        SCOPED_TRACE(left_open ? "left 0666" : "new");
        TempFolder folder;
        const std::string path = folder / "Config.ini";
        const std::string lock_path = TemplateFileLock::LockPathOf(path);
        WriteFile(path, "");
        if (left_open) {
            WriteFile(lock_path, "");
            std::filesystem::permissions(
                lock_path, std::filesystem::perms::all &
                               ~(std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                 std::filesystem::perms::others_exec));
        }
        EXPECT_EQ(SaveTemplate(path, "A", {"1", "", "", ""}).error, TemplateSaveError::None);
        struct stat status {};
        ASSERT_EQ(::stat(lock_path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    ::umask(old_umask);
}

// Another user cannot take the lock of a template file it may not write, so it cannot hold off the
// owner's changes either.
TEST(TemplateActions, AnotherUserCannotHoldTheLock) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempFolder folder;
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                           std::filesystem::perms::others_exec);
    const std::string path = folder / "Config.ini";
    WriteFile(path, "");
    ASSERT_EQ(SaveTemplate(path, "A", {"1", "", "", ""}).error, TemplateSaveError::None);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(TemplateFileLock(path, {std::chrono::milliseconds(0), {}}).Held() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user held the lock; 2: could not switch user";
}

}  // namespace
}  // namespace provix
