#pragma once

#include "core/frame/EtherFrame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace provix {

using TransferTime = std::chrono::steady_clock::time_point;

// The time as a transfer sees it. The real one is the steady clock; tests pass a clock they move
// themselves so the one-second and five-second rules run without waiting.
class TransferClock {
public:
    virtual ~TransferClock() = default;
    virtual TransferTime Now() = 0;
    // Waits for `duration` or until the transfer is told to stop; false when it was.
    virtual bool SleepFor(std::chrono::milliseconds duration) = 0;
};

// Where the frames of a payload go out: the worker's channel, or whoever moves the payload on.
class FrameOutlet {
public:
    virtual ~FrameOutlet() = default;
    virtual void Send(const ether_frame_stu& frame) = 0;
    // Asks that `next` go to the device the moment its frame with the `awaited` fields comes, before
    // the worker has seen that frame. The request's token (never 0); 0 when the outlet cannot, and
    // the worker sends `next` itself. A frame sent the usual way drops every request.
    virtual std::uint32_t Follow(const ether_frame_stu& next, const AwaitedFields& awaited) {
        (void)next;
        (void)awaited;
        return 0;
    }
};

class PayloadSend;
enum class AckWait { Acked, Failed, Stopped };

// One device's frames, as a transfer worker sees them through its own filtered capture handle.
class FrameChannel : public FrameOutlet {
public:
    enum class Wait {
        Frame,    // `out` holds the next frame from the device
        Timeout,  // nothing arrived before the deadline
        Stopped,  // the worker was told to stop
    };

    // A test of a frame, called from any thread: it must only look at the frame.
    using FrameTest = std::function<bool(const ether_frame_stu&)>;

    ~FrameChannel() override = default;
    // Returns as soon as a frame is there, else at `deadline`. Read errors count as silence. With a
    // deadline already past it is a poll: a frame already there, else Timeout at once.
    virtual Wait Receive(ether_frame_stu& out, TransferTime deadline) = 0;
    // The frames the worker waits for now (empty: none). A channel that has to drop frames of a
    // burst drops the others first: an awaited frame goes only when all it holds are awaited too.
    virtual void Await(FrameTest) {}
    // Frames from the device dropped so far; the worker counts them as frames received.
    virtual std::uint64_t Dropped() { return 0; }
    // The token of the request the frame the last Receive gave set off; 0 for none.
    virtual std::uint32_t FollowedUp() { return 0; }

    // Sends the payload to its end and tells how it ended. Here the calling worker moves it on with
    // every frame it receives; a channel that hands out many devices' frames may move it on where
    // it reads them, and wake the worker only at the end.
    virtual AckWait Carry(PayloadSend& payload, TransferClock& clock);
};

// Opens a channel to one device; null (with a reason in `error`) when the capture cannot be opened.
class ChannelOpener {
public:
    virtual ~ChannelOpener() = default;
    virtual std::unique_ptr<FrameChannel> Open(const MacAddress& device, std::string& error) = 0;
};

}  // namespace provix
