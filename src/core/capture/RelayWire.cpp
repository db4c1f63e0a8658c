#include "core/capture/RelayWire.h"

#include <cstring>

namespace provix {

OutgoingCheck CheckOutgoingFrame(std::span<const std::uint8_t> frame, const MacAddress& adapter_mac) {
    if (frame.size() != kFrameSize) {
        return OutgoingCheck::WrongLength;
    }
    const std::uint16_t ether_type =
        static_cast<std::uint16_t>(frame[kOffEtherType] << 8 | frame[kOffEtherType + 1]);
    if (ether_type != kEtherType) {
        return OutgoingCheck::WrongEtherType;
    }
    if (std::memcmp(frame.data() + kOffSrcMac, adapter_mac.data(), kMacSize) != 0) {
        return OutgoingCheck::ForeignSource;
    }
    return OutgoingCheck::Accepted;
}

const char* OutgoingRefusalText(OutgoingCheck check) {
    switch (check) {
        case OutgoingCheck::Accepted:
            return "accepted";
        case OutgoingCheck::WrongLength:
            return "not the protocol's frame length";
        case OutgoingCheck::WrongEtherType:
            return "not EtherType 0x6262";
        case OutgoingCheck::ForeignSource:
            return "not the adapter's own source address";
    }
    return "";
}

bool RelayBatchReader::Next(std::span<const std::uint8_t>& frame, std::int64_t& stamp_ns) {
    if (rest.size() < sizeof(RelayedFrame)) {
        return false;
    }
    RelayedFrame header;
    std::memcpy(&header, rest.data(), sizeof header);
    if (header.length > kRelayFrameRoom || RelayRecordSize(header.length) > rest.size()) {
        rest = {};
        return false;
    }
    frame = rest.subspan(sizeof header, header.length);
    stamp_ns = header.stamp_ns;
    rest = rest.subspan(RelayRecordSize(header.length));
    return true;
}

}  // namespace provix
