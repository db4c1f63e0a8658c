#pragma once

#include "core/protocol/FrameChannel.h"
#include "core/protocol/FrameSource.h"
#include "core/protocol/StopSignal.h"
#include "core/util/FileDescriptor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace provix {

// One capture of an adapter shared by every transfer worker on it. Each worker joins with its
// device's MAC and gets a FrameChannel that sees only that device's frames, as its own filtered
// handle would; every worker sends through the same source.
//
// There is no reading thread: whichever waiting worker finds nobody reading becomes the reader, and
// hands each frame it reads to the worker of the frame's source MAC, straight into that worker's
// waiting record, waking only that worker. When its own frame comes, or its wait ends, it passes
// the reading on to one waiting worker. A lone worker thus reads its own frames without any hand-off.
// A worker carrying a payload is not woken for its frames at all: the reader moves the payload on
// with each of them (the acknowledgement sends the next segment) and wakes the worker only when the
// payload has ended or the device has been silent too long.
class CapturePath : public std::enable_shared_from_this<CapturePath> {
public:
    explicit CapturePath(std::unique_ptr<FrameSource> source);
    ~CapturePath();
    CapturePath(const CapturePath&) = delete;
    CapturePath& operator=(const CapturePath&) = delete;

    // A channel for the frames of `device`, woken early by `stop`. The channel keeps the path open;
    // destroying it leaves. Null (with the reason in `error`) when no wake descriptor can be made.
    std::unique_ptr<FrameChannel> Join(const MacAddress& device, const StopSignal& stop, std::string& error);

    struct Counters {
        std::uint64_t delivered = 0;  // frames handed to a worker
        std::uint64_t unclaimed = 0;  // frames from a device no worker had joined for
        std::uint64_t overflowed =
            0;  // frames dropped because their worker had too many waiting (it counts them)
        std::uint64_t handoffs = 0;  // times a reader woke another worker for its frame
        std::uint64_t carried = 0;   // frames that moved a payload on where they were read
    };
    Counters Totals() const;
    std::size_t Members() const;

private:
    class Member;
    friend class Member;

    FrameChannel::Wait Receive(Member& member, ether_frame_stu& out, TransferTime deadline);
    AckWait Carry(Member& member, PayloadSend& payload);
    void Leave(Member& member);
    // Under `lock`, held by `guard` on entry and return: `member` reads for everyone (Read), then
    // lets in the workers that asked to join meanwhile.
    FrameChannel::Wait TakeReading(std::unique_lock<std::mutex>& guard, Member& member,
                                   TransferTime deadline);
    // Under `lock`, the same way: `member` waits to be woken for its frame, for the reading, or until
    // `deadline`.
    void SleepAsWaiter(std::unique_lock<std::mutex>& guard, Member& member, TransferTime deadline);
    // Reads for everyone until `reader`'s own frame arrives, its deadline passes or it is stopped.
    FrameChannel::Wait Read(Member& reader, TransferTime deadline);
    // By the holder of the reading, with `guard` locked (and locked again on return): reads what
    // waits in the source, then lets in the workers that asked to join meanwhile. True when the
    // reader's own frame came.
    bool AdmitJoins(std::unique_lock<std::mutex>& guard, const Member* reader);
    // Reads and hands out every frame waiting in the source; true when the reader's own frame came.
    bool Drain(const Member* reader);
    // Gives one frame, with the token of the follow-up it set off, to the workers of its device; true
    // when it went into the reader's own record or ended the reader's own payload.
    bool Dispatch(std::span<const std::uint8_t> bytes, std::uint32_t followed, const Member* reader);
    // Under `lock`: the reading is free again; the waiting worker to take it up, counted in its
    // `wakes_in_flight`, for WakeCounted once the lock is let go. Null when none is needed.
    Member* ReleaseReading();
    // Wakes a member counted in flight under the lock, and uncounts it.
    static void WakeCounted(Member* member);
    void AddWaiter(Member& member);
    void RemoveWaiter(Member& member);

    const std::unique_ptr<FrameSource> source;
    const FileDescriptor join_fd;  // wakes the reader to let a worker in

    mutable std::mutex lock;
    std::unordered_multimap<std::uint64_t, Member*> members;
    std::vector<Member*> joining;  // workers waiting for the reader to let them in
    std::atomic<bool> joins_waiting{false};
    bool reading = false;
    Member* first_waiter = nullptr;  // workers waiting for a frame, not reading
    Counters counters;
};

// Opens the capture path of an adapter on first use and hands the same one to every later worker
// until the last has left; the next join then opens it afresh.
class CapturePaths {
public:
    using SourceOpener = std::function<std::unique_ptr<FrameSource>(
        const std::string& adapter_name, const MacAddress& adapter_mac, std::string& error)>;

    explicit CapturePaths(SourceOpener opener) : opener(std::move(opener)) {}

    // The open path of the adapter, or a new one; null with the reason when it cannot be opened.
    std::shared_ptr<CapturePath> Acquire(const std::string& adapter_name, const MacAddress& adapter_mac,
                                         std::string& error);

private:
    struct Slot {
        std::mutex opening;  // held while the path opens: workers of other adapters are not held up
        std::weak_ptr<CapturePath> path;
    };

    SourceOpener opener;
    std::mutex lock;
    std::map<std::pair<std::string, MacAddress>, std::shared_ptr<Slot>> slots;
};

// A worker's opener: its first successful open joins the adapter's path, which it then keeps until
// the worker ends, so the payloads of one request do not open the adapter twice.
class PathChannelOpener : public ChannelOpener {
public:
    PathChannelOpener(CapturePaths& paths, std::string adapter_name, const MacAddress& adapter_mac,
                      const StopSignal& stop);
    std::unique_ptr<FrameChannel> Open(const MacAddress& device, std::string& error) override;

private:
    CapturePaths& paths;
    const std::string adapter_name;
    const MacAddress adapter_mac;
    const StopSignal& stop;
    std::shared_ptr<CapturePath> path;
};

}  // namespace provix
