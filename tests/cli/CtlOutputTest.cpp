#include "cli/CtlOutput.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace provix {
namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

struct Escape {
    const char* label;
    std::string raw;
    std::string tsv;
    std::string json;
};

class FieldEscape : public ::testing::TestWithParam<Escape> {};

TEST_P(FieldEscape, KeepsTheFieldOnItsLineAndTheDocumentValid) {
    EXPECT_EQ(TsvField(GetParam().raw), GetParam().tsv);
    EXPECT_EQ(JsonString(GetParam().raw), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FieldEscape,
    ::testing::Values(
        Escape{"plain", "Office-5G", "Office-5G", "\"Office-5G\""}, Escape{"empty", "", "", "\"\""},
        Escape{"tab_and_breaks", "a\tb\nc\rd", "a\\tb\\nc\\rd", "\"a\\tb\\nc\\rd\""},
        // A backslash is doubled in both, so "\t" typed by the device stays apart from a real tab.
        Escape{"backslash_t", "a\\tb", "a\\\\tb", "\"a\\\\tb\""},
        Escape{"quote", "say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        Escape{"control", std::string("a\x01z\x7f", 4), "a\\x01z\\x7f", "\"a\\u0001z\\u007f\""},
        // A title change and a screen clear: nothing of either may reach the operator's terminal raw.
        Escape{"terminal_sequence", "\x1b]0;PWNED\a\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J",
               "\"\\u001b]0;PWNED\\u0007\\u001b[2J\""},
        Escape{"nul_and_bell", std::string("\0\a", 2), "\\x00\\x07", "\"\\u0000\\u0007\""},
        // U+009B is CSI in a terminal's 8-bit controls; U+00A0 next to it is text.
        Escape{"c1_csi",
               "\xc2\x9b"
               "2J\xc2\xa0",
               "\\xc2\\x9b"
               "2J\xc2\xa0",
               "\"\\u009b2J\xc2\xa0\""},
        Escape{"utf8_kept", "\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4 \xf0\x9f\x93\xb6",
               "\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4 \xf0\x9f\x93\xb6",
               "\"\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4 \xf0\x9f\x93\xb6\""},
        // A GBK SSID, a stray continuation byte, a cut sequence, an overlong "/", a surrogate and a
        // value past U+10FFFF: none is UTF-8, each byte is escaped (tab-separated) or replaced (JSON)
        // on its own.
        Escape{"gbk", "\xd6\xd0\xce\xc4", "\\xd6\\xd0\\xce\\xc4",
               "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"cut_at_end", "ab\xe5\x8a", "ab\\xe5\\x8a", "\"ab\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"overlong", "\xc0\xaf", "\\xc0\\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"past_max", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
               "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        // A lone 0x9B is CSI on a terminal that is not UTF-8, even between valid characters.
        Escape{"lone_csi",
               "\xe5\x8a\x9e\x9b"
               "2J",
               "\xe5\x8a\x9e\\x9b"
               "2J",
               "\"\xe5\x8a\x9e\xef\xbf\xbd"
               "2J\""},
        // Right-to-left override: the key would be shown reversed after it.
        Escape{"rlo",
               "key\xe2\x80\xae"
               "321",
               "key\\u{202E}321",
               "\"key\xe2\x80\xae"
               "321\""},
        // The two ranges of bidirectional controls, end to end; the characters just outside them
        // (U+2029, U+202F, U+2065, U+206A) are no such control and stay.
        Escape{"bidi_ranges", "\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9",
               "\\u{202A}\\u{202C}\\u{2066}\\u{2069}",
               "\"\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9\""},
        Escape{"beside_bidi", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
               "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
               "\"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\""},
        // A typed "\u{202E}" keeps its backslash doubled, apart from an escaped control.
        Escape{"typed_escape", "\\u{202E}", "\\\\u{202E}", "\"\\\\u{202E}\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CtlOutput, HostileDeviceTextsKeepEveryRowAtSixColumns) {
    ap_info_stu row;
    row.mac = "02:50:00:00:00:01";
    row.date = "2024-03-06 09:15:00";
    row.ssid2 = "a\tb";
    row.ssid5 = "line\nbreak";
    row.wpakey2 = "\\";
    row.wpakey5 = "";
    const std::string text = FormatScan("eth1 (02:00:00:00:00:01)", {row, row}, false);
    std::stringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const std::vector<std::string> fields = SplitTabs(line + "\t");  // keep a trailing empty field
        ASSERT_EQ(fields.size(), 6u) << line;
        EXPECT_EQ(fields[0], "02:50:00:00:00:01");
        EXPECT_EQ(fields[2], "a\\tb");
        EXPECT_EQ(fields[3], "line\\nbreak");
        EXPECT_EQ(fields[4], "\\\\");
        EXPECT_EQ(fields[5], "");
    }
    EXPECT_EQ(count, 2);
}

TEST(CtlOutput, OperationRowsReadAsWordsAndJsonKeepsTheCodesBesideThem) {
    const std::vector<OperationRow> rows = {
        {"02:50:00:00:00:01", WaitOperate, WaitOperate, OperateSuccess, ResultSuccess, std::nullopt},
        {"02:50:00:00:00:02", TransmitFail, OperateSuccess, WaitOperate, ResultFailed, std::nullopt},
        {"02:50:00:00:00:03", TransmitFinish, 42, Operating, ResultInProgress, std::nullopt},
        {"02:50:00:00:00:04", OperateFail, WaitOperate, LockcodeMismatch, ResultFailed, std::nullopt},
    };
    // Columns in the order of the header, each status as a word; never sent reads "-".
    EXPECT_EQ(FormatOperation("eth1", rows, false),
              "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT\n"
              "02:50:00:00:00:01\t-\t-\tapplied\tok\n"
              "02:50:00:00:00:02\tapplied\tnot delivered\t-\tfailed\n"
              "02:50:00:00:00:03\tunknown\tno answer\tin progress\tin progress\n"
              "02:50:00:00:00:04\t-\tfailed\tlock code mismatch\tfailed\n");
    EXPECT_EQ(FormatOperation("eth1", {}, false), "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT\n");
    const std::string json = FormatOperation("eth1", rows, true);
    // The codes stay for scripts; the words come beside them.
    EXPECT_NE(
        json.find("{\"mac\":\"02:50:00:00:00:02\",\"para\":\"TransmitFail\",\"logo\":\"OperateSuccess\","
                  "\"antitheft\":\"WaitOperate\",\"result\":\"ResultFailed\",\"para_word\":\"not delivered\","
                  "\"logo_word\":\"applied\",\"antitheft_word\":\"-\",\"result_word\":\"failed\"}"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"success\":1,\"failed\":2}"), std::string::npos) << json;
}

// A verification adds its outcome and the differing fields' names; the reported values (keys among
// them) are never printed.
TEST(CtlOutput, VerificationColumnsNameFieldsNeverValues) {
    DeviceVerification differs{"02:50:00:00:00:01",
                               VerifyOutcome::Differs,
                               {WifiField::Ssid24, WifiField::Psk5},
                               DeviceInfoTexts{"old-ssid", "", "", "secret-key"}};
    DeviceVerification unseen{"02:50:00:00:00:02", VerifyOutcome::NotSeenAgain, {}, std::nullopt};
    const std::vector<OperationRow> rows = {
        {differs.mac, OperateSuccess, WaitOperate, WaitOperate, ResultSuccess, differs},
        {unseen.mac, OperateSuccess, WaitOperate, WaitOperate, ResultSuccess, unseen},
    };
    const std::string tsv = FormatOperation("eth1", rows, false);
    EXPECT_EQ(tsv,
              "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT\tVERIFICATION\tFIELDS\n"
              "02:50:00:00:00:01\t-\tapplied\t-\tok\tWi-Fi differs\tssid_2.4g,wlanPsk_5g\n"
              "02:50:00:00:00:02\t-\tapplied\t-\tok\tNot seen again\t\n");
    const std::string json = FormatOperation("eth1", rows, true);
    EXPECT_NE(json.find("\"result_word\":\"ok\",\"verification\":\"Wi-Fi differs\",\"differing\":"
                        "[\"ssid_2.4g\",\"wlanPsk_5g\"]}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"failed\":0,\"verified\":0}"), std::string::npos) << json;
    const std::string listing = FormatVerification("eth1", {differs, unseen}, false) +
                                FormatVerification("eth1", {differs, unseen}, true);
    EXPECT_EQ(FormatVerification("eth1", {differs}, false),
              "02:50:00:00:00:01\tWi-Fi differs\tssid_2.4g,wlanPsk_5g\n");
    for (const std::string& text : {tsv, json, listing}) {
        EXPECT_EQ(text.find("secret-key"), std::string::npos);
        EXPECT_EQ(text.find("old-ssid"), std::string::npos);
    }
}

TEST(CtlOutput, EmptyListsGiveNoLinesOrAnEmptyArray) {
    EXPECT_EQ(FormatAdapters({}, false), "");
    EXPECT_EQ(FormatAdapters({}, true), "{\"adapters\":[]}\n");
    EXPECT_EQ(FormatScan("x", {}, true), "{\"adapter\":\"x\",\"devices\":[]}\n");
    EXPECT_EQ(FormatAdapters({{3, "USB (00:e0:4c:68:01:02)", "enx00e04c680102"}}, false),
              "3\tUSB (00:e0:4c:68:01:02)\tenx00e04c680102\n");
}

}  // namespace
}  // namespace provix
