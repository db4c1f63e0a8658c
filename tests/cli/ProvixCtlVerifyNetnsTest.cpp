// The closed loop through provixctl against the emulator: after a customization each device is asked
// again until it answers with the Wi-Fi values it was sent; `verify` checks a batch later.
#include "CtlRunner.h"
#include "DevSim.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "support/CsvReader.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

using test::DevSimMac;

// Its own values: "Home-2G", "Home-5G", "two2two2", "five5five5".
const std::string kConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";
const std::string kAllFields = "ssid_2.4g,ssid_5g,wlanPsk_2.4g,wlanPsk_5g";

class ProvixCtlVerifyNetns : public test::NetnsFolderTest {
protected:
    void SetUp() override { EnterNetnsFolder("provixctl-verify"); }

    test::ProgramRun Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), PROVIXCTL_PATH);
        return test::RunProgram(args, folder);
    }

    test::DevSim sim;
};

// The four outcomes after a customization without a sheet: a device that restarts for 5 s and comes
// back with the configuration's values, one that comes back with a wrong value, one that stays silent,
// one that failed. The verdicts stand as they were taken, and the report carries each outcome.
TEST_F(ProvixCtlVerifyNetns, CustomizeVerifyEndsEachDeviceInItsOutcome) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "4", "--restart", "5000", "--for", "2", "--apply-wrong", "--for", "3",
                           "--gone-after-apply", "--for", "4", "--fail"}));
    const test::ProgramRun run = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig,
                                      "--verify", "--verify-wait", "12", "--report", "batch.csv"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string done = "\t-\tapplied\t-\tok\t";
    EXPECT_EQ(run.out, "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT\tVERIFICATION\tFIELDS\n" + DevSimMac(1) + done +
                           "Verified\t\n" + DevSimMac(2) + done + "Wi-Fi differs\tssid_2.4g\n" +
                           DevSimMac(3) + done + "Not seen again\t\n" + DevSimMac(4) +
                           "\t-\tfailed\t-\tfailed\tNothing to check\t\n");
    EXPECT_NE(run.err.find("1 differing and 1 not seen again 12 s after the verification began"),
              std::string::npos)
        << run.err;
    // No key's value reaches the output.
    EXPECT_EQ(run.out.find("two2two2"), std::string::npos);
    EXPECT_EQ(run.err.find("two2two2"), std::string::npos);

    // The report is written once the verification has ended, with what each device reported.
    const std::string report = test::ReadFile(folder / "batch.csv");
    EXPECT_EQ(report.find("two2two2"), std::string::npos);
    const auto rows = test::ReadCsvTable(report.substr(3));
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        const char* verification;
        const char* differing;
        const char* ssid24;
        const char* ssid5;
    } expected[] = {{"Verified", "", "Home-2G", "Home-5G"},
                    {"Wi-Fi differs", "ssid_2.4g", "Home-2G-wrong", "Home-5G"},
                    {"Not seen again", "", "", ""},
                    {"Nothing to check", "", "", ""}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(DevSimMac(static_cast<int>(i) + 1));
        EXPECT_EQ(rows[i].at("MAC"), DevSimMac(static_cast<int>(i) + 1));
        EXPECT_EQ(rows[i].at("Verification"), expected[i].verification);
        EXPECT_EQ(rows[i].at("Differing fields"), expected[i].differing);
        EXPECT_EQ(rows[i].at("Reported SSID 2.4G"), expected[i].ssid24);
        EXPECT_EQ(rows[i].at("Reported SSID 5G"), expected[i].ssid5);
    }

    test::DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    // Asked again every 2 s: the restarting device was asked while silent and once it was back; the
    // differing one until the deadline.
    EXPECT_GE(state.Find(DevSimMac(1))->discover_requests, 3u);
    EXPECT_GE(state.Find(DevSimMac(2))->discover_requests, 6u);
}

// A configuration without any Wi-Fi value leaves nothing to check: the run ends with its verdicts.
TEST_F(ProvixCtlVerifyNetns, NothingToCheckWithoutWifiValues) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "1"}));
    const std::string config = (folder / "no-wifi.xml").string();
    test::WriteFile(config, "<Config>\n<Value Name=\"LOID\" Value=\"L1\"/>\n</Config>\n");
    const test::ProgramRun run = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", config,
                                      "--verify", "--verify-wait", "30", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"result_word\":\"ok\",\"verification\":\"Nothing to check\",\"differing\":[]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"verified\":0}"), std::string::npos) << run.out;
}

// With a sheet each device is checked against its own row; without it against the configuration's
// own values, which the personalised devices no longer carry. A device listed that never answers is
// not seen again.
TEST_F(ProvixCtlVerifyNetns, VerifyLaterWithAndWithoutTheSheet) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2", "--ssid2", "lab{n}-2g", "--ssid5", "lab{n}-5g", "--key2",
                           "key2-{n}-lab", "--key5", "key5-{n}-lab"}));
    const std::string sheet = (folder / "sheet.xlsx").string();
    const std::string both = DevSimMac(1) + "," + DevSimMac(2);
    const test::ProgramRun exported = Ctl(
        {"sheet", "--adapter", test::TestAdapter(), "--config", kConfig, "--out", sheet, "--devices", both});
    ASSERT_EQ(exported.status, 0) << exported.err;
    {
        para_info_stu config;
        ASSERT_TRUE(ParseConfigXml(kConfig, config));
        CWorkbook book;
        ASSERT_TRUE(book.Load(sheet).Passed());
        const std::vector<std::string> header = ParamSheetHeader(config, true);
        const auto column = std::find(header.begin(), header.end(), "ssid_2.4g") - header.begin();
        ASSERT_TRUE(book.WriteStr(2, static_cast<int>(column), "renamed-2g"));
        ASSERT_TRUE(book.Save(sheet).Passed());
    }
    const test::ProgramRun sent = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig,
                                       "--sheet", sheet, "--devices", both});
    ASSERT_EQ(sent.status, 0) << sent.err;

    const test::ProgramRun with_sheet = Ctl({"verify", "--adapter", test::TestAdapter(), "--config", kConfig,
                                             "--sheet", sheet, "--devices", both, "--verify-wait", "6"});
    EXPECT_EQ(with_sheet.status, 0) << with_sheet.err;
    EXPECT_EQ(with_sheet.out, DevSimMac(1) + "\tVerified\t\n" + DevSimMac(2) + "\tVerified\t\n");

    const test::ProgramRun without_sheet =
        Ctl({"verify", "--adapter", test::TestAdapter(), "--config", kConfig, "--devices",
             both + "," + DevSimMac(9), "--verify-wait", "3", "--json"});
    EXPECT_EQ(without_sheet.status, 1) << without_sheet.err;
    const std::string differs =
        "\"verification\":\"Wi-Fi differs\",\"differing\":[\"ssid_2.4g\",\"ssid_5g\","
        "\"wlanPsk_2.4g\",\"wlanPsk_5g\"]}";
    EXPECT_NE(without_sheet.out.find("{\"mac\":\"" + DevSimMac(1) + "\"," + differs), std::string::npos)
        << without_sheet.out;
    EXPECT_NE(without_sheet.out.find("{\"mac\":\"" + DevSimMac(9) +
                                     "\",\"verification\":\"Not seen again\",\"differing\":[]}"),
              std::string::npos)
        << without_sheet.out;
    EXPECT_NE(without_sheet.out.find("\"verified\":0}"), std::string::npos);

    // Nothing was sent by verify: each device holds the one file of the customization.
    test::DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    EXPECT_EQ(state.Find(DevSimMac(2))->files.size(), 1u);
}

}  // namespace
}  // namespace provix
