// The assembly line through provixctl against the emulator: devices plugged in over time, each given a
// row of one master sheet, sent, verified; a station stopped or killed goes on where it was.
#include "CtlRunner.h"
#include "DevSim.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "core/station/StationState.h"
#include "support/CsvReader.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace provix {
namespace {

using test::DevSimMac;
using namespace std::chrono_literals;

const std::string kConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";

class ProvixCtlStationNetns : public test::NetnsFolderTest {
protected:
    void SetUp() override {
        // The result is ignored; sheet is set even when folder is empty, and the tests return
        // early in that case.
        EnterNetnsFolder("provixctl-station");
        sheet = (folder / "master.xlsx").string();
    }

    test::ProgramRun Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), PROVIXCTL_PATH);
        return test::RunProgram(args, folder);
    }

    // Unlike Ctl, this builds the whole argument list with the program path first, for
    // StartProgram and RunProgram, which take it as is.
    std::vector<std::string> StationArgs(std::vector<std::string> extra) {
        std::vector<std::string> args = {PROVIXCTL_PATH, "station", "--adapter", test::TestAdapter(),
                                         "--config",     kConfig,   "--sheet",   sheet};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // A master sheet of `rows` rows whose row r (as the spreadsheet numbers it) carries the 2.4 GHz
    // SSID "line-r" and the PPP account "user-r"; `owned` puts MACs into rows.
    void MakeSheet(int rows, const std::map<int, std::string>& owned = {}) {
        // "--pool rows" writes a sheet with that many data rows. The header takes book row 0,
        // which is spreadsheet row 1.
        const test::ProgramRun made =
            Ctl({"sheet", "--pool", std::to_string(rows), "--config", kConfig, "--out", sheet});
        ASSERT_EQ(made.status, 0) << made.err;
        para_info_stu config;
        ASSERT_TRUE(ParseConfigXml(kConfig, config));
        CWorkbook book;
        ASSERT_TRUE(book.Load(sheet).Passed());
        const std::vector<std::string> header = ParamSheetHeader(config, true);
        // Gives a header name's index in the header row.
        const auto column = [&header](const std::string& name) {
            return static_cast<int>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        // The first header containing "ppp" is taken as the PPP account column; when the
        // configuration has none, no account is written.
        const auto ppp = std::find_if(header.begin(), header.end(), [](const std::string& name) {
            return name.find("ppp") != std::string::npos;
        });
        // Spreadsheet row r is book row r-1. With rows 4, spreadsheet rows 2 to 5 get line-2 to
        // line-5 and user-2 to user-5.
        for (int row = 2; row <= rows + 1; ++row) {
            ASSERT_TRUE(book.WriteStr(row - 1, column("ssid_2.4g"), "line-" + std::to_string(row)));
            if (ppp != header.end()) {
                ASSERT_TRUE(book.WriteStr(row - 1, static_cast<int>(ppp - header.begin()),
                                          "user-" + std::to_string(row)));
            }
        }
        // The keys are spreadsheet rows, and the MAC goes into column 0; {5, mac} writes book row
        // 4.
        for (const auto& [row, mac] : owned) {
            ASSERT_TRUE(book.WriteStr(row - 1, 0, mac));
        }
        ASSERT_TRUE(book.Save(sheet).Passed());
    }

    // The station's state file sits at StationStatePath(sheet). A load failure is only a non-fatal
    // expectation, and the value is returned anyway.
    StationState State() {
        const Result<StationState> loaded = LoadStationState(StationStatePath(sheet));
        EXPECT_TRUE(loaded.Passed()) << loaded.problem.message;
        return loaded.value;
    }

    std::string sheet;
    test::DevSim sim;
};

// Lines of the station's output that report a device: MAC, event, ..., row.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    // "a\tb\nc" gives {{"a","b"},{"c"}}. A trailing newline sets start to out.size() and ends the
    // loop, so it adds no empty line; empty output gives no lines.
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // When no newline is left, end is npos and substr takes the rest of the text.
        const std::string line = out.substr(start, end - start);
        std::vector<std::string> fields;
        std::size_t field_start = 0;
        for (;;) {
            // A last field without a tab gets npos as tab, so substr takes the rest of the line.
            const std::size_t tab = line.find('\t', field_start);
            fields.push_back(line.substr(field_start, tab - field_start));
            if (tab == std::string::npos)
                break;
            field_start = tab + 1;
        }
        lines.push_back(fields);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Rereads the whole file every 100 ms until the text shows up, and gives false once limit has
// passed.
bool WaitForText(const std::filesystem::path& path, const std::string& text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (test::ReadFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Devices plugged in at different times get distinct free rows in the order they appeared; a device
// whose MAC is in a row gets that row; each carries its own row's Wi-Fi name afterwards; the report and
// the state file say so.
TEST_F(ProvixCtlStationNetns, PluggedDevicesGetTheirRows) {
    if (folder.empty()) {
        return;
    }
    // Devices 2 and 3 appear later than devices 1 and 4, according to the --for and --plug-at
    // options.
    ASSERT_TRUE(
        sim.Start({"--devices", "4", "--for", "2", "--plug-at", "2500", "--for", "3", "--plug-at", "5000"}));
    // Spreadsheet rows 2 to 5 are free except row 5, which holds device 4's MAC. Devices 1 to 3
    // should therefore take rows 2, 3 and 4 in the order they appear.
    MakeSheet(4, {{5, DevSimMac(4)}});
    // The label hook writes what it was given; the last device's run fails, which is only a warning.
    const std::string hook = (folder / "label").string();
    // The script's last command exits with status 1 when the row is 5, so only device 4's hook run
    // fails.
    test::WriteFile(
        hook,
        "#!/bin/sh\necho \"$PROVIX_MAC $PROVIX_ROW $PROVIX_SSID_24 $PROVIX_KEY_24\" >> labels.txt\n"
        "[ \"$PROVIX_ROW\" != 5 ]\n");
    // owner_all makes the script executable for the station.
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    const test::ProgramRun run =
        Ctl({"station", "--adapter", test::TestAdapter(), "--config", kConfig, "--sheet", sheet, "--count",
             "4", "--verify-wait", "20", "--report", "line.csv", "--on-done", hook});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: the --on-done program for " + DevSimMac(4) + " exited with status 1"),
              std::string::npos)
        << run.err;
    std::set<std::string> labels;
    std::istringstream label_lines(test::ReadFile(folder / "labels.txt"));
    for (std::string line; std::getline(label_lines, line);) {
        labels.insert(line);
    }
    // Every label carries the same key, two2two2, because the sheet rows set only the SSID and the
    // PPP account.
    EXPECT_EQ(labels, (std::set<std::string>{
                          DevSimMac(1) + " 2 line-2 two2two2", DevSimMac(2) + " 3 line-3 two2two2",
                          DevSimMac(3) + " 4 line-4 two2two2", DevSimMac(4) + " 5 line-5 two2two2"}));

    const std::map<std::string, std::string> expected_rows = {
        {DevSimMac(1), "row 2"}, {DevSimMac(2), "row 3"}, {DevSimMac(3), "row 4"}, {DevSimMac(4), "row 5"}};
    std::map<std::string, std::string> rows;
    for (const std::vector<std::string>& line : Lines(run.out)) {
        // Each line has five fields: MAC, event, verification, "row N" and the row's PPP account.
        ASSERT_EQ(line.size(), 5u) << run.out;
        EXPECT_EQ(line[1], "done") << run.out;
        EXPECT_EQ(line[2], "verified");
        // "row 3".substr(4) is "3", so the fifth field must be "user-3".
        EXPECT_EQ(line[4], "user-" + line[3].substr(4)) << "the row's account names it";
        rows[line[0]] = line[3];
    }
    EXPECT_EQ(rows, expected_rows) << run.out;
    EXPECT_EQ(run.out.find("two2two2"), std::string::npos) << "no key in the output";

    const StationState state = State();
    ASSERT_EQ(state.devices.size(), 4u);
    for (const StationDevice& device : state.devices) {
        EXPECT_EQ("row " + std::to_string(device.row), expected_rows.at(device.mac));
        EXPECT_EQ(device.stage, StationStage::Done);
        // One try each shows that the failed label hook caused no resend.
        EXPECT_EQ(device.tries, 1);
    }

    // The first three bytes of the file are skipped before the CSV is parsed.
    const auto report = test::ReadCsvTable(test::ReadFile(folder / "line.csv").substr(3));
    ASSERT_EQ(report.size(), 4u);
    for (const auto& row : report) {
        EXPECT_EQ("row " + row.at("Sheet row"), expected_rows.at(row.at("MAC")));
        EXPECT_EQ(row.at("Verification"), "Verified");
        EXPECT_EQ(row.at("Reported SSID 2.4G"), "line-" + row.at("Sheet row"));
        EXPECT_FALSE(row.at("Verdict time").empty());
    }

    test::DevSimState devices;
    ASSERT_TRUE(sim.Stop(devices));
    for (int n = 1; n <= 4; ++n) {
        // Each device received exactly one file, the hook failure on device 4 included.
        EXPECT_EQ(devices.Find(DevSimMac(n))->files.size(), 1u) << DevSimMac(n) << " got one configuration";
    }
}

// A device that comes back with a wrong value is tried again when it answers again, three tries in
// all, then given up; the others are done meanwhile. A second station on the sheet is refused at
// once, naming the first; Ctrl+C ends the first; started again it redoes nobody.
TEST_F(ProvixCtlStationNetns, WrongDeviceIsTriedThenGivenUpAndTheSheetIsHeldByOne) {
    if (folder.empty()) {
        return;
    }
    // Device 1 is set to come back with a wrong value after each configuration.
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "1", "--apply-wrong"}));
    MakeSheet(3);
    // The first station runs in the background, with its output going to files that the waits
    // below read.
    const test::StartedProgram first =
        test::StartProgram(StationArgs({"--verify-wait", "3"}), folder, "first");
    ASSERT_TRUE(first.problem.empty());
    ASSERT_TRUE(WaitForText(first.out_path, "given up", 60s)) << test::ReadFile(first.err_path);
    // Device 2 must finish while device 1 is still being retried.
    ASSERT_TRUE(WaitForText(first.out_path, DevSimMac(2) + "\tdone", 10s));

    const test::ProgramRun second = test::RunProgram(StationArgs({}), folder);
    // A second station on the same sheet exits with status 2, and its message names the first
    // station's PID.
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_NE(second.err.find("in use by provixctl"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("PID " + std::to_string(first.pid)), std::string::npos) << second.err;

    ::kill(first.pid, SIGINT);
    // After SIGINT the first station ends with status 1, because one device was given up.
    const test::ProgramRun ended = test::FinishProgram(first);
    EXPECT_EQ(ended.status, 1) << "a device was given up\n" << ended.err;
    std::vector<std::string> tries;
    for (const std::vector<std::string>& line : Lines(ended.out)) {
        if (line[0] == DevSimMac(1)) {
            ASSERT_GE(line.size(), 5u);
            EXPECT_EQ(line[2], "Wi-Fi differs: ssid_2.4g");
            // Each entry joins the event with the fifth field, which gives "failed try 1 of 3".
            tries.push_back(line[1] + " " + line[4]);
        }
    }
    EXPECT_EQ(tries,
              (std::vector<std::string>{"failed try 1 of 3", "failed try 2 of 3", "given up try 3 of 3"}));

    StationState state = State();
    ASSERT_NE(state.Find(DevSimMac(1)), nullptr);
    EXPECT_EQ(state.Find(DevSimMac(1))->stage, StationStage::Failed);
    EXPECT_EQ(state.Find(DevSimMac(1))->differing, "ssid_2.4g");
    EXPECT_EQ(state.Find(DevSimMac(2))->stage, StationStage::Done);

    // Started again: both devices answer, neither is sent anything.
    const test::StartedProgram again = test::StartProgram(StationArgs({}), folder, "again");
    // The restarted station is watched for 5 seconds after it starts waiting, long enough for both
    // devices to answer, and is then interrupted.
    ASSERT_TRUE(WaitForText(again.err_path, "waiting for devices", 20s)) << test::ReadFile(again.err_path);
    std::this_thread::sleep_for(5s);
    ::kill(again.pid, SIGINT);
    const test::ProgramRun resumed = test::FinishProgram(again);
    // No output means no device was handled again.
    EXPECT_EQ(resumed.out, "") << resumed.err;
    // The state file is unchanged by the second run.
    EXPECT_EQ(State(), state);

    // Without --report, the report is written beside the sheet as sheet + ".report.csv".
    const auto report = test::ReadCsvTable(test::ReadFile(sheet + ".report.csv").substr(3));
    // Device 1's three tries still give one report line.
    ASSERT_EQ(report.size(), 2u) << "one line per device";
    EXPECT_EQ(report[0].at("Verification"), "Wi-Fi differs");
    EXPECT_EQ(report[0].at("Result"), "Failed");
    EXPECT_EQ(report[1].at("Verification"), "Verified");

    test::DevSimState devices;
    ASSERT_TRUE(sim.Stop(devices));
    // Device 1 received one file for each of its three tries.
    EXPECT_EQ(devices.Find(DevSimMac(1))->files.size(), 3u);
    EXPECT_EQ(devices.Find(DevSimMac(2))->files.size(), 1u);
}

// A station killed outright at a random moment and started again: no row is bound to two devices, and
// a device verified before the kill is not sent anything again.
TEST_F(ProvixCtlStationNetns, KilledStationResumes) {
    if (folder.empty()) {
        return;
    }
    // Six devices, with devices 4 to 6 appearing later, so a kill can land before, during or after
    // any of them.
    ASSERT_TRUE(sim.Start({"--devices", "6", "--restart", "1000", "--for", "4,5,6", "--plug-at", "3000"}));
    MakeSheet(6);
    std::mt19937 random(std::random_device{}());
    // The kill delay is drawn from 500 to 7000 ms, and the trace records it for any failure.
    const auto kill_after = std::chrono::milliseconds(std::uniform_int_distribution<int>(500, 7000)(random));
    SCOPED_TRACE("killed after " + std::to_string(kill_after.count()) + " ms");
    const test::StartedProgram first =
        test::StartProgram(StationArgs({"--verify-wait", "20"}), folder, "first");
    std::this_thread::sleep_for(kill_after);
    ::kill(first.pid, SIGKILL);
    // Waits for the killed process to end before its state file is read.
    test::FinishProgram(first);

    std::set<std::string> verified_before;
    for (const StationDevice& device : State().devices) {
        if (device.stage == StationStage::Done) {
            verified_before.insert(device.mac);
        }
    }
    test::DevSimState before;
    // A snapshot of what each device has received so far, without stopping the emulator.
    ASSERT_TRUE(sim.Dump(before));

    const test::ProgramRun second =
        test::RunProgram(StationArgs({"--count", "6", "--verify-wait", "20"}), folder);
    ASSERT_EQ(second.status, 0) << second.err;
    const StationState state = State();
    ASSERT_EQ(state.devices.size(), 6u);
    std::set<int> rows;
    for (const StationDevice& device : state.devices) {
        EXPECT_EQ(device.stage, StationStage::Done) << device.mac;
        // insert returns false as .second for a row already in the set, which means two devices
        // share one row.
        EXPECT_TRUE(rows.insert(device.row).second) << "row " << device.row << " bound twice";
    }
    for (const std::vector<std::string>& line : Lines(second.out)) {
        // A device that was done before the kill must not appear in the second run's output.
        EXPECT_FALSE(verified_before.contains(line[0])) << line[0] << " was done again";
    }
    test::DevSimState after;
    ASSERT_TRUE(sim.Stop(after));
    for (const std::string& mac : verified_before) {
        // The number of files a device had at the snapshot must equal its count at the end.
        EXPECT_EQ(after.Find(mac)->files.size(), before.Find(mac)->files.size()) << mac << " was sent again";
    }
}

}  // namespace
}  // namespace provix
