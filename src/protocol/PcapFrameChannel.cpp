#include "protocol/PcapFrameChannel.h"

#include <cerrno>
#include <cstring>

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provix {
namespace {

// A socket that only sends: protocol 0 receives nothing, so no frame is copied to it.
int OpenSendSocket(const std::string& adapter_name, CaptureError& error) {
    const unsigned index = ::if_nametoindex(adapter_name.c_str());
    if (index == 0) {
        error.text = "cannot open " + adapter_name + ": " + std::strerror(errno);
        return -1;
    }
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error.permission = errno == EPERM || errno == EACCES;
        error.text = "cannot open a sending socket on " + adapter_name + ": " + std::strerror(errno);
        return -1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = static_cast<int>(index);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error.text = "cannot bind a sending socket to " + adapter_name + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<PcapFrameSource> PcapFrameSource::Open(const std::string& adapter_name,
                                                       const MacAddress& adapter_mac, CaptureError& error) {
    CaptureHandle handle;
    // Without its filter the path would copy every frame of the segment; treat that as a failed open.
    if (!handle.Open(adapter_name, SettingsFor(CaptureUser::TransferWorker)) ||
        !handle.SetFilter(TransferPathFilterText(adapter_mac))) {
        error = handle.LastError();
        return nullptr;
    }
    const int send_fd = OpenSendSocket(adapter_name, error);
    if (send_fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<PcapFrameSource>(new PcapFrameSource(std::move(handle), send_fd));
}

PcapFrameSource::PcapFrameSource(CaptureHandle handle, int send_fd)
    : handle(std::move(handle)), fd(this->handle.SelectableFd()), send_fd(send_fd) {}

PcapFrameSource::~PcapFrameSource() {
    ::close(send_fd);
}

FrameSource::Read PcapFrameSource::Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) {
    switch (handle.NextBytes(bytes, &arrival)) {
        case CaptureHandle::Read::Frame:
            return Read::Frame;
        case CaptureHandle::Read::Timeout:
            return Read::Empty;
        case CaptureHandle::Read::Error:
            break;
    }
    return Read::Error;
}

void PcapFrameSource::Send(const ether_frame_stu& frame) {
    // A frame lost here is one the device did not hear: the worker's retransmission covers it.
    [[maybe_unused]] ssize_t sent = ::send(send_fd, frame.bytes.data(), frame.bytes.size(), 0);
}

CapturePaths& AdapterCapturePaths() {
    // Never destroyed: a worker that outlives the engine's bounded wait at exit may still leave a path.
    static CapturePaths* paths = new CapturePaths(
        [](const std::string& adapter_name, const MacAddress& adapter_mac, std::string& error) {
            CaptureError reason;
            std::unique_ptr<FrameSource> source = PcapFrameSource::Open(adapter_name, adapter_mac, reason);
            error = reason.text;
            return source;
        });
    return *paths;
}

}  // namespace provix
