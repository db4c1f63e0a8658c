/*
 * Turns a HandoverReport into CSV text and writes it to a file. HandoverCsv fixes the column set
 * once from all rows: the widest WAN count among the sheets, whether any row has a sheet row
 * number, and whether any row has a sheet. Every line therefore has as many cells as the header.
 * Header must push its columns in the same order, and under the same flags, as RowCells and
 * AppendSheetCells. Rows are ordered by MAC, each cell is escaped by CsvCell, and lines are joined
 * by AppendLine.
 */
#include "core/report/HandoverReport.h"

#include "core/util/FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace provix {
namespace {

// Marks the bytes as UTF-8 for the spreadsheet that opens them.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Excel and LibreOffice both end a record at CR LF; a bare LF inside a quoted cell stays in the cell.
constexpr std::string_view kLineEnd = "\r\n";

using Line = std::vector<std::string>;

void AppendLine(std::string& out, const Line& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        out += CsvCell(cells[i]);
    }
    out += kLineEnd;
}

// ResultNone, and any value outside the listed cases, falls through to "Nothing done".
const char* ResultText(DeviceResult result) {
    switch (result) {
        case ResultSuccess:
            return "Success";
        case ResultFailed:
            return "Failed";
        case ResultInProgress:
            return "No verdict";
        case ResultNone:
            break;
    }
    return "Nothing done";
}

// Example: sheets with wanCount 1 and 3 give 3 groups. A negative count clamps to 0, and with no
// sheet at all the result is 0.
int WanGroups(const HandoverReport& report) {
    int groups = 0;
    for (const HandoverRow& row : report.rows)
        if (row.sheet)
            groups = std::max(groups, std::clamp(row.sheet->wanCount, 0, kMaxWanEntries));
    return groups;
}

bool AnySheet(const HandoverReport& report) {
    return std::any_of(report.rows.begin(), report.rows.end(),
                       [](const HandoverRow& row) { return row.sheet; });
}

bool AnySheetRow(const HandoverReport& report) {
    return std::any_of(report.rows.begin(), report.rows.end(),
                       [](const HandoverRow& row) { return row.sheet_row > 0; });
}

// The column order here must match RowCells exactly. Without any sheet, no WAN or sheet columns
// are added, whatever `wan_groups` is.
Line Header(int wan_groups, bool sheet_rows, bool sheet, bool secrets) {
    Line header = {"MAC",
                   "Verdict time",
                   "Operation",
                   "Configuration file",
                   "Configuration SHA-256",
                   "Logo SHA-256",
                   "Anti-theft switch",
                   "AC name",
                   "DNS 1",
                   "DNS 2",
                   "Configuration status",
                   "Logo status",
                   "Anti-theft status",
                   "Result",
                   "Verification",
                   "Differing fields",
                   "Reported SSID 2.4G",
                   "Reported SSID 5G"};
    if (sheet_rows)
        header.push_back("Sheet row");
    if (!sheet)
        return header;
    for (int i = 1; i <= wan_groups; ++i) {
        const std::string wan = "WAN " + std::to_string(i) + " ";
        header.push_back(wan + "VLAN ID");
        header.push_back(wan + "PPP user");
        if (secrets)
            header.push_back(wan + "PPP password");
    }
    header.push_back("LOID");
    if (secrets) {
        header.push_back("LOID password");
        header.push_back("PLOAM password");
        header.push_back("Login password");
    }
    header.push_back("SSID 2.4G");
    if (secrets)
        header.push_back("Key 2.4G");
    header.push_back("SSID 5G");
    if (secrets)
        header.push_back("Key 5G");
    return header;
}

void AppendSheetCells(Line& cells, const para_info_stu& values, int wan_groups, bool secrets) {
    for (int i = 0; i < wan_groups; ++i) {
        // Example: in a 3-group report, a row with wanCount 1 fills group 1 and gets empty cells
        // for groups 2 and 3. The index never reaches kMaxWanEntries because `wan_groups` is
        // clamped to it.
        const bool present = i < values.wanCount;
        cells.push_back(present ? values.vid[i] : std::string());
        cells.push_back(present ? values.pppUser[i] : std::string());
        if (secrets)
            cells.push_back(present ? values.pppPassword[i] : std::string());
    }
    cells.push_back(values.loid);
    if (secrets) {
        cells.push_back(values.loidPassword);
        cells.push_back(values.ploamPassword);
        cells.push_back(values.loginPassword);
    }
    cells.push_back(values.ssid24g);
    if (secrets)
        cells.push_back(values.wlanPsk24g);
    cells.push_back(values.ssid5g);
    if (secrets)
        cells.push_back(values.wlanPsk5g);
}

Line RowCells(const HandoverReport& report, const HandoverRow& row, int wan_groups, bool sheet_rows,
              bool sheet, bool secrets) {
    // A payload the operation does not send gets an empty status cell rather than its stored code.
    const auto status = [](bool sent, int value) { return sent ? OperateStatusText(value) : std::string(); };
    // Defaulted so the text cells come out empty; the switch cell is tested on the optional
    // itself, so a missing command shows empty rather than "off".
    const AntiTheftSent antitheft = row.antitheft.value_or(AntiTheftSent{});
    Line cells = {row.mac,
                  row.verdict_time,
                  report.operation,
                  row.config_name,
                  row.config_sha256,
                  row.logo_sha256,
                  row.antitheft ? (antitheft.switch_on ? "on" : "off") : "",
                  antitheft.ac_name,
                  antitheft.dns1,
                  antitheft.dns2,
                  status(report.sends_config, row.para_status),
                  status(report.sends_logo, row.logo_status),
                  status(report.sends_antitheft, row.antitheft_status),
                  ResultText(row.result),
                  row.verification,
                  row.differing_fields,
                  row.reported_ssid24g,
                  row.reported_ssid5g};
    if (sheet_rows)
        cells.push_back(row.sheet_row > 0 ? std::to_string(row.sheet_row) : std::string());
    if (sheet)
        AppendSheetCells(cells, row.sheet.value_or(para_info_stu{}), wan_groups, secrets);
    return cells;
}

}  // namespace

// Example: "-5" becomes "'-5" and "a,b" becomes "\"a,b\"". The prefix is added before the quoting
// check, so "=A1,B1" becomes "\"'=A1,B1\"".
std::string CsvCell(std::string_view text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        // Each quote is doubled, so the text say "hi" is written as "say ""hi""" inside the outer
        // quotes.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string HandoverCsv(const HandoverReport& report, bool secrets) {
    const int wan_groups = WanGroups(report);
    const bool sheet = AnySheet(report);
    // Pointers are sorted so the rows are not copied; stable_sort keeps rows with equal MACs in
    // their input order.
    std::vector<const HandoverRow*> rows;
    for (const HandoverRow& row : report.rows)
        rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HandoverRow* a, const HandoverRow* b) { return a->mac < b->mac; });

    std::string out(kByteOrderMark);
    const bool sheet_rows = AnySheetRow(report);
    AppendLine(out, Header(wan_groups, sheet_rows, sheet, secrets));
    for (const HandoverRow* row : rows)
        AppendLine(out, RowCells(report, *row, wan_groups, sheet_rows, sheet, secrets));
    return out;
}

Problem WriteHandoverReport(const HandoverReport& report, const std::string& path, bool secrets) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and then no folder is made.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return {"cannot make the folder " + folder.string() + ": " + error.message(), {}, path};
    }
    // 0600 is passed only with secrets; otherwise the mode is left to WriteFileReplacing.
    return WriteFileReplacing(path, HandoverCsv(report, secrets), Durability::Flushed,
                              secrets ? std::optional<mode_t>(0600) : std::nullopt);
}

}  // namespace provix
