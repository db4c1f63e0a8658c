#pragma once

#include "core/capture/CaptureOpener.h"
#include "core/capture/PacketSocket.h"
#include "core/protocol/CapturePath.h"
#include "core/protocol/FrameChannel.h"
#include "core/protocol/FrameSource.h"
#include "core/protocol/StopSignal.h"
#include "core/util/Problem.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace provix {

// The transfer workers' one capture of an adapter: a packet socket whose locked kernel filter
// admits the devices' 0x6262 frames (never the adapter's own), and a second one for sending, so
// senders never touch the socket the reader uses.
class PacketFrameSource : public FrameSource {
public:
    // Null, with the reason in `error` (and `permission` set for missing capture rights), when the
    // adapter cannot be opened.
    static std::unique_ptr<PacketFrameSource> Open(const std::string& adapter_name,
                                                   const MacAddress& adapter_mac, Problem& error);

    Read Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) override;
    int Fd() const override { return receiver.Fd(); }
    void Send(const ether_frame_stu& frame) override;
    // Only through the capture helper: in-process, the worker that reads is already the one to send.
    std::uint32_t Follow(const ether_frame_stu& frame, const AwaitedFields& awaited) override;
    std::uint32_t FollowedUp() const override { return receiver.FollowUp(); }
    void Hold() override;
    void Release() override;

private:
    // What waits while sends are held: a frame, or a follow-up when the token is set.
    struct Outgoing {
        RelayFollowUp follow_up;
        ether_frame_stu frame;
    };
    // A reader's batch makes at most one frame and a few follow-ups per frame it read.
    static constexpr std::size_t kHeldRoom = 128;

    PacketFrameSource(CaptureSocket receiver, FileDescriptor sender);
    // Under `held_lock`: false when nothing is held and the caller sends at once.
    bool Queue(const ether_frame_stu& frame, const RelayFollowUp* follow_up);
    // Under `held_lock`.
    void SendHeld();

    PacketSocket receiver;
    const FileDescriptor sender;
    std::atomic<std::uint32_t> last_token{0};

    std::mutex held_lock;
    bool holding = false;
    std::vector<Outgoing> held;
    std::vector<mmsghdr> held_messages;
    std::vector<iovec> held_parts;
};

// The process's capture paths on packet sockets, one per adapter in use.
CapturePaths& AdapterCapturePaths();

// A transfer worker's opener on the adapter's shared capture path.
class AdapterChannelOpener : public PathChannelOpener {
public:
    AdapterChannelOpener(std::string adapter_name, const MacAddress& adapter_mac, const StopSignal& stop)
        : PathChannelOpener(AdapterCapturePaths(), std::move(adapter_name), adapter_mac, stop) {}
};

// The steady clock; sleeps end early when the worker is told to stop.
class SteadyTransferClock : public TransferClock {
public:
    explicit SteadyTransferClock(const StopSignal& stop) : stop(stop) {}
    TransferTime Now() override { return std::chrono::steady_clock::now(); }
    bool SleepFor(std::chrono::milliseconds duration) override { return stop.WaitFor(duration); }

private:
    const StopSignal& stop;
};

}  // namespace provix
