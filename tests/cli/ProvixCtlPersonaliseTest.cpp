// provixctl personalise as an operator runs it: a sheet written by the program, edited, and read
// back, also after LibreOffice saved it.
#include "../core/customization/SheetFixtures.h"
#include "CtlRunner.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "support/Sanitizer.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;

const std::string kConfig = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";
const std::string kTemplate = std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";
const std::string kFirst = "02:50:00:00:00:0A";
const std::string kSecond = "02:50:00:00:00:0B";
const std::string kThird = "02:50:00:00:00:0C";

class ProvixCtlPersonalise : public ::testing::Test {
protected:
    void SetUp() override {
        temp.emplace("personalise", ::testing::TempDir());
        folder = temp->Root();
        sheet = (folder / "sheet.xlsx").string();
        ASSERT_TRUE(ParseConfigXml(kConfig, config));
        // Both devices report their Wi-Fi, so the sheet has Wi-Fi columns.
        const DeviceInfoLookup stored = [](const std::string& mac) {
            return ap_info_stu{
                mac, "", 0, 0, 0, "two-" + mac.substr(15), "five-" + mac.substr(15), "k2k2k2k2", "k5k5k5k5"};
        };
        const SheetExport exported =
            ExportParamSheetTo(config, {{kFirst}, {kSecond}}, stored, kTemplate, sheet);
        ASSERT_TRUE(exported.ok) << exported.message;
        ASSERT_TRUE(exported.wifi_columns);
    }
    void TearDown() override { temp.reset(); }

    // Sets the cell under a header in the row of the n-th device.
    void Edit(int device, const std::string& header, const std::string& value) {
        CWorkbook book;
        const Problem loaded = book.Load(sheet);
        ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
        const std::vector<std::string> columns = ParamSheetHeader(config, true);
        const auto at = std::find(columns.begin(), columns.end(), header);
        ASSERT_NE(at, columns.end()) << header;
        ASSERT_TRUE(book.WriteStr(device, static_cast<int>(at - columns.begin()), value));
        const Problem saved = book.Save(sheet);
        ASSERT_TRUE(saved.Passed()) << saved.LogText();
    }

    test::ProgramRun Personalise(const std::string& from, const std::string& out,
                                 const std::string& devices = kFirst + "," + kSecond) {
        return test::RunProgram({PROVIXCTL_PATH, "personalise", "--config", kConfig, "--sheet", from,
                                 "--devices", devices, "--out", out},
                                folder);
    }

    // Swaps the first two device rows, as sorting the sheet in the spreadsheet program would.
    void SwapRows() {
        CWorkbook book;
        const Problem loaded = book.Load(sheet);
        ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
        const int columns = static_cast<int>(ParamSheetHeader(config, true).size());
        for (int c = 0; c < columns; ++c) {
            const std::string first = book.ReadStr(1, c);
            ASSERT_TRUE(book.WriteStr(1, c, book.ReadStr(2, c)));
            ASSERT_TRUE(book.WriteStr(2, c, first));
        }
        const Problem saved = book.Save(sheet);
        ASSERT_TRUE(saved.Passed()) << saved.LogText();
    }

    // What each device must receive: the configuration with its row's values put in.
    std::string Expected(const para_info_stu& row) {
        return ModifyConfigXmlBytes(config.dualBand, row, test::FileText(kConfig));
    }

    para_info_stu RowOf(const std::string& mac, const std::string& n) {
        para_info_stu row = config;
        row.mac = mac;
        row.channelMode = {};
        row.dualBand = 0;
        row.vid[1] = "";  // WAN 2 has no VLAN column, so its vid line is written empty
        row.ssid24g = "two-" + n;
        row.ssid5g = "five-" + n;
        row.wlanPsk24g = "k2k2k2k2";
        row.wlanPsk5g = "k5k5k5k5";
        return row;
    }

    std::optional<test::TempFolder> temp;
    fs::path folder;
    std::string sheet;
    para_info_stu config;
};

TEST_F(ProvixCtlPersonalise, WritesEachDeviceItsOwnConfiguration) {
    Edit(1, "vid1", "200");
    Edit(1, "pppUser1", "alice@co");
    Edit(2, "ssid_5g", "Lab\"5");
    Edit(2, "loid", "L<2>");
    para_info_stu first = RowOf(kFirst, "0A");
    first.vid[0] = "200";
    first.pppUser[0] = "alice@co";
    para_info_stu second = RowOf(kSecond, "0B");
    second.ssid5g = "Lab\"5";
    second.loid = "L<2>";

    const auto check_output = [&](const std::string& from, const std::string& out) {
        const test::ProgramRun run = Personalise(from, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out,
                  kFirst + "\t" + out + "/02500000000A.xml\n" + kSecond + "\t" + out + "/02500000000B.xml\n");
        EXPECT_EQ(test::FileText(out + "/02500000000A.xml"), Expected(first));
        EXPECT_EQ(test::FileText(out + "/02500000000B.xml"), Expected(second));
    };
    check_output(sheet, (folder / "out").string());
    // Values the operator left alone come out with the meaning they had in the configuration.
    EXPECT_NE(test::FileText(folder / "out/02500000000B.xml").find("Value=\"adm&amp;in\""),
              std::string::npos);
    EXPECT_NE(test::FileText(folder / "out/02500000000A.xml")
                  .find("<Value Name=\"LOID_OLD\" Value=\"loid&amp;0012\""),
              std::string::npos);

    const std::string saved = test::SaveThroughLibreOffice(sheet, folder / "libreoffice");
    if (saved.empty()) {
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the sheet was not read back after "
                        "LibreOffice saved it";
    }
    check_output(saved, (folder / "out-libreoffice").string());
}

// The rule's own text, then a line that names what broke it.
TEST_F(ProvixCtlPersonalise, ABadValueIsRefusedWithItsRuleAndNothingIsWritten) {
    Edit(2, "loginPassword", "with blank");
    const std::string out = (folder / "out").string();
    const test::ProgramRun run = Personalise(sheet, out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "provixctl: The MAC:" + kSecond +
                  " loginPassword is invalid. Please check that the following rules are met：loginPassword "
                  "must contain 1 to 30 ASCII characters without spaces,not allowed blank space!\n"
                  "contains a space\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));

    fs::copy_file(kConfig, folder / "not-a-sheet.xlsx");
    const test::ProgramRun broken = Personalise((folder / "not-a-sheet.xlsx").string(), out);
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("cannot read the sheet"), std::string::npos) << broken.err;
}

// A row goes to the device its MAC cell names, whatever the order of the sheet or of --devices; a
// device without a row is refused with nothing written, and the rows of devices not listed are left
// aside, said once.
TEST_F(ProvixCtlPersonalise, RowsArePairedWithDevicesByTheirMac) {
    Edit(1, "pppUser1", "alice");
    Edit(2, "pppUser1", "bob");
    para_info_stu first = RowOf(kFirst, "0A");
    first.pppUser[0] = "alice";
    para_info_stu second = RowOf(kSecond, "0B");
    second.pppUser[0] = "bob";
    const struct {
        const char* what;
        bool sort_sheet;
        std::string devices;
        std::string refusal;  // empty: each device gets its own row
    } cases[] = {
        {"devices in the sheet's order", false, kFirst + "," + kSecond, ""},
        {"devices in another order", false, kSecond + "," + kFirst, ""},
        {"sheet re-sorted", true, kFirst + "," + kSecond, ""},
        {"device missing from the sheet", false, kFirst + "," + kSecond + "," + kThird,
         "The MAC:" + kThird + " has no row in the batch sheet!"},
        {"row of a device not listed", false, kFirst, ""},
    };
    bool sorted = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sort_sheet && !sorted) {
            SwapRows();
            sorted = true;
        }
        const std::string out = (folder / c.what).string();
        const test::ProgramRun run = Personalise(sheet, out, c.devices);
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "provixctl: " + c.refusal + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::FileText(out + "/02500000000A.xml"), Expected(first));
        const bool both = c.devices.find(kSecond) != std::string::npos;
        EXPECT_EQ(fs::exists(out + "/02500000000B.xml"), both);
        if (both) {
            EXPECT_EQ(test::FileText(out + "/02500000000B.xml"), Expected(second));
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err,
                      "provixctl: left aside 1 row of the sheet, of devices not listed with --devices\n");
        }
    }
}

// A workbook that is damaged, hostile or too large for the memory left is refused with its reason;
// nothing is written and the program never aborts.
TEST_F(ProvixCtlPersonalise, ABrokenOrOversizedSheetIsRefusedAndNeverAborts) {
    const std::string seeds = std::string(PROVIX_TEST_DATA) + "/../fuzz/seeds/workbook/";
    const struct {
        const char* what;
        std::string path;
        std::string says;
    } cases[] = {
        {"shared string past the table", seeds + "string-past-table.xlsx",
         "The batch sheet is damaged: the cell B1 refers to shared string 1, past the 1 of the table"},
        {"40 KiB of empty cells and strings", seeds + "node-bomb.xlsx", "The batch sheet is too large."},
    };
    const std::string out = (folder / "out").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProgramRun run = Personalise(c.path, out);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "provixctl: cannot read the sheet " + c.path + ": " + c.says + "\n");
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
    }
}

// As under "ulimit -v": the largest sheet the limits allow, with less memory than reading it needs,
// is refused as damaged, never an abort.
TEST_F(ProvixCtlPersonalise, RunningOutOfMemoryWhileReadingIsARefusal) {
    if (test::UnderAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space, so no address-space "
                        "limit can be set";
    const std::string out = (folder / "out").string();
    std::string rows = "<row r=\"1\"><c t=\"inlineStr\"><is><t>mac</t></is></c></row>";
    for (std::size_t r = 2; r <= CWorkbook::kMaxSheetCells / 20; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 20; ++c)
            rows += "<c t=\"inlineStr\"><is><t>cell</t></is></c>";
        rows += "</row>";
    }
    const std::string big = (folder / "big.xlsx").string();
    test::WriteBytes(big,
                     test::Archive(test::WorkbookParts(
                         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                         "<sheetData>" +
                         rows + "</sheetData></worksheet>")));
    std::size_t refused = 0;
    for (const int mib : {48, 64, 80, 96, 112}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
        const test::ProgramRun run =
            test::RunProgram({"prlimit", "--as=" + std::to_string(mib << 20), PROVIXCTL_PATH, "personalise",
                              "--config", kConfig, "--sheet", big, "--devices", kFirst, "--out", out},
                             folder);
        ASSERT_NE(run.status, -1) << "ended by a signal: " << run.err;
        ASSERT_NE(run.status, 0);
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
        if (run.status == 2) {
            EXPECT_EQ(run.err.rfind(
                          "provixctl: cannot read the sheet " + big + ": The batch sheet is damaged: ", 0),
                      0u)
                << run.err;
            ++refused;
        } else {
            // Read whole, then refused: its rows name no listed device.
            EXPECT_EQ(run.status, 1) << run.err;
        }
    }
    EXPECT_GT(refused, 0u) << "no limit was tight enough to run out while reading";
}

}  // namespace
}  // namespace provix
