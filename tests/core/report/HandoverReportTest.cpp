/*
 * Tests the handover CSV report: how CsvCell quotes and disarms cells, how HandoverCsv orders rows
 * and leaves out or adds secret columns, the file modes and error text from WriteHandoverReport,
 * and the SHA-256 helpers. CustomizeReport builds a two-device customize report from
 * CustomizedRow, whose sheet puts every secret it sets behind one of the kSecrets texts, so a test
 * can search the raw CSV for leaks. Tests strip kBom and then parse with ReadCsvTable, looking
 * cells up by header name, so column order is not checked.
 */
#include "core/report/HandoverReport.h"
#include "core/report/Sha256.h"
#include "support/CsvReader.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace provix {
namespace {

using test::ReadCsvTable;
using test::ReadFile;
using test::TempFolder;

// Prefix that every HandoverCsv output must start with; tests strip it before ReadCsvTable parses
// the rest.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The cases show the rules: a leading =, +, -, @ or tab gets an apostrophe, and a comma, quote,
// newline or carriage return makes the cell quoted, with inner quotes doubled. When both apply,
// the apostrophe goes inside the quotes, so "\rcmd" becomes "'\rcmd" wrapped in quotes. Text that
// already starts with an apostrophe is left unchanged.
TEST(HandoverReportTest, CellsAreQuotedAndFormulasDisarmed) {
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+1", "'=1+1"},
        {"+49 30", "'+49 30"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "\"'\rcmd\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},  // only the first character can start a formula
        {"'=quoted", "'=quoted"},
        {"中文网络", "中文网络"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvCell(c.text), c.cell) << "text: " << c.text;
}

// substr(15) keeps the last two hex digits of the MAC, so "AA:00:00:00:00:02" gives "user-02". The
// config digest is the hash of the MAC, so each row has its own expected value. Only WAN 1 gets
// PPP credentials, so WAN 2 has a VLAN ID but no password. The LOID starts with "=" so that a
// sheet column is disarmed as well.
HandoverRow CustomizedRow(const std::string& mac, const std::string& ssid24g) {
    HandoverRow row;
    row.mac = mac;
    row.verdict_time = "2024-03-06 10:11:12";
    row.config_name = "ctc.xml";
    row.config_sha256 = Sha256Hex(mac);
    row.para_status = OperateSuccess;
    row.result = ResultSuccess;
    para_info_stu sheet;
    sheet.mac = mac;
    sheet.wanCount = 2;
    sheet.vid[0] = "100";
    sheet.pppUser[0] = "user-" + mac.substr(15);
    sheet.pppPassword[0] = "ppp-secret-" + mac.substr(15);
    sheet.vid[1] = "200";
    sheet.loid = "=loid";
    sheet.loidPassword = "loid-secret";
    sheet.ploamPassword = "ploam-secret";
    sheet.loginPassword = "login-secret";
    sheet.ssid24g = ssid24g;
    sheet.wlanPsk24g = "wifi-secret-24";
    sheet.ssid5g = ssid24g + "-5G";
    sheet.wlanPsk5g = "wifi-secret-5";
    row.sheet = sheet;
    return row;
}

// The second row fails and reports an SSID that looks like a formula; only the first row is marked
// as verified.
HandoverReport CustomizeReport() {
    HandoverReport report;
    report.operation = "customize";
    report.sends_config = true;
    // Out of MAC order on purpose; one reported SSID starts like a formula, as a device may say.
    report.rows = {CustomizedRow("AA:00:00:00:00:02", "中文网络"),
                   CustomizedRow("0A:00:00:00:00:01", "plain,ssid")};
    report.rows[0].verification = "Verified";
    report.rows[0].reported_ssid24g = "中文网络";
    report.rows[1].reported_ssid24g = "=cmd|'/c calc'!A0";
    report.rows[1].result = ResultFailed;
    report.rows[1].para_status = OperateFail;
    return report;
}

// Each secret that CustomizedRow puts in the sheet contains one of these, so finding any of them
// in the output means a secret was written.
const char* const kSecrets[] = {"ppp-secret", "loid-secret", "ploam-secret", "login-secret", "wifi-secret"};

// Secrets are off, so the secret columns are missing, not just empty (count is 0). Rows come out
// sorted by MAC, so "0A:…" comes before "AA:…", the reverse of their input order.
TEST(HandoverReportTest, RowsByMacWithByteOrderMarkAndNoSecretsByDefault) {
    const std::string csv = HandoverCsv(CustomizeReport(), false);
    ASSERT_EQ(csv.substr(0, kBom.size()), kBom);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    for (const char* secret : kSecrets)
        EXPECT_EQ(csv.find(secret), std::string::npos) << secret;

    const auto rows = ReadCsvTable(csv.substr(kBom.size()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("MAC"), "0A:00:00:00:00:01");
    EXPECT_EQ(rows[1].at("MAC"), "AA:00:00:00:00:02");
    EXPECT_EQ(rows[0].count("Key 2.4G"), 0u);
    EXPECT_EQ(rows[0].count("WAN 1 PPP password"), 0u);

    EXPECT_EQ(rows[0].at("Result"), "Failed");
    EXPECT_EQ(rows[0].at("Configuration status"), "Operate fail");
    EXPECT_EQ(rows[0].at("Logo status"), "");  // not sent, so no status
    // ReadCsvTable undoes the CSV quoting, so the parsed values keep only the disarming
    // apostrophe; "plain,ssid" comes back without its quotes.
    EXPECT_EQ(rows[0].at("Reported SSID 2.4G"), "'=cmd|'/c calc'!A0");
    EXPECT_EQ(rows[0].at("SSID 2.4G"), "plain,ssid");
    EXPECT_EQ(rows[0].at("LOID"), "'=loid");
    EXPECT_EQ(rows[0].at("WAN 1 VLAN ID"), "100");
    EXPECT_EQ(rows[0].at("WAN 1 PPP user"), "user-01");
    EXPECT_EQ(rows[0].at("WAN 2 VLAN ID"), "200");
    // Only the other device was marked as verified, so this cell is blank.
    EXPECT_EQ(rows[0].at("Verification"), "");

    EXPECT_EQ(rows[1].at("SSID 2.4G"), "中文网络");
    EXPECT_EQ(rows[1].at("SSID 5G"), "中文网络-5G");
    EXPECT_EQ(rows[1].at("Reported SSID 2.4G"), "中文网络");
    EXPECT_EQ(rows[1].at("Verification"), "Verified");
    EXPECT_EQ(rows[1].at("Configuration SHA-256"), Sha256Hex("AA:00:00:00:00:02"));
    EXPECT_EQ(rows[1].at("Operation"), "customize");
    EXPECT_EQ(rows[1].at("Verdict time"), "2024-03-06 10:11:12");
}

// std::to_string(bool) gives "0" or "1", so each case writes its own file under folders that do
// not exist yet. A public report gets mode 0644 and a report with secrets gets 0600. The file must
// match HandoverCsv byte for byte, and each secret must appear only when asked for.
TEST(HandoverReportTest, SecretsOnlyWhenAskedAndThenPrivate) {
    TempFolder folder("handover-report");
    const HandoverReport report = CustomizeReport();
    const struct {
        bool secrets;
        mode_t mode;
    } cases[] = {{false, 0644}, {true, 0600}};
    for (const auto& c : cases) {
        const std::string path =
            folder / ("Reports/2024-03-06/101112-customize" + std::to_string(c.secrets) + ".csv");
        ASSERT_TRUE(WriteHandoverReport(report, path, c.secrets).Passed());
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Masking with 07777 keeps the permission bits and drops the file type bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "secrets " << c.secrets;
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes, HandoverCsv(report, c.secrets));
        for (const char* secret : kSecrets)
            EXPECT_EQ(bytes.find(secret) != std::string::npos, c.secrets) << secret;
    }

    // After sorting, rows[1] is the "AA…02" device, so its passwords end in "-02".
    const auto rows = ReadCsvTable(HandoverCsv(report, true).substr(kBom.size()));
    EXPECT_EQ(rows[1].at("Key 2.4G"), "wifi-secret-24");
    EXPECT_EQ(rows[1].at("WAN 1 PPP password"), "ppp-secret-02");
    EXPECT_EQ(rows[1].at("WAN 2 PPP password"), "");
    EXPECT_EQ(rows[1].at("PLOAM password"), "ploam-secret");
}

// The file is first made world-writable and then overwritten with secrets. The mode must drop to
// 0600, so an existing file does not keep its old permissions when secrets go in.
TEST(HandoverReportTest, SecretReportOverAnOpenFileBecomesPrivate) {
    TempFolder folder("handover-report");
    const std::string path = folder / "report.csv";
    ASSERT_TRUE(WriteHandoverReport(CustomizeReport(), path, false).Passed());
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(WriteHandoverReport(CustomizeReport(), path, true).Passed());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The row has an anti-theft record but no sheet and no configuration status. Even with secrets on,
// the CSV shows the switch, the AC name and both DNS values, and the status reads "Lockcode
// mismatch".
TEST(HandoverReportTest, AntiTheftRowsNameTheCommandButNeverTheLockCode) {
    HandoverReport report;
    report.operation = "antitheft";
    report.sends_antitheft = true;
    HandoverRow row;
    row.mac = "00:11:22:33:44:55";
    row.antitheft = AntiTheftSent{true, "AC-1", "8.8.8.8", "0.0.0.0"};
    row.antitheft_status = LockcodeMismatch;
    row.result = ResultFailed;
    report.rows.push_back(row);
    const std::string csv = HandoverCsv(report, true);
    const auto rows = ReadCsvTable(csv.substr(kBom.size()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Anti-theft switch"), "on");
    EXPECT_EQ(rows[0].at("AC name"), "AC-1");
    EXPECT_EQ(rows[0].at("DNS 1"), "8.8.8.8");
    EXPECT_EQ(rows[0].at("DNS 2"), "0.0.0.0");
    EXPECT_EQ(rows[0].at("Anti-theft status"), "Lockcode mismatch");
    EXPECT_EQ(rows[0].at("Configuration status"), "");
    // Without a sheet there are no sheet columns, secrets or not.
    EXPECT_EQ(rows[0].count("LOID"), 0u);
    EXPECT_EQ(rows[0].count("Key 2.4G"), 0u);
}

// A regular file named Reports stops the date folder from being created. The returned message must
// name that path so the user can find the blocker.
TEST(HandoverReportTest, AReportThatCannotBeWrittenSaysWhere) {
    TempFolder folder("handover-report");
    test::WriteFile(folder / "Reports", "a file where the folder should be");
    const std::string path = folder / "Reports/2024-03-06/101112-customize.csv";
    const Problem problem = WriteHandoverReport(CustomizeReport(), path, false);
    ASSERT_FALSE(problem.Passed());
    EXPECT_NE(problem.message.find(folder / "Reports"), std::string::npos) << problem.message;
}

// The two hex strings are the expected digests of the empty text and of "abc". Both a missing file
// and a folder must fail rather than hash anything.
TEST(HandoverReportTest, Sha256OfKnownTextsAndFiles) {
    TempFolder folder("handover-report");
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(Sha256Hex(""), empty);
    EXPECT_EQ(Sha256Hex("abc"), abc);
    // Longer than one read, so the pieces are joined right.
    const std::string large(200 * 1024 + 7, 'x');
    test::WriteFile(folder / "large.bin", large);
    test::WriteFile(folder / "abc.txt", "abc");
    EXPECT_EQ(FileSha256Hex(folder / "abc.txt").value, abc);
    const Result<std::string> digest = FileSha256Hex(folder / "large.bin");
    ASSERT_TRUE(digest.Passed());
    EXPECT_EQ(digest.value, Sha256Hex(large));
    EXPECT_FALSE(FileSha256Hex(folder / "missing.bin").Passed());
    EXPECT_FALSE(FileSha256Hex(folder.Path()).Passed());
}

}  // namespace
}  // namespace provix
