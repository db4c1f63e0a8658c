// The handover report of provixctl's operations, against the device emulator in the namespace: the
// rows it leaves, where it leaves them, and a report that cannot be written.
#include "CtlRunner.h"
#include "DevSim.h"
#include "core/report/Sha256.h"
#include "support/CalendarTime.h"
#include "support/CsvReader.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::DevSimMac;
using Table = std::vector<std::map<std::string, std::string>>;

const std::string kConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    // The mask 07777 keeps only the permission bits, so a regular file whose st_mode is 0100644
    // gives 0644; a stat failure, such as a missing file, gives 0, which matches neither 0644 nor
    // 0600 in the tests.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ProvixCtlReportNetns : public test::NetnsFolderTest {
protected:
    // The result of EnterNetnsFolder is not checked here, so each test returns at once when folder
    // is empty.
    void SetUp() override { EnterNetnsFolder("provixctl-report"); }

    test::ProgramRun Ctl(std::vector<std::string> args) {
        // The binary's path becomes the first argument. RunProgram is given folder, which the
        // tests treat as the working folder, since Reports/ is looked for under it.
        args.insert(args.begin(), PROVIXCTL_PATH);
        return test::RunProgram(args, folder);
    }

    // The report's rows, after checking its byte-order mark.
    static Table ReadReport(const fs::path& path) {
        const std::string bytes = test::ReadFile(path);
        EXPECT_EQ(bytes.substr(0, kBom.size()), kBom) << path;
        // std::min keeps substr from throwing on a file shorter than kBom. An empty file gives
        // substr(0), an empty text and no rows, after the EXPECT above has already reported the
        // missing mark.
        return test::ReadCsvTable(bytes.substr(std::min(bytes.size(), kBom.size())));
    }

    // The device emulator; each test starts it with its own device options and stops or dumps it
    // to see what the devices received.
    test::DevSim sim;
};

TEST_F(ProvixCtlReportNetns, AntiTheftLeavesItsReportBesideTheLogsWithoutTheLockCode) {
    if (folder.empty()) {
        return;
    }
    // Three devices share the lock code Lock-77 except device 2, which gets K9. The rows below
    // expect device 2 to report a lock code mismatch.
    ASSERT_TRUE(sim.Start({"--devices", "3", "--lockcode", "Lock-77", "--for", "2", "--lockcode", "K9"}));
    const test::ProgramRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "Lock-77",
                                      "--acname", "=AC1", "--dns1", "8.8.8.8"});
    // Exit status 1 follows from the one failed device, while the other two succeed.
    EXPECT_EQ(run.status, 1) << run.err;

    // provixctl runs from a portable build folder here, so Log/ and Reports/ are in its working folder.
    const fs::path day = folder / "Reports" / test::TodayText();
    // Every entry of today's report folder is collected, and exactly one file must be there.
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(day))
        reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].filename().string().ends_with("-antitheft.csv")) << reports[0];
    // The name must be exactly as long as "HHMMSS-antitheft.csv" (20 characters), which leaves six
    // characters before "-antitheft.csv".
    EXPECT_EQ(reports[0].filename().string().size(), std::string("HHMMSS-antitheft.csv").size())
        << reports[0];
    // A report in the default place is 0644; with --report-secrets the second test expects 0600.
    EXPECT_EQ(ModeOf(reports[0]), 0644u);
    // The lock code given on the command line must not appear anywhere in the raw file, including
    // columns not checked below.
    EXPECT_EQ(test::ReadFile(reports[0]).find("Lock-77"), std::string::npos);

    const Table rows = ReadReport(reports[0]);
    ASSERT_EQ(rows.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        const auto& row = rows[n - 1];
        SCOPED_TRACE(DevSimMac(n));
        EXPECT_EQ(row.at("MAC"), DevSimMac(n));
        EXPECT_EQ(row.at("Operation"), "antitheft");
        EXPECT_EQ(row.at("Anti-theft switch"), "on");
        // The value given as "=AC1" comes back with a leading apostrophe; the customize test
        // expects the same for an SSID that starts with '='.
        EXPECT_EQ(row.at("AC name"), "'=AC1");
        EXPECT_EQ(row.at("DNS 1"), "8.8.8.8");
        // DNS 2 was not given, and the row shows 0.0.0.0.
        EXPECT_EQ(row.at("DNS 2"), "0.0.0.0");
        // An anti-theft operation leaves the configuration column empty.
        EXPECT_EQ(row.at("Configuration status"), "");
        EXPECT_EQ(row.at("Anti-theft status"), n == 2 ? "Lockcode mismatch" : "Operate success");
        EXPECT_EQ(row.at("Result"), n == 2 ? "Failed" : "Success");
        // Only the first 10 characters are compared, so the time part may be anything as long as
        // the date matches TodayText.
        EXPECT_EQ(row.at("Verdict time").substr(0, 10), test::TodayText());
        // The anti-theft report has no LOID column at all.
        EXPECT_EQ(row.count("LOID"), 0u);
    }
}

TEST_F(ProvixCtlReportNetns, CustomizeWithASheetReportsEachDevicesOwnFileAndItsSecretsWhenAsked) {
    if (folder.empty()) {
        return;
    }
    // {n} becomes each device's number, and the 5 GHz SSID starts with '=' to exercise the
    // apostrophe prefix.
    ASSERT_TRUE(sim.Start({"--devices", "3", "--ssid2", "lab{n}-2g", "--ssid5", "=lab{n}-5g", "--key2",
                           "key2-{n}-lab", "--key5", "key5-{n}-lab"}));
    const std::string sheet = (folder / "sheet.xlsx").string();
    // Devices are listed as 3 then 1, yet the report rows below are expected for device 1 then
    // device 3.
    const std::string devices = DevSimMac(3) + "," + DevSimMac(1);
    const test::ProgramRun exported = Ctl({"sheet", "--adapter", test::TestAdapter(), "--config", kConfig,
                                           "--out", sheet, "--devices", devices});
    ASSERT_EQ(exported.status, 0) << exported.err;

    const fs::path report = folder / "handover" / "batch.csv";
    const test::ProgramRun sent =
        Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig, "--sheet", sheet,
             "--devices", devices, "--report", report.string(), "--report-secrets"});
    ASSERT_EQ(sent.status, 0) << sent.err << sent.out;
    EXPECT_EQ(sent.err, "");
    // --report-secrets puts the Wi-Fi keys in the report, and its file is expected to be readable
    // by the owner only.
    EXPECT_EQ(ModeOf(report), 0600u);
    EXPECT_FALSE(fs::exists(folder / "Reports")) << "--report replaces the default place";

    test::DevSimState state;
    // The emulator is stopped first so that its state lists the files each device received.
    ASSERT_TRUE(sim.Stop(state));
    const Table rows = ReadReport(report);
    ASSERT_EQ(rows.size(), 2u);
    const int order[] = {1, 3};
    for (std::size_t i = 0; i < 2; ++i) {
        const int n = order[i];
        const auto& row = rows[i];
        SCOPED_TRACE(DevSimMac(n));
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->files.size(), 1u);
        EXPECT_EQ(row.at("MAC"), DevSimMac(n));
        EXPECT_EQ(row.at("Operation"), "customize");
        EXPECT_EQ(row.at("Configuration file"), "dual-band.xml");
        // The hash is taken over the exact bytes the device received, so it proves the report
        // hashes each device's own file.
        EXPECT_EQ(row.at("Configuration SHA-256"), Sha256Hex(test::ReadFile(device->files[0].path)));
        EXPECT_EQ(row.at("Logo SHA-256"), "");
        EXPECT_EQ(row.at("Configuration status"), "Operate success");
        EXPECT_EQ(row.at("Logo status"), "");
        EXPECT_EQ(row.at("Result"), "Success");
        EXPECT_EQ(row.at("Verification"), "");
        EXPECT_EQ(row.at("SSID 2.4G"), "lab" + std::to_string(n) + "-2g");
        EXPECT_EQ(row.at("SSID 5G"), "'=lab" + std::to_string(n) + "-5g");
        // The keys appear only because --report-secrets was given.
        EXPECT_EQ(row.at("Key 2.4G"), "key2-" + std::to_string(n) + "-lab");
        EXPECT_EQ(row.at("Key 5G"), "key5-" + std::to_string(n) + "-lab");
        // Only the column's presence is checked, not its value.
        EXPECT_EQ(row.count("WAN 1 VLAN ID"), 1u);
    }
    // Each device got a file of its own, and the report tells them apart.
    EXPECT_NE(rows[0].at("Configuration SHA-256"), rows[1].at("Configuration SHA-256"));
}

TEST_F(ProvixCtlReportNetns, AReportThatCannotBeWrittenIsToldAndTheOperationStands) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    // A regular file takes the name the report's folder would need, so the report cannot be
    // created under it.
    test::WriteFile(folder / "blocked", "a file where the report's folder should be");
    const fs::path report = folder / "blocked" / "report.csv";
    const test::ProgramRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K",
                                      "--acname", "A", "--report", report.string()});
    // Status 0 shows that the report failure does not fail the operation itself.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("provixctl: warning: the report could not be written: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find((folder / "blocked").string()), std::string::npos) << run.err;
    // provix.log is read from the folder of the provixctl binary, not from the test folder.
    const std::string log = test::ReadFile(fs::path(PROVIXCTL_PATH).parent_path() / "provix.log");
    EXPECT_NE(log.find(report.string()), std::string::npos) << "the diagnostic log names the report";
}

}  // namespace
}  // namespace provix
