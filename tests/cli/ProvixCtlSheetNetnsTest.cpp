// The batch sheet end to end, as an operator works with it: provixctl sheet after a scan, the sheet
// edited (and saved by LibreOffice where it is installed), provixctl customize --sheet; every device
// must receive its own configuration byte for byte.
#include "CtlRunner.h"
#include "DevSim.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::DevSimMac;

const std::string kConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";

class ProvixCtlSheetNetns : public test::NetnsFolderTest {
protected:
    void SetUp() override {
        if (!EnterNetnsFolder("provixctl-sheet")) {
            return;
        }
        sheet = (folder / "sheet.xlsx").string();
        ASSERT_TRUE(ParseConfigXml(kConfig, config));
    }

    test::ProgramRun Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), PROVIXCTL_PATH);
        return test::RunProgram(args, folder);
    }

    void Edit(const std::string& path, int row, const std::string& header, const std::string& value) {
        CWorkbook book;
        const Problem loaded = book.Load(path);
        ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
        const std::vector<std::string> columns = ParamSheetHeader(config, true);
        const auto at = std::find(columns.begin(), columns.end(), header);
        ASSERT_NE(at, columns.end()) << header;
        ASSERT_TRUE(book.WriteStr(row, static_cast<int>(at - columns.begin()), value));
        const Problem saved = book.Save(path);
        ASSERT_TRUE(saved.Passed()) << saved.LogText();
    }

    // The row a device's sheet line amounts to: the configuration's values and the device's scanned
    // Wi-Fi texts.
    para_info_stu RowOf(int n) {
        para_info_stu row = config;
        row.mac = DevSimMac(n);
        row.channelMode = {};
        row.dualBand = 0;
        row.vid[1] = "";  // WAN 2 has no VLAN column
        row.ssid24g = "lab" + std::to_string(n) + "-2g";
        row.ssid5g = "lab" + std::to_string(n) + "-5g";
        row.wlanPsk24g = "key2-" + std::to_string(n) + "-lab";
        row.wlanPsk5g = "key5-" + std::to_string(n) + "-lab";
        return row;
    }

    // Stops the emulator and compares what devices 1 and 3 received, runs files each, with their rows;
    // device 2 must have received nothing.
    // (device number, its row, how many runs sent it a file)
    void ExpectReceived(const std::vector<std::tuple<int, para_info_stu, std::size_t>>& rows) {
        test::DevSimState state;
        ASSERT_TRUE(sim.Stop(state));
        const std::string source = test::FileText(kConfig);
        for (const auto& [n, row, runs] : rows) {
            const test::DevSimDevice* device = state.Find(DevSimMac(n));
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(device->files.size(), runs) << DevSimMac(n);
            for (const auto& file : device->files) {
                EXPECT_EQ(test::FileText(file.path), ModifyConfigXmlBytes(config.dualBand, row, source))
                    << DevSimMac(n);
            }
        }
        EXPECT_TRUE(state.Find(DevSimMac(2))->files.empty());
    }

    std::string sheet;
    para_info_stu config;
    test::DevSim sim;
};

TEST_F(ProvixCtlSheetNetns, SheetEditCustomizeSendsEachDeviceItsOwnConfiguration) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "3", "--ssid2", "lab{n}-2g", "--ssid5", "lab{n}-5g", "--key2",
                           "key2-{n}-lab", "--key5", "key5-{n}-lab"}));
    const std::string devices = DevSimMac(3) + "," + DevSimMac(1);

    const test::ProgramRun exported = Ctl({"sheet", "--adapter", test::TestAdapter(), "--config", kConfig,
                                           "--out", sheet, "--devices", devices});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "1\t" + DevSimMac(3) + "\n2\t" + DevSimMac(1) + "\n");

    {
        CWorkbook book;
        const Problem loaded = book.Load(sheet);
        ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
        const std::vector<std::string> header = ParamSheetHeader(config, true);
        for (std::size_t c = 0; c < header.size(); ++c) {
            EXPECT_EQ(book.ReadStr(0, static_cast<int>(c)), header[c]);
        }
        EXPECT_EQ(book.ReadStr(1, 0), DevSimMac(3));
        EXPECT_EQ(book.ReadStr(2, 0), DevSimMac(1));
        EXPECT_EQ(book.RowCount(), 3);
    }

    para_info_stu third = RowOf(3);
    para_info_stu first = RowOf(1);
    Edit(sheet, 1, "vid1", "300");
    third.vid[0] = "300";
    Edit(sheet, 1, "ssid_5g", "edited\"5g");
    third.ssid5g = "edited\"5g";
    Edit(sheet, 2, "pppPassword1", "pw-1");
    first.pppPassword[0] = "pw-1";
    Edit(sheet, 2, "loid", "L&0001");
    first.loid = "L&0001";

    // The operator saves the sheet in the desktop's spreadsheet program.
    std::string edited = test::SaveThroughLibreOffice(sheet, folder / "libreoffice");
    if (edited.empty()) {
        std::cout
            << "LibreOffice (soffice) is not installed: the sheet goes back without passing through it\n";
        edited = sheet;
    }

    // A value against its rule stops everything before a frame is sent.
    const std::string refused_sheet = (folder / "refused.xlsx").string();
    fs::copy_file(edited, refused_sheet);
    Edit(refused_sheet, 2, "wlanPsk_2.4g", "short");
    const test::ProgramRun refused = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig,
                                          "--sheet", refused_sheet, "--devices", devices});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The MAC:" + DevSimMac(1) + " wlanPsk_2.4g is invalid."), std::string::npos)
        << refused.err;

    const test::ProgramRun sent = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig,
                                       "--sheet", edited, "--devices", devices});
    ASSERT_EQ(sent.status, 0) << sent.err << sent.out;
    EXPECT_EQ(sent.out, "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT\n" + DevSimMac(3) + "\t-\tapplied\t-\tok\n" +
                            DevSimMac(1) + "\t-\tapplied\t-\tok\n");

    // Each device receives one file, once; a device not listed gets nothing.
    ExpectReceived({{3, third, 1}, {1, first, 1}});
}

// Rows are paired with devices by their MAC cell: devices listed in another order and a sheet sorted
// in the spreadsheet program still send each device its own values; a listed device without a row
// stops everything before a frame is sent, and the rows of devices not listed are left aside.
TEST_F(ProvixCtlSheetNetns, CustomizeGivesEachDeviceTheRowOfItsMac) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "3", "--ssid2", "lab{n}-2g", "--ssid5", "lab{n}-5g", "--key2",
                           "key2-{n}-lab", "--key5", "key5-{n}-lab"}));
    const test::ProgramRun exported = Ctl({"sheet", "--adapter", test::TestAdapter(), "--config", kConfig,
                                           "--out", sheet, "--devices", DevSimMac(3) + "," + DevSimMac(1)});
    ASSERT_EQ(exported.status, 0) << exported.err;
    para_info_stu third = RowOf(3);
    para_info_stu first = RowOf(1);
    Edit(sheet, 1, "pppPassword1", "pw-3");
    third.pppPassword[0] = "pw-3";
    Edit(sheet, 2, "pppPassword1", "pw-1");
    first.pppPassword[0] = "pw-1";
    // The same sheet with its rows the other way round.
    const std::string sorted = (folder / "sorted.xlsx").string();
    {
        CWorkbook book;
        const Problem loaded = book.Load(sheet);
        ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
        for (int c = 0; c < static_cast<int>(ParamSheetHeader(config, true).size()); ++c) {
            const std::string upper = book.ReadStr(1, c);
            ASSERT_TRUE(book.WriteStr(1, c, book.ReadStr(2, c)));
            ASSERT_TRUE(book.WriteStr(2, c, upper));
        }
        const Problem saved = book.Save(sorted);
        ASSERT_TRUE(saved.Passed()) << saved.LogText();
    }

    const struct {
        const char* what;
        std::string sheet;
        std::string devices;
        std::string refusal;  // empty: sent
    } cases[] = {
        {"devices listed in another order", sheet, DevSimMac(1) + "," + DevSimMac(3), ""},
        {"sheet sorted the other way", sorted, DevSimMac(3) + "," + DevSimMac(1), ""},
        {"a listed device without a row", sheet, DevSimMac(1) + "," + DevSimMac(2) + "," + DevSimMac(3),
         "The MAC:" + DevSimMac(2) + " has no row in the batch sheet!"},
        // One master sheet serves a part of its devices; the rest is said once.
        {"a row of a device not listed", sorted, DevSimMac(3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProgramRun run = Ctl({"customize", "--adapter", test::TestAdapter(), "--config", kConfig,
                                          "--sheet", c.sheet, "--devices", c.devices});
        if (c.refusal.empty()) {
            EXPECT_EQ(run.status, 0) << run.err << run.out;
            const std::string aside = "left aside 1 row of the sheet, of devices not listed with --devices";
            EXPECT_EQ(run.err.find(aside) != std::string::npos, c.devices == DevSimMac(3)) << run.err;
            EXPECT_EQ(run.err.find(aside), run.err.rfind(aside)) << "said once";
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "provixctl: " + c.refusal + "\n");
            EXPECT_EQ(run.out, "");
        }
    }

    // A file from each run that was sent; a refused run sends nothing, a subset only to its devices.
    ExpectReceived({{3, third, 3}, {1, first, 2}});
}

}  // namespace
}  // namespace provix
