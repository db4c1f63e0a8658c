// The batch sheet's cost on the user-interface thread: reading, checking and personalising a sheet of
// 1000 devices against a 64 KiB dual-band configuration with 4 WAN entries, writing 1000 files.
// Prints the figures and their ratio to the target (under 1 s for the whole batch).
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "core/util/FileBytes.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace provix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr std::size_t kConfigBytes = 64 * 1024;
constexpr double kTargetSeconds = 1.0;

// A dual-band configuration with 4 WAN entries (two with PPP accounts), filled up with settings no
// rule touches until it is 64 KiB, as exported device configurations are.
std::string Configuration() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config Name=\"ROOT\">\n<Dir Name=\"MIB_TABLE\">\n";
    for (const char* line :
         {"GPON_PLOAM_PASSWD\" Value=\"0123456789", "LOID_OLD\" Value=\"loid0001", "LOID\" Value=\"loid0001",
          "LOID_PASSWD_OLD\" Value=\"lpass", "LOID_PASSWD\" Value=\"lpass", "SUSER_PASSWORD\" Value=\"admin",
          "SSID\" Value=\"Home-5G", "WLAN_WPA_PSK\" Value=\"five5five5", "WSC_PSK\" Value=\"five5five5",
          "WLAN1_SSID\" Value=\"Home-2G", "WLAN1_WPA_PSK\" Value=\"two2two2",
          "WLAN1_WSC_PSK\" Value=\"two2two2"})
        text += std::string("\t\t<Value Name=\"") + line + "\"/>\n";
    text += "</Dir>\n";
    for (const char* table : {"WLAN1_MBSSIB_TBL", "WLAN_MBSSIB_TBL"})
        text += std::string("<Dir Name=\"") + table +
                "\">\n\t<Value Name=\"ssid\" Value=\"x\"/>\n\t<Value Name=\"wscPsk\" Value=\"x\"/>\n"
                "\t<Value Name=\"wpaPSK\" Value=\"x\"/>\n</Dir>\n";
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        // Four WAN tables: the first two get ChannelMode 2 and the last two 1, each with its own
        // vid (100 to 400), WAN name and PPP account.
        text += "<Dir Name=\"ATM_VC_TBL\">\n\t<Value Name=\"WanName\" Value=\"" + n + "_INTERNET_R_VID_" + n +
                "00\"/>\n\t<Value Name=\"vid\" Value=\"" + n +
                "00\"/>\n\t<Value Name=\"pppUser\" Value=\"user" + n +
                "\"/>\n\t<Value Name=\"pppPasswd\" Value=\"pass" + n +
                "\"/>\n\t<Value Name=\"ChannelMode\" Value=\"" + (k <= 2 ? "2" : "1") + "\"/>\n</Dir>\n";
    }
    // Filler lines are added while the text is more than 16 bytes short of 64 KiB; the last line
    // can overshoot that mark, so the size is about 64 KiB, not exact.
    for (int i = 0; text.size() < kConfigBytes - 16; ++i)
        text += "\t<Value Name=\"FILLER_" + std::to_string(i) + "\" Value=\"0123456789abcdef\"/>\n";
    text += "</Config>\n";
    return text;
}

std::string Mac(int n) {
    char text[18];
    // The last two bytes hold n's low 16 bits: Mac(1000) is 02:50:00:00:03:E8, and the 18-byte
    // buffer holds those 17 characters and the terminator.
    std::snprintf(text, sizeof text, "02:50:00:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

struct Figures {
    double seconds = 0;
    double read = 0;
    double check = 0;
    double personalise = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string template_path =
        argc > 1 ? argv[1] : std::string(PROVIX_STAGE_DIR) + "/ExcelTemplate/Template.xlsx";
    const test::TempFolder temp("sheet-bench");
    const fs::path folder = temp.Root();
    const std::string config_path = (folder / "config.xml").string();
    const std::string sheet_path = (folder / "sheet.xlsx").string();
    // Written once; every run below parses it again from disk, so each run's read time includes
    // that parse.
    WriteFileReplacing(config_path, Configuration(), Durability::Unflushed);

    para_info_stu config;
    ParseConfigXml(config_path, config);
    SelectionQueue devices;
    std::vector<std::string> macs;
    for (int n = 1; n <= kDevices; ++n) {
        devices.push_back({Mac(n)});
        macs.push_back(Mac(n));
    }
    // Stands in for stored devices, each with values derived from its MAC so rows differ: for
    // 02:50:00:00:03:E8, mac.substr(12) is "03:E8", giving "net-03:E8".
    const DeviceInfoLookup stored = [](const std::string& mac) {
        return ap_info_stu{
            mac,           "",           0, 0, 0, "net-" + mac.substr(12), "net5-" + mac.substr(12),
            "key2-" + mac, "key5-" + mac};
    };
    const auto export_start = Clock::now();
    // The export is timed once, outside the runs; the sheet it writes is the one every run reads.
    const SheetExport exported = ExportParamSheetTo(config, devices, stored, template_path, sheet_path);
    const double export_seconds = std::chrono::duration<double>(Clock::now() - export_start).count();
    if (!exported.ok) {
        std::fprintf(stderr, "sheet_bench: export failed: %s\n", exported.message.c_str());
        return 1;
    }

    // What Apply does with the sheet in force: read, check, one file per device.
    std::vector<Figures> runs;
    for (int run = 0; run < 5; ++run) {
        Figures f;
        const auto start = Clock::now();
        para_info_stu scanned;
        // Each run starts from the files as Apply would, parsing the configuration again instead
        // of reusing config.
        ParseConfigXml(config_path, scanned);
        CWorkbook book;
        std::vector<para_info_stu> rows;
        const bool read =
            book.Load(sheet_path).Passed() &&
            ReadParamSheet(book, scanned, macs, HeaderHasWifiColumns(book, scanned), rows).Passed();
        const auto read_end = Clock::now();
        const Problem check = CheckParamSheet(rows, scanned, true);
        const auto check_end = Clock::now();
        int written = 0;
        // rows[i] is paired with devices[i], so the rows must come back in the order of macs;
        // written adds up the ok flags, and a short row count shows as a failed run.
        for (std::size_t i = 0; i < rows.size(); ++i)
            written += MakeDeviceXml(devices[i].mac, rows[i], true, config_path, scanned.dualBand,
                                     (folder / "").string())
                           .ok;
        const auto end = Clock::now();
        if (!read || !check.Passed() || written != kDevices) {
            std::fprintf(stderr, "sheet_bench: run failed (read %d, check \"%s\", %d files)\n", read,
                         check.message.c_str(), written);
            return 1;
        }
        f.read = std::chrono::duration<double>(read_end - start).count();
        f.check = std::chrono::duration<double>(check_end - read_end).count();
        f.personalise = std::chrono::duration<double>(end - check_end).count();
        f.seconds = std::chrono::duration<double>(end - start).count();
        runs.push_back(f);
    }
    // Runs are sorted by whole-batch time and the middle one of five (index 2) is reported; its
    // read, check and personalise figures all come from that one run, not from separate medians.
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    const Figures& median = runs[runs.size() / 2];

    std::uintmax_t sheet_bytes = fs::file_size(sheet_path);
    // Configuration() is built again only for its size, which comes out the same on every call.
    std::printf(
        "\nbatch sheet: %d devices, %zu-byte dual-band configuration, 4 WAN entries, %ju-byte sheet\n",
        kDevices, Configuration().size(), sheet_bytes);
    std::printf("%-44s %12s\n", "figure (median of 5 runs)", "value");
    std::printf("%-44s %9.1f ms\n", "export of the prefilled sheet (once)", export_seconds * 1e3);
    std::printf("%-44s %9.1f ms\n", "read the sheet (load, header, 1000 rows)", median.read * 1e3);
    std::printf("%-44s %9.1f ms\n", "check the 1000 rows", median.check * 1e3);
    std::printf("%-44s %9.1f ms\n", "personalise and write 1000 files", median.personalise * 1e3);
    std::printf("%-44s %9.1f ms\n", "whole batch", median.seconds * 1e3);
    std::printf("%-44s %9.1f us\n", "per device", median.seconds * 1e6 / kDevices);
    // The ratio is the median batch time over 1 s: 0.72 prints "0.72 (target < 1 s: met)".
    std::printf("%-44s %9.2f    (target < 1 s: %s)\n", "whole batch / target",
                median.seconds / kTargetSeconds, median.seconds < kTargetSeconds ? "met" : "NOT met");
    return 0;
}
