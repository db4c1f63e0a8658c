#pragma once

#include <memory>
#include <string>

#include "protocol/CaptureHandle.h"
#include "protocol/CapturePath.h"
#include "protocol/FrameChannel.h"
#include "protocol/FrameSource.h"
#include "protocol/StopSignal.h"

namespace provix {

// The transfer workers' one capture of an adapter: a libpcap handle in immediate mode whose kernel
// filter admits the devices' 0x6262 frames (never the adapter's own), and a raw socket bound to the
// adapter for sending, so senders never touch the handle the reader uses.
class PcapFrameSource : public FrameSource {
public:
    // Null, with the reason in `error` (and `permission` set for missing capture rights), when the
    // adapter cannot be opened.
    static std::unique_ptr<PcapFrameSource> Open(const std::string& adapter_name,
                                                 const MacAddress& adapter_mac, CaptureError& error);
    ~PcapFrameSource() override;

    Read Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) override;
    int Fd() const override { return fd; }
    void Send(const ether_frame_stu& frame) override;

private:
    PcapFrameSource(CaptureHandle handle, int send_fd);

    CaptureHandle handle;
    const int fd;
    const int send_fd;
};

// The process's capture paths on libpcap, one per adapter in use.
CapturePaths& AdapterCapturePaths();

// A transfer worker's opener on the adapter's shared capture path.
class PcapChannelOpener : public PathChannelOpener {
public:
    PcapChannelOpener(std::string adapter_name, const MacAddress& adapter_mac, const StopSignal& stop)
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
