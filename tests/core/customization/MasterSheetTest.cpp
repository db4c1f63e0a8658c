/*
 * Exercises the master sheet: a pool of free rows exported from one configuration, edited as an
 * operator would, then read back into MasterRow records or refused with an exact message. Before
 * each test, SetUp exports kPoolRows rows from the dual-band fixture configuration into a
 * temporary folder. Edited reloads that file and writes cells found by header name through
 * ColumnOf, so the exported file is left as it was. ReadMasterSheet takes either a path or a
 * loaded workbook, and a refused read must leave the caller's vector exactly as it was.
 */
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/MasterSheet.h"
#include "core/util/FileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provix {
namespace {

// The export copies this template workbook and fills it; its folder comes from the
// PROVIX_STAGE_DIR macro, and the fixture XML's folder from PROVIX_TEST_DATA.
const std::string kTemplate = std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";
const std::string kConfigPath = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";

// The fixture's configuration: dual band, WAN 1 with a VLAN and a PPP account, WAN 2 with neither.
para_info_stu FixtureConfig() {
    // The read is limited to kMaxConfigBytes; a failed read is reported with its log text, but the
    // test goes on with whatever the value holds, so later expectations show the effect.
    const Result<std::string> bytes = ReadFileBytes(kConfigPath, kMaxConfigBytes);
    EXPECT_TRUE(bytes.Passed()) << bytes.problem.LogText();
    para_info_stu config;
    // Two passes over the same bytes: ParseConfigXmlBytes must run first, because the Wi-Fi read
    // needs the dualBand it sets to know whether 5 GHz values exist; WithConfigWifi then merges
    // those values into the record it returns.
    ParseConfigXmlBytes(bytes.value, config);
    return WithConfigWifi(config, ReadConfigWifiBytes(bytes.value, config.dualBand));
}

// The column under a header, named as the rules' messages name it ("WanName1", "ssid_2.4g").
int ColumnOf(const para_info_stu& config, const std::string& name) {
    // The header with Wi-Fi columns, matching the exported pool sheet, whose wifi_columns SetUp
    // checks.
    const std::vector<std::string> header = ParamSheetHeader(config, true);
    for (std::size_t c = 0; c < header.size(); ++c) {
        // Only the text before the first '(' is compared, so "mac(*This column cannot be
        // modified*)" matches "mac"; a header without '(' compares whole, since find gives npos
        // and substr then keeps everything.
        if (header[c].substr(0, header[c].find('(')) == name)
            return static_cast<int>(c);
    }
    // An unknown name fails the test yet still returns column 0, the MAC column, so the caller
    // always gets a valid index.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// A cell set as an operator would type it; row as the spreadsheet program numbers it.
struct CellEdit {
    // Row 1 is the header, row 2 the first pool row.
    int row;
    std::string column;
    std::string text;
};

class MasterSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed export stops SetUp, and gtest then skips the test body, so nothing reads a
        // pool_path that was never written.
        const SheetExport pool = ExportMasterSheet(config, kPoolRows, kTemplate, pool_path);
        ASSERT_TRUE(pool.ok) << pool.message;
        EXPECT_TRUE(pool.wifi_columns);
    }

    // The pool sheet with the edits made.
    std::unique_ptr<CWorkbook> Edited(const std::vector<CellEdit>& edits) {
        // A fresh load per call keeps each case's edits apart from the others and from pool_path.
        auto book = std::make_unique<CWorkbook>();
        const Problem loaded = book->Load(pool_path);
        EXPECT_TRUE(loaded.Passed()) << loaded.LogText();
        for (const CellEdit& edit : edits)
            EXPECT_TRUE(book->WriteStr(edit.row - 1, ColumnOf(config, edit.column), edit.text));
        return book;
    }

    // Members initialise in declaration order: config exists before SetUp uses it, and temp before
    // pool_path is built from it.
    static constexpr std::size_t kPoolRows = 5;  // spreadsheet rows 2 to 6
    const para_info_stu config = FixtureConfig();
    test::TempFolder temp{"master-sheet", ::testing::TempDir()};
    const std::string pool_path = temp / "pool.xlsx";
};

TEST_F(MasterSheetTest, PoolSheetReadsBackAsFreeRowsWithTheConfigurationsValues) {
    CWorkbook book;
    ASSERT_TRUE(book.Load(pool_path).Passed());
    const std::vector<std::string> header = ParamSheetHeader(config, true);
    for (std::size_t c = 0; c < header.size(); ++c)
        EXPECT_EQ(book.ReadStr(0, static_cast<int>(c)), header[c]);
    // The header counts as a row: 5 pool rows plus 1 gives 6.
    EXPECT_EQ(book.RowCount(), static_cast<int>(kPoolRows) + 1);

    std::vector<MasterRow> rows;
    const Problem read = ReadMasterSheet(pool_path, config, rows);
    ASSERT_TRUE(read.Passed()) << read.message;
    ASSERT_EQ(rows.size(), kPoolRows);
    // A row carries what the configuration gives, less what a row has no column for.
    para_info_stu expected = config;
    // A read row lacks channelMode, dualBand and the WAN 2 VLAN because the sheet has no column
    // for them; every other field must equal the configuration's.
    expected.channelMode = {};
    expected.dualBand = 0;
    expected.vid[1] = "";  // WAN 2 has no VLAN column
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].row, static_cast<int>(i) + 2) << "the header is row 1";
        // Pool rows are free: no device is tied to them yet.
        EXPECT_EQ(rows[i].mac, "");
        EXPECT_EQ(rows[i].values, expected);
    }
    // The configuration's own Wi-Fi values, not the devices': the record ParseConfigXml scans has none.
    EXPECT_EQ(rows[0].values.ssid24g, "Home-2G");
    EXPECT_EQ(rows[0].values.ssid5g, "Home-5G");
    EXPECT_EQ(rows[0].values.wlanPsk24g, "two2two2");
    EXPECT_EQ(rows[0].values.wlanPsk5g, "five5five5");
    EXPECT_EQ(rows[0].values.loid, "loid&0012");
}

TEST_F(MasterSheetTest, EditedRowsKeepTheirOwnAccountsAndMac) {
    std::vector<CellEdit> edits;
    // Rows 2 to 6 are the five pool rows; each value carries its row number, so a mixed-up row
    // shows.
    for (int row = 2; row <= 6; ++row) {
        const std::string n = std::to_string(row);
        edits.push_back({row, "pppUser1", "user" + n});
        edits.push_back({row, "pppPassword1", "pass" + n});
        edits.push_back({row, "ssid_2.4g", "net" + n + "-2G"});
        edits.push_back({row, "wlanPsk_5g", "key5-row" + n});
        edits.push_back({row, "loid", "loid" + n});
    }
    // One device has its row; the MAC typed in lower case with blanks around it.
    edits.push_back({4, "mac", " 02:50:00:00:00:0a "});
    // A row emptied in the spreadsheet program is no row; the others keep their numbers.
    for (const std::string& column : ParamSheetHeader(config, true))
        edits.push_back({5, column.substr(0, column.find('(')), ""});
    // Row 5 was blanked cell by cell, using each header's text up to '(' as ColumnOf expects; the
    // result is saved under a new name so the pool file stays as exported.
    const std::string edited = temp / "edited.xlsx";
    ASSERT_TRUE(Edited(edits)->Save(edited).Passed());

    std::vector<MasterRow> rows;
    const Problem read = ReadMasterSheet(edited, config, rows);
    ASSERT_TRUE(read.Passed()) << read.message;
    ASSERT_EQ(rows.size(), 4u);
    // Row 5 is gone, but the others keep their spreadsheet numbers, so the gap stays.
    const int numbers[] = {2, 3, 4, 6};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MasterRow& row = rows[i];
        const std::string n = std::to_string(numbers[i]);
        SCOPED_TRACE("row " + n);
        EXPECT_EQ(row.row, numbers[i]);
        EXPECT_EQ(row.values.pppUser[0], "user" + n);
        EXPECT_EQ(row.values.pppPassword[0], "pass" + n);
        EXPECT_EQ(row.values.ssid24g, "net" + n + "-2G");
        EXPECT_EQ(row.values.wlanPsk5g, "key5-row" + n);
        EXPECT_EQ(row.values.loid, "loid" + n);
        EXPECT_EQ(row.values.ssid5g, config.ssid5g) << "a cell nobody edited keeps the prefilled value";
        // The MAC is trimmed and upper-cased on read: " 02:50:00:00:00:0a " becomes
        // "02:50:00:00:00:0A".
        EXPECT_EQ(row.mac, numbers[i] == 4 ? "02:50:00:00:00:0A" : "");
        EXPECT_EQ(row.values.mac, row.mac);
    }
}

TEST_F(MasterSheetTest, ABadRowAnywhereRefusesTheSheetNamingItsRow) {
    const std::string format = "Obtaining excel format information is incorrect!";
    const std::string met = " is invalid. Please check that the following rules are met";
    const std::string ssid24 =
        " ssid_2.4g" + met + ":ssid_2.4G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!";
    // The key rule's text uses another colon character than the SSID rule's, so both are kept as
    // exact texts.
    const std::string key24 = " wlanPsk_2.4g" + met +
                              "：wlanPsk_2.4G must contain 8 to 63 ASCII characters, except special "
                              "characters \\ ' \" ";
    // The cases show the order of checks. Every row's MAC is checked for form, and for duplicates
    // regardless of letter case, before any value rule, so a bad MAC on row 6 wins over a broken
    // rule on row 2. Rules then go row by row, and the first failing row names the refusal. A free
    // row has no MAC, so its message has nothing after "The MAC:". Row 9, holding only a LOID, is
    // read as a row whose empty VLAN is reported as value 0. A changed header gives the format
    // message.
    const struct {
        const char* what;
        std::vector<CellEdit> edits;
        std::string refusal;
    } cases[] = {
        {"a MAC cell that is no MAC",
         {{3, "mac", "02:50:00:00:00"}},
         "The MAC:02:50:00:00:00 on row 3 of the master sheet is not a MAC address!"},
        {"a MAC with dashes, which the batch sheet does not read either",
         {{4, "mac", "02-50-00-00-00-01"}},
         "The MAC:02-50-00-00-00-01 on row 4 of the master sheet is not a MAC address!"},
        {"one MAC on two rows, in two letter cases",
         {{2, "mac", "02:50:00:00:00:0B"}, {3, "mac", "02:50:00:00:00:01"}, {6, "mac", "02:50:00:00:00:0b"}},
         "The MAC:02:50:00:00:00:0B is on rows 2 and 6 of the master sheet!"},
        {"an SSID with a space on a free row",
         {{5, "ssid_2.4g", "my net"}},
         "The MAC:" + ssid24 + "\ncontains a space\nrow 5"},
        {"a short key on a device's row",
         {{4, "mac", "02:50:00:00:00:0B"}, {4, "wlanPsk_2.4g", "short"}},
         "The MAC:02:50:00:00:00:0B" + key24 + "\n5 characters, at least 8\nrow 4"},
        {"a WAN name longer than its field",
         {{6, "WanName1", std::string(64, 'w')}},
         "The MAC: WanName1 is too long: it can hold at most 63 UTF-8 bytes!\nrow 6"},
        {"the first bad row counts",
         {{3, "ssid_2.4g", ""}, {5, "ssid_2.4g", "my net"}},
         "The MAC:" + ssid24 + "\nis empty\nrow 3"},
        {"a bad MAC on a later row before a broken rule on an earlier one",
         {{2, "ssid_2.4g", "my net"}, {6, "mac", "nobody"}},
         "The MAC:nobody on row 6 of the master sheet is not a MAC address!"},
        {"a stray value below the pool is a row of its own",
         {{9, "loid", "x"}},
         "The MAC: vid1 value:0" + met + ":VLAN ID must be an integer ranging from 1 to 4094!\nrow 9"},
        {"a header without Wi-Fi columns", {{1, "ssid_5g", "loid"}}, format},
        {"a header that is not the batch sheet's", {{1, "mac", "device"}}, format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sentinel row 99 shows whether a refusal touched the vector.
        std::vector<MasterRow> rows(1);
        rows[0].row = 99;
        const Problem read = ReadMasterSheet(*Edited(c.edits), config, rows);
        EXPECT_EQ(read.message, c.refusal);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].row, 99) << "a refused sheet gives no rows";
    }
}

TEST_F(MasterSheetTest, ExportRefusals) {
    // Every row carries the configuration's Wi-Fi values, so they have to come back as they were.
    para_info_stu latin1 = config;
    // A value that every row would carry, here with a byte that is not valid UTF-8, is refused at
    // export.
    latin1.wlanPsk24g = "caf\xE9-key";
    const SheetExport not_utf8 = ExportMasterSheet(latin1, 2, kTemplate, temp / "latin1.xlsx");
    EXPECT_FALSE(not_utf8.ok);
    EXPECT_EQ(not_utf8.message,
              "The configuration value wlanPsk_2.4g is not UTF-8 text: it would reach the devices changed "
              "although nobody edited it! Please save the configuration file as UTF-8.");

    // Even when the template is missing, path reports the intended output file.
    const SheetExport no_template = ExportMasterSheet(config, 2, temp / "missing.xlsx", temp / "out.xlsx");
    EXPECT_FALSE(no_template.ok);
    EXPECT_EQ(no_template.path, temp / "out.xlsx");
    EXPECT_EQ(no_template.message, "Failed to load the excel file!");

    // A sheet that could not be read back is not written: the most rows it names load, with the
    // longest values every cell can hold, and one more is refused.
    para_info_stu longest = config;
    // Every field at the longest its rule and field allow, so each row is as large as a row can
    // be.
    longest.wanName[0] = longest.wanName[1] = std::string(63, 'w');
    longest.pppUser[0] = std::string(63, 'u');
    longest.pppPassword[0] = std::string(29, 'p');
    longest.ssid24g = longest.ssid5g = std::string(32, 's');
    longest.wlanPsk24g = longest.wlanPsk5g = std::string(63, 'k');
    longest.loid = std::string(24, 'l');
    longest.loidPassword = std::string(12, 'l');
    longest.ploamPassword = std::string(10, 'p');
    longest.loginPassword = std::string(30, 'x');
    // Asking for CWorkbook::kMaxRows rows is refused, and the message names the largest count that
    // would still read back.
    const SheetExport too_many =
        ExportMasterSheet(longest, CWorkbook::kMaxRows, kTemplate, temp / "huge.xlsx");
    EXPECT_FALSE(too_many.ok);
    const std::string prefix = "A master sheet holds at most ";
    // rfind from position 0 checks that the message starts with the prefix.
    ASSERT_EQ(too_many.message.rfind(prefix, 0), 0u) << too_many.message;
    // stoul takes the leading digits and stops at the space after them.
    const std::size_t most = std::stoul(too_many.message.substr(prefix.size()));
    EXPECT_EQ(too_many.message, prefix + std::to_string(most) + " rows!");
    // One row above the named count is refused too, so the limit is exact at its top.
    EXPECT_FALSE(ExportMasterSheet(longest, most + 1, kTemplate, temp / "huge.xlsx").ok);

    // The named count itself exports and reads back whole, down to the last row's longest key.
    const SheetExport largest = ExportMasterSheet(longest, most, kTemplate, temp / "largest.xlsx");
    ASSERT_TRUE(largest.ok) << largest.message;
    std::vector<MasterRow> rows;
    const Problem read = ReadMasterSheet(largest.path, longest, rows);
    ASSERT_TRUE(read.Passed()) << read.LogText();
    ASSERT_EQ(rows.size(), most);
    EXPECT_EQ(rows.back().values.wlanPsk5g, longest.wlanPsk5g);
}

}  // namespace
}  // namespace provix
