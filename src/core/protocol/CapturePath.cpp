#include "core/protocol/CapturePath.h"

#include "core/protocol/PayloadTransfer.h"
#include "core/util/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace provix {
namespace {

using Wait = FrameChannel::Wait;

// Frames kept for a worker that is busy when they come: stop-and-wait leaves at most an
// acknowledgement and a report or two in flight; more than this from one device is a flood.
constexpr std::size_t kMailbox = 4;
// Frames a reader takes per wake before it looks at its own deadline and stop request again.
constexpr int kReadBurst = 64;
// Workers of one device woken by a frame after the lock is let go; any more are woken under it.
constexpr std::size_t kWakesAfterUnlock = 4;
// A source whose adapter has gone away fails at once; pause between reads instead of spinning.
constexpr std::chrono::milliseconds kErrorBackoff{20};
// Frames read at most before a join is admitted when the source never runs empty (a flood): more
// than any adapter queue holds, so whatever waited when the worker asked has been read by then.
constexpr int kDrainLimit = 1 << 16;

// The received bytes as a record: shorter frames zero-padded, longer cut, in one pass.
void CopyFrame(ether_frame_stu& out, std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min(bytes.size(), kFrameSize);
    std::memcpy(out.bytes.data(), bytes.data(), n);
    std::memset(out.bytes.data() + n, 0, kFrameSize - n);
}

// The sends that handing out one batch of frames makes go out together when it is done.
class HeldSends {
public:
    explicit HeldSends(FrameSource& source) : source(source) { source.Hold(); }
    ~HeldSends() { source.Release(); }
    HeldSends(const HeldSends&) = delete;
    HeldSends& operator=(const HeldSends&) = delete;

private:
    FrameSource& source;
};

int MillisecondsUntil(TransferTime deadline, int cap) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, cap));
}

// Without the stop descriptor, short slices keep a stop request from waiting out the deadline.
int PollSlice(const StopSignal& stop) {
    return stop.Fd() >= 0 ? 60000 : 10;
}

}  // namespace

class CapturePath::Member : public FrameChannel {
public:
    Member(std::shared_ptr<CapturePath> path, const MacAddress& device, const StopSignal& stop,
           FileDescriptor wake_fd)
        : path(std::move(path)), key(MacNumber(device.data())), stop(stop), wake_fd(std::move(wake_fd)) {}
    ~Member() override {
        path->Leave(*this);
        // Out of the path now, so no new wake can be started; one a reader began is let finish
        // before its descriptor goes.
        std::unique_lock guard(wake_lock);
        wakes_done.wait(guard, [this] { return wakes_in_flight == 0; });
    }

    // Counted under the path's lock, so a member leaving waits for the wake before its descriptor goes.
    void CountWake() {
        std::lock_guard guard(wake_lock);
        ++wakes_in_flight;
    }
    void WakeCounted() {
        std::lock_guard guard(wake_lock);
        Wake();
        if (--wakes_in_flight == 0) {
            wakes_done.notify_all();
        }
    }

    void Send(const ether_frame_stu& frame) override { path->source->Send(frame); }
    Wait Receive(ether_frame_stu& out, TransferTime deadline) override {
        return path->Receive(*this, out, deadline);
    }
    void Await(FrameTest test) override {
        std::lock_guard guard(path->lock);
        awaited = std::move(test);
    }
    std::uint64_t Dropped() override {
        std::lock_guard guard(path->lock);
        return dropped;
    }
    std::uint32_t Follow(const ether_frame_stu& next, const AwaitedFields& awaited) override {
        return path->source->Follow(next, awaited);
    }
    std::uint32_t FollowedUp() override {
        std::lock_guard guard(path->lock);
        return received_token;
    }
    // On the path's steady clock, as every wait of the path is.
    AckWait Carry(PayloadSend& sent, TransferClock&) override { return path->Carry(*this, sent); }

    // Under the path's lock, with the box full: keeps `frame` if it is awaited, in place of the
    // oldest frame that is not. False when nothing was kept.
    bool KeepAwaited(const ether_frame_stu& frame, std::uint32_t followed) {
        if (!awaited || !awaited(frame)) {
            return false;
        }
        for (std::size_t i = 0; i < box_count; ++i) {
            if (!awaited(box[(box_first + i) % kMailbox])) {
                for (std::size_t j = i; j + 1 < box_count; ++j) {
                    box[(box_first + j) % kMailbox] = box[(box_first + j + 1) % kMailbox];
                    box_followed[(box_first + j) % kMailbox] = box_followed[(box_first + j + 1) % kMailbox];
                }
                box[(box_first + box_count - 1) % kMailbox] = frame;
                box_followed[(box_first + box_count - 1) % kMailbox] = followed;
                return true;
            }
        }
        return false;
    }

    // Called under the path's lock, or after counting itself in `wakes_in_flight` there, so the
    // descriptor cannot be closed under the writer; an eventfd write never blocks.
    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_fd.Get(), &one, sizeof one);
    }

    // Sleeps until woken, stopped or the deadline; clears the wake.
    void Sleep(TransferTime deadline) const {
        pollfd fds[2] = {{wake_fd.Get(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
        ::poll(fds, stop.Fd() >= 0 ? 2 : 1, MillisecondsUntil(deadline, PollSlice(stop)));
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(wake_fd.Get(), &count, sizeof count);
    }

    const std::shared_ptr<CapturePath> path;
    const std::uint64_t key;
    const StopSignal& stop;
    const FileDescriptor wake_fd;
    std::mutex wake_lock;
    std::condition_variable wakes_done;
    int wakes_in_flight = 0;  // guarded by wake_lock

    // Guarded by the path's lock.
    bool admitted = false;               // in `members`: frames read from now on may be its own
    FrameTest awaited;                   // what the worker waits for
    std::uint64_t dropped = 0;           // its frames dropped from a full box
    ether_frame_stu* waiting = nullptr;  // where the worker wants its next frame, while it waits
    bool filled = false;                 // `waiting` holds it
    std::uint32_t filled_followed = 0;   // the token of the follow-up the frame in `waiting` set off
    std::uint32_t received_token = 0;    // the token the frame the worker received last carried
    std::array<ether_frame_stu, kMailbox> box;
    std::array<std::uint32_t, kMailbox> box_followed{};
    std::size_t box_first = 0;
    std::size_t box_count = 0;
    PayloadSend* payload = nullptr;  // the payload the reader moves on with each frame, while carried
    TransferTime wait_start{};       // when the payload's current wait for a frame began
    Member* prev_waiter = nullptr;
    Member* next_waiter = nullptr;
    bool is_waiter = false;
};

CapturePath::CapturePath(std::unique_ptr<FrameSource> source)
    : source(std::move(source)), join_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CapturePath::~CapturePath() = default;

std::unique_ptr<FrameChannel> CapturePath::Join(const MacAddress& device, const StopSignal& stop,
                                                std::string& error) {
    FileDescriptor wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd.IsOpen()) {
        error = std::string("cannot create a wake descriptor: ") + std::strerror(errno);
        return nullptr;
    }
    auto member = std::make_unique<Member>(shared_from_this(), device, stop, std::move(wake_fd));
    // A worker's own handle would not see what reached the adapter before it opened: the worker is
    // let in only once everything waiting in the source when it asked has been read and handed out.
    // The wall clock's arrival stamps cannot tell that: the clock may be set back at any time.
    std::unique_lock guard(lock);
    joining.push_back(member.get());
    if (reading) {
        // The reader lets it in; its poll wakes for the join.
        joins_waiting.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(join_fd.Get(), &one, sizeof one);
        while (!member->admitted) {
            guard.unlock();
            pollfd fd{member->wake_fd.Get(), POLLIN, 0};
            ::poll(&fd, 1, 100);
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(member->wake_fd.Get(), &count, sizeof count);
            guard.lock();
        }
        return member;
    }
    reading = true;
    AdmitJoins(guard, nullptr);
    reading = false;
    Member* next = ReleaseReading();
    guard.unlock();
    WakeCounted(next);
    return member;
}

bool CapturePath::AdmitJoins(std::unique_lock<std::mutex>& guard, const Member* reader) {
    bool own = false;
    while (!joining.empty()) {
        std::vector<Member*> batch;
        batch.swap(joining);
        joins_waiting.store(false, std::memory_order_relaxed);
        guard.unlock();
        own = Drain(reader) || own;
        guard.lock();
        for (Member* m : batch) {
            members.emplace(m->key, m);
            m->admitted = true;
            m->Wake();
        }
    }
    return own;
}

bool CapturePath::Drain(const Member* reader) {
    bool own = false;
    const HeldSends held(*source);
    for (int i = 0; i < kDrainLimit; ++i) {
        std::span<const std::uint8_t> bytes;
        ArrivalTime arrival;
        if (source->Next(bytes, arrival) != FrameSource::Read::Frame) {
            break;
        }
        own = Dispatch(bytes, source->FollowedUp(), reader) || own;
    }
    return own;
}

void CapturePath::Leave(Member& member) {
    std::lock_guard guard(lock);
    auto [first, last] = members.equal_range(member.key);
    for (auto it = first; it != last; ++it) {
        if (it->second == &member) {
            members.erase(it);
            break;
        }
    }
    RemoveWaiter(member);
}

CapturePath::Counters CapturePath::Totals() const {
    std::lock_guard guard(lock);
    return counters;
}

std::size_t CapturePath::Members() const {
    std::lock_guard guard(lock);
    return members.size();
}

void CapturePath::AddWaiter(Member& member) {
    member.prev_waiter = nullptr;
    member.next_waiter = first_waiter;
    if (first_waiter) {
        first_waiter->prev_waiter = &member;
    }
    first_waiter = &member;
    member.is_waiter = true;
}

void CapturePath::RemoveWaiter(Member& member) {
    if (!member.is_waiter) {
        return;
    }
    (member.prev_waiter ? member.prev_waiter->next_waiter : first_waiter) = member.next_waiter;
    if (member.next_waiter) {
        member.next_waiter->prev_waiter = member.prev_waiter;
    }
    member.prev_waiter = member.next_waiter = nullptr;
    member.is_waiter = false;
}

CapturePath::Member* CapturePath::ReleaseReading() {
    if (reading) {
        return nullptr;
    }
    // A waiter whose frame is already in its record was woken for it and will not read.
    for (Member* w = first_waiter; w; w = w->next_waiter) {
        if (!w->filled) {
            w->CountWake();
            return w;
        }
    }
    return nullptr;
}

void CapturePath::WakeCounted(Member* member) {
    if (member) {
        member->WakeCounted();
    }
}

FrameChannel::Wait CapturePath::TakeReading(std::unique_lock<std::mutex>& guard, Member& member,
                                            TransferTime deadline) {
    reading = true;
    guard.unlock();
    const Wait outcome = Read(member, deadline);
    guard.lock();
    AdmitJoins(guard, &member);
    reading = false;
    return outcome;
}

void CapturePath::SleepAsWaiter(std::unique_lock<std::mutex>& guard, Member& member, TransferTime deadline) {
    AddWaiter(member);
    guard.unlock();
    member.Sleep(deadline);
    guard.lock();
    RemoveWaiter(member);
}

FrameChannel::Wait CapturePath::Receive(Member& member, ether_frame_stu& out, TransferTime deadline) {
    std::unique_lock guard(lock);
    // Ends the receive; the worker that takes up the reading is woken once the lock is let go.
    const auto end = [&](Wait outcome) {
        Member* next = ReleaseReading();
        guard.unlock();
        WakeCounted(next);
        return outcome;
    };
    bool read_once = false;
    for (;;) {
        if (member.box_count > 0) {
            out = member.box[member.box_first];
            member.received_token = member.box_followed[member.box_first];
            member.box_first = (member.box_first + 1) % kMailbox;
            --member.box_count;
            return Wait::Frame;
        }
        if (member.stop.Raised()) {
            return end(Wait::Stopped);
        }
        // Past the deadline the source is still read once when nobody else reads it, so that a
        // frame already waiting there is found without waiting.
        if (std::chrono::steady_clock::now() >= deadline && (read_once || reading)) {
            return end(Wait::Timeout);
        }
        member.waiting = &out;
        member.filled = false;
        if (!reading) {
            read_once = true;
            const Wait outcome = TakeReading(guard, member, deadline);
            member.waiting = nullptr;
            if (member.filled) {
                member.received_token = member.filled_followed;
                return end(Wait::Frame);
            }
            if (outcome != Wait::Frame) {
                return end(outcome);
            }
            Member* next = ReleaseReading();
            guard.unlock();
            WakeCounted(next);
            guard.lock();
            continue;
        }
        SleepAsWaiter(guard, member, deadline);
        member.waiting = nullptr;
        if (member.filled) {
            // Woken for its frame, perhaps also asked to read: pass that on.
            member.received_token = member.filled_followed;
            return end(Wait::Frame);
        }
    }
}

AckWait CapturePath::Carry(Member& member, PayloadSend& payload) {
    using State = PayloadSend::State;
    std::unique_lock guard(lock);
    // From here on the payload moves only under the lock: readers move it with each frame they hand
    // out, this worker with the silence it finds.
    State state = payload.Start(member, member.dropped);
    member.wait_start = std::chrono::steady_clock::now();
    // Frames kept while the worker was busy come first, as they would to a worker receiving them.
    while (member.box_count > 0 && state == State::Running) {
        const std::size_t first = member.box_first;
        member.box_first = (member.box_first + 1) % kMailbox;
        --member.box_count;
        state = payload.OnFrame(member, member.box[first], member.box_followed[first], member.dropped, {});
    }
    member.payload = &payload;
    const auto end = [&](AckWait outcome) {
        member.payload = nullptr;
        Member* next = ReleaseReading();
        guard.unlock();
        WakeCounted(next);
        return outcome;
    };
    for (;;) {
        state = payload.Current();
        if (state != State::Running) {
            return end(state == State::Sent ? AckWait::Acked : AckWait::Failed);
        }
        if (member.stop.Raised()) {
            return end(AckWait::Stopped);
        }
        const TransferTime now = std::chrono::steady_clock::now();
        const TransferTime deadline = member.wait_start + payload.WaitLeft();
        if (now >= deadline) {
            payload.OnSilence(member, now - member.wait_start);
            member.wait_start = now;
            continue;
        }
        if (!reading) {
            TakeReading(guard, member, deadline);
        } else {
            SleepAsWaiter(guard, member, deadline);
        }
    }
}

FrameChannel::Wait CapturePath::Read(Member& reader, TransferTime deadline) {
    for (;;) {
        bool own = false;
        if (joins_waiting.load(std::memory_order_acquire)) {
            std::unique_lock guard(lock);
            own = AdmitJoins(guard, &reader);
        }
        bool failed = false;
        {
            const HeldSends held(*source);
            for (int i = 0; i < kReadBurst; ++i) {
                std::span<const std::uint8_t> bytes;
                ArrivalTime arrival;
                const FrameSource::Read r = source->Next(bytes, arrival);
                if (r != FrameSource::Read::Frame) {
                    failed = r == FrameSource::Read::Error;
                    break;
                }
                own = Dispatch(bytes, source->FollowedUp(), &reader) || own;
            }
        }
        if (own) {
            return Wait::Frame;
        }
        if (reader.stop.Raised()) {
            return Wait::Stopped;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Wait::Timeout;
        }
        const int fd = source->Fd();
        if (failed || fd < 0) {
            if (!reader.stop.WaitFor(std::chrono::milliseconds(
                    MillisecondsUntil(deadline, static_cast<int>(kErrorBackoff.count()))))) {
                return Wait::Stopped;
            }
            continue;
        }
        pollfd fds[3] = {{fd, POLLIN, 0}, {join_fd.Get(), POLLIN, 0}, {reader.stop.Fd(), POLLIN, 0}};
        ::poll(fds, reader.stop.Fd() >= 0 ? 3 : 2, MillisecondsUntil(deadline, PollSlice(reader.stop)));
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(join_fd.Get(), &count, sizeof count);
        }
    }
}

bool CapturePath::Dispatch(std::span<const std::uint8_t> bytes, std::uint32_t followed,
                           const Member* reader) {
    if (bytes.size() < kOffEtherType + 2 ||
        (bytes[kOffEtherType] << 8 | bytes[kOffEtherType + 1]) != kEtherType) {
        return false;
    }
    const std::uint64_t key = MacNumber(bytes.data() + kOffSrcMac);
    bool own = false;
    // Woken once the lock is let go: a worker woken while it is held would run at once, find the
    // lock taken and sleep again on it.
    std::array<Member*, kWakesAfterUnlock> wakes;
    std::size_t wake_count = 0;
    const auto wake = [&](Member& m) {
        if (wake_count < wakes.size()) {
            m.CountWake();
            wakes[wake_count++] = &m;
        } else {
            m.Wake();
        }
    };
    std::unique_lock guard(lock);
    auto [first, last] = members.equal_range(key);
    bool claimed = false;
    TransferTime now{};
    for (auto it = first; it != last; ++it) {
        Member& m = *it->second;
        claimed = true;
        if (m.payload) {
            if (now == TransferTime{}) {
                now = std::chrono::steady_clock::now();
            }
            ether_frame_stu frame;
            CopyFrame(frame, bytes);
            // Polled, a frame within one poll delay of the last poll would leave no empty poll.
            PayloadSend::Duration waited = now - m.wait_start;
            waited -= waited % kPollDelay;
            m.wait_start = now;
            if (m.payload->OnFrame(m, frame, followed, m.dropped, waited) != PayloadSend::State::Running) {
                if (&m == reader) {
                    own = true;
                } else {
                    wake(m);
                }
            }
            ++counters.carried;
        } else if (m.waiting && !m.filled) {
            CopyFrame(*m.waiting, bytes);
            m.filled = true;
            m.filled_followed = followed;
            if (&m == reader) {
                own = true;
            } else {
                wake(m);
                ++counters.handoffs;
            }
        } else if (m.box_count < kMailbox) {
            CopyFrame(m.box[(m.box_first + m.box_count) % kMailbox], bytes);
            m.box_followed[(m.box_first + m.box_count) % kMailbox] = followed;
            ++m.box_count;
        } else {
            // A burst while the worker is busy: one frame goes, counted for the worker all the same,
            // but never the acknowledgement it waits for while another can go instead.
            ++m.dropped;
            ++counters.overflowed;
            ether_frame_stu frame;
            CopyFrame(frame, bytes);
            if (!m.KeepAwaited(frame, followed)) {
                continue;
            }
        }
        ++counters.delivered;
    }
    counters.unclaimed += claimed ? 0 : 1;
    guard.unlock();
    for (std::size_t i = 0; i < wake_count; ++i) {
        WakeCounted(wakes[i]);
    }
    return own;
}

std::shared_ptr<CapturePath> CapturePaths::Acquire(const std::string& adapter_name,
                                                   const MacAddress& adapter_mac, std::string& error) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(lock);
        std::shared_ptr<Slot>& entry = slots[{adapter_name, adapter_mac}];
        if (!entry) {
            entry = std::make_shared<Slot>();
        }
        slot = entry;
    }
    std::lock_guard opening(slot->opening);
    if (std::shared_ptr<CapturePath> path = slot->path.lock()) {
        return path;
    }
    std::unique_ptr<FrameSource> source = opener(adapter_name, adapter_mac, error);
    if (!source) {
        return nullptr;
    }
    auto path = std::make_shared<CapturePath>(std::move(source));
    slot->path = path;
    return path;
}

PathChannelOpener::PathChannelOpener(CapturePaths& paths, std::string adapter_name,
                                     const MacAddress& adapter_mac, const StopSignal& stop)
    : paths(paths), adapter_name(std::move(adapter_name)), adapter_mac(adapter_mac), stop(stop) {}

std::unique_ptr<FrameChannel> PathChannelOpener::Open(const MacAddress& device, std::string& error) {
    if (!path) {
        path = paths.Acquire(adapter_name, adapter_mac, error);
        if (!path) {
            return nullptr;
        }
    }
    return path->Join(device, stop, error);
}

}  // namespace provix
