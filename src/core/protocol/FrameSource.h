#pragma once

#include "core/frame/EtherFrame.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace provix {

// When a frame reached the adapter, on the system clock the capture stamps frames with. Never an
// order of frames: that clock may be set back at any time.
using ArrivalTime = std::chrono::system_clock::time_point;

// The adapter end of a capture path: one receiver of every device's 0x6262 frames and one sender.
// Next is called by one thread at a time; Send may be called from any number of threads at once.
class FrameSource {
public:
    enum class Read {
        Frame,  // `bytes` holds the next frame, valid until the next call, and `arrival` its time
        Empty,  // nothing is waiting
        Error,
    };

    virtual ~FrameSource() = default;
    virtual Read Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) = 0;
    // Readable for poll() when a frame may be waiting; -1 when there is none.
    virtual int Fd() const = 0;
    virtual void Send(const ether_frame_stu& frame) = 0;

    // Asks that `frame` go out the moment its destination sends a frame with the `awaited` fields,
    // ahead of whoever reads: the next segment then leaves without waiting for a worker. A token
    // (never 0) that Next reports with the frame that set it off; 0 when the source cannot do it,
    // and the worker sends the frame itself.
    virtual std::uint32_t Follow(const ether_frame_stu& frame, const AwaitedFields& awaited) {
        (void)frame;
        (void)awaited;
        return 0;
    }
    // The token of the follow-up the frame last given by Next set off; 0 for none.
    virtual std::uint32_t FollowedUp() const { return 0; }

    // From Hold until Release, the frames sent and the follow-ups asked for wait, in their order,
    // then go out in as few system calls as the source can. A reader holds them while it hands
    // out a batch of frames, whose acknowledgements send the next ones. Nothing blocks in between.
    virtual void Hold() {}
    virtual void Release() {}
};

}  // namespace provix
