#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/uio.h>

namespace provix {

// What the capture helper and its client say to each other over Unix sequenced-packet sockets.
// The helper keeps every packet socket; the client only ever holds Unix sockets.
//
// - The control channel (the helper's descriptor 3) carries the helper's greeting, then the
//   client's requests for a channel, each with the helper's end of a new socket pair attached.
// - A channel receives the frames of its role in batches, one message per batch, and may send
//   frames, one per message, which the helper puts on the wire only when they are Provix's own.
// - A channel may also send a follow-up: a frame the helper holds, checked as any other, and sends
//   the moment the device it goes to sends the awaited frame. The relayed copy of that frame carries
//   the follow-up's token. A frame sent to the device the usual way drops its follow-up.

inline constexpr std::uint32_t kRelayMagic = 0x50525856;  // "PRXV"

struct RelayGreeting {
    std::uint32_t magic = kRelayMagic;
    std::uint8_t adapter_mac[kMacSize] = {};
    std::uint16_t reserved = 0;
};

struct RelayChannelRequest {
    std::uint32_t magic = kRelayMagic;
    std::uint32_t role = 0;  // a CaptureRole
};

// A channel request with the helper's end of the channel attached; false when it did not go whole.
bool SendChannelRequest(int control, const RelayChannelRequest& request, int channel_end);
// The next request and the descriptor attached to it (-1 when none, close-on-exec otherwise); the
// byte count as recvmsg gives it. Never waits.
long ReceiveChannelRequest(int control, RelayChannelRequest& request, int& channel_end);

// Each frame of a batch: this header, then `length` bytes, then padding to 8 bytes.
struct RelayedFrame {
    std::uint32_t length = 0;
    std::uint32_t follow_up = 0;  // the token of the follow-up this frame set off; 0 for none
    std::int64_t stamp_ns = 0;    // the kernel's arrival stamp on the system clock
};

// A follow-up's message: this header, then the frame to send.
inline constexpr std::uint32_t kRelayFollowUpMagic = 0x50525846;  // "PRXF"
struct RelayFollowUp {
    std::uint32_t magic = kRelayFollowUpMagic;
    std::uint32_t token = 0;  // never 0
    AwaitedFields awaited{};
    std::uint16_t reserved = 0;
};
inline constexpr std::size_t kRelayFollowUpSize = sizeof(RelayFollowUp) + kFrameSize;
// Follow-ups the helper holds at once: a transfer asks for up to six ahead, topping up once two
// are left, so about four each for 1000 devices; beyond that the client sends the frames itself.
inline constexpr std::size_t kRelayFollowUps = 4096;

inline constexpr std::size_t kRelayFrameRoom = 1518;
static_assert(kRelayFollowUpSize <= kRelayFrameRoom);
inline constexpr std::size_t kRelayBatchFrames = 32;
inline constexpr std::size_t RelayRecordSize(std::size_t length) {
    return sizeof(RelayedFrame) + (length + 7) / 8 * 8;
}
inline constexpr std::size_t kRelayBatchRoom = kRelayBatchFrames * RelayRecordSize(kRelayFrameRoom);

// Whether the helper may send a frame: only the protocol's frames, from the adapter itself.
enum class OutgoingCheck {
    Accepted,
    WrongLength,
    WrongEtherType,
    ForeignSource,
};
OutgoingCheck CheckOutgoingFrame(std::span<const std::uint8_t> frame, const MacAddress& adapter_mac);
const char* OutgoingRefusalText(OutgoingCheck check);

// The parts of a follow-up's message, in their order on the wire: the two iovecs point into
// `follow_up` and `frame`, which must outlive the message.
void FollowUpParts(const RelayFollowUp& follow_up, const ether_frame_stu& frame, std::span<iovec, 2> parts);
// Sends a follow-up on a channel in one message; false when it did not go whole.
bool SendFollowUp(int channel, const RelayFollowUp& follow_up, const ether_frame_stu& frame);

// Reads the records of one batch in turn.
class RelayBatchReader {
public:
    RelayBatchReader() = default;
    explicit RelayBatchReader(std::span<const std::uint8_t> batch) : rest(batch) {}
    // False at the end of the batch, or where a record runs past it.
    bool Next(std::span<const std::uint8_t>& frame, std::int64_t& stamp_ns, std::uint32_t& follow_up);

private:
    std::span<const std::uint8_t> rest;
};

}  // namespace provix
