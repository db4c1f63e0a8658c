#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"
#include "core/util/FileDescriptor.h"

#include <string>
#include <string_view>

namespace provix {

// Whether an adapter may be captured on, by the rules of the adapter list: a name of at most 15
// bytes of printable characters without '/' or ':', an adapter that exists, is Ethernet, is up and
// is not the loopback.
struct AdapterCheck {
    std::string refusal;  // one line naming the adapter and why; empty when it passed
    MacAddress mac{};     // its hardware address, when it passed
    bool Passed() const { return refusal.empty(); }
};
AdapterCheck CheckCaptureAdapter(std::string_view name);

// A packet socket of one role: bound to the adapter and EtherType 0x6262, the role's kernel
// filter attached and locked, close-on-exec.
struct RoleSocket {
    FileDescriptor fd;
    std::string error;        // one line; empty when the socket opened
    bool permission = false;  // the process lacks the capability for raw frames
};
RoleSocket OpenRoleSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role);

}  // namespace provix
