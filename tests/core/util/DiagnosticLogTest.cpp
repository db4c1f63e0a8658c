/*
 * Tests the diagnostic log: FormatDiagnostic's line layout for a fixed local time, WriteDiagnostic
 * and the PROVIX_LOG_INFO macro appending to the file chosen by SetDiagnosticLogPath, and the
 * count of lines that could not be written. The log path is process-wide state, so each test sets
 * it before writing. Stamps from real writes vary with the clock, so they are checked against a
 * digit pattern, and everything after them is compared exactly.
 */
#include "core/util/DiagnosticLog.h"
#include "support/CalendarTime.h"
#include "support/TempFolder.h"

#include <cctype>
#include <gtest/gtest.h>
#include <unistd.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int millis) {
    std::tm t = test::CalendarTime(year, month, day, hour, minute, second);
    // -1 lets mktime decide daylight saving, so the formatted hour matches the hour given in any
    // time zone.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(millis);
}

// "0" stands for any digit.
const std::string kStampPattern = "[0000-00-00 00:00:00:0000]";

// Matches character by character, with '0' accepting any digit, so "[2024-03-06 09:05:07:0007]"
// passes.
bool IsStamp(const std::string& text) {
    if (text.size() != kStampPattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (kStampPattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                                    : text[i] != kStampPattern[i])
            return false;
    return true;
}

TEST(DiagnosticLogTest, LineCarriesTimeLevelThreadPlaceAndMessage) {
    const struct {
        int level;
        int millis;
        const char* expected;
    } cases[] = {
        {1, 7, "[2024-03-06 09:05:07:0007][ERROR][ThreadID: 4242][bool Init():115]create fail\r\n"},
        {2, 999, "[2024-03-06 09:05:07:0999][INFO][ThreadID: 4242][bool Init():115]create fail\r\n"},
        {0, 0, "[2024-03-06 09:05:07:0000][INFO][ThreadID: 4242][bool Init():115]create fail\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDiagnostic(c.level, LocalTime(2024, 3, 6, 9, 5, 7, c.millis), 4242, "bool Init()",
                                   115, "create fail"),
                  c.expected);
}

TEST(DiagnosticLogTest, WritesFormattedLinesToTheChosenFile) {
    TempFolder folder;
    const std::string path = folder / "provix.log";
    SetDiagnosticLogPath(path);
    EXPECT_EQ(DiagnosticLogPath(), path);

    WriteDiagnostic(kDiagnosticError, "bool __thiscall AcTransmitManage::Init(void)", 123,
                    "create %s fail (%d)", "thread_recv_discover", 11);
    const std::string function = __PRETTY_FUNCTION__;
    // The macro sits on the next line, so its recorded place is this function's pretty name and
    // __LINE__ + 1; the "%" inside the argument must pass through unformatted.
    const int line = __LINE__ + 1;
    PROVIX_LOG_INFO("%s", "100% literal");

    const std::string content = ReadFile(path);
    const std::string thread = "[ThreadID: " + std::to_string(gettid()) + "]";
    const std::string lines[] = {
        "[ERROR]" + thread +
            "[bool __thiscall AcTransmitManage::Init(void):123]create thread_recv_discover fail (11)\r\n",
        "[INFO]" + thread + "[" + function + ":" + std::to_string(line) + "]100% literal\r\n",
    };
    // Walks the file line by line: a stamp, then the exact rest. at must reach the end, so no
    // extra line was written.
    size_t at = 0;
    for (const auto& expected : lines) {
        ASSERT_TRUE(IsStamp(content.substr(at, kStampPattern.size()))) << content;
        at += kStampPattern.size();
        ASSERT_EQ(content.substr(at, expected.size()), expected);
        at += expected.size();
    }
    EXPECT_EQ(at, content.size());

    // An empty path turns the log off: nothing is written and nothing is lost.
    SetDiagnosticLogPath(std::string());
    EXPECT_TRUE(WriteDiagnostic(kDiagnosticError, "f", 1, "off"));
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_EQ(LostDiagnosticLines(), 0u);
}

// The diagnostic log is where lost daily-log lines are reported, so its own losses must not vanish.
TEST(DiagnosticLogTest, LinesThatCannotBeWrittenAreCountedAndTheFirstIsToldOnce) {
    TempFolder folder;
    const std::string missing = folder / "missing/provix.log";
    // /dev/full takes the open and the buffered write, and fails only when the line is flushed.
    const std::string paths[] = {missing, "/dev/full", missing};
    testing::internal::CaptureStderr();
    for (const std::string& path : paths) {
        SetDiagnosticLogPath(path);
        EXPECT_FALSE(WriteDiagnostic(kDiagnosticError, "f", 1, "lost")) << path;
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LostDiagnosticLines(), 3u);
    EXPECT_EQ(told,
              "provix: the diagnostic log " + missing + " cannot be written: No such file or directory\n");
    // The writer must not create a missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace provix
