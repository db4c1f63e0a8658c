#pragma once

#include "core/antitheft/AntiTheftCommand.h"
#include "core/customization/para_info_stu.h"
#include "core/protocol/OperateStatus.h"
#include "core/util/Problem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provix {

// One operated device in the handover report. Texts are UTF-8; a field left empty was not sent or
// not known.
struct HandoverRow {
    std::string mac;           // "AA:BB:CC:DD:EE:FF"
    std::string verdict_time;  // "YYYY-MM-DD hh:mm:ss" when its verdict was taken; empty without one

    // What was sent: the configuration's file name and the digest of this device's own file, the
    // logo's digest, the anti-theft command.
    std::string config_name;
    std::string config_sha256;
    std::string logo_sha256;
    std::optional<AntiTheftSent> antitheft;  // never the lock code

    int para_status = WaitOperate;
    int logo_status = WaitOperate;
    int antitheft_status = WaitOperate;
    DeviceResult result = ResultNone;

    // The check of the device's Wi-Fi values after the operation: its outcome ("Verified", ...), the
    // fields that differ, and the SSIDs it reported. All empty when no verification ran.
    std::string verification;
    std::string differing_fields;
    std::string reported_ssid24g;
    std::string reported_ssid5g;

    // A station's report: the device's row of the master sheet (0 elsewhere).
    int sheet_row = 0;

    // The device's row of the batch sheet in force; none without a sheet.
    std::optional<para_info_stu> sheet;
};

struct HandoverReport {
    std::string operation;  // "customize", "antitheft"
    // The payloads the operation sent: only their statuses are reported.
    bool sends_config = false;
    bool sends_logo = false;
    bool sends_antitheft = false;
    std::vector<HandoverRow> rows;  // any order; written by MAC
};

// The report as CSV bytes: a byte-order mark, a header line, then one line per device in MAC order,
// every line ended by CR LF. Secret sheet values (Wi-Fi keys, PPP, LOID, PLOAM and login passwords)
// get columns only when `secrets` is set.
std::string HandoverCsv(const HandoverReport& report, bool secrets);

// One CSV cell: a text a spreadsheet would take for a formula (first character "=", "+", "-",
// "@", tab or CR) gets a leading "'"; a cell holding a comma, quote or line break is quoted with its
// quotes doubled.
std::string CsvCell(std::string_view text);

// Writes the report to path in one step (a reader never sees half of it), making its folder. A
// report with secrets is readable by its owner alone (mode 0600) from its first byte on. The problem
// names the path and the reason.
Problem WriteHandoverReport(const HandoverReport& report, const std::string& path, bool secrets);

}  // namespace provix
