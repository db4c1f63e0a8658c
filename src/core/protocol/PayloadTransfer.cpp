#include "core/protocol/PayloadTransfer.h"

#include "core/util/RegularFile.h"

#include <algorithm>
#include <array>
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

// The segments of one file, read ahead so that the channel can send the next ones on the worker's
// behalf, each the moment the one before it is acknowledged. Two ahead: the worker's request for
// the next follow-up then has a whole acknowledgement cycle to reach the channel.
class SegmentWindow : public FollowUpWindow {
public:
    static constexpr std::uint64_t kAhead = 2;

    SegmentWindow(FrameChannel& channel, const ether_frame_stu& header, std::uint16_t module,
                  const ReadOnlyFile& file, std::uint64_t file_length)
        : channel(channel),
          header(header),
          module(module),
          file(file),
          file_length(file_length),
          count(SegmentCount(file_length)) {}

    // Reads segment `n` into the window; false when the file could not give it.
    bool Read(std::uint64_t n) {
        const std::optional<SegmentInfo> segment = PlanSegment(file_length, n);
        if (!segment || !file.ReadAt(segment->offset, chunk.data(), segment->length)) {
            return false;
        }
        ether_frame_stu& frame = ring[n % ring.size()];
        frame = header;
        frame.SetSeq(segment->seq);
        frame.SetSegFlag(segment->seg_flag);
        frame.SetData(std::span<const std::uint8_t>(chunk.data(), segment->length));
        read_to = n;
        return true;
    }
    const ether_frame_stu& Segment(std::uint64_t n) const { return ring[n % ring.size()]; }
    // The segment the file could not give while reading ahead; 0 when none.
    std::uint64_t Unreadable() const { return unreadable; }
    // Whether the channel sent the segment after the one acknowledged last.
    bool NextSent() const { return next_sent; }

    void Sent() override {
        // The channel dropped every follow-up.
        armed_to = awaited;
        Ask();
    }
    void Acked() override {
        const std::uint64_t next = awaited + 1;
        next_sent = next <= armed_to && tokens[next % tokens.size()] != 0 &&
                    channel.FollowedUp() == tokens[next % tokens.size()];
        awaited = next;
        armed_to = std::max(armed_to, awaited);
        if (next_sent) {
            Ask();
        }
    }

private:
    // Asks for the follow-ups up to kAhead past the awaited segment. Not for the last segment: a
    // verdict is believed only once the worker has let it go. Not past 65535, where the device
    // numbers segments with 16 bits and only its 0xFFFF answer acknowledges, which no exact match of
    // fields can stand for.
    void Ask() {
        const std::uint64_t last =
            std::min({awaited + kAhead, count > 0 ? count - 1 : 0, std::uint64_t{kSeqWrap} + 1});
        while (armed_to < last && able) {
            const std::uint64_t n = armed_to + 1;
            if (read_to < n && !Read(n)) {
                unreadable = n;
                return;
            }
            const std::uint32_t token =
                channel.Follow(Segment(n), AcknowledgementFields(module, static_cast<std::uint16_t>(n - 1)));
            tokens[n % tokens.size()] = token;
            able = token != 0;
            armed_to = n;
        }
        // Without follow-ups the worker sends each segment itself; it still reads the next one here.
        if (read_to < std::min(awaited + 1, count) && !Read(awaited + 1)) {
            unreadable = awaited + 1;
        }
    }

    FrameChannel& channel;
    const ether_frame_stu& header;
    const std::uint16_t module;
    const ReadOnlyFile& file;
    const std::uint64_t file_length;
    const std::uint64_t count;
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kSegmentSize);
    std::array<ether_frame_stu, kAhead + 2> ring;
    std::array<std::uint32_t, kAhead + 2> tokens{};
    std::uint64_t read_to = 0;
    std::uint64_t awaited = 1;
    std::uint64_t armed_to = 1;  // the last segment asked for (or the awaited one)
    std::uint64_t unreadable = 0;
    bool able = true;
    bool next_sent = false;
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
                        const FrameChannel::FrameTest& frame_acks, bool already_sent,
                        FollowUpWindow* window) {
    // The channel keeps the acknowledgement through a burst; what it drops counts as foreign.
    channel.Await(frame_acks);
    struct AwaitNothing {
        FrameChannel& channel;
        ~AwaitNothing() { channel.Await({}); }
    } await_nothing{channel};
    std::uint64_t dropped = channel.Dropped();
    const auto send = [&] {
        channel.Send(frame);
        if (window) {
            window->Sent();
        }
    };
    if (!already_sent) {
        send();
    }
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
                if (window) {
                    window->Acked();
                }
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
                send();
            }
        }
        // One mark per wait: a wait that overran its deadline (a busy machine) was no longer silence.
        idle = std::min(idle + waited, mark);
        if (idle == mark) {
            if (++idle_rounds >= kGiveUpRounds) {
                return AckWait::Failed;
            }
            send();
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

    const std::uint64_t count = SegmentCount(length);
    SegmentWindow window(*channel, header, module, file, length);
    if (!window.Read(1)) {
        return Failed(ctx, "the file " + path + " could not be read for segment 1");
    }
    bool already_sent = false;
    for (std::uint64_t n = 1; n <= count; ++n) {
        const ether_frame_stu& frame = window.Segment(n);
        if (n == count && ctx.progress) {
            ctx.progress->LastSegmentSent(module);
        }
        AckWait wait = SendAndAwaitAck(
            *channel, ctx.clock, frame,
            [&](const ether_frame_stu& in) { return AcknowledgesFileSegment(in, module, n); }, already_sent,
            &window);
        if (wait != AckWait::Acked) {
            return FromAckWait(ctx, wait, "segment " + std::to_string(n) + " of " + std::to_string(count));
        }
        if (window.Unreadable() != 0) {
            return Failed(ctx, "the file " + path + " could not be read for segment " +
                                   std::to_string(window.Unreadable()));
        }
        already_sent = window.NextSent();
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
