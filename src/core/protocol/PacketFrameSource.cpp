/*
 * Implements a capture path's frame source over two packet sockets, a receiver and a sender. Sends
 * go straight out unless a reader holds them: between Hold and Release, frames and relay
 * follow-ups queue under held_lock and leave in batches through sendmmsg. Follow-ups need a
 * relayed receiver and carry a nonzero token. AdapterCapturePaths builds the program-wide
 * CapturePaths, whose opener creates these sources.
 */
#include "core/protocol/PacketFrameSource.h"

#include "core/capture/CaptureOpener.h"

#include <cerrno>
#include <sys/socket.h>

namespace provix {

std::unique_ptr<PacketFrameSource> PacketFrameSource::Open(const std::string& adapter_name,
                                                           const MacAddress& adapter_mac, Problem& error) {
    CaptureSocket receiver = OpenCaptureSocket(adapter_name, adapter_mac, CaptureRole::TransferReceiver);
    // If either socket fails to open, the result is null with that socket's error.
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

// Keeps the receiver's relayed flag, which Follow checks before asking for a follow-up.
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
    // Error is returned after the switch, so a value the switch does not list also reads as Error.
    return Read::Error;
}

void PacketFrameSource::Send(const ether_frame_stu& frame) {
    {
        std::lock_guard guard(held_lock);
        // Queue returns true only while holding; the frame then waits for Release or a full batch.
        if (Queue(frame, nullptr)) {
            return;
        }
    }
    // A frame lost here is one the device did not hear: the worker's retransmission covers it.
    [[maybe_unused]] ssize_t sent =
        ::send(sender.Get(), frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL);
}

void PacketFrameSource::Hold() {
    std::lock_guard guard(held_lock);
    holding = true;
}

void PacketFrameSource::Release() {
    std::lock_guard guard(held_lock);
    holding = false;
    SendHeld();
}

bool PacketFrameSource::Queue(const ether_frame_stu& frame, const RelayFollowUp* follow_up) {
    if (!holding) {
        return false;
    }
    // A full queue is flushed first, so held never grows past kHeldRoom and the frames keep their
    // order.
    if (held.size() == kHeldRoom) {
        SendHeld();
    }
    held.push_back({follow_up ? *follow_up : RelayFollowUp{}, frame});
    return true;
}

void PacketFrameSource::SendHeld() {
    if (held.empty()) {
        return;
    }
    // Each message gets two iovec slots at 2*i; a follow-up uses both, a plain frame only the
    // first.
    held_messages.assign(held.size(), mmsghdr{});
    held_parts.resize(2 * held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        Outgoing& out = held[i];
        const std::span<iovec, 2> parts(&held_parts[2 * i], 2);
        if (out.follow_up.token != 0) {
            FollowUpParts(out.follow_up, out.frame, parts);
            held_messages[i].msg_hdr.msg_iovlen = 2;
        } else {
            parts[0] = {out.frame.bytes.data(), out.frame.bytes.size()};
            held_messages[i].msg_hdr.msg_iovlen = 1;
        }
        held_messages[i].msg_hdr.msg_iov = parts.data();
    }
    // A frame the kernel refuses is skipped, as a lone send's would be lost.
    for (std::size_t done = 0; done < held.size();) {
        const int n = ::sendmmsg(sender.Get(), held_messages.data() + done,
                                 static_cast<unsigned>(held.size() - done), MSG_NOSIGNAL);
        // An interrupted call is retried without counting anything as sent.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Any other failure skips one message, so the loop always advances: with 5 held, 3 sent
        // and then an error, done goes from 3 to 4.
        done += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    held.clear();
}

std::uint32_t PacketFrameSource::Follow(const ether_frame_stu& frame, const AwaitedFields& awaited) {
    if (!receiver.Relayed()) {
        return 0;
    }
    RelayFollowUp follow_up;
    follow_up.awaited = awaited;
    do {
        // Skips 0 when the counter wraps, since a token of 0 means no follow-up.
        follow_up.token = last_token.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (follow_up.token == 0);
    {
        std::lock_guard guard(held_lock);
        if (Queue(frame, &follow_up)) {
            return follow_up.token;
        }
    }
    // When not holding, the follow-up is sent alone now; a failed send returns 0, so the worker
    // sends the frame itself.
    return SendFollowUp(sender.Get(), follow_up, frame) ? follow_up.token : 0;
}

CapturePaths& AdapterCapturePaths() {
    // Never destroyed: a worker that outlives the engine's bounded wait at exit may still leave a path.
    static CapturePaths* paths = new CapturePaths(
        [](const std::string& adapter_name, const MacAddress& adapter_mac, std::string& error) {
            // Adapts the Problem from PacketFrameSource::Open to the string error the CapturePaths
            // opener reports.
            Problem reason;
            std::unique_ptr<FrameSource> source = PacketFrameSource::Open(adapter_name, adapter_mac, reason);
            error = reason.message;
            return source;
        });
    return *paths;
}

}  // namespace provix
