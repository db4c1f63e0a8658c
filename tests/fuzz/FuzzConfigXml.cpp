// The configuration scan and rewrite: any file scans and rewrites without harm, and values the
// rewrite puts in are what a scan of the result reads back.
#include "core/customization/ConfigXml.h"
#include "core/util/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The lines the scan reads the four texts checked below from.
constexpr const char* kSource =
    "<Config>\n"
    "\t<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"p\"/>\n"
    "\t<Value Name=\"LOID_OLD\" Value=\"l\"/>\n"
    "\t<Value Name=\"LOID\" Value=\"l\"/>\n"
    "\t<Value Name=\"LOID_PASSWD_OLD\" Value=\"lp\"/>\n"
    "\t<Value Name=\"LOID_PASSWD\" Value=\"lp\"/>\n"
    "\t<Value Name=\"SUSER_PASSWORD\" Value=\"s\"/>\n"
    "</Config>\n";

// The input cut into four texts at its NUL bytes, as a sheet row's cells.
std::vector<std::string> Cells(std::string_view bytes) {
    std::vector<std::string> cells(1);
    for (char c : bytes) {
        if (c == '\0') {
            if (cells.size() == 4)
                break;
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    cells.resize(4);
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Any file as the operator's configuration.
    para_info_stu scanned;
    ParseConfigXmlBytes(bytes, scanned);
    ModifyConfigXmlBytes(scanned.dualBand, scanned, bytes);

    // Cell texts of one sheet row into a known configuration, and back.
    const std::vector<std::string> cells = Cells(bytes);
    for (const std::string& cell : cells) {
        // What a sheet cell can hold: XML 1.0 text, so UTF-8 without control characters other
        // than tab and line breaks.
        if (!IsValidUtf8(cell))
            return 0;
        for (unsigned char c : cell) {
            if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
                return 0;
        }
    }
    para_info_stu row;
    row.ploamPassword = cells[0];
    row.loid = cells[1];
    row.loidPassword = cells[2];
    row.loginPassword = cells[3];
    para_info_stu again;
    ParseConfigXmlBytes(ModifyConfigXmlBytes(0, row, kSource), again);
    if (again.ploamPassword != row.ploamPassword || again.loid != row.loid ||
        again.loidPassword != row.loidPassword || again.loginPassword != row.loginPassword)
        __builtin_trap();
    return 0;
}
