#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"

#include <string>

namespace provix {

// "ether dst 00:e0:4c:68:01:02and ether proto 0x6262": frames addressed to the adapter.
std::string ReceiveFilterText(const MacAddress& adapter_mac);
// The same without the acknowledgements of modules 1 to 3: the receive thread ignores them, and
// with the workers' thousand acknowledgements at once each would wake it for nothing.
std::string ReceiveThreadFilterText(const MacAddress& adapter_mac);
// "ether src C8:3A:35:A1:B2:C3and ether proto 0x6262": frames sent by one device.
std::string TransferFilterText(const MacAddress& device_mac);
// "ether proto 0x6262 and not ether src 00:e0:4c:68:01:02": every device's frames, none of the
// adapter's own, for the capture the transfer workers share.
std::string TransferPathFilterText(const MacAddress& adapter_mac);

// The filter text of a receiving role; empty for the sender, whose filter accepts nothing.
std::string RoleFilterText(CaptureRole role, const MacAddress& adapter_mac);

}  // namespace provix
