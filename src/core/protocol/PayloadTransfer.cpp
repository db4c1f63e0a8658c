#include "core/protocol/PayloadTransfer.h"

#include "core/util/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

// The payload, read where each segment starts; the file is held for the length of one transfer.
class ReadOnlyFile {
public:
    // Only a regular file, opened without blocking: a FIFO would hold the worker in open() for good.
    explicit ReadOnlyFile(const std::string& path) : fd(OpenRegularFile(path).value) {}

    // Length of the file; false when it could not be opened.
    bool Length(std::uint64_t& length) const {
        struct stat st {};
        if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0) {
            return false;
        }
        length = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

    // Reads exactly `size` bytes at `offset`; false on an error or an early end of file.
    bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
        std::size_t done = 0;
        while (done < size) {
            ssize_t r = ::pread(fd.Get(), out + done, size - done, static_cast<off_t>(offset + done));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    const FileDescriptor fd;
};

TransferOutcome Failed(TransferContext& ctx, std::string why) {
    ctx.failure = std::move(why);
    return TransferOutcome::Failed;
}

TransferOutcome FromAckWait(TransferContext& ctx, AckWait wait, const std::string& what) {
    switch (wait) {
        case AckWait::Acked:
            return TransferOutcome::Sent;
        case AckWait::Stopped:
            return TransferOutcome::Stopped;
        case AckWait::Failed:
            break;
    }
    return Failed(ctx, "no acknowledgement of " + what + " (silence or foreign frames)");
}

}  // namespace

AckWait SendAndAwaitAck(FrameChannel& channel, TransferClock& clock, const ether_frame_stu& frame,
                        const FrameChannel::FrameTest& frame_acks) {
    // The channel keeps the acknowledgement through a burst; what it drops counts as foreign.
    channel.Await(frame_acks);
    struct AwaitNothing {
        FrameChannel& channel;
        ~AwaitNothing() { channel.Await({}); }
    } await_nothing{channel};
    std::uint64_t dropped = channel.Dropped();
    channel.Send(frame);
    // Silence is the time the waits found nothing, whatever time the frames in between took.
    TransferTime::duration idle{};
    int idle_rounds = 0;
    std::uint64_t foreign = 0;
    ether_frame_stu in;
    for (;;) {
        const TransferTime::duration mark = kRetransmitPeriod * (idle_rounds + 1);
        const TransferTime start = clock.Now();
        // A frame already there took no waiting, however long taking it took.
        FrameChannel::Wait wait = channel.Receive(in, start);
        TransferTime::duration waited{};
        if (wait == FrameChannel::Wait::Timeout) {
            wait = channel.Receive(in, start + (mark - idle));
            waited = clock.Now() - start;
            if (wait == FrameChannel::Wait::Frame) {
                // Polled, a frame within one poll delay of the last poll would leave no empty poll.
                waited -= waited % kPollDelay;
            }
        }
        if (wait == FrameChannel::Wait::Stopped) {
            return AckWait::Stopped;
        }
        if (wait == FrameChannel::Wait::Frame) {
            if (frame_acks(in)) {
                return AckWait::Acked;
            }
            const std::uint64_t dropped_now = channel.Dropped();
            const std::uint64_t before = foreign;
            foreign += 1 + (dropped_now - dropped);
            dropped = dropped_now;
            if (foreign >= kForeignGiveUp) {
                return AckWait::Failed;
            }
            if (foreign / kForeignRetransmitEvery != before / kForeignRetransmitEvery) {
                channel.Send(frame);
            }
        }
        // One mark per wait: a wait that overran its deadline (a busy machine) was no longer silence.
        idle = std::min(idle + waited, mark);
        if (idle == mark) {
            if (++idle_rounds >= kGiveUpRounds) {
                return AckWait::Failed;
            }
            channel.Send(frame);
        }
    }
}

std::unique_ptr<FrameChannel> OpenChannel(TransferContext& ctx, const MacAddress& device, bool& stopped) {
    stopped = false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        std::string error;
        if (auto channel = ctx.opener.Open(device, error)) {
            return channel;
        }
        ctx.failure = "the adapter could not be opened (" + error + ")";
        if (!ctx.clock.SleepFor(kOpenRetryDelay)) {
            stopped = true;
            return nullptr;
        }
    }
    return nullptr;
}

TransferOutcome SendFile(TransferContext& ctx, const ether_frame_stu& header, std::uint16_t module,
                         const std::string& path) {
    bool stopped = false;
    std::unique_ptr<FrameChannel> channel = OpenChannel(ctx, header.DstMac(), stopped);
    if (!channel) {
        return stopped ? TransferOutcome::Stopped : TransferOutcome::Failed;
    }
    ReadOnlyFile file(path);
    std::uint64_t length = 0;
    if (!file.Length(length)) {
        return Failed(ctx, "the file " + path + " is no readable regular file");
    }

    // The device numbers segments with 16 bits; past 65535 only its 0xFFFF answer can acknowledge.
    ether_frame_stu frame = header;
    std::vector<std::uint8_t> chunk(kSegmentSize);
    const std::uint64_t count = SegmentCount(length);
    for (std::uint64_t n = 1; n <= count; ++n) {
        const std::optional<SegmentInfo> segment = PlanSegment(length, n);
        if (!segment || !file.ReadAt(segment->offset, chunk.data(), segment->length)) {
            return Failed(ctx, "the file " + path + " could not be read for segment " + std::to_string(n));
        }
        frame.SetSeq(segment->seq);
        frame.SetSegFlag(segment->seg_flag);
        frame.SetData(std::span<const std::uint8_t>(chunk.data(), segment->length));
        if (n == count && ctx.progress) {
            ctx.progress->LastSegmentSent(module);
        }
        AckWait wait = SendAndAwaitAck(*channel, ctx.clock, frame, [&](const ether_frame_stu& in) {
            return AcknowledgesFileSegment(in, module, n);
        });
        if (wait != AckWait::Acked) {
            return FromAckWait(ctx, wait, "segment " + std::to_string(n) + " of " + std::to_string(count));
        }
    }
    return TransferOutcome::Sent;
}

TransferOutcome SendCommand(TransferContext& ctx, const ether_frame_stu& header, const std::string& command) {
    // A text the frame cannot carry whole would reach the device as a different command.
    if (command.size() > kMaxCommandLength || command.find('\0') != std::string::npos) {
        return Failed(ctx, "the command cannot be carried whole");
    }
    bool stopped = false;
    std::unique_ptr<FrameChannel> channel = OpenChannel(ctx, header.DstMac(), stopped);
    if (!channel) {
        return stopped ? TransferOutcome::Stopped : TransferOutcome::Failed;
    }
    ether_frame_stu frame = header;
    frame.SetSeq(1);
    frame.SetSegFlag(SEG_LAST);
    frame.SetData(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
    if (ctx.progress) {
        ctx.progress->LastSegmentSent(header.Module());
    }
    return FromAckWait(ctx, SendAndAwaitAck(*channel, ctx.clock, frame, AcknowledgesCommand), "the command");
}

}  // namespace provix
