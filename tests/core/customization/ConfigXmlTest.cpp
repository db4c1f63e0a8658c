/*
 * Checks how a configuration XML file is read into a para_info_stu record, rewritten line by line
 * from a record, written out per device, and read back for its Wi-Fi values. ParseConfigXmlBytes
 * and ReadConfigWifiBytes scan lines for known names and decode entities in the value.
 * ModifyConfigXmlBytes replaces each known name's line with a two-space-indented, escaped line,
 * copies the other lines, and ends every line with CR LF. MakeDeviceXml uses that rewrite, or a
 * plain copy, to write a file named after the device's MAC. Several tests feed one function's
 * output into another, so the read and write rules must stay in step.
 */
#include "core/customization/ConfigXml.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace provix {
namespace {

namespace fs = std::filesystem;

// A dual-band configuration with both MBSSID tables and two WAN entries, the first with a VLAN and
// a PPP account. Indentation mixes tabs and blanks as exported files do.
const char* const kDualBand =
    "<Config>\n"
    "\t<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"pl0am\"/>\n"
    "\t<Value Name=\"LOID_OLD\" Value=\"0012\"/>\n"
    "\t<Value Name=\"LOID\" Value=\"0012\"/>\n"
    "\t<Value Name=\"LOID_PASSWD_OLD\" Value=\"lp\"/>\n"
    "\t<Value Name=\"LOID_PASSWD\" Value=\"lp\"/>\n"
    "\t<Value Name=\"SUSER_PASSWORD\" Value=\"adm&amp;in\"/>\n"
    "\t<Value Name=\"SSID\" Value=\"five\"/>\n"
    "\t<Value Name=\"SSID\" Value=\"five-guest\"/>\n"
    "\t<Value Name=\"WLAN_WPA_PSK\" Value=\"key5\"/>\n"
    "\t<Value Name=\"WSC_PSK\" Value=\"key5\"/>\n"
    "\t<Value Name=\"WLAN1_SSID\" Value=\"two\"/>\n"
    "\t<Value Name=\"WLAN1_WPA_PSK\" Value=\"key2\"/>\n"
    "\t<Value Name=\"WLAN1_WSC_PSK\" Value=\"key2\"/>\n"
    "\t<Dir Name=\"WLAN1_MBSSIB_TBL\">\n"
    "\t\t<Value Name=\"ssid\" Value=\"t2\"/>\n"
    "\t\t<Value Name=\"wscPsk\" Value=\"t2k\"/>\n"
    "\t\t<Value Name=\"wpaPSK\" Value=\"t2k\"/>\n"
    "\t\t<Value Name=\"ssid\" Value=\"t2-second\"/>\n"
    "\t</Dir>\n"
    "\t<Dir Name=\"WLAN_MBSSIB_TBL\">\n"
    "\t\t<Value Name=\"ssid\" Value=\"t5\"/>\n"
    "\t\t<Value Name=\"wscPsk\" Value=\"t5k\"/>\n"
    "\t\t<Value Name=\"wpaPSK\" Value=\"t5k\"/>\n"
    "\t</Dir>\n"
    "\t<Value Name=\"vid\" Value=\"7\"/>\n"
    "\t<Dir Name=\"ATM_VC_TBL\">\n"
    "\t\t<Value Name=\"WanName\" Value=\"1_INTERNET_R_VID_100\"/>\n"
    "\t\t<Value Name=\"vid\" Value=\"100\"/>\n"
    "\t\t<Value Name=\"pppUser\" Value=\"user1\"/>\n"
    "\t\t<Value Name=\"pppPasswd\" Value=\"pass1\"/>\n"
    "\t\t<Value Name=\"ChannelMode\" Value=\"2\"/>\n"
    "\t</Dir>\n"
    "\t<Dir Name=\"ATM_VC_TBL\">\n"
    "\t\t<Value Name=\"WanName\" Value=\"2_TR069_B_VID_\"/>\n"
    "\t\t<Value Name=\"vid\" Value=\"0\"/>\n"
    "\t\t<Value Name=\"pppUser\" Value=\"\"/>\n"
    "\t\t<Value Name=\"ChannelMode\" Value=\"1\"/>\n"
    "\t</Dir>\n"
    "</Config>\n";

// A single-band configuration: WLAN_ settings only, lower-case ssid outside and inside its table.
const char* const kSingleBand =
    "<Value Name=\"ssid\" Value=\"only\"/>\r\n"
    "<Value Name=\"WLAN_WPA_PSK\" Value=\"k1\"/>\r\n"
    "<Value Name=\"WLAN_WPA_PSK\" Value=\"k1-again\"/>\r\n"
    "<Dir Name=\"WLAN_MBSSIB_TBL\">\r\n"
    "<Value Name=\"ssid\" Value=\"in-table\"/>\r\n"
    "<Value Name=\"wscPsk\" Value=\"w\"/>\r\n"
    "<Value Name=\"wpaPSK\" Value=\"w\"/>\r\n"
    "<Value Name=\"wpaPSK\" Value=\"after\"/>\r\n"
    "</Dir>\r\n";

// Starts from a default record, so each test compares against para_info_stu() plus the fields it
// expects; the parse's return value is not checked here.
para_info_stu Parse(std::string_view bytes) {
    para_info_stu config;
    ParseConfigXmlBytes(bytes, config);
    return config;
}

// Dual band because names with both the WLAN_ and WLAN1_ prefixes occur; the LOID and its password
// come from the _OLD names, since LOID and LOID_PASSWD alone seed nothing.
TEST(ParseConfigXml, DualBandRecordFromTheKeysAndTheWanTable) {
    const para_info_stu config = Parse(kDualBand);
    EXPECT_EQ(config.dualBand, 1);
    EXPECT_EQ(config.ploamPassword, "pl0am");
    EXPECT_EQ(config.loid, "0012");
    EXPECT_EQ(config.loidPassword, "lp");
    EXPECT_EQ(config.loginPassword, "adm&in") << "entities are read as the device reads them";
    // Each ATM_VC_TBL directory starts the next WAN entry and fields are stored only inside one,
    // so the outer vid of 7 is dropped.
    ASSERT_EQ(config.wanCount, 2) << "the vid before the first table is not an entry";
    EXPECT_EQ(config.wanName[0], "1_INTERNET_R_VID_100");
    EXPECT_EQ(config.vid[0], "100");
    EXPECT_EQ(config.pppUser[0], "user1");
    EXPECT_EQ(config.pppPassword[0], "pass1");
    EXPECT_EQ(config.channelMode[0], "2");
    EXPECT_EQ(config.wanName[1], "2_TR069_B_VID_");
    EXPECT_EQ(config.vid[1], "0");
    EXPECT_EQ(config.channelMode[1], "1");
    // The parse leaves these fields empty although the file has SSIDs and keys; the Wi-Fi values
    // are read by ReadConfigWifiBytes instead.
    EXPECT_TRUE(config.mac.empty() && config.ssid5g.empty() && config.wlanPsk24g.empty());
}

// Each case starts its expected record from a default one and sets only what the parse should
// fill, so an empty lambda means the bytes change nothing.
TEST(ParseConfigXml, Cases) {
    // The key-order case shows that only one name is handled per line, and that GPON_PLOAM_PASSWD
    // is tried before LOID_OLD whatever their order in the text; the entity case shows a single
    // decoding pass in which unknown names, &#0; and a bare & stay as written and &#x4e2d; is
    // stored as UTF-8.
    const struct {
        const char* what;
        std::string bytes;
        void (*expect)(para_info_stu&);
    } cases[] = {
        {"empty file", "", [](para_info_stu&) {}},
        {"single band", kSingleBand, [](para_info_stu&) {}},
        {"both radios make it dual band", "WLAN1_x\nWLAN_y", [](para_info_stu& p) { p.dualBand = 1; }},
        {"the second radio alone is not dual band", "WLAN1_SSID\n", [](para_info_stu&) {}},
        {"a line without closing text gives an empty value",
         "<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"abc\n<Value Name=\"LOID_OLD\" Value=\"x\"/> tail",
         [](para_info_stu& p) { p.loid = "x"; }},
        {"the value ends at the first closing text", "<Value Name=\"LOID_OLD\" Value=\"a\"/>b\"/>",
         [](para_info_stu& p) { p.loid = "a"; }},
        {"the first key found ends the line",
         "<Value Name=\"LOID_OLD\" Value=\"l\"/><Value Name=\"GPON_PLOAM_PASSWD\" Value=\"p\"/>",
         [](para_info_stu& p) { p.ploamPassword = "p"; }},
        {"LOID and LOID_PASSWD themselves do not seed the record",
         "<Value Name=\"LOID\" Value=\"l\"/>\n<Value Name=\"LOID_PASSWD\" Value=\"p\"/>",
         [](para_info_stu&) {}},
        {"WAN settings outside any table are ignored", "<Value Name=\"vid\" Value=\"5\"/>\n",
         [](para_info_stu&) {}},
        {"entities and character references",
         "<Value Name=\"LOID_OLD\" Value=\"&lt;&gt;&quot;&apos;&amp;amp;&#65;&#x42;&#x4e2d;&bogus;&#0;&\"/>",
         [](para_info_stu& p) { p.loid = "<>\"'&amp;AB\xE4\xB8\xAD&bogus;&#0;&"; }},
        {"raw 8-bit bytes pass through", "<Value Name=\"LOID_OLD\" Value=\"\xB5\xFF\"/>",
         [](para_info_stu& p) { p.loid = "\xB5\xFF"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        para_info_stu expected;
        c.expect(expected);
        // Compares the whole record, so a field set by mistake fails the case.
        EXPECT_EQ(Parse(c.bytes), expected);
    }
}

// Twelve tables without closing tags: each line naming ATM_VC_TBL opens the next entry, and the
// count stops at kMaxWanEntries.
TEST(ParseConfigXml, EntriesBeyondTheTenthAreIgnored) {
    std::string bytes;
    for (int k = 1; k <= 12; ++k) {
        const std::string n = std::to_string(k);
        bytes += "<Dir Name=\"ATM_VC_TBL\">\n<Value Name=\"WanName\" Value=\"w" + n + "\"/>\n" +
                 "<Value Name=\"vid\" Value=\"" + n + "\"/>\n<Value Name=\"ChannelMode\" Value=\"2\"/>\n";
    }
    const para_info_stu config = Parse(bytes);
    EXPECT_EQ(config.wanCount, kMaxWanEntries);
    // The tenth entry sits at index 9 and keeps w10, so the two extra tables do not overwrite the
    // last slot.
    EXPECT_EQ(config.wanName[9], "w10");
    EXPECT_EQ(config.vid[9], "10");
}

TEST(ParseConfigXml, MissingFileLeavesTheRecordCleared) {
    para_info_stu config;
    // A path that cannot be opened returns false, with the record equal to a default one.
    EXPECT_FALSE(ParseConfigXml("/nonexistent/config.xml", config));
    EXPECT_EQ(config, para_info_stu());
}

// Row for the dual-band rewrite: values with <, &, quotes and apostrophes to check escaping,
// wanCount 2 so both WAN entries are written, and vid[1] left empty.
para_info_stu DualBandRow() {
    para_info_stu row;
    row.wanCount = 2;
    row.vid[0] = "200";
    row.pppUser[0] = "u<1>";
    row.pppPassword[0] = "p&1";
    row.pppUser[1] = "ignored-no-ppp-line";
    row.ssid5g = "Net5 \"quoted\"";
    row.wlanPsk5g = "K5'k5'k5";
    row.ssid24g = "Net2";
    row.wlanPsk24g = "K2k2k2k2";
    row.loid = "L0";
    row.loidPassword = "LP";
    row.loginPassword = "login";
    row.ploamPassword = "PLOAM";
    return row;
}

TEST(ModifyConfigXml, DualBandRewriteLineByLine) {
    // Replaced lines get two spaces and the escaped value, all other lines keep their indentation,
    // and every line ends in CR LF. The plain SSID and WLAN_ names and WLAN_MBSSIB_TBL take the 5
    // GHz values; the WLAN1_ names and table take the 2.4 GHz ones. Only the first SSID outside
    // and the first ssid in a table are replaced. WanName and ChannelMode are copied, and the
    // second entry's vid becomes empty from vid[1].
    const std::string expected =
        "<Config>\r\n"
        "  <Value Name=\"GPON_PLOAM_PASSWD\" Value=\"PLOAM\"/>\r\n"
        "  <Value Name=\"LOID_OLD\" Value=\"L0\"/>\r\n"
        "  <Value Name=\"LOID\" Value=\"L0\"/>\r\n"
        "  <Value Name=\"LOID_PASSWD_OLD\" Value=\"LP\"/>\r\n"
        "  <Value Name=\"LOID_PASSWD\" Value=\"LP\"/>\r\n"
        "  <Value Name=\"SUSER_PASSWORD\" Value=\"login\"/>\r\n"
        "  <Value Name=\"SSID\" Value=\"Net5 &quot;quoted&quot;\"/>\r\n"
        "\t<Value Name=\"SSID\" Value=\"five-guest\"/>\r\n"
        "  <Value Name=\"WLAN_WPA_PSK\" Value=\"K5&apos;k5&apos;k5\"/>\r\n"
        "  <Value Name=\"WSC_PSK\" Value=\"K5&apos;k5&apos;k5\"/>\r\n"
        "  <Value Name=\"WLAN1_SSID\" Value=\"Net2\"/>\r\n"
        "  <Value Name=\"WLAN1_WPA_PSK\" Value=\"K2k2k2k2\"/>\r\n"
        "  <Value Name=\"WLAN1_WSC_PSK\" Value=\"K2k2k2k2\"/>\r\n"
        "\t<Dir Name=\"WLAN1_MBSSIB_TBL\">\r\n"
        "  <Value Name=\"ssid\" Value=\"Net2\"/>\r\n"
        "  <Value Name=\"wscPsk\" Value=\"K2k2k2k2\"/>\r\n"
        "  <Value Name=\"wpaPSK\" Value=\"K2k2k2k2\"/>\r\n"
        "\t\t<Value Name=\"ssid\" Value=\"t2-second\"/>\r\n"
        "\t</Dir>\r\n"
        "\t<Dir Name=\"WLAN_MBSSIB_TBL\">\r\n"
        "  <Value Name=\"ssid\" Value=\"Net5 &quot;quoted&quot;\"/>\r\n"
        "  <Value Name=\"wscPsk\" Value=\"K5&apos;k5&apos;k5\"/>\r\n"
        "  <Value Name=\"wpaPSK\" Value=\"K5&apos;k5&apos;k5\"/>\r\n"
        "\t</Dir>\r\n"
        "\t<Value Name=\"vid\" Value=\"7\"/>\r\n"
        "\t<Dir Name=\"ATM_VC_TBL\">\r\n"
        "\t\t<Value Name=\"WanName\" Value=\"1_INTERNET_R_VID_100\"/>\r\n"
        "  <Value Name=\"vid\" Value=\"200\"/>\r\n"
        "  <Value Name=\"pppUser\" Value=\"u&lt;1&gt;\"/>\r\n"
        "  <Value Name=\"pppPasswd\" Value=\"p&amp;1\"/>\r\n"
        "\t\t<Value Name=\"ChannelMode\" Value=\"2\"/>\r\n"
        "\t</Dir>\r\n"
        "\t<Dir Name=\"ATM_VC_TBL\">\r\n"
        "\t\t<Value Name=\"WanName\" Value=\"2_TR069_B_VID_\"/>\r\n"
        "  <Value Name=\"vid\" Value=\"\"/>\r\n"
        "  <Value Name=\"pppUser\" Value=\"ignored-no-ppp-line\"/>\r\n"
        "\t\t<Value Name=\"ChannelMode\" Value=\"1\"/>\r\n"
        "\t</Dir>\r\n"
        "</Config>\r\n";
    EXPECT_EQ(ModifyConfigXmlBytes(1, DualBandRow(), kDualBand), expected);
}

TEST(ModifyConfigXml, SingleBandTakesTheFirstSsidAndKeyAndTheTableOnce) {
    // Single band: the first ssid, the first WLAN_WPA_PSK and the table's first three entries get
    // the 2.4 GHz values, later duplicates are copied, ssid5g appears nowhere, and CR LF source
    // lines are not doubled.
    para_info_stu row;
    row.ssid24g = "S";
    row.wlanPsk24g = "P";
    row.ssid5g = "never";
    const std::string expected =
        "  <Value Name=\"ssid\" Value=\"S\"/>\r\n"
        "  <Value Name=\"WLAN_WPA_PSK\" Value=\"P\"/>\r\n"
        "<Value Name=\"WLAN_WPA_PSK\" Value=\"k1-again\"/>\r\n"
        "<Dir Name=\"WLAN_MBSSIB_TBL\">\r\n"
        "  <Value Name=\"ssid\" Value=\"S\"/>\r\n"
        "  <Value Name=\"wscPsk\" Value=\"P\"/>\r\n"
        "  <Value Name=\"wpaPSK\" Value=\"P\"/>\r\n"
        "<Value Name=\"wpaPSK\" Value=\"after\"/>\r\n"
        "</Dir>\r\n";
    // The dual-band flag comes from parsing the same bytes, which leaves the default for this
    // file.
    EXPECT_EQ(ModifyConfigXmlBytes(Parse(kSingleBand).dualBand, row, kSingleBand), expected);
}

TEST(ModifyConfigXml, LineCases) {
    // Row with only loid, one WAN entry and its vid set; with a dual-band flag of 0, every case
    // runs the single-band rules.
    para_info_stu row;
    row.loid = "new";
    row.wanCount = 1;
    row.vid[0] = "9";
    // The cases show that a line is replaced when its name matches whole, even without the closing
    // text, losing its leading tabs and trailing text; that LF and CR LF both become CR LF while a
    // lone CR stays; and that WAN lines past wanCount, or outside any table, are copied.
    const struct {
        const char* what;
        std::string source;
        std::string expected;
    } cases[] = {
        {"empty file", "", ""},
        {"a last line without line end gets one", "x", "x\r\n"},
        {"empty lines are kept", "\n\r\n", "\r\n\r\n"},
        {"a lone CR inside a line stays", "a\rb\n", "a\rb\r\n"},
        {"tabs and trailing text of a replaced line go",
         "\t\t<Value Name=\"LOID\" Value=\"old\"/> <!-- note -->\n",
         "  <Value Name=\"LOID\" Value=\"new\"/>\r\n"},
        {"the key does not need the closing text", "<Value Name=\"LOID\" Value",
         "  <Value Name=\"LOID\" Value=\"new\"/>\r\n"},
        {"other names that contain the key are copied", "<Value Name=\"XLOID\" Value=\"1\"/>\n",
         "<Value Name=\"XLOID\" Value=\"1\"/>\r\n"},
        {"a vid without a table is copied", "<Value Name=\"vid\" Value=\"1\"/>\n",
         "<Value Name=\"vid\" Value=\"1\"/>\r\n"},
        {"the second entry of a one-group row stays",
         "ATM_VC_TBL\n<Value Name=\"vid\" Value=\"1\"/>\n<Value Name=\"ChannelMode\" Value=\"2\"/>\n"
         "ATM_VC_TBL\n<Value Name=\"vid\" Value=\"2\"/>\n",
         "ATM_VC_TBL\r\n  <Value Name=\"vid\" Value=\"9\"/>\r\n<Value Name=\"ChannelMode\" Value=\"2\"/>\r\n"
         "ATM_VC_TBL\r\n<Value Name=\"vid\" Value=\"2\"/>\r\n"},
        {"8-bit bytes of other lines are copied as they are", "\xE4\xB8\xAD\xFF\n", "\xE4\xB8\xAD\xFF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModifyConfigXmlBytes(0, row, c.source), c.expected);
    }
}

TEST(ModifyConfigXml, ValuesRoundTripThroughTheFileWithoutDoubleEscaping) {
    // Reading decodes &amp;, &lt; and &#65; once; writing escapes & and < again but leaves A as it
    // is, so the text changes while the value stays the same.
    const std::string source = "<Value Name=\"LOID_OLD\" Value=\"a&amp;b&lt;c&#65;\"/>\n";
    const para_info_stu scanned = Parse(source);
    ASSERT_EQ(scanned.loid, "a&b<cA");
    // An unchanged value comes back with the same meaning.
    const std::string rewritten = ModifyConfigXmlBytes(0, scanned, source);
    EXPECT_EQ(rewritten, "  <Value Name=\"LOID_OLD\" Value=\"a&amp;b&lt;cA\"/>\r\n");
    EXPECT_EQ(Parse(rewritten).loid, scanned.loid);

    // Each value must come back unchanged from a write and a read, so a literal &amp; has to be
    // escaped again and a CR LF inside a value must survive the line-based read.
    for (const std::string value :
         {"&<>\"'", "tab\there", "line\r\nbreak", "&amp;", "plain", "\xE4\xB8\xAD"}) {
        para_info_stu row;
        row.loid = value;
        EXPECT_EQ(Parse(ModifyConfigXmlBytes(0, row, source)).loid, value);
    }
}

class DeviceXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.emplace("device-xml", ::testing::TempDir());
        folder = temp->Path();
        source = folder + "config.xml";
        // Binary mode writes the LF line end with no newline translation.
        std::ofstream(source, std::ios::binary) << "<Value Name=\"LOID\" Value=\"x\"/>\n";
    }
    void TearDown() override { temp.reset(); }

    static std::string Read(const std::string& path) { return test::ReadFile(path); }

    std::optional<test::TempFolder> temp;
    std::string folder;
    std::string source;
};

// The file name is the MAC without colons plus .xml, and a longer earlier file of that name must
// give way completely, with no leftover tail.
TEST_F(DeviceXmlTest, NamedAfterTheMacAndReplacingAnEarlierFile) {
    EXPECT_EQ(DeviceXmlName("C8:3A:35:A1:B2:C3"), "C83A35A1B2C3.xml");
    std::ofstream(folder + "C83A35A1B2C3.xml") << "an older and much longer configuration file";
    para_info_stu row;
    row.loid = "mine";
    // With the flag true the file is the source rewritten from the row; with false the source is
    // copied unchanged.
    const DeviceXml personalised = MakeDeviceXml("C8:3A:35:A1:B2:C3", row, true, source, 0, folder);
    EXPECT_TRUE(personalised.ok);
    EXPECT_EQ(personalised.message, "");
    EXPECT_EQ(personalised.path, folder + "C83A35A1B2C3.xml");
    EXPECT_EQ(Read(personalised.path), "  <Value Name=\"LOID\" Value=\"mine\"/>\r\n");

    const DeviceXml copied = MakeDeviceXml("C8:3A:35:A1:B2:C3", row, false, source, 0, folder);
    EXPECT_TRUE(copied.ok);
    EXPECT_EQ(Read(copied.path), Read(source)) << "without a sheet the file goes as it is";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "no temporary file is left behind";
}

TEST_F(DeviceXmlTest, FailuresLeaveNoOlderFileToBeSent) {
    // For both modes, a missing source must fail with the fixed message and remove the earlier
    // run's file of the same name, so no older file remains.
    for (const bool sheet : {true, false}) {
        std::ofstream(folder + "020000000001.xml") << "from an earlier run";
        const DeviceXml result =
            MakeDeviceXml("02:00:00:00:00:01", {}, sheet, folder + "missing.xml", 0, folder);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "Modify New Xml file fail!");
        EXPECT_FALSE(fs::exists(result.path));
    }
    // A FIFO named as the configuration is refused at once instead of blocking the caller.
    ASSERT_EQ(mkfifo((folder + "fifo.xml").c_str(), 0600), 0);
    EXPECT_FALSE(MakeDeviceXml("02:00:00:00:00:01", {}, false, folder + "fifo.xml", 0, folder).ok);
    para_info_stu untouched;
    EXPECT_FALSE(ParseConfigXml(folder + "fifo.xml", untouched));
    // An output folder that does not exist fails with the same message.
    const DeviceXml unwritable = MakeDeviceXml("02:00:00:00:00:01", {}, true, source, 0, folder + "nowhere/");
    EXPECT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.message, "Modify New Xml file fail!");
    // ModifyConfigXml fails on a missing source without creating the output, and writes a new file
    // from a readable one.
    EXPECT_FALSE(ModifyConfigXml(0, {}, folder + "missing.xml", folder + "out.xml"));
    EXPECT_FALSE(fs::exists(folder + "out.xml"));
    EXPECT_TRUE(ModifyConfigXml(0, {}, source, folder + "out.xml"));
}

// What a configuration gives a device's radios, read by the personalisation's own rules.
TEST(ReadConfigWifi, Cases) {
    // Builds the expected values in the order 2.4 GHz SSID, 5 GHz SSID, 2.4 GHz key, 5 GHz key;
    // nullopt means the setting was not found, unlike an empty string.
    const auto values = [](std::optional<std::string> s24, std::optional<std::string> s5,
                           std::optional<std::string> k24, std::optional<std::string> k5) {
        return ConfigWifiValues{std::move(s24), std::move(s5), std::move(k24), std::move(k5)};
    };
    // An empty found value, which is what an unclosed line gives.
    const std::string none;
    // In dual band the WLAN1_ names give 2.4 GHz and the plain names give 5 GHz; a table entry or
    // a second SSID does not replace a radio's own setting; a WPS key stands in for a missing WPA
    // key, and a WPA key found later still replaces it.
    struct Case {
        const char* what;
        std::string bytes;
        int dual_band;
        ConfigWifiValues expected;
    } cases[] = {
        {"dual band: the radios' own settings, not the tables or the guest SSID", kDualBand, 1,
         values("two", "five", "key2", "key5")},
        {"single band: the first ssid and key; no 5 GHz values", kSingleBand, 0,
         values("only", std::nullopt, "k1", std::nullopt)},
        {"no Wi-Fi setting at all", "<Value Name=\"LOID\" Value=\"x\"/>\n", 0, ConfigWifiValues{}},
        {"a table entry before the radio's own setting does not win",
         "<Value Name=\"WLAN_WPA_PSK\" Value=\"k5\"/>\n<Dir Name=\"WLAN1_MBSSIB_TBL\">\n"
         "<Value Name=\"ssid\" Value=\"extra\"/>\n</Dir>\n<Value Name=\"WLAN1_SSID\" Value=\"main\"/>\n",
         1, values("main", std::nullopt, std::nullopt, "k5")},
        {"only a WPS key: it stands for the band's key; a later WPA key outranks it",
         "<Value Name=\"WLAN1_WSC_PSK\" Value=\"wps2\"/>\n<Value Name=\"WSC_PSK\" Value=\"wps5\"/>\n"
         "<Value Name=\"WLAN_WPA_PSK\" Value=\"wpa5\"/>\n",
         1, values(std::nullopt, std::nullopt, "wps2", "wpa5")},
        {"entities are read as the characters the device gets; an unclosed line is empty",
         "<Value Name=\"ssid\" Value=\"a&amp;b&#x4E2D;\"/>\n<Value Name=\"WLAN_WPA_PSK\" Value=\"open\n", 0,
         values("a&b\xE4\xB8\xAD", std::nullopt, none, std::nullopt)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadConfigWifiBytes(c.bytes, c.dual_band), c.expected) << c.what;
    }
}

// A personalised file reads back as the row it was written from, quotes and apostrophes included.
TEST(ReadConfigWifi, PersonalisedFileReadsBackAsItsRow) {
    // Rewriting a fixture from a row and then reading the result must return the row's values, so
    // the read follows the same per-band names that the rewrite fills.
    const para_info_stu row = DualBandRow();
    EXPECT_EQ(ReadConfigWifiBytes(ModifyConfigXmlBytes(1, row, kDualBand), 1),
              (ConfigWifiValues{row.ssid24g, row.ssid5g, row.wlanPsk24g, row.wlanPsk5g}));
    // Single band: only the 2.4 GHz values come back, and the 5 GHz ones stay unfound.
    para_info_stu single;
    single.ssid24g = "S<1>";
    single.wlanPsk24g = "P\"2\"pppp";
    EXPECT_EQ(ReadConfigWifiBytes(ModifyConfigXmlBytes(0, single, kSingleBand), 0),
              (ConfigWifiValues{single.ssid24g, std::nullopt, single.wlanPsk24g, std::nullopt}));
}

}  // namespace
}  // namespace provix
