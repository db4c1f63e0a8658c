/*
 * Builds the kernel capture filter texts from an adapter or device address, all sharing one
 * protocol clause; RoleFilterText picks the text for each CaptureRole.
 */
#include "core/capture/CaptureFilterText.h"

namespace provix {
namespace {

constexpr const char* kProtoClause = "and ether proto ";
constexpr const char* kProtoValue = "0x6262";

}  // namespace

std::string ReceiveFilterText(const MacAddress& adapter_mac) {
    return std::string("ether dst ") + FormatMacLower(adapter_mac) + kProtoClause + kProtoValue;
}

std::string ReceiveThreadFilterText(const MacAddress& adapter_mac) {
    // Narrows the adapter's receive filter with an extra exclusion, so the discovery role's socket
    // is woken by fewer frames.
    return ReceiveFilterText(adapter_mac) + " and not (ether[18:2] = 4 and ether[14:2] != 0)";
}

std::string TransferFilterText(const MacAddress& device_mac) {
    return std::string("ether src ") + FormatMacUpper(device_mac) + kProtoClause + kProtoValue;
}

std::string TransferPathFilterText(const MacAddress& adapter_mac) {
    return std::string("ether proto ") + kProtoValue + " and not ether src " + FormatMacLower(adapter_mac);
}

std::string RoleFilterText(CaptureRole role, const MacAddress& adapter_mac) {
    switch (role) {
        case CaptureRole::DiscoveryReceiver:
            return ReceiveThreadFilterText(adapter_mac);
        case CaptureRole::TransferReceiver:
            return TransferPathFilterText(adapter_mac);
        case CaptureRole::Sender:
            // The sender falls through to the empty text, which stands for a filter that accepts
            // nothing.
            break;
    }
    return {};
}

}  // namespace provix
