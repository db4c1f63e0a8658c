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
    const std::string root = Path();
};

void MakeFifo(const std::string& path) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool returned = done;
    while (!done) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    MakeFifo(folder.root + c.fifo);
    EXPECT_TRUE(ReturnsWithoutWaiting(folder.root + c.fifo, [&] { c.read(folder.root); }))
        << "the reader waited on the FIFO";
}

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
         EXPECT_FALSE(book.Load(folder + "ModifyExcel/sheet.xlsx"));
     }},
    {"PlainRead", "plain",
     [](const std::string& folder) {
         std::string bytes = "left over";
         std::string why;
         EXPECT_FALSE(ReadRegularFile(folder + "plain", 100, bytes, &why));
         EXPECT_TRUE(bytes.empty());
         EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
     }},
};

INSTANTIATE_TEST_SUITE_P(Readers, FifoReaders, testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFile, ReadsRegularFilesUpToTheCapAndRefusesOtherKinds) {
    Folder folder;
    ASSERT_FALSE(folder.root.empty());
    WriteText(folder.root + "data", "0123456789");
    std::string bytes;
    EXPECT_TRUE(ReadRegularFile(folder.root + "data", 100, bytes));
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_TRUE(ReadRegularFile(folder.root + "data", 4, bytes));
    EXPECT_EQ(bytes, "0123");

    std::string why;
    for (const std::string& path : {folder.root, std::string("/dev/zero"), folder.root + "missing"}) {
        why.clear();
        EXPECT_FALSE(ReadRegularFile(path, 100, bytes, &why)) << path;
        EXPECT_NE(why.find(path), std::string::npos) << why;
    }
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
}  // namespace provix
