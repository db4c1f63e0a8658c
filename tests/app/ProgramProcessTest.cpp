// The real desktop program, started from a private copy of its folder (so that its "data.db",
// "provix.log" and single-instance lock are the test's own) and ended the way an operator's
// session ends it, or started on broken files in its folder.
#include "ProgramCopy.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::ProgramCopy;
using test::ReadText;

// Starting takes a few seconds under the sanitizers; these limits only keep a fault from hanging
// the suite.
constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kEndLimit{30};

// Runs the program until its results store exists, sends the signal and sees it end in order.
void StartAndStop(ProgramCopy& program, int signal) {
    program.Start();
    ASSERT_TRUE(program.WaitFor([&] { return program.DatabaseExists(); }, kStartLimit))
        << "the program never created its results store; output:\n"
        << program.Output();
    program.Signal(signal);
    EXPECT_EQ(program.WaitForExit(kEndLimit), 0) << "output:\n" << program.Output();
    EXPECT_FALSE(program.DatabaseExists()) << "data.db left behind";
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheProgramInOrderAndRemovesItsDatabase) {
    ProgramCopy program;
    ASSERT_TRUE(program.Ready());
    StartAndStop(program, GetParam());
    // The lock went with the process: the next start comes up again.
    StartAndStop(program, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTERM, SIGINT, SIGHUP));

class FifoInFolder : public testing::TestWithParam<const char*> {};

TEST_P(FifoInFolder, ProgramStillComesUpAndEnds) {
    ProgramCopy program;
    ASSERT_TRUE(program.Ready());
    program.MakeFifo(GetParam());
    StartAndStop(program, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Files, FifoInFolder,
                         testing::Values("Setting.ini", "Languages/Language.ini", "Languages/English.lng",
                                         "IniTemplate/Config.ini", "Skin"));

// Without the skin the window still comes up, and the diagnostic log names the missing files once.
TEST(MissingSkin, DiagnosticLogNamesTheMissingFilesOnce) {
    ProgramCopy program;
    ASSERT_TRUE(program.Ready());
    fs::remove_all(program.folder / "Skin");
    StartAndStop(program, SIGTERM);
    const std::string log = program.DiagnosticLog();
    const std::string file = (program.folder / "Skin" / "scan_btn_normal.png").string();
    const std::size_t first = log.find(file);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(file, first + 1), std::string::npos) << "named once:\n" << log;
    EXPECT_NE(log.find("skin images missing"), std::string::npos) << log;
}

// The screenshot tour is a program of its own: the shipped one does not even know its switch.
// Started where the lab's adapter is missing, the tour takes its first picture, says why it does
// not scan and ends the program the ordinary way.
TEST(ScreenshotTour, OnlyTheScreenshotBuildWalksTheScreens) {
    const struct {
        const char* name;
        bool knows_the_switch;
    } builds[] = {{"provix", false}, {"provix-screenshots", true}};
    for (const auto& build : builds) {
        const std::string bytes = ReadText(fs::path(PROVIX_STAGE_DIR) / build.name);
        ASSERT_FALSE(bytes.empty()) << build.name;
        EXPECT_EQ(bytes.find("PROVIX_SCREENSHOTS") != std::string::npos, build.knows_the_switch)
            << build.name;
    }

    if (geteuid() != 0)
        GTEST_SKIP() << "only root starts it in a namespace without the machine's adapters";
    ProgramCopy program("provix-screenshots");
    ASSERT_TRUE(program.Ready());
    const fs::path pictures = program.root / "pictures";
    program.Start({}, {"PROVIX_SCREENSHOTS=" + pictures.string()});
    EXPECT_EQ(program.WaitForExit(kStartLimit), 0) << program.Output();
    EXPECT_TRUE(fs::exists(pictures / "adapter-screen.png")) << program.Output();
    EXPECT_NE(program.Output().find("no scan"), std::string::npos) << program.Output();
    EXPECT_FALSE(program.DatabaseExists()) << "data.db left behind";
}

}  // namespace
}  // namespace provix
