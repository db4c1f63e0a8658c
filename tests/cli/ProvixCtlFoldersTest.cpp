// provixctl copied into an installed tree and into a portable folder: where its files land.
#include "CtlRunner.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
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

}  // namespace
}  // namespace provix
