#pragma once

#include "core/customization/para_info_stu.h"
#include "core/devices/ap_info_stu.h"
#include "core/devices/mac_stu.h"
#include "core/util/Problem.h"
#include "core/util/ProgramFolders.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace provix {

class CWorkbook;

// The batch sheet: row 0 the header, row r the r-th device of the selection, every cell text.
// Columns: the MAC; per WAN entry its name, its VLAN ID when the configuration has one, its PPP
// account when its channel mode is 2; the Wi-Fi names and keys when the sheet has Wi-Fi columns (5 GHz
// only for a dual-band configuration); then LOID, LOID password, PLOAM password, login password.

inline constexpr const char* kSheetFolder = "ModifyExcel/";

// A device's stored record (the results store's GetDeviceInfo); all empty when there is none.
using DeviceInfoLookup = std::function<ap_info_stu(const std::string& mac)>;

struct SheetExport {
    std::string path;  // set before anything can fail, so a failed export still names its file
    bool ok = false;
    std::string message;  // translated; empty when ok and for a failure that has no message
    bool wifi_columns = false;
};

// "ExcelFiels2024-03-05-14-07-09.xlsx" below folder, for the given local time.
std::string ParamSheetPath(const std::tm& local, const std::string& folder = kSheetFolder);

// Whether the sheet gets Wi-Fi columns, decided by the first selected device: its stored record has
// both SSID texts.
bool SheetWifiColumns(const ap_info_stu& first_device);

// The header texts of the sheet for a configuration.
std::vector<std::string> ParamSheetHeader(const para_info_stu& config, bool wifi_columns);

// Refuses, naming the column, a configuration value the sheet would carry that is not UTF-8 (a
// Latin-1 or GBK password): it would come back from the sheet as U+FFFD and reach the devices changed
// although nobody edited it. Its Wi-Fi values only with wifi_columns: the batch sheet prefills those
// from each device's own, a master sheet from the configuration.
Problem CheckConfigText(const para_info_stu& config, bool wifi_columns = false);

// Copies the template to the time-stamped name in folder and fills it, one row per device, prefilled
// from the configuration record and each device's stored Wi-Fi texts. A value that is not UTF-8 is
// refused (see CheckConfigText) and no rows are saved.
SheetExport ExportParamSheet(const para_info_stu& config, const SelectionQueue& devices,
                             const DeviceInfoLookup& lookup, const std::tm& local,
                             const std::string& template_path = kSheetTemplatePath,
                             const std::string& folder = kSheetFolder);

// The same into a chosen file.
SheetExport ExportParamSheetTo(const para_info_stu& config, const SelectionQueue& devices,
                               const DeviceInfoLookup& lookup, const std::string& template_path,
                               const std::string& target);

// The values of data row i (from 0) of a sheet being written, its MAC cell in `mac`.
using SheetRowValues = std::function<para_info_stu(std::size_t i)>;

// What every export does: copies the template to target and writes the header of the layout and
// `count` rows into it. Refused, with nothing saved, for a configuration value that is not UTF-8 (see
// CheckConfigText: the Wi-Fi values are the rows' own) and for a row value that is not UTF-8, naming
// its MAC and column; a workbook without a sheet fails without a message.
SheetExport WriteParamSheet(const para_info_stu& config, bool wifi_columns, std::size_t count,
                            const SheetRowValues& row_values, const std::string& template_path,
                            const std::string& target);

// The number of complete WAN column groups of the header (k = 1..10, the first incomplete one ends
// the count).
int CountWanGroups(const CWorkbook& book, const para_info_stu& config);

// Whether the header carries Wi-Fi columns after its WAN groups: for a sheet that this run did not
// export, whose layout is then known only from the sheet itself.
bool HeaderHasWifiColumns(const CWorkbook& book, const para_info_stu& config);

// A MAC cell as it pairs its row: a MAC in either letter case, blanks around it allowed, becomes
// its upper-case colon form; any other text loses its blanks only, so that it matches only itself
// and a cell of blanks reads "".
std::string SheetMacKey(const std::string& cell);

// Loads a sheet to be read. Refused with the workbook's reason when it is damaged or too large, and
// with the format message, the system's reason in the detail, when it cannot be read at all.
Problem LoadParamSheet(const std::string& path, CWorkbook& book);

// Called with each row that has text: its number as the spreadsheet program shows it (the header
// is row 1) and its values, wanCount the header's complete WAN groups (channelMode and dualBand
// empty). A problem it returns ends the reading.
using SheetRowVisitor = std::function<Problem(int row, para_info_stu& values)>;

// Hands the sheet's rows that have text to on_row, in order, and returns the first problem it gives.
// Refused before any row, with the format message, when the book has no sheet or cell (0, 0) does
// not begin with "mac", and for a configuration value that is not UTF-8 (see CheckConfigText).
Problem VisitParamSheetRows(const CWorkbook& book, const para_info_stu& config, bool wifi_columns,
                            const SheetRowVisitor& on_row);

// Reads the row of each device of macs, in their order, found by the MAC in the row's first cell
// (either letter case): a sheet re-sorted in the spreadsheet program must never send one device
// another's accounts. Refused, leaving rows as they were, when the book has no sheet or cell (0, 0)
// does not begin with "mac" (the format message), or naming the MAC, when a device has no row, a row
// names no device of macs or two rows name the same one. Rows without any text are left out. Given
// set_aside, a row naming no device of macs is counted there instead of refused: one master sheet
// may serve a part of its devices.
Problem ReadParamSheet(const CWorkbook& book, const para_info_stu& config,
                       const std::vector<std::string>& macs, bool wifi_columns,
                       std::vector<para_info_stu>& rows, std::size_t* set_aside = nullptr);
// The same from a file; a workbook that cannot be read is refused with its reason (damaged, too
// large), else with the format message.
Problem ReadParamSheet(const std::string& path, const para_info_stu& config,
                       const std::vector<std::string>& macs, bool wifi_columns,
                       std::vector<para_info_stu>& rows, std::size_t* set_aside = nullptr);

// Tests every row against the sheet's rules, row by row, and stops at the first value that breaks
// one: its message is translated and filled in. After a row's rules, a value longer than its field is refused
// too, never cut.
Problem CheckParamSheet(const std::vector<para_info_stu>& rows, const para_info_stu& config,
                        bool wifi_columns);

}  // namespace provix
