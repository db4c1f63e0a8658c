#include "core/settings/AppSettings.h"
#include "core/util/ProgramFolders.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>

namespace provix {
namespace {

namespace fs = std::filesystem;
using Layout = ProgramFolders::Layout;

struct DecisionCase {
    const char* name;
    const char* executable_folder;
    bool writable;
    std::set<std::string> existing;
    const char* xdg_data_home;
    const char* home;
    Layout layout;
    const char* resources;
    const char* settings;
    const char* data;
    const char* work;
    bool decided;
};

constexpr const char* kAnnData = "/home/ann/.local/share/provix/";

// A program in /usr/bin that its user cannot write, its resources in /usr/share/provix/; the files
// it writes go to `data` (empty: nowhere, and the start is refused). `user_settings_file` puts a
// Setting.ini in ann's default data folder.
DecisionCase UsrBin(const char* name, const char* xdg_data_home, const char* home, const char* data,
                    bool user_settings_file = false, const char* settings = "/usr/share/provix/") {
    std::set<std::string> existing = {"/usr/share/provix/"};
    if (user_settings_file)
        existing.insert(std::string(kAnnData) + "Setting.ini");
    return {name,
            "/usr/bin/",
            false,
            existing,
            xdg_data_home,
            home,
            Layout::Installed,
            "/usr/share/provix/",
            settings,
            data,
            data,
            *data != '\0'};
}

const DecisionCase kDecisions[] = {
    {"portable build folder",
     "/src/build/provix/",
     true,
     {"/src/build/provix/Skin/"},
     "",
     "/home/ann",
     Layout::Portable,
     "/src/build/provix/",
     "/src/build/provix/",
     "/src/build/provix/",
     "",
     true},
    // An installed tree beside it does not move a portable folder's files.
    {"portable beside a share folder",
     "/opt/p/bin/",
     true,
     {"/opt/p/bin/Skin/", "/opt/p/share/provix/"},
     "",
     "/home/ann",
     Layout::Portable,
     "/opt/p/bin/",
     "/opt/p/bin/",
     "/opt/p/bin/",
     "",
     true},
    UsrBin("installed, default data folder", "", "/home/ann", kAnnData),
    // Root may write /usr/bin, which still holds no skin of its own.
    {"installed, run by root",
     "/usr/bin/",
     true,
     {"/usr/share/provix/"},
     "",
     "/root/",
     Layout::Installed,
     "/usr/share/provix/",
     "/usr/share/provix/",
     "/root/.local/share/provix/",
     "/root/.local/share/provix/",
     true},
    // A skin in a folder the user cannot write is an installation, not a portable folder.
    {"read-only folder with a skin",
     "/opt/p/bin/",
     false,
     {"/opt/p/bin/Skin/", "/opt/p/share/provix/"},
     "",
     "/home/ann",
     Layout::Installed,
     "/opt/p/share/provix/",
     "/opt/p/share/provix/",
     "/home/ann/.local/share/provix/",
     "/home/ann/.local/share/provix/",
     true},
    UsrBin("XDG_DATA_HOME", "/data/ann/", "/home/ann", "/data/ann/provix/"),
    UsrBin("relative XDG_DATA_HOME is ignored", "data", "/home/ann", kAnnData),
    UsrBin("the user's Setting.ini wins", "", "/home/ann", kAnnData, true, kAnnData),
    // A Setting.ini in the folder XDG_DATA_HOME does not name is not the user's.
    UsrBin("a Setting.ini elsewhere is not read", "/data/ann", "/home/ann", "/data/ann/provix/", true),
    UsrBin("no home", "", "", ""),
    UsrBin("relative home", "", "ann", ""),
    UsrBin("no home but XDG_DATA_HOME", "/data/ann", "", "/data/ann/provix/"),
    // A build's test programs: no skin, no installed resources.
    {"build tree",
     "/src/build/tests/",
     true,
     {},
     "",
     "/home/ann",
     Layout::BuildTree,
     "/src/build/tests/",
     "/src/build/tests/",
     "/src/build/tests/",
     "",
     true},
};

class FolderDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(FolderDecisionTest, DecidesEveryFolder) {
    const DecisionCase& c = GetParam();
    FolderFacts facts{c.executable_folder, c.writable, c.xdg_data_home, c.home,
                      [&c](const std::string& path) { return c.existing.count(path) > 0; }};
    const FolderDecision decision = DecideProgramFolders(facts);
    EXPECT_EQ(decision.folders.layout, c.layout);
    EXPECT_EQ(decision.folders.resources, c.resources);
    EXPECT_EQ(decision.folders.settings, c.settings);
    EXPECT_EQ(decision.folders.data, c.data);
    EXPECT_EQ(decision.folders.work, c.work);
    EXPECT_EQ(decision.Decided(), c.decided) << decision.message;
    if (!c.decided) {
        EXPECT_NE(decision.message.find("HOME"), std::string::npos) << decision.message;
        EXPECT_FALSE(PrepareProgramFolders(decision).Ready());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderDecisionTest, ::testing::ValuesIn(kDecisions),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ProgramFolders, FilesOfTheInstalledLayout) {
    ProgramFolders f{Layout::Installed, "/usr/share/provix/", "/usr/share/provix/", "/d/provix/",
                     "/d/provix/"};
    EXPECT_EQ(f.TemplateFile(), "/d/provix/IniTemplate/Config.ini");
    EXPECT_EQ(f.SheetTemplate(), "/usr/share/provix/ExcelTemplate/Template.xlsx");
}

// A folder below the test's temporary folder, removed afterwards.
struct TempRoot : test::TempFolder {
    TempRoot() : TempFolder("folders", ::testing::TempDir()) {}
    const fs::path path = Root();
};

FolderDecision InstalledUnder(const fs::path& home) {
    FolderFacts facts{"/usr/bin/", false, "", home.string(),
                      [](const std::string& path) { return path == "/usr/share/provix/"; }};
    return DecideProgramFolders(facts);
}

TEST(ProgramFolders, FirstStartMakesThePrivateDataFolderAndALaterOneKeepsIt) {
    TempRoot root;
    ASSERT_FALSE(root.path.empty());
    const FolderDecision decision = InstalledUnder(root.path / "ann");
    ASSERT_TRUE(decision.Decided());
    ASSERT_TRUE(PrepareProgramFolders(decision).Ready());
    const fs::path data = root.path / "ann/.local/share/provix";
    for (const char* sub : {"IniTemplate", "Log", "ModifyXml", "ModifyExcel", "ModifyPicture"})
        EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    // The template store opens its file in place: it must be there, empty.
    ASSERT_TRUE(fs::is_regular_file(data / "IniTemplate/Config.ini"));
    EXPECT_EQ(fs::file_size(data / "IniTemplate/Config.ini"), 0u);

    // The user's own choice of mode and files survive the next start.
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string templates = "[office]\r\nACName=a\r\n";
    std::ofstream(data / "IniTemplate/Config.ini") << templates;
    ASSERT_TRUE(PrepareProgramFolders(decision).Ready());
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::file_size(data / "IniTemplate/Config.ini"), templates.size());
}

TEST(ProgramFolders, ADataFolderThatCannotBeMadeIsNamed) {
    TempRoot root;
    ASSERT_FALSE(root.path.empty());
    // A file where the home's ".local" belongs: no folder can be made below it, even by root.
    fs::create_directories(root.path / "ann");
    std::ofstream(root.path / "ann/.local") << "not a folder";
    const FolderPreparation prepared = PrepareProgramFolders(InstalledUnder(root.path / "ann"));
    EXPECT_FALSE(prepared.Ready());
    EXPECT_NE(prepared.message.find((root.path / "ann/.local/share/provix/").string()), std::string::npos)
        << prepared.message;
}

TEST(ProgramFolders, PortableAndBuildTreeFoldersAreLeftAlone) {
    TempRoot root;
    ASSERT_FALSE(root.path.empty());
    const std::string folder = root.path.string() + "/";
    for (const Layout layout : {Layout::Portable, Layout::BuildTree}) {
        FolderDecision decision;
        decision.folders = {layout, folder, folder, folder, ""};
        EXPECT_TRUE(PrepareProgramFolders(decision).Ready());
        EXPECT_TRUE(fs::is_empty(root.path));
    }
}

TEST(ProgramFolders, TheTestProgramsOwnFolderIsABuildTree) {
    // Otherwise every test run would write its store and logs into the developer's home.
    EXPECT_EQ(Folders().layout, Layout::BuildTree);
    EXPECT_EQ(Folders().data, ExecutableFolder());
    EXPECT_EQ(Folders().resources, ExecutableFolder());
}

TEST(ExecutableFolder, IsTheFolderOfThisProgram) {
    const std::string& folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "ui_program_folders_test"));
    EXPECT_EQ(&folder, &ExecutableFolder());
}

}  // namespace
}  // namespace provix
