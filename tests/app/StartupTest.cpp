/*
 * Checks the order of CApplicationApp's startup steps and how the single-instance lock behaves.
 * RecordingApp overrides the steps that InitInstance calls and records each name, so one table
 * shows where each lock result, or a failed folder preparation, stops the run. The lock tests use
 * real locks in temporary folders. They check where the lock path goes for a given runtime
 * directory, that one holder excludes the others until it is destroyed, that the lock stays held
 * until the results store is gone, and that a shared-tmp parent folder must be private. The last
 * tests spawn the staged program with posix_spawn and check that a second instance, and --help and
 * --version, end at once and create nothing.
 */
#include "app/CApplicationApp.h"
#include "app/SingleInstanceLock.h"
#include "core/devices/CSqlManagement.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace provix {
namespace {

// Records the steps instead of running them.
class RecordingApp : public CApplicationApp {
public:
    // The lock result and the folder flag decide what CreateInstanceLock and PrepareUserFolders
    // return, so one object can steer InitInstance down each path without touching the system.
    explicit RecordingApp(SingleInstanceLock::Result lock, bool folders_ready = true)
        : lock(lock), folders_ready(folders_ready) {}
    // Names appended in call order; each test case compares them with a leading part of the full
    // sequence.
    std::vector<std::string> steps;
    // The last folder passed to InitTranslation, compared with what ProgramFolder returns.
    std::string folder;

protected:
    void InitWindowFramework(int&, char**) override { steps.push_back("window framework"); }
    // When folders_ready is false, InitInstance stops right after this step and returns 1, as the
    // cases table expects.
    bool PrepareUserFolders() override {
        steps.push_back("user folders");
        return folders_ready;
    }
    void InitGraphics() override { steps.push_back("graphics"); }
    // HeldElsewhere makes InitInstance call WakeRunningInstance and stop, with status 0. Acquired
    // and Unavailable both let startup run to the main window.
    SingleInstanceLock::Result CreateInstanceLock() override {
        steps.push_back("instance lock");
        return lock;
    }
    void WakeRunningInstance() override { steps.push_back("wake running instance"); }
    // Keeps the argument so the test can check that InitTranslation receives the program folder.
    void InitTranslation(const std::string& f) override {
        steps.push_back("translation");
        folder = f;
    }
    void ReadSettings() override { steps.push_back("settings"); }
    void ComposeSkinPaths() override { steps.push_back("skin paths"); }
    void ObtainResultsStore() override { steps.push_back("results store"); }
    void ObtainTransmitManager() override { steps.push_back("transmit manager"); }
    int RunMainWindow() override {
        steps.push_back("main window");
        return 0;
    }
    // A fixed path, so the test can compare it with what InitTranslation received.
    std::string ProgramFolder() override { return "/opt/Tools/App/"; }

private:
    SingleInstanceLock::Result lock;
    bool folders_ready;
};

TEST(Startup, StepsRunInOrderAndASecondInstanceStopsAtTheLock) {
    // The full order when startup runs through. Each case expects the first steps_run entries of
    // it.
    const std::vector<std::string> all = {"window framework", "user folders", "graphics",   "instance lock",
                                          "translation",      "settings",     "skin paths", "results store",
                                          "transmit manager", "main window"};
    // Without its data folder the program stops before it could write anything.
    const struct {
        SingleInstanceLock::Result lock;
        bool folders_ready;
        // steps_run counts the leading entries of all that must have run; status is the expected
        // return value of InitInstance.
        std::size_t steps_run;
        int status;
    } cases[] = {
        {SingleInstanceLock::Result::Acquired, true, all.size(), 0},
        {SingleInstanceLock::Result::Unavailable, true, all.size(), 0},
        {SingleInstanceLock::Result::HeldElsewhere, true, 4, 0},
        {SingleInstanceLock::Result::Acquired, false, 2, 1},
    };
    // Traced: HeldElsewhere runs 4 steps, up to "instance lock", and then wakes the other
    // instance. Folders not ready runs 2 steps and returns 1. An Unavailable lock still starts the
    // program in full.
    for (const auto& c : cases) {
        // The trace shows the lock result as an integer. The two Acquired cases share that label
        // and are told apart only by their expected values.
        SCOPED_TRACE(static_cast<int>(c.lock));
        RecordingApp app(c.lock, c.folders_ready);
        // InitInstance takes int& and char**, so argc and a writable argv array are built locally,
        // ending in nullptr.
        int argc = 1;
        char name[] = "provix";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app.InitInstance(argc, argv), c.status);
        // For example, steps_run 4 gives the first four names, ending with "instance lock".
        std::vector<std::string> expected(all.begin(), all.begin() + c.steps_run);
        // A second start only asks the running one to come to the front.
        if (c.lock == SingleInstanceLock::Result::HeldElsewhere)
            expected.push_back("wake running instance");
        EXPECT_EQ(app.steps, expected);
        // Only runs that got past the lock reach InitTranslation. When steps_run is 4 or 2, folder
        // stays empty and is not checked.
        if (c.steps_run > 4) {
            EXPECT_EQ(app.folder, "/opt/Tools/App/");
        }
    }
}

// A folder below /tmp, removed afterwards.
struct TempFolder : test::TempFolder {
    // The base class is given a name prefix and /tmp as the parent folder.
    TempFolder() : test::TempFolder("provix-lock", "/tmp") {}
    // Set once from Root(). The base class is constructed before this member, so Root() is already
    // valid here.
    const std::filesystem::path root = Root();
};

// With uid 1000, an absolute runtime directory holds the lock file directly. A null, empty or
// relative one falls back to a per-user folder under /tmp, and in_shared_tmp is set to mark that
// the folder is shared.
TEST(SingleInstance, LockLocation) {
    const struct {
        const char* runtime_dir;
        const char* path;
        bool in_shared_tmp;
    } cases[] = {
        {"/run/user/1000", "/run/user/1000/Olvar_Provix", false},
        {nullptr, "/tmp/provix-1000/Olvar_Provix", true},
        {"", "/tmp/provix-1000/Olvar_Provix", true},
        {"relative/dir", "/tmp/provix-1000/Olvar_Provix", true},
    };
    for (const auto& c : cases) {
        // The uid is passed in rather than read from the process, so the expected paths stay the
        // same on every machine.
        const LockLocation where = SingleInstanceLockLocation(c.runtime_dir, 1000);
        EXPECT_EQ(where.path, c.path);
        EXPECT_EQ(where.in_shared_tmp, c.in_shared_tmp);
    }
}

TEST(SingleInstance, OneHolderAtATimeAndTheLockGoesWithItsHolder) {
    TempFolder folder;
    const std::string path = (folder.root / "Olvar_Provix").string();
    {
        // The second argument is false, as for a runtime directory, so the temporary folder itself
        // is used as given.
        SingleInstanceLock first(path, false);
        ASSERT_EQ(first.Acquire(), SingleInstanceLock::Result::Acquired);
        // A second object on the same path in the same process is refused, so the lock excludes
        // other holders even within one process.
        SingleInstanceLock second(path, false);
        EXPECT_EQ(second.Acquire(), SingleInstanceLock::Result::HeldElsewhere);
    }
    // first and second are destroyed at the closing brace, and a new holder then acquires the
    // lock, so releasing it is tied to destruction.
    SingleInstanceLock third(path, false);
    EXPECT_EQ(third.Acquire(), SingleInstanceLock::Result::Acquired);
}

// A store that, as it goes, asks whether another start could take the single-instance lock now.
class LockProbeStore : public CSqlManagement {
public:
    // held refers to a flag owned by the caller, which must outlive this store. The destructor
    // writes into it.
    LockProbeStore(const std::string& path, std::string lock_path, bool& held)
        : CSqlManagement(path), lock_path(std::move(lock_path)), held(held) {}
    // Runs when the app destroys its results store. A HeldElsewhere result at that moment means
    // the app still held the lock.
    ~LockProbeStore() override {
        SingleInstanceLock another_start(lock_path, false);
        held = another_start.Acquire() == SingleInstanceLock::Result::HeldElsewhere;
    }

private:
    std::string lock_path;
    bool& held;
};

// The real lock and a real store, without a window or an engine.
class StoreOnlyApp : public CApplicationApp {
public:
    // held is passed on to the store made by MakeResultsStore.
    StoreOnlyApp(std::string folder, bool& held) : folder(std::move(folder)), held(held) {}

protected:
    // The window, graphics, translation, settings, skin and transmit steps do nothing here.
    // CreateInstanceLock and ObtainResultsStore are not overridden, so the real lock and the real
    // store path run.
    void InitWindowFramework(int&, char**) override {}
    bool PrepareUserFolders() override { return true; }
    void InitGraphics() override {}
    void InitTranslation(const std::string&) override {}
    void ReadSettings() override {}
    void ComposeSkinPaths() override {}
    void ObtainTransmitManager() override {}
    int RunMainWindow() override { return 0; }
    // The store's database and the lock path it probes both lie in the test folder, and the app's
    // own lock lands there too once XDG_RUNTIME_DIR points at it.
    std::unique_ptr<CSqlManagement> MakeResultsStore(const std::string&) override {
        return std::make_unique<LockProbeStore>(folder + "/data.db", folder + "/Olvar_Provix", held);
    }

private:
    std::string folder;
    bool& held;
};

// A start while the old process still takes its engine and store down would make its own "data.db",
// which the old store then deletes: the lock is held until the store is gone.
TEST(SingleInstance, TheLockOutlivesTheResultsStore) {
    TempFolder folder;
    // The current value is saved, and XDG_RUNTIME_DIR is redirected so the app's real lock is made
    // in the temporary folder. It is restored afterwards, or unset if it was not set before.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", folder.root.c_str(), 1);
    bool held_while_the_store_went = false;
    {
        // The app is destroyed at the closing brace. Its store's destructor probes the lock at
        // that point.
        StoreOnlyApp app(folder.root.string(), held_while_the_store_went);
        int argc = 1;
        char name[] = "provix";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(app.InitInstance(argc, argv), 0);
    }
    runtime ? setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    // This is true only if another start would have been refused while the store was being
    // destroyed.
    EXPECT_TRUE(held_while_the_store_went);
    // Once the app is gone the lock can be taken again, so the app released it on exit.
    SingleInstanceLock after(folder.root / "Olvar_Provix", false);
    EXPECT_EQ(after.Acquire(), SingleInstanceLock::Result::Acquired);
}

// With the second argument true, Acquire treats the parent folder as shared. It must either create
// that folder as private or find it private already and not a symlink.
TEST(SingleInstance, SharedTmpFolderMustBePrivate) {
    TempFolder base;
    const struct {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;
        SingleInstanceLock::Result result;
    } cases[] = {
        {"missing, made private", [](const auto& b) { return b / "new"; },
         SingleInstanceLock::Result::Acquired},
        {"private already",
         [](const auto& b) {
             // mkdir's mode is reduced by the umask; 0700 has no bits that the usual masks would
             // remove.
             mkdir((b / "own").c_str(), 0700);
             return b / "own";
         },
         SingleInstanceLock::Result::Acquired},
        {"writable by others",
         [](const auto& b) {
             mkdir((b / "open").c_str(), 0700);
             // chmod sets the mode exactly. mkdir alone could not be relied on for 0777, because
             // the umask would remove bits.
             chmod((b / "open").c_str(), 0777);
             return b / "open";
         },
         SingleInstanceLock::Result::Unavailable},
        {"a symlink planted in its place",
         [](const auto& b) {
             mkdir((b / "target").c_str(), 0700);
             // The link points at a private folder, and it is still refused, so the check applies
             // to the link itself and not to its target.
             std::filesystem::create_directory_symlink(b / "target", b / "link");
             return b / "link";
         },
         SingleInstanceLock::Result::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = c.make(base.root);
        SingleInstanceLock lock((folder / "Olvar_Provix").string(), true);
        // Error() is streamed only when the expectation fails, to show the lock's own reason.
        EXPECT_EQ(lock.Acquire(), c.result) << lock.Error();
        // For the missing folder, this checks that Acquire created it with permission bits exactly
        // 0700.
        if (c.result == SingleInstanceLock::Result::Acquired) {
            struct stat info {};
            ASSERT_EQ(stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

// The real program started while the lock is held ends at once, with 0, having made nothing.
// Starts the staged program with args in env, its output and errors into the file output; its wait
// status. A program that opened its window would wait for the operator: after a minute it is killed
// and nullopt returned, instead of hanging the suite.
std::optional<int> RunStagedProgram(const std::vector<std::string>& args, std::vector<std::string> env_text,
                                    const std::string& output) {
    // PROVIX_STAGE_DIR is a string-literal macro, joined at compile time with the program name.
    const std::string program = PROVIX_STAGE_DIR "/provix";
    // Under the sanitizer build, the libraries' leftovers at exit are not what these tests are about.
    env_text.push_back("ASAN_OPTIONS=detect_leaks=0");
    // The child's environment is only env_text plus these two entries, so nothing is inherited
    // from the test process.
    env_text.push_back("PATH=/usr/bin:/bin");
    // The char* arrays point into env_text and arg_text, which must stay alive and unchanged until
    // posix_spawn returns. Both arrays end in nullptr, as execve requires.
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text = args;
    arg_text.insert(arg_text.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : arg_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on output, truncated, with mode 0600. The dup2 that follows copies it
    // onto 2, so stdout and stderr share the file. The open must come before the dup2.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno. When it fails, the result is
    // nullopt, the same as a timeout.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    pid_t done = 0;
    // Polls up to 600 times at 100 ms, which is 60 seconds. The loop ends early as soon as waitpid
    // reports something other than 0.
    for (int i = 0; i < 600 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
        usleep(100 * 1000);
    // The killed child is reaped with a blocking waitpid, so no zombie is left behind.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // The raw wait status; callers decode it with WIFEXITED and WEXITSTATUS.
    return status;
}

TEST(SingleInstance, SecondProgramEndsSilently) {
    TempFolder runtime;
    // The test itself holds the lock in the folder that the child will see as XDG_RUNTIME_DIR.
    SingleInstanceLock held((runtime.root / "Olvar_Provix").string(), false);
    ASSERT_EQ(held.Acquire(), SingleInstanceLock::Result::Acquired);

    const std::string database = PROVIX_STAGE_DIR "/data.db";
    // The stage folder may already hold a database from earlier runs. Only when it was absent can
    // the test show that none was created.
    const bool database_before = std::filesystem::exists(database);
    const std::string output = (runtime.root / "output.txt").string();
    const std::optional<int> status = RunStagedProgram(
        {}, {"XDG_RUNTIME_DIR=" + runtime.root.string(), "QT_QPA_PLATFORM=offscreen"}, output);
    ASSERT_TRUE(status) << "the second instance did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // stdout and stderr go to the same file, so a size of 0 means nothing was printed on either.
    EXPECT_EQ(std::filesystem::file_size(output), 0u) << "no message of any kind";
    if (!database_before) {
        EXPECT_FALSE(std::filesystem::exists(database)) << "the results store must not be created";
    }
}

// --help and --version print and end: without a display or a platform to open a window on, and
// without making the program's folders or its lock.
TEST(CommandLine, HelpAndVersionPrintAndEndWithoutAWindow) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {{"--help"}, {"Usage:", "--help", "--version"}},
        {{"-h"}, {"Usage:", "--version"}},
        {{"--version"}, {"Provix " PROVIX_VERSION_TEXT}},
    };
    // Each case gets a new home folder, so entries from one case do not count in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempFolder home;
        const std::string output = (home.root / "output.txt").string();
        const std::optional<int> status = RunStagedProgram(
            c.args,
            {"HOME=" + home.root.string(), "XDG_RUNTIME_DIR=" + (home.root / "runtime").string(),
             "XDG_DATA_HOME=" + (home.root / "data").string(),
             "XDG_CONFIG_HOME=" + (home.root / "config").string()},
            output);
        ASSERT_TRUE(status) << "it kept running";
        // The captured output is attached to each failure to help diagnose it.
        ASSERT_TRUE(WIFEXITED(*status)) << test::ReadFile(output);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << test::ReadFile(output);
        const std::string printed = test::ReadFile(output);
        // Each fragment only needs to appear somewhere in the output, in any order.
        for (const std::string& text : c.says)
            EXPECT_NE(printed.find(text), std::string::npos) << printed;
        // Only the output file: no data folder, no runtime folder, no lock.
        std::size_t entries = 0;
        // The recursive walk counts files and folders at every depth. The output file is the
        // single entry expected.
        for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(home.root))
            ++entries;
        EXPECT_EQ(entries, 1u);
    }
}

}  // namespace
}  // namespace provix
