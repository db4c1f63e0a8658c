/*
 * Encodes and decodes the helper protocol's messages. Channel requests travel with one descriptor
 * as SCM_RIGHTS ancillary data. Follow-ups are sent as one message built from two parts. Frames a
 * client asks the helper to send are checked first, and relayed batches are split back into
 * records. Every send counts as done only when the whole message went in one call.
 */
#include "core/capture/RelayWire.h"

#include <cstring>
#include <sys/socket.h>

namespace provix {

namespace {

// One message of `request` with room for one descriptor.
struct RequestMessage {
    // The msghdr points at this object's own members, so it is used only where it is built.
    explicit RequestMessage(RelayChannelRequest& request) : data{&request, sizeof request} {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

}  // namespace

bool SendChannelRequest(int control, const RelayChannelRequest& request, int channel_end) {
    // A mutable copy lets the iovec take a non-const pointer; sendmsg only reads it.
    RelayChannelRequest copy = request;
    RequestMessage out(copy);
    cmsghdr* header = CMSG_FIRSTHDR(&out.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // The descriptor travels in the same message as the request, so the two arrive together.
    std::memcpy(CMSG_DATA(header), &channel_end, sizeof channel_end);
    return ::sendmsg(control, &out.message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof copy);
}

long ReceiveChannelRequest(int control, RelayChannelRequest& request, int& channel_end) {
    RequestMessage in(request);
    // MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec in the same step that receives
    // it.
    const ssize_t got = ::recvmsg(control, &in.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // Set before anything is checked, so every path that finds no matching descriptor leaves -1.
    channel_end = -1;
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&in.message) : nullptr;
    // Only a single SCM_RIGHTS descriptor of exactly one int's length is taken.
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(&channel_end, CMSG_DATA(header), sizeof channel_end);
    }
    // The raw count is passed on: 0 means the peer closed, and -1 leaves errno for the caller.
    return got;
}

void FollowUpParts(const RelayFollowUp& follow_up, const ether_frame_stu& frame, std::span<iovec, 2> parts) {
    // The kernel only reads through the parts of a message it sends.
    parts[0] = {const_cast<RelayFollowUp*>(&follow_up), sizeof follow_up};
    parts[1] = {const_cast<std::uint8_t*>(frame.bytes.data()), kFrameSize};
}

bool SendFollowUp(int channel, const RelayFollowUp& follow_up, const ether_frame_stu& frame) {
    iovec parts[2];
    FollowUpParts(follow_up, frame, parts);
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // The message counts as sent only when header and frame went together, kRelayFollowUpSize
    // bytes.
    return ::sendmsg(channel, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(kRelayFollowUpSize);
}

OutgoingCheck CheckOutgoingFrame(std::span<const std::uint8_t> frame, const MacAddress& adapter_mac) {
    // Checks run in this order, so a frame with several faults gets the refusal of the first one.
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
    // An OutgoingCheck value outside the enumeration gets empty text.
    return "";
}

bool RelayBatchReader::Next(std::span<const std::uint8_t>& frame, std::int64_t& stamp_ns,
                            std::uint32_t& follow_up) {
    if (rest.size() < sizeof(RelayedFrame)) {
        return false;
    }
    RelayedFrame header;
    std::memcpy(&header, rest.data(), sizeof header);
    // Record size: 16 bytes of header plus the length rounded up to 8. For a 1286-byte frame that
    // is 16 + 1288 = 1304 bytes.
    if (header.length > kRelayFrameRoom || RelayRecordSize(header.length) > rest.size()) {
        // Emptying the rest makes every later call return false as well, instead of reading past
        // the bad record.
        rest = {};
        return false;
    }
    frame = rest.subspan(sizeof header, header.length);
    stamp_ns = header.stamp_ns;
    follow_up = header.follow_up;
    // Advancing by the padded size lands the next record on its 8-byte boundary.
    rest = rest.subspan(RelayRecordSize(header.length));
    return true;
}

}  // namespace provix
