#pragma once

#include "core/frame/EtherFrame.h"
#include "core/protocol/FrameChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace provix {

// A silent device sees the same segment again after 1, 2, 3 and 4 seconds; after 5 the transfer fails.
// Only time in which nothing came from the device counts, as if it were polled every kPollDelay.
inline constexpr std::chrono::milliseconds kRetransmitPeriod{1000};
inline constexpr int kGiveUpRounds = 5;
inline constexpr std::chrono::microseconds kPollDelay{50};
// Frames from the device that do not acknowledge: every 20000th resends, the 100000th fails.
inline constexpr std::uint32_t kForeignRetransmitEvery = 20000;
inline constexpr std::uint32_t kForeignGiveUp = 100000;
inline constexpr int kOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kOpenRetryDelay{100};

enum class TransferOutcome {
    Sent,     // every segment (or the command) was acknowledged
    Failed,   // no capture, no file, no acknowledgement in time, or too many foreign frames
    Stopped,  // the worker was told to stop (the program is ending)
};

// Told when a payload's last segment (or the command) goes out for the first time: a device gives its
// verdict on a payload only after that.
class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    virtual void LastSegmentSent(std::uint16_t module) = 0;
};

struct TransferContext {
    ChannelOpener& opener;
    TransferClock& clock;
    TransferProgress* progress = nullptr;
    // Why the last payload failed, for the diagnostic log; set with every TransferOutcome::Failed.
    std::string failure;
};

// Opens the device's channel, trying kOpenAttempts times kOpenRetryDelay apart. Null on failure; `stopped`
// tells a stop request apart from a failure.
std::unique_ptr<FrameChannel> OpenChannel(TransferContext& ctx, const MacAddress& device, bool& stopped);

// The frames a channel sends on the worker's behalf, each the moment the one before it is
// acknowledged (FrameChannel::Follow), told what the worker does.
class FollowUpWindow {
public:
    virtual ~FollowUpWindow() = default;
    // The worker sent the awaited frame itself, which dropped the channel's follow-ups.
    virtual void Sent() = 0;
    // The awaited frame was acknowledged by the frame the channel gave last.
    virtual void Acked() = 0;
};

// Sends `frame` (unless `already_sent`: the channel did) and waits until `frame_acks` accepts a frame
// from the device, retransmitting on silence and on foreign frames by the rules above. The silence
// and the foreign count start at zero here: each acknowledged segment restarts them.
enum class AckWait { Acked, Failed, Stopped };
AckWait SendAndAwaitAck(FrameChannel& channel, TransferClock& clock, const ether_frame_stu& frame,
                        const FrameChannel::FrameTest& frame_acks, bool already_sent = false,
                        FollowUpWindow* window = nullptr);

// Sends the file at `path` as acknowledged segments. `header` holds the addresses, `module`, `msg` and
// `total` of every segment. A file that cannot be read, or that shrinks while it is sent, fails.
TransferOutcome SendFile(TransferContext& ctx, const ether_frame_stu& header, std::uint16_t module,
                         const std::string& path);

// Sends the anti-theft command text (at most 511 bytes, no NUL) as one acknowledged frame.
TransferOutcome SendCommand(TransferContext& ctx, const ether_frame_stu& header, const std::string& command);

}  // namespace provix
