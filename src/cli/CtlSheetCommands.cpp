// provixctl's batch sheet: writing it after a scan, and personalising the configuration with it.
#include "cli/CtlSession.h"
#include "cli/CtlTell.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/MasterSheet.h"
#include "core/customization/ParamSheet.h"
#include "core/devices/CSqlManagement.h"
#include "core/settings/AppSettings.h"
#include "core/util/FileBytes.h"
#include "core/util/ProgramFolders.h"

#include <filesystem>
#include <system_error>

namespace provix {
namespace {

// Reads the configuration XML, then does one of three things: writes a parameter sheet for scanned
// devices, writes a master sheet of pool rows carrying the configuration's Wi-Fi values, or reads
// a filled sheet back and makes one device configuration file per MAC. Personalise hands the work
// to PersonaliseDevices, which stores each file path in device_config and each row in
// device_sheet_row; Personalise then prints those paths. Each command reads the configuration
// before any costly step. Read and template failures return kCtlUsage, and rows that fail their
// checks return kCtlDeviceFailed. ReadConfig resets the structure before parsing, so a failed
// parse leaves no values from an earlier read.
bool ReadConfig(const std::string& path, para_info_stu& config, std::ostream& err) {
    config = {};
    if (ParseConfigXml(path, config)) {
        return true;
    }
    Tell(err, "cannot read the configuration " + path);
    return false;
}

}  // namespace

int CtlSession::ExportSheet(const CtlOptions& options) {
    // The configuration is read before the scan: a wrong path should not cost a scan.
    para_info_stu config;
    if (!ReadConfig(options.config_path, config, err)) {
        return kCtlUsage;
    }
    if (const int status = OpenAndScan(options); status != kCtlSuccess) {
        return status;
    }
    // ChooseDevices fills chosen. Its order gives the printed row numbers below: the i-th MAC is
    // reported as row i + 1.
    std::vector<std::string> chosen;
    if (const int status = ChooseDevices(options, chosen, "no sheet was written"); status != kCtlSuccess) {
        return status;
    }
    // Built in the order of chosen, which the printed row numbers follow.
    SelectionQueue devices;
    for (const std::string& mac : chosen) {
        devices.push_back({mac});
    }
    // The export asks for each device's stored record through this lambda. It captures this, so it
    // must not outlive the session.
    const DeviceInfoLookup stored = [this](const std::string& mac) {
        ap_info_stu info;
        store->GetDeviceInfo(info, mac);
        return info;
    };
    const SheetExport sheet =
        ExportParamSheetTo(config, devices, stored, Folders().SheetTemplate(), options.out_path);
    // An empty export message is replaced by a generic one, and the output path is always
    // appended, e.g. "the sheet template has no sheet (out.xlsx)".
    if (!sheet.ok) {
        Tell(err, (sheet.message.empty() ? "the sheet template has no sheet" : sheet.message) + " (" +
                      options.out_path + ")");
        return kCtlUsage;
    }
    // Rows are numbered from 1: with chosen = {A, B} the devices array is
    // [{"row":1,"mac":A},{"row":2,"mac":B}].
    if (options.json) {
        out << "{\"sheet\":" << JsonString(sheet.path)
            << ",\"wifiColumns\":" << (sheet.wifi_columns ? "true" : "false") << ",\"devices\":[";
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            out << (i ? "," : "") << "{\"row\":" << i + 1 << ",\"mac\":" << JsonString(chosen[i]) << "}";
        }
        out << "]}\n";
    } else {
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            out << TsvLine({std::to_string(i + 1), chosen[i]});
        }
    }
    return kCtlSuccess;
}

int CtlSession::ExportPoolSheet(const CtlOptions& options) {
    para_info_stu config;
    if (!ReadConfig(options.config_path, config, err)) {
        return kCtlUsage;
    }
    // The pool's rows carry the configuration's own Wi-Fi values, which its record leaves out.
    const Result<std::string> bytes = ReadFileBytes(options.config_path, kMaxConfigBytes);
    if (!bytes.Passed()) {
        Tell(err, "cannot read the configuration " + options.config_path);
        return kCtlUsage;
    }
    // The byte reader is given dualBand from the parsed record, and WithConfigWifi lays the values
    // it finds over a copy of config.
    const SheetExport sheet =
        ExportMasterSheet(WithConfigWifi(config, ReadConfigWifiBytes(bytes.value, config.dualBand)),
                          options.pool_rows, Folders().SheetTemplate(), options.out_path);
    if (!sheet.ok) {
        Tell(err, (sheet.message.empty() ? "the sheet template has no sheet" : sheet.message) + " (" +
                      options.out_path + ")");
        return kCtlUsage;
    }
    if (options.json) {
        out << "{\"sheet\":" << JsonString(sheet.path) << ",\"rows\":" << options.pool_rows << "}\n";
    } else {
        out << TsvLine({sheet.path, std::to_string(options.pool_rows)});
    }
    return kCtlSuccess;
}

int CtlSession::Personalise(const CtlOptions& options) {
    // Upper-case MAC strings are the keys PersonaliseDevices stores under, so the lookups in
    // device_config below find its entries.
    std::vector<std::string> macs;
    for (const MacAddress& mac : options.devices) {
        macs.push_back(FormatMacUpper(mac));
    }
    // The error code keeps a failure from throwing; it is not checked here.
    std::error_code ec;
    std::filesystem::create_directories(options.out_path, ec);
    // The folder is passed with a trailing slash because it serves as a path prefix for the files
    // made.
    if (const int status = PersonaliseDevices(options, macs, options.out_path + "/"); status != kCtlSuccess) {
        return status;
    }
    if (options.json) {
        out << "{\"files\":[";
        // After a successful PersonaliseDevices every MAC has an entry, so operator[] inserts
        // nothing here.
        for (std::size_t i = 0; i < macs.size(); ++i) {
            out << (i ? "," : "") << "{\"mac\":" << JsonString(macs[i])
                << ",\"path\":" << JsonString(device_config[macs[i]]) << "}";
        }
        out << "]}\n";
    } else {
        for (const std::string& mac : macs) {
            out << TsvLine({mac, device_config[mac]});
        }
    }
    return kCtlSuccess;
}

int CtlSession::PersonaliseDevices(const CtlOptions& options, const std::vector<std::string>& macs,
                                   const std::string& folder) {
    para_info_stu config;
    if (!ReadConfig(options.config_path, config, err)) {
        return kCtlUsage;
    }
    CWorkbook book;
    if (const Problem loaded = book.Load(options.sheet_path); !loaded.Passed()) {
        // A damaged or oversized workbook is named as such; a file that cannot be read says why.
        Tell(err, "cannot read the sheet " + options.sheet_path + ": " + loaded.message);
        return kCtlUsage;
    }
    // No export of this run remembers the layout, so the sheet's own header tells it.
    const bool wifi_columns = HeaderHasWifiColumns(book, config);
    std::vector<para_info_stu> rows;
    // Listed devices may be a part of one master sheet; without a list every row must be a device found.
    std::size_t set_aside = 0;
    Problem check = ReadParamSheet(book, config, macs, wifi_columns, rows,
                                   options.devices.empty() ? nullptr : &set_aside);
    // CheckParamSheet runs only when reading passed, so check holds whichever of the two failed
    // first.
    if (check.Passed()) {
        check = CheckParamSheet(rows, config, wifi_columns);
    }
    if (!check.Passed()) {
        Tell(err, check);
        return kCtlDeviceFailed;
    }
    // Prints e.g. "left aside 1 row ..." or "left aside 3 rows ...". set_aside stays 0 when no
    // --devices list was given.
    if (set_aside > 0) {
        Tell(err, "left aside " + std::to_string(set_aside) + (set_aside == 1 ? " row" : " rows") +
                      " of the sheet, of devices not listed with --devices");
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // rows is indexed by the position of each MAC, so ReadParamSheet must have produced rows lined
    // up one per entry of macs.
    for (std::size_t i = 0; i < macs.size(); ++i) {
        const DeviceXml file =
            MakeDeviceXml(macs[i], rows[i], true, options.config_path, config.dualBand, folder);
        // The first file that cannot be made ends the loop. Entries already stored for earlier
        // MACs stay in device_config and device_sheet_row.
        if (!file.ok) {
            Tell(err, file.message + " (" + file.path + ")");
            return kCtlUsage;
        }
        device_config[macs[i]] = file.path;
        device_sheet_row[macs[i]] = rows[i];
    }
    return kCtlSuccess;
}

}  // namespace provix
