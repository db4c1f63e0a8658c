// provixctl copied into an installed tree and into a portable folder: where its files land.
#include "CtlRunner.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;

// Every file and folder below root, as paths relative to it, sorted.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(fs::relative(entry.path(), root).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

class ProvixCtlFolders : public ::testing::Test {
protected:
    void SetUp() override {
        temp.emplace("ctl-folders", ::testing::TempDir());
        root = temp->Root();
        // An installed tree: the program in usr/bin, its resources in usr/share/provix.
        fs::create_directories(root / "usr/bin");
        fs::create_directories(root / "usr/share/provix/ExcelTemplate");
        fs::copy_file(PROVIXCTL_PATH, root / "usr/bin/provixctl");
        fs::copy_file(std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx",
                      root / "usr/share/provix/ExcelTemplate/Template.xlsx");
        // A portable folder: the program beside its own skin.
        fs::create_directories(root / "portable/Skin");
        fs::create_directories(root / "portable/IniTemplate");
        std::ofstream(root / "portable/IniTemplate/Config.ini");
        fs::copy_file(PROVIXCTL_PATH, root / "portable/provixctl");
        fs::create_directories(root / "home/ann");
        fs::create_directories(root / "cwd");
    }
    void TearDown() override { temp.reset(); }

    test::ProgramRun Ctl(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
        std::vector<std::string> argv = {(root / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = environment;
        env.push_back("PATH=/usr/bin:/bin");
        return test::RunProgram(argv, root / "cwd", &env);
    }

    std::optional<test::TempFolder> temp;
    fs::path root;
};

TEST_F(ProvixCtlFolders, AnInstalledProgramWritesOnlyIntoTheUsersDataFolder) {
    const struct {
        const char* name;
        std::vector<std::string> environment;  // below root: "@" stands for root
        const char* data;                      // relative to root
    } cases[] = {
        {"default", {"HOME=@/home/ann"}, "home/ann/.local/share/provix"},
        {"XDG_DATA_HOME", {"HOME=@/home/ann", "XDG_DATA_HOME=@/xdg"}, "xdg/provix"},
        {"relative XDG_DATA_HOME", {"HOME=@/home/ann", "XDG_DATA_HOME=xdg"}, "home/ann/.local/share/provix"},
    };
    const std::vector<std::string> installed = Tree(root / "usr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env;
        for (std::string variable : c.environment) {
            if (const auto at = variable.find('@'); at != std::string::npos)
                variable.replace(at, 1, root.string());
            env.push_back(variable);
        }
        const fs::path data = root / c.data;
        const test::ProgramRun saved =
            Ctl("usr/bin/provixctl", {"template", "save", "office", "--acname", "hq-ac"}, env);
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_NE(test::FileText(data / "IniTemplate/Config.ini").find("[office]"), std::string::npos);
        for (const char* sub : {"Log", "ModifyXml", "ModifyExcel", "ModifyPicture"})
            EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
        const test::ProgramRun listed = Ctl("usr/bin/provixctl", {"templates"}, env);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out.rfind("office\ton\thq-ac\t", 0), 0u) << listed.out;

        EXPECT_EQ(Tree(root / "usr"), installed);
        EXPECT_TRUE(fs::is_empty(root / "cwd"));
        fs::remove_all(data);
    }
}

TEST_F(ProvixCtlFolders, APortableFolderKeepsItsFilesBesideTheProgram) {
    const std::vector<std::string> env = {"HOME=" + (root / "home/ann").string(),
                                          "XDG_DATA_HOME=" + (root / "xdg").string()};
    const test::ProgramRun saved =
        Ctl("portable/provixctl", {"template", "save", "office", "--acname", "a"}, env);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(test::FileText(root / "portable/IniTemplate/Config.ini").find("[office]"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root / "home/ann"));
    EXPECT_FALSE(fs::exists(root / "xdg"));
}

TEST_F(ProvixCtlFolders, AnInstalledProgramWithoutAHomeSaysWhatToSet) {
    const test::ProgramRun run = Ctl("usr/bin/provixctl", {"templates"}, {"HOME=ann"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("provixctl: Provix has no folder for your files"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("XDG_DATA_HOME"), std::string::npos) << run.err;
}

// Another program (another user's, in a shared portable folder) holds the template file's lock for as
// long as it likes: provixctl gives up after a few seconds, writes nothing and exits 2, and a stop
// signal ends its wait at once.
TEST_F(ProvixCtlFolders, ATemplateLockHeldElsewhereHoldsASaveOnlyBriefly) {
    const fs::path config = root / "portable/IniTemplate/Config.ini";
    const int lock =
        ::open((root / "portable/IniTemplate/.Config.ini.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const struct {
        const char* name;
        int signal;  // 0: none, the deadline ends the wait
    } cases[] = {{"deadline", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = (root / "portable/provixctl").string();
        const std::string err_path = (root / "err.txt").string();
        std::vector<std::string> args = {program, "template", "save", "office", "--acname", "a"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string home = "HOME=" + (root / "home/ann").string();
        char* env[] = {home.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        auto waited_from = start;
        if (c.signal != 0) {
            // provixctl blocks the stop signals first thing; one sent before its wait is taken by the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            waited_from = std::chrono::steady_clock::now();
            ::kill(pid, c.signal);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const auto waited = std::chrono::steady_clock::now() - waited_from;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string err = test::FileText(err_path);
        EXPECT_NE(err.find("The template file is in use; try again."), std::string::npos) << err;
        EXPECT_EQ(test::FileText(config), "");
        // The deadline is a few seconds, long enough for a holder that is about to let go; a stop is
        // not held up by it.
        if (c.signal == 0) {
            EXPECT_GE(waited, std::chrono::seconds(1));
        }
        EXPECT_LT(waited, c.signal != 0 ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(8000));
    }
    ::close(lock);
}

}  // namespace
}  // namespace provix
