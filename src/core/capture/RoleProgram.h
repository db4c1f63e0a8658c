#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"

#include <linux/filter.h>
#include <vector>

namespace provix {

// The kernel filter of a role, written out by hand so that the capture helper needs no filter
// compiler while it holds the capture rights. Each program accepts exactly what the role's filter
// text (CaptureFilterText.h) describes; the sender's accepts nothing.
std::vector<sock_filter> RoleProgram(CaptureRole role, const MacAddress& adapter_mac);

// Frames are cut to an Ethernet frame's length; the protocol's 1286 bytes always fit.
inline constexpr unsigned kCaptureSnaplen = 1518;

}  // namespace provix
