#include "core/protocol/PacketFrameSource.h"

#include "core/capture/CaptureOpener.h"

#include <sys/socket.h>

namespace provix {

std::unique_ptr<PacketFrameSource> PacketFrameSource::Open(const std::string& adapter_name,
                                                           const MacAddress& adapter_mac, Problem& error) {
    CaptureSocket receiver = OpenCaptureSocket(adapter_name, adapter_mac, CaptureRole::TransferReceiver);
    if (!receiver.fd.IsOpen()) {
        error = receiver.error;
        return nullptr;
    }
    CaptureSocket sender = OpenCaptureSocket(adapter_name, adapter_mac, CaptureRole::Sender);
    if (!sender.fd.IsOpen()) {
        error = sender.error;
        return nullptr;
    }
    return std::unique_ptr<PacketFrameSource>(
        new PacketFrameSource(std::move(receiver), std::move(sender.fd)));
}

PacketFrameSource::PacketFrameSource(CaptureSocket receiver, FileDescriptor sender)
    : receiver(std::move(receiver.fd), receiver.relayed), sender(std::move(sender)) {}

FrameSource::Read PacketFrameSource::Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) {
    switch (receiver.Next(bytes, &arrival)) {
        case PacketSocket::Read::Frame:
            return Read::Frame;
        case PacketSocket::Read::Empty:
            return Read::Empty;
        case PacketSocket::Read::Error:
            break;
    }
    return Read::Error;
}

void PacketFrameSource::Send(const ether_frame_stu& frame) {
    // A frame lost here is one the device did not hear: the worker's retransmission covers it.
    [[maybe_unused]] ssize_t sent =
        ::send(sender.Get(), frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL);
}

std::uint32_t PacketFrameSource::Follow(const ether_frame_stu& frame, const AwaitedFields& awaited) {
    if (!receiver.Relayed()) {
        return 0;
    }
    RelayFollowUp follow_up;
    follow_up.awaited = awaited;
    do {
        follow_up.token = last_token.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (follow_up.token == 0);
    return SendFollowUp(sender.Get(), follow_up, frame) ? follow_up.token : 0;
}

CapturePaths& AdapterCapturePaths() {
    // Never destroyed: a worker that outlives the engine's bounded wait at exit may still leave a path.
    static CapturePaths* paths = new CapturePaths(
        [](const std::string& adapter_name, const MacAddress& adapter_mac, std::string& error) {
            Problem reason;
            std::unique_ptr<FrameSource> source = PacketFrameSource::Open(adapter_name, adapter_mac, reason);
            error = reason.message;
            return source;
        });
    return *paths;
}

}  // namespace provix
