/*
 * Tests the batch parameter sheet: the per-row checks CheckParamSheet runs, the header layout a
 * configuration gives, reading a sheet back and pairing its rows with devices by MAC, and
 * exporting a prefilled sheet. Config builds a dual-band configuration with two WAN groups, and
 * PassingRow turns it into a row that passes every rule. Each rule case changes one or two fields
 * and compares the exact refusal, built by Rule, Control and TooLong. Book builds workbooks in
 * memory from cell texts, while the ParamSheetExport fixture writes into a temporary folder and
 * looks up device Wi-Fi values from a map.
 */
#include "SheetFixtures.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ParamSheet.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The MAC that every rule message names, as PassingRow carries it.
const std::string kMac = "02:50:00:00:00:01";
const std::string kTemplate = std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";

// Dual band; WAN 1 with a VLAN and a PPP account, WAN 2 with neither.
para_info_stu Config() {
    // Dual band with two WAN groups; the layout test shows WAN 1 with VLAN and PPP columns and WAN
    // 2 with its name only. Values stay texts, so "0012" keeps its leading zeros.
    para_info_stu config;
    config.dualBand = 1;
    config.wanCount = 2;
    config.wanName[0] = "1_INTERNET";
    config.vid[0] = "100";
    config.channelMode[0] = "2";
    config.pppUser[0] = "user";
    config.pppPassword[0] = "pass";
    config.wanName[1] = "2_TR069";
    config.vid[1] = "0";
    config.channelMode[1] = "1";
    config.loid = "0012";
    config.loidPassword = "lp";
    config.ploamPassword = "ploam";
    config.loginPassword = "admin";
    return config;
}

para_info_stu PassingRow() {
    // A row as ReadParamSheet gives it: channelMode and dualBand have no column and stay empty,
    // and each Wi-Fi value passes its rule, so every case breaks only what it changes.
    para_info_stu row = Config();
    row.mac = kMac;
    row.channelMode = {};
    row.dualBand = 0;
    row.ssid5g = "net5";
    row.wlanPsk5g = "key5key5";
    row.ssid24g = "net2";
    row.wlanPsk24g = "key2key2";
    return row;
}

// Concatenates unit the given number of times; zero or fewer times give an empty string.
std::string Repeat(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

const std::string kCjk = "\xE4\xB8\xAD";        // U+4E2D
const std::string kU0800 = "\xE0\xA0\x80";      // 3 bytes, not CJK
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair, counted 3 + 3

// Builds the exact refusal of rule 1 to 12 for the row whose MAC is mac. k numbers the WAN group
// from 1, and value is the VLAN as parsed, so "abc" and "" both appear as 0. The numbering follows
// the order the checks run, which the ordering cases rely on. An unknown number gives an empty
// string, which the cases read as a pass.
std::string Rule(int rule, const std::string& mac = kMac, int k = 1, int value = 0) {
    const std::string m = "The MAC:" + mac;
    const std::string met = " is invalid. Please check that the following rules are met";
    // The texts are compared byte for byte, so the colon character that differs between rules and
    // the joined "loidis" stay as they stand.
    switch (rule) {
        case 1:
            return m + " vid" + std::to_string(k) + " value:" + std::to_string(value) + met +
                   ":VLAN ID must be an integer ranging from 1 to 4094!";
        case 2:
            return m + " pppUser" + std::to_string(k) + met +
                   ":userName must contain 1 to 63 characters, except special characters &`()|\\<>;'\"";
        case 3:
            return m + " pppPassword" + std::to_string(k) + met +
                   ":must contain 1 to 29 characters, except special characters &`()|\\<>;'\"";
        case 4:
            return m + " ssid_5g" + met +
                   ":ssid_5G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!";
        case 5:
            return m + " ssid_2.4g" + met +
                   ":ssid_2.4G must contain 1 to 32 UTF-8 bytes.except Chinese or empty!";
        case 6:
            return m + " wlanPsk_5g" + met +
                   ":wlanPsk_5G must contain 8 to 63 ASCII characters, except special characters \\ ' \" ";
        case 7:
            return m + " wlanPsk_2.4g" + met +
                   "：wlanPsk_2.4G must contain 8 to 63 ASCII characters, except special characters \\ ' \" ";
        case 8:
            return m + " loidis" + met +
                   "：loid contains a maximum of 24 characters, including digits, uppercase and lowercase "
                   "letters, and special characters  `~!@#$%^&*()_+-=[]\\{}|;':\"<>,./";
        case 9:
            return m + " loidPassword" + met +
                   "：to enter the loidPassword, you must first enter loid;The 'loidPassword' support 12 "
                   "characters, including digits, letters, and special characters.:-_/@;";
        case 10:
            // Rule 10 has no rule text, and no cause line follows it.
            return m + " to set loidPassword, you must set loid first.";
        case 11:
            return m + " ploamPassword" + met +
                   "：ploamPassword must contain 1 to 10 characters, including digits, letters, and special "
                   "characters .:-_/@";
        case 12:
            return m + " loginPassword" + met +
                   "：loginPassword must contain 1 to 30 ASCII characters without spaces,not allowed blank "
                   "space!";
    }
    return {};
}

// The refusal for a control character, naming the column by its header text.
std::string Control(const std::string& column) {
    return "The MAC:" + kMac + " " + column +
           " is invalid. Please check that the following rules are met:it must not contain control "
           "characters such as line breaks or tabs!";
}

// The refusal for a value that passes its rule but is longer than its field holds, counted in
// UTF-8 bytes.
std::string TooLong(const std::string& column, int limit) {
    return "The MAC:" + kMac + " " + column + " is too long: it can hold at most " + std::to_string(limit) +
           " UTF-8 bytes!";
}

// 2024-03-05 14:07:09
std::tm MarchFifth() {
    // std::tm counts years from 1900 and months from zero; ParamSheetPath prints these fields into
    // the sheet's file name.
    std::tm when{};
    when.tm_year = 124;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    return when;
}

TEST(CheckParamSheet, RulesWithTheirBoundariesAndMessages) {
    using Change = std::function<void(para_info_stu&)>;
    // Each case changes a copy of PassingRow. The VLAN is read as a leading integer: blanks and a
    // sign before the digits, and text after them, pass, while no digits give 0, refused as value
    // 0; 1 and 4094 are the ends of the range. Most limits count UTF-8 bytes, so 21 CJK characters
    // of 3 bytes make 63 and pass, while 22 make 66. Wi-Fi keys and the login password count
    // characters and take ASCII only, and a byte that is not UTF-8 is named as U+FFFD. An emoji
    // counts 6, so 5 make 30 and 6 make 36.
    const struct {
        const char* what;
        Change change;
        std::string message;  // "" passes
        // When set, the expected text is the message, a line break, then this cause.
        std::string cause{};  // the line after a rule's message that names what broke it
    } cases[] = {
        {"the prefilled row", [](auto&) {}, ""},
        {"vid 1", [](auto& r) { r.vid[0] = "1"; }, ""},
        {"vid 4094", [](auto& r) { r.vid[0] = "4094"; }, ""},
        {"vid with text after its digits", [](auto& r) { r.vid[0] = "100abc"; }, ""},
        {"vid with blanks and sign", [](auto& r) { r.vid[0] = "  +7"; }, ""},
        {"vid 0", [](auto& r) { r.vid[0] = "0"; }, Rule(1, kMac, 1, 0)},
        {"vid without digits", [](auto& r) { r.vid[0] = "abc"; }, Rule(1, kMac, 1, 0)},
        {"vid 4095", [](auto& r) { r.vid[0] = "4095"; }, Rule(1, kMac, 1, 4095)},
        {"vid negative", [](auto& r) { r.vid[0] = "-5"; }, Rule(1, kMac, 1, -5)},
        {"empty vid", [](auto& r) { r.vid[0] = ""; }, Rule(1, kMac, 1, 0)},
        {"group 2 has no VLAN to test", [](auto& r) { r.vid[1] = "junk"; }, ""},
        {"user of 63 bytes", [](auto& r) { r.pppUser[0] = std::string(63, 'u'); }, ""},
        {"user of 21 CJK characters (63 bytes)", [](auto& r) { r.pppUser[0] = Repeat(kCjk, 21); }, ""},
        {"user of 64 bytes", [](auto& r) { r.pppUser[0] = std::string(64, 'u'); }, Rule(2),
         "64 bytes, at most 63"},
        {"user of 22 CJK characters", [](auto& r) { r.pppUser[0] = Repeat(kCjk, 22); }, Rule(2),
         "66 bytes, at most 63"},
        {"empty user", [](auto& r) { r.pppUser[0] = ""; }, Rule(2), "is empty"},
        {"user with a semicolon", [](auto& r) { r.pppUser[0] = "a;b"; }, Rule(2), "contains ; (not allowed)"},
        {"user with a backquote", [](auto& r) { r.pppUser[0] = "a`b"; }, Rule(2), "contains ` (not allowed)"},
        {"password of 29 bytes", [](auto& r) { r.pppPassword[0] = std::string(29, 'p'); }, ""},
        {"password of 30 bytes", [](auto& r) { r.pppPassword[0] = std::string(30, 'p'); }, Rule(3),
         "30 bytes, at most 29"},
        {"password with a quote", [](auto& r) { r.pppPassword[0] = "a'b"; }, Rule(3),
         "contains ' (not allowed)"},
        {"ssid of 32 ASCII characters", [](auto& r) { r.ssid5g = std::string(32, 's'); }, ""},
        {"ssid of 16 two-byte characters", [](auto& r) { r.ssid5g = Repeat("\xC3\xA9", 16); }, ""},
        {"ssid of 5 emoji (30 bytes)", [](auto& r) { r.ssid5g = Repeat(kEmoji, 5); }, ""},
        {"ssid of 6 emoji (36 bytes)", [](auto& r) { r.ssid5g = Repeat(kEmoji, 6); }, Rule(4),
         "36 bytes, at most 32"},
        {"ssid of 33 ASCII characters", [](auto& r) { r.ssid5g = std::string(33, 's'); }, Rule(4),
         "33 bytes, at most 32"},
        {"ssid of 11 three-byte characters", [](auto& r) { r.ssid5g = Repeat(kU0800, 11); }, Rule(4),
         "33 bytes, at most 32"},
        {"ssid with a space", [](auto& r) { r.ssid5g = "my net"; }, Rule(4), "contains a space"},
        {"empty ssid", [](auto& r) { r.ssid5g = ""; }, Rule(4), "is empty"},
        {"ssid with a CJK character", [](auto& r) { r.ssid5g = "net" + kCjk; }, Rule(4),
         "contains the Chinese character " + kCjk},
        {"ssid with an ideographic full stop", [](auto& r) { r.ssid5g = "net\xE3\x80\x82"; }, Rule(4),
         "contains the Chinese character \xE3\x80\x82"},
        {"2.4 GHz ssid with a space", [](auto& r) { r.ssid24g = " "; }, Rule(5), "contains a space"},
        {"key of 8 characters", [](auto& r) { r.wlanPsk5g = "12345678"; }, ""},
        {"key of 63 characters", [](auto& r) { r.wlanPsk5g = std::string(63, 'k'); }, ""},
        {"key of 7 characters", [](auto& r) { r.wlanPsk5g = "1234567"; }, Rule(6),
         "7 characters, at least 8"},
        {"key of 64 characters", [](auto& r) { r.wlanPsk5g = std::string(64, 'k'); }, Rule(6),
         "64 characters, at most 63"},
        {"key with a backslash", [](auto& r) { r.wlanPsk5g = "1234\\5678"; }, Rule(6),
         "contains \\ (not allowed)"},
        {"key with a non-ASCII character", [](auto& r) { r.wlanPsk5g = "12345678\xC3\xA9"; }, Rule(6),
         "contains U+00E9 (not allowed)"},
        {"key with a byte that is no UTF-8", [](auto& r) { r.wlanPsk5g = "12345678\xFF"; }, Rule(6),
         "contains U+FFFD (not allowed)"},
        {"2.4 GHz key with a quote", [](auto& r) { r.wlanPsk24g = "1234\"5678"; }, Rule(7),
         "contains \" (not allowed)"},
        {"loid with every allowed special character",
         [](auto& r) { r.loid = "`~!@#$%^&*()_+-=[]\\{}|;':\"<>,./"; }, Rule(8), "31 bytes, at most 24"},
        {"loid of 24 characters", [](auto& r) { r.loid = "`~!@#$%^&*()_+-=[]\\{}|;'"; }, ""},
        {"loid of 25 characters", [](auto& r) { r.loid = std::string(25, 'L'); }, Rule(8),
         "25 bytes, at most 24"},
        {"loid with a question mark", [](auto& r) { r.loid = "ab?"; }, Rule(8), "contains ? (not allowed)"},
        {"empty loid and loid password", [](auto& r) { r.loid = r.loidPassword = ""; }, ""},
        {"loid password of 12 characters", [](auto& r) { r.loidPassword = "aZ9.:-_/@aZ9"; }, ""},
        {"loid password of 13 characters", [](auto& r) { r.loidPassword = std::string(13, 'p'); }, Rule(9),
         "13 bytes, at most 12"},
        {"loid password with a hash", [](auto& r) { r.loidPassword = "a#"; }, Rule(9),
         "contains # (not allowed)"},
        {"loid password without loid", [](auto& r) { r.loid = ""; }, Rule(10)},
        {"empty ploam password", [](auto& r) { r.ploamPassword = ""; }, ""},
        {"ploam password of 10 characters", [](auto& r) { r.ploamPassword = "0123456789"; }, ""},
        {"ploam password of 11 characters", [](auto& r) { r.ploamPassword = "01234567890"; }, Rule(11),
         "11 bytes, at most 10"},
        {"ploam password with a blank", [](auto& r) { r.ploamPassword = "a b"; }, Rule(11),
         "contains a space"},
        {"login password of 30 characters", [](auto& r) { r.loginPassword = std::string(30, 'x'); }, ""},
        {"empty login password", [](auto& r) { r.loginPassword = ""; }, Rule(12), "is empty"},
        {"login password of 31 characters", [](auto& r) { r.loginPassword = std::string(31, 'x'); }, Rule(12),
         "31 characters, at most 30"},
        {"login password with a blank", [](auto& r) { r.loginPassword = "ad min"; }, Rule(12),
         "contains a space"},
        {"login password with a non-ASCII character", [](auto& r) { r.loginPassword = "\xC3\xA9"; }, Rule(12),
         "contains U+00E9 (not allowed)"},
        {"vid breaks before loid", [](auto& r) { r.vid[0] = "0", r.loid = "?"; }, Rule(1, kMac, 1, 0)},
        {"user breaks before the 2.4 GHz ssid", [](auto& r) { r.pppUser[0] = "", r.ssid24g = ""; }, Rule(2),
         "is empty"},
        {"5 GHz ssid before 2.4 GHz ssid before keys",
         [](auto& r) { r.ssid5g = r.ssid24g = r.wlanPsk5g = ""; }, Rule(4), "is empty"},
        {"the 2.4 GHz ssid before the 5 GHz key", [](auto& r) { r.ssid24g = r.wlanPsk5g = ""; }, Rule(5),
         "is empty"},
        {"a WAN name longer than its field", [](auto& r) { r.wanName[0] = std::string(64, 'w'); },
         TooLong("WanName1", 63)},
        {"a VLAN text that passes its rule but not its field",
         [](auto& r) { r.vid[0] = "7" + std::string(63, ' '); }, TooLong("vid1", 63)},
        {"a MAC text longer than its field", [](auto& r) { r.mac = std::string(64, 'M'); },
         "The MAC:" + std::string(64, 'M') + " mac is too long: it can hold at most 63 UTF-8 bytes!"},
        {"a tab in a VLAN", [](auto& r) { r.vid[0] = " \t+7"; }, Control("vid1")},
        {"a carriage return in a WAN name", [](auto& r) { r.wanName[1] = "2_TR\r069"; }, Control("WanName2")},
        {"a line break in a PPP user", [](auto& r) { r.pppUser[0] = "us\ner"; }, Control("pppUser1")},
        {"a tab in a Wi-Fi key", [](auto& r) { r.wlanPsk5g = "1234\t5678"; }, Control("wlanPsk_5g")},
        {"a DEL in the LOID",
         [](auto& r) {
             // Split after the escape because a hex escape takes every hex digit that follows it:
             // "\x7F12" would be read as one escape, not DEL followed by "12".
             r.loid =
                 "00\x7F"
                 "12";
         },
         Control("loid")},
        {"a NUL in the login password", [](auto& r) { r.loginPassword = "adm"s + '\0' + "in"; },
         Control("loginPassword")},
        {"a control character comes before the rules", [](auto& r) { r.vid[0] = "0", r.ssid24g = "a\x1b"; },
         Control("ssid_2.4g")},
        {"the MAC only pairs the row and is not tested", [](auto& r) { r.mac += "\n"; }, ""},
        {"a rule's message comes before the length",
         [](auto& r) { r.wanName[0] = std::string(64, 'w'), r.loginPassword = ""; }, Rule(12), "is empty"},
    };
    // When several fields break, the lowest rule number wins: VLAN before LOID, user before the
    // 2.4 GHz SSID, 5 GHz before 2.4 GHz SSID before the keys. Control characters are looked for
    // before any rule, field lengths only after every rule passes, and the MAC text is not checked
    // at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        para_info_stu row = PassingRow();
        c.change(row);
        // The configuration shapes which columns exist, and true says the sheet has Wi-Fi columns;
        // a refusal stops at the first broken check.
        const Problem check = CheckParamSheet({row}, Config(), true);
        // A check passes exactly when the expected message is empty.
        EXPECT_EQ(check.Passed(), c.message.empty());
        EXPECT_EQ(check.message, c.cause.empty() ? c.message : c.message + "\n" + c.cause);
    }
}

TEST(CheckParamSheet, LayoutDecidesWhatIsTested) {
    para_info_stu row = PassingRow();
    // With no Wi-Fi columns, the empty SSIDs and keys are not tested.
    row.ssid5g = row.ssid24g = row.wlanPsk5g = row.wlanPsk24g = "";
    EXPECT_TRUE(CheckParamSheet({row}, Config(), false).Passed()) << "no Wi-Fi columns, nothing to test";

    para_info_stu single = Config();
    single.dualBand = 0;
    // A single-band configuration tests only the 2.4 GHz pair, so the row's empty 5 GHz values
    // pass.
    row.ssid24g = "net";
    row.wlanPsk24g = "12345678";
    EXPECT_TRUE(CheckParamSheet({row}, single, true).Passed()) << "a single-band sheet has no 5 GHz columns";

    para_info_stu one_group = PassingRow();
    // The row's own wanCount, not the configuration's, sets how many groups are tested: 1 catches
    // the VLAN of 0, and 0 tests no group.
    one_group.wanCount = 1;
    one_group.vid[0] = "0";
    EXPECT_EQ(CheckParamSheet({one_group}, Config(), true).message, Rule(1, kMac, 1, 0));
    one_group.wanCount = 0;
    EXPECT_TRUE(CheckParamSheet({one_group}, Config(), true).Passed())
        << "groups the header lacks are not tested";

    // Rows in order, each named by its own MAC text.
    para_info_stu second = PassingRow();
    second.mac = "02:50:00:00:00:02";
    second.wlanPsk24g = "short";
    // Rows are checked in order; the first row passes, so the refusal names the second row's MAC
    // with the key's cause.
    EXPECT_EQ(CheckParamSheet({PassingRow(), second}, Config(), true).message,
              Rule(7, second.mac) + "\n5 characters, at least 8");
    // No rows, nothing to refuse.
    EXPECT_TRUE(CheckParamSheet({}, Config(), true).Passed());
}

TEST(ParamSheetLayout, HeaderColumnsFollowTheConfiguration) {
    // No WAN groups and single band: true adds only the 2.4 GHz pair, between the MAC and the LOID
    // columns.
    para_info_stu bare;
    EXPECT_EQ(ParamSheetHeader(bare, false),
              (std::vector<std::string>{"mac(*This column cannot be modified*)", "loid", "loidPassword",
                                        "ploamPassword", "loginPassword"}));
    EXPECT_EQ(ParamSheetHeader(bare, true),
              (std::vector<std::string>{"mac(*This column cannot be modified*)", "ssid_2.4g", "wlanPsk_2.4g",
                                        "loid", "loidPassword", "ploamPassword", "loginPassword"}));
    // Dual band puts the 5 GHz pair before the 2.4 GHz pair; WAN 2 has its name only, and both WAN
    // names carry the not-modifiable mark.
    EXPECT_EQ(
        ParamSheetHeader(Config(), true),
        (std::vector<std::string>{
            "mac(*This column cannot be modified*)", "WanName1(*This column cannot be modified*)", "vid1",
            "pppUser1", "pppPassword1", "WanName2(*This column cannot be modified*)", "ssid_5g", "wlanPsk_5g",
            "ssid_2.4g", "wlanPsk_2.4g", "loid", "loidPassword", "ploamPassword", "loginPassword"}));
    // The file name is relative, with the time fields in order, two digits each except the year.
    EXPECT_EQ(ParamSheetPath(MarchFifth()), "ModifyExcel/ExcelFiels2024-03-05-14-07-09.xlsx");
}

// A workbook with the given header row and data rows, every cell an inline string.
std::unique_ptr<CWorkbook> Book(const std::vector<std::vector<std::string>>& rows) {
    // Rows are numbered from 1, and cells carry no reference, so the tests rely on them being read
    // as consecutive columns from the first. Texts go in unescaped, so they must hold no XML
    // markup characters.
    std::string xml;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            xml += "<c t=\"inlineStr\"><is><t>" + rows[r][c] + "</t></is></c>";
        xml += "</row>";
    }
    auto book = std::make_unique<CWorkbook>();
    // Loaded from memory, so no file is written.
    const Problem loaded = book->LoadFromBytes(test::Archive(test::WorkbookParts(
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + xml +
        "</sheetData></worksheet>")));
    EXPECT_TRUE(loaded.Passed()) << loaded.LogText();
    return book;
}

TEST(ParamSheetLayout, WanGroupsAreCountedUntilTheFirstIncompleteOne) {
    para_info_stu config;
    // With every vid "1", each group needs its VLAN column, and with channelMode "2", group 2 also
    // needs pppUser2 and pppPassword2, as the cases show.
    config.wanCount = 10;
    for (std::size_t k = 0; k < 10; ++k)
        config.vid[k] = "1";
    config.channelMode[1] = "2";
    std::vector<std::string> ten = {"mac"};
    for (int k = 1; k <= 10; ++k) {
        // Names carry a suffix, since a WanName header matches by its start.
        ten.push_back("WanName" + std::to_string(k) + "(x)");
        ten.push_back("vid" + std::to_string(k));
        if (k == 2) {
            ten.push_back("pppUser2");
            ten.push_back("pppPassword2");
        }
    }
    // Counting stops at the first group whose needed columns are missing, so a broken group 2
    // leaves 1. VLAN headers must match whole, so "vid1 " counts nothing, and numbering must begin
    // at 1.
    const struct {
        const char* what;
        std::vector<std::string> header;
        int groups;
    } cases[] = {
        {"ten complete groups", ten, 10},
        {"group 2 lacks its VLAN", {"mac", "WanName1", "vid1", "WanName2", "pppUser2", "pppPassword2"}, 1},
        {"group 2 lacks its PPP password", {"mac", "WanName1", "vid1", "WanName2", "vid2", "pppUser2"}, 1},
        {"VLAN headers compare whole", {"mac", "WanName1", "vid1 "}, 0},
        {"names compare by their start", {"mac", "WanName1-anything", "vid1"}, 1},
        {"no WAN group", {"mac", "loid"}, 0},
        {"group numbers in order", {"mac", "WanName2", "vid2"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A book holding only the header row.
        EXPECT_EQ(CountWanGroups(*Book({c.header}), config), c.groups);
    }
}

TEST(ParamSheetLayout, ReadGivesEachDeviceTheRowOfItsMac) {
    const para_info_stu config = Config();
    std::vector<std::string> header = ParamSheetHeader(config, true);
    header[8] = "SSID 2.4";  // only the first header after the groups is looked at
    // The first data row belongs to ...02 with VLAN 9; the second, a copy, belongs to ...01 with
    // VLAN 100.
    std::vector<std::string> first = {
        "02:50:00:00:00:02", "w1", "9", "u", "p", "w2", "s5", "k5", "s2", "k2", "l", "lp", "pl", "lg"};
    std::vector<std::string> second = first;
    second[0] = "02:50:00:00:00:01";
    second[2] = "100";
    const auto book = Book({header, first, second});

    // One stale entry beforehand shows that the result replaces the vector's contents rather than
    // adding to them.
    std::vector<para_info_stu> rows(1);
    // Devices are listed with ...01 first, so the result follows the device order, not the
    // sheet's.
    const Problem read =
        ReadParamSheet(*book, config, {"02:50:00:00:00:01", "02:50:00:00:00:02"}, true, rows);
    ASSERT_TRUE(read.Passed()) << read.message;
    ASSERT_EQ(rows.size(), 2u) << "one record per device";
    EXPECT_EQ(rows[0].mac, "02:50:00:00:00:01") << "the first device's row is the sheet's second";
    EXPECT_EQ(rows[0].vid[0], "100");
    EXPECT_EQ(rows[1].mac, "02:50:00:00:00:02");
    // wanCount comes from the groups the header holds, here 2.
    EXPECT_EQ(rows[1].wanCount, 2);
    EXPECT_EQ(rows[1].wanName[0], "w1");
    EXPECT_EQ(rows[1].vid[0], "9");
    EXPECT_EQ(rows[1].pppUser[0], "u");
    EXPECT_EQ(rows[1].pppPassword[0], "p");
    EXPECT_EQ(rows[1].wanName[1], "w2");
    EXPECT_EQ(rows[1].vid[1], "") << "group 2 has no VLAN column";
    EXPECT_EQ(rows[1].ssid5g, "s5");
    EXPECT_EQ(rows[1].wlanPsk5g, "k5");
    EXPECT_EQ(rows[1].ssid24g, "s2");
    EXPECT_EQ(rows[1].wlanPsk24g, "k2");
    EXPECT_EQ(rows[1].loid, "l");
    EXPECT_EQ(rows[1].loidPassword, "lp");
    EXPECT_EQ(rows[1].ploamPassword, "pl");
    EXPECT_EQ(rows[1].loginPassword, "lg");
    // channelMode and dualBand have no column and stay empty.
    EXPECT_TRUE(rows[1].channelMode[0].empty() && rows[1].dualBand == 0);

    // Without Wi-Fi columns the Wi-Fi cells are taken as LOID and passwords, by position.
    const auto one = Book({header, first});
    ASSERT_TRUE(ReadParamSheet(*one, config, {"02:50:00:00:00:02"}, false, rows).Passed());
    EXPECT_EQ(rows[0].ssid5g, "");
    EXPECT_EQ(rows[0].loid, "s5");
    // The flag comes from the header: the full layout has it even with index 8 renamed, and the
    // layout built without Wi-Fi does not.
    EXPECT_TRUE(HeaderHasWifiColumns(*book, config));
    EXPECT_FALSE(HeaderHasWifiColumns(*Book({ParamSheetHeader(config, false)}), config));

    // A group the header lacks moves the later columns to the left.
    std::vector<std::string> short_header = {"mac",      "WanName1",     "vid1",
                                             "pppUser1", "pppPassword1", "WanName 2"};
    // "WanName 2", with its blank, matches no group, so only group 1 counts and later columns
    // shift left: index 5, "w2", is read as the LOID.
    ASSERT_TRUE(
        ReadParamSheet(*Book({short_header, first}), config, {"02:50:00:00:00:02"}, false, rows).Passed());
    EXPECT_EQ(rows[0].wanCount, 1);
    EXPECT_EQ(rows[0].wanName[1], "");
    EXPECT_EQ(rows[0].loid, "w2");

    // Failures must leave the vector as it was, so it holds PassingRow beforehand.
    rows.assign(1, PassingRow());
    const Problem no_header =
        ReadParamSheet(*Book({{"MAC"}, first}), config, {"02:50:00:00:00:02"}, false, rows);
    EXPECT_FALSE(no_header.Passed());
    EXPECT_EQ(no_header.message, "Obtaining excel format information is incorrect!");
    // A missing file gives the same format message as a wrong header.
    const Problem no_file = ReadParamSheet("/nonexistent.xlsx", config, {"02:50:00:00:00:02"}, false, rows);
    EXPECT_FALSE(no_file.Passed());
    EXPECT_EQ(no_file.message, "Obtaining excel format information is incorrect!");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], PassingRow()) << "a failed read keeps the rows it had";
}

// A sheet re-sorted in the spreadsheet program, a device missing from a second scan or devices given
// in another order must never give one device another's accounts.
TEST(ParamSheetLayout, RowsArePairedWithDevicesByTheirMacCell) {
    const para_info_stu config = Config();
    // Without Wi-Fi columns, the last four headers are loid, loidPassword, ploamPassword and
    // loginPassword, so size - 4 is the LOID's column.
    const std::vector<std::string> header = ParamSheetHeader(config, false);
    const std::string a = "02:50:00:00:00:0A";
    const std::string b = "02:50:00:00:00:0B";
    const std::string c = "02:50:00:00:00:0C";
    // Each row's LOID names its device, so a wrong pairing shows.
    const auto row = [&](const std::string& mac, const std::string& loid) {
        // A row with only its MAC and LOID set; its other cells are empty.
        std::vector<std::string> cells(header.size());
        cells[0] = mac;
        cells[header.size() - 4] = loid;
        return cells;
    };
    // A row of empty cells, which is skipped as no row.
    const std::vector<std::string> blank(header.size());
    // With subset, rows of devices not selected, including texts that are no MAC, are counted into
    // aside instead of refused. A selected device without a row, a MAC on two rows, and values
    // without a MAC are refused either way. MACs are compared after trimming blanks and ignoring
    // letter case.
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> devices;
        std::string refusal;  // empty: each device gets the row of its own MAC
        bool subset = false;  // rows of other devices are set aside
        std::size_t aside = 0;
    } cases[] = {
        {"in order", {row(a, "A"), row(b, "B"), row(c, "C")}, {a, b, c}, ""},
        {"sheet re-sorted", {row(c, "C"), row(a, "A"), row(b, "B")}, {a, b, c}, ""},
        {"devices reordered", {row(a, "A"), row(b, "B"), row(c, "C")}, {c, a, b}, ""},
        {"other letter case and blanks", {row(" 02:50:00:00:00:0a", "A"), row(b, "B")}, {a, b}, ""},
        {"emptied rows between", {row(a, "A"), blank, blank, row(b, "B")}, {a, b}, ""},
        {"device without a row",
         {row(a, "A"), row(c, "C")},
         {a, b, c},
         "The MAC:" + b + " has no row in the batch sheet!"},
        {"row of a device not selected",
         {row(a, "A"), row(b, "B"), row(c, "C")},
         {a, c},
         "The MAC:" + b + " in the batch sheet is not a selected device!"},
        {"row of no device",
         {row(a, "A"), row("02:50:00:00:00", "X")},
         {a},
         "The MAC:02:50:00:00:00 in the batch sheet is not a selected device!"},
        {"two rows for one device",
         {row(a, "A"), row(b, "B"), row(a, "A2")},
         {a, b},
         "The MAC:" + a + " has more than one row in the batch sheet!"},
        {"values without a MAC",
         {row(a, "A"), row("", "B")},
         {a},
         "A row of the batch sheet has values but no MAC!"},
        // One master sheet for a part of its devices: the others' rows are counted, not refused.
        {"subset of a master sheet", {row(c, "C"), row(a, "A"), row(b, "B")}, {a, c}, "", true, 1},
        {"subset with a row of no device",
         {row(a, "A"), row("02:50:00:00:00", "X"), row(b, "B")},
         {b},
         "",
         true,
         2},
        {"subset of every row", {row(a, "A"), row(b, "B")}, {b, a}, "", true, 0},
        {"subset, device without a row",
         {row(a, "A"), row(c, "C")},
         {a, b},
         "The MAC:" + b + " has no row in the batch sheet!",
         true},
        {"subset, two rows for one device",
         {row(a, "A"), row(b, "B"), row(a, "A2")},
         {a},
         "The MAC:" + a + " has more than one row in the batch sheet!",
         true},
        {"subset, values without a MAC",
         {row(a, "A"), row("", "B")},
         {a},
         "A row of the batch sheet has values but no MAC!",
         true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        std::vector<std::vector<std::string>> cells = {header};
        cells.insert(cells.end(), test_case.rows.begin(), test_case.rows.end());
        // PassingRow shows that a refusal leaves the vector alone, and 99 shows that aside is
        // written; passing nullptr makes other devices' rows a refusal.
        std::vector<para_info_stu> rows(1, PassingRow());
        std::size_t aside = 99;
        const Problem read = ReadParamSheet(*Book(cells), config, test_case.devices, false, rows,
                                            test_case.subset ? &aside : nullptr);
        EXPECT_EQ(read.message, test_case.refusal);
        EXPECT_EQ(read.Passed(), test_case.refusal.empty());
        if (!read.Passed()) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], PassingRow()) << "a refused sheet gives no rows";
            continue;
        }
        // One record per device, in device order. Each LOID is the last character of its device's
        // MAC, so "02:50:00:00:00:0C" must get "C" wherever its row stood.
        ASSERT_EQ(rows.size(), test_case.devices.size());
        if (test_case.subset)
            EXPECT_EQ(aside, test_case.aside);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].loid, std::string(1, test_case.devices[i].back())) << test_case.devices[i];
    }
}

class ParamSheetExport : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is made for each test and destroyed in TearDown by resetting the optional.
        temp.emplace("param-sheet", ::testing::TempDir());
        // File names are appended to folder directly, so its text is expected to end with a
        // separator.
        folder = temp->Path();
        // The last four texts are the 2.4 GHz SSID, 5 GHz SSID, 2.4 GHz key and 5 GHz key, as the
        // read-back shows; the blanks and tabs around the first device's values test the trimming
        // on export.
        stored["02:50:00:00:00:01"] = {
            "02:50:00:00:00:01", "", 0, 0, 0, " net2 ", "net5\t", "\tkey2", "key5 "};
        stored["02:50:00:00:00:02"] = {"02:50:00:00:00:02", "", 0, 0, 0, "b2", "b5", "k2", "k5"};
        // No 5 GHz SSID: an export whose first device is this one gets no Wi-Fi columns.
        stored["02:50:00:00:00:03"] = {"02:50:00:00:00:03", "", 0, 0, 0, "only2", "", "k", ""};
    }
    void TearDown() override { temp.reset(); }

    DeviceInfoLookup Lookup() {
        // An unknown MAC gets a default-built record.
        return [this](const std::string& mac) {
            const auto it = stored.find(mac);
            return it == stored.end() ? ap_info_stu() : it->second;
        };
    }

    std::optional<test::TempFolder> temp;
    std::string folder;
    std::map<std::string, ap_info_stu> stored;
    // A fixed time gives a fixed file name, so a second export lands on the same path.
    const std::tm when = MarchFifth();
};

TEST_F(ParamSheetExport, WritesThePrefilledSheetThatReadsBack) {
    const SelectionQueue devices = {{"02:50:00:00:00:02"}, {"02:50:00:00:00:01"}};
    const para_info_stu config = Config();
    // Devices go into the sheet in the queue's order: ...02 on row 2, ...01 on row 3.
    const SheetExport exported = ExportParamSheet(config, devices, Lookup(), when, kTemplate, folder);
    ASSERT_TRUE(exported.ok) << exported.message;
    // The folder takes the place of the relative ModifyExcel/ part of ParamSheetPath.
    EXPECT_EQ(exported.path, folder + "ExcelFiels2024-03-05-14-07-09.xlsx");
    EXPECT_TRUE(exported.wifi_columns);

    CWorkbook book;
    const Problem loaded = book.Load(exported.path);
    ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
    const std::vector<std::string> header = ParamSheetHeader(config, true);
    for (std::size_t c = 0; c < header.size(); ++c)
        EXPECT_EQ(book.ReadStr(0, static_cast<int>(c)), header[c]);
    // Nothing lies to the right of the header.
    EXPECT_EQ(book.ReadStr(0, static_cast<int>(header.size())), "");
    // The header plus one row per device.
    EXPECT_EQ(book.RowCount(), 3);

    std::vector<para_info_stu> rows;
    // The Wi-Fi flag is read from the sheet itself.
    ASSERT_TRUE(ReadParamSheet(exported.path, config, {"02:50:00:00:00:02", "02:50:00:00:00:01"},
                               HeaderHasWifiColumns(book, config), rows)
                    .Passed());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mac, "02:50:00:00:00:02");
    EXPECT_EQ(rows[0].ssid24g, "b2");
    EXPECT_EQ(rows[1].ssid24g, "net2") << "stored texts lose their surrounding blanks";
    EXPECT_EQ(rows[1].ssid5g, "net5");
    EXPECT_EQ(rows[1].wlanPsk24g, "key2");
    EXPECT_EQ(rows[1].wlanPsk5g, "key5");
    for (const para_info_stu& row : rows) {
        // The configuration's WAN, VLAN, PPP, LOID and login values are prefilled on every row.
        EXPECT_EQ(row.wanName, config.wanName);
        EXPECT_EQ(row.vid[0], "100");
        EXPECT_EQ(row.pppUser[0], "user");
        EXPECT_EQ(row.loid, "0012") << "text stays text";
        EXPECT_EQ(row.loginPassword, "admin");
    }

    // A second export in the same second replaces the first.
    const SheetExport again =
        ExportParamSheet(config, {{"02:50:00:00:00:03"}}, Lookup(), when, kTemplate, folder);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.path, exported.path);
    EXPECT_FALSE(again.wifi_columns) << "the first device has no 5 GHz SSID";
    // The replaced file holds the header and the single new device.
    ASSERT_TRUE(book.Load(again.path).Passed());
    EXPECT_EQ(book.RowCount(), 2);
    EXPECT_EQ(book.ReadStr(1, 0), "02:50:00:00:00:03");
    EXPECT_FALSE(HeaderHasWifiColumns(book, config));
}

TEST_F(ParamSheetExport, FailuresNameTheFileAndSayWhy) {
    // The missing template fails, but path already names the timestamped sheet.
    const SheetExport no_template =
        ExportParamSheet(Config(), {{"02:50:00:00:00:01"}}, Lookup(), when, folder + "missing.xlsx", folder);
    EXPECT_FALSE(no_template.ok);
    EXPECT_EQ(no_template.path, folder + "ExcelFiels2024-03-05-14-07-09.xlsx")
        << "the sheet path is set first";
    EXPECT_EQ(no_template.message, "Failed to load the excel file!");

    // An output folder that does not exist gives the same message.
    const SheetExport no_folder =
        ExportParamSheet(Config(), {{"02:50:00:00:00:01"}}, Lookup(), when, kTemplate, folder + "nowhere/");
    EXPECT_FALSE(no_folder.ok);
    EXPECT_EQ(no_folder.message, "Failed to load the excel file!");

    std::vector<ZipPart> sheetless = test::WorkbookParts("<worksheet/>");
    // The third part is overwritten with a workbook that lists no sheets.
    sheetless[2].bytes = "<workbook><sheets/></workbook>";
    test::WriteBytes(folder + "sheetless.xlsx", test::Archive(sheetless));
    // ExportParamSheetTo writes to the given path instead of a timestamped name.
    const SheetExport no_sheet = ExportParamSheetTo(Config(), {{"02:50:00:00:00:01"}}, Lookup(),
                                                    folder + "sheetless.xlsx", folder + "out.xlsx");
    EXPECT_FALSE(no_sheet.ok);
    EXPECT_EQ(no_sheet.message, "") << "a workbook without a sheet fails without a message";
}

// A value that is not UTF-8 (a Latin-1 or GBK password) would come back from the sheet as U+FFFD and
// reach the devices changed although nobody edited it: the export is refused naming it.
TEST_F(ParamSheetExport, ValuesThatAreNotUtf8AreRefusedNamingTheirColumn) {
    // The refusal for a configuration value, naming it by its column header.
    const auto config_refusal = [](const std::string& column) {
        return "The configuration value " + column +
               " is not UTF-8 text: it would reach the devices changed although nobody edited it! Please "
               "save "
               "the configuration file as UTF-8.";
    };
    // The first device's stored SSID changes per case, with "b2" as a valid default. A device's
    // own value is refused with its MAC and without the advice about the configuration file.
    const struct {
        const char* what;
        std::function<void(para_info_stu&)> change;
        std::string stored_ssid;  // of the first device
        std::string refusal;
    } cases[] = {
        {"a Latin-1 PPP password", [](auto& c) { c.pppPassword[0] = "p\xE4ss"; }, "b2",
         config_refusal("pppPassword1")},
        {"a GBK LOID", [](auto& c) { c.loid = "\xD6\xD0\xCE\xC4"; }, "b2", config_refusal("loid")},
        {"a WAN name cut inside a character", [](auto& c) { c.wanName[1] = "2_\xE4\xB8"; }, "b2",
         config_refusal("WanName2")},
        {"a device's own SSID", [](auto&) {}, "caf\xE9",
         "The MAC:02:50:00:00:00:02 ssid_2.4g is not UTF-8 text: it would reach the device changed although "
         "nobody edited it!"},
        {"UTF-8 passes", [](auto& c) { c.pppPassword[0] = "p\xC3\xA4ss"; }, "caf\xC3\xA9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        para_info_stu config = Config();
        c.change(config);
        // Set in the shared map, so Lookup, which captures this, sees the change.
        stored["02:50:00:00:00:02"].ssid2 = c.stored_ssid;
        // A refused case must leave no rows, so the previous case's file is removed first.
        fs::remove(folder + "out.xlsx");
        const SheetExport exported = ExportParamSheetTo(
            config, {{"02:50:00:00:00:02"}, {"02:50:00:00:00:01"}}, Lookup(), kTemplate, folder + "out.xlsx");
        EXPECT_EQ(exported.message, c.refusal);
        EXPECT_EQ(exported.ok, c.refusal.empty());
        if (!c.refusal.empty()) {
            CWorkbook book;
            // Either no file was left, or it holds at most the header row.
            EXPECT_TRUE(!book.Load(folder + "out.xlsx").Passed() || book.RowCount() <= 1)
                << "no rows were saved";
            continue;
        }
        CWorkbook book;
        ASSERT_TRUE(book.Load(folder + "out.xlsx").Passed());
        std::vector<para_info_stu> rows;
        ASSERT_TRUE(
            ReadParamSheet(book, config, {"02:50:00:00:00:02", "02:50:00:00:00:01"}, true, rows).Passed());
        // Valid UTF-8 values come back byte for byte.
        EXPECT_EQ(rows[0].pppPassword[0], config.pppPassword[0]) << "the value comes back as it was";
        EXPECT_EQ(rows[0].ssid24g, c.stored_ssid);
    }

    // A sheet read for such a configuration is refused the same way.
    para_info_stu latin1 = Config();
    latin1.pppPassword[0] = "p\xE4ss";
    // Reading checks the configuration too: even a sheet holding only its header is refused with
    // the same message.
    std::vector<para_info_stu> rows;
    const Problem read =
        ReadParamSheet(*Book({ParamSheetHeader(latin1, false)}), latin1, {"02:50:00:00:00:01"}, false, rows);
    EXPECT_FALSE(read.Passed());
    EXPECT_EQ(read.message, config_refusal("pppPassword1"));
}

}  // namespace
}  // namespace provix
