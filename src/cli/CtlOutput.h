#pragma once

#include "core/devices/ap_info_stu.h"
#include "core/protocol/OperateStatus.h"
#include "core/verify/WifiVerification.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provix {

// Device texts (SSIDs, keys) come off the wire and template values from a file anyone may have
// edited, so every field is escaped: a tab or line break inside one must not shift the columns of a
// script reading the output, and an escape sequence must not reach the operator's terminal.

// One tab-separated field: backslash, tab, newline and carriage return become \\, \t, \n and \r;
// every other control character (below 0x20, DEL, and U+0080..U+009F) becomes \xHH for each of its
// bytes, as does every byte that is not part of valid UTF-8 (a lone 0x9B is CSI on a terminal that
// is not UTF-8). The bidirectional controls U+202A..U+202E and U+2066..U+2069 become \u{XXXX}. Valid
// UTF-8 is kept as it is; a GBK text reads as escapes.
std::string TsvField(std::string_view text);
// The fields escaped, joined by tabs, ended by a newline.
std::string TsvLine(const std::vector<std::string>& fields);

// A JSON string literal. Control characters are escaped; bytes that are not UTF-8 become U+FFFD,
// since a JSON document must be valid UTF-8.
std::string JsonString(std::string_view text);

struct AdapterRow {
    int index = 0;
    std::string display;
    std::string name;
};

// The final state of one operated device.
struct OperationRow {
    std::string mac;
    int para = WaitOperate;
    int logo = WaitOperate;
    int antitheft = WaitOperate;
    DeviceResult result = ResultNone;
    std::optional<DeviceVerification> verification;  // with --verify
};

std::string FormatAdapters(const std::vector<AdapterRow>& rows, bool json);
std::string FormatScan(const std::string& adapter_display, const std::vector<ap_info_stu>& rows, bool json);
// A verification appends VERIFICATION and FIELDS (comma-separated) to a row; JSON adds "verification"
// and "differing" to the device and "verified" to the document.
std::string FormatOperation(const std::string& adapter_display, const std::vector<OperationRow>& rows,
                            bool json);
// verify's listing: MAC, VERIFICATION, FIELDS.
std::string FormatVerification(const std::string& adapter_display,
                               const std::vector<DeviceVerification>& rows, bool json);

}  // namespace provix
