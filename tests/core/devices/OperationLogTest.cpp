/*
 * Tests WriteOperationLog and COperateCharacter, which append one tab-separated record per report
 * to Success.txt or Fail.txt in a Log folder named by day under a root, the day coming from an
 * injected LogClock. Each case uses a fresh temporary root and writer so files and headers cannot
 * carry over. The tests check that the header is written once per file, line endings, day
 * rollover, refusal of unknown types, failures when folders or files are blocked, the diagnostic
 * log and single operator notice for lost lines, and whole lines under concurrent writes.
 */
#include "core/devices/COperateCharacter.h"
#include "core/devices/OperationLog.h"
#include "core/frame/EtherFrame.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/OperatorNotices.h"
#include "support/CalendarTime.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Each day file starts with this; a record ends with LF and AppendLine then adds CR LF, so every
// entry ends LF CR LF.
constexpr const char* kHeaderLine = "MAC\t\t\tType\t\tDate\n\r\n";

// Takes the month 1-based, as the expected date "2024-03-06" from At(2024, 3, 6, ...) shows.
constexpr auto At = test::CalendarTime;

// Returns the same time on every call, so all reports of a case land on one day.
LogClock Fixed(std::tm t) {
    return [t] { return t; };
}

// Each type has its own label (MODULE_PARA as PARA_DATA, MODULE_LOGO as LOG_DATA, MODULE_JSON as
// JSON_CMD_DATA) and success picks Success.txt, failure Fail.txt; two reports show the header is
// written only once and the other file is never made.
TEST(OperationLogTest, EachReportGoesToItsDayFileWithHeaderOnceAndLfCrLfEnds) {
    const struct {
        std::uint16_t type;
        bool success;
        const char* file;
        const char* label;
    } reports[] = {
        {MODULE_PARA, true, "Success.txt", "PARA_DATA"},
        {MODULE_PARA, false, "Fail.txt", "PARA_DATA"},
        {MODULE_LOGO, true, "Success.txt", "LOG_DATA"},
        {MODULE_LOGO, false, "Fail.txt", "LOG_DATA"},
        {MODULE_JSON, true, "Success.txt", "JSON_CMD_DATA"},
        {MODULE_JSON, false, "Fail.txt", "JSON_CMD_DATA"},
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(std::string(report.label) + " " + report.file);
        // A fresh root per case, so a header left by an earlier case cannot satisfy this one.
        TempFolder root;
        COperateCharacter writer;
        ASSERT_TRUE(WriteOperationLog(report.type, writer, "C8:3A:35:A1:B2:C3", report.success,
                                      Fixed(At(2024, 3, 6, 9, 5, 7)), root.Path()));
        ASSERT_TRUE(WriteOperationLog(report.type, writer, "C8:3A:35:A1:B2:C4", report.success,
                                      Fixed(At(2024, 3, 6, 9, 5, 8)), root.Path()));
        const std::string expected = std::string(kHeaderLine) + "C8:3A:35:A1:B2:C3\t" + report.label +
                                     "\t2024-03-06 09:05:07\n\r\n" + "C8:3A:35:A1:B2:C4\t" + report.label +
                                     "\t2024-03-06 09:05:08\n\r\n";
        EXPECT_EQ(ReadFile(root / (std::string("Log/2024-03-06/") + report.file)), expected);
        const char* other = report.success ? "Log/2024-03-06/Fail.txt" : "Log/2024-03-06/Success.txt";
        EXPECT_FALSE(std::filesystem::exists(root / other));
    }
}

// The day is read from the clock on every call: crossing midnight, a year end or into the leap day
// opens a new folder whose file has its own header and nothing from the old day.
TEST(OperationLogTest, ReportAfterMidnightOpensTheNewDay) {
    const struct {
        std::tm before, after;
        const char* old_day;
        const char* new_day;
    } crossings[] = {
        {At(2024, 3, 6, 23, 59, 59), At(2024, 3, 7, 0, 0, 0), "2024-03-06", "2024-03-07"},
        {At(2023, 12, 31, 23, 59, 59), At(2024, 1, 1, 0, 0, 1), "2023-12-31", "2024-01-01"},
        {At(2024, 2, 28, 23, 59, 59), At(2024, 2, 29, 0, 0, 0), "2024-02-28", "2024-02-29"},
    };
    for (const auto& crossing : crossings) {
        SCOPED_TRACE(crossing.new_day);
        TempFolder root;
        COperateCharacter writer;
        std::tm now = crossing.before;
        // The clock holds now by reference, so changing now between calls moves time.
        const LogClock clock = [&now] { return now; };
        ASSERT_TRUE(WriteOperationLog(MODULE_LOGO, writer, "00:00:00:00:00:01", true, clock, root.Path()));
        now = crossing.after;
        ASSERT_TRUE(WriteOperationLog(MODULE_LOGO, writer, "00:00:00:00:00:01", true, clock, root.Path()));

        const std::string old_file =
            ReadFile(root / (std::string("Log/") + crossing.old_day + "/Success.txt"));
        const std::string new_file =
            ReadFile(root / (std::string("Log/") + crossing.new_day + "/Success.txt"));
        // rfind with position 0 checks that the file starts with the header.
        EXPECT_EQ(old_file.rfind(kHeaderLine, 0), 0u);
        EXPECT_EQ(new_file.rfind(kHeaderLine, 0), 0u) << "the new day's file starts with its own header";
        EXPECT_NE(old_file.find(std::string("\t") + crossing.old_day + " 23:59:59\n\r\n"), std::string::npos);
        // The prefix "00:00:0" fits both crossings at 00:00:00 and the one at 00:00:01.
        EXPECT_NE(new_file.find(std::string("\t") + crossing.new_day + " 00:00:0"), std::string::npos);
        EXPECT_EQ(new_file.find(crossing.old_day), std::string::npos);
    }
}

TEST(OperationLogTest, UnknownTypeAndUnwritablePlacesWriteNothingAndSaySo) {
    TempFolder root;
    COperateCharacter writer;
    const LogClock clock = Fixed(At(2024, 3, 6, 12, 0, 0));
    // Types 4 and 0 are refused before any folder is made.
    EXPECT_FALSE(WriteOperationLog(4, writer, "00:00:00:00:00:01", true, clock, root.Path()));
    EXPECT_FALSE(WriteOperationLog(0, writer, "00:00:00:00:00:01", false, clock, root.Path()));
    EXPECT_FALSE(std::filesystem::exists(root / "Log")) << "an unknown type creates nothing";

    // A plain file where the log folder belongs: the day folder cannot be made, even by root.
    WriteFile(root / "blocked", "x");
    // The trailing slash makes the plain file the parent of Log, so no folder can be made under
    // it.
    EXPECT_FALSE(WriteOperationLog(MODULE_PARA, writer, "00:00:00:00:00:01", true, clock, root / "blocked/"));
    // A folder where the day's file belongs.
    std::filesystem::create_directories(root / "Log/2024-03-06/Fail.txt");
    // Only the blocked Fail.txt fails; Success.txt for the same day is still written below.
    EXPECT_FALSE(WriteOperationLog(MODULE_PARA, writer, "00:00:00:00:00:01", false, clock, root.Path()));
    EXPECT_TRUE(WriteOperationLog(MODULE_PARA, writer, "00:00:00:00:00:01", true, clock, root.Path()))
        << "the other file of the day still works";
}

// A line that cannot reach the daily log is not lost silently: the diagnostic log keeps it, and
// the operator is told once per run, with the file and the reason.
TEST(OperationLogTest, LostLinesAreKeptInTheDiagnosticLogAndToldOncePerRun) {
    // Each case makes the write fail in its own way, and reason is the system error text the
    // notice must carry; writes through the symlink to /dev/full fail with ENOSPC.
    const struct {
        const char* name;
        std::function<void(const TempFolder&)> prepare;
        const char* reason;
    } cases[] = {
        // Root ignores permissions, so a plain file where the folder belongs stands for a read-only Log.
        {"folder cannot be made", [](const TempFolder& root) { WriteFile(root / "Log", "x"); },
         "Not a directory"},
        {"disk full",
         [](const TempFolder& root) {
             std::filesystem::create_directories(root / "Log/2024-03-06");
             std::filesystem::create_symlink("/dev/full", root / "Log/2024-03-06/Success.txt");
         },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        c.prepare(root);
        // The diagnostic log goes into this root and notices start empty, so the one notice is
        // counted alone; both are reset after the loop.
        SetDiagnosticLogPath(root / "provix.log");
        OperatorNotices::Instance().Reset();
        COperateCharacter writer;
        const LogClock clock = Fixed(At(2024, 3, 6, 12, 0, 0));
        // The lost-line count is kept for the whole process, so the test checks only the increase.
        const std::size_t lost_before = LostOperationLogLines();
        for (const char* mac : {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"})
            EXPECT_FALSE(WriteOperationLog(MODULE_JSON, writer, mac, true, clock, root.Path()));
        EXPECT_EQ(LostOperationLogLines() - lost_before, 3u)
            << "a run tells a record with gaps by this count";

        // Three failed lines still give one notice.
        const std::vector<OperatorNotice> notices = OperatorNotices::Instance().Take();
        ASSERT_EQ(notices.size(), 1u) << "once per run, not once per line";
        EXPECT_EQ(notices[0].level, NoticeLevel::Warning);
        EXPECT_NE(notices[0].text.find("daily log cannot be written"), std::string::npos) << notices[0].text;
        EXPECT_NE(notices[0].text.find(root / "Log/2024-03-06/Success.txt"), std::string::npos)
            << notices[0].text;
        EXPECT_NE(notices[0].text.find(c.reason), std::string::npos) << notices[0].text;

        // Each lost line is kept with the same MAC, label and time it would have had in the daily
        // log.
        const std::string diagnostic = ReadFile(root / "provix.log");
        for (const char* mac : {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"})
            EXPECT_NE(diagnostic.find(std::string(mac) + "\tJSON_CMD_DATA\t2024-03-06 12:00:00"),
                      std::string::npos)
                << diagnostic;
    }
    // Resets the shared log path and notices so later tests do not use this test's folder or
    // notices.
    SetDiagnosticLogPath("");
    OperatorNotices::Instance().Reset();
}

// AppendLine adds CR LF to each text, writes a 1000-character text whole, refuses empty text
// without creating the file and fails when the folder is missing.
TEST(COperateCharacterTest, AppendsTextWithCrLfAndRefusesEmptyText) {
    TempFolder folder;
    COperateCharacter writer;
    const std::string path = folder / "lines.txt";

    EXPECT_FALSE(writer.AppendLine("", path));
    EXPECT_FALSE(std::filesystem::exists(path)) << "an empty text does not even create the file";

    const std::string long_text(1000, 'L');  // far beyond any fixed line buffer
    EXPECT_TRUE(writer.AppendLine("first", path));
    EXPECT_TRUE(writer.AppendLine(long_text, path));
    EXPECT_EQ(ReadFile(path), "first\r\n" + long_text + "\r\n");

    EXPECT_FALSE(writer.AppendLine("x", folder / "missing/lines.txt"));
}

// The header goes first only when the file is missing or empty; a file with lines gets only the
// new line.
TEST(COperateCharacterTest, HeaderGoesOnlyIntoAnEmptyFile) {
    TempFolder folder;
    COperateCharacter writer;
    const struct {
        const char* name;
        const char* existing;  // nullptr: no file yet
        const char* expected;
    } cases[] = {
        {"new", nullptr, "H\r\nline\r\n"},
        {"empty", "", "H\r\nline\r\n"},
        {"with lines", "old\r\n", "old\r\nline\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own name as the file name, so cases never share a file.
        const std::string path = folder / c.name;
        if (c.existing)
            WriteFile(path, c.existing);
        EXPECT_TRUE(writer.AppendLine("line", path, "H"));
        EXPECT_EQ(ReadFile(path), c.expected);
    }
}

// Six threads write 150 reports each, 900 in all, to the same Fail.txt, released together by go;
// the file must keep one header and each record whole exactly once.
TEST(OperationLogTest, ConcurrentReportsKeepLinesWholeAndOneHeader) {
    TempFolder root;
    COperateCharacter writer;
    constexpr int kThreads = 6;
    constexpr int kReports = 150;
    const LogClock clock = Fixed(At(2024, 3, 6, 12, 0, 0));
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            char mac[18];
            for (int i = 0; i < kReports; ++i) {
                // Thread and index fill the last two MAC bytes, e.g. t = 5, i = 149 gives "05:95",
                // read back as slot 5 * 150 + 149 = 899, the last one.
                std::snprintf(mac, sizeof mac, "00:00:00:00:%02X:%02X", t, i);
                if (!WriteOperationLog(MODULE_JSON, writer, mac, false, clock, root.Path()))
                    ++failures;
            }
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    std::istringstream content(ReadFile(root / "Log/2024-03-06/Fail.txt"));
    std::string first;
    // getline splits at LF, so the header's first line comes without its line end and the CR LF
    // after it reads later as a lone "\r".
    std::getline(content, first);
    EXPECT_EQ(first, "MAC\t\t\tType\t\tDate");
    std::vector<int> seen(kThreads * kReports, 0);
    int lines = 0;
    for (std::string line; std::getline(content, line);) {
        if (line == "\r")
            continue;  // the CR LF after each record's LF
        ++lines;
        unsigned t = 0, i = 0;
        char tail[64] = {};
        // All three fields must parse, so a torn or merged line fails here; the date is read up to
        // the line end.
        ASSERT_EQ(std::sscanf(line.c_str(), "00:00:00:00:%2X:%2X\tJSON_CMD_DATA\t%63[^\n]", &t, &i, tail), 3)
            << line;
        EXPECT_STREQ(tail, "2024-03-06 12:00:00");
        // Keeps the slot index inside seen even if a parsed hex value is out of range.
        ASSERT_LT(t * kReports + i, seen.size());
        ++seen[t * kReports + i];
    }
    EXPECT_EQ(lines, kThreads * kReports);
    // Every slot exactly once means no record was lost or written twice.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

}  // namespace
}  // namespace provix
