#pragma once

#include <optional>
#include <string_view>

namespace provix {

// What a packet socket is opened for; each role has its own kernel filter.
enum class CaptureRole {
    DiscoveryReceiver,  // discovery answers and device reports addressed to the adapter
    TransferReceiver,   // every device's frames, for the transfer workers' shared path
    Sender,             // sends only: its filter accepts nothing
};

// The role's word on the capture helper's command line: "discovery", "transfer", "sender".
const char* CaptureRoleName(CaptureRole role);
std::optional<CaptureRole> ParseCaptureRole(std::string_view name);

}  // namespace provix
