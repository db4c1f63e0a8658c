#pragma once

#include "core/antitheft/AntiTheftCommand.h"
#include "core/customization/para_info_stu.h"
#include "core/devices/ap_info_stu.h"
#include "core/protocol/OperateStatus.h"
#include "core/report/HandoverReport.h"
#include "core/util/Problem.h"
#include "core/verify/WifiVerification.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace provix {

struct OperationPayload;
struct transmit_param_stu;

// The operation names of the report's file and its "Operation" column, as provixctl names them.
inline constexpr const char* kCustomizeOperation = "customize";
inline constexpr const char* kAntiTheftOperation = "antitheft";

// Gathers, while one operation runs, what it sent each device and when each verdict was seen; then
// makes its handover report from the devices' final statuses. provixctl and the desktop keep one per
// operation. Not thread-safe: the start of the operation and the follower run on one thread.
class OperationReportBook {
public:
    // `kind` is the TransmitKind sent; the payloads outside it get no status in the report.
    OperationReportBook(std::string operation, std::int32_t kind);

    // The configuration chosen (its file name goes in the report; each device's own file is digested
    // as it is sent), the logo sent to every device, the anti-theft command.
    void SetConfigFile(const std::string& path);
    void SetLogoFile(const std::string& path);
    void SetAntiTheft(const AntiTheftInput& input);
    // The device's row of the batch sheet in force.
    void SetSheetRow(const std::string& mac, const para_info_stu& row);

    // Makes payload's prepare step record each device's request once it is complete. The book must
    // outlive the start of the operation.
    void Watch(OperationPayload& payload);
    // Records the files of one device's request (what Watch does for each device).
    void RecordRequest(const std::string& mac, const transmit_param_stu& request);

    // The device's result as the follower sees it at local time `now`: a verdict keeps the time it was
    // first seen, until it turns into another.
    void SeeResult(const std::string& mac, DeviceResult result, const std::tm& now);

    // The devices' verification after the operation; the report shows it from then on.
    void SetVerification(const std::vector<DeviceVerification>& results);

    // The operated devices to verify: each with whether its configuration was applied and the Wi-Fi
    // values the file sent to it set (none when no configuration was sent), in the order given.
    std::vector<VerifyDevice> VerifyDevices(const std::vector<std::string>& operated,
                                            const std::vector<ap_info_stu>& stored) const;

    // The report of the operated devices (MAC texts) from their stored rows (statuses); a device the
    // store no longer holds is reported with nothing done.
    HandoverReport Build(const std::vector<std::string>& operated,
                         const std::vector<ap_info_stu>& stored) const;

private:
    struct Device {
        std::string config_sha256;
        std::string logo_sha256;
        std::optional<para_info_stu> sheet;
        DeviceResult seen = ResultNone;
        std::string verdict_time;
        SentWifi sent_wifi;
        std::optional<DeviceVerification> verification;
    };
    std::string Digest(const std::string& path);
    SentWifi WifiOf(const std::string& path);

    std::string operation;
    std::int32_t kind;
    std::string config_name;
    std::string logo_path;
    std::string logo_sha256;
    std::optional<AntiTheftSent> antitheft;
    std::map<std::string, Device> devices;
    std::map<std::string, std::string> digests;  // path -> digest: a shared file is read once
    std::map<std::string, SentWifi> wifi;        // path -> its Wi-Fi values, read once as well
};

// Where an operation's report goes by default: work_folder (the folder of Log/, "" for the working
// directory, else ending in "/") + "Reports/YYYY-MM-DD/HHMMSS-<operation>.csv"; a name already taken
// in that second gets "-2", "-3", ... before ".csv".
std::string DefaultReportPath(const std::string& work_folder, const std::tm& local,
                              const std::string& operation);

// Whether "Secrets" of section "Report" in settings_folder + "Setting.ini" asks for secret values in
// the reports ("1").
bool ReportSecretsSetting(const std::string& settings_folder);

// Writes the report to path; one that cannot be written is also said in the diagnostic log. The
// problem names the path and the reason.
Problem SaveOperationReport(const HandoverReport& report, const std::string& path, bool secrets);

}  // namespace provix
