#include "core/customization/MasterSheet.h"

#include "core/customization/CWorkbook.h"
#include "core/frame/EtherFrame.h"
#include "core/language/Translation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace provix {
namespace {

// What the workbook's tree takes for one cell of a sheet it wrote, half as much again as a cell of
// the longest values needs (some 530 bytes): a sheet written cell by cell reaches the tree budget well
// before the cell limit.
constexpr std::size_t kTreeBytesPerCell = 768;

// The most rows a master sheet can have and still load, every row filling each column.
std::size_t MaxMasterRows(const para_info_stu& config) {
    const std::size_t columns = ParamSheetHeader(config, true).size();
    const std::size_t cells =
        std::min(CWorkbook::kMaxSheetCells, CWorkbook::kMaxTreeBytes / kTreeBytesPerCell);
    return std::min(CWorkbook::kMaxSheetRows, cells / columns) - 1;
}

// Reads the rows and their MAC cells; the sheet's rules come after.
Problem ReadMasterRows(const CWorkbook& book, const para_info_stu& config, std::vector<MasterRow>& rows) {
    // Without them the Wi-Fi cells would be read as the LOID and passwords.
    if (!HeaderHasWifiColumns(book, config))
        return {TranslateText("Obtaining excel format information is incorrect!")};
    std::map<std::string, int> row_of;
    return VisitParamSheetRows(book, config, true, [&](int row, para_info_stu& values) {
        const std::string key = SheetMacKey(values.mac);
        if (!key.empty() && !ParseMac(key))
            return Problem{FillText(TranslateText("The MAC:%s on row %d of the master sheet is not a MAC "
                                                  "address!"),
                                    {values.mac, std::to_string(row)}),
                           {},
                           values.mac};
        if (!key.empty()) {
            const auto [first, added] = row_of.emplace(key, row);
            if (!added)
                return Problem{FillText(TranslateText("The MAC:%s is on rows %d and %d of the master sheet!"),
                                        {key, std::to_string(first->second), std::to_string(row)}),
                               {},
                               key};
        }
        values.mac = key;
        rows.push_back({row, key, std::move(values)});
        return Problem{};
    });
}

}  // namespace

para_info_stu WithConfigWifi(para_info_stu config, const ConfigWifiValues& wifi) {
    config.ssid24g = wifi.ssid24g.value_or(config.ssid24g);
    config.ssid5g = wifi.ssid5g.value_or(config.ssid5g);
    config.wlanPsk24g = wifi.wlanPsk24g.value_or(config.wlanPsk24g);
    config.wlanPsk5g = wifi.wlanPsk5g.value_or(config.wlanPsk5g);
    return config;
}

SheetExport ExportMasterSheet(const para_info_stu& config, std::size_t rows, const std::string& template_path,
                              const std::string& target) {
    SheetExport refused;
    refused.path = target;
    // Checked here with the Wi-Fi values: every row carries the configuration's own.
    if (const Problem text = CheckConfigText(config, true); !text.Passed()) {
        refused.message = text.message;
        return refused;
    }
    if (const std::size_t most = MaxMasterRows(config); rows > most) {
        refused.message =
            FillText(TranslateText("A master sheet holds at most %d rows!"), {std::to_string(most)});
        return refused;
    }
    para_info_stu free_row = config;
    free_row.mac.clear();
    return WriteParamSheet(
        config, true, rows, [&](std::size_t) { return free_row; }, template_path, target);
}

Problem ReadMasterSheet(const CWorkbook& book, const para_info_stu& config, std::vector<MasterRow>& rows) {
    std::vector<MasterRow> read;
    if (Problem refused = ReadMasterRows(book, config, read); !refused.Passed())
        return refused;
    for (const MasterRow& row : read) {
        Problem broken = CheckParamSheet({row.values}, config, true);
        if (broken.Passed())
            continue;
        broken.message += "\n" + FillText(TranslateText("row %d"), {std::to_string(row.row)});
        broken.where = row.mac;
        return broken;
    }
    rows = std::move(read);
    return {};
}

Problem ReadMasterSheet(const std::string& path, const para_info_stu& config, std::vector<MasterRow>& rows) {
    CWorkbook book;
    if (const Problem loaded = LoadParamSheet(path, book); !loaded.Passed())
        return loaded;
    return ReadMasterSheet(book, config, rows);
}

}  // namespace provix
