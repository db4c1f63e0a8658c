/*
 * Tests choosing and starting the external sheet program. Desktop Exec lines are expanded with
 * exactly one file path. A setting in Setting.ini is picked ahead of the desktop's XDG
 * associations, which are searched in a fixed order. The LibreOffice profile gets a private folder
 * that is seeded once. CSheetEditorProcess reports how the program ended and which starts failed.
 * The fixture builds a fake XDG tree under a temporary folder; each test writes the files it
 * needs, then calls ChooseSheetEditor through Choose.
 */
#include "core/customization/SheetEditor.h"
#include "core/util/PrivateFolder.h"
#include "support/EnvironmentGuard.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pugixml.hpp>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::EnvironmentGuard;

// The path contains a space yet always stays one argument. %f, %F, %u and %U each take the path,
// %i, %c and %k vanish, and %% gives %. A line with no file code gets the path appended, and an
// empty line gives no argv at all.
TEST(SheetEditor, DesktopExecLinesExpandForOneFile) {
    const struct {
        const char* exec;
        Args expected;
    } cases[] = {
        {"libreoffice --calc %U", {"libreoffice", "--calc", "/w/a b.xlsx"}},
        {"gnumeric %f", {"gnumeric", "/w/a b.xlsx"}},
        {"\"/opt/My Office/calc\" %F --x", {"/opt/My Office/calc", "/w/a b.xlsx", "--x"}},
        // A backslash inside quotes is written four times in the file.
        {"run \"say \\\"hi\\\" \\\\\\\\\" %u", {"run", "say \"hi\" \\", "/w/a b.xlsx"}},
        {"app --file=%f", {"app", "--file=/w/a b.xlsx"}},
        {"app %i %c %k 100%% %f", {"app", "100%", "/w/a b.xlsx"}},
        {"app\\s--flag", {"app", "--flag", "/w/a b.xlsx"}},
        {"app", {"app", "/w/a b.xlsx"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandDesktopExec(c.exec, "/w/a b.xlsx"), c.expected) << c.exec;
    }
}

class SheetEditorChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // emplace builds the folder during SetUp, and TearDown's reset removes it, so each test
        // starts from an empty tree.
        temp.emplace("sheet-editor", ::testing::TempDir());
        root = temp->Root().string();
        xdg.config_home = root + "/config";
        xdg.config_dirs = {root + "/etc"};
        xdg.data_home = root + "/data";
        xdg.data_dirs = {root + "/share1", root + "/share2"};
        // The space in the cache folder checks that the profile URL is percent-encoded (%20) in
        // the LibreOffice arguments.
        xdg.cache_home = root + "/cache dir";
        // With "xfce" as the desktop, xfce-mimeapps.list in config_home is read as well.
        xdg.desktops = {"xfce"};
        // The trailing slash matters because "Setting.ini" is appended to it directly.
        programs = root + "/program/";
        fs::create_directories(programs);
    }
    void TearDown() override { temp.reset(); }

    void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // extra goes before Exec, so MimeType= or Hidden= lines can be added, and an id with a slash
    // puts the entry in a subfolder.
    void Entry(const std::string& folder, const std::string& id, const std::string& exec,
               const std::string& extra = "") {
        Write(folder + "/applications/" + id,
              "[Desktop Entry]\nType=Application\nName=X\n" + extra + "Exec=" + exec + "\n");
    }
    SheetEditorCommand Choose() { return ChooseSheetEditor("/w/s.xlsx", programs, xdg); }

    std::optional<test::TempFolder> temp;
    std::string root;
    std::string programs;
    XdgFolders xdg;
};

TEST_F(SheetEditorChoice, TheSettingWinsOverTheDesktop) {
    Entry(xdg.data_dirs[0], "calc.desktop", "calc %f");
    Write(xdg.config_home + "/mimeapps.list",
          std::string("[Default Applications]\n") + kXlsxMimeType + "=calc.desktop\n");
    // The section, the key, the spaces around '=' and a quoted program name with a space all still
    // give the setting, and origin names the file it came from.
    Write(programs + "Setting.ini", "[program]\nsheeteditor = \"my editor\" --wait %f\n");
    EXPECT_EQ(Choose().argv, (Args{"my editor", "--wait", "/w/s.xlsx"}));
    EXPECT_EQ(Choose().origin, programs + "Setting.ini");
    Write(programs + "Setting.ini", "[Program]\nSheetEditor=gnumeric\n");
    EXPECT_EQ(Choose().argv, (Args{"gnumeric", "/w/s.xlsx"})) << "without %f the sheet goes last";
    // An empty value falls back to the desktop, here the calc default from mimeapps.list.
    Write(programs + "Setting.ini", "[Program]\nSheetEditor=\n");
    EXPECT_EQ(Choose().argv, (Args{"calc", "/w/s.xlsx"}))
        << "an empty setting leaves the choice to the desktop";
}

TEST_F(SheetEditorChoice, DesktopDefaultsInTheirOrder) {
    EXPECT_TRUE(Choose().argv.empty()) << "nothing set up";

    // Without any list, the entries that name the type are found by themselves.
    Entry(xdg.data_dirs[0], "b-sheets.desktop", "bsheets %f",
          "MimeType=text/csv;" + std::string(kXlsxMimeType) + ";\n");
    Entry(xdg.data_dirs[0], "a-viewer.desktop", "aview %f", "MimeType=text/csv;\n");
    // b-sheets.desktop wins because only its MimeType names the xlsx type.
    EXPECT_EQ(Choose().argv, (Args{"bsheets", "/w/s.xlsx"}));

    // The MIME cache of the system is the last resort.
    Entry(xdg.data_dirs[1], "libreoffice-calc.desktop", "libreoffice --calc %U");
    Write(xdg.data_dirs[1] + "/applications/mimeinfo.cache",
          std::string("[MIME Cache]\n") + kXlsxMimeType + "=libreoffice-calc.desktop;\n");
    // Once the cache names libreoffice-calc.desktop it is chosen over b-sheets.desktop, which
    // still lists the type.
    const SheetEditorCommand office = Choose();
    EXPECT_EQ(office.argv,
              (Args{"libreoffice",
                    "-env:UserInstallation=file://" + root + "/cache%20dir/provix/libreoffice-profile",
                    "--calc", "/w/s.xlsx"}))
        << "LibreOffice runs on a private profile, as its own instance";
    EXPECT_TRUE(fs::exists(root + "/cache dir/provix/libreoffice-profile/user/registrymodifications.xcu"))
        << "the profile is seeded before its first open";
    EXPECT_EQ(office.origin, xdg.data_dirs[1] + "/applications/libreoffice-calc.desktop");

    // An association the system adds comes before the cache; a default before both. Entries that
    // are missing or hidden are passed over.
    Entry(xdg.data_dirs[0], "gnumeric.desktop", "gnumeric %f");
    Write(xdg.config_dirs[0] + "/mimeapps.list",
          std::string("[Added Associations]\n") + kXlsxMimeType + "=gnumeric.desktop;\n");
    // An added association in config_dirs now outranks the cache's libreoffice choice.
    EXPECT_EQ(Choose().argv, (Args{"gnumeric", "/w/s.xlsx"}));
    Entry(xdg.data_home, "hidden.desktop", "hidden %f", "Hidden=true\n");
    Entry(xdg.data_home, "kde4/calligra.desktop", "calligrasheets %u");
    // In this desktop-specific default list, missing.desktop has no file and hidden.desktop has
    // Hidden=true. The third id maps its '-' to the kde4 subfolder in data_home, so calligra wins
    // and its %u takes the path.
    Write(xdg.config_home + "/xfce-mimeapps.list",
          std::string("[Default Applications]\n") + kXlsxMimeType +
              "=missing.desktop;hidden.desktop;kde4-calligra.desktop\n");
    EXPECT_EQ(Choose().argv, (Args{"calligrasheets", "/w/s.xlsx"}));
}

// A report is opened by the desktop's program for .csv files, which need not be the sheet's.
TEST_F(SheetEditorChoice, AReportGoesToTheProgramForItsOwnType) {
    Entry(xdg.data_dirs[0], "sheets.desktop", "sheets %f", "MimeType=" + std::string(kXlsxMimeType) + ";\n");
    Entry(xdg.data_dirs[0], "viewer.desktop", "csvview %f", "MimeType=text/csv;\n");
    EXPECT_EQ(Choose().argv, (Args{"sheets", "/w/s.xlsx"}));
    // Given the CSV type, the scan finds viewer.desktop, because sheets.desktop lists only xlsx.
    EXPECT_EQ(ChooseSheetEditor("/w/r.csv", programs, xdg, kCsvMimeType).argv, (Args{"csvview", "/w/r.csv"}));
    Write(xdg.config_home + "/mimeapps.list", "[Default Applications]\ntext/csv=sheets.desktop\n");
    // A default for text/csv in mimeapps.list outranks the MimeType scan even for a program that
    // does not list the type.
    EXPECT_EQ(ChooseSheetEditor("/w/r.csv", programs, xdg, kCsvMimeType).argv, (Args{"sheets", "/w/r.csv"}));
}

TEST(SheetProfile, AnEmptyOrMissingHomeIsTakenFromThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    // A home that is missing or not absolute cannot be compared, so the test skips.
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the password database";
    const std::string home = entry->pw_dir;
    // Both an empty HOME and a removed one must fall back to the password entry.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        EnvironmentGuard env;
        env.Set("HOME", value);
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.Set(name, nullptr);
        const XdgFolders xdg = XdgFolders::FromEnvironment();
        const std::string shown = value ? "HOME empty" : "HOME unset";
        EXPECT_EQ(xdg.cache_home, home + "/.cache") << shown;
        EXPECT_EQ(xdg.config_home, home + "/.config") << shown;
        EXPECT_EQ(xdg.data_home, home + "/.local/share") << shown;
        // When a cache folder is given, the second argument is not used for the profile path.
        EXPECT_EQ(SheetProfileFolder(xdg.cache_home, "/nonexistent"),
                  home + "/.cache/provix/libreoffice-profile")
            << shown;
    }
}

// A new profile opens without the tip of the day, the first-start and "what's new" bars or the
// appeals; a profile LibreOffice has already made keeps the operator's own settings.
TEST(SheetProfile, ANewProfileIsSeededQuietAndAnExistingOneIsKept) {
    test::TempFolder temp("sheet-profile", ::testing::TempDir());
    const std::string profile = temp.Root().string() + "/provix/libreoffice-profile";
    ASSERT_TRUE(SeedSheetProfile(profile));
    const std::string settings = profile + "/user/registrymodifications.xcu";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(settings.c_str())) << settings;
    const pugi::xml_node items = document.child("oor:items");
    ASSERT_TRUE(items);
    const struct {
        const char* path;
        const char* name;
        const char* value;
    } expected[] = {
        {"/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false"},
        {"/org.openoffice.Office.Common/Misc", "FirstRun", "false"},
        {"/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true"},
        {"/org.openoffice.Setup/Product", "ooSetupLastVersion", "99.9"},
        {"/org.openoffice.Setup/Product", "LastTimeGetInvolvedShown", "4102444800"},
        {"/org.openoffice.Setup/Product", "LastTimeDonateShown", "4102444800"},
    };
    // Each expected key is looked up by its item path and prop name. It must carry the listed
    // value and the "fuse" operation.
    for (const auto& e : expected) {
        bool found = false;
        for (const pugi::xml_node item : items.children("item")) {
            const pugi::xml_node prop = item.child("prop");
            if (std::string(item.attribute("oor:path").value()) == e.path &&
                std::string(prop.attribute("oor:name").value()) == e.name) {
                found = true;
                EXPECT_EQ(std::string(prop.child_value("value")), e.value) << e.name;
                EXPECT_EQ(std::string(prop.attribute("oor:op").value()), "fuse") << e.name;
            }
        }
        EXPECT_TRUE(found) << e.name;
    }
    // The profile and its user folder are both made with mode 0700, so only the owner can enter
    // them.
    for (const std::string& folder : {profile, profile + "/user"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }

    // Once LibreOffice has written its own settings they are never replaced.
    const std::string own = "<?xml version=\"1.0\"?><oor:items/>\n";
    std::ofstream(settings, std::ios::trunc) << own;
    // A second seed still reports success but leaves the existing settings byte for byte.
    EXPECT_TRUE(SeedSheetProfile(profile));
    EXPECT_EQ(test::ReadFile(settings), own);

    // A profile that cannot be made is reported, not thrown.
    const std::string blocked = temp.Root().string() + "/file";
    std::ofstream(blocked) << "x";
    // A regular file sits where a parent folder is needed, so creating the profile fails, and
    // false is returned.
    EXPECT_FALSE(SeedSheetProfile(blocked + "/profile"));
}

TEST(SheetProfile, WithoutAHomeEachProfileGoesToANewFolderOfThisUsersAlone) {
    test::TempFolder temp("sheet-profile", ::testing::TempDir());
    const std::string tmp = temp.Root().string();
    // The name the profile once had: another user could make it first.
    const std::string predictable = tmp + "/provix-" + std::to_string(::getuid());
    fs::create_directories(predictable + "/provix/libreoffice-profile");
    std::vector<std::string> made;
    for (int i = 0; i < 2; ++i) {
        // With no cache home, the profile is placed inside a folder made afresh directly under
        // tmp, never the pre-made predictable one.
        const std::string profile = SheetProfileFolder("", tmp);
        ASSERT_FALSE(profile.empty());
        const std::string folder = fs::path(profile).parent_path().string();
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp)) << profile;
        EXPECT_EQ(profile.rfind(predictable, 0), std::string::npos) << profile;
        struct stat info {};
        // lstat rather than stat, so a symlink planted in the folder's place would fail the
        // S_ISDIR check.
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
        EXPECT_EQ(info.st_uid, ::getuid()) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        made.push_back(profile);
    }
    EXPECT_NE(made[0], made[1]) << "each folder is made anew, never found";
    // When the base folder does not exist, no profile folder can be made, so an empty path comes
    // back.
    EXPECT_EQ(SheetProfileFolder("", tmp + "/missing"), "") << "no folder, no profile";
}

TEST(SheetProfile, AFolderPlantedByAnotherOwnerOrASymlinkIsNotPrivate) {
    test::TempFolder temp("sheet-profile", ::testing::TempDir());
    const std::string root = temp.Root().string();
    const std::string own = root + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    const struct {
        const char* label;
        std::function<void(const std::string&)> plant;
        bool needs_root;
        bool private_folder;
    } cases[] = {
        {"own folder, 0700",
         [](const std::string& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
         },
         false, true},
        {"writable by all",
         [](const std::string& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0777);
         },
         false, false},
        {"writable by the group",
         [](const std::string& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0770);
         },
         false, false},
        {"symlink to an own folder", [&](const std::string& f) { fs::create_directory_symlink(own, f); },
         false, false},
        {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, false, false},
        {"another owner's folder, 0700",
         [](const std::string& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
             // Only root can give a folder to another uid, which is why this case sets needs_root.
             ASSERT_EQ(::chown(f.c_str(), ::getuid() + 4242, ::getgid()), 0);
         },
         true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Root-only cases are dropped when not root, and n advances only for cases that run.
        if (c.needs_root && ::geteuid() != 0)
            continue;
        const std::string folder = root + "/planted" + std::to_string(n++);
        c.plant(folder);
        EXPECT_EQ(CheckPrivateFolder(folder).Passed(), c.private_folder) << c.label;
        // Prepare gives the same verdict as Check on each planted folder, so it does not chmod an
        // open folder or follow a symlink to make it pass.
        EXPECT_EQ(PreparePrivateFolder(folder).Passed(), c.private_folder) << c.label;
    }
}

TEST(SheetEditorProcess, EndsArePollableAndFailuresAreReported) {
    CSheetEditorProcess process;
    // The 0.2 s delay keeps the program running while Running and Finished are first checked.
    const Problem started = process.Start({"sh", "-c", "sleep 0.2; exit 3"});
    ASSERT_TRUE(started.Passed()) << started.message;
    EXPECT_TRUE(process.Running());
    EXPECT_FALSE(process.Finished());
    ASSERT_GE(process.PollFd(), 0);
    pollfd ready{process.PollFd(), POLLIN, 0};
    // Up to 10 s is allowed for the end to show on the descriptor before the test fails.
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the descriptor turns readable when the program ends";
    EXPECT_TRUE(process.Finished());
    EXPECT_EQ(process.ExitStatus(), 3);
    EXPECT_FALSE(process.Running());

    // The same object is started again after the first program has finished.
    const Problem killed = process.Start({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(killed.Passed()) << killed.message;
    EXPECT_EQ(process.Wait(), -1) << "a program ended by a signal has no exit status";

    // An executable that cannot be run fails Start itself, and the message names the path.
    const Problem missing = process.Start({"/nonexistent/calc", "x.xlsx"});
    EXPECT_FALSE(missing.Passed());
    EXPECT_NE(missing.message.find("/nonexistent/calc"), std::string::npos) << missing.message;
    // An empty argument list is refused.
    EXPECT_FALSE(process.Start({}).Passed());

    XdgFolders nowhere;
    nowhere.data_dirs = {"/nonexistent"};
    // There is no Setting.ini under /nonexistent/ and no XDG data, so nothing is chosen, and the
    // failure message and detail are fixed strings.
    const Problem unopened = StartSheetEditor("x.xlsx", "/nonexistent/", nowhere, process);
    EXPECT_EQ(unopened.message, "Open excel fail!");
    EXPECT_EQ(unopened.detail, "no program is set up to open .xlsx files");
}

}  // namespace
}  // namespace provix
