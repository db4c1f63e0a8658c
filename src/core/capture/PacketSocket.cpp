/*
 * Hands out received frames one per call, from one of two sources chosen at construction. A raw
 * packet socket is drained with recvmmsg into kBatch fixed slots of `frames`: `received` counts
 * the frames the last call returned and `handed` those already given out, and the socket is read
 * again only once both are equal. A capture-helper channel delivers one message per batch into
 * `frames`, and `batch` walks its records. Either way the returned span points into `frames`, so
 * the next refill overwrites it.
 */
#include "core/capture/PacketSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>

namespace provix {

PacketSocket::PacketSocket(FileDescriptor socket, bool relayed)
    : fd(std::move(socket)), relayed(relayed), frames(relayed ? kRelayBatchRoom : kBatch * kFrameRoom) {
    // A relayed channel needs neither iovecs nor a stamp option, because each record carries its
    // own stamp_ns.
    if (relayed) {
        return;
    }
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    for (std::size_t i = 0; i < kBatch; ++i) {
        // Slot i starts at i * kFrameRoom; the frame at index i of a batch is read back from the
        // same offset.
        vectors[i] = {frames.data() + i * kFrameRoom, kFrameRoom};
    }
}

PacketSocket::Read PacketSocket::Next(std::span<const std::uint8_t>& bytes,
                                      std::chrono::system_clock::time_point* stamp) {
    if (!fd.IsOpen()) {
        return Read::Error;
    }
    if (relayed) {
        return NextRelayed(bytes, stamp);
    }
    // Headers are rebuilt before each call because the kernel writes back msg_len, msg_controllen
    // and msg_flags.
    if (handed == received) {
        handed = received = 0;
        for (std::size_t i = 0; i < kBatch; ++i) {
            msghdr& message = headers[i].msg_hdr;
            message = {};
            message.msg_iov = &vectors[i];
            message.msg_iovlen = 1;
            message.msg_control = stamps[i].bytes;
            message.msg_controllen = sizeof stamps[i].bytes;
        }
        const int got = ::recvmmsg(fd.Get(), headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) {
            // No data, EAGAIN, EWOULDBLOCK and EINTR all count as Empty; only other errors are
            // reported as Error.
            return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR ? Read::Error
                                                                                        : Read::Empty;
        }
        received = static_cast<std::size_t>(got);
    }
    const std::size_t i = handed++;
    // The length is clamped to the slot, so the span never leaves its own slot.
    bytes = {frames.data() + i * kFrameRoom, std::min<std::size_t>(headers[i].msg_len, kFrameRoom)};
    if (stamp) {
        timespec when{};
        msghdr& message = headers[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                std::memcpy(&when, CMSG_DATA(c), sizeof when);
            }
        }
        // Without a stamp message, the time of reading stands in for the arrival time.
        if (when.tv_sec == 0 && when.tv_nsec == 0) {
            ::clock_gettime(CLOCK_REALTIME, &when);
        }
        *stamp = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(when.tv_sec) + std::chrono::nanoseconds(when.tv_nsec)));
    }
    return Read::Frame;
}

PacketSocket::Read PacketSocket::NextRelayed(std::span<const std::uint8_t>& bytes,
                                             std::chrono::system_clock::time_point* stamp) {
    std::int64_t stamp_ns = 0;
    // Records still left in the current batch are handed out without a system call.
    if (!batch.Next(bytes, stamp_ns, follow_up)) {
        // A sequenced-packet socket returns one whole message per recv, so one call reads one
        // batch.
        const ssize_t got = ::recv(fd.Get(), frames.data(), frames.size(), MSG_DONTWAIT);
        if (got < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Read::Empty : Read::Error;
        }
        // An empty batch is the helper's word that the adapter failed; end of stream, that it has gone.
        batch = RelayBatchReader({frames.data(), static_cast<std::size_t>(got)});
        // A batch whose first record is cut off is treated the same way as an empty batch.
        if (got == 0 || !batch.Next(bytes, stamp_ns, follow_up)) {
            return Read::Error;
        }
    }
    if (stamp) {
        *stamp = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(stamp_ns)));
    }
    return Read::Frame;
}

// Copies the frame only on Frame; on Empty or Error, `out` keeps what it held.
PacketSocket::Read PacketSocket::Next(ether_frame_stu& out) {
    std::span<const std::uint8_t> bytes;
    const Read r = Next(bytes);
    if (r == Read::Frame) {
        out = FrameFromBytes(bytes);
    }
    return r;
}

bool PacketSocket::Send(const ether_frame_stu& frame) const {
    // Succeeds only when every byte went in one call. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    return ::send(fd.Get(), frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(frame.bytes.size());
}

bool PacketSocket::WaitReadable(int timeout_ms) const {
    pollfd pfd{fd.Get(), POLLIN, 0};
    // A closed descriptor gives false even though poll was set up with it.
    return fd.IsOpen() && ::poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN);
}

}  // namespace provix
