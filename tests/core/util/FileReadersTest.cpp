// Every reader of the program's files (settings, language, templates, configuration, sheet) must
// refuse what is not a regular file without waiting on it: a FIFO opened for reading blocks until a
// writer comes, and at start-up that would hang the program before any window while it holds the
// single-instance lock.
#include "core/antitheft/TemplateStore.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"
#include "core/util/COperateFileIni.h"
#include "core/util/FileBytes.h"
#include "core/util/RegularFile.h"
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace provix {
namespace {

namespace fs = std::filesystem;

struct Folder : test::TempFolder {
    Folder() : TempFolder("provix-readers") {}
    // Initialized after the TempFolder base, so Path() already names the created folder; the tests
    // check that it is not empty before using it.
    const std::string root = Path();
};

void MakeFifo(const std::string& path) {
    // Parent folders come first so FIFO paths such as "Languages/Language.ini" can be made; the
    // ASSERT returns only from this helper.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs read on a thread. A reader stuck on the FIFO is released by opening the FIFO's other end,
// so a fault fails the test instead of hanging the suite.
bool ReturnsWithoutWaiting(const std::string& fifo, const std::function<void()>& read) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read();
        done = true;
    });
    // Polls every 10 ms for up to 3 seconds, and the verdict is taken before any release, so a
    // reader freed by the loop below still counts as waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool returned = done;
    // A nonblocking write-open of a FIFO fails while no reader has it open, so this retries until
    // the stuck reader is there; the open then close gives it end of file.
    while (!done) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joined only after done, so the thread never outlives done, read or the captures they use.
    reader.join();
    return returned;
}

struct ReaderCase {
    const char* name;
    const char* fifo;  // below the folder
    // Reads through the program's reader and checks what it made of the refused file.
    std::function<void(const std::string& folder)> read;
};

class FifoReaders : public testing::TestWithParam<ReaderCase> {};

TEST_P(FifoReaders, RefuseAFifoWithoutWaitingForAWriter) {
    const ReaderCase& c = GetParam();
    Folder folder;
    ASSERT_FALSE(folder.root.empty());
    // Each case gets a fresh folder with the FIFO at its own relative path, and c.read checks the
    // fallback its reader chose.
    MakeFifo(folder.root + c.fifo);
    EXPECT_TRUE(ReturnsWithoutWaiting(folder.root + c.fifo, [&] { c.read(folder.root); }))
        << "the reader waited on the FIFO";
}

// When refused, each reader is expected to fall back to defaults: settings give a white child
// background, the language stays English, and untranslated text comes back unchanged.
const ReaderCase kReaders[] = {
    {"IniReader", "any.ini",
     [](const std::string& folder) {
         COperateFileIni ini;
         EXPECT_FALSE(ini.Load(folder + "any.ini"));
         EXPECT_EQ(ini.SectionCount(), 0u);
     }},
    {"Settings", "Setting.ini",
     [](const std::string& folder) {
         const AppSettingsValues values = ReadSettings(folder);
         EXPECT_EQ(values.ChildBkColor, (Colour{255, 255, 255}));
         EXPECT_EQ(values.FontName, "Microsoft YaHei");
     }},
    {"LanguageMapping", "Languages/Language.ini",
     [](const std::string& folder) {
         InitLanguage(folder);
         EXPECT_EQ(CurrentLanguage(), "English");
     }},
    {"LanguageFile", "Languages/Hostile.lng",
     [](const std::string& folder) {
         // A real mapping file is written first, so only the .lng FIFO is refused.
         WriteText(folder + "Languages/Language.ini", "[LCID]\n");
         InitLanguage(folder);
         LoadLanguage("Hostile");
         EXPECT_EQ(TranslateText("Scan Devices"), "Scan Devices");
     }},
    {"Templates", "IniTemplate/Config.ini",
     [](const std::string& folder) {
         TemplateStore store;
         EXPECT_FALSE(store.Load(folder + "IniTemplate/Config.ini").Passed());
     }},
    {"Configuration", "config.xml",
     [](const std::string& folder) {
         para_info_stu config;
         EXPECT_FALSE(ParseConfigXml(folder + "config.xml", config));
     }},
    {"Workbook", "ModifyExcel/sheet.xlsx",
     [](const std::string& folder) {
         CWorkbook book;
         EXPECT_FALSE(book.Load(folder + "ModifyExcel/sheet.xlsx").Passed());
     }},
    {"PlainRead", "plain",
     [](const std::string& folder) {
         // A refusal must carry cause Unreadable, an empty value and a message saying "not a
         // regular file".
         const Result<std::string> read = ReadRegularFile(folder + "plain", 100);
         EXPECT_FALSE(read.Passed());
         EXPECT_TRUE(read.value.empty());
         EXPECT_EQ(read.problem.cause, ProblemCause::Unreadable);
         EXPECT_NE(read.problem.message.find("not a regular file"), std::string::npos)
             << read.problem.message;
     }},
};

INSTANTIATE_TEST_SUITE_P(Readers, FifoReaders, testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFile, ReadsRegularFilesUpToTheCapAndRefusesOtherKinds) {
    Folder folder;
    ASSERT_FALSE(folder.root.empty());
    WriteText(folder.root + "data", "0123456789");
    const Result<std::string> whole = ReadRegularFile(folder.root + "data", 100);
    EXPECT_TRUE(whole.Passed()) << whole.problem.message;
    EXPECT_EQ(whole.value, "0123456789");
    // ReadRegularFile cuts at the cap: a limit of 4 on ten bytes gives "0123", whereas
    // ReadFileBytes refuses such a file.
    EXPECT_EQ(ReadRegularFile(folder.root + "data", 4).value, "0123");

    Problem refused;
    // A folder, a character device with no end, and a missing path must all be refused, each
    // naming its path in both message and where.
    for (const std::string& path : {folder.root, std::string("/dev/zero"), folder.root + "missing"}) {
        const Result<std::string> read = ReadRegularFile(path, 100);
        refused = read.problem;
        EXPECT_FALSE(read.Passed()) << path;
        EXPECT_NE(refused.message.find(path), std::string::npos) << refused.message;
        EXPECT_EQ(refused.where, path);
    }
    // After the loop, refused holds the missing path's problem, so only it is checked for the
    // system's error text.
    EXPECT_NE(refused.message.find("No such file"), std::string::npos) << refused.message;
}

// A caller acts on the cause: a file too large is refused by a limit, a missing or odd one is unreadable.
TEST(FileBytes, AWholeFileOrAProblemThatNamesThePathAndItsCause) {
    Folder folder;
    ASSERT_FALSE(folder.root.empty());
    WriteText(folder.root + "data", "0123456789");
    // cause Other marks a row that must pass: ten bytes under a limit of 10 pass, while a limit of
    // 9 gives Limit and no partial value.
    const struct {
        const char* what;
        std::string path;
        std::size_t max_bytes;
        ProblemCause cause;  // Other: it passes
    } cases[] = {
        {"at the limit", folder.root + "data", 10, ProblemCause::Other},
        {"past the limit", folder.root + "data", 9, ProblemCause::Limit},
        {"missing", folder.root + "missing", 100, ProblemCause::Unreadable},
        {"a folder", folder.root, 100, ProblemCause::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<std::string> read = ReadFileBytes(c.path, c.max_bytes);
        if (c.cause == ProblemCause::Other) {
            EXPECT_TRUE(read.Passed()) << read.problem.message;
            EXPECT_EQ(read.value, "0123456789");
            continue;
        }
        EXPECT_FALSE(read.Passed());
        EXPECT_TRUE(read.value.empty()) << "never a file cut short";
        EXPECT_EQ(read.problem.cause, c.cause);
        EXPECT_EQ(read.problem.where, c.path);
        // rfind from position 0 tests a prefix: the message must begin with "path: ".
        EXPECT_EQ(read.problem.message.rfind(c.path + ": ", 0), 0u) << read.problem.message;
    }

    // Replacing then reading back shows the old content is gone. With the parent folder missing,
    // the problem names the target path and the system's error text.
    EXPECT_TRUE(WriteFileReplacing(folder.root + "data", "new", Durability::Flushed).Passed());
    EXPECT_EQ(ReadFileBytes(folder.root + "data", 100).value, "new");
    const std::string nowhere = folder.root + "missing/data";
    const Problem unwritten = WriteFileReplacing(nowhere, "new", Durability::Unflushed);
    EXPECT_EQ(unwritten.where, nowhere);
    EXPECT_NE(unwritten.message.find("No such file"), std::string::npos) << unwritten.message;
}

}  // namespace
}  // namespace provix
