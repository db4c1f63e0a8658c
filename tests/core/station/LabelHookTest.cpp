// The label hook is the operator's program: its values must arrive exactly as given (no shell on
// the way), its end must be told in plain words, one that hangs must be killed with all it started,
// and none may be left a zombie.
#include "core/station/LabelHook.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using Values = std::vector<std::pair<std::string, std::string>>;

constexpr std::chrono::milliseconds kShortLimit{300};
constexpr const char* kMac = "00:E0:4C:68:01:02";

// The variables the fixture hook writes out, each to a file of its name in $PROVIX_TEST_OUT.
const std::vector<std::string> kWritten = {"PROVIX_MAC",           "PROVIX_SSID_24", "PROVIX_PSK_24",
                                           "PROVIX_SSID_5",        "PROVIX_PSK_5",   "PROVIX_EMPTY",
                                           "PROVIX_TEST_INHERITED"};

// Records what it was given and how it was started; on request sleeps with a child of its own
// (which the kill at the limit must reach too), kills itself or exits with a status.
std::string HookScript() {
    std::string script = "#!/bin/sh\nout=\"$PROVIX_TEST_OUT\"\n";
    for (const std::string& name : kWritten) {
        script += "printf '%s' \"$" + name + "\" > \"$out/" + name + "\"\n";
    }
    script +=
        "env | grep -c '^PROVIX_MAC=' > \"$out/mac_count\"\n"
        // Read before any redirection: a shell may redirect its own descriptors for a command.
        "stdin=$(readlink /proc/$$/fd/0) stdout=$(readlink /proc/$$/fd/1)\n"
        "echo \"$stdin\" > \"$out/stdin\"\n"
        "echo \"$stdout\" > \"$out/stdout\"\n"
        "echo $$ > \"$out/pid\"\n"
        "cut -d' ' -f5 /proc/$$/stat > \"$out/pgid\"\n"
        "if [ -n \"$PROVIX_TEST_SLEEP\" ]; then sleep 30 & echo $! > \"$out/sleeper\"; wait; fi\n"
        "if [ -n \"$PROVIX_TEST_SIGNAL\" ]; then kill -TERM $$; fi\n"
        "exit \"${PROVIX_TEST_EXIT:-0}\"\n";
    return script;
}

struct HookFolder : TempFolder {
    HookFolder() : TempFolder("provix-hook") {
        WriteExecutable(hook, HookScript());
        fs::create_directory(out);
    }
    static void WriteExecutable(const std::string& path, const std::string& text) {
        test::WriteFile(path, text);
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string Read(const std::string& name) const { return test::ReadFile(out + "/" + name); }

    const std::string hook = Path() + "provix-test-hook";
    const std::string out = Path() + "out";
};

// No child of this process is left, running or zombie.
bool NoChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Gone, or a zombie of someone else's: killed either way. The system delivers a kill without delay
// but the process still has to run to end, so this waits a little.
bool Ended(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(')');
        if (!stat || name_end == std::string::npos || text.substr(name_end + 2, 1) == "Z")
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string StandardErrorTarget() {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/2", error).string() + "\n";
}

TEST(LabelHook, ValuesArriveAsGivenWithoutAShell) {
    HookFolder folder;
    // A value with a command substitution would create these if a shell ever read it.
    const std::string trap = folder / "expanded";
    const Values values = {
        {"PROVIX_TEST_OUT", folder.out},
        {"PROVIX_MAC", kMac},
        {"PROVIX_SSID_24", "Home Wi-Fi 2.4 G  two spaces"},
        {"PROVIX_PSK_24", "it's \"quoted\" 'both' \\ways"},
        {"PROVIX_SSID_5", "$(touch " + trap + ")`touch " + trap + "2`${HOME}"},
        {"PROVIX_PSK_5", "a;b|c&d * > x"},
        {"PROVIX_EMPTY", ""},
    };
    ::setenv("PROVIX_MAC", "the station's own", 1);
    ::setenv("PROVIX_TEST_INHERITED", "kept", 1);
    std::vector<LabelHookEnd> ends;
    {
        LabelHooks hooks(folder.hook, kShortLimit);
        hooks.Start(kMac, values);
        ends = hooks.WaitAll();
    }
    ::unsetenv("PROVIX_MAC");
    ::unsetenv("PROVIX_TEST_INHERITED");

    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].mac, kMac);
    EXPECT_EQ(ends[0].message, "");
    for (const auto& [name, value] : values) {
        if (name != "PROVIX_TEST_OUT") {
            EXPECT_EQ(folder.Read(name), value) << name;
        }
    }
    EXPECT_EQ(folder.Read("PROVIX_TEST_INHERITED"), "kept");
    EXPECT_EQ(folder.Read("mac_count"), "1\n") << "a value replaces the station's variable of its name";
    EXPECT_FALSE(fs::exists(trap));
    EXPECT_FALSE(fs::exists(trap + "2"));
    EXPECT_EQ(folder.Read("stdin"), "/dev/null\n");
    EXPECT_EQ(folder.Read("stdout"), StandardErrorTarget());
    EXPECT_EQ(folder.Read("pgid"), folder.Read("pid")) << "a group of its own";
    EXPECT_NE(folder.Read("pgid"), std::to_string(::getpgrp()) + "\n");
    EXPECT_TRUE(NoChildLeft());
}

TEST(LabelHook, EachEndIsToldInPlainWords) {
    HookFolder folder;
    HookFolder::WriteExecutable(folder / "no-interpreter-line", "exit 0\n");
    test::WriteFile(folder / "not-executable", "#!/bin/sh\nexit 0\n");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.Path() + ":" + path).c_str(), 1);
    const struct {
        const char* what;
        std::string program;
        Values values;
        std::string message;  // the whole message, or its start when it ends in "..."
    } cases[] = {
        {"exits 0", folder.hook, {}, ""},
        {"found on PATH", "provix-test-hook", {}, ""},
        {"exits 3", folder.hook, {{"PROVIX_TEST_EXIT", "3"}}, "exited with status 3"},
        {"killed by a signal",
         folder.hook,
         {{"PROVIX_TEST_SIGNAL", "1"}},
         "was ended by signal 15 (Terminated)"},
        {"runs past the limit", folder.hook, {{"PROVIX_TEST_SLEEP", "1"}}, "was stopped after 300 ms"},
        {"missing",
         folder / "absent",
         {},
         "could not be started: " + (folder / "absent") + ": No such file..."},
        {"missing on PATH",
         "provix-absent-hook",
         {},
         "could not be started: provix-absent-hook: No such file..."},
        {"not executable", folder / "not-executable", {}, "could not be started: ..."},
        {"no #! line (no shell runs it)", folder / "no-interpreter-line", {}, "could not be started: ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder.out);
        fs::create_directory(folder.out);
        Values values = c.values;
        values.emplace_back("PROVIX_TEST_OUT", folder.out);
        LabelHooks hooks(c.program, kShortLimit);
        hooks.Start(kMac, values);
        const std::vector<LabelHookEnd> ends = hooks.WaitAll();
        EXPECT_EQ(hooks.Running(), 0u);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].mac, kMac);
        if (c.message.size() > 3 && c.message.ends_with("...")) {
            EXPECT_EQ(ends[0].message.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u)
                << ends[0].message;
        } else {
            EXPECT_EQ(ends[0].message, c.message);
        }
        if (fs::exists(folder.out + "/sleeper")) {
            EXPECT_TRUE(Ended(std::stoi(folder.Read("sleeper")))) << "the hook's own child outlived the kill";
        }
        EXPECT_TRUE(NoChildLeft());
    }
    ::setenv("PATH", path.c_str(), 1);
}

TEST(LabelHook, RunsSideBySideEachReportedOnce) {
    HookFolder folder;
    LabelHooks hooks(folder.hook, kShortLimit);
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"00:E0:4C:68:01:01", "0"}, {"00:E0:4C:68:01:02", "3"}, {"00:E0:4C:68:01:03", "4"}};
    for (const auto& [mac, status] : runs) {
        fs::create_directory(folder.out + "/" + mac);
        hooks.Start(mac, {{"PROVIX_TEST_OUT", folder.out + "/" + mac}, {"PROVIX_TEST_EXIT", status}});
    }
    hooks.Start("00:E0:4C:68:01:04", {{"PROVIX_TEST_OUT", folder.out}, {"PROVIX_TEST_SLEEP", "1"}});
    std::vector<LabelHookEnd> ends = hooks.WaitAll();
    std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.mac < b.mac; });
    ASSERT_EQ(ends.size(), 4u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(ends[i].mac, runs[i].first);
        EXPECT_EQ(ends[i].message, runs[i].second == "0" ? "" : "exited with status " + runs[i].second);
    }
    EXPECT_EQ(ends[3].message, "was stopped after 300 ms");
    EXPECT_TRUE(hooks.Poll().empty()) << "every end is told once";
    EXPECT_TRUE(NoChildLeft());
}

// Poll only looks: a run still going stays until it ends or its limit passes. A station ending early
// kills what is left, with its children, and reaps it.
TEST(LabelHook, PollNeverWaitsAndTheEndKillsWhatIsLeft) {
    HookFolder folder;
    {
        LabelHooks hooks(folder.hook, std::chrono::seconds(60));
        hooks.Start(kMac, {{"PROVIX_TEST_OUT", folder.out}, {"PROVIX_TEST_SLEEP", "1"}});
        // Once the sleeper is named the hook only waits for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!folder.Read("sleeper").ends_with("\n") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(folder.Read("sleeper").ends_with("\n"));
        EXPECT_TRUE(hooks.Poll().empty());
        EXPECT_EQ(hooks.Running(), 1u);
    }
    EXPECT_TRUE(Ended(std::stoi(folder.Read("sleeper"))));
    EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace provix
