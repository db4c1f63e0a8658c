#pragma once

#include "core/capture/RelayWire.h"
#include "core/frame/EtherFrame.h"
#include "core/util/FileDescriptor.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <sys/socket.h>
#include <vector>

namespace provix {

// A capture opened by OpenCaptureSocket: a packet socket read directly, frames coming in batches of
// one system call each (recvmmsg), or a channel of the capture helper, whose batches come as one
// message each. Either way frames are handed out one at a time, with the kernel's arrival stamp.
class PacketSocket {
public:
    enum class Read {
        Frame,  // `bytes` holds the next frame, valid until the next call
        Empty,  // nothing is waiting
        Error,  // the adapter went away or down; later reads may succeed again
    };

    PacketSocket() = default;
    // Takes the socket and asks for arrival stamps; `relayed` for a channel of the capture helper.
    explicit PacketSocket(FileDescriptor fd, bool relayed = false);
    // Fixed in place: the batch's headers point into it.
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    bool IsOpen() const { return fd.IsOpen(); }
    bool Relayed() const { return relayed; }
    int Fd() const { return fd.Get(); }

    Read Next(std::span<const std::uint8_t>& bytes, std::chrono::system_clock::time_point* stamp = nullptr);
    // The token of the capture helper's follow-up the frame last handed out set off; 0 for none.
    std::uint32_t FollowUp() const { return follow_up; }
    // The next frame as a zero-filled record (shorter frames zero-padded, longer cut).
    Read Next(ether_frame_stu& out);
    // Sends the 1286 bytes of the frame; false when the kernel refused it.
    bool Send(const ether_frame_stu& frame) const;
    // Waits up to timeout_ms for a frame; false on timeout or error.
    bool WaitReadable(int timeout_ms) const;

private:
    // Frames taken per system call: enough for a burst, small enough to stay in cache.
    static constexpr std::size_t kBatch = 32;
    // Anything beyond an Ethernet frame is cut (the kernel filter cuts at this length as well).
    static constexpr std::size_t kFrameRoom = 1518;
    struct Stamp {
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(timespec))];
    };

    Read NextRelayed(std::span<const std::uint8_t>& bytes, std::chrono::system_clock::time_point* stamp);

    FileDescriptor fd;
    bool relayed = false;
    std::vector<std::uint8_t> frames;  // kBatch frames of kFrameRoom bytes, or one relayed batch
    RelayBatchReader batch;
    std::array<mmsghdr, kBatch> headers{};
    std::array<iovec, kBatch> vectors{};
    std::array<Stamp, kBatch> stamps{};
    std::size_t received = 0;
    std::size_t handed = 0;
    std::uint32_t follow_up = 0;
};

}  // namespace provix
