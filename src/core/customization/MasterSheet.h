#pragma once

#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"

#include <cstddef>
#include <string>
#include <vector>

namespace provix {

class CWorkbook;

// A master sheet: the batch sheet's layout with rows for a whole production, one per subscriber
// account. A row with a MAC belongs to that device; a row without one is free, for the next device that
// has no row of its own. Always with Wi-Fi columns: the values are per row.
struct MasterRow {
    int row = 0;           // as the spreadsheet program numbers it (the header is row 1)
    std::string mac;       // upper-case colon form; empty for a free row
    para_info_stu values;  // the row's cells, values.mac as `mac`; wanCount the header's WAN groups
};

// The configuration record with the Wi-Fi values the configuration itself gives a device: the record
// ParseConfigXml scans has none, and a master sheet's rows start from them. A value the configuration
// has no setting for stays as it was.
para_info_stu WithConfigWifi(para_info_stu config, const ConfigWifiValues& wifi);

// Writes the layout with `rows` rows prefilled from the configuration (its WAN names, VLAN IDs and
// accounts, its Wi-Fi values (see WithConfigWifi), LOID and passwords), every MAC cell empty. Refused
// as ExportParamSheetTo refuses, a Wi-Fi value that is not UTF-8 included, and, naming the most it can
// hold, for more rows than a sheet that could be read back holds.
SheetExport ExportMasterSheet(const para_info_stu& config, std::size_t rows, const std::string& template_path,
                              const std::string& target);

// Reads every row that has text. Refused with the row number: a header that is not the batch sheet's
// or has no Wi-Fi columns (the format message), a MAC cell that is not a MAC (either letter case, blanks
// around it, as the batch sheet reads it), two rows naming one MAC (both rows named). Then every row is
// held to the sheet's rules (CheckParamSheet's message and cause, and a last line "row N"), the first
// row that breaks one refused: nothing starts with a bad row anywhere in the sheet. rows is left as it
// was when refused.
Problem ReadMasterSheet(const CWorkbook& book, const para_info_stu& config, std::vector<MasterRow>& rows);
// The same from a file; a workbook that cannot be read is refused as ReadParamSheet refuses it.
Problem ReadMasterSheet(const std::string& path, const para_info_stu& config, std::vector<MasterRow>& rows);

}  // namespace provix
