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

}  // namespace
}  // namespace provix
