/*
 * Collects, over one operation, what the handover report needs for each device, then builds it.
 * Setup calls fill the operation-wide values and each device's sheet row. Watch wraps the
 * payload's prepare callback so that every prepared request reaches RecordRequest. SeeResult
 * stamps the time a verdict is first seen, and SetVerification attaches check results. Build
 * merges these records with the stored statuses into HandoverRows; VerifyDevices lists which
 * devices to check. Digests and parsed Wi-Fi values are cached per path in `digests` and `wifi`,
 * so a file shared by many devices is read once.
 */
#include "core/report/OperationReport.h"

#include "core/customization/ConfigXml.h"
#include "core/devices/CSqlManagement.h"
#include "core/frame/EtherFrame.h"
#include "core/protocol/OperationStart.h"
#include "core/protocol/PayloadModules.h"
#include "core/protocol/TransmitThread.h"
#include "core/report/Sha256.h"
#include "core/util/COperateFileIni.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/FileBytes.h"
#include "core/util/LocalTime.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace provix {
namespace {

bool Sends(std::int32_t kind, std::uint16_t module) {
    // Whether `kind` carries `module`, read from the module list of ModulesOf.
    const auto modules = ModulesOf(kind);
    return std::find(modules.begin(), modules.end(), module) != modules.end();
}

bool HasVerdict(DeviceResult result) {
    return result == ResultSuccess || result == ResultFailed;
}

}  // namespace

OperationReportBook::OperationReportBook(std::string operation_name, std::int32_t transfer_kind)
    : operation(std::move(operation_name)), kind(transfer_kind) {}

void OperationReportBook::SetConfigFile(const std::string& path) {
    // Only the file name is kept: "/x/y/conf.xml" gives "conf.xml".
    config_name = path.empty() ? std::string() : std::filesystem::path(path).filename().string();
}

void OperationReportBook::SetLogoFile(const std::string& path) {
    logo_path = path;
    // Digested once here; RecordRequest reuses this digest for any request naming the same path.
    logo_sha256 = path.empty() ? std::string() : Digest(path);
}

void OperationReportBook::SetAntiTheft(const AntiTheftInput& input) {
    antitheft = SentAntiTheftValues(input);
}

void OperationReportBook::SetSheetRow(const std::string& mac, const para_info_stu& row) {
    devices[mac].sheet = row;
}

void OperationReportBook::Watch(OperationPayload& payload) {
    // The wrapper captures `this`, so the book must outlive every call of the wrapped prepare. An
    // empty original prepare counts as ready.
    payload.prepare = [this, prepare = std::move(payload.prepare)](std::size_t index, const std::string& mac,
                                                                   transmit_param_stu& request) {
        const bool ready = !prepare || prepare(index, mac, request);
        // Only prepared requests are recorded, so a device whose prepare failed gets no digests.
        if (ready)
            RecordRequest(mac, request);
        return ready;
    };
}

void OperationReportBook::RecordRequest(const std::string& mac, const transmit_param_stu& request) {
    // The device's entry is created even when neither branch below applies.
    Device& device = devices[mac];
    if (Sends(kind, MODULE_PARA) && !request.para_path.empty()) {
        device.config_sha256 = Digest(request.para_path);
        // The file's Wi-Fi values are kept for the later check of what the device reports.
        device.sent_wifi = WifiOf(request.para_path);
    }
    // The same logo goes to every device; one chosen per device is digested on its own.
    if (Sends(kind, MODULE_LOGO) && !request.logo_path.empty())
        device.logo_sha256 = request.logo_path == logo_path ? logo_sha256 : Digest(request.logo_path);
}

void OperationReportBook::SeeResult(const std::string& mac, DeviceResult result, const std::tm& now) {
    Device& device = devices[mac];
    // Example: InProgress, then Success at 10:00:00, stamps that time. Success again at 10:00:05
    // keeps 10:00:00, while a change to Failed stamps anew.
    if (result == device.seen)
        return;
    device.seen = result;
    // A result without a verdict clears any earlier time.
    device.verdict_time = HasVerdict(result) ? DateTimeText(now) : std::string();
}

void OperationReportBook::SetVerification(const std::vector<DeviceVerification>& results) {
    for (const DeviceVerification& result : results)
        devices[result.mac].verification = result;
}

std::vector<VerifyDevice> OperationReportBook::VerifyDevices(const std::vector<std::string>& operated,
                                                             const std::vector<ap_info_stu>& stored) const {
    std::map<std::string, const ap_info_stu*> rows;
    // Indexed by MAC; with duplicate MACs the last stored row wins.
    for (const ap_info_stu& row : stored)
        rows[row.mac] = &row;
    std::vector<VerifyDevice> verify;
    for (const std::string& mac : operated) {
        const auto row = rows.find(mac);
        const auto device = devices.find(mac);
        // Only a device that applied the configuration is checked.
        const bool applied = row != rows.end() && row->second->para_status == OperateSuccess;
        // Each operated MAC gets one entry, in the order given; a device with no record gets an
        // empty SentWifi.
        verify.push_back({mac, applied, device != devices.end() ? device->second.sent_wifi : SentWifi{}});
    }
    return verify;
}

HandoverReport OperationReportBook::Build(const std::vector<std::string>& operated,
                                          const std::vector<ap_info_stu>& stored) const {
    HandoverReport report;
    report.operation = operation;
    report.sends_config = Sends(kind, MODULE_PARA);
    report.sends_logo = Sends(kind, MODULE_LOGO);
    report.sends_antitheft = Sends(kind, MODULE_JSON);
    std::map<std::string, const ap_info_stu*> rows;
    for (const ap_info_stu& row : stored)
        rows[row.mac] = &row;
    for (const std::string& mac : operated) {
        HandoverRow row;
        row.mac = mac;
        if (const auto found = rows.find(mac); found != rows.end()) {
            // A MAC missing from the store keeps WaitOperate for all three statuses.
            row.para_status = found->second->para_status;
            row.logo_status = found->second->logo_status;
            row.antitheft_status = found->second->antitheft_status;
        }
        // The result comes from the stored statuses, not from what SeeResult saw.
        row.result = CSqlManagement::ComputeResult(row.para_status, row.logo_status, row.antitheft_status);
        if (report.sends_config)
            row.config_name = config_name;
        if (report.sends_antitheft)
            row.antitheft = antitheft;
        if (const auto device = devices.find(mac); device != devices.end()) {
            row.config_sha256 = device->second.config_sha256;
            row.logo_sha256 = device->second.logo_sha256;
            row.sheet = device->second.sheet;
            // A verdict taken back (a later report) leaves no time; the stored one is final.
            if (HasVerdict(row.result) && device->second.seen == row.result)
                row.verdict_time = device->second.verdict_time;
            if (const auto& verification = device->second.verification) {
                row.verification = VerifyOutcomeText(verification->outcome);
                row.differing_fields = FieldList(verification->differing);
                if (verification->reported) {
                    row.reported_ssid24g = verification->reported->ssid24;
                    row.reported_ssid5g = verification->reported->ssid5;
                }
            }
        }
        report.rows.push_back(std::move(row));
    }
    return report;
}

std::string OperationReportBook::Digest(const std::string& path) {
    if (const auto known = digests.find(path); known != digests.end())
        return known->second;
    Result<std::string> digest = FileSha256Hex(path);
    // The report then shows no digest for the file; why is in the diagnostic log.
    if (!digest.Passed())
        PROVIX_LOG_ERROR("no digest for the report: %s", digest.problem.LogText().c_str());
    // A failure is cached too, so each path is hashed, and any error logged, once.
    return digests[path] = digest.value;
}

SentWifi OperationReportBook::WifiOf(const std::string& path) {
    if (const auto known = wifi.find(path); known != wifi.end())
        return known->second;
    // Read with a cap of kMaxConfigBytes.
    const Result<std::string> bytes = ReadFileBytes(path, kMaxConfigBytes);
    // Unreadable, the file sets nothing to check; the digest's failure already says why.
    if (!bytes.Passed())
        return wifi[path] = SentWifi{};
    para_info_stu config;
    // Only `dualBand` is taken from the parse, to choose which Wi-Fi values ReadConfigWifiBytes
    // reads.
    ParseConfigXmlBytes(bytes.value, config);
    return wifi[path] = SentWifiOf(ReadConfigWifiBytes(bytes.value, config.dualBand));
}

std::string DefaultReportPath(const std::string& work_folder, const std::tm& local,
                              const std::string& operation) {
    char clock[8];
    // Six digits and the terminator fit the 8 bytes; snprintf truncates rather than overflowing on
    // wider fields.
    std::snprintf(clock, sizeof clock, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // `work_folder` is joined without a separator, so it must end in one; this gives e.g.
    // "<work>Reports/<day>/143005-customize.csv".
    const std::string stem = work_folder + "Reports/" + DayText(local) + "/" + clock + "-" + operation;
    std::string path = stem + ".csv";
    std::error_code error;
    // Example: if "143005-customize.csv" exists, "-2" is tried, then "-3". An error from exists()
    // counts as absent and ends the loop.
    for (int n = 2; std::filesystem::exists(path, error); ++n)
        path = stem + "-" + std::to_string(n) + ".csv";
    return path;
}

bool ReportSecretsSetting(const std::string& settings_folder) {
    // Only the exact text "1" turns secrets on; a missing key reads as "0".
    return COperateFileIni::ReadString(settings_folder + "Setting.ini", "Report", "Secrets", "0", 8) == "1";
}

Problem SaveOperationReport(const HandoverReport& report, const std::string& path, bool secrets) {
    // The failure is logged, and the problem is still returned so the caller can report it.
    Problem problem = WriteHandoverReport(report, path, secrets);
    if (!problem.Passed())
        PROVIX_LOG_ERROR("the %s report %s was not written: %s", report.operation.c_str(), path.c_str(),
                         problem.LogText().c_str());
    return problem;
}

}  // namespace provix
