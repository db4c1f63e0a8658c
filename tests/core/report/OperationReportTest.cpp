/*
 * Tests OperationReportBook, which collects what an operation sent to each device and what it saw,
 * then builds a HandoverReport. A book is made with an operation name and a transfer kind and is
 * given the config and logo files, the anti-theft input or sheet rows. It hooks an
 * OperationPayload with Watch so it sees each prepare call, and takes result sightings through
 * SeeResult. Build then gets the MAC order and the stored ap_info_stu rows, and its rows follow
 * that MAC order. Also covers DefaultReportPath naming and the ReportSecretsSetting lookup in
 * Setting.ini.
 */
#include "core/protocol/OperationStart.h"
#include "core/protocol/TransmitThread.h"
#include "core/report/OperationReport.h"
#include "core/report/Sha256.h"
#include "support/CalendarTime.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace provix {
namespace {

using test::TempFolder;
using test::WriteFile;

// Builds a std::tm from calendar fields, used as a sighting time.
constexpr auto At = test::CalendarTime;
const std::string kFirst = "00:00:00:00:00:01";
const std::string kSecond = "00:00:00:00:00:02";

// A stored device row with only the MAC and the three status fields set, as Build receives them.
ap_info_stu Stored(const std::string& mac, int para, int logo, int antitheft) {
    ap_info_stu row;
    row.mac = mac;
    row.para_status = para;
    row.logo_status = logo;
    row.antitheft_status = antitheft;
    return row;
}

// Runs the watched prepare step as the start of an operation does, for each MAC in turn.
void Prepare(const OperationPayload& payload, const std::vector<std::string>& macs) {
    // Each device gets a fresh request seeded from the payload, so a prepare that rewrites
    // para_path affects only that device. The value prepare returns is dropped here.
    for (std::size_t i = 0; i < macs.size(); ++i) {
        transmit_param_stu request;
        request.kind = payload.kind;
        request.logo_path = payload.logo_path;
        request.para_path = payload.para_path;
        payload.prepare(i, macs[i], request);
    }
}

// The watched prepare swaps in first.xml for the first device and refuses the second. So the first
// row hashes first.xml but keeps the config name given to SetConfigFile, and the refused device
// gets empty digests. Build's MAC order makes rows[0] the second device.
TEST(OperationReportTest, EachDeviceIsReportedWithTheDigestOfItsOwnFile) {
    TempFolder folder("operation-report");
    WriteFile(folder / "ctc.xml", "<config/>");
    WriteFile(folder / "first.xml", "<config mac='1'/>");
    WriteFile(folder / "logo.jpg", "jpeg bytes");

    OperationReportBook book(kCustomizeOperation, KIND_LOGO_PARA);
    book.SetConfigFile(folder / "ctc.xml");
    book.SetLogoFile(folder / "logo.jpg");
    OperationPayload payload;
    payload.kind = KIND_LOGO_PARA;
    payload.logo_path = folder / "logo.jpg";
    payload.para_path = folder / "ctc.xml";
    // The first device gets its own file, the second is refused and sent nothing.
    payload.prepare = [&](std::size_t, const std::string& mac, transmit_param_stu& request) {
        request.para_path = folder / "first.xml";
        return mac == kFirst;
    };
    book.Watch(payload);
    Prepare(payload, {kFirst, kSecond});

    const HandoverReport report = book.Build(
        {kSecond, kFirst},
        {Stored(kFirst, OperateSuccess, OperateSuccess, 0), Stored(kSecond, TransmitFail, TransmitFail, 0)});
    ASSERT_EQ(report.rows.size(), 2u);
    EXPECT_TRUE(report.sends_config && report.sends_logo && !report.sends_antitheft);
    const HandoverRow& second = report.rows[0];
    const HandoverRow& first = report.rows[1];
    EXPECT_EQ(first.config_name, "ctc.xml");
    EXPECT_EQ(first.config_sha256, Sha256Hex("<config mac='1'/>"));
    EXPECT_EQ(first.logo_sha256, Sha256Hex("jpeg bytes"));
    EXPECT_EQ(first.result, ResultSuccess);
    EXPECT_EQ(second.config_sha256, "");
    EXPECT_EQ(second.logo_sha256, "");
    EXPECT_EQ(second.result, ResultFailed);
    EXPECT_FALSE(first.antitheft.has_value());
}

// With KIND_LOGO only the logo digest is reported. The config name and digest stay empty even
// though a config file was set and the payload names one.
TEST(OperationReportTest, OnlyThePayloadsOfTheKindAreReported) {
    TempFolder folder("operation-report");
    WriteFile(folder / "ctc.xml", "<config/>");
    WriteFile(folder / "logo.jpg", "jpeg bytes");
    OperationReportBook book(kCustomizeOperation, KIND_LOGO);
    book.SetConfigFile(folder / "ctc.xml");
    book.SetLogoFile(folder / "logo.jpg");
    OperationPayload payload;
    payload.kind = KIND_LOGO;
    payload.logo_path = folder / "logo.jpg";
    payload.para_path = folder / "ctc.xml";  // present, but a logo transfer never sends it
    book.Watch(payload);
    Prepare(payload, {kFirst});
    const HandoverRow row = book.Build({kFirst}, {Stored(kFirst, 0, OperateSuccess, 0)}).rows.at(0);
    EXPECT_EQ(row.config_name, "");
    EXPECT_EQ(row.config_sha256, "");
    EXPECT_EQ(row.logo_sha256, Sha256Hex("jpeg bytes"));
}

// With the switch off, the AC name comes out empty and dns1 comes out as kUnsetDns, whatever the
// input held. A stored LockcodeMismatch makes the result failed, and the lock code never reaches
// the CSV, even with secrets on.
TEST(OperationReportTest, AntiTheftRowsCarryTheSentValues) {
    OperationReportBook book(kAntiTheftOperation, KIND_JSON);
    AntiTheftInput input;
    input.lock_code = "secret-lock";
    input.switch_on = false;
    input.ac_name = "AC-1";
    input.primary_dns = "8.8.8.8";
    input.secondary_dns = kDnsPlaceholder;
    book.SetAntiTheft(input);
    const HandoverReport report = book.Build({kFirst}, {Stored(kFirst, 0, 0, LockcodeMismatch)});
    const HandoverRow& row = report.rows.at(0);
    ASSERT_TRUE(row.antitheft.has_value());
    // Switched off: no AC name nor server went out.
    EXPECT_FALSE(row.antitheft->switch_on);
    EXPECT_EQ(row.antitheft->ac_name, "");
    EXPECT_EQ(row.antitheft->dns1, kUnsetDns);
    EXPECT_EQ(row.result, ResultFailed);
    EXPECT_EQ(HandoverCsv(report, true).find("secret-lock"), std::string::npos);
}

// The verdict time is when the current verdict was first seen. A failure seen at 10:00:05 is
// replaced by the success at 10:00:12, and the repeated success at 10:00:20 does not move that
// time.
TEST(OperationReportTest, AVerdictKeepsTheTimeItWasFirstSeen) {
    OperationReportBook book(kCustomizeOperation, KIND_PARA);
    const struct {
        DeviceResult seen;
        std::tm at;
    } sightings[] = {
        {ResultInProgress, At(2024, 3, 6, 10, 0, 0)},
        {ResultFailed, At(2024, 3, 6, 10, 0, 5)},
        {ResultFailed, At(2024, 3, 6, 10, 0, 9)},
        // A later success report turns the verdict: its time is the new one's.
        {ResultSuccess, At(2024, 3, 6, 10, 0, 12)},
        {ResultSuccess, At(2024, 3, 6, 10, 0, 20)},
    };
    for (const auto& s : sightings)
        book.SeeResult(kFirst, s.seen, s.at);
    // The second device is only ever seen in progress and is stored as TransmitFinish, so its
    // result is in progress with a blank verdict time.
    book.SeeResult(kSecond, ResultInProgress, At(2024, 3, 6, 10, 0, 1));
    const HandoverReport report = book.Build(
        {kFirst, kSecond}, {Stored(kFirst, OperateSuccess, 0, 0), Stored(kSecond, TransmitFinish, 0, 0)});
    EXPECT_EQ(report.rows[0].verdict_time, "2024-03-06 10:00:12");
    EXPECT_EQ(report.rows[1].verdict_time, "");
    EXPECT_EQ(report.rows[1].result, ResultInProgress);
    // The store's final word wins over a sighting it contradicts.
    const HandoverReport changed = book.Build({kFirst}, {Stored(kFirst, OperateFail, 0, 0)});
    EXPECT_EQ(changed.rows[0].verdict_time, "");
    EXPECT_EQ(changed.rows[0].result, ResultFailed);
}

// There is no stored list, so the device without a sheet row gets no sheet, and both results fall
// to ResultNone.
TEST(OperationReportTest, SheetRowsGoToTheirDevices) {
    OperationReportBook book(kCustomizeOperation, KIND_PARA);
    para_info_stu row;
    row.ssid24g = "中文网络";
    book.SetSheetRow(kSecond, row);
    const HandoverReport report = book.Build({kFirst, kSecond}, {});
    EXPECT_FALSE(report.rows[0].sheet.has_value());
    ASSERT_TRUE(report.rows[1].sheet.has_value());
    EXPECT_EQ(report.rows[1].sheet->ssid24g, "中文网络");
    EXPECT_EQ(report.rows[1].result, ResultNone);
}

// The report goes under Reports/<date>/<hhmmss>-<operation>.csv below the given folder, or is a
// relative path when the folder is empty. Once a file sits at that path, even an empty report, the
// next call adds "-2" before the extension.
TEST(OperationReportTest, DefaultPathBesideTheLogsAndNeverOverAnEarlierReport) {
    TempFolder folder("operation-report");
    const std::tm when = At(2024, 3, 6, 9, 5, 7);
    const std::string first = DefaultReportPath(folder.Path(), when, "customize");
    EXPECT_EQ(first, folder / "Reports/2024-03-06/090507-customize.csv");
    EXPECT_EQ(DefaultReportPath("", when, "antitheft"), "Reports/2024-03-06/090507-antitheft.csv");
    ASSERT_TRUE(WriteHandoverReport({}, first, false).Passed());
    const std::string second = DefaultReportPath(folder.Path(), when, "customize");
    EXPECT_EQ(second, folder / "Reports/2024-03-06/090507-customize-2.csv");
}

// Only Secrets equal to 1 inside a Report section turns secrets on. Letter case of the section and
// key does not matter, and neither do spaces around '='. "yes", 0, another section or no file at
// all give false.
TEST(OperationReportTest, SecretsAreOnOnlyWhenTheSettingSaysOne) {
    TempFolder folder("operation-report");
    const struct {
        const char* ini;
        bool secrets;
    } cases[] = {
        {nullptr, false},
        {"[Report]\nSecrets=1\n", true},
        {"[report]\nsecrets = 1\n", true},
        {"[Report]\nSecrets=0\n", false},
        {"[Report]\nSecrets=yes\n", false},
        {"[Other]\nSecrets=1\n", false},
    };
    for (const auto& c : cases) {
        // The file is removed on each pass so one case's setting cannot carry into the next.
        std::filesystem::remove(folder / "Setting.ini");
        if (c.ini != nullptr)
            WriteFile(folder / "Setting.ini", c.ini);
        EXPECT_EQ(ReportSecretsSetting(folder.Path()), c.secrets) << (c.ini ? c.ini : "no file");
    }
}

}  // namespace
}  // namespace provix
