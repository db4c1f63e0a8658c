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

}  // namespace

// The segments of one file, read ahead so that the channel can send the next ones on the worker's
// behalf, each the moment the one before it is acknowledged. Up to six ahead, asked for whenever
// fewer than two are: the requests then reach the capture helper a few at a time, waking it once
// for them instead of once per segment, and each still has a whole acknowledgement cycle to arrive.
class SegmentWindow {
public:
    static constexpr std::uint64_t kAhead = 6;
    static constexpr std::uint64_t kRefill = 2;

    SegmentWindow(const ether_frame_stu& header, std::uint16_t module, const std::string& path)
        : header(header), module(module), file(path) {}

    // False when the file cannot be read.
    bool Open() {
        if (!file.Length(file_length)) {
            return false;
        }
        count = SegmentCount(file_length);
        return true;
    }
    std::uint64_t Count() const { return count; }

    // Reads segment `n` into the window; false when the file could not give it.
    bool Read(std::uint64_t n) {
        const std::optional<SegmentInfo> segment = PlanSegment(file_length, n);
        const std::uint8_t* bytes = segment ? Bytes(segment->offset, segment->length) : nullptr;
        if (!bytes) {
            return false;
        }
        ether_frame_stu& frame = ring[n % ring.size()];
        frame = header;
        frame.SetSeq(segment->seq);
        frame.SetSegFlag(segment->seg_flag);
        frame.SetData(std::span<const std::uint8_t>(bytes, segment->length));
        read_to = n;
        return true;
    }
    const ether_frame_stu& Segment(std::uint64_t n) const { return ring[n % ring.size()]; }
    // The segment the file could not give while reading ahead; 0 when none.
    std::uint64_t Unreadable() const { return unreadable; }
    // Whether the channel sent the segment after the one acknowledged last.
    bool NextSent() const { return next_sent; }

    // The awaited segment went out the usual way, which dropped every follow-up.
    void Sent(FrameOutlet& out) {
        armed_to = awaited;
        Ask(out);
    }
    // The awaited segment was acknowledged by a frame that set off the follow-up `followed`.
    void Acked(FrameOutlet& out, std::uint32_t followed) {
        const std::uint64_t next = awaited + 1;
        next_sent =
            next <= armed_to && tokens[next % tokens.size()] != 0 && followed == tokens[next % tokens.size()];
        awaited = next;
        armed_to = std::max(armed_to, awaited);
        if (next_sent) {
            Ask(out);
        }
    }

private:
    // Segments read from the file at once: one system call then serves several acknowledgements.
    static constexpr std::size_t kReadAhead = 8;

    // The file's `length` bytes at `offset`, read a block at a time; null when the file cannot give
    // the whole block, which a file that shrank since it was opened no longer can.
    const std::uint8_t* Bytes(std::uint64_t offset, std::size_t length) {
        if (offset < block_offset || offset + length > block_offset + block_length) {
            const std::uint64_t want = std::min<std::uint64_t>(block.size(), file_length - offset);
            block_offset = offset;
            block_length = 0;
            if (want < length || !file.ReadAt(offset, block.data(), want)) {
                return nullptr;
            }
            block_length = want;
        }
        return block.data() + (offset - block_offset);
    }

    // Asks for the follow-ups up to kAhead past the awaited segment, once fewer than kRefill are
    // asked for. Not for the last segment: a verdict is believed only once the worker has let it
    // go. Not past 65535, where the device numbers segments with 16 bits and only its 0xFFFF answer
    // acknowledges, which no exact match of fields can stand for.
    void Ask(FrameOutlet& out) {
        const std::uint64_t last =
            std::min({awaited + kAhead, count > 0 ? count - 1 : 0, std::uint64_t{kSeqWrap} + 1});
        const bool refill = armed_to < awaited + kRefill;
        while (refill && armed_to < last && able) {
            const std::uint64_t n = armed_to + 1;
            if (read_to < n && !Read(n)) {
                unreadable = n;
                return;
            }
            const std::uint32_t token =
                out.Follow(Segment(n), AcknowledgementFields(module, static_cast<std::uint16_t>(n - 1)));
            tokens[n % tokens.size()] = token;
            able = token != 0;
            armed_to = n;
        }
        // Without follow-ups the worker sends each segment itself; it still reads the next one here.
        if (read_to < std::min(awaited + 1, count) && !Read(awaited + 1)) {
            unreadable = awaited + 1;
        }
    }

    const ether_frame_stu header;
    const std::uint16_t module;
    const ReadOnlyFile file;
    std::uint64_t file_length = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kReadAhead * kSegmentSize);
    std::uint64_t block_offset = 0;
    std::uint64_t block_length = 0;
    std::array<ether_frame_stu, kAhead + 2> ring;
    std::array<std::uint32_t, kAhead + 2> tokens{};
    std::uint64_t read_to = 0;
    std::uint64_t awaited = 1;
    std::uint64_t armed_to = 1;  // the last segment asked for (or the awaited one)
    std::uint64_t unreadable = 0;
    bool able = true;
    bool next_sent = false;
};

namespace {

TransferOutcome Failed(TransferContext& ctx, std::string why) {
    ctx.failure = std::move(why);
    return TransferOutcome::Failed;
}

TransferOutcome Carried(TransferContext& ctx, AckWait wait, const PayloadSend& payload) {
    switch (wait) {
        case AckWait::Acked:
            return TransferOutcome::Sent;
        case AckWait::Stopped:
            return TransferOutcome::Stopped;
        case AckWait::Failed:
            break;
    }
    return Failed(ctx, payload.Failure());
}

}  // namespace

PayloadSend::PayloadSend(const ether_frame_stu& header, std::uint16_t module, const std::string& path,
                         TransferProgress* progress)
    : window(std::make_unique<SegmentWindow>(header, module, path)),
      module(module),
      path(path),
      progress(progress) {
    if (!window->Open()) {
        Fail("the file " + path + " is no readable regular file");
    } else if (!window->Read(1)) {
        Fail("the file " + path + " could not be read for segment 1");
    } else {
        count = window->Count();
    }
}

PayloadSend::PayloadSend(const ether_frame_stu& frame, FrameChannel::FrameTest acks,
                         TransferProgress* progress)
    : single(frame), single_acks(std::move(acks)), module(frame.Module()), progress(progress) {}

PayloadSend::~PayloadSend() = default;

bool PayloadSend::Acknowledges(const ether_frame_stu& in) const {
    return window ? AcknowledgesFileSegment(in, module, awaited) : single_acks(in);
}

FrameChannel::FrameTest PayloadSend::AwaitedTest() const {
    if (!window) {
        return single_acks;
    }
    return [module = module, n = awaited](const ether_frame_stu& in) {
        return AcknowledgesFileSegment(in, module, n);
    };
}

const ether_frame_stu& PayloadSend::Frame() const {
    return window ? window->Segment(awaited) : single;
}

void PayloadSend::Resend(FrameOutlet& out) {
    out.Send(Frame());
    if (window) {
        window->Sent(out);
    }
}

std::string PayloadSend::NoAcknowledgement() const {
    const std::string what = window ? "segment " + std::to_string(awaited) + " of " + std::to_string(count)
                                    : std::string("the command");
    return "no acknowledgement of " + what + " (silence or foreign frames)";
}

PayloadSend::State PayloadSend::Fail(std::string why) {
    failure = std::move(why);
    return state = State::Failed;
}

PayloadSend::State PayloadSend::Start(FrameOutlet& out, std::uint64_t dropped_now) {
    if (state != State::Running) {
        return state;
    }
    dropped = dropped_now;
    // A device gives its verdict on a payload only after its last frame went out.
    if (awaited == count && progress) {
        progress->LastSegmentSent(module);
    }
    Resend(out);
    return state;
}

PayloadSend::State PayloadSend::Acked(FrameOutlet& out, std::uint32_t followed, std::uint64_t dropped_now) {
    if (!window) {
        return state = State::Sent;
    }
    window->Acked(out, followed);
    if (window->Unreadable() != 0) {
        return Fail("the file " + path + " could not be read for segment " +
                    std::to_string(window->Unreadable()));
    }
    if (++awaited > count) {
        return state = State::Sent;
    }
    // Each acknowledged segment restarts the silence and the foreign count.
    idle = {};
    idle_rounds = 0;
    foreign = 0;
    dropped = dropped_now;
    if (awaited == count && progress) {
        progress->LastSegmentSent(module);
    }
    if (!window->NextSent()) {
        Resend(out);
    }
    return state;
}

PayloadSend::State PayloadSend::OnFrame(FrameOutlet& out, const ether_frame_stu& in, std::uint32_t followed,
                                        std::uint64_t dropped_now, Duration waited) {
    if (state != State::Running) {
        return state;
    }
    if (Acknowledges(in)) {
        return Acked(out, followed, dropped_now);
    }
    // What the channel dropped came from the device too.
    const std::uint64_t before = foreign;
    foreign += 1 + (dropped_now - dropped);
    dropped = dropped_now;
    if (foreign >= kForeignGiveUp) {
        return Fail(NoAcknowledgement());
    }
    if (foreign / kForeignRetransmitEvery != before / kForeignRetransmitEvery) {
        Resend(out);
    }
    return OnSilence(out, waited);
}

PayloadSend::State PayloadSend::OnSilence(FrameOutlet& out, Duration waited) {
    if (state != State::Running) {
        return state;
    }
    // One mark per wait: a wait that overran its deadline (a busy machine) was no longer silence.
    const Duration mark = kRetransmitPeriod * (idle_rounds + 1);
    idle = std::min(idle + waited, mark);
    if (idle == mark) {
        if (++idle_rounds >= kGiveUpRounds) {
            return Fail(NoAcknowledgement());
        }
        Resend(out);
    }
    return state;
}

AckWait FrameChannel::Carry(PayloadSend& payload, TransferClock& clock) {
    using State = PayloadSend::State;
    // The channel keeps the acknowledgement through a burst; what it drops counts as foreign.
    Await(payload.AwaitedTest());
    struct AwaitNothing {
        FrameChannel& channel;
        ~AwaitNothing() { channel.Await({}); }
    } await_nothing{*this};
    State state = payload.Start(*this, Dropped());
    ether_frame_stu in;
    while (state == State::Running) {
        // Silence is the time the waits found nothing, whatever time the frames in between took.
        const TransferTime start = clock.Now();
        // A frame already there took no waiting, however long taking it took.
        Wait wait = Receive(in, start);
        PayloadSend::Duration waited{};
        if (wait == Wait::Timeout) {
            wait = Receive(in, start + payload.WaitLeft());
            waited = clock.Now() - start;
            if (wait == Wait::Frame) {
                // Polled, a frame within one poll delay of the last poll would leave no empty poll.
                waited -= waited % kPollDelay;
            }
        }
        if (wait == Wait::Stopped) {
            return AckWait::Stopped;
        }
        if (wait == Wait::Frame) {
            const std::uint64_t awaited = payload.Awaited();
            state = payload.OnFrame(*this, in, FollowedUp(), Dropped(), waited);
            if (payload.Awaited() != awaited) {
                Await(payload.AwaitedTest());
            }
        } else {
            state = payload.OnSilence(*this, waited);
        }
    }
    return state == State::Sent ? AckWait::Acked : AckWait::Failed;
}

AckWait SendAndAwaitAck(FrameChannel& channel, TransferClock& clock, const ether_frame_stu& frame,
                        const FrameChannel::FrameTest& frame_acks) {
    PayloadSend payload(frame, frame_acks, nullptr);
    return channel.Carry(payload, clock);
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
    PayloadSend payload(header, module, path, ctx.progress);
    return Carried(ctx, channel->Carry(payload, ctx.clock), payload);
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
    PayloadSend payload(frame, AcknowledgesCommand, ctx.progress);
    return Carried(ctx, channel->Carry(payload, ctx.clock), payload);
}

}  // namespace provix
