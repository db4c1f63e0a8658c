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

class SegmentWindow;

// One payload on its way: its frames go out one at a time, each once the one before it is
// acknowledged, resent on silence and on foreign frames by the rules above. It is a state that
// frames and silence move on, so that whoever has the device's frames can move it: the worker, or
// a reader of many devices' frames that wakes the worker only at the end (FrameChannel::Carry).
class PayloadSend {
public:
    enum class State { Running, Sent, Failed };
    using Duration = TransferTime::duration;

    // The file at `path` in segments; `header` holds the addresses, `module`, `msg` and `total` of
    // each. Failed at once when the file cannot be read.
    PayloadSend(const ether_frame_stu& header, std::uint16_t module, const std::string& path,
                TransferProgress* progress);
    // One frame, acknowledged by the first frame from the device that `acks` accepts.
    PayloadSend(const ether_frame_stu& frame, FrameChannel::FrameTest acks, TransferProgress* progress);
    ~PayloadSend();
    PayloadSend(const PayloadSend&) = delete;
    PayloadSend& operator=(const PayloadSend&) = delete;

    // Sends the first frame; `dropped` is the channel's count of dropped frames (FrameChannel::Dropped).
    State Start(FrameOutlet& out, std::uint64_t dropped);
    // A frame from the device that ended a wait of `waited`: its acknowledgement sends the next frame
    // (unless the follow-up with token `followed` already did); any other counts as foreign, with
    // the frames dropped since.
    State OnFrame(FrameOutlet& out, const ether_frame_stu& in, std::uint32_t followed, std::uint64_t dropped,
                  Duration waited);
    // A wait that found nothing for `waited`.
    State OnSilence(FrameOutlet& out, Duration waited);

    // How much longer the device may stay silent before a resend, or the end.
    Duration WaitLeft() const { return kRetransmitPeriod * (idle_rounds + 1) - idle; }
    // The frame awaited now, counted from 1; it moves on with each acknowledgement.
    std::uint64_t Awaited() const { return awaited; }
    // A test of the acknowledgement awaited now that stays valid when the payload moves on.
    FrameChannel::FrameTest AwaitedTest() const;
    State Current() const { return state; }
    // Why the payload failed.
    const std::string& Failure() const { return failure; }

private:
    bool Acknowledges(const ether_frame_stu& in) const;
    const ether_frame_stu& Frame() const;
    void Resend(FrameOutlet& out);
    State Acked(FrameOutlet& out, std::uint32_t followed, std::uint64_t dropped_now);
    std::string NoAcknowledgement() const;
    State Fail(std::string why);

    std::unique_ptr<SegmentWindow> window;  // null for a single frame
    ether_frame_stu single;
    FrameChannel::FrameTest single_acks;
    std::uint16_t module = 0;
    std::string path;
    TransferProgress* const progress;
    std::uint64_t count = 1;
    std::uint64_t awaited = 1;
    // Silence and foreign frames since the last acknowledgement.
    Duration idle{};
    int idle_rounds = 0;
    std::uint64_t foreign = 0;
    std::uint64_t dropped = 0;
    State state = State::Running;
    std::string failure;
};

// Sends `frame` and waits until `frame_acks` accepts a frame from the device, retransmitting on
// silence and on foreign frames by the rules above.
AckWait SendAndAwaitAck(FrameChannel& channel, TransferClock& clock, const ether_frame_stu& frame,
                        const FrameChannel::FrameTest& frame_acks);

// Sends the file at `path` as acknowledged segments. `header` holds the addresses, `module`, `msg` and
// `total` of every segment. A file that cannot be read, or that shrinks while it is sent, fails.
TransferOutcome SendFile(TransferContext& ctx, const ether_frame_stu& header, std::uint16_t module,
                         const std::string& path);

// Sends the anti-theft command text (at most 511 bytes, no NUL) as one acknowledged frame.
TransferOutcome SendCommand(TransferContext& ctx, const ether_frame_stu& header, const std::string& command);

}  // namespace provix
